// The desk analysis screens' models on a 10,000-row chain: the strike plot model, the ladder with 55
// partials per side, the pricer's batch reader and merge, the surface's expiries, and the flip and
// pressure grids end to end on the local engine.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "desktop/screens/exposure/pressure_map_model.h"
#include "desktop/screens/exposure/strike_plot_model.h"
#include "desktop/screens/greeks/ladder_model.h"
#include "desktop/screens/greeks/ladder_table.h"
#include "desktop/screens/pricer/pricer_batch.h"
#include "desktop/screens/surface/surface_slices.h"
#include "tn_data/synthetic_chain.h"
#include "tn_design_system/tokens.h"
#include "tn_engine/worker.h"

namespace {

using namespace tn;

// The chain is built once, on the first call, by the lambda that initialises the static, and later
// calls hand out the same object. Calling it before a timing loop keeps the construction out of
// the figures, and a benchmark that altered the dataset would change the input of those that run
// after it.
std::shared_ptr<Dataset> book() {
  static std::shared_ptr<Dataset> d = [] {
    ChainSpec spec;
    // A fixed valuation, not the clock, keeps the input independent of the day of the run.
    spec.valuation = *parseIso("2026-01-05T15:00:00Z");
    spec.underlyings = {{"SPY", 500, 0.01, false, 1}};
    spec.expiryDays = {3, 7, 14, 21, 30, 45, 60, 90, 120, 180};
    spec.strikes = 500;
    std::vector<Quote> rows = syntheticChain(spec);
    // Open interest cycles through 100 to 196, so neighbouring rows differ: row 96 gets 196 and
    // row 97 is back at 100.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].oi = 100.0 + static_cast<double>(i % 97);
    auto ds = std::make_shared<Dataset>("book", rows, "file", "", false, spec.valuation);
    Dataset::Series s;
    // Each series needs one entry per row, in row order. The greeks are constant fillers, while iv
    // comes from the synthetic volatility of each quote.
    for (const char* n : {"gamma", "delta", "vanna", "charm", "speed"}) s[n] = std::vector<double>(rows.size(), 0.01);
    for (const Quote& q : rows) s["iv"].push_back(syntheticVol(q.strike, q.spot, q.T, q.r, q.q));
    ds->setSeries(std::move(s), 1);
    return ds;
  }();
  return d;
}

void StrikePlotModelBuild(benchmark::State& st) {
  auto d = book();
  GexCalc calc;
  for (auto _ : st)
    benchmark::DoNotOptimize(desk::StrikePlotModel::compute(*d, "SPY", "gex", std::nullopt, desk::Positioning::standard,
                                                            calc, {}));
  st.counters["rows"] = static_cast<double>(d->quotes().size());
}
BENCHMARK(StrikePlotModelBuild)->Unit(benchmark::kMillisecond);

void LadderBuildFull(benchmark::State& st) {
  auto d = book();
  // This untimed build without partials supplies the rows and strikes that the partial values
  // below must match.
  const desk::LadderModel probe = desk::LadderModel::build(*d, std::string("SPY"), std::nullopt, "core", "both", nullptr);
  Partials p;
  // The all-zero exponent goes in first and the loops skip it, so it appears once. The loops add
  // the tuples of five exponents with a total of 1 to 3, which are 55, making 56 entries.
  p.exponents.push_back({0, 0, 0, 0, 0});
  for (int a = 0; a <= 3; ++a)
    for (int b = 0; b <= 3 - a; ++b)
      for (int c = 0; c <= 3 - a - b; ++c)
        for (int e = 0; e <= 3 - a - b - c; ++e)
          for (int f = 0; f <= 3 - a - b - c - e; ++f)
            if (a + b + c + e + f > 0) p.exponents.push_back({a, b, c, e, f});
  // One inner vector per ladder row, each with one value per exponent, in the order of the
  // exponents.
  p.values.assign(probe.rows.size(), std::vector<double>(p.exponents.size(), 0.5));
  // The columns are prepared outside the loop, so only the model build is timed. They are passed
  // by pointer and must outlive it.
  const desk::PartialColumns cols = desk::partialColumns(p, probe.rows);
  for (auto _ : st)
    benchmark::DoNotOptimize(desk::LadderModel::build(*d, std::string("SPY"), std::nullopt, "full", "both", &cols));
  st.counters["strikes"] = static_cast<double>(probe.strikes.size());
  st.counters["columns"] = static_cast<double>(cols.columns.size());
}
BENCHMARK(LadderBuildFull)->Unit(benchmark::kMillisecond);

// The full-set ladder as the screen shows it at 1440 × 900: a paint of the visible cells into a window-sized image.
void LadderTablePaint(benchmark::State& st) {
  auto d = book();
  const desk::LadderModel probe = desk::LadderModel::build(*d, std::string("SPY"), std::nullopt, "core", "both", nullptr);
  Partials p;
  p.exponents.push_back({0, 0, 0, 0, 0});
  for (int a = 0; a <= 3; ++a)
    for (int b = 0; b <= 3 - a; ++b)
      for (int c = 0; c <= 3 - a - b; ++c)
        for (int e = 0; e <= 3 - a - b - c; ++e)
          for (int f = 0; f <= 3 - a - b - c - e; ++f)
            if (a + b + c + e + f > 0) p.exponents.push_back({a, b, c, e, f});
  p.values.assign(probe.rows.size(), std::vector<double>(p.exponents.size(), 0.123456));
  const desk::PartialColumns cols = desk::partialColumns(p, probe.rows);
  desk::LadderTable table;
  // With this attribute, show() still lays the widget out but puts no window on the screen.
  table.setAttribute(Qt::WA_DontShowOnScreen);
  table.resize(1440, 900);
  table.setModel(desk::LadderModel::build(*d, std::string("SPY"), std::nullopt, "full", "both", &cols));
  table.show();
  // One image serves all iterations, so its allocation is not part of the paint time.
  QImage img(1440, 900, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> times;
  for (auto _ : st) {
    // Each paint is timed by hand as well, because a percentile needs the single samples and the
    // library's own timing gives an average.
    const auto t0 = std::chrono::steady_clock::now();
    table.viewport()->render(&img);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  // The index rounds down in the sorted samples: 100 paints give floor(99 × 0.95) = 94, and a
  // single paint gives 0.
  st.counters["p95_ms"] = times[static_cast<std::size_t>(std::floor((times.size() - 1) * 0.95))];
}
BENCHMARK(LadderTablePaint)->Unit(benchmark::kMillisecond);

void PricerBatchParseMerge(benchmark::State& st) {
  // Strikes run from 80 to 119 and odd rows are calls. Every third row, from row 0, is American,
  // which makes 3,334 American and 6,666 European rows.
  std::string text = "S,K,T,r,q,sigma,type,style\n";
  for (int i = 0; i < 10000; ++i)
    text += "100," + std::to_string(80 + i % 40) + ",0.25,0.04,0.01,0.22," + (i % 2 ? "C" : "P") + "," +
            (i % 3 ? "european" : "american") + "\n";
  NamedSeries eu, am;
  eu.names = am.names = {"price", "delta"};
  for (auto _ : st) {
    desk::PricerBatch b = desk::PricerBatch::parse(text);
    // The result sizes follow from the parsed batch, so these fillers are made inside the loop and
    // their allocation is timed too. The two vectors match the order of the names.
    eu.values = {std::vector<double>(b.european.size(), 1), std::vector<double>(b.european.size(), 0.5)};
    am.values = {std::vector<double>(b.american.size(), 1), std::vector<double>(b.american.size(), 0.5)};
    benchmark::DoNotOptimize(b.merge(&eu, &am));
  }
}
BENCHMARK(PricerBatchParseMerge)->Unit(benchmark::kMillisecond);

void SurfaceSlicesOfTheBook(benchmark::State& st) {
  auto d = book();
  for (auto _ : st) benchmark::DoNotOptimize(desk::surfaceSlices(*d, "SPY"));
}
BENCHMARK(SurfaceSlicesOfTheBook)->Unit(benchmark::kMillisecond);

// End to end on the local engine: the worker opens its own binding, as the screens do.
void GridOnTheEngine(benchmark::State& st) {
  auto d = book();
  // Argument 0 runs the flip grid and argument 1 the pressure grid.
  const bool pressure = st.range(0) != 0;
  GridSpec spec;
  std::size_t cells = 0;
  if (pressure) {
    spec = desk::pressureRequest(*d, "SPY", desk::Positioning::standard, 0)->spec;
    // The pressure grid has a cell for each pair of spot and hour, the flip grid one for each
    // spot.
    cells = spec.spots.size() * spec.hours.size();
  } else {
    const auto set = desk::exposureSet(*d, "SPY", std::nullopt);
    // The set holds indices into the quotes. Its first row supplies the spot, which works because
    // the book has a single underlying.
    spec = *desk::flipSpec(*d, set, d->quotes()[set.front()].spot, desk::Positioning::standard);
    cells = spec.spots.size();
  }
  for (auto _ : st) {
    QFuture<GridResult> f = batch::runGrid(TN_BENCH_LIBRARY, spec);
    f.waitForFinished();
    benchmark::DoNotOptimize(f.result());
  }
  st.counters["contracts"] = static_cast<double>(spec.quotes.size());
  st.counters["ms_per_cell"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate |
                                                                                 benchmark::Counter::kInvert);
}
// The benchmark thread just waits for the future, so its CPU time would miss the work done
// elsewhere; wall time counts it.
BENCHMARK(GridOnTheEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin when the application object is constructed, so the default must
  // be set before that. A value already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Fonts are registered once the application exists and before a benchmark builds or paints a
  // widget.
  TnFonts::registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
