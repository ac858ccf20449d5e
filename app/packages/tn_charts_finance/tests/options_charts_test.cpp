// Option plot builders (their settings, series, colours and marks) and the formats they use.
#include "tn_charts_finance/options_charts.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <cmath>

#include "tn_charts_finance/options_formats.h"
#include "ui_testing.h"

namespace {

using namespace tn;

// Builders take a widget, and the override binds the dark tokens to w, so the colours they resolve
// can be compared with t(), which returns the same set. The design system is prepared before the
// override is set.
struct Ctx {
  Ctx() {
    tnt::prepareDesignSystem();
    TnTokens::setOverride(&w, &TnTokens::darkSet());
  }
  const TnTokens& t() const { return TnTokens::darkSet(); }
  QWidget w;
};

// Each value is computed from its index, so rounding errors do not add up along the list: grid(3,
// 50, 1) gives 50, 51, 52.
std::vector<double> grid(int n, double from, double step) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(from + step * i);
  return v;
}

// The series are held through a base type. at() throws on a missing index and the reference cast
// throws on a series that is not a line, so a wrong plot fails the test instead of reading bad
// memory. Keep p alive while the result is in use.
const TnPlotLine& lineAt(const TnPlotView::Props& p, size_t i) {
  return dynamic_cast<const TnPlotLine&>(*p.series.at(i));
}

// A valid set of arguments that tests copy and then spoil in one place. All lists, including those
// of the previous days, have five entries to match the strikes. The call wall at 130 lies outside
// the strikes on purpose of the range test, and 110 has a bar of only 0.001.
StrikePlotArgs strikes() {
  return {.strikes = {90, 95, 100, 105, 110},
          .calls = {0, 1e6, 5e6, 2e6, 0.001},
          .puts = {-3e6, -1e6, 0, 0, 0},
          .spot = 101,
          .callWall = 130,
          .putWall = 92,
          .zeroGamma = 97.5,
          .previous = {{"Mon", {1, 2, 3, 4, 5}}, {"Fri", {5, 4, 3, 2, 1}}},
          .rowsFor = [](int i) { return std::vector<TnPlotRow>{{"Strike index", QString::number(i), {}}}; },
          .label = "GEX"};
}

