// Event term structure: forwards and volatilities from exact Black-76 chains, the status table, the
// forward's four nearest strikes, a forward on a strike, and the event-variance rows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "black_reference.h"
#include "portable/portable.h"
#include "tarnwick.h"
#include "test_util.h"

namespace {

using namespace tn::surfaces::testing;
namespace R = tn::testing;

struct Chain {
  std::vector<int64_t> off{0};
  std::vector<double> K, cm, pm, Td, Tv, r;
  double S = 100.0;
  void row(double k, double c, double p) {
    K.push_back(k);
    cm.push_back(c);
    pm.push_back(p);
  }
  void close(double td, double tv, double rate) {
    Td.push_back(td);
    Tv.push_back(tv);
    r.push_back(rate);
    off.push_back(static_cast<int64_t>(K.size()));
  }
  int32_t nexp() const { return static_cast<int32_t>(Td.size()); }
  void run(std::vector<double>& out, std::vector<int32_t>& st) const {
    out.assign(3 * Td.size(), 0.0);
    st.assign(Td.size(), -9);
    ASSERT_EQ(tn_event_atm(nexp(), off.data(), K.data(), cm.data(), pm.data(), Td.data(), Tv.data(), r.data(), S,
                           out.data(), st.data()),
              0);
  }
};

double smile(double K) {
  return 0.2 + 0.002 * std::fabs(K - 100.0);
}

// Black-76 quotes at 256 bits, rounded once: forward F, discount exp(-r T).
void black_expiry(Chain& c, double F, double T, double rate, const std::vector<double>& strikes) {
  const R::Real D = R::mp_exp(R::mp(-rate) * R::mp(T));
  for (double K : strikes) {
    c.row(K, (R::black_mp(F, K, T, smile(K), true) * D).to_double(),
          (R::black_mp(F, K, T, smile(K), false) * D).to_double());
  }
  c.close(T, T, rate);
}

TEST(EventAtm, ExactChainsGiveForwardsAndVolatilities) {
  Chain c;
  const double F[3] = {101.3, 99.2, 104.0};
  const double T[3] = {0.05, 0.3, 1.2};
  for (int e = 0; e < 3; ++e) black_expiry(c, F[e], T[e], 0.03, {90, 95, 100, 102.5, 105, 110});
  std::vector<double> out;
  std::vector<int32_t> st;
  c.run(out, st);
  double worst_f = 0, worst_atm = 0;
  for (int e = 0; e < 3; ++e) {
    ASSERT_EQ(st[e], 0) << e;
    worst_f = std::max(worst_f, std::fabs(out[3 * e] / F[e] - 1));
    // The bracketing strikes and the variance interpolated linearly in log-moneyness to the forward.
    double kc = 0, kb = 0;
    for (double k : {90.0, 95.0, 100.0, 102.5, 105.0, 110.0}) {
      if (k <= out[3 * e]) kc = k;
      if (kb == 0 && k > out[3 * e]) kb = k;
    }
    const double xc = std::log(kc / out[3 * e]), xb = std::log(kb / out[3 * e]);
    const double vc = smile(kc) * smile(kc), vb = smile(kb) * smile(kb);
    const double atm = std::sqrt(vc + (vb - vc) * (0 - xc) / (xb - xc));
    worst_atm = std::max(worst_atm, std::fabs(out[3 * e + 1] - atm));
  }
  std::printf("worst forward error %.3g relative, worst ATM volatility error %.3g\n", worst_f, worst_atm);
  EXPECT_LT(worst_f, 1e-12);
  EXPECT_LT(worst_atm, 1e-10);
  // The straddle at the strike nearest the forward: 102.5 for F = 101.3.
  EXPECT_EQ(out[2], c.cm[3] + c.pm[3]);
}

TEST(EventAtm, StatusTable) {
  Chain c;
  c.close(0.5, 0.5, 0.0);  // 1: no quotes
  c.row(95, 6, kNaN);
  c.row(100, 2, 2);
  c.close(0.5, 0.5, 0.0);  // 1: one usable strike
  c.row(80, 30, 0.01);
  c.row(90, 20, 0.01);
  c.close(0.5, 0.5, 0.0);  // 2: forward above every strike
  c.row(99, 1 + 1e-7, 1e-7);
  c.row(101, 1e-7, 1 + 1e-7);
  c.close(0.5, 0.5, 0.0);  // 3: the out-of-the-money put at 99 is at most 1e-6
  c.row(95, 6, 1);
  c.row(105, 1, 6);
  c.close(0.5, 0.0, 0.0);  // 4: T_vol = 0
  c.row(95, 6, 1);
  c.row(95, kNaN, kNaN);
  c.row(105, 1, 6);
  c.close(0.5, 0.5, 0.0);  // 4: equal adjacent strikes, even without quotes
  c.row(0, 100, 0);
  c.row(105, 1, 6);
  c.close(0.5, 0.5, 0.0);  // 4: a strike of 0
  c.row(-5, 105, 0);
  c.row(105, 1, 6);
  c.close(0.5, 0.5, 0.0);  // 4: a strike of -5
  c.row(95, 6, 1);
  c.row(105, 1, 6);
  c.close(0.5, 0.5, 0.0);  // 0
  std::vector<double> out;
  std::vector<int32_t> st;
  c.run(out, st);
  const std::vector<int32_t> want = {1, 1, 2, 3, 4, 4, 4, 4, 0};
  EXPECT_EQ(st, want);
  for (size_t e = 0; e + 1 < want.size(); ++e)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(bits(out[3 * e + j]), 0x7ff8000000000000ULL) << e;
}

TEST(EventAtm, FourNearestStrikesAndAForwardOnAStrike) {
  // r = 0, so parity forwards are K + call - put exactly; 100 is the forward of the four strikes nearest
  // S = 100, and the far strike's inconsistent quotes must not move it.
  Chain c;
  c.row(80, 30.0, 0.5);  // parity forward 109.5, the farthest from S
  c.row(90, 10.5, 0.5);
  c.row(95, 6.0, 1.0);
  c.row(100, 2.0, 2.0);
  c.row(105, 1.0, 6.0);
  c.close(0.5, 0.5, 0.0);
  std::vector<double> out;
  std::vector<int32_t> st;
  c.run(out, st);
  ASSERT_EQ(st[0], 0);
  EXPECT_EQ(out[0], 100.0);
  // The forward on 100 makes 100 the lower bracket, valued by its call: the ATM volatility comes from the
  // call price 2 at K = F = 100 and the call at 105.
  const double s100 = R::black_root_mp(R::mp(100.0), R::mp(100.0), R::mp(0.5), R::mp(2.0), true).to_double();
  EXPECT_NEAR(out[1], s100, 1e-10);  // x_C = 0: the variance at the forward is the lower bracket's
  EXPECT_EQ(out[2], 4.0);
  // Two usable strikes: the forward is the mean of their two parity forwards.
  Chain two;
  two.row(95, 6.0, 1.2);  // 99.8
  two.row(105, 1.0, 6.1);  // 99.9
  two.close(0.5, 0.5, 0.0);
  two.run(out, st);
  ASSERT_EQ(st[0], 0);
  EXPECT_EQ(out[0], (99.8 + (105.0 + (1.0 - 6.1))) * 0.5);
}

TEST(EventImplied, RowsForEveryStatus) {
  //            t1    iv1   t2    iv2   t3    iv3
  const double rows[4][6] = {{0.05, 0.3, 0.1, 0.5, 0.3, 0.35},   // 0: event variance positive
                             {kNaN, 0.3, 0.1, 0.5, 0.3, 0.35},   // no expiry 1: E from g alone
                             {0.05, 0.6, 0.1, 0.2, kNaN, kNaN},  // 5: negative E, g from expiry 1
                             {kNaN, kNaN, 0.1, 0.5, 0.3, 0.1}};  // 6: no positive forward variance
  std::vector<double> t1, iv1, t2, iv2, t3, iv3;
  for (const auto& r : rows) {
    t1.push_back(r[0]);
    iv1.push_back(r[1]);
    t2.push_back(r[2]);
    iv2.push_back(r[3]);
    t3.push_back(r[4]);
    iv3.push_back(r[5]);
  }
  std::vector<double> out(24);
  std::vector<int32_t> st(4);
  ASSERT_EQ(tn_event_implied(4, t1.data(), iv1.data(), t2.data(), iv2.data(), t3.data(), iv3.data(), out.data(),
                             st.data()),
            0);
  const std::vector<int32_t> want = {0, 0, 5, 6};
  EXPECT_EQ(st, want);
  const double g0 = (0.3 * 0.35 * 0.35 - 0.5 * 0.5 * 0.1) / (0.3 - 0.1);
  const double E0 = 0.5 * 0.5 * 0.1 - 0.3 * 0.3 * 0.05 - (0.1 - 0.05) * g0;
  EXPECT_NEAR(out[0], g0, 1e-15);
  EXPECT_NEAR(out[1], E0, 1e-15);
  EXPECT_NEAR(out[2], std::sqrt(E0), 1e-15);
  EXPECT_NEAR(out[3], std::sqrt(E0) * std::sqrt(2 / M_PI), 1e-15);
  EXPECT_NEAR(out[4], E0 + g0 / 252, 1e-15);
  EXPECT_NEAR(out[5], std::sqrt(E0 + g0 / 252) * std::sqrt(2 / M_PI), 1e-15);
  const double g1 = (0.3 * 0.35 * 0.35 - 0.5 * 0.5 * 0.1) / 0.2;
  EXPECT_NEAR(out[7], 0.5 * 0.5 * 0.1 - 0.1 * g1, 1e-15);
  // Status 5: g = σ1², E negative, the moves 0, the event day g/252.
  EXPECT_NEAR(out[12], 0.36, 1e-15);
  EXPECT_LT(out[13], 0.0);
  EXPECT_EQ(out[14], 0.0);
  EXPECT_EQ(out[15], 0.0);
  EXPECT_EQ(out[16], out[12] / 252);
  for (int j = 18; j < 24; ++j) EXPECT_EQ(bits(out[j]), 0x7ff8000000000000ULL);
  EXPECT_EQ(tn_event_implied(1, t1.data(), nullptr, t2.data(), iv2.data(), t3.data(), iv3.data(), out.data(),
                             st.data()),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_event_implied: NULL argument");
}

TEST(EventAtm, ArgumentChecks) {
  Chain c;
  c.row(95, 6, 1);
  c.row(105, 1, 6);
  c.close(0.5, 0.5, 0.0);
  double out[3];
  int32_t st[1];
  EXPECT_EQ(tn_event_atm(1, c.off.data(), c.K.data(), nullptr, c.pm.data(), c.Td.data(), c.Tv.data(), c.r.data(),
                         100, out, st),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_event_atm: NULL argument");
  const int64_t bad0[2] = {1, 2}, dec[3] = {0, 2, 1};
  EXPECT_EQ(tn_event_atm(1, bad0, c.K.data(), c.cm.data(), c.pm.data(), c.Td.data(), c.Tv.data(), c.r.data(), 100,
                         out, st),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_event_atm: offsets[0] must be 0");
  EXPECT_EQ(tn_event_atm(2, dec, c.K.data(), c.cm.data(), c.pm.data(), c.Td.data(), c.Tv.data(), c.r.data(), 100,
                         out, st),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_event_atm: offsets must be non-decreasing");
  const int64_t zero[1] = {0};
  EXPECT_EQ(tn_event_atm(0, zero, c.K.data(), c.cm.data(), c.pm.data(), c.Td.data(), c.Tv.data(), c.r.data(), 100,
                         out, st),
            0);
}

}  // namespace
