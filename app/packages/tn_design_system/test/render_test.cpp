// Offscreen renders checked with pixel and region probes, in both token sets and at device pixel ratios 1
// and 2.
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <cmath>
#include <memory>
#include <tuple>

#include "tn_design_system/badge.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/check.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/shell.h"
#include "tn_design_system/table.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/tween.h"
#include "tn_design_system/zoom.h"
#include "ui_testing.h"

namespace {

using tnt::at;
using tnt::exact;
using tnt::Look;
using tnt::near;
using tnt::over;
using tnt::Stage;

// Value-parameterised fixture: each TEST_P below runs once per Look, and t() and dpr() read the
// current one. Expected colours therefore come from tokens rather than literals, and positions are
// written in logical pixels.
class Render : public ::testing::TestWithParam<Look> {
 protected:
  const TnTokens& t() const { return GetParam().tokens(); }
  double dpr() const { return GetParam().dpr; }
};

// ---- buttons
// -----------------------------------------------------------------------------------------------------

TEST_P(Render, ButtonHeightsFillsAndOutlines) {
  // Stage positions are logical. at() takes logical coordinates too, while atDevice() and
  // rowsUnlike() take device pixels, which is why some probes are multiplied by the ratio and
  // others are not.
  Stage stage(t(), {400, 200});
  auto noop = [] {};
  auto* rest = stage.put(
      new TnButton({.label = "Export", .onPressed = noop, .kind = TnButtonKind::secondary}), {10, 10});
  auto* hov = stage.put(new TnButton({.label = "Export", .onPressed = noop, .kind = TnButtonKind::secondary}),
                        {110, 10});
  // The override forces the hover look without moving a pointer, so the render does not depend on
  // event delivery.
  hov->setStateOverride(TnHoverState{.hovered = true});
  auto* prim = stage.put(new TnButton({.label = "Verify", .onPressed = noop, .kind = TnButtonKind::primary}),
                         {210, 10});
  auto* none = stage.put(new TnButton({.label = "Export", .kind = TnButtonKind::secondary}), {10, 60});
  auto* small = stage.put(
      new TnButton({.label = "Retry", .onPressed = noop, .kind = TnButtonKind::secondary, .small = true}),
      {110, 60});
  stage.open();
  const QImage img = stage.shot(dpr());

  // Heights from the bounding box of what differs from the page.
  const int d = static_cast<int>(dpr());
  // Column 13 lies 3 px inside the buttons placed at x 10. The bound of 50 keeps the scan off the
  // second row of buttons at y 60. At ratio 2 the button must start at device row 20 and span 52
  // rows.
  const auto bodyRows = tnt::rowsUnlike(img, 13 * d, t().bg, 0, 0, 50 * d);
  EXPECT_EQ(bodyRows.first, 10 * d);
  EXPECT_EQ(bodyRows.second - bodyRows.first + 1, static_cast<int>(26 * dpr()));
  // Column 113 crosses both the hovered button at y 10 and the small one at y 60, so this scan has
  // to start at 50.
  const auto smallRows = tnt::rowsUnlike(img, 113 * d, t().bg, 0, 50 * d);
  EXPECT_EQ(smallRows.first, static_cast<int>(60 * dpr()));
  EXPECT_EQ(smallRows.second - smallRows.first + 1, static_cast<int>(22 * dpr()));
  EXPECT_EQ(rest->height(), 26);
  EXPECT_EQ(small->height(), 22);

  // Inside the left padding at mid height: the fill; on the left edge: the outline.
  EXPECT_TRUE(exact(at(img, 10 + 4, 10 + 13), t().surface));
  // The outline is the outermost column of the button, so x 10 itself must be the line colour
  // while x 14 is already fill.
  EXPECT_TRUE(exact(at(img, 10, 10 + 13), t().line2));
  EXPECT_TRUE(exact(at(img, 110 + 4, 10 + 13), t().hoverBg));
  EXPECT_TRUE(exact(at(img, 110, 10 + 13), t().ink4));
  EXPECT_TRUE(exact(at(img, 210 + 4, 10 + 13), t().primary));
  // A primary button has no contrasting outline: the edge pixel equals the fill.
  EXPECT_TRUE(exact(at(img, 210, 10 + 13), t().primary));
  // Without a handler everything is drawn at 0.45 over the page.
  EXPECT_TRUE(near(at(img, 10 + 4, 60 + 13), over(TnTokens::alpha(t().surface, 0.45), t().bg)));
  // Fill and outline are each faded on their own against the page. near() rather than exact()
  // allows for rounding in the blend.
  EXPECT_TRUE(near(at(img, 10, 60 + 13), over(TnTokens::alpha(t().line2, 0.45), t().bg)));
  (void)prim;
  (void)none;
}

// Busy has two effects to keep together: the icon box gets a spinner, and the button reports
// itself disabled even though it has a handler.
TEST_P(Render, BusyButtonShowsTheSpinnerInTheIconBox) {
  Stage stage(t(), {200, 60});
  auto* b = stage.put(
      new TnButton({.label = "Saving", .onPressed = [] {}, .kind = TnButtonKind::secondary, .busy = true}),
      {10, 10});
  stage.open();
  const QImage img = stage.shot(dpr());
  // The icon box: 13 × 13 after the 10-px padding, centred vertically.
  const QColor ink = tnt::strongest(img, QRectF(10 + 10, 10 + 6.5, 13, 13), t().surface);
  // The spinner's exact colour at a pixel depends on its phase and on anti-aliasing, so the test
  // asks only for ink clearly apart from the fill.
  EXPECT_GT(tnt::channelDistance(ink, t().surface), 40) << "no spinner pixels in the icon box";
  EXPECT_FALSE(b->enabled());
}

// Pressing shifts the button down by half a logical pixel. At ratio 2 its top edge moves from
// device row 20 to 21, leaving page colour in row 20; at ratio 1 there is no whole pixel to probe.
TEST_P(Render, PressedButtonMovesItsTopEdgeByOneDevicePixelAtDpr2) {
  if (dpr() != 2) GTEST_SKIP() << "half a logical pixel is one device pixel only at dpr 2";
  Stage stage(t(), {200, 60});
  auto* b = stage.put(new TnButton({.label = "Export", .onPressed = [] {}, .kind = TnButtonKind::secondary}),
                      {10, 10});
  b->setStateOverride(TnHoverState{.hovered = true, .pressed = true});
  stage.open();
  const QImage img = stage.shot(2);
  // 40 px into the button, well away from the rounded corner, so the column meets the straight
  // part of the top edge.
  const int x = (10 + 40) * 2;
  EXPECT_TRUE(exact(tnt::atDevice(img, x, 20), t().bg));
  EXPECT_TRUE(exact(tnt::atDevice(img, x, 21), t().ink4));
  // Dropping only the pressed flag must bring the edge back to row 20, which shows the shift
  // belongs to pressing and not to hovering.
  b->setStateOverride(TnHoverState{.hovered = true});
  const QImage rest = stage.shot(2);
  EXPECT_TRUE(exact(tnt::atDevice(rest, x, 20), t().ink4));
}

// ---- check, segmented, tabs
// ------------------------------------------------------------------------------------

TEST_P(Render, CheckedBoxIsPrimaryWithAWhiteMark) {
  Stage stage(t(), {200, 40});
  auto* c =
      stage.put(new TnCheck({.value = true, .onChanged = [](bool) {}, .label = "On failure"}), {10, 10});
  stage.open();
  const QImage img = stage.shot(dpr());
  // The 15-px box is centred in the control and rounded to a whole pixel. With a height of 18, for
  // example, (18 - 15) / 2 = 1.5 rounds to 2 and the box starts at y 12.
  const double top = 10 + std::round((c->height() - 15) / 2.0);
  EXPECT_TRUE(exact(at(img, 10 + 1.5, top + 1.5), t().primary));
  EXPECT_TRUE(exact(at(img, 10, top + 7), t().primary));
  // The region stays 2 px inside the box: a page pixel in it could differ more from the primary
  // colour than the mark does and be picked instead.
  const QColor mark = tnt::strongest(img, QRectF(10 + 2, top + 2, 11, 11), t().primary);
  // At ratio 1 the thin strokes of the mark may cover no pixel completely, so its strongest pixel
  // stays a mix with the fill and needs the wide tolerance.
  EXPECT_TRUE(near(mark, QColor(255, 255, 255), dpr() > 1 ? 2 : 60));
}

TEST_P(Render, SelectedSegmentFillAndLabel) {
  Stage stage(t(), {300, 40});
  auto* seg =
      stage.put(new TnSegmented<int>(
                    {.options = {{0, "Calls"}, {1, "Puts"}}, .value = 0, .onChanged = [](const int&) {}}),
                {10, 10});
  stage.open();
  const QImage img = stage.shot(dpr());
  const QRect s = seg->segment(0)->geometry().translated(12, 12);  // the row sits 2 inside the track
  // The selected fill is translucent accent over the track, stronger in the dark set (0.16) than
  // in the light one (0.1), so the expected colour has to be blended first.
  const QColor fill = over(TnTokens::alpha(t().accent, t().dark ? 0.16 : 0.1), t().fieldBg);
  EXPECT_TRUE(near(at(img, s.left() + 3, s.top() + 3), fill));
  // Trimming the segment's rectangle keeps its edge and corners out, so the pixel farthest from
  // the fill is label ink.
  const QColor label = tnt::strongest(img, QRectF(s).adjusted(6, 3, -6, -3), fill);
  // The label colour differs by set: plain ink on dark, accent on light.
  EXPECT_TRUE(near(label, t().dark ? t().ink : t().accent, dpr() > 1 ? 4 : 40));
  // The other segment has no fill: the track shows through.
  const QRect o = seg->segment(1)->geometry().translated(12, 12);
  EXPECT_TRUE(exact(at(img, o.left() + 3, o.top() + 3), t().fieldBg));
}

// The strip is 30 high at y 10, so its last two rows are 38 and 39. The selected tab fills both
// with accent, over the one-pixel rule that the other tab shows in row 39 only.
TEST_P(Render, SelectedTabHasATwoPixelAccentBottomEdge) {
  Stage stage(t(), {400, 50});
  auto* tabs = stage.put(
      new TnTabs<int>(
          {.tabs = {{0, "Overview"}, {1, "Positions"}}, .value = 1, .onChanged = [](const int&) {}}),
      {10, 10}, {300, 30});
  stage.open();
  const QImage img = stage.shot(dpr());
  const QRect sel = tabs->segment(1)->geometry().translated(10, 10);
  const QRect other = tabs->segment(0)->geometry().translated(10, 10);
  for (double y : {10 + 28.0, 10 + 29.0}) EXPECT_TRUE(exact(at(img, sel.center().x(), y), t().accent)) << y;
  // One row higher must not be accent, otherwise a thicker edge would pass.
  EXPECT_FALSE(exact(at(img, sel.center().x(), 10 + 27), t().accent));
  // The strip's rule under the other tab.
  EXPECT_TRUE(exact(at(img, other.left() + 3, 10 + 29), t().line));
  EXPECT_TRUE(exact(at(img, other.left() + 3, 10 + 28), t().bg));
}

// ---- panel, toast, table
// ---------------------------------------------------------------------------------------

class Solid : public QWidget {
 public:
  // The minimum height gives the panel body something to lay out; the flat colour makes any pixel
  // of the child recognisable in the render.
  explicit Solid(QColor c) : c_(c) { setMinimumHeight(60); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), c_);
  }

 private:
  QColor c_;
};

