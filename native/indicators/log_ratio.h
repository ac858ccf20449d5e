// The natural logarithm of a ratio of two positive ticks to about 104 bits, as the realized measures take
// it bar by bar: for the usual small moves (|a - b| below a hundredth of a + b, ticks below 2^52) the series
// of 2 atanh((a - b) / (a + b)), cut where its next term drops below 2^-110 of the sum; otherwise the shared
// core's exact_log_ratio. The series runs over lanes of any width with the same bits per lane: a lane that
// needs fewer terms than its neighbours starts from zero coefficients, which leave it exactly as its own
// shorter sum would.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/dd_lanes.h"
#include "exact_use.h"
#include "lane.h"
#include "series_coefficients.h"

namespace tn::ind {

namespace logr {

// The highest power j of z = t^2 whose term z^j / (2j + 1) the sum keeps: |t|^(2j + 2) / (2j + 3) is
// below 2^-110 from there on.
template <class V>
TN_LANE_INLINE V terms(V at) noexcept {
  constexpr int F = lane::lanes_of<V>;
  auto b = [](double x) { return lane::broadcast<F>(x); };
  return lane::select(
      lane::lt(at, b(0x1p-28)), b(1),
      lane::select(lane::lt(at, b(0x1p-19)), b(2),
                   lane::select(lane::lt(at, b(0x1p-14)), b(3),
                                lane::select(lane::lt(at, b(0x1p-11)), b(4),
                                             lane::select(lane::lt(at, b(0x1p-9)), b(5), b(8))))));
}

}  // namespace logr

// ln(a / b) lane by lane for ticks a, b in [1, 2^52) held as doubles; the mask marks the lanes computed
// here (the others move by a hundredth or more and need exact_log_ratio).
template <int F>
TN_LANE_INLINE lane::Mask<F> log_ratio_lanes(lane::Vec<F> a, lane::Vec<F> b, ddv::DDV<F>* out) noexcept {
  using V = lane::Vec<F>;
  const V n = a - b, d = a + b;
  const V q = n / d;
  const V aq = lane::abs(q);
  const lane::Mask<F> ok = lane::lt(aq, lane::broadcast<F>(0.01));
  // t = (a - b) / (a + b) to 2^-106: the quotient and its exact remainder over d.
  const ddv::DDV<F> t = ddv::fast_two_sum<F>(q, lane::fma(-q, d, n) / d);
  const ddv::DDV<F> z = ddv::mul<F>(t, t);
  const V k = lane::select(ok, logr::terms(aq), lane::broadcast<F>(0.0));
  double top = 0;
  for (int j = 0; j < F; ++j) top = lane::get(k, j) > top ? lane::get(k, j) : top;
  ddv::DDV<F> p = ddv::of<F>(lane::broadcast<F>(0.0));
  for (int j = static_cast<int>(top); j >= 0; --j) {
    const DD c = dd_odd_reciprocal(2 * j + 1);
    const lane::Mask<F> kept = lane::ge(k, lane::broadcast<F>(static_cast<double>(j)));
    const ddv::DDV<F> cj = ddv::select<F>(kept, ddv::splat<F>(c), ddv::of<F>(lane::broadcast<F>(0.0)));
    p = ddv::add<F>(ddv::mul<F>(p, z), cj);
  }
  const ddv::DDV<F> r = ddv::mul<F>(t, p);
  *out = {r.hi * 2.0, r.lo * 2.0};
  return ok;
}

// ln(a/b) for a, b >= 1; exactly 0 when a = b.
inline DD ind_log_ratio_dd(int64_t a, int64_t b) noexcept {
  if (a == b) return {0.0, 0.0};
  constexpr int64_t k52 = int64_t{1} << 52;
  ddv::DDV<1> r{0.0, 0.0};
  if (a >= k52 || b >= k52 || log_ratio_lanes<1>(static_cast<double>(a), static_cast<double>(b), &r) == 0) {
    return exact_log_ratio(a, b);
  }
  return {r.hi, r.lo};
}

namespace logr {

// The log returns of bars i .. i + F - 1 into hi[0 .. F - 1] and lo[0 .. F - 1].
template <int F>
TN_LANE_INLINE void returns_at(const int64_t* c, int64_t i, double* hi, double* lo) noexcept {
  constexpr int64_t k52 = int64_t{1} << 52;
  lane::Vec<F> a = lane::broadcast<F>(0.0), b = a;
  bool wide = false;
  for (int j = 0; j < F; ++j) {
    wide = wide || c[i + j] >= k52 || c[i + j - 1] >= k52;
    lane::set(a, j, static_cast<double>(c[i + j])), lane::set(b, j, static_cast<double>(c[i + j - 1]));
  }
  ddv::DDV<F> r = ddv::of<F>(lane::broadcast<F>(0.0));
  const lane::Mask<F> ok = wide ? lane::broadcast_mask<F>(false) : log_ratio_lanes<F>(a, b, &r);
  for (int j = 0; j < F; ++j) {
    const int64_t x = c[i + j], y = c[i + j - 1];
    const DD v = x == y                  ? DD{0.0, 0.0}
                 : lane::get(ok, j) != 0 ? DD{lane::get(r.hi, j), lane::get(r.lo, j)}
                                         : exact_log_ratio(x, y);
    hi[j] = v.hi, lo[j] = v.lo;
  }
}

}  // namespace logr

// The log returns ln(c[i] / c[i - 1]) of bars i = first .. end - 1 (first >= 1) into hi[i - first] and
// lo[i - first], width (4, 2 or 1) at a time: the bits of ind_log_ratio_dd for every width.
inline void log_returns(int32_t width, const int64_t* c, int64_t first, int64_t end, double* hi,
                        double* lo) noexcept {
  int64_t i = first;
  if (width == 4) {
    for (; i + 4 <= end; i += 4) logr::returns_at<4>(c, i, hi + (i - first), lo + (i - first));
  } else if (width == 2) {
    for (; i + 2 <= end; i += 2) logr::returns_at<2>(c, i, hi + (i - first), lo + (i - first));
  }
  for (; i < end; ++i) logr::returns_at<1>(c, i, hi + (i - first), lo + (i - first));
}

}  // namespace tn::ind
