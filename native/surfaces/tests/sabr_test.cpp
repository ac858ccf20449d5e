// SABR smiles against the expansion written here in long double, the Jacobian against differences, and
// the per-maturity fits with their edge cases and records.
#include "calib/sabr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame.h"
#include "nlohmann/json.hpp"
#include "recording.h"
#include "tarnwick.h"

namespace {

// Checks SABR vols, their Jacobian and the per-maturity fits against independent calculations. The
// vol tests compare with the long double expansion below, a closed form at the money, and central
// differences. The fit tests price a chain from known parameters through tn_calib_sabr_vols, then
// ask tn_calib_sabr to recover them from another start. Parameters travel as alpha, rho, nu
// triples, one per maturity, and info as rows of five: the second entry counts evaluations, the
// third is the status, the last two are the initial and final cost. The remaining tests cover
// skipped maturities, error precedence, call records and failed allocations.
long double ref_vol(int formula, long double F, long double K, long double T, long double b, long double a,
                    long double r, long double n) {
  const long double B = 1 - b;
  const long double FK = std::pow(F * K, B / 2);
  const long double L = std::log(F / K);
  // The power difference divided by B tends to log(F / K) as B goes to 0, where it would become 0
  // / 0. The other branch gives that limit, since FK is 1 there.
  const long double z =
      formula == 1 && B > 1e-12L ? n / a * (std::pow(F, B) - std::pow(K, B)) / B : n / a * FK * L;
  // At K = F both z and x are 0 and the ratio z / x is undefined, so callers must keep K away from
  // F. The at-the-money test uses a closed form for this reason.
  const long double x = std::log((std::sqrt(1 - 2 * r * z + z * z) + z - r) / (1 - r));
  const long double corr =
      1 + T * (B * B / 24 * a * a / (FK * FK) + r * b * n * a / (4 * FK) + (2 - 3 * r * r) / 24 * n * n);
  if (formula == 1) return n * L / x * corr;
  const long double den = FK * (1 + B * B / 24 * L * L + B * B * B * B / 1920 * L * L * L * L);
  return a / den * (z / x) * corr;
}

TEST(SabrVols, FormulasAgainstLongDoubleExpansion) {
  const double F = 100;
  double worst0 = 0, worst1 = 0;
  for (double beta : {0.0, 0.5, 1.0})
    for (double rho : {-0.7, 0.0, 0.5})
      for (double nu : {0.2, 1.5})
        for (double kf : {0.5, 0.7, 0.9, 1.1, 1.5, 2.0})
          for (double T : {0.1, 2.0}) {
            // Scales alpha so that the vol level stays near 0.3 for each beta: with F = 100 alpha
            // is 30, 3 and 0.3 for beta 0, 0.5 and 1.
            const double alpha = 0.3 * std::pow(F, 1 - beta);
            for (int formula : {0, 1}) {
              const tn::calib::SabrVol v =
                  tn::calib::sabr_vol_jac(formula, F, F * kf, T, beta, alpha, rho, nu);
              // F * kf is rounded to double before it is widened, so both sides see the same
              // strike and the error measures the formula alone.
              const long double ref = ref_vol(formula, F, F * kf, T, beta, alpha, rho, nu);
              const double err = static_cast<double>(std::fabs((v.vol - ref) / ref));
              (formula == 0 ? worst0 : worst1) = std::max(formula == 0 ? worst0 : worst1, err);
            }
          }
  EXPECT_LT(worst0, 1e-12);
  EXPECT_LT(worst1, 1e-12);
}

TEST(SabrVols, AtTheMoneyAndBetaOne) {
  const double F = 80, T = 1.5, beta = 0.5, alpha = 2.0, rho = -0.3, nu = 0.8;
  const double B = 1 - beta;
  const double Fb = std::pow(F, B);
  // The time correction at K = F, where FK reduces to F^B and the log-moneyness terms vanish. The
  // vol is then alpha / F^B times this factor, for both formulas.
  const double corr = 1 + T * (B * B / 24 * alpha * alpha / (Fb * Fb) + rho * beta * nu * alpha / (4 * Fb) +
                               (2 - 3 * rho * rho) / 24 * nu * nu);
  for (int formula : {0, 1}) {
    const double atm = tn::calib::sabr_vol_jac(formula, F, F, T, beta, alpha, rho, nu).vol;
    EXPECT_NEAR(atm, alpha * corr / Fb, 1e-14) << formula;
    // A strike one part in 1e9 away from F makes z and x tiny, where a plain evaluation loses
    // digits by cancellation. The looser bound leaves room for the smile's real slope over that
    // distance.
    const double near = tn::calib::sabr_vol_jac(formula, F, F * (1 + 1e-9), T, beta, alpha, rho, nu).vol;
    EXPECT_NEAR(near, alpha * corr / Fb, 1e-9) << formula;
  }
  // With beta 1, B is 0, so FK and the denominator are 1 and z is nu / alpha * log(F / K) in both
  // formulas. They reduce to the same expression and may differ only by rounding.
  for (double kf : {0.6, 0.95, 1.3}) {
    const double a = tn::calib::sabr_vol_jac(0, F, F * kf, T, 1.0, 0.25, rho, nu).vol;
    const double b = tn::calib::sabr_vol_jac(1, F, F * kf, T, 1.0, 0.25, rho, nu).vol;
    EXPECT_NEAR(a, b, 1e-15 * a);
  }
}

TEST(SabrVols, JacobianAgainstCentralDifferences) {
  const double F = 100, T = 1.0, beta = 0.7;
  const double p[3] = {0.6, -0.4, 0.9};
  for (int formula : {0, 1})
    for (double K : {70.0, 95.0, 100.0, 130.0}) {
      const tn::calib::SabrVol v = tn::calib::sabr_vol_jac(formula, F, K, T, beta, p[0], p[1], p[2]);
      const double d[3] = {v.d_alpha, v.d_rho, v.d_nu};
      for (int k = 0; k < 3; ++k) {
        double up[3] = {p[0], p[1], p[2]}, dn[3] = {p[0], p[1], p[2]};
        // The step is relative to the parameter, which works because none of the three is 0. For
        // alpha 0.6 it is 6e-7.
        const double h = 1e-6 * std::fabs(p[k]);
        up[k] += h;
        dn[k] -= h;
        const double fd = (tn::calib::sabr_vol_jac(formula, F, K, T, beta, up[0], up[1], up[2]).vol -
                           tn::calib::sabr_vol_jac(formula, F, K, T, beta, dn[0], dn[1], dn[2]).vol) /
                          (2 * h);
        // The tolerance is absolute for small derivatives and relative once the difference
        // quotient exceeds 1 in size.
        EXPECT_NEAR(d[k], fd, 1e-7 * std::max(1.0, std::fabs(fd))) << formula << " K " << K << " p" << k;
      }
    }
}

// T and F have one entry per maturity; K, iv and mat have one per option, with mat giving the
// option's maturity index. Options of one maturity must be adjacent.
struct Chain {
  std::vector<double> T, F, K, iv;
  std::vector<int32_t> mat;
};

// Builds a chain whose vols come exactly from truth, so a fit can reach a cost near zero. truth
// holds three values per maturity, and per must be at least 2 because the strike spacing divides
// by per - 1.
Chain synthetic(const std::vector<double>& truth, double beta, int formula, int per = 10) {
  Chain c;
  const int nmat = static_cast<int>(truth.size() / 3);
  for (int m = 0; m < nmat; ++m) {
    c.T.push_back(0.25 * (m + 1));
    c.F.push_back(100 + m);
    for (int j = 0; j < per; ++j) {
      // Strikes run evenly from 0.8 to 1.2 times the forward; with per = 5 the factors are 0.8,
      // 0.9, 1.0, 1.1 and 1.2.
      c.K.push_back(c.F[m] * (0.8 + 0.4 * j / (per - 1)));
      c.mat.push_back(m);
    }
  }
  // The output must have its full size before the call, which writes through the raw pointer.
  c.iv.resize(c.K.size());
  EXPECT_EQ(tn_calib_sabr_vols(nmat, c.T.data(), c.F.data(), static_cast<int32_t>(c.K.size()), c.mat.data(),
                               c.K.data(), formula, truth.data(), beta, c.iv.data(), nullptr),
            0);
  return c;
}

// Bounds in the order alpha, rho, nu. rho stops short of -1 and 1, where the expansion's 1 - rho
// or its square root degenerates.
const double kLo[3] = {1e-4, -0.999, 1e-4}, kHi[3] = {100, 0.999, 10};

// Fits without weights. p carries the starts in and the results out, and info may be NULL or must
// hold five doubles per maturity.
int32_t fit(const Chain& c, std::vector<double>& p, double beta, int formula, int max_iter, double* info) {
  return tn_calib_sabr(static_cast<int32_t>(c.T.size()), c.T.data(), c.F.data(),
                       static_cast<int32_t>(c.K.size()), c.mat.data(), c.K.data(), c.iv.data(), nullptr, beta,
                       formula, p.data(), kLo, kHi, max_iter, info);
}

TEST(SabrFit, RecoversSyntheticParameters) {
  // Five unrelated triples, so a result written to the wrong maturity's slot would show up.
  const std::vector<double> truth = {2.0, -0.3, 0.6,  2.2, -0.5, 0.4, 1.8, 0.1,
                                     0.9, 2.5,  -0.7, 0.5, 2.1,  0.3, 1.2};
  for (int formula : {0, 1}) {
    Chain c = synthetic(truth, 0.5, formula);
    std::vector<double> p(15);
    for (int m = 0; m < 5; ++m) {
      p[3 * m] = 1.5;
      p[3 * m + 1] = 0.0;
      p[3 * m + 2] = 0.5;
    }
    std::vector<double> info(25);
    ASSERT_EQ(fit(c, p, 0.5, formula, 200, info.data()), 0);
    for (int k = 0; k < 15; ++k) EXPECT_NEAR(p[k], truth[k], 1e-6 * std::max(1.0, std::fabs(truth[k]))) << k;
    // 2 and 3 are the converged statuses when the first start was enough.
    for (int m = 0; m < 5; ++m) EXPECT_TRUE(info[5 * m + 2] == 2 || info[5 * m + 2] == 3) << info[5 * m + 2];
  }
}

TEST(SabrFit, FurtherStartsLeaveALocalMinimum) {
  // beta 0.5, T 2, truth (3, -0.7, 1.5): from (2.1, 0, 0.5) the first start stops converged in a local
  // minimum near (6.1, -0.82, 3.6) with a vol RMSE of 1.4e-2; a start with alpha at the at-the-money level
  // reaches the truth.
  struct Case {
    double lo, hi;  // K/F range
    int strikes, formula;
  } cases[] = {{0.5, 1.5, 11, 0}, {0.5, 1.5, 11, 1}, {0.6, 1.4, 21, 0}, {0.6, 1.4, 21, 1}};
  for (const Case& k : cases) {
    Chain c;
    c.T = {2.0};
    c.F = {100};
    for (int j = 0; j < k.strikes; ++j) {
      // With 11 strikes from 0.5 to 1.5 the spacing is 10 on a forward of 100.
      c.K.push_back(100 * (k.lo + (k.hi - k.lo) * j / (k.strikes - 1)));
      c.mat.push_back(0);
    }
    const std::vector<double> truth = {3.0, -0.7, 1.5};
    c.iv.resize(c.K.size());
    ASSERT_EQ(tn_calib_sabr_vols(1, c.T.data(), c.F.data(), k.strikes, c.mat.data(), c.K.data(), k.formula,
                                 truth.data(), 0.5, c.iv.data(), nullptr),
              0);
    std::vector<double> p = {2.1, 0.0, 0.5}, info(5);
    ASSERT_EQ(fit(c, p, 0.5, k.formula, 200, info.data()), 0);
    // The final cost is half the sum of squared residuals, so doubling it and dividing by the
    // strike count gives the mean square.
    const double rmse = std::sqrt(2 * info[4] / k.strikes);
    EXPECT_LE(rmse, 1e-8) << k.lo << " " << k.strikes << " formula " << k.formula;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], truth[i], 1e-6) << i;
    EXPECT_TRUE(info[2] == 32 || info[2] == 33) << info[2];  // converged, three further starts tried
    // The initial cost is the caller's start's; its evaluations are counted with the others'.
    std::vector<double> p1 = {2.1, 0.0, 0.5}, once(5);
    // With max_iter 0 the solver just evaluates the given start, which yields the cost to compare
    // with.
    ASSERT_EQ(fit(c, p1, 0.5, k.formula, 0, once.data()), 0);
    EXPECT_EQ(info[3], once[3]);
    // Four starts were tried and each needs at least one evaluation, so a total above 4 shows that
    // the counts are added together.
    EXPECT_GT(info[1], 4);
  }
  // A first start that converges keeps its row as it was: one start, a one-digit status.
  Chain c = synthetic({2.0, -0.3, 0.6}, 0.5, 0);
  std::vector<double> p = {1.5, 0.0, 0.5}, info(5);
  ASSERT_EQ(fit(c, p, 0.5, 0, 200, info.data()), 0);
  EXPECT_TRUE(info[2] == 2 || info[2] == 3) << info[2];
}

