// The workspace's numbers: the whole structure P/L for 1, 4 and 12 legs on the native engine and on the
// closed forms (European and American legs), the same on the native engine while a book job of 10,000 rows
// runs on a worker (the UI thread waits on the shared pool), one today curve over growing spot lists, the
// chain snapshot of a 125-strike and a 10,000-strike expiry, and the watchlist and quote statistics of a
// four-symbol book.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "chain_model.h"
#include "pane_stats.h"
#include "structure_pl.h"
#include "tn_data/synthetic_chain.h"
#include "tn_engine/book.h"
#include "tn_engine/engine.h"

namespace tn::workspace {
namespace {

const Engine& engine() {
  static const std::unique_ptr<Engine> e = Engine::open(TN_BENCH_LIBRARY);
  return *e;
}

std::shared_ptr<Dataset> book(bool american, int strikes) {
  ChainSpec spec;
  spec.valuation = *parseIso("2026-06-01T00:00:00Z");
  spec.underlyings = {{"SPX", 6000, 0.013, american, 5}};
  spec.expiryDays = {30, 60, 90};
  spec.strikes = strikes;
  auto d = std::make_shared<Dataset>("bench", syntheticChain(spec), "synthetic", "", true, spec.valuation);
  std::vector<double> iv;
  for (const Quote& q : d->quotes()) iv.push_back(syntheticVol(q.strike, q.spot, q.T, q.r, q.q));
  d->setSeries({{"iv", iv}, {"delta", std::vector<double>(iv.size(), 0.5)}}, 1);
  return d;
}

// Calls (the chain lists each strike's call, then its put), or with `puts` the puts of the same strikes.
std::vector<Leg> legsOf(const Dataset& d, int n, bool puts = false) {
  std::vector<Leg> legs;
  const std::size_t mid = d.quotes().size() / 6 + (puts ? 1 : 0);  // inside the first expiry
  for (int i = 0; i < n; ++i) legs.push_back({mid + static_cast<std::size_t>(2 * i), i % 2 == 0 ? 1 : -1});
  return legs;
}

void report(benchmark::State& st, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  st.counters["median_ms"] = ms[ms.size() / 2];
  st.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

void structurePl(benchmark::State& st, bool native, bool american, bool puts = false) {
  auto d = book(american, 50);
  const auto legs = legsOf(*d, static_cast<int>(st.range(0)), puts);
  auto v = native ? nativeValuer(engine()) : formulaValuer();
  std::vector<double> ms;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(computeStructurePl(*d, legs, 0.01, 0, *v));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  report(st, ms);
}
void BM_StructurePlNativeEuropean(benchmark::State& st) { structurePl(st, true, false); }
void BM_StructurePlNativeAmerican(benchmark::State& st) { structurePl(st, true, true); }
void BM_StructurePlFormulaEuropean(benchmark::State& st) { structurePl(st, false, false); }
void BM_StructurePlFormulaAmerican(benchmark::State& st) { structurePl(st, false, true); }
BENCHMARK(BM_StructurePlNativeEuropean)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructurePlNativeAmerican)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);
// Put legs: the rows of a leg share one exercise boundary (a call's put-equivalent strike is the spot, so
// call rows at different spots cannot).
void BM_StructurePlNativeAmericanPuts(benchmark::State& st) { structurePl(st, true, true, true); }
BENCHMARK(BM_StructurePlNativeAmericanPuts)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructurePlFormulaEuropean)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructurePlFormulaAmerican)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// One today curve of one leg over M spots: the cost grows linearly in rows.
// A slider drag during a book job: the 4-leg structure P/L idle, then while computeBookNative of a
// book of about 10,000 rows (four underlyings, 10 expiries) runs again and again on a worker. Both in
// the same run, so the ratio compares like with like; book_ms is the longest book job seen.
void structurePlDuringBook(benchmark::State& st, bool american) {
  auto d = book(american, 50);
  const auto legs = legsOf(*d, 4);
  auto v = nativeValuer(engine());
  auto time = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(computeStructurePl(*d, legs, 0.01, 0, *v));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  std::vector<double> idle, busy;
  for (int i = 0; i < (american ? 8 : 200); ++i) idle.push_back(time());

  ChainSpec spec;
  spec.valuation = *parseIso("2026-06-01T00:00:00Z");
  spec.underlyings = {{"SPY", 600, 0.013, true, 5}, {"QQQ", 520, 0.006, true, 5},
                      {"IWM", 230, 0.012, true, 1}, {"SPX", 6000, 0.013, false, 25}};
  spec.expiryDays = {7, 14, 21, 30, 45, 60, 90, 120, 180, 365};
  spec.strikes = 162;  // about 10,000 rows once the chain has dropped the strikes it does not quote
  const std::vector<Quote> rows = syntheticChain(spec);
  std::atomic<bool> stop{false};
  std::atomic<int> jobs{0};
  std::atomic<double> longest{0};
  std::thread worker([&] {
    while (!stop.load()) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(computeBookNative(engine(), rows, "bench"));
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (ms > longest.load()) longest.store(ms);
      ++jobs;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the job is under way
  for (auto _ : st) busy.push_back(time());
  stop = true;
  worker.join();
  std::sort(idle.begin(), idle.end());
  std::sort(busy.begin(), busy.end());
  auto p95 = [](const std::vector<double>& ms) { return ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]; };
  st.counters["idle_median_ms"] = idle[idle.size() / 2];
  st.counters["idle_p95_ms"] = p95(idle);
  st.counters["median_ms"] = busy[busy.size() / 2];
  st.counters["p95_ms"] = p95(busy);
  st.counters["p95_ratio"] = p95(busy) / p95(idle);
  st.counters["book_rows"] = static_cast<double>(rows.size());
  st.counters["book_jobs"] = jobs.load();
  st.counters["book_ms"] = longest.load();
}
void BM_StructurePlDuringBookEuropean(benchmark::State& st) { structurePlDuringBook(st, false); }
void BM_StructurePlDuringBookAmerican(benchmark::State& st) { structurePlDuringBook(st, true); }
BENCHMARK(BM_StructurePlDuringBookEuropean)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_StructurePlDuringBookAmerican)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_TodayCurveRows(benchmark::State& st) {
  auto d = book(false, 50);
  const Quote& q = d->quotes()[d->quotes().size() / 6];
  auto v = nativeValuer(engine());
  const auto m = static_cast<std::size_t>(st.range(0));
  OptionColumns c;
  for (std::size_t i = 0; i < m; ++i) {
    c.S.push_back(q.spot * (0.6 + 0.8 * static_cast<double>(i) / static_cast<double>(m)));
    c.K.push_back(q.strike);
    c.T.push_back(q.T);
    c.r.push_back(q.r);
    c.q.push_back(q.q);
    c.sigma.push_back(0.2);
    c.call.push_back(1);
  }
  const std::vector<int32_t> am(m, 0);
  for (auto _ : st) benchmark::DoNotOptimize(v->values(c, am));
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * m));
}
BENCHMARK(BM_TodayCurveRows)->Arg(121)->Arg(1001)->Arg(10001)->Unit(benchmark::kMicrosecond);

