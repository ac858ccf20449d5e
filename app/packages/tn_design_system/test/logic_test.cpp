// Pure rules of the design system, as tables of the documented cases.
#include <gtest/gtest.h>

#include <QEasingCurve>
#include <QPainterPath>
#include <cmath>
#include <cstdlib>

#include "tn_design_system/charts.h"
#include "tn_design_system/columns.h"
#include "tn_design_system/format.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/page.h"
#include "tn_design_system/palette.h"
#include "tn_design_system/panes.h"
#include "tn_design_system/shell.h"
#include "tn_design_system/table.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/tween.h"
#include "tn_design_system/zoom.h"

namespace {

// Unpacks a 0xRRGGBB number and takes alpha on its own, so rgb(0x101828, 38) has red 16, green 24,
// blue 40 and alpha 38. Bits above the lowest 24 are masked off, so an alpha packed into v would
// be lost without a word.
QColor rgb(unsigned v, int a = 255) {
  return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, a);
}

// ---- tokens
// ------------------------------------------------------------------------------------------------------

TEST(Tokens, EveryFieldOfBothSets) {
  // The pointer to member lets one row read the same field from both sets. The flag and the colour
  // arrays are not of type QColor, so they can't be rows and are checked after the loop.
  struct Row {
    const char* name;
    QColor TnTokens::*field;
    QColor dark, light;
  };
  // A colour field added to TnTokens needs a row here by hand, since the loop can't notice one
  // that is absent.
  const Row rows[] = {
      {"bg", &TnTokens::bg, rgb(0x07080B), rgb(0xE5E9EF)},
      {"sidebarBg", &TnTokens::sidebarBg, rgb(0x0A0C10), rgb(0xF7F8FA)},
      {"surface", &TnTokens::surface, rgb(0x0D1015), rgb(0xFFFFFF)},
      {"hoverBg", &TnTokens::hoverBg, rgb(0x13171E), rgb(0xF1F3F6)},
      {"raisedBg", &TnTokens::raisedBg, rgb(0x1A2029), rgb(0xE3E8EF)},
      {"fieldBg", &TnTokens::fieldBg, rgb(0x090B0F), rgb(0xFFFFFF)},
      {"ink", &TnTokens::ink, rgb(0xE8ECF2), rgb(0x070A0F)},
      {"ink2", &TnTokens::ink2, rgb(0xA9B3C1), rgb(0x2B3441)},
      {"ink3", &TnTokens::ink3, rgb(0x7D8899), rgb(0x55606F)},
      {"ink4", &TnTokens::ink4, rgb(0x4C5564), rgb(0x959FAC)},
      {"line", &TnTokens::line, rgb(0x1A1F28), rgb(0xD9DEE6)},
      {"line2", &TnTokens::line2, rgb(0x272E3A), rgb(0xC3CBD6)},
      {"accent", &TnTokens::accent, rgb(0x4C9AFF), rgb(0x0B5BE0)},
      {"primary", &TnTokens::primary, rgb(0x1A6DFF), rgb(0x0F62F0)},
      {"primaryHover", &TnTokens::primaryHover, rgb(0x3380FF), rgb(0x0B52CC)},
      {"onPrimary", &TnTokens::onPrimary, rgb(0xFFFFFF), rgb(0xFFFFFF)},
      {"ok", &TnTokens::ok, rgb(0x22D07D), rgb(0x00804A)},
      {"warn", &TnTokens::warn, rgb(0xF2B33D), rgb(0xD9480F)},
      {"bad", &TnTokens::bad, rgb(0xFF4F61), rgb(0xD0202F)},
      {"grid", &TnTokens::grid, rgb(0x141922), rgb(0xEBEEF2)},
      {"chromeBg", &TnTokens::chromeBg, rgb(0x0A0C10), rgb(0xFFFFFF)},
      {"chartCool", &TnTokens::chartCool, rgb(0x45C4FF), rgb(0x0062A8)},
      {"chartWarm", &TnTokens::chartWarm, rgb(0xFF7683), rgb(0xC21F33)},
      {"deltaHeat", &TnTokens::deltaHeat, rgb(0x2F7BFF), rgb(0x0F62F0)},
      {"gammaHeat", &TnTokens::gammaHeat, rgb(0xA77DFF), rgb(0x7048E8)},
      {"shadow", &TnTokens::shadow, rgb(0x000000, 153), rgb(0x101828, 38)},
      {"scrim", &TnTokens::scrim, rgb(0x030406, 166), rgb(0x101620, 102)},
  };
  const TnTokens& d = TnTokens::darkSet();
  const TnTokens& l = TnTokens::lightSet();
  for (const Row& r : rows) {
    // QColor equality includes alpha, so shadow and scrim must match in their opacity as well as
    // their colour.
    EXPECT_EQ(d.*r.field, r.dark) << r.name;
    EXPECT_EQ(l.*r.field, r.light) << r.name;
  }
  EXPECT_TRUE(d.dark);
  EXPECT_FALSE(l.dark);
  // Arrays compare position by position, so the same six colours in another order fail.
  const std::array<QColor, 6> darkLinks = {rgb(0x4C9AFF), rgb(0x22D07D), rgb(0xF2B33D),
                                           rgb(0xC77DFF), rgb(0xFF5C8A), rgb(0x2CD3C5)};
  const std::array<QColor, 6> lightLinks = {rgb(0x0F62F0), rgb(0x00804A), rgb(0xE8590C),
                                            rgb(0x7048E8), rgb(0xD6336C), rgb(0x0C8599)};
  EXPECT_EQ(d.linkColors, darkLinks);
  EXPECT_EQ(l.linkColors, lightLinks);
  // The outer parentheses keep the preprocessor from splitting the braced list at its commas into
  // extra macro arguments. The same holds for the other parenthesised lists below.
  EXPECT_EQ(d.series, (std::array<QColor, 4>{rgb(0x4C9AFF), rgb(0xF2B33D), rgb(0xB08CFF), rgb(0x22D07D)}));
  EXPECT_EQ(l.series, (std::array<QColor, 4>{rgb(0x0B5BE0), rgb(0xE8590C), rgb(0x7048E8), rgb(0x0CA678)}));
  EXPECT_EQ(d.bid(), d.chartCool);
  EXPECT_EQ(l.ask(), l.chartWarm);
  // Compares addresses: the fallback has to be the shared dark set itself, not an equal copy.
  EXPECT_EQ(&TnTokens::of(nullptr), &TnTokens::darkSet()) << "no theme: the dark set";
}

