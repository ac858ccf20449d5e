// Heston calibration: round trips on synthetic surfaces, the solver's edge cases, the record, and the
// solver template itself on synthetic problems that must always terminate.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "calib/lm.h"
#include "frame.h"
#include "nlohmann/json.hpp"
#include "recording.h"
#include "tarnwick.h"

namespace {

// Market data in two groups of parallel vectors: T, F, D and atm have one entry per expiry, while
// K, mkt, mat and call have one per quote. mat holds each quote's index into the expiry group and
// must stay below its size.
struct Surface {
  std::vector<double> T, F, D, atm, K, mkt;
  std::vector<int32_t> mat, call;
};

// Parameter order used throughout: initial variance, mean-reversion speed, long-run variance,
// volatility of variance, correlation. Both the true values and the start lie inside the bounds
// below.
const double kPStar[5] = {0.04, 1.5, 0.05, 0.6, -0.6};
const double kStart[5] = {0.04, 1.0, 0.05, 0.5, -0.5};
const double kLo[5] = {1e-4, 0.05, 1e-4, 0.01, -0.99};
const double kHi[5] = {1, 10, 1, 3, 0.99};

// Expected variance integrated from 0 to T: the long-run level plus the starting gap, which decays
// at speed p[1]. Here F is the product p[1] · T, not a forward, and must not be 0 because it
// divides. With kPStar and T = 1 this is 0.05 − 0.01 · 0.518 = 0.0448, a volatility of about
// 0.212.
double wbar(const double* p, double T) {
  const double F = p[1] * T;
  return T * (p[2] + (p[0] - p[2]) * (1 - std::exp(-F)) / F);
}

// The 5 x 10 surface: T 0.1 .. 2, strikes 80 .. 125, calls at and above the forward.
Surface five_by_ten(const double* p) {
  Surface s;
  s.T = {0.1, 0.25, 0.5, 1, 2};
  for (int m = 0; m < 5; ++m) {
    s.F.push_back(100 * std::exp(0.02 * s.T[m]));
    s.D.push_back(std::exp(-0.04 * s.T[m]));
    s.atm.push_back(std::sqrt(wbar(p, s.T[m]) / s.T[m]));
    for (int j = 0; j < 10; ++j) {
      s.K.push_back(80 + 5 * j);
      s.mat.push_back(m);
      // Each quote is the out-of-the-money side. At T = 2 the forward is about 104.08, so 100 is
      // quoted as a put and 105 as a call.
      s.call.push_back(s.K.back() >= s.F[m] ? 1 : 0);
    }
  }
  s.mkt.resize(s.K.size());
  // The market prices come from the library's own pricer with the same 64 nodes and atm values
  // that the fit uses by default, so the true parameters reproduce them and the cost can fall to
  // almost 0. EXPECT is used because gtest's ASSERT cannot appear in a function that returns a
  // value.
  EXPECT_EQ(tn_calib_heston_price(5, s.T.data(), s.F.data(), s.D.data(), s.atm.data(), 50, s.mat.data(),
                                  s.K.data(), s.call.data(), p, 64, s.mkt.data(), nullptr),
            0);
  return s;
}

int32_t calibrate(const Surface& s, double* p, const double* lo, const double* hi, int rounds, int max_iter,
                  double* info, int nodes = 64) {
  return tn_calib_heston(static_cast<int32_t>(s.T.size()), s.T.data(), s.F.data(), s.D.data(), s.atm.data(),
                         static_cast<int32_t>(s.K.size()), s.mat.data(), s.K.data(), s.call.data(),
                         s.mkt.data(), nullptr, p, lo, hi, nodes, rounds, max_iter, info);
}

TEST(HestonCalib, RecoversSyntheticParameters) {
  Surface s = five_by_ten(kPStar);
  // p is both the start and the result, so the start is copied in before each fit. As the tests
  // here use it, info holds iterations, evaluations, status, starting cost and final cost.
  double p[5], info[5];
  std::memcpy(p, kStart, sizeof p);
  ASSERT_EQ(calibrate(s, p, kLo, kHi, 2, 200, info), 0);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(p[k], kPStar[k], 1e-5 * std::fabs(kPStar[k])) << k;
  EXPECT_TRUE(info[2] == 2 || info[2] == 3) << info[2];
  EXPECT_LT(info[4], 1e-18);
}

// Without atm_vol the 64 nodes must carry the fit on their own: a Lorentzian peak with one node used to end
// it at the bounds with a price RMSE of 0.05-0.15.
TEST(HestonCalib, RecoversSyntheticParametersWithoutControlVariate) {
  Surface s = five_by_ten(kPStar);
  ASSERT_EQ(tn_calib_heston_price(5, s.T.data(), s.F.data(), s.D.data(), nullptr, 50, s.mat.data(),
                                  s.K.data(), s.call.data(), kPStar, 64, s.mkt.data(), nullptr),
            0);
  // A second start well away from the truth, with doubled reversion speed and volatility of
  // variance and a correlation of the wrong sign.
  const double far_start[5] = {0.09, 3.0, 0.02, 1.2, 0.2};
  for (const double* start : {kStart, far_start}) {
    double p[5], info[5];
    std::memcpy(p, start, sizeof p);
    ASSERT_EQ(tn_calib_heston(5, s.T.data(), s.F.data(), s.D.data(), nullptr, 50, s.mat.data(), s.K.data(),
                              s.call.data(), s.mkt.data(), nullptr, p, kLo, kHi, 64, 3, 200, info),
              0);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(p[k], kPStar[k], 1e-5 * std::fabs(kPStar[k])) << k;
    // The rounds' contexts place their nodes for their own parameters, so the fit ends at the quadrature's
    // accuracy: a price RMSE below 1e-7.
    EXPECT_LT(std::sqrt(2 * info[4] / 50), 1e-7);
  }
}

TEST(HestonCalib, HostedExampleChain) {
  const double pstar[5] = {0.05, 2.0, 0.04, 0.7, -0.7};
  Surface s;
  s.T = {0.25, 0.5, 1};
  s.F = {100.5, 101, 102};
  for (double T : s.T) s.D.push_back(std::exp(-0.04 * T));
  // These volatilities are flat and not derived from pstar. Pricing and fit receive the same
  // values, so the round trip must still recover the parameters. All quotes are calls here,
  // including those in the money.
  s.atm = {0.18, 0.18, 0.18};
  for (int m = 0; m < 3; ++m)
    for (int j = 0; j < 9; ++j) {
      s.K.push_back(85 + 3.75 * j);
      s.mat.push_back(m);
      s.call.push_back(1);
    }
  s.mkt.resize(27);
  ASSERT_EQ(tn_calib_heston_price(3, s.T.data(), s.F.data(), s.D.data(), s.atm.data(), 27, s.mat.data(),
                                  s.K.data(), s.call.data(), pstar, 64, s.mkt.data(), nullptr),
            0);
  double p[5] = {0.04, 1.0, 0.05, 0.5, -0.5}, info[5];
  ASSERT_EQ(calibrate(s, p, kLo, kHi, 2, 200, info), 0);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(p[k], pstar[k], 1e-5 * std::fabs(pstar[k])) << k;
  EXPECT_TRUE(info[2] == 2 || info[2] == 3) << info[2];
}

TEST(HestonCalib, EdgeCases) {
  Surface s = five_by_ten(kStart);
  double p[5], info[5];
  // Market prices made at the start with the same nodes and atm_vol: zero gradient at once.
  std::memcpy(p, kStart, sizeof p);
  Surface at_start = s;
  ASSERT_EQ(tn_calib_heston_price(5, s.T.data(), s.F.data(), s.D.data(), s.atm.data(), 50, s.mat.data(),
                                  s.K.data(), s.call.data(), kStart, 64, at_start.mkt.data(), nullptr),
            0);
  ASSERT_EQ(calibrate(at_start, p, kLo, kHi, 1, 100, info), 0);
  EXPECT_EQ(std::vector<double>(info, info + 5), (std::vector<double>{0, 1, 1, 0, 0}));

  Surface target = five_by_ten(kPStar);
  // max_iter 0: one evaluation, the start projected.
  double wide_p[5] = {0.04, 20.0, 0.05, 0.5, -0.5};
  ASSERT_EQ(calibrate(target, wide_p, kLo, kHi, 1, 0, info), 0);
  // The speed of 20 lies above its bound of 10 and must come back as 10 even though no iteration
  // ran. Status 0 goes with the exhausted iteration limit, and with a single evaluation the
  // starting and final costs are the same number.
  EXPECT_EQ(wide_p[1], 10.0);
  EXPECT_EQ(info[0], 0);
  EXPECT_EQ(info[1], 1);
  EXPECT_EQ(info[2], 0);
  EXPECT_EQ(info[3], info[4]);
  // hi of xi = 0: unusable start every round.
  double hi0[5];
  std::memcpy(hi0, kHi, sizeof hi0);
  hi0[3] = 0;
  double lo0[5];
  std::memcpy(lo0, kLo, sizeof lo0);
  // Both bounds at 0 pin the volatility of variance to 0, whatever the start. The call itself
  // still returns 0; the failure shows only as status -2 in info, with no evaluation counted in
  // either round.
  lo0[3] = 0;
  std::memcpy(p, kStart, sizeof p);
  ASSERT_EQ(calibrate(target, p, lo0, hi0, 2, 50, info), 0);
  EXPECT_EQ(std::vector<double>(info, info + 5), (std::vector<double>{0, 0, -2, 0, 0}));
  // lo = hi freezes a component.
  double lof[5], hif[5];
  std::memcpy(lof, kLo, sizeof lof);
  std::memcpy(hif, kHi, sizeof hif);
  // The start value 0.05 is moved to 0.06 by the projection and must then stay there exactly while
  // the other four parameters move.
  lof[2] = hif[2] = 0.06;
  std::memcpy(p, kStart, sizeof p);
  ASSERT_EQ(calibrate(target, p, lof, hif, 1, 30, info), 0);
  EXPECT_EQ(p[2], 0.06);
  // Rounds sum iterations and evaluations.
  double one[5], three[5], pa[5], pb[5];
  // pa is carried through three one-round calls and compared with one three-round call from the
  // same start. Exact equality means a round hands nothing but the parameters to the next one.
  std::memcpy(pa, kStart, sizeof pa);
  ASSERT_EQ(calibrate(target, pa, kLo, kHi, 1, 3, one), 0);
  double sum_it = one[0], sum_ev = one[1];
  for (int r = 0; r < 2; ++r) {
    ASSERT_EQ(calibrate(target, pa, kLo, kHi, 1, 3, one), 0);
    sum_it += one[0];
    sum_ev += one[1];
  }
  std::memcpy(pb, kStart, sizeof pb);
  ASSERT_EQ(calibrate(target, pb, kLo, kHi, 3, 3, three), 0);
  EXPECT_EQ(three[0], sum_it);
  EXPECT_EQ(three[1], sum_ev);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(pa[k], pb[k]);
}

TEST(HestonCalib, ErrorsAndRecord) {
  Surface s = five_by_ten(kPStar);
  double p[5], info[5];
  std::memcpy(p, kStart, sizeof p);
  EXPECT_EQ(calibrate(s, p, kLo, kHi, 0, 10, info), -2);
  EXPECT_STREQ(tn_last_error(), "tn_calib_heston: bad argument");
  EXPECT_EQ(calibrate(s, p, kLo, kHi, 1, 10, info, 4097), -2);
  Surface bad = s;
  bad.mat[3] = 5;
  EXPECT_EQ(calibrate(bad, p, kLo, kHi, 1, 10, info), -2);
  EXPECT_STREQ(tn_last_error(), "tn_calib_heston: mat_idx out of range");

  tn::recording_start();
  std::memcpy(p, kStart, sizeof p);
  // The call is made with a negative max_iter and a NULL info on purpose: the record must keep -5
  // as it was passed and still list an info output of length 5.
  ASSERT_EQ(calibrate(s, p, kLo, kHi, 1, -5, nullptr), 0);
  const tn::RecordingResult rec = tn::recording_take();
  const nlohmann::json j = nlohmann::json::parse("[" + rec.calls + "]");
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["function"], "calib_heston");
  const std::string params = j[0]["params"].dump();
  EXPECT_NE(params.find("\"max_iter\":-5.0"), std::string::npos) << params;
  // Searches the raw text, because parsing would lose how the numbers are written, such as
  // 64.000000 or 1e-3.
  EXPECT_NE(
      rec.calls.find("\"nodes\":64.000000,\"rounds\":1.000000,\"max_iter\":-5.000000,\"ftol\":1e-12,"
                     "\"xtol\":1e-10,\"tau\":1e-3,\"trunc_c\":36,\"trunc_cap\":3000,\"trunc_gauss\":72"),
      std::string::npos)
      << rec.calls;
  bool has_info = false;
  for (const auto& o : j[0]["outputs"])
    if (o["name"] == "info") has_info = o["len"] == 5;
  EXPECT_TRUE(has_info) << j[0].dump();
}

