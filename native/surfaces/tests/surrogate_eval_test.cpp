// Surrogate evaluation: zero-weight models equal their analytic baselines; pattern-weight models equal a
// long-double forward pass; Jacobians and Greeks against differences; the grid, curve and point rules;
// the block plan, the kernel choice and the records.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "frame.h"
#include "nlohmann/json.hpp"
#include "recording.h"
#include "surrogate/net.h"
#include "surrogate_ref.h"
#include "tarnwick.h"
#include "tnsur_writer.h"

namespace {

using tn::testing::ld;
using tn::tnsur::Spec;

// Loads small surrogate models from bytes built in memory and checks the volatilities and
// Jacobians they return. Each test builds a spec of one kind, fills it with zero or pattern
// weights, and calls the C functions through the handle that Model owns and frees. Zero weights
// leave just the analytic baseline, while pattern weights are checked against a long-double
// forward pass or central differences. Later tests compare exact bits across batch sizes, thread
// counts and kernels, then cover recording and failed allocations.
struct Model {
  Spec spec;
  tn_surrogate* m = nullptr;
  Model(int kind, tn::tnsur::Weights w, double ys = 0.01) {
    spec = tn::tnsur::default_spec(kind);
    spec.ys = ys;
    tn::tnsur::fill(spec, w);
    const std::vector<uint8_t> b = tn::tnsur::write(spec);
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function and
    // cannot be used in a constructor. After a failed load the test still runs on, so the message
    // carries tn_last_error().
    EXPECT_EQ(tn_surrogate_load_mem(b.data(), static_cast<int64_t>(b.size()), &m), 0) << tn_last_error();
  }
  ~Model() { tn_surrogate_free(m); }
};

// Passes when the error is within the larger of the two tolerances. With rel 1e-13 and abs_tol
// 1e-15 the relative part rules above |want| = 0.01: at 0.2 it allows 2e-14. A NaN in got fails,
// since comparing with NaN is false.
void expect_rel(double got, ld want, double rel, double abs_tol, const std::string& what) {
  EXPECT_LE(std::fabs(static_cast<ld>(got) - want), std::max<ld>(rel * std::fabs(want), abs_tol))
      << what << " got " << got << " want " << static_cast<double>(want);
}

// Root of the mean variance up to T when variance decays from v0 to theta at rate kappa. For 0.04,
// 1.5, 0.05 and T = 0.7, F is 1.05, the mean variance about 0.0438 and the result about 0.2093.
// kappa * T must not be zero, as F is a divisor.
ld heston_base_ld(ld v0, ld kappa, ld theta, ld T) {
  const ld F = kappa * T;
  return std::sqrt(theta + (v0 - theta) * (1 - std::exp(-F)) / F);
}

// Order: v0, kappa, theta, xi, rho. The Jacobian columns follow the same order.
const double kH5[5] = {0.04, 1.5, 0.05, 0.6, -0.6};
// The last entry is the variance whose root is the kind-6 baseline.
const double kR6[4] = {0.1, 1.5, -0.7, 0.04};

TEST(SurrogateVol, ZeroWeightsGiveTheBaselines) {
  Model k5(5, tn::tnsur::Weights::Zero), k6(6, tn::tnsur::Weights::Zero), k7(7, tn::tnsur::Weights::Zero);
  std::vector<double> iv(204);
  ASSERT_EQ(tn_surrogate_vol_grid(k5.m, 1, kH5, iv.data(), nullptr), 0);
  // Values are stored row by row, 12 maturities of 17 strikes, which makes 204. The baseline
  // depends on the maturity alone, so a whole row shares one expected value.
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 17; ++c)
      expect_rel(iv[r * 17 + c], heston_base_ld(0.04L, 1.5L, 0.05L, tn::surrogate::kHestonDayGrid[r]), 1e-13, 1e-15,
                 "kind 5");
  ASSERT_EQ(tn_surrogate_vol_grid(k6.m, 1, kR6, iv.data(), nullptr), 0);
  for (double v : iv) expect_rel(v, std::sqrt(0.04L), 1e-13, 1e-15, "kind 6");
  // A curve set is the five parameters followed by the maturity, and it yields 33 volatilities.
  const double x[6] = {0.04, 1.5, 0.05, 0.6, -0.6, 0.7};
  std::vector<double> civ(33);
  ASSERT_EQ(tn_surrogate_curve(k7.m, 1, x, civ.data(), nullptr), 0);
  for (double v : civ) expect_rel(v, heston_base_ld(0.04L, 1.5L, 0.05L, 0.7L), 1e-13, 1e-15, "kind 7");
}

