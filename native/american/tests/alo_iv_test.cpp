// Slot 3: the implied-volatility search and its schedule per group.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "alo_test_util.h"
#include "chains.h"
#include "counters.h"

namespace {

using namespace alo_test;
namespace A = tn::alo;

const uint64_t kNaN = 0x7ff8000000000000ULL;

// Per group, σ* from 0.05 to 2, puts and calls: the search recovers σ* wherever the price moves with σ.
TEST(AloIv, RecoversTheVolatilityInEveryGroup) {
  const double sigmas[] = {0.05, 0.1, 0.2, 0.4, 0.8, 1.2, 2.0};
  const Opt bases[] = {{false, 95, 100, 0.5, 0.05, 0.01, 0}, {true, 105, 100, 1.0, 0.02, 0.06, 0}};
  for (int g = 0; g < 7; ++g) {
    for (const Opt& base : bases) {
      for (double s : sigmas) {
        Opt o = base;
        o.sigma = s;
        const double target = price5(o, g);
        const double vega = nine4(o, g)[3];
        const IvOut r = iv3(o, target, g);
        if (s * vega > 1e-6 * std::max(o.S, o.K)) {
          EXPECT_NEAR(r.sigma, s, 1e-7 * s) << "g " << g << " σ* " << s << " call " << o.call;
        }
        if (!std::isnan(r.sigma)) {
          // The σ-derivatives are those of the price at the last evaluation. In groups 0, 2 and 6 that can
          // be the one fine evaluation at the coarse σ, which the returned σ may differ from by 1e-5·σ.
          const std::vector<double> at = nine4({o.call, o.S, o.K, o.T, o.r, o.q, r.sigma}, g);
          const bool coarse = g == 0 || g == 2 || g == 6;
          const double d = coarse ? 1e-5 * r.sigma : 0.0;
          EXPECT_NEAR(r.g3[0], at[3],
                      1e-8 * std::fabs(at[3]) + std::fabs(at[4]) * d + std::fabs(at[5]) * d * d + 1e-12)
              << g;
          EXPECT_NEAR(r.g3[1], at[4], 1e-8 * std::fabs(at[4]) + 2 * std::fabs(at[5]) * d + 1e-10) << g;
          EXPECT_NEAR(r.g3[2], at[5], (coarse ? 1e-4 : 1e-8) * std::fabs(at[5]) + 1e-8) << g;
          for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(r.nine[k], at[k], 1e-10 * std::fabs(at[k]) + 1e-12) << "g " << g << " k " << k;
        }
      }
    }
  }
}

TEST(AloIv, TargetsOutsideTheRangeAreNotSearched) {
  const Opt put{false, 90, 100, 1, 0.05, 0.0, 0};
  const Opt call{true, 110, 100, 1, 0.05, 0.0, 0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    Opt o;
    double target;
  } cases[] = {{put, 10.0}, {put, 100.0}, {put, nan}, {put, 5.0}, {call, 10.0}, {call, 110.0}, {call, 200.0}};
  for (int g : {0, 1, 3}) {
    A::alo_counters_reset();
    for (const auto& c : cases) {
      const IvOut r = iv3(c.o, c.target, g);
      EXPECT_EQ(bits(r.sigma), kNaN);
      for (double v : r.g3) EXPECT_EQ(bits(v), kNaN);
      for (double v : r.nine) EXPECT_EQ(bits(v), kNaN);
      EXPECT_EQ(r.flat, 0);
    }
    EXPECT_EQ(A::alo_counters().evals, 0);
  }
}

// A start outside (0.001, 5), or NaN, starts at 0.25: the same bits as a start of 0.25.
TEST(AloIv, StartOutsideTheWindowIsReplaced) {
  const Opt o{false, 100, 100, 1, 0.05, 0.0, 0.3};
  for (int g : {0, 1, 4}) {
    const double target = price5(o, g);
    const IvOut ref = iv3(o, target, g, 0.25);
    for (double start : {0.001, 5.0, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
      const IvOut r = iv3(o, target, g, start);
      EXPECT_EQ(bits(r.sigma), bits(ref.sigma)) << start;
      EXPECT_EQ(bits(r.g3[0]), bits(ref.g3[0]));
    }
    EXPECT_NE(bits(iv3(o, target, g, 0.31).sigma), kNaN);
  }
}

// A budget of 0: the hard groups still get 4 evaluations; groups 0, 2 and 6 make their one fine
// evaluation, cold, which confirms a start that already solves and otherwise leads to the fine search of
// budget 4; group 1 evaluates nothing.
TEST(AloIv, ZeroBudget) {
  const Opt o{false, 100, 100, 1, 0.05, 0.0, 0.3};
  for (int g = 0; g < 7; ++g) {
    for (double sigma_star : {0.3, 0.32}) {
      const double target = price5({o.call, o.S, o.K, o.T, o.r, o.q, sigma_star}, g);
      A::alo_counters_reset();
      const IvOut r = iv3(o, target, g, 0.3, 0);
      const A::AloCounters& ct = A::alo_counters();
      if (g == 1) {
        EXPECT_EQ(ct.evals, 0);
        EXPECT_EQ(bits(r.sigma), kNaN);
      } else if (g >= 3 && g <= 5) {
        EXPECT_GE(ct.evals, 1);
        EXPECT_LE(ct.evals, 4);
        EXPECT_EQ(ct.cold_restarts, 0);
      } else {
        EXPECT_EQ(ct.moves, 0);
        if (sigma_star == 0.3) {
          EXPECT_EQ(ct.evals, 1) << g;
          EXPECT_EQ(ct.warm_evals, 0);
        } else {
          EXPECT_GE(ct.evals, 2) << g;
          EXPECT_LE(ct.evals, 5) << g;
        }
      }
      if (g != 1) {
        EXPECT_NEAR(r.sigma, sigma_star, 1e-7) << g;
      }
    }
  }
}

// alo_start 1: no warm start, no coarse-to-fine move, no restart.
TEST(AloIv, ColdSolvesOnly) {
  const Opt o{true, 100, 95, 0.75, 0.03, 0.05, 0.25};
  for (int g = 0; g < 7; ++g) {
    const double target = price5(o, g);
    A::alo_counters_reset();
    const IvOut r = iv3(o, target, g, 0.2, 12, 1);
    const A::AloCounters& ct = A::alo_counters();
    EXPECT_GT(ct.evals, 0);
    EXPECT_EQ(ct.warm_evals, 0) << g;
    EXPECT_EQ(ct.moves, 0);
    EXPECT_EQ(ct.cold_restarts, 0);
    EXPECT_NEAR(r.sigma, 0.25, 1e-7) << g;
  }
  // With warm starts the same search reuses its boundaries.
  A::alo_counters_reset();
  iv3(o, price5(o, 0), 0, 0.2, 12, 0);
  EXPECT_GT(A::alo_counters().warm_evals, 0);
  EXPECT_EQ(A::alo_counters().moves, 1);
}

// Groups 0, 2, 6: a coarse σ that one fine evaluation confirms costs that one evaluation; one that the
// fine node set moves by more than 1e-5 gets a full fine search.
TEST(AloIv, CoarseVolatilityConfirmedOrSearchedAgain) {
  int confirmed = 0, searched = 0;
  // Short-dated options far from the money have little vega: there the coarse σ is off.
  const Opt opts[] = {{false, 100, 100, 1, 0.05, 0.0, 0.3},
                      {true, 100, 95, 0.5, 0.03, 0.05, 0.25},
                      {false, 100, 60, 0.05, 0.08, 0.0, 0.8},
                      {true, 100, 130, 0.05, 0.08, 0.0, 0.1},
                      {false, 100, 80, 0.05, 0.08, 0.0, 0.1}};
  for (int g : {0, 2, 6}) {
    for (const Opt& o : opts) {
      const double target = price5(o, g);
      A::alo_counters_reset();
      const IvOut r = iv3(o, target, g);
      const int64_t searches = A::alo_counters().searches;
      if (std::isnan(r.sigma)) continue;
      // Confirmed: the coarse search and the one fine evaluation. Otherwise a fine search follows.
      if (searches == 2) {
        ++confirmed;
      } else {
        ++searched;
        EXPECT_GE(searches, 3);
      }
      const double vega = nine4(o, g)[3];
      if (o.sigma * vega > 1e-6 * std::max(o.S, o.K)) {
        EXPECT_NEAR(r.sigma, o.sigma, 1e-7 * o.sigma);
      }
    }
  }
  EXPECT_GT(confirmed, 0);
  EXPECT_GT(searched, 0);
}

// Four lanes that converge at different evaluations, and one valid lane among three invalid ones, give the
// one-lane results.
TEST(AloIv, FourLanesEqualOneLane) {
  const std::vector<Opt> opts = {{false, 100, 100, 1, 0.05, 0.0, 0.3},
                                 {true, 90, 100, 0.25, 0.02, 0.07, 0.9},
                                 {false, 120, 100, 2, 0.04, 0.01, 0.12},
                                 {true, 100, 80, 0.5, 0.0, 0.03, 0.45},
                                 {false, 100, 100, 1, 0.05, 0.0, 0.2}};
  const int n = static_cast<int>(opts.size());
  for (int g : {0, 1, 3, 5}) {
    for (int variant = 0; variant < 2; ++variant) {
      std::vector<double> S(n), K(n), T(n), r(n), q(n), target(n), start(n, 0.25);
      std::vector<int32_t> call(n);
      for (int i = 0; i < n; ++i) {
        const Opt& o = opts[i];
        S[i] = o.S;
        K[i] = o.K;
        T[i] = o.T;
        r[i] = o.r;
        q[i] = o.q;
        call[i] = o.call;
        target[i] = price5(o, g);
        if (variant == 1 && i > 0 && i < 4)
          target[i] = (i == 1) ? std::numeric_limits<double>::quiet_NaN() : -1.0;
      }
      auto run = [&](auto kernel) {
        std::vector<double> sig(n), g3(3 * n), g9(9 * n);
        std::vector<int32_t> flags(n);
        tn::AloArgs a{};
        a.S = S.data();
        a.K = K.data();
        a.T = T.data();
        a.r = r.data();
        a.q = q.data();
        a.target = target.data();
        a.start = start.data();
        a.is_call = call.data();
        a.out = sig.data();
        a.greeks3 = g3.data();
        a.greeks9 = g9.data();
        a.flags = flags.data();
        a.n = n;
        a.group = g;
        a.max_evals = 12;
        kernel(a, 0, n);
        sig.insert(sig.end(), g3.begin(), g3.end());
        sig.insert(sig.end(), g9.begin(), g9.end());
        for (int32_t f : flags) sig.push_back(f);
        return sig;
      };
      const std::vector<double> four = run(A::alo_iv_block_neon), one = run(A::alo_iv_block_scalar);
      ASSERT_EQ(four.size(), one.size());
      for (size_t i = 0; i < four.size(); ++i)
        EXPECT_EQ(bits(four[i]), bits(one[i])) << "g " << g << " i " << i;
    }
  }
}

}  // namespace
