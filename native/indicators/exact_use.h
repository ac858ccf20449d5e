// The shared exact core (double-double arithmetic, exact ratios and roots, wide integers) as the indicator
// code names it.
#pragma once

#include "dd.h"
#include "exact.h"

namespace tn::ind {
using namespace tn::ta;  // NOLINT: the core's names are this subsystem's arithmetic vocabulary
using DD = DoubleDouble;

inline DD dd_of(double x) noexcept {
  return {x, 0.0};
}
// The three-term quotient a/b of two exact doubles.
inline DD dd_quot(double a, double b) noexcept {
  return dd_div(dd_of(a), dd_of(b));
}
inline double dd_round(DD v) noexcept {
  return v.hi + v.lo;
}
// The price-unit double of a value in ticks: high part of v x inv_scale, rounded once.
inline double dd_price(DD v, DD inv_scale) noexcept {
  return dd_round(dd_mul(v, inv_scale));
}

}  // namespace tn::ind