TEST(SabrFit, EdgeCases) {
  const std::vector<double> truth = {2.0, -0.3, 0.6, 2.2, -0.5, 0.4, 1.8, 0.1, 0.9};
  Chain c = synthetic(truth, 0.5, 0);
  std::vector<double> info(15);
  // An alpha <= 0 start fails only its own maturity.
  std::vector<double> p = {1.5, 0.0, 0.5, -1.0, 0.0, 0.5, 1.5, 0.0, 0.5};
  // A negative lower bound for alpha is needed here. With kLo the start -1 would be clamped to
  // 1e-4 and become valid.
  const double lo_neg[3] = {-5, -0.999, 1e-4};
  ASSERT_EQ(tn_calib_sabr(3, c.T.data(), c.F.data(), 30, c.mat.data(), c.K.data(), c.iv.data(), nullptr, 0.5,
                          0, p.data(), lo_neg, kHi, 100, info.data()),
            0);
  // The row of the failed maturity has status -2 and zeros elsewhere, while the call as a whole
  // returns 0.
  EXPECT_EQ(std::vector<double>(info.begin() + 5, info.begin() + 10), (std::vector<double>{0, 0, -2, 0, 0}));
  EXPECT_TRUE(info[2] == 2 || info[2] == 3);
  EXPECT_TRUE(info[12] == 2 || info[12] == 3);
  // max_iter 0: the clamped start and {0, 1, 0, c, c}.
  p = {200.0, 0.0, 0.5, 1.5, 0.0, 0.5, 1.5, 0.0, 0.5};
  ASSERT_EQ(fit(c, p, 0.5, 0, 0, info.data()), 0);
  EXPECT_EQ(p[0], 100.0);
  EXPECT_EQ(info[0], 0);
  EXPECT_EQ(info[1], 1);
  EXPECT_EQ(info[2], 0);
  EXPECT_EQ(info[3], info[4]);
  // {0, 0, 2, 2} with nmat 3: maturity 1 has no options; a two-option maturity is skipped as well.
  Chain g;
  g.T = {0.5, 1.0, 1.5};
  g.F = {100, 100, 100};
  g.K = {90, 110, 95, 105};
  g.mat = {0, 0, 2, 2};
  g.iv = {0.2, 0.2, 0.2, 0.2};
  std::vector<double> gp = {1.5, 0.0, 0.5, 1.5, 0.0, 0.5, 1.5, 0.0, 0.5};
  // A copy to show that skipped maturities leave their parameters untouched, to the bit.
  const std::vector<double> before = gp;
  std::vector<double> vol(4);
  EXPECT_EQ(tn_calib_sabr_vols(3, g.T.data(), g.F.data(), 4, g.mat.data(), g.K.data(), 0, gp.data(), 0.5,
                               vol.data(), nullptr),
            0);
  ASSERT_EQ(fit(g, gp, 0.5, 0, 50, info.data()), 0);
  EXPECT_EQ(gp, before);
  // info still held the previous fit's numbers, so zeros here mean that the skipped rows are
  // written and not merely left alone. Two options are fewer than the three parameters.
  EXPECT_EQ(info, std::vector<double>(15, 0.0));
}

