// The lattice scheme: band and workspace numbers, convergence to Black–Scholes–Merton and to an
// independent Leisen–Reimer tree, symmetry, σ-jets against finite differences, and hostile inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "lattice/pass.h"
#include "lattice/workspace.h"
#include "lattice_support.h"
#include "reference.h"

namespace {

using tn::lattice::band_half_width;
using tn::lattice::band_rule;
using tn::testing::eval_one;
using tn::testref::Option;

// Checks the step-count rule for the band. In these rows the cap is the smaller of n + 1 and four
// times the base: 500 steps give min(501, 528) = 501, and 100000 steps give min(100001, 7312) =
// 7312.
TEST(LatticeScheme, BandTable) {
  struct Row {
    int32_t n;
    double base, cap;
  };
  for (const Row& r :
       {Row{16, 17, 17}, Row{500, 132, 501}, Row{62, 48, 63}, Row{1, 2, 2}, Row{100000, 1828, 7312}}) {
    const auto rule = band_rule(r.n);
    EXPECT_EQ(rule.base, r.base) << r.n;
    EXPECT_EQ(rule.cap, r.cap) << r.n;
    EXPECT_EQ(band_half_width(rule, 0.0), r.base) << r.n;
  }
  // At 16 steps base and cap are both 17, so the width cannot grow, and the pass needs 2·17 + 3 =
  // 37 entries, the same formula that sizes PassBuffers.
  EXPECT_EQ(2 * band_half_width(band_rule(16), 3.0) + 3, 37);
  const auto rule = band_rule(500);
  EXPECT_EQ(rule.widen_above, 4 * std::sqrt(500.0 / 3));
  EXPECT_EQ(band_half_width(rule, rule.widen_above), 132);  // exactly at the limit: no
  EXPECT_EQ(band_half_width(rule, std::nextafter(rule.widen_above, 99.0)), 132 + 52);  // ⌊51.64⌋ + 1
  EXPECT_EQ(band_half_width(rule, 200.5), 132 + 201);
  EXPECT_EQ(band_half_width(rule, 1e6), 501);  // never beyond the cap
  EXPECT_EQ(band_half_width(rule, INFINITY), 501);
  // NaN counts as not above the limit and keeps the base width, while infinity saturates at the
  // cap. Either way the result stays a finite width that the buffers can hold.
  EXPECT_EQ(band_half_width(rule, NAN), 132);
  // Buffers are sized from this maximum, so it has to equal the cap: a smaller value would let a
  // fully widened band run past the end of the rows.
  EXPECT_EQ(tn::lattice::tree_max_band(500), 501);
  EXPECT_EQ(2 * tn::lattice::tree_max_band(500) + 3, 1005);
  EXPECT_EQ(tn::lattice::tree_max_band(100000), 7312);
  EXPECT_EQ(2 * tn::lattice::tree_max_band(100000) + 3, 14627);
}

// The six sizes are three pairs of rows and payoff bytes: width 1 with one lane, width W with one
// lane, width W with L lanes. For 500 steps E = 1005, so payoff takes 1005·8 = 8040 bytes, rows at
// width 3 take 2·1005·3·8 = 48240, and four lanes multiply both by 4. With L = 1 the last two
// pairs coincide.
TEST(LatticeScheme, WorkspaceSizes) {
  const auto four = tn::lattice::tree_workspace_sizes(500, 3, 4);
  const int64_t want4[6] = {16080, 8040, 48240, 8040, 192960, 32160};
  const auto one = tn::lattice::tree_workspace_sizes(500, 3, 1);
  const int64_t want1[6] = {16080, 8040, 48240, 8040, 48240, 8040};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(four.bytes[k], want4[k]) << k;
    EXPECT_EQ(one.bytes[k], want1[k]) << k;
  }
}

