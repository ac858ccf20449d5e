// The smoothing stage of the technical-analysis route kinds, over a lane group of L symbols. A per-lane
// double-double is L high parts followed by L low parts; one counter serves every lane of the group.
#pragma once

#include <cstdint>

#include "common/dd_lanes.h"
#include "exact_use.h"
#include "nan.h"

namespace tn::ind {

template <int L>
struct DDLanes {
  double hi[L];
  double lo[L];
  DD get(int j) const noexcept { return {hi[j], lo[j]}; }
  void set(int j, DD v) noexcept { hi[j] = v.hi, lo[j] = v.lo; }
  void fill(DD v) noexcept {
    for (int j = 0; j < L; ++j) set(j, v);
  }
  // From a batch call's inv_scale: L high parts then L low parts.
  void load(const double* parts) noexcept {
    for (int j = 0; j < L; ++j) hi[j] = parts[j], lo[j] = parts[L + j];
  }
};

template <int L>
struct IndRouteStage {
  DDLanes<L> value;
  DDLanes<L> alpha;  // Wilder's weights
  DDLanes<L> beta;
  DDLanes<L> sum;
  DdSmoothing weights;  // the exponential weights; whole = 0 for Wilder's
  int64_t count;
  int32_t window;
};

enum class Weighting { kExponential, kWilder };

template <int L>
void stage_init(IndRouteStage<L>& s, int32_t n, Weighting kind) noexcept {
  const double dn = static_cast<double>(n);
  // Exponential weights as the exact integers 2 and n + 1 (dd_smooth); Wilder's as the quotients 1/n and
  // (n - 1)/n, beta a quotient of its own, never 1 - alpha: the catalogue forms them the same way.
  s.weights = DdSmoothing{0.0, 0.0, 0.0, 0.0};
  if (kind == Weighting::kExponential) {
    s.weights = dd_smoothing(2.0, dn + 1.0);
  } else {
    s.alpha.fill(dd_quot(1.0, dn));
    s.beta.fill(dd_quot(dn - 1.0, dn));
  }
  s.value.fill({0.0, 0.0});
  s.sum.fill({0.0, 0.0});
  s.count = 0;
  s.window = n;
}

// Fixed weights (MACDFIX): take / whole of each new input, for exact integers take < whole.
template <int L>
void stage_init_fixed(IndRouteStage<L>& s, int32_t n, double take, double whole) noexcept {
  stage_init(s, n, Weighting::kExponential);
  s.weights = dd_smoothing(take, whole);
}

// One input per lane; true when the stage has a value at this bar. The seed is the mean of the first
// `window` inputs; afterwards the exponential step dd_smooth, or Wilder's beta x value + alpha x u, the
// input a full double-double. The lanes advance in vectors of W (L % W == 0), each lane by the scalar
// sequence.
template <int W, int L>
bool stage_push(IndRouteStage<L>& s, const DDLanes<L>& u) noexcept {
  static_assert(L % W == 0, "a lane group is whole vectors");
  if (s.count < s.window) {
    for (int c = 0; c < L; c += W) {
      ddv::store<W>(s.sum.hi + c, s.sum.lo + c,
                    ddv::add<W>(ddv::load<W>(s.sum.hi + c, s.sum.lo + c), ddv::load<W>(u.hi + c, u.lo + c)));
    }
    ++s.count;
    if (s.count < s.window) return false;
    const ddv::DDV<W> n = ddv::splat<W>(DD{static_cast<double>(s.window), 0.0});
    for (int c = 0; c < L; c += W) {
      ddv::store<W>(s.value.hi + c, s.value.lo + c, ddv::div<W>(ddv::load<W>(s.sum.hi + c, s.sum.lo + c), n));
    }
    return true;
  }
  ++s.count;
  if (s.weights.whole != 0) {
    const ddv::Smoothing<W> w = ddv::splat<W>(s.weights);
    for (int c = 0; c < L; c += W) {
      const ddv::DDV<W> v = ddv::load<W>(s.value.hi + c, s.value.lo + c);
      const ddv::DDV<W> x = ddv::load<W>(u.hi + c, u.lo + c);
      ddv::store<W>(s.value.hi + c, s.value.lo + c, ddv::smooth<W>(v, x, w));
    }
    return true;
  }
  for (int c = 0; c < L; c += W) {
    const ddv::DDV<W> beta = ddv::load<W>(s.beta.hi + c, s.beta.lo + c);
    const ddv::DDV<W> alpha = ddv::load<W>(s.alpha.hi + c, s.alpha.lo + c);
    const ddv::DDV<W> v = ddv::load<W>(s.value.hi + c, s.value.lo + c);
    const ddv::DDV<W> x = ddv::load<W>(u.hi + c, u.lo + c);
    ddv::store<W>(s.value.hi + c, s.value.lo + c, ddv::add<W>(ddv::mul<W>(beta, v), ddv::mul<W>(alpha, x)));
  }
  return true;
}

// The lanes' ticks of bar k of a tile as double-doubles (x, 0).
template <int L>
DDLanes<L> tile_lanes(const double* tile, int32_t k) noexcept {
  DDLanes<L> u;
  for (int j = 0; j < L; ++j) u.hi[j] = tile[k * L + j], u.lo[j] = 0.0;
  return u;
}

// The price-unit output of a tick-valued double-double: the high part of v x inv_scale.
inline double route_price(DD v, DD inv_scale) noexcept {
  return dd_mul(v, inv_scale).hi;
}

template <int L>
void fill_nan_lanes(double* out, int32_t count) noexcept {
  for (int32_t i = 0; i < count; ++i) out[i] = quiet_nan();
}

}  // namespace tn::ind