void BM_ChainSnapshot(benchmark::State& st) {
  auto d = book(false, static_cast<int>(st.range(0)));
  const std::string e = d->expiries("SPX").front();
  auto v = nativeValuer(engine());
  std::vector<double> ms;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(makeChainSnapshot(*d, "SPX", e, "first", {}, nullptr, *v));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  report(st, ms);
}
BENCHMARK(BM_ChainSnapshot)->Arg(125)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_WatchlistAndQuoteStats(benchmark::State& st) {
  ChainSpec spec;
  spec.valuation = *parseIso("2026-06-01T00:00:00Z");
  spec.underlyings = {{"SPY", 600, 0.013, true, 1}, {"QQQ", 520, 0.006, true, 1}, {"IWM", 230, 0.012, true, 1},
                      {"SPX", 6000, 0.013, false, 5}};
  spec.expiryDays = {7, 14, 30, 60, 90, 180};
  spec.strikes = 100;
  Dataset d("bench", syntheticChain(spec), "synthetic", "", true, spec.valuation);
  std::vector<double> iv;
  for (const Quote& q : d.quotes()) iv.push_back(syntheticVol(q.strike, q.spot, q.T, q.r, q.q));
  d.setSeries({{"iv", iv}}, 1);
  const BarsPtr bars = syntheticBars(260, 600, 1);
  for (auto _ : st)
    for (const std::string& s : d.underlyings()) {
      benchmark::DoNotOptimize(watchRow(d, s, &bars->close));
      benchmark::DoNotOptimize(quoteRows(d, s, bars.get(), &bars->close));
    }
}
BENCHMARK(BM_WatchlistAndQuoteStats)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tn::workspace

BENCHMARK_MAIN();