// Measures the header by walking down its fill, then looks at the bottom-left corner, where a
// flush child reaches the panel's edge and has to be cut to the rounded shape.
TEST_P(Render, PanelHeaderAndAntiAliasedCorners) {
  Stage stage(t(), {400, 200});
  auto* panel =
      stage.put(new TnPanel({.title = QString("Positions"), .child = new Solid(t().ok), .flush = true}),
                {10, 10}, {300, 140});
  stage.open();
  const QImage img = stage.shot(dpr());
  int rows = 0;
  // Starts at y 11, under the one-pixel top outline, at x 280 where the short title does not
  // reach. The walk ends at the first row of another colour or at y 60.
  for (double y = 11; y < 60 && exact(at(img, 280, y), t().hoverBg); y += 1) ++rows;
  // The bottom line counts as part of the header: 31 fill rows plus the line make 32. The line is
  // then expected at 11 + 31 = 42 and the child's colour at 44.
  EXPECT_GE(rows + 1, 32) << "header rows in hoverBg plus its bottom line";
  EXPECT_TRUE(exact(at(img, 280, 11 + rows), t().line));
  EXPECT_TRUE(exact(at(img, 280, 11 + rows + 2), t().ok)) << "the flush body starts under the header line";
  // The bottom-left corner: the child is clipped to the rounded shape with anti-aliasing.
  const QImage dev = img;
  // The last device row of the panel is one less than its bottom edge: at ratio 2 the corner pixel
  // is x 20, y 2 × 150 - 1 = 299.
  const int bx = 10 * static_cast<int>(dpr()), by = (10 + 140) * static_cast<int>(dpr()) - 1;
  const QColor corner = tnt::atDevice(dev, bx, by);
  EXPECT_GT(tnt::channelDistance(corner, t().ok), 20)
      << "the child shows in the corner: " << tnt::name(corner);
  bool blended = false;
  // Steps diagonally from the corner into the panel over three logical pixels. A pixel equal to
  // neither page, line nor child is a blend, which a hard-edged clip would not produce.
  for (int d = 0; d < 3 * dpr(); ++d) {
    const QColor c = tnt::atDevice(dev, bx + d, by - d);
    if (!exact(c, t().bg) && !exact(c, t().line) && !exact(c, t().ok)) blended = true;
  }
  EXPECT_TRUE(blended) << "no anti-aliased pixel on the corner's diagonal";
  EXPECT_GE(panel->header()->height(), 32);
}

