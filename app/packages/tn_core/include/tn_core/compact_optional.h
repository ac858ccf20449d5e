// An optional no bigger than its value: "no value" is a bit pattern the type never holds (CompactNone<T>
// says which), where std::optional adds a flag that alignment pads to a whole word. A chain holds millions
// of quotes with several optional fields each. It reads and compares as std::optional does.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace tn {

// A type's "no value": none() makes it, isNone() tells it apart from every value, and admit() turns a
// value that would read as none into another form of the same meaning, in place. Copies and moves of T
// keep the none state. Defined beside each type that has one.
template <class T>
struct CompactNone;

template <class T>
class CompactOptional {
  using None = CompactNone<T>;

  template <class U>
  static constexpr bool kIsValue =
      std::constructible_from<T, U&&> && !std::same_as<std::remove_cvref_t<U>, CompactOptional> &&
      !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
      !std::same_as<std::remove_cvref_t<U>, std::optional<T>>;

 public:
  using value_type = T;

  CompactOptional() noexcept : v_(None::none()) {}
  CompactOptional(std::nullopt_t) noexcept : CompactOptional() {}  // NOLINT: as std::optional
  template <class U = T>
  requires kIsValue<U>
  explicit(!std::is_convertible_v<U&&, T>) CompactOptional(U&& v)  // NOLINT: as std::optional
      : v_(std::forward<U>(v)) {
    None::admit(v_);
  }
  CompactOptional(const std::optional<T>& o)  // NOLINT: as std::optional's converting constructor
      : v_(o ? *o : None::none()) {
    if (o) None::admit(v_);
  }

  CompactOptional& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  template <class U = T>
  requires kIsValue<U> CompactOptional& operator=(U&& v) {
    assign(T(std::forward<U>(v)));
    return *this;
  }
  CompactOptional& operator=(const std::optional<T>& o) {
    if (o) {
      assign(T(*o));
    } else {
      reset();
    }
    return *this;
  }

  bool has_value() const noexcept { return !None::isNone(v_); }
  explicit operator bool() const noexcept { return has_value(); }
  // For code that takes a std::optional.
  operator std::optional<T>() const {  // NOLINT: converts as it would if it were one
    return has_value() ? std::optional<T>(v_) : std::nullopt;
  }

  // As std::optional: reading an empty one through these is a fault of the caller.
  T& operator*() & noexcept { return v_; }
  const T& operator*() const& noexcept { return v_; }
  T* operator->() noexcept { return &v_; }
  const T* operator->() const noexcept { return &v_; }

  T& value() & {
    if (!has_value()) throw std::bad_optional_access();
    return v_;
  }
  const T& value() const& {
    if (!has_value()) throw std::bad_optional_access();
    return v_;
  }
  template <class U>
  T value_or(U&& other) const& {
    return has_value() ? v_ : static_cast<T>(std::forward<U>(other));
  }

  void reset() noexcept {
    std::destroy_at(&v_);
    ::new (static_cast<void*>(&v_)) T(None::none());
  }
  // Builds the value where it stays: a text a row is made once, not made aside and moved in. As with
  // std::optional, the old value goes first (so the arguments must not refer to it), and when T's
  // constructor throws the optional is left empty.
  template <class... A>
  T& emplace(A&&... args) {
    std::destroy_at(&v_);
    try {
      ::new (static_cast<void*>(&v_)) T(std::forward<A>(args)...);
    } catch (...) {
      ::new (static_cast<void*>(&v_)) T(None::none());
      throw;
    }
    None::admit(v_);
    return v_;
  }

  friend bool operator==(const CompactOptional& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend bool operator==(const CompactOptional& a, const CompactOptional& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }
  friend bool operator==(const CompactOptional& a, const std::optional<T>& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }
  template <class U>
  requires(!std::same_as<U, CompactOptional> && !std::same_as<U, std::nullopt_t> &&
           !std::same_as<U, std::optional<T>>) friend bool
  operator==(const CompactOptional& a, const U& b) {
    return a.has_value() && *a == b;
  }

 private:
  // Assignment takes a value made aside, so one made from the old value itself is still right.
  void assign(T v) noexcept {
    None::admit(v);
    v_ = std::move(v);
  }

  T v_;
};

// A signalling NaN with a payload of its own. Arithmetic only ever gives quiet NaNs, so only raw bytes
// (a file's double) could carry it; admit() stores those as the usual quiet NaN, which means the same.
template <>
struct CompactNone<double> {
  static constexpr std::uint64_t kBits = 0x7ff4'0000'6e6f'6e65;
  static double none() noexcept { return std::bit_cast<double>(kBits); }
  static bool isNone(double v) noexcept { return std::bit_cast<std::uint64_t>(v) == kBits; }
  static void admit(double& v) noexcept {
    if (isNone(v)) [[unlikely]] {
      v = std::numeric_limits<double>::quiet_NaN();
    }
  }
};

}  // namespace tn
