/*
 * Checks how scales turn into tick positions and text. A scale goes into priceTicks or timeTicks,
 * which fill a caller's vector, and the tests compare positions, gaps and weights, in one case
 * against a brute-force count. The label and number formatters are checked separately through
 * tables of input and expected text. Output vectors are reused between calls, so the expectations
 * also need each call to replace the earlier contents.
 */
#include "tn_charts/scales_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "tn_charts/data.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Written as UTF-8 bytes, so the expected text does not depend on the encoding the compiler
// assumes for the source.
const std::string kMinus = "\xE2\x88\x92";
const std::string kDash = "\xE2\x80\x94";

TnPriceScale scale(TnScaleMode mode, double low, double high, double height) {
  TnPriceScale s({.mode = mode});
  s.low = low;
  s.high = high;
  s.height = height;
  return s;
}

TEST(Ticks, NiceSteps) {
  // Steps round up to 1, 2, 2.5, 5 or 10 times a power of ten, and a value already on that ladder
  // stays as it is. Zero, negative and NaN input gives 1, so a caller can divide by the result.
  const std::pair<double, double> table[] = {{0.3, 0.5}, {3, 5}, {2.4, 2.5}, {7, 10}, {0, 1}, {kNaN, 1},
                                             {-4, 1},    {1, 1}, {0.02, 0.02}};
  for (auto [x, want] : table) EXPECT_DOUBLE_EQ(tn::niceStep(x), want) << x;
}

TEST(Ticks, LinearTicksAreMultiplesOfTheStep) {
  std::vector<double> out;
  const double step = tn::priceTicks(scale(TnScaleMode::linear, 99.5, 101.2, 300), out, 30);
  // The range of 1.7 over 300 px puts 0.17 into 30 px, which rounds up to 0.2.
  EXPECT_DOUBLE_EQ(step, 0.2);
  ASSERT_EQ(out.size(), 9u);
  // Compared exactly, not nearly: a tick has to be a whole number times the step, since adding 0.2
  // again and again would gather rounding error. The multiples run from 498 (99.6) to 506 (101.2).
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], (498.0 + static_cast<double>(i)) * 0.2) << i;
}

TEST(Ticks, LogLaddersThenDecades) {
  std::vector<double> out;
  // Returns 0 because the ladder 1, 2, 3, 5, 7 has no single step. A decade is 1000 px tall here,
  // so even the tightest pair, 5 and 7, is about 146 px apart.
  EXPECT_EQ(tn::priceTicks(scale(TnScaleMode::log, 1, 1000, 3000), out, 30), 0);
  const std::vector<double> full = {1, 2, 3, 5, 7, 10, 20, 30, 50, 70, 100, 200, 300, 500, 700, 1000};
  ASSERT_EQ(out.size(), full.size());
  for (size_t i = 0; i < full.size(); ++i) EXPECT_NEAR(out[i], full[i], full[i] * 1e-12);
  // Now a decade is only 33 px tall: enough for the 30 px gap between powers of ten, but not for
  // the values between them.
  tn::priceTicks(scale(TnScaleMode::log, 1, 1000, 100), out, 30);
  const std::vector<double> decades = {1, 10, 100, 1000};
  ASSERT_EQ(out.size(), decades.size());
  for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], decades[i], decades[i] * 1e-12);
  // 10 … 50 is a narrow log range: linear ticks, thinned to minGap.
  const TnPriceScale narrow = scale(TnScaleMode::log, 10, 50, 300);
  // Even steps in price shrink on screen towards the top of a log axis. With a step of 5, the pair
  // 45 and 50 would be only about 20 px apart, hence the thinning.
  tn::priceTicks(narrow, out, 30);
  ASSERT_GT(out.size(), 2u);
  for (size_t i = 1; i < out.size(); ++i) EXPECT_GE(std::fabs(narrow.yOf(out[i - 1]) - narrow.yOf(out[i])), 30);
}

TEST(Ticks, PercentTicksSitAtMultiplesOfThePercentStep) {
  TnPriceScale s = scale(TnScaleMode::percent, 95, 110, 300);
  s.base = 100;
  std::vector<double> out;
  const double step = tn::priceTicks(s, out, 30);
  // Against the base of 100 the range is −5 % … 10 %, so 30 px hold 1.5 %, which rounds up to 2.
  EXPECT_DOUBLE_EQ(step, 2);
  ASSERT_FALSE(out.empty());
  for (double p : out) {
    const double pct = (p / 100 - 1) * 100;
    EXPECT_NEAR(pct / step, std::round(pct / step), 1e-9) << p;
  }
}

