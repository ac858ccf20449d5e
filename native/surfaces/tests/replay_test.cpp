// Replay attribution, marks and the element-wise exponential and logarithm: a hand table, accumulating
// totals, the argument checks, two blocks against one thread, and the special-value tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "portable/portable.h"
#include "tarnwick.h"
#include "test_util.h"

namespace {

using namespace tn::surfaces::testing;

// Checks replay attribution, marks, exp and log through the exported C functions, mostly with
// exact or bitwise comparison. The attribution tests build columns with add and hand them to the
// export through run, which passes raw pointers without copying. Rows of seven come back per
// position, and totals of seven per group are added to what the caller's buffer already holds, so
// a fresh comparison needs zeroed totals. Rejected arguments are recognised by the return code -2
// together with the thread's last error text.
struct Positions {
  // One entry per position in every column except greeks, which holds seven per position, row
  // after row.
  std::vector<double> F0, F1, T0, T1, iv0, iv1, v0, v1, greeks, scale;
  std::vector<int32_t> group;
  // The count comes from F0 alone, so add must extend every column together.
  int64_t n() const { return static_cast<int64_t>(F0.size()); }
  // a and b are the start and end values v0 and v1. g must have exactly seven entries; its length
  // is not checked, and a shorter list would shift the greeks of every later position.
  void add(double f0, double f1, double t0, double t1, double i0, double i1, double a, double b,
           std::vector<double> g, double s, int32_t grp) {
    F0.push_back(f0);
    F1.push_back(f1);
    T0.push_back(t0);
    T1.push_back(t1);
    iv0.push_back(i0);
    iv1.push_back(i1);
    v0.push_back(a);
    v1.push_back(b);
    greeks.insert(greeks.end(), g.begin(), g.end());
    scale.push_back(s);
    group.push_back(grp);
  }
  // out needs 7 * n() doubles and totals 7 * ngroups, unless NULL. with_group = false drops the
  // group column but keeps ngroups, which is how the missing-group error is reached.
  int32_t run(double* out, double* totals, int32_t ngroups, bool with_group = true) const {
    return tn_replay_attribute(n(), F0.data(), F1.data(), T0.data(), T1.data(), iv0.data(), iv1.data(), v0.data(),
                               v1.data(), greeks.data(), scale.data(), with_group ? group.data() : nullptr, ngroups,
                               out, totals);
  }
};

TEST(ReplayAttribute, HandTableAndAccumulatingTotals) {
  Positions p;
  // dF = 2, dT = -0.5, dv = 0.25: every product below is exact.
  p.add(100, 102, 1.0, 0.5, 0.2, 0.45, 10, 13, {0.5, 0.25, -2, 4, 8, 1, 0.5}, 2, 0);
  p.add(100, 98, 1.0, 0.5, 0.2, kNaN, 10, 9, {0.5, 0.25, -2, 4, 8, 1, 0.5}, 1, 1);  // iv1 NaN: dv = 0
  // Shares group 0 with the first position but contributes zeros, so the totals of group 0 equal
  // row 0 exactly.
  p.add(50, 50, 0.25, 0.25, 0.3, 0.3, 1, 1, {1, 1, 1, 1, 1, 1, 1}, 3, 0);           // nothing moves
  std::vector<double> out(21), totals(14, 0.0);
  ASSERT_EQ(p.run(out.data(), totals.data(), 2), 0);
  // Row 0: delta 1, gamma 2·(2·0.125) = 0.5, theta 1, vega 0.25·4 + 0.25·(0.25·4) = 1.25, vanna 0.25·2 = 0.5,
  // charm −0.5·1 = −0.5; explained 3.75, residual 3 − 3.75 = −0.75; times 2.
  const double row0[7] = {2, 1, 2, 2.5, 1, -1, -1.5};
  // Row 1: dF = −2, dv = 0: delta −1, gamma 0.5, theta 1, vega 0, vanna 0, charm 0.5; residual −1 − 1 = −2.
  const double row1[7] = {-1, 0.5, 1, 0, 0, 0.5, -2};
  // A row holds delta, gamma, theta, vega, vanna, charm and residual. Seven greeks go in as well,
  // but the fifth has no column of its own: it is folded into vega, where half of 8 gives the 4 in
  // the second product.
  for (int j = 0; j < 7; ++j) {
    EXPECT_EQ(out[j], row0[j]) << j;
    EXPECT_EQ(out[7 + j], row1[j]) << j;
    EXPECT_EQ(out[14 + j], 0.0) << j;
    EXPECT_EQ(totals[j], row0[j]);
    EXPECT_EQ(totals[7 + j], row1[j]);
  }
  ASSERT_EQ(p.run(out.data(), totals.data(), 2), 0);  // totals are added to, not cleared
  for (int j = 0; j < 7; ++j) EXPECT_EQ(totals[j], 2 * row0[j]);
  // group without totals succeeds; totals without group fails.
  EXPECT_EQ(p.run(out.data(), nullptr, 2), 0);
  EXPECT_EQ(p.run(out.data(), totals.data(), 2, false), -2);
  EXPECT_STREQ(tn_last_error(), "tn_replay_attribute: totals need group");
}

TEST(ReplayAttribute, ArgumentChecks) {
  Positions p;
  p.add(100, 102, 1.0, 0.5, 0.2, 0.45, 10, 13, {0, 0, 0, 0, 0, 0, 0}, 1, 1);
  double out[7], totals[14];
  EXPECT_EQ(p.run(out, totals, -1), -2);
  EXPECT_STREQ(tn_last_error(), "tn_replay_attribute: negative size");
  EXPECT_EQ(p.run(nullptr, totals, 2), -2);
  EXPECT_STREQ(tn_last_error(), "tn_replay_attribute: NULL argument");
  // The position is in group 1, and with ngroups 1 the only valid index is 0.
  EXPECT_EQ(p.run(out, totals, 1), -2);
  EXPECT_STREQ(tn_last_error(), "tn_replay_attribute: group out of range");
  Positions neg = p;
  neg.group[0] = -1;
  EXPECT_EQ(neg.run(out, totals, 2), -2);
  EXPECT_STREQ(tn_last_error(), "tn_replay_attribute: group out of range");
  // n = 0 with every array missing succeeds.
  EXPECT_EQ(tn_replay_attribute(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, 0, nullptr, nullptr),
            0);
}

TEST(ReplayAttribute, TwoBlocksEqualOneThread) {
  Positions p;
  Lcg g(61);
  // 4097 is one more than 4096, which gives the work a second block. The order in which the
  // arguments of add are evaluated is unspecified, so the drawn values may differ between
  // compilers; both runs read the same p, so the comparison holds regardless. Every eleventh iv1
  // is NaN, and the groups interleave so that their totals draw on positions from the whole range.
  for (int i = 0; i < 4097; ++i)
    p.add(g.in(90, 110), g.in(90, 110), 1.0, g.in(0.5, 1), g.in(0.1, 0.5), i % 11 ? g.in(0.1, 0.5) : kNaN,
          g.in(0, 20), g.in(0, 20), {g.in(-1, 1), g.in(0, 0.1), g.in(-5, 0), g.in(0, 40), g.in(-5, 5), g.in(-1, 1),
                                      g.in(-1, 1)},
          g.in(-3, 3), static_cast<int32_t>(i % 5));
  // Two separate zeroed totals are needed because a run adds to them; 35 is five groups of seven.
  std::vector<double> one(7 * 4097), many(7 * 4097), t1(35, 0.0), tm(35, 0.0);
  tn_set_threads(1);
  ASSERT_EQ(p.run(one.data(), t1.data(), 5), 0);
  tn_set_threads(0);
  ASSERT_EQ(p.run(many.data(), tm.data(), 5), 0);
  // Comparing bytes demands the same rounding, and so the same order of summation for the totals,
  // whatever the thread setting.
  EXPECT_EQ(0, std::memcmp(one.data(), many.data(), one.size() * 8));
  EXPECT_EQ(0, std::memcmp(t1.data(), tm.data(), t1.size() * 8));
}

TEST(ReplayMark, MidAndLiquidationMarks) {
  // Three groups, the middle one empty because offsets 1 and 2 are both 2. Each group yields two
  // values, the mid mark and then the liquidation mark.
  const int64_t off[4] = {0, 2, 2, 3};
  const double bid[3] = {1.0, 2.0, 5.0}, ask[3] = {1.5, 2.5, 6.0}, w[3] = {10, -4, -1};
  double out[6];
  ASSERT_EQ(tn_replay_mark(3, off, bid, ask, w, out), 0);
  // 12.5 - 9 = 3.5 at the mid; at liquidation the long leg takes the bid and the result is 10 - 10
  // = 0.
  EXPECT_EQ(out[0], 10 * 1.25 + -4 * 2.25);
  EXPECT_EQ(out[1], 10 * 1.0 + -4 * 2.5);  // the short position at the ask
  EXPECT_EQ(out[2], 0.0);                  // an empty group
  EXPECT_EQ(out[3], 0.0);
  EXPECT_EQ(out[4], -5.5);
  EXPECT_EQ(out[5], -6.0);
  const int64_t bad0[2] = {1, 2}, dec[3] = {0, 2, 1};
  EXPECT_EQ(tn_replay_mark(1, bad0, bid, ask, w, out), -2);
  EXPECT_STREQ(tn_last_error(), "tn_replay_mark: offsets[0] must be 0");
  EXPECT_EQ(tn_replay_mark(2, dec, bid, ask, w, out), -2);
  EXPECT_STREQ(tn_last_error(), "tn_replay_mark: offsets must be non-decreasing");
  EXPECT_EQ(tn_replay_mark(3, off, bid, nullptr, w, out), -2);
  EXPECT_STREQ(tn_last_error(), "tn_replay_mark: NULL argument");
  // With no quotes in any group the arrays may be NULL, unlike the call above.
  const int64_t empty[2] = {0, 0};
  EXPECT_EQ(tn_replay_mark(1, empty, nullptr, nullptr, nullptr, out), 0);
}

TEST(ReplayExpLog, SpecialValueTables) {
  // Special values sit beside ordinary ones, so handling one element of a pair must not disturb
  // its neighbour. The list includes both zeros and two subnormals.
  const double xs[] = {1.0, -0.0, 0.0, -1.0, kInf, 4.9406564584124654e-324, kNaN, 2.0, 1e-310, -kInf};
  const int n = sizeof xs / sizeof xs[0];
  double lg[n];
  ASSERT_EQ(tn_replay_log(n, xs, lg), 0);
  EXPECT_EQ(lg[0], 0.0);
  EXPECT_EQ(lg[1], -kInf);
  EXPECT_EQ(lg[2], -kInf);
  // NaN never compares equal to itself, so the bits are compared. This also fixes the sign and
  // payload of the result, whether it comes from a negative input or from a NaN.
  EXPECT_EQ(bits(lg[3]), 0x7ff8000000000000ULL);
  EXPECT_EQ(lg[4], kInf);
  EXPECT_NEAR(lg[5], -744.4400719213812, 1e-12);
  EXPECT_EQ(bits(lg[6]), 0x7ff8000000000000ULL);
  EXPECT_EQ(lg[7], 0.6931471805599453);
  EXPECT_NEAR(lg[8], std::log(1e-310), 1e-12);
  EXPECT_EQ(bits(lg[9]), 0x7ff8000000000000ULL);
  // Elements two at a time equal elements one at a time.
  for (int i = 0; i < n; ++i) {
    double one;
    ASSERT_EQ(tn_replay_log(1, &xs[i], &one), 0);
    EXPECT_EQ(bits(one), bits(lg[i])) << i;
  }
  // 710 lies above the largest exponent a double can hold, about 709.78, and gives infinity. -745
  // still rounds to the smallest subnormal, while -746 gives zero.
  const double es[] = {0.0, -746.0, 710.0, kNaN, 1.0, -745.0};
  double eo[6];
  ASSERT_EQ(tn_replay_exp(6, es, eo), 0);
  EXPECT_EQ(eo[0], 1.0);
  EXPECT_EQ(eo[1], 0.0);
  EXPECT_EQ(eo[2], kInf);
  EXPECT_EQ(bits(eo[3]), 0x7ff8000000000000ULL);
  EXPECT_EQ(eo[4], tn::surfaces::portable_exp(1.0));
  EXPECT_EQ(eo[5], 5e-324);
  // A negative count is reported with the same text as a NULL pointer, although both pointers are
  // valid here.
  EXPECT_EQ(tn_replay_exp(-1, es, eo), -2);
  EXPECT_STREQ(tn_last_error(), "tn_replay_exp: NULL argument");
  EXPECT_EQ(tn_replay_log(2, nullptr, eo), -2);
  EXPECT_STREQ(tn_last_error(), "tn_replay_log: NULL argument");
  EXPECT_EQ(tn_replay_log(0, nullptr, nullptr), 0);
}

}  // namespace