TEST(HestonCalib, AllocationFailureInEveryRound) {
  Surface s = five_by_ten(kPStar);
  double p[5], info[5];
  // k moves the failing allocation one step later on each pass until a whole calibration gets
  // through. Every earlier pass must return -4 with its message. The parameters are reset each
  // time, since p is also an output.
  for (int64_t k = 0;; ++k) {
    std::memcpy(p, kStart, sizeof p);
    tn::testing::fail_allocations_after(k);
    const int32_t rc = calibrate(s, p, kLo, kHi, 2, 3, info);
    // Failure injection is switched off before any assertion runs, because gtest allocates memory
    // itself.
    tn::testing::fail_allocations_after(-1);
    if (rc == 0) break;
    ASSERT_EQ(rc, -4);
    EXPECT_STREQ(tn_last_error(), "tn_calib_heston: allocation failed");
    ASSERT_LT(k, 200);
  }
}

// ---- the solver template on synthetic problems -------------------------------------------------------
struct Synthetic {
  int mode;
  int calls = 0;
};

// Writes residuals and a row-major 3 × 2 Jacobian, then distorts them according to the mode. The
// call counter separates the evaluation at the start (1) from later trials, which is how modes 2
// to 4 leave the start usable.
bool synthetic_eval(void* ctx, const double* p, double* r, double* J) noexcept {
  Synthetic* s = static_cast<Synthetic*>(ctx);
  ++s->calls;
  // Linear residuals r = A p - b with A = [[1, 2], [3, 4], [5, 7]], b = (1, 2, 3).
  const double A[3][2] = {{1, 2}, {3, 4}, {5, 7}};
  const double b[3] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) {
    r[i] = A[i][0] * p[0] + A[i][1] * p[1] - b[i];
    J[2 * i] = A[i][0];
    J[2 * i + 1] = A[i][1];
  }
  switch (s->mode) {
    case 1:  // NaN Jacobian entry everywhere
      J[0] = std::nan("");
      break;
    case 2:  // NaN Jacobian entry at every trial
      if (s->calls > 1) J[1] = std::nan("");
      break;
    case 3:  // every trial worse than the start
      if (s->calls > 1) r[0] = 1e10;
      break;
    case 4:  // accepted steps with a vanishing cost scale, then rejection
      // Scaling by 2^-500 puts squared terms near 2^-1000, close to the bottom of the normal
      // range. From the fourth call on, a residual of 1e300 overflows when squared, so those
      // trials cannot look better.
      for (int i = 0; i < 3; ++i) {
        r[i] = r[i] * std::ldexp(1.0, -500);
        J[2 * i] *= std::ldexp(1.0, -500);
        J[2 * i + 1] *= std::ldexp(1.0, -500);
      }
      if (s->calls > 3) r[0] = 1e300;
      break;
    default:
      break;
  }
  return true;
}

