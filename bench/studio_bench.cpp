// The surface studio: its SSVI fit at three market sizes, the field with its Greek grids, the 3-D paint
// (contours on and off, with the flush count), the heat map, the line chart and the 3-D pick.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "desktop/studio/model/ssvi.h"
#include "desktop/studio/studio.h"
#include "desktop/studio/view/field.h"
#include "desktop/studio/view/flat_painters.h"
#include "desktop/studio/view/surface_painter.h"
#include "tn_design_system/tokens.h"

namespace {

using namespace tn::studio;

// Builds the market from formulas alone, so equal arguments give equal data on every run. points
// must be at least 2, because the log-strike step divides by points - 1; one slice is fine, since
// the maturity divisor is held at 1 or more.
Market market(int slices, int points) {
  Market m;
  m.symbol = "SPY";
  for (int i = 0; i < slices; ++i) {
    Slice s;
    // Maturities are evenly spaced from 7 to 727 days and turned into years: with 8 slices the
    // step is 720 / 7, about 102.9 days.
    s.t = (7.0 + i * (720.0 / std::max(1, slices - 1))) / 365;
    s.label = "e" + std::to_string(i);
    const double theta = 0.04 * s.t * (1 + 0.2 * s.t), sd = std::sqrt(theta);
    for (int j = 0; j < points; ++j) {
      // The grid leans to the downside: with 40 points, j = 0 gives -2.5 sd and j = 39 gives +1.5
      // sd.
      const double k = (-2.5 + 4.0 * j / (points - 1)) * sd;
      s.ks.push_back(k);
      // Total variance divided by t, under the root, is the implied volatility. The sine ripple
      // moves it by at most 0.2 %, so the points do not lie exactly on an SSVI surface.
      s.ivs.push_back(std::sqrt(ssviW(k, theta, -0.4, 1.2, 0.35) / s.t) * (1 + 0.002 * std::sin(j)));
    }
    m.slices.push_back(std::move(s));
  }
  return m;
}

void FitSsvi(benchmark::State& st) {
  const Market m = market(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
  for (auto _ : st) {
    // The copy sits inside the timed loop, so its cost is part of the reported time.
    std::vector<Slice> slices = m.slices;  // weights computed afresh, as a new studio does
    benchmark::DoNotOptimize(fitSsvi(slices));
  }
}
BENCHMARK(FitSsvi)->Args({2, 30})->Args({8, 40})->Args({20, 60})->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("p50", [](const std::vector<double>& v) {
      // The library passes one value per repetition in a const vector, hence the sorted copy; with
      // five repetitions s[2] is the median.
      std::vector<double> s = v;
      std::sort(s.begin(), s.end());
      return s[s.size() / 2];
    })->Repetitions(5);

void FieldAndGrids(benchmark::State& st) {
  const Market m = market(8, 40);
  const Ssvi fit = fitSsvi(m.slices);
  for (auto _ : st) {
    // A new field per iteration means the four grids are always asked of a field that has served
    // no request yet.
    Field f = surfaceField(m, fit);
    for (Greek g : {Greek::delta, Greek::gamma, Greek::vega, Greek::theta}) benchmark::DoNotOptimize(f.values(g).data());
  }
}
BENCHMARK(FieldAndGrids)->Unit(benchmark::kMicrosecond);

// Takes the samples by value, so sorting leaves the caller's order alone. The index rounds down:
// 100 samples give floor(99 * 0.95) = 94. At least one sample is needed, since size() - 1 is
// unsigned.
double p95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::floor((v.size() - 1) * 0.95))];
}

