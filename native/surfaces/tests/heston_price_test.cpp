// Heston prices and Jacobian: published reference values, the small vol-of-vol cases the truncation rule
// must survive, parity, structure and the export's errors and record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "calib/heston.h"
#include "frame.h"
#include "heston_reference.h"
#include "nlohmann/json.hpp"
#include "recording.h"
#include "tarnwick.h"

namespace {

using tn::testing::heston_call_ld;

// A chain in the flat layout the export takes: T, F, D and atm hold one entry per maturity, while
// mat, K and call hold one per option, with mat[i] naming the maturity of option i and call[i]
// being 1 for a call and 0 for a put. The export receives only T.size() and K.size(), so the
// arrays within each group must have equal lengths.
struct Chain {
  std::vector<double> T, F, D, atm;
  std::vector<int32_t> mat;
  std::vector<double> K;
  std::vector<int32_t> call;
};

// Every option is a call on maturity 0. The default atm of 0 leaves the control variate off even
// when price is asked for it.
Chain one_maturity(double T, double F, double D, std::vector<double> K, double atm = 0.0) {
  Chain c;
  c.T = {T};
  c.F = {F};
  c.D = {D};
  c.atm = {atm};
  c.K = K;
  c.mat.assign(K.size(), 0);
  c.call.assign(K.size(), 1);
  return c;
}

// Prices the chain through the public export and expects success. The check is not fatal, so a
// failed call still returns a vector of the right size; tests that expect an error must call the
// export directly.
std::vector<double> price(const Chain& c, const double* p, int nodes, bool cv,
                          std::vector<double>* jac = nullptr) {
  std::vector<double> out(c.K.size());
  // The Jacobian holds five entries per option in the order of p, so the derivative of option i by
  // parameter k is at 5 * i + k. Sizing it here lets callers pass an empty vector.
  if (jac != nullptr) jac->assign(5 * c.K.size(), 0.0);
  const int32_t rc = tn_calib_heston_price(
      static_cast<int32_t>(c.T.size()), c.T.data(), c.F.data(), c.D.data(), cv ? c.atm.data() : nullptr,
      static_cast<int32_t>(c.K.size()), c.mat.data(), c.K.data(), c.call.data(), p, nodes, out.data(),
      jac != nullptr ? jac->data() : nullptr);
  EXPECT_EQ(rc, 0) << tn_last_error();
  return out;
}

// The monograph's table: S = 100, r = 0.01, q = 0.02, T = 1, v0 0.04, kappa 4, theta 0.25, xi 1, rho -0.5.
const double kRefP[5] = {0.04, 4.0, 0.25, 1.0, -0.5};
// Strikes and prices pair by index. The tests turn r and q into the export's inputs: F = 100 *
// exp(0.01 - 0.02) = 99.005 and D = exp(-0.01) = 0.99005.
const double kRefK[5] = {80, 90, 100, 110, 120};
const double kRefCall[5] = {26.774758743998854, 20.933349000596710, 16.070154917028834, 12.132211516709845,
                            9.024913483457836};

TEST(HestonReference, LongDoubleReferenceReproducesPublishedValues) {
  for (int i = 0; i < 5; ++i) {
    const long double v =
        heston_call_ld(100 * std::exp(-0.01L), kRefK[i], std::exp(-0.01L), 1, 0.04L, 4, 0.25L, 1, -0.5L);
    EXPECT_NEAR(static_cast<double>(v), kRefCall[i], 1e-13) << kRefK[i];
  }
  const long double cos_case = heston_call_ld(100, 100, 1, 1, 0.0175L, 1.5768L, 0.0398L, 0.5751L, -0.5711L);
  EXPECT_NEAR(static_cast<double>(cos_case), 5.78515543437619, 1e-12);
}

TEST(HestonPrice, PublishedReferenceSet) {
  Chain c = one_maturity(1.0, 100 * std::exp(-0.01), std::exp(-0.01), {80, 90, 100, 110, 120}, 0.5);
  // The tolerance belongs to the node count and the control variate together: 64 nodes with it are
  // held to a tighter bound than 128 without.
  struct Case {
    int nodes;
    bool cv;
    double tol;
  } cases[] = {{128, false, 5e-12}, {64, true, 1e-12}, {32, true, 1e-10}};
  for (const Case& k : cases) {
    const std::vector<double> v = price(c, kRefP, k.nodes, k.cv);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(v[i], kRefCall[i], k.tol) << k.nodes << " K " << kRefK[i];
  }
}

TEST(HestonPrice, PublishedFourierCosineCase) {
  const double p[5] = {0.0175, 1.5768, 0.0398, 0.5751, -0.5711};
  Chain c = one_maturity(1.0, 100, 1, {100}, 0.15);
  EXPECT_NEAR(price(c, p, 128, true)[0], 5.78515543437619, 1e-12);
  // This published value has fewer correct digits: it lies 1.6e-8 above the reference on the
  // previous line, so the tolerance cannot go below that.
  EXPECT_NEAR(price(c, p, 128, true)[0], 5.785155450, 2e-8);
  EXPECT_NEAR(price(c, p, 64, true)[0], 5.78515543437619, 1e-9);
}

TEST(HestonPrice, SmallVolOfVolStaysCorrect) {
  const double K[3] = {80, 110, 150};
  for (double xi : {0.1, 0.05, 0.02, 0.005}) {
    const double p[5] = {0.04, 2.0, 0.04, xi, -0.5};
    Chain c = one_maturity(1.0, 100, 1, {80, 110, 150}, 0.2);  // sqrt(wbar / T) = 0.2 here
    const std::vector<double> plain = price(c, p, 128, false);
    const std::vector<double> cv = price(c, p, 64, true);
    for (int i = 0; i < 3; ++i) {
      const double ref = static_cast<double>(heston_call_ld(100, K[i], 1, 1, 0.04L, 2, 0.04L, xi, -0.5L));
      EXPECT_NEAR(plain[i], ref, 1e-9) << "xi " << xi << " K " << K[i];
      EXPECT_NEAR(cv[i], ref, 1e-9) << "xi " << xi << " K " << K[i] << " control variate";
    }
  }
  const double p02[5] = {0.04, 2.0, 0.04, 0.02, -0.5};
  // The expected values can be checked by hand with the record's constants 72 and 36. Here wbar =
  // 0.04 and sqrt(72 / 0.04) = 42.43, while 36 * xi / (sqrt(1 - rho^2) * (v0 + kappa * theta * T))
  // gives only 6.93. For kRefP the second expression is the larger one: 36 / (0.866 * 1.04) =
  // 39.97.
  EXPECT_NEAR(tn::calib::hx_truncation(p02, 1.0, 0.0), 42.43, 0.01);
  EXPECT_NEAR(tn::calib::hx_truncation(kRefP, 1.0, 0.5), 39.97, 0.01);
}

// With rho = 0 and a tiny xi the model is Black-Scholes at the expected total variance.
TEST(HestonPrice, TinyVolOfVolApproachesBlackScholes) {
  for (auto [v0, theta] : {std::pair{0.04, 0.04}, std::pair{0.02, 0.05}}) {
    const double kappa = 2.0, T = 1.0;
    const double p[5] = {v0, kappa, theta, 1e-4, 0.0};
    // The mean of the integrated variance over [0, T]. The pair 0.02, 0.05 gives 0.05 - 0.03 *
    // 0.4323 = 0.0370, so it exercises the mean reversion that v0 = theta cancels out.
    const double wbar = T * (theta + (v0 - theta) * (1 - std::exp(-kappa * T)) / (kappa * T));
    Chain c = one_maturity(T, 100, 1, {80, 110, 150});
    const std::vector<double> v = price(c, p, 128, false);
    for (size_t i = 0; i < c.K.size(); ++i) {
      const double s = std::sqrt(wbar);
      const double d1 = (std::log(100 / c.K[i]) + 0.5 * wbar) / s;
      // Half of erfc(-x / sqrt(2)) is the normal distribution function at x. There is no discount
      // factor because D is 1.
      const double bs =
          100 * 0.5 * std::erfc(-d1 / std::sqrt(2.0)) - c.K[i] * 0.5 * std::erfc(-(d1 - s) / std::sqrt(2.0));
      // The tolerance also has to cover the gap between the two models, since xi is small but not
      // zero.
      EXPECT_NEAR(v[i], bs, 2e-7) << v0 << " K " << c.K[i];
    }
  }
}

TEST(HestonPrice, PutCallParityAndStructure) {
  const double p[5] = {0.04, 1.5, 0.05, 0.6, -0.6};
  Chain c;
  c.T = {0.25, 1.0, 2.0};
  c.F = {100.5, 102, 104};
  c.D = {0.99, 0.96, 0.92};
  // Only maturity 0 gets a control variate, so one call mixes both ways of pricing: options 0 to 2
  // use it and options 3 to 5 do not.
  c.atm = {0.2, 0.0, -1.0};
  c.K = {90, 100, 110, 95, 105, 100};
  c.mat = {0, 0, 0, 2, 2, 2};  // maturity 1 has no options
  c.call = {1, 1, 1, 1, 1, 1};
  std::vector<double> jc, jp, jodd;
  const std::vector<double> calls = price(c, p, 64, true, &jc);
  Chain puts = c;
  puts.call.assign(6, 0);
  const std::vector<double> put_v = price(puts, p, 64, true, &jp);
  for (int i = 0; i < 6; ++i) {
    const int m = c.mat[i];
    // Equality to the bit requires the put to be formed from the call with exactly this grouping;
    // D * F - D * K could round differently. For option 3 the term is 0.92 * (104 - 95) = 8.28.
    EXPECT_EQ(std::bit_cast<uint64_t>(put_v[i]),
              std::bit_cast<uint64_t>(calls[i] - c.D[m] * (c.F[m] - c.K[i])));
    // The parity term contains no model parameter, so a put and its call share the same
    // derivatives.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(jp[5 * i + k], jc[5 * i + k]);
  }
  // jac NULL gives the same prices; one option alone gives its own bits.
  EXPECT_EQ(price(c, p, 64, true), calls);
  // All three maturities stay and only the options shrink to the one at index 4, so a price may
  // not depend on which other options share the call.
  Chain single = c;
  single.K = {105};
  single.mat = {2};
  single.call = {1};
  EXPECT_EQ(std::bit_cast<uint64_t>(price(single, p, 64, true)[0]), std::bit_cast<uint64_t>(calls[4]));
  // atm_vol NULL, 0, -1 and NaN all price without the control variate.
  Chain nocv = c;
  // NaN replaces the one usable volatility, so asking for the control variate must now change
  // nothing. The comparison below would also fail on a NaN price, as NaN never equals itself.
  nocv.atm = {std::nan(""), 0.0, -1.0};
  const std::vector<double> a = price(nocv, p, 64, false);
  const std::vector<double> b = price(nocv, p, 64, true);
  EXPECT_EQ(a, b);
  // Without the control variate the short maturity needs many more nodes for the same accuracy.
  const std::vector<double> fine = price(nocv, p, 2048, false);
  // Only the first three options are compared, because they are the ones whose calls were priced
  // with the control variate.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(fine[i], calls[i], 1e-7);
  // Thread caps change nothing.
  for (int32_t threads : {1, 3, 0}) {
    tn_set_threads(threads);
    std::vector<double> j2;
    EXPECT_EQ(price(c, p, 64, true, &j2), calls);
    EXPECT_EQ(j2, jc);
  }
  tn_set_threads(0);
}

TEST(HestonPrice, JacobianMatchesCentralDifferences) {
  const double p[5] = {0.04, 1.5, 0.05, 0.6, -0.6};
  Chain c;
  c.T = {0.25, 1.0};
  c.F = {100.5, 102};
  c.D = {0.99, 0.96};
  c.atm = {0.2, 0.22};
  c.K = {85, 100, 115, 90, 110};
  c.mat = {0, 0, 0, 1, 1};
  c.call = {1, 0, 1, 0, 1};
  // One fixed context (nodes placed for p), priced at shifted parameters.
  tn::calib::hctx* ctx =
      tn::calib::hx_build(2, c.T.data(), c.F.data(), c.D.data(), c.atm.data(), 5, c.mat.data(), c.K.data(),
                          c.call.data(), nullptr, nullptr, p, 64);
  // This has to be fatal, as the calls below use the context.
  ASSERT_NE(ctx, nullptr);
  std::vector<double> v(5), jac(25), up(5), dn(5);
  tn::calib::hx_price(ctx, p, v.data(), jac.data());
  for (int k = 0; k < 5; ++k) {
    double pu[5], pd[5];
    std::memcpy(pu, p, sizeof pu);
    std::memcpy(pd, p, sizeof pd);
    // Prices carry about 1e-13 of rounding without the control variate; a step of 1e-5 keeps the
    // difference quotient's noise two orders below the tolerance.
    const double h = 1e-5 * std::fabs(p[k]);
    // The step is relative, 4e-7 for v0 and 6e-6 for rho, so every entry of p must be nonzero or
    // the quotient becomes 0 / 0. Both shifted runs reuse ctx, which keeps node movement out of
    // the difference.
    pu[k] += h;
    pd[k] -= h;
    tn::calib::hx_price(ctx, pu, up.data(), nullptr);
    tn::calib::hx_price(ctx, pd, dn.data(), nullptr);
    for (int i = 0; i < 5; ++i) {
      const double fd = (up[i] - dn[i]) / (2 * h);
      // The tolerance is relative for derivatives above 1 in size and absolute below: a derivative
      // of 100 may be off by 1e-5.
      EXPECT_NEAR(jac[5 * i + k], fd, 1e-7 * std::max(1.0, std::fabs(fd)))
          << "param " << k << " option " << i;
    }
  }
  tn::calib::hx_free(ctx);
}

TEST(HestonPrice, GaussLegendreRule) {
  // The rule is symmetric, so only its nonnegative half is stored: for n = 5, three nodes in
  // descending order and then their three weights, which makes n + 1 entries.
  double r[6];
  tn::calib::hx_gauss_legendre(5, r);
  EXPECT_NEAR(r[0], 0.9061798459386640, 1e-15);
  EXPECT_NEAR(r[1], 0.5384693101056831, 1e-15);
  EXPECT_EQ(std::fabs(r[2]), 0.0 + std::fabs(r[2]));
  EXPECT_NEAR(r[2], 0.0, 1e-16);
  EXPECT_NEAR(r[3], 0.2369268850561891, 1e-15);
  EXPECT_NEAR(r[4], 0.4786286704993665, 1e-15);
  EXPECT_NEAR(r[5], 128.0 / 225.0, 1e-15);
  for (int n : {8, 16, 32, 64, 128}) {
    std::vector<double> g(n + 1);
    tn::calib::hx_gauss_legendre(n, g.data());
    double s = 0;
    // For even n the weights start at n / 2, and each counts twice for its mirrored node. They
    // must add up to 2, the length of [-1, 1].
    for (int i = 0; i < n / 2; ++i) s += 2 * g[n / 2 + i];
    EXPECT_NEAR(s, 2.0, 1e-14) << n;
  }
}

TEST(HestonPrice, NodePlacementOfBothRules) {
  // The single rule (a control variate and a short range): one Gauss-Legendre rule on [0, U], the middle
  // node of an odd count at U/2.
  const double T = 1, F = 100, D = 1, K = 100, atm = 0.5;
  const int32_t mi = 0, call = 1;
  tn::calib::hctx* ctx =
      tn::calib::hx_build(1, &T, &F, &D, &atm, 1, &mi, &K, &call, nullptr, nullptr, kRefP, 41);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->rule[0], tn::calib::kHestonSingleRule);
  // Of 41 nodes, index 20 is the middle one, at 0 on [-1, 1] and so at U / 2 on [0, U].
  EXPECT_EQ(ctx->nodes[20], tn::calib::hx_truncation(kRefP, T, atm) * 0.5);
  tn::calib::hx_free(ctx);
  // The split rule: a quarter of the nodes on the head [0, 2], the rest ascending up to U, all inside.
  const double p[5] = {0.04, 1.5, 0.05, 0.6, -0.6};
  ctx = tn::calib::hx_build(1, &T, &F, &D, nullptr, 1, &mi, &K, &call, nullptr, nullptr, p, 64);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->rule[0], tn::calib::kHestonSplitRule);
  const double U = tn::calib::hx_truncation(p, T, 0.0);
  // With 64 nodes the head takes indices 0 to 15. The strict comparisons also demand that no node
  // repeats or sits on 0, 2 or U.
  for (int j = 0; j < 64; ++j) {
    EXPECT_GT(ctx->nodes[j], j == 0 ? 0.0 : ctx->nodes[j - 1]) << j;
    EXPECT_LT(ctx->nodes[j], j < 16 ? 2.0 : U) << j;
    if (j >= 16) {
      EXPECT_GT(ctx->nodes[j], 2.0) << j;
    }
  }
  tn::calib::hx_free(ctx);
}