TEST(LmSolver, AlwaysTerminates) {
  struct Case {
    int mode;
    double status;
  } cases[] = {{1, -2}, {2, -3}, {3, -3}, {4, -3}};
  // A trial that is always rejected shrinks the step until it is below xtol or the damping passes its cap.
  for (const Case& c : cases) {
    Synthetic s{c.mode};
    tn::calib::LmProblem pr{2, 3, &s, synthetic_eval};
    double p[2] = {0, 0};
    const double lo[2] = {-10, -10}, hi[2] = {10, 10};
    std::vector<double> work(2 * 3 * 3);
    const auto t0 = std::chrono::steady_clock::now();
    const tn::calib::CalibInfo info = tn::calib::lm_solve<2>(pr, p, lo, hi, 1000, 1e-12, 1e-10, work.data());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    // Only the mode with an unusable start has one fixed status. For the others any of three
    // endings is accepted, since what matters is that the solver stops well before the time limit.
    if (c.mode != 1) {
      EXPECT_TRUE(info.status == -3 || info.status == 3 || info.status == 2) << info.status;
    } else {
      EXPECT_EQ(info.status, c.status) << "mode " << c.mode;
    }
  }
}

TEST(LmSolver, LinearProblemInOneStep) {
  Synthetic s{0};
  tn::calib::LmProblem pr{2, 3, &s, synthetic_eval};
  double p[2] = {0, 0};
  const double lo[2] = {-10, -10}, hi[2] = {10, 10};
  std::vector<double> work(18);
  const tn::calib::CalibInfo info = tn::calib::lm_solve<2>(pr, p, lo, hi, 100, 1e-12, 1e-10, work.data());
  // Least-squares solution of the normal equations: (A'A) p = A'b.
  const double a = 35, b = 49, d = 69, g0 = 22, g1 = 31;  // A'A = [[35, 49], [49, 69]], A'b = (22, 31)
  // The determinant is 35 · 69 − 49² = 14, giving p = (−1/14, 0.5). That lies well inside the
  // bounds of ±10, so the projection does not affect the solution.
  const double det = a * d - b * b;
  EXPECT_NEAR(p[0], (d * g0 - b * g1) / det, 1e-9);
  EXPECT_NEAR(p[1], (a * g1 - b * g0) / det, 1e-9);
  EXPECT_TRUE(info.status == 2 || info.status == 3) << info.status;
}

}  // namespace
