// The exports' argument checks, quantising and the max-abs scan, call recording, the switch parsing and
// the GPU hand-off without a module.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "child_process.h"
#include "frame.h"
#include "ind_test_util.h"
#include "kernel.h"
#include "recording.h"
#include "tarnwick.h"

namespace tn::ind::testing {
namespace {

// One table row: the call is held back in a lambda so that it runs inside the loop, and the exact
// status and message it has to leave are kept beside it.
struct Case {
  const char* what;
  std::function<int32_t()> call;
  int32_t status;
  const char* text;
};

// Reads the message straight after the row's call, before the next export can replace it. Rows run
// in order in one process, so a success row placed after a failing one, which expects "", also
// shows that success clears the earlier message. EXPECT keeps the loop going after a mismatch, and
// the trace names the row.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.status);
    EXPECT_STREQ(tn_last_error(), c.text);
  }
}

// Where a row breaks two rules at once, the expected text fixes which check runs first: rsi with a
// NULL shape and w 1 has to complain about w. Reordering the checks in an export changes these
// texts even though the status stays -2.
TEST(Fronts, WindowExportsCheckInOrder) {
  std::vector<int64_t> x(40, 100);
  std::vector<double> out(40);
  // Two symbols of 20 bars match the 40 values in x and out. The limit of 65536 on the window does
  // not depend on nbar, so w 65536 is accepted here although it is far longer than the series.
  const IndShape ok = shape(2, 20);
  const IndShape neg = shape(-1, 20);
  const IndShape scale0 = shape(2, 20, 0);
  // The shift is done in 64 bits because 2^31 does not fit a 32-bit int. Together with scale_max
  // this pins the upper end: 2^31 is accepted, one more is not.
  const IndShape scale_big = shape(2, 20, (int64_t{1} << 31) + 1);
  const IndShape scale_max = shape(2, 20, int64_t{1} << 31);
  double* o = out.data();
  const int64_t* px = x.data();
  run_cases({
      {"rsi w 1 before the shape", [&] { return tn_indicators_rsi(nullptr, px, 1, o); }, -2, "rsi: w >= 2"},
      {"NULL shape", [&] { return tn_indicators_sma(nullptr, px, 3, o); }, -2, "indicators: NULL shape"},
      {"negative nsym", [&] { return tn_indicators_sma(&neg, px, 3, o); }, -2,
       "indicators: nsym and nbar must be >= 0"},
      {"scale 0", [&] { return tn_indicators_sma(&scale0, px, 3, o); }, -2, "indicators: scale must be in [1, 2^31]"},
      {"scale 2^31 + 1", [&] { return tn_indicators_sma(&scale_big, px, 3, o); }, -2,
       "indicators: scale must be in [1, 2^31]"},
      {"scale 2^31", [&] { return tn_indicators_sma(&scale_max, px, 3, o); }, 0, ""},
      {"nsym x nbar overflows", [&] {
         // 2^40 x 2^40 is 2^80, which no int64_t can hold. The product has to be refused before
         // any tick is read, since px points at just 40 values.
         const IndShape huge = shape(int64_t{1} << 40, int64_t{1} << 40);
         return tn_indicators_sma(&huge, px, 3, o);
       }, -2, "indicators: nsym x nbar too large"},
      {"w 65536", [&] { return tn_indicators_sma(&ok, px, 65536, o); }, 0, ""},
      {"w 65537", [&] { return tn_indicators_sma(&ok, px, 65537, o); }, -2, "ind_sma: window must be in [1, 65536]"},
      {"w 0", [&] { return tn_indicators_sma(&ok, px, 0, o); }, -2, "ind_sma: window must be in [1, 65536]"},
      {"NULL x", [&] { return tn_indicators_ema(&ok, nullptr, 3, o); }, -2, "ind_ema: NULL input"},
      {"no output", [&] { return tn_indicators_wma(&ok, px, 3, nullptr); }, -2, "ind_wma: no output"},
      {"ddof 2", [&] { return tn_indicators_rolling_var(nullptr, px, 3, 2, o, nullptr, nullptr); }, -2,
       "rolling_var: ddof must be 0 or 1"},
      {"ddof -1", [&] { return tn_indicators_rolling_var(nullptr, px, 3, -1, o, nullptr, nullptr); }, -2,
       "rolling_var: ddof must be 0 or 1"},
      {"ddof 1 w 1", [&] { return tn_indicators_rolling_var(nullptr, px, 1, 1, o, nullptr, nullptr); }, -2,
       "rolling_var: ddof 1 needs w >= 2"},
      {"bbands no output", [&] { return tn_indicators_bbands(&ok, px, 3, 2, 2, nullptr, nullptr, nullptr); }, -2,
       "ind_bbands: no output"},
      {"zscore ok", [&] { return tn_indicators_zscore(&ok, px, 3, o); }, 0, ""},
  });
}