TEST(HestonPrice, ErrorsAndNonPositiveInputs) {
  const double p[5] = {0.04, 1.5, 0.05, 0.6, -0.6};
  Chain c = one_maturity(1.0, 100, 1, {90, 110});
  double out[2];
  // Calls the export directly because price expects a return code of 0.
  auto call = [&](int nodes, const int32_t* mat) {
    return tn_calib_heston_price(1, c.T.data(), c.F.data(), c.D.data(), nullptr, 2, mat, c.K.data(),
                                 c.call.data(), p, nodes, out, nullptr);
  };
  for (int nodes : {7, 4097}) {
    EXPECT_EQ(call(nodes, c.mat.data()), -2);
    EXPECT_STREQ(tn_last_error(), "tn_calib_heston_price: bad argument");
  }
  // The chain has one maturity, so index 1 is the first one past the end.
  const int32_t bad[2] = {0, 1};
  EXPECT_EQ(call(16, bad), -2);
  EXPECT_STREQ(tn_last_error(), "tn_calib_heston_price: mat_idx out of range");
  // A nonpositive forward or strike is not an error: the call still returns 0 and the option
  // becomes NaN. The second option has a valid strike, so its NaN comes from the forward alone.
  Chain neg = one_maturity(1.0, -100, 1, {0.0, 100});
  const std::vector<double> v = price(neg, p, 16, false);
  EXPECT_TRUE(std::isnan(v[0]) && std::isnan(v[1]));
  // Compared as bits since NaN equals nothing; this is the positive quiet NaN with an empty
  // payload.
  EXPECT_EQ(std::bit_cast<uint64_t>(v[0]), 0x7ff8000000000000ULL);
  Chain zeroK = one_maturity(1.0, 100, 1, {0.0});
  EXPECT_TRUE(std::isnan(price(zeroK, p, 16, false)[0]));
}

