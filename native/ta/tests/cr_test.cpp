// The correctly rounded kernels against MPFR: seeded sweeps on the fast path and through the forced
// fallback, the special values, large and tiny arguments, the acceptance test, and the BigFloat constants.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <random>

#include "bigfloat.h"
#include "cr.h"
#include "cr_sweep.h"
#include "round_test.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

#ifdef TN_SANITIZED
constexpr int64_t kSweep = 10000;
constexpr int64_t kForced = 1000;
#else
constexpr int64_t kSweep = 1000000;
constexpr int64_t kForced = 100000;
#endif

class CrSweep : public ::testing::TestWithParam<int> {};

TEST_P(CrSweep, NoMisroundedResult) {
  CrKernel k = static_cast<CrKernel>(GetParam());
  reset_cr_fallback_counts();
  EXPECT_EQ(cr_sweep(k, kSweep, 1000 + GetParam()), 0);
  // Range refusals reach the fallback (ACOS, ASIN and TANH have none: every argument they do not answer
  // directly takes the fast path, whose refusals are too rare for a random sweep).
  // (The sanitizer build's sweep is too short to meet the narrow refusal ranges of COSH and SINH.)
#ifndef TN_SANITIZED
  if (k != kCrAcos && k != kCrAsin && k != kCrTanh) {
    EXPECT_GT(cr_fallback_count(k), 0);
  }
#endif
}

TEST_P(CrSweep, NoMisroundedResultThroughTheFallback) {
  CrKernel k = static_cast<CrKernel>(GetParam());
  force_cr_fallback(true);
  int64_t wrong = cr_sweep(k, kForced, 2000 + GetParam());
  force_cr_fallback(false);
  EXPECT_EQ(wrong, 0);
}

TEST_P(CrSweep, InputsClosestToAMidpoint) {
  CrKernel k = static_cast<CrKernel>(GetParam());
  std::vector<double> xs = near_midpoint_inputs(k, kForced, 200, 3000 + GetParam());
  EXPECT_GE(xs.size(), 100u);
  int wrong = 0;
  for (double x : xs) {
    if (!same_result(cr_call(k, x), cr_reference(k, x))) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Kernels, CrSweep, ::testing::Range(0, static_cast<int>(kCrKernelCount)),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(cr_name(static_cast<CrKernel>(i.param)));
                         });

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

struct Case {
  CrKernel k;
  double x;
  double want;
};

TEST(CrSpecialValues, TableOfEdges) {
  const double pi = 3.141592653589793, pio2 = 1.5707963267948966;
  const Case cases[] = {
      {kCrAcos, 1.0, 0.0}, {kCrAcos, -1.0, pi}, {kCrAcos, 0.0, pio2}, {kCrAcos, -0.0, pio2},
      {kCrAcos, 1.0000000000000002, kNaN}, {kCrAsin, 1.0000000000000002, kNaN}, {kCrAcos, kNaN, kNaN},
      {kCrAsin, 1.0, pio2}, {kCrAsin, -1.0, -pio2}, {kCrAsin, -0.0, -0.0}, {kCrAsin, 0x1p-30, 0x1p-30},
      {kCrAtan, kInf, pio2}, {kCrAtan, -kInf, -pio2}, {kCrAtan, -0.0, -0.0}, {kCrAtan, kNaN, kNaN},
      {kCrCos, kInf, kNaN}, {kCrSin, -kInf, kNaN}, {kCrTan, kInf, kNaN}, {kCrCos, 0x1p-28, 1.0},
      {kCrCos, -0.0, 1.0}, {kCrSin, -0.0, -0.0}, {kCrTan, -0.0, -0.0}, {kCrSin, 0x1p-30, 0x1p-30},
      {kCrCosh, kInf, kInf}, {kCrCosh, -kInf, kInf}, {kCrCosh, 712.0, kInf}, {kCrCosh, 0x1p-28, 1.0},
      {kCrCosh, -0.0, 1.0}, {kCrCosh, 711.5, kInf}, {kCrSinh, 711.5, kInf}, {kCrSinh, -712.0, -kInf},
      {kCrSinh, -0.0, -0.0}, {kCrSinh, kInf, kInf}, {kCrTanh, kInf, 1.0}, {kCrTanh, -kInf, -1.0},
      {kCrTanh, 25.0, 1.0}, {kCrTanh, -25.0, -1.0}, {kCrTanh, -0.0, -0.0}, {kCrExp, kInf, kInf},
      {kCrExp, -kInf, 0.0}, {kCrExp, 0x1p-55, 1.0}, {kCrExp, -0.0, 1.0}, {kCrExp, 710.0, kInf},
      {kCrExp, -745.0, 4.9406564584124654e-324}, {kCrExp, -746.0, 0.0}, {kCrLn, -1.0, kNaN},
      {kCrLn, 0.0, -kInf}, {kCrLn, -0.0, -kInf}, {kCrLn, kInf, kInf}, {kCrLn, 1.0, 0.0},
      {kCrLog10, -1.0, kNaN}, {kCrLog10, 0.0, -kInf}, {kCrLog10, -0.0, -kInf}, {kCrLog10, kInf, kInf},
      {kCrLog10, 1000.0, 3.0}, {kCrLog10, 1e-300, -300.0}, {kCrLog10, 1.0, 0.0}, {kCrTodeg, pi, 180.0},
      {kCrTorad, 180.0, pi}, {kCrTodeg, -0.0, -0.0}, {kCrTorad, 0.0, 0.0}, {kCrTodeg, kInf, kInf},
      {kCrTorad, -kInf, -kInf}, {kCrTodeg, kNaN, kNaN}, {kCrTodeg, 1e308, kInf},
      {kCrTorad, 4.9406564584124654e-324, 0.0},
  };
  for (const Case& c : cases) {
    double got = cr_call(c.k, c.x);
    if (c.want != c.want) {
      EXPECT_TRUE(got != got) << cr_name(c.k) << "(" << c.x << ")";
    } else {
      EXPECT_EQ(bits(got), bits(c.want)) << cr_name(c.k) << "(" << c.x << ") = " << got;
    }
  }
  EXPECT_TRUE(std::isfinite(cr_exp(709.7)));
  EXPECT_TRUE(std::isfinite(cr_cosh(710.0)));
  EXPECT_TRUE(std::isfinite(cr_sinh(710.0)));
  // A NaN's payload and sign do not matter: NaN in, NaN out.
  double payload = std::bit_cast<double>(0xfff8000000000123ULL);
  for (int k = 0; k < kCrKernelCount; ++k) EXPECT_TRUE(std::isnan(cr_call(static_cast<CrKernel>(k), payload)));
}