TEST(Tokens, TintsTonesAndTheirEdgeCases) {
  const TnTokens& d = TnTokens::darkSet();
  const TnTokens& l = TnTokens::lightSet();
  // Holds a computed tint beside the token it is made from. The loop then checks two things apart:
  // the tint keeps the base's red, green and blue, and its alpha is the listed one for that set.
  struct Tint {
    const char* name;
    QColor dark, light, darkBase, lightBase;
    // Out-of-range input is held at an end of the alpha range: heatGamma(-3) gives 0.02 and
    // heatGamma(7) gives 0.28 in the dark set. Non-finite input takes the faint end, so
    // heatDelta(INFINITY) gives 0.03 and not the strongest tint.
    double darkAlpha, lightAlpha;
  } tints[] = {
      {"accentSoft", d.accentSoft(), l.accentSoft(), d.accent, l.accent, 0.12, 0.08},
      {"okSoft", d.okSoft(), l.okSoft(), d.ok, l.ok, 0.12, 0.09},
      {"warnSoft", d.warnSoft(), l.warnSoft(), d.warn, l.warn, 0.12, 0.10},
      {"badSoft", d.badSoft(), l.badSoft(), d.bad, l.bad, 0.12, 0.08},
      {"itm", d.itm(), l.itm(), d.accent, l.accent, 0.075, 0.06},
      {"flash(true)", d.flash(true), l.flash(true), d.ok, l.ok, 0.3, 0.2},
      {"flash(false)", d.flash(false), l.flash(false), d.bad, l.bad, 0.3, 0.2},
      {"heatGamma(-3)", d.heatGamma(-3), l.heatGamma(-3), d.gammaHeat, l.gammaHeat, 0.02, 0.02},
      {"heatGamma(7)", d.heatGamma(7), l.heatGamma(7), d.gammaHeat, l.gammaHeat, 0.28, 0.24},
      {"heatGamma(NaN)", d.heatGamma(NAN), l.heatGamma(NAN), d.gammaHeat, l.gammaHeat, 0.02, 0.02},
      {"heatDelta(0.5)", d.heatDelta(0.5), l.heatDelta(0.5), d.deltaHeat, l.deltaHeat, 0.15, 0.13},
      {"heatDelta(NaN)", d.heatDelta(NAN), l.heatDelta(NAN), d.deltaHeat, l.deltaHeat, 0.03, 0.03},
      {"heatDelta(inf)", d.heatDelta(INFINITY), l.heatDelta(INFINITY), d.deltaHeat, l.deltaHeat, 0.03, 0.03},
      {"selected chip", d.selectedChip(), l.selectedChip(), d.accent, l.accent, 0.16, 0.1},
  };
  for (const Tint& t : tints) {
    // rgb() reports an opaque value whatever the alpha is, so this compares the three colour
    // channels alone.
    EXPECT_EQ(t.dark.rgb(), t.darkBase.rgb()) << t.name;
    EXPECT_EQ(t.light.rgb(), t.lightBase.rgb()) << t.name;
    // The tolerance is tight enough to reject an alpha that went through 8 bits: 0.12 would become
    // 31/255, about 0.1216, which is off by 0.0016.
    EXPECT_NEAR(t.dark.alphaF(), t.darkAlpha, 1e-4) << t.name;  // QColor keeps 16 bits of alpha
    EXPECT_NEAR(t.light.alphaF(), t.lightAlpha, 1e-4) << t.name;
  }
  const std::pair<TnTone, QColor> tones[] = {{TnTone::neutral, d.ink2},
                                             {TnTone::accent, d.accent},
                                             {TnTone::ok, d.ok},
                                             {TnTone::warn, d.warn},
                                             {TnTone::bad, d.bad}};
  for (const auto& [tone, c] : tones) EXPECT_EQ(d.tone(tone), c);
  // The neutral tone has no tint. Just the alpha is checked, so the colour channels of this
  // transparent value are left open.
  EXPECT_EQ(d.toneSoft(TnTone::neutral).alpha(), 0);
  EXPECT_EQ(d.toneSoft(TnTone::ok), d.okSoft());
  EXPECT_EQ(l.toneSoft(TnTone::accent), l.accentSoft());
  EXPECT_EQ(toString(TnTone::ok), "TnTone.ok");
  EXPECT_EQ(toString(TnTone::neutral), "TnTone.neutral");
  EXPECT_EQ(toString(TnButtonKind::danger), "TnButtonKind.danger");
}

TEST(Tokens, TextTrackingAndNamedStyles) {
  const TnTokens& t = TnTokens::darkSet();
  // Tracking is -0.011 of the size from 16 upwards: 16 * -0.011 = -0.176, while 15.9 gets none.
  EXPECT_NEAR(t.text(16).letterSpacing, -0.176, 1e-12);
  EXPECT_EQ(t.text(15.9).letterSpacing, 0);
  // A spacing of 0 counts as not given, so size 20 still gets 20 * -0.011 = -0.22. A non-zero
  // spacing replaces the tracking instead of adding to it, as the next line shows.
  EXPECT_NEAR(t.text(20, {.spacing = 0}).letterSpacing, -0.22, 1e-12);
  EXPECT_EQ(t.text(20, {.spacing = 0.5}).letterSpacing, 0.5);
  // Monospaced text gets no automatic tracking, even at a size where the other family would.
  EXPECT_EQ(t.mono(20).letterSpacing, 0);
  EXPECT_EQ(t.mono(12).families, (QStringList{"IBM Plex Mono", "Inter"}));
  EXPECT_EQ(t.text(12).families, QStringList{"Inter"});
  // The expected spacing follows from the rules above: h1 at 17 is over the limit and is tracked,
  // h2 at 13.5 is under it, and eyebrow brings its own 0.7.
  struct Named {
    const char* name;
    TnTextStyle s;
    double size, height;
    int weight;
    QColor color;
    double spacing;
  } named[] = {
      {"h1", t.h1(), 17, 1.25, 600, t.ink, 17 * -0.011},
      {"h2", t.h2(), 13.5, 1.25, 600, t.ink, 0},
      {"panelTitle", t.panelTitle(), 12, 1.2, 600, t.ink, 0},
      {"tableText", t.tableText(), 12, 1.45, 400, t.ink, 0},
      {"small", t.small(), 11.5, 1.45, 400, t.ink3, 0},
      {"eyebrow", t.eyebrow(), 10.5, 1.0, 500, t.ink3, 0.7},
      {"kpi", t.kpi(), 17, 1.2, 500, t.ink, 0},
  };
  for (const Named& n : named) {
    EXPECT_EQ(n.s.size, n.size) << n.name;
    EXPECT_EQ(n.s.height, n.height) << n.name;
    EXPECT_EQ(n.s.weight, n.weight) << n.name;
    EXPECT_EQ(n.s.color, n.color) << n.name;
    EXPECT_NEAR(n.s.letterSpacing, n.spacing, 1e-12) << n.name;
  }
  // The mono flag is why kpi has a spacing of 0 in the table although h1, at the same size of 17,
  // has -0.187.
  EXPECT_TRUE(t.kpi().mono);
}

// ---- formats
// -----------------------------------------------------------------------------------------------------

TEST(Format, CompactAxisAndPercentTexts) {
  // The unit is chosen before rounding, so 999.5 becomes "1000" and 999999 becomes "1000k", not
  // "1.0M". Halves round away from zero, as 1250 gives "1.3k" and -1250 gives "-1.3k", but on the
  // stored binary value: 1.005 lies just under its half and gives "1.00". A tiny negative keeps
  // its sign ("-0.00"), while negative zero prints as "0".
  const std::pair<double, const char*> compact[] = {
      {999.5, "1000"},   {1500, "1.5k"},    {12345, "12k"},    {2500000, "2.5M"}, {12.345, "12.3"},
      {7, "7"},          {7.25, "7.25"},    {-0.5, "-0.50"},   {1250, "1.3k"},    {-1250, "-1.3k"},
      {2250000, "2.3M"}, {999999, "1000k"}, {1.5e9, "1.5B"},   {2.5e10, "25B"},   {-12.345, "-12.3"},
      {100.5, "101"},    {0.125, "0.13"},   {12.25, "12.3"},   {-3, "-3"},        {0, "0"},
      {1.005, "1.00"},   {0.005, "0.01"},   {-0.001, "-0.00"}, {-0.0, "0"},
  };
  for (auto [x, want] : compact) EXPECT_EQ(tn::tnCompact(x), want) << x;
  // NaN and both infinities share one placeholder text, the same one that fmtTime gives further
  // down.
  for (double x : {std::nan(""), double(INFINITY), -double(INFINITY)})
    EXPECT_EQ(tn::tnCompact(x), "\xE2\x80\x94") << x;
  // Axis texts drop the padding that the compact form keeps: -0.5 is "-0.5" here and "-0.50"
  // there, and 0.125 keeps its third decimal. A value too small to show becomes "0.00", which
  // stays distinct from the "0" of a true zero.
  const std::pair<double, const char*> axis[] = {
      {0, "0"},       {12.5, "12.5"},   {3, "3"},       {250.4, "250"}, {0.25, "0.25"}, {0.125, "0.125"},
      {15000, "15k"}, {0.0004, "0.00"}, {0.99996, "1"}, {-2.5, "-2.5"}, {1.004, "1"},   {-0.5, "-0.5"}};
  for (auto [x, want] : axis) EXPECT_EQ(tn::tnAxisNum(x), want) << x;
  // The input is a fraction, not a percentage. One decimal is shown below ten percent, so 0.05
  // gives "5.0%", and none from there on, so 0.1 gives "10%".
  const std::pair<double, const char*> pct[] = {
      {0.05, "5.0%"}, {0.25, "25%"}, {0, "0.0%"}, {-0.05, "-5.0%"}, {0.1, "10%"}};
  for (auto [x, want] : pct) EXPECT_EQ(tn::tnPercentText(x), want) << x;
  // The sign of negative zero is dropped.
  EXPECT_EQ(tn::tnFixed(-0.0, 2), "0.00");
  // Large values are written out in full, without an exponent.
  EXPECT_EQ(tn::tnFixed(1e21, 0), "1000000000000000000000");
  // Halves go away from zero, unlike printf, which rounds an exact half to the even digit and
  // would print 2.5 as "2".
  EXPECT_EQ(tn::tnFixed(2.5, 0), "3");
  EXPECT_EQ(tn::tnFixed(-2.5, 0), "-3");
  EXPECT_EQ(tn::tnFixed(0.5, 0), "1");
  EXPECT_EQ(tn::tnFixed(9.995, 2), "9.99") << "9.995 lies just below the half";
  EXPECT_EQ(tn::tnFixed(99.5, 0), "100");
}

