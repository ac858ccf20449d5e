// The time-series chart view: wheel, mouse, fling, touch, keys, layers, cursors, zoom claims and the two
// layers, with input delivered through a shown window and state read from the controller.
#include "tn_charts/chart_view.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "input_testing.h"
#include "pass_on_parent.h"
#include "tn_charts/render.h"
#include "tn_charts/testing/chart_data.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/page.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/zoom.h"

namespace {

using Parent = tnt::PassOnParent;

// A layer that records what it is offered and consumes what it is told to.
class Probe : public TnChartLayer {
 public:
  explicit Probe(std::vector<QString>* log, QString name) : log_(log), name_(std::move(name)) {}
  bool consumeDown = false, consumeHover = false, consumeKeys = false;
  std::optional<Qt::CursorShape> cursor;
  std::vector<TnPointerPhase> phases;
  std::vector<QString> keys;
  bool pointer(TnChartController&, const TnChartPointer& p) override {
    phases.push_back(p.phase);
    log_->push_back(name_);
    if (p.phase == TnPointerPhase::down) return consumeDown;
    if (p.phase == TnPointerPhase::hover) return consumeHover;
    return consumeDown && (p.phase == TnPointerPhase::move || p.phase == TnPointerPhase::up);
  }
  bool key(const QString& label) override {
    if (label != "Control" && label != "Shift") keys.push_back(label);
    return consumeKeys;
  }
  std::optional<Qt::CursorShape> cursorAt(TnChartController&, QPointF) override { return cursor; }
  void paint(TnChartController&, QPainter&, QSizeF) override {}