// As for the window exports, adx reports its own window rule ahead of the NULL shape. The keltner
// row passes windows 3 and 0, so a check of the first window alone would let it through; the
// donchian row shows that two of its three outputs may be NULL.
TEST(Fronts, BarExportsCheckInOrder) {
  std::vector<int64_t> h(40, 110), l(40, 90), c(40, 100);
  std::vector<double> out(40);
  const IndShape ok = shape(2, 20);
  double* o = out.data();
  run_cases({
      {"adx w 1 first", [&] { return tn_indicators_adx(nullptr, h.data(), l.data(), c.data(), 1, o, o, o); }, -2,
       "adx: w >= 2"},
      {"atr NULL close", [&] { return tn_indicators_atr(&ok, h.data(), l.data(), nullptr, 3, o); }, -2,
       "ind_atr: NULL input"},
      {"donchian needs no close",
       [&] { return tn_indicators_donchian(&ok, h.data(), l.data(), 3, o, nullptr, nullptr); }, 0, ""},
      {"keltner second window",
       [&] { return tn_indicators_keltner(&ok, h.data(), l.data(), c.data(), 3, 0, 2, o, o, o); }, -2,
       "ind_keltner: window must be in [1, 65536]"},
      {"stoch no output",
       [&] { return tn_indicators_stoch(&ok, h.data(), l.data(), c.data(), 3, 3, 3, nullptr, nullptr); }, -2,
       "ind_stoch: no output"},
      {"macd window", [&] { return tn_indicators_macd(&ok, c.data(), 12, 0, 9, o, o, o); }, -2,
       "macd: window must be in [1, 65536]"},
      {"macd no output", [&] { return tn_indicators_macd(&ok, c.data(), 12, 26, 9, nullptr, nullptr, nullptr); },
       -2, "macd: NULL argument"},
  });
}

TEST(Fronts, OtherExportsCheckInOrder) {
  const IndShape ok = shape(2, 10);
  std::vector<int64_t> x(20, 100), vol(20, 5);
  std::vector<double> out(20);
  std::vector<double> rv(20, 1.0);
  double* o = out.data();
  // A call with nsess sessions reads nsess + 1 offsets, so two sessions over 10 bars take three
  // entries.
  std::vector<int64_t> off{0, 5, 10};
  // Both 6 and 5 lie inside [0, 10], so the range check passes and the order check is the one that
  // has to fire.
  std::vector<int64_t> off_bad{0, 6, 5};
  std::vector<int64_t> off_past{0, 11};
  // With nsess 0 there is still one offset to check: 10 equals nbar and is accepted, 11 is one
  // past it and is refused.
  std::vector<int64_t> off_end{10};
  std::vector<int64_t> off_end1{11};
  run_cases({
      {"rv annual first", [&] { return tn_indicators_rv_close(nullptr, x.data(), 3, 0.0, o); }, -2,
       "rv_close: annual > 0"},
      {"rv annual NaN", [&] { return tn_indicators_rv_close(&ok, x.data(), 3, std::nan(""), o); }, -2,
       "rv_close: annual > 0"},
      {"rv prices", [&] {
         // The row changes a copy, because x is captured by reference and shared with the rows
         // that follow.
         std::vector<int64_t> z = x;
         z[3] = 0;
         return tn_indicators_rv_close(&ok, z.data(), 3, 252, o);
       }, -2, "rv_close: prices must be positive"},
      {"obv NULL", [&] { return tn_indicators_obv(&ok, x.data(), nullptr, o); }, -2, "obv: NULL argument"},
      {"vwap w first", [&] { return tn_indicators_vwap(&ok, x.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                                      65537, o); }, -2, "vwap: w in [0, 65536]"},
      {"vwap no hlc", [&] { return tn_indicators_vwap(&ok, nullptr, x.data(), x.data(), nullptr, vol.data(),
                                                     nullptr, 0, o); }, -2, "vwap: NULL argument"},
      {"vwap volume -1", [&] {
         std::vector<int64_t> v = vol;
         v[7] = -1;
         return tn_indicators_vwap(&ok, x.data(), nullptr, nullptr, nullptr, v.data(), nullptr, 0, o);
       }, -2, "vwap: volume must be in [0, 2^40)"},
      {"vwap volume 2^40", [&] {
         std::vector<int64_t> v = vol;
         // The volume range is half open, so 2^40 itself is the smallest value refused at the
         // upper end; the row before covers the lower end with -1.
         v[7] = int64_t{1} << 40;
         return tn_indicators_vwap(&ok, x.data(), nullptr, nullptr, nullptr, v.data(), nullptr, 0, o);
       }, -2, "vwap: volume must be in [0, 2^40)"},
      {"vwap price ticks", [&] {
         std::vector<int64_t> p = x;
         // INT64_MIN has no positive counterpart in int64_t, so a bound check that negated it as a
         // signed value would overflow. It has to be refused like any other oversized tick.
         p[2] = INT64_MIN;
         return tn_indicators_vwap(&ok, p.data(), nullptr, nullptr, nullptr, vol.data(), nullptr, 0, o);
       }, -2, "vwap: |ticks| must be below 2^46"},
      {"twap NULL", [&] { return tn_indicators_twap(&ok, nullptr, nullptr, o); }, -2, "twap: NULL argument"},
      {"correl NULL", [&] { return tn_indicators_correl(&ok, x.data(), nullptr, 0, 3, o, o); }, -2,
       "correl: NULL argument"},
      {"realized NULL off", [&] { return tn_indicators_realized(&ok, nullptr, nullptr, nullptr, x.data(), 2,
                                                               nullptr, o, nullptr, nullptr, nullptr); }, -2,
       "realized: NULL argument"},
      {"realized pk needs hl", [&] { return tn_indicators_realized(&ok, nullptr, x.data(), nullptr, x.data(), 2,
                                                                  off.data(), nullptr, nullptr, o, nullptr); },
       -2, "realized: pk / gk need high and low"},
      {"realized off past", [&] { return tn_indicators_realized(&ok, nullptr, nullptr, nullptr, x.data(), 1,
                                                               off_past.data(), o, nullptr, nullptr, nullptr); },
       -2, "realized: offsets outside [0, nbar]"},
      {"realized nsess 0 at nbar", [&] { return tn_indicators_realized(&ok, nullptr, nullptr, nullptr, x.data(), 0,
                                                                      off_end.data(), o, nullptr, nullptr,
                                                                      nullptr); }, 0, ""},
      {"realized nsess 0 past nbar", [&] { return tn_indicators_realized(&ok, nullptr, nullptr, nullptr, x.data(),
                                                                        0, off_end1.data(), o, nullptr, nullptr,
                                                                        nullptr); },
       -2, "realized: offsets outside [0, nbar]"},
      {"realized decreasing", [&] { return tn_indicators_realized(&ok, nullptr, nullptr, nullptr, x.data(), 2,
                                                                 off_bad.data(), o, nullptr, nullptr, nullptr); },
       -2, "realized: offsets must not decrease"},
      {"har bad", [&] { return tn_indicators_har(-1, 10, rv.data(), o, nullptr, nullptr); }, -2, "har: bad argument"},
      {"har 6.7e7", [&] {
         std::vector<double> v = rv;
         v[4] = 67000000.0;
         return tn_indicators_har(2, 10, v.data(), o, nullptr, nullptr);
       }, -2, "har: rv must be finite, >= 0 and < 2^26"},
      {"har 66999999", [&] {
         std::vector<double> v = rv;
         v[4] = 66999999.0;
         return tn_indicators_har(2, 10, v.data(), o, nullptr, nullptr);
       }, 0, ""},
      {"har NaN", [&] {
         std::vector<double> v = rv;
         v[4] = std::nan("");
         return tn_indicators_har(2, 10, v.data(), o, nullptr, nullptr);
       }, -2, "har: rv must be finite, >= 0 and < 2^26"},
      {"iv_rank window", [&] { return tn_indicators_iv_rank(2, 10, rv.data(), 0, o, nullptr); }, -2,
       "iv_rank: window must be in [1, 65536]"},
      {"iv_rank 1e300", [&] {
         std::vector<double> v = rv;
         v[4] = 1e300;
         return tn_indicators_iv_rank(2, 10, v.data(), 3, o, nullptr);
       }, -2, "iv_rank: iv must be finite"},
      {"vrp bad", [&] { return tn_indicators_vrp(3, rv.data(), nullptr, o, o); }, -2, "vrp: bad argument"},
      {"vrp n 0", [&] { return tn_indicators_vrp(0, rv.data(), rv.data(), o, nullptr); }, 0, ""},
  });
}