TEST(OptionPlots, SettingsOfEveryBuilder) {
  Ctx c;
  const auto sp = strikePlot(&c.w, strikes());
  const auto pay = payoffChart(&c.w, {.breakEvens = {95}, .curves = {{"Now", {1, 2, 3}}, {"Expiry", {0, 1, 2}}},
                                      .spots = {90, 100, 110}, .strikes = {100}, .spot = 100});
  const auto term = termChart(&c.w, {7, 30, 90}, {0.2, 0.22, 0.25});
  const auto smile = smileChart(&c.w, {{.label = "Mar", .strikes = {90, 100}, .vols = {0.3, 0.25}, .current = true}}, 100);
  const auto greek = greekProfileChart(&c.w, 1, {{"Delta", {0.1, 0.5, 0.9}}}, {90, 100, 110}, 100);
  const auto heat = heatChart(&c.w, {.yTitle = "Days", .ys = {30, 20, 10}, .spot = 100, .xs = {90, 100, 110},
                                     .grid = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, .height = 300});
  // One expected result per builder. p points at the locals above, so they must outlive the table.
  // ticks and scales each stand for both axes, and an empty height means that the builder sets
  // none.
  struct Row {
    const TnPlotView::Props* p;
    QString label, xTitle, yTitle;
    std::optional<double> height;
    bool legend, xRange, ticks, rows, scales;
    QString x, y;  // the formats at 1234.5
  };
  // The y formats treat 1234.5 differently: the strike plot reads it as money ($1K), the payoff
  // shortens it to 1.2k, and the volatility charts take it as a fraction, so 1234.5 * 100 gives
  // 123450.0%.
  const std::vector<Row> rows = {
      {&sp, "Strike Plot", "Strike", "", {}, true, true, false, true, false, "1235", "$1K"},
      {&pay, "Profit and loss by spot", "Spot", "", 220, true, false, false, false, false, "1235", "1.2k"},
      {&term, "Term structure", "Days", "", {}, true, false, false, false, false, "1235", "123450.0%"},
      {&smile, "Volatility smile", "Strike", "", {}, true, false, false, false, false, "1235", "123450.0%"},
      {&greek, "Greek profile", "Spot", "", 110, true, false, false, false, false, "1235", ""},
      {&heat, "Heat map", "Spot", "Days", 300, false, false, true, false, true, "1235", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label.toStdString());
    EXPECT_EQ(r.p->semanticLabel, r.label);
    EXPECT_EQ(r.p->xTitle, r.xTitle);
    EXPECT_EQ(r.p->yTitle, r.yTitle);
    EXPECT_EQ(r.p->height, r.height);
    EXPECT_EQ(r.p->legend, r.legend);
    EXPECT_EQ(r.p->xRange.has_value(), r.xRange);
    EXPECT_EQ(r.p->xTicks.has_value(), r.ticks);
    EXPECT_EQ(r.p->yTicks.has_value(), r.ticks);
    EXPECT_EQ(static_cast<bool>(r.p->rowsAt), r.rows);
    EXPECT_EQ(r.p->xScale.has_value(), r.scales);
    EXPECT_EQ(r.p->yScale.has_value(), r.scales);
    // The next line calls the format, so a missing one has to end the test here.
    ASSERT_TRUE(r.p->xFormat);
    EXPECT_EQ(r.p->xFormat(1234.5), r.x);
    if (r.y.isEmpty())
      EXPECT_FALSE(r.p->yFormat && r.label == "Greek profile");
    else
      EXPECT_EQ(r.p->yFormat(1234.5), r.y);
  }
  // The day axis keeps one decimal for small values, where 1234.5 above became 1235.
  EXPECT_EQ(term.xFormat(7.25), "7.3");
  EXPECT_EQ(heat.xScale->topMargin, 0);
  EXPECT_EQ(heat.yScale->bottomMargin, 0);
  // The row ticks keep the order in which the rows were given, here descending.
  EXPECT_EQ(heat.yTicks, (std::vector<double>{30, 20, 10}));
}

TEST(OptionPlots, StrikePlotSeriesMarksAndRange) {
  Ctx c;
  auto p = strikePlot(&c.w, strikes());
  ASSERT_EQ(p.series.size(), 4u);
  // The first two series share one legend entry: the second has an empty label. The previous days
  // follow from index 2, and only the first of them gets the "yesterday" wording.
  EXPECT_EQ(p.series[0]->label, "GEX");
  EXPECT_EQ(p.series[1]->label, "");
  EXPECT_EQ(lineAt(p, 2).label, "yesterday (Mon)");
  EXPECT_EQ(lineAt(p, 3).label, "Fri");
  EXPECT_TRUE(lineAt(p, 2).options().dashed);
  EXPECT_EQ(*lineAt(p, 2).color, TnTokens::alpha(c.t().ink2, 0.8));
  EXPECT_EQ(*lineAt(p, 3).color, TnTokens::alpha(c.t().ink3, 0.8));
  ASSERT_EQ(p.marks.size(), 5u);
  EXPECT_EQ(p.marks[1].label, "SPOT 101.0");
  EXPECT_EQ(p.marks[2].label, "CALL WALL 130.0");
  EXPECT_EQ(p.marks[3].label, "PUT WALL 92.00");
  EXPECT_EQ(p.marks[4].label, "ZERO γ 97.50");
  EXPECT_EQ(p.marks[4].color, c.t().warn);
  // Strike 110's bar is below 1 % of the largest: only 90 … 105, then the walls (130 widens).
  const double pad = (130 - 90) * 0.04 + 1e-9;
  // The outermost values kept are strike 90 and the call wall at 130, so the pad is 40 * 0.04 =
  // 1.6 and the range runs from about 88.4 to 131.6. The put wall at 92 lies inside and changes
  // nothing.
  EXPECT_DOUBLE_EQ(p.xRange->first, 90 - pad);
  EXPECT_DOUBLE_EQ(p.xRange->second, 130 + pad);
  // Equally near strikes: the first.
  EXPECT_EQ(p.rowsAt(97.5, {})[0].value, "1");

  // With all bars at zero no strike counts towards the range, which then comes from the walls
  // alone: 99 to 104 with a pad of 0.2. Leaving out zero gamma also removes its mark, from five to
  // four.
  auto a = strikes();
  a.zeroGamma.reset();
  a.calls = {0, 0, 0, 0, 0};
  a.puts = {0, 0, 0, 0, 0};
  a.callWall = 104;
  a.putWall = 99;
  p = strikePlot(&c.w, a);
  EXPECT_EQ(p.marks.size(), 4u);
  const double pad2 = (104 - 99) * 0.04 + 1e-9;
  EXPECT_DOUBLE_EQ(p.xRange->first, 99 - pad2);
  EXPECT_DOUBLE_EQ(p.xRange->second, 104 + pad2);
}

