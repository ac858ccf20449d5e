// Coefficients of the exponential smoothing component and of T3, and the exact reading of multipliers.
#include "ma.h"

#include "exact.h"

namespace tn::ta {

namespace {

void core_init(TaEmaCore* c, int32_t n, DoubleDouble alpha, DoubleDouble beta) noexcept {
  *c = TaEmaCore{};
  c->alpha = alpha;
  c->beta = beta;
  c->period = n;
}

}  // namespace

void ta_ema_init(TaEmaCore* c, int32_t n) noexcept {
  double dn = static_cast<double>(n);
  DoubleDouble next{dn + 1.0, 0.0};
  core_init(c, n, dd_div({2.0, 0.0}, next), dd_div({dn - 1.0, 0.0}, next));
}

void ta_rma_init(TaEmaCore* c, int32_t n) noexcept {
  double dn = static_cast<double>(n);
  core_init(c, n, dd_div({1.0, 0.0}, {dn, 0.0}), dd_div({dn - 1.0, 0.0}, {dn, 0.0}));
}

DoubleDouble ta_param_dd(const TaParams* p, int32_t i) noexcept {
  int64_t m = p->mantissa[i], d = p->denominator[i];
  constexpr int64_t kExact = int64_t{1} << 53;
  DoubleDouble num = m >= -kExact && m <= kExact ? DoubleDouble{static_cast<double>(m), 0.0} : dd_from_int128(m);
  if (d == 1) return num;
  return dd_div(num, {static_cast<double>(d), 0.0});
}

void ta_t3_coefficients(DoubleDouble a, DoubleDouble c[4]) noexcept {
  DoubleDouble a2 = dd_mul(a, a);
  DoubleDouble a3 = dd_mul(a2, a);
  c[0] = dd_neg(a3);
  c[1] = dd_add(dd_mul_d(a2, 3.0), dd_mul_d(a3, 3.0));
  c[2] = dd_add(dd_add(dd_neg(dd_mul_d(a, 3.0)), dd_neg(dd_mul_d(a2, 6.0))), dd_neg(dd_mul_d(a3, 3.0)));
  c[3] = dd_add(dd_mul_d(a2, 3.0), dd_add(a3, dd_add(dd_mul_d(a, 3.0), {1.0, 0.0})));
}

}  // namespace tn::ta
