// The XY plot view: rendering through the two-layer surface, and mouse, wheel, key, touch and trackpad input
// delivered through a shown window.
#include "tn_charts/plot_view.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

#include "input_testing.h"
#include "pass_on_parent.h"
#include "tn_design_system/clock.h"

namespace {

using Parent = tnt::PassOnParent;

// Each value is computed from its index, so rounding errors do not add up along the list.
std::vector<double> range(int n, double from = 0, double step = 1) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(from + step * i);
  return v;
}

// Combines the two series types and the line's styles in one plot. The bars sit at x 0 to 7 and
// the points at every half, so there are 15 snap values from 0 to 7, with 3.5 in the middle.
TnPlotView::Props mixed() {
  std::vector<double> xs = range(8), a, b, c, d;
  for (double x : xs) {
    a.push_back(3 + std::sin(x));
    b.push_back(2 + std::cos(x) * 1.5);
    c.push_back(1 + 0.5 * x);
    d.push_back(4 - 0.3 * x);
  }
  return {.series = {std::make_shared<TnPlotBars>(xs, a, "Calls", 0.39, TnPlotBars::Options{.offset = -0.5}),
                     std::make_shared<TnPlotBars>(xs, b, "Puts", 0.39, TnPlotBars::Options{.offset = 0.5}),
                     std::make_shared<TnPlotLine>(xs, c, "Trend", TnPlotLine::Options{.dashed = true}),
                     std::make_shared<TnPlotLine>(xs, d, "Area", TnPlotLine::Options{.area = true}),
                     std::make_shared<TnPlotLine>(range(15, 0, 0.5), range(15, 1, 0.2), "Points",
                                                  TnPlotLine::Options{.dotsOnly = true})},
          .marks = {{.value = 3.5, .label = "Spot", .color = QColor(0xE0, 0xA0, 0x30), .vertical = true},
                    {.value = 4.5, .label = "Cap", .color = QColor(0xD0, 0x50, 0x50), .dashed = true}},
          .xTitle = "Strike",
          .yTitle = "Value",
          .semanticLabel = "Mixed plot"};
}

// Puts the view into a shown window inside a parent that counts what the chart does not handle.
// The layout is complete before the stage starts, and events are given time to settle, so that the
// chart has its final size when a test begins.
struct View {
  explicit View(TnPlotView::Props p = mixed(), QSize size = {700, 320}) : stage(size) {
    parent = stage.put(new Parent, {0, 0}, size);
    auto* lay = new QVBoxLayout(parent);
    // Without margins the view fills the parent, and positions in the chart match those in the
    // stage.
    lay->setContentsMargins(0, 0, 0, 0);
    v = new TnPlotView(std::move(p), parent);
    lay->addWidget(v);
    stage.start();
    tnt::settle(50);
    chart = v->chart();
  }
  TnPlotController& c() { return v->controller(); }
  QPoint at(double x, double y) { return QPointF(x, y).toPoint(); }
  tnt::Live stage;
  Parent* parent;
  TnPlotView* v;
  TnPlotChart* chart;
};

TEST(PlotView, RendersBothLayersInBothThemes) {
  for (bool darkTheme : {true, false}) {
    tnt::Live stage({700, 320}, darkTheme ? TnTokens::darkSet() : TnTokens::lightSet());
    auto* v = stage.put(new TnPlotView(mixed()), {0, 0}, {700, 320});
    stage.start();
    // Set on the controller directly, so the tooltip is in the image without any mouse event.
    v->controller().hover({330, 150});
    const QImage img = stage.shot(2);
    const QString dir = QDir::current().absoluteFilePath("plot-view");
    QDir().mkpath(dir);
    img.save(dir + (darkTheme ? "/mixed-dark.png" : "/mixed-light.png"));
    // Drawn, not blank; the buffer was made at the render's 2× scale.
    EXPECT_EQ(v->chart()->bufferDpr(), 2);
    EXPECT_NE(tnt::at(img, 20, 150), tnt::at(img, 680, 150));
    EXPECT_FALSE(v->controller().tooltipRect().isEmpty());
  }
}