// Feeds one out-of-range tick to each of several exports and checks the status and, for most, the
// text. The wording differs by group: ema and atr name a second bound on |ticks| x window, and obv
// and correl name both of their inputs.
TEST(Fronts, TickBoundsOfEveryKind) {
  const int64_t limit = int64_t{1} << 46;
  // The bound is strict on both sides, so 2^46 and -2^46 are themselves refused; the two int64_t
  // extremes check that the magnitude does not wrap.
  for (int64_t bad : {limit, -limit, INT64_MIN, INT64_MAX}) {
    SCOPED_TRACE(bad);
    std::vector<int64_t> x(20, 1000), v(20, 3);
    // With 10 bars per symbol, index 13 is bar 3 of symbol 1. A scan that stopped after the first
    // symbol would miss it.
    x[13] = bad;
    std::vector<double> o0(20), o1(20), o2(20);
    const IndShape s = shape(2, 10);
    const std::string tail = ": |ticks| must be below 2^46";
    EXPECT_EQ(tn_indicators_sma(&s, x.data(), 3, o0.data()), -2);
    EXPECT_EQ(tn_last_error(), "ind_sma" + tail);
    EXPECT_EQ(tn_indicators_wma(&s, x.data(), 3, o0.data()), -2);
    EXPECT_EQ(tn_indicators_rolling_var(&s, x.data(), 3, 0, o0.data(), o1.data(), o2.data()), -2);
    EXPECT_EQ(tn_last_error(), "ind_rolling_var" + tail);
    EXPECT_EQ(tn_indicators_ema(&s, x.data(), 3, o0.data()), -2);
    EXPECT_EQ(tn_last_error(), std::string("ind_ema: |ticks| must be below 2^46 and |ticks| x window below 2^53"));
    EXPECT_EQ(tn_indicators_macd(&s, x.data(), 2, 3, 2, o0.data(), nullptr, nullptr), -2);
    EXPECT_EQ(tn_indicators_atr(&s, x.data(), x.data(), x.data(), 3, o0.data()), -2);
    EXPECT_EQ(tn_last_error(), std::string("ind_atr: |ticks| must be below 2^46 (and |ticks| x window below 2^53)"));
    EXPECT_EQ(tn_indicators_obv(&s, x.data(), v.data(), o0.data()), -2);
    EXPECT_STREQ(tn_last_error(), "obv: |ticks| and |volume| must be below 2^46");
    EXPECT_EQ(tn_indicators_correl(&s, x.data(), v.data(), 0, 3, o0.data(), nullptr), -2);
    EXPECT_STREQ(tn_last_error(), "correl: |x| and |y| must be below 2^46");
    EXPECT_EQ(tn_indicators_twap(&s, x.data(), nullptr, o0.data()), -2);
    EXPECT_STREQ(tn_last_error(), "twap: |ticks| must be below 2^46");
  }
  // 2^46 - 1 passes; 2^40 with window 8191 passes the recurrence bound, 8192 does not.
  std::vector<int64_t> x(16, (int64_t{1} << 46) - 1);
  std::vector<double> out(16);
  const IndShape s = shape(1, 16);
  EXPECT_EQ(tn_indicators_sma(&s, x.data(), 3, out.data()), 0);
  // 2^40 x 8191 is 2^53 - 2^40 and passes; 2^40 x 8192 is exactly 2^53 and fails, as the bound is
  // strict. The window counts in full although the series has just 16 bars.
  std::fill(x.begin(), x.end(), int64_t{1} << 40);
  EXPECT_EQ(tn_indicators_ema(&s, x.data(), 8191, out.data()), 0);
  EXPECT_EQ(tn_indicators_ema(&s, x.data(), 8192, out.data()), -2);
  // The Keltner pair at windows (100, 14): recurrence window 202.
  std::vector<int64_t> k(16, 44590095320499);
  // 44590095320499 x 202 is 9007199254740798, which is 194 below 2^53. One tick more gives
  // 9007199254741000, 8 above it. Both prices are under 2^46, so the product with the recurrence
  // window alone decides the result.
  EXPECT_EQ(tn_indicators_keltner(&s, k.data(), k.data(), k.data(), 100, 14, 2.0, out.data(), nullptr, nullptr), 0);
  std::fill(k.begin(), k.end(), 44590095320500);
  EXPECT_EQ(tn_indicators_keltner(&s, k.data(), k.data(), k.data(), 100, 14, 2.0, out.data(), nullptr, nullptr), -2);
}

