// SigmaSeries, BoundaryJet and GreekJet: the coefficient rules, the edge cases, and derivatives of a
// composite expression against MPFR derivatives.
#include <gtest/gtest.h>

#include <cmath>

#include "mpfr_real.h"
#include "series.h"

namespace {

namespace A = tn::alo;
using SS = A::SigmaSeries<double>;
using BJ = A::BoundaryJet<double>;
using GJ = A::GreekJet<double>;

SS series(double c0, double c1, double c2 = 0, double c3 = 0) {
  return SS{{c0, c1, c2, c3}};
}

void expect_series(const SS& s, double c0, double c1, double c2, double c3, double rel = 1e-15) {
  const double e[4] = {c0, c1, c2, c3};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.c[i], e[i], rel * std::max(1.0, std::fabs(e[i]))) << "c" << i;
}

TEST(AloSeries, EdgeCases) {
  const double s = 0.3;
  const SS sig = series(s, 1.0);
  expect_series(sig * sig, s * s, 2 * s, 1, 0);
  expect_series(A::nrecip(sig), 1 / s, -1 / (s * s), 1 / (s * s * s), -1 / (s * s * s * s));
  expect_series(A::nsqrt(series(4, 1)), 2, 0.25, -1.0 / 64, 1.0 / 512);
  const SS z = A::nexp(series(-800, 3, -2, 7));
  for (double c : z.c) EXPECT_EQ(c, 0.0);
  const SS n = A::ncdf(series(0, 1));
  const double v = 0.3989422804014327;
  expect_series(n, 0.5, v, 0, -v / 6);
  EXPECT_NEAR(n.c[3], -0.0664903800669054, 1e-16);
  // A constant stays constant through every operation.
  const SS c = A::constant<SS>(0.7);
  for (const SS& r : {A::nexp(c), A::nlog(c), A::nsqrt(c), A::nrecip(c), A::npdf(c), A::ncdf(c), c * c})
    for (int i = 1; i < 4; ++i) EXPECT_EQ(r.c[i], 0.0);
  // The zero of a computation: x − x, NaN where x is not finite.
  const SS zero = A::nzero_of(sig);
  for (double cz : zero.c) EXPECT_EQ(cz, 0.0);
  EXPECT_TRUE(std::isnan(A::nzero_of(series(NAN, 1)).c[0]));
}

TEST(AloSeries, JetEdgeCases) {
  // S seeded (component 1) times σ seeded (component 3): both directions, no mixed term.
  GJ S = A::constant<GJ>(100.0), sig = A::constant<GJ>(0.2);
  S.c[1] = 1.0;
  sig.c[3] = 1.0;
  const GJ p = S * sig;
  EXPECT_EQ(p.c[0], 20.0);
  EXPECT_EQ(p.c[1], 0.2);
  EXPECT_EQ(p.c[2], 0.0);
  EXPECT_EQ(p.c[3], 100.0);
  EXPECT_EQ(p.c[4], 0.0);
  EXPECT_EQ(p.c[5], 0.0);
  const GJ sq = S * S;
  EXPECT_EQ(sq.c[1], 200.0);
  EXPECT_EQ(sq.c[2], 1.0);  // half the second derivative of S²
  // exp of a value below −745 is the zero jet.
  GJ big = A::constant<GJ>(-800.0);
  for (int i = 1; i < 9; ++i) big.c[i] = 1.5;
  for (double c : A::nexp(big).c) EXPECT_EQ(c, 0.0);
  // √T seeded in T: value √T, time coefficient 1/(2√T).
  BJ T = A::constant<BJ>(2.0);
  T.c[4] = 1.0;
  const BJ rt = A::nsqrt(T);
  EXPECT_EQ(rt.c[0], std::sqrt(2.0));
  EXPECT_NEAR(rt.c[4], 0.5 / std::sqrt(2.0), 1e-16);
  for (int i : {1, 2, 3, 5, 6}) EXPECT_EQ(rt.c[i], 0.0);
}

// f(x) = N(√x · ln x) · exp(−x/2) / x², carried as a series, against MPFR derivatives (central differences
// of order 8 at 256 bits).
TEST(AloSeries, CompositeDerivativesAgainstMpfr) {
  using tn::testing::Real;
  auto f_mp = [](const Real& x) {
    Real s = x;
    mpfr_sqrt(s.get(), s.get(), MPFR_RNDN);
    Real u = s * x.apply(mpfr_log);
    Real two(2.0);
    mpfr_sqrt(two.get(), two.get(), MPFR_RNDN);
    Real phi = (u / two).apply(mpfr_erf);
    phi = (Real(1.0) + phi) * Real(0.5);
    Real e = (Real(-0.5) * x).apply(mpfr_exp);
    return phi * e / (x * x);
  };
  auto f_series = [](const SS& x) {
    const SS u = A::nsqrt(x) * A::nlog(x);
    return A::ncdf(u) * A::nexp(x * -0.5) * A::nrecip(x * x);
  };
  for (double x0 : {0.4, 1.3, 2.7}) {
    const SS r = f_series(series(x0, 1.0));
    const Real h(1e-12);
    Real d[4];
    // Derivatives by central differences with step 1e-12 at 256 bits (error ~1e-24).
    Real x(x0);
    Real fp = f_mp(x + h), fm = f_mp(x - h), f0 = f_mp(x), fp2 = f_mp(x + h + h), fm2 = f_mp(x - h - h);
    d[0] = f0;
    d[1] = (fp - fm) / (h + h);
    d[2] = (fp - Real(2.0) * f0 + fm) / (h * h);
    d[3] = (fp2 - Real(2.0) * fp + Real(2.0) * fm - fm2) / (Real(2.0) * h * h * h);
    const double want[4] = {d[0].to_double(), d[1].to_double(), d[2].to_double() / 2, d[3].to_double() / 6};
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(r.c[i], want[i], 1e-13 * std::max(1.0, std::fabs(want[i]))) << "x " << x0 << " c" << i;
  }
}

}  // namespace
