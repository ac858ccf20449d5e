/*
 * Checks the arithmetic behind a chart's two axes, bar index to x and price to y. The time cases
 * are rows of a table: a small builder makes a scale, a function pointer changes a copy of it, and
 * the resulting spacing and right index are compared. The price cases change one scale step by
 * step, so later expectations build on the state that earlier calls left. Zero, NaN and infinity
 * are mixed in with ordinary input.
 */
#include "tn_charts/scales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TnTimeScale scale(double width, double spacing = 8, double rightIndex = 0) {
  TnTimeScale t;
  t.width = width;
  t.spacing = spacing;
  t.rightIndex = rightIndex;
  return t;
}

TEST(TimeScale, FitShowLastClampZoomAndVisible) {
  struct Case {
    const char* what;
    TnTimeScale s;
    void (*op)(TnTimeScale&);
    double spacing, rightIndex;
  };
  // fit(100) leaves four empty slots on the right, so 520 / 104 = 5 px and the right index is 99 +
  // 4 = 103. Zooming by 2 at x = 0 holds the index found there: 100 − 800 / 8 = 0 before, so 0 +
  // 800 / 16 = 50 after.
  const Case table[] = {
      {"fit 100 at 520", scale(520), [](TnTimeScale& s) { s.fit(100); }, 5, 103},
      {"fit 1 at 800", scale(800), [](TnTimeScale& s) { s.fit(1); }, 80, 4},
      {"fit 0 does nothing", scale(800), [](TnTimeScale& s) { s.fit(0); }, 8, 0},
      {"showLast", scale(820), [](TnTimeScale& s) { s.showLast(1000, 160); }, 5, 1003},
      {"clamp 100, low", scale(800, 8, 0), [](TnTimeScale& s) { s.clamp(100); }, 8, 49},
      {"clamp 100, high", scale(800, 8, 500), [](TnTimeScale& s) { s.clamp(100); }, 8, 149},
      {"clamp 10", scale(800, 8, 0), [](TnTimeScale& s) { s.clamp(10); }, 800.0 / 88, 9},
      {"zoom 2 at width", scale(800, 8, 100), [](TnTimeScale& s) { s.zoom(2, 800); }, 16, 100},
      {"zoom 2 at 0", scale(800, 8, 100), [](TnTimeScale& s) { s.zoom(2, 0); }, 16, 50},
      {"zoom ignores 0", scale(800, 8, 100), [](TnTimeScale& s) { s.zoom(0, 0); }, 8, 100},
      {"zoom ignores NaN", scale(800, 8, 100), [](TnTimeScale& s) { s.zoom(kNaN, 0); }, 8, 100},
      {"pan ignores inf", scale(800, 8, 100), [](TnTimeScale& s) { s.pan(kInf); }, 8, 100},
      {"pan right", scale(800, 8, 100), [](TnTimeScale& s) { s.pan(16); }, 8, 98},
  };
  for (const Case& c : table) {
    TnTimeScale s = c.s;
    c.op(s);
    EXPECT_NEAR(s.spacing, c.spacing, 1e-12) << c.what;
    EXPECT_NEAR(s.rightIndex, c.rightIndex, 1e-9) << c.what;
  }
  // clamp(10) bounds the right index above too: 9 … 53.
  TnTimeScale s = scale(800, 8, 1000);
  s.clamp(10);
  EXPECT_NEAR(s.rightIndex, 9 + 44, 1e-9);
  TnTimeScale m = scale(800, 0.0001, 0);
  m.clamp(1'000'000);
  EXPECT_NEAR(m.spacing, 800.0 / 1'000'012 / 4, 1e-12);
  EXPECT_GT(m.spacing, 0.0001);

  // With no bars, last is −1 and so below first: a loop from first to last runs zero times.
  EXPECT_EQ(scale(520, 5, 103).visible(0).first, 0);
  EXPECT_EQ(scale(520, 5, 103).visible(0).last, -1);
  EXPECT_EQ(scale(520, 5, 103).visible(100).first, 0);
  EXPECT_EQ(scale(520, 5, 103).visible(100).last, 99);
  EXPECT_EQ(scale(520, 5, 1e300).visible(100).last, 99);
  EXPECT_EQ(scale(520, 0, kNaN).visible(100).first, 0);
}

TnPriceScale price(TnScaleMode mode = TnScaleMode::linear, double top = 0, double bottom = 0) {
  return TnPriceScale({.mode = mode, .topMargin = top, .bottomMargin = bottom});
}

TEST(PriceScale, FitsMapsAndZooms) {
  TnPriceScale flat = price();
  flat.fitTo(100, 100);
  EXPECT_DOUBLE_EQ(flat.low, 99.9 - 1e-9);
  EXPECT_DOUBLE_EQ(flat.high, 100.1 + 1e-9);

  TnPriceScale nan = price(TnScaleMode::linear, 0.1, 0.1);
  nan.fitTo(kNaN, 5);
  // The NaN end makes the fit fall back to 0 … 1. Margins are shares of the full height, so the
  // span grows to 1 / 0.8 = 1.25, with 0.125 on either side.
  EXPECT_NEAR(nan.low, -0.125, 1e-12);
  EXPECT_NEAR(nan.high, 1.125, 1e-12);

  TnPriceScale lg = price(TnScaleMode::log);
  lg.fitTo(0, 50);
  EXPECT_NEAR(lg.low, 0.05, 1e-12);
  EXPECT_NEAR(lg.high, 50, 1e-9);
  EXPECT_TRUE(std::isnan(lg.yOf(-1)));

  TnPriceScale pct = price(TnScaleMode::percent);
  pct.base = 200;
  pct.height = 400;
  pct.low = 180;
  pct.high = 240;
  const double y = pct.yOf(220);
  EXPECT_NEAR(y, 400 - (10.0 - (-10.0)) / (20.0 - (-10.0)) * 400, 1e-9);
  EXPECT_NEAR(pct.valueAt(y), 220, 1e-9);

  TnPriceScale z = price();
  z.height = 200;
  z.low = 100;
  z.high = 200;
  z.zoom(2);
  EXPECT_NEAR(z.low, 125, 1e-9);
  EXPECT_NEAR(z.high, 175, 1e-9);
  EXPECT_FALSE(z.autoFit);
  // Turned on again so that the rejected calls below can be seen to leave it alone; the accepted
  // zoom above cleared it.
  z.autoFit = true;
  z.zoom(-1);
  z.zoom(kNaN);
  z.pan(kNaN);
  EXPECT_TRUE(z.autoFit);
  EXPECT_NEAR(z.low, 125, 1e-9);
  z.pan(100);
  EXPECT_NEAR(z.low, 150, 1e-9);
  EXPECT_NEAR(z.high, 200, 1e-9);

  TnPriceScale fixed({.fixedMin = 0.0, .fixedMax = 100.0});
  fixed.fitTo(20, 30);
  EXPECT_EQ(fixed.low, 0);
  EXPECT_EQ(fixed.high, 100);
  TnPriceScale half({.topMargin = 0.1, .bottomMargin = 0.1, .fixedMin = 0.0});
  half.fitTo(20, 100);
  // The data range is padded first, 80 / 0.8 = 100 giving 10 … 110, and only then is the low end
  // pinned to 0.
  EXPECT_EQ(half.low, 0);
  EXPECT_NEAR(half.high, 110, 1e-9);
}

}  // namespace
