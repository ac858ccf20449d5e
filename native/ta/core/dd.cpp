// The out-of-line double-double routines. Each follows a fixed operation order so that every build and
// CPU path gives the same bits; the series coefficients are the quotients dd_div gives, kept as literals.
#include "dd.h"
#include "series_coefficients.h"

#include <limits>

namespace tn::ta {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rounds a double to an integer, halves away from zero.
inline double round_half_away(double k) noexcept {
  // Adding the half to the magnitude on either side keeps the rounding symmetric: 2.5 gives 3 and
  // -2.5 gives -3.
  return k >= 0 ? std::floor(k + 0.5) : -std::floor(0.5 - k);
}

inline DoubleDouble scale_parts(DoubleDouble y, double f) noexcept { return {y.hi * f, y.lo * f}; }

inline int32_t biased_exponent(double x) noexcept {
  // The mask drops the sign bit, so 1.0 and -1.0 both give 1023; zeros and subnormals give 0,
  // infinities and NaN give 2047.
  return static_cast<int32_t>((std::bit_cast<uint64_t>(x) >> 52) & 0x7ff);
}

}  // namespace

DoubleDouble dd_sub(DoubleDouble x, DoubleDouble y) noexcept { return dd_add(x, dd_neg(y)); }

DoubleDouble dd_div(DoubleDouble x, DoubleDouble y) noexcept {
  double q1 = x.hi / y.hi;
  // Long division: the remainder is formed in double-double, so the next digit recovers what the
  // rounding of this one left over.
  DoubleDouble r = dd_add(x, dd_neg(dd_mul_d(y, q1)));
  double q2 = r.hi / y.hi;
  r = dd_add(r, dd_neg(dd_mul_d(y, q2)));
  double q3 = r.hi / y.hi;
  DoubleDouble s = fast_two_sum(q1, q2);
  return dd_add_d(s, q3);
}

DoubleDouble dd_sqrt(DoubleDouble x) noexcept {
  // The negated comparison also catches NaN, which x.hi <= 0 would let through.
  if (!(x.hi > 0)) {
    if (x.hi == 0) return {0.0, 0.0};
    return {kNaN, 0.0};
  }
  double c = std::sqrt(x.hi);
  double p = c * c;
  // c * c equals p + err exactly, so d is the Newton correction (x - c^2) / (2c). For x = 2 the
  // residual is about -2.73e-16 and d about -9.67e-17.
  double err = std::fma(c, c, -p);
  double d = (x.lo + ((x.hi - p) - err)) / (c + c);
  DoubleDouble y = fast_two_sum(c, d);
  // A second Newton step, now wholly in double-double, brings the low part to full precision.
  DoubleDouble res = dd_add(x, dd_neg(dd_sqr(y)));
  DoubleDouble corr = dd_div(res, dd_mul_d(y, 2.0));
  return dd_add(y, corr);
}

DoubleDouble dd_exp(DoubleDouble x) noexcept {
  // NaN has to leave first: both range tests below are false for it, and k is later converted to
  // an integer.
  if (x.hi != x.hi) return x;
  // The largest double is about e^709.78 and half the smallest subnormal about e^-745.13. These
  // limits also hold k between -1075 and 1024, which the scaling at the end relies on.
  if (x.hi > 709.79) return {kInf, 0.0};
  if (x.hi < -745.2) return {0.0, 0.0};
  // Writes x as k ln 2 + r with |r| at most about 0.35; x = 1 gives k = 1 and r of about 0.3069.
  double k = round_half_away(x.hi / LN2_1);
  DoubleDouble r = dd_add(x, dd_neg(two_prod(k, LN2_1)));
  r = dd_add(r, dd_neg(two_prod(k, LN2_2)));
  r = dd_add_d(r, -(k * LN2_3));
  // Dividing r by 1024 lets a short series suffice; the ten squarings after it raise the result
  // back to the 1024th power.
  r = dd_mul_d(r, 0x1p-10);

  DoubleDouble acc = {2.505210838544172e-8, -1.448814070935912e-24};  // 1/11!
  // Horner's rule from the top, so entry 0 of the table belongs to r^10 and entry 9 to r^1.
  for (int n = 11; n >= 2; --n) acc = dd_add(dd_mul(acc, r), kInverseFactorials[11 - n]);
  DoubleDouble y = dd_add_d(dd_mul(acc, r), 1.0);
  for (int i = 0; i < 10; ++i) y = dd_sqr(y);

  // Scale by 2^k without forming a subnormal or overflowing factor.
  int32_t ki = static_cast<int32_t>(k);
  // dd_pow2 needs a normal exponent, so the factor is split and the high part stays normal until
  // the last multiplication. For ki = -1030 the factors are 2^-976 and 2^-54.
  if (ki > -1055 && ki < -1020) return scale_parts(scale_parts(y, dd_pow2(ki + 54)), 0x1p-54);
  if (ki <= -1055) {
    DoubleDouble y1 = dd_mul_d(y, 0x1p-1000);
    return scale_parts(scale_parts(y1, dd_pow2(ki + 1054)), 0x1p-54);
  }
  // k can reach 1024, for which dd_pow2 would already give infinity; here it becomes 2^1000 times
  // 2^24.
  if (ki >= 1001) return scale_parts(dd_mul_d(y, 0x1p1000), dd_pow2(ki - 1000));
  if (ki >= -1020 && ki <= -1001) return scale_parts(dd_mul_d(y, 0x1p-1000), dd_pow2(ki + 1000));
  return scale_parts(y, dd_pow2(ki));
}