TEST(Fronts, OverflowRowsAndNeighbours) {
  // Symbol 1 breaks the bound: kinds 1, 3-6 write NaN rows, 9, 13, 14, 16 leave it untouched; symbol 0 and
  // 2 are computed exactly as alone.
  const int64_t nbar = 12;
  std::vector<int64_t> x = walk(3, nbar, 1000, 5, 3);
  // Rows are laid out symbol after symbol, so this is bar 4 of symbol 1. The value is the smallest
  // positive tick that breaks the bound.
  x[nbar + 4] = int64_t{1} << 46;
  const IndShape s3 = shape(3, nbar);
  const IndShape s1 = shape(1, nbar);
  // A NaN with a bit pattern of its own. std::isnan could not tell an untouched cell from a NaN
  // the kernel wrote, so the checks below compare bits.
  const double sentinel = std::bit_cast<double>(0x7ff4000000000001ULL);
  std::vector<double> out(3 * nbar, sentinel), alone(nbar);
  ASSERT_EQ(tn_indicators_sma(&s3, x.data(), 3, out.data()), -2);
  // The whole row has to be NaN, including bars 0 to 3 that come before the bad tick. The status
  // is -2, yet the output has been written, so a caller can't take a failure to mean that its
  // buffer is unchanged.
  for (int64_t t = 0; t < nbar; ++t) EXPECT_EQ(std::bit_cast<uint64_t>(out[nbar + t]), kNaNBits);
  // Symbol 2 is run again as a series of its own. The results have to agree bit for bit, so a
  // failing neighbour may not change the arithmetic of a good symbol; == would also reject two
  // equal NaNs.
  ASSERT_EQ(tn_indicators_sma(&s1, x.data() + 2 * nbar, 3, alone.data()), 0);
  for (int64_t t = 0; t < nbar; ++t) EXPECT_TRUE(same_bits(out[2 * nbar + t], alone[t]));
  std::fill(out.begin(), out.end(), sentinel);
  ASSERT_EQ(tn_indicators_donchian(&s3, x.data(), x.data(), 3, out.data(), nullptr, nullptr), -2);
  for (int64_t t = 0; t < nbar; ++t) EXPECT_EQ(std::bit_cast<uint64_t>(out[nbar + t]), 0x7ff4000000000001ULL);
  // A window of 3 is first full at bar 2, so earlier bars are left out. As the sentinel is itself
  // a NaN, this also shows that symbol 0 was written.
  for (int64_t t = 2; t < nbar; ++t) EXPECT_FALSE(std::isnan(out[t]));
}

// The value is multiplied by the scale and rounded to the nearest integer, ties going to the even
// one: 0.125 gives 12.5 and then 12, -0.125 gives -12. 1.015 x 100 lands just under 101.5 in
// double and becomes 101. NaN turns into 0, and values beyond int64_t stop at its ends.
TEST(Quantize, CasesOfThePart) {
  const std::vector<double> x{1.25, 0.125, 1.015, std::nan(""), -0.125, 1e300, -1e300,
                              std::numeric_limits<double>::infinity()};
  std::vector<int64_t> out(x.size());
  int64_t off = -1;
  ASSERT_EQ(tn_indicators_quantize(static_cast<int64_t>(x.size()), x.data(), 100, out.data(), &off), 0);
  EXPECT_EQ(out[0], 125);
  EXPECT_EQ(out[1], 12);
  EXPECT_EQ(out[2], 101);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4], -12);
  EXPECT_EQ(out[5], INT64_MAX);
  EXPECT_EQ(out[6], INT64_MIN);
  EXPECT_EQ(out[7], INT64_MAX);
  EXPECT_EQ(off, 3);  // 0.125, 1.015 and -0.125; huge values are integral already
  // Set to -1 again so that the 0 expected next can come only from the call: the count is written
  // even when there are no elements.
  off = -1;
  EXPECT_EQ(tn_indicators_quantize(0, x.data(), 100, out.data(), &off), 0);
  EXPECT_EQ(off, 0);
  // The scale is checked even when n is 0, so an empty input does not hide a bad argument.
  EXPECT_EQ(tn_indicators_quantize(0, x.data(), 0, out.data(), &off), -2);
  EXPECT_STREQ(tn_last_error(), "quantize: bad argument");
  EXPECT_EQ(tn_indicators_quantize(-1, x.data(), 1, out.data(), nullptr), -2);
}

