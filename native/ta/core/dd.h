// Double-double arithmetic: a value is the unevaluated sum hi + lo of two doubles (about 106 bits).
// Results are reproducible bit for bit only because every routine performs the same IEEE operations in the
// same order: fused multiply-adds only where written (std::fma), nothing reassociated, no wider format.
// Build with -ffp-contract=off and -fno-tree-slp-vectorize (the object check proves it).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace tn::ta {

struct DoubleDouble {
  double hi, lo;
};

// ln 2 and pi/2 in three parts each (the shortest decimals that read back exactly).
inline constexpr double LN2_1 = 0.6931471805599453;
inline constexpr double LN2_2 = 2.3190468138462996e-17;
inline constexpr double LN2_3 = 5.707708438416212e-34;
inline constexpr double PIO2_1 = 1.5707963267948966;
inline constexpr double PIO2_2 = 6.123233995736766e-17;
inline constexpr double PIO2_3 = -1.4973849048591698e-33;

// The double 2^m for a normal exponent m (biased exponent m + 1023, zero fraction).
inline double dd_pow2(int32_t m) noexcept {
  return std::bit_cast<double>(static_cast<uint64_t>(m + 1023) << 52);
}

// ---- error-free building blocks ----------------------------------------------------------------------------

inline DoubleDouble two_sum(double a, double b) noexcept {
  double s = a + b;
  double bb = s - a;
  double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

// Only where |a| >= |b| or a = 0.
inline DoubleDouble fast_two_sum(double a, double b) noexcept {
  double s = a + b;
  double e = b - (s - a);
  return {s, e};
}

inline DoubleDouble two_prod(double a, double b) noexcept {
  double p = a * b;
  double e = std::fma(a, b, -p);
  return {p, e};
}

// ---- composites ------------------------------------------------------------------------------------------------

inline DoubleDouble dd_neg(DoubleDouble x) noexcept { return {-x.hi, -x.lo}; }

// The accurate sum; commutative bit for bit.
inline DoubleDouble dd_add(DoubleDouble x, DoubleDouble y) noexcept {
  DoubleDouble s = two_sum(x.hi, y.hi);
  DoubleDouble t = two_sum(x.lo, y.lo);
  double s2 = s.lo + t.hi;
  s = fast_two_sum(s.hi, s2);
  s2 = s.lo + t.lo;
  return fast_two_sum(s.hi, s2);
}

inline DoubleDouble dd_add_d(DoubleDouble x, double b) noexcept {
  DoubleDouble s = two_sum(x.hi, b);
  double s2 = x.lo + s.lo;
  return fast_two_sum(s.hi, s2);
}

// Not commutative bit for bit: x.hi * y.lo is added before x.lo * y.hi; the lo * lo term is dropped.
inline DoubleDouble dd_mul(DoubleDouble x, DoubleDouble y) noexcept {
  double p = x.hi * y.hi;
  double e = std::fma(x.hi, y.hi, -p);
  e = std::fma(x.hi, y.lo, e);
  e = std::fma(x.lo, y.hi, e);
  return fast_two_sum(p, e);
}

// Exact for a power-of-two b.
inline DoubleDouble dd_mul_d(DoubleDouble x, double b) noexcept {
  double p = x.hi * b;
  double e = std::fma(x.hi, b, -p);
  e = std::fma(x.lo, b, e);
  return fast_two_sum(p, e);
}

inline DoubleDouble dd_sqr(DoubleDouble x) noexcept { return dd_mul(x, x); }

// Lexicographic order on (hi, lo).
inline bool dd_less(DoubleDouble x, DoubleDouble y) noexcept {
  return x.hi < y.hi || (x.hi == y.hi && x.lo < y.lo);
}

// The double hi + lo.
inline double dd_to_double(DoubleDouble x) noexcept { return x.hi + x.lo; }

// ---- out of line ----------------------------------------------------------------------------------------------

DoubleDouble dd_sub(DoubleDouble x, DoubleDouble y) noexcept;
// Three quotient digits; a zero y.hi gives whatever IEEE arithmetic yields.
DoubleDouble dd_div(DoubleDouble x, DoubleDouble y) noexcept;
// (0, 0) for a zero, (NaN, 0) for a negative or NaN argument.
DoubleDouble dd_sqrt(DoubleDouble x) noexcept;
DoubleDouble dd_exp(DoubleDouble x) noexcept;
DoubleDouble dd_log(DoubleDouble x) noexcept;
DoubleDouble dd_atan(DoubleDouble x) noexcept;
void dd_sincos(DoubleDouble x, DoubleDouble* sine, DoubleDouble* cosine) noexcept;
// No reduction: for |r| about pi/4 or less.
void dd_sincos_series(DoubleDouble r, DoubleDouble* sine, DoubleDouble* cosine) noexcept;
DoubleDouble dd_tanh(DoubleDouble x) noexcept;

// 1/s by dd_div((1, 0), (s, 0)).
DoubleDouble dd_reciprocal(double s) noexcept;

// The reciprocal division N/T: one correction step instead of two further quotient digits; its high part
// is the double form q + R*r. Can differ from dd_div in the last bit.
DoubleDouble dd_div_recip(DoubleDouble n, DoubleDouble t) noexcept;

// num/den for two int64 integers as a double-double (den != 0).
DoubleDouble dd_quot_i64(int64_t num, int64_t den) noexcept;

// The weights of an exponential smoothing step as exact integers: the new value is (keep e + take x) / whole
// with keep = whole - take; inv = fl(1 / whole). EMA of n bars: take 2, whole n + 1.
struct DdSmoothing {
  double keep, take, whole, inv;
};
inline DdSmoothing dd_smoothing(double take, double whole) noexcept {
  return {whole - take, take, whole, 1.0 / whole};
}

// One smoothing step: the numerator s = keep e + take x in double-double, then two quotient digits by the
// reciprocal. The first is within a unit or two, so s.hi - q1 whole is exact and the remainder s - q1 whole
// needs three operations; where the new value is one double that remainder is exact and so is the result.
// So a constant series stays itself and an average whose exact value is 0 is 0; otherwise the result is
// within about 2^-104 of the weighted terms. Rounded coefficients 2 / (n + 1) and (n - 1) / (n + 1) would
// leave an error relative to the inputs instead.
inline DoubleDouble dd_smooth(DoubleDouble e, DoubleDouble x, const DdSmoothing& w) noexcept {
  const DoubleDouble s = dd_add(dd_mul_d(e, w.keep), dd_mul_d(x, w.take));
  const double q1 = s.hi * w.inv;
  const DoubleDouble p = two_prod(q1, w.whole);
  const double r = ((s.hi - p.hi) + s.lo) - p.lo;
  return fast_two_sum(q1, r * w.inv);
}

// The price-unit double of a value held in ticks; inv_scale is dd_reciprocal(scale), computed once.
inline double dd_to_price(DoubleDouble v, int64_t scale, DoubleDouble inv_scale) noexcept {
  if (scale == 1) return v.hi + v.lo;
  DoubleDouble p = dd_mul(v, inv_scale);
  return p.hi + p.lo;
}

}  // namespace tn::ta
