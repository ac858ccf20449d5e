// Squared log returns as integers with 200 fractional bits, the exact terms that the realized measures sum.
// A return of two ticks below 2^46 is at least about 2^-46, so its square keeps more than 106 bits here
// (100 fractional bits kept 15 of a square near 2^-85), and a window of 65536 squares stays below 2^227.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "common/dd_lanes.h"
#include "exact_use.h"
#include "lane.h"
#include "nan.h"

namespace tn::ind {

using FixedSum = UInt<256>;

namespace fixed {

// |v| x 2^200 truncated, for |v| below 2^50: the 53-bit significand placed across two limbs.
inline FixedSum magnitude(double v) noexcept {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const int e = static_cast<int>((bits >> 52) & 0x7ff);
  FixedSum f;
  if (e == 0) return f;  // zero or subnormal: below 2^-1022
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int shift = e - 875;  // |v| = m 2^(e - 1075)
  if (shift <= -53) return f;
  if (shift < 0) {
    f.limb[0] = m >> -shift;
    return f;
  }
  const int word = shift >> 6, bit = shift & 63;
  f.limb[word] = m << bit;
  if (bit != 0 && word < 3) f.limb[word + 1] = m >> (64 - bit);
  return f;
}

}  // namespace fixed

// A non-negative double-double (hi >= 0, |lo| at most half a unit of hi) below 2^50 as an integer with 200
// fractional bits: each part truncated toward zero, so within 2^-199 of the value.
inline FixedSum fixed_of(DD v) noexcept {
  const FixedSum h = fixed::magnitude(v.hi), l = fixed::magnitude(v.lo);
  return v.lo < 0 ? h - l : h + l;
}

// The square of a log return, and the magnitude of the product of two.
inline FixedSum fixed_square(DD r) noexcept {
  return fixed_of(dd_sqr(r));
}
inline FixedSum fixed_abs_product(DD a, DD b) noexcept {
  const DD p = dd_mul(a, b);
  return fixed_of(p.hi < 0 ? dd_neg(p) : p);
}

// A sum of such terms (below 2^255) as a double-double in the terms' own units (x 2^-200): its top 128
// bits, to 2^-104.
inline DD fixed_to_dd(const FixedSum& s) noexcept {
  int top = 3;
  while (top > 0 && s.limb[top] == 0) --top;
  if (top < 2) {
    const DD d = dd_from_uint128(s.low128());
    return {d.hi * 0x1p-200, d.lo * 0x1p-200};
  }
  // The 128 bits from the highest set bit down, and the power of two of their lowest.
  const int lz = __builtin_clzll(s.limb[top]);
  const uint64_t a = s.limb[top], b = s.limb[top - 1], c = s.limb[top - 2];
  const uint64_t h = lz == 0 ? a : (a << lz) | (b >> (64 - lz));
  const uint64_t l = lz == 0 ? b : (b << lz) | (c >> (64 - lz));
  const DD d = dd_from_uint128((static_cast<u128>(h) << 64) | l);
  const double f = std::bit_cast<double>(static_cast<uint64_t>(1023 + 64 * (top - 1) - lz - 200) << 52);
  return {d.hi * f, d.lo * f};
}

// rv_close of windows whose sums are the double-doubles m: sqrt(annual x m / w), rounded once, lane by
// lane; inv_w = 1 (/) w. The root of v = hi + lo is s + (hi - s^2 + lo) / 2s, one correction of
// s = fl(sqrt hi), good to 2^-104; 0 for v = 0, NaN for a negative annual factor.
template <int F>
TN_LANE_INLINE lane::Vec<F> rv_close_lanes(ddv::DDV<F> m, ddv::DDV<F> inv_w, lane::Vec<F> annual) noexcept {
  const ddv::DDV<F> v = ddv::mul_d<F>(ddv::mul<F>(m, inv_w), annual);
  const lane::Vec<F> s = lane::sqrt(v.hi);
  const lane::Vec<F> r = s + (lane::fma(-s, s, v.hi) + v.lo) / (s + s);
  const lane::Vec<F> zero = lane::broadcast<F>(0.0);
  return lane::select(lane::eq(v.hi, zero), zero,
                      lane::select(lane::gt(v.hi, zero), r, lane::broadcast<F>(quiet_nan())));
}

inline double rv_close_value(const FixedSum& sum, DD inv_w, double annual) noexcept {
  const DD m = fixed_to_dd(sum);
  return rv_close_lanes<1>({m.hi, m.lo}, {inv_w.hi, inv_w.lo}, annual);
}

}  // namespace tn::ind
