// Interactive chart views at their frame: a TnChart pan/zoom frame (base re-render, blit, overlay) and a
// crosshair frame (blit and overlay) over 10^3 … 10^7 one-minute bars (candles alone, and candles with volume
// and the bid/ask band), the hover event alone, the XY plot's
// base paint per plot kind and its overlay, and the live P&L chart's rebuild. 600 frames per case; p50/p95 in µs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>
#include <map>
#include <memory>

#include "support/samples.h"
#include "tn_charts/chart_view.h"
#include "tn_charts/render.h"
#include "tn_charts/testing/chart_data.h"
#include "tn_charts_finance/live_pnl.h"
#include "tn_charts_finance/options_charts.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/tokens.h"

namespace {

// Each registration below passes this to Iterations, and LivePnl_setProps also reserves by it, so
// the two must stay the same number.
constexpr int kFrames = 600;

// One set of one-minute bars with bid and ask quotes per size, kept for the whole run.
struct BarSet {
  std::shared_ptr<TnBars> bars;
  std::shared_ptr<TnValues> bid, ask;
};
// operator[] adds an empty entry on the first request for a size, and the null bars pointer then
// triggers the load; later rigs of that size share the same data. The returned reference stays
// valid when other sizes are added, because std::map never moves its nodes.
const BarSet& barSet(int64_t n) {
  static std::map<int64_t, BarSet> sets;
  BarSet& b = sets[n];
  if (!b.bars) {
    auto d = tn::testing::minuteBars(n, 42, true);
    b.bars = tn::testing::loadBars(d);
    b.bid = tn::testing::values(d.bid);
    b.ask = tn::testing::values(d.ask);
  }
  return b;
}

// Scene 0: candles alone in a price pane; scene 1: candles, volume and the bid/ask band.
struct ChartRig {
  // Ends with one frame() so that the first show and render happen before a caller starts timing.
  // Scene defaults to 1, which is what Chart_hover_event gets.
  ChartRig(int64_t n, double dpr, int scene = 1) : img(tnChartImage({1440, 900}, dpr)) {
    const BarSet& b = barSet(n);
    c = std::make_shared<TnChartController>(b.bars);
    auto& p = c->addPane(TnPriceScale({.topMargin = 0.08, .bottomMargin = 0.2}), "XYZ", {.id = "price"});
    p.add(std::make_shared<TnCandles>(b.bars, "XYZ"));
    if (scene == 1) {
      p.add(std::make_shared<TnBand>(b.ask, b.bid, "Bid/ask"));
      p.add(std::make_shared<TnVolume>(b.bars, "Volume", 0.2));
    }
    view = std::make_unique<TnChart>(c, TnChart::Props{.semanticLabel = "bench"});
    // Lets show() make the widget visible to Qt without putting a window on the screen.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(1440, 900);
    view->show();
    frame();
  }
  // render() paints the widget synchronously into img, so the cost lands between start() and
  // stop() instead of waiting for a paint event from the event loop.
  void frame() {
    QPainter p(&img);
    view->render(&p);
  }
  // sendEvent runs the handler before it returns, so a following frame() paints the result. A dy
  // of 120 is one notch of a standard wheel, and the point lies inside the 1440 by 900 view.
  void wheel(int dy, Qt::KeyboardModifiers m) {
    QWheelEvent e(QPointF(700, 400), QPointF(700, 400), {}, QPoint(0, dy), Qt::NoButton, m, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &e);
  }
  void hover(double x) {
    QMouseEvent e(QEvent::MouseMove, QPointF(x, 300), QPointF(x, 300), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(view.get(), &e);
  }
  QImage img;
  std::shared_ptr<TnChartController> c;
  std::unique_ptr<TnChart> view;
};

// Reads the second benchmark argument, so a benchmark registered with a single Arg must not call
// it. A value other than 2 gives 1.0.
double dprOf(const benchmark::State& s) { return s.range(1) == 2 ? 2.0 : 1.0; }

int sceneOf(const benchmark::State& s) { return static_cast<int>(s.range(2)); }

void Chart_panzoom_frame(benchmark::State& state) {
  ChartRig r(state.range(0), dprOf(state), sceneOf(state));
  Samples s;
  int i = 0;
  for (auto _ : state) {
    s.start();
    // Four frames make a cycle: Shift +120, Ctrl +120, Shift -120, Ctrl -120. Each modifier's
    // deltas cancel within the cycle, and 600 frames are 150 whole cycles, so the input has no net
    // direction.
    if (i % 2)
      r.wheel(i % 4 == 1 ? 120 : -120, Qt::ControlModifier);
    else
      r.wheel(i % 4 == 0 ? 120 : -120, Qt::ShiftModifier);
    r.frame();
    s.stop();
    ++i;
  }
  s.report(state);
}

void Chart_crosshair_frame(benchmark::State& state) {
  ChartRig r(state.range(0), dprOf(state), sceneOf(state));
  Samples s;
  int i = 0;
  for (auto _ : state) {
    s.start();
    // x starts at 200 and moves one pixel per frame, so no two successive frames hover the same
    // spot. 600 frames reach 799; the wrap at 900 would keep x below 1100 in a longer run.
    r.hover(200 + (i++ % 900));
    r.frame();
    s.stop();
  }
  s.report(state);
}

// Without frame() or event processing in the loop, only the work the handler does before sendEvent
// returns is timed.
void Chart_hover_event(benchmark::State& state) {
  ChartRig r(state.range(0), 1);
  Samples s;
  int i = 0;
  for (auto _ : state) {
    s.start();
    r.hover(200 + (i++ % 900));
    s.stop();
  }
  s.report(state);
}

// Built on first use, which must come after the QApplication exists; main makes that first call
// when it sets the dark tokens on it.
QWidget& context() {
  static QWidget w;
  return w;
}

TnPlotView::Props plotKind(int kind) {
  // The end is excluded: range(400, 80, 0.1) stops at 119.9, not 120.
  auto range = [](int n, double from, double step) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(from + step * i);
    return v;
  };
  switch (kind) {
    case 0:
    case 1: {
      // Kind 0 is a grid of 600 cells, kind 1 one of 10,000. Both cover x from 80 to just under
      // 120, because the step is 40 / nx.
      const int nx = kind == 0 ? 30 : 100, ny = kind == 0 ? 20 : 100;
      tn::HeatChartArgs a{.valueFormat = [](double v) { return QString::number(v, 'f', 0); }, .spot = 100};
      a.xs = range(nx, 80, 40.0 / nx);
      a.ys = range(ny, 1, 1);
      // One row per y, each with nx values. Row 0 of kind 0 runs from -50 to 37, so the colours
      // have to cover both signs.
      for (int i = 0; i < ny; ++i) a.grid.push_back(range(nx, -50 + i, 3));
      return tn::heatChart(&context(), a);
    }
    case 2: {
      tn::StrikePlotArgs a{.strikes = range(500, 4000, 2), .spot = 4500, .callWall = 4600, .putWall = 4400,
                           .zeroGamma = 4480, .label = "GEX"};
      for (double k : a.strikes) {
        // A bell curve around 4500: 1e8 at the peak and about 3.7e7 at 4700, where the exponent is
        // -1. The puts are negative and peak at 4450.
        a.calls.push_back(1e8 * std::exp(-(k - 4500) * (k - 4500) / 4e4));
        a.puts.push_back(-0.7e8 * std::exp(-(k - 4450) * (k - 4450) / 4e4));
      }
      // Has to follow the loop above, since each of the five earlier series is a copy of the
      // finished calls.
      for (int d = 0; d < 5; ++d) a.previous.push_back({QString("D%1").arg(d), a.calls});
      return tn::strikePlot(&context(), a);
    }
    case 3: {
      tn::PayoffArgs a{.spots = range(400, 80, 0.1), .spot = 100};
      for (int c = 0; c < 6; ++c) {
        std::vector<double> v;
        // The lowest point is -50 at spot 100. At spot 80 curve 0 is still at -10, while curve 5
        // reaches 190.
        for (double s : a.spots) v.push_back((s - 100) * (s - 100) * 0.1 * (c + 1) - 50);
        a.curves.push_back({QString("C%1").arg(c), v});
      }
      return tn::payoffChart(&context(), a);
    }
    default: {
      std::vector<tn::SmileCurve> curves;
      for (int c = 0; c < 8; ++c) {
        tn::SmileCurve s{.label = QString("E%1").arg(c), .current = c == 7};
        s.strikes = range(200, 80, 0.2);
        for (double k : s.strikes) s.vols.push_back(0.2 + 0.5 * (k - 100) * (k - 100) / 1e4 + 0.01 * c);
        // Same start and step as strikes, so these 100 values pair one to one with the first 100
        // vols copied below.
        s.itmStrikes = range(100, 80, 0.2);
        s.itmVols.assign(s.vols.begin(), s.vols.begin() + 100);
        curves.push_back(s);
      }
      return tn::smileChart(&context(), curves, 100);
    }
  }
}

void Plot_base(benchmark::State& state) {
  const double dpr = dprOf(state);
  auto p = plotKind(static_cast<int>(state.range(0)));
  TnPlotController c(p.xScale, p.yScale);
  c.xFormat = p.xFormat;
  c.yFormat = p.yFormat;
  c.xTicks = p.xTicks;
  c.yTicks = p.yTicks;
  c.setSeries(p.series, p.marks);
  const QSizeF size(1200, 500);
  QImage img = tnChartImage(size, dpr);
  const TnChartTheme& th = TnChartTheme::darkSet();
  {
    QPainter q(&img);
    c.paintBase(q, size, th, dpr);
  }
  // The untimed paint above and this drain keep first-paint work and queued events out of the
  // samples.
  QCoreApplication::processEvents();
  Samples s;
  for (auto _ : state) {
    s.start();
    QPainter q(&img);
    c.paintBase(q, size, th, dpr);
    // Ends the painter before the clock stops, so finishing the paint is part of the sample.
    q.end();
    s.stop();
  }
  s.report(state);
}

void Plot_overlay_tooltip(benchmark::State& state) {
  auto p = plotKind(3);
  TnPlotController c;
  // Returns the same six rows for any position, so the tooltip's content size stays constant while
  // it moves.
  c.rowsAt = [](double, std::optional<double>) {
    std::vector<TnPlotRow> rows;
    for (int i = 0; i < 6; ++i) rows.push_back({QString("Row %1").arg(i), QString::number(i * 1.5, 'f', 2), {}});
    return rows;
  };
  c.setSeries(p.series, p.marks);
  const QSizeF size(1200, 500);
  QImage img = tnChartImage(size, 1);
  const TnChartTheme& th = TnChartTheme::darkSet();
  {
    QPainter q(&img);
    c.paintBase(q, size, th, 1);
  }
  Samples s;
  int i = 0;
  for (auto _ : state) {
    s.start();
    c.hover({100.0 + (i++ % 900), 200});
    QPainter q(&img);
    c.paintOverlay(q, size, th);
    q.end();
    s.stop();
  }
  s.report(state);
}

void LivePnl_setProps(benchmark::State& state) {
  const int64_t n = state.range(0);
  const bool grow = state.range(1) == 1;
  std::vector<TnPnlPoint> pts;
  pts.reserve(static_cast<size_t>(n + kFrames + 1));
  for (int64_t i = 0; i < n; ++i) pts.push_back({1.7e12 + 1000.0 * i, std::sin(i / 50.0)});
  TnLivePnlChart chart({.points = pts});
  Samples s;
  for (auto _ : state) {
    // Grows outside the timed span and keeps the 1000 spacing. The reserve above leaves room for
    // all 600 points, so pts never reallocates here. Without grow, each call passes unchanged
    // points.
    if (grow) pts.push_back({pts.back().time + 1000, 0.5});
    s.start();
    chart.setProps({.points = pts});
    s.stop();
  }
  s.report(state);
}

}  // namespace

// Arguments: bars, dpr, scene.
BENCHMARK(Chart_panzoom_frame)->ArgsProduct({{1'000, 100'000, 1'000'000, 10'000'000}, {1}, {0, 1}})->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(Chart_panzoom_frame)->ArgsProduct({{1'000, 10'000'000}, {2}, {1}})->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(Chart_crosshair_frame)->ArgsProduct({{1'000, 100'000, 1'000'000, 10'000'000}, {1}, {0, 1}})->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(Chart_hover_event)->Arg(1'000)->Arg(10'000'000)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(Plot_base)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 2}})->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(Plot_overlay_tooltip)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(LivePnl_setProps)->ArgsProduct({{1'000, 100'000}, {0, 1}})->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // Must precede the QApplication, which picks its platform plugin when constructed. A value
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TnFonts::registerAll();
  TnTestClock::install(1'000'000);
  TnTokens::setOverride(&context(), &TnTokens::darkSet());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
