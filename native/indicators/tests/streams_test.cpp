// Streams: bar-by-bar updates give the batch outputs bit for bit; the create and update checks; a refused
// bar leaves no trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame.h"
#include "kernel.h"
#include "ind_test_util.h"
#include "tarnwick.h"

namespace tn::ind::testing {
namespace {

// Input columns laid out series after series: bar t of series s sits at s * nbar + t. The column y
// is the second input of kind 16.
struct Panel {
  int64_t nsym, nbar;
  std::vector<int64_t> h, l, c, v, y;
};

// Closes, y and volumes are walks from three neighbouring seeds. Highs lie 1 to 7 above the close
// and lows 1 to 5 below it, so a bar never has zero range: at i = 8 the high is close + 2 and the
// low close - 4.
Panel panel(int64_t nsym, int64_t nbar, uint64_t seed) {
  Panel p{nsym, nbar, {}, {}, walk(nsym, nbar, 300000, 400, seed), {}, walk(nsym, nbar, -90000, 300, seed + 1)};
  p.v = walk(nsym, nbar, 5000, 900, seed + 2);
  // The absolute value comes first because the remainder of a negative number is negative in C++,
  // and VWAP refuses negative volumes. The result lies in [0, 8999].
  for (int64_t& x : p.v) x = std::llabs(x) % 9000;
  p.h.resize(p.c.size());
  p.l.resize(p.c.size());
  for (size_t i = 0; i < p.c.size(); ++i) p.h[i] = p.c[i] + static_cast<int64_t>(i % 7) + 1, p.l[i] = p.c[i] - static_cast<int64_t>(i % 5) - 1;
  return p;
}

// The batch export of a kind: its status, and its outputs as nout blocks of nsym x nbar.
int32_t run_batch(int32_t kind, const Panel& p, const int32_t* ip, const double* rp, std::vector<double>& o) {
  const IndShape s = shape(p.nsym, p.nbar, 100);
  const size_t n = static_cast<size_t>(p.nsym * p.nbar);
  // Three blocks are set aside whatever the kind, so a kind with one output leaves the other two
  // at zero.
  o.assign(3 * n, 0.0);
  double *o0 = o.data(), *o1 = o0 + n, *o2 = o1 + n;
  // A kind without a case below returns -99, which no caller expects, so a missing entry fails the
  // test instead of passing with zeros.
  int32_t st = -99;
  switch (kind) {
    case 1: st = tn_indicators_sma(&s, p.c.data(), ip[0], o0); break;
    case 2: st = tn_indicators_ema(&s, p.c.data(), ip[0], o0); break;
    case 3: st = tn_indicators_wma(&s, p.c.data(), ip[0], o0); break;
    case 4: st = tn_indicators_rolling_var(&s, p.c.data(), ip[0], ip[1], o0, o1, o2); break;
    case 5: st = tn_indicators_bbands(&s, p.c.data(), ip[0], rp[0], rp[1], o0, o1, o2); break;
    case 6: st = tn_indicators_zscore(&s, p.c.data(), ip[0], o0); break;
    case 7: st = tn_indicators_rsi(&s, p.c.data(), ip[0], o0); break;
    case 8: st = tn_indicators_macd(&s, p.c.data(), ip[0], ip[1], ip[2], o0, o1, o2); break;
    case 9: st = tn_indicators_stoch(&s, p.h.data(), p.l.data(), p.c.data(), ip[0], ip[1], ip[2], o0, o1); break;
    case 10: st = tn_indicators_atr(&s, p.h.data(), p.l.data(), p.c.data(), ip[0], o0); break;
    case 11: st = tn_indicators_adx(&s, p.h.data(), p.l.data(), p.c.data(), ip[0], o0, o1, o2); break;
    case 12: st = tn_indicators_keltner(&s, p.h.data(), p.l.data(), p.c.data(), ip[0], ip[1], rp[0], o0, o1, o2); break;
    case 13: st = tn_indicators_donchian(&s, p.h.data(), p.l.data(), ip[0], o0, o1, o2); break;
    case 14: st = tn_indicators_obv(&s, p.c.data(), p.v.data(), o0); break;
    // The window is unsigned here, so ip[0] must be 0 or positive: a -1 would turn into
    // 4294967295.
    case 15: st = tn_indicators_vwap(&s, nullptr, p.h.data(), p.l.data(), p.c.data(), p.v.data(), nullptr,
                                     static_cast<uint32_t>(ip[0]), o0); break;
    case 16: st = tn_indicators_correl(&s, p.c.data(), p.y.data(), 0, ip[0], o0, o1); break;
    case 17: st = tn_indicators_rv_close(&s, p.c.data(), ip[0], rp[0], o0); break;
  }
  return st;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns a vector. After a failure the caller still gets the buffer and goes on
// comparing.
std::vector<double> batch(int32_t kind, const Panel& p, const int32_t* ip, const double* rp) {
  std::vector<double> o;
  EXPECT_EQ(run_batch(kind, p, ip, rp, o), 0) << tn_last_error();
  return o;
}

// The batch sees whole columns and the stream one value per series and bar, so the test computes
// the batch first, then cuts the same panel into bars and compares each bar's outputs as they
// come.
TEST(Streams, BarByBarEqualsTheBatch) {
  struct Cfg {
    int32_t kind, ni;
    int32_t ip[4];
    int32_t nr;
    double rp[4];
  };
  // Besides usual periods the list holds edge settings: a variance window of 1 with ddof 0, MACD
  // with the longer period first, VWAP with window 0 and with 12, and OBV with no parameters.
  const Cfg cfgs[] = {
      {1, 1, {20}, 0, {}},        {2, 1, {14}, 0, {}},     {3, 1, {9}, 0, {}},       {4, 2, {10, 1}, 0, {}},
      {4, 2, {1, 0}, 0, {}},      {5, 1, {20}, 2, {1.0, 3.0}}, {6, 1, {15}, 0, {}},  {7, 1, {14}, 0, {}},
      {8, 3, {26, 12, 9}, 0, {}}, {9, 3, {14, 3, 5}, 0, {}},   {10, 1, {14}, 0, {}}, {11, 1, {5}, 0, {}},
      {12, 2, {20, 10}, 1, {1.5}}, {13, 1, {7}, 0, {}},     {14, 0, {}, 0, {}},       {15, 1, {0}, 0, {}},
      {15, 1, {12}, 0, {}},       {16, 1, {30}, 0, {}},    {17, 1, {20}, 1, {252.0}},
  };
  // Every row: "neon2x2" keeps the recurrence kinds in groups of four series, "neon1x4" in pairs, so the
  // symbol counts straddle whole groups. Each bar's output array is refilled with a sentinel and followed by a
  // canary: every value must be written and nothing past nsym series.
  const double sentinel = std::bit_cast<double>(uint64_t{0x7ff4000000000001ULL});
  for (const IndKernel* row : {ind_get_neon2x2(), ind_get_neon1x4(), ind_get_scalar()}) {
    for (int64_t nsym : {1, 2, 3, 4, 5, 9, 17}) {
      const Panel p = panel(nsym, 160, 70 + static_cast<uint64_t>(nsym));
      for (const Cfg& c : cfgs) {
        SCOPED_TRACE(std::string(row->name) + " kind " + std::to_string(c.kind) + " nsym " + std::to_string(nsym));
        IndStream* st = nullptr;
        // The row is forced just around the creation and released before the batch and the updates
        // run, so the expected values come from the library's own choice of row, whichever row is
        // under test.
        force_row(row);
        ASSERT_EQ(tn_indicators_stream_create(c.kind, nsym, 100, c.ip, c.ni, c.rp, c.nr, &st), 0) << tn_last_error();
        force_row(nullptr);
        const int32_t nout = tn_indicators_stream_nout(st);
        int32_t ip[4] = {c.ip[0], c.ip[1], c.ip[2], c.ip[3]};
        double rp[4] = {c.rp[0], c.rp[1], 0, 0};
        if (c.kind == 14) ip[0] = 1;
        const std::vector<double> want = batch(c.kind, p, ip, rp);
        const size_t n = static_cast<size_t>(nsym * p.nbar);
        std::vector<int64_t> h(nsym), l(nsym), cl(nsym), v(nsym), y(nsym);
        // With 3 outputs and 5 series, used is 15 and the array holds 23 values, the last 8 being
        // the canary.
        const size_t used = static_cast<size_t>(nout * nsym);
        std::vector<double> out(used + 8);
        for (int64_t t = 0; t < p.nbar; ++t) {
          for (int64_t s = 0; s < nsym; ++s) {
            const size_t i = static_cast<size_t>(s * p.nbar + t);
            h[s] = p.h[i], l[s] = p.l[i], cl[s] = p.c[i], v[s] = p.v[i], y[s] = p.y[i];
          }
          std::fill(out.begin(), out.end(), sentinel);
          // Only kind 16 gets y. VWAP accepts a ready price in the same argument, so it must be
          // null there for the stream to work from high, low and close as the batch call does.
          ASSERT_EQ(tn_indicators_stream_update(st, nullptr, h.data(), l.data(), cl.data(), v.data(),
                                                c.kind == 16 ? y.data() : nullptr, 0, out.data()), 0);
          for (int32_t k = 0; k < nout; ++k) {
            for (int64_t s = 0; s < nsym; ++s) {
              // The two sides order their outputs differently: the batch by output, series, bar,
              // the stream by output, series. With 4 series, output 1 of series 2 at bar 10 is
              // want[640 + 320 + 10] and out[4 + 2].
              const double w = want[k * n + static_cast<size_t>(s * p.nbar + t)];
              const double g = out[static_cast<size_t>(k * nsym + s)];
              // w != w holds only for a NaN. The batch may then carry any NaN, but the stream must
              // write exactly the bits of kNaNBits, which also tells a warm-up value from an
              // unwritten sentinel.
              ASSERT_TRUE(same_bits(g, w != w ? std::bit_cast<double>(kNaNBits) : w))
                  << "bar " << t << " series " << s << " output " << k << ": " << g << " vs " << w;
            }
          }
          for (size_t i = used; i < out.size(); ++i) ASSERT_TRUE(same_bits(out[i], sentinel)) << "bar " << t;
        }
        tn_indicators_stream_free(st);
      }
    }
  }
}

// Out of memory in a lane row's group records: -4 and nothing left behind, on every row.
TEST(Streams, EveryRowsRecordsFailCleanly) {
  for (const IndKernel* row : {ind_get_neon2x2(), ind_get_neon1x4(), ind_get_scalar()}) {
    // These are EMA, RSI, MACD, ATR, ADX and Keltner, the recurrence kinds whose state is kept in
    // groups.
    for (int32_t kind : {2, 7, 8, 10, 11, 12}) {
      SCOPED_TRACE(std::string(row->name) + " kind " + std::to_string(kind));
      force_row(row);
      bool failed_once = false;
      // Each pass lets one more allocation succeed before the failure, so the failure point walks
      // through the creation until a pass succeeds and ends the loop.
      for (int64_t k = 0; k < 6; ++k) {
        IndStream* st = nullptr;
        const int32_t ip[3] = {14, 10, 9};
        tn::testing::fail_allocations_after(k);
        const int32_t r = tn_indicators_stream_create(kind, 9, 100, ip, 3, nullptr, 0, &st);
        // Injection must end before the checks below, since gtest and the message strings allocate
        // too.
        tn::testing::fail_allocations_after(-1);
        tn_indicators_stream_free(st);
        if (r == 0) break;
        failed_once = true;
        EXPECT_EQ(r, -4);
        EXPECT_STREQ(tn_last_error(), "stream: out of memory");
      }
      force_row(nullptr);
      // Without this the test would pass with nothing proven if the creation succeeded at k = 0.
      EXPECT_TRUE(failed_once);
    }
  }
}

TEST(Streams, CreateDefaultsAndChecks) {
  IndStream* st = nullptr;
  const int32_t two[2] = {5, 10};
  ASSERT_EQ(tn_indicators_stream_create(8, 1, 100, two, 2, nullptr, 0, &st), 0);  // runs 12, 26, 9
  EXPECT_EQ(tn_indicators_stream_nout(st), 3);
  std::vector<double> out(3);
  const std::vector<int64_t> c = walk(1, 40, 1000, 5, 2);
  int first = -1;
  for (int t = 0; t < 40; ++t) {
    ASSERT_EQ(tn_indicators_stream_update(st, nullptr, nullptr, nullptr, &c[t], nullptr, nullptr, 0, out.data()), 0);
    if (first < 0 && !std::isnan(out[0])) first = t;
  }
  // Bar 33 shows which periods ran: a slow period of 26 is full at bar 25 and a signal of 9 needs
  // 8 bars more. With 10 as the slow period the first value would come at bar 17. The first output
  // is held back until the signal exists.
  EXPECT_EQ(first, 33);
  tn_indicators_stream_free(st);
  struct Case {
    int32_t kind, ni;
    int32_t ip[4];
    int32_t nr;
    double rp[4];
    int32_t status;
    const char* text;
  };
  // Window 0 is refused for kind 1 but valid for kind 15, and kind 14 needs no parameter. The
  // count of 5 is larger than the array of four and must be turned down on the count alone. The
  // NaN row matters because a check written as annual <= 0 would let a NaN through.
  const Case cases[] = {
      {14, 0, {}, 0, {}, 0, ""},
      {1, 0, {}, 0, {}, -2, "stream: window must be in [1, 65536]"},
      {15, 1, {0}, 0, {}, 0, ""},
      {15, 1, {70000}, 0, {}, -2, "stream: window must be in [1, 65536]"},
      {18, 1, {10}, 0, {}, -2, "stream: unsupported kind"},
      {0, 1, {10}, 0, {}, -2, "stream: unsupported kind"},
      {1, 5, {10}, 0, {}, -2, "stream: bad argument"},
      {4, 2, {10, 2}, 0, {}, -2, "rolling_var: ddof must be 0 or 1"},
      {4, 2, {1, 1}, 0, {}, -2, "rolling_var: ddof 1 needs w >= 2"},
      {17, 1, {10}, 1, {-1.0}, -2, "rv_close: annual > 0"},
      {17, 1, {10}, 1, {std::nan("")}, -2, "rv_close: annual > 0"},
      {7, 1, {1}, 0, {}, -2, "rsi: w >= 2"},
      {11, 1, {1}, 0, {}, -2, "adx: w >= 2"},
      {11, 1, {14}, 0, {}, 0, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    IndStream* s = nullptr;
    EXPECT_EQ(tn_indicators_stream_create(k.kind, 2, 100, k.ip, k.ni, k.rp, k.nr, &s), k.status);
    if (k.status != 0) {
      EXPECT_STREQ(tn_last_error(), k.text);
      // A refused creation must leave the handle null, which also makes the free at the end of the
      // loop harmless.
      EXPECT_EQ(s, nullptr);
    }
    if (k.kind == 11 && s != nullptr) {
      EXPECT_EQ(tn_indicators_stream_nout(s), 3);
    }
    tn_indicators_stream_free(s);
  }
  // Rings whose size cannot be formed in 64 bits: out of memory, nothing allocated.
  const int32_t wide[1] = {65536};
  // st still holds the address freed above, so it is cleared to let the null check below speak for
  // this call.
  st = nullptr;
  // The window of 65536 is the largest allowed and passes its own check. Times 2^62 series it
  // makes 2^78 values, so the size has to be checked for overflow before it is used.
  EXPECT_EQ(tn_indicators_stream_create(1, int64_t{1} << 62, 100, wide, 1, nullptr, 0, &st), -4);
  EXPECT_STREQ(tn_last_error(), "stream: out of memory");
  EXPECT_EQ(st, nullptr);
  // Zero series and a zero scale are argument errors, -2, and not out of memory.
  EXPECT_EQ(tn_indicators_stream_create(1, 0, 100, two, 1, nullptr, 0, &st), -2);
  EXPECT_EQ(tn_indicators_stream_create(1, 1, 0, two, 1, nullptr, 0, &st), -2);
  // The batch's scale range: 2^31 passes, one more fails with the batch's text.
  ASSERT_EQ(tn_indicators_stream_create(4, 1, int64_t{1} << 31, two, 1, nullptr, 0, &st), 0);
  tn_indicators_stream_free(st);
  st = nullptr;
  EXPECT_EQ(tn_indicators_stream_create(4, 1, (int64_t{1} << 31) + 1, two, 1, nullptr, 0, &st), -2);
  EXPECT_STREQ(tn_last_error(), "indicators: scale must be in [1, 2^31]");
  EXPECT_EQ(st, nullptr);
  // Null handles are part of the contract: the output count is 0 and the free does nothing, which
  // the failure tests rely on.
  EXPECT_EQ(tn_indicators_stream_nout(nullptr), 0);
  tn_indicators_stream_free(nullptr);
}

TEST(Streams, UpdateChecksAndRefusedBars) {
  const int32_t w[1] = {3};
  IndStream* don = nullptr;
  ASSERT_EQ(tn_indicators_stream_create(13, 1, 1, w, 1, nullptr, 0, &don), 0);
  int64_t h = 5, l = 1;
  std::vector<double> out(3);
  // Donchian reads highs and lows only, so null for close and volume is accepted, while a null
  // high in the next call is a missing input. A null output array has a text of its own.
  EXPECT_EQ(tn_indicators_stream_update(don, nullptr, &h, &l, nullptr, nullptr, nullptr, 0, out.data()), 0);
  EXPECT_EQ(tn_indicators_stream_update(don, nullptr, nullptr, &l, nullptr, nullptr, nullptr, 0, out.data()), -2);
  EXPECT_STREQ(tn_last_error(), "stream_update: missing input");
  EXPECT_EQ(tn_indicators_stream_update(don, nullptr, &h, &l, nullptr, nullptr, nullptr, 0, nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "stream_update: NULL argument");
  tn_indicators_stream_free(don);
  IndStream* vw = nullptr;
  const int32_t w0[1] = {0};
  ASSERT_EQ(tn_indicators_stream_create(15, 1, 1, w0, 1, nullptr, 0, &vw), 0);
  int64_t c = 9, v = 1, p = 10;
  // With a ready price VWAP needs neither high nor low. Dropping the price without giving them is
  // refused, and so is dropping the close even though the price is there.
  EXPECT_EQ(tn_indicators_stream_update(vw, nullptr, nullptr, nullptr, &c, &v, &p, 0, out.data()), 0);
  EXPECT_EQ(tn_indicators_stream_update(vw, nullptr, nullptr, nullptr, &c, &v, nullptr, 0, out.data()), -2);
  EXPECT_EQ(tn_indicators_stream_update(vw, nullptr, nullptr, nullptr, nullptr, &v, &p, 0, out.data()), -2);
  tn_indicators_stream_free(vw);
  // A refused bar changes nothing: the outputs equal those of a stream that never saw it.
  const int32_t w5[1] = {5};
  // Streams a and b get the same bars, except that a is also offered one bad bar. Kind 17 is
  // created without its annual factor, so it runs on the default.
  for (int32_t kind : {1, 7, 17}) {
    SCOPED_TRACE(kind);
    IndStream *a = nullptr, *b = nullptr;
    ASSERT_EQ(tn_indicators_stream_create(kind, 2, 100, w5, 1, nullptr, 0, &a), 0);
    ASSERT_EQ(tn_indicators_stream_create(kind, 2, 100, w5, 1, nullptr, 0, &b), 0);
    const std::vector<int64_t> x = walk(2, 30, 5000, 30, 9);
    std::vector<double> oa(2), ob(2);
    for (int t = 0; t < 30; ++t) {
      // The walk stores series 0 in x[0..29] and series 1 from x[30] on.
      int64_t bar[2] = {x[t], x[30 + t]};
      if (t == 12) {
        // Series 0 is valid and only series 1 breaks the bound. An update that advanced series 0
        // before it had checked series 1 would leave a trace. Bar 12 comes after the window of 5
        // has filled, so there is running state to spoil.
        int64_t bad[2] = {bar[0], kind == 17 ? 0 : (int64_t{1} << 46)};
        ASSERT_EQ(tn_indicators_stream_update(a, nullptr, nullptr, nullptr, bad, nullptr, nullptr, 0, oa.data()), -2);
        EXPECT_STREQ(tn_last_error(),
                     kind == 17  ? "rv_close: prices must be positive"
                     : kind == 7 ? "ind_rsi: |ticks| must be below 2^46 and |ticks| x window below 2^53"
                                 : "ind_sma: |ticks| must be below 2^46");
      }
      // The good bar 12 follows the refused one, so a must carry on as if the call had not
      // happened.
      ASSERT_EQ(tn_indicators_stream_update(a, nullptr, nullptr, nullptr, bar, nullptr, nullptr, 0, oa.data()), 0);
      ASSERT_EQ(tn_indicators_stream_update(b, nullptr, nullptr, nullptr, bar, nullptr, nullptr, 0, ob.data()), 0);
      // 16 bytes are the two doubles, compared as bits so that warm-up NaNs match.
      ASSERT_EQ(std::memcmp(oa.data(), ob.data(), 16), 0) << t;
    }
    tn_indicators_stream_free(a);
    tn_indicators_stream_free(b);
  }
}

// A bar past a bound gets the status and the text that the batch export gives for the same values, kind by
// kind: the 2^46 bound on every column the kind reads, the window bound of the recurrence kinds, the
// positive closes of rv_close and the volumes of OBV and VWAP.
TEST(Streams, RefuseWhatTheBatchRefuses) {
  // The values index both cols and bar below, so their order must stay that of the five columns.
  enum Col { kHigh, kLow, kClose, kVolume, kY };
  struct Case {
    int32_t kind;
    int32_t ip[3];
    Col col;
    int64_t bad;
  };
  constexpr int64_t k46 = int64_t{1} << 46;
  // Rows with 2^46 - 1 pass the tick bound and fail on the window: 2^53 is 128 x 2^46, so 129 is
  // the first period whose plain product goes past it. Kinds 10, 11 and 12 are refused at 100, 64
  // and 70, where that product is still below 2^53, so their bound is tighter than the period
  // alone suggests.
  const Case cases[] = {
      {1, {5}, kClose, k46},         {1, {5}, kClose, -k46},        {2, {5}, kClose, k46},
      {2, {200}, kClose, k46 - 1},   {3, {5}, kClose, k46},         {4, {5, 1}, kClose, -k46},
      {5, {5}, kClose, k46},         {6, {5}, kClose, k46},         {7, {5}, kClose, k46},
      {7, {129}, kClose, k46 - 1},   {8, {12, 26, 9}, kClose, k46}, {8, {100, 200, 9}, kClose, k46 - 1},
      {9, {5, 3, 3}, kLow, -k46},    {10, {5}, kHigh, k46},         {10, {100}, kClose, k46 - 1},
      {11, {5}, kLow, k46},          {11, {64}, kHigh, k46 - 1},    {12, {20, 10}, kClose, k46},
      {12, {10, 70}, kLow, 1 - k46}, {13, {5}, kHigh, k46},         {14, {}, kClose, k46},
      {14, {}, kVolume, -k46},       {15, {5}, kHigh, k46},         {15, {0}, kVolume, int64_t{1} << 40},
      {15, {3}, kVolume, -1},        {16, {5}, kClose, k46},        {16, {5}, kY, -k46},
      {17, {5}, kClose, k46},        {17, {5}, kClose, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " bad " + std::to_string(c.bad));
    // Three bars are fewer than the periods of 5 and more, so the refusal cannot wait until a
    // window is full.
    Panel p = panel(2, 3, 40 + static_cast<uint64_t>(c.kind));
    std::vector<int64_t>* cols[5] = {&p.h, &p.l, &p.c, &p.v, &p.y};
    (*cols[c.col])[4] = c.bad;  // series 1, bar 1
    const int32_t ip[4] = {c.ip[0], c.ip[1], c.ip[2], 0};
    const double rp[4] = {2.0, 2.0, 0, 0};
    std::vector<double> o;
    ASSERT_EQ(run_batch(c.kind, p, ip, rp, o), -2);
    // Copied into a string because the stream calls below set the same error text again.
    const std::string want = tn_last_error();
    for (const IndKernel* row : {ind_get_neon2x2(), ind_get_neon1x4(), ind_get_scalar()}) {
      IndStream* st = nullptr;
      force_row(row);
      // The number of periods the kind takes: three for MACD and the stochastic, two for Keltner
      // and the variance. OBV is given one it has no use for, and that is accepted.
      const int32_t ni = c.kind == 8 || c.kind == 9 ? 3 : c.kind == 12 || c.kind == 4 ? 2 : 1;
      ASSERT_EQ(tn_indicators_stream_create(c.kind, 2, 100, ip, ni, rp, 2, &st), 0) << tn_last_error();
      force_row(nullptr);
      std::vector<double> out(6);
      // Bar 0 holds good values and must pass, which ties the refusal to bar 1, where the bad
      // value sits. Bar 2 is never fed.
      for (int64_t t = 0; t < 2; ++t) {
        int64_t bar[5][2];
        // Series 1 starts at index 3, so its bar 1 is index 4, the one overwritten above.
        for (int k = 0; k < 5; ++k) bar[k][0] = (*cols[k])[t], bar[k][1] = (*cols[k])[3 + t];
        const int32_t r =
            tn_indicators_stream_update(st, nullptr, bar[kHigh], bar[kLow], bar[kClose], bar[kVolume],
                                        c.kind == 16 ? bar[kY] : nullptr, 0, out.data());
        if (t == 0) {
          ASSERT_EQ(r, 0) << row->name << ": " << tn_last_error();
        } else {
          EXPECT_EQ(r, -2) << row->name;
          EXPECT_EQ(tn_last_error(), want) << row->name;
        }
      }
      tn_indicators_stream_free(st);
    }
  }
}

TEST(Streams, WorkedExamples) {
  std::vector<double> out(3);
  IndStream* obv = nullptr;
  ASSERT_EQ(tn_indicators_stream_create(14, 1, 1, nullptr, 0, nullptr, 0, &obv), 0);
  const int64_t c[4] = {10, 11, 11, 9}, v[4] = {5, 3, 4, 2};
  // The first bar gives its own volume, 5. The rise to 11 adds 3 for 8, the unchanged close leaves
  // 8, and the fall to 9 takes off 2 for 6.
  const double want[4] = {5, 8, 8, 6};
  for (int t = 0; t < 4; ++t) {
    ASSERT_EQ(tn_indicators_stream_update(obv, nullptr, nullptr, nullptr, &c[t], &v[t], nullptr, 0, out.data()), 0);
    EXPECT_EQ(out[0], want[t]);
  }
  tn_indicators_stream_free(obv);
  IndStream* vw = nullptr;
  const int32_t w0[1] = {0};
  ASSERT_EQ(tn_indicators_stream_create(15, 1, 1, w0, 1, nullptr, 0, &vw), 0);
  // The typical prices are (12 + 9 + 9) / 3 = 10 and (13 + 11 + 12) / 3 = 12. In session 4 the
  // second bar gives (10 x 1 + 12 x 3) / 4 = 11.5. The same bar sent again under session 5 starts
  // new sums and gives 12.
  const int64_t H[2] = {12, 13}, L[2] = {9, 11}, C[2] = {9, 12}, V[2] = {1, 3};
  ASSERT_EQ(tn_indicators_stream_update(vw, nullptr, &H[0], &L[0], &C[0], &V[0], nullptr, 4, out.data()), 0);
  EXPECT_EQ(out[0], 10.0);
  ASSERT_EQ(tn_indicators_stream_update(vw, nullptr, &H[1], &L[1], &C[1], &V[1], nullptr, 4, out.data()), 0);
  EXPECT_EQ(out[0], 11.5);
  ASSERT_EQ(tn_indicators_stream_update(vw, nullptr, &H[1], &L[1], &C[1], &V[1], nullptr, 5, out.data()), 0);
  EXPECT_EQ(out[0], 12.0);  // a new session: the bar's own typical price
  tn_indicators_stream_free(vw);
  IndStream* d = nullptr;
  const int32_t w3[1] = {3};
  ASSERT_EQ(tn_indicators_stream_create(13, 1, 1, w3, 1, nullptr, 0, &d), 0);
  // At the fourth bar the window of 3 holds highs 7, 6, 4 and lows 2, 3, 3, so the outputs are 7,
  // the middle 4.5 and 2. The first bar has left: had its low of 1 stayed, the middle would be 4.
  const int64_t dh[4] = {5, 7, 6, 4}, dl[4] = {1, 2, 3, 3};
  for (int t = 0; t < 4; ++t) {
    ASSERT_EQ(tn_indicators_stream_update(d, nullptr, &dh[t], &dl[t], nullptr, nullptr, nullptr, 0, out.data()), 0);
  }
  EXPECT_EQ(out[0], 7.0);
  EXPECT_EQ(out[1], 4.5);
  EXPECT_EQ(out[2], 2.0);
  tn_indicators_stream_free(d);
}

TEST(OutOfMemory, EveryAllocationOfStreamsAndExports) {
  // One walk serves as price, high, low and volume alike, since only status and error text are
  // checked here.
  const std::vector<int64_t> x = walk(5, 300, 1000, 9, 3);
  const IndShape s = shape(5, 300, 100, 1);
  std::vector<double> o(3 * x.size());
  // A call to repeat under injected failures, with the text it must leave. Stream entries free
  // their handle in every outcome, because run is called many times.
  struct Call {
    const char* text;
    std::function<int32_t()> run;
  };
  // The lambdas hold s, x and o by reference, so these must outlive the list.
  const std::vector<Call> calls = {
      {"ind_stoch: out of memory", [&] { return tn_indicators_stoch(&s, x.data(), x.data(), x.data(), 5, 3, 3, o.data(), nullptr); }},
      {"ind_ema: out of memory", [&] { return tn_indicators_ema(&s, x.data(), 5, o.data()); }},
      {"ind_rolling_var: out of memory", [&] {
         return tn_indicators_rolling_var(&s, x.data(), 5, 1, o.data(), nullptr, nullptr); }},
      {"ind_bbands: out of memory", [&] {
         return tn_indicators_bbands(&s, x.data(), 5, 2, 2, o.data(), nullptr, nullptr); }},
      {"ind_zscore: out of memory", [&] { return tn_indicators_zscore(&s, x.data(), 5, o.data()); }},
      {"ind_donchian: out of memory", [&] { return tn_indicators_donchian(&s, x.data(), x.data(), 5, o.data(), nullptr, nullptr); }},
      {"rv_close: out of memory", [&] { return tn_indicators_rv_close(&s, x.data(), 5, 252, o.data()); }},
      {"stream: out of memory", [&] {
         IndStream* st = nullptr;
         const int32_t ip[3] = {5, 3, 3};
         const int32_t r = tn_indicators_stream_create(9, 4, 100, ip, 3, nullptr, 0, &st);
         tn_indicators_stream_free(st);
         return r;
       }},
      {"stream: out of memory", [&] {
         IndStream* st = nullptr;
         const int32_t ip[1] = {7};
         const int32_t r = tn_indicators_stream_create(15, 4, 100, ip, 1, nullptr, 0, &st);
         tn_indicators_stream_free(st);
         return r;
       }},
      {"stream: out of memory", [&] {
         IndStream* st = nullptr;
         const int32_t ip[2] = {20, 10};
         const int32_t r = tn_indicators_stream_create(12, 4, 100, ip, 2, nullptr, 0, &st);
         tn_indicators_stream_free(st);
         return r;
       }},
      {"twap: out of memory", [&] { return tn_indicators_twap(&s, x.data(), nullptr, o.data()); }},
      {"vwap: out of memory", [&] {
         return tn_indicators_vwap(&s, x.data(), nullptr, nullptr, nullptr, x.data(), nullptr, 3, o.data()); }},
      {"realized: out of memory", [&] {
         static const int64_t off[2] = {0, 300};
         return tn_indicators_realized(&s, nullptr, nullptr, nullptr, x.data(), 1, off, o.data(), nullptr, nullptr,
                                       nullptr); }},
      {"quantize: out of memory", [&] {
         static const double p[3] = {1.0, 2.5, 3.25};
         static int64_t q[3];
         return tn_indicators_quantize(3, p, 100, q, nullptr); }},
      {"ind_cuda: out of memory", [&] {
         static const int32_t ip[1] = {3};
         const int32_t st = tn_indicators_cuda(1, &s, nullptr, nullptr, x.data(), nullptr, ip, 1, nullptr, 0, o.data(), 0);
         return st == -3 ? 0 : st;  // no module: the checks before the hand-off are what can run out
       }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(c.run(), 0);  // builds the pool and the per-thread state before failures are injected
    bool failed_once = false;
    // As in the record test above, k moves the failure one allocation further until the call
    // succeeds. Every failure on the way must give -4 and the entry's text.
    for (int64_t k = 0; k < 12; ++k) {
      tn::testing::fail_allocations_after(k);
      const int32_t st = c.run();
      // Switched off before the checks, which allocate themselves.
      tn::testing::fail_allocations_after(-1);
      if (st == 0) break;
      failed_once = true;
      EXPECT_EQ(st, -4);
      EXPECT_STREQ(tn_last_error(), c.text);
    }
    // At least one injected failure must have hit, or the entry has tested nothing.
    EXPECT_TRUE(failed_once);
  }
}

}  // namespace
}  // namespace tn::ind::testing