TEST_P(Render, ToastCardPlacementWidthAndLeftEdge) {
  // The bad tone takes its own branch, with a thicker left edge and a text long enough to reach
  // the width limit; neutral and ok share the plain one-pixel edge.
  for (TnTone tone : {TnTone::neutral, TnTone::bad, TnTone::ok}) {
    Stage stage(t(), {900, 300});
    stage.open();
    // 300 letters without a space give the card no word break to wrap at, so the width limit is
    // tested on its hardest text.
    tnToast(&stage, tone == TnTone::bad ? QString(300, QChar('w')) : QStringLiteral("Key revoked."), tone);
    const QImage img = stage.shot(dpr());
    // The card keeps 20 px from the right and bottom of the stage. These are its outer edges, so
    // the outline is the pixel just inside them.
    const double right = 900 - 20, bottom = 300 - 20;
    EXPECT_TRUE(exact(at(img, right - 1, bottom - 5), t().line2)) << "right edge";
    EXPECT_TRUE(exact(at(img, right - 5, bottom - 1), t().line2)) << "bottom edge";
    EXPECT_FALSE(exact(at(img, right + 0.5, bottom - 5), t().line2));
    // Upwards inside the right padding to the top edge, then leftwards in the top padding to the left edge.
    double top = bottom - 2;
    while (top > 0 && exact(at(img, right - 5, top - 1), t().raisedBg)) top -= 1;
    // The card's height follows its text, so its top is found by probing. Four pixels below it the
    // row lies in the padding above the text, and glyphs cannot stop the walk to the left.
    const double y = top + 4;
    double left = right - 2;
    while (left > 0 && exact(at(img, left - 1, y), t().raisedBg)) left -= 1;
    if (tone == TnTone::bad) {
      // The bad tone replaces the one-pixel outline on the left with three columns of its colour;
      // the fourth column out must already be something else.
      for (double dx : {1.0, 2.0, 3.0}) EXPECT_TRUE(exact(at(img, left - dx, y), t().bad)) << dx;
      EXPECT_FALSE(exact(at(img, left - 4, y), t().bad));
    } else {
      EXPECT_TRUE(exact(at(img, left - 1, y), t().line2));
      EXPECT_FALSE(exact(at(img, left - 2, y), t().line2));
    }
    // left is the first column inside the edge, so the edge is added back. For the widest bad
    // card, left is 363 and the width is 880 - (363 - 3) = 520.
    const double width = right - (left - (tone == TnTone::bad ? 3 : 1));
    EXPECT_LE(width, 520);
    if (tone == TnTone::bad) {
      EXPECT_EQ(width, 520) << "a long text fills the widest card";
    }
  }
}

struct Pos {
  QString sym;
  double qty;
};

