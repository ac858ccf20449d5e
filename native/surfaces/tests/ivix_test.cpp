// Variance-index strips: a dense strip from exact prices, the put and call walks, a three-strike strip by
// hand, the status table, price replacement, and the constant-maturity forms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "black_reference.h"
#include "tarnwick.h"
#include "test_util.h"

namespace {

using namespace tn::surfaces::testing;

struct Strip {
  std::vector<int64_t> off{0};
  std::vector<double> K, cb, ca, pb, pa, T, R;
  void row(double k, double c_bid, double c_ask, double p_bid, double p_ask) {
    K.push_back(k);
    cb.push_back(c_bid);
    ca.push_back(c_ask);
    pb.push_back(p_bid);
    pa.push_back(p_ask);
  }
  void close(double t, double r) {
    T.push_back(t);
    R.push_back(r);
    off.push_back(static_cast<int64_t>(K.size()));
  }
  int32_t nexp() const { return static_cast<int32_t>(T.size()); }
  struct Out {
    std::vector<double> term, Q, dK, contrib;
    std::vector<int32_t> status, sel;
  };
  Out run(const double* call_price = nullptr) const {
    Out o{std::vector<double>(7 * T.size()), std::vector<double>(K.size()), std::vector<double>(K.size()),
          std::vector<double>(K.size()), std::vector<int32_t>(T.size()), std::vector<int32_t>(K.size())};
    EXPECT_EQ(tn_ivix_strip(nexp(), off.data(), K.data(), cb.data(), ca.data(), pb.data(), pa.data(), call_price,
                            nullptr, T.data(), R.data(), o.term.data(), o.status.data(), o.sel.data(), o.Q.data(),
                            o.dK.data(), o.contrib.data()),
              0);
    return o;
  }
};

TEST(IvixStrip, DenseStripRecoversTheVariance) {
  const double sigma = 0.25, T = 30.0 / 365.0, R = 0.01, F = 100.3;
  Strip s;
  const tn::testing::Real disc = tn::testing::mp_exp(tn::testing::mp(-R) * tn::testing::mp(T));
  for (double K = 40.0; K <= 200.0; K += 0.5) {
    const double c = (tn::testing::black_mp(F, K, T, sigma, true) * disc).to_double();
    const double p = (tn::testing::black_mp(F, K, T, sigma, false) * disc).to_double();
    s.row(K, c, c, p, p);
  }
  s.close(T, R);
  const Strip::Out o = s.run();
  ASSERT_EQ(o.status[0], 0);
  const double rel = o.term[3] / (sigma * sigma) - 1.0;
  std::printf("dense strip: variance %.8f, relative error %.3g, %g strikes, forward %.10f\n", o.term[3], rel,
              o.term[4], o.term[0]);
  EXPECT_LT(std::fabs(rel), 1e-3);
  EXPECT_NEAR(o.term[0], F, 1e-9);
}

// Puts below K0 = 60: only the first is selected (the two zero rows are consecutive across the skipped
// row, and the walk ends before the last); one call above. The forward lies exactly on 60.
Strip walk_strip() {
  Strip s;
  s.row(10, kNaN, kNaN, 0.1, 0.2);
  s.row(20, kNaN, kNaN, 0.1, 0.0);
  s.row(30, kNaN, kNaN, kNaN, 0.2);
  s.row(40, kNaN, kNaN, 0.0, 0.1);
  s.row(50, kNaN, kNaN, 0.4, 0.5);
  s.row(60, 1.0, 1.0, 1.0, 1.0);
  s.row(70, 0.5, 0.6, kNaN, kNaN);
  s.close(0.5, 0.0);
  return s;
}

TEST(IvixStrip, WalksAndAThreeStrikeStripByHand) {
  const Strip s = walk_strip();
  const Strip::Out o = s.run();
  ASSERT_EQ(o.status[0], 0);
  const std::vector<int32_t> want_sel = {0, 0, 0, 0, 1, 3, 2};
  EXPECT_EQ(o.sel, want_sel);
  EXPECT_EQ(o.term[0], 60.0);
  EXPECT_EQ(o.term[1], 60.0);
  EXPECT_EQ(o.term[2], 60.0);
  EXPECT_EQ(o.term[4], 3.0);
  EXPECT_EQ(o.term[5], 50.0);
  EXPECT_EQ(o.term[6], 70.0);
  EXPECT_EQ(o.dK[4], 10.0);  // one-sided at both ends, central at K0
  EXPECT_EQ(o.dK[5], 10.0);
  EXPECT_EQ(o.dK[6], 10.0);
  EXPECT_EQ(o.Q[4], 0.45);
  EXPECT_EQ(o.Q[5], 1.0);
  EXPECT_DOUBLE_EQ(o.Q[6], 0.55);
  const double c[3] = {(10.0 / 2500.0) * 0.45, (10.0 / 3600.0) * 1.0, (10.0 / 4900.0) * ((0.5 + 0.6) * 0.5)};
  for (int j = 0; j < 3; ++j) EXPECT_EQ(o.contrib[4 + j], c[j]);
  EXPECT_NEAR(o.term[3], (2.0 / 0.5) * (c[0] + c[1] + c[2]), 1e-16);
}

TEST(IvixStrip, StatusTable) {
  Strip s;
  // 1: no strike with both sides usable.
  s.row(90, 1, 2, kNaN, kNaN);
  s.row(100, kNaN, kNaN, 1, 2);
  s.close(0.5, 0.0);
  // 2: the forward below every strike (call far below put at the only usable strike).
  s.row(100, 0.0, 0.0, 50, 50);
  s.row(110, 0.0, 0.0, 60, 60);
  s.close(0.5, 0.0);
  // 3: K0 without usable quotes: the nearest usable strike is 100 but the forward lands in (90, 100).
  s.row(90, kNaN, kNaN, 1, 1);
  s.row(100, 4, 4, 9, 9);
  s.close(0.5, 0.0);
  // 4: no call selected.
  s.row(90, 10, 10, 1, 1);
  s.row(100, 5, 5, 5, 5);
  s.close(0.5, 0.0);
  // 5: T not positive; no rows; strikes not increasing.
  s.row(100, 1, 1, 1, 1);
  s.close(0.0, 0.0);
  s.close(0.5, 0.0);
  s.row(100, 1, 1, 1, 1);
  s.row(100, 1, 1, 1, 1);
  s.close(0.5, 0.0);
  const Strip::Out o = s.run();
  const std::vector<int32_t> want = {1, 2, 3, 4, 5, 5, 5};
  EXPECT_EQ(o.status, want);
  for (size_t e = 0; e < want.size(); ++e)
    for (int j = 0; j < 7; ++j) EXPECT_EQ(bits(o.term[7 * e + j]), 0x7ff8000000000000ULL);
  for (int32_t v : o.sel) EXPECT_EQ(v, 0);
  // The walk strip is status 0: equal to the full table above it.
  EXPECT_EQ(walk_strip().run().status[0], 0);
}

TEST(IvixStrip, PriceReplacesTheMidButNotUsability) {
  Strip s = walk_strip();
  s.cb[6] = 0.7;  // bid above ask: the call side of 70 is unusable for b* and K0, but the walk takes it
  s.ca[6] = 0.6;
  std::vector<double> price(s.K.size(), kNaN);
  price[6] = 0.8;
  const Strip::Out o = s.run(price.data());
  ASSERT_EQ(o.status[0], 0);
  EXPECT_EQ(o.Q[6], 0.8);
  // At 60 a price that makes the call mid differ keeps the strike usable: b* stays there.
  price[5] = 1.5;
  price[6] = kNaN;
  const Strip::Out p = s.run(price.data());
  EXPECT_EQ(p.term[2], 60.0);
  EXPECT_EQ(p.term[0], 60.5);
}

TEST(IvixStrip, ArgumentChecks) {
  const Strip s = walk_strip();
  std::vector<double> term(7);
  std::vector<int32_t> st(1);
  EXPECT_EQ(tn_ivix_strip(1, s.off.data(), s.K.data(), nullptr, s.ca.data(), s.pb.data(), s.pa.data(), nullptr,
                          nullptr, s.T.data(), s.R.data(), term.data(), st.data(), nullptr, nullptr, nullptr, nullptr),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_ivix_strip: NULL argument");
  const int64_t bad0[2] = {1, 7}, dec[3] = {0, 5, 3};
  EXPECT_EQ(tn_ivix_strip(1, bad0, s.K.data(), s.cb.data(), s.ca.data(), s.pb.data(), s.pa.data(), nullptr, nullptr,
                          s.T.data(), s.R.data(), term.data(), st.data(), nullptr, nullptr, nullptr, nullptr),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_ivix_strip: offsets[0] must be 0");
  EXPECT_EQ(tn_ivix_strip(2, dec, s.K.data(), s.cb.data(), s.ca.data(), s.pb.data(), s.pa.data(), nullptr, nullptr,
                          s.T.data(), s.R.data(), term.data(), st.data(), nullptr, nullptr, nullptr, nullptr),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_ivix_strip: offsets must be non-decreasing");
}

TEST(IvixConstantMaturity, BothFormsByHand) {
  // Two-term: T1 σ1² = 0.02, T2 σ2² = 0.05, M1 = 10000, M2 = 50000, M_cm = 30000, a year 500000 minutes.
  const double T1[3] = {0.5, 0.5, 0.5}, s1[3] = {0.04, 0.04, -0.04}, M1[3] = {10000, 0, 10000};
  const double T2[3] = {1.0, 1.0, 1.0}, s2[3] = {0.05, kNaN, kNaN}, M2[3] = {50000, 50000, 50000};
  const double Mcm[3] = {30000, 30000, 30000};
  double idx[3];
  ASSERT_EQ(tn_ivix_constant_maturity(3, T1, s1, M1, T2, s2, M2, Mcm, 500000, idx), 0);
  const double v0 = (500000 * ((0.02 * 20000) / 40000 + (20000 * 0.05) / 40000)) / 30000;
  EXPECT_DOUBLE_EQ(idx[0], std::sqrt(v0) * 100);
  EXPECT_EQ(bits(idx[1]), 0x7ff8000000000000ULL);  // one-term form with M1 = 0
  EXPECT_EQ(idx[2], 0.0);                           // a negative variance gives 0
  ASSERT_EQ(tn_ivix_constant_maturity(1, T1, s1, M1, nullptr, nullptr, nullptr, Mcm, 500000, idx), 0);
  EXPECT_DOUBLE_EQ(idx[0], std::sqrt((500000 * 0.02) / 30000) * 100);
  EXPECT_EQ(tn_ivix_constant_maturity(1, T1, s1, M1, T2, nullptr, M2, Mcm, 500000, idx), -2);
  EXPECT_STREQ(tn_last_error(), "tn_ivix_constant_maturity: T2 needs sigma2_2 and M2");
  EXPECT_EQ(tn_ivix_constant_maturity(1, T1, s1, nullptr, nullptr, nullptr, nullptr, Mcm, 500000, idx), -2);
  EXPECT_STREQ(tn_last_error(), "tn_ivix_constant_maturity: NULL argument");
}

}  // namespace
