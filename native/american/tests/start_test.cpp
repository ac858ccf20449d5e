// The single-option European kernel and the lattice starting volatility.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "iv_kernel_one.h"
#include "lattice/kernels.h"
#include "lattice/pass.h"
#include "lattice_support.h"
#include "records.h"
#include "reference.h"
#include "tarnwick.h"

namespace {

using tn::testref::Option;

double bsm(bool call, double S, double K, double T, double r, double q, double sigma) {
  return tn::testref::bsm_price({call, S, K, T, r, q, sigma});
}

// A price with no usable volatility must give exactly 0.25. For these inputs a call has to lie
// between D(F − K) ≈ 11.28 and D·F ≈ 99.50, and a put below D·K ≈ 88.22. The last two rows are
// inside the bounds, but their volatilities of 6 and 5.2 are too high and fall back as well.
TEST(IvKernelOne, FallsBackToAQuarter) {
  const double S = 100, K = 90, T = 0.5, r = 0.04, q = 0.01;
  const double F = S * std::exp((r - q) * T), D = std::exp(-r * T);
  struct Case {
    const char* what;
    int32_t call;
    double price, T;
  };
  const Case cases[] = {
      {"below intrinsic", 1, D * (F - K) * 0.999, T},
      {"at intrinsic", 1, D * (F - K), T},
      {"call at the bound", 1, D * F, T},
      {"call above the bound", 1, D * F * 1.01, T},
      {"put at the bound", 0, D * K, T},
      {"T = 0", 1, 12.0, 0.0},
      {"T < 0", 1, 12.0, -1.0},
      {"NaN price", 1, NAN, T},
      {"true sigma 6", 1, bsm(true, S, K, T, r, q, 6.0), T},
      {"true sigma 5.2", 0, bsm(false, S, K, T, r, q, 5.2), T},
  };
  for (const Case& c : cases) EXPECT_EQ(tn::iv_kernel_one(c.call, c.price, S, K, c.T, r, q), 0.25) << c.what;
  // NaN in the spot or the rate takes the same fallback instead of spreading into the result.
  EXPECT_EQ(tn::iv_kernel_one(1, 10.0, NAN, K, T, r, q), 0.25);
  EXPECT_EQ(tn::iv_kernel_one(1, 10.0, S, K, T, NAN, q), 0.25);
  EXPECT_NEAR(tn::iv_kernel_one(7, bsm(true, S, K, T, r, q, 0.3), S, K, T, r, q), 0.3, 1e-12);  // 7 is a call
}

// Runs the same 240 options through the batch export and the one-option kernel and compares the
// volatilities bit for bit, so a change to the arithmetic of just one of them shows up here.
TEST(IvKernelOne, SameBitsAsTheEuropeanSpotExport) {
  std::vector<double> price, S, K, T, r, q;
  std::vector<int32_t> call;
  for (int c = 0; c < 2; ++c)
    for (double k : {40.0, 80.0, 100.0, 130.0, 300.0})
      for (double t : {0.01, 0.3, 2.0})
        for (double v : {0.05, 0.3, 1.5, 4.5})
          for (double rr : {0.0, 0.05}) {
            price.push_back(bsm(c == 1, 100, k, t, rr, 0.02, v));
            S.push_back(100);
            K.push_back(k);
            T.push_back(t);
            r.push_back(rr);
            q.push_back(0.02);
            call.push_back(c);
          }
  const int64_t n = static_cast<int64_t>(price.size());
  std::vector<double> sigma(n);
  ASSERT_EQ(tn_iv_european_spot(n, price.data(), S.data(), K.data(), T.data(), r.data(), q.data(),
                                call.data(), sigma.data(), nullptr, nullptr),
            0);
  int compared = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double one = tn::iv_kernel_one(call[i], price[i], S[i], K[i], T[i], r[i], q[i]);
    // Where the batch gives NaN or a value outside (0, 5) the two cannot be compared, because the
    // one-option kernel answers such inputs with 0.25.
    if (std::isnan(sigma[i]) || !(sigma[i] > 0 && sigma[i] < 5)) continue;
    EXPECT_EQ(std::bit_cast<uint64_t>(one), std::bit_cast<uint64_t>(sigma[i])) << i;
    ++compared;
  }
  // More than 120 of the 240 rows must have been compared, or the test would pass on skipped rows.
  EXPECT_GT(compared, n / 2);
}