// Layout being probed: a header of 24 (23 rows of fill and a line), then three rows of 24, each
// with its line in the last pixel except the last row. Column 12 lies left of the cell text.
TEST_P(Render, TableHeaderHighlightAndLastRow) {
  Stage stage(t(), {520, 200});
  std::vector<Pos> rows = {{"SPY", 10}, {"QQQ", -4}, {"IWM", 2}};
  auto* table =
      stage.put(new TnTable<Pos>({.columns = {{.title = "Symbol", .text = [](const Pos& r) { return r.sym; }},
                                              {.title = "Qty",
                                               .text = [](const Pos& r) { return QString::number(r.qty); },
                                               .numeric = true}},
                                  .rows = rows,
                                  .highlight = [](const Pos& r) { return r.sym == "SPY"; }}),
                {10, 10}, {500, 24 + 3 * 24});
  // The hovered row is the highlighted one on purpose, so both backgrounds compete for the same
  // pixels.
  table->setHoverForGallery(0);
  stage.open();
  const QImage img = stage.shot(dpr());
  // ASSERT ends the test at the first wrong row instead of reporting the same header fault up to
  // 23 times.
  for (double y = 10; y < 10 + 23; y += 1) ASSERT_TRUE(exact(at(img, 12, y), t().hoverBg)) << y;
  EXPECT_TRUE(exact(at(img, 12, 10 + 23), t().line));
  const QColor soft = over(t().accentSoft(), t().bg);
  EXPECT_TRUE(near(at(img, 12, 10 + 24 + 4), soft)) << "highlight wins over hover";
  EXPECT_TRUE(exact(at(img, 12, 10 + 24 + 23), t().line));
  // The second row, at 10 + 48, is neither hovered nor highlighted and shows the plain page
  // colour.
  EXPECT_TRUE(exact(at(img, 12, 10 + 48 + 4), t().bg));
  EXPECT_TRUE(exact(at(img, 12, 10 + 24 + 3 * 24 - 1), t().bg)) << "no line under the last row";
}

// ---- shell
// -------------------------------------------------------------------------------------------------------

TEST_P(Render, ShellRailAndStatusBarByWidth) {
  // The cases sit on both sides of the lower breakpoint: at 599 rail and status bar are gone, at
  // 600 the rail is narrow though collapsed is false. At 900 the collapsed flag decides between
  // 212 and 44.
  struct Case {
    int width;
    bool collapsed;
    int rail;  // 0: none
    bool status;
  } cases[] = {
      {599, false, 0, false}, {600, false, 44, true}, {900, false, 212, true}, {900, true, 44, true}};
  for (const Case& c : cases) {
    Stage stage(t(), {c.width, 400});
    auto* shell = new TnShell({.statusItems = {new TnStatusItem({.text = "Connected"})},
                               .edition = "Pro",
                               .groups = {{std::nullopt, {{"home", "Home", TnIcons::home}}}},
                               .active = "home",
                               .child = new QWidget,
                               .crumbs = {"Desk"},
                               .collapsed = c.collapsed});
    stage.put(shell, {0, 0}, {c.width, 400});
    stage.open();
    const QImage img = stage.shot(dpr());
    const double y = 200;
    if (c.rail == 0) {
      EXPECT_FALSE(exact(at(img, 10, y), t().sidebarBg)) << c.width;
    } else {
      // The rail's width includes its dividing line: for 212, column 209 is rail, 211 the line and
      // 214 already the page.
      EXPECT_TRUE(exact(at(img, c.rail - 3, y), t().sidebarBg)) << c.width;
      EXPECT_TRUE(exact(at(img, c.rail - 1, y), t().line)) << c.width;
      EXPECT_TRUE(exact(at(img, c.rail + 2, y), t().bg)) << c.width;
    }
    // Comparing the probe with c.status covers presence and absence in one line. The widget's
    // visibility is checked as well, since a hidden bar and a bar painted in another colour would
    // look alike here.
    EXPECT_EQ(exact(at(img, c.width / 2.0, 400 - 12), t().chromeBg), c.status) << c.width;
    EXPECT_EQ(shell->statusBar()->isVisible(), c.status) << c.width;
  }
}

// ---- meters and charts
// -------------------------------------------------------------------------------------------

TEST_P(Render, MeterFillWidthAndThresholdColour) {
  // Pointers to members let one table serve both token sets. 0.75 still takes the accent, 0.8 is
  // already warn and 0.95 already bad, so 0.8 and 0.95 fall on the stronger side.
  const std::pair<double, QColor TnTokens::*> cases[] = {
      {0.5, &TnTokens::accent}, {0.75, &TnTokens::accent}, {0.8, &TnTokens::warn}, {0.95, &TnTokens::bad}};
  for (const auto& [f, colour] : cases) {
    Stage stage(t(), {240, 30});
    stage.put(new TnMeter(f), {10, 10}, {200, 8});
    stage.open();
    const QImage img = stage.shot(dpr());
    // For 0.8 the fill ends at 10 + 160 = 170: the pixel at 169 is filled and the one at 170.5 is
    // track.
    const double edge = 10 + 200 * f;
    EXPECT_TRUE(exact(at(img, edge - 1, 14), t().*colour)) << f;
    EXPECT_TRUE(exact(at(img, edge + 0.5, 14), t().raisedBg)) << f;
  }
  Stage stage(t(), {240, 30});
  // NaN compares false with everything, so an ordinary range clamp may let it through to the
  // geometry; the meter has to treat it as no fill.
  stage.put(new TnMeter(std::nan("")), {10, 10}, {200, 8});
  stage.open();
  EXPECT_TRUE(exact(at(stage.shot(dpr()), 12, 14), t().raisedBg)) << "not a number: an empty track";
}

