// The American implied-volatility core: status codes, the fallback root search with injected pricers, and
// the round trip over the benchmark grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

#include "am_test_util.h"
#include "drivers.h"
#include "iv_core_internal.h"
#include "kernel_table.h"

namespace {

using namespace am_test;
namespace D = tn::american;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(AmIvCore, StatusTable) {
  struct Case {
    bool call;
    double S, K, T, r, q, price;
    int32_t status;          // method 0
    int32_t lattice_status;  // method 1
  } cases[] = {
      {false, 100, 100, 1, .05, 0, 0, 0, 0},          // priced at σ = 0.2 below
      {false, 80, 100, 1, .05, 0, 20 + 1e-10, 1, 1},  // no time value
      {true, 100, 100, 1, .05, 0, 100, 2, 2},         // at S
      {false, 100, 100, 1, .05, 0, 100, 2, 2},        // at K
      {false, 100, 100, 1, .05, 0, 99.9, 2, 2},       // above the price at σ = 5 (about 96.5)
      // Below the price at σ = 0.001 (about 0.0399); the lattice kernel solves it at σ ≈ 2.5e-4, below the
      // fallback's low probe.
      {false, 100, 100, 1, 0, 0, 0.01, 3, 0},
      {false, 100, 100, 0, .05, 0, 5, 5, 5},
      {false, 100, 100, 1, kNaN, 0, 5, 5, 5},
      {false, 0, 100, 1, .05, 0, 5, 5, 5},
      {false, -1, 100, 1, .05, 0, 5, 5, 5},
      {false, 100, 0, 1, .05, 0, 5, 5, 5},
      {false, 100, -3, 1, .05, 0, 5, 5, 5},
      {true, 100, 200, 0.1, .05, 0, 1e-9, 6, 6},  // flat: ±0.1 % moves the price by about 8e-11
      // With drift, where σ = 0.001 is small against one lattice step: below the price there (about
      // 5e-4 on the lattice), and a call under its forward intrinsic value that barely moves with σ.
      {false, 100, 100, 1, .05, 0, 1e-5, 3, 3},
      {true, 100, 100, 1, .05, 0, 4.877, 6, 6},
  };
  Book b;
  std::vector<double> price;
  for (const Case& c : cases) {
    b.add(c.call, c.S, c.K, c.T, c.r, c.q, 0.2);
    price.push_back(c.price);
  }
  const int64_t n = b.n();
  tn_price_american(1, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                    b.call.data(), price.data(), nullptr, nullptr);
  for (int32_t method : {0, 1}) {
    tn_american_opts opts{};
    opts.smoothing = 1;
    opts.method = method;
    std::vector<double> sigma(n), greeks(3 * n);
    std::vector<int32_t> status(n, -1);
    ASSERT_EQ(
        tn_iv_american_status(n, price.data(), b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                              b.call.data(), sigma.data(), greeks.data(), status.data(), &opts),
        0);
    for (int64_t i = 0; i < n; ++i) {
      EXPECT_EQ(status[i], method == 0 ? cases[i].status : cases[i].lattice_status)
          << "method " << method << " case " << i;
      EXPECT_EQ(std::isnan(sigma[i]), status[i] != 0) << i;
    }
    EXPECT_NEAR(sigma[0], 0.2, method == 0 ? 1e-9 : 1e-3);
    if (method == 1) {
      EXPECT_NEAR(sigma[5], 2.5066e-4, 1e-8);  // 0.01 = S·σ·√T/√(2π) to first order
    }
  }
}

// Beyond 551 steps the band is capped, and at σ = 0.001 the walk of a drifting option leaves it: the
// lattice cannot price the low probe. The high probe still shows a price above the attainable range;
// below it there is nothing to bracket with.
TEST(AmIvCore, LowProbeTheLatticeCannotPrice) {
  Book b;
  b.add(false, 100, 100, 1, .05, 0, 0.2);
  b.add(false, 100, 100, 1, .05, 0, 0.2);
  std::vector<double> price = {99.9, 1e-5}, sigma(2);
  std::vector<int32_t> status(2, -1);
  tn_american_opts opts{};
  opts.smoothing = 1;
  opts.method = 1;
  opts.steps = 2000;
  double probe = 0.001, at_probe = 0.0;
  ASSERT_EQ(tn_price_american(1, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), &probe,
                              b.call.data(), &at_probe, nullptr, &opts),
            0);
  EXPECT_TRUE(std::isnan(at_probe));
  ASSERT_EQ(tn_iv_american_status(2, price.data(), b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                  b.call.data(), sigma.data(), nullptr, status.data(), &opts),
            0);
  EXPECT_EQ(status[0], 2);
  EXPECT_EQ(status[1], 4);
  EXPECT_TRUE(std::isnan(sigma[0]) && std::isnan(sigma[1]));
}

