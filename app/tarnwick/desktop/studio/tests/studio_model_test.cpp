// The studio's model: ATM vol, weights, θ in time, Greeks against closed forms, the normal distribution's
// erfc against the library's, the minimiser, the fit recovering a known surface, and refused markets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "desktop/studio/model/market.h"
#include "desktop/studio/model/ssvi.h"

namespace tn::studio {
namespace {

// Checks the model against values obtained another way: interpolations worked by hand, closed
// forms built on std::erfc, and quotes generated from known parameters. The slice helper makes
// single expiries for the small cases, while the recovery test generates a whole market with
// ssviW, fits it and reads it back through Ssvi::iv. Exact equality is asked where a quote must
// come back unaltered or a run must repeat, and a tolerance where an approximation or a search
// lies between.
Slice slice(double t, std::vector<double> ks, std::vector<double> ivs, std::string label = "x") {
  Slice s;
  s.t = t;
  s.ks = std::move(ks);
  s.ivs = std::move(ivs);
  s.label = std::move(label);
  return s;
}

TEST(SliceAtm, TheNearestPointsOnEachSide) {
  EXPECT_EQ(slice(1, {-0.1, 0, 0.1}, {0.3, 0.25, 0.2}).atmVol(), 0.25);
  // With quotes on one side of k = 0 the closest one is taken as it is, with no extrapolation.
  EXPECT_EQ(slice(1, {-0.3, -0.1}, {0.3, 0.28}).atmVol(), 0.28);
  EXPECT_EQ(slice(1, {0.1, 0.2}, {0.21, 0.2}).atmVol(), 0.21);
  // A quarter of the way from -0.1 to 0.3, so 0.3 - 0.25 · 0.1 = 0.275.
  EXPECT_DOUBLE_EQ(slice(1, {-0.1, 0.3}, {0.3, 0.2}).atmVol(), 0.3 + 0.1 / 0.4 * (0.2 - 0.3));
  EXPECT_EQ(slice(1, {-0.1, -0.1, 0.2}, {0.31, 0.29, 0.2}).atmVol(), 0.31 + 0.1 / 0.3 * (0.2 - 0.31))
      << "duplicates: the first";
  const Slice s = slice(0.5, {-0.2, 0, 0.4}, {0.3, 0.2, 0.25});
  EXPECT_DOUBLE_EQ(s.atmW(), 0.2 * 0.2 * 0.5);
  // The weight is 1 / (1 + k² / atmW): atmW is 0.02 here, so k = -0.2 weighs 1 / (1 + 2) = 1/3
  // against 1 at the money.
  EXPECT_DOUBLE_EQ(s.weights()[0], 1 / (1 + 0.04 / s.atmW()));
  EXPECT_EQ(&s.weights(), &s.weights()) << "kept";
}

TEST(SsviTheta, SliceTimesAndProportionalOutside) {
  Ssvi s;
  s.rho = -0.4;
  s.eta = 1;
  s.gamma = 0.3;
  s.ts = {0.1, 0.5, 1.0};
  s.thetas = {0.004, 0.02, 0.05};
  EXPECT_EQ(s.theta(0), 0);
  // Before the first slice θ grows in proportion to t, 0.004 · 0.05 / 0.1, which holds the ATM vol
  // constant; past the last one 0.05 · 2 / 1 = 0.1 follows the same rule.
  EXPECT_DOUBLE_EQ(s.theta(0.05), 0.002);
  EXPECT_DOUBLE_EQ(s.theta(0.5), 0.02);
  EXPECT_DOUBLE_EQ(s.theta(0.75), 0.035);
  EXPECT_DOUBLE_EQ(s.theta(2), 0.1);
  // The first two times now coincide with different θ, so interpolating between them would have a
  // zero-length interval.
  s.ts = {0.1, 0.1, 1.0};
  EXPECT_TRUE(std::isfinite(s.theta(0.1))) << "equal times divide by nothing";
}

TEST(GreekAt, ClosedFormsComputedHere) {
  const double t = 0.5, iv = 0.2, s = iv * std::sqrt(t);
  const auto N = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  const auto phi = [](double x) { return std::exp(-x * x / 2) / std::sqrt(2 * M_PI); };
  EXPECT_EQ(greekAt(Greek::iv, 0.3, t, iv), iv);
  EXPECT_NEAR(greekAt(Greek::delta, 0, t, iv), N(s / 2), 2e-7);
  // Below k = 0 delta is the put's, N(d1) - 1: d1 = (0.01 + 0.1) / 0.1414 = 0.778 gives about
  // -0.22. Delta gets the looser 2e-7 because it goes through the approximate normCdf; gamma, vega
  // and theta need just the density.
  const double k = -0.1, d1 = (s * s / 2 - k) / s;
  EXPECT_LT(greekAt(Greek::delta, k, t, iv), 0);
  EXPECT_NEAR(greekAt(Greek::delta, k, t, iv), N(d1) - 1, 2e-7);
  EXPECT_NEAR(greekAt(Greek::gamma, k, t, iv), phi(d1) / (100 * s), 1e-15);
  EXPECT_NEAR(greekAt(Greek::vega, k, t, iv), phi(d1) * std::sqrt(t), 1e-15);
  EXPECT_NEAR(greekAt(Greek::theta, k, t, iv), -100 * phi(d1) * iv / (2 * std::sqrt(t)) / 365, 1e-15);
  EXPECT_TRUE(isSigned(Greek::theta));
  EXPECT_FALSE(isSigned(Greek::gamma));
}

TEST(NormCdf, ErfcWithinItsPublishedBound) {
  double worst = 0;
  // 1/64 is exact in binary, so the steps gather no rounding and x lands exactly on 0 and 8.
  for (double x = -8; x <= 8; x += 1.0 / 64) {
    const double erfcMine = x >= 0 ? 2 * (1 - normCdf(x)) : 2 * normCdf(x);
    const double z = std::fabs(x) / std::sqrt(2.0);
    if (x >= 0 && 1 - normCdf(x) < 1e-300) continue;
    const double rel = std::fabs(erfcMine - std::erfc(z)) / std::erfc(z);
    // Negative x gives the small tail directly. Near x = 8, 1 - normCdf(x) is about 6e-16, a few
    // ulps of 1, so its relative error would measure cancellation and not the approximation.
    if (x < 0) worst = std::fmax(worst, rel);
  }
  EXPECT_LT(worst, 1.2e-7);
  EXPECT_NEAR(normCdf(0), 0.5, 1e-7);
}

TEST(NelderMead, ConvergesStopsEarlyAndStopsOnZero) {
  int calls = 0;
  const auto quad = [&](std::span<const double> p) {
    ++calls;
    return (p[0] - 1) * (p[0] - 1) + 2 * (p[1] + 0.5) * (p[1] + 0.5) + (p[2] - 3) * (p[2] - 3);
  };
  const auto best = nelderMead(quad, {0, 0, 0}, {0.5, 0.5, 0.5});
  EXPECT_NEAR(best[0], 1, 1e-4);
  EXPECT_NEAR(best[1], -0.5, 1e-4);
  EXPECT_NEAR(best[2], 3, 1e-4);
  EXPECT_LT(calls, 400 * 2 + 4) << "stopped before the pass limit";
  calls = 0;
  const auto zero = [&](std::span<const double>) {
    ++calls;
    return 0.0;
  };
  // All four vertices tie at 0, and the starting point is the one returned.
  EXPECT_EQ(nelderMead(zero, {1, 2, 3}, {1, 1, 1}), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(calls, 4) << "the four vertices, then the stop";
}

// A market generated from known parameters; the fit gives them back.
TEST(FitSsvi, RecoversAKnownSurfaceAndRepeatsBitForBit) {
  const double rho = -0.35, eta = 1.1, gamma = 0.4;
  const double ts[] = {14.0 / 365, 0.25, 1.0, 2.0};
  // These rise by far more than the factor 1.0001 that the fit enforces between expiries, so that
  // rule does not disturb the recovery.
  const double thetas[] = {0.0016, 0.0110, 0.0420, 0.0860};
  std::vector<Slice> slices;
  for (int i = 0; i < 4; ++i) {
    Slice s;
    s.t = ts[i];
    s.label = "s" + std::to_string(i);
    const double sd = std::sqrt(thetas[i]);
    for (int j = 0; j < 30; ++j) {
      // Strikes span -2.5 to +1.5 ATM standard deviations at each expiry. None falls on k = 0
      // (that would need j = 18.125), so θ cannot be read off a single quote.
      const double k = (-2.5 + 4.0 * j / 29) * sd;
      s.ks.push_back(k);
      // ssviW gives total variance, so dividing by t before the root makes it an annual vol.
      s.ivs.push_back(std::sqrt(ssviW(k, thetas[i], rho, eta, gamma) / ts[i]));
    }
    slices.push_back(std::move(s));
  }
  const Ssvi fit = fitSsvi(slices);
  EXPECT_NEAR(fit.rho, rho, 1e-2);
  EXPECT_NEAR(fit.eta, eta, 1e-2);
  EXPECT_NEAR(fit.gamma, gamma, 1e-2);
  double sq = 0;
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(fit.thetas[i] / thetas[i], 1, 1e-4) << i;
    for (std::size_t j = 0; j < slices[i].ks.size(); ++j) {
      const double r = fit.iv(slices[i].ks[j], ts[i]) - slices[i].ivs[j];
      sq += r * r;
      ++n;
    }
  }
  EXPECT_LT(std::sqrt(sq / n), 1e-5);
  const Ssvi again = fitSsvi(slices);
  // Comparing bytes is stricter than a tolerance: the search must take the same path on the same
  // input.
  EXPECT_EQ(std::memcmp(&again.rho, &fit.rho, sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&again.eta, &fit.eta, sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&again.gamma, &fit.gamma, sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(again.thetas.data(), fit.thetas.data(), 4 * sizeof(double)), 0);
}

TEST(FitSsvi, FallingAtmVariancesAreLiftedInCascade) {
  // ATM variances are 0.025, 0.008 and 0.003. The second is lifted to at least 0.0250025, and the
  // third must clear that lifted value, not the raw 0.008.
  std::vector<Slice> slices{slice(0.1, {-0.1, 0, 0.1}, {0.5, 0.5, 0.5}), slice(0.2, {-0.1, 0, 0.1}, {0.2, 0.2, 0.2}),
                            slice(0.3, {-0.1, 0, 0.1}, {0.1, 0.1, 0.1})};
  const Ssvi fit = fitSsvi(slices);
  EXPECT_GE(fit.thetas[1], 1.0001 * fit.thetas[0]);
  EXPECT_GE(fit.thetas[2], 1.0001 * fit.thetas[1]);
}

TEST(MarketProblem, EveryRefusal) {
  Market m;
  m.slices = {slice(0.1, {0}, {0.2}, "a")};
  EXPECT_EQ(marketProblem(m), "a surface needs at least two expiries");
  // Slot 1 is replaced for each case, so a market carries one fault at a time and each message is
  // tied to its own cause.
  m.slices.push_back(slice(0.2, {}, {}, "b"));
  EXPECT_EQ(marketProblem(m), "expiry b has no quotes");
  m.slices[1] = slice(0.2, {0}, {-0.1}, "b");
  EXPECT_EQ(marketProblem(m), "expiry b has a quote that is not a positive number");
  m.slices[1] = slice(0.1, {0}, {0.2}, "b");
  EXPECT_EQ(marketProblem(m), "two expiries have the same time");
  m.slices[1] = slice(0.05, {0}, {0.2}, "b");
  EXPECT_EQ(marketProblem(m), "the expiries are not in ascending time");
  m.slices[1] = slice(0.5, {0}, {0.2}, "b");
  EXPECT_EQ(marketProblem(m), std::nullopt);
}

}  // namespace
}  // namespace tn::studio
