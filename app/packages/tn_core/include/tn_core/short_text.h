// A text that keeps up to 23 bytes inside the object and longer ones on the heap. A chain holds an option
// symbol a row (21 bytes at most in the listed form): as std::string (15 inside) each would cost an
// allocation when a million-row file loads and a free when the chain is replaced.
#pragma once

#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

#include "tn_core/compact_optional.h"

namespace tn {

class ShortText {
 public:
  // Longer texts go to the heap, in an allocation of their size.
  static constexpr std::size_t kInlineBytes = 23;

  ShortText() noexcept { setInline(0); }
  ShortText(std::string_view s) { assignFresh(s); }  // NOLINT: a text converts, as a std::string would
  ShortText(const std::string& s) : ShortText(std::string_view(s)) {}  // NOLINT
  ShortText(const char* s) : ShortText(std::string_view(s)) {}         // NOLINT
  ShortText(const ShortText& o) {
    if (o.isNone()) {
      setNone();
    } else {
      assignFresh(o.view());
    }
  }
  ShortText(ShortText&& o) noexcept {
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    if (!o.isNone()) o.setInline(0);
  }
  ShortText& operator=(const ShortText& o) {
    if (this != &o) *this = ShortText(o);
    return *this;
  }
  ShortText& operator=(ShortText&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(bytes_, o.bytes_, sizeof bytes_);
      if (!o.isNone()) o.setInline(0);
    }
    return *this;
  }
  ~ShortText() { release(); }

  std::size_t size() const noexcept {
    return onHeap() ? heapSize() : static_cast<unsigned char>(bytes_[kTag]);
  }
  bool empty() const noexcept { return size() == 0; }
  const char* data() const noexcept { return onHeap() ? heapData() : bytes_; }
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  std::string substr(std::size_t pos, std::size_t n = std::string::npos) const {
    return std::string(view().substr(pos, n));
  }

  friend bool operator==(const ShortText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  static constexpr std::size_t kTag = kInlineBytes;  // the byte after the text: its length, or kHeapTag
  static constexpr unsigned char kHeapTag = 0xff;
  // No text at all: the empty CompactOptional<ShortText>. Only that class makes it; copies and moves keep it.
  static constexpr unsigned char kNoneTag = 0xfe;
  friend struct CompactNone<ShortText>;
  struct NoneTag {};
  explicit ShortText(NoneTag) noexcept { setNone(); }
  bool isNone() const noexcept { return static_cast<unsigned char>(bytes_[kTag]) == kNoneTag; }
  void setNone() noexcept { bytes_[kTag] = static_cast<char>(kNoneTag); }

  bool onHeap() const noexcept { return static_cast<unsigned char>(bytes_[kTag]) == kHeapTag; }
  char* heapData() const noexcept {
    char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  std::size_t heapSize() const noexcept {
    std::size_t n;
    std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
    return n;
  }
  void setInline(std::size_t n) noexcept { bytes_[kTag] = static_cast<char>(n); }
  // Into an object that holds nothing (constructed, or released).
  void assignFresh(std::string_view s) {
    if (s.size() <= kInlineBytes) {
      if (!s.empty()) std::memcpy(bytes_, s.data(), s.size());
      setInline(s.size());
      return;
    }
    char* p = new char[s.size()];
    std::memcpy(p, s.data(), s.size());
    const std::size_t n = s.size();
    std::memcpy(bytes_, &p, sizeof p);
    std::memcpy(bytes_ + sizeof p, &n, sizeof n);
    bytes_[kTag] = static_cast<char>(kHeapTag);
  }
  void release() noexcept {
    if (onHeap()) delete[] heapData();
  }

  alignas(8) char bytes_[kInlineBytes + 1];  // inline: the text, then its length; heap: pointer, size
};

std::ostream& operator<<(std::ostream& out, const ShortText& t);

// The text state no text has. Every text is a value, so none needs admitting.
template <>
struct CompactNone<ShortText> {
  static ShortText none() noexcept { return ShortText(ShortText::NoneTag{}); }
  static bool isNone(const ShortText& t) noexcept { return t.isNone(); }
  static void admit(ShortText&) noexcept {}
};

}  // namespace tn