// Builds the arguments for one implied-volatility row. The struct is filled by position, so the
// order matters. It keeps the caller's pointers, which must stay valid while it is used. The input
// volatility and the output arrays are null because the start is returned directly.
tn::AmArgs one_row(const double* S, const double* K, const double* T, const double* r, const double* q,
                   const double* target, const int32_t* call, int32_t steps, int32_t smoothing) {
  return tn::AmArgs{S,       K,       T, r,     q, target,    nullptr, call, nullptr,
                    nullptr, nullptr, 1, steps, 0, smoothing, 2,       0,    nullptr};
}

double start_of(bool call, double S, double K, double T, double r, double q, double target,
                int32_t steps = 500, int32_t smoothing = 1) {
  const int32_t c = call ? 1 : 0;
  // Sized for the full step count, although the start runs on the fewer steps of tree_start_steps,
  // 62 for 500.
  tn::testing::PassBuffers b(steps, 1, 1);
  const tn::AmArgs a = one_row(&S, &K, &T, &r, &q, &target, &c, steps, smoothing);
  return tn::lattice::tree_iv_start_sigma(a, 0, b.rows, b.payoff);
}

// The expected values are an eighth of the steps, rounded down, at least 16 and at most n: 127 / 8
// = 15 is raised to 16, 500 / 8 gives 62, and 5 stays 5.
TEST(StartSigma, CoarseSteps) {
  for (int32_t n : {16, 17, 100, 127, 128}) EXPECT_EQ(tn::lattice::tree_start_steps(n), 16) << n;
  EXPECT_EQ(tn::lattice::tree_start_steps(500), 62);
  EXPECT_EQ(tn::lattice::tree_start_steps(100000), 12500);
  EXPECT_EQ(tn::lattice::tree_start_steps(5), 5);  // never beyond the workspace's steps
}

TEST(StartSigma, NoExerciseMeansTheEuropeanVolatility) {
  // Where no node of the coarse American pass takes its exercise value (the smoothing layer's test
  // included), the two passes agree and the start is σ_E itself.
  struct Candidate {
    bool call;
    double K, T, r, q;
  };
  // Puts with a negative rate and calls with no positive yield, where waiting to exercise costs
  // nothing.
  const Candidate candidates[] = {{false, 100, 1, -0.01, 0},
                                  {false, 90, 0.5, -0.02, 0.01},
                                  {true, 110, 1, 0.03, 0},
                                  {true, 100, 0.5, 0.0, -0.01},
                                  {false, 120, 2, -0.01, -0.005}};
  int checked = 0;
  for (const Candidate& c : candidates) {
    const double target = bsm(c.call, 100, c.K, c.T, c.r, c.q, 0.3);
    const double se = tn::lattice::tree_start_european_sigma(c.call, target, 100, c.K, c.T, c.r, c.q);
    ASSERT_GT(se, 0);
    // Starting at −1 means a count that was not written cannot be mistaken for "no node
    // exercised".
    int64_t exercised = -1;
    // 62 is the coarse step count of the 500 steps that start_of uses by default, so this pass
    // repeats the one whose exercise decisions matter.
    tn::testing::PassBuffers b(62, 1, 1);
    const tn::lattice::PassIn<1> in{100, c.K, c.T, c.r, c.q, se, se, c.call ? 1.0 : -1.0};
    tn::lattice::lattice_eval_counted<1>(in, 62, false, true, b.rows, b.payoff, &exercised);
    if (exercised != 0) continue;
    // Exact equality: with a premium of zero, σ_E must come back unchanged, not solved for a
    // second time with new rounding.
    EXPECT_EQ(start_of(c.call, 100, c.K, c.T, c.r, c.q, target), se) << c.K;
    ++checked;
  }
  EXPECT_GE(checked, 2);
}