// A call without dividends on a European pass against the closed form. With the strike on a node (S = K)
// the error falls steadily with N; with the strike between nodes it also oscillates with the strike's
// position in the grid, so only its size is bounded there.
TEST(LatticeScheme, EuropeanLimit) {
  struct Case {
    Option o;
    // True exactly where S = K in the table below; it selects the convergence-ratio checks and the
    // tighter Richardson bound.
    bool on_node;
  };
  const Case calls[] = {{{true, 100, 100, 1, .05, 0, .20}, true},
                        {{true, 50, 50, .5, .03, 0, .30}, true},
                        {{true, 100, 100, 2, 0, 0, .25}, true},
                        {{true, 100, 110, .5, .03, 0, .30}, false},
                        {{true, 90, 100, 2, 0, 0, .25}, false}};
  const int32_t steps[] = {500, 2000, 8000};
  std::printf("European limit, |lattice − BSM| (N = 500, 2000, 8000)\n");
  for (const Case& c : calls) {
    const Option& o = c.o;
    const double bsm = tn::testref::bsm_price(o);
    for (int s = 0; s < 2; ++s) {
      for (int rich = 0; rich < 2; ++rich) {
        double err[3];
        for (int k = 0; k < 3; ++k)
          err[k] = std::fabs(eval_one<1>(o, steps[k], rich != 0, s != 0, false).root[0] - bsm);
        std::printf("  S %5.1f K %5.1f T %.1f smoothing %d richardson %d: %.2e %.2e %.2e\n", o.S, o.K, o.T, s,
                    rich, err[0], err[1], err[2]);
        // Richardson without smoothing is printed but not asserted. The plain pass is bounded at N
        // = 500, far more tightly with smoothing (2e-5) than without (1e-2).
        if (rich == 0) {
          EXPECT_LT(err[0], s != 0 ? 2e-5 : 1e-2) << o.K;
          if (c.on_node) {
            // Each step count is four times the one before, so an error proportional to 1/N
            // shrinks by a factor of 4. Requiring 3 leaves room for higher-order terms.
            EXPECT_GT(err[0] / err[1], 3.0) << o.K << " smoothing " << s;
            EXPECT_GT(err[1] / err[2], 3.0) << o.K << " smoothing " << s;
          }
        } else if (s != 0) {
          EXPECT_LT(err[1], c.on_node ? 3e-7 : 5e-6) << o.K;
        }
      }
    }
  }
}

// One American option with its allowed error at the given step counts, with and without
// Richardson. The three-year put has wider limits than the other rows.
struct Anchor {
  Option o;
  double rich_2000, rich_8000, plain_8000;  // tolerances with smoothing
};

TEST(LatticeScheme, AmericanPricesAgainstLeisenReimer) {
  const Anchor rows[] = {
      {{false, 36, 40, 1, .06, 0, .20}, 3e-4, 3e-5, 3e-4},
      {{false, 100, 100, 1, .05, 0, .20}, 3e-4, 3e-5, 3e-4},
      {{true, 100, 100, 1, .03, .07, .25}, 3e-4, 3e-5, 3e-4},
      {{false, 100, 100, 2, .05, 0, .15}, 3e-4, 3e-5, 3e-4},
      {{false, 100, 110, 1, .05, .02, .30}, 3e-4, 3e-5, 3e-4},
      {{false, 100, 110, 3, .08, 0, .15}, 1e-2, 3e-3, 2e-3},
      {{true, 100, 100, 1, .05, 0, .20}, 3e-4, 3e-5, 3e-4},
      {{false, 80, 100, 1, .05, 0, .20}, 3e-4, 3e-5, 3e-4},
      {{true, 100, 100, 1, 0, .10, .10}, 3e-4, 3e-5, 3e-4},
      {{true, 110, 100, 1, .02, .05, .30}, 3e-4, 3e-5, 3e-4},
  };
  const int32_t steps[] = {500, 2000, 8000};
  std::printf("American error against Leisen–Reimer (4001, 8001); columns: N = 500, 2000, 8000\n");
  std::printf(
      "  option                          | smooth+rich       | smooth            | rich              | "
      "plain\n");
  for (const Anchor& a : rows) {
    const Option& o = a.o;
    // S = 80 picks out the one put that is exercised at once, whose value is exactly 100 − 80 =
    // 20. The other rows take the extrapolated Leisen–Reimer price.
    const double ref = o.S == 80 ? 20.0 : tn::testref::lr_richardson(o);
    const double intrinsic = std::max(o.call ? o.S - o.K : o.K - o.S, 0.0);
    double err[4][3];
    for (int setting = 0; setting < 4; ++setting) {
      // Settings 0 to 3 are smooth+rich, smooth, rich and plain, in the order of the printed
      // columns. The error limits at the end of the loop use only settings 0 and 1.
      const bool smooth = setting < 2, rich = setting % 2 == 0;
      for (int k = 0; k < 3; ++k) {
        const double v = eval_one<1>(o, steps[k], rich, smooth).root[0];
        err[setting][k] = std::fabs(v - ref);
        // Extrapolation combines two passes and can land slightly below the exercise value, so the
        // floor is required only of unextrapolated prices. The factor 1 − 1e-14 allows for
        // rounding.
        if (!rich) {
          EXPECT_GE(v, intrinsic * (1 - 1e-14)) << "below intrinsic";
        }
        if (o.S == 80 && !rich) {
          EXPECT_NEAR(v, 20.0, 1e-12) << "exercise at once, N " << steps[k];
        }
      }
    }
    std::printf("  %s %5.1f %5.1f %.0f %.2f %.2f %.2f |", o.call ? "call" : "put ", o.S, o.K, o.T, o.r, o.q,
                o.sigma);
    for (auto& e : err) std::printf(" %.1e %.1e %.1e |", e[0], e[1], e[2]);
    std::printf("\n");
    EXPECT_LT(err[0][1], a.rich_2000) << o.S << " " << o.K << " " << o.T;
    EXPECT_LT(err[0][2], a.rich_8000) << o.S << " " << o.K << " " << o.T;
    EXPECT_LT(err[1][2], a.plain_8000) << o.S << " " << o.K << " " << o.T;
  }
}

