// Short plain decimals (a sign, then up to eight bytes of digits and at most one point) read in one word
// with no loop, inline where a loop reads millions of number cells. Others go to readPlainDecimal (json.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tn {

namespace detail {

inline constexpr double kShortPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// Eight ASCII digits in one word (the first byte the most significant): whether they are all digits, and
// their value, by the usual multiply-and-shift folding of pairs, quads and octets.
[[gnu::always_inline]] inline bool eightDigits(uint64_t w) {
  return (((w & 0xF0F0F0F0F0F0F0F0) | (((w + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ==
          0x3333333333333333);
}
[[gnu::always_inline]] inline uint64_t eightDigitValue(uint64_t w) {
  w = ((w & 0x0F0F0F0F0F0F0F0F) * 2561) >> 8;
  w = ((w & 0x00FF00FF00FF00FF) * 6553601) >> 16;
  return ((w & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
}

// The bytes of a text of 1 to 8 bytes in one word, the first byte the lowest, without reading past it.
[[gnu::always_inline]] inline uint64_t shortWord(const char* p, size_t n) {
  if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return lo | (static_cast<uint64_t>(hi) << (8 * (n - 4)));  // the overlap holds the same bytes twice
  }
  return static_cast<uint64_t>(static_cast<unsigned char>(p[0])) |
         static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << (8 * (n / 2)) |
         static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << (8 * (n - 1));
}

}  // namespace detail

// The same double as readPlainDecimal for an optional sign and then at most eight bytes of digits with at
// most one point, and false (`out` untouched) for any other text. The point is found and cut out of the word,
// the digits are moved to its end behind ASCII zeros, and one test and one folding do the rest; eight digits
// are exact as a double, so one division rounds correctly.
[[gnu::always_inline]] inline bool readShortDecimal(std::string_view s, double& out) {
  using namespace detail;
  if (s.empty()) return false;
  const char* p = s.data();
  size_t n = s.size();
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') {
    ++p;
    --n;
  }
  if (n - 1 >= 8) return false;  // also no byte after the sign
  constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080, kZeros = 0x3030303030303030;
  uint64_t w = shortWord(p, n);
  const uint64_t x = w ^ (kOnes * '.');
  const uint64_t points = (x - kOnes) & ~x & kHigh;  // the bytes past the text are 0: never a point
  size_t digits = n;
  int fraction = 0;
  if (points != 0) {
    // The lowest flag is exact (a false one only follows a true one); a second point fails the test below.
    const int at = __builtin_ctzll(points) >> 3;
    const uint64_t below = (uint64_t{1} << (8 * at)) - 1;
    w = (w & below) | ((w >> 8) & ~below);
    --digits;
    fraction = static_cast<int>(digits) - at;
  }
  if (digits == 0) return false;
  w <<= 8 * (8 - digits);
  if (digits < 8) w |= kZeros >> (8 * digits);
  if (!eightDigits(w)) return false;
  const auto mant = static_cast<double>(static_cast<int64_t>(eightDigitValue(w)));
  const double v = fraction == 0 ? mant : mant / kShortPow10[fraction];
  out = negative ? -v : v;
  return true;
}

}  // namespace tn
