// The live P&L chart applies each rebuild's sample list incrementally: appends, rewrites of the last
// sample, reloads of shorter or replaced lists, and skipped samples that are not after the last one.
#include "tn_charts_finance/live_pnl.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <cmath>

#include "input_testing.h"

namespace {

std::vector<QString> g_warnings;
void collect(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type == QtWarningMsg) g_warnings.push_back(msg);
}

std::vector<TnPnlPoint> day(int n, double t0 = 1.7e12) {
  std::vector<TnPnlPoint> v;
  for (int i = 0; i < n; ++i) v.push_back({t0 + 1000.0 * i, 1000 * std::sin(i / 20.0)});
  return v;
}

struct Live {
  explicit Live(std::vector<TnPnlPoint> pts, int decimals = 0) : stage({800, 200}), points(std::move(pts)) {
    chart = stage.put(new TnLivePnlChart({.points = points, .decimals = decimals}), {0, 0}, {800, 170});
    stage.start();
    chart->view()->repaint();
  }
  void rebuild(std::span<const TnMarker> fills = {}) { chart->setProps({.points = points, .fills = fills}); }
  int64_t bars() const { return chart->bars()->count(); }
  double spacing() const { return chart->controller().timeScale().spacing; }
  tnt::Live stage;
  std::vector<TnPnlPoint> points;
  TnLivePnlChart* chart;
};

TEST(LivePnl, RebuildsApplyTheListIncrementally) {
  Live l(day(100), 2);
  EXPECT_EQ(l.bars(), 100);
  EXPECT_EQ(l.chart->values()->length(), 100);
  EXPECT_EQ(l.chart->controller().decimals, 2);
  EXPECT_EQ(l.chart->height(), 170);

  // One more sample: one bar and one value.
  l.chart->controller().zoom(2, 400);
  const double zoomed = l.spacing();
  l.points.push_back({l.points.back().time + 1000, 42.5});
  l.rebuild();
  EXPECT_EQ(l.bars(), 101);
  EXPECT_EQ(l.chart->values()->at(100), 42.5);
  // The last value changed at the same time: in place, no reset.
  l.points.back().value = -7;
  l.rebuild();
  EXPECT_EQ(l.bars(), 101);
  EXPECT_EQ(l.chart->values()->at(100), -7);
  EXPECT_EQ(l.chart->bars()->close()[100], -7);
  EXPECT_EQ(l.spacing(), zoomed);
  // A changed middle sample is not looked at.
  l.points[50].value = 1e6;
  l.rebuild();
  EXPECT_NE(l.chart->values()->at(50), 1e6);
  // A shorter list reloads and fits every bar; so does one whose first time changed.
  l.points.resize(80);
  l.rebuild();
  EXPECT_EQ(l.bars(), 80);
  EXPECT_EQ(l.chart->values()->at(50), 1e6);
  EXPECT_NE(l.spacing(), zoomed);
  l.chart->controller().zoom(2, 400);
  l.points = day(90, 1.8e12);
  l.rebuild();
  EXPECT_EQ(l.bars(), 90);
  EXPECT_EQ(l.chart->bars()->time(0), 1.8e12);
}

TEST(LivePnl, FillsAreEmptiedAndRefilledEveryTime) {
  Live l(day(30));
  std::vector<TnMarker> fills = {{.time = l.points[5].time, .price = 10.0}, {.time = l.points[9].time, .price = 5.0}};
  l.rebuild(fills);
  EXPECT_EQ(l.chart->marks()->markers().size(), 2u);
  l.rebuild(std::span(fills).first(1));
  EXPECT_EQ(l.chart->marks()->markers().size(), 1u);
  l.rebuild();
  EXPECT_TRUE(l.chart->marks()->markers().empty());
}

TEST(LivePnl, UnusableSamplesAreSkippedWithOneWarning) {
  Live l(day(10));
  g_warnings.clear();
  const auto old = qInstallMessageHandler(collect);
  const double last = l.points.back().time;
  l.points.push_back({last - 500, 1});            // before the last bar
  l.points.push_back({std::nan(""), 2});          // not a time
  l.points.push_back({last + 1000, 3});           // fine
  l.rebuild();
  EXPECT_EQ(l.bars(), 11);
  EXPECT_EQ(l.chart->values()->at(10), 3);
  EXPECT_EQ(l.chart->skipped(), 2);
  ASSERT_FALSE(g_warnings.empty());
  EXPECT_TRUE(g_warnings[0].startsWith("Day P&L: skipped a sample at")) << g_warnings[0].toStdString();
  const size_t warned = g_warnings.size();
  const double spacing = l.spacing();
  l.chart->controller().zoom(2, 400);
  const double zoomed = l.spacing();
  l.rebuild();  // the same list: no reload, no further warning
  EXPECT_EQ(g_warnings.size(), warned);
  EXPECT_EQ(l.spacing(), zoomed);
  EXPECT_NE(zoomed, spacing);
  l.points.push_back({last + 2000, 4});
  l.rebuild();
  EXPECT_EQ(l.bars(), 12);
  qInstallMessageHandler(old);
}

TEST(LivePnl, AFirstSampleWithoutATime) {
  auto pts = day(20);
  pts[0].time = std::nan("");
  g_warnings.clear();
  const auto old = qInstallMessageHandler(collect);
  Live l(pts);
  EXPECT_EQ(l.bars(), 19);
  l.chart->controller().zoom(2, 400);
  const double zoomed = l.spacing();
  l.points.push_back({l.points.back().time + 1000, 1});
  l.rebuild();
  EXPECT_EQ(l.bars(), 20);
  EXPECT_EQ(l.spacing(), zoomed);  // appended, not reloaded
  // A shorter list reloads, keeping the samples that have times.
  l.points.resize(10);
  l.rebuild();
  EXPECT_EQ(l.bars(), 9);
  EXPECT_EQ(g_warnings.size(), 2u);  // the first skip, then a count
  qInstallMessageHandler(old);
}

TEST(LivePnl, OnlyCtrlWheelZooms) {
  QWidget* page;
  tnt::Live stage({800, 300});
  page = stage.put(new QWidget, {0, 0}, {800, 300});
  auto pts = day(200);
  auto* chart = new TnLivePnlChart({.points = pts}, page);
  chart->resize(800, 170);
  stage.start();
  chart->view()->repaint();
  const double sp = chart->controller().timeScale().spacing;
  tnt::wheel(chart->view(), {300, 80}, 120);
  EXPECT_EQ(chart->controller().timeScale().spacing, sp);
  tnt::wheel(chart->view(), {300, 80}, 120, Qt::ControlModifier);
  EXPECT_GT(chart->controller().timeScale().spacing, sp);
}

}  // namespace
