// Wilder's relative strength (TaRsiState): plain means of the first n gains and losses as the seed, then
// G = β·G + α·gain in double-double, coefficient first as in the exact engine's kernel. RSI, CMO, STOCHRSI,
// CRSI and DOSC share it so that their RSI stages give the same bits.
#pragma once

#include <cstdint>

#include "dd.h"

namespace tn::ta {

struct TaRsiState {
  DoubleDouble gain, loss, alpha, beta;
  double previous, gain_sum, loss_sum;
  int64_t count;  // 0 before the first bar, then bars seen, stopping at n + 1
  int32_t n;
};

inline void ta_rsi_init(TaRsiState* s, int32_t n) noexcept {
  *s = TaRsiState{};
  s->n = n;
  DoubleDouble dn{static_cast<double>(n), 0.0};
  s->alpha = dd_div({1.0, 0.0}, dn);
  s->beta = dd_div({static_cast<double>(n) - 1.0, 0.0}, dn);
}

// Feeds x; true once the smoothed gain and loss hold a value (from the n-th change on).
inline bool ta_wilder_rsi_push(TaRsiState* s, double x) noexcept {
  if (s->count == 0) {
    s->previous = x;
    s->count = 1;
    return false;
  }
  double d = x - s->previous;
  s->previous = x;
  double gain = d > 0 ? d : 0.0;
  double loss = -d > 0 ? -d : 0.0;
  if (s->count < s->n) {
    s->gain_sum += gain;
    s->loss_sum += loss;
    s->count += 1;
    return false;
  }
  if (s->count == s->n) {
    s->gain_sum += gain;
    s->loss_sum += loss;
    DoubleDouble dn{static_cast<double>(s->n), 0.0};
    s->gain = dd_div({s->gain_sum, 0.0}, dn);
    s->loss = dd_div({s->loss_sum, 0.0}, dn);
    s->count = s->n + 1;
    return true;
  }
  s->gain = dd_add(dd_mul(s->beta, s->gain), dd_mul(s->alpha, {gain, 0.0}));
  s->loss = dd_add(dd_mul(s->beta, s->loss), dd_mul(s->alpha, {loss, 0.0}));
  return true;
}

// 100·G/(G + L) by the reciprocal division; 0 when G + L is 0.
inline double ta_wilder_rsi_value(const TaRsiState* s) noexcept {
  DoubleDouble t = dd_add(s->gain, s->loss);
  if (t.hi == 0) return 0.0;
  return dd_div_recip(dd_mul_d(s->gain, 100.0), t).hi;
}

// 100·(G − L)/(G + L) by long division; 0 when G + L is 0.
inline double ta_wilder_cmo_value(const TaRsiState* s) noexcept {
  DoubleDouble t = dd_add(s->gain, s->loss);
  if (t.hi == 0) return 0.0;
  DoubleDouble q = dd_div(dd_mul_d(dd_sub(s->gain, s->loss), 100.0), t);
  return q.hi + q.lo;
}

}  // namespace tn::ta