TEST(PlotView, CrosshairMovesRepaintOnlyTheOverlay) {
  View w;
  // repaint paints at once, unlike update, so the base layer is in its buffer before its paints
  // are counted.
  w.chart->repaint();
  const int64_t base = w.chart->basePaints();
  int painted = 0;
  w.chart->onPainted = [&](double ms) {
    EXPECT_GE(ms, 0);
    ++painted;
  };
  for (int i = 0; i < 20; ++i) {
    tnt::move(w.chart, w.at(100 + 10 * i, 150));
    w.chart->repaint();
  }
  EXPECT_EQ(w.chart->basePaints(), base);
  // At least 20 and not exactly 20, because the window system may ask for further paints.
  EXPECT_GE(painted, 20);  // every paint event, overlay-only ones included
  w.c().zoom({300, 150}, 1.5);
  w.chart->repaint();
  // The zoom changes the scale, so the buffered base layer is out of date and has to be painted
  // once more.
  EXPECT_EQ(w.chart->basePaints(), base + 1);
}

TEST(PlotView, TapsDragsAndDoubleClicks) {
  std::vector<double> picks;
  auto p = mixed();
  p.onPick = [&](double x) { picks.push_back(x); };
  View w(p);
  const QPoint a(200, 150);
  // A 4 px drag is a tap: crosshair and pick.
  tnt::press(w.chart, a);
  tnt::move(w.chart, a + QPoint(4, 0));
  tnt::release(w.chart, a + QPoint(4, 0));
  ASSERT_EQ(picks.size(), 1u);
  // The pick reports the snapped crosshair value and not the raw value under the pointer.
  EXPECT_EQ(picks[0], *w.c().crossX);
  EXPECT_TRUE(w.c().xScale.autoFit);
  // 400 ms is longer than the double-click time of 320 ms, so the next press starts a new gesture.
  TnTestClock::advance(400);
  // A 5 px drag pans and picks nothing.
  tnt::press(w.chart, a);
  // This point is √13, about 3.6 px, from the press, so it is still a tap although the two offsets
  // add up to 5. The next move is exactly 5 px away and starts the drag.
  tnt::move(w.chart, a + QPoint(2, 3));
  EXPECT_TRUE(w.c().xScale.autoFit);
  tnt::move(w.chart, a + QPoint(5, 0));
  EXPECT_TRUE(w.chart->dragging());
  EXPECT_EQ(w.chart->cursor().shape(), Qt::ClosedHandCursor);
  tnt::release(w.chart, a + QPoint(5, 0));
  EXPECT_EQ(picks.size(), 1u);
  EXPECT_FALSE(w.c().xScale.autoFit);
  EXPECT_EQ(w.chart->cursor().shape(), Qt::CrossCursor);
  TnTestClock::advance(400);
  // Two clicks within 320 ms reset; the second does not pick.
  tnt::click(w.chart, a);
  // The first click picks at once; it does not wait to see whether a second one follows.
  EXPECT_EQ(picks.size(), 2u);
  TnTestClock::advance(300);
  // The second click counts as a double click even 100 px to the right and 50 px down. It restores
  // the automatic fitting that the drag had ended.
  tnt::click(w.chart, a + QPoint(100, 50));
  EXPECT_EQ(picks.size(), 2u);
  EXPECT_TRUE(w.c().xScale.autoFit);
  EXPECT_TRUE(w.c().yScale.autoFit);
}

TEST(PlotView, LeavingClearsOnlyAPointerCrosshair) {
  View w;
  tnt::move(w.chart, {200, 150});
  ASSERT_TRUE(w.c().crossX);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w.chart, &leave);
  EXPECT_FALSE(w.c().crossX);
  w.chart->setFocus();
  QTest::keyClick(w.chart, Qt::Key_Right);
  ASSERT_TRUE(w.c().crossX);
  // The pointer did not place this crosshair, so its leaving must not take it from someone using
  // the keyboard.
  QApplication::sendEvent(w.chart, &leave);
  EXPECT_TRUE(w.c().crossX);
}