// A pricer that records every trial σ and can fail in chosen ways.
struct Pricer {
  const D::IvCoreInputs* in;
  const D::AmericanOptions* opt;
  enum Mode { kReal, kNaNPrice, kStep, kNaNLow } mode = kReal;
  std::vector<std::pair<int64_t, double>> trials;
  bool operator()(const std::vector<int64_t>& list, const double* sigma, double* price) noexcept {
    for (int64_t i : list) trials.push_back({i, sigma[i]});
    if (mode == kNaNPrice) {
      for (int64_t i : list) price[i] = kNaN;
      return true;
    }
    if (mode == kStep) {  // a jump across the target at σ = 0.3: no σ meets the tolerance
      for (int64_t i : list) price[i] = in->price[i] + (sigma[i] < 0.3 ? -1.0 : 1.0);
      return true;
    }
    const D::DefaultPricer real{tn::cpu_path_table(), in, opt};
    if (!real(list, sigma, price)) return false;
    if (mode == kNaNLow)  // a pricer that cannot evaluate the low end
      for (int64_t i : list)
        if (sigma[i] < 0.0011) price[i] = kNaN;
    return true;
  }
};

TEST(AmIvCore, InjectedPricers) {
  Book b;
  b.add(false, 100, 100, 1, .05, 0, 0.3);
  b.add(true, 100, 110, 0.5, .03, .01, 0.25);
  std::vector<double> price(2);
  tn_price_american(2, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                    b.call.data(), price.data(), nullptr, nullptr);
  const D::IvCoreInputs in{2,          price.data(), b.S.data(), b.K.data(),
                           b.T.data(), b.r.data(),   b.q.data(), b.call.data()};
  D::AmericanOptions opt;
  D::american_options_parse(nullptr, 2, "test", opt);
  for (Pricer::Mode mode : {Pricer::kNaNPrice, Pricer::kStep}) {
    Pricer p{&in, &opt, mode, {}};
    std::vector<double> sigma(2, kNaN);
    std::vector<int32_t> status(2, -1);
    std::vector<int64_t> solved;
    ASSERT_TRUE(D::iv_fallback_search(in, {0, 1}, sigma.data(), status.data(), solved, p, nullptr));
    EXPECT_EQ(status[0], 4) << "mode " << mode << " trials " << p.trials.size();
    EXPECT_EQ(status[1], 4);
    EXPECT_TRUE(std::isnan(sigma[0]));
    EXPECT_TRUE(solved.empty());
  }
  // An option entering with a NaN σ is probed at 0.001, then (no bracket from above) at 5.
  {
    Pricer p{&in, &opt, Pricer::kReal, {}};
    std::vector<double> sigma = {kNaN, 0.001001};
    std::vector<int32_t> status(2, -1);
    std::vector<int64_t> solved;
    ASSERT_TRUE(D::iv_fallback_search(in, {0, 1}, sigma.data(), status.data(), solved, p, nullptr));
    std::map<int64_t, std::vector<double>> per;
    for (auto [i, s] : p.trials) per[i].push_back(s);
    ASSERT_GE(per[0].size(), 2u);
    EXPECT_EQ(per[0][0], 0.001);
    EXPECT_EQ(per[0][1], 5.0);
    EXPECT_EQ(per[1][0], 0.001);  // 0.001001 is outside the open window: the low probe
    EXPECT_NEAR(sigma[0], 0.3, 1e-9);
    EXPECT_NEAR(sigma[1], 0.25, 1e-9);
    EXPECT_EQ(solved, (std::vector<int64_t>{0, 1}));  // ascending
  }
  {
    Pricer p{&in, &opt, Pricer::kReal, {}};
    std::vector<double> sigma = {4.9950049950049955, 0.2};
    std::vector<int32_t> status(2, -1);
    std::vector<int64_t> solved;
    ASSERT_TRUE(D::iv_fallback_search(in, {0, 1}, sigma.data(), status.data(), solved, p, nullptr));
    std::map<int64_t, std::vector<double>> per;
    for (auto [i, s] : p.trials) per[i].push_back(s);
    EXPECT_EQ(per[0][0], 0.001);
    EXPECT_EQ(per[1][0], 0.999 * 0.2);
    EXPECT_EQ(per[1][1], 1.001 * 0.2);
  }
  // A low probe the pricer cannot evaluate: the high probe decides "above the range" (option 0, priced
  // above its value at σ = 5); without a bracket from below there is no answer (option 1); a bracket
  // from the first two probes still leads to the root (option 1 entering at 0.24).
  {
    const D::IvCoreInputs above{2,          nullptr,    b.S.data(), b.K.data(),
                                b.T.data(), b.r.data(), b.q.data(), b.call.data()};
    std::vector<double> targets = {99.9, price[1]};
    D::IvCoreInputs in2 = above;
    in2.price = targets.data();
    for (double entry : {kNaN, 0.24}) {
      Pricer p{&in2, &opt, Pricer::kNaNLow, {}};
      std::vector<double> sigma = {kNaN, entry};
      std::vector<int32_t> status(2, -1);
      std::vector<int64_t> solved;
      ASSERT_TRUE(D::iv_fallback_search(in2, {0, 1}, sigma.data(), status.data(), solved, p, nullptr));
      std::map<int64_t, std::vector<double>> per;
      for (auto [i, s] : p.trials) per[i].push_back(s);
      EXPECT_EQ(status[0], 2);
      EXPECT_EQ(per[0], (std::vector<double>{0.001, 5.0}));
      if (entry != entry) {
        EXPECT_EQ(status[1], 4);
        EXPECT_EQ(per[1], (std::vector<double>{0.001, 5.0}));
      } else {
        EXPECT_EQ(status[1], 0);
        EXPECT_NEAR(sigma[1], 0.25, 1e-9);
      }
    }
  }
  // Method 1 with a budget of one evaluation: the lattice kernel gives up, the fallback solves, with and
  // without drift.
  tn_american_opts o{};
  o.smoothing = 1;
  o.method = 1;
  o.max_evals = 1;
  Book d;
  d.add(false, 100, 100, 1, 0.0, 0.0, 0.3);
  d.add(true, 100, 110, 0.5, 0.0, 0.0, 0.25);
  d.add(false, 100, 100, 1, .05, 0, 0.3);
  d.add(true, 100, 110, 0.5, .03, .01, 0.25);
  d.add(false, 100, 100, 1, .08, 0, 0.004);  // a volatility small against one step's drift
  const int64_t m = d.n();
  std::vector<double> dp(m), sigma(m);
  std::vector<int32_t> status(m);
  ASSERT_EQ(tn_price_american(m, d.S.data(), d.K.data(), d.T.data(), d.r.data(), d.q.data(), d.sigma.data(),
                              d.call.data(), dp.data(), nullptr, &o),
            0);
  ASSERT_EQ(tn_iv_american_status(m, dp.data(), d.S.data(), d.K.data(), d.T.data(), d.r.data(), d.q.data(),
                                  d.call.data(), sigma.data(), nullptr, status.data(), &o),
            0);
  for (int64_t i = 0; i < m; ++i) {
    EXPECT_EQ(status[i], 0) << i;
    EXPECT_NEAR(sigma[i], d.sigma[i], 1e-9) << i;
  }
}