TEST_P(Render, LineChartGridRowsAndAreaGradient) {
  Stage stage(t(), {420, 420});
  // Values 0 and 100: ticks 0, 25, 50, 75, 100 on a plot from y 8 to 168.
  stage.put(new TnLineChart({.series = {{"Usage", {0, 100}}}, .labels = {"a", "b"}, .height = 190}), {0, 0},
            {400, 190});
  stage.put(
      new TnLineChart(
          {.series = {{"Flat", {100, 100, 100}}}, .labels = {"a", "b", "c"}, .height = 190, .area = true}),
      {0, 200}, {400, 190});
  stage.open();
  const QImage img = stage.shot(dpr());
  // The plot is 160 high, so a tick lies at 168 - 160 × value / 100: 25 gives 128 and 75 gives 48.
  // At x 60 the rising series is still near the bottom left.
  for (int gy : {168, 128, 88, 48, 8}) EXPECT_TRUE(exact(at(img, 60, gy), t().grid)) << gy;
  EXPECT_TRUE(exact(at(img, 60, 100), t().bg));
  // Just under the flat line at the top of the plot the area is the series colour at about 0.18.
  const QColor want = over(TnTokens::alpha(t().series[0], 0.18 * (1 - 3.0 / 160)), t().bg);
  EXPECT_TRUE(near(at(img, 200, 200 + 11), want, 1));
}

TEST_P(Render, BarChartZeroLineInLine2) {
  Stage stage(t(), {420, 170});
  // -5 .. 10: ticks -5, 0, 5, 10 on a plot from 8 to 128.
  stage.put(new TnBarChart({.values = {-5, 10}, .labels = {"a", "b"}, .height = 150}), {0, 0}, {400, 150});
  stage.open();
  const QImage img = stage.shot(dpr());
  // Zero is 5 of 15 units above the bottom: 128 - 40 = 88. The tick for 5 is 10 units up, at y 48.
  const double y0 = std::round(128 - 120 * 5.0 / 15.0);
  // The plot leaves 44 px on the left and 8 on the right, so two bars get slots of 174. The grid
  // probes use x 218, the border between the slots, where no bar covers the line.
  const double slot = (400 - 52) / 2.0;
  EXPECT_TRUE(exact(at(img, 44 + slot, y0), t().line2));
  EXPECT_TRUE(exact(at(img, 44 + slot, std::round(128 - 120 * 10.0 / 15.0)), t().grid));
  // Bars are drawn at 0.9 opacity. The middle of the second slot, 10 px above zero, is inside the
  // positive bar; the next probe, 10 px below zero in the first slot, is inside the negative one,
  // which takes the bad colour.
  EXPECT_TRUE(near(at(img, 44 + slot * 1.5, y0 - 10), over(TnTokens::alpha(t().accent, 0.9), t().bg)));
  EXPECT_TRUE(near(at(img, 44 + slot * 0.5, y0 + 10), over(TnTokens::alpha(t().bad, 0.9), t().bg)));
}

// Tall bars are painted in clipped pieces: a seam, a gap or a twice-painted row would show as a row unlike
// the rest of its column. Wide (rounded) and narrow (plain) bars, both from the top of the plot (y 8) to zero
// (128).
TEST_P(Render, BarChartTallBarsAreEvenFromEndToEnd) {
  Stage stage(t(), {420, 340});
  stage.put(new TnBarChart({.values = {10, 10}, .labels = {"a", "b"}, .height = 150}), {0, 0}, {400, 150});
  stage.put(new TnBarChart({.values = std::vector<double>(150, 10), .height = 150}), {0, 170}, {400, 150});
  stage.open();
  const QImage img = stage.shot(dpr());
  const int d = static_cast<int>(dpr());
  // Ticks are asked for rather than written out, so the rows skipped below follow the range
  // function if its tick choice changes.
  const auto range = tn::detail::chartRange({10}, true);
  struct Case {
    double top;  // of the chart on the stage
    int bars, index;
  };
  // Two bars give slots of 174 and so wide bars; 150 bars give slots of 2.32. Bar 75 of the latter
  // spans x 218.42 to 219.90, which is columns 218 and 219 at ratio 1.
  for (const Case c : {Case{0, 2, 0}, Case{170, 150, 75}}) {
    std::vector<int> gridRows;
    for (double tk : range.ticks)
      gridRows.push_back(static_cast<int>(
          (c.top + std::round(128 - 120 * (tk - range.bottom) / (range.top - range.bottom))) * d));
    const double slot = 348.0 / c.bars;
    // A bar takes the middle 64 % of its slot, from 0.18 to 0.82.
    const double x0 = 44 + slot * (c.index + 0.18), x1 = 44 + slot * (c.index + 0.82);
    // Rounding outwards includes the partly covered edge columns. That is fine because pixels are
    // compared only within their own column, where the coverage should be constant.
    for (int x = static_cast<int>(std::floor(x0 * d)); x < static_cast<int>(std::ceil(x1 * d)); ++x) {
      std::optional<QColor> plain;
      // Three device rows are left out at each end, which keeps rounded corners and end
      // anti-aliasing from counting as unevenness.
      for (int y = static_cast<int>((c.top + 8) * d) + 3; y < static_cast<int>((c.top + 128) * d) - 3; ++y) {
        // Grid lines pass under the bars (a hairline or one logical pixel: skip the device rows of both).
        if (std::any_of(gridRows.begin(), gridRows.end(), [&](int g) { return y >= g && y < g + d; }))
          continue;
        const QColor got = tnt::atDevice(img, x, y);
        // The first row sampled becomes the reference for its column, so no expected blend has to
        // be computed.
        if (!plain) plain = got;
        ASSERT_TRUE(exact(got, *plain)) << c.bars << " bars, device column " << x << ", row " << y;
      }
    }
  }
}