TEST(Quantize, LargeInputsSpanChunksInOrder) {
  // 786449 elements, with 17 beyond a multiple of 2^18, so the length does not divide evenly and a
  // short tail has to be handled as well.
  const int64_t n = (int64_t{1} << 18) * 3 + 17;
  std::vector<double> x(static_cast<size_t>(n));
  // Neighbouring values differ, so a block written to the wrong place shows up. Adding 0.001 to
  // one element in seven puts it 0.1 tick off after scaling, far above the 1e-6 tolerance, while
  // the rounding noise of the others stays far below. That makes 112350 off-grid values, spread
  // over the whole range, so partial counts have to be summed.
  for (int64_t i = 0; i < n; ++i) x[i] = static_cast<double>(i % 1000) * 0.01 + (i % 7 == 0 ? 0.001 : 0.0);
  std::vector<int64_t> out(x.size());
  int64_t off = 0;
  ASSERT_EQ(tn_indicators_quantize(n, x.data(), 100, out.data(), &off), 0);
  int64_t expect_off = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double y = x[i] * 100;
    const double t = std::nearbyint(y);
    // ASSERT stops at the first wrong element; EXPECT could print hundreds of thousands of
    // failures.
    ASSERT_EQ(out[i], static_cast<int64_t>(t));
    expect_off += std::fabs(y - t) > 1e-6;
  }
  EXPECT_EQ(off, expect_off);
}

// The result is a uint64_t because the magnitude of INT64_MIN is 2^63, one more than INT64_MAX.
// The large value goes into the last element, past the 2^20 mark, so the tail has to be scanned
// too.
TEST(MaxAbs, MagnitudesAreUnsigned) {
  std::vector<int64_t> x((int64_t{1} << 20) + 5, 3);
  uint64_t m = 0;
  ASSERT_TRUE(par_maxabs(x.data(), static_cast<int64_t>(x.size()), &m));
  EXPECT_EQ(m, 3u);
  x.back() = INT64_MIN;
  ASSERT_TRUE(par_maxabs(x.data(), static_cast<int64_t>(x.size()), &m));
  EXPECT_EQ(m, uint64_t{1} << 63);
  // m still holds 2^63 from the call before, so this shows that an empty scan stores 0 and does
  // not leave the old result in place.
  ASSERT_TRUE(par_maxabs(x.data(), 0, &m));
  EXPECT_EQ(m, 0u);
}

// Returns the recorded calls as unparsed text, for checks on how numbers are written. An ASSERT
// that fails inside the lambda leaves just the lambda, so recording_take still runs and ends the
// recording.
std::string raw_record_of(const std::function<void()>& call) {
  tn::recording_start();
  call();
  return tn::recording_take().calls;
}

// The calls arrive as JSON objects without enclosing brackets, which are added here to make one
// array. The ordered type keeps the keys as written; the checks that compare dump() with a fixed
// string depend on that.
nlohmann::ordered_json record_of(const std::function<void()>& call) {
  const std::string calls = raw_record_of(call);
  if (calls.empty()) return nlohmann::ordered_json::array();
  return nlohmann::ordered_json::parse("[" + calls + "]");
}

