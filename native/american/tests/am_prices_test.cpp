// American prices end to end against independent references: a Leisen–Reimer tree, the boundary integral
// equation in long double, and the lattice for options with two exercise boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "am_test_util.h"
#include "boundary_reference.h"
#include "drivers.h"
#include "reference.h"

namespace {

using namespace am_test;

std::vector<double> prices(const Book& b, int32_t accuracy, int32_t method = 0,
                           tn_american_opts* base = nullptr, std::vector<double>* greeks = nullptr) {
  tn_american_opts opts{};
  if (base != nullptr) opts = *base;
  opts.smoothing = base != nullptr ? base->smoothing : 1;
  opts.accuracy = accuracy;
  opts.method = method;
  std::vector<double> p(b.n());
  if (greeks != nullptr) greeks->resize(2 * b.n());
  EXPECT_EQ(
      tn_price_american(b.n(), b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                        b.call.data(), p.data(), greeks != nullptr ? greeks->data() : nullptr, &opts),
      0);
  return p;
}

// About two dozen options of every kind against the Leisen–Reimer tree with Richardson (4001, 8001).
TEST(AmPrices, AgainstTheLeisenReimerTree) {
  Book b;
  b.add(false, 36, 40, 1, .06, 0, .2);
  b.add(false, 100, 100, 1, .05, 0, .2);
  b.add(true, 100, 100, 1, .03, .07, .25);
  b.add(false, 100, 100, 2, .05, 0, .15);
  b.add(true, 100, 100, 1, 0, .1, .1);
  b.add(false, 100, 110, 1, .05, .02, .3);
  b.add(true, 110, 100, 1, .02, .05, .3);
  b.add(false, 100, 110, 3, .08, 0, .15);
  b.add(true, 100, 100, 1, .05, 0, .2);
  b.add(false, 80, 100, 1, .05, 0, .2);
  b.add(false, 125, 100, 1.0 / 12, .04, .01, .35);
  b.add(true, 80, 100, 0.5, .02, .06, .4);
  b.add(false, 90, 100, 2, .03, .03, .2);
  b.add(true, 120, 100, 3, .01, .04, .25);
  b.add(false, 100, 95, 0.25, .06, .0, .6);
  b.add(true, 100, 105, 1.5, .0, .05, .18);
  b.add(false, 110, 100, 0.75, .07, .02, .12);  // hard: σ ≤ 0.2, T ≥ 0.75, |r − q| ≥ 0.03
  b.add(true, 95, 100, 2.5, .01, .09, .15);     // hard
  b.add(false, 100, 100, 0.5, .12, .0, .15);    // hard: carry ≥ 4σ²
  b.add(true, 100, 90, 1, .0, .08, .1);         // hard
  b.add(false, 85, 100, 1, .04, .035, .3);      // r ≈ q
  b.add(true, 105, 100, 0.1, .05, .055, .22);   // r ≈ q
  b.add(false, 100, 120, 1.25, .05, .01, .45);
  b.add(true, 100, 80, 0.3, .03, .1, .3);
  std::vector<double> ref(b.n());
  for (int64_t i = 0; i < b.n(); ++i)
    ref[i] = tn::testref::lr_richardson({b.call[i] != 0, b.S[i], b.K[i], b.T[i], b.r[i], b.q[i], b.sigma[i]});
  for (int32_t acc : {0, 1, 2}) {
    const std::vector<double> p = prices(b, acc);
    double worst = 0.0;
    for (int64_t i = 0; i < b.n(); ++i) {
      EXPECT_NEAR(p[i], ref[i], 2.5e-5) << "accuracy " << acc << " option " << i;
      worst = std::max(worst, std::fabs(p[i] - ref[i]));
    }
    std::printf("LR tree (4001, 8001), accuracy %d: largest difference %.3g\n", acc, worst);
  }
}

// Every ninth option of the grid against the boundary integral equation (long double): RMSE per accuracy.
TEST(AmPrices, AgainstTheBoundaryIntegralEquation) {
  const Book b = grid900().every(AM_SANITIZED_OR(9, 27));
  const int64_t n = b.n();
  std::vector<double> ref(n), ref48(n);
  std::vector<int32_t> sweeps(n);
  std::vector<char> converged(n);  // not vector<bool>: the workers write neighbouring entries
  std::vector<std::thread> pool;
  const int workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  for (int w = 0; w < workers; ++w) {
    pool.emplace_back([&, w] {
      for (int64_t i = w; i < n; i += workers) {
        const auto r64 = tn::testref::boundary_reference(b.call[i] != 0, b.S[i], b.K[i], b.T[i], b.r[i],
                                                         b.q[i], b.sigma[i], 64);
        const auto r48 = tn::testref::boundary_reference(b.call[i] != 0, b.S[i], b.K[i], b.T[i], b.r[i],
                                                         b.q[i], b.sigma[i], 48);
        ref[i] = r64.price;
        ref48[i] = r48.price;
        sweeps[i] = r64.sweeps;
        converged[i] = r64.converged && r48.converged;
      }
    });
  }
  for (auto& t : pool) t.join();
  for (int64_t i = 0; i < n; ++i) {
    ASSERT_TRUE(converged[i]) << "reference did not settle for option " << i;
    EXPECT_NEAR(ref[i], ref48[i], 1e-10 * b.K[i]) << "reference nodes, option " << i;
  }
  double rmse[3];
  for (int32_t acc : {0, 1, 2}) {
    const std::vector<double> p = prices(b, acc);
    double ss = 0.0, worst = 0.0;
    int64_t worst_i = 0;
    for (int64_t i = 0; i < n; ++i) {
      const double d = p[i] - ref[i];
      ss += d * d;
      if (std::fabs(d) > worst) worst = std::fabs(d), worst_i = i;
    }
    rmse[acc] = std::sqrt(ss / n);
    std::printf(
        "reference, accuracy %d: RMSE %.3g, largest error %.3g (option %lld: %s K %g T %g r %g q %g σ %g)\n",
        acc, rmse[acc], worst, static_cast<long long>(worst_i), b.call[worst_i] ? "call" : "put",
        b.K[worst_i], b.T[worst_i], b.r[worst_i], b.q[worst_i], b.sigma[worst_i]);
  }
  EXPECT_LE(rmse[0], 1e-6);
  EXPECT_LE(rmse[2], 1e-6);
  EXPECT_LE(rmse[1], 5e-6);
  EXPECT_LE(rmse[2], rmse[0]);
  EXPECT_LE(rmse[0], rmse[1]);
}

// The reference itself reproduces the anchors (the tree with Richardson at (20001, 40001) is too slow for
// the test; the anchors' published values stand in, to their digits).
TEST(AmPrices, ReferenceAnchors) {
  struct Anchor {
    bool call;
    double S, K, T, r, q, sigma, value, tol;
  } anchors[] = {
      {false, 36, 40, 1, .06, 0, .2, 4.486674, 1e-6},
      {false, 100, 100, 1, .05, 0, .2, 6.090371, 1e-6},
      {true, 100, 100, 1, .03, .07, .25, 8.164703, 1e-6},
      {false, 100, 100, 2, .05, 0, .15, 5.233358, 1e-6},
      {true, 100, 100, 1, 0, .1, .1, 1.633808, 1e-6},
      {false, 100, 110, 1, .05, .02, .3, 16.318456, 1e-6},
      {true, 110, 100, 1, .02, .05, .3, 16.318456, 1e-6},
      {false, 100, 110, 3, .08, 0, .15, 10.30168, 2e-5},
      {true, 100, 100, 1, .05, 0, .2, 10.4505835722, 1e-10},
      {false, 80, 100, 1, .05, 0, .2, 20, 1e-12},
  };
  const size_t m = sizeof anchors / sizeof anchors[0];
  std::vector<double> got(m);
  std::vector<std::thread> pool;
  for (size_t j = 0; j < m; ++j)
    pool.emplace_back([&, j] {
      const Anchor& a = anchors[j];
      got[j] = tn::testref::boundary_reference(a.call, a.S, a.K, a.T, a.r, a.q, a.sigma).price;
    });
  for (auto& t : pool) t.join();
  for (size_t j = 0; j < m; ++j) EXPECT_NEAR(got[j], anchors[j].value, anchors[j].tol + 1e-7) << j;
}

// Options with two exercise boundaries take the lattice with methods 0 and 1 alike.
TEST(AmPrices, TwoBoundaryRegime) {
  Book b;
  struct RQ {
    bool call;
    double r, q;
  } regimes[] = {{false, -0.01, -0.03}, {false, 0.0, -0.02}, {true, -0.03, -0.01}, {true, -0.02, 0.0}};
  for (const RQ& rq : regimes)
    for (double T : {0.5, 2.0})
      for (double s : {0.2, 0.4})
        for (double S : {70.0, 100.0, 130.0}) b.add(rq.call, S, 100, T, rq.r, rq.q, s);
  const int64_t n = b.n();
  std::vector<double> g0, g1;
  const std::vector<double> p0 = prices(b, 0, 0, nullptr, &g0), p1 = prices(b, 0, 1, nullptr, &g1);
  for (int64_t i = 0; i < n; ++i) {
    EXPECT_EQ(bits(p0[i]), bits(p1[i])) << i;
    EXPECT_EQ(bits(g0[i]), bits(g1[i])) << i;
    const bool deep = b.call[i] ? b.S[i] == 130 : b.S[i] == 70;
    const double eu =
        tn::testref::bsm_price({b.call[i] != 0, b.S[i], b.K[i], b.T[i], b.r[i], b.q[i], b.sigma[i]});
    if (deep) {
      EXPECT_GT(p0[i], eu + 1e-6) << i;
    }
  }
  // With 2000 steps, smoothing and Richardson against the tree; put-call symmetry.
  tn_american_opts fine{};
  fine.steps = 2000;
  fine.smoothing = 1;
  fine.richardson = 1;
  const Book sub = b.every(AM_SANITIZED_OR(2, 8));
  const std::vector<double> pf = prices(sub, 0, 0, &fine);
  for (int64_t i = 0; i < sub.n(); ++i) {
    const double ref = tn::testref::lr_richardson(
        {sub.call[i] != 0, sub.S[i], sub.K[i], sub.T[i], sub.r[i], sub.q[i], sub.sigma[i]});
    // Deep in the money between the two boundaries the 2000-step lattice misses the tree by up to 5.4e-5.
    EXPECT_NEAR(pf[i], ref, 1e-4) << i;
  }
  Book mirror;
  for (int64_t i = 0; i < sub.n(); ++i)
    mirror.add(sub.call[i] == 0, sub.K[i], sub.S[i], sub.T[i], sub.q[i], sub.r[i], sub.sigma[i]);
  const std::vector<double> pm = prices(mirror, 0, 0, &fine);
  for (int64_t i = 0; i < sub.n(); ++i) EXPECT_NEAR(pf[i], pm[i], 1e-6 * sub.K[i]) << i;

  // The nine values: price, vega and volga as slot 2 gives them, the rest against central differences of
  // lattice prices. On a fine template (2000 steps, Richardson, smoothing) the lattice's own spacing no
  // longer separates its layer-0 delta and gamma from differences in S.
  std::vector<double> nine(9 * n);
  ASSERT_EQ(tn_greeks_american_alo(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                   b.sigma.data(), b.call.data(), 0, nine.data()),
            0);
  for (int64_t i = 0; i < n; ++i) {
    const double* v = &nine[9 * i];
    const double w = b.call[i] ? b.S[i] - b.K[i] : b.K[i] - b.S[i];
    if (w > 0 && v[0] == w) continue;  // exercised at once
    EXPECT_NEAR(v[0], p0[i], 1e-13 * p0[i]) << i;
    EXPECT_NEAR(v[3], g0[i], 1e-13 * std::fabs(g0[i]) + 1e-13) << i;
    EXPECT_NEAR(v[4], g0[n + i], 1e-13 * std::fabs(g0[n + i]) + 1e-13) << i;
  }
  tn::AmArgs tmpl{};
  tmpl.steps = 2000;
  tmpl.richardson = 1;
  tmpl.smoothing = 1;
  auto lattice_price = [&](int64_t i, double dS, double dT, double dr, double dq) {
    Book one;
    one.add(b.call[i] != 0, b.S[i] + dS, b.K[i], b.T[i] + dT, b.r[i] + dr, b.q[i] + dq, b.sigma[i]);
    return prices(one, 0, 1, &fine)[0];
  };
  for (int64_t i = 0; i < n; i += AM_SANITIZED_OR(3, 12)) {
    double v[9];
    ASSERT_TRUE(tn::american::regime_nine_values(b.call[i], b.S[i], b.K[i], b.T[i], b.r[i], b.q[i],
                                                 b.sigma[i], tmpl, v));
    const double w = b.call[i] ? b.S[i] - b.K[i] : b.K[i] - b.S[i];
    const double p = lattice_price(i, 0, 0, 0, 0);
    if (w > 0 && p <= w + 1e-9) continue;  // exercised at once: no sensitivities to compare
    EXPECT_EQ(bits(v[0]), bits(p)) << i;
    const double hS = 1e-2 * b.S[i], hr = 1e-4, hT = 1e-3 * b.T[i];
    const double up = lattice_price(i, hS, 0, 0, 0), dn = lattice_price(i, -hS, 0, 0, 0);
    const struct {
      int k;
      double want;
      const char* name;
    } checks[] = {
        {1, (up - dn) / (2 * hS), "delta"},
        {2, (up - 2 * p + dn) / (hS * hS), "gamma"},
        {6, (lattice_price(i, 0, hT, 0, 0) - lattice_price(i, 0, -hT, 0, 0)) / (2 * hT), "dT"},
        {7, (lattice_price(i, 0, 0, hr, 0) - lattice_price(i, 0, 0, -hr, 0)) / (2 * hr), "rho"},
        {8, (lattice_price(i, 0, 0, 0, hr) - lattice_price(i, 0, 0, 0, -hr)) / (2 * hr), "phi"},
    };
    // Near an exercise boundary the curvature in S and the T-dependence seen through the pass's own grid
    // differ from differences of separate passes by up to a few 1e-3: gamma and ∂V/∂T get 3e-2 there.
    for (const auto& c : checks) {
      const double rel = (c.k == 2 || c.k == 6) ? 3e-2 : 1e-3;
      EXPECT_NEAR(v[c.k], c.want, rel * std::fabs(c.want) + 1e-4) << c.name << " option " << i;
    }
  }
  // The implied-volatility round trip (method 0) through the lattice route.
  std::vector<double> sigma(n), again(n);
  std::vector<int32_t> status(n);
  tn_american_opts opts{};
  opts.smoothing = 1;
  ASSERT_EQ(tn_iv_american_status(n, p0.data(), b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                  b.call.data(), sigma.data(), nullptr, status.data(), &opts),
            0);
  ASSERT_EQ(tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), sigma.data(),
                              b.call.data(), again.data(), nullptr, &opts),
            0);
  int64_t solved = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (status[i] != 0) continue;
    ++solved;
    EXPECT_LE(std::fabs(again[i] - p0[i]), 1e-10 * std::max(b.S[i], b.K[i])) << i;
  }
  EXPECT_GT(solved, n / 2);
  // The named Greeks use the same route.
  std::vector<double> named(9 * n);
  const int32_t nopts[2] = {9, 0};
  ASSERT_EQ(tn_greeks_american_named(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                     b.sigma.data(), b.call.data(), named.data(), nopts),
            0);
  for (int64_t i = 0; i < n; ++i) EXPECT_EQ(bits(named[i]), bits(nine[9 * i])) << i;
}

}  // namespace