DoubleDouble dd_log(DoubleDouble x) noexcept {
  if (!(x.hi > 0)) {
    if (x.hi == 0) return {-kInf, 0.0};
    return {kNaN, 0.0};
  }
  if (x.hi == kInf) return {kInf, x.lo};
  int32_t e = biased_exponent(x.hi);
  DoubleDouble m;
  int32_t w;
  // The three ranges keep w - e a valid argument for dd_pow2. For a normal x.hi, m.hi ends in
  // [0.5, 1) with x = m * 2^(e - 1022).
  if (e <= 21) {
    m = dd_mul_d(x, 0x1p1000);
    w = 22;
  } else if (e < 2023) {
    m = x;
    w = 1022;
  } else {
    m = dd_mul_d(x, 0x1p-1000);
    w = 2022;
  }
  m = scale_parts(m, dd_pow2(w - e));
  int32_t k;
  // Centres m on 1, in about [0.707, 1.414), to keep the series argument small. x = 10 starts as
  // 0.625 * 2^4 and becomes 1.25 * 2^3, so k = 3.
  if (m.hi < 0.7071067811865476) {
    m = dd_mul_d(m, 2.0);
    k = e - 1023;
  } else {
    k = e - 1022;
  }
  // ln m = 2 atanh(s) with s = (m - 1) / (m + 1). Here |s| is at most about 0.172, so the terms up
  // to s^47 are enough.
  DoubleDouble s = dd_div(dd_add_d(m, -1.0), dd_add_d(m, 1.0));
  DoubleDouble z = dd_sqr(s);
  DoubleDouble acc = {0.02127659574468085, 5.167261417803255e-19};  // 1/47
  for (int n = 45; n >= 1; n -= 2) acc = dd_add(dd_odd_reciprocal(n), dd_mul(acc, z));
  DoubleDouble t = dd_mul_d(dd_mul(s, acc), 2.0);
  if (k == 0) return t;
  double kd = static_cast<double>(k);
  DoubleDouble l = dd_add(two_prod(kd, LN2_1), two_prod(kd, LN2_2));
  l = dd_add_d(l, kd * LN2_3);
  return dd_add(l, t);
}

DoubleDouble dd_atan(DoubleDouble x) noexcept {
  if (x.hi != x.hi) return x;
  if (x.hi == kInf) return {PIO2_1, PIO2_2};
  if (x.hi == -kInf) return {-PIO2_1, -PIO2_2};
  DoubleDouble a = x.hi < 0 ? dd_neg(x) : x;
  bool big = a.hi > 1;
  // Uses atan(a) = pi/2 - atan(1/a), undone near the end, so that the halving starts from at most
  // 1.
  if (big) a = dd_div({1.0, 0.0}, a);
  int f = 0;
  // Each pass halves the angle: atan(a) = 2 atan(a / (1 + sqrt(1 + a^2))). From a = 1 it goes
  // 0.414, 0.199, 0.098, so f = 3 and the result is multiplied by 8.
  while (a.hi > 0.1 && f < 4) {
    a = dd_div(a, dd_add_d(dd_sqrt(dd_add_d(dd_sqr(a), 1.0)), 1.0));
    f = f + 1;
  }
  DoubleDouble z = dd_sqr(a);
  DoubleDouble acc = {0.02857142857142857, 8.921435019309293e-19};  // 1/35
  for (int n = 33; n >= 1; n -= 2)
    acc = dd_add(dd_odd_reciprocal(n), dd_neg(dd_mul(acc, z)));
  double p = a.hi * acc.hi;
  double e = std::fma(a.hi, acc.hi, -p);
  e = std::fma(a.hi, acc.lo, e);
  e = std::fma(a.lo, acc.hi, e);
  double scale = static_cast<double>(1 << f);
  double sum = p + e;
  DoubleDouble t = {sum * scale, (e - (sum - p)) * scale};
  if (big) {
    DoubleDouble u = dd_add({PIO2_1, PIO2_2}, dd_neg(t));
    t = dd_add_d(u, PIO2_3);
  }
  if (x.hi < 0) t = dd_neg(t);
  return t;
}