// Time labels kept inside the chart are pushed inwards at the ends; long ones (a date with its time) then
// ran into their neighbours. Every run of ink under the plot must be one label at most.
TEST_P(Render, XYTimeLabelsNeverRunIntoEachOther) {
  const QString text = QStringLiteral("Dec 28 18:36");
  for (const int width : {520, 300}) {
    SCOPED_TRACE(width);
    Stage stage(t(), {540, 220});
    // The formatter returns the same text for every tick, so all labels have one known width and
    // any wider run of ink must be two labels that met.
    stage.put(new TnXYChart({.series = {{"Mid", {{1.8e12, 1800}}}},
                             .height = 200,
                             .time = true,
                             .xFormat = [&](double) -> std::optional<QString> { return text; }}),
              {0, 0}, {width, 200});
    stage.open();
    const QImage img = stage.shot(dpr());
    const int d = static_cast<int>(dpr());
    const double labelWidth = tnTextWidth(t().mono(10.5, t().ink3), text);
    std::vector<std::pair<int, int>> runs;  // device columns [first, last] with ink, split at 8-unit gaps
    for (int x = 0; x < width * d; ++x) {
      bool ink = false;
      // Rows 182 to 200 are the label strip under the plot. A column counts as ink as soon as one
      // of its pixels differs from the page.
      for (int y = 182 * d; y < 200 * d && !ink; ++y) ink = !exact(tnt::atDevice(img, x, y), t().bg);
      if (!ink) continue;
      // The gap must be wider than the space inside the label, which advances 0.6 × 10.5 = 6.3 px,
      // or a date and its time would count as two runs.
      if (runs.empty() || x - runs.back().second > 8 * d)
        runs.push_back({x, x});
      else
        runs.back().second = x;
    }
    // Without at least two labels the width check below would prove nothing about neighbours, and
    // an empty strip would pass.
    ASSERT_GE(runs.size(), 2u);
    // One logical pixel is added for anti-aliased edges that spill past the measured text width.
    for (const auto& [a, b] : runs) EXPECT_LE(b - a + 1, std::ceil((labelWidth + 1) * d)) << "columns " << a;
  }
}

// Charts keep their series geometry and a drawn image of their series between repaints: new data, a new size
// and the other colour set must show exactly as on charts built with them (on a stage of their own: gradients
// depend on the device position).
TEST_P(Render, ChartsRedrawNewDataSizesAndColours) {
  // k changes one point in each series: A is 1, 3, 2, 5 for k = 1 and 1, 6, 2, 5 for k = 2, so
  // redrawing from stale geometry gives a visibly different curve.
  auto lineProps = [](double k) {
    return TnLineChart::Props{.series = {{"A", {1, 3 * k, 2, 5}}, {"B", {2, 1, k, 4}}},
                              .labels = {"a", "b", "c", "d"},
                              .height = 190,
                              .area = true,
                              .dots = true};
  };
  const TnXYChart::Props xyProps{
      .series = {{"S", {{0, 1}, {1, 3}, {2, 2}}}, {"T", {{0, 2}, {1, 1}, {2, 4}}, true, true}},
      .height = 200};
  const TnTokens& other = t().dark ? TnTokens::lightSet() : TnTokens::darkSet();
  // Charts in a box with its own colour set, on a stage in the look's.
  auto stage = [&](const TnTokens& set, double wideWidth, double xyWidth, double firstK) {
    auto s = std::make_unique<Stage>(t(), QSize(420, 860));
    auto* box = s->put(new QWidget, {0, 0}, {420, 860});
    TnTokens::setOverride(box, &set);
    auto put = [&](QWidget* w, int top, double width, int height) {
      w->setParent(box);
      w->setFixedSize(static_cast<int>(width), height);
      w->move(0, top);
    };
    put(new TnLineChart(lineProps(firstK)), 0, 300, 190);
    put(new TnLineChart(lineProps(2)), 200, wideWidth, 190);
    put(new TnXYChart(xyProps), 400, xyWidth, 240);
    put(new TnLineChart(lineProps(2)), 660, 300, 190);
    s->open();
    return std::pair{std::move(s), box};
  };
  // The first three charts start with something to change: old data, then two old widths. The
  // fourth already has its final data and size, so only the colour set can alter it.
  auto [changed, box] = stage(t(), 400, 400, 1);
  // This first render is needed even though its image is dropped: it fills what the charts keep
  // between repaints. Without it the changes would come before any drawing and stale data could
  // not show.
  changed->shot(dpr());
  // Direct children come back in the order they were added, so indices 0 to 3 match the put()
  // calls above; reordering those calls breaks the cast and the resizes below.
  const auto charts = box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  static_cast<TnLineChart*>(charts[0])->setProps(lineProps(2));
  charts[1]->setFixedSize(300, 190);
  charts[2]->setFixedSize(300, 240);
  TnTokens::setOverride(box, &other);
  // Only the stage is kept from the pair. It sits at the same position and size as the changed
  // one, so gradients fall on the same device pixels.
  auto fresh = stage(other, 300, 300, 2).first;
  const QImage got = changed->shot(dpr()), want = fresh->shot(dpr());
  const int d = static_cast<int>(dpr());
  // Each strip starts at its chart's top and reaches to the next chart, or to the stage's end at
  // 860. The comparison is exact, and the label tells which kind of change went stale.
  for (const auto& [top, height, what] :
       {std::tuple{0, 200, "new data"}, std::tuple{200, 200, "new size"},
        std::tuple{400, 260, "XY, new size"}, std::tuple{660, 200, "colours"}})
    EXPECT_EQ(got.copy(0, top * d, 420 * d, height * d), want.copy(0, top * d, 420 * d, height * d)) << what;
}

// Applies to every TEST_P of the fixture above; the plain TESTs that follow choose their token
// sets and ratios themselves.
INSTANTIATE_TEST_SUITE_P(Looks, Render, tnt::allLooks(), tnt::lookName);

// ---- fonts
// ------------------------------------------------------------------------------------------------------

