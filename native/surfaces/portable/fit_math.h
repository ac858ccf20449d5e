// The exponential and logarithm of the SVI and SSVI fits. Unlike the portable functions these use fused
// multiply-adds, written explicitly at the steps that need them and nowhere else; the default build gets
// them from the instruction, the baseline and -O0 builds from the exact library fma (the same bits).
// Only fits/svi.cpp and fits/ssvi.cpp include this file (the object check allows fused operations there).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "lane.h"

namespace tn::surfaces {

namespace FL = tn::lane;

template <class V>
TN_LANE_INLINE V fc(double x) noexcept {
  return FL::broadcast<FL::lanes_of<V>>(x);
}

// 1/i!, the double nearest (i! is exact in a double for i <= 13, and the quotient is rounded once).
constexpr double inv_factorial(int i) {
  double f = 1.0;
  for (int j = 2; j <= i; ++j) f *= j;
  return 1.0 / f;
}

// The clamp every caller of fit_exp applies: NaN-ignoring minimum, then maximum, so NaN gives 709.78.
template <class V>
TN_LANE_INLINE V fit_clamp(V x) noexcept {
  return FL::max_num(FL::min_num(x, fc<V>(709.78)), fc<V>(-745.2));
}

// e^x for x already clamped to [-745.2, 709.78].
template <class V>
TN_LANE_INLINE V fit_exp(V x) noexcept {
  constexpr double kShift = 6755399441055744.0;  // 1.5·2^52: the sum rounds to an integer, ties to even
  const V j = FL::fma(x, fc<V>(1.4426950408889634), fc<V>(kShift)) - fc<V>(kShift);
  const V r = FL::fma(-j, fc<V>(1.9082149292705877e-10), FL::fma(-j, fc<V>(0.6931471803691238), x));
  V p = fc<V>(inv_factorial(13));
#pragma GCC unroll 13
  for (int i = 12; i >= 0; --i) p = FL::fma(p, r, fc<V>(inv_factorial(i)));
  const V h = FL::floor(j * fc<V>(0.5));
  const auto pow2 = [](V e) {  // 2^e from its exponent field, -1022 <= e <= 1023
    return FL::from_bits(FL::to_bits(e + fc<V>(4503599627370496.0 + 1023.0)) << 52);
  };
  return (p * pow2(h)) * pow2(j - h);
}

// ln x for x > 0 finite; NaN for NaN, ±0, negatives and +inf. Subnormals are scaled by 2^54 first.
// Which product of the inner step "s·(hfsq + R) + e·ln2_lo" is fused is not fixed by the recipe; here it
// is s·(hfsq + R), with e·ln2_lo a separately rounded product.
inline double fit_log(double x) noexcept {
  if (!(x > 0.0) || !(x < __builtin_inf())) return __builtin_nan("");
  double k = 0.0;
  if (x < 2.2250738585072014e-308) {
    x *= 18014398509481984.0;  // 2^54
    k = -54.0;
  }
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  double e = static_cast<double>(static_cast<int64_t>(bits >> 52) - 1023) + k;
  double fp = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);  // [1, 2)
  if (fp > 1.4142135623730951) {
    fp *= 0.5;
    e += 1.0;
  }
  const double f = fp - 1.0;
  const double hfsq = 0.5 * (f * f);
  const double s = f / (2.0 + f);
  const double z = s * s;
  double P = std::fma(z, 0.14798198605116586, 0.15313837699209373);
  P = std::fma(z, P, 0.1818357216161805);
  P = std::fma(z, P, 0.22222198432149784);
  P = std::fma(z, P, 0.2857142874366239);
  P = std::fma(z, P, 0.3999999999940942);
  P = std::fma(z, P, 0.6666666666666735);
  const double R = z * P;
  const double inner = std::fma(s, hfsq + R, e * 1.9082149292705877e-10);
  return std::fma(e, 0.6931471803691238, -((hfsq - inner) - f));
}

}  // namespace tn::surfaces
