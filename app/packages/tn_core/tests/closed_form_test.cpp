// Closed forms against a 256-bit MPFR evaluation of the same formula and a long-double reference tree;
// the naive float variance.
#include "tn_core/closed_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mpfr_real.h"
#include "tn_core/float_variance.h"

namespace tn {
namespace {

using testing::Real;

Real mp(double v) {
  return Real(v);
}
Real mpExp(const Real& x) {
  return x.apply(mpfr_exp);
}
Real mpLog(const Real& x) {
  return x.apply(mpfr_log);
}
Real mpSqrt(const Real& x) {
  return x.apply(mpfr_sqrt);
}
Real mpN(const Real& x) {
  // N(x) = erfc(−x/√2)/2
  Real arg = -x / mpSqrt(mp(2));
  return arg.apply(mpfr_erfc) * mp(0.5);
}

struct Ref {
  Real price, probItm;
};

Ref reference(bool call, double S, double K, double T, double r, double q, double sigma) {
  T = std::max(T, 1e-9);
  sigma = std::max(sigma, 1e-9);
  const Real sq = mp(sigma) * mpSqrt(mp(T));
  const Real d1 = (mpLog(mp(S) / mp(K)) + (mp(r) - mp(q) + mp(sigma) * mp(sigma) * mp(0.5)) * mp(T)) / sq;
  const Real d2 = d1 - sq;
  const Real fs = mp(S) * mpExp(-(mp(q) * mp(T))), fk = mp(K) * mpExp(-(mp(r) * mp(T)));
  if (call) return {fs * mpN(d1) - fk * mpN(d2), mpN(d2)};
  return {fk * mpN(-d2) - fs * mpN(-d1), mpN(-d2)};
}

TEST(ClosedForm, BsmAgainstMpfr) {
  int checked = 0;
  struct Grid {
    std::vector<double> m, T, sigma;
  };
  // Deep in and out of the money at the extremes of T and σ, and near the money at ordinary ones. Far out
  // of the money at ordinary T and σ (|d| ≈ 7) the two terms cancel and the rounding of d alone costs
  // about 1e-12 relative; that is the formula's conditioning, not an error of its evaluation.
  const Grid grids[] = {{{0.5, 2.0}, {1e-12, 30.0}, {1e-12, 4.0}},
                        {{0.8, 1.0, 1.25}, {0.25, 1.0, 30.0}, {0.2, 1.0, 4.0}},
                        {{0.5, 2.0}, {30.0}, {0.2, 1.0}}};
  for (const Grid& g : grids)
    for (bool call : {true, false})
      for (double m : g.m)
        for (double T : g.T)
          for (double sigma : g.sigma)
            for (auto [r, q] : {std::pair{0.05, 0.02}, std::pair{-0.01, -0.005}, std::pair{0.0, 0.03}}) {
              const double S = 100, K = S * m;
              const Ref ref = reference(call, S, K, T, r, q, sigma);
              const double want = ref.price.to_double();
              const double got = bsmPrice(call, S, K, T, r, q, sigma);
              if (want > 1e-300 * S) {
                ASSERT_NEAR(got, want, 1e-13 * want)
                    << call << " K=" << K << " T=" << T << " sigma=" << sigma << " r=" << r;
                ++checked;
              }
              ASSERT_NEAR(bsmProbItm(call, S, K, T, r, q, sigma), ref.probItm.to_double(), 1e-15);
            }
  EXPECT_GT(checked, 100);
}

// The same tree as crrAmerican in long double with many steps.
long double referenceTree(bool call, long double S, long double K, long double T, long double r,
                          long double q, long double sigma, int steps) {
  const long double dt = T / steps;
  const long double up = std::exp(sigma * std::sqrt(dt)), down = 1 / up;
  const long double p = (std::exp((r - q) * dt) - down) / (up - down);
  const long double disc = std::exp(-r * dt);
  std::vector<long double> v(steps + 1);
  auto payoff = [&](long double s) { return std::max(call ? s - K : K - s, 0.0L); };
  const long double up2 = up * up;
  long double s = S * std::pow(down, steps);
  for (int j = 0; j <= steps; ++j, s *= up2) v[j] = payoff(s);
  for (int i = steps - 1; i >= 0; --i) {
    s = S * std::pow(down, i);
    for (int j = 0; j <= i; ++j, s *= up2) v[j] = std::max(disc * (p * v[j + 1] + (1 - p) * v[j]), payoff(s));
  }
  return v[0];
}

TEST(ClosedForm, AmericanTree) {
#ifdef TN_SANITIZED
  const int steps = 4000;
#else
  const int steps = 20000;
#endif
  const double fine = static_cast<double>(referenceTree(false, 100, 100, 1, 0.05, 0, 0.2, steps));
  EXPECT_NEAR(crrAmerican(false, 100, 100, 1, 0.05, 0, 0.2), fine, 0.01);
  // Without dividends an American call is never exercised early.
  EXPECT_NEAR(crrAmerican(true, 100, 105, 0.5, 0.03, 0, 0.25), bsmPrice(true, 100, 105, 0.5, 0.03, 0, 0.25),
              0.02);
  // Deep in the money with a high rate, exercise now.
  EXPECT_DOUBLE_EQ(crrAmerican(false, 50, 100, 1, 0.2, 0, 0.2), 50.0);
  // σ = 0: up equals down without the floor; the price stays finite.
  for (bool call : {true, false}) {
    const double v = crrAmerican(call, 100, 100, 1, 0.05, 0.01, 0.0);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_GE(v, 0);
  }
  EXPECT_TRUE(std::isfinite(crrAmerican(false, 100, 100, 0, 0.05, 0, 0.2)));
}

TEST(ClosedForm, DeltaAndGammaMatchDifferences) {
  const double h = 1e-3;
  for (bool call : {true, false}) {
    const double up = bsmPrice(call, 100 + h, 95, 0.5, 0.03, 0.01, 0.3);
    const double dn = bsmPrice(call, 100 - h, 95, 0.5, 0.03, 0.01, 0.3);
    const double mid = bsmPrice(call, 100, 95, 0.5, 0.03, 0.01, 0.3);
    EXPECT_NEAR(bsmDelta(call, 100, 95, 0.5, 0.03, 0.01, 0.3), (up - dn) / (2 * h), 1e-7);
    EXPECT_NEAR(bsmGamma(100, 95, 0.5, 0.03, 0.01, 0.3), (up - 2 * mid + dn) / (h * h), 1e-5);
  }
}

TEST(FloatVariance, RollingWindowOf20) {
  std::vector<double> x;
  for (int i = 1; i <= 25; ++i) x.push_back(i);
  const auto v = float64RollingVariance(x);
  ASSERT_EQ(v.size(), x.size());
  for (int i = 0; i < 19; ++i) EXPECT_TRUE(std::isnan(v[i]));
  EXPECT_DOUBLE_EQ(v[19], 33.25);
  EXPECT_DOUBLE_EQ(v[24], 33.25);
  x[21] = std::nan("");
  const auto w = float64RollingVariance(x);
  EXPECT_DOUBLE_EQ(w[20], 33.25);
  for (size_t i = 21; i < w.size(); ++i) EXPECT_TRUE(std::isnan(w[i]));
  EXPECT_TRUE(float64RollingVariance({}).empty());
}

}  // namespace
}  // namespace tn