TEST(PlotView, WheelZoomsOnlyWithCtrlOrMeta) {
  View w;
  // The first paint fits the scales; the spans read below are the reference for every zoom in this
  // test.
  w.chart->repaint();
  const auto span = [&](const TnPriceScale& s) { return s.high - s.low; };
  const double sx = span(w.c().xScale), sy = span(w.c().yScale);
  // A plain wheel turn belongs to whatever scrolls around the chart, so it reaches the parent and
  // leaves the scale alone.
  tnt::wheel(w.chart, {300, 150}, -120);
  EXPECT_EQ(w.parent->wheels, 1);
  EXPECT_EQ(span(w.c().xScale), sx);
  tnt::wheel(w.chart, {300, 150}, 120, Qt::ControlModifier);  // away from the user: zoom in by e^(50/300)
  EXPECT_EQ(w.parent->wheels, 1);
  EXPECT_NEAR(span(w.c().xScale), sx / std::exp(50.0 / 300), 1e-9);
  EXPECT_EQ(span(w.c().yScale), sy);
  // Shift moves the zoom to the y axis, and Meta works like Ctrl. The factor e^(50/300) is about
  // 1.18.
  tnt::wheel(w.chart, {300, 150}, 120, Qt::MetaModifier | Qt::ShiftModifier);
  EXPECT_NEAR(span(w.c().yScale), sy / std::exp(50.0 / 300), 1e-9);
}