TEST(Fonts, TabularDigitsInEveryInterWeight) {
  // The font tests use no Stage, so each one prepares the design system itself before it asks for
  // a font.
  tnt::prepareDesignSystem();
  const TnTokens& t = TnTokens::darkSet();
  for (int w : {400, 500, 600}) {
    for (double size : {10.5, 12.0, 17.0}) {
      const QFontMetricsF fm(t.text(size, {.w = w}).font());
      // All digits are measured against "1", usually the narrowest digit in a proportional set, so
      // a font without tabular figures is caught at once. Fractional sizes are included because
      // rounded advances could hide a difference.
      const double one = fm.horizontalAdvance(QStringLiteral("1"));
      for (QChar d : QStringLiteral("0123456789"))
        EXPECT_DOUBLE_EQ(fm.horizontalAdvance(QString(d)), one) << w << " " << size;
    }
  }
}

TEST(Fonts, WeightsResolveToTheirFacesAndPlexMonoIsRegistered) {
  tnt::prepareDesignSystem();
  const TnTokens& t = TnTokens::darkSet();
  // QFontInfo describes the font actually matched, not the one requested, so a missing face shows
  // up here as another style name.
  EXPECT_EQ(QFontInfo(t.text(12, {.w = 500}).font()).styleName(), "Medium");
  EXPECT_EQ(QFontInfo(t.text(12, {.w = 600}).font()).styleName(), "Semi Bold");
  EXPECT_EQ(QFontInfo(t.text(12).font()).family(), "Inter");
  EXPECT_TRUE(QFontDatabase::families().contains("IBM Plex Mono"));
  EXPECT_EQ(QFontInfo(t.mono(12).font()).family(), "IBM Plex Mono");
  // text(12.5) is 12.5 logical pixels to the em: a tabular digit is 1824 of Inter's 2816 units.
  EXPECT_NEAR(tnTextWidth(t.text(12.5), QStringLiteral("0")), 1824 / 2816.0 * 12.5, 0.01);
  // Four digits at 11.5 px come to 4 × 0.6477 × 11.5, about 29.80. Per-glyph rounding to whole
  // pixels would miss that by far more than the tolerance.
  EXPECT_NEAR(tnTextWidth(t.text(11.5), QStringLiteral("0000")), 4 * 1824 / 2816.0 * 11.5, 0.02);
  EXPECT_NEAR(tnTextWidth(t.mono(11.5), QStringLiteral("00")), 2 * 0.6 * 11.5, 0.01);
}

// Draws text black on white from a fixed baseline point, so two fonts give equal images when the
// same face supplies the glyph at the same size.
QImage glyph(const QFont& f, const QString& s) {
  QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setFont(f);
  p.setPen(Qt::black);
  p.drawText(QPointF(5, 30), s);
  return img;
}

TEST(Fonts, MonoFallsBackToInterForSigmaAndCommand) {
  tnt::prepareDesignSystem();
  const TnTokens& t = TnTokens::darkSet();
  for (const QString& s : {QStringLiteral("\u03c3"), QStringLiteral("\u2318")}) {
    const QImage mono = glyph(t.mono(20).font(), s);
    const QImage inter = glyph(t.text(20).font(), s);
    EXPECT_EQ(mono, inter) << s.toStdString() << " is not drawn from Inter";
    // If neither font had the character, both would draw the same placeholder and the equality
    // above would pass. U+E000 is a private-use code point, used here to produce that placeholder
    // for comparison.
    EXPECT_NE(mono, glyph(t.text(20).font(), QStringLiteral("\ue000"))) << "a missing-glyph box";
  }
}

}  // namespace

namespace {

// A bar exactly one logical pixel high on a whole coordinate, so any blur from scaling shows in
// the rows next to it.
class Hairline : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(0, 10, width(), 1), QColor(255, 0, 0));
  }
};

// The UI scale and the zoom redraw the page's vectors at the device resolution: a 1-px line at scale 2 covers
// exactly two device rows in its full colour, and text stays crisp (its strongest pixel is the full ink).
TEST(UiScaleRender, VectorsAndTextAtTheDeviceResolution) {
  // Scale 2 maps the line onto whole device rows; 1.5 tests a scale where its lower edge falls
  // inside a row.
  for (double scale : {2.0, 1.5}) {
    Stage stage(TnTokens::darkSet(), {400, 200});
    auto* page = new QWidget;
    auto* line = new Hairline;
    line->setParent(page);
    line->setGeometry(0, 0, 200, 40);
    auto* title = new TnPageHeader({.title = "Greeks"}, page);
    title->setGeometry(10, 40, 180, 40);
    stage.put(new TnUiScale({.scale = scale, .child = page, .onScale = [](double) {}}), {0, 0}, {400, 200});
    stage.open();
    // The ratio is fixed at 1, so the enlargement comes from the scale alone: y 10 becomes device
    // row 20.
    const QImage img = stage.shot(1);
    if (scale == 2.0) {
      EXPECT_TRUE(exact(tnt::atDevice(img, 50, 20), QColor(255, 0, 0)));
      EXPECT_TRUE(exact(tnt::atDevice(img, 50, 21), QColor(255, 0, 0)));
      EXPECT_TRUE(exact(tnt::atDevice(img, 50, 19), TnTokens::darkSet().bg)) << "no blur above the line";
      EXPECT_TRUE(exact(tnt::atDevice(img, 50, 22), TnTokens::darkSet().bg)) << "no blur below it";
      // The header at 10, 40 with size 180 × 40 lands at 20, 80 with size 360 × 80; the probed
      // region is its left part, where the title stands.
      const QColor ink = tnt::strongest(img, QRectF(20, 80, 160, 60), TnTokens::darkSet().bg);
      EXPECT_TRUE(near(ink, TnTokens::darkSet().ink, 2)) << "text drawn at 2x, not a stretched bitmap";
    } else {
      // 15 to 16.5 device rows: the row inside is the full colour.
      EXPECT_TRUE(exact(tnt::atDevice(img, 50, 15), QColor(255, 0, 0)));
      // Row 13 is clear of the line's edge. Row 16, only half covered, is not probed.
      EXPECT_TRUE(exact(tnt::atDevice(img, 50, 13), TnTokens::darkSet().bg));
    }
  }
}

