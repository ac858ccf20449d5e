// Slots 4 and 5: prices and the nine values against independent references, the frame of the block
// kernels (lanes, tails, rows, groups, NaN rule) and their use of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "alo_test_util.h"
#include "chains.h"
#include "counters.h"
#include "frame.h"
#include "kernels.h"

namespace {

using namespace alo_test;
namespace A = tn::alo;

// |got − want| in units of tol·|want| + floor: below 1 passes.
double scaled_err(double got, double want, double tol, double floor) {
  return std::fabs(got - want) / (tol * std::fabs(want) + floor);
}

// Puts with r ≤ 0 and q ≥ r, calls with q ≤ 0 and r ≥ q: no early exercise, the European value exactly.
TEST(AloPrices, EuropeanLimitIsExact) {
  const Opt cases[] = {
      {false, 100, 100, 1, 0.0, 0.02, 0.2},     {false, 90, 100, 0.5, -0.01, 0.0, 0.3},
      {false, 120, 100, 2, -0.02, -0.01, 0.25}, {true, 100, 100, 1, 0.05, 0.0, 0.2},
      {true, 110, 100, 0.25, 0.02, -0.01, 0.4}, {true, 80, 100, 3, 0.0, 0.0, 0.15},
  };
  for (int g = 0; g < 7; ++g) {
    for (const Opt& o : cases) {
      const std::vector<double> ref = bsm_nine(o);
      const double scale = std::max(o.S, o.K);
      EXPECT_NEAR(price5(o, g), ref[0], 1e-12 * ref[0] + 1e-14 * o.K) << g;
      const std::vector<double> v = nine4(o, g);
      for (int k = 0; k < 9; ++k)
        EXPECT_LT(scaled_err(v[k], ref[k], 1e-10, 1e-14 * scale), 1.0) << "g " << g << " k " << k;
    }
  }
}

TEST(AloPrices, PerpetualPutLimit) {
  const double p_inf = 23.2146791256;
  double prev = 0.0;
  for (double T : {10.0, 50.0, 200.0}) {
    const double p = price5({false, 100, 100, T, 0.05, 0.0, 0.3}, 2);
    EXPECT_GT(p, prev);
    EXPECT_LT(p, p_inf);
    prev = p;
  }
  EXPECT_LT(std::fabs(prev - p_inf), 1e-4);
}

// A call (S, K, r, q) is the put (K, S, q, r): the same record, the same group, the same bits.
TEST(AloPrices, PutCallSymmetry) {
  const Opt calls[] = {{true, 100, 90, 1, 0.03, 0.07, 0.25},
                       {true, 95, 100, 0.5, 0.05, 0.02, 0.3},
                       {true, 110, 100, 2, 0.01, 0.04, 0.15}};
  for (int g = 0; g < 7; ++g) {
    for (const Opt& c : calls) {
      const Opt p{false, c.K, c.S, c.T, c.q, c.r, c.sigma};
      EXPECT_EQ(bits(price5(c, g)), bits(price5(p, g)));
      const std::vector<double> vc = nine4(c, g), vp = nine4(p, g);
      EXPECT_EQ(bits(vc[0]), bits(vp[0]));
      EXPECT_NEAR(vc[7], vp[8], 1e-13 * std::fabs(vp[8]));
      EXPECT_NEAR(vc[8], vp[7], 1e-13 * std::fabs(vp[7]));
      const double h = 1e-3 * p.K;
      const double dPdK = (price5({false, p.S, p.K + h, p.T, p.r, p.q, p.sigma}, g) -
                           price5({false, p.S, p.K - h, p.T, p.r, p.q, p.sigma}, g)) /
                          (2 * h);
      EXPECT_NEAR(vc[1], dPdK, 1e-6 * std::fabs(dPdK)) << g;
    }
  }
}

// Each of the eight sensitivities against central differences of slot 5 in the caller's inputs.
TEST(AloPrices, NineValuesMatchDifferencesOfThePrice) {
  const Opt cases[] = {{false, 100, 100, 1, 0.05, 0.0, 0.2},
                       {false, 90, 100, 0.5, 0.04, 0.02, 0.35},
                       {true, 105, 100, 1.5, 0.02, 0.06, 0.25},
                       {true, 100, 110, 0.75, 0.03, 0.08, 0.18},
                       {false, 110, 100, 3, 0.08, 0.0, 0.15}};
  A::alo_counters_reset();
  for (int g = 0; g < 7; ++g) {
    for (const Opt& o : cases) {
      const std::vector<double> v = nine4(o, g);
      const double p = price5(o, g);
      EXPECT_NEAR(v[0], p, 1e-12 * p);
      auto at = [&](int which, double d) {
        Opt x = o;
        double* f[5] = {&x.S, &x.sigma, &x.T, &x.r, &x.q};
        *f[which] += d;
        return price5(x, g);
      };
      // Central differences, Richardson-extrapolated: D = (4·D(h/2) − D(h))/3.
      auto d1 = [&](int w, double h) {
        auto c = [&](double s) { return (at(w, s) - at(w, -s)) / (2 * s); };
        return (4 * c(h / 2) - c(h)) / 3;
      };
      auto d2 = [&](int w, double h) {
        auto c = [&](double s) { return (at(w, s) - 2 * p + at(w, -s)) / (s * s); };
        return (4 * c(h / 2) - c(h)) / 3;
      };
      auto d3 = [&](int w, double h) {
        auto c = [&](double s) {
          return (at(w, 2 * s) - 2 * at(w, s) + 2 * at(w, -s) - at(w, -2 * s)) / (2 * s * s * s);
        };
        return (4 * c(h / 2) - c(h)) / 3;
      };
      const double ultima = d3(1, 0.02 * o.sigma);
      const double scale = std::max(o.S, o.K);
      const double floor = 1e-9 * scale;  // the differences' own noise near zero
      const struct {
        int k;
        double want, tol;
        const char* name;
      } checks[] = {{1, d1(0, 1e-3 * o.S), 1e-6, "delta"},
                    {2, d2(0, 0.02 * o.S), 1e-4, "gamma"},
                    {3, d1(1, 1e-3 * o.sigma), 1e-6, "vega"},
                    {4, d2(1, 0.02 * o.sigma), 1e-4, "volga"},
                    {5, ultima, 1e-3, "ultima"},
                    {6, d1(2, 1e-3 * o.T), 1e-6, "dT"},
                    {7, d1(3, 1e-4), 1e-6, "rho"},
                    {8, d1(4, 1e-4), 1e-6, "phi"}};
      for (const auto& c : checks)
        EXPECT_LT(scaled_err(v[c.k], c.want, c.tol, floor), 1.0)
            << c.name << " g " << g << " got " << v[c.k] << " want " << c.want << " S " << o.S;
    }
  }
  // The jet chain's Newton phase always ran at least two sweeps.
  const A::AloCounters& ct = A::alo_counters();
  EXPECT_EQ(ct.newton_hist[0], 0);
  EXPECT_EQ(ct.newton_hist[1], 0);
}

TEST(AloPrices, SpotBelowTheBoundaryIsExercised) {
  for (int g = 0; g < 7; ++g) {
    const std::vector<double> put = nine4({false, 40, 100, 1, 0.08, 0.0, 0.2}, g);
    const std::vector<double> call = nine4({true, 250, 100, 1, 0.0, 0.1, 0.2}, g);
    const double want_put[9] = {60, -1, 0, 0, 0, 0, 0, 0, 0}, want_call[9] = {150, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(put[k], want_put[k]) << g << " " << k;
      EXPECT_EQ(call[k], want_call[k]) << g << " " << k;
    }
  }
}

// NaN, out-of-range and missing inputs give the one quiet NaN in every output, never K − S or ±1.
TEST(AloKernels, InvalidInputsGiveNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Opt base{false, 80, 100, 1, 0.05, 0.0, 0.2};
  std::vector<Opt> bad;
  for (int f = 0; f < 6; ++f) {
    Opt o = base;
    double* fields[6] = {&o.S, &o.K, &o.T, &o.r, &o.q, &o.sigma};
    *fields[f] = nan;
    bad.push_back(o);
  }
  for (double s : {0.0, -0.2}) bad.push_back({false, 80, 100, 1, 0.05, 0.0, s});
  bad.push_back({false, 0.0, 100, 1, 0.05, 0.0, 0.2});
  bad.push_back({false, 80, 100, -1, 0.05, 0.0, 0.2});
  bad.push_back({false, 80, 100, std::numeric_limits<double>::infinity(), 0.05, 0.0, 0.2});
  for (const Opt& o : bad) {
    for (Row row : {Row::kScalar, Row::kNeon}) {
      EXPECT_EQ(bits(price5(o, 0, row)), 0x7ff8000000000000ULL);
      for (double v : nine4(o, 0, row)) EXPECT_EQ(bits(v), 0x7ff8000000000000ULL);
    }
  }
  // A NULL σ array reads as 0: invalid.
  const int32_t c = 0;
  double out = 0, nine[9];
  tn::AloArgs a{};
  a.S = &base.S;
  a.K = &base.K;
  a.T = &base.T;
  a.r = &base.r;
  a.q = &base.q;
  a.is_call = &c;
  a.out = &out;
  a.n = 1;
  A::alo_price_block_scalar(a, 0, 1);
  EXPECT_EQ(bits(out), 0x7ff8000000000000ULL);
  a.out = nine;
  A::alo_greeks_block_neon(a, 0, 1);
  for (double v : nine) EXPECT_EQ(bits(v), 0x7ff8000000000000ULL);
}

TEST(AloKernels, ExpiryGivesTheExerciseValue) {
  for (double S : {90.0, 100.0, 110.0})
    for (bool call : {false, true}) {
      const Opt o{call, S, 100, 0.0, 0.05, 0.02, 0.2};
      const double w = std::max(call ? S - 100 : 100 - S, 0.0);
      EXPECT_EQ(price5(o, 0), w);
      const std::vector<double> v = nine4(o, 3, Row::kNeon);
      EXPECT_EQ(v[0], w);
      EXPECT_EQ(v[1], w > 0 ? (call ? 1.0 : -1.0) : 0.0);
      for (int k = 2; k < 9; ++k) EXPECT_EQ(v[k], 0.0);
    }
}

// The block frame: four lanes and a one-lane tail equal the scalar row; only listed rows are written;
// groups outside 0..6 count as group 0.
TEST(AloKernels, BlockFrame) {
  const int n = 11;
  std::vector<double> S(n), K(n, 100), T(n), r(n), q(n), sig(n);
  std::vector<int32_t> call(n);
  for (int i = 0; i < n; ++i) {
    S[i] = 80 + 4 * i;
    T[i] = 0.1 + 0.2 * i;
    r[i] = 0.01 * (i % 5);
    q[i] = 0.015 * (i % 3);
    sig[i] = 0.15 + 0.05 * (i % 4);
    call[i] = i % 2;
  }
  const int64_t rows[6] = {9, 2, 7, 0, 5, 3};  // unsorted, skips rows
  auto run = [&](auto kernel, int width, int32_t group, const int64_t* index, int64_t count) {
    std::vector<double> out(static_cast<size_t>(n) * width, -1.0);
    tn::AloArgs a{};
    a.S = S.data();
    a.K = K.data();
    a.T = T.data();
    a.r = r.data();
    a.q = q.data();
    a.sigma = sig.data();
    a.is_call = call.data();
    a.index = index;
    a.out = out.data();
    a.n = n;
    a.group = group;
    kernel(a, 0, count);
    return out;
  };
  for (int32_t g : {0, 3}) {
    for (int64_t count : {5, 6}) {
      const auto p4 = run(A::alo_price_block_neon, 1, g, nullptr, count);
      const auto p1 = run(A::alo_price_block_scalar, 1, g, nullptr, count);
      const auto n4 = run(A::alo_greeks_block_neon, 9, g, nullptr, count);
      const auto n1 = run(A::alo_greeks_block_scalar, 9, g, nullptr, count);
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(bits(p4[i]), bits(p1[i]));
        EXPECT_EQ(p4[i] == -1.0, i >= count);
        for (int k = 0; k < 9; ++k) EXPECT_EQ(bits(n4[9 * i + k]), bits(n1[9 * i + k]));
      }
    }
    const auto listed = run(A::alo_price_block_neon, 1, g, rows, 6);
    const auto all = run(A::alo_price_block_scalar, 1, g, nullptr, n);
    for (int i = 0; i < n; ++i) {
      const bool in = std::find(rows, rows + 6, i) != rows + 6;
      if (in) {
        EXPECT_EQ(bits(listed[i]), bits(all[i]));
      } else {
        EXPECT_EQ(listed[i], -1.0);
      }
    }
  }
  const auto g0 = run(A::alo_price_block_neon, 1, 0, nullptr, n);
  for (int32_t g : {7, 200, -1}) {
    const auto gx = run(A::alo_price_block_neon, 1, g, nullptr, n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(bits(gx[i]), bits(g0[i])) << g;
  }
  // count 0 or negative touches nothing.
  for (int64_t count : {0, -3}) {
    const auto none = run(A::alo_price_block_neon, 1, 0, nullptr, count);
    for (double v : none) EXPECT_EQ(v, -1.0);
  }
}

// The kernels never touch the heap: an injected failure of the next allocation stays pending across
// 1,000 options of each slot.
TEST(AloKernels, NoHeapAllocation) {
  const int n = TN_SANITIZED_OR(1000, 200);
  std::vector<double> S(n), K(n, 100), T(n), r(n, 0.04), q(n), sig(n), out(9 * n), target(n), start(n, 0.25);
  std::vector<int32_t> call(n), flags(n);
  std::vector<double> g3(3 * n), g9(9 * n);
  for (int i = 0; i < n; ++i) {
    S[i] = 85 + (i % 31);
    T[i] = 0.25 + 0.01 * (i % 50);
    q[i] = 0.01 * (i % 3);
    sig[i] = 0.2 + 0.01 * (i % 17);
    call[i] = i % 2;
  }
  tn::AloArgs a{};
  a.S = S.data();
  a.K = K.data();
  a.T = T.data();
  a.r = r.data();
  a.q = q.data();
  a.sigma = sig.data();
  a.is_call = call.data();
  a.out = target.data();
  a.n = n;
  a.group = 1;
  A::alo_price_block_scalar(a, 0, n);  // targets for slot 3
  tn::AloArgs iv = a;
  iv.sigma = nullptr;
  iv.target = target.data();
  iv.start = start.data();
  iv.out = out.data();
  iv.greeks3 = g3.data();
  iv.greeks9 = g9.data();
  iv.flags = flags.data();
  iv.max_evals = 12;
  tn::testing::fail_allocations_after(0);
  a.out = out.data();
  A::alo_price_block_neon(a, 0, n);
  A::alo_greeks_block_neon(a, 0, n);
  A::alo_iv_block_neon(iv, 0, n);
  const bool still_pending = tn::testing::allocation_should_fail();
  tn::testing::fail_allocations_after(-1);
  EXPECT_TRUE(still_pending);
}

// The jet chains keep the map's boundary-independent parts between Newton iterations in the scratch a
// driver reserves for its thread; a thread without it computes them in every iteration. Every output of
// the nine-value kernel (the full need, and the bumped rows' needs warm from its boundary) and of the
// implied-volatility kernel has the same bits either way, in groups of both map forms.
TEST(AloKernels, ReservedScratchKeepsTheBits) {
  const int n = 10;  // two four-lane calls and a two-option tail
  std::vector<double> S(n), K(n, 100), T(n), r(n, 0.04), q(n), sig(n), target(n);
  std::vector<int32_t> call(n);
  for (int i = 0; i < n; ++i) {
    S[i] = 80 + 4.5 * i;
    T[i] = 0.1 + 0.3 * i;
    q[i] = 0.005 * (i % 4);
    sig[i] = 0.15 + 0.035 * i;
    call[i] = i % 3 == 0;
  }
  struct Outputs {
    std::vector<double> nine[5], iv, g3, g9;
  };
  auto run = [&](int32_t g, bool reserve) {
    Outputs o;
    std::thread([&] {
      if (reserve) {
        ASSERT_TRUE(A::alo_stage_scratch_reserve(g));
      }
      tn::AloArgs a{};
      a.S = S.data();
      a.K = K.data();
      a.T = T.data();
      a.r = r.data();
      a.q = q.data();
      a.sigma = sig.data();
      a.is_call = call.data();
      a.n = n;
      a.group = g;
      a.max_evals = 12;
      a.out = target.data();
      A::alo_price_block_neon(a, 0, n);
      std::vector<double> boundary(n * tn::kAloBoundaryStride, 0.0);
      a.boundary = boundary.data();
      a.boundary_rows = 1;
      const int32_t needs[5] = {tn::kAloNeedAll, tn::kAloNeedSpotAtBase, tn::kAloNeedSpotSigma,
                                tn::kAloNeedSpotVega, tn::kAloNeedRates};
      for (int k = 0; k < 5; ++k) {
        o.nine[k].assign(9 * n, 0.0);
        a.out = o.nine[k].data();
        a.need = needs[k];
        A::alo_greeks_block_neon(a, 0, n);
      }
      tn::AloArgs iv{};
      iv = a;
      iv.sigma = nullptr;
      iv.boundary = nullptr;
      iv.need = 0;
      iv.target = target.data();
      o.iv.assign(n, 0.0);
      o.g3.assign(3 * n, 0.0);
      o.g9.assign(9 * n, 0.0);
      iv.out = o.iv.data();
      iv.greeks3 = o.g3.data();
      iv.greeks9 = o.g9.data();
      A::alo_iv_block_neon(iv, 0, n);
    }).join();
    return o;
  };
  for (int32_t g : {0, 1, 3, 6}) {
    const Outputs cold = run(g, false), kept = run(g, true);
    auto same = [g](const std::vector<double>& x, const std::vector<double>& y, const char* what) {
      ASSERT_EQ(x.size(), y.size());
      for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(bits(x[i]), bits(y[i])) << what << " g " << g << " at " << i;
    };
    for (int k = 0; k < 5; ++k) same(cold.nine[k], kept.nine[k], "nine");
    same(cold.iv, kept.iv, "iv");
    same(cold.g3, kept.g3, "greeks3");
    same(cold.g9, kept.g9, "greeks9");
    int solved = 0;
    for (double x : kept.iv) solved += std::isnan(x) ? 0 : 1;
    EXPECT_GE(solved, n - 2) << g;  // the comparison covers solved searches, not NaN rows alone
  }
}

}  // namespace
