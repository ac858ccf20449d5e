// SSVI surface fits: recovery of an exact surface, the parameter bounds and the monotone θ of every fit,
// freedom from static arbitrage of every fitted surface (checked in long double), and the edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fits/ssvi.h"
#include "tarnwick.h"
#include "test_util.h"

namespace {

using namespace tn::surfaces::testing;

struct Surface {
  std::vector<int64_t> off{0};
  std::vector<double> k, iv, T;
  int32_t nexp() const { return static_cast<int32_t>(T.size()); }
};

long double ssvi_w_ref(long double rho, long double eta, long double gamma, long double theta, long double k) {
  const long double phi = eta / (std::pow(theta, gamma) * std::pow(1 + theta, 1 - gamma));
  return theta / 2 * (1 + rho * phi * k + std::sqrt((phi * k + rho) * (phi * k + rho) + 1 - rho * rho));
}

Surface exact_surface(const std::vector<double>& Ts, double noise = 0.0) {
  Surface s;
  Lcg g(41);
  for (double T : Ts) {
    for (int i = 0; i < 50; ++i) {
      const double k = std::sqrt(T) * (-0.6 + i / 49.0);
      s.k.push_back(k);
      const double w = static_cast<double>(ssvi_w_ref(-0.6L, 1.0L, 0.4L, 0.04L * T, k));
      s.iv.push_back(std::sqrt(w / T) + (noise > 0 ? g.in(-noise, noise) : 0.0));
    }
    s.T.push_back(T);
    s.off.push_back(static_cast<int64_t>(s.k.size()));
  }
  return s;
}

struct Fit {
  tn_ssvi_fit fit;
  std::vector<double> theta;
};

// The bounds, the monotone θ and the static-arbitrage check of one fitted surface.
void expect_sound(const Surface& s, const Fit& f) {
  const tn_ssvi_fit& p = f.fit;
  EXPECT_GT(p.gamma, 0.01);
  EXPECT_LT(p.gamma, 0.5);
  EXPECT_LT(std::fabs(p.rho), 1.0);
  EXPECT_GT(p.eta, 0.0);
  EXPECT_LT(p.eta * (1 + std::fabs(p.rho)), 2.0 + 1e-12);
  EXPECT_GE(p.count, 44);
  std::vector<int> order(s.T.size());
  for (size_t e = 0; e < order.size(); ++e) order[e] = static_cast<int>(e);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return std::isnan(s.T[b]) ? !std::isnan(s.T[a]) : s.T[a] < s.T[b];
  });
  for (size_t j = 1; j < order.size(); ++j) EXPECT_GE(f.theta[order[j]], f.theta[order[j - 1]]);
  // Butterfly g >= 0 and no crossing of consecutive slices, from w, w', w'' in long double.
  for (size_t j = 0; j < order.size(); ++j) {
    const long double th = f.theta[order[j]];
    for (int i = 0; i <= 600; ++i) {
      const long double k = -3 + i / 100.0L, h = 1e-4L;
      const long double w = ssvi_w_ref(p.rho, p.eta, p.gamma, th, k);
      const long double wp = (ssvi_w_ref(p.rho, p.eta, p.gamma, th, k + h) -
                              ssvi_w_ref(p.rho, p.eta, p.gamma, th, k - h)) / (2 * h);
      const long double wpp = (ssvi_w_ref(p.rho, p.eta, p.gamma, th, k + h) - 2 * w +
                               ssvi_w_ref(p.rho, p.eta, p.gamma, th, k - h)) / (h * h);
      const long double t = 1 - k * wp / (2 * w);
      const long double g = t * t - wp * wp / 4 * (1 / w + 0.25L) + wpp / 2;
      EXPECT_GE(static_cast<double>(g), -1e-12) << "slice " << order[j] << " k " << static_cast<double>(k);
      if (j > 0) {
        const long double prev = ssvi_w_ref(p.rho, p.eta, p.gamma, f.theta[order[j - 1]], k);
        EXPECT_GE(static_cast<double>(w - prev), -1e-15) << "slices cross at k " << static_cast<double>(k);
      }
    }
  }
}

Fit fit_surface(const Surface& s, const double* weights = nullptr) {
  Fit f{{}, std::vector<double>(s.T.size())};
  EXPECT_EQ(tn_surface_fit_ssvi(s.nexp(), s.off.data(), s.k.data(), s.iv.data(), weights, s.T.data(), &f.fit,
                                f.theta.data()),
            0);
  return f;
}