TEST(CrSpecialValues, LargeAndTinyArguments) {
  for (double x : {1e22, 1e300, 0x1p1023, -1e22, 123456789.0, 0x1.921fb54442d18p+20}) {
    for (CrKernel k : {kCrSin, kCrCos, kCrTan}) {
      EXPECT_EQ(bits(cr_call(k, x)), bits(cr_reference(k, x))) << cr_name(k) << "(" << x << ")";
    }
  }
  // Doubles nearest k * pi/2 for large k, where the reduction cancels most.
  mpfr_t t;
  mpfr_init2(t, 300);
  for (long k : {1L, 2L, 3L, 1000L, 123456L, 987654321L, 6381956970095103L}) {
    mpfr_const_pi(t, MPFR_RNDN);
    mpfr_mul_si(t, t, k, MPFR_RNDN);
    mpfr_div_2ui(t, t, 1, MPFR_RNDN);
    double x = mpfr_get_d(t, MPFR_RNDN);
    for (double y : {x, std::nextafter(x, 0.0), std::nextafter(x, kInf)}) {
      for (CrKernel kk : {kCrSin, kCrCos, kCrTan}) {
        EXPECT_EQ(bits(cr_call(kk, y)), bits(cr_reference(kk, y))) << cr_name(kk) << "(" << y << ")";
      }
    }
  }
  mpfr_clear(t);
  for (double x : {4.9406564584124654e-324, 1e-310, 2.2250738585072009e-308}) {
    EXPECT_EQ(bits(cr_ln(x)), bits(cr_reference(kCrLn, x)));
    EXPECT_EQ(bits(cr_log10(x)), bits(cr_reference(kCrLog10, x)));
    EXPECT_LT(cr_ln(x), 0);
  }
}

// The acceptance test accepts only values whose error interval clears both midpoints.
TEST(DdRoundTest, SyntheticPairsAroundMidpoints) {
  double out = 0;
  for (double h : {1.0, 1.5, 0x1p-1020, 0x1.8p-1000, 0x1p1021, 3.0}) {
    double u = std::nextafter(h, kInf) - h;
    double b = h * 0x1p-88 * 1.001;
    // Far from both midpoints: accepted.
    EXPECT_TRUE(dd_round_test(h, u * 0.1, &out));
    EXPECT_EQ(out, h);
    // Within the bound of the upper midpoint: refused.
    EXPECT_FALSE(dd_round_test(h, u * 0.5 - b * 0.5, &out)) << h;
    // Near the lower midpoint (a quarter ulp below a power of two).
    double lower = (std::bit_cast<uint64_t>(h) & ((uint64_t{1} << 52) - 1)) == 0 ? u * 0.25 : u * 0.5;
    EXPECT_FALSE(dd_round_test(h, -(lower - b * 0.5), &out)) << h;
    EXPECT_TRUE(dd_round_test(h, -(lower * 0.5), &out)) << h;
  }
  EXPECT_FALSE(dd_round_test(0x1p-1021, 0.0, &out));  // below 2^-1020
  EXPECT_FALSE(dd_round_test(0x1p1022, 0.0, &out));   // 2^1022 and above
  EXPECT_FALSE(dd_round_test(-0x1p1022, 0.0, &out));
}