TEST(Recording, WhatTheExportsRecord) {
  std::vector<int64_t> x(20, 100);
  std::vector<double> o0(20), o1(20), o2(20);
  // No scale is given, and the recorded parameters below show 100, the value the helper fills in.
  const IndShape s = shape(2, 10);
  nlohmann::ordered_json rec = record_of([&] { ASSERT_EQ(tn_indicators_sma(&s, x.data(), 20, o0.data()), 0); });
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0]["function"], "ind_sma");
  // Compared as text, so key order matters too. Parameters that sma has no use for are still
  // recorded, as 0.
  EXPECT_EQ(rec[0]["params"].dump(), R"({"nsym":2,"nbar":10,"scale":100,"w":20,"p1":0,"d0":0,"d1":0})");
  ASSERT_EQ(rec[0]["inputs"].size(), 1u);
  EXPECT_EQ(rec[0]["inputs"][0]["name"], "x");
  // The input is recorded with length 40 for 20 ticks, while the output has length 20 for 20
  // doubles, so len can't be read as the number of ticks.
  EXPECT_EQ(rec[0]["inputs"][0]["len"], 40);
  ASSERT_EQ(rec[0]["outputs"].size(), 1u);
  EXPECT_EQ(rec[0]["outputs"][0]["name"], "out0");
  EXPECT_EQ(rec[0]["outputs"][0]["len"], 20);

  // Passes just the middle output. NULL outputs are left out of the record, and the name follows
  // the argument's position: the single entry is out1, not out0.
  rec = record_of([&] {
    ASSERT_EQ(tn_indicators_adx(&s, x.data(), x.data(), x.data(), 3, nullptr, o1.data(), nullptr), 0);
  });
  ASSERT_EQ(rec[0]["outputs"].size(), 1u);
  EXPECT_EQ(rec[0]["outputs"][0]["name"], "out1");

  // Checked on the raw text because parsing would hide the digits. 0.1 is written with 17
  // significant digits, enough to read back the same double, and NaN, which JSON has no number
  // for, becomes null.
  const std::string params = raw_record_of([&] {
    ASSERT_EQ(tn_indicators_bbands(&s, x.data(), 3, 0.1, std::nan(""), o0.data(), nullptr, nullptr), 0);
  });
  EXPECT_NE(params.find("\"d0\":0.10000000000000001"), std::string::npos) << params;
  EXPECT_NE(params.find("\"d1\":null"), std::string::npos) << params;

  // Failures and nested calls record nothing.
  rec = record_of([&] { tn_indicators_sma(&s, x.data(), 0, o0.data()); });
  EXPECT_TRUE(rec.empty());
  rec = record_of([&] {
    // Stands for an export that calls another one: the sma call is valid and would be recorded at
    // the top level. The matching -1 has to run inside the lambda, as the vrp call further down
    // expects to be recorded again.
    tn::recording_nest(+1);
    tn_indicators_sma(&s, x.data(), 3, o0.data());
    tn::recording_nest(-1);
  });
  EXPECT_TRUE(rec.empty());

  std::vector<double> iv{0.2, 0.3}, rv{0.1, 0.25}, spread(2);
  rec = record_of([&] { ASSERT_EQ(tn_indicators_vrp(2, iv.data(), rv.data(), spread.data(), nullptr), 0); });
  EXPECT_EQ(rec[0]["function"], "ind_vrp");
  std::vector<int64_t> off{0, 5, 10};
  rec = record_of([&] {
    ASSERT_EQ(tn_indicators_realized(&s, nullptr, nullptr, nullptr, x.data(), 2, off.data(), o0.data(), nullptr,
                                     nullptr, nullptr), 0);
  });
  EXPECT_EQ(rec[0]["function"], "ind_realized");
  // The session export records its own parameter set, with nsess and without the scale and window
  // fields seen for sma.
  EXPECT_EQ(rec[0]["params"].dump(), R"({"nsym":2,"nbar":10,"nsess":2})");
}

// The recorded path is looked up for kind 0, whichever export ran. With a mixed choice of rows it
// need not be the row that computed the call.
TEST(Recording, PathIsTheKindZeroRow) {
  std::vector<int64_t> x(20, 100);
  std::vector<double> o(20);
  const IndShape s = shape(2, 10);
  tn::recording_start();
  ASSERT_EQ(tn_indicators_ema(&s, x.data(), 3, o.data()), 0);
  const tn::RecordingResult r = tn::recording_take();
  ASSERT_EQ(r.paths.size(), 1u);
  EXPECT_EQ(r.paths[0], ind_variant_for_kind(0)->name);
}

TEST(Chooser, RowsByKindAndPath) {
  // The lane count can't be read off the name: neon2x2 has 4 lanes, neon1x4 has 2.
  EXPECT_STREQ(ind_get_neon2x2()->name, "neon2x2");
  EXPECT_EQ(ind_get_neon2x2()->lanes, 4);
  EXPECT_EQ(ind_get_neon1x4()->lanes, 2);
  EXPECT_EQ(ind_get_scalar()->lanes, 1);
  // The test changes process-wide state, so the current path is copied into a string first and put
  // back at the end; otherwise later tests would run on the wrong row.
  const std::string path = tn_cpu_path();
  ASSERT_EQ(tn_set_cpu_path("scalar"), 0);
  for (int32_t k : {0, 1, 2, 8, 21, 40}) EXPECT_EQ(ind_variant_for_kind(k), ind_get_scalar());
  ASSERT_EQ(tn_set_cpu_path("neon2x2"), 0);
  // The expected mix holds just when the variable is absent. With TN_IND_NEON set to 1, for
  // instance, sma moves from the scalar row to neon1x4.
  if (std::getenv("TN_IND_NEON") == nullptr) {
    // The default mix: the 4-lane row where it is the fastest, the scalar row for the per-series kinds that
    // no lane row runs faster.
    for (int32_t k : {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21, 40, 45, 46, 55}) {
      EXPECT_EQ(ind_variant_for_kind(k), ind_get_neon2x2()) << k;
    }
    for (int32_t k : {1, 3, 13, 14, 15, 16, 17, 18, 19, 20, 44, 47, 48, 49}) {
      EXPECT_EQ(ind_variant_for_kind(k), ind_get_scalar()) << k;
    }
  }
  // The path is still neon2x2 here, which would give kind 2 the 4-lane row, so getting the scalar
  // row shows that a forced row wins over the path. Passing nullptr lifts the force.
  tn::ind::testing::force_row(ind_get_scalar());
  EXPECT_EQ(ind_variant_for_kind(2), ind_get_scalar());
  tn::ind::testing::force_row(nullptr);
  ASSERT_EQ(tn_set_cpu_path(path.c_str()), 0);
}