TEST(Ticks, DegenerateScalesReturnWithFewTicks) {
  std::vector<double> out;
  // Only four doubles lie in this range, so a finer step cannot move from one tick to a new value.
  TnPriceScale ulps = scale(TnScaleMode::percent, 1e6,
                            std::nextafter(std::nextafter(std::nextafter(1e6, 2e6), 2e6), 2e6), 400);
  ulps.base = 100;
  struct Case {
    const char* what;
    TnPriceScale s;
    double minGap;
  };
  const Case table[] = {
      {"percent few ulps", ulps, 30},
      {"linear 1e300", scale(TnScaleMode::linear, 1e300, std::nextafter(1e300, 2e300), 400), 30},
      {"huge range tiny gap", scale(TnScaleMode::linear, 0, 1e9, 400), 1e-9},
      {"minGap 0", scale(TnScaleMode::linear, 0, 1, 400), 0},
      {"minGap NaN", scale(TnScaleMode::linear, 0, 1, 400), kNaN},
      {"step underflows", scale(TnScaleMode::linear, 0, 5e-324, 400), 30},
      {"NaN range", scale(TnScaleMode::linear, kNaN, kNaN, 400), 30},
  };
  for (const Case& c : table) {
    tn::priceTicks(c.s, out, c.minGap);
    EXPECT_LE(out.size(), 201u) << c.what;
    // Strictly rising output rules out repeated ticks, which appear when a step is too small to
    // change the double it is added to.
    for (size_t i = 1; i < out.size(); ++i) EXPECT_LT(out[i - 1], out[i]) << c.what;
  }
}

TEST(TimeTicks, EmptyWideAndCapped) {
  std::vector<tn::TnTimeTick> out;
  auto bars = std::make_shared<tn::TnBars>();
  TnTimeScale ts;
  ts.width = 900;
  tn::timeTicks(*bars, ts, out);
  EXPECT_TRUE(out.empty());

  const int n = std::getenv("TN_SANITIZED") ? 20'000 : 100'000;
  std::vector<double> t(static_cast<size_t>(n)), v(static_cast<size_t>(n), 1.0);
  // One-minute bars around the clock from a midnight in New York.
  for (int i = 0; i < n; ++i) t[static_cast<size_t>(i)] = 1.7040852e12 + i * 60'000.0;
  bars->load(t, v, v, v, v);
  ts.fit(n);
  tn::timeTicks(*bars, ts, out);
  ASSERT_FALSE(out.empty());
  for (size_t i = 1; i < out.size(); ++i) EXPECT_GE(out[i].x - out[i - 1].x, 92);
  // The threshold the rule picks, recomputed by brute-force counts.
  const int64_t maxLabels = 9;
  int chosen = 10;
  for (int w = 10; w >= 1; --w) {
    int64_t count = 0;
    for (int i = 0; i < n; ++i) count += bars->weight(i) >= w;
    // Up to twice the label count is tolerated, since ticks that stand too close can still be
    // dropped. A count of 10 to 18 is accepted by this line, but its average gap is under 92 px,
    // so the search ends there.
    if (count > 2 * maxLabels) break;
    chosen = w;
    if (count > 0 && 900.0 / static_cast<double>(count) < 92) break;
  }
  for (const auto& tick : out) {
    EXPECT_GE(tick.weight, chosen);
    EXPECT_EQ(tick.weight, bars->weight(tick.index));
    EXPECT_DOUBLE_EQ(tick.x, ts.xOf(static_cast<double>(tick.index)));
  }

  // A plot 16000 px wide: more than 80 labels would fit, so the list stops at 80.
  ts.width = 16000;
  ts.fit(n);
  tn::timeTicks(*bars, ts, out);
  EXPECT_EQ(out.size(), 80u);
}

TEST(TimeTicks, AHeavierNeighbourReplacesTheLastTick) {
  // 09:57 (weight 10), 09:58, 09:59 (weight 2), 10:00 (weight 6) … 50 px apart.
  auto bars = std::make_shared<tn::TnBars>();
  const double base = 1.7040852e12 + 9 * 3'600'000.0 + 57 * 60'000.0;
  for (int i = 0; i < 10; ++i) bars->put(base + i * 60'000.0, 1, 1, 1, 1);
  TnTimeScale ts;
  ts.width = 500;
  ts.spacing = 50;
  // Ten bars fill the 500 px. Bar 1 is too close to bar 0, bar 2 stands 100 px away and gets a
  // tick, and bar 3 is again too close but heavier.
  ts.rightIndex = 9;
  std::vector<tn::TnTimeTick> out;
  tn::timeTicks(*bars, ts, out);
  // Bar 2 was placed, then bar 3 (the full hour) 50 px after it took its place.
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0].index, 0);
  EXPECT_EQ(out[1].index, 3);
  EXPECT_EQ(out[1].weight, 6);
}

