// Controller: layout, following, navigation, crosshair, separators, layers, statistics and disposal.
#include "tn_charts/controller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>

#include "tn_charts/testing/chart_data.h"
#include "ui_testing.h"

namespace {

// Times step by 60'000 from 1.7e12, so bar i sits at 1.7e12 + i * 60'000. Tests that append
// continue this grid: after minuteBars(100) the next free step is 100. These whole numbers are far
// below 2^53, so the doubles hold them exactly.
std::shared_ptr<TnBars> minuteBars(int n) {
  auto b = std::make_shared<TnBars>();
  for (int i = 0; i < n; ++i) b->put(1.7e12 + i * 60'000.0, 10, 11, 9, 10.5, 100);
  return b;
}

class Controller : public ::testing::Test {
 protected:
  // Google Test calls this before each test, so the design system is ready before a controller is
  // built.
  void SetUp() override { tnt::prepareDesignSystem(); }
};

TEST_F(Controller, FirstLayoutShowsTheInitialBars) {
  auto bars = minuteBars(1000);
  TnChartController c(bars);
  c.addPane(TnPriceScale(), "", {.id = "price"});
  c.layout(QSizeF(858, 400));
  // Of the 858 wide area, 58 go to the price axis, leaving 800 for the plot.
  EXPECT_DOUBLE_EQ(c.timeScale().width, 800);
  EXPECT_DOUBLE_EQ(c.timeScale().spacing, 800.0 / 164);
  // The last of 1000 bars has index 999; the right edge lies 4 indices past it.
  EXPECT_DOUBLE_EQ(c.timeScale().rightIndex, 1003);
}

TEST_F(Controller, PaneHeightsAndSeparators) {
  auto bars = minuteBars(10);
  TnChartController c(bars);
  auto& a = c.addPane(TnPriceScale(), "A", {.weight = 3});
  auto& b = c.addPane(TnPriceScale(), "B", {.weight = 1});
  c.layout(QSizeF(600, 400));
  // The time axis takes 22 of the 400, leaving 378. Weight 3 of 4 gives 283.5, rounded to 284, and
  // the last pane takes the remaining 94, so the heights still add up to 378.
  EXPECT_DOUBLE_EQ(a.rect.height(), 284);
  EXPECT_DOUBLE_EQ(b.rect.height(), 94);
  EXPECT_DOUBLE_EQ(a.priceScale.height, 284);
  EXPECT_DOUBLE_EQ(b.plotRect.width(), 542);
  // Zero total weight: all but the last get 0.
  TnChartController z(bars);
  auto& z1 = z.addPane(TnPriceScale(), "", {.weight = 0});
  auto& z2 = z.addPane(TnPriceScale(), "", {.weight = 0});
  z.layout(QSizeF(600, 400));
  EXPECT_EQ(z1.rect.height(), 0);
  EXPECT_EQ(z2.rect.height(), 378);
  // Both calls throw on c itself, which the drags further down still use with its 3:1 split.
  EXPECT_THROW(c.addPane(TnPriceScale(), "", {.weight = -1}), std::invalid_argument);
  EXPECT_THROW(c.addPane(TnPriceScale(), "", {.minHeight = NAN}), std::invalid_argument);

  TnChartController three(bars);
  // These weights add up to 378, the height left for panes, so each weight is also a height in
  // pixels and the tops fall at 0, 284 and 330.
  three.addPane(TnPriceScale(), "", {.weight = 284});
  three.addPane(TnPriceScale(), "", {.weight = 46});
  three.addPane(TnPriceScale(), "", {.weight = 48});
  three.layout(QSizeF(600, 400));
  EXPECT_EQ(three.panes()[1]->rect.top(), 284);
  EXPECT_EQ(three.panes()[2]->rect.top(), 330);
  // A separator is named by the index of the pane below it. 287 is within reach of the boundary at
  // 284, while 300 is 16 away from it and 30 from the next. The top edge at 0 separates nothing.
  EXPECT_EQ(three.separatorAt(287), 1);
  EXPECT_EQ(three.separatorAt(300), -1);
  EXPECT_EQ(three.separatorAt(0), -1);
  // A drag that leaves the upper pane below its minimum height does nothing; a legal one keeps the sum.
  TnChartPane& upper = *c.panes()[0];
  const double w = upper.weight + c.panes()[1]->weight;
  // This would shrink the upper pane from 284 to 40.
  c.dragSeparator(1, -(284 - 40));
  EXPECT_DOUBLE_EQ(upper.rect.height(), 284);
  c.dragSeparator(1, -20);
  EXPECT_DOUBLE_EQ(upper.rect.height(), 264);
  EXPECT_DOUBLE_EQ(upper.weight + c.panes()[1]->weight, w);
  EXPECT_EQ(c.paneById(u"nope"), nullptr);
  TnChartController dup(bars);
  auto& d1 = dup.addPane(TnPriceScale(), "", {.id = "price"});
  dup.addPane(TnPriceScale(), "", {.id = "price"});
  // With a repeated id, the lookup returns the pane added first.
  EXPECT_EQ(dup.paneById(u"price"), &d1);
  dup.movePane(d1, 1);
  // The reference d1 stays valid after the move because the list holds pointers to panes, and only
  // their order changes.
  EXPECT_EQ(dup.panes()[1].get(), &d1);
}

TEST_F(Controller, FollowingAndNavigation) {
  auto bars = minuteBars(100);
  TnChartController c(bars);
  c.addPane(TnPriceScale(), "");
  c.layout(QSizeF(858, 400));
  bars->put(1.7e12 + 100 * 60'000.0, 1, 1, 1, 1);
  EXPECT_DOUBLE_EQ(c.timeScale().rightIndex, 100 + 4);
  // A pan of 0.6 of a bar is enough to stop following, so the next append leaves the right edge
  // where it is.
  c.pan(c.timeScale().spacing * 0.6);
  EXPECT_FALSE(c.timeScale().followLatest);
  const double ri = c.timeScale().rightIndex;
  bars->put(1.7e12 + 101 * 60'000.0, 1, 1, 1, 1);
  EXPECT_DOUBLE_EQ(c.timeScale().rightIndex, ri);
  c.goLatest();
  EXPECT_TRUE(c.timeScale().followLatest);
  // Non-finite or negative input must be ignored; a pan that took effect could switch following
  // off again.
  c.zoom(NAN, 100);
  c.zoom(-2, 100);
  c.pan(INFINITY);
  EXPECT_TRUE(c.timeScale().followLatest);
  // The spies start here so that repaints from the earlier pans and appends are not counted.
  // Moving the crosshair should redraw the overlay alone.
  QSignalSpy base(&c, &TnChartController::baseRepaint), overlay(&c, &TnChartController::overlayRepaint);
  c.setCrosshair(QPointF(400, 100));
  EXPECT_EQ(base.count(), 0);
  EXPECT_EQ(overlay.count(), 1);
  EXPECT_EQ(c.crosshair().pane, 0);
  // Panes end at 378, so y = 390 belongs to no pane, yet the crosshair stays visible with pane -1.
  // At x = 820, past the 800 wide plot, it is hidden.
  c.setCrosshair(QPointF(400, 390));  // the time-axis strip
  EXPECT_TRUE(c.crosshair().visible());
  EXPECT_EQ(c.crosshair().pane, -1);
  c.setCrosshair(QPointF(820, 100));  // the price axis
  EXPECT_FALSE(c.crosshair().visible());
  // The temporary controller has no panes when the scale mode is set.
  EXPECT_THROW(TnChartController(bars).setScaleMode(TnScaleMode::log), std::logic_error);
}

TEST_F(Controller, KeyboardCrosshairFollowsAppendedBars) {
  auto bars = minuteBars(50);
  TnChartController c(bars);
  c.addPane(TnPriceScale(), "");
  c.layout(QSizeF(858, 400));
  // With no crosshair yet, the first step lands on the last visible bar, whatever the step size. A
  // keyboard crosshair has no pointer height, so y is NaN.
  c.stepCrosshair(1);
  EXPECT_EQ(c.crosshair().index, c.timeScale().visible(50).last);
  EXPECT_TRUE(std::isnan(c.crosshair().y));
  EXPECT_TRUE(c.crosshair().keyboard);
  // The step is clamped to the last bar, index 49 of 50. Resting there, the keyboard crosshair
  // moves along when a bar is appended; one set by position keeps its index.
  c.stepCrosshair(100);
  EXPECT_EQ(c.crosshair().index, 49);
  bars->put(1.7e12 + 50 * 60'000.0, 1, 1, 1, 1);
  EXPECT_EQ(c.crosshair().index, 50);
  c.setCrosshair(QPointF(400, 50));
  const int64_t at = c.crosshair().index;
  bars->put(1.7e12 + 51 * 60'000.0, 1, 1, 1, 1);
  EXPECT_EQ(c.crosshair().index, at);
}

TEST_F(Controller, StatisticsPercentiles) {
  TnChartStats s;
  EXPECT_EQ(s.percentile(0.5), 0);
  for (int i = 1; i <= 10; ++i) s.add(i);
  EXPECT_EQ(s.percentile(0.95), 10);
  // NaN yields the smallest sample, and fractions outside 0 to 1 are clamped to the nearer end.
  EXPECT_EQ(s.percentile(NAN), 1);
  EXPECT_EQ(s.percentile(7), 10);
  EXPECT_EQ(s.percentile(-1), 1);
  for (int i = 11; i <= 300; ++i) s.add(i);
  // After 300 samples the window holds 61 to 300.
  EXPECT_EQ(s.percentile(0), 61);  // only the last 240 count
  s.reset();
  EXPECT_EQ(s.count, 0);
  // Reset stores the current buffer growth counter as the new baseline.
  EXPECT_EQ(s.growthsAtReset, tn::bufferGrowths());
}

// Counts attach and detach calls without guarding against repeats, so a double detach shows up as
// 2.
class CountingLayer : public TnChartLayer {
 public:
  int attached = 0, detached = 0;
  void paint(TnChartController&, QPainter&, QSizeF) override {}
  void attach(TnChartController&) override { ++attached; }
  void detach() override { ++detached; }
};

TEST_F(Controller, DisposeReleasesEveryListener) {
  auto bars = minuteBars(20);
  auto vals = std::make_shared<TnValues>();
  vals->set(19, 1);
  // Baselines are taken before the controller exists, so any listener left behind by it or its
  // series shows as a difference.
  const size_t barsBefore = bars->listenerCount(), valsBefore = vals->listenerCount();
  auto layer = std::make_shared<CountingLayer>();
  {
    TnChartController c(bars);
    auto& p = c.addPane(TnPriceScale(), "");
    auto candles = p.add(std::make_shared<TnCandles>(bars, "XYZ"));
    p.add(std::make_shared<TnLine>(vals, "L"));
    // Color slots follow the order in which series were added to the pane.
    EXPECT_EQ(candles->colorSlot, 0);
    EXPECT_EQ(p.series[1]->colorSlot, 1);
    c.addLayer(layer);
    EXPECT_EQ(layer->attached, 1);
    EXPECT_GT(bars->listenerCount(), barsBefore);
    p.remove(candles);
    p.remove(candles);  // not there: nothing
    c.dispose();
    EXPECT_TRUE(c.isDisposed());
    EXPECT_EQ(bars->listenerCount(), barsBefore);
    EXPECT_EQ(vals->listenerCount(), valsBefore);
    EXPECT_EQ(layer->detached, 1);
    // Calls after disposal must be harmless, and a second dispose must not detach the layer again.
    c.pan(10);
    c.dispose();
  }
  // The test shares ownership of the layer, so it can check after the scope that the controller's
  // destructor did not detach it a second time.
  EXPECT_EQ(layer->detached, 1);
}

}  // namespace
