/*
 * Decodes, encodes and repairs UTF-8. appendUtf8Sanitized alternates between copying ASCII runs
 * found by asciiPrefix and stepping through other sequences with nextCodePoint, so its output is
 * well-formed for any input.
 */
#include "tn_data/parquet/utf8.h"

#include <cstring>

namespace tn {

// Needs p < end, since the first byte is read unchecked. Each call moves p by at least one byte,
// so loops over it finish.
uint32_t nextCodePoint(const unsigned char*& p, const unsigned char* end) {
  const unsigned char b0 = *p;
  if (b0 < 0x80) {
    ++p;
    return b0;
  }
  int need;
  uint32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // The narrowed ranges refuse longer spellings of small code points after E0 and F0, and values
    // above U+10FFFF after F4.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte, or one that can start no sequence, is replaced on its own.
    ++p;
    return 0xFFFD;
  }
  const unsigned char* q = p + 1;
  for (int i = 0; i < need; ++i, ++q) {
    if (q == end) {
      p = q;
      return 0xFFFD;
    }
    const unsigned char b = *q;
    if (b < (i == 0 ? lo : 0x80) || b > (i == 0 ? hi : 0xBF)) {
      // The offending byte is left for the next call: E2 82 41 gives one U+FFFD and then "A".
      p = q;
      return 0xFFFD;
    }
    // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
    cp = cp << 6 | (b & 0x3F);
  }
  p = q;
  return cp;
}

// Does not check cp; the caller passes a valid code point.
void appendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// Length of the leading run that is plain ASCII.
size_t asciiPrefix(const unsigned char* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    // Tests the top bit of eight bytes at once. The loop below then finds the exact position and
    // handles the last few bytes.
    if (w & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

void appendUtf8Sanitized(std::string& out, std::string_view in) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* end = p + in.size();
  while (p < end) {
    size_t a = asciiPrefix(p, static_cast<size_t>(end - p));
    out.append(reinterpret_cast<const char*>(p), a);
    p += a;
    // A run of well-formed multi-byte sequences is copied as it is; malformed parts become U+FFFD.
    while (p < end && *p >= 0x80) {
      const unsigned char* start = p;
      uint32_t cp = nextCodePoint(p, end);
      // nextCodePoint also returns U+FFFD for a well-formed one, so the three bytes tell that case
      // from damage.
      if (cp == 0xFFFD && !(p - start == 3 && start[0] == 0xEF && start[1] == 0xBF && start[2] == 0xBD))
        appendCodePoint(out, 0xFFFD);
      else
        out.append(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
    }
  }
}

std::string sanitizeUtf8(std::string_view in) {
  std::string out;
  // Only a starting size: one bad byte grows to three.
  out.reserve(in.size());
  appendUtf8Sanitized(out, in);
  return out;
}

}  // namespace tn