TEST(Format, DateOfATimeAxisInTheProcessTimeZone) {
  // getenv returns null when the variable is not set, and a std::string must not be built from a
  // null pointer.
  const char* tz = std::getenv("TZ");
  const std::string zone = tz != nullptr ? tz : "";
  // The instant is midnight UTC at the start of Mar 7, which is still the evening of Mar 6 in New
  // York. A formatter that used the wrong zone would therefore show another day in one of the two
  // runs.
  if (zone == "UTC")
    EXPECT_EQ(tn::detail::fmtTime(1709769600000.0), "Mar 7");
  else if (zone == "America/New_York")
    EXPECT_EQ(tn::detail::fmtTime(1709769600000.0), "Mar 6");
  else
    GTEST_SKIP() << "TZ is pinned by CTest";
  // These checks run in the two known zones alone, because GTEST_SKIP returns from the test. Times
  // of 9e15 ms on either side of zero count as outside the supported dates and get the
  // placeholder, as NaN does.
  EXPECT_EQ(tn::detail::fmtTime(9e15), "\xE2\x80\x94");
  EXPECT_EQ(tn::detail::fmtTime(std::nan("")), "\xE2\x80\x94");
  EXPECT_EQ(tn::detail::fmtTime(-9e15), "\xE2\x80\x94");
}

// ---- ticks and chart layouts
// -------------------------------------------------------------------------------------

TEST(Ticks, NiceStepsCountsAndTheEndlessCase) {
  using V = std::vector<double>;
  // Ticks are multiples of a round step that stay inside the range: 0 to 7 steps by 2 and ends at
  // 6, since 8 would lie outside.
  EXPECT_EQ(tn::detail::ticks(0, 100), (V{0, 25, 50, 75, 100}));
  EXPECT_EQ(tn::detail::ticks(0, 7), (V{0, 2, 4, 6}));
  EXPECT_EQ(tn::detail::ticks(0, 1), (V{0, 0.25, 0.5, 0.75, 1}));
  // An empty or reversed range gives its first argument as the one tick, so callers still have
  // something to draw.
  EXPECT_EQ(tn::detail::ticks(3, 3), V{3});
  EXPECT_EQ(tn::detail::ticks(5, 1), V{5});
  // With three arguments the count comes first, then the range. It asks for intervals, not labels:
  // 2 over 0 to 10 gives three ticks.
  EXPECT_EQ(tn::detail::ticks(2, 0, 10), (V{0, 5, 10}));
  // The comparison is exact, and 0.6000000000000001 is what 3 * 0.2 gives in a double.
  EXPECT_EQ(tn::detail::ticks(5, 0, 1), (V{0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}));
  // Near 1e16 neighbouring doubles are 2 apart, so adding a step of 1 would leave the value
  // unchanged and a plain loop would not end. The test asks just for a non-empty result of at most
  // 200 ticks.
  const V hang = tn::detail::ticks(1e16, 1e16 + 4);
  EXPECT_LE(hang.size(), 200u);
  EXPECT_FALSE(hang.empty());
  EXPECT_LE(tn::detail::ticks(0, 1e300).size(), 200u);
  // The y = 5 and y = 0 ranges of the XY chart.
  const auto five = tn::detail::xyRange({{0, 5}, {1, 5}});
  ASSERT_TRUE(five);
  // A flat line has no height of its own. The numbers fit a range first widened to 4.75 to 5.5,
  // with 6 % of that span, 0.045, then added at both ends: 4.705 and 5.545.
  EXPECT_NEAR(five->ymin, 4.705, 1e-12);
  EXPECT_NEAR(five->ymax, 5.545, 1e-12);
  EXPECT_EQ(tn::detail::ticks(4, five->ymin, five->ymax), (V{4.75, 5, 5.25, 5.5}));
  const auto zero = tn::detail::xyRange({{0, 0}, {2, 0}});
  ASSERT_TRUE(zero);
  // Widening in proportion to the value would do nothing at 0, so the range here is -0.5 to 1, and
  // 6 % of the span of 1.5 is the 0.09.
  EXPECT_NEAR(zero->ymin, -0.5 - 0.09, 1e-12);
  EXPECT_NEAR(zero->ymax, 1 + 0.09, 1e-12);
  // The x range gets no padding, so the last point sits right at the edge of the plot.
  EXPECT_EQ(zero->xmax, 2);
  const auto single = tn::detail::xyRange({{3, 1}});
  EXPECT_EQ(single->xmax, 4) << "xmax = xmin + 1";
  EXPECT_FALSE(tn::detail::xyRange({}));
}

