// The pooled market exports give the same bytes for thread caps 1, 3 and 0 (the whole pool): event term
// structure, variance-index strips and the scanner with its leave-one-out pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tarnwick.h"
#include "test_util.h"

namespace {

using namespace tn::surfaces::testing;

// Prices one synthetic market of 9 expiries by 30 strikes under thread caps 1, 3 and 0, and
// requires the same output bytes from each run. The quotes come from a fixed-seed generator and
// are built once, so the cap is the only thing that differs between runs. Each pass sets the cap,
// calls the three exports into a fresh Out and stores it; run 0 is then the baseline for the other
// two.
TEST(ThreadCounts, PooledMarketExportsGiveTheSameBytes) {
  std::vector<int64_t> off{0};
  std::vector<double> K, cb, ca, pb, pa, cm, pm, iv, ivs, hs, T, r, F, D;
  std::vector<int32_t> call, loo;
  Lcg g(81);
  for (int e = 0; e < 9; ++e) {
    const double t = 0.05 + 0.2 * e, f = 100 + g.in(-2, 2);
    for (int i = 0; i < 30; ++i) {
      const double k = 70 + 2 * i;
      // Call and put share one time value, so c - p equals f - k at each strike. With f = 100, k =
      // 90 and t = 0.05, c = 10 + 6 * exp(-10 / 8.75), about 11.91, and p is about 1.91.
      const double c = std::max(f - k, 0.0) + 6 * std::exp(-std::fabs(k - f) / (8 + 15 * t)), p = c - (f - k);
      K.push_back(k);
      cb.push_back(c - 0.03);
      ca.push_back(c + 0.03);
      pb.push_back(std::max(p - 0.03, 0.0));
      pa.push_back(p + 0.03);
      cm.push_back(c);
      pm.push_back(p);
      iv.push_back(0.2 + 0.3 * std::pow(std::log(k / f), 2) + g.in(-0.003, 0.003));
      ivs.push_back(0.01);
      hs.push_back(0.02);
      call.push_back(k >= f);
      // Marks strikes 1, 5, 9 up to 29, which is 8 of the 30 in each slice, so the scanner sees
      // both marked and unmarked quotes.
      loo.push_back(i % 4 == 1);
    }
    T.push_back(t);
    r.push_back(0.01);
    F.push_back(f);
    D.push_back(0.99);
    // Slice e covers the entries from off[e] up to, not including, off[e + 1]: 0 to 30, then 30 to
    // 60. Nine slices therefore need ten offsets.
    off.push_back(static_cast<int64_t>(K.size()));
  }
  const size_t n = K.size();
  struct Out {
    std::vector<double> ev, term, params, scan;
    std::vector<int32_t> es, ts, ss, flags;
  };
  std::vector<Out> runs;
  for (int32_t threads : {1, 3, 0}) {
    ASSERT_EQ(tn_set_threads(threads), 0);
    Out o{std::vector<double>(27), std::vector<double>(63), std::vector<double>(54), std::vector<double>(7 * n),
          std::vector<int32_t>(9),  std::vector<int32_t>(9),  std::vector<int32_t>(9),  std::vector<int32_t>(n)};
    ASSERT_EQ(tn_event_atm(9, off.data(), K.data(), cm.data(), pm.data(), T.data(), T.data(), r.data(), 100,
                           o.ev.data(), o.es.data()),
              0);
    ASSERT_EQ(tn_ivix_strip(9, off.data(), K.data(), cb.data(), ca.data(), pb.data(), pa.data(), nullptr, nullptr,
                            T.data(), r.data(), o.term.data(), o.ts.data(), nullptr, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(tn_scanner_slices(9, off.data(), K.data(), iv.data(), ivs.data(), cm.data(), hs.data(), call.data(),
                                loo.data(), F.data(), D.data(), T.data(), 2, o.params.data(), o.ss.data(),
                                o.scan.data(), o.flags.data()),
              0);
    runs.push_back(o);
  }
  tn_set_threads(0);
  // Without this, runs that all failed in the same way would still compare equal.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(runs[0].es[i], 0) << i;
  for (size_t j = 1; j < runs.size(); ++j) {
    const Out &a = runs[0], &b = runs[j];
    // memcmp compares bits, so equal NaN patterns match while 0.0 and -0.0 differ, the reverse of
    // what == would say.
    EXPECT_EQ(0, std::memcmp(a.ev.data(), b.ev.data(), a.ev.size() * 8));
    EXPECT_EQ(0, std::memcmp(a.term.data(), b.term.data(), a.term.size() * 8));
    EXPECT_EQ(0, std::memcmp(a.params.data(), b.params.data(), a.params.size() * 8));
    EXPECT_EQ(0, std::memcmp(a.scan.data(), b.scan.data(), a.scan.size() * 8));
    EXPECT_EQ(a.es, b.es);
    EXPECT_EQ(a.ts, b.ts);
    EXPECT_EQ(a.ss, b.ss);
    EXPECT_EQ(a.flags, b.flags);
  }
}

}  // namespace