// The start solves for σ_E, takes the coarse American minus European price at σ_E as the premium,
// subtracts it from the target and solves again.
TEST(StartSigma, PremiumRemoved) {
  // A put with early exercise: the start is the European volatility of the premium-free price, closer to
  // the American volatility than the European volatility of the American price.
  const Option put{false, 100, 110, 1, 0.06, 0, 0.25};
  const double american = tn::testing::eval_one<1>(put, 500, false, true).root[0];
  const double se = tn::lattice::tree_start_european_sigma(0, american, 100, 110, 1, 0.06, 0);
  const double s0 = start_of(false, 100, 110, 1, 0.06, 0, american);
  // The American price contains the exercise premium, and a European formula can explain that
  // extra value only by a higher volatility.
  EXPECT_GT(se, 0.25);
  EXPECT_LT(std::fabs(s0 - 0.25), std::fabs(se - 0.25));
  EXPECT_NEAR(s0, 0.25, 0.01);
}

TEST(StartSigma, FallBacks) {
  // A target whose European volatility is 10 or more: σ_E = 0.25, and the coarse lattice runs at 0.25.
  const double S = 100, K = 100, T = 1, r = 0.02, q = 0.01;
  const double huge = bsm(true, S, K, T, r, q, 12.0);
  // Zero is the "no solution" result of this function, which is why callers test for a value above
  // 0.
  EXPECT_EQ(tn::lattice::tree_start_european_sigma(1, huge, S, K, T, r, q), 0.0);
  const double premium_025 =
      tn::testing::eval_one<1>({true, S, K, T, r, q, 0.25}, 62, false, true).root[0] -
      tn::testing::eval_one<1>({true, S, K, T, r, q, 0.25}, 62, false, true, false).root[0];
  // A negative coarse premium is cut to 0 so that removing it cannot raise the target.
  const double sd =
      tn::lattice::tree_start_european_sigma(1, huge - std::max(premium_025, 0.0), S, K, T, r, q);
  EXPECT_EQ(start_of(true, S, K, T, r, q, huge), sd > 0 ? sd : 0.25);

  // A premium larger than the time value: no σ_D, so σ_E.
  const double Sp = 60, Kp = 100, Tp = 1, rp = 0.08;
  // The discounted intrinsic value is 92.31 − 60 = 32.31, so the target is 32.81. Immediate
  // exercise is worth 40, which puts the premium near 7, far above the time value of 0.5.
  // Subtracting it leaves a price below the European lower bound.
  const double target = (Kp * std::exp(-rp * Tp) - Sp) + 0.5;  // a time value of 0.5
  const double se = tn::lattice::tree_start_european_sigma(0, target, Sp, Kp, Tp, rp, 0);
  ASSERT_GT(se, 0);
  const Option coarse{false, Sp, Kp, Tp, rp, 0, se};
  const double premium = tn::testing::eval_one<1>(coarse, 62, false, true).root[0] -
                         tn::testing::eval_one<1>(coarse, 62, false, true, false).root[0];
  const double time_value = target - (Kp * std::exp(-rp * Tp) - Sp);
  // Confirms the case is really the intended one before the fallback is checked.
  ASSERT_GT(premium, time_value);
  EXPECT_EQ(start_of(false, Sp, Kp, Tp, rp, 0, target), se);
}

TEST(StartSigma, AlwaysInRange) {
  int count = 0;
  for (int c = 0; c < 2; ++c)
    for (double K : {30.0, 90.0, 100.0, 115.0, 400.0})
      for (double T : {0.003, 0.25, 1.0, 7.0})
        for (double rq : {-0.02, 0.0, 0.07})
          for (double v : {0.01, 0.2, 0.9, 3.0})
            for (double scale : {0.0, 0.5, 1.0, 1.7, 1e3}) {
              // Scale 0 uses a target of 0.001 instead of zero, and scale 1000 pushes most targets
              // far beyond any attainable price. The loop variable rq is passed as the yield; the
              // rate stays at .03.
              const double target = scale * bsm(c == 1, 100, K, T, 0.03, rq, v) + (scale == 0 ? 1e-3 : 0.0);
              // The parity of count switches smoothing. Since the innermost loop has five entries,
              // a given scale meets the opposite setting at the next volatility.
              const double s0 = start_of(c == 1, 100, K, T, 0.03, rq, target, 200, count % 2);
              // NaN fails both comparisons, so this also rejects a start that is not a number.
              EXPECT_TRUE((s0 > 0 && s0 < 10) || s0 == 0.25) << s0;
              ++count;
            }
}

}  // namespace