void dd_sincos_series(DoubleDouble r, DoubleDouble* sine, DoubleDouble* cosine) noexcept {
  DoubleDouble z = dd_sqr(r);
  DoubleDouble cs = {0.0, 0.0};
  DoubleDouble sn = {0.0, 0.0};
  for (int i = 14; i >= 0; --i) {
    // Horner's rule in r^2 down to the constant term at index 0. The terms are only added, so the
    // tables must carry the alternating signs.
    cs = dd_add(dd_mul(cs, z), kCosineSeries[i]);
    sn = dd_add(dd_mul(sn, z), kSineSeries[i]);
  }
  *sine = dd_mul(r, sn);
  *cosine = cs;
}

void dd_sincos(DoubleDouble x, DoubleDouble* sine, DoubleDouble* cosine) noexcept {
  if (!std::isfinite(x.hi)) {
    *sine = {kNaN, 0.0};
    *cosine = {kNaN, 0.0};
    return;
  }
  // Leaves r within about pi/4 of zero, as the series needs. x = 3 gives k = 2 and r of about
  // -0.1416.
  double k = round_half_away(x.hi / PIO2_1);
  DoubleDouble r = dd_add(x, dd_neg(two_prod(k, PIO2_1)));
  r = dd_add(r, dd_neg(two_prod(k, PIO2_2)));
  r = dd_add_d(r, -(k * PIO2_3));
  DoubleDouble s, c;
  dd_sincos_series(r, &s, &c);
  // k mod 4 as the two low bits of k in two's complement, without converting a huge k to an integer.
  double quarter = std::floor(k * 0.25);
  // floor makes q 0 to 3 for negative k too: k = -1 gives 3. Each case then turns the pair by q
  // quarter turns.
  int q = static_cast<int>(k - 4.0 * quarter);
  switch (q) {
    case 0: *sine = s; *cosine = c; break;
    case 1: *sine = c; *cosine = dd_neg(s); break;
    case 2: *sine = dd_neg(s); *cosine = dd_neg(c); break;
    default: *sine = dd_neg(c); *cosine = s; break;
  }
}

DoubleDouble dd_tanh(DoubleDouble x) noexcept {
  bool negative = x.hi < 0 || (x.hi == 0 && x.lo < 0);
  DoubleDouble a = negative ? dd_neg(x) : x;
  // Past 40, 1 - tanh(a) is below 4e-35, too small to show next to 1 in a double-double.
  if (a.hi > 40) return x.hi > 0 ? DoubleDouble{1.0, 0.0} : DoubleDouble{-1.0, 0.0};
  DoubleDouble e = dd_exp(dd_mul_d(a, 2.0));
  DoubleDouble t = dd_div(dd_add_d(e, -1.0), dd_add_d(e, 1.0));
  if (x.hi < 0) t = dd_neg(t);
  return t;
}

DoubleDouble dd_reciprocal(double s) noexcept { return dd_div({1.0, 0.0}, {s, 0.0}); }

DoubleDouble dd_div_recip(DoubleDouble n, DoubleDouble t) noexcept {
  double r = 1.0 / t.hi;
  double q = n.hi * r;
  // This remainder makes up for the rounding of both r and q, which is why a single division is
  // enough.
  DoubleDouble rem = dd_add(n, dd_neg(dd_mul_d(t, q)));
  return fast_two_sum(q, rem.hi * r);
}

DoubleDouble dd_quot_i64(int64_t num, int64_t den) noexcept {
  // The sign of den moves into num; magnitudes are unsigned so that INT64_MIN is safe.
  bool negative = (num < 0) != (den < 0);
  uint64_t n = num < 0 ? 0 - static_cast<uint64_t>(num) : static_cast<uint64_t>(num);
  uint64_t d = den < 0 ? 0 - static_cast<uint64_t>(den) : static_cast<uint64_t>(den);
  constexpr uint64_t kExact = (uint64_t{1} << 53) - 1;
  if (d <= kExact && n <= kExact) {
    double nd = negative ? -static_cast<double>(n) : static_cast<double>(n);
    double dd = static_cast<double>(d);
    double q = nd / dd;
    // The fused operation gives the remainder nd - q * dd without rounding. For 1/3 it is 2^-54,
    // so r is about 1.85e-17.
    double r = std::fma(-q, dd, nd) / dd;
    return fast_two_sum(q, r);
  }
  // Exact conversion: the bits from 2^43 up and the bits below, joined into a normalised pair.
  constexpr uint64_t kLow = (uint64_t{1} << 43) - 1;
  DoubleDouble nx = fast_two_sum(static_cast<double>(n & ~kLow), static_cast<double>(n & kLow));
  DoubleDouble dx = fast_two_sum(static_cast<double>(d & ~kLow), static_cast<double>(d & kLow));
  if (negative) nx = dd_neg(nx);
  return dd_div(nx, dx);
}

}  // namespace tn::ta