// Prices made at σ* on the grid are inverted with the same record and repriced.
void round_trip(int32_t method, int32_t accuracy) {
  Book b = grid900().every(AM_SANITIZED_OR(method == 1 ? 3 : 1, method == 1 ? 30 : 9));
  const int64_t n = b.n();
  tn_american_opts opts{};
  opts.smoothing = 1;
  opts.method = method;
  opts.accuracy = accuracy;
  std::vector<double> price(n), vega(2 * n), sigma(n), again(n);
  std::vector<int32_t> status(n);
  ASSERT_EQ(tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                              b.call.data(), price.data(), vega.data(), &opts),
            0);
  ASSERT_EQ(tn_iv_american_status(n, price.data(), b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                  b.call.data(), sigma.data(), nullptr, status.data(), &opts),
            0);
  ASSERT_EQ(tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), sigma.data(),
                              b.call.data(), again.data(), nullptr, &opts),
            0);
  int64_t solved = 0, within = 0, recovered_checked = 0;
  double worst = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    if (status[i] != 0) continue;
    ++solved;
    const double scale = std::max(b.S[i], b.K[i]);
    const double tol = 4e-12 * scale;
    const double miss = std::fabs(again[i] - price[i]);
    worst = std::max(worst, miss / scale);
    within += miss <= tol;
    if (method == 1) {
      EXPECT_LE(miss, 25 * tol) << i;
    }
    if (method == 0 && b.sigma[i] * vega[i] > 1e-6 * scale) {
      ++recovered_checked;
      EXPECT_NEAR(sigma[i], b.sigma[i], 1e-7 * b.sigma[i]) << i;
    }
  }
  std::printf(
      "round trip method %d accuracy %d: %lld of %lld solved, worst |ΔP|/max(S, K) %.3g, within tol %.1f "
      "%%\n",
      method, accuracy, static_cast<long long>(solved), static_cast<long long>(n), worst,
      solved ? 100.0 * within / solved : 0.0);
  EXPECT_GT(solved, n * 8 / 10);
  if (method == 0) {
    EXPECT_GT(recovered_checked, 0);
  }
}

