// XY plot controller, series kinds and paint layers: fitting, snapping, stepping, the series' geometry and the
// placement of labels, tags, legend and tooltip, read from recorded paints.
#include "tn_charts/plot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <cmath>
#include <limits>

#include "tn_charts/pooled_paint.h"
#include "tn_charts/render.h"
#include "tn_charts/testing/recording_device.h"
#include "ui_testing.h"

namespace {

using tn::testing::RecordedOp;
using tn::testing::RecordingDevice;
// NaN serves here as an x or y value that is no number: the x is dropped from the snap values, the
// y breaks a line into two pieces.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One text as the text cache reports it to the recorder set in Plot::paint, so tests can check
// wording and position without reading pixels.
struct Text {
  QString text;
  uint64_t style;
  QPointF at;
  QSizeF size;
};

const TnChartTheme& dark() { return TnChartTheme::darkSet(); }

// The length check sits in the TnPlotLine constructor, which throws std::invalid_argument when xs
// and ys differ in length.
std::shared_ptr<TnPlotLine> line(std::vector<double> xs, std::vector<double> ys, QString label = "L",
                                 TnPlotLine::Options o = {}) {
  return std::make_shared<TnPlotLine>(std::move(xs), std::move(ys), std::move(label), o);
}

// Owns a controller and keeps what its last paint produced: texts through the recorder, drawing
// operations through the device. Tests usually set the series, paint, then read both. Paint also
// fits the scales and lays out the plot, so tests that read plotRect, dataX or the scales paint or
// call layout first.
struct Plot {
  Plot() { tnt::prepareDesignSystem(); }
  // Runs the base layer first and the overlay on top of it, on one painter. With overlay false
  // only the base layer's operations and texts are recorded.
  std::vector<Text> paint(QSizeF size = {600, 300}, double dpr = 1, bool overlay = true,
                          const TnChartTheme& th = dark()) {
    // Emptied on each call, so find and texts.size() refer to the latest paint alone.
    texts.clear();
    // The recorder captures this Plot by address, so a Plot has to stay where it was built and is
    // not to be copied or moved between paints.
    c.textCache.setRecorder(
        [&](const QString& t, uint64_t s, QPointF at, QSizeF sz) { texts.push_back({t, s, at, sz}); });
    // A new device for each paint keeps operations of earlier paints out of dev->of(). It outlives
    // the local painter, so tests can read it after the call.
    dev = std::make_unique<RecordingDevice>(size.toSize(), dpr);
    QPainter p(dev.get());
    c.paintBase(p, size, th, dpr);
    if (overlay) c.paintOverlay(p, size, th);
    return texts;
  }
  // Compares the whole string: a search for "5" does not match an axis label "5.00".
  std::vector<Text> find(const QString& s) const {
    std::vector<Text> out;
    for (const Text& t : texts)
      if (t.text == s) out.push_back(t);
    return out;
  }
  TnPlotController c;
  std::vector<Text> texts;
  std::unique_ptr<RecordingDevice> dev;
};

// ---- controller ----

TEST(PlotController, FittingTakesSeriesAndHorizontalMarksOnly) {
  Plot pl;
  pl.paint();
  // No data: both axes 0..1 widened by their margins.
  EXPECT_NEAR(pl.c.xScale.low, -0.02 / 0.96, 1e-12);
  // The margins are shares of the widened range: 2 % on each side leaves 96 % for the data, so a
  // data span of 1 becomes 1 / 0.96 and each side gets 0.02 / 0.96, about 0.0208.
  EXPECT_NEAR(pl.c.xScale.high, 1 + 0.02 / 0.96, 1e-12);
  // The same rule with 8 % above and below: 84 % is left for the data and each side gets 0.08 /
  // 0.84, about 0.0952.
  EXPECT_NEAR(pl.c.yScale.low, -0.08 / 0.84, 1e-12);
  EXPECT_NEAR(pl.c.yScale.high, 1 + 0.08 / 0.84, 1e-12);

  // With the horizontal mark, y covers 10 to 50 and gains 40 * 0.08 / 0.84, about 3.8, on each
  // side. x covers 1 to 3 and ends near 3.04, which is why 3.1 is the limit below.
  pl.c.setSeries({line({1, 2, 3}, {10, 20, 15})},
                 {{.value = 50, .color = Qt::red}, {.value = 100, .color = Qt::red, .vertical = true}});
  pl.paint();
  EXPECT_LT(pl.c.xScale.high, 3.1);   // the vertical mark at 100 does not widen x
  EXPECT_GT(pl.c.yScale.high, 50);    // the horizontal mark at 50 widens y
  EXPECT_LT(pl.c.yScale.low, 10);
}

TEST(PlotController, HoverAndStepSnapToTheSeriesValues) {
  Plot pl;
  // Layout alone gives the plot rectangle and the scales their size, so pointer positions can be
  // turned into values without painting.
  pl.c.layout({600, 300});
  // No snap values: the crosshair sits at the pointer's x and a step does nothing.
  pl.c.hover({100, 100});
  ASSERT_TRUE(pl.c.crossX);
  EXPECT_DOUBLE_EQ(*pl.c.crossX, pl.c.dataX(100));
  pl.c.clearCross();
  // A single x value gives a step nowhere to go, so no crosshair appears.
  pl.c.setSeries({line({5}, {1})}, {});
  pl.c.step(1);
  EXPECT_FALSE(pl.c.crossX);

  // The snap values are the sorted union of both series' x values: 2 occurs in both and is kept
  // once, and NaN is left out.
  pl.c.setSeries({line({0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}), line({2, 6, kNaN}, {1, 1, 1})}, {});
  // Fixing the range at 0 to 6 and turning fitting off keeps the value-to-pixel mapping known for
  // the hover at 5 further down.
  pl.c.xScale.low = 0;
  pl.c.xScale.high = 6;
  pl.c.xScale.autoFit = false;
  EXPECT_EQ(pl.c.snaps(), (std::vector<double>{0, 1, 2, 3, 4, 6}));
  pl.c.step(-3);  // no crosshair: the middle value, delta ignored
  EXPECT_EQ(*pl.c.crossX, 3);
  EXPECT_TRUE(pl.c.crossByKey);
  // A keyboard crosshair has no pointer position, so its y is placed 30 % down the plot, whose top
  // edge is at 4.
  EXPECT_NEAR(pl.c.crossAt->y(), 4 + 0.3 * pl.c.plotRect.height(), 1e-9);
  // Steps are clamped to the list. From 3, at index 3 of six values, +5 would be index 8 and ends
  // at index 5, the value 6; -10 then ends at index 0.
  pl.c.step(5);
  EXPECT_EQ(*pl.c.crossX, 6);
  pl.c.step(-10);
  EXPECT_EQ(*pl.c.crossX, 0);

  // Exactly between 4 and 6: the lower one.
  const double px = pl.c.plotRect.left() + tn::detail::xp(pl.c.xScale, 5);
  pl.c.hover({px, 100});
  EXPECT_EQ(*pl.c.crossX, 4);
  EXPECT_FALSE(pl.c.crossByKey);
  // The gutter and the bottom band are outside the plot.
  pl.c.hover({pl.c.plotRect.right() + 5, 100});
  EXPECT_FALSE(pl.c.crossX);
  // Puts a crosshair back first, so that the next hover, 3 px below the plot, has one to remove.
  pl.c.hover({100, 100});
  pl.c.hover({100, pl.c.plotRect.bottom() + 3});
  EXPECT_FALSE(pl.c.crossX);
}

// The two signals keep pointer movement cheap: crosshair changes ask for the overlay only, while a
// changed scale asks for the base layer too.
TEST(PlotController, HoverNotifiesOnlyTheOverlayAndZoomSurvivesNewSeries) {
  Plot pl;
  pl.c.setSeries({line({0, 10}, {0, 10})}, {});
  pl.paint();
  int base = 0, overlay = 0;
  QObject::connect(&pl.c, &TnPlotController::baseRepaint, [&] { ++base; });
  QObject::connect(&pl.c, &TnPlotController::overlayRepaint, [&] { ++overlay; });
  // The hover snaps to 0, the step moves on to 10 and clearCross removes the crosshair: three
  // changes, hence three overlay signals.
  pl.c.hover({100, 100});
  pl.c.step(1);
  pl.c.clearCross();
  EXPECT_EQ(base, 0);
  EXPECT_EQ(overlay, 3);
  // The fitted span is 10 / 0.96, about 10.42. A factor of 2 halves it to about 5.21, below the 6
  // checked here, and the pan shifts the range without changing its span.
  pl.c.zoom({300, 100}, 2);
  pl.c.pan({10, 0});
  EXPECT_EQ(base, 2);
  const double lo = pl.c.xScale.low, hi = pl.c.xScale.high;
  EXPECT_LT(hi - lo, 6);
  // Zooming ended automatic fitting, so wider data must leave the range exactly as it was. Only
  // reset lets the next paint fit to 0 to 20 plus margins.
  pl.c.setSeries({line({0, 20}, {0, 10})}, {});
  pl.paint();
  EXPECT_EQ(pl.c.xScale.low, lo);
  EXPECT_EQ(pl.c.xScale.high, hi);
  pl.c.reset();
  pl.paint();
  EXPECT_GT(pl.c.xScale.high, 20);
}

TEST(PlotController, ZoomKeepsTheValueUnderTheAnchorAndPanFollowsThePointer) {
  Plot pl;
  pl.c.setSeries({line({0, 10}, {0, 10})}, {});
  pl.paint();
  // Both values are taken at the anchor before any zoom; each zoom must leave the value at that
  // pixel unchanged.
  const double before = pl.c.dataX(200), yb = pl.c.dataY(120);
  pl.c.zoom({200, 120}, 1.6);
  EXPECT_NEAR(pl.c.dataX(200), before, 1e-9);
  // The third argument selects the y axis; without it zoom changes x.
  pl.c.zoom({200, 120}, 1.6, true);
  EXPECT_NEAR(pl.c.dataY(120), yb, 1e-9);
  // Read again after the zooms: the pan is checked against the zoomed view. A move of (30, -20)
  // takes the value at x 200 to 230 and the one at y 120 to 100.
  const double at = pl.c.dataX(200), aty = pl.c.dataY(120);
  pl.c.pan({30, -20});  // the content moves with the pointer
  EXPECT_NEAR(pl.c.dataX(230), at, 1e-9);
  EXPECT_NEAR(pl.c.dataY(100), aty, 1e-9);
}

TEST(PlotController, TinyViewsKeepAPlot) {
  Plot pl;
  pl.c.layout({40, 20});
  // The gutter on the right starts at 58 px, more than this view's 40 px, so the plot would have a
  // negative width. It is held at 1 × 1 px instead, which keeps the scales' divisions defined.
  EXPECT_EQ(pl.c.plotRect, QRectF(QPointF(0, 4), QPointF(1, 5)));
  pl.paint({40, 20});  // paints without failing
}

TEST(PlotController, DefaultFormat) {
  // The number of decimals falls as the size grows: four for 0.005, three for 0.5, two for 5 and
  // none for 250. 12345 is shortened to thousands, a value as tiny as 1e-13 is written as plain 0,
  // and NaN becomes a dash.
  const std::vector<std::pair<double, QString>> cases = {
      {kNaN, "—"}, {1e-13, "0"}, {0.005, "0.0050"}, {0.5, "0.500"}, {5, "5.00"}, {-250, "-250"}, {12345, "12.3k"}};
  for (const auto& [v, want] : cases) EXPECT_EQ(tn::detail::defFmt(v), want) << v;
  // nearest returns an index, or -1 for an empty list. In a tie the lower index wins, as for 2
  // between 1 and 3. For 5.1 the distances to 3 and 7 are 2.1 and 1.9, hence index 2.
  EXPECT_EQ(tn::detail::nearest({}, 1), -1);
  EXPECT_EQ(tn::detail::nearest({1, 3}, 2), 0);
  EXPECT_EQ(tn::detail::nearest({1, 3, 7}, 5.1), 2);
}

// ---- series ----

TEST(PlotSeries, LineGapsDotsAreaAndDashes) {
  Plot pl;
  const QColor c(10, 200, 30);
  // The NaN at x 2 leaves the pieces 0 to 1 and 3 to 4, and four points that can carry a dot.
  pl.c.setSeries({line({0, 1, 2, 3, 4}, {1, 2, kNaN, 2, 1}, "L", {.color = c, .dots = true})}, {});
  pl.paint({600, 300}, 1, false);
  int moves = 0;
  int dots = 0;
  // Dots are told from the line by size: the line has the same colour but spans far more than 6
  // px.
  for (const RecordedOp& op : pl.dev->of(RecordedOp::path))
    if (op.color == c && op.bounds.width() < 6 && op.bounds.height() < 6) ++dots;
  EXPECT_EQ(dots, 4);  // no dot at the gap
  // The line itself: two pieces.
  TnPlotFrame f(dark(), pl.c.textCache);
  QImage img = tnChartImage({600, 300}, 1);
  QPainter p(&img);
  // The frame is filled by hand to call a series' paint directly and read the paths it leaves
  // there. It points at the controller's scales, so later scale changes reach it at once, but
  // holds a copy of the plot rectangle, which has to be set again after a relayout.
  f.canvas = &p;
  f.plot = pl.c.plotRect;
  f.xs = &pl.c.xScale;
  f.ys = &pl.c.yScale;
  pl.c.series()[0]->paint(f);
  // Each separate piece of a path begins with a move-to element, so counting those counts the
  // pieces.
  for (int i = 0; i < f.linePath.elementCount(); ++i) moves += f.linePath.elementAt(i).isMoveTo();
  EXPECT_EQ(moves, 2);

  // An all-positive area fills to the zero line, or to the plot bottom when zero is below the plot.
  auto area = line({0, 1, 2}, {5, 6, 5}, "A", {.area = true});
  // Bounds are ordered x low, x high, y low, y high. An area includes zero in its y range even
  // though its values run from 5 to 6, so the fitted view shows the line it fills to.
  EXPECT_EQ(area->bounds()[2], 0);
  pl.c.setSeries({area}, {});
  pl.paint({600, 300}, 1, false);
  f.plot = pl.c.plotRect;
  area->paint(f);
  EXPECT_NEAR(f.areaPath.boundingRect().bottom(), f.y(0), 1e-6);
  // The range 4 to 7 puts zero below the view, so the fill has to be clamped to the plot's bottom
  // edge.
  pl.c.yScale.autoFit = false;
  pl.c.yScale.low = 4;
  pl.c.yScale.high = 7;
  area->paint(f);
  EXPECT_NEAR(f.areaPath.boundingRect().bottom(), pl.c.plotRect.bottom(), 1e-6);

  // Dashes start at every multiple of 8 px along the contour, across its corners, the last cut at its end.
  QPainterPath d;
  // The contour is 10 + 13 = 23 px long. Each dash covers 4 px and is followed by a 4 px gap, so
  // dashes start at 0, 8 and 16. The second runs 2 px to the corner and 2 px down; the third
  // starts 6 px below the corner and ends at 10.
  tn::detail::dashContour({{0, 0}, {10, 0}, {10, 13}}, d);
  std::vector<QPointF> starts;
  for (int i = 0; i < d.elementCount(); ++i)
    if (d.elementAt(i).isMoveTo()) starts.push_back(d.elementAt(i));
  EXPECT_EQ(starts, (std::vector<QPointF>{{0, 0}, {8, 0}, {10, 6}}));
  EXPECT_EQ(QPointF(d.elementAt(d.elementCount() - 1)), QPointF(10, 10));
  EXPECT_EQ(QPointF(d.elementAt(d.elementCount() - 2)), QPointF(10, 6));
  QPainterPath e;
  // On 18 px the dash from 16 would reach 20, so it stops at 18.
  tn::detail::dashContour({{0, 0}, {18, 0}}, e);
  EXPECT_EQ(QPointF(e.elementAt(e.elementCount() - 1)), QPointF(18, 0));  // cut at the end
}

TEST(PlotSeries, BarsStepsZerosAndOffsets) {
  Plot pl;
  auto one = std::make_shared<TnPlotBars>(std::vector<double>{3}, std::vector<double>{2}, "B", 0.8);
  // With one bar there is no distance between neighbours to measure, so the step falls back to 1.
  EXPECT_EQ(one->step(), 1);
  // The x bounds reach half a step to either side, 3 ± 0.5, whatever the bar's width fraction of
  // 0.8. The y bounds include zero, where bars stand.
  EXPECT_EQ(one->bounds(), (std::array<double, 4>{2.5, 3.5, 0, 2}));

  // Bars that are all zero give a y range without height, which fitting still has to turn into a
  // usable scale for the hover and paint below.
  auto zero = std::make_shared<TnPlotBars>(std::vector<double>{1, 2}, std::vector<double>{0, 0}, "Z", 0.8);
  pl.c.setSeries({zero}, {});
  pl.c.layout({600, 300});
  pl.c.hover({300, 100});
  pl.paint();
  ASSERT_EQ(pl.c.tooltipRows().size(), 1u);
  EXPECT_EQ(pl.c.tooltipRows()[0].value, "0");

  // Two series at −0.5 and +0.5 with fraction 0.39 sit side by side inside each step.
  auto a = std::make_shared<TnPlotBars>(std::vector<double>{0, 1, 2}, std::vector<double>{1, 2, 3}, "A", 0.39,
                                        TnPlotBars::Options{.colorAt = [](int, double) { return QColor(255, 0, 0); },
                                                            .offset = -0.5});
  auto b = std::make_shared<TnPlotBars>(std::vector<double>{0, 1, 2}, std::vector<double>{1, 2, 3}, "B", 0.39,
                                        TnPlotBars::Options{.colorAt = [](int, double) { return QColor(0, 0, 255); },
                                                            .offset = 0.5});
  pl.c.setSeries({a, b}, {});
  pl.c.clearCross();
  pl.c.layout({600, 300});
  QImage img = tnChartImage({600, 300}, 1);
  {
    // The inner block ends the painter before the image's pixels are read.
    QPainter p(&img);
    pl.c.paintBase(p, {600, 300}, dark(), 1);
  }
  TnPlotFrame f(dark(), pl.c.textCache);
  f.dpr = 1;
  f.plot = pl.c.plotRect;
  f.xs = &pl.c.xScale;
  f.ys = &pl.c.yScale;
  const double step = std::fabs(f.x(1) - f.x(0)), bw = step * 0.39;
  // 0.5 lies below the lowest bar's height of 1, so this one row of pixels crosses all the bars.
  const double y = f.y(0.5);
  for (double x : {0.0, 1.0, 2.0}) {
    const double cx = f.x(x);
    EXPECT_EQ(tnt::at(img, cx - bw / 2, y), QColor(255, 0, 0)) << x;   // left of the centre
    EXPECT_EQ(tnt::at(img, cx + bw / 2, y), QColor(0, 0, 255)) << x;   // right of it
    EXPECT_NE(tnt::at(img, cx - bw - 2, y), QColor(255, 0, 0)) << x;   // one bar width each
    EXPECT_NE(tnt::at(img, cx + bw + 2, y), QColor(0, 0, 255)) << x;
  }
}

TEST(PlotSeries, HeatmapCellsColoursAndLabels) {
  tnt::prepareDesignSystem();
  const QColor neg(220, 40, 40), pos(40, 200, 90);
  TnHeatmap one({5}, {1, 2}, {{1}, {2}}, {}, "H", neg, pos);
  // A single column has no neighbour to give its width, so half a cell is taken as 0.5 and the
  // column at 5 covers 4.5 to 5.5.
  EXPECT_EQ(TnHeatmap::half({5}), 0.5);
  EXPECT_EQ(one.bounds()[0], 4.5);
  EXPECT_EQ(one.bounds()[1], 5.5);

  // Rows from the largest y down: the cell under (x, y) is still found.
  TnHeatmap desc({0, 1, 2}, {30, 20, 10}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {}, "H", neg, pos);
  // Cells are stored as one row per y value. y 29 is nearest to 30, the first row, and x 2 picks
  // its third cell, 3. y 11 is nearest to 10, the last row, and x 0.1 picks its first cell, 7.
  EXPECT_EQ(desc.at(2, 29), 3);
  EXPECT_EQ(desc.at(0.1, 11), 7);
  EXPECT_EQ(desc.at(1, 15), 8);  // equally near 20 and 10: the smaller value
  EXPECT_TRUE(std::isnan(TnHeatmap({0, 1}, {0}, {{1}}, {}, "", neg, pos).at(1, 0)));  // missing cell

  // colorFor: fieldBg mixed 10 % at zero and 82 % at the maximum.
  Plot pl;
  TnPlotFrame f(dark(), pl.c.textCache);
  const QColor bg = dark().tokens().fieldBg;
  // Recomputes the expected mix channel by channel, with t as the share of the target colour.
  auto mix = [&](QColor to, double t) {
    return QColor(static_cast<int>(std::lround(bg.red() + (to.red() - bg.red()) * t)),
                  static_cast<int>(std::lround(bg.green() + (to.green() - bg.green()) * t)),
                  static_cast<int>(std::lround(bg.blue() + (to.blue() - bg.blue()) * t)));
  };
  EXPECT_TRUE(tnt::near(desc.colorFor(f, 0), mix(pos, 0.1)));
  EXPECT_TRUE(tnt::near(desc.colorFor(f, 9), mix(pos, 0.82)));
  // The strength follows the absolute value against the largest one, 9, and the sign picks the
  // colour, so -9 is as strong as 9. Zero counts as positive.
  EXPECT_TRUE(tnt::near(desc.colorFor(f, -9), mix(neg, 0.82)));

  // Labels show while cells are at least 28 × 16 px and vanish when zoomed out.
  auto h = std::make_shared<TnHeatmap>(std::vector<double>{0, 1, 2}, std::vector<double>{0, 1, 2},
                                       std::vector<std::vector<double>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
                                       [](double v) { return QString::number(v); }, "H", neg, pos);
  // Axis labels use the default format, which writes 5 as "5.00", so only the cell's own label can
  // be found as "5".
  pl.c.setSeries({h}, {});
  pl.paint({600, 300});
  EXPECT_EQ(pl.find("5").size(), 1u);
  // The x range is 3 wide plus margins, so a cell is about 173 px wide at first. At a twentieth of
  // that it is under 9 px, below the 28 px a label needs.
  pl.c.zoom(pl.c.plotRect.center(), 1.0 / 20);
  pl.paint({600, 300});
  EXPECT_TRUE(pl.find("5").empty());
}

// ---- layers ----

TEST(PlotLayers, MarkLabelsStackFlipAndSkipTheLegendRow) {
  Plot pl;
  // Columns at 0 and 10 have half a cell of 5, so the x axis fits -5 to 15 plus margins and the
  // mark at 14.5 lies close to the right edge.
  auto h = std::make_shared<TnHeatmap>(std::vector<double>{0, 10}, std::vector<double>{0, 1},
                                       std::vector<std::vector<double>>{{1, 2}, {3, 4}}, TnPlotFormat{}, "Heat",
                                       Qt::red, Qt::green);
  std::vector<TnPlotMark> marks;
  // 0.01 apart is about a quarter of a pixel here, so all ten labels collide and each has to move
  // down a row until the last row is reached.
  for (int i = 0; i < 10; ++i) marks.push_back({.value = 5 + i * 0.01, .label = "K", .color = Qt::yellow, .vertical = true});
  marks.push_back({.value = 14.5, .label = "Edge", .color = Qt::cyan, .vertical = true});
  pl.c.setSeries({h}, marks);
  pl.paint();
  const auto& boxes = pl.c.labelBoxes();
  // The boxes come in the order of the marks, so index 10 is the "Edge" label.
  ASSERT_EQ(boxes.size(), 11u);
  EXPECT_TRUE(pl.c.legendRect().isEmpty());  // heat maps have no legend entry
  const double rowH = boxes[1].top() - boxes[0].top();
  EXPECT_EQ(boxes[0].top(), pl.c.plotRect.top() + 4);
  EXPECT_GT(rowH, boxes[0].height());
  EXPECT_EQ(boxes[2].top(), boxes[0].top() + 2 * rowH);
  EXPECT_EQ(boxes[8].top(), boxes[0].top() + 8 * rowH);
  EXPECT_EQ(boxes[9].top(), boxes[8].top());  // the tenth stays in row 8
  // The mark at the right end puts its label left of the line.
  EXPECT_LT(boxes[10].right(), pl.c.plotRect.left() + tn::detail::xp(pl.c.xScale, 14.5));

  // With a legend entry the boxes start below the legend row.
  pl.c.setSeries({h, line({0, 10}, {0, 1})}, {marks[0]});
  pl.paint();
  EXPECT_EQ(pl.c.labelBoxes()[0].top(), pl.c.plotRect.top() + 24);
}

TEST(PlotLayers, TheGutterGrowsOnceAfterThePaint) {
  Plot pl;
  // The wide texts do not fit the starting gutter of 58 px, which makes the paint ask for more
  // room.
  pl.c.yFormat = [](double v) { return QString::number(v, 'f', 0) + " wide units"; };
  pl.c.setSeries({line({0, 1}, {0, 100})}, {});
  int base = 0;
  QObject::connect(&pl.c, &TnPlotController::baseRepaint, [&] { ++base; });
  pl.paint();
  const double grown = pl.c.axisWidth;
  EXPECT_GT(grown, 58);
  EXPECT_EQ(pl.c.plotRect.right(), 600 - 58);  // the relayout waits for the paint to end
  EXPECT_EQ(base, 0);
  // The relayout is queued, so it runs only when events are processed. Moving the plot during the
  // paint would put later parts of that paint at other positions than the earlier ones.
  QCoreApplication::processEvents();
  EXPECT_EQ(base, 1);
  EXPECT_EQ(pl.c.plotRect.right(), 600 - grown);
  // The default format gives narrower labels. Keeping the wider gutter stops the plot from jumping
  // back and forth as labels change, and without a new width there is no further repaint.
  pl.c.yFormat = {};
  pl.paint();
  QCoreApplication::processEvents();
  EXPECT_EQ(pl.c.axisWidth, grown);  // never shrinks
  EXPECT_EQ(base, 1);
}

TEST(PlotLayers, XLabelsKeepTheirDistanceAndStayInThePlot) {
  Plot pl;
  // At a plot width of 542 px the tick at 0.01 is about 5 px from the left end, too near for its
  // label to fit. Those at 0.50 and 0.52 are only about 11 px apart, less than a label's width.
  pl.c.xTicks = std::vector<double>{0, 0.01, 0.5, 0.52, 1};
  pl.c.xFormat = [](double v) { return QString::number(v, 'f', 2) + "x"; };
  pl.c.xScale = TnPriceScale(TnPriceScale::Options{});  // no margins: 0 and 1 sit on the plot's ends
  pl.c.setSeries({line({0, 1}, {0, 1})}, {});
  pl.paint();
  EXPECT_TRUE(pl.find("0.00x").empty());  // would stick out left
  EXPECT_TRUE(pl.find("1.00x").empty());  // and right
  ASSERT_EQ(pl.find("0.01x").size(), 0u);
  EXPECT_EQ(pl.find("0.50x").size(), 1u);
  EXPECT_TRUE(pl.find("0.52x").empty());  // closer than 8 px to 0.50
}

TEST(PlotLayers, PointerAndKeyboardCrosshairs) {
  Plot pl;
  auto h = std::make_shared<TnHeatmap>(std::vector<double>{0, 1, 2}, std::vector<double>{0, 1, 2},
                                       std::vector<std::vector<double>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
                                       TnPlotFormat{}, "", Qt::red, Qt::green);
  pl.c.setSeries({h}, {});
  pl.paint();
  // Both scales return positions relative to the plot, so its left and top are added to get view
  // coordinates. The point is the cell at x 1, y 2, which holds 8.
  const QPointF cell(pl.c.plotRect.left() + tn::detail::xp(pl.c.xScale, 1), pl.c.plotRect.top() + pl.c.yScale.yOf(2));
  pl.c.hover(cell);
  pl.paint();
  ASSERT_EQ(pl.c.tooltipRows().size(), 1u);
  // "Value" stands in for the empty series label, and the empty format falls back to the default
  // one, hence "8.00".
  EXPECT_EQ(pl.c.tooltipRows()[0].label, "Value");
  EXPECT_EQ(pl.c.tooltipRows()[0].value, "8.00");
  const size_t withPointer = pl.texts.size();
  pl.c.clearCross();
  // With no crosshair a step places one at the middle x value whatever its delta, so 0 is enough.
  // It has no y value, so the heat map cannot choose a cell.
  pl.c.step(0);
  pl.paint();
  EXPECT_TRUE(pl.c.tooltipRows().empty());  // no y value, no cell row, no tooltip
  EXPECT_LT(pl.texts.size(), withPointer);  // and no y tag
  int horizontal = 0;
  // A horizontal crosshair line would be recorded as a flat, wide path in the crosshair colour.
  // The vertical line is excluded by its height.
  for (const RecordedOp& op : pl.dev->of(RecordedOp::path))
    if (op.color == dark().crosshair && op.bounds.height() < 2 && op.bounds.width() > 100) ++horizontal;
  EXPECT_EQ(horizontal, 0);
}

TEST(PlotLayers, TooltipAndTagStayOnScreen) {
  Plot pl;
  pl.c.setSeries({line({0, 1, 2, 3}, {0, 1, 2, 3})}, {});
  pl.paint();
  const QRectF P = pl.c.plotRect;
  // 2 px from the corner leaves no room for the tooltip on its usual side, and the x tag centred
  // there would pass the plot's right edge.
  pl.c.hover({P.right() - 2, P.bottom() - 2});
  pl.paint();
  QRectF tip = pl.c.tooltipRect();
  ASSERT_FALSE(tip.isEmpty());
  EXPECT_LT(tip.right(), P.right() - 2);  // opened left and above
  EXPECT_LT(tip.bottom(), P.bottom() - 2);
  EXPECT_LE(pl.c.xTagRect().right(), P.right() + 1e-9);
  pl.c.hover({P.left() + 1, P.top() + 5});
  pl.paint();
  EXPECT_GE(pl.c.tooltipRect().left(), 4);
  EXPECT_GE(pl.c.xTagRect().left(), 0);
  // A narrow plot: a wide tooltip opening left is raised to x = 4.
  pl.c.rowsAt = [](double, std::optional<double>) {
    return std::vector<TnPlotRow>{{"A very long label for a row", "123456789", {}}};
  };
  // This first paint lays the plot out for a width of 200, so the hover position below is taken
  // from the new plotRect and not from the one 600 px wide.
  pl.paint({200, 300});
  pl.c.hover({pl.c.plotRect.right() - 3, 40});
  pl.paint({200, 300});
  EXPECT_EQ(pl.c.tooltipRect().left(), 4);
}

TEST(PlotLayers, LegendStopsBeforeTheRightEdge) {
  Plot pl;
  std::vector<std::shared_ptr<TnPlotSeries>> s;
  for (int i = 0; i < 12; ++i) s.push_back(line({0, 1}, {0, double(i)}, QString("Series %1").arg(i)));
  pl.c.setSeries(s, {});
  // Twelve entries are too many for one row, so only the first ones are drawn and the legend takes
  // the whole width it may have, the plot's less 8 px.
  pl.paint();
  EXPECT_GT(pl.c.legendEntriesDrawn(), 2);
  EXPECT_LT(pl.c.legendEntriesDrawn(), 12);
  EXPECT_EQ(pl.c.legendRect().width(), pl.c.plotRect.width() - 8);
  for (const Text& t : pl.texts)
    if (t.text.startsWith("Series")) {
      // A label may therefore start no further right than 26 px before the plot's right edge.
      EXPECT_LE(t.at.x() - 14, pl.c.plotRect.right() - 40);
    }
}

TEST(PlotLayers, ThrowingCallbacksFallBack) {
  Plot pl;
  // All three callbacks throw, and an exception that left the paint would end the test. A failing
  // x format gives a dash, and failing extra rows are left out.
  auto bars = std::make_shared<TnPlotBars>(
      std::vector<double>{0, 1}, std::vector<double>{1, 2}, "B", 0.8,
      TnPlotBars::Options{.colorAt = [](int, double) -> QColor { throw std::runtime_error("colour"); }});
  pl.c.xFormat = [](double) -> QString { throw std::runtime_error("format"); };
  pl.c.rowsAt = [](double, std::optional<double>) -> std::vector<TnPlotRow> { throw std::runtime_error("rows"); };
  pl.c.setSeries({bars}, {});
  pl.c.layout({600, 300});
  pl.c.hover({300, 100});
  pl.paint();
  EXPECT_FALSE(pl.find("—").empty());
  EXPECT_EQ(pl.c.tooltipRows().size(), 1u);  // the series' own row only
  EXPECT_THROW(TnPlotLine({1, 2}, {1}, "x"), std::invalid_argument);
  EXPECT_THROW(TnPlotBars({1}, {1, 2}, "x", 0.5), std::invalid_argument);
  // EXPECT_THROW checks only the type, so the message is read in a catch. It gives the count of x
  // values first, then that of y values.
  try {
    TnPlotLine({1, 2, 3}, {1}, "x");
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "x and y values differ in length: 3 and 1");
  }
}

}  // namespace