TEST(PlotView, KeysStepZoomResetAndPassOn) {
  std::vector<double> picks;
  auto p = mixed();
  p.onPick = [&](double x) { picks.push_back(x); };
  View w(p);
  w.chart->setFocus();
  QTest::keyClick(w.chart, Qt::Key_Return);
  QTest::keyClick(w.chart, Qt::Key_Escape);
  EXPECT_EQ(w.parent->keys, 2);  // no crosshair: both passed on
  QTest::keyClick(w.chart, Qt::Key_Left);
  // The first arrow key places the crosshair at the middle snap value, 3.5, whichever arrow it is.
  const double mid = *w.c().crossX;
  QTest::keyClick(w.chart, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_GT(*w.c().crossX, mid);
  QTest::keyClick(w.chart, Qt::Key_Left, Qt::ShiftModifier);
  // Returning to the exact start shows that both Shift steps have the same length and neither was
  // cut at an end of the data.
  EXPECT_EQ(*w.c().crossX, mid);
  const double px = w.c().plotRect.left() + tn::detail::xp(w.c().xScale, mid);
  QTest::keyClick(w.chart, Qt::Key_Up);
  // The crosshair's value must keep its pixel through the zoom. 3.5 is also the middle of the
  // fitted range, -0.5 to 7.5 before margins.
  EXPECT_NEAR(w.c().plotRect.left() + tn::detail::xp(w.c().xScale, mid), px, 1e-9);
  const double centre = w.c().dataX(w.c().plotRect.center().x());
  QTest::keyClick(w.chart, Qt::Key_Down);
  EXPECT_NEAR(w.c().dataX(w.c().plotRect.center().x()), centre, 1e-9);
  QTest::keyClick(w.chart, Qt::Key_Return);
  // One entry only: the Return pressed before there was a crosshair picked nothing.
  EXPECT_EQ(picks, std::vector<double>{mid});
  QTest::keyClick(w.chart, Qt::Key_A, Qt::ControlModifier);
  // The chart leaves key combinations with Ctrl to the parent. The Ctrl press itself is not
  // counted, so the total rises by one.
  EXPECT_EQ(w.parent->keys, 3);
  QTest::keyClick(w.chart, Qt::Key_0);
  EXPECT_TRUE(w.c().xScale.autoFit);
  QTest::keyClick(w.chart, Qt::Key_Escape);
  EXPECT_FALSE(w.c().crossX);
  // Escape was used up by removing the crosshair, so this time the parent does not see it.
  EXPECT_EQ(w.parent->keys, 3);
}

TEST(PlotView, AnEqualRangeKeepsTheZoom) {
  auto p = mixed();
  p.xRange = std::pair{0.0, 10.0};
  View w(p);
  w.chart->repaint();
  // A given range is used as it is, without the margins that fitting adds.
  EXPECT_EQ(w.c().xScale.low, 0);
  w.c().zoom({300, 150}, 2);
  const double lo = w.c().xScale.low;
  auto q = mixed();
  q.xRange = std::pair{0.0, 10.0};
  // New props arrive with the same range by value. Applying it again would undo the user's zoom
  // each time the data is refreshed, so only a range that differs is applied.
  w.v->setProps(q);
  w.chart->repaint();
  EXPECT_EQ(w.c().xScale.low, lo);
  auto r = mixed();
  r.xRange = std::pair{0.0, 12.0};
  w.v->setProps(r);
  w.chart->repaint();
  EXPECT_EQ(w.c().xScale.high, 12);
  auto bad = mixed();
  bad.xRange = std::pair{5.0, 5.0};  // not a range: ignored
  w.v->setProps(bad);
  w.chart->repaint();
  EXPECT_EQ(w.c().xScale.high, 12);
}

TEST(PlotView, PinchesZoomTheXAxisAndGiveBackTheirClaims) {
  // Claims are shared by the whole process, so earlier tests could leave some behind.
  TnZoomClaims::resetForTests();
  View w;
  w.chart->repaint();
  const double sx = w.c().xScale.high - w.c().xScale.low, sy = w.c().yScale.high - w.c().yScale.low;
  // Two fingers moving apart: zoom in about their midpoint.
  QPointingDevice* touch = QTest::createTouchDevice();
  // The midpoint of 250 and 349. It stays the same when the fingers move to 200 and 399, so the
  // value there must not move.
  const double midValue = w.c().dataX(299.5);
  QTest::touchEvent(w.chart, touch).press(0, {250, 150}).press(1, {349, 150});
  EXPECT_TRUE(TnZoomClaims::has({touch->systemId(), 0}));
  QTest::touchEvent(w.chart, touch).move(0, {200, 150}).move(1, {399, 150});
  // The fingers go from 99 to 199 px apart, and each distance counts with 1 px added: 100 / 200
  // halves the span exactly.
  EXPECT_NEAR(w.c().xScale.high - w.c().xScale.low, sx * 100 / 200, 1e-9);
  EXPECT_NEAR(w.c().dataX(299.5), midValue, 1e-9);
  EXPECT_EQ(w.c().yScale.high - w.c().yScale.low, sy);
  QTest::touchEvent(w.chart, touch).release(0, {200, 150}).release(1, {399, 150});
  EXPECT_FALSE(TnZoomClaims::has({touch->systemId(), 0}));
  EXPECT_FALSE(TnZoomClaims::has({touch->systemId(), 1}));

  // A trackpad pinch: claimed from begin to end; bad values change nothing.
  const TnZoomClaims::Key pad{tnt::trackpad()->systemId(), -1};
  const double before = w.c().xScale.high - w.c().xScale.low;
  EXPECT_TRUE(tnt::gesture(w.chart, Qt::BeginNativeGesture, 0, {300, 150}));
  EXPECT_TRUE(TnZoomClaims::has(pad));
  // A zoom gesture's value v means a factor of 1 + v: -1 would give 0 and NaN no number at all,
  // and either would ruin the scale. The later 0.25 gives 1.25.
  tnt::gesture(w.chart, Qt::ZoomNativeGesture, -1, {300, 150});
  tnt::gesture(w.chart, Qt::ZoomNativeGesture, std::nan(""), {300, 150});
  EXPECT_EQ(w.c().xScale.high - w.c().xScale.low, before);
  tnt::gesture(w.chart, Qt::ZoomNativeGesture, 0.25, {300, 150});
  EXPECT_NEAR(w.c().xScale.high - w.c().xScale.low, before / 1.25, 1e-9);
  tnt::gesture(w.chart, Qt::EndNativeGesture, 0, {300, 150});
  EXPECT_FALSE(TnZoomClaims::has(pad));

  // Hidden mid-pinch and mid-touch: nothing stays claimed.
  tnt::gesture(w.chart, Qt::ZoomNativeGesture, 0.1, {300, 150});  // without a begin: still claimed
  QTest::touchEvent(w.chart, touch).press(3, {250, 150});
  EXPECT_TRUE(TnZoomClaims::has(pad));
  // Once hidden, the chart gets neither the end of the gesture nor the release, so hiding itself
  // has to give both claims back.
  w.v->hide();
  EXPECT_FALSE(TnZoomClaims::has(pad));
  EXPECT_FALSE(TnZoomClaims::has({touch->systemId(), 3}));
  TnZoomClaims::resetForTests();
}

}  // namespace
