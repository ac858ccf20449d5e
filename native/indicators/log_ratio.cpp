/*
 * Computes ln(a / b) for two positive integers as 2 atanh(f) with f = (a - b) / (a + b), first
 * splitting wide ratios so that the odd power series in f converges quickly.
 */
#include "log_ratio.h"

#include <cmath>

namespace tn::ind {
namespace {

double series(double f) noexcept {
  const double g = f * f;
  const double af = std::fabs(f);
  double h;
  if (af < 0.1) {
    // Innermost first: the doubles nearest 1/25, 1/23, ..., 1/3, then 1.
    h = std::fma(g, 1.0 / 25, 1.0 / 23);
    for (int l = 21; l >= 3; l -= 2) h = std::fma(h, g, 1.0 / l);
    h = std::fma(h, g, 1.0);
  } else {
    // Ratios below 4 keep |f| under 0.6, where the terms up to f^112 suffice.
    const int top = af < 0.3 ? 49 : 113;
    h = 1.0 / top;
    for (int l = top - 2; l >= 1; l -= 2) h = std::fma(h, g, 1.0 / l);
  }
  return (f * h) * 2;
}

}  // namespace

double ind_log_ratio(int64_t a, int64_t b) noexcept {
  if (a == b) return 0.0;
  const int64_t big = a > b ? a : b;
  const int64_t small = a > b ? b : a;
  if (big / 4 >= small) {  // big >= 4 small, exactly and without overflow
    const u128 prod = static_cast<u128>(static_cast<uint64_t>(a)) * static_cast<uint64_t>(b);
    const int64_t c = static_cast<int64_t>(isqrt_u128(prod));
    // For 16 and 1, c = 4 gives ln(16/4) + ln(4/1), and each half splits again; a zero tick makes
    // c zero, which ends the recursion.
    if (c != a && c != b) return ind_log_ratio(a, c) + ind_log_ratio(c, b);
  }
  const int64_t num = a - b;
  const int64_t den = a + b;  // below 2^64 for ticks below 2^62
  constexpr int64_t k53 = int64_t{1} << 53;
  // Below 2^53 both integers convert exactly, so the division rounds only once.
  const double f = (den < k53 && num < k53 && -num < k53)
                       ? static_cast<double>(num) / static_cast<double>(den)
                       : exact_ratio_to_double(static_cast<i128>(num), static_cast<i128>(den));
  return series(f);
}

}  // namespace tn::ind
