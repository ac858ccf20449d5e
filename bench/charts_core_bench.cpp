// Chart data costs: load, put/tick, pyramid range queries, time and price ticks, and memory per bar.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

#include "support/samples.h"
#include "tn_charts/scales_text.h"
#include "tn_charts/testing/chart_data.h"

namespace {

using Clock = std::chrono::steady_clock;
// Measures the bar storage of the charts and the tick generators, with its own clock readings and
// buffer counters beside the framework's time. Generated minute bars are kept in static maps by
// size, so a large set is made once. Benchmarks that only read share one loaded container, while
// those that write build their own.
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

tn::testing::ChartData& input(int64_t n) {
  // A std::map never moves its elements, so references handed out earlier stay valid when another
  // size is added.
  static std::map<int64_t, tn::testing::ChartData> sets;
  auto it = sets.find(n);
  if (it == sets.end()) it = sets.emplace(n, tn::testing::minuteBars(n, 42)).first;
  return it->second;
}

std::shared_ptr<TnBars> loaded(int64_t n) {
  static std::map<int64_t, std::shared_ptr<TnBars>> sets;
  auto& b = sets[n];
  // A new key starts as a null pointer, which marks a size not loaded yet. Callers must leave the
  // bars unchanged, as later callers get the same object.
  if (!b) {
    tn::testing::ChartData d = tn::testing::minuteBars(n, 42);
    b = tn::testing::loadBars(d);
  }
  return b;
}

// load: total, with setTimes (weights and gap flags) and the pyramid rebuilds measured apart.
void Load(benchmark::State& state) {
  const int64_t n = state.range(0);
  tn::testing::ChartData& d = input(n);
  double setTimesMs = 0, totalMs = 0;
  int runs = 0;
  int64_t bytes = 0, cumulative = 0;
  for (auto _ : state) {
    // Taken before the first container, so bufferBytes_per_bar spans the setTimes run and the full
    // load, while bytes_per_bar is the storage of the loaded container alone.
    const int64_t b0 = tn::bufferBytes();
    auto bars = std::make_shared<TnBars>();
    auto t0 = Clock::now();
    bars->setTimes(d.time);
    setTimesMs += msSince(t0);
    auto bars2 = std::make_shared<TnBars>();
    t0 = Clock::now();
    bars2->load(d.time, d.open, d.high, d.low, d.close, std::span<const double>(d.volume));
    totalMs += msSince(t0);
    bytes = bars2->storageBytes();
    cumulative = tn::bufferBytes() - b0;
    ++runs;
  }
  state.counters["load_ms"] = totalMs / runs;
  state.counters["setTimes_ms"] = setTimesMs / runs;
  // Makes sizes comparable: 2 ms for 100,000 bars is 2 / 0.1 = 20 ms per million.
  state.counters["ms_per_million"] = totalMs / runs / (static_cast<double>(n) / 1e6);
  state.counters["bytes_per_bar"] = static_cast<double>(bytes) / static_cast<double>(n);
  state.counters["bufferBytes_per_bar"] = static_cast<double>(cumulative) / static_cast<double>(n);
}

void PutAppend(benchmark::State& state) {
  const int64_t n = 1'000'000;
  tn::testing::ChartData& d = input(n);
  double ns = 0, growths = 0;
  for (auto _ : state) {
    // Starts empty on each pass, so the growth count covers the whole climb from nothing to a
    // million bars.
    auto bars = std::make_shared<TnBars>();
    const int64_t g0 = tn::bufferGrowths();
    const auto t0 = Clock::now();
    for (int64_t i = 0; i < n; ++i) {
      const auto k = static_cast<size_t>(i);
      bars->put(d.time[k], d.open[k], d.high[k], d.low[k], d.close[k], d.volume[k]);
    }
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / static_cast<double>(n);
    growths += static_cast<double>(tn::bufferGrowths() - g0);
  }
  state.counters["ns_per_put"] = ns / static_cast<double>(state.iterations());
  state.counters["growths_per_1e6"] = growths / static_cast<double>(state.iterations());
}

void TickLast(benchmark::State& state) {
  // Uses its own bars and not the shared set, because ticking changes the last one.
  auto bars = std::make_shared<TnBars>();
  tn::testing::ChartData d = tn::testing::minuteBars(1'000'000, 5);
  bars->load(d.time, d.open, d.high, d.low, d.close, std::span<const double>(d.volume));
  const double t = d.time.back(), p = d.close.back();
  const int64_t g0 = tn::bufferGrowths();
  int64_t i = 0;
  // The time stays that of the last bar, and the price cycles through five values from p to p +
  // 0.04.
  for (auto _ : state) bars->tick(t, p + 0.01 * static_cast<double>(i++ % 5), 1);
  state.counters["growths"] = static_cast<double>(tn::bufferGrowths() - g0);
}

// The regap worst case: a smallest gap that shrinks on every append.
void RegapWorstCase(benchmark::State& state) {
  for (auto _ : state) {
    auto bars = std::make_shared<TnBars>();
    double t = 0, gap = 1e9;
    for (int i = 0; i < 10'000; ++i) {
      bars->put(t, 1, 1, 1, 1);
      // After 10,000 steps the gap is still about 45,000 and t stays below 1e12, so the times keep
      // rising and remain distinct as doubles.
      gap *= 0.999;
      t += gap;
    }
    benchmark::DoNotOptimize(bars->count());
  }
}

void Range(benchmark::State& state) {
  const int64_t n = state.range(0);
  // A width of 0 asks for the whole series, and a width above n is cut to n.
  const int64_t width = state.range(1) == 0 ? n : std::min(n, state.range(1));
  auto bars = loaded(n);
  int64_t i = 0;
  double sink = 0;
  for (auto _ : state) {
    // Starts run from 0 to n - width, which keeps the inclusive end in range. With n = 1,000 and
    // width 10 there are 991 starts, and i = 1 gives 7919 % 991 = 982, the bars 982 to 991.
    const int64_t a = (i * 7919) % std::max<int64_t>(1, n - width + 1);
    sink += bars->hi().range(a, a + width - 1).max;
    ++i;
  }
  benchmark::DoNotOptimize(sink);
}

void TimeTicks1e6(benchmark::State& state) {
  auto bars = loaded(1'000'000);
  TnTimeScale ts;
  ts.width = 900;
  ts.fit(bars->count());
  std::vector<TnTimeTick> out;
  for (auto _ : state) tn::timeTicks(*bars, ts, out);
  state.counters["ticks"] = static_cast<double>(out.size());
}

void PriceTicks(benchmark::State& state) {
  TnPriceScale s({.mode = static_cast<TnScaleMode>(state.range(0))});
  // Mode 1 runs over three decades, the other two modes over 95 to 110.
  s.low = state.range(0) == 1 ? 1 : 95;
  s.high = state.range(0) == 1 ? 1000 : 110;
  s.height = 700;
  std::vector<double> out;
  for (auto _ : state) tn::priceTicks(s, out, 30);
  state.counters["ticks"] = static_cast<double>(out.size());
}

BENCHMARK(Load)->Arg(100'000)->Arg(1'000'000)->Arg(10'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PutAppend)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(TickLast);
BENCHMARK(RegapWorstCase)->Unit(benchmark::kMillisecond);
// For 1,000 bars the widths 1,000, 7,237 and 0 all come down to the full range.
BENCHMARK(Range)->ArgsProduct({{1'000, 100'000, 10'000'000}, {10, 1'000, 7'237, 0}});
BENCHMARK(TimeTicks1e6)->Unit(benchmark::kMicrosecond);
BENCHMARK(PriceTicks)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
