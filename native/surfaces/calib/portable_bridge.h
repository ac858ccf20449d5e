// The portable exponential, logarithm and normal distribution as the model code calls them: scalar,
// bit-identical on every machine, no fused operations. Outside its domain (not a positive normal number)
// the logarithm gives NaN, so non-positive forwards and strikes come out NaN instead of sign-blind.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "lane.h"

namespace tn::models {

namespace detail {
inline constexpr double kExp2Table[64] = {
#include "alo/exp2_table.inc"
};
inline constexpr double kMillsTable[24][13] = {
#include "alo/mills_table.inc"
};

// 2^e for a normal exponent e (-1022..1023), from its exponent field.
[[gnu::always_inline]] inline double pow2(int64_t e) noexcept {
  return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
}

// Steps shared by both scales: k, j, q and the polynomial p for a clamped argument.
[[gnu::always_inline]] inline double exp_core(double xc, int64_t& q, int64_t& j) noexcept {
  const double k = __builtin_nearbyint(xc * 92.33248261689366);
  const int64_t ki = static_cast<int64_t>(k);
  j = ki & 63;
  q = ki >> 6;
  const double r = (xc + k * -0.01083042469326756) + k * -2.9815858269852933e-12;
  double t = r * (1.0 / 720.0) + 1.0 / 120.0;
  t = r * t + 1.0 / 24.0;
  t = r * t + 1.0 / 6.0;
  t = r * t + 0.5;
  t = r * t + 1.0;
  return r * t + 1.0;
}
}  // namespace detail

// Clamped, split-scale exponential: 0 below -745, +inf from 709.79.
inline double portable_exp(double x) noexcept {
  if (x != x) return x;
  if (x < -745.0) return 0.0;
  const double xc = x > 709.79 ? 709.79 : x;
  int64_t q, j;
  const double p = detail::exp_core(xc, q, j);
  const int64_t h = q / 2;
  return ((p * detail::kExp2Table[j]) * detail::pow2(h)) * detail::pow2(q - h);
}

// Single-scale exponential of the surrogate paths; callers test against -745 first.
inline double portable_exp_ss(double x) noexcept {
  if (x != x) return x;
  // Only the integer conversion needs a finite range; both ends round to 0 or +inf all the same.
  const double xc = x < -800.0 ? -800.0 : (x > 800.0 ? 800.0 : x);
  int64_t q, j;
  const double p = detail::exp_core(xc, q, j);
  return __builtin_ldexp(p * detail::kExp2Table[j], static_cast<int>(q));
}

// Natural logarithm of a positive normal number; NaN for anything else.
inline double portable_log(double x) noexcept {
  if (!(x >= std::numeric_limits<double>::min() && x <= std::numeric_limits<double>::max())) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  int64_t e = static_cast<int64_t>((bits >> 52) & 0x7ff) - 1022;
  double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3fe0000000000000ULL);
  if (m < 0.7071067811865476) {
    m = m + m;
    e = e - 1;
  }
  const double f = m - 1.0;
  const double s = f / (f + 2.0);
  const double z = s * s;
  double Q = z * (1.0 / 23.0) + 1.0 / 21.0;
  Q = z * Q + 1.0 / 19.0;
  Q = z * Q + 1.0 / 17.0;
  Q = z * Q + 1.0 / 15.0;
  Q = z * Q + 1.0 / 13.0;
  Q = z * Q + 1.0 / 11.0;
  Q = z * Q + 1.0 / 9.0;
  Q = z * Q + 1.0 / 7.0;
  Q = z * Q + 1.0 / 5.0;
  Q = z * Q + 1.0 / 3.0;
  const double w = (s + s) + (s + s) * (z * Q);
  const double ed = static_cast<double>(e);
  return ed * 0.6931471803691238 + (ed * 1.9082149292705877e-10 + w);
}

namespace detail {
template <double (*Exp)(double)>
inline double norm_cdf_with(double x) noexcept {
  if (x != x) return x;
  const double g = -0.9189385332046728 - (x * x) * 0.5;
  const double v = x < 0 ? -x : x;
  const double vv = v + v;
  const int row = vv < 23.0 ? static_cast<int>(__builtin_floor(vv)) : 23;
  const double X = (v - (static_cast<double>(row) * 0.5 + 0.25)) * 4.0;
  const double* c = kMillsTable[row];
  double P = c[12];
  for (int k = 11; k >= 0; --k) P = c[k] + X * P;
  double tail = 0.0;
  if (!(v >= 12.0)) tail = g < -745.0 ? 0.0 : Exp(g) * P;
  return x >= 0 ? 1.0 - tail : tail;
}
}  // namespace detail

inline double portable_norm_cdf(double x) noexcept {
  return detail::norm_cdf_with<portable_exp>(x);
}
inline double portable_norm_cdf_ss(double x) noexcept {
  return detail::norm_cdf_with<portable_exp_ss>(x);
}

}  // namespace tn::models