TEST(SabrFit, ErrorsInOrder) {
  Chain c;
  c.T = {1, 2};
  c.F = {100, 100};
  c.K = {90, 100, 110, 120};
  c.iv = {0.2, 0.2, 0.2, 0.2};
  std::vector<double> p(9, 0.5), vol(4);
  // Maturity 0 appears again after 1, which breaks the grouping although each index is in range.
  const int32_t ungrouped[4] = {0, 0, 1, 0};
  EXPECT_EQ(tn_calib_sabr_vols(3, c.T.data(), c.F.data(), 4, ungrouped, c.K.data(), 0, p.data(), 0.5,
                               vol.data(), nullptr),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_calib_sabr_vols: options must be grouped by mat_idx");
  const int32_t out_of_range[4] = {0, 0, 3, 3};
  EXPECT_EQ(tn_calib_sabr_vols(2, c.T.data(), c.F.data(), 4, out_of_range, c.K.data(), 0, p.data(), 0.5,
                               vol.data(), nullptr),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_calib_sabr_vols: mat_idx out of range");
  EXPECT_EQ(tn_calib_sabr(2, c.T.data(), c.F.data(), 4, out_of_range, c.K.data(), c.iv.data(), nullptr, 0.5,
                          0, p.data(), kLo, kHi, 10, nullptr),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_calib_sabr: mat_idx out of range");
  // Formula 2 is invalid and the options are ungrouped as well; the message shows that the scalar
  // arguments are checked first.
  EXPECT_EQ(tn_calib_sabr_vols(2, c.T.data(), c.F.data(), 4, ungrouped, c.K.data(), 2, p.data(), 0.5,
                               vol.data(), nullptr),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_calib_sabr_vols: bad argument");
  EXPECT_EQ(tn_calib_sabr(2, c.T.data(), c.F.data(), 4, ungrouped, c.K.data(), c.iv.data(), nullptr, 0.5, -1,
                          p.data(), kLo, kHi, 10, nullptr),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_calib_sabr: bad argument");
}

TEST(SabrFit, Records) {
  const std::vector<double> truth = {2.0, -0.3, 0.6};
  Chain c = synthetic(truth, 0.5, 0, 5);
  std::vector<double> p = {1.5, 0.0, 0.5}, vol(5);
  tn::recording_start();
  // The vols call accepts a NaN beta and returns 0; the record then carries null for it.
  ASSERT_EQ(tn_calib_sabr_vols(1, c.T.data(), c.F.data(), 5, c.mat.data(), c.K.data(), 0, p.data(),
                               std::nan(""), vol.data(), nullptr),
            0);
  ASSERT_EQ(fit(c, p, 0.5, 0, 20, nullptr), 0);
  const tn::RecordingResult rec = tn::recording_take();
  const nlohmann::json j = nlohmann::json::parse("[" + rec.calls + "]");
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["function"], "calib_sabr_vols");
  EXPECT_TRUE(j[0]["params"]["beta"].is_null());
  EXPECT_EQ(j[1]["function"], "calib_sabr");
  // The raw text is searched because parsing would lose what is checked here: the order of the
  // keys, which nlohmann::json sorts, and the number formats. The tolerances ftol and xtol are
  // recorded although the caller does not pass them.
  EXPECT_NE(rec.calls.find("\"beta\":0.500000,\"formula\":0.000000,\"max_iter\":20.000000,\"ftol\":1e-12,"
                           "\"xtol\":1e-10"),
            std::string::npos);
  for (const auto& o : j[0]["outputs"]) {
    if (o["name"] == "jac") {
      EXPECT_EQ(o["len"], 0);
    }
  }
  // info was passed as NULL, yet its recorded length is 5, one row for the single maturity. The
  // omitted jac above has length 0 instead.
  for (const auto& o : j[1]["outputs"]) {
    if (o["name"] == "info") {
      EXPECT_EQ(o["len"], 5);
    }
  }
}

TEST(SabrFit, AllocationFailures) {
  const std::vector<double> truth = {2.0, -0.3, 0.6, 2.2, -0.5, 0.4};
  Chain c = synthetic(truth, 0.5, 0, 5);
  std::vector<double> vol(c.K.size());
  // Lets k allocations succeed and fails the next one, with k growing until the call gets through,
  // so each allocation point on the way is tried in turn.
  for (int64_t k = 0;; ++k) {
    tn::testing::fail_allocations_after(k);
    const int32_t rc =
        tn_calib_sabr_vols(2, c.T.data(), c.F.data(), static_cast<int32_t>(c.K.size()), c.mat.data(),
                           c.K.data(), 0, truth.data(), 0.5, vol.data(), nullptr);
    // Switched off before anything else runs, since the assertions and their messages allocate
    // too.
    tn::testing::fail_allocations_after(-1);
    if (rc == 0) break;
    ASSERT_EQ(rc, -4);
    EXPECT_STREQ(tn_last_error(), "tn_calib_sabr_vols: allocation failed");
    // Ends the loop if the call never succeeds.
    ASSERT_LT(k, 50);
  }
  for (int64_t k = 0;; ++k) {
    // Fresh starts for every round, because fit writes its results into p. The vector is built
    // before the failure is armed so that its own allocation does not count.
    std::vector<double> p = {1.5, 0.0, 0.5, 1.5, 0.0, 0.5};
    tn::testing::fail_allocations_after(k);
    const int32_t rc = fit(c, p, 0.5, 0, 20, nullptr);
    tn::testing::fail_allocations_after(-1);
    if (rc == 0) break;
    ASSERT_EQ(rc, -4);
    EXPECT_STREQ(tn_last_error(), "tn_calib_sabr: allocation failed");
    ASSERT_LT(k, 50);
  }
}

}  // namespace
