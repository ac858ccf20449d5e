// The studio's grid: ticks and tenor texts, row snapping, the iv range, contour levels (and their guard on
// nearly flat grids), marching squares, scales.
#include <gtest/gtest.h>

#include <cmath>

#include "desktop/studio/view/field.h"

namespace tn::studio {
namespace {

// Builds synthetic markets with the same quadratic smile in k at each expiry, so the day counts
// passed in are what mostly shapes the grid. marketAt makes the slices, and fieldOf fits them and
// turns quotes and fit into a Field, whose ticks, rows and ranges the tests read. Tests that need
// exact iv values borrow the axes of a fitted Field and construct another around their own grid.
// The day counts must ascend, as the first and last slices set the ends of the time axis.
Market marketAt(std::vector<double> days, double vol = 0.2, double skew = -0.1) {
  Market m;
  m.symbol = "SPY";
  for (double d : days) {
    Slice s;
    s.t = d / 365;
    s.label = std::to_string(static_cast<int>(d)) + "d";
    for (int j = 0; j < 9; ++j) {
      const double k = (j - 4) * 0.05;
      s.ks.push_back(k);
      s.ivs.push_back(vol + skew * k + 0.3 * k * k);
    }
    m.slices.push_back(std::move(s));
  }
  return m;
}

Field fieldOf(const Market& m) { return surfaceField(m, fitSsvi(m.slices)); }

TEST(FieldTicks, DayTicksAndTenorTexts) {
  const Field f = fieldOf(marketAt({3, 30, 200}));
  std::vector<std::string> labels;
  for (const Tick& t : f.yTicks) labels.push_back(t.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"7d", "30d", "3m", "6m"}));
  const Field wide = fieldOf(marketAt({1, 30, 730}));
  labels.clear();
  for (const Tick& t : wide.yTicks) labels.push_back(t.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"1d", "7d", "30d", "3m", "6m", "12m", "2.0y"}));
  // The pairs straddle changes of text: 1.49 rounds down and 1.5 up, and 539 days still reads in
  // months while 540 reads in years (540 / 365 = 1.48, shown as 1.5y).
  const std::pair<double, const char*> tenors[] = {{1.49, "1d"}, {1.5, "2d"}, {59, "59d"}, {539, "18m"}, {540, "1.5y"}};
  // Times whose day count is the table's (d / 365 · 365 may fall an ulp short of d).
  for (auto [d, want] : tenors) {
    double t = d / 365;
    while (t * 365 < d) t = std::nextafter(t, 1.0);
    EXPECT_EQ(tenorText(t), want) << d;
  }
  std::vector<std::string> x;
  for (const Tick& t : f.xTicks) x.push_back(t.label);
  EXPECT_EQ(x, (std::vector<std::string>{"-3", "-2", "-1", "ATM", "+1", "+2"}));
  EXPECT_EQ(pct(0.2534), "25.34%");
  EXPECT_EQ(pct(0.2534, 0), "25%");
}

TEST(FieldRows, SlicesSnapAndTheFirstWins) {
  // Row position runs in sqrt(t) from the first expiry to the last: 30.5 days lies at (0.2891 -
  // 0.2867) / (1 - 0.2867) = 0.0033, a tenth of a row from row 0, which the 30-day slice already
  // holds.
  const Field f = fieldOf(marketAt({30, 30.5, 365}));
  EXPECT_EQ(f.ys[0], 0);
  ASSERT_TRUE(f.slices[0].has_value());
  EXPECT_EQ(f.slices[0]->label, "30d");
  int withSlice = 0;
  for (const auto& s : f.slices) withSlice += s.has_value();
  EXPECT_EQ(withSlice, 2) << "the second slice lost its row to the first";
  EXPECT_EQ(f.ys[32], 1);
  EXPECT_DOUBLE_EQ(f.ts[32], 365.0 / 365);
  // An earlier slice nearest row 32 takes it; the last slice has no row.
  const double e = std::sqrt(10.0 / 365), span = std::sqrt(365.0 / 365) - e;
  // Inverts y = (sqrt(t) - e) / span at y = 0.99, giving about 359 days; 0.99 · 32 = 31.68, so row
  // 32 is the nearest.
  const double d99 = std::pow(e + 0.99 * span, 2) * 365;
  const Field g = fieldOf(marketAt({10, d99, 365}));
  ASSERT_TRUE(g.slices[32].has_value());
  // The row moves to its slice's own y, so this grid ends at 0.99 and not at 1.
  EXPECT_NEAR(g.ys[32], 0.99, 1e-12);
  EXPECT_EQ(g.rowLabels[32], g.slices[32]->label);
  EXPECT_EQ(g.nearestRow(0.5 / 32), 0) << "ties: the lower row";
}

