// The ALO kernels' own elementary functions and constant tables: edge values, accuracy against MPFR, and
// four lanes equal to one lane bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "mpfr_real.h"
#include "primitives.h"

namespace {

using tn::testing::Real;
namespace A = tn::alo;
namespace L = tn::lane;

// Comparing bit patterns is stricter than ==: it tells 0.0 from -0.0 and lets a NaN equal a NaN
// with the same payload.
uint64_t bits(double x) {
  return std::bit_cast<uint64_t>(x);
}

// The function is evaluated in Real and rounded to double just once, at the end, so the reference
// itself adds at most about half a unit in the last place.
double mp_exp(double x) {
  return Real(x).apply(mpfr_exp).to_double();
}
double mp_log(double x) {
  return Real(x).apply(mpfr_log).to_double();
}
// Φ(x) and the Mills ratio R(a) = (1 − Φ(a))/φ(a) at 256 bits.
Real mp_phi_upper(double a) {
  // √2 is taken in Real because the tail magnifies errors in its argument: a relative error d in a
  // changes the tail by about a²·d, so at a = 12 a double's 1e-16 would grow to about 1.4e-14.
  // Using erfc rather than 1 − erf avoids cancellation for large a.
  Real s(2.0);
  mpfr_sqrt(s.get(), s.get(), MPFR_RNDN);
  Real x = Real(a) / s;
  return x.apply(mpfr_erfc) * Real(0.5);
}
// Returns a Real rather than a double so that the Mills ratio below can be divided at full
// precision and rounded once. two_pi holds π, then 2π, then √(2π).
Real mp_pdf(double a) {
  Real two_pi(0.0);
  mpfr_const_pi(two_pi.get(), MPFR_RNDN);
  two_pi = two_pi * Real(2.0);
  mpfr_sqrt(two_pi.get(), two_pi.get(), MPFR_RNDN);
  Real e = Real(-0.5) * Real(a) * Real(a);
  return e.apply(mpfr_exp) / two_pi;
}

TEST(AloPrimitives, EdgeValues) {
  EXPECT_EQ(A::alo_exp(0.0), 1.0);
  EXPECT_EQ(A::alo_exp(1.0), 2.718281828459045);
  // The switch from the smallest subnormal to an exact zero lies between these two arguments. At
  // the top end, ln of the largest double is about 709.7827, so 709.78 must stay finite and 709.79
  // must overflow.
  EXPECT_EQ(A::alo_exp(-745.0), 4.9406564584124654e-324);
  EXPECT_EQ(A::alo_exp(-745.1), 0.0);
  EXPECT_TRUE(std::isfinite(A::alo_exp(709.78)));
  EXPECT_NEAR(A::alo_exp(709.78) / 1.7928e308, 1.0, 1e-4);
  EXPECT_EQ(A::alo_exp(709.79), std::numeric_limits<double>::infinity());
  EXPECT_EQ(A::alo_exp(1000.0), std::numeric_limits<double>::infinity());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(bits(A::alo_exp(nan)), bits(A::alo_exp(-745.0)));  // NaN is clamped to the low end

  EXPECT_EQ(A::alo_log(1.0), 0.0);
  EXPECT_EQ(A::alo_log(2.0), 0.6931471805599453);
  // Zero and infinity give finite logs: the two constants are -1023·ln 2 and 1024·ln 2. The sign
  // of the argument is ignored, and a NaN gives a finite value too, so a bad input can't be
  // recognised from the result.
  EXPECT_EQ(A::alo_log(0.0), -709.0895657128241);
  EXPECT_EQ(A::alo_log(-2.0), A::alo_log(2.0));
  EXPECT_EQ(A::alo_log(std::numeric_limits<double>::infinity()), 709.782712893384);
  EXPECT_TRUE(std::isfinite(A::alo_log(nan)));
  // Subnormal arguments are held to a range, not to accuracy: the true log of the smallest one is
  // about -744.44, yet the result has to lie between -1023·ln 2 and roughly -1022·ln 2.
  for (double sub : {std::numeric_limits<double>::denorm_min(), 1e-310, 2e-308}) {
    const double v = A::alo_log(sub);
    EXPECT_TRUE(std::isfinite(v)) << sub;
    EXPECT_GE(v, -709.09) << sub;
    EXPECT_LE(v, -708.40) << sub;
  }

  // The distribution function saturates to exactly 0 and 1 from |x| = 12 on, while -11.99 must
  // still give its tail of about 2e-33. Unlike the exponential and the log, it passes a NaN
  // through.
  EXPECT_EQ(A::alo_norm_cdf(-12.0), 0.0);
  EXPECT_EQ(A::alo_norm_cdf(12.0), 1.0);
  EXPECT_EQ(A::alo_norm_cdf(40.0), 1.0);
  const double tiny = A::alo_norm_cdf(-11.99);
  EXPECT_GT(tiny, 0.0);
  EXPECT_NEAR(tiny / 2e-33, 1.0, 0.1);
  EXPECT_TRUE(std::isnan(A::alo_norm_cdf(nan)));
  EXPECT_EQ(A::alo_norm_pdf(40.0), 0.0);
  // Φ(0) = 1 − φ(0)·R₀(t = −1); rows chosen at a = 0.5 (row 1, t = −1) and 11.5 (row 23, t = −1).
  auto row_at_minus_one = [](int i) {
    // At t = -1 the powers of t alternate between 1 and -1, so the row's polynomial is an
    // alternating sum of its 13 coefficients.
    double s = 0.0, p = 1.0;
    for (int k = 0; k < 13; ++k, p = -p) s += p * A::mills_table[i][k];
    return s;
  };
  EXPECT_NEAR(A::alo_norm_cdf(0.0), 1.0 - A::alo_norm_pdf(0.0) * row_at_minus_one(0), 1e-16);
  EXPECT_NEAR(A::alo_norm_cdf(-0.5) / (A::alo_norm_pdf(0.5) * row_at_minus_one(1)), 1.0, 1e-15);
  EXPECT_NEAR(A::alo_norm_cdf(-11.5) / (A::alo_norm_pdf(11.5) * row_at_minus_one(23)), 1.0, 1e-15);
}

TEST(AloPrimitives, AccuracyAgainstMpfr) {
  std::mt19937_64 rng(7);
  // The exponential's arguments stop at -708 because results below about e^-708.4 are subnormal
  // and have too few bits for a 1e-15 relative bound. The last range stays inside the cut-offs at
  // ±12.
  std::uniform_real_distribution<double> ux(-708.0, 709.0), ul(-300.0, 300.0), uc(-11.9, 11.9);
  double worst_exp = 0, worst_log = 0, worst_tail = 0;
  for (int i = 0; i < 4000; ++i) {
    const double x = ux(rng);
    worst_exp = std::max(worst_exp, std::fabs(A::alo_exp(x) / mp_exp(x) - 1.0));
    const double y = std::exp2(ul(rng));
    // The error is relative where |ln y| exceeds 1 and absolute nearer y = 1, where the log goes
    // to zero.
    worst_log =
        std::max(worst_log, std::fabs(A::alo_log(y) - mp_log(y)) / std::max(1.0, std::fabs(mp_log(y))));
    const double c = uc(rng);
    // The tail min(Φ, 1 − Φ) keeps its relative accuracy all the way out.
    const double q = c < 0 ? A::alo_norm_cdf(c) : 1.0 - A::alo_norm_cdf(c);
    const double ref = mp_phi_upper(std::fabs(c)).to_double();
    // For positive c, 1 − Φ inherits the rounding of Φ near 1, up to about 5.5e-17. At q = 1e-3
    // that is already 5.5e-14 relative, so smaller upper tails are left out; negative c is checked
    // throughout.
    if (c < 0 || q > 1e-3) worst_tail = std::max(worst_tail, std::fabs(q / ref - 1.0));
  }
  EXPECT_LT(worst_exp, 1e-15);
  EXPECT_LT(worst_log, 1e-15);
  EXPECT_LT(worst_tail, 1e-13);
}

TEST(AloPrimitives, Exp2TableIsCorrectlyRounded) {
  EXPECT_EQ(A::exp2_frac_table[0], 1.0);
  EXPECT_EQ(A::exp2_frac_table[1], 1.0108892860517005);
  EXPECT_EQ(A::exp2_frac_table[2], 1.0218971486541166);
  EXPECT_EQ(A::exp2_frac_table[63], 1.978456026387951);
  for (int j = 0; j < 64; ++j) {
    // Both j and 64 are exact, as is their quotient, so the only rounding that matters is the
    // final one to double, and bit equality is a fair demand.
    Real e = Real(j) / Real(64.0);
    Real v = e.apply(mpfr_exp2);
    EXPECT_EQ(bits(A::exp2_frac_table[j]), bits(v.to_double())) << j;
  }
}

TEST(AloPrimitives, MillsRowsAgainstMpfr) {
  // These literals pin three rows bit for bit, which catches a changed last digit that the 5e-14
  // bound below would let through.
  const double row0[13] = {1.0378245758537268,      -0.18513596400914192,    0.026646519120143264,
                           -0.0033018634351914943,  0.00036476024507768931,  -3.6713789844231088e-05,
                           3.4171505729719868e-06,  -2.9729153247149876e-07, 2.4373906617031299e-08,
                           -1.8950772316292926e-09, 1.4047986267556169e-10,  -1.0116581803524717e-11,
                           6.890810052211301e-13};
  const double row1[13] = {0.75257117906340809,     -0.10889290392561096,    0.01330913960270547,
                           -0.0014367809399485226,  0.00014060619973226237,  -1.2687029253639786e-05,
                           1.0681782491800597e-06,  -8.4665149262351987e-08, 6.3608047698877881e-09,
                           -4.5540274586994443e-10, 3.12136586247169e-11,    -2.0818003408043584e-12,
                           1.3201688502661405e-13};
  const double row23[13] = {0.084502881921895756,    -0.00177278435443121,    3.6938039488402902e-05,
                            -7.6451038492236268e-07, 1.5719553078935249e-08,  -3.2114237765507008e-10,
                            6.5193888452779432e-12,  -1.3152769579595577e-13, 2.6373995610426326e-15,
                            -5.2568832225418082e-17, 1.0416428186137981e-18,  -2.0546047793630962e-20,
                            4.0245179292045489e-22};
  for (int k = 0; k < 13; ++k) {
    EXPECT_EQ(bits(A::mills_table[0][k]), bits(row0[k]));
    EXPECT_EQ(bits(A::mills_table[1][k]), bits(row1[k]));
    EXPECT_EQ(bits(A::mills_table[23][k]), bits(row23[k]));
    // mills_rows16 repeats the same 13 coefficients per row, so an edit to one table has to be
    // made in the other.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(bits(A::mills_table[i][k]), bits(A::mills_rows16[i][k]));
  }
  double worst = 0.0;
  int worst_row = -1;
  for (int i = 0; i < 24; ++i) {
    for (int p = 0; p < 1000; ++p) {
      // Row i covers a from 0.5·i up to 0.5·i + 0.5, mapped to t from -1 towards 1. Its last
      // sample, p = 999, has t = 0.998; the right edge is t = -1 of the next row.
      const double a = 0.5 * i + 0.5 * p / 1000.0;
      const double t = 4.0 * (a - 0.5 * i - 0.25);
      // The row in long double, so that the test measures the coefficients, not the evaluation.
      long double r = A::mills_table[i][12];
      for (int k = 11; k >= 0; --k) r = r * t + A::mills_table[i][k];
      const double ref = (mp_phi_upper(a) / mp_pdf(a)).to_double();
      const double err = std::fabs(static_cast<double>(r / ref - 1.0L));
      if (err > worst) {
        worst = err;
        worst_row = i;
      }
      // A failed ASSERT leaves the test at once, so the summary line is printed only when every
      // sample passes.
      ASSERT_LT(err, 5e-14) << "row " << i << " a " << a;
    }
  }
  std::printf("Mills rows: worst relative error %.3g (row %d)\n", worst, worst_row);
}

// Four lanes give the one-lane bits, specials included.
TEST(AloPrimitives, FourLanesEqualOneLane) {
  std::vector<double> xs = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            0.5,
                            11.5,
                            12.0,
                            -12.0,
                            11.99,
                            -745.0,
                            -745.1,
                            709.78,
                            709.79,
                            1e-300,
                            4.9e-324,
                            1e300,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-40.0, 40.0);
  for (int i = 0; i < 400; ++i) xs.push_back(u(rng));
  // Exponents of two up to ±800 give the log very small and very large positive arguments.
  for (int i = 0; i < 100; ++i) xs.push_back(std::exp2(u(rng) * 20));
  // The whole range of the exponential, the subnormal results and both ends of the scale split included.
  std::uniform_real_distribution<double> wide(-746.0, 710.0);
  for (int i = 0; i < 4000; ++i) xs.push_back(wide(rng));
  for (double x : {-708.3964, -708.4, -709.0, -730.0, -744.44, -744.99, -0.00001, 0.0054, 709.7, 709.785})
    xs.push_back(x);
  while (xs.size() % 4) xs.push_back(1.0);
  // Any two NaNs count as equal, whatever their payload; everything else, signed zeros included,
  // must match bit for bit.
  auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b); };
  for (size_t i = 0; i < xs.size(); i += 4) {
    const L::V4 v = {xs[i], xs[i + 1], xs[i + 2], xs[i + 3]};
    const L::V4 e = A::alo_exp(v), lg = A::alo_log(v), pd = A::alo_norm_pdf(v);
    L::V4 dens;
    const L::V4 cd = A::alo_norm_cdf_pdf(v, dens);
    for (int l = 0; l < 4; ++l) {
      const double x = xs[i + l];
      EXPECT_TRUE(same(e[l], A::alo_exp(x))) << x;
      EXPECT_TRUE(same(lg[l], A::alo_log(x))) << x;
      EXPECT_TRUE(same(pd[l], A::alo_norm_pdf(x))) << x;
      EXPECT_TRUE(same(cd[l], A::alo_norm_cdf(x))) << x;
      EXPECT_TRUE(same(dens[l], A::alo_norm_pdf(x))) << x;
    }
  }
  // The batch forms that the sweeps' and the premium integral's passes take, up to 64 values a call (the
  // last call short).
  for (size_t i0 = 0; i0 < xs.size(); i0 += 4 * 64) {
    // The list is padded to 4532 values, or 1133 vectors: 17 full calls of 64 and a last one of
    // 45.
    const int cnt = static_cast<int>(std::min<size_t>(64, (xs.size() - i0) / 4));
    L::V4 x[64], e[64], pd[64], R[64];
    for (int j = 0; j < cnt; ++j) {
      const size_t k = i0 + 4 * static_cast<size_t>(j);
      // alo_exp_batch works in place, so e starts as a copy and x keeps the inputs for the other
      // two calls and the one-lane comparison.
      x[j] = e[j] = L::V4{xs[k], xs[k + 1], xs[k + 2], xs[k + 3]};
    }
    A::alo_exp_batch(e, cnt);
    A::alo_norm_pdf_batch(x, pd, cnt);
    A::alo_mills_batch(x, R, cnt);
    for (int j = 0; j < cnt; ++j)
      for (int l = 0; l < 4; ++l) {
        const double v = x[j][l];
        EXPECT_TRUE(same(e[j][l], A::alo_exp(v))) << v;
        EXPECT_TRUE(same(pd[j][l], A::alo_norm_pdf(v))) << v;
        // The batch form takes the signed x and must give the ratio at |x|, whereas the one-lane
        // function is handed the absolute value.
        EXPECT_TRUE(same(R[j][l], A::alo_mills_ratio(std::fabs(v)))) << v;
      }
  }
}

}  // namespace
