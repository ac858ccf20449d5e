// Double-double arithmetic against MPFR at 300 bits: the error bounds the correctly rounded functions and
// the exact core rely on, and the edge values of each routine.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "dd.h"
#include "oracle.h"

namespace {

using namespace tn::ta;
using tn::ta::testing::bits_of;
using tn::ta::testing::mpfr_set_dd;
using tn::ta::testing::random_dd;
using tn::ta::testing::relative_error;

constexpr double kInf = std::numeric_limits<double>::infinity();

#ifdef TN_SANITIZED
// Sanitized builds draw a tenth of the inputs against the same error bounds.
constexpr int kCount = 300;
#else
constexpr int kCount = 3000;
#endif

// The worst relative error of f against g (an MPFR function of one argument) over the generated inputs.
double worst_unary(std::mt19937_64& rng, const std::function<DoubleDouble(std::mt19937_64&)>& gen,
                   const std::function<DoubleDouble(DoubleDouble)>& f,
                   const std::function<void(mpfr_t, const mpfr_t)>& g) {
  // A double-double carries roughly 106 bits, so at 300 bits the rounding of the reference itself
  // is far too small to affect a bound of 2^-88 or 2^-100.
  mpfr_t x, want;
  mpfr_inits2(300, x, want, nullptr);
  double worst = 0;
  for (int i = 0; i < kCount; ++i) {
    DoubleDouble a = gen(rng);
    mpfr_set_dd(x, a);
    g(want, x);
    // A relative error has no meaning against zero, which log gives for an input of exactly 1.
    if (mpfr_zero_p(want)) continue;
    worst = std::max(worst, relative_error(f(a), want));
  }
  mpfr_clears(x, want, nullptr);
  return worst;
}

TEST(DoubleDoubleAccuracy, ArithmeticBelowTwoToMinus100) {
  std::mt19937_64 rng(41);
  mpfr_t x, y, want;
  mpfr_inits2(300, x, y, want, nullptr);
  double add = 0, mul = 0, div = 0, sqr = 0;
  for (int i = 0; i < kCount; ++i) {
    DoubleDouble a = random_dd(rng, -60, 60), b = random_dd(rng, -60, 60);
    mpfr_set_dd(x, a);
    mpfr_set_dd(y, b);
    mpfr_add(want, x, y, MPFR_RNDN);
    // The accurate sum is bounded relative to |a| + |b| (cancellation is exact up to the dropped bits).
    mpfr_t mag;
    // Scaling by |a| + |b| keeps cancellation from dominating. With a = 1 and b = -1 + 2^-90 the
    // sum is 2^-90, so an absolute error of 2^-106 would be 2^-16 relative to the sum but about
    // 2^-107 relative to mag.
    mpfr_init2(mag, 300);
    mpfr_abs(mag, x, MPFR_RNDN);
    mpfr_t t;
    mpfr_init2(t, 300);
    mpfr_abs(t, y, MPFR_RNDN);
    mpfr_add(mag, mag, t, MPFR_RNDN);
    mpfr_t got;
    mpfr_init2(got, 300);
    mpfr_set_dd(got, dd_add(a, b));
    // The difference is formed at 300 bits and becomes a double only after the division;
    // subtracting in double would lose the error being measured.
    mpfr_sub(got, got, want, MPFR_RNDN);
    mpfr_div(got, got, mag, MPFR_RNDN);
    add = std::max(add, std::fabs(mpfr_get_d(got, MPFR_RNDN)));
    mpfr_clears(mag, t, got, nullptr);
    mpfr_mul(want, x, y, MPFR_RNDN);
    mul = std::max(mul, relative_error(dd_mul(a, b), want));
    mpfr_div(want, x, y, MPFR_RNDN);
    div = std::max(div, relative_error(dd_div(a, b), want));
    // The absolute value of a pair follows the sign of hi, and lo flips along with it. For {-3,
    // 2^-60} the result is {3, -2^-60}; taking fabs of each part would give 3 + 2^-60, a different
    // number.
    DoubleDouble p = {std::fabs(a.hi), a.hi < 0 ? -a.lo : a.lo};
    // This overwrites the reference copy of a, so it has to come after the sum, product and
    // quotient references are computed.
    mpfr_set_dd(x, p);
    mpfr_sqrt(want, x, MPFR_RNDN);
    sqr = std::max(sqr, relative_error(dd_sqrt(p), want));
  }
  mpfr_clears(x, y, want, nullptr);
  EXPECT_LT(add, 0x1p-100);
  EXPECT_LT(mul, 0x1p-100);
  EXPECT_LT(div, 0x1p-100);
  EXPECT_LT(sqr, 0x1p-100);
}

TEST(DoubleDoubleAccuracy, TranscendentalsBelowTwoToMinus88) {
  std::mt19937_64 rng(42);
  // Builds a generator of normalised pairs. The low part is at most 2^-54 of h, which is within
  // half an ulp, and being smaller than h it also meets the magnitude order fast_two_sum needs.
  auto uniform = [](double lo, double hi) {
    return [lo, hi](std::mt19937_64& r) {
      std::uniform_real_distribution<double> u(lo, hi);
      double h = u(r);
      return fast_two_sum(h, h * 0x1p-54 * std::uniform_real_distribution<double>(-1, 1)(r));
    };
  };
  // Adapts an MPFR function to the shape worst_unary takes: it fixes rounding to nearest and drops
  // the ternary return value.
  auto mp = [](int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
    return [f](mpfr_t out, const mpfr_t in) { f(out, in, MPFR_RNDN); };
  };
  // Below about -650 the low part is subnormal; there the bound is absolute (EdgeValues).
  EXPECT_LT(worst_unary(rng, uniform(-650, 709.78), dd_exp, mp(mpfr_exp)), 0x1p-88);
  // The wide range above is about 1360 units long, so only around 4 of its 3000 samples fall in
  // [-1, 1]; this run covers that stretch densely.
  EXPECT_LT(worst_unary(rng, uniform(-1, 1), dd_exp, mp(mpfr_exp)), 0x1p-88);
  EXPECT_LT(worst_unary(rng, [](std::mt19937_64& r) { return random_dd(r, -1022, 1023, false); }, dd_log,
                        mp(mpfr_log)),
            0x1p-88);
  // Near 1 the logarithm goes to zero, which makes a relative bound strict: for x = 1 + 2^-20 the
  // result is about 2^-20, so the absolute error must stay below about 2^-108.
  EXPECT_LT(worst_unary(rng, uniform(0.5, 2), dd_log, mp(mpfr_log)), 0x1p-88);
  EXPECT_LT(worst_unary(rng, [](std::mt19937_64& r) { return random_dd(r, -80, 80); }, dd_atan, mp(mpfr_atan)),
            0x1p-88);
  EXPECT_LT(worst_unary(rng, uniform(-2, 2), dd_atan, mp(mpfr_atan)), 0x1p-88);
  auto sine = [](DoubleDouble x) {
    DoubleDouble s, c;
    dd_sincos(x, &s, &c);
    return s;
  };
  auto cosine = [](DoubleDouble x) {
    DoubleDouble s, c;
    dd_sincos(x, &s, &c);
    return c;
  };
  auto wide = [](std::mt19937_64& r) { return random_dd(r, -30, 20); };
  EXPECT_LT(worst_unary(rng, wide, sine, mp(mpfr_sin)), 0x1p-88);
  EXPECT_LT(worst_unary(rng, wide, cosine, mp(mpfr_cos)), 0x1p-88);
  auto series_sine = [](DoubleDouble x) {
    DoubleDouble s, c;
    dd_sincos_series(x, &s, &c);
    return s;
  };
  auto series_cosine = [](DoubleDouble x) {
    DoubleDouble s, c;
    dd_sincos_series(x, &s, &c);
    return c;
  };
  // The limits are pi/4, the largest remainder left by subtracting the nearest multiple of pi/2,
  // so the series is measured here without any argument reduction.
  EXPECT_LT(worst_unary(rng, uniform(-0.7853981633974483, 0.7853981633974483), series_sine, mp(mpfr_sin)),
            0x1p-88);
  EXPECT_LT(worst_unary(rng, uniform(-0.7853981633974483, 0.7853981633974483), series_cosine, mp(mpfr_cos)),
            0x1p-88);
  // The range runs past 40, where the result becomes exactly 1 or -1. The true value there differs
  // from 1 by about 2 * e^-80, or 2^-114, well inside the bound.
  EXPECT_LT(worst_unary(rng, uniform(-45, 45), dd_tanh, mp(mpfr_tanh)), 0x1p-88);
  // (e^2x - 1) cancels for small x, so the correctly rounded tanh uses a series below 0.25.
  EXPECT_LT(worst_unary(rng, [](std::mt19937_64& r) { return random_dd(r, -2, 6); }, dd_tanh, mp(mpfr_tanh)),
            0x1p-88);
}

TEST(DoubleDoubleEdges, ExpLogAtan) {
  DoubleDouble one = dd_exp({0.0, 0.0});
  EXPECT_EQ(one.hi, 1.0);
  EXPECT_EQ(one.lo, 0.0);
  // 709.8 lies just above the logarithm of the largest double, about 709.78. At the other end
  // -745.3 lies below the logarithm of half the smallest subnormal, about -745.13, and the bit
  // comparison also demands a positive zero.
  EXPECT_EQ(dd_exp({709.8, 0.0}).hi, kInf);
  EXPECT_EQ(bits_of(dd_exp({-745.3, 0.0}).hi), 0u);
  EXPECT_TRUE(std::isnan(dd_exp({NAN, 0.0}).hi));
  // Subnormal results through the two rescaled cases.
  for (double x : {-720.0, -740.0}) {
    // e^-720 is about 2^-1039 and e^-740 about 2^-1068, both under the smallest normal 2^-1022.
    // Few significant bits remain there, so the check allows one smallest subnormal, 2^-1074,
    // instead of a relative error.
    mpfr_t want;
    mpfr_init2(want, 300);
    mpfr_set_d(want, x, MPFR_RNDN);
    mpfr_exp(want, want, MPFR_RNDN);
    double w = mpfr_get_d(want, MPFR_RNDN);
    DoubleDouble got = dd_exp({x, 0.0});
    EXPECT_GT(got.hi, 0.0);
    EXPECT_LT(got.hi, 0x1p-1022);
    EXPECT_LE(std::fabs(got.hi + got.lo - w), 0x1p-1074) << x;
    mpfr_clear(want);
  }
  DoubleDouble z = dd_log({1.0, 0.0});
  EXPECT_EQ(z.hi, 0.0);
  EXPECT_EQ(z.lo, 0.0);
  DoubleDouble l2 = dd_log({2.0, 0.0});
  // For 2 the scaled mantissa is 1 and contributes nothing, so the result must be one times ln 2,
  // summed from its three parts in this order to match bit for bit.
  DoubleDouble ln2 = dd_add_d(fast_two_sum(LN2_1, LN2_2), LN2_3);
  EXPECT_EQ(l2.hi, ln2.hi);
  EXPECT_EQ(l2.lo, ln2.lo);
  EXPECT_EQ(dd_log({0.0, 0.0}).hi, -kInf);
  EXPECT_TRUE(std::isnan(dd_log({-1.0, 0.0}).hi));
  EXPECT_EQ(dd_log({kInf, 0.0}).hi, kInf);
  // The rescaled paths agree with the direct one to double-double precision.
  for (double x : {0x1p-1010, 0x1.8p-1005, 0x1p1005, 0x1.7p1020}) {
    mpfr_t want;
    mpfr_init2(want, 300);
    mpfr_set_d(want, x, MPFR_RNDN);
    mpfr_log(want, want, MPFR_RNDN);
    EXPECT_LT(relative_error(dd_log({x, 0.0}), want), 0x1p-100) << x;
    mpfr_clear(want);
  }
  DoubleDouble q = dd_atan({1.0, 0.0});
  mpfr_t pi4;
  mpfr_init2(pi4, 300);
  mpfr_const_pi(pi4, MPFR_RNDN);
  mpfr_div_2ui(pi4, pi4, 2, MPFR_RNDN);
  EXPECT_LT(relative_error(q, pi4), 0x1p-100);
  mpfr_clear(pi4);
  DoubleDouble ai = dd_atan({kInf, 0.0});
  EXPECT_EQ(ai.hi, PIO2_1);
  EXPECT_EQ(ai.lo, PIO2_2);
  std::mt19937_64 rng(43);
  for (int i = 0; i < 200; ++i) {
    DoubleDouble x = random_dd(rng, -10, 10, false);
    DoubleDouble p = dd_atan(x), n = dd_atan(dd_neg(x));
    EXPECT_EQ(bits_of(p.hi), bits_of(-n.hi));
    EXPECT_EQ(bits_of(p.lo), bits_of(-n.lo));
    DoubleDouble tp = dd_tanh(x), tn = dd_tanh(dd_neg(x));
    EXPECT_EQ(bits_of(tp.hi), bits_of(-tn.hi));
    EXPECT_EQ(tp.lo, -tn.lo);  // (1, 0) and (-1, 0) beyond 40: the zero low part keeps its sign
  }
}

TEST(DoubleDoubleEdges, SqrtSincosTanh) {
  DoubleDouble two = dd_sqrt({4.0, 0.0});
  EXPECT_EQ(two.hi, 2.0);
  EXPECT_EQ(two.lo, 0.0);
  DoubleDouble zero = dd_sqrt({-0.0, 0.0});
  EXPECT_EQ(bits_of(zero.hi), 0u);
  EXPECT_TRUE(std::isnan(dd_sqrt({-1.0, 0.0}).hi));
  DoubleDouble s, c;
  dd_sincos({PIO2_1, PIO2_2}, &s, &c);
  // Subtracting 1 before adding s.lo matters: added to s.hi first, a tiny low part would be
  // rounded away.
  EXPECT_LT(std::fabs(s.hi - 1.0 + s.lo), 1e-30);
  EXPECT_LT(std::fabs(c.hi), 1e-32);
  dd_sincos({kInf, 0.0}, &s, &c);
  EXPECT_TRUE(std::isnan(s.hi) && std::isnan(c.hi));
  // k = -1 selects the fourth quadrant form: sine -C, cosine S of the reduced argument.
  DoubleDouble x = {-1.6, 0.0};
  dd_sincos(x, &s, &c);
  // Repeats the three-part reduction in the same order, since another order could change the bits
  // compared below. For -1.6 the quotient by pi/2 is about -1.02, so k = -1 and r is about
  // -0.0292.
  DoubleDouble r = dd_add(x, dd_neg(two_prod(-1.0, PIO2_1)));
  r = dd_add(r, dd_neg(two_prod(-1.0, PIO2_2)));
  r = dd_add_d(r, -(-1.0 * PIO2_3));
  DoubleDouble rs, rc;
  dd_sincos_series(r, &rs, &rc);
  EXPECT_EQ(bits_of(s.hi), bits_of(-rc.hi));
  EXPECT_EQ(bits_of(c.hi), bits_of(rs.hi));
  DoubleDouble t = dd_tanh({41.0, 0.0});
  EXPECT_EQ(t.hi, 1.0);
  EXPECT_EQ(t.lo, 0.0);
  EXPECT_EQ(dd_tanh({-41.0, 0.0}).hi, -1.0);
}

TEST(DoubleDoubleEdges, QuotientsOfIntegersAndReciprocalDivision) {
  std::mt19937_64 rng(44);
  mpfr_t want, t;
  mpfr_inits2(300, want, t, nullptr);
  double worst = 0;
  for (int i = 0; i < kCount; ++i) {
    // The arithmetic shift by 0 to 62 keeps the sign and spreads magnitudes from full width down
    // to -2..1, so zeros do occur and are skipped.
    int64_t n = static_cast<int64_t>(rng()) >> (rng() % 63);
    int64_t d = static_cast<int64_t>(rng()) >> (rng() % 63);
    if (d == 0 || n == 0) continue;
    mpfr_set_si(want, n, MPFR_RNDN);
    mpfr_set_si(t, d, MPFR_RNDN);
    mpfr_div(want, want, t, MPFR_RNDN);
    worst = std::max(worst, relative_error(dd_quot_i64(n, d), want));
  }
  EXPECT_LT(worst, 0x1p-100);
  // The quotient 2^63 does not fit in int64_t, so it cannot be formed by integer division or by
  // negating the numerator as a signed value.
  DoubleDouble q = dd_quot_i64(std::numeric_limits<int64_t>::min(), -1);
  EXPECT_EQ(q.hi, 0x1p63);
  // The reciprocal division's high part is the double form q + R * r.
  worst = 0;
  for (int i = 0; i < kCount; ++i) {
    DoubleDouble a = random_dd(rng, -20, 20), b = random_dd(rng, -20, 20);
    mpfr_t x, y;
    mpfr_inits2(300, x, y, nullptr);
    mpfr_set_dd(x, a);
    mpfr_set_dd(y, b);
    mpfr_div(want, x, y, MPFR_RNDN);
    worst = std::max(worst, relative_error(dd_div_recip(a, b), want));
    // Replays the routine from the rounded reciprocal. The last expression needs two separate
    // roundings, product then sum; contracted into a fused operation it could differ in the last
    // bit.
    double r = 1.0 / b.hi, qq = a.hi * r;
    DoubleDouble rem = dd_add(a, dd_neg(dd_mul_d(b, qq)));
    EXPECT_EQ(bits_of(dd_div_recip(a, b).hi), bits_of(qq + rem.hi * r));
    mpfr_clears(x, y, nullptr);
  }
  EXPECT_LT(worst, 0x1p-95);
  mpfr_clears(want, t, nullptr);
}

}  // namespace