// Leading blanks are skipped, parsing stops at the first character that is not a digit, and text
// without digits gives 0. A number too long for the type must stay large and not wrap: anything
// above 2048 is enough, because the tile length is cut to 2048 later.
TEST(Switches, TextParsingSaturates) {
  EXPECT_EQ(parse_switch("  42xyz"), 42);
  EXPECT_EQ(parse_switch("-7"), -7);
  EXPECT_EQ(parse_switch("abc"), 0);
  EXPECT_EQ(parse_switch("+"), 0);
  EXPECT_GT(parse_switch("99999999999999999999999"), 2048);
}

// The switches are read once per process, so each setting needs a fresh child. On success the
// first output line is returned; on failure both streams are, so that the failed comparison prints
// the reason.
std::string child(const std::vector<std::string>& args, const tn::testing::EnvChanges& env) {
  const tn::testing::ChildResult r =
      tn::testing::run_child(tn::testing::executable_dir() + "/tn_indicators_switch_probe", args, env);
  return r.exit_code == 0 ? r.out.substr(0, r.out.find('\n')) : r.out + r.err;
}

TEST(Switches, ReadOnceFromTheEnvironment) {
  // nullopt removes a variable from the child's environment, so settings in the shell that runs
  // the tests can't alter the expected defaults.
  const tn::testing::EnvChanges unset{{"TN_IND_BT", std::nullopt}, {"TN_IND_FIN", std::nullopt},
                                      {"TN_IND_NEON", std::nullopt}, {"TARNWICK_CPU_PATH", std::nullopt}};
  auto with = [&](std::initializer_list<std::pair<const std::string, std::optional<std::string>>> more) {
    tn::testing::EnvChanges e = unset;
    for (const auto& m : more) e[m.first] = m.second;
    return e;
  };
  EXPECT_EQ(child({}, unset), "tile=1024 fin=1 sma=scalar ema=neon2x2 stream=neon2x2");
  // Tile lengths are held to 16..2048 and rounded down to a multiple of 16: 5 becomes 16, 100
  // becomes 96, 5000 becomes 2048. For TN_IND_FIN any nonzero value tried here, such as 7, counts
  // as 1.
  EXPECT_EQ(child({}, with({{"TN_IND_BT", "5"}, {"TN_IND_FIN", "0"}, {"TN_IND_NEON", "1"}})),
            "tile=16 fin=0 sma=neon1x4 ema=neon1x4 stream=neon1x4");
  EXPECT_EQ(child({}, with({{"TN_IND_BT", "100"}, {"TN_IND_FIN", "7"}, {"TN_IND_NEON", "0"}})),
            "tile=96 fin=1 sma=neon2x2 ema=neon2x2 stream=neon2x2");
  EXPECT_EQ(child({}, with({{"TN_IND_BT", "5000"}, {"TN_IND_FIN", "1"}})),
            "tile=2048 fin=1 sma=scalar ema=neon2x2 stream=neon2x2");
  // Text without digits parses to 0 and is then raised to 16. It does not fall back to the default
  // of 1024, which applies when the variable is absent.
  EXPECT_EQ(child({}, with({{"TN_IND_BT", "abc"}})), "tile=16 fin=1 sma=scalar ema=neon2x2 stream=neon2x2");
  EXPECT_EQ(child({}, with({{"TN_IND_BT", "99999999999"}})),
            "tile=2048 fin=1 sma=scalar ema=neon2x2 stream=neon2x2");
  // The scalar CPU path wins over TN_IND_NEON: with both set, sma, ema and stream report the
  // scalar row. Naming scalar as the probe's argument gives the same line.
  EXPECT_EQ(child({}, with({{"TARNWICK_CPU_PATH", "scalar"}, {"TN_IND_NEON", "1"}})),
            "tile=1024 fin=1 sma=scalar ema=scalar stream=scalar");
  EXPECT_EQ(child({"scalar"}, unset), "tile=1024 fin=1 sma=scalar ema=scalar stream=scalar");
}

// Every row parses the switches for itself: the lane rows default to tiles of 256 bars, the scalar row to
// 1024; a set text gives the same clamped length on every row.
TEST(Switches, EachRowParsesItsOwnCopy) {
  const tn::testing::EnvChanges unset{{"TN_IND_BT", std::nullopt}, {"TN_IND_FIN", std::nullopt},
                                      {"TN_IND_PF", std::nullopt}, {"TN_IND_NT", std::nullopt}};
  // A null pointer leaves TN_IND_BT out of the environment, which is a different case from setting
  // it to some text.
  auto rows = [&](const char* bt) {
    tn::testing::EnvChanges e = unset;
    if (bt != nullptr) e["TN_IND_BT"] = std::string(bt);
    SCOPED_TRACE(bt == nullptr ? "unset" : bt);
    return child({"rows"}, e);
  };
  // Builds the probe's whole line: three segments run together with no separator, each closed by
  // the semicolon in rest. The lane rows share one tile length, while the scalar row has its own.
  auto line = [](int32_t lanes, int32_t scalar, const char* rest) {
    const std::string r = rest;
    return "neon2x2 tile=" + std::to_string(lanes) + r + "neon1x4 tile=" + std::to_string(lanes) + r +
           "scalar tile=" + std::to_string(scalar) + r;
  };
  const char* plain = " fin=1 pf=0 nt=0;";
  EXPECT_EQ(rows(nullptr), line(256, 1024, plain));
  const struct {
    const char* text;
    int32_t tile;
  } table[] = {{"100", 96},   {"8", 16},     {"0", 16},     {"-5", 16},     {"abc", 16},           {"", 16},
               {"17", 16},    {"33", 32},    {"2047", 2032}, {"4096", 2048}, {"5000", 2048},       {"300x", 288},
               {"99999999999", 2048}};
  // Once a text is set, the differing defaults no longer matter, so the same length is passed for
  // both groups. For example 2047 becomes 127 x 16 = 2032, and 300x is read as 300 and becomes 18
  // x 16 = 288.
  for (const auto& c : table) EXPECT_EQ(rows(c.text), line(c.tile, c.tile, plain)) << c.text;
  tn::testing::EnvChanges e = unset;
  e["TN_IND_FIN"] = std::string("0");
  e["TN_IND_PF"] = std::string("1");
  e["TN_IND_NT"] = std::string("3");
  // The tile switch is unset here, so 256 and 1024 return while the other three change.
  // TN_IND_NT=3 is reported as 1, so it acts as an on/off switch.
  EXPECT_EQ(child({"rows"}, e), line(256, 1024, " fin=0 pf=1 nt=1;"));
}