TEST(FieldRange, RoundedAndAtLeastTwoPointsApart) {
  const Field f = fieldOf(marketAt({30, 90, 365}));
  // Times 50, a multiple of 0.02 becomes a whole number, so the remainder shows whether ivLo was
  // rounded to a two-point step.
  EXPECT_NEAR(std::fmod(f.ivLo * 50, 1.0), 0, 1e-9);
  EXPECT_GE(f.ivHi, f.ivLo + 0.02 - 1e-15);
  const Field flat = fieldOf(marketAt({30, 90, 365}, 0.2, 0));
  EXPECT_GE(flat.ivHi - flat.ivLo, 0.02 - 1e-15);
  // An iv outside the range clamps to the ends of the scale.
  EXPECT_EQ(f.zOf(-1), 0);
  EXPECT_EQ(f.zOf(9), 1);
  EXPECT_EQ(f.scale(Greek::delta)(0.37), 0.37);
}

TEST(FieldLevels, StepsFlatAndNearlyFlatGrids) {
  Field f = fieldOf(marketAt({30, 90, 365}));
  // The range of the example: 0.14 … 0.42 gives 0.15, 0.20, …, 0.40.
  std::vector<double> ivs(kRows * kCols);
  for (std::size_t i = 0; i < ivs.size(); ++i) ivs[i] = 0.14 + 0.28 * static_cast<double>(i) / (ivs.size() - 1);
  const Field ramp(f.xs, f.atmSd, f.ys, f.ts, f.rowLabels, ivs, f.xTicks, f.yTicks, f.slices, f.surface());
  EXPECT_DOUBLE_EQ(ramp.ivLo, 0.14);
  const std::vector<double> lv = ramp.levels(Greek::iv);
  ASSERT_EQ(lv.size(), 6u);
  EXPECT_NEAR(lv.front(), 0.15, 1e-12);
  EXPECT_NEAR(lv.back(), 0.40, 1e-12);
  // Gamma on a grid whose values are all one number: no levels.
  std::vector<double> same(kRows * kCols, 0.2);
  // Zero atmSd puts each node at the money, and with one time and one iv gamma has no spread to
  // divide into steps.
  const Field flat(f.xs, std::vector<double>(kRows, 0.0), f.ys, std::vector<double>(kRows, 0.5), f.rowLabels, same, f.xTicks, f.yTicks,
                   f.slices, f.surface());
  EXPECT_TRUE(flat.levels(Greek::gamma).empty());
  // Values lo·(1 + j·ulp): a step below the rounding of the values gives no endless loop and few levels.
  std::vector<double> tiny(kRows * kCols);
  double v = 0.3;
  for (double& x : tiny) {
    x = v;
    v = std::nextafter(v, 1.0);
  }
  const Field nearly(f.xs, f.atmSd, f.ys, f.ts, f.rowLabels, tiny, f.xTicks, f.yTicks, f.slices, f.surface());
  EXPECT_LE(nearly.levels(Greek::iv).size(), 64u);
}

TEST(CellContour, AllSixteenPatternsTheSaddleAndNaN) {
  for (int mask = 0; mask < 16; ++mask) {
    // A set bit puts that corner below the level; with corners of 0 and 1 each crossing falls at
    // the middle of an edge.
    const double a = mask & 1 ? 0 : 1, b = mask & 2 ? 0 : 1, c = mask & 4 ? 0 : 1, d = mask & 8 ? 0 : 1;
    const std::vector<double> seg = cellContour(a, b, c, d, 0.5);
    const int below = __builtin_popcount(static_cast<unsigned>(mask));
    const bool saddle = mask == 5 || mask == 10;
    const std::size_t want = below == 0 || below == 4 ? 0 : saddle ? 8 : 4;
    EXPECT_EQ(seg.size(), want) << mask;
    for (double x : seg) EXPECT_TRUE(x == 0 || x == 0.5 || x == 1) << mask;
  }
  // Corners a at (0, 0) and c at (1, 1) are below, and each is cut off by its own segment, stored
  // as x1, y1, x2, y2.
  EXPECT_EQ(cellContour(0, 1, 0, 1, 0.5), (std::vector<double>{0.5, 0, 0, 0.5, 1, 0.5, 0.5, 1}));
  EXPECT_EQ(cellContour(NAN, 1, 1, 1, 0.5), (std::vector<double>{}));
  EXPECT_EQ(cellContour(0.2, 0.2, 0.2, 0.2, 0.2), (std::vector<double>{})) << "equal counts as not below";
}

}  // namespace
}  // namespace tn::studio
