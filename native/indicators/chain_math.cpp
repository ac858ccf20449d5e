/*
 * Evaluates e^a and ln x with fused multiply-adds over two-part constants for ln 2. chain_exp
 * takes out the nearest whole multiple k of ln 2, sums a series on the small rest and scales by
 * 2^k through pow2. chain_log runs the other way: it reads the exponent from the bits and adds e
 * ln 2 back to the logarithm of the fraction.
 */
#include "chain_math.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "nan.h"

namespace tn::ind {
namespace {

// Writes the biased exponent directly, so m must lie in [-1022, 1023].
double pow2(int64_t m) noexcept {
  return std::bit_cast<double>(static_cast<uint64_t>(m + 1023) << 52);
}

}  // namespace

// A reduction by ln 2 in two parts and a degree-13 Taylor sum in fused Horner form.
double chain_exp(double a) noexcept {
  a = std::fmin(a, 709.78);  // a NaN becomes 709.78
  a = std::fmax(a, -745.2);
  // Adding and removing 1.5 x 2^52 rounds to an integer: a = 1 gives 1.44, k = 1 and x near 0.307.
  const double k = std::fma(a, 1.4426950408889634, 6755399441055744.0) - 6755399441055744.0;
  double x = std::fma(k, -0.6931471803691238, a);
  x = std::fma(k, -1.9082149292705877e-10, x);
  double fact[14];
  fact[0] = 1;
  for (int i = 1; i < 14; ++i) fact[i] = fact[i - 1] * i;
  double p = 1.0 / fact[13];
  for (int i = 12; i >= 0; --i) p = std::fma(p, x, 1.0 / fact[i]);
  const int64_t ki = static_cast<int64_t>(k);
  // Two factors keep pow2 in range: a = 709.78 gives k = 1024, split into 512 and 512.
  const int64_t h = ki >= 0 ? ki / 2 : -((-ki + 1) / 2);  // floor(k / 2)
  return p * pow2(h) * pow2(ki - h);
}

// The classical reduction to [sqrt(2)/2, sqrt(2)] and a degree-7 series in s^2.
double chain_log(double x) noexcept {
  if (x != x || x < 0) return quiet_nan();
  if (x == 0) return -INFINITY;
  if (std::isinf(x)) return x;
  int64_t corr = 0;
  if (x < 0x1p-1022) {
    // A subnormal has no implicit leading bit, so it is scaled into the normal range first.
    x *= 0x1p54;
    corr = -54;
  }
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  double e = static_cast<double>(static_cast<int64_t>(bits >> 52) - 1023 + corr);
  double f = std::bit_cast<double>((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1023} << 52));
  // For x = 3, f = 1.5 becomes 0.75 and e becomes 2.
  if (f > 1.4142135623730951) {
    f *= 0.5;
    e += 1;
  }
  const double d = f - 1;
  const double s = d / (2 + d);
  const double z = s * s;
  double p = 0.14798198605116586;
  p = std::fma(p, z, 0.15313837699209373);
  p = std::fma(p, z, 0.1818357216161805);
  p = std::fma(p, z, 0.22222198432149784);
  p = std::fma(p, z, 0.2857142874366239);
  p = std::fma(p, z, 0.3999999999940942);
  p = std::fma(p, z, 0.6666666666666735);
  const double r = z * p;
  const double hfsq = d * (d * 0.5);
  return std::fma(e, 0.6931471803691238, -((hfsq - std::fma(s, hfsq + r, e * 1.9082149292705877e-10)) - d));
}

}  // namespace tn::ind