TEST(Labels, TimeLabelsForEveryWeight) {
  // 2024-03-05 09:30:15 as local milliseconds.
  const int64_t local = tn::daysFromCivil(2024, 3, 5) * 86'400'000 + (9 * 3600 + 30 * 60 + 15) * 1000LL;
  struct Case {
    int weight;
    bool intraday;
    const char* text;
  };
  const Case table[] = {{10, true, "2024"}, {10, false, "2024"}, {9, true, "5 Mar"}, {9, false, "Mar"},
                        {8, true, "5 Mar"}, {8, false, "5"},     {7, true, "09:30"}, {2, false, "09:30"},
                        {1, true, "09:30:15"}};
  // The same weight can read differently: on intraday data a month boundary still names the day,
  // while on daily data the month is enough.
  for (const Case& c : table) EXPECT_EQ(tn::timeLabel(local, c.weight, c.intraday), c.text) << c.weight;
  EXPECT_EQ(tn::timeLabelFull(local, true), "Tue 5 Mar '24  09:30");
  EXPECT_EQ(tn::timeLabelFull(local, false), "Tue 5 Mar '24");
  EXPECT_EQ(tn::timeLabelFull(tn::daysFromCivil(2005, 1, 3) * 86'400'000, false), "Mon 3 Jan '05");
  EXPECT_EQ(tn::timeLabel(tn::daysFromCivil(-5, 1, 1) * 86'400'000, 10, false), "-0005");
  EXPECT_EQ(tn::weekdayName(0), "Thu");
  // Day 0 is 1 January 1970, a Thursday. Days before it need a remainder that is never negative,
  // because −1 % 7 is −1 in C++.
  EXPECT_EQ(tn::weekdayName(-1), "Wed");
  EXPECT_EQ(tn::detail::two(7), "07");
}

TEST(Formats, PricesCompactAndDecimals) {
  const std::pair<std::pair<int, double>, std::string> prices[] = {
      {{2, kNaN}, kDash},
      {{0, 1234567}, "1,234,567"},
      {{2, -1234.5}, kMinus + "1234.50"},
      {{2, -0.001}, kMinus + "0.00"},
      {{2, 1234.5}, "1234.50"},
      {{2, 12345.5}, "12,345.50"},
      {{2, -0.5}, kMinus + "0.50"},
      {{2, -0.0}, "0.00"},
      {{2, 0.125}, "0.13"},
      {{0, 2.5}, "3"},
      {{2, 1.005}, "1.00"},
  };
  // The sign comes from the value before rounding, so −0.001 keeps its minus while −0.0 has none.
  // Exact halves round away from zero (0.125 to 0.13, 2.5 to 3); 1.005 gives 1.00 because the
  // nearest double lies just below it.
  for (const auto& [in, want] : prices) EXPECT_EQ(tn::formatPrice(in.first, in.second), want) << in.second;
  const std::pair<double, std::string> compact[] = {
      {1234, "1.23k"}, {12345, "12.3k"}, {123456, "123k"}, {2500000, "2.50M"}, {42, "42"},
      {3.5, "3.50"},   {999.5, "999.50"}, {-1500, "-1.50k"}, {12250, "12.3k"}, {999999, "1000k"},
      {kNaN, kDash},   {3e9, "3.00B"}};
  // The unit is chosen before rounding, so 999999 becomes 1000k and not 1.00M. Scaled values keep
  // three significant digits, and the minus here is a plain hyphen, unlike in formatPrice.
  for (const auto& [v, want] : compact) EXPECT_EQ(tn::formatCompact(v), want) << v;
  const std::pair<double, int> decimals[] = {{0.25, 2}, {5, 0}, {0.1, 1}, {1.0 / 3, 7}, {0.05, 2}, {-1, 2}};
  // A step with no short decimal form, such as 1/3, stops at 7 places; a negative step gives 2.
  for (auto [s, want] : decimals) EXPECT_EQ(tn::decimalsFor(s), want) << s;
}

}  // namespace