namespace {

// Lines painted into an image go to a pooled thread once, where Qt fills them inline: the pixels are those
// painted on a pooled thread from the start (where nothing is handed on), and a failure reaches the caller.
TEST(PlotPooledPaint, SamePixelsAsInlineAndFailuresComeBack) {
  tnt::prepareDesignSystem();
  std::vector<double> xs, a, b;
  for (int i = 0; i < 400; ++i) {
    xs.push_back(i);
    a.push_back(std::sin(i / 9.0) * 40);
    b.push_back(std::cos(i / 13.0) * 30);
  }
  TnPlotController c;
  // The three series take different drawing paths: a filled area, a dashed line and dots without a
  // line.
  c.setSeries({line(xs, a, "A", {.area = true}), line(xs, b, "B", {.dashed = true}),
               line(xs, a, "C", {.dotsOnly = true})},
              {});
  const QSizeF size(900, 400);
  auto paint = [&] {
    QImage img = tnChartImage(size, 1);
    QPainter p(&img);
    c.paintBase(p, size, dark(), 1);
    return img;
  };
  const QImage here = paint();
  QImage inPool;
  // The task refers to locals, so the wait below is needed before inPool is read and before they
  // go out of scope. It also keeps the controller on one thread at a time.
  QThreadPool::globalInstance()->start([&] { inPool = paint(); });
  QThreadPool::globalInstance()->waitForDone();
  // inPool starts as a null image, so this stops the test if the task delivered nothing.
  ASSERT_FALSE(inPool.isNull());
  EXPECT_TRUE(here == inPool);

  QImage img = tnChartImage(size, 1);
  QPainter p(&img);
  QThread* ranOn = nullptr;
  // The call returns only after the function has run, which is why ranOn can be read on the next
  // line without further waiting.
  tn::detail::pooledPaint(p, [&] { ranOn = QThread::currentThread(); });
  EXPECT_TRUE(QThreadPool::globalInstance()->contains(ranOn));
  // An exception escaping a pool thread would end the program, so it is carried back and thrown
  // again in the caller.
  EXPECT_THROW(tn::detail::pooledPaint(p, [] { throw std::runtime_error("out of memory"); }), std::runtime_error);
  RecordingDevice dev(QSize(100, 100), 1);
  QPainter q(&dev);
  tn::detail::pooledPaint(q, [&] { ranOn = QThread::currentThread(); });
  EXPECT_EQ(ranOn, QThread::currentThread()) << "only images are painted on another thread";
}

}  // namespace