TEST(ChartLayout, ValueRangesLabelsHoverAndReadout) {
  // The second argument selects the rule for bars. Positive values start at 0 and not at their
  // minimum of 3. For negative values the line ends at -3, while bars reach up to 0, the base they
  // grow from.
  const auto pos = tn::detail::chartRange({3, 80, 40}, false);
  EXPECT_EQ(pos.bottom, 0);
  EXPECT_EQ(pos.top, 80);
  const auto neg = tn::detail::chartRange({-3, -80, -40}, false);
  EXPECT_EQ(neg.top, -3) << "the line chart's top is the largest value, not 0";
  EXPECT_EQ(neg.bottom, -80);
  const auto negBar = tn::detail::chartRange({-3, -80, -40}, true);
  EXPECT_EQ(negBar.top, 0);
  // Values that are not finite are left out. With nothing left, the range falls back to 0 to 1,
  // which keeps the scale from having no height.
  const auto none = tn::detail::chartRange({NAN, INFINITY}, false);
  EXPECT_EQ(none.ticks, (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  EXPECT_EQ(none.bottom, 0);
  EXPECT_EQ(none.top, 1);
  // The step between labels is the room they need over the room there is, rounded up: 60 * 70 /
  // 400 = 10.5 gives 11. A width of 0 counts as 1 pixel, so the third case gives 60 * 60 = 3600
  // instead of dividing by zero.
  EXPECT_EQ(tn::detail::labelEvery(60, 400, 70), 11);
  EXPECT_EQ(tn::detail::labelEvery(5, 400, 70), 1);
  EXPECT_EQ(tn::detail::labelEvery(60, 0, 60), 3600);
  // Hover index over a chart 452 wide (plot 400), 5 labels: 100 px apart, halves away from zero.
  const std::pair<double, std::optional<int>> hovers[] = {{44, 0},  {93.9, 0}, {94, 1},  {144, 1},
                                                          {394, 4}, {900, 4},  {-50, 0}, {NAN, std::nullopt}};
  // x is measured from the left of the widget and the plot begins at 44. So 93.9 is 0.499 of a
  // step and gives 0, while 94 is exactly half and gives 1. Positions beyond the plot take the
  // nearest end label, and NaN takes none.
  for (auto [x, want] : hovers) EXPECT_EQ(tn::detail::hoverIndex(x, 5, 452), want) << x;
  // One label leaves no spacing to divide by, so each position belongs to it.
  EXPECT_EQ(tn::detail::hoverIndex(300, 1, 452), 0) << "one label";
  EXPECT_EQ(tn::detail::hoverIndex(300, 0, 452), std::nullopt);
  // The margins take 452 - 400 = 52 pixels, so this width leaves nothing to point at.
  EXPECT_EQ(tn::detail::hoverIndex(30, 5, 52), std::nullopt) << "no plot width";
  // The box sits 10 pixels right of the point: 100 + 10 = 110. For the next case 350 + 10 + 80 =
  // 440 passes the width of 400, so it goes to the left at 350 - 10 - 80 = 260.
  EXPECT_EQ(tn::detail::readoutLeft(100, 80, 400), 110);
  EXPECT_EQ(tn::detail::readoutLeft(350, 80, 400), 260) << "flips to the left near the right edge";
  EXPECT_EQ(tn::detail::nearestByX({{0, 1}, {2, 2}, {4, 3}}, 1), 0) << "a tie takes the earlier point";
  EXPECT_EQ(tn::detail::nearestByX({{0, 1}, {2, 2}, {4, 3}}, 3.2), 2);
  // -1 stands for no point, so the result has to be checked before it is used as an index.
  EXPECT_EQ(tn::detail::nearestByX({}, 3), -1);
}

TEST(ChartLayout, StripsAndMeters) {
  // Two pixels come off the width first: 998 / 200 gives 4 columns, and 998 / 4 = 249.5 is cut to
  // 249. Whole widths leave a small rest at the right rather than overflowing the strip.
  const auto normal = tn::detail::metricPlan(1000, 200, 5, false);
  EXPECT_EQ(normal.cols, 4);
  EXPECT_EQ(normal.cellWidth, 249);
  const auto large = tn::detail::metricPlan(1000, 200, 5, true);
  EXPECT_EQ(large.cols, 3);
  EXPECT_EQ(large.cellWidth, 332);
  // A strip narrower than one cell still gets a column, which shrinks to 150 - 2 = 148.
  EXPECT_EQ(tn::detail::metricPlan(150, 200, 5, false).cols, 1);
  EXPECT_EQ(tn::detail::metricPlan(150, 200, 5, false).cellWidth, 148);
  EXPECT_EQ(tn::detail::metricPlan(2000, 200, 3, false).cols, 3) << "no more columns than metrics";
  // A minimum of 0 or NaN can't be divided by and falls back to a single column.
  EXPECT_EQ(tn::detail::metricPlan(1000, 0, 5, false).cols, 1);
  EXPECT_EQ(tn::detail::metricPlan(1000, NAN, 5, false).cols, 1);
  EXPECT_EQ(tn::detail::metricPlan(1, 200, 5, false).cellWidth, 0) << "never negative";

  // Texts that fit keep equal cells; a text that would be cut widens its cell, the rest share what is left.
  using Cells = std::vector<std::pair<double, double>>;
  const auto even = tn::detail::metricLayout(1002, 150, {90, 120, 100, 80, 60, 70}, false);
  // The 1000 usable pixels over 6 columns give 166 each, and the largest need, 120, fits, so no
  // cell has to grow.
  EXPECT_EQ(even.cols, 6);
  EXPECT_EQ(even.cells, (Cells{{0, 166}, {166, 166}, {332, 166}, {498, 166}, {664, 166}, {830, 166}}));
  const auto uneven = tn::detail::metricLayout(1002, 150, {60, 183.2, 75, 248, 70, 80}, false);
  EXPECT_EQ(uneven.cols, 6);
  // The row stays at 6 * 166 = 996 pixels. The needs 183.2 and 248 are above 166, so those cells
  // get 184 (rounded up) and 248, and the other four share 996 - 432 = 564, which is 141 each.
  EXPECT_EQ(uneven.rowWidth, 996);
  EXPECT_EQ(uneven.cells, (Cells{{0, 141}, {141, 184}, {325, 141}, {466, 248}, {714, 141}, {855, 141}}));
  // Needs above the row: fewer columns (two rows of two here), each row laid out again.
  const auto fewer = tn::detail::metricLayout(1002, 150, {400, 400, 400, 60}, false);
  // Four columns would need 400 * 3 + 60 = 1260 of 1000 pixels and three would need 1200, so two
  // remain. The second row starts again at x = 0.
  EXPECT_EQ(fewer.cols, 2);
  EXPECT_EQ(fewer.cells, (Cells{{0, 500}, {500, 500}, {0, 500}, {500, 500}}));
  const auto one = tn::detail::metricLayout(200, 150, {500, 60}, false);
  EXPECT_EQ(one.cols, 1);
  EXPECT_EQ(one.cells, (Cells{{0, 198}, {0, 198}})) << "too wide even alone: cut, never wider than the strip";
  EXPECT_EQ(tn::detail::kpiPerRow(1200, 4), 4);
  EXPECT_EQ(tn::detail::kpiPerRow(800, 4), 3);
  EXPECT_EQ(tn::detail::kpiPerRow(500, 4), 2);
  const std::tuple<double, double, int> meters[] = {{0.75, 0.75, 0}, {0.8, 0.8, 1}, {0.95, 0.95, 2},
                                                    {1.4, 1.0, 2},   {NAN, 0, 0},   {-1, 0, 0}};
  // The fill is held within 0 to 1, so an overfull 1.4 draws as a full bar. The limits belong to
  // the higher colour: exactly 0.8 already gives 1 and exactly 0.95 gives 2. NaN shows as an empty
  // meter.
  for (auto [f, fill, colour] : meters) {
    EXPECT_EQ(tn::detail::meterFill(f).fraction, fill) << f;
    EXPECT_EQ(tn::detail::meterFill(f).color, colour) << f;
  }
}

TEST(ChartLayout, CheckedIntegerConversions) {
  // Converting NaN or 1e300 straight to an int is undefined in C++, so the range has to be tested
  // on the double first. A value outside the limits is refused, not moved to the nearest one.
  EXPECT_EQ(tn::tnCheckedInt(3.0, 0, 10), 3);
  EXPECT_EQ(tn::tnCheckedInt(NAN, 0, 10), std::nullopt);
  EXPECT_EQ(tn::tnCheckedInt(1e300, 0, 10), std::nullopt);
  EXPECT_EQ(tn::tnCheckedInt(-1, 0, 10), std::nullopt);
}

// ---- layout rules
// ------------------------------------------------------------------------------------------------

TEST(LayoutRules, PagePaddingGridAndShellModes) {
  // The switch lies between 599 and 600, the same width at which shellLayout below leaves its
  // narrow mode.
  const auto narrow = tn::detail::pagePadding(599), wide = tn::detail::pagePadding(600);
  EXPECT_EQ(std::tie(narrow.left, narrow.top, narrow.right, narrow.bottom),
            std::make_tuple(12.0, 12.0, 12.0, 32.0));
  EXPECT_EQ(std::tie(wide.left, wide.top, wide.right, wide.bottom), std::make_tuple(16.0, 14.0, 16.0, 32.0));
  // The threshold itself already counts as wide enough. The main column gets what the side column
  // and the gap of 8 leave: 1000 - 360 - 8 = 632, the width that the laid-out TnSplit is tested
  // for as well.
  EXPECT_FALSE(tn::detail::splitPlan(999, 360, 1000).twoColumns);
  EXPECT_TRUE(tn::detail::splitPlan(1000, 360, 1000).twoColumns);
  EXPECT_EQ(tn::detail::splitPlan(1000, 360, 1000).mainWidth, 632);
  // The second argument is the smallest cell width wanted. If not even one fits, a single cell
  // takes the available 300 and is narrower than asked.
  const auto g1 = tn::detail::gridPlan(300, 420);
  EXPECT_EQ(g1.perRow, 1);
  EXPECT_EQ(g1.cellWidth, 300);
  const auto g6 = tn::detail::gridPlan(8 * 420, 420);
  // There is room for more, but a row stops at 6 cells. Their 5 gaps of 8 take 40 pixels, which
  // leaves (3360 - 40) / 6 for each cell.
  EXPECT_EQ(g6.perRow, 6);
  EXPECT_EQ(g6.cellWidth, (8 * 420 - 40) / 6.0);
  // A minimum of zero or less sets no limit of its own, so the cap of 6 applies.
  EXPECT_EQ(tn::detail::gridPlan(1000, 0).perRow, 6);
  EXPECT_EQ(tn::detail::gridPlan(1000, -5).perRow, 6);
  EXPECT_EQ(tn::detail::gridPlan(1000, 300).perRow, 3);
  // Each row sits on a width limit or just beside it. In compact mode the rail is 44 wide although
  // the user has not collapsed it, and in wide mode the user's choice decides between 212 and 44.
  struct Mode {
    double w;
    bool collapsed;
    tn::detail::ShellMode mode;
    double rail;
    bool crumbs;
  } modes[] = {{599, false, tn::detail::ShellMode::narrow, 0, false},
               {600, false, tn::detail::ShellMode::compact, 44, false},
               {899, false, tn::detail::ShellMode::compact, 44, false},
               {900, false, tn::detail::ShellMode::wide, 212, true},
               {900, true, tn::detail::ShellMode::wide, 44, true}};
  for (const Mode& m : modes) {
    const auto l = tn::detail::shellLayout(m.w, m.collapsed, true);
    EXPECT_EQ(l.mode, m.mode) << m.w;
    EXPECT_EQ(l.railWidth, m.rail) << m.w;
    EXPECT_EQ(l.crumbs, m.crumbs) << m.w;
    EXPECT_EQ(l.statusBar, m.mode != tn::detail::ShellMode::narrow) << m.w;
    EXPECT_FALSE(tn::detail::shellLayout(m.w, m.collapsed, false).statusBar) << "no items, no status bar";
  }
  // The effective state can differ from the user's choice both ways: 700 is too narrow for the
  // full rail and collapses it, while at 500 the choice to collapse is ignored.
  EXPECT_TRUE(tn::detail::shellLayout(700, false, true).effectiveCollapsed);
  EXPECT_FALSE(tn::detail::shellLayout(500, true, true).effectiveCollapsed)
      << "the overlay is always expanded";
  // [A, spacer, B, C]: a divider only between B and C.
  EXPECT_EQ(tn::detail::statusDividers({false, true, false, false}),
            (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(tn::detail::toggleHint(), "Ctrl+B");
  EXPECT_EQ(tn::detail::footerTooltip("Expand", tn::detail::toggleHint()), "Expand (Ctrl+B)");
  EXPECT_EQ(tn::detail::footerTooltip("Help", std::nullopt), "Help");
  // Toggling adds a name that is absent and removes one that is present, so a second call with the
  // same name undoes the first.
  EXPECT_EQ(tn::detail::toggleGroup({"Desk"}, "Console"), (QSet<QString>{"Desk", "Console"}));
  EXPECT_EQ(tn::detail::toggleGroup({"Desk", "Console"}, "Desk"), QSet<QString>{"Console"});
}

TEST(LayoutRules, PaletteBoxAndToastWidth) {
  // A large window gives the full 580 by 440 box, centred across. Of the height left after the
  // margins, 900 - 48 - 440 = 412, a share of 0.225 goes above it, which puts the top at 116.7.
  const QRectF big = tn::detail::paletteGeometry(1440, 900);
  EXPECT_EQ(big.size(), QSizeF(580, 440));
  EXPECT_EQ(big.left(), (1440 - 580) / 2.0);
  EXPECT_EQ(big.top(), 24 + (900 - 48 - 440) * 0.225);
  const QRectF small = tn::detail::paletteGeometry(400, 300);
  EXPECT_EQ(small, QRectF(24, 24, 352, 252)) << "24 from every edge of a small window";
  // 28 and 2 are added to the text width, giving 130. Passing 3 as the second argument adds 4 in
  // place of the 2, giving 132. The limit of 520 holds for the whole toast, not the text.
  EXPECT_EQ(tn::detail::toastWidth(100), 100 + 28 + 2);
  EXPECT_EQ(tn::detail::toastWidth(100, 3), 100 + 28 + 4);
  EXPECT_EQ(tn::detail::toastWidth(5000, 3), 520);
  EXPECT_EQ(tn::detail::toastLifetimeMs(TnTone::bad), 7000);
  EXPECT_EQ(tn::detail::toastLifetimeMs(TnTone::ok), 3500);
  EXPECT_EQ(tn::detail::toastLifetimeMs(TnTone::neutral), 3500);
}

// ---- table sort
// --------------------------------------------------------------------------------------------------

TEST(TableSort, KeysDirectionsLimitsAndKinds) {
  using tn::detail::sortRows;
  // The keys mix kinds on purpose. Numbers sort before texts, and both the empty key and NaN count
  // as none. The result is a list of row indices, so the rows themselves are not moved.
  std::vector<TnSortKey> keys = {3.0, std::monostate{}, 1.0, std::nan(""), QString("a"), 2.0};
  auto key = [&](int i) { return keys[static_cast<size_t>(i)]; };
  EXPECT_EQ(sortRows(6, key, false, std::nullopt), (std::vector<int>{2, 5, 0, 4, 1, 3}))
      << "numbers, texts, then none";
  EXPECT_EQ(sortRows(6, key, true, std::nullopt), (std::vector<int>{4, 0, 5, 2, 1, 3}))
      << "none last also descending";
  // The limit is applied after sorting, so this gives the first two of the full descending order.
  // Zero and negative limits give no rows.
  EXPECT_EQ(sortRows(6, key, true, 2), (std::vector<int>{4, 0}));
  EXPECT_TRUE(sortRows(6, key, true, 0).empty());
  EXPECT_TRUE(sortRows(6, key, true, -1).empty());
  EXPECT_EQ(sortRows(3, {}, false, std::nullopt), (std::vector<int>{0, 1, 2})) << "no key: the given order";
  std::vector<TnSortKey> texts = {QString("b"), QString("B"), QString("a"), QString("A")};
  auto tkey = [&](int i) { return texts[static_cast<size_t>(i)]; };
  // Texts compare by character code, where "A" and "B" come before "a" and "b".
  EXPECT_EQ(sortRows(4, tkey, false, std::nullopt), (std::vector<int>{3, 1, 2, 0})) << "upper case first";
  std::vector<TnSortKey> ties = {1.0, 1.0, 0.0, 1.0};
  auto tie = [&](int i) { return ties[static_cast<size_t>(i)]; };
  // Equal keys keep their given order when descending too. Reversing an ascending result would not
  // do: it would turn 2, 0, 1, 3 into 3, 1, 0, 2.
  EXPECT_EQ(sortRows(4, tie, true, std::nullopt), (std::vector<int>{0, 1, 3, 2})) << "stable";
  using tn::detail::headerClick;
  // The arguments are the current sort, the clicked column and whether that column is numeric. A
  // click on another column starts from that column's own default and ignores the old direction.
  const auto first = headerClick({}, 2, true);
  EXPECT_EQ(first.col, 2);
  EXPECT_TRUE(first.desc) << "a numeric column starts largest first";
  EXPECT_FALSE(headerClick(first, 2, true).desc) << "a second click reverses";
  EXPECT_FALSE(headerClick(first, 0, false).desc) << "a text column starts A to Z";
  EXPECT_EQ(tnAsciiUpper("Turnaround"), "TURNAROUND");
  // A text with a character outside ASCII comes back whole, so even its "(vol)" stays in lower
  // case. The conversion is not done letter by letter.
  EXPECT_EQ(tnAsciiUpper("\u03c3 (vol)"), "\u03c3 (vol)");
}

TEST(TableSort, ColumnsShareOneWidthRule) {
  std::vector<tn::detail::ColumnSpec> cols = {
      {.title = "A"}, {.title = "B", .width = 100.0}, {.title = "C", .flex = 3}};
  // 6 pixels at each side leave 500. The fixed column takes 100, and the other 400 are split 1 to
  // 3 by flex, which is 1 when not given: 100 and 300. The boxes follow each other at 6, 106 and
  // 206.
  const auto boxes = tn::detail::columnBoxes(cols, 512);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].x, 6);
  EXPECT_EQ(boxes[0].w, 100);
  EXPECT_EQ(boxes[1].w, 100);
  EXPECT_EQ(boxes[2].x, 206);
  EXPECT_EQ(boxes[2].w, 300);
}

// ---- palette
// -----------------------------------------------------------------------------------------------------

TEST(Palette, MatchingAndSelection) {
  std::vector<TnCommand> c = {{"Go to Data"},
                              {"Go to Quotes", std::nullopt, {}, "Desk data"},
                              {"Go to Overview"},
                              {"Toggle theme", QString("\u2318D")},
                              {"Open SPY", QString("SPY"), {}, "Symbol"}};
  using tn::detail::paletteHits;
  // The query is split at spaces and compared without regard to case, and a command has to contain
  // each word. The words may come from different fields: command 1 has "go" in its title and
  // "data" in its last field. Hits keep the given order.
  EXPECT_EQ(paletteHits(c, "go  DATA"), (std::vector<int>{0, 1}));
  EXPECT_EQ(paletteHits(c, "\u2318d"), (std::vector<int>{3}));
  EXPECT_EQ(paletteHits(c, "open symbol"), (std::vector<int>{4}));
  EXPECT_EQ(paletteHits(c, "   ").size(), 5u);
  EXPECT_EQ(paletteHits(c, "").size(), 5u);
  EXPECT_TRUE(paletteHits(c, "zzz").empty());
  // With an empty list the selection is 0, which is no valid index there, so the list has to be
  // checked before use.
  EXPECT_EQ(tn::detail::clampSelection(5, 3), 2);
  EXPECT_EQ(tn::detail::clampSelection(-1, 3), 0);
  EXPECT_EQ(tn::detail::clampSelection(4, 0), 0);
}

// ---- UI scale and zoom
// -------------------------------------------------------------------------------------------

TEST(UiScale, StepsAndKeys) {
  const std::tuple<int, double, double> cases[] = {
      {+1, 1.0, 1.15}, {-1, 1.0, 0.9}, {+1, 2.0, 2.0}, {-1, 0.9, 0.9}, {+1, 1.3004, 1.5}, {+1, 1.2, 1.5},
      {-1, 1.2, 1.15}, {+1, 0.5, 1.0}, {+1, 2.5, 1.0}, {-1, 2.5, 0.9}, {+1, 1.75, 2.0},   {-1, 1.15, 1.0}};
  // The ends hold: 2.0 can't go up and 0.9 can't go down. A value between two steps moves as if it
  // were the next step above, so 1.2 goes up to 1.5 but down to 1.15. A value past the last step
  // moves as if from the lowest: 2.5 goes up to 1.0 and down to 0.9.
  for (auto [d, v, want] : cases) EXPECT_DOUBLE_EQ(tnUiScaleStep(d, v), want) << d << " " << v;
  using tn::detail::uiScaleForKey;
  EXPECT_EQ(uiScaleForKey(Qt::Key_Equal, Qt::ControlModifier, 1.0), 1.15);
  // At the limit the key still gives a value, the unchanged 2.0. No value means that the key is
  // not a scale key at all.
  EXPECT_EQ(uiScaleForKey(Qt::Key_Equal, Qt::MetaModifier, 2.0), 2.0);
  EXPECT_EQ(uiScaleForKey(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, 1.0), 1.15);
  EXPECT_EQ(uiScaleForKey(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 1.0), 1.15);
  EXPECT_EQ(uiScaleForKey(Qt::Key_Minus, Qt::ControlModifier, 1.0), 0.9);
  EXPECT_EQ(uiScaleForKey(Qt::Key_0, Qt::ControlModifier, 1.75), 1.0);
  // Shift and the keypad flag are ignored, since they can be part of typing a plus sign, but Alt
  // makes it a different shortcut.
  EXPECT_EQ(uiScaleForKey(Qt::Key_Equal, Qt::ControlModifier | Qt::AltModifier, 1.0), std::nullopt);
  EXPECT_EQ(uiScaleForKey(Qt::Key_Equal, Qt::NoModifier, 1.0), std::nullopt);
  EXPECT_EQ(uiScaleForKey(Qt::Key_A, Qt::ControlModifier, 1.0), std::nullopt);
}

TEST(Zoom, FocalPointClampWheelPinchAndBadge) {
  tn::detail::ZoomMath z;
  z.size = QSizeF(1000, 800);
  z.set(QPointF(400, 300), 2.0);
  EXPECT_EQ(z.scale, 2.0);
  // offset is the content point at the top left corner. Zooming keeps the content under the focal
  // point in place, so offset grows by focal / old scale - focal / new scale: 400 / 1 - 400 / 2 =
  // 200 and 300 - 150 = 150.
  EXPECT_EQ(z.offset, QPointF(200, 150));
  z.set(QPointF(1000, 800), 4.0);
  // The rule builds on the offset that was there before: 200 + 1000 / 2 - 1000 / 4 = 450 and 150 +
  // 400 - 200 = 350.
  EXPECT_EQ(z.offset, QPointF(450, 350));
  z.set(QPointF(1000, 800), 1.0);
  EXPECT_EQ(z.offset, QPointF(0, 0)) << "clamped into 0..0 at scale 1";
  z.set(QPointF(1000, 800), 4.0);
  // At scale 4 a quarter of the content is visible each way, so the offset may reach 1000 - 250 =
  // 750 and 800 - 200 = 600 before the view would pass the edge.
  EXPECT_EQ(z.offset, QPointF(750, 600)) << "the clamp at 4: 0..750 and 0..600";
  // Zooming out to 2 lowers the limits to 500 and 400, and the offset is pulled back to them. From
  // there the next call would reach 1000 and 800, and the clamp at scale 4 stops it at 750 and
  // 600.
  z.set(QPointF(0, 0), 2.0);
  z.set(QPointF(2000, 1600), 4.0);
  EXPECT_EQ(z.offset, QPointF(750, 600));
  z.set(QPointF(0, 0), 100);
  EXPECT_EQ(z.scale, 4.0) << "at most maxScale";
  z.reset();
  z.pan(QPointF(10, 10));
  EXPECT_EQ(z.offset, QPointF(0, 0)) << "no panning unzoomed";
  z.set(QPointF(0, 0), 2);
  z.pan(QPointF(-100, -60));
  // A drag moves the content with the pointer, so the offset goes the other way and is divided by
  // the scale: 100 / 2 = 50 and 60 / 2 = 30.
  EXPECT_EQ(z.offset, QPointF(50, 30));
  z.set(QPointF(500, 400), NAN);
  EXPECT_EQ(z.scale, 2.0) << "a non-finite value is ignored";
  tn::detail::ZoomMath bad;
  bad.maxScale = 0.5;
  // The upper limit must not fall below the lower limit of 1, because std::clamp is undefined when
  // its bounds are crossed. A limit of 0.5 or NaN therefore counts as 1.
  EXPECT_EQ(bad.upper(), 1.0);
  bad.maxScale = NAN;
  EXPECT_EQ(bad.upper(), 1.0);
  // Ctrl+wheel with dy = -300 multiplies by e.
  tn::detail::ZoomMath w;
  w.size = QSizeF(1000, 800);
  w.set(QPointF(0, 0), w.scale * std::exp(300 / 300.0));
  EXPECT_DOUBLE_EQ(w.scale, std::exp(1.0));
  // The factor is e to the power -10, which would take the scale far below 1, so it ends at
  // exactly 1.
  w.set(QPointF(0, 0), w.scale * std::exp(-3000 / 300.0));
  EXPECT_EQ(w.scale, 1.0);
  // Pinch: from scale 1, offset 0, focal (200, 100) and distance 100 to distance 200 at midpoint (260, 130).
  const QPointF anchor = QPointF(0, 0) + QPointF(200, 100) / 1.0;
  const double ns = std::clamp(1.0 * 200 / 100, 1.0, 4.0);
  tn::detail::ZoomMath p;
  p.size = QSizeF(1000, 800);
  // The content point first under the fingers stays under their midpoint: (200, 100) - (260, 130)
  // / 2 = (70, 35). That is within the limits of 500 and 400 at scale 2, so the clamp leaves it
  // alone.
  EXPECT_EQ(p.clamp(anchor - QPointF(260, 130) / ns, ns), QPointF(70, 35));
  EXPECT_FALSE(tn::detail::badgeVisible(1.001));
  EXPECT_TRUE(tn::detail::badgeVisible(1.002));
  // The text is rounded to whole percent, so the badge can show 100% while the view is still
  // slightly zoomed.
  EXPECT_EQ(tn::detail::badgeText(1.002), "100%  \u00b7  reset");
  EXPECT_EQ(tn::detail::badgeText(1.5), "150%  \u00b7  reset");
}

TEST(Zoom, ClaimsAndTheirOwners) {
  // Claims are kept in static state that outlives a test, so it is cleared before and after to
  // keep tests independent of their order.
  TnZoomClaims::resetForTests();
  const TnZoomClaims::Key touch{7, 3}, pad{9, -1};
  EXPECT_FALSE(TnZoomClaims::has(touch));
  TnZoomClaims::claim(touch);
  EXPECT_TRUE(TnZoomClaims::has(touch));
  TnZoomClaims::release(touch);
  EXPECT_FALSE(TnZoomClaims::has(touch));
  TnZoomClaims::release(touch);  // no effect when absent
  {
    // This claim is tied to a QObject and is not released by hand: leaving the block destroys the
    // owner, and the claim has to go with it. The claim above has no owner and stays until release
    // is called.
    QObject owner;
    TnZoomClaims::claim(pad, &owner);
    EXPECT_TRUE(TnZoomClaims::has(pad));
  }
  EXPECT_FALSE(TnZoomClaims::has(pad)) << "a claim goes with its owner";
  TnZoomClaims::resetForTests();
}

// ---- SVG paths and icons
// -----------------------------------------------------------------------------------------

struct El {
  QPainterPath::ElementType type;
  double x, y;
};

// Flattens a path into a list that can be compared. One cubic takes three entries: its first
// control point, its second control point and its end point.
std::vector<El> elements(const QPainterPath& p) {
  std::vector<El> out;
  for (int i = 0; i < p.elementCount(); ++i)
    out.push_back({p.elementAt(i).type, p.elementAt(i).x, p.elementAt(i).y});
  return out;
}

// The ASSERT macros need a function that returns void. On failure they leave this function alone,
// so the calling test carries on with its next path.
void expectPath(const QString& data, const std::vector<El>& want) {
  const TnPathResult r = svgPath(data);
  ASSERT_TRUE(r.ok()) << data.toStdString() << ": " << r.error->toStdString();
  const auto got = elements(r.path);
  // The loop below reads both lists by one index, so a difference in length has to stop the
  // function here.
  ASSERT_EQ(got.size(), want.size()) << data.toStdString();
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << data.toStdString() << " element " << i;
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << data.toStdString() << " element " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << data.toStdString() << " element " << i;
  }
}

constexpr auto M = QPainterPath::MoveToElement;
constexpr auto L = QPainterPath::LineToElement;
// C marks the first control point of a cubic, and two D entries follow it for the second control
// point and the end point.
constexpr auto C = QPainterPath::CurveToElement;
constexpr auto D = QPainterPath::CurveToDataElement;

TEST(SvgPath, TokensImplicitCommandsAndReflections) {
  // A minus sign starts a new number without a separator. So does a second decimal point, which
  // the next line covers.
  expectPath("M2.4-2.5", {{M, 2.4, -2.5}});
  expectPath("M.5.5", {{M, 0.5, 0.5}});
  expectPath("M1e-3 0", {{M, 0.001, 0}});
  expectPath("3 11 12 4", {{M, 3, 11}, {L, 12, 4}});  // numbers first read as M
  expectPath("M3 11l9-7", {{M, 3, 11}, {L, 12, 4}});
  // Further pairs after M are lines. They follow the case of the command, so after a small m the
  // pair 2 2 is an offset and leads to (3, 3).
  expectPath("M1 1 2 2", {{M, 1, 1}, {L, 2, 2}});
  expectPath("m1 1 2 2", {{M, 1, 1}, {L, 3, 3}});
  // Closing adds a line back to the start at (1, 1), because the last point, (4, 3), is not there
  // yet.
  expectPath("M1 1H5V4h-1v-1z", {{M, 1, 1}, {L, 5, 1}, {L, 5, 4}, {L, 4, 4}, {L, 4, 3}, {L, 1, 1}});
  // S mirrors the last control point about the current point: (2, 1) about (3, 0) gives (4, -1).
  expectPath("M0 0C1 1 2 1 3 0S5 -1 6 0",
             {{M, 0, 0}, {C, 1, 1}, {D, 2, 1}, {D, 3, 0}, {C, 4, -1}, {D, 5, -1}, {D, 6, 0}});
  // After a line there is no control point to mirror, so the current point (3, 0) takes its place.
  expectPath("M0 0L3 0S5 -1 6 0", {{M, 0, 0}, {L, 3, 0}, {C, 3, 0}, {D, 5, -1}, {D, 6, 0}});
  // Quadratics become cubics: control points at 2/3 towards the quadratic control point.
  expectPath("M0 0Q3 3 6 0T12 0",
             {{M, 0, 0}, {C, 2, 2}, {D, 4, 2}, {D, 6, 0}, {C, 8, -2}, {D, 10, -2}, {D, 12, 0}});
  // T after a line likewise takes the current point (6, 0) as its control point. Turned into a
  // cubic, the second control point is 12 + 2/3 * (6 - 12) = 8.
  expectPath("M0 0L6 0T12 0", {{M, 0, 0}, {L, 6, 0}, {C, 6, 0}, {D, 8, 0}, {D, 12, 0}});
}

TEST(SvgPath, ArcsFlagsAndFailures) {
  // "0 015 5": large-arc 0, sweep 1, then x 5, y 5 — a quarter turn of radius 5 in one cubic.
  const TnPathResult arc = svgPath("M0 0A5 5 0 015 5");
  ASSERT_TRUE(arc.ok());
  auto e = elements(arc.path);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_NEAR(e[3].x, 5, 1e-9);
  EXPECT_NEAR(e[3].y, 5, 1e-9);
  // The control arm that makes a cubic follow a circular arc is 4/3 * tan(angle / 4) * radius. For
  // a quarter turn of radius 5 that is about 2.76.
  const double k = 4.0 / 3.0 * std::tan(M_PI / 8) * 5;
  EXPECT_NEAR(e[1].x, k, 1e-9);
  EXPECT_NEAR(e[1].y, 0, 1e-9);
  expectPath("M1 1a1 1 0 0 1 0 0", {{M, 1, 1}});             // an arc to the same point: a line of no length
  expectPath("M0 0A0 5 0 0 1 4 4", {{M, 0, 0}, {L, 4, 4}});  // a zero radius
  // Radii too small for the chord grow until they fit: a half circle of radius 5 from (0,0) to (10,0).
  const auto half = elements(svgPath("M0 0A1 1 0 0 1 10 0").path);
  // One cubic covers at most a quarter turn, so half a circle takes two, each with three elements
  // after the move. Element 3 ends the first of them, at (5, -5), which is above the chord because
  // y grows downwards.
  ASSERT_EQ(half.size(), 1u + 2 * 3);
  EXPECT_NEAR(half[3].x, 5, 1e-9);
  EXPECT_NEAR(half[3].y, -5, 1e-9);
  // More than three quarter turns: 4 cubics.
  EXPECT_EQ(elements(svgPath("M0 0A5 5 0 1 1 -0.1 0").path).size(), 1u + 4 * 3);
  // Each text runs out of numbers inside a command: a lone x, a line without a point, a pair cut
  // in half, and an arc without its last values.
  for (const char* bad : {"M0", "M0 0L", "M0 0zl 1 1 2", "M0 0A5 5 0 1"})
    EXPECT_FALSE(svgPath(bad).ok()) << bad;
  EXPECT_FALSE(svgPath("M0 0z 5 5").ok()) << "numbers after Z without a command";
}

TEST(Icons, ShapesEveryBuiltInIconAndTheCache) {
  const auto disc = tnShape("f:c:12,12,4");
  EXPECT_TRUE(disc.shape.filled);
  // The numbers are centre and radius, so the box starts at 12 - 4 = 8 and is 8 wide.
  EXPECT_EQ(disc.shape.path.boundingRect(), QRectF(8, 8, 8, 8));
  EXPECT_FALSE(tnShape("c:12,12,4").shape.filled);
  // An ellipse gives its centre and two radii: 12 - 8 = 4 and 5 - 3 = 2, with a size of 16 by 6.
  // The rectangle in the next line gives its corner and size instead, followed by one more number
  // that leaves the bounds as they are.
  EXPECT_EQ(tnShape("e:12,5,8,3").shape.path.boundingRect(), QRectF(4, 2, 16, 6));
  EXPECT_EQ(tnShape("r:3,4,18,16,2").shape.path.boundingRect(), QRectF(3, 4, 18, 16));
  EXPECT_TRUE(tnShape("c:12,x,4").error.has_value());
  // Checks that each built-in icon parses and stays within the 24 by 24 box. The bounds are those
  // of the bare path, so the width of a drawn stroke is not counted.
  for (const TnIconData* icon : TnIcons::all()) {
    ASSERT_FALSE(icon->paths.isEmpty()) << icon->name.toStdString();
    for (const QString& token : icon->paths) {
      const auto s = tnShape(token);
      ASSERT_FALSE(s.error) << icon->name.toStdString() << " " << token.toStdString() << ": "
                            << s.error->toStdString();
      const QRectF b = s.shape.path.boundingRect();
      // The edges are compared one by one because QRectF::contains says no for a rectangle without
      // width or height, which is what a straight line has.
      const bool inside =
          b.left() >= 0 && b.top() >= 0 && b.right() <= 24 && b.bottom() <= 24;  // lines are flat
      EXPECT_TRUE(inside) << icon->name.toStdString() << " " << token.toStdString() << " " << b.left() << ","
                          << b.top() << " " << b.right() << "," << b.bottom();
    }
  }
  EXPECT_EQ(TnIcons::byName("greeks").name, "greeks");
  // An unknown name gives the "doc" icon and not an error, so a misspelt name shows up just as the
  // wrong picture.
  EXPECT_EQ(TnIcons::byName("no such screen").name, "doc");
  EXPECT_EQ(TnIcons::chevd.paths, QStringList{"p:M6 9l6 6 6-6"});
  EXPECT_EQ(TnIcons::check.paths, QStringList{"p:M5 12.5l4.5 4.5L19 7.5"});
  // The cache outlives a test and is keyed by name, so it has to be emptied first and again at the
  // end, or the entry "same" would remain for later code.
  tnIconCacheResetForTests();
  // Two icons share a name but not their shapes. The second request gets the disc of the first, so
  // icons with different paths need different names.
  const TnIconData a{"same", {"c:12,12,4"}}, b{"same", {"r:3,4,18,16,2"}};
  EXPECT_EQ(iconPaths(a).front().path.boundingRect(), QRectF(8, 8, 8, 8));
  EXPECT_EQ(iconPaths(b).front().path.boundingRect(), QRectF(8, 8, 8, 8)) << "the first data requested wins";
  tnIconCacheResetForTests();
}

// ---- indicators and easing
// ---------------------------------------------------------------------------------------

TEST(Indicators, SpinnerStepsAlphasAndTheLiveDot) {
  // The step is the progress times 8, rounded down: 0.124 gives 0.992 and stays at 0, while 0.125
  // gives exactly 1. Progress 1 would give 8, which is no spoke, so it is held at 7.
  EXPECT_EQ(tn::detail::spinnerStep(0), 0);
  EXPECT_EQ(tn::detail::spinnerStep(0.124), 0);
  EXPECT_EQ(tn::detail::spinnerStep(0.125), 1);
  EXPECT_EQ(tn::detail::spinnerStep(0.9999), 7);
  EXPECT_EQ(tn::detail::spinnerStep(1), 7);
  for (int step = 0; step < 8; ++step) {
    for (int k = 0; k < 8; ++k) {
      const int i = (step + k) % 8;  // k spokes after the brightest trailing one
      // The alpha rises from 0.34375 at k = 0 to 0.34375 + 7 * 0.09375 = 1 at k = 7. At step 3,
      // spoke 3 is the faintest and spoke 2 the brightest.
      EXPECT_DOUBLE_EQ(tn::detail::spokeAlpha(i, step), 0.34375 + k * 0.09375) << step << " " << i;
    }
  }
  const std::tuple<double, double, double> halos[] = {{0, 4, 0.45}, {0.5, 7, 0.225}, {1, 10, 0}};
  // The halo grows as it fades: its diameter is 4 + 6v and its alpha 0.45 * (1 - v), so at v = 1
  // it is widest and invisible.
  for (auto [v, d, a] : halos) {
    EXPECT_DOUBLE_EQ(tn::detail::liveDotHalo(v).diameter, d);
    EXPECT_DOUBLE_EQ(tn::detail::liveDotHalo(v).alpha, a);
  }
}

// Finds the curve parameter whose x is t by bisection and returns its y, as a slow reference that
// shares no code with the tested solver. It needs x to rise along the curve, which holds when x1
// and x2 lie within 0 to 1.
long double bezierOracle(long double x1, long double y1, long double x2, long double y2, long double t) {
  auto coord = [](long double a, long double b, long double s) {
    const long double u = 1 - s;
    // The end points are fixed at 0 and 1, so the cubic's first term vanishes and its last is just
    // s * s * s.
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
  };
  long double lo = 0, hi = 1;
  // A fixed number of halvings needs no stopping test, and 200 of them are far more than a long
  // double can resolve.
  for (int i = 0; i < 200; ++i) {
    const long double mid = (lo + hi) / 2;
    (coord(x1, x2, mid) < t ? lo : hi) = mid;
  }
  return coord(y1, y2, (lo + hi) / 2);
}

TEST(Easing, TheThreeCurvesAgainstABisection) {
  struct Curve {
    const char* name;
    QEasingCurve curve;
    double x1, y1, x2, y2;
  } curves[] = {{"ease-out cubic", TnEase::outCubic(), 0.215, 0.61, 0.355, 1},
                {"ease-in", TnEase::inCubic(), 0.42, 0, 1, 1},
                {"rail", TnEase::rail(), 0, 0, 0.58, 1}};
  for (const Curve& c : curves) {
    for (double t : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
      const double want = static_cast<double>(bezierOracle(c.x1, c.y1, c.x2, c.y2, t));
      // The QEasingCurve is held to 1e-3, the project's own solver in the next line to 1e-12. Code
      // that needs exact values has that promise from TnEase::bezier alone.
      EXPECT_NEAR(c.curve.valueForProgress(t), want, 1e-3) << c.name << " at " << t;
      EXPECT_NEAR(TnEase::bezier(c.x1, c.y1, c.x2, c.y2, t), want, 1e-12) << c.name << " at " << t;
    }
  }
}

// ---- panes
// -------------------------------------------------------------------------------------------------------

TEST(Panes, LinkGroupsAndSplitterAxis) {
  EXPECT_EQ(tn::detail::linkIndex(7), 1);
  // The index wraps round six groups in both directions. The plain % of C++ would give -1 here, so
  // negative values need extra care.
  EXPECT_EQ(tn::detail::linkIndex(-1), 5);
  EXPECT_EQ(tn::detail::linkTooltip(2), "Linked: Amber panes follow the same symbol");
  EXPECT_EQ(tn::detail::linkTooltip(7), "Linked: Green panes follow the same symbol");
  EXPECT_EQ(tn::detail::linkTooltip(std::nullopt), "Not linked: this pane keeps its own symbol");
  // From the menu a negative value means no link. That differs from linkIndex, which turns -1 into
  // group 5, so the menu's value has to pass through here first.
  EXPECT_EQ(tn::detail::linkFromMenu(-1), std::nullopt);
  EXPECT_EQ(tn::detail::linkFromMenu(-7), std::nullopt);
  EXPECT_EQ(tn::detail::linkFromMenu(3), 3);
  using tn::detail::splitterAxisDelta;
  // The first argument selects the axis, false for x and true for y. Until the drag has started, a
  // small movement gives no value, which is not the same as a movement of 0.
  EXPECT_EQ(splitterAxisDelta(false, {1, 1}, {1, 1}, false), std::nullopt) << "within 2 px";
  EXPECT_EQ(splitterAxisDelta(false, {5, 1}, {5, 1}, false), 5.0);
  EXPECT_EQ(splitterAxisDelta(false, {1, 5}, {1, 5}, false), std::nullopt) << "across the axis";
  EXPECT_EQ(splitterAxisDelta(true, {1, -5}, {1, -5}, false), -5.0);
  // Once the drag has started there is no threshold, so a movement of 2 counts. The result is
  // taken from the third argument, (2, 7), and not from the (9, 9) before it.
  EXPECT_EQ(splitterAxisDelta(false, {9, 9}, {2, 7}, true), 2.0) << "once started, only the axis component";
}

}  // namespace
