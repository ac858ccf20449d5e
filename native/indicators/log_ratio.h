// The natural logarithm of a ratio of two positive ticks to about 104 bits, as the realized measures take
// it bar by bar: for the usual small moves (|a - b| below a hundredth of a + b) the series of
// 2 atanh((a - b) / (a + b)) cut where its next term drops below 2^-110 of the sum; otherwise the shared
// core's exact_log_ratio.
#pragma once

#include <cmath>
#include <cstdint>

#include "exact_use.h"
#include "series_coefficients.h"

namespace tn::ind {

// ln(a/b) for a, b >= 1; exactly 0 when a = b.
inline DD ind_log_ratio_dd(int64_t a, int64_t b) noexcept {
  if (a == b) return {0.0, 0.0};
  // a + b is exact in a double for ticks below 2^52; a - b then too.
  constexpr int64_t k52 = int64_t{1} << 52;
  if (a >= k52 || b >= k52) return exact_log_ratio(a, b);
  const double n = static_cast<double>(a - b), d = static_cast<double>(a + b);
  const double q = n / d;
  const double aq = std::fabs(q);
  if (!(aq < 0.01)) return exact_log_ratio(a, b);
  // t = (a - b) / (a + b) to 2^-106: the quotient and its exact remainder over d.
  const DD t = fast_two_sum(q, std::fma(-q, d, n) / d);
  const DD z = dd_sqr(t);
  // Terms z^j / (2j + 1) for j <= k, with |t|^(2k + 2) below 2^-110.
  const int k = aq < 0x1p-28   ? 1
                : aq < 0x1p-19 ? 2
                : aq < 0x1p-14 ? 3
                : aq < 0x1p-11 ? 4
                : aq < 0x1p-9  ? 5
                               : 8;
  DD p = dd_odd_reciprocal(2 * k + 1);
  for (int j = k - 1; j >= 0; --j) p = dd_add(dd_mul(p, z), dd_odd_reciprocal(2 * j + 1));
  const DD r = dd_mul(t, p);
  return {r.hi * 2.0, r.lo * 2.0};
}

}  // namespace tn::ind
