// Dealer exposure and max pain: a hand-computed table over every convention, the compensated sums, the
// argument checks in their order, the edge cases, and thread-count invariance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tarnwick.h"
#include "test_util.h"

namespace {

using namespace tn::surfaces::testing;

// Option rows stored as parallel columns, because the library takes each column as its own
// pointer. Rows go in through add, which pushes to all nine vectors and so keeps their lengths
// equal; n() reads the length of oi and relies on that. The call flag is nonzero for a call and 0
// for a put.
struct Chain {
  std::vector<double> gamma, delta, vanna, charm, oi, dealer, mult;
  std::vector<int32_t> call, bucket;
  int64_t n() const { return static_cast<int64_t>(oi.size()); }
  void add(int32_t c, double g, double d, double v, double ch, double o, double dp, double m, int32_t b) {
    call.push_back(c);
    gamma.push_back(g);
    delta.push_back(d);
    vanna.push_back(v);
    charm.push_back(ch);
    oi.push_back(o);
    dealer.push_back(dp);
    mult.push_back(m);
    bucket.push_back(b);
  }
};

// Six rows: calls and puts, a NaN oi, a NaN multiplier, two buckets. Values chosen so that every product
// below is exact in binary.
Chain six_rows() {
  Chain c;
  c.add(1, 0.5, 0.25, 2.0, -1.0, 10, 3, 100, 0);
  c.add(0, 0.25, -0.5, 4.0, 2.0, 20, -4, 10, 0);
  // With a NaN oi the position is 0 under conventions 0 to 3. Convention 4 takes the dealer
  // position 5 instead, so this row still adds to the first four totals there, while its column 5
  // stays 0.
  c.add(1, 1.0, 0.5, 1.0, 0.5, kNaN, 5, 100, 1);
  c.add(0, 0.125, -0.25, 8.0, -2.0, 8, 2, kNaN, 1);
  c.add(1, 2.0, 1.0, 0.5, 4.0, 4, -1, 50, 1);
  c.add(0, 0.5, -1.0, 2.0, 1.0, 2, 6, 100, 0);
  return c;
}

// Recomputes each row, bucket and total with plain double arithmetic and compares with a tolerance
// relative to the size of the value, so the library may sum in a different way. Exact equality is
// asked for only in the hand-worked rows at the end.
TEST(GexExposure, HandComputedTableForEveryConvention) {
  const Chain c = six_rows();
  const double S = 200.0;
  for (int32_t conv = 0; conv <= 4; ++conv) {
    // The series holds 6 columns per row. The bucket table has 2 buckets times 2 sides times 6
    // columns, which gives 24, and there are 5 totals.
    std::vector<double> series(6 * c.n()), by(24), tot(5);
    ASSERT_EQ(tn_gex_exposure(c.n(), S, c.gamma.data(), c.delta.data(), c.vanna.data(), c.charm.data(), c.oi.data(),
                              c.dealer.data(), c.mult.data(), c.call.data(), conv, c.bucket.data(), 2, series.data(),
                              by.data(), tot.data()),
              0);
    double want_tot[5] = {0, 0, 0, 0, 0}, want_by[24] = {};
    for (int64_t i = 0; i < c.n(); ++i) {
      const double oi = std::isnan(c.oi[i]) ? 0.0 : c.oi[i];
      const double m = std::isnan(c.mult[i]) ? 100.0 : c.mult[i];
      const bool call = c.call[i] != 0;
      // The position's sign by convention: 0 is long calls and short puts, 1 is the reverse, 2 is
      // short everything, 3 is long everything, and 4 takes the dealer position as given and
      // ignores oi.
      const double pos = conv == 0 ? (call ? oi : -oi) : conv == 1 ? (call ? -oi : oi) : conv == 2 ? -oi
                         : conv == 3 ? oi : c.dealer[i];
      // Column 5 uses oi where column 1 uses the signed position, so it is a gross gamma figure
      // that does not depend on the convention. Row 0 under convention 4 has position 3, giving 3
      // · 0.5 · 100 · 200² / 100 = 60000 in column 1, but 200000 in column 5 from its oi of 10.
      const double row[6] = {pos,
                             pos * c.gamma[i] * m * S * S / 100,
                             pos * c.delta[i] * m * S,
                             pos * c.vanna[i] * m * S / 100,
                             pos * c.charm[i] * m * S / 365,
                             oi * c.gamma[i] * m * S * S / 100};
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(series[6 * i + j], row[j], 1e-9 * (1 + std::fabs(row[j])));
      // Calls come before puts inside each bucket: a put in bucket 1 starts at (1 · 2 + 1) · 6 =
      // 18.
      double* b = &want_by[(c.bucket[i] * 2 + (call ? 0 : 1)) * 6];
      for (int j = 0; j < 5; ++j) {
        // Sums skip the position in column 0, so total j is series column j + 1.
        want_tot[j] += row[j + 1];
        b[j] += row[j + 1];
      }
      // The sixth bucket entry is the plain sum of open interest, unlike series column 5, and it
      // takes no sign from the convention. The NaN of row 2 must not reach it.
      if (!std::isnan(c.oi[i])) b[5] += c.oi[i];
    }
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(tot[j], want_tot[j], 1e-9 * (1 + std::fabs(want_tot[j]))) << conv;
    for (int j = 0; j < 24; ++j) EXPECT_NEAR(by[j], want_by[j], 1e-9 * (1 + std::fabs(want_by[j]))) << conv;
  }
  // Convention 0 by hand for row 0: +10 · 0.5 · 100 · 200² · 0.01 = 200000 gamma dollars.
  std::vector<double> series(6 * c.n());
  ASSERT_EQ(tn_gex_exposure(c.n(), S, c.gamma.data(), c.delta.data(), c.vanna.data(), c.charm.data(), c.oi.data(),
                            nullptr, nullptr, c.call.data(), 0, nullptr, 0, series.data(), nullptr, nullptr),
            0);
  EXPECT_EQ(series[0], 10.0);
  EXPECT_EQ(series[1], 200000.0);
  EXPECT_EQ(series[6], -20.0);        // a put: −oi
  EXPECT_EQ(series[12], 0.0);         // NaN oi counts as 0
  EXPECT_EQ(series[6 * 3 + 5], 8 * 0.125 * 100 * 200.0 * 200.0 * 0.01);  // NULL multiplier: 100
}

TEST(GexExposure, CompensatedSums) {
  // Gamma exposures 1e16, 1, −1e16 and a NaN: the compensated total is 1.
  const double S = 10.0;  // S² · 0.01 = 1 and m = 1: column 1 equals pos · gamma
  // Near 1e16 doubles are 2 apart, so 1e16 + 1 rounds back to 1e16 and a plain left-to-right sum
  // would end at 0. The NaN gamma in the last row must be left out of the total instead of turning
  // it into NaN.
  const std::vector<double> gamma = {1e16, 1.0, -1e16, kNaN}, zero(4, 0.0), oi(4, 1.0), mult(4, 1.0);
  const std::vector<int32_t> call(4, 1);
  double tot[5];
  ASSERT_EQ(tn_gex_exposure(4, S, gamma.data(), zero.data(), zero.data(), zero.data(), oi.data(), nullptr,
                            mult.data(), call.data(), 3, nullptr, 0, nullptr, nullptr, tot),
            0);
  EXPECT_EQ(tot[0], 1.0);
  // Convention 3 with oi = 1 makes the position equal to oi, so the gross gamma total goes through
  // the same cancellation.
  EXPECT_EQ(tot[4], 1.0);
}

TEST(GexExposure, ArgumentChecksInOrder) {
  const Chain c = six_rows();
  double series[36], by[24], tot[5];
  // Marker values: a rejected call must leave the totals as they were, which is checked after all
  // the failing calls.
  for (double& v : tot) v = -7;
  std::vector<int32_t> neg = c.bucket;
  neg[3] = -1;
  auto call = [&](int64_t n, const double* g, int32_t conv, const double* dp, const int32_t* b, int32_t nb,
                  double* byp) {
    return tn_gex_exposure(n, 100, g, c.delta.data(), c.vanna.data(), c.charm.data(), c.oi.data(), dp, nullptr,
                           c.call.data(), conv, b, nb, series, byp, tot);
  };
  struct Case {
    int32_t rc;
    const char* message;
  };
  // All nine calls run while this table is being built, so the last-error text afterwards belongs
  // to the final one. The loop therefore compares return codes and uses the strings only to label
  // a failure.
  const Case cases[] = {
      {call(-1, c.gamma.data(), 0, nullptr, nullptr, 0, nullptr), "tn_gex_exposure: NULL argument"},
      {call(6, nullptr, 9, nullptr, nullptr, 0, nullptr), "tn_gex_exposure: NULL argument"},
      {call(6, c.gamma.data(), 5, nullptr, nullptr, 0, nullptr), "tn_gex_exposure: convention must be 0..4"},
      {call(6, c.gamma.data(), -1, nullptr, nullptr, 0, nullptr), "tn_gex_exposure: convention must be 0..4"},
      {call(6, c.gamma.data(), 4, nullptr, nullptr, -1, by), "tn_gex_exposure: OI_SIGNED needs dealer_pos"},
      {call(6, c.gamma.data(), 0, nullptr, nullptr, 2, by), "tn_gex_exposure: by_bucket needs bucket ids"},
      {call(6, c.gamma.data(), 0, nullptr, c.bucket.data(), -1, by), "tn_gex_exposure: by_bucket needs bucket ids"},
      {call(6, c.gamma.data(), 0, nullptr, c.bucket.data(), 0, by), "tn_gex_exposure: bucket id out of range"},
      {call(6, c.gamma.data(), 0, nullptr, neg.data(), 2, by), "tn_gex_exposure: bucket id out of range"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.rc, -2) << k.message;
  }
  // Each case set its own message; re-run two to check the text.
  EXPECT_EQ(call(6, c.gamma.data(), 0, nullptr, neg.data(), 2, by), -2);
  EXPECT_STREQ(tn_last_error(), "tn_gex_exposure: bucket id out of range");
  EXPECT_EQ(call(6, c.gamma.data(), 4, nullptr, nullptr, 0, nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "tn_gex_exposure: OI_SIGNED needs dealer_pos");
  EXPECT_EQ(tot[0], -7.0);  // nothing written
  EXPECT_EQ(tn_gex_max_pain(-1, nullptr, nullptr, nullptr, nullptr, nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "tn_gex_max_pain: NULL argument");
}

TEST(GexExposure, EdgeCases) {
  const Chain c = six_rows();
  // n = 0: zero totals and buckets; by_bucket with nbuckets 0 writes nothing.
  double tot[5] = {7, 7, 7, 7, 7}, by[12] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  // One bucket takes 12 entries, and with no rows they must be overwritten with zeros, not left at
  // 7.
  ASSERT_EQ(tn_gex_exposure(0, 100, c.gamma.data(), c.delta.data(), c.vanna.data(), c.charm.data(), c.oi.data(),
                            nullptr, nullptr, c.call.data(), 0, c.bucket.data(), 1, nullptr, by, tot),
            0);
  for (double v : tot) EXPECT_EQ(v, 0.0);
  for (double v : by) EXPECT_EQ(v, 0.0);
  by[0] = 7;
  ASSERT_EQ(tn_gex_exposure(0, 100, c.gamma.data(), c.delta.data(), c.vanna.data(), c.charm.data(), c.oi.data(),
                            nullptr, nullptr, c.call.data(), 0, c.bucket.data(), 0, nullptr, by, nullptr),
            0);
  EXPECT_EQ(by[0], 7.0);
  // Only totals requested equals the totals of a full call; NULL multipliers equal 100s.
  double full_tot[5], only_tot[5], series[36];
  const std::vector<double> hundreds(6, 100.0);
  ASSERT_EQ(tn_gex_exposure(6, 100, c.gamma.data(), c.delta.data(), c.vanna.data(), c.charm.data(), c.oi.data(),
                            c.dealer.data(), hundreds.data(), c.call.data(), 4, nullptr, 0, series, nullptr, full_tot),
            0);
  ASSERT_EQ(tn_gex_exposure(6, 100, c.gamma.data(), c.delta.data(), c.vanna.data(), c.charm.data(), c.oi.data(),
                            c.dealer.data(), nullptr, c.call.data(), 4, nullptr, 0, nullptr, nullptr, only_tot),
            0);
  // Equal bytes, not just close values: leaving out the series output or passing NULL multipliers
  // must not change how the totals are summed.
  EXPECT_EQ(0, std::memcmp(full_tot, only_tot, sizeof full_tot));
  // OI_SIGNED ignores oi for the position but keeps it for column 5.
  EXPECT_EQ(series[0], 3.0);
  EXPECT_EQ(series[5], 10 * 0.5 * 100 * 100.0 * 100.0 * 0.01);
  // A call and a put with equal oi and gamma under convention 0 cancel in gamma, add in column 5.
  const double g2[2] = {0.5, 0.5}, z2[2] = {0, 0}, oi2[2] = {10, 10};
  // Each row has gross gamma 10 · 0.5 · 100 · 100² · 0.01 = 50000. The signed total is 50000 −
  // 50000 = 0 and the gross total is 100000.
  const int32_t cp[2] = {1, 0};
  ASSERT_EQ(tn_gex_exposure(2, 100, g2, z2, z2, z2, oi2, nullptr, nullptr, cp, 0, nullptr, 0, nullptr, nullptr, tot),
            0);
  EXPECT_EQ(tot[0], 0.0);
  EXPECT_EQ(tot[4], 2 * 10 * 0.5 * 100 * 100.0 * 100.0 * 0.01);
}

TEST(GexMaxPain, ByHandWithTies) {
  const double K[5] = {90, 95, 100, 105, 110};
  const double oc[5] = {1, 2, kNaN, 2, 1}, op[5] = {1, 2, 0, 2, 1};
  double pain[5];
  int32_t arg = 7;
  ASSERT_EQ(tn_gex_max_pain(5, K, oc, op, pain, &arg), 0);
  // pain[i] = Σ c_j max(K_i − K_j, 0) + Σ p_j max(K_j − K_i, 0).
  for (int i = 0; i < 5; ++i) {
    double want = 0;
    for (int j = 0; j < 5; ++j) {
      const double c = std::isnan(oc[j]) ? 0 : oc[j];
      want += c * std::max(K[i] - K[j], 0.0) + op[j] * std::max(K[j] - K[i], 0.0);
    }
    // Strikes and open interest are small integers, so every product and sum is exact and equality
    // is a fair test.
    EXPECT_EQ(pain[i], want) << i;
  }
  EXPECT_EQ(pain[0], 2 * 5 + 0 * 10 + 2 * 15 + 1 * 20);  // the lowest strike: the puts above it
  EXPECT_EQ(pain[1], 40.0);  // 95, 100 and 105 tie at 40: the lowest index wins
  EXPECT_EQ(pain[2], 40.0);
  EXPECT_EQ(pain[3], 40.0);
  EXPECT_EQ(arg, 1);
  // Ties give the lowest index.
  const double flat[3] = {0, 0, 0};
  ASSERT_EQ(tn_gex_max_pain(3, K, flat, flat, pain, &arg), 0);
  EXPECT_EQ(arg, 0);
  // An empty chain has no lowest strike, and the index is then -1. The next call shows that the
  // index output may be NULL.
  ASSERT_EQ(tn_gex_max_pain(0, K, flat, flat, pain, &arg), 0);
  EXPECT_EQ(arg, -1);
  EXPECT_EQ(tn_gex_max_pain(3, K, flat, flat, pain, nullptr), 0);
}

TEST(GexExposure, SameBitsForEveryThreadCount) {
  const int64_t n = 100000;
  Lcg g(51);
  Chain c;
  // The order in which the arguments of add draw from g is left to the compiler, so the data may
  // differ between builds. That does no harm, because one chain is built once and shared by all
  // thread counts. The bucket draw is truncated to 0..39, matching the 40 buckets passed below.
  for (int64_t i = 0; i < n; ++i)
    c.add(g.next() < 0.5, g.in(0, 0.05), g.in(-1, 1), g.in(-2, 2), g.in(-0.1, 0.1), std::floor(g.in(0, 5000)),
          g.in(-100, 100), 100, static_cast<int32_t>(g.in(0, 40)));
  std::vector<double> ref_tot, ref_by;
  for (int32_t threads : {1, 3, 0}) {
    ASSERT_EQ(tn_set_threads(threads), 0);
    std::vector<double> tot(5), by(12 * 40);
    ASSERT_EQ(tn_gex_exposure(n, 512.5, c.gamma.data(), c.delta.data(), c.vanna.data(), c.charm.data(), c.oi.data(),
                              nullptr, nullptr, c.call.data(), 1, c.bucket.data(), 40, nullptr, by.data(), tot.data()),
              0);
    if (ref_tot.empty()) {
      ref_tot = tot;
      ref_by = by;
    }
    // Bitwise equality needs a summation order that does not depend on how rows are split among
    // threads, since floating-point addition is not associative. The first pass, with one thread,
    // supplies the reference.
    EXPECT_EQ(0, std::memcmp(tot.data(), ref_tot.data(), 5 * 8)) << threads;
    EXPECT_EQ(0, std::memcmp(by.data(), ref_by.data(), by.size() * 8)) << threads;
  }
  tn_set_threads(0);
}

}  // namespace
