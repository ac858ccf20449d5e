// Growable typed buffers with an explicit length: the unboxed storage of every chart column.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>

namespace tn {

namespace detail {
extern std::atomic<int64_t> gBufferGrowths;
extern std::atomic<int64_t> gBufferBytes;
[[noreturn]] void throwBufferIndex(int64_t i, int64_t length);
}  // namespace detail

// Storage growths of every buffer since the process started, and the bytes those growths allocated.
inline int64_t bufferGrowths() {
  return detail::gBufferGrowths.load(std::memory_order_relaxed);
}
inline int64_t bufferBytes() {
  return detail::gBufferBytes.load(std::memory_order_relaxed);
}

template <class T>
class TnBuf {
 public:
  TnBuf() = default;
  TnBuf(const TnBuf&) = delete;
  TnBuf& operator=(const TnBuf&) = delete;
  TnBuf(TnBuf&& o) noexcept : data_(std::move(o.data_)), capacity_(o.capacity_), length_(o.length_) {
    o.capacity_ = o.length_ = 0;
  }
  TnBuf& operator=(TnBuf&& o) noexcept {
    data_ = std::move(o.data_);
    capacity_ = o.capacity_;
    length_ = o.length_;
    o.capacity_ = o.length_ = 0;
    return *this;
  }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  int64_t capacity() const { return capacity_; }
  int64_t length() const { return length_; }
  int64_t capacityBytes() const { return capacity_ * static_cast<int64_t>(sizeof(T)); }

  void setLength(int64_t n) {
    if (n < 0 || n > capacity_)
      throw std::out_of_range("length " + std::to_string(n) + " is outside 0.." + std::to_string(capacity_));
    length_ = n;
  }

  // Capacity at least n: 16, then doubling. The new block exists before anything changes.
  void ensure(int64_t n) {
    if (n <= capacity_) return;
    int64_t c = capacity_ < 16 ? 16 : capacity_;
    while (c < n) {
      if (c > std::numeric_limits<int64_t>::max() / 2) throw std::bad_alloc();
      c *= 2;
    }
    grow(c);
  }

  // Exactly n elements of capacity (pyramid levels size themselves).
  void reserveExact(int64_t n) {
    if (n <= capacity_) return;
    grow(n);
  }

  void add(T v) {
    if (length_ == capacity_) ensure(length_ + 1);
    data_[length_++] = v;
  }
  void add2(T a, T b) {
    if (capacity_ < length_ + 2) ensure(length_ + 2);
    data_[length_] = a;
    data_[length_ + 1] = b;
    length_ += 2;
  }
  void addAll(std::span<const T> list) {
    const auto n = static_cast<int64_t>(list.size());
    ensure(length_ + n);
    if (n > 0) std::memcpy(data_.get() + length_, list.data(), static_cast<size_t>(n) * sizeof(T));
    length_ += n;
  }
  // Grows with "no value" (NaN for floating types, 0 otherwise); a smaller n only shortens.
  void resize(int64_t n) {
    if (n < 0) throw std::out_of_range("length " + std::to_string(n) + " is negative");
    ensure(n);
    for (int64_t i = length_; i < n; ++i) data_[i] = noValue();
    length_ = n;
  }
  void clear() { length_ = 0; }
  std::span<const T> view() const { return {data_.get(), static_cast<size_t>(length_)}; }

  T& operator[](int64_t i) {
    if (i < 0 || i >= length_) detail::throwBufferIndex(i, length_);
    return data_[i];
  }
  const T& operator[](int64_t i) const {
    if (i < 0 || i >= length_) detail::throwBufferIndex(i, length_);
    return data_[i];
  }

 private:
  static T noValue() {
    if constexpr (std::numeric_limits<T>::has_quiet_NaN)
      return std::numeric_limits<T>::quiet_NaN();
    else
      return T{};
  }
  void grow(int64_t c) {
    // No column can need a terabyte; a request beyond it is a runaway index (set(1e15, v)) and fails as
    // an allocation failure without asking the allocator.
    if (static_cast<uint64_t>(c) > (uint64_t{1} << 40) / sizeof(T)) throw std::bad_alloc();
    std::unique_ptr<T[]> fresh = std::make_unique_for_overwrite<T[]>(static_cast<size_t>(c));
    if (length_ > 0) std::memcpy(fresh.get(), data_.get(), static_cast<size_t>(length_) * sizeof(T));
    data_ = std::move(fresh);
    capacity_ = c;
    detail::gBufferGrowths.fetch_add(1, std::memory_order_relaxed);
    detail::gBufferBytes.fetch_add(c * static_cast<int64_t>(sizeof(T)), std::memory_order_relaxed);
  }

  std::unique_ptr<T[]> data_;
  int64_t capacity_ = 0;
  int64_t length_ = 0;
};

using F64Buf = TnBuf<double>;
using F32Buf = TnBuf<float>;
using I32Buf = TnBuf<int32_t>;
using U8Buf = TnBuf<uint8_t>;

}  // namespace tn
