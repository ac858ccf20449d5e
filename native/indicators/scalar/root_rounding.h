// Correct rounding of the two window results that hold a square root of an exact integer Q: a Bollinger
// band edge (s + d sqrt Q) / w and a z-score u / sqrt Q. Rounding the root first and then adding or
// dividing rounds twice; here the result is the double nearest the exact value, ties to even. A quick
// estimate with a proven error bound decides almost every bar; the rest are decided by comparing the exact
// value with the rounding midpoints in wide integers.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "exact_use.h"
#include "lane.h"

namespace tn::ind {

// The double nearest (s + d sqrt q) / w for q >= 0 and w > 0; d = 0 or q = 0 give the nearest s / w. A d
// that is not finite gives the unrounded band of old, fma(d, sqrt(q) / w, s / w), NaN as the one pattern.
double band_edge(i128 s, i128 q, i128 w, double d) noexcept;

// The double nearest u / sqrt q for q > 0.
double ratio_over_root(i128 u, i128 q) noexcept;

namespace rounding {

// Lane by lane: the double hi when the exact value lies within e of hi + lo (hi = fl(hi + lo)) and that
// interval holds no rounding midpoint. The mask is clear where it may hold one, or where hi is too small
// or too large for the quick forms (below 2^-969, from 2^978 on, not finite).
template <class V>
TN_LANE_INLINE lane::MaskOf<V> settled(V hi, V lo, V e) noexcept {
  using U = lane::U64<lane::lanes_of<V>>;
  const V zero = lane::broadcast<lane::lanes_of<V>>(0.0);
  const V a = lane::abs(hi);
  const auto in_range = lane::mask_and(lane::ge(a, lane::broadcast<lane::lanes_of<V>>(0x1p-969)),
                                       lane::lt(a, lane::broadcast<lane::lanes_of<V>>(0x1p978)));
  // The spacing at hi, 2^(e - 1075) for the biased exponent e (at least 54 where it matters).
  const U eb = (lane::to_bits(a) >> 52) & uint64_t{0x7ff};
  const V u = lane::from_bits(U((eb - uint64_t{52}) << 52));
  const auto pow2 = lane::eq(a, u * 0x1p52);
  const auto inward = lane::lt(lo * lane::copysign(lane::broadcast<lane::lanes_of<V>>(1.0), hi), zero);
  const V h = lane::select(lane::mask_and(pow2, inward), u * 0.25, u * 0.5);
  return lane::mask_and(in_range, lane::gt(h - lane::abs(lo), e));
}

// sqrt(q) = s + delta to 2^-105 s, for exact doubles q >= 1 below 2^53 and s = fl(sqrt q): q - s^2 is exact
// in one double, delta its first-order correction.
template <class V>
TN_LANE_INLINE V root_delta(V q, V s) noexcept {
  const V p = s * s;
  const V pe = lane::fma(s, s, -p);
  return ((q - p) - pe) / (s + s);
}

}  // namespace rounding

// band_edge for exact doubles, lane by lane: |s| and q below 2^53, q >= 1, 1 <= w <= 2^50, and one d with
// 2^-500 <= |d| <= 2^500; r = fl(sqrt q) with its root_delta, rw = fl(1 / w). The mask marks the lanes whose
// *out is the correctly rounded edge.
template <class V>
TN_LANE_INLINE lane::MaskOf<V> band_edge_quick(V s, V r, V delta, V w, V rw, V d, V* out) noexcept {
  // d sqrt q = p1 + e1 + d delta but for 2^-104 |d| r; s + p1 = h + l0 exactly (the two-sum).
  const V p1 = d * r;
  const V e1 = lane::fma(d, r, -p1);
  const V h = s + p1;
  const V hb = h - s;
  const V l0 = (s - (h - hb)) + (p1 - hb);
  const V low = (l0 + e1) + d * delta;
  // (h + low) / w: a first digit within two units, its remainder (exact for w up to 2^50), the second
  // digit. Under 2^-102 of the terms' size from the sum and 2^-103 from the digits: 2^-100 leaves a margin.
  const V q1 = h * rw;
  const V rem = lane::fma(-q1, w, h);
  const V q2 = (rem + low) * rw;
  const V hi = q1 + q2;
  const V lo = q2 - (hi - q1);
  const V terms = (lane::abs(s) + lane::abs(d) * r) * rw;
  *out = hi;
  return rounding::settled(hi, lo, 0x1p-100 * (terms + lane::abs(hi)));
}

// The same for one q, s, w and d (q >= 1).
inline bool band_edge_quick(double s, double q, double w, double d, double* out) noexcept {
  const double r = std::sqrt(q);
  return band_edge_quick(s, r, rounding::root_delta(q, r), w, 1.0 / w, d, out) != 0;
}

// ratio_over_root for exact doubles, lane by lane: 0 < |u| below 2^53, 1 <= q < 2^53.
template <class V>
TN_LANE_INLINE lane::MaskOf<V> ratio_over_root_quick(V u, V q, V* out) noexcept {
  const V r = lane::sqrt(q);
  const V delta = rounding::root_delta(q, r);
  // u / (r + delta) = q1 + (rem - q1 delta) / r to 2^-103 |q1|.
  const V q1 = u / r;
  const V rem = lane::fma(-q1, r, u);
  const V q2 = (rem - q1 * delta) / r;
  const V hi = q1 + q2;
  const V lo = q2 - (hi - q1);
  *out = hi;
  return rounding::settled(hi, lo, 0x1p-99 * lane::abs(hi));
}

}  // namespace tn::ind