// Points of a kind-5 set as the test builds them.
std::vector<std::vector<ld>> kind5_points(const Spec& s, const double* p) {
  // Point 0 is the normalised input. Points 1 to 5 are tangent directions, one for each
  // transformed parameter.
  std::vector<std::vector<ld>> pts(6, std::vector<ld>(5, 0));
  const ld g[5] = {std::sqrt(static_cast<ld>(p[0])), std::log(static_cast<ld>(p[1])),
                   std::sqrt(static_cast<ld>(p[2])), p[3], p[4]};
  for (int f = 0; f < 5; ++f) pts[0][f] = (g[f] - s.fc[f]) / s.fhw[f];
  // The slope is taken with respect to the transformed value g[j], not p[j]. The two agree only
  // for xi and rho, which enter untransformed.
  for (int j = 0; j < 5; ++j) pts[j + 1][j] = 1 / static_cast<ld>(s.fhw[j]);
  return pts;
}

TEST(SurrogateVol, PatternWeightsMatchTheLongDoubleForwardPass) {
  Model k5(5, tn::tnsur::Weights::Pattern);
  std::vector<double> iv(204), jac(204 * 5);
  ASSERT_EQ(tn_surrogate_vol_grid(k5.m, 1, kH5, iv.data(), jac.data()), 0);
  const auto out = tn::testing::forward_ld(k5.spec, kind5_points(k5.spec, kH5), false);
  for (int r = 0; r < 12; ++r) {
    const ld T = tn::surrogate::kHestonDayGrid[r];
    const ld base = heston_base_ld(0.04L, 1.5L, 0.05L, T);
    for (int c = 0; c < 17; ++c) {
      const int g = r * 17 + c;
      // 0.01 is the output scale ys that Model sets by default; the network supplies a correction
      // on top of the baseline.
      expect_rel(iv[g], base + 0.01L * out[0][g], 1e-13, 1e-15, "iv");
      // Only xi and rho are compared here: the baseline does not depend on them and their
      // transform is the identity, so the scaled tangent output is the whole derivative. The other
      // columns would also need the chain rule and the baseline's slope; the central differences
      // below cover them.
      expect_rel(jac[g * 5 + 3], 0.01L * out[4][g], 1e-13, 1e-15, "d xi");
      expect_rel(jac[g * 5 + 4], 0.01L * out[5][g], 1e-13, 1e-15, "d rho");
    }
  }
}

template <class F>
void jac_against_differences(const double* p, int np, int nout, const std::vector<double>& jac, F eval,
                             const char* what) {
  std::vector<double> up(nout), dn(nout);
  for (int k = 0; k < np; ++k) {
    std::vector<double> pu(p, p + np), pd(p, p + np);
    // The step scales with the parameter, 4e-8 for 0.04 and 1.5e-6 for 1.5, with a floor of 1e-9
    // so that a parameter at zero still moves.
    const double h = 1e-6 * std::max(1e-3, std::fabs(p[k]));
    pu[k] += h;
    pd[k] -= h;
    eval(pu.data(), up.data());
    eval(pd.data(), dn.data());
    for (int g = 0; g < nout; ++g) {
      const double fd = (up[g] - dn[g]) / (2 * h);
      // The tolerance is absolute, 1e-7, for slopes up to 1 and relative beyond that. jac holds np
      // columns per output.
      EXPECT_NEAR(jac[g * np + k], fd, 1e-7 * std::max(1.0, std::fabs(fd))) << what << " p" << k << " out " << g;
    }
  }
}

