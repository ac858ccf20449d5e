// The workspace's chain as painted: a 125-strike and a 10,000-strike expiry at 1440 × 900, dpr 1 and 2,
// scrolled to the middle, one frame after a scroll step and one frame with 40 running flashes (median and
// p95); and the whole workspace rebuild
// after a desk notification on the sample book with a 4-leg structure, split into the models (and the
// native engine's share of them) and the widget updates. The model parts alone are in workspace_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "chain_model.h"
#include "chain_view.h"
#include "desktop/app/state.h"
#include "structure_pl.h"
#include "support/offscreen_desk.h"
#include "tn_data/synthetic_chain.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/tokens.h"
#include "tn_engine/ffi_engine.h"
#include "valuer.h"
#include "workspace_screen.h"

namespace tn::workspace {
namespace {

std::shared_ptr<Dataset> book(int strikes) {
  ChainSpec spec;
  spec.valuation = *parseIso("2026-06-01T00:00:00Z");
  spec.underlyings = {{"SPX", 6000, 0.013, false, 0}};
  spec.expiryDays = {30};
  spec.strikes = strikes;
  spec.moneynessLo = 0.5;
  spec.moneynessHi = 1.5;
  auto d = std::make_shared<Dataset>("bench", syntheticChain(spec), "synthetic", "", true, spec.valuation);
  std::vector<double> iv;
  for (const Quote& q : d->quotes()) iv.push_back(syntheticVol(q.strike, q.spot, q.T, q.r, q.q));
  d->setSeries({{"iv", iv},
                {"delta", std::vector<double>(iv.size(), 0.5)},
                {"gamma", std::vector<double>(iv.size(), 0.01)},
                {"theta", std::vector<double>(iv.size(), -1)},
                {"vega", std::vector<double>(iv.size(), 0.2)}},
               1);
  return d;
}

// frame 0: one frame after a scroll step; 1: a still frame while 40 cells of the shown rows flash (a new
// series changed their IV, and the ease is half way).
void BM_ChainRepaint(benchmark::State& st) {
  const int strikes = static_cast<int>(st.range(0)), dpr = static_cast<int>(st.range(1));
  const bool flashes = st.range(2) == 1;
  auto d = book(strikes);
  const std::string e = d->expiries("SPX").front();
  auto v = formulaValuer();
  ChainView view;
  TnTokens::setOverride(&view, &TnTokens::darkSet());
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(1440, 900);
  ChainProps p;
  p.dataset = d;
  p.underlying = "SPX";
  p.expiry = e;
  p.snap = makeChainSnapshot(*d, "SPX", e, "first", {}, nullptr, *v);
  view.setProps(std::move(p));
  view.show();
  QCoreApplication::processEvents();
  QScrollBar* bar = view.table()->verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  QImage img(1440 * dpr, 900 * dpr, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  if (flashes) {
    // The IV of 20 calls and 20 puts around the shown middle rows moves: 40 cells pulse.
    const ChainSnapshot& s = view.props().snap;
    const auto mid = static_cast<std::size_t>((bar->value() + 450) / ChainTable::kRow);
    auto series = d->series();
    auto& iv = series.at("iv");
    int changed = 0;
    for (std::size_t r = mid - 10; r < s.strikes.size() && changed < 40; ++r)
      for (const auto* side : {&s.calls, &s.puts})
        if (auto it = side->find(s.strikes[r]); it != side->end() && changed < 40) {
          iv[it->second] *= 1.01;
          ++changed;
        }
    d->setSeries(std::move(series), 1);
    ChainProps q = view.props();
    q.snap = makeChainSnapshot(*d, "SPX", e, "first", {}, nullptr, *v);
    view.setProps(std::move(q));
    TnTestClock::advance(300);
    st.counters["flashes"] = changed;
  }
  std::vector<double> ms;
  int step = 0;
  for (auto _ : st) {
    if (!flashes) bar->setValue(bar->maximum() / 2 + ((step++ % 2) != 0 ? bar->singleStep() : 0));
    const auto t0 = std::chrono::steady_clock::now();
    view.render(&img);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  st.counters["median_ms"] = ms[ms.size() / 2];
  st.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  st.counters["strikes"] = static_cast<double>(strikes);
}
BENCHMARK(BM_ChainRepaint)->ArgsProduct({{125, 10000}, {1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void counters(benchmark::State& st, const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  st.counters[std::string(name) + "_median_ms"] = ms[ms.size() / 2];
  st.counters[std::string(name) + "_p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

// Times what the native valuer spends in the engine.
class TimedValuer : public Valuer {
 public:
  explicit TimedValuer(std::unique_ptr<Valuer> inner) : inner_(std::move(inner)) {}
  std::vector<double> values(const OptionColumns& in, const std::vector<int32_t>& american) override {
    const auto t0 = std::chrono::steady_clock::now();
    auto out = inner_->values(in, american);
    ms += msSince(t0);
    return out;
  }
  std::vector<double> probItm(const OptionColumns& in) override {
    const auto t0 = std::chrono::steady_clock::now();
    auto out = inner_->probItm(in);
    ms += msSince(t0);
    return out;
  }
  const void* identity() const override { return this; }
  double ms = 0;

 private:
  std::unique_ptr<Valuer> inner_;
};

class NoPrefs : public Preferences {
 public:
  std::optional<PrefValue> get(const QString&) const override { return std::nullopt; }
  void set(const QString&, const PrefValue&) override {}
  void remove(const QString&) override {}
  QStringList keys(const QString&) const override { return {}; }
};

void spin(const std::function<bool()>& done) {
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The sample book's workspace (chain tab, chart tab, the condor's four legs in the rail). Each iteration
// replaces the underlying's series with a copy, as a finished book job does, so every cached model is
// stale, and times the screen's rebuild and its next frame, with the native engine's share of that rebuild.
// The models alone (chain snapshot and structure P/L over the same inputs) are timed beside it, and the
// engine's share of those.
void BM_WorkspaceRebuild(benchmark::State& st) {
  QTemporaryDir home;
  setenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8().constData(), 1);
  setenv("TN_OFFLINE", "1", 1);
  setenv("TN_STRUCTURE", "condor", 1);
  if (!qEnvironmentVariableIsSet("TARNWICK_LIB")) qputenv("TARNWICK_LIB", TN_BENCH_LIBRARY);
  static NoPrefs prefs;
  PlatformServices services{nullptr, nullptr, &prefs, nullptr};
  bench::OffscreenDesk desk(services);
  app::AppController& app = desk.app;
  app::TarnwickApp& root = desk.root;
  QFuture<void> started = app.startDesk();
  spin([&] { return started.isFinished(); });
  QFuture<void> demo = app.desk().openDemo();
  spin([&] { return demo.isFinished(); });
  spin([&] { return app.desk().current() && app.desk().current()->seriesOf("iv") != nullptr; });
  app.go("workspace");
  root.refresh();
  WorkspaceScreen* screen = nullptr;
  spin([&] {
    for (QWidget* w : root.findChildren<QWidget*>())
      if (auto* s = dynamic_cast<WorkspaceScreen*>(w)) screen = s;
    return screen != nullptr && !screen->legs().empty();
  });
  const std::string und = screen->underlying().value_or("");
  std::shared_ptr<Dataset> ds = app.desk().datasetFor(und);
  auto* ffi = dynamic_cast<FfiEngine*>(app.desk().engine());
  if (!ds || ffi == nullptr) {
    st.SkipWithError("no sample book or no native engine");
    return;
  }
  TimedValuer timed(nativeValuer(ffi->engine()));
  // The screen values through its own timed valuer, so the engine's share of each rebuild is its own.
  auto screenValuer = std::make_unique<TimedValuer>(nativeValuer(ffi->engine()));
  TimedValuer* inScreen = screenValuer.get();
  screen->useValuer(std::move(screenValuer));
  QImage frame(1440, 900, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> stale, staleEngine, widgets, models, engine, modelsWithoutEngine, staleWithoutEngine;
  for (auto _ : st) {
    // A notification that changes the series: every model is recomputed, then the frame.
    ds->setSeries(ds->series(), 1);
    inScreen->ms = 0;
    auto t0 = std::chrono::steady_clock::now();
    screen->rebuild();
    root.render(&frame);
    stale.push_back(msSince(t0));
    staleEngine.push_back(inScreen->ms);
    st.PauseTiming();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    st.ResumeTiming();
    // A notification that changes no input: the cached models, so only the widget updates and the frame.
    t0 = std::chrono::steady_clock::now();
    screen->rebuild();
    root.render(&frame);
    widgets.push_back(msSince(t0));
    st.PauseTiming();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The models over the same inputs, with the engine's share.
    timed.ms = 0;
    t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(makeChainSnapshot(*ds, und, screen->expiry().value_or(""), screen->greekSet(),
                                               screen->legs(), nullptr, timed));
    benchmark::DoNotOptimize(computeStructurePl(*ds, screen->legs(), 0, 0, timed));
    const double m = msSince(t0);
    models.push_back(m);
    engine.push_back(timed.ms);
    modelsWithoutEngine.push_back(m - timed.ms);
    // The stale rebuild less the engine's time within it: what the target counts.
    staleWithoutEngine.push_back(stale.back() - staleEngine.back());
    st.ResumeTiming();
  }
  counters(st, "stale_rebuild", stale);
  counters(st, "stale_rebuild_without_engine", staleWithoutEngine);
  counters(st, "stale_rebuild_engine", staleEngine);
  counters(st, "widgets", widgets);
  counters(st, "models", models);
  counters(st, "engine", engine);
  counters(st, "models_without_engine", modelsWithoutEngine);
  st.counters["legs"] = static_cast<double>(screen->legs().size());
  unsetenv("TN_STRUCTURE");
}
BENCHMARK(BM_WorkspaceRebuild)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace tn::workspace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TnFonts::registerAll();
  TnTheme::setActive(TnTokens::darkSet());  // the application's style and palette, as the desk paints
  TnTestClock::install(0);  // no flashes or transitions running behind the frames
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