void Paint3d(benchmark::State& st) {
  const Market m = market(8, 40);
  const Ssvi fit = fitSsvi(m.slices);
  const Field f = surfaceField(m, fit);
  const int w = static_cast<int>(st.range(0)), h = static_cast<int>(st.range(1)), dpr = static_cast<int>(st.range(2));
  const bool contours = st.range(3) != 0;
  // The image is in device pixels while the painter works in logical ones: 2000 x 1200 at ratio 2
  // allocates 4000 x 2400.
  QImage img(w * dpr, h * dpr, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  int flushes = 0;
  std::vector<double> times;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    // As the studio's canvas paints: the painter fills the background itself, band by band with its floor.
    QPainter p(&img);
    SurfacePainter sp{{&f, Greek::iv, Camera{}, &Tn::darkSet(), 3, contours, false, std::nullopt}, {}, &flushes,
                      st.range(4) != 0, true};
    sp.paint(p, QSizeF(w, h));
    // Ending the painter before the clock is read keeps work left to the end of painting inside
    // the sample.
    p.end();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  st.counters["flushes"] = flushes;
  st.counters["p95_ms"] = p95(times);
}
// The product gives four runs at 1000 x 600 (both flags off and on), and the two Args add the
// double-density runs.
BENCHMARK(Paint3d)->ArgsProduct({{1000}, {600}, {1}, {0, 1}, {0, 1}})->Args({2000, 1200, 2, 1, 0})->Args({2000, 1200, 2, 0, 0})
    ->Unit(benchmark::kMillisecond);

void PaintHeatmap(benchmark::State& st) {
  const Market m = market(8, 40);
  const Field f = surfaceField(m, fitSsvi(m.slices));
  QImage img(1600, 1000, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(2);
  std::vector<double> times;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    QPainter p(&img);
    // The painter object is built per frame, so its construction is timed too; 800 x 500 logical
    // pixels fill the 1600 x 1000 image at ratio 2.
    HeatmapPainter{&f, Greek::iv, &Tn::light(), 3, true, std::nullopt}.paint(p, QSizeF(800, 500));
    p.end();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  st.counters["p95_ms"] = p95(times);
}
BENCHMARK(PaintHeatmap)->Unit(benchmark::kMillisecond);

void PaintChart(benchmark::State& st) {
  const Market m = market(8, 40);
  const Ssvi fit = fitSsvi(m.slices);
  // The lambda holds fit and m by reference, so both must outlive c. Index 3 needs a market of at
  // least four slices, and "e3" is the label market() gives that slice.
  ChartPainter c{&Tn::light(), "Smile", "e3", m.slices[3].ks, m.slices[3].ivs,
                 [&](double k) { return fit.iv(k, m.slices[3].t); }, m.slices[3].ks.front(), m.slices[3].ks.back(),
                 [](double k) { return QString::number(k); }, 0.0};
  QImage img(320, 240, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) {
    QPainter p(&img);
    c.paint(p, QSizeF(320, 240));
  }
}
BENCHMARK(PaintChart)->Unit(benchmark::kMicrosecond);

void Hover3dPick(benchmark::State& st) {
  tn::studio::Studio s(market(8, 40), Embed::analytics, true);
  // Three values for each of 1353 nodes, which is 41 columns by 33 rows.
  std::vector<double> projected(4059);
  for (std::size_t i = 0; i < 1353; ++i) {
    // Nodes lie 20 apart across and 15 apart down: i = 43 lands at x = 40, y = 15 with a third
    // value of 0.01.
    projected[3 * i] = static_cast<double>(i % 41) * 20;
    projected[3 * i + 1] = static_cast<double>(i / 41) * 15;
    projected[3 * i + 2] = 0.01 * static_cast<double>(i % 7);
  }
  s.setProjected(projected);
  double x = 0;
  for (auto _ : st) {
    s.hover3d(QPointF(x, 200));
    // The pointer steps 0, 13, 26 up to 806 and then returns to 0, so successive picks fall near
    // different columns. At y = 200 it runs between the rows at 195 and 210.
    x = x > 800 ? 0 : x + 13;
  }
}
BENCHMARK(Hover3dPick)->Unit(benchmark::kMicrosecond);

// The whole canvas repaint as the widget does it (its frame buffer, the paint, the copy out), at the canvas's
// own size and the platform's device scale (QT_SCALE_FACTOR=2 for a device scale of 2: its 38 MB and larger
// buffers are where a buffer made afresh per frame costs the page faults of a new mapping).
void CanvasRender(benchmark::State& st) {
  tn::studio::Studio s(market(8, 40), Embed::analytics, true);
  s.resize(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
  s.show();
  // Pending show and resize events are handled first, because the target image is sized from the
  // canvas's size and device ratio just below.
  QApplication::processEvents();
  QWidget* canvas = s.canvas();
  const double dpr = canvas->devicePixelRatioF();
  QImage target(canvas->size() * dpr, QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(dpr);
  std::vector<double> times;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    canvas->render(&target);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  // Counts logical pixels; multiply by dpr squared for the device pixels actually rendered.
  st.counters["canvas_px"] = canvas->width() * canvas->height();
  st.counters["dpr"] = dpr;
  st.counters["p95_ms"] = p95(times);
}
BENCHMARK(CanvasRender)->Args({2400, 1500})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the QApplication, which picks its platform plugin when constructed. A
  // platform already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TnFonts::registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