TEST(SsviFit, RecoversAnExactSurface) {
  const std::vector<double> Ts = {0.1, 0.25, 0.5, 1.0, 2.0};
  const Surface s = exact_surface(Ts);
  const Fit f = fit_surface(s);
  double worst_theta = 0.0;
  for (size_t e = 0; e < Ts.size(); ++e)
    worst_theta = std::max(worst_theta, std::fabs(f.theta[e] / (0.04 * Ts[e]) - 1.0));
  std::printf("rho %.8f eta %.8f gamma %.8f, worst theta error %.3g, rmse %.3g, count %d, status %d\n", f.fit.rho,
              f.fit.eta, f.fit.gamma, worst_theta, f.fit.rmse, f.fit.count, f.fit.status);
  EXPECT_NEAR(f.fit.rho, -0.6, 1e-4);
  EXPECT_NEAR(f.fit.eta, 1.0, 1e-4);
  EXPECT_NEAR(f.fit.gamma, 0.4, 1e-4);
  EXPECT_LE(worst_theta, 1e-4);
  EXPECT_LE(f.fit.rmse, 1e-5);
  expect_sound(s, f);
  // Noisy quotes: still within the bounds and free of static arbitrage.
  const Surface noisy = exact_surface(Ts, 0.003);
  expect_sound(noisy, fit_surface(noisy));
}

TEST(SsviFit, EdgeCases) {
  Surface s = exact_surface({0.5, 1.0});
  // NULL weights equal ones.
  const std::vector<double> ones(s.k.size(), 1.0);
  const Fit a = fit_surface(s), b = fit_surface(s, ones.data());
  EXPECT_EQ(0, std::memcmp(&a.fit, &b.fit, sizeof a.fit));
  EXPECT_EQ(a.theta, b.theta);
  // One slice.
  Surface one = exact_surface({1.0});
  expect_sound(one, fit_surface(one));
  // An empty slice starts at 1e-12 and adds nothing; placed first in T it stays below the others.
  Surface with_empty = s;
  with_empty.T.insert(with_empty.T.begin(), 0.1);
  with_empty.off.insert(with_empty.off.begin(), 0);
  const Fit e = fit_surface(with_empty);
  EXPECT_LE(e.theta[0], e.theta[1]);
  // Equal T: the smaller index comes first in the monotone pass; NaN T is placed last.
  Surface ties = exact_surface({1.0, 1.0, 0.5});
  ties.T[2] = kNaN;
  const Fit t = fit_surface(ties);
  EXPECT_GE(t.fit.count, 44);
  EXPECT_GE(t.theta[1], t.theta[0]);
  EXPECT_GE(t.theta[2], t.theta[1]);
}

TEST(SsviFit, StartThetaFromTheQuoteAtTheMoney) {
  // A flat smile with a quote at k = 0: θ starts at that quote's total variance and the fit keeps it
  // close.
  Surface s;
  for (int i = -5; i <= 5; ++i) {
    s.k.push_back(0.02 * i);
    s.iv.push_back(0.2);
  }
  s.T.push_back(1.0);
  s.off.push_back(11);
  const Fit f = fit_surface(s);
  EXPECT_NEAR(f.theta[0], 0.04, 4e-3);
}

TEST(SsviFit, BadArguments) {
  const Surface s = exact_surface({0.5, 1.0});
  tn_ssvi_fit fit{};
  fit.count = 99;
  std::vector<double> theta(2, 7.0);
  EXPECT_EQ(tn_surface_fit_ssvi(0, s.off.data(), s.k.data(), s.iv.data(), nullptr, s.T.data(), &fit, theta.data()), -2);
  EXPECT_STREQ(tn_last_error(), "ssvi: bad argument");
  EXPECT_EQ(tn_surface_fit_ssvi(2, s.off.data(), s.k.data(), s.iv.data(), nullptr, s.T.data(), &fit, nullptr), -2);
  const int64_t bad_off[3] = {0, 120, 100};
  EXPECT_EQ(tn_surface_fit_ssvi(2, bad_off, s.k.data(), s.iv.data(), nullptr, s.T.data(), &fit, theta.data()), -2);
  EXPECT_STREQ(tn_last_error(), "ssvi: offsets must lie in [0, offsets[nexp]]");
  EXPECT_EQ(fit.count, 99);
  EXPECT_EQ(theta[0], 7.0);

  const double p[3] = {-0.6, 1.0, 0.4};
  const double k[2] = {-0.1, 0.1};
  double iv[2] = {7, 7};
  EXPECT_EQ(tn_ssvi_iv(p, 2, k, iv, 0.0, 1.0), -2);
  EXPECT_EQ(tn_ssvi_iv(p, 2, k, iv, 0.04, 0.0), -2);
  EXPECT_EQ(tn_ssvi_iv(p, -1, k, iv, 0.04, 1.0), -2);
  EXPECT_EQ(tn_ssvi_iv(nullptr, 2, k, iv, 0.04, 1.0), -2);
  EXPECT_STREQ(tn_last_error(), "ssvi: bad argument");
  EXPECT_EQ(iv[0], 7.0);
  EXPECT_EQ(tn_ssvi_iv(p, 0, k, iv, 0.04, 1.0), 0);
  EXPECT_EQ(tn_ssvi_iv(p, 2, k, iv, 0.04, 1.0), 0);
  for (int i = 0; i < 2; ++i)
    EXPECT_NEAR(iv[i], std::sqrt(static_cast<double>(ssvi_w_ref(-0.6L, 1.0L, 0.4L, 0.04L, k[i]))), 1e-14);
  EXPECT_STREQ(tn_last_error(), "ssvi: bad argument");  // left as it was
}

}  // namespace