 private:
  std::vector<QString>* log_;
  QString name_;
};

struct View {
  explicit View(bool wheelZoom = false) : stage({858, 400}) {
    tn::testing::ChartData d = tn::testing::minuteBars(1000, 7);
    bars = tn::testing::loadBars(d);
    c = std::make_shared<TnChartController>(bars, TnChartController::Options{.wheelZoom = wheelZoom});
    price = &c->addPane(TnPriceScale({.topMargin = 0.08, .bottomMargin = 0.08}), "XYZ", {.id = "price", .weight = 3});
    price->add(std::make_shared<TnCandles>(bars, "XYZ"));
    auto& vol = c->addPane(TnPriceScale(TnPriceScale::Options{}), "Volume", {.id = "volume"});
    vol.add(std::make_shared<TnVolume>(bars, "Volume", 1.0));
    auto& study = c->addPane(TnPriceScale(TnPriceScale::Options{}), "Study", {.id = "study"});
    auto values = std::make_shared<TnValues>();
    std::vector<double> wave;
    for (int i = 0; i < 1000; ++i) wave.push_back(std::sin(i / 30.0));
    values->load(wave);
    study.add(std::make_shared<TnLine>(values, "Wave"));
    parent = stage.put(new Parent, {0, 0}, {858, 400});
    auto* lay = new QVBoxLayout(parent);
    lay->setContentsMargins(0, 0, 0, 0);
    chart = new TnChart(c, {.semanticLabel = "XYZ price chart"}, parent);
    lay->addWidget(chart);
    stage.start();
    chart->repaint();
  }
  TnTimeScale& ts() { return c->timeScale(); }
  double W() { return ts().width; }
  tnt::Live stage;
  std::shared_ptr<TnBars> bars;
  std::shared_ptr<TnChartController> c;
  TnChartPane* price;
  Parent* parent;
  TnChart* chart;
};

TEST(ChartView, WheelScrollsThePageZoomsOrPans) {
  View v;
  const double sp = v.ts().spacing;
  tnt::wheel(v.chart, {300, 150}, -120);  // plain vertical, wheel zoom off: the page scrolls
  EXPECT_EQ(v.parent->wheels, 1);
  EXPECT_EQ(v.ts().spacing, sp);
  tnt::wheel(v.chart, {300, 150}, 120, Qt::ControlModifier);
  EXPECT_EQ(v.parent->wheels, 1);
  EXPECT_NEAR(v.ts().spacing, sp * std::exp(50.0 / 300), 1e-9);
  const double sp2 = v.ts().spacing;
  tnt::wheel(v.chart, {300, 150}, 120, Qt::MetaModifier);
  EXPECT_GT(v.ts().spacing, sp2);
  // Horizontal wheel and Shift+wheel (vertical or horizontal) pan.
  const double r0 = v.ts().rightIndex;
  tnt::wheel(v.chart, {300, 150}, 0, {}, {}, -120);
  EXPECT_NE(v.ts().rightIndex, r0);
  const double r1 = v.ts().rightIndex;
  tnt::wheel(v.chart, {300, 150}, 120, Qt::ShiftModifier);
  EXPECT_NE(v.ts().rightIndex, r1);
  const double r2 = v.ts().rightIndex;
  tnt::wheel(v.chart, {300, 150}, 0, Qt::ShiftModifier, {}, 120);
  EXPECT_NE(v.ts().rightIndex, r2);
  EXPECT_EQ(v.parent->wheels, 1);
}

TEST(ChartView, WheelOverThePriceAxisZoomsThatPaneAndADoubleClickRefits) {
  View v(true);
  const QPointF axis(v.W() + 20, v.price->rect.center().y());
  const double span = v.price->priceScale.high - v.price->priceScale.low;
  tnt::wheel(v.chart, axis.toPoint(), 120);
  EXPECT_FALSE(v.price->priceScale.autoFit);
  EXPECT_LT(v.price->priceScale.high - v.price->priceScale.low, span);
  EXPECT_TRUE(v.c->panes()[1]->priceScale.autoFit);
  tnt::click(v.chart, axis.toPoint());
  tnt::click(v.chart, axis.toPoint());
  EXPECT_TRUE(v.price->priceScale.autoFit);
}

TEST(ChartView, DoubleClicksNeedTimeAndNearness) {
  View v;
  const double sp = v.ts().spacing;
  auto zoomed = [&] {
    v.c->zoom(2, v.W());
    EXPECT_NE(v.ts().spacing, sp);
  };
  struct Case {
    int gapMs;
    QPoint second;
    bool resets;
  };
  for (const Case& k : {Case{100, {307, 150}, false}, Case{321, {300, 150}, false}, Case{319, {305, 150}, true}}) {
    TnTestClock::advance(1000);
    zoomed();
    tnt::click(v.chart, {300, 150});
    TnTestClock::advance(k.gapMs);
    tnt::click(v.chart, k.second);
    EXPECT_EQ(v.ts().spacing == sp, k.resets) << k.gapMs << " ms, " << k.second.x();
  }
}

TEST(ChartView, DragsPanZoomAxesAndMoveSeparators) {
  View v;
  const double ri = v.ts().rightIndex, sp = v.ts().spacing;
  tnt::press(v.chart, {400, 100});
  EXPECT_EQ(v.chart->drag(), TnChart::Drag::pan);
  EXPECT_EQ(v.chart->cursor().shape(), Qt::ClosedHandCursor);
  tnt::move(v.chart, {440, 105});
  EXPECT_NEAR(v.ts().rightIndex, ri - 40 / sp, 1e-9);
  EXPECT_TRUE(v.price->priceScale.autoFit);  // within 12 px vertically: no price pan
  EXPECT_TRUE(v.c->crosshair().visible());
  tnt::move(v.chart, {440, 120});
  EXPECT_FALSE(v.price->priceScale.autoFit);
  tnt::release(v.chart, {440, 120});
  EXPECT_EQ(v.chart->drag(), TnChart::Drag::none);
  v.c->reset();

  // Time axis: exp(dx / 160) about the right edge.
  TnTestClock::advance(1000);
  const double sp0 = v.ts().spacing;
  tnt::press(v.chart, {300, 390});
  EXPECT_EQ(v.chart->cursor().shape(), Qt::SizeHorCursor);
  tnt::move(v.chart, {340, 390});
  EXPECT_NEAR(v.ts().spacing, sp0 * std::exp(40.0 / 160), 1e-9);
  tnt::release(v.chart, {340, 390});

  // Price axis: exp(dy / −120) about the middle; dragging up stretches.
  TnTestClock::advance(1000);
  const QPoint axis(static_cast<int>(v.W()) + 20, static_cast<int>(v.price->rect.center().y()));
  v.chart->repaint();
  const double span = v.price->priceScale.high - v.price->priceScale.low;
  tnt::press(v.chart, axis);
  EXPECT_EQ(v.chart->cursor().shape(), Qt::SizeVerCursor);
  tnt::move(v.chart, axis - QPoint(0, 30));
  EXPECT_NEAR(v.price->priceScale.high - v.price->priceScale.low, span / std::exp(30.0 / 120), 1e-6 * span);
  tnt::release(v.chart, axis - QPoint(0, 30));

  // The separator above the second pane.
  TnTestClock::advance(1000);
  const int sepY = static_cast<int>(v.c->panes()[1]->rect.top());
  const double above = v.price->rect.height();
  tnt::move(v.chart, {300, sepY + 2});
  EXPECT_EQ(v.chart->cursor().shape(), Qt::SplitVCursor);
  tnt::press(v.chart, {300, sepY + 2});
  EXPECT_EQ(v.chart->drag(), TnChart::Drag::separator);
  tnt::move(v.chart, {300, sepY - 18});
  v.chart->repaint();
  EXPECT_LT(v.price->rect.height(), above);
  tnt::release(v.chart, {300, sepY - 18});

  // Right-button presses do nothing.
  const double r = v.ts().rightIndex;
  tnt::press(v.chart, {400, 100}, Qt::RightButton);
  tnt::move(v.chart, {480, 100});
  tnt::release(v.chart, {480, 100}, Qt::RightButton);
  EXPECT_EQ(v.ts().rightIndex, r);
  EXPECT_EQ(v.chart->drag(), TnChart::Drag::none);
}

TEST(ChartView, AReleasedDragFlingsAndSlowsDown) {
  View v;
  v.c->zoom(4, v.W() / 2);
  v.c->pan(-300);  // room on both sides
  tnt::press(v.chart, {200, 100});
  for (int i = 1; i <= 10; ++i) {
    TnTestClock::advance(16);
    tnt::move(v.chart, {200 + 16 * i, 100});
  }
  tnt::release(v.chart, {360, 100});
  QCoreApplication::processEvents();  // Qt registers a started animation on the next turn of the event loop
  // Samples of the last 80 ms: 6 steps over 80 ms, the first one's dx left out: 5 × 16 px / 0.08 s.
  EXPECT_NEAR(v.chart->velocity(), 1000, 1e-9);
  ASSERT_TRUE(v.chart->flinging());
  // It keeps panning to earlier bars and stops once v < 8 px/s: 1000 × 0.04^t = 8 at t ≈ 1.5 s.
  const double r0 = v.ts().rightIndex;
  TnTestClock::advance(1400);
  EXPECT_TRUE(v.chart->flinging());
  EXPECT_LT(v.ts().rightIndex, r0);
  TnTestClock::advance(300);
  EXPECT_FALSE(v.chart->flinging());
  EXPECT_LT(std::fabs(v.chart->velocity()), 8);

  // A press stops a fling at once; a slow release starts none.
  tnt::press(v.chart, {200, 100});
  for (int i = 1; i <= 10; ++i) {
    TnTestClock::advance(16);
    tnt::move(v.chart, {200 + 16 * i, 100});
  }
  tnt::release(v.chart, {360, 100});
  ASSERT_TRUE(v.chart->flinging());
  tnt::press(v.chart, {300, 100});
  EXPECT_FALSE(v.chart->flinging());
  TnTestClock::advance(20);
  for (int i = 1; i <= 6; ++i) {
    TnTestClock::advance(16);
    tnt::move(v.chart, {300 + i, 100});
  }
  tnt::release(v.chart, {306, 100});
  EXPECT_FALSE(v.chart->flinging());
}

TEST(ChartView, FlingRecurrence) {
  View v;
  v.c->zoom(4, v.W() / 2);
  v.c->pan(-4000);
  tnt::press(v.chart, {200, 100});
  for (int i = 1; i <= 10; ++i) {
    TnTestClock::advance(16);
    tnt::move(v.chart, {200 + 16 * i, 100});
  }
  tnt::release(v.chart, {360, 100});
  QCoreApplication::processEvents();
  ASSERT_TRUE(v.chart->flinging());
  // The first frame counts 1/60 s; every later 16 ms frame pans v × 0.016 px and multiplies v by 0.04^0.016.
  {
    const double r0 = v.ts().rightIndex, sp = v.ts().spacing;
    TnTestClock::advance(16);
    EXPECT_NEAR((r0 - v.ts().rightIndex) * sp, 1000.0 / 60, 1e-6);
    EXPECT_NEAR(v.chart->velocity(), 1000 * std::pow(0.04, 1.0 / 60), 1e-9);
  }
  for (int f = 0; f < 6; ++f) {
    const double vel = v.chart->velocity(), r0 = v.ts().rightIndex, sp = v.ts().spacing;
    TnTestClock::advance(16);
    EXPECT_NEAR((r0 - v.ts().rightIndex) * sp, vel * 0.016, 1e-6);
    EXPECT_NEAR(v.chart->velocity(), vel * std::pow(0.04, 0.016), 1e-9);
  }
  // The frame after v falls below 8 px/s stops it, about 1.5 s after the release.
  int frames = 7;
  double vel = v.chart->velocity();
  int more = 0;
  for (; vel >= 8; ++more) vel *= std::pow(0.04, 0.016);
  frames += more;
  TnTestClock::advance(16 * more);
  EXPECT_TRUE(v.chart->flinging());
  EXPECT_NEAR(v.chart->velocity(), vel, 1e-6);
  const double r = v.ts().rightIndex;
  TnTestClock::advance(16);
  EXPECT_FALSE(v.chart->flinging());
  EXPECT_EQ(v.ts().rightIndex, r) << "the stopping frame pans no more";
  EXPECT_NEAR((frames + 1) * 0.016, 1.5, 0.03);
}

TEST(ChartView, ATouchpadScrollSequenceFlingsAtItsEnd) {
  View v;
  v.c->zoom(4, v.W() / 2);
  v.c->pan(300);  // room on both sides
  const auto* pad = tnt::trackpad();
  const double r0 = v.ts().rightIndex;
  tnt::wheel(v.chart, {300, 150}, 0, {}, QPoint(16, 0), 0, Qt::ScrollBegin, pad);
  for (int i = 0; i < 10; ++i) {
    TnTestClock::advance(16);
    tnt::wheel(v.chart, {300, 150}, 0, {}, QPoint(16, 0), 0, Qt::ScrollUpdate, pad);
  }
  EXPECT_LT(v.ts().rightIndex, r0);  // content follows the fingers: earlier bars
  EXPECT_FALSE(v.chart->flinging());  // no fling while the fingers move
  tnt::wheel(v.chart, {300, 150}, 0, {}, QPoint(0, 0), 0, Qt::ScrollEnd, pad);
  QCoreApplication::processEvents();
  EXPECT_NEAR(v.chart->velocity(), 1000, 1e-9);
  EXPECT_TRUE(v.chart->flinging());
  EXPECT_EQ(v.parent->wheels, 0);
  tnt::wheel(v.chart, {300, 150}, 0, {}, QPoint(16, 0), 0, Qt::ScrollMomentum, pad);  // the platform's own: ignored
  EXPECT_NEAR(v.chart->velocity(), 1000, 1e-9);
  EXPECT_EQ(v.parent->wheels, 0);
}

TEST(ChartView, TouchLongPressTapsAndPinch) {
  TnZoomClaims::resetForTests();
  View v;
  QPointingDevice* touch = QTest::createTouchDevice();
  const auto id = touch->systemId();
  // Held 380 ms within 8 px: the crosshair, then dragged.
  QTest::touchEvent(v.chart, touch).press(0, {300, 150});
  EXPECT_TRUE(TnZoomClaims::has({id, 0}));
  QTest::touchEvent(v.chart, touch).move(0, {303, 152});
  TnTestClock::advance(380);
  EXPECT_EQ(v.chart->drag(), TnChart::Drag::crosshair);
  EXPECT_TRUE(v.c->crosshair().visible());
  const int64_t at = v.c->crosshair().index;
  QTest::touchEvent(v.chart, touch).move(0, {400, 152});
  EXPECT_GT(v.c->crosshair().index, at);
  QTest::touchEvent(v.chart, touch).release(0, {400, 152});
  EXPECT_FALSE(TnZoomClaims::has({id, 0}));
  EXPECT_TRUE(v.c->crosshair().visible());  // stays until a tap

  // 379 ms: no crosshair; a finger that moved 9 px first pans.
  TnTestClock::advance(1000);
  v.c->clearCrosshair();
  QTest::touchEvent(v.chart, touch).press(0, {300, 150});
  TnTestClock::advance(379);
  EXPECT_EQ(v.chart->drag(), TnChart::Drag::pan);
  QTest::touchEvent(v.chart, touch).release(0, {300, 150});
  TnTestClock::advance(1000);
  const double ri = v.ts().rightIndex;
  QTest::touchEvent(v.chart, touch).press(0, {300, 150});
  QTest::touchEvent(v.chart, touch).move(0, {309, 150});
  TnTestClock::advance(400);
  EXPECT_EQ(v.chart->drag(), TnChart::Drag::pan);
  EXPECT_NE(v.ts().rightIndex, ri);
  QTest::touchEvent(v.chart, touch).release(0, {309, 150});

  // A tap clears the crosshair; two taps within 320 ms and 24 px reset.
  TnTestClock::advance(1000);
  v.c->stepCrosshair(0);
  QTest::touchEvent(v.chart, touch).press(0, {300, 150});
  QTest::touchEvent(v.chart, touch).release(0, {300, 150});
  EXPECT_FALSE(v.c->crosshair().visible());
  v.c->zoom(2, v.W());
  const double zoomed = v.ts().spacing;
  TnTestClock::advance(200);
  QTest::touchEvent(v.chart, touch).press(0, {320, 150});
  QTest::touchEvent(v.chart, touch).release(0, {320, 150});
  EXPECT_NE(v.ts().spacing, zoomed);

  // A pinch keeps the bar under the midpoint; a third finger only joins.
  TnTestClock::advance(1000);
  const double mid = 350;
  const double barUnder = v.ts().rightIndex - (v.W() - mid) / v.ts().spacing;
  const double sp = v.ts().spacing;
  QTest::touchEvent(v.chart, touch).press(0, {300, 150}).press(1, {400, 150});
  QTest::touchEvent(v.chart, touch).stationary(0).stationary(1).press(2, {600, 300});
  QTest::touchEvent(v.chart, touch).move(0, {250, 150}).move(1, {450, 150}).stationary(2);
  EXPECT_NEAR(v.ts().spacing, sp * 201 / 101, 1e-9);
  EXPECT_NEAR(v.ts().rightIndex - (v.W() - mid) / v.ts().spacing, barUnder, 1e-9);
  QTest::touchEvent(v.chart, touch).move(0, {349, 150}).move(1, {351, 150}).stationary(2);
  EXPECT_GE(v.ts().spacing, 0.0001);
  QTest::touchEvent(v.chart, touch).release(0, {349, 150}).release(1, {351, 150}).release(2, {600, 300});
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(TnZoomClaims::has({id, i}));

  // Hidden mid-touch: no claim is left.
  QTest::touchEvent(v.chart, touch).press(5, {300, 150});
  EXPECT_TRUE(TnZoomClaims::has({id, 5}));
  v.chart->hide();
  EXPECT_FALSE(TnZoomClaims::has({id, 5}));
  TnZoomClaims::resetForTests();
}

TEST(ChartView, Keys) {
  View v;
  v.chart->setFocus();
  QTest::keyClick(v.chart, Qt::Key_Escape);  // no crosshair: passed on
  EXPECT_EQ(v.parent->keys, 1);
  QTest::keyClick(v.chart, Qt::Key_Left);
  const int64_t at = v.c->crosshair().index;
  EXPECT_TRUE(v.c->crosshair().keyboard);
  QTest::keyClick(v.chart, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(v.c->crosshair().index, at - 10);
  QTest::keyClick(v.chart, Qt::Key_Right);
  EXPECT_EQ(v.c->crosshair().index, at - 9);
  const double sp = v.ts().spacing;
  QTest::keyClick(v.chart, Qt::Key_Up);
  EXPECT_NEAR(v.ts().spacing, sp * 1.25, 1e-9);
  QTest::keyClick(v.chart, Qt::Key_Minus);
  EXPECT_NEAR(v.ts().spacing, sp, 1e-9);
  QTest::keyClick(v.chart, Qt::Key_Plus);
  EXPECT_NEAR(v.ts().spacing, sp * 1.25, 1e-9);
  const double ri = v.ts().rightIndex;
  QTest::keyClick(v.chart, Qt::Key_PageUp);
  EXPECT_NEAR(v.ts().rightIndex, ri - 0.9 * v.W() / v.ts().spacing, 1e-6);
  QTest::keyClick(v.chart, Qt::Key_Home);
  QTest::keyClick(v.chart, Qt::Key_End);
  EXPECT_TRUE(v.ts().followLatest);
  QTest::keyClick(v.chart, Qt::Key_L);
  EXPECT_EQ(v.price->priceScale.mode, TnScaleMode::log);
  QTest::keyClick(v.chart, Qt::Key_L);
  EXPECT_EQ(v.price->priceScale.mode, TnScaleMode::linear);
  QTest::keyClick(v.chart, Qt::Key_0);
  EXPECT_NEAR(v.ts().spacing, sp, 1e-9);
  QTest::keyClick(v.chart, Qt::Key_Escape);
  EXPECT_FALSE(v.c->crosshair().visible());
  const int before = v.parent->keys;
  QTest::keyClick(v.chart, Qt::Key_Left, Qt::ControlModifier);
  QTest::keyClick(v.chart, Qt::Key_Q);
  EXPECT_EQ(v.parent->keys, before + 2);
  EXPECT_FALSE(v.c->crosshair().visible());
}

// Every zoom and pan row of the key table, keypad keys included, from a fresh view each time.
TEST(ChartView, EveryZoomAndPanKey) {
  View v;
  v.chart->setFocus();
  const double sp0 = v.ts().spacing;
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    double zoom;    // spacing factor
    double plots;   // rightIndex change in plot widths (negative: earlier bars)
  };
  for (const Case& k : {Case{Qt::Key_Up, {}, 1.25, 0}, Case{Qt::Key_Equal, {}, 1.25, 0}, Case{Qt::Key_Plus, {}, 1.25, 0},
                        Case{Qt::Key_Plus, Qt::KeypadModifier, 1.25, 0}, Case{Qt::Key_Down, {}, 0.8, 0},
                        Case{Qt::Key_Minus, {}, 0.8, 0}, Case{Qt::Key_Minus, Qt::KeypadModifier, 0.8, 0},
                        Case{Qt::Key_PageUp, {}, 1, -0.9}, Case{Qt::Key_PageDown, {}, 1, 0.9}}) {
    SCOPED_TRACE(QKeySequence(k.key).toString().toStdString());
    v.c->reset();
    v.c->pan(2 * v.W());  // room on both sides for the pages
    const double sp = v.ts().spacing, ri = v.ts().rightIndex;
    const int passed = v.parent->keys;
    QTest::keyClick(v.chart, k.key, k.mods);
    EXPECT_NEAR(v.ts().spacing, sp * k.zoom, 1e-9);
    if (k.zoom == 1) {
      EXPECT_NEAR(v.ts().rightIndex - ri, k.plots * v.W() / sp, 1e-6);
    }
    EXPECT_EQ(v.parent->keys, passed) << "handled keys are not passed on";
  }
  // Home goes to the first bars, End back to the latest; keypad 0 resets like 0.
  v.c->reset();
  QTest::keyClick(v.chart, Qt::Key_Home);
  EXPECT_FALSE(v.ts().followLatest);
  EXPECT_LT(v.ts().rightIndex, 999 - v.W() / v.ts().spacing);
  QTest::keyClick(v.chart, Qt::Key_End);
  EXPECT_TRUE(v.ts().followLatest);
  v.c->zoom(3, v.W());
  QTest::keyClick(v.chart, Qt::Key_0, Qt::KeypadModifier);
  EXPECT_NEAR(v.ts().spacing, sp0, 1e-9);
  // Meta combinations and keys the chart has no use for reach the parent, like Ctrl ones.
  const int before = v.parent->keys;
  const double sp = v.ts().spacing;
  QTest::keyClick(v.chart, Qt::Key_Up, Qt::MetaModifier);
  QTest::keyClick(v.chart, Qt::Key_F5);
  EXPECT_EQ(v.parent->keys, before + 2);
  EXPECT_EQ(v.ts().spacing, sp);
}

TEST(ChartView, LayersComeFirst) {
  View v;
  std::vector<QString> log;
  auto low = std::make_shared<Probe>(&log, "low"), top = std::make_shared<Probe>(&log, "top");
  v.c->addLayer(low);
  v.c->addLayer(top);
  tnt::move(v.chart, {300, 150});
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "top");
  EXPECT_EQ(log.back(), "low");
  // A consumed press gets the moves and the release; the chart neither pans nor moves its crosshair.
  TnTestClock::advance(1000);
  low->consumeDown = true;
  v.c->clearCrosshair();
  const double ri = v.ts().rightIndex;
  log.clear();
  tnt::press(v.chart, {300, 150});
  tnt::move(v.chart, {350, 150});
  tnt::release(v.chart, {350, 150});
  EXPECT_EQ(v.ts().rightIndex, ri);
  EXPECT_FALSE(v.c->crosshair().visible());
  EXPECT_EQ(low->phases.back(), TnPointerPhase::up);
  EXPECT_EQ(std::count(low->phases.begin(), low->phases.end(), TnPointerPhase::move), 1);
  // A consumed hover repaints both layers and leaves the crosshair alone.
  top->consumeHover = true;
  v.chart->repaint();
  const int64_t base = v.chart->basePaints();
  tnt::move(v.chart, {320, 150});
  v.chart->repaint();
  EXPECT_EQ(v.chart->basePaints(), base + 1);
  EXPECT_FALSE(v.c->crosshair().visible());
  // Cursor answers win over the regions.
  top->cursor = Qt::PointingHandCursor;
  tnt::move(v.chart, {static_cast<int>(v.W()) + 10, 100});
  EXPECT_EQ(v.chart->cursor().shape(), Qt::PointingHandCursor);
  // Key labels as written, Ctrl combinations included.
  v.chart->setFocus();
  for (Qt::Key k : {Qt::Key_Escape, Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_L}) QTest::keyClick(v.chart, k);
  QTest::keyClick(v.chart, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(top->keys, (std::vector<QString>{"Escape", "Delete", "Backspace", "L", "Z"}));
  top->consumeKeys = true;
  QTest::keyClick(v.chart, Qt::Key_L);
  EXPECT_EQ(v.price->priceScale.mode, TnScaleMode::log);  // handled by the layer, not the chart (still log)
  EXPECT_EQ(low->keys.size(), 5u);
}

TEST(ChartView, NativePinchClaimsAndBadValues) {
  TnZoomClaims::resetForTests();
  View v;
  const TnZoomClaims::Key pad{tnt::trackpad()->systemId(), -1};
  const double sp = v.ts().spacing;
  EXPECT_TRUE(tnt::gesture(v.chart, Qt::BeginNativeGesture, 0, {300, 150}));
  EXPECT_TRUE(TnZoomClaims::has(pad));
  tnt::gesture(v.chart, Qt::ZoomNativeGesture, -1, {300, 150});
  tnt::gesture(v.chart, Qt::ZoomNativeGesture, std::nan(""), {300, 150});
  EXPECT_EQ(v.ts().spacing, sp);
  tnt::gesture(v.chart, Qt::ZoomNativeGesture, 0.25, {300, 150});
  tnt::gesture(v.chart, Qt::ZoomNativeGesture, 0.2, {300, 150});
  EXPECT_NEAR(v.ts().spacing, sp * 1.5, 1e-9);
  tnt::gesture(v.chart, Qt::EndNativeGesture, 0, {300, 150});
  EXPECT_FALSE(TnZoomClaims::has(pad));
  // Hidden, or destroyed, mid-pinch.
  tnt::gesture(v.chart, Qt::ZoomNativeGesture, 0.1, {300, 150});
  EXPECT_TRUE(TnZoomClaims::has(pad));
  v.chart->hide();
  EXPECT_FALSE(TnZoomClaims::has(pad));
  v.chart->show();
  tnt::gesture(v.chart, Qt::BeginNativeGesture, 0, {300, 150});
  EXPECT_TRUE(TnZoomClaims::has(pad));
  delete v.chart;
  EXPECT_FALSE(TnZoomClaims::has(pad));
  TnZoomClaims::resetForTests();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST(ChartView, HoverRepaintsOnlyTheOverlay) {
  View v;
  v.chart->repaint();
  const int64_t base = v.chart->basePaints();
  const int64_t stats = v.c->stats().count;
  int painted = 0;
  std::vector<double> durations;
  v.chart->onPainted = [&](double ms) {
    ++painted;
    durations.push_back(ms);
  };
  PaintCounter events;
  v.chart->installEventFilter(&events);
  for (int i = 0; i < 100; ++i) {
    tnt::move(v.chart, {100 + 5 * i, 150});
    v.chart->repaint();
  }
  EXPECT_EQ(v.chart->basePaints(), base);
  EXPECT_EQ(v.c->stats().count, stats);
  EXPECT_GE(painted, 100);
  EXPECT_EQ(painted, events.paints) << "once per paint event, overlay-only ones included";
  EXPECT_TRUE(std::all_of(durations.begin(), durations.end(), [](double ms) { return ms >= 0 && ms < 1e4; }));
  v.chart->removeEventFilter(&events);
  v.c->pan(30);
  v.chart->repaint();
  EXPECT_EQ(v.chart->basePaints(), base + 1);
  // A 2× render makes a 2× buffer; a theme change re-renders.
  QImage img = tnChartImage({858, 400}, 2);
  v.chart->render(&img);
  EXPECT_EQ(v.chart->bufferDpr(), 2);
  EXPECT_EQ(v.chart->basePaints(), base + 2);
  TnTokens::setOverride(&v.stage, &TnTokens::lightSet());
  v.chart->repaint();
  EXPECT_EQ(v.chart->basePaints(), base + 3);
  const QString dir = QDir::current().absoluteFilePath("chart-view");
  QDir().mkpath(dir);
  tnt::move(v.chart, {500, 120});
  v.stage.shot(1).save(dir + "/chart-light.png");
}

TEST(ChartView, InsideAScaledPageTheBufferFollowsTheDeviceScale) {
  for (double ui : {1.0, 1.3}) {
    tnt::Live stage({900, 500});
    auto d = tn::testing::minuteBars(500, 3);
    auto bars = tn::testing::loadBars(d);
    auto c = std::make_shared<TnChartController>(bars);
    c->addPane(TnPriceScale({.topMargin = 0.08, .bottomMargin = 0.08}), "XYZ", {.id = "price"})
        .add(std::make_shared<TnCandles>(bars, "XYZ"));
    auto* chart = new TnChart(c, {.semanticLabel = "XYZ price chart"});
    chart->setMinimumHeight(380);
    auto* page = new TnPage({chart});
    auto* scale = new TnUiScale({.scale = ui, .child = page});
    auto* zoom = stage.put(new TnZoom({.child = scale}), {0, 0}, {900, 500});
    stage.start();
    tnt::settle(100);
    EXPECT_NEAR(tnDeviceScale(chart), ui, 1e-9);
    EXPECT_NEAR(chart->bufferDpr(), ui, 1e-9) << "UI scale " << ui;
    // Ctrl+wheel over the chart zooms the chart, not the page.
    const double sp = c->timeScale().spacing;
    tnt::wheel(chart, {300, 150}, 120, Qt::ControlModifier);
    EXPECT_GT(c->timeScale().spacing, sp);
    EXPECT_EQ(zoom->scale(), 1.0);
  }
}

TEST(ChartView, ADisposedControllerPaintsTheBackgroundAndIgnoresInput) {
  View v;
  v.c->dispose();
  tnt::wheel(v.chart, {300, 150}, 120, Qt::ControlModifier);
  EXPECT_EQ(v.parent->wheels, 1);
  v.chart->repaint();
}

}  // namespace

namespace {

// Input delivered to the window at a point in window coordinates, as the window system delivers it: Qt routes
// it to the widget there, through the scaled page's graphics view when there is one.
void windowWheel(QWindow* w, QPointF at, int dy, Qt::KeyboardModifiers m) {
  QWheelEvent e(at, w->mapToGlobal(at), {}, QPoint(0, dy), Qt::NoButton, m, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&e);
  qApp->notify(w, &e);
}
void windowGesture(QWindow* w, Qt::NativeGestureType type, double value, QPointF at) {
  QNativeGestureEvent e(type, tnt::trackpad(), 2, at, at, w->mapToGlobal(at), value, QPointF());
  QSpontaneKeyEvent::setSpontaneous(&e);
  qApp->notify(w, &e);
}

// Device rows of column x, between rows y0 and y1, that hold exactly colour c.
std::vector<int> rowsOf(const QImage& img, int x, int y0, int y1, QRgb c) {
  std::vector<int> rows;
  for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
    if ((img.pixel(x, y) & 0xffffff) == (c & 0xffffff)) rows.push_back(y);
  return rows;
}

// The page as the application shows it: a header and the chart in a TnPage, in a TnUiScale, in a TnZoom.
struct ZoomedPage {
  explicit ZoomedPage(double ui) : stage({900, 700}) {
    auto d = tn::testing::minuteBars(1000, 5);
    bars = tn::testing::loadBars(d);
    c = std::make_shared<TnChartController>(bars);
    c->addPane(TnPriceScale({.topMargin = 0.08, .bottomMargin = 0.08}), "XYZ", {.id = "price"})
        .add(std::make_shared<TnCandles>(bars, "XYZ"));
    header = new QWidget;
    header->setFixedHeight(100);
    chart = new TnChart(c, {.semanticLabel = "XYZ price chart"});
    chart->setFixedHeight(360);
    auto* page = new TnPage({header, chart});
    auto* scale = new TnUiScale({.scale = ui, .child = page, .onScale = [](double) {}});
    zoom = stage.put(new TnZoom({.child = scale}), {0, 0}, {900, 700});
    stage.start();
    tnt::settle(100);
    this->ui = ui;
  }
  // A point of a widget inside the page, in window coordinates (the page's top-left is the window's).
  QPointF at(QWidget* w, QPointF p) const { return QPointF(w->mapTo(w->window(), p.toPoint())) * ui; }
  QWindow* window() { return stage.windowHandle(); }
  void resetZoom() {
    zoom->reset();
    tnt::settle(20);
  }
  tnt::Live stage;
  double ui = 1;
  std::shared_ptr<TnBars> bars;
  std::shared_ptr<TnChartController> c;
  QWidget* header;
  TnChart* chart;
  TnZoom* zoom;
};

TEST(ChartViewZoomed, WheelAndTouchPinchZoomTheChartOverItAndThePageOutside) {
  QPointingDevice* touch = QTest::createTouchDevice();
  for (double ui : {1.0, 1.3}) {
    SCOPED_TRACE(testing::Message() << "UI scale " << ui);
    TnZoomClaims::resetForTests();
    ZoomedPage z(ui);
    const QPointF over = z.at(z.chart, {300, 150}), outside = z.at(z.header, {300, 50});

    double sp = z.c->timeScale().spacing;
    windowWheel(z.window(), over, 120, Qt::ControlModifier);
    EXPECT_NEAR(z.c->timeScale().spacing, sp * std::exp(50.0 / 300), 1e-9);
    EXPECT_EQ(z.zoom->scale(), 1.0);

    sp = z.c->timeScale().spacing;
    windowWheel(z.window(), outside, 120, Qt::ControlModifier);
    EXPECT_NEAR(z.zoom->scale(), std::exp(50.0 / 300), 1e-9);
    EXPECT_EQ(z.c->timeScale().spacing, sp);
    z.resetZoom();

    // Two fingers 100 apart spread to 200 about the same midpoint.
    auto pinch = [&](QPointF mid) {
      const QPoint a = (mid - QPointF(50, 0)).toPoint(), b = (mid + QPointF(50, 0)).toPoint();
      QTest::touchEvent(z.window(), touch).press(0, a).press(1, b);
      QTest::touchEvent(z.window(), touch).move(0, a - QPoint(50, 0)).move(1, b + QPoint(50, 0));
      QTest::touchEvent(z.window(), touch).release(0, a - QPoint(50, 0)).release(1, b + QPoint(50, 0));
      tnt::settle(10);
    };
    TnTestClock::advance(1000);
    sp = z.c->timeScale().spacing;
    pinch(over);
    // The chart measures the fingers in its own coordinates: 100 and 200 window pixels are 100/ui and 200/ui.
    EXPECT_NEAR(z.c->timeScale().spacing, sp * (200 / ui + 1) / (100 / ui + 1), 1e-9);
    EXPECT_EQ(z.zoom->scale(), 1.0);
    EXPECT_FALSE(z.chart->holdsClaims());

    TnTestClock::advance(1000);
    sp = z.c->timeScale().spacing;
    pinch(outside);
    EXPECT_NEAR(z.zoom->scale(), 2.0, 1e-9);  // the same fingers spread twice as far, whatever the UI scale
    EXPECT_EQ(z.c->timeScale().spacing, sp);
    z.resetZoom();
    for (int id : {0, 1}) EXPECT_FALSE(TnZoomClaims::has({touch->systemId(), id}));
  }
  TnZoomClaims::resetForTests();
}

TEST(ChartViewZoomed, ANativePinchOverTheChartZoomsTheChartAndNotThePage) {
  for (double ui : {1.0, 1.3}) {
    SCOPED_TRACE(testing::Message() << "UI scale " << ui);
    TnZoomClaims::resetForTests();
    ZoomedPage z(ui);
    const QPointF over = z.at(z.chart, {300, 150});
    const double sp = z.c->timeScale().spacing;
    const TnTimeScale& ts = z.c->timeScale();
    const double under = ts.rightIndex - (ts.width - 300) / ts.spacing;  // the bar under the fingers
    windowGesture(z.window(), Qt::BeginNativeGesture, 0, over);
    windowGesture(z.window(), Qt::ZoomNativeGesture, 0.25, over);
    windowGesture(z.window(), Qt::EndNativeGesture, 0, over);
    const bool chartZoomed = z.c->timeScale().spacing != sp, pageZoomed = z.zoom->scale() != 1.0;
    EXPECT_TRUE(chartZoomed);
    EXPECT_FALSE(pageZoomed);
    EXPECT_NEAR(z.c->timeScale().spacing, sp * 1.25, 1e-9);
    EXPECT_NEAR(ts.xOf(under), 300, 1e-6) << "the zoom keeps the bar under the fingers in place";
    EXPECT_FALSE(TnZoomClaims::has({tnt::trackpad()->systemId(), -1}));
    EXPECT_FALSE(z.chart->holdsClaims());
  }
  TnZoomClaims::resetForTests();
}

// A hairline of the chart (the time axis's top edge) covers exactly one device row: in the scaled window, where
// the back buffer follows the UI scale, and in a 2x render of the chart alone.
TEST(ChartViewZoomed, AHairlineIsOneDeviceRow) {
  for (double ui : {1.0, 1.3}) {
    SCOPED_TRACE(testing::Message() << "UI scale " << ui);
    ZoomedPage z(ui);
    EXPECT_NEAR(z.chart->bufferDpr(), ui, 1e-9);
    const QRgb axis = TnChartTheme::of(z.chart).axisLine.rgba();
    const QImage shot = z.stage.shot(1);
    const QString dir = QDir::current().absoluteFilePath("chart-view");
    QDir().mkpath(dir);
    shot.save(dir + QStringLiteral("/zoomed-page-%1.png").arg(ui));
    EXPECT_NEAR(z.chart->bufferDpr(), ui, 1e-9) << "the window's render keeps the device scale";
    const double top = z.at(z.chart, {0, z.chart->height() - 22.0}).y();
    const int x = static_cast<int>(z.at(z.chart, {40, 0}).x());
    EXPECT_EQ(rowsOf(shot, x, static_cast<int>(top) - 6, static_cast<int>(top) + 6, axis).size(), 1u);
    if (ui == 1.0) {
      QImage twice = tnChartImage(QSizeF(z.chart->size()), 2);
      z.chart->render(&twice);
      EXPECT_EQ(z.chart->bufferDpr(), 2);
      const int y2 = 2 * (z.chart->height() - 22);
      EXPECT_EQ(rowsOf(twice, 80, y2 - 6, y2 + 6, axis), std::vector<int>{y2});
    }
  }
}

}  // namespace