// A panel's corner cover against the whole rounded outline painted in one go over the same content: the same
// pixels, at every corner, for small and large radii, at device pixel ratios 1 and 2.
TEST(CornerCoverRender, MatchesTheWholeRoundedOutline) {
  // Content that changes colour every 3 px, so a cover that hid or shifted what lies beneath it
  // would differ from the reference.
  class Stripes : public QWidget {
   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      for (int x = 0; x < width(); x += 3) p.fillRect(QRect(x, 0, 3, height()), QColor(40 + (x * 7) % 200, 90, 160 - (x * 3) % 120));
    }
  };
  // The border is translucent, so its pixels depend on both the content and the backdrop under
  // them, and the order of painting matters.
  const QColor backdrop(250, 20, 60), border(10, 230, 120, 170);
  for (double radius : {3.0, 4.0, 6.5})
    for (QSize size : {QSize(300, 140), QSize(41, 23), QSize(12, 12)})
      for (int dpr : {1, 2}) {
        QWidget holder;
        tnSetBackdrop(&holder, [&] { return backdrop; });
        auto* box = new QWidget(&holder);
        box->setGeometry(QRect(QPoint(0, 0), size));
        auto* under = new Stripes;
        under->setParent(box);
        under->setGeometry(box->rect());
        // Created after the stripes, so as the later sibling it is painted above them.
        auto* cover = new TnCornerCover(box, radius, [&] { return border; });
        auto shot = [&] {
          QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
          img.setDevicePixelRatio(dpr);
          img.fill(Qt::black);
          box->render(&img);
          return img;
        };
        const QImage got = shot();
        // The order matters: the first shot includes the cover, then hiding it leaves bare content
        // on which the reference is painted.
        cover->hide();
        QImage want = shot();
        {
          QPainter p(&want);
          p.setRenderHint(QPainter::Antialiasing);
          const QRectF r(QPointF(0, 0), QSizeF(size));
          QPainterPath outside, inner;
          outside.addRect(r);
          inner.addRoundedRect(r, radius, radius);
          // The area between the rectangle and its rounded shape gets the backdrop first; the
          // outline is then blended over both that and the content.
          p.fillPath(outside.subtracted(inner), backdrop);
          p.setPen(QPen(border, 1));
          // A one-pixel pen is centred on its path. Moving the path in by 0.5 and reducing the
          // radius by 0.5 makes the outline's outer edge follow the curve of the fill.
          p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        }
        int worst = 0;
        QPoint where;
        for (int y = 0; y < want.height(); ++y)
          for (int x = 0; x < want.width(); ++x) {
            const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            // Keeps the largest single-channel difference and its position, so a failure names the
            // pixel to look at.
            if (d > worst) worst = d, where = QPoint(x, y);
          }
        // One level of difference is accepted, since blending in a different number of steps can
        // round differently.
        EXPECT_LE(worst, 1) << "radius " << radius << ", " << size.width() << " x " << size.height() << " at "
                            << dpr << "x: off by " << worst << " at device " << where.x() << ", " << where.y();
      }
}

// Badges blend their box from a kept image: the same pixels as the box drawn directly over the same content,
// for every tone, at device pixel ratios 1 and 2, and for the second badge of a kind as for the first.
TEST(BadgeRender, KeptBoxMatchesTheBoxDrawnDirectly) {
  // Two-pixel stripes under a translucent box: a kept image that had baked in its background would
  // not match at other columns.
  class Stripes : public QWidget {
   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      for (int x = 0; x < width(); x += 2) p.fillRect(QRect(x, 0, 2, height()), QColor(30 + (x * 11) % 210, 200 - (x * 5) % 150, 70));
    }
  };
  for (TnTone tone : {TnTone::neutral, TnTone::ok, TnTone::warn, TnTone::accent, TnTone::bad})
    for (int dpr : {1, 2})
      for (int copy = 0; copy < 2; ++copy) {
        Stripes under;
        under.resize(90, 30);
        // Empty text leaves only the box to compare, so the reference needs no glyph drawing.
        auto* badge = new TnBadge({.text = QString(), .tone = tone}, &under);
        badge->setGeometry(5, 6, 60, 17);
        auto shot = [&] {
          QImage img(under.size() * dpr, QImage::Format_ARGB32_Premultiplied);
          img.setDevicePixelRatio(dpr);
          img.fill(Qt::black);
          under.render(&img);
          return img;
        };
        const QImage got = shot();
        badge->hide();
        QImage want = shot();
        {
          // Tokens are looked up from the badge itself, so the reference uses the set the badge
          // was drawn with; hiding it does not remove it from its parent.
          const TnTokens& t = TnTokens::of(badge);
          const QColor c = t.tone(tone);
          QPainter p(&want);
          // The shot covers the whole striped widget, so the reference box has to be moved to the
          // badge's place at 5, 6.
          p.translate(badge->pos());
          // The neutral tone takes the common line colour for its border; the other tones use
          // their own colour at 0.3.
          tnPaintBox(p, QRectF(QPointF(0, 0), QSizeF(badge->size())), 2, t.toneSoft(tone), tone == TnTone::neutral ? t.line2 : TnTokens::alpha(c, 0.3));
        }
        int worst = 0;
        for (int y = 0; y < want.height(); ++y)
          for (int x = 0; x < want.width(); ++x) {
            const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
          }
        EXPECT_LE(worst, 1) << "tone " << static_cast<int>(tone) << " at " << dpr << "x, badge " << copy << " "
                            << badge->width() << " x " << badge->height();
      }
}

}  // namespace