TEST(OptionPlots, PayoffSmileAndHeatDetails) {
  Ctx c;
  const TnTokens& t = c.t();
  // Colour and width depend on how many curves there are, so the same plot is built with one, two
  // and four.
  auto payoff = [&](int n) {
    PayoffArgs a{.spots = {90, 100, 110}, .spot = 100};
    for (int i = 0; i < n; ++i) a.curves.push_back({QString("C%1").arg(i), {1, 2, 3}});
    return payoffChart(&c.w, a);
  };
  auto one = payoff(1);
  EXPECT_EQ(*lineAt(one, 0).color, t.ink2);
  EXPECT_EQ(lineAt(one, 0).options().width, 2.0);
  EXPECT_TRUE(lineAt(one, 0).options().area);
  auto two = payoff(2);
  EXPECT_EQ(*lineAt(two, 0).color, t.accent);
  EXPECT_EQ(*lineAt(two, 1).color, t.ink2);
  EXPECT_EQ(lineAt(two, 1).options().width, 1.3);
  auto four = payoff(4);
  EXPECT_EQ(*lineAt(four, 0).color, t.accent);
  // With four curves the blend towards series[2] goes in even steps: half at index 1 and full at
  // index 2.
  EXPECT_EQ(*lineAt(four, 1).color, tnMix(t.accent, t.series[2], 0.5));
  EXPECT_EQ(*lineAt(four, 2).color, tnMix(t.accent, t.series[2], 1.0));
  EXPECT_EQ(lineAt(four, 2).options().width, 1.2);
  EXPECT_FALSE(lineAt(four, 2).options().area);

  // Each smile curve yields two lines, the main one and its in-the-money side. The neighbour
  // therefore takes indexes 0 and 1, and the current curve 2 and 3.
  auto smile = [&](int n) {
    SmileCurve s{.label = "Mar", .strikes = grid(n, 50, 1), .vols = grid(n, 0.3, 0.001),
                 .itmStrikes = {50, 60}, .itmVols = {0.3, 0.31}, .current = true};
    SmileCurve nb{.label = "Feb", .strikes = {50, 60}, .vols = {0.2, 0.21}, .itmStrikes = {50}, .itmVols = {0.2}};
    return smileChart(&c.w, {nb, s}, 55);
  };
  // These sizes sit on either side of the limit: 59 points still get dots, 60 do not.
  auto s59 = smile(59), s60 = smile(60);
  EXPECT_TRUE(lineAt(s59, 2).options().dots);
  EXPECT_FALSE(lineAt(s60, 2).options().dots);
  EXPECT_EQ(lineAt(s59, 2).label, "Mar σ");
  EXPECT_EQ(*lineAt(s59, 0).color, TnTokens::alpha(t.series[1], 0.55));
  EXPECT_EQ(lineAt(s59, 1).label, "");  // a neighbour's in-the-money side has no legend entry
  EXPECT_EQ(lineAt(s59, 3).label, "In the money");
  EXPECT_TRUE(s59.marks[0].dashed);

  auto greek = greekProfileChart(&c.w, 3, {{"A", {1, 2}}, {"B", {1, 2}}}, {1, 2}, 1);
  EXPECT_EQ(*lineAt(greek, 0).color, t.series[3]);
  // The colour index wraps: the chart starts at colour 3, so its second curve takes colour 0.
  EXPECT_EQ(*lineAt(greek, 1).color, t.series[0]);

  auto heat = [&](int n) { return heatChart(&c.w, {.ys = {1}, .xs = grid(n, 0, 1), .grid = {grid(n, 0, 1)}}); };
  EXPECT_EQ(heat(12).xTicks->size(), 12u);
  // Up to 12 columns have a tick each. With 13 the ticks thin out to every fourth column; the x
  // values equal the column indexes here, so the result can be read as indexes.
  EXPECT_EQ(*heat(13).xTicks, (std::vector<double>{0, 4, 8, 12}));
}

