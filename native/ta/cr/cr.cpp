// The twelve correctly rounded elementary functions and the two unit conversions. Fast paths evaluate in
// double-double (relative error below 2^-88, the bound dd_round_test assumes); every refusal, and every
// input outside a fast path's range, is evaluated again in BigFloat and rounded once.
#include "cr.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

#include "bigfloat.h"
#include "dd.h"
#include "round_test.h"

namespace tn::ta {

namespace {

// Computes the elementary functions by screening special arguments, trying a double-double formula
// through accept, and falling back to BigFloat after count_fallback. The functions share a few
// cores: the hyperbolic ones use e^a, cr_asin and cr_acos reduce to an arctangent, and the
// circular ones take a sine and cosine pair from one reduction. The special cases must come first,
// because some formulas would divide by zero or overflow on them. Shared state is limited to
// constants built on first use and, in counter builds, the force flag and fallback counters.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPiOver2 = 1.5707963267948966;
// Below 2^-27 the first dropped series term cannot change the rounding. For tangent it is x^3/3,
// relatively under 2^-54/3, while the nearest midpoint is at least 2^-54 away. For cosine x^2/2 is
// under 2^-55, and the midpoint below 1 is at 2^-54. Returning x also keeps the sign of a zero.
constexpr double kTiny = 0x1p-27;

#if TN_TA_COUNTERS
std::atomic<bool> g_force{false};
std::atomic<int64_t> g_fallbacks[kCrKernelCount];
#endif

// On refusal *out is not written, so callers read it only after true. The force flag is tested
// first so that tests can send every call to the fallback.
inline bool accept(DoubleDouble v, double* out) noexcept {
#if TN_TA_COUNTERS
  if (g_force.load(std::memory_order_relaxed)) return false;
#endif
  return dd_round_test(v.hi, v.lo, out);
}

inline void count_fallback([[maybe_unused]] CrKernel k) noexcept {
#if TN_TA_COUNTERS
  g_fallbacks[k].fetch_add(1, std::memory_order_relaxed);
#endif
}

inline DoubleDouble d2(double x) noexcept { return {x, 0.0}; }
inline BigFloat big(double x) noexcept { return bigfloat_from_double(x); }
inline double rounded(const BigFloat& x) noexcept { return bigfloat_to_double(x); }
inline BigFloat big_one() noexcept { return big(1.0); }

// sinh x by its odd series (for |x| < 0.25), and x^2 as a by-product.
DoubleDouble dd_sinh_series(DoubleDouble x, DoubleDouble* x2_out) noexcept {
  DoubleDouble x2 = dd_sqr(x);
  DoubleDouble term = x, sum = x;
  for (int i = 3; i <= 31; i += 2) {
    // Each pass multiplies by x^2 / (i(i-1)): 1/6 at i = 3, then 1/20 more at i = 5 gives 1/120.
    // After x^31 the next term is relatively below 2^-180 for |x| < 0.25.
    term = dd_div(dd_mul(term, x2), d2(static_cast<double>(i * (i - 1))));
    sum = dd_add(sum, term);
  }
  if (x2_out) *x2_out = x2;
  return sum;
}

// Sine and cosine in double-double for |x| < 2^20, unless the reduction cancelled too much.
bool cr_sincos_dd(double x, DoubleDouble* s, DoubleDouble* c) noexcept {
  if (!(std::fabs(x) < 0x1p20)) return false;
  const double* p = cr_pio2_split();
  double n = std::nearbyint(x / p[0]);
  DoubleDouble w = d2(x);
  // Every n * p[i] enters as an exact product, largest first, so the leading bits of x cancel
  // before the small corrections arrive.
  for (int i = 0; i < 4; ++i) w = dd_add(w, dd_neg(two_prod(n, p[i])));
  // A small remainder means that many leading bits cancelled and the relative error may exceed
  // what the acceptance test assumes. With n == 0 nothing was subtracted, so a small w is still
  // exact.
  if (std::fabs(w.hi) < 0x1p-20 && n != 0) return false;
  DoubleDouble sw, cw;
  dd_sincos_series(w, &sw, &cw);
  // The low two bits of n select the quadrant, also for negative n, since -1 & 3 is 3. For x = 2,
  // n is 1 and w about 0.4292, so sin 2 = cos w and cos 2 = -sin w.
  int q = static_cast<int>(static_cast<int64_t>(n) & 3);
  switch (q) {
    case 0: *s = sw; *c = cw; break;
    case 1: *s = cw; *c = dd_neg(sw); break;
    case 2: *s = dd_neg(sw); *c = dd_neg(cw); break;
    default: *s = dd_neg(cw); *c = sw; break;
  }
  return true;
}

// (E + 1/E) / 2 and (E - 1/E) / 2 for E = e^a.
DoubleDouble dd_cosh_from(DoubleDouble e) noexcept {
  return dd_mul_d(dd_add(e, dd_div(d2(1.0), e)), 0.5);
}
DoubleDouble dd_sinh_from(DoubleDouble e) noexcept {
  return dd_mul_d(dd_add(e, dd_neg(dd_div(d2(1.0), e))), 0.5);
}

struct ConversionConstants {
  DoubleDouble todeg, torad;
  BigFloat big_todeg, big_torad;
};
const ConversionConstants& conversions() noexcept {
  static const ConversionConstants c = {bigfloat_dd_split(bigfloat_180_over_pi()),
                                        bigfloat_dd_split(bigfloat_pi_over_180()), bigfloat_180_over_pi(),
                                        bigfloat_pi_over_180()};
  return c;
}

double convert(double x, DoubleDouble k, const BigFloat& kb, CrKernel kernel) noexcept {
  if (x == 0 || !std::isfinite(x)) return x;
  double ax = std::fabs(x);
  double out;
  // The bounds keep the product from overflowing and its low part clear of underflow, where the
  // exact error term of two_prod would be lost.
  if (ax > 0x1p-900 && ax < 0x1p1000) {
    DoubleDouble p = two_prod(x, k.hi);
    p = fast_two_sum(p.hi, std::fma(x, k.lo, p.lo));
    if (accept(p, &out)) return out;
  }
  count_fallback(kernel);
  return rounded(bigfloat_mul(big(x), kb));
}

}  // namespace

const double* cr_pio2_split() noexcept {
  struct Split {
    double p[4];
    Split() noexcept {
      BigFloat rest = bigfloat_pi_over_2();
      for (int i = 0; i < 4; ++i) {
        p[i] = bigfloat_to_double(rest);
        // Subtracting the rounded double leaves its signed rounding error, which the next pass
        // rounds in turn. The four doubles therefore sum to pi/2 far more closely than one
        // DoubleDouble could.
        rest = bigfloat_sub(rest, bigfloat_from_double(p[i]));
      }
    }
  };
  static const Split split;
  return split.p;
}

double cr_exp(double x) noexcept {
  if (x != x || x == kInf) return x;
  if (x == -kInf) return 0.0;
  if (std::fabs(x) < 0x1p-54) return 1.0;
  double out;
  // Between -746 and -700 the result nears or enters the subnormal range, and between 709 and 710
  // it may overflow. BigFloat settles both with a single rounding.
  if (x > -700 && x < 709 && accept(dd_exp(d2(x)), &out)) return out;
  if (x > 710) return kInf;
  if (x < -746) return 0.0;
  count_fallback(kCrExp);
  return rounded(bigfloat_exp(big(x)));
}

double cr_ln(double x) noexcept {
  if (x != x || x < 0) return kNaN;
  if (x == 0) return -kInf;
  if (x == kInf) return kInf;
  // The logarithm is exactly zero here, and dd_round_test refuses zero, so without this line the
  // call would go through the fallback.
  if (x == 1) return 0.0;
  double out;
  if (x >= 0x1p-1000 && accept(dd_log(d2(x)), &out)) return out;
  count_fallback(kCrLn);
  return rounded(bigfloat_log(big(x)));
}

double cr_log10(double x) noexcept {
  if (x != x || x < 0) return kNaN;
  if (x == 0) return -kInf;
  if (x == kInf) return kInf;
  double out;
  if (x >= 0x1p-1000 && accept(dd_div(dd_log(d2(x)), {2.302585092994046, -2.1707562233822494e-16}), &out)) {
    return out;
  }
  count_fallback(kCrLog10);
  BigFloat y = bigfloat_mul(bigfloat_log(big(x)), bigfloat_recip(bigfloat_ln10()));
  double n = std::nearbyint(rounded(y));
  // The logarithm and reciprocal are truncated, so y for x = 1000 may miss 3 by a tiny amount. A
  // non-zero d is smaller in magnitude than 2^d.exponent, hence the test below treats y within
  // 2^-200 of n as exact.
  BigFloat d = bigfloat_sub(y, big(n));
  // Exact powers of ten give their integer exponent.
  if (bigfloat_is_zero(d) || d.exponent <= -200) return n;
  return rounded(y);
}

double cr_sin(double x) noexcept {
  if (!std::isfinite(x)) return kNaN;
  if (std::fabs(x) < kTiny) return x;
  DoubleDouble s, c;
  double out;
  if (cr_sincos_dd(x, &s, &c) && accept(s, &out)) return out;
  count_fallback(kCrSin);
  BigFloat bs, bc;
  bigfloat_sincos(x, &bs, &bc);
  return rounded(bs);
}

double cr_cos(double x) noexcept {
  if (!std::isfinite(x)) return kNaN;
  if (std::fabs(x) < kTiny) return 1.0;
  DoubleDouble s, c;
  double out;
  if (cr_sincos_dd(x, &s, &c) && accept(c, &out)) return out;
  count_fallback(kCrCos);
  BigFloat bs, bc;
  bigfloat_sincos(x, &bs, &bc);
  return rounded(bc);
}

double cr_tan(double x) noexcept {
  if (!std::isfinite(x)) return kNaN;
  if (std::fabs(x) < kTiny) return x;
  DoubleDouble s, c;
  double out;
  if (cr_sincos_dd(x, &s, &c) && accept(dd_div(s, c), &out)) return out;
  count_fallback(kCrTan);
  BigFloat bs, bc;
  bigfloat_sincos(x, &bs, &bc);
  return rounded(bigfloat_mul(bs, bigfloat_recip(bc)));
}

double cr_atan(double x) noexcept {
  if (x != x || std::fabs(x) < kTiny) return x;
  if (x == kInf) return kPiOver2;
  if (x == -kInf) return -kPiOver2;
  double out;
  if (std::fabs(x) < 0x1p1000 && accept(dd_atan(d2(x)), &out)) return out;
  count_fallback(kCrAtan);
  return rounded(bigfloat_atan(big(x)));
}

double cr_asin(double x) noexcept {
  if (x != x || std::fabs(x) > 1) return kNaN;
  if (std::fabs(x) < kTiny) return x;
  if (x == 1) return kPiOver2;
  if (x == -1) return -kPiOver2;
  double out;
  // Both factors are exact sums, so 1 - x^2 stays accurate near |x| = 1, where squaring first
  // would cancel. The ends themselves returned above because the square root would be a zero
  // divisor.
  DoubleDouble prod = dd_mul(two_sum(1.0, -x), two_sum(1.0, x));
  if (accept(dd_atan(dd_div(d2(x), dd_sqrt(prod))), &out)) return out;
  count_fallback(kCrAsin);
  BigFloat b = big(x);
  BigFloat p = bigfloat_mul(bigfloat_sub(big_one(), b), bigfloat_add(big_one(), b));
  return rounded(bigfloat_atan(bigfloat_div(b, bigfloat_sqrt(p))));
}

double cr_acos(double x) noexcept {
  if (x != x || std::fabs(x) > 1) return kNaN;
  if (x == 1) return 0.0;
  if (x == -1) return 3.141592653589793;
  double out;
  // Uses acos x = 2 atan(sqrt((1 - x) / (1 + x))), which avoids the cancellation of pi/2 - asin x
  // near 1. For x = 0.5 the quotient is 1/3, the arctangent pi/6 and the result pi/3.
  DoubleDouble q = dd_div(two_sum(1.0, -x), two_sum(1.0, x));
  if (accept(dd_mul_d(dd_atan(dd_sqrt(q)), 2.0), &out)) return out;
  count_fallback(kCrAcos);
  BigFloat b = big(x);
  BigFloat r = bigfloat_div(bigfloat_sub(big_one(), b), bigfloat_add(big_one(), b));
  return rounded(bigfloat_ldexp(bigfloat_atan(bigfloat_sqrt(r)), 1));
}

double cr_cosh(double x) noexcept {
  if (x != x) return kNaN;
  double a = std::fabs(x);
  if (a == kInf || a > 711) return kInf;
  if (a < kTiny) return 1.0;
  double out;
  // e^a leaves the double range near 709.78, but its half stays finite until about 710.48.
  // Arguments from 709 to 711 therefore go to BigFloat, whose exponent is wide enough.
  if (a < 709 && accept(dd_cosh_from(dd_exp(d2(a))), &out)) return out;
  count_fallback(kCrCosh);
  BigFloat e = bigfloat_exp(big(a));
  return rounded(bigfloat_ldexp(bigfloat_add(e, bigfloat_recip(e)), -1));
}

double cr_sinh(double x) noexcept {
  if (x != x || !std::isfinite(x) || std::fabs(x) < kTiny) return x;
  double a = std::fabs(x);
  if (a > 711) return x > 0 ? kInf : -kInf;
  double out;
  // For small a, e^a and e^-a nearly cancel, so the double-double path uses the series. The
  // fallback can still subtract them, since it loses only about 26 of its 256 bits at a = 2^-27.
  if (a < 0.25) {
    if (accept(dd_sinh_series(d2(x), nullptr), &out)) return out;
  } else if (a < 709) {
    DoubleDouble v = dd_sinh_from(dd_exp(d2(a)));
    if (x < 0) v = dd_neg(v);
    if (accept(v, &out)) return out;
  }
  count_fallback(kCrSinh);
  BigFloat e = bigfloat_exp(big(a));
  BigFloat v = bigfloat_ldexp(bigfloat_sub(e, bigfloat_recip(e)), -1);
  return rounded(x < 0 ? bigfloat_neg(v) : v);
}

double cr_tanh(double x) noexcept {
  if (x != x) return kNaN;
  double a = std::fabs(x);
  // At a = 20 the gap 1 - tanh a is about 2e^-40, or 8.5e-18, well under the 5.6e-17 needed to
  // round below 1.
  if (a == kInf || a > 20) return x > 0 ? 1.0 : -1.0;
  if (a < kTiny) return x;
  double out;
  if (a < 0.25) {
    DoubleDouble s = dd_sinh_series(d2(x), nullptr);
    // Uses tanh = s / sqrt(1 + s^2) with s = sinh x, which needs no subtraction of nearly equal
    // values.
    if (accept(dd_div(s, dd_sqrt(dd_add_d(dd_sqr(s), 1.0))), &out)) return out;
  } else {
    DoubleDouble e = dd_exp(d2(2 * a));
    DoubleDouble v = dd_div(dd_add_d(e, -1.0), dd_add_d(e, 1.0));
    if (x < 0) v = dd_neg(v);
    if (accept(v, &out)) return out;
  }
  count_fallback(kCrTanh);
  BigFloat e = bigfloat_exp(big(2 * a));
  BigFloat v = bigfloat_div(bigfloat_sub(e, big_one()), bigfloat_add(e, big_one()));
  return rounded(x < 0 ? bigfloat_neg(v) : v);
}

double cr_todeg(double x) noexcept {
  const ConversionConstants& c = conversions();
  return convert(x, c.todeg, c.big_todeg, kCrTodeg);
}

double cr_torad(double x) noexcept {
  const ConversionConstants& c = conversions();
  return convert(x, c.torad, c.big_torad, kCrTorad);
}

#if TN_TA_COUNTERS
namespace testing {
void force_cr_fallback(bool on) noexcept { g_force.store(on, std::memory_order_relaxed); }
int64_t cr_fallback_count(CrKernel k) noexcept { return g_fallbacks[k].load(std::memory_order_relaxed); }
void reset_cr_fallback_counts() noexcept {
  for (auto& c : g_fallbacks) c.store(0, std::memory_order_relaxed);
}
}  // namespace testing
#endif

}  // namespace tn::ta