TEST(HestonPrice, AllocationFailureReportsAndLeavesNothing) {
  const double p[5] = {0.04, 1.5, 0.05, 0.6, -0.6};
  Chain c = one_maturity(1.0, 100, 1, {90, 110});
  double out[2];
  price(c, p, 16, false);  // warm the pool
  // Each pass lets one more allocation succeed before the failure, so every allocation of the call
  // gets its turn to fail. The loop ends at the first k the call survives.
  for (int64_t k = 0;; ++k) {
    tn::testing::fail_allocations_after(k);
    const int32_t rc = tn_calib_heston_price(1, c.T.data(), c.F.data(), c.D.data(), nullptr, 2, c.mat.data(),
                                             c.K.data(), c.call.data(), p, 16, out, nullptr);
    // Disarmed before the checks, so that the injected failure stays confined to the call under
    // test.
    tn::testing::fail_allocations_after(-1);
    if (rc == 0) break;
    ASSERT_EQ(rc, -4);
    EXPECT_STREQ(tn_last_error(), "tn_calib_heston_price: allocation failed");
    // Stops the loop if the call never succeeds.
    ASSERT_LT(k, 100);
  }
}

}  // namespace

namespace {

TEST(HestonPrice, RecordStatesTheTruncationRule) {
  const double p[5] = {0.04, 1.5, 0.05, 0.6, -0.6};
  Chain c = one_maturity(1.0, 100, 1, {90, 110});
  tn::recording_start();
  price(c, p, 16, false);
  const tn::RecordingResult rec = tn::recording_take();
  // The recorded calls are bare JSON objects without an enclosing array, so brackets are added
  // before parsing.
  const nlohmann::json j = nlohmann::json::parse("[" + rec.calls + "]");
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["function"], "calib_heston_price");
  // Searched in the raw text because parsing would lose the number format and key order that this
  // pins down.
  EXPECT_NE(rec.calls.find("\"nodes\":16.000000,\"trunc_c\":36,\"trunc_cap\":3000,\"trunc_gauss\":72"),
            std::string::npos)
      << rec.calls;
  for (const auto& in : j[0]["inputs"]) {
    if (in["name"] == "atm_vol") {
      EXPECT_EQ(in["len"], 0);
    }
  }
  // A null jac still keeps its place as the second output, with length 0.
  EXPECT_EQ(j[0]["outputs"][1]["name"], "jac");
  EXPECT_EQ(j[0]["outputs"][1]["len"], 0);
}

}  // namespace