TEST(LatticeScheme, PutCallSymmetry) {
  const Option calls[] = {{true, 100, 110, 1, .02, .05, .30},
                          {true, 90, 100, 2, .06, .01, .25},
                          {true, 120, 100, .5, 0, .08, .40}};
  for (const Option& c : calls) {
    // An American call equals the put with spot and strike swapped and rate and yield swapped. The
    // first call, S 100, K 110, r .02, q .05, becomes a put with S 110, K 100, r .05, q .02.
    const Option p{false, c.K, c.S, c.T, c.q, c.r, c.sigma};
    const double vc = eval_one<1>(c, 500, false, true).root[0];
    const double vp = eval_one<1>(p, 500, false, true).root[0];
    EXPECT_NEAR(vc, vp, 1e-6 * c.K) << c.S << " " << c.K;
  }
}

// Five-point differences of the fixed-grid price in σ, and whether the exercise set stayed the same.
struct Differences {
  double d1, d2, d3;
  bool same_exercise;
};

// Prices the option at five volatilities, σ − 2h to σ + 2h, and combines them into central
// differences. For σ = .20, h is 2e-4 and the samples run from .1996 to .2004.
Differences differences(const Option& o, int32_t n, bool american) {
  const double h = 1e-3 * o.sigma;
  double f[5];
  int64_t count[5];
  for (int k = 0; k < 5; ++k) {
    Option x = o;
    x.sigma = o.sigma + (k - 2) * h;
    tn::testing::PassBuffers b(n, 1, 1);
    // The grid volatility stays at the unshifted σ, so all five prices share one set of nodes. If
    // the grid moved with x.sigma, the differences would include the effect of the spacing, which
    // the jets leave out.
    auto in = tn::testing::pass_in(x, o.sigma);
    if (american) {
      f[k] = tn::lattice::lattice_eval_counted<1>(in, n, false, true, b.rows, b.payoff, &count[k]).root[0];
    } else {
      f[k] = tn::lattice::lattice_eval<1, 1>(in, n, false, true, false, b.rows, b.payoff).root[0];
      // A European pass has no exercise decisions; equal zeros make same_exercise true.
      count[k] = 0;
    }
  }
  Differences d;
  d.d1 = (-f[4] + 8 * f[3] - 8 * f[1] + f[0]) / (12 * h);
  d.d2 = (-f[4] + 16 * f[3] - 30 * f[2] + 16 * f[1] - f[0]) / (12 * h * h);
  // The third difference divides by h³, which magnifies rounding in the prices most. That is why
  // the test's tolerances loosen from 1e-8 to 1e-6 to 1e-4 with the order.
  d.d3 = (f[4] - 2 * f[3] + 2 * f[1] - f[0]) / (2 * h * h * h);
  d.same_exercise =
      count[0] == count[1] && count[1] == count[2] && count[2] == count[3] && count[3] == count[4];
  return d;
}

