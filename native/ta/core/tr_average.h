// The true-range average shared by ATR, NATR, CKSP and SUPERTREND (TaTrAverage): the first bar only stores
// its close; the true ranges of the next n bars are summed as plain doubles (exact for ticks below 2^46)
// and their mean seeds Wilder's recurrence avg = beta·avg + alpha·TR, coefficient first, with alpha = 1/n
// and beta = (n - 1)/n.
#pragma once

#include <cstdint>

#include "dd.h"

namespace tn::ta {

struct TaTrAverage {
  DoubleDouble avg, alpha, beta;
  double prev_close, warm;
  int64_t seen;
  int32_t n;
};

inline void ta_tr_average_init(TaTrAverage* a, int32_t n) noexcept {
  double dn = static_cast<double>(n);
  a->avg = {0.0, 0.0};
  a->alpha = dd_div({1.0, 0.0}, {dn, 0.0});
  a->beta = dd_div({dn - 1.0, 0.0}, {dn, 0.0});
  a->prev_close = 0.0;
  a->warm = 0.0;
  a->seen = 0;
  a->n = n;
}

// The true range of a bar against the previous close, in doubles from the ticks.
inline double ta_true_range(double h, double l, double prev_close) noexcept {
  double a = h - prev_close, b = l - prev_close;
  a = a < 0 ? -a : a;
  b = b < 0 ? -b : b;
  double hl = h - l;
  double m = a > b ? a : b;
  return hl > m ? hl : m;
}

// Feeds one bar; true (and *out the average in ticks) from bar n on.
inline bool ta_tr_average_update(TaTrAverage* a, int64_t high, int64_t low, int64_t close,
                                 DoubleDouble* out) noexcept {
  double c = static_cast<double>(close);
  if (a->seen == 0) {
    a->prev_close = c;
    a->seen = 1;
    return false;
  }
  double tr = ta_true_range(static_cast<double>(high), static_cast<double>(low), a->prev_close);
  a->prev_close = c;
  if (a->seen < a->n) {
    a->warm += tr;
    a->seen += 1;
    return false;
  }
  if (a->seen == a->n) {
    a->warm += tr;
    a->avg = dd_div({a->warm, 0.0}, {static_cast<double>(a->n), 0.0});
  } else {
    a->avg = dd_add(dd_mul(a->beta, a->avg), dd_mul(a->alpha, {tr, 0.0}));
  }
  a->seen += 1;
  *out = a->avg;
  return true;
}

}  // namespace tn::ta
