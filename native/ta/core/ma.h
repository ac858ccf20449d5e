// The exponential smoothing component of the moving-average family (TaEmaCore): the mean of the first n
// inputs as its seed, then one step per input, as the route kernels take it so that the catalogue's chained
// averages give their bits. ta_ema_init gives the exponential step dd_smooth with the exact weights 2 and
// n + 1, ta_rma_init Wilder's value = beta·value + alpha·x with the quotients 1/n and (n-1)/n, coefficient
// first in both products.
#pragma once

#include <cstdint>

#include "catalogue.h"
#include "dd.h"
#include "slots.h"

namespace tn::ta {

struct TaEmaCore {
  DoubleDouble value, alpha, beta, sum;
  DdSmoothing weights;  // whole = 0: Wilder's alpha and beta
  int64_t pushes;
  int32_t period;
  DoubleDouble last;
};

void ta_ema_init(TaEmaCore* c, int32_t n) noexcept;
void ta_rma_init(TaEmaCore* c, int32_t n) noexcept;

// Feeds x; true (and *out the value) once n inputs came in.
inline bool ta_ema_core_update(TaEmaCore* c, DoubleDouble* out, DoubleDouble x) noexcept {
  if (c->pushes < c->period) {
    c->sum = dd_add(c->sum, x);
    c->pushes += 1;
    if (c->pushes < c->period) return false;
    c->value = dd_div(c->sum, {static_cast<double>(c->period), 0.0});
  } else {
    c->pushes += 1;
    c->value = c->weights.whole != 0 ? dd_smooth(c->value, x, c->weights)
                                     : dd_add(dd_mul(c->beta, c->value), dd_mul(c->alpha, x));
  }
  c->last = c->value;
  *out = c->value;
  return true;
}
inline bool ta_ma_ema_update(TaEmaCore* c, DoubleDouble* out, DoubleDouble x) noexcept {
  return ta_ema_core_update(c, out, x);
}
inline bool ta_ma_rma_update(TaEmaCore* c, DoubleDouble* out, DoubleDouble x) noexcept {
  return ta_ema_core_update(c, out, x);
}

// A ring of double-doubles with its running sum: re-summed from scratch (oldest first) on every push for
// capacities up to 64, otherwise once every `capacity` pushes and at once when a non-finite value leaves,
// so that a NaN never outlives its window.
struct TaRingSum {
  TaBuffer<DoubleDouble> buf;
  int32_t capacity = 1;
  int32_t write = 0;
  int64_t pushes = 0;
  DoubleDouble sum{0.0, 0.0};
  int32_t resync = 0;
};

// Capacity max(n, 1); false when memory runs out.
bool ta_ring_sum_init(TaRingSum* r, int32_t n) noexcept;
// Pushes x; returns the value that left (the zero-filled slot while the ring fills).
DoubleDouble ta_ring_sum_push(TaRingSum* r, DoubleDouble x) noexcept;
int32_t ta_ring_sum_copy(TaRingSum* dst, const TaRingSum& src) noexcept;
void ta_ring_sum_release(TaRingSum* r) noexcept;

// |x| of a double-double: both parts negated when hi < 0, or hi = 0 and lo < 0.
inline DoubleDouble dd_abs(DoubleDouble x) noexcept {
  return x.hi < 0 || (x.hi == 0 && x.lo < 0) ? dd_neg(x) : x;
}

// A multiplier parameter read exactly: the mantissa when the denominator is 1, else mantissa/denominator
// as one double-double quotient (a mantissa beyond 2^53 enters as its exact two-part double-double).
DoubleDouble ta_param_dd(const TaParams* p, int32_t i) noexcept;

// The four T3 coefficients of the volume factor a: -a³, 3a² + 3a³, -3a - 6a² - 3a³, 1 + 3a + a³ + 3a².
void ta_t3_coefficients(DoubleDouble a, DoubleDouble c[4]) noexcept;

}  // namespace tn::ta
