// Volatility small against the drift of one step (2σ² < ν²·dt, where the plain spacing's middle probability
// is negative and its recursion grows without bound), and walks that leave a capped band: the lattice
// gives sound values or NaN, never garbage, and both kernel rows give the same bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kernel_table.h"
#include "lattice/kernels.h"
#include "lattice/pass.h"
#include "records.h"

namespace {

using tn::AmArgs;

struct Opt {
  bool call;
  double S, K, T, r, q;
};

// Drift against the option in both directions, in, at and out of the money, a negative rate.
const Opt kDrifting[] = {
    {false, 100, 100, 1, .05, 0},  {true, 100, 100, 1, .05, 0},   {false, 100, 110, 1, .05, 0},
    {true, 110, 100, 1, .01, .06}, {false, 90, 100, 2, .08, .02}, {true, 100, 95, .5, 0, .04},
    {false, 100, 103, 3, .02, 0},  {true, 100, 104, 3, .02, 0},   {false, 100, 95, 1, -.02, .01},
    {true, 100, 100, 2, .03, .08},
};

// The σ → 0 limit of an American option: exercise at the best time of the deterministic path.
double deterministic_value(const Opt& o) {
  long double best = 0.0L;
  const int n = 200000;
  for (int i = 0; i <= n; ++i) {
    const long double t = static_cast<long double>(o.T) * i / n;
    const long double fwd = o.S * expl(static_cast<long double>(o.r - o.q) * t);
    const long double v = expl(-static_cast<long double>(o.r) * t) * (o.call ? fwd - o.K : o.K - fwd);
    best = std::max(best, v);
  }
  return static_cast<double>(best);
}

// Slot 2 over a batch on one table: prices, vega, volga.
struct Priced {
  std::vector<double> price, greeks;
};
Priced price_batch(const tn::KernelTable& table, const std::vector<Opt>& opts,
                   const std::vector<double>& sigma, int32_t steps, int32_t richardson, int32_t smoothing) {
  std::vector<double> S, K, T, r, q;
  std::vector<int32_t> call;
  for (const Opt& o : opts) {
    S.push_back(o.S), K.push_back(o.K), T.push_back(o.T), r.push_back(o.r), q.push_back(o.q);
    call.push_back(o.call ? 1 : 0);
  }
  const int64_t n = static_cast<int64_t>(opts.size());
  Priced p{std::vector<double>(n), std::vector<double>(2 * n)};
  const AmArgs a{
      S.data(), K.data(),        T.data(),       r.data(), q.data(), nullptr,    sigma.data(), call.data(),
      nullptr,  p.greeks.data(), p.price.data(), n,        steps,    richardson, smoothing,    2,
      0,        nullptr};
  EXPECT_TRUE(tn::lattice::lattice_batch(&table, false, a, 1));
  return p;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(LatticeStability, PricesApproachTheDeterministicLimit) {
  // A volatility this small leaves one step nearly deterministic: the price is the σ → 0 value within the
  // option's sensitivity to σ (vega ≤ max(S, K)·√T/2) and the time grid's resolution of the exercise date.
  std::vector<Opt> opts;
  std::vector<double> sigma, limit;
  for (const Opt& o : kDrifting) {
    const double v = deterministic_value(o);
    for (double s : {1e-6, 1e-4, 1e-3, 3e-3}) opts.push_back(o), sigma.push_back(s), limit.push_back(v);
  }
  int64_t checked = 0;
  for (int32_t steps : {16, 100, 500}) {
    for (int32_t rich : {0, 1}) {
      for (int32_t smooth : {0, 1}) {
        const Priced p = price_batch(tn::kRowNeon2x2, opts, sigma, steps, rich, smooth);
        const Priced one = price_batch(tn::kRowScalar, opts, sigma, steps, rich, smooth);
        EXPECT_TRUE(same_bits(p.price, one.price) && same_bits(p.greeks, one.greeks)) << steps;
        for (size_t i = 0; i < opts.size(); ++i) {
          const Opt& o = opts[i];
          const double scale = std::max(o.S, o.K);
          const double tol = scale * (0.5 * sigma[i] * std::sqrt(o.T) + std::fabs(o.r - o.q) * o.T / steps);
          ASSERT_NEAR(p.price[i], limit[i], tol)
              << "option " << i / 4 << " σ " << sigma[i] << " steps " << steps << " richardson " << rich
              << " smoothing " << smooth;
          EXPECT_TRUE(std::isfinite(p.greeks[i]) && std::isfinite(p.greeks[opts.size() + i])) << i;
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, 12 * static_cast<int64_t>(opts.size()));
}

TEST(LatticeStability, BothRowsAgreeAndValuesStayInBounds) {
  // Stable and unstable lanes side by side in every group of four, and 2000 steps, whose band is capped.
  std::vector<Opt> opts;
  std::vector<double> sigma;
  const double vols[] = {0.2, 1e-3, 0.05, 2e-4, 0.7, 0.004, 0.3, 1e-5};
  for (const Opt& o : kDrifting)
    for (double s : vols) opts.push_back(o), sigma.push_back(s);
  int64_t nan_count = 0, finite_count = 0;
#if defined(TN_SANITIZED)
  const int32_t capped = 800;  // a band of 664 nodes
#else
  const int32_t capped = 2000;
#endif
  for (int32_t steps : {16, 120, capped}) {
    for (int32_t rich : {0, 1}) {
      for (int32_t smooth : {0, 1}) {
        const Priced p = price_batch(tn::kRowNeon2x2, opts, sigma, steps, rich, smooth);
        const Priced one = price_batch(tn::kRowScalar, opts, sigma, steps, rich, smooth);
        EXPECT_TRUE(same_bits(p.price, one.price) && same_bits(p.greeks, one.greeks)) << steps;
        for (size_t i = 0; i < opts.size(); ++i) {
          const Opt& o = opts[i];
          const double v = p.price[i];
          if (std::isnan(v)) {
            ++nan_count;
            continue;
          }
          ++finite_count;
          // Richardson's extrapolation may dip below the exercise value (the driver floors it); a negative
          // rate lets a put exceed K, a negative yield a call exceed S.
          const double intrinsic = std::max(o.call ? o.S - o.K : o.K - o.S, 0.0);
          const double upper =
              o.call ? o.S * std::max(1.0, std::exp(-o.q * o.T)) : o.K * std::max(1.0, std::exp(-o.r * o.T));
          EXPECT_GE(v, intrinsic - 1e-3 * std::max(o.S, o.K)) << i << " steps " << steps;
          EXPECT_LE(v, upper) << i << " steps " << steps;
          EXPECT_TRUE(std::isfinite(p.greeks[i]) && std::isfinite(p.greeks[opts.size() + i])) << i;
        }
      }
    }
  }
  EXPECT_GT(finite_count, 0);
  EXPECT_GT(nan_count, 0);  // the capped band cannot hold the smallest volatilities

  // A huge σ on a coarse, long grid: the drift −σ²/2 makes the plain spacing invalid too, and a spacing
  // that wide no longer carries the forward. Not evaluable, on both rows.
  const std::vector<Opt> big = {{false, 100, 100, 10, .05, 0},
                                {true, 100, 100, 10, .05, 0},
                                {true, 100, 90, 10, .02, .01},
                                {false, 100, 120, 10, .02, .01}};
  const std::vector<double> big_sigma = {5.0, 8.0, 6.0, 12.0};
  for (int32_t rich : {0, 1}) {
    const Priced p = price_batch(tn::kRowNeon2x2, big, big_sigma, 16, rich, 1);
    const Priced one = price_batch(tn::kRowScalar, big, big_sigma, 16, rich, 1);
    EXPECT_TRUE(same_bits(p.price, one.price));
    for (double v : p.price) EXPECT_TRUE(std::isnan(v)) << v;
  }
}

// One pass at σ on the grid of σ_g (the implied-volatility kernels' evaluations).
template <int W>
tn::lattice::PassOut<1, W> eval(const Opt& o, double sigma, double sigma_grid, int32_t steps,
                                bool rich = false, bool smooth = true) {
  const tn::lattice::PassIn<1> in{o.S, o.K, o.T, o.r, o.q, sigma, sigma_grid, o.call ? 1.0 : -1.0};
  const size_t E = 2 * static_cast<size_t>(tn::lattice::tree_max_band(steps)) + 3;
  std::vector<double> rows(2 * W * E), payoff(E);
  return tn::lattice::lattice_eval<1, W>(in, steps, rich, smooth, true, rows.data(), payoff.data());
}

TEST(LatticeStability, SpacingIsContinuousWhereItWidens) {
  // The widened spacing meets the plain one where 2σ² = ν²·dt: prices on both sides of that volatility
  // agree to the rounding of the band and the jets, so a root search sees no jump.
  for (const Opt& o : {kDrifting[0], kDrifting[1], kDrifting[4]}) {
    const int32_t steps = 500;
    const double dt = o.T / steps;
    // Solve 2σ² = ((r − q) − σ²/2)²·dt by bisection.
    double lo = 1e-8, hi = 1.0;
    for (int k = 0; k < 200; ++k) {
      const double m = 0.5 * (lo + hi);
      const double nu = (o.r - o.q) - 0.5 * m * m;
      (2 * m * m < nu * nu * dt ? lo : hi) = m;
    }
    const double below = eval<3>(o, lo * (1 - 1e-9), lo * (1 - 1e-9), steps).root[0];
    const double above = eval<3>(o, hi * (1 + 1e-9), hi * (1 + 1e-9), steps).root[0];
    EXPECT_NEAR(below, above, 1e-8 * std::max(o.S, o.K)) << o.call << " " << o.K;
  }
}

TEST(LatticeStability, WalkLeavingACappedBandIsNaN) {
  // With 2000 steps the band stops at 1044 nodes. At σ = 0.001 the probabilities are valid but the mean
  // path drifts 1291 spacings: the frozen edge would set the price (3.93 for a call worth 4.877).
  const Opt call{true, 100, 100, 1, .05, 0};
  const double forward_value = 100 - 100 * std::exp(-0.05);
  for (int32_t rich : {0, 1}) {
    EXPECT_TRUE(std::isnan(eval<3>(call, 1e-3, 1e-3, 2000, rich).root[0]));
    EXPECT_TRUE(std::isnan(eval<3>(call, 5e-4, 5e-4, 2000, rich).root[0]));  // widened, still too far
    // σ = 0.0015: 861 spacings, seven standard deviations inside the band: evaluated, and right.
    const auto ok = eval<3>(call, 1.5e-3, 1.5e-3, 2000, rich);
    EXPECT_NEAR(ok.root[0], forward_value, 1e-8);
    // The full tree of 500 steps holds any walk.
    EXPECT_NEAR(eval<3>(call, 1e-3, 1e-3, 500, rich).root[0], forward_value, 1e-8);
  }
}

TEST(LatticeStability, ImpliedVolatilityEvaluations) {
  // On a grid built at σ_g = 0.002 (widened: 2σ_g² < ν²·dt) an evaluation above σ_g would have a negative
  // middle probability: NaN (the plain recursion gave 5.8e38). Below σ_g it stays valid.
  const Opt put = kDrifting[0];
  for (int32_t rich : {0, 1}) {
    const auto up = eval<4>(put, 1.7 * 0.002, 0.002, 500, rich);
    for (double x : up.root) EXPECT_TRUE(std::isnan(x));
    const auto down = eval<4>(put, 0.5 * 0.002, 0.002, 500, rich);
    EXPECT_GE(down.root[0], -1e-12);
    EXPECT_LE(down.root[0], 0.01);
  }
  // A plain grid (2σ_g² > ν²·dt) evaluated at 1.7σ_g, where its middle probability is −0.03.
  const auto far = eval<2>(put, 1.7 * 0.005, 0.005, 500);
  EXPECT_TRUE(std::isnan(far.root[0]) && std::isnan(far.root[1]));
  EXPECT_TRUE(std::isfinite(eval<2>(put, 1.3 * 0.005, 0.005, 500).root[0]));

  // The slot-1 kernels on both rows over unstable-regime targets: the same bits; σ is NaN or a volatility
  // inside the solve's bracket, never an overflowed number.
  std::vector<double> S, K, T, r, q, target;
  std::vector<int32_t> call;
  for (const Opt& o : kDrifting) {
    for (double s : {5e-4, 2e-3, 0.01, 0.2}) {
      const Priced p = price_batch(tn::kRowScalar, {o}, {s}, 64, 0, 1);
      S.push_back(o.S), K.push_back(o.K), T.push_back(o.T), r.push_back(o.r), q.push_back(o.q);
      call.push_back(o.call ? 1 : 0);
      target.push_back(p.price[0] * 1.001);
    }
  }
  const int64_t n = static_cast<int64_t>(S.size());
  for (int32_t order : {2, 3, 4}) {
    for (int32_t steps : {64, 500}) {
      std::vector<double> out[2], greeks[2];
      for (int t = 0; t < 2; ++t) {
        out[t].assign(n, -1.0);
        greeks[t].assign(3 * n, -1.0);
        const AmArgs a{S.data(),      K.data(), T.data(),    r.data(),      q.data(),
                       target.data(), nullptr,  call.data(), out[t].data(), greeks[t].data(),
                       nullptr,       n,        steps,       order == 3,    1,
                       order,         0,        nullptr};
        EXPECT_TRUE(tn::lattice::lattice_batch(t == 0 ? &tn::kRowNeon2x2 : &tn::kRowScalar, true, a, 1));
      }
      EXPECT_TRUE(same_bits(out[0], out[1]) && same_bits(greeks[0], greeks[1])) << order << " " << steps;
      for (int64_t i = 0; i < n; ++i) {
        EXPECT_TRUE(std::isnan(out[0][i]) || (out[0][i] > 0.0 && out[0][i] < 17.0)) << i << " " << out[0][i];
        EXPECT_FALSE(std::fabs(greeks[0][i]) > 1e6) << i << " " << greeks[0][i];
      }
    }
  }
}

}  // namespace
