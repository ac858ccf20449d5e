// The workspace's chain as painted: a 125-strike and a 10,000-strike expiry at 1440 × 900, dpr 1 and 2,
// scrolled to the middle, one frame after a scroll step (median and p95). The model parts are in
// workspace_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <algorithm>
#include <chrono>

#include "chain_model.h"
#include "chain_view.h"
#include "overlay.h"
#include "tn_data/src/synthetic_chain.h"
#include "tokens.h"
#include "valuer.h"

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

void BM_ChainRepaint(benchmark::State& st) {
  const int strikes = static_cast<int>(st.range(0)), dpr = static_cast<int>(st.range(1));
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
  std::vector<double> ms;
  int step = 0;
  for (auto _ : st) {
    bar->setValue(bar->maximum() / 2 + ((step++ % 2) != 0 ? bar->singleStep() : 0));
    const auto t0 = std::chrono::steady_clock::now();
    view.render(&img);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  st.counters["median_ms"] = ms[ms.size() / 2];
  st.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  st.counters["strikes"] = static_cast<double>(strikes);
}
BENCHMARK(BM_ChainRepaint)->ArgsProduct({{125, 10000}, {1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tn::workspace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TnFonts::registerAll();
  TnTestClock::install(0);  // no flashes or transitions running behind the frames
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