TEST(OptionPlots, UnequalListsAreRefused) {
  Ctx c;
  auto a = strikes();
  a.puts.pop_back();
  EXPECT_THROW(strikePlot(&c.w, a), std::invalid_argument);
  a = strikes();
  // Entry 1 is "Fri", which now has six values for five strikes. The message has to name that
  // series and give both lengths.
  a.previous[1].second.push_back(1);
  try {
    strikePlot(&c.w, a);
    // Reached only if the builder accepts the bad list; without it the test would pass when
    // nothing is thrown.
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "previous Fri: x and y values differ in length: 5 and 6");
  }
  EXPECT_THROW(termChart(&c.w, {1, 2}, {0.2}), std::invalid_argument);
  EXPECT_THROW(payoffChart(&c.w, {.curves = {{"x", {1}}}, .spots = {1, 2}}), std::invalid_argument);
  EXPECT_THROW(smileChart(&c.w, {{.label = "M", .strikes = {1}, .vols = {}}}, 1), std::invalid_argument);
  EXPECT_THROW(greekProfileChart(&c.w, 0, {{"D", {1}}}, {1, 2}, 1), std::invalid_argument);
}

TEST(OptionFormats, Values) {
  // Pairs of actual and expected text. The unit is picked before rounding, so 999999 reads $1000K
  // and not $1.0M. A minus sign shows only if the rounded amount is not zero: -0.3 gives $0, -0.5
  // gives −$1. 9.95 is stored slightly below its decimal value, so one decimal gives 9.9.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {pctFormat(0.25), "25.0%"},
      {strikeFormat(99.5), "99.50"},
      {strikeFormat(250), "250.0"},
      {strikeFormat(1000), "1000"},
      {money(1.5e9), "$1.50B"},
      {money(-2.5e6), "\u2212$2.5M"},
      {money(1500), "$2K"},
      {money(999.5), "$1000"},
      {money(999999), "$1000K"},
      {money(std::nan("")), "—"},
      {money(-0.3), "$0"},
      {money(-0.5), "\u2212$1"},
      {money(-0.0), "$0"},
      {daysFormat(9.95), "9.9"},
      {daysFormat(10), "10"},
      {daysFormat(999), "999"},
      {daysFormat(-1500), "-1500.0"},
      {pnlFormat(9.95), "10"},
      {pnlFormat(10), "10"},
      {pnlFormat(999), "999"},
      {pnlFormat(-1500), "-1.5k"},
      {pctFormat(INFINITY), "—"},
      {daysFormat(std::nan("")), "—"},
      {strikeFormat(-INFINITY), "—"},
      {pnlFormat(std::nan("")), "—"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