TEST(SurrogateVol, JacobiansAgainstCentralDifferences) {
  Model k5(5, tn::tnsur::Weights::Pattern), k6(6, tn::tnsur::Weights::Pattern), k7(7, tn::tnsur::Weights::Pattern);
  std::vector<double> iv(204), jac(204 * 5);
  ASSERT_EQ(tn_surrogate_vol_grid(k5.m, 1, kH5, iv.data(), jac.data()), 0);
  jac_against_differences(kH5, 5, 204, jac, [&](const double* p, double* o) {
    tn_surrogate_vol_grid(k5.m, 1, p, o, nullptr);
  }, "grid 5");
  std::vector<double> j6(204 * 4);
  ASSERT_EQ(tn_surrogate_vol_grid(k6.m, 1, kR6, iv.data(), j6.data()), 0);
  jac_against_differences(kR6, 4, 204, j6, [&](const double* p, double* o) {
    tn_surrogate_vol_grid(k6.m, 1, p, o, nullptr);
  }, "grid 6");
  const double x[6] = {0.04, 1.5, 0.05, 0.6, -0.6, 0.7};
  std::vector<double> civ(33), cj(165);
  ASSERT_EQ(tn_surrogate_curve(k7.m, 1, x, civ.data(), cj.data()), 0);
  jac_against_differences(x, 5, 33, cj, [&](const double* p, double* o) {
    // Only the five parameters are varied; the maturity is put back as the fixed sixth input,
    // because the curve Jacobian has no column for it (33 * 5 = 165).
    double row[6] = {p[0], p[1], p[2], p[3], p[4], 0.7};
    tn_surrogate_curve(k7.m, 1, row, o, nullptr);
  }, "curve");
  // Points on the grid and on the curves.
  const double k[4] = {-0.1, 0.0, 0.05, 0.1}, T[4] = {0.1, 0.5, 0.5, 1.7};
  std::vector<double> piv(4), pj(20);
  ASSERT_EQ(tn_surrogate_iv(k5.m, kH5, 4, k, T, piv.data(), pj.data()), 0);
  jac_against_differences(kH5, 5, 4, pj, [&](const double* p, double* o) {
    tn_surrogate_iv(k5.m, p, 4, k, T, o, nullptr);
  }, "iv 5");
  ASSERT_EQ(tn_surrogate_iv(k7.m, kH5, 4, k, T, piv.data(), pj.data()), 0);
  jac_against_differences(kH5, 5, 4, pj, [&](const double* p, double* o) {
    tn_surrogate_iv(k7.m, p, 4, k, T, o, nullptr);
  }, "iv 7");
}

