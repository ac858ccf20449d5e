// Exact integers and the correctly rounded conversions built on them: the double nearest a ratio of two
// integers, the double nearest the root of such a ratio, and the natural logarithm of a ratio of positive
// int64 values as a double-double. Pure functions; no allocation, no tables, no locks.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dd.h"

namespace tn::ta {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

// A fixed-width unsigned integer of W bits in 64-bit limbs, least significant limb first.
template <int W>
struct UInt {
  static_assert(W % 64 == 0 && W >= 128, "whole limbs");
  static constexpr int kLimbs = W / 64;
  std::array<uint64_t, kLimbs> limb{};

  static UInt from_u128(u128 v) noexcept {
    UInt r;
    r.limb[0] = static_cast<uint64_t>(v);
    r.limb[1] = static_cast<uint64_t>(v >> 64);
    return r;
  }
  bool is_zero() const noexcept {
    for (uint64_t l : limb)
      if (l) return false;
    return true;
  }
  // Number of significant bits (0 for zero).
  int bit_width() const noexcept {
    for (int i = kLimbs - 1; i >= 0; --i)
      if (limb[i]) return i * 64 + (64 - __builtin_clzll(limb[i]));
    return 0;
  }
  // The low 128 bits.
  u128 low128() const noexcept { return (static_cast<u128>(limb[1]) << 64) | limb[0]; }
};

template <int W>
inline int compare(const UInt<W>& a, const UInt<W>& b) noexcept {
  for (int i = UInt<W>::kLimbs - 1; i >= 0; --i) {
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  }
  return 0;
}

// Sum and difference modulo 2^W.
template <int W>
inline UInt<W> operator+(const UInt<W>& a, const UInt<W>& b) noexcept {
  UInt<W> r;
  unsigned carry = 0;
  for (int i = 0; i < UInt<W>::kLimbs; ++i) {
    u128 s = static_cast<u128>(a.limb[i]) + b.limb[i] + carry;
    r.limb[i] = static_cast<uint64_t>(s);
    carry = static_cast<unsigned>(s >> 64);
  }
  return r;
}

template <int W>
inline UInt<W> operator-(const UInt<W>& a, const UInt<W>& b) noexcept {
  UInt<W> r;
  uint64_t borrow = 0;
  for (int i = 0; i < UInt<W>::kLimbs; ++i) {
    uint64_t d = a.limb[i] - b.limb[i];
    uint64_t b1 = a.limb[i] < b.limb[i];
    uint64_t d2 = d - borrow;
    uint64_t b2 = d < borrow;
    r.limb[i] = d2;
    borrow = b1 | b2;
  }
  return r;
}

// Product modulo 2^W.
template <int W>
inline UInt<W> operator*(const UInt<W>& a, const UInt<W>& b) noexcept {
  UInt<W> r;
  constexpr int n = UInt<W>::kLimbs;
  for (int i = 0; i < n; ++i) {
    if (!a.limb[i]) continue;
    uint64_t carry = 0;
    for (int j = 0; i + j < n; ++j) {
      u128 t = static_cast<u128>(a.limb[i]) * b.limb[j] + r.limb[i + j] + carry;
      r.limb[i + j] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
  }
  return r;
}

// Shifts by s bits; a shift of W or more gives zero (never an out-of-range shift).
template <int W>
inline UInt<W> shl(const UInt<W>& a, int s) noexcept {
  UInt<W> r;
  if (s < 0 || s >= W) return r;
  int words = s / 64, bits = s % 64;
  for (int i = UInt<W>::kLimbs - 1; i >= words; --i) {
    uint64_t v = a.limb[i - words] << bits;
    if (bits && i - words - 1 >= 0) v |= a.limb[i - words - 1] >> (64 - bits);
    r.limb[i] = v;
  }
  return r;
}

template <int W>
inline UInt<W> shr(const UInt<W>& a, int s) noexcept {
  UInt<W> r;
  if (s < 0 || s >= W) return r;
  int words = s / 64, bits = s % 64;
  for (int i = 0; i + words < UInt<W>::kLimbs; ++i) {
    uint64_t v = a.limb[i + words] >> bits;
    if (bits && i + words + 1 < UInt<W>::kLimbs) v |= a.limb[i + words + 1] << (64 - bits);
    r.limb[i] = v;
  }
  return r;
}

// Zero-extends or truncates to another width.
template <int To, int From>
inline UInt<To> widen(const UInt<From>& a) noexcept {
  UInt<To> r;
  for (int i = 0; i < UInt<To>::kLimbs && i < UInt<From>::kLimbs; ++i) r.limb[i] = a.limb[i];
  return r;
}

// A signed 256-bit integer in two's complement over UInt<256>, for sums of 128-bit products.
struct i256 {
  UInt<256> bits;

  i256() = default;
  i256(i128 v) noexcept {  // NOLINT: implicit, like the built-in integer conversions
    u128 u = static_cast<u128>(v);
    bits.limb[0] = static_cast<uint64_t>(u);
    bits.limb[1] = static_cast<uint64_t>(u >> 64);
    uint64_t fill = v < 0 ? ~uint64_t{0} : 0;
    bits.limb[2] = fill;
    bits.limb[3] = fill;
  }
  bool is_negative() const noexcept { return (bits.limb[3] >> 63) != 0; }
  bool is_zero() const noexcept { return bits.is_zero(); }
};

inline i256 operator+(const i256& a, const i256& b) noexcept {
  i256 r;
  r.bits = a.bits + b.bits;
  return r;
}
inline i256 operator-(const i256& a, const i256& b) noexcept {
  i256 r;
  r.bits = a.bits - b.bits;
  return r;
}
inline i256 operator-(const i256& a) noexcept { return i256(0) - a; }
// Product modulo 2^256 (exact whenever the true product fits).
inline i256 operator*(const i256& a, const i256& b) noexcept {
  i256 r;
  r.bits = a.bits * b.bits;
  return r;
}
inline int compare(const i256& a, const i256& b) noexcept {
  bool na = a.is_negative(), nb = b.is_negative();
  if (na != nb) return na ? -1 : 1;
  return compare(a.bits, b.bits);
}
inline bool operator==(const i256& a, const i256& b) noexcept { return compare(a, b) == 0; }
inline bool operator<(const i256& a, const i256& b) noexcept { return compare(a, b) < 0; }

// Magnitudes as unsigned values, so that the most negative value is safe.
inline u128 abs_u(i128 v) noexcept { return v < 0 ? u128{0} - static_cast<u128>(v) : static_cast<u128>(v); }
inline UInt<256> abs_u(const i256& v) noexcept { return v.is_negative() ? (-v).bits : v.bits; }

inline int bit_width(u128 v) noexcept {
  uint64_t h = static_cast<uint64_t>(v >> 64), l = static_cast<uint64_t>(v);
  if (h) return 128 - __builtin_clzll(h);
  return l ? 64 - __builtin_clzll(l) : 0;
}

// Decimal text.
std::string to_string(u128 v);
std::string to_string(i128 v);
std::string to_string(const i256& v);

// The double-double nearest v: the magnitude cut at bits 43 and 86 (never (double)__int128).
DoubleDouble dd_from_int128(i128 v) noexcept;
DoubleDouble dd_from_uint128(u128 v) noexcept;
// The top 128 bits of |v| through dd_from_int128, scaled back; relative error below 2^-104.
DoubleDouble dd_from_int256(const i256& v) noexcept;

// The double nearest num/den, ties to even, for every operand: +0 for num = 0, the quiet NaN for den = 0.
double exact_ratio_to_double(i128 num, i128 den) noexcept;
double exact_ratio_to_double(const i256& num, const i256& den) noexcept;

// The double nearest sqrt(num/den), ties to even: NaN for num < 0 or den <= 0, +0 for num = 0.
double exact_sqrt_ratio(i128 num, i128 den) noexcept;
double exact_sqrt_ratio(const i256& num, const i256& den) noexcept;

// ln(a/b) as a double-double for positive a and b; exactly (0, 0) for a = b; (NaN, 0) when a or b is not
// positive.
DoubleDouble exact_log_ratio(int64_t a, int64_t b) noexcept;

// The integer square root floor(sqrt(v)).
uint64_t isqrt_u128(u128 v) noexcept;

}  // namespace tn::ta