// Two ulps of B either side of the bound, around both midpoints and at powers of two.
TEST(DdRoundTest, TwoUlpsEitherSideOfTheBound) {
  auto step = [](double v, int n) {
    for (int i = 0; i < std::abs(n); ++i) v = std::nextafter(v, n > 0 ? kInf : -kInf);
    return v;
  };
  double out = 0;
  // (Far enough above 2^-1020 that two ulps of the residual stay below B.)
  for (double h : {1.5, 1.0, 0x1.8p-900, 0x1p-900, 0x1.8p1021, 0x1p1021, -1.5, -1.0}) {
    double a = std::fabs(h);
    double u = std::nextafter(a, kInf) - a;
    double b = a * 0x1p-88 * 1.001;
    double half = u * 0.5;
    bool pow2 = (std::bit_cast<uint64_t>(a) & ((uint64_t{1} << 52) - 1)) == 0;
    double lower = pow2 ? u * 0.25 : half;
    double sign = h < 0 ? -1.0 : 1.0;  // R points away from zero
    double up = half - b, down = -(lower - b);
    EXPECT_TRUE(dd_round_test(h, sign * step(up, -2), &out)) << h;
    EXPECT_EQ(out, h);
    EXPECT_FALSE(dd_round_test(h, sign * step(up, 2), &out)) << h;
    EXPECT_TRUE(dd_round_test(h, sign * step(down, 2), &out)) << h;
    EXPECT_FALSE(dd_round_test(h, sign * step(down, -2), &out)) << h;
  }
}

void expect_constant(const BigFloat& got, int (*set)(mpfr_ptr, mpfr_rnd_t), long mul, long div, int exponent) {
  mpfr_t c;
  mpfr_init2(c, 600);
  set(c, MPFR_RNDN);
  if (mul != 1) mpfr_mul_si(c, c, mul, MPFR_RNDN);
  if (div != 1) mpfr_div_si(c, c, div, MPFR_RNDN);
  EXPECT_EQ(got.exponent, exponent);
  mpfr_mul_2si(c, c, 256 - exponent, MPFR_RNDN);
  mpz_t z;
  mpz_init(z);
  mpfr_get_z(z, c, MPFR_RNDZ);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got.m[i], mpz_getlimbn(z, i)) << i;
  mpz_clear(z);
  mpfr_clear(c);
}

int set_ln10(mpfr_ptr c, mpfr_rnd_t r) {
  mpfr_set_ui(c, 10, r);
  return mpfr_log(c, c, r);
}
int set_one_over_pi(mpfr_ptr c, mpfr_rnd_t r) {
  mpfr_const_pi(c, r);
  return mpfr_ui_div(c, 1, c, r);
}

TEST(CrConstants, CheckedInLimbsEqualMpfr) {
  expect_constant(bigfloat_pi(), mpfr_const_pi, 1, 1, 2);
  expect_constant(bigfloat_pi_over_2(), mpfr_const_pi, 1, 2, 1);
  expect_constant(bigfloat_ln2(), mpfr_const_log2, 1, 1, 0);
  expect_constant(bigfloat_ln10(), set_ln10, 1, 1, 2);
  expect_constant(bigfloat_180_over_pi(), set_one_over_pi, 180, 1, 6);
  expect_constant(bigfloat_pi_over_180(), mpfr_const_pi, 1, 180, -5);
  // 1536 bits of 2/pi.
  mpfr_t c;
  mpfr_init2(c, 2000);
  mpfr_const_pi(c, MPFR_RNDN);
  mpfr_ui_div(c, 2, c, MPFR_RNDN);
  mpfr_mul_2si(c, c, 1536, MPFR_RNDN);
  mpz_t z;
  mpz_init(z);
  mpfr_get_z(z, c, MPFR_RNDZ);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(two_over_pi_word(i), mpz_getlimbn(z, 23 - i)) << i;
  mpz_clear(z);
  mpfr_clear(c);
  const double* p = cr_pio2_split();
  EXPECT_EQ(p[0], 1.5707963267948966);
  EXPECT_EQ(p[1], 6.123233995736766e-17);
  EXPECT_EQ(p[2], -1.4973849048591698e-33);
  EXPECT_EQ(p[3], 5.562271104316826e-50);
  DoubleDouble deg = bigfloat_dd_split(bigfloat_180_over_pi()), rad = bigfloat_dd_split(bigfloat_pi_over_180());
  EXPECT_EQ(deg.hi, 57.29577951308232);
  EXPECT_EQ(deg.lo, -1.9878495670576283e-15);
  EXPECT_EQ(rad.hi, 0.017453292519943295);
  EXPECT_EQ(rad.lo, 2.9486522708701687e-19);
}

}  // namespace