TEST(SurrogateVol, GridAndPointRules) {
  Model k5(5, tn::tnsur::Weights::Pattern), k7(7, tn::tnsur::Weights::Pattern), k2(2, tn::tnsur::Weights::Zero);
  std::vector<double> iv(204), jac(1020);
  // kappa above its bound: all NaN, status 0.
  const double bad[5] = {0.04, 11.0, 0.05, 0.6, -0.6};
  ASSERT_EQ(tn_surrogate_vol_grid(k5.m, 1, bad, iv.data(), jac.data()), 0);
  // The exact quiet NaN pattern is required here, not just any NaN.
  for (double v : iv) EXPECT_EQ(std::bit_cast<uint64_t>(v), 0x7ff8000000000000ULL);
  for (double v : jac) EXPECT_TRUE(std::isnan(v));
  // Refills iv, which the rejected set left full of NaN; the node checks below compare against it.
  ASSERT_EQ(tn_surrogate_vol_grid(k5.m, 1, kH5, iv.data(), nullptr), 0);
  std::vector<double> gT(12), gk(204);
  // Each maturity row has its own strikes, so gk is indexed by row and column just like iv.
  ASSERT_EQ(tn_surrogate_grid(k5.m, gT.data(), gk.data()), 0);
  // T = grid_T[11] uses row 11 alone; T = grid_T[3] gives row 3's value; node values are reproduced.
  const double kn = gk[11 * 17 + 5], k3 = gk[3 * 17 + 7];
  const double ks[2] = {kn, k3}, Ts[2] = {gT[11], gT[3]};
  double piv[2];
  ASSERT_EQ(tn_surrogate_iv(k5.m, kH5, 2, ks, Ts, piv, nullptr), 0);
  EXPECT_NEAR(piv[0], iv[11 * 17 + 5], 1e-15);
  EXPECT_NEAR(piv[1], iv[3 * 17 + 7], 1e-15);
  // k just beyond the last node of row 11: 5e-13 is evaluated, 2e-12 is not.
  const double last = gk[11 * 17 + 16];
  const double kb[2] = {last + 5e-13, last + 2e-12}, Tb[2] = {gT[11], gT[11]};
  ASSERT_EQ(tn_surrogate_iv(k5.m, kH5, 2, kb, Tb, piv, nullptr), 0);
  EXPECT_TRUE(std::isfinite(piv[0]));
  EXPECT_TRUE(std::isnan(piv[1]));
  // Below and above the grid's maturities.
  const double Tout[2] = {gT[0] * 0.5, gT[11] * 1.01}, kz[2] = {0, 0};
  // k = 0 is used for both points, so the maturity alone makes them NaN. The call still returns 0:
  // a point out of range is not an error.
  ASSERT_EQ(tn_surrogate_iv(k5.m, kH5, 2, kz, Tout, piv, nullptr), 0);
  EXPECT_TRUE(std::isnan(piv[0]) && std::isnan(piv[1]));
  // Kind-7 node ranges: T = 0.04 runs -0.3 .. 0.16, T = 1 runs -0.5 .. 0.3.
  const double k7k[4] = {-0.3, 0.16 + 5e-13, -0.5, 0.3 + 2e-12}, k7T[4] = {0.04, 0.04, 1, 1};
  double p7[4];
  ASSERT_EQ(tn_surrogate_iv(k7.m, kH5, 4, k7k, k7T, p7, nullptr), 0);
  EXPECT_TRUE(std::isfinite(p7[0]) && std::isfinite(p7[1]) && std::isfinite(p7[2]));
  EXPECT_TRUE(std::isnan(p7[3]));
  // Wrong kinds.
  for (tn_surrogate* m : {k7.m, k2.m}) {
    // The kind is rejected with -2 and a message, unlike a parameter or point out of range, which
    // gives NaN and status 0.
    EXPECT_EQ(tn_surrogate_vol_grid(m, 1, kH5, iv.data(), nullptr), -2);
    EXPECT_STREQ(tn_last_error(), "not a fixed-grid model (kind 7: tn_surrogate_curve)");
  }
  EXPECT_EQ(tn_surrogate_grid(k7.m, gT.data(), nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "not a fixed-grid model");
  EXPECT_EQ(tn_surrogate_curve(k5.m, 1, kH5, iv.data(), nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "not a curve model (kind 7)");
  EXPECT_EQ(tn_surrogate_iv(k2.m, kH5, 1, kz, Ts, piv, nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "not a vol-grid model");
  EXPECT_EQ(tn_surrogate_vol_grid(k5.m, -1, kH5, iv.data(), nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "NULL argument or nsets < 0");
}

// The spline rows prepared once per call give the bits of a call per point.
TEST(SurrogateVol, CachedSplineRowsMatchOnePointCalls) {
  Model k5(5, tn::tnsur::Weights::Pattern), k7(7, tn::tnsur::Weights::Pattern);
  std::vector<double> k, T;
  for (int i = 0; i < 40; ++i) {
    k.push_back(-0.25 + 0.012 * i);
    T.push_back(0.03 + 0.045 * i);
  }
  for (tn_surrogate* m : {k5.m, k7.m}) {
    std::vector<double> all(40), jall(200);
    ASSERT_EQ(tn_surrogate_iv(m, kH5, 40, k.data(), T.data(), all.data(), jall.data()), 0);
    for (int i = 0; i < 40; ++i) {
      double one, j1[5];
      ASSERT_EQ(tn_surrogate_iv(m, kH5, 1, &k[i], &T[i], &one, j1), 0);
      // Comparing bits lets a NaN match the same NaN and tells -0 from +0, which comparing doubles
      // would not.
      EXPECT_EQ(std::bit_cast<uint64_t>(one), std::bit_cast<uint64_t>(all[i])) << i;
      for (int q = 0; q < 5; ++q) EXPECT_EQ(std::bit_cast<uint64_t>(j1[q]), std::bit_cast<uint64_t>(jall[5 * i + q]));
    }
  }
}

TEST(SurrogateVol, SplineReproducesLinesAndNodes) {
  const double nodes[6] = {-0.4, -0.1, -0.1, 0.05, 0.2, 0.45};  // one repeated node
  tn::surrogate::SplineRow row;
  tn::surrogate::spline_prepare(nodes, 6, &row);
  // Six nodes with one repeated leave five distinct ones.
  EXPECT_EQ(row.K, 5);
  // 0.46 lies past the last node, 0.45, so the line must continue there too.
  for (double x : {-0.4, -0.25, 0.0, 0.1, 0.3, 0.45, 0.46}) {
    double w[6];
    tn::surrogate::spline_weights(row, 6, x, w);
    double v = 0;
    for (int i = 0; i < 6; ++i) v += w[i] * (2.0 * nodes[i] - 0.3);
    EXPECT_NEAR(v, 2.0 * x - 0.3, 1e-15) << x;
    // Of the two equal nodes the first, index 1, carries the weight and index 2 gets none.
    EXPECT_EQ(w[2], 0.0);
  }
  // Index 2 is left out: it shares its x with index 1, so the unit weight falls on 1 instead.
  for (int i : {0, 1, 3, 4, 5}) {
    double w[6];
    tn::surrogate::spline_weights(row, 6, nodes[i], w);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(w[j], j == i ? 1.0 : 0.0) << i << " " << j;
  }
}

TEST(SurrogateVol, BlockPlanAndThreads) {
  const int64_t ns[4] = {0, 5, 64, 65};
  const int32_t lanes[4] = {0, 8, 64, 64};
  const int64_t blocks[4] = {0, 1, 1, 2};
  for (int i = 0; i < 4; ++i) {
    int32_t B = 0;
    int64_t nb = 0;
    tn::surrogate::run_net_plan(ns[i], &B, &nb);
    // With no work the block count must be zero, but the lane count is not checked.
    if (ns[i] > 0) {
      EXPECT_EQ(B, lanes[i]);
    }
    EXPECT_EQ(nb, blocks[i]);
  }
  Model k5(5, tn::tnsur::Weights::Pattern);
  std::vector<double> sets;
  // 70 sets exceed 64, the largest lane count in the table above, so the batch does not fit in one
  // full block.
  for (int s = 0; s < 70; ++s) {
    const double p[5] = {0.02 + 0.001 * s, 1.0 + 0.05 * s, 0.05, 0.5, -0.5};
    sets.insert(sets.end(), p, p + 5);
  }
  std::vector<double> ref(70 * 204), refj(70 * 1020);
  ASSERT_EQ(tn_surrogate_vol_grid(k5.m, 70, sets.data(), ref.data(), refj.data()), 0);
  for (int32_t t : {1, 3, 0}) {
    tn_set_threads(t);
    std::vector<double> iv(70 * 204), jac(70 * 1020);
    ASSERT_EQ(tn_surrogate_vol_grid(k5.m, 70, sets.data(), iv.data(), jac.data()), 0);
    // Results must be identical to the bit whatever the thread count, so memcmp is used and no
    // tolerance.
    EXPECT_EQ(std::memcmp(iv.data(), ref.data(), iv.size() * 8), 0);
    EXPECT_EQ(std::memcmp(jac.data(), refj.data(), jac.size() * 8), 0);
  }
  tn_set_threads(0);
  // One set alone gives the bits it has inside a batch.
  std::vector<double> one(204);
  // Set 66 is past the first 64. It is run without a Jacobian while the batch had one, so asking
  // for the Jacobian must not change the volatilities either.
  ASSERT_EQ(tn_surrogate_vol_grid(k5.m, 1, sets.data() + 5 * 66, one.data(), nullptr), 0);
  EXPECT_EQ(std::memcmp(one.data(), ref.data() + 66 * 204, 204 * 8), 0);
}

TEST(SurrogateVol, KernelChoiceIsFixedPerProcess) {
  // The kernel is chosen once per process, so each choice needs a child process of its own.
  const std::string probe = tn::testing::executable_dir() + "/surrogate_path_probe";
  const auto lane = tn::testing::run_child(probe, {}, {{"TN_CPU_PATH", std::nullopt}});
  const auto scalar = tn::testing::run_child(probe, {}, {{"TN_CPU_PATH", "scalar"}});
  ASSERT_EQ(lane.exit_code, 0) << lane.err;
  ASSERT_EQ(scalar.exit_code, 0) << scalar.err;
  // Output: kernel name, then the digest before and after TN_CPU_PATH changes inside the process.
  EXPECT_EQ(lane.out.substr(0, 5), "lane ");
  EXPECT_EQ(scalar.out.substr(0, 7), "scalar ");
  // Cutting off the names, 5 and 7 characters with the space, leaves the digests. They must agree,
  // so both kernels give the same bits.
  EXPECT_EQ(lane.out.substr(5), scalar.out.substr(7));
}

TEST(SurrogateVol, Records) {
  Model k5(5, tn::tnsur::Weights::Pattern);
  std::vector<double> iv(204);
  tn::recording_start();
  ASSERT_EQ(tn_surrogate_vol_grid(k5.m, 1, kH5, iv.data(), nullptr), 0);
  const tn::RecordingResult rec = tn::recording_take();
  // The recorded calls come without enclosing brackets, so they are added to parse the text as a
  // JSON array.
  const nlohmann::json j = nlohmann::json::parse("[" + rec.calls + "]");
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["function"], "surrogate_vol_grid");
  // 64 hex digits of a SHA-256 plus the terminating zero.
  char sha[65];
  tn_surrogate_info(k5.m, nullptr, nullptr, nullptr, sha);
  EXPECT_EQ(j[0]["params"]["weights_sha256"], std::string(sha));
  EXPECT_EQ(j[0]["params"]["kind"], 5);
  // No Jacobian was requested, and just one output is recorded.
  EXPECT_EQ(j[0]["outputs"].size(), 1u);
}

TEST(SurrogateVol, AllocationFailures) {
  Model k5(5, tn::tnsur::Weights::Pattern), k7(7, tn::tnsur::Weights::Pattern);
  std::vector<double> iv(204), jac(1020);
  // A first full call lets one-time set-up allocate before failures are injected.
  tn_surrogate_vol_grid(k5.m, 1, kH5, iv.data(), jac.data());  // warm the pool
  const double k[2] = {0.0, 0.05}, T[2] = {0.5, 0.5};
  double piv[2];
  for (int which = 0; which < 3; ++which)
    for (int64_t n = 0;; ++n) {
      // n grows by one until the call succeeds, so the failure moves through the call's
      // allocations in turn.
      tn::testing::fail_allocations_after(n);
      int32_t rc;
      if (which == 0) {
        rc = tn_surrogate_vol_grid(k5.m, 1, kH5, iv.data(), jac.data());
      } else if (which == 1) {
        rc = tn_surrogate_iv(k5.m, kH5, 2, k, T, piv, nullptr);
      } else {
        rc = tn_surrogate_iv(k7.m, kH5, 2, k, T, piv, nullptr);
      }
      // Injection is switched off before any check, because gtest and the code around it may
      // allocate too.
      tn::testing::fail_allocations_after(-1);
      // Success means that the call needed no more than n allocations, so every earlier failure
      // point has been tried.
      if (rc == 0) break;
      ASSERT_EQ(rc, -4);
      EXPECT_STREQ(tn_last_error(), "out of memory");
      // Stops the loop if the call never succeeds.
      ASSERT_LT(n, 100);
    }
}

}  // namespace