// A stream runs on the row the chooser gave when it was made, whatever the chooser says later; every row's
// EMA(3) of a series at 500 ticks, scale 100, is 5.
TEST(Switches, AStreamKeepsItsRow) {
  const tn::testing::EnvChanges base{{"TN_IND_NEON", std::nullopt}, {"TARNWICK_CPU_PATH", std::nullopt}};
  // made and kept have to agree although now has moved to scalar; a stream that asked the chooser
  // again on each update would report scalar as kept.
  EXPECT_EQ(child({"stream"}, base), "made=neon2x2 now=scalar kept=neon2x2 value=5");
  tn::testing::EnvChanges one = base;
  one["TN_IND_NEON"] = std::string("1");
  EXPECT_EQ(child({"stream"}, one), "made=neon1x4 now=scalar kept=neon1x4 value=5");
  tn::testing::EnvChanges two = base;
  two["TN_IND_NEON"] = std::string("2");
  EXPECT_EQ(child({"stream"}, two), "made=neon2x2 now=scalar kept=neon2x2 value=5");
}

// The status tells how far a call got: -2 means an argument was refused, -3 that the checks passed
// and the hand-off found no module. The first loop therefore also shows that the arguments are
// valid for those kinds.
TEST(Gpu, WithoutAModuleEveryAcceptedCallFailsWithMinus3) {
  std::vector<int64_t> x(20, 100), v(20, 1);
  std::vector<double> out(60);
  const IndShape s = shape(2, 10);
  const int32_t ip[1] = {3};
  const double rp[1] = {3.0};
  for (int32_t kind : {1, 2, 4, 5, 6, 7, 15}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(tn_indicators_cuda(kind, &s, x.data(), x.data(), x.data(), v.data(), ip, 1, rp, 1, out.data(), 0), -3);
    EXPECT_STREQ(tn_last_error(), "ind_cuda: CUDA module not installed or has no indicators");
  }
  run_cases({
      {"wma", [&] { return tn_indicators_cuda(3, &s, nullptr, nullptr, x.data(), nullptr, ip, 1, rp, 1, out.data(), 0); },
       -2, "ind_cuda: kind not on the GPU path"},
      {"kind -1", [&] { return tn_indicators_cuda(-1, &s, nullptr, nullptr, x.data(), nullptr, ip, 1, rp, 1, out.data(),
                                                  0); }, -2, "ind_cuda: kind not on the GPU path"},
      {"niparams 0", [&] { return tn_indicators_cuda(15, &s, x.data(), x.data(), x.data(), v.data(), ip, 0, rp, 1,
                                                     out.data(), 0); }, -2, "ind_cuda: bad argument"},
      {"vwap needs", [&] { return tn_indicators_cuda(15, &s, nullptr, x.data(), x.data(), v.data(), ip, 1, rp, 1,
                                                     out.data(), 0); }, -2, "ind_cuda: vwap needs high, low, volume"},
      {"window", [&] {
         // A window of 0 is refused for kind 1, yet the vwap row at the end passes 0 and gets as
         // far as the volume check, so the lower limit depends on the kind.
         const int32_t w0[1] = {0};
         return tn_indicators_cuda(1, &s, nullptr, nullptr, x.data(), nullptr, w0, 1, rp, 1, out.data(), 0);
       }, -2, "ind_cuda: window must be in [1, 65536]"},
      {"ema 2^53", [&] {
         std::vector<int64_t> big(20, int64_t{1} << 40);
         // 2^40 x 8192 is exactly 2^53, the first product refused, the same limit as in the CPU
         // ema export.
         const int32_t w8192[1] = {8192};
         return tn_indicators_cuda(2, &s, nullptr, nullptr, big.data(), nullptr, w8192, 1, rp, 1, out.data(), 0);
       }, -2, "ind_cuda: max |ticks| x window must be below 2^53"},
      {"vwap volume", [&] {
         std::vector<int64_t> bad = v;
         bad[3] = -1;
         const int32_t w0[1] = {0};
         return tn_indicators_cuda(15, &s, x.data(), x.data(), x.data(), bad.data(), w0, 1, rp, 1, out.data(), 0);
       }, -2, "ind_cuda: volume must be in [0, 2^40)"},
  });
}

}  // namespace
}  // namespace tn::ind::testing