TEST(LatticeScheme, JetsAreFixedGridDerivatives) {
  const Option opts[] = {{true, 100, 100, 1, .05, 0, .20}, {false, 100, 110, .5, .03, .01, .30},
                         {false, 90, 100, 2, .02, 0, .25}, {true, 120, 100, .25, .04, .06, .50},
                         {false, 100, 95, 1, .06, 0, .15}, {true, 100, 130, 3, .01, .02, .35}};
  int american_checked = 0;
  for (bool american : {false, true}) {
    for (const Option& o : opts) {
      const auto out = tn::testing::eval_one<4>(o, 300, false, true, american);
      const double p = out.root[0];
      const Differences d = differences(o, 300, american);
      // If the number of exercised nodes changes within the five samples, the price has a kink
      // there and differences no longer approximate the derivative, so the option is skipped.
      if (american && !d.same_exercise) continue;
      american_checked += american ? 1 : 0;
      const double s = o.sigma;
      // The jet holds Taylor coefficients, so order m is multiplied by m!: 1, 2 and 6. The scale
      // p/s keeps the tolerance meaningful when the derivative itself is close to zero.
      EXPECT_NEAR(out.root[1], d.d1, 1e-8 * std::max(std::fabs(d.d1), p / s)) << american << " " << o.K;
      EXPECT_NEAR(2 * out.root[2], d.d2, 1e-6 * std::max(std::fabs(d.d2), p / (s * s)))
          << american << " " << o.K;
      EXPECT_NEAR(6 * out.root[3], d.d3, 1e-4 * std::max(std::fabs(d.d3), p / (s * s * s)))
          << american << " " << o.K;
    }
  }
  // Guards against the American half passing only because every option was skipped.
  EXPECT_GT(american_checked, 0);
  // Exercised at the root: every derivative is 0.
  const auto deep = tn::testing::eval_one<4>({false, 80, 100, 1, .05, 0, .20}, 300, false, true);
  EXPECT_NEAR(deep.root[0], 20.0, 1e-12);
  // The exercise value does not depend on σ, so these coefficients must be exactly zero, not
  // merely small.
  for (int m = 1; m < 4; ++m) EXPECT_EQ(deep.root[m], 0.0) << m;
}

// The closed forms below hold for calls only. For the first option sd = .2 and d1 = .07/.2 = .35,
// giving a delta near .637 and a gamma near .0188.
TEST(LatticeScheme, DeltaAndGammaInTheEuropeanLimit) {
  for (const Option& o : {Option{true, 100, 100, 1, .05, 0, .20}, Option{true, 95, 100, .5, .02, 0, .30}}) {
    const auto out = eval_one<1>(o, 2000, false, true, false);
    const double sd = o.sigma * std::sqrt(o.T);
    const double d1 = (std::log(o.S / o.K) + (o.r - o.q + 0.5 * o.sigma * o.sigma) * o.T) / sd;
    const double delta = std::exp(-o.q * o.T) * 0.5 * std::erfc(-d1 / std::sqrt(2.0));
    const double gamma = std::exp(-o.q * o.T) * std::exp(-0.5 * d1 * d1) / std::sqrt(2 * M_PI) / (o.S * sd);
    EXPECT_NEAR(out.delta, delta, 1e-3 * delta);
    EXPECT_NEAR(out.gamma, gamma, 1e-3 * gamma);
  }
}

TEST(LatticeScheme, HostileInputsStayInBounds) {
  // The square of 1e-300 underflows to zero in double precision, so that case also covers a
  // variance of exactly 0, whereas 1e-12 squared is still representable.
  for (double sigma : {1e-12, 1e-300}) {
    for (bool smooth : {false, true}) {
      const auto out = eval_one<4>({false, 100, 100, 1, .05, 0, sigma}, 500, true, smooth);
      (void)out;  // the band is at the cap; reaching here without a fault is the point (ASan checks bounds)
    }
  }
  // A NaN spot with smoothing off: the payoff is NaN, not 0.
  EXPECT_TRUE(std::isnan(eval_one<3>({false, NAN, 100, 1, .05, 0, .2}, 100, false, false).root[0]));
  // Zero maturity also yields NaN. At S = K the payoff is 0, so a plausible-looking zero would
  // fail here.
  EXPECT_TRUE(std::isnan(eval_one<3>({true, 100, 100, 0, .05, 0, .2}, 100, false, true).root[0]));
}

}  // namespace
