// The element functions of the "Math Transform" entries that are not correctly rounded kernels (the IEEE
// roundings, square root, absolute value and ROUND), written once over the lane type so that the
// four-lane fast batches give the scalar bits, and the fast batch over a column.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "lane.h"

namespace tn::ta {

namespace lane = tn::lane;

template <class V>
inline V ta_ceil(V x) noexcept { return lane::ceil(x); }
template <class V>
inline V ta_floor(V x) noexcept { return lane::floor(x); }
// Toward zero: ceil below zero, floor above (a zero keeps its sign).
template <class V>
inline V ta_trunc(V x) noexcept { return lane::select(lane::lt(x, V{} + 0.0), lane::ceil(x), lane::floor(x)); }
// A negative root leaves the one quiet NaN pattern (the hardware gives the sign-set default NaN). One lane picks
// the pattern as an integer: a double constant live across the batch loop's calls may be kept in an x87 register.
template <class V>
inline V ta_sqrt(V x) noexcept {
  if constexpr (std::is_same_v<V, double>) {
    const uint64_t bits = std::bit_cast<uint64_t>(lane::sqrt(x));
    const bool nan = (bits & 0x7fffffffffffffffULL) > 0x7ff0000000000000ULL;
    return std::bit_cast<double>(nan ? uint64_t{0x7ff8000000000000ULL} : bits);
  } else {
    return lane::canon_nan(lane::sqrt(x));
  }
}
template <class V>
inline V ta_abs(V x) noexcept { return lane::abs(x); }
// Half away from zero; NaN and |x| >= 2^52 unchanged; a zero result takes the sign of x.
template <class V>
inline V ta_round(V x) noexcept {
  V zero = V{} + 0.0, one = V{} + 1.0, half = V{} + 0.5;
  V t = ta_trunc(x);
  V d = x - t;
  V r = lane::select(lane::ge(d, half), t + one, lane::select(lane::le(d, zero - half), t - one, t));
  r = lane::select(lane::eq(r, zero), lane::copysign(r, x), r);
  auto keep = lane::mask_or(lane::is_nan(x), lane::ge(lane::abs(x), V{} + 0x1p52));
  return lane::select(keep, x, r);
}

// out[i] = F(in[i]) for i < n, N lanes at a time, the tail one by one (same bits).
template <int N, lane::Vec<N> (*F)(lane::Vec<N>), double (*F1)(double)>
inline void ta_map_lanes(const double* in, double* out, int64_t n) noexcept {
  int64_t i = 0;
  if constexpr (N > 1) {
    for (; i + N <= n; i += N) lane::storeu<N>(out + i, F(lane::loadu<N>(in + i)));
  }
  for (; i < n; ++i) out[i] = F1(in[i]);
}

}  // namespace tn::ta