TEST(AmIvCore, RoundTripAlo0) {
  round_trip(0, 0);
}
TEST(AmIvCore, RoundTripAlo1) {
  round_trip(0, 1);
}
TEST(AmIvCore, RoundTripAlo2) {
  round_trip(0, 2);
}
TEST(AmIvCore, RoundTripLattice) {
  round_trip(1, 0);
}

// Fallback answers of method 1 end on the |f| ≤ tol test (then within tol) or on Brent's interval test
// (then within 25·tol).
TEST(AmIvCore, FallbackExits) {
  Book b = grid900().every(AM_SANITIZED_OR(20, 90));
  const int64_t n = b.n();
  tn_american_opts opts{};
  opts.smoothing = 1;
  opts.method = 1;
  std::vector<double> price(n), sigma(n, kNaN), again(n);
  std::vector<int32_t> status(n);
  ASSERT_EQ(tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                              b.call.data(), price.data(), nullptr, &opts),
            0);
  const D::IvCoreInputs in{n,          price.data(), b.S.data(), b.K.data(),
                           b.T.data(), b.r.data(),   b.q.data(), b.call.data()};
  D::AmericanOptions opt;
  D::american_options_parse(&opts, n, "test", opt);
  const D::DefaultPricer pricer{tn::cpu_path_table(), &in, &opt};
  std::vector<int64_t> list(n), solved;
  for (int64_t i = 0; i < n; ++i) list[i] = i, sigma[i] = b.sigma[i] * 1.01;
  D::FallbackTrace trace;
  ASSERT_TRUE(D::iv_fallback_search(in, list, sigma.data(), status.data(), solved, pricer, &trace));
  ASSERT_EQ(tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), sigma.data(),
                              b.call.data(), again.data(), nullptr, &opts),
            0);
  for (int64_t i : trace.value_exit)
    EXPECT_LE(std::fabs(again[i] - price[i]), 4e-12 * std::max(b.S[i], b.K[i])) << i;
  for (int64_t i : trace.interval_exit)
    EXPECT_LE(std::fabs(again[i] - price[i]), 1e-10 * std::max(b.S[i], b.K[i])) << i;
  EXPECT_EQ(trace.value_exit.size() + trace.interval_exit.size(), solved.size());
  EXPECT_LE(trace.sweeps, 200);
}

}  // namespace
