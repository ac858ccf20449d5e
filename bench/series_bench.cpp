// One series, the way a chart computes its studies: one symbol x 1,000,000 bars on one thread through the
// shared library (tn_ta_call with routing on, and the exact-indicator export where one exists), each beside a
// plain float64 loop of the same definition timed in the same iterations. x_baseline is the median of ours
// over the median of the loop's. Then the SMA of one symbol x 10,000,000 bars on 8 threads against a plain
// parallel float64 loop over the same bars, and the 61-pattern scan against the float64 rolling SMA.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "float64_loops.h"
#include "panels.h"
#include "tarnwick.h"

namespace {

using tn::ta::testing::TaPanel;
namespace f64 = tn::bench::f64;

constexpr int64_t kBars = 1000000;
// Prices are whole numbers of hundredths on the library's side: a stored 12345 is 123.45 in the
// float64 columns.
constexpr int64_t kScale = 100;

// The same bars held twice: the integer panel that the library reads, and float64 copies of its
// four price columns for the plain loops. The conversion is done once in the constructor, so
// neither side pays for it inside a timing.
struct Series {
  TaPanel p;
  std::vector<double> open, high, low, close;
  explicit Series(int64_t nbar) : p(tn::ta::testing::make_panel(1, nbar, 11)) {
    auto price = [](const std::vector<int64_t>& t) {
      std::vector<double> v(t.size());
      for (size_t i = 0; i < t.size(); ++i) v[i] = static_cast<double>(t[i]) / kScale;
      return v;
    };
    open = price(p.open), high = price(p.high), low = price(p.low), close = price(p.close);
  }
};

// Built on the first call and kept until the program ends. The studies hold raw pointers into its
// columns, so it must outlive them and must not be resized.
const Series& series() {
  static const Series s(kBars);
  return s;
}

// Room for up to three output columns of n values each. Hand it on by reference: a copy would get
// its own vectors, while its outs would still point into the source's.
struct Outputs {
  std::vector<double> a, b, c;
  explicit Outputs(int64_t n)
      : a(static_cast<size_t>(n)), b(static_cast<size_t>(n)), c(static_cast<size_t>(n)) {}
  // Must stay declared after a, b and c: members are initialised in the order of their
  // declaration, and these pointers are taken from the finished vectors.
  double* outs[4] = {a.data(), b.data(), c.data(), nullptr};
};

// Takes its own copy, since sorting would reorder the caller's samples. An even count gives the
// upper of the two middle values, so 1, 2, 3, 4 gives 3; an empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each iteration times the float64 loop, then ours; the iteration's time is ours.
void paired(benchmark::State& state, int64_t bars, const std::function<void()>& baseline,
            const std::function<bool()>& ours) {
  std::vector<double> base_s, ours_s;
  baseline();  // first touch of the outputs
  // This untimed call also touches the library's outputs for the first time, and a failing
  // function ends the benchmark here, before a sample is taken or a counter is set.
  if (!ours()) {
    state.SkipWithError(tn_last_error());
    return;
  }
  for (auto _ : state) {
    base_s.push_back(seconds(baseline));
    // The success flag leaves through a captured reference, because seconds() takes a function
    // that returns nothing.
    bool ok = true;
    const double s = seconds([&] { ok = ours(); });
    if (!ok) state.SkipWithError(tn_last_error());
    ours_s.push_back(s);
    // Only this value enters the reported time, so a benchmark that goes through paired() has to
    // be registered with UseManualTime.
    state.SetIterationTime(s);
  }
  // Seconds for a whole pass become nanoseconds per bar: a median of 0.002 s over 1,000,000 bars
  // is 2 ns.
  const double b = median(base_s) * 1e9 / static_cast<double>(bars);
  const double o = median(ours_s) * 1e9 / static_cast<double>(bars);
  state.counters["ns_per_bar"] = o;
  state.counters["baseline_ns_per_bar"] = b;
  // Below 1 the library is the faster one: 1.5 ns against 2 ns gives 0.75. The 0 stands in when
  // the baseline's median is 0 and no ratio can be formed.
  state.counters["x_baseline"] = b > 0 ? o / b : 0.0;
}

// tn_ta_call of one function on the series at the given parameters, one thread, routing as the library has
// it.
bool ta_call(const char* name, std::vector<double> params, Outputs& o, int32_t threads = 1) {
  const Series& s = series();
  const IndShape shape{1, kBars, kScale, threads};
  TaInputColumns in = s.p.columns();
  // The lookup by name is inside the timed call. A function without parameters passes an empty
  // vector, which arrives as a count of 0; a return of 0 means success.
  return tn_ta_call(tn_ta_find(name), &shape, &in, params.data(), static_cast<int32_t>(params.size()),
                    o.outs) == 0;
}

// The shape for the direct exports: one symbol, one thread. It lives at namespace scope, so the
// lambdas can take its address without capturing it.
const IndShape kOne{1, kBars, kScale, 1};

struct Study {
  const char* label;
  std::function<void(Outputs&)> baseline;
  std::function<bool(Outputs&)> ours;
};

// The position in this list is the benchmark's argument: Series_Study is registered for 0 to 18,
// which are these 19 entries, with MAMA last. Adding or removing an entry means changing that
// range too.
std::vector<Study> studies() {
  const Series& s = series();
  // The lambdas below copy these pointers, not the columns; that holds because series() is never
  // destroyed before the studies are run.
  const double* c = s.close.data();
  const double* h = s.high.data();
  const double* l = s.low.data();
  const int64_t* ct = s.p.close.data();
  const int64_t* ht = s.p.high.data();
  const int64_t* lt = s.p.low.data();
  return {
      {"SMA(20)/ta_call", [=](Outputs& o) { f64::sma(c, kBars, 20, o.a.data()); },
       [](Outputs& o) { return ta_call("SMA", {20}, o); }},
      {"SMA(20)/export", [=](Outputs& o) { f64::sma(c, kBars, 20, o.a.data()); },
       [=](Outputs& o) { return tn_indicators_sma(&kOne, ct, 20, o.a.data()) == 0; }},
      {"EMA(20)/ta_call", [=](Outputs& o) { f64::ema(c, kBars, 20, o.a.data()); },
       [](Outputs& o) { return ta_call("EMA", {20}, o); }},
      {"EMA(20)/export", [=](Outputs& o) { f64::ema(c, kBars, 20, o.a.data()); },
       [=](Outputs& o) { return tn_indicators_ema(&kOne, ct, 20, o.a.data()) == 0; }},
      {"RSI(14)/ta_call", [=](Outputs& o) { f64::rsi(c, kBars, 14, o.a.data()); },
       [](Outputs& o) { return ta_call("RSI", {14}, o); }},
      {"RSI(14)/export", [=](Outputs& o) { f64::rsi(c, kBars, 14, o.a.data()); },
       [=](Outputs& o) { return tn_indicators_rsi(&kOne, ct, 14, o.a.data()) == 0; }},
      {"BBANDS(20,2,2)/ta_call",
       [=](Outputs& o) { f64::bbands(c, kBars, 20, 2, 2, o.a.data(), o.b.data(), o.c.data()); },
       [](Outputs& o) {
         // One value more than the label shows: in TA-Lib's order the fourth parameter is the type
         // of average, and 0 is the simple one.
         return ta_call("BBANDS", {20, 2, 2, 0}, o);
       }},
      {"BBANDS(20,2,2)/export",
       [=](Outputs& o) { f64::bbands(c, kBars, 20, 2, 2, o.a.data(), o.b.data(), o.c.data()); },
       [=](Outputs& o) {
         return tn_indicators_bbands(&kOne, ct, 20, 2, 2, o.a.data(), o.b.data(), o.c.data()) == 0;
       }},
      {"MACD(12,26,9)/ta_call",
       [=](Outputs& o) { f64::macd(c, kBars, 12, 26, 9, o.a.data(), o.b.data(), o.c.data()); },
       [](Outputs& o) {
         return ta_call("MACD", {12, 26, 9}, o);
       }},
      {"MACD(12,26,9)/export",
       [=](Outputs& o) { f64::macd(c, kBars, 12, 26, 9, o.a.data(), o.b.data(), o.c.data()); },
       [=](Outputs& o) {
         return tn_indicators_macd(&kOne, ct, 12, 26, 9, o.a.data(), o.b.data(), o.c.data()) == 0;
       }},
      {"ATR(14)/ta_call", [=](Outputs& o) { f64::atr(h, l, c, kBars, 14, o.a.data()); },
       [](Outputs& o) { return ta_call("ATR", {14}, o); }},
      {"ATR(14)/export", [=](Outputs& o) { f64::atr(h, l, c, kBars, 14, o.a.data()); },
       [=](Outputs& o) { return tn_indicators_atr(&kOne, ht, lt, ct, 14, o.a.data()) == 0; }},
      {"STOCH(14,3,3)/ta_call",
       [=](Outputs& o) { f64::stoch(h, l, c, kBars, 14, 3, 3, o.a.data(), o.b.data()); },
       [](Outputs& o) {
         // In TA-Lib's order each smoothing length is followed by its type of average, 0 being the
         // simple one, so the label's 14, 3, 3 becomes five values.
         return ta_call("STOCH", {14, 3, 0, 3, 0}, o);
       }},
      {"STOCH(14,3,3)/export",
       [=](Outputs& o) { f64::stoch(h, l, c, kBars, 14, 3, 3, o.a.data(), o.b.data()); },
       [=](Outputs& o) {
         return tn_indicators_stoch(&kOne, ht, lt, ct, 14, 3, 3, o.a.data(), o.b.data()) == 0;
       }},
      {"ADX(14)/ta_call", [=](Outputs& o) { f64::adx(h, l, c, kBars, 14, o.a.data()); },
       [](Outputs& o) { return ta_call("ADX", {14}, o); }},
      {"ADX(14)/export", [=](Outputs& o) { f64::adx(h, l, c, kBars, 14, o.a.data()); },
       [=](Outputs& o) {
         // The float64 loop writes one column, so the export's two further outputs are passed as
         // null.
         return tn_indicators_adx(&kOne, ht, lt, ct, 14, o.a.data(), nullptr, nullptr) == 0;
       }},
      {"LINEARREG(14)/ta_call", [=](Outputs& o) { f64::linearreg(c, kBars, 14, o.a.data()); },
       [](Outputs& o) { return ta_call("LINEARREG", {14}, o); }},
      {"HT_TRENDLINE/ta_call", [=](Outputs& o) { f64::ht_trendline(c, kBars, o.a.data()); },
       [](Outputs& o) { return ta_call("HT_TRENDLINE", {}, o); }},
      {"MAMA(0.5,0.05)/ta_call", [=](Outputs& o) { f64::mama(c, kBars, o.a.data(), o.b.data()); },
       [](Outputs& o) {
         return ta_call("MAMA", {0.5, 0.05}, o);
       }},
  };
}

void Series_Study(benchmark::State& state) {
  static const std::vector<Study> all = studies();
  const Study& st = all[static_cast<size_t>(state.range(0))];
  state.SetLabel(st.label);
  // Separate buffers, so neither side writes into memory the other has just used. They are static
  // and serve all the studies in turn, each overwriting the last one's values.
  static Outputs base(kBars), ours(kBars);
  paired(
      state, kBars, [&] { st.baseline(base); }, [&] { return st.ours(ours); });
}
// With nine samples the median is the true middle one, at index 4 after sorting.
BENCHMARK(Series_Study)->DenseRange(0, 18)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

// The 61 candlestick patterns one after another over the series, per pattern and bar, against the float64
// rolling SMA(30) over the same bars.
void Series_PatternScan(benchmark::State& state) {
  static Outputs base(kBars), ours(kBars);
  // Only the first pattern is looked up by name. The scan reaches the others as first + k, so it
  // relies on the 61 patterns having consecutive ids.
  const int32_t first = tn_ta_find("CDL2CROWS");
  auto yardstick = [&] {
    // The SMA is repeated 61 times so that both sides make 61 passes and can share one divisor,
    // kBars * 61.
    for (int k = 0; k < 61; ++k) f64::sma(series().close.data(), kBars, 30, base.a.data());
  };
  paired(state, kBars * 61, yardstick, [&] {
    const IndShape shape{1, kBars, kScale, 1};
    TaInputColumns in = series().p.columns();
    for (int32_t k = 0; k < 61; ++k) {
      // The patterns take no parameters and all write to the same outputs. The first failure ends
      // the scan, and paired() then reports the library's error.
      if (tn_ta_call(first + k, &shape, &in, nullptr, 0, ours.outs) != 0) return false;
    }
    return true;
  });
}
BENCHMARK(Series_PatternScan)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// SMA(20) of one symbol x 10,000,000 bars: ours at 1 and 8 threads, a plain float64 loop over 1 and 8
// std::threads (each thread its own bar range); gain_ratio = our 8-thread gain over the loop's.
void Series_SmaThreads(benchmark::State& state) {
  constexpr int64_t n = 10000000;
  static const Series big(n);
  // Both sides write to this one buffer; their runs follow each other and never overlap.
  static std::vector<double> out(n);
  auto parallel_loop = [&](int threads) {
    std::vector<std::thread> ts;
    for (int k = 0; k < threads; ++k) {
      ts.emplace_back([&, k] {
        // Neighbouring ranges share their bounds, so every bar belongs to exactly one thread: with
        // 8 threads, k = 3 takes bars 3,750,000 up to 5,000,000. k is captured by value because it
        // changes while earlier threads are running.
        f64::sma_range(big.close.data(), n * k / threads, n * (k + 1) / threads, 20, out.data());
      });
    }
    // The threads refer to this call's locals, so they must be joined before it returns. Starting
    // and joining them is part of the loop's time, with one thread as well.
    for (auto& t : ts) t.join();
  };
  auto ours = [&](int32_t threads) {
    const IndShape shape{1, n, kScale, threads};
    return tn_indicators_sma(&shape, big.p.close.data(), 20, out.data()) == 0;
  };
  // One untimed run of each, so that the first touch of the bars and of the output falls outside
  // the samples.
  parallel_loop(8);
  ours(8);
  std::vector<double> b1, b8, o1, o8;
  for (auto _ : state) {
    b1.push_back(seconds([&] { parallel_loop(1); }));
    b8.push_back(seconds([&] { parallel_loop(8); }));
    o1.push_back(seconds([&] { ours(1); }));
    const double s = seconds([&] { ours(8); });
    o8.push_back(s);
    state.SetIterationTime(s);
  }
  // A gain is the one-thread median over the eight-thread median: 16 ms against 4 ms is 4. If the
  // loop gains 5 on the same bars, gain_ratio is 4 / 5 = 0.8.
  const double gb = median(b1) / median(b8), go = median(o1) / median(o8);
  state.counters["ns_per_bar_1"] = median(o1) * 1e9 / n;
  state.counters["ns_per_bar_8"] = median(o8) * 1e9 / n;
  state.counters["baseline_ns_per_bar_1"] = median(b1) * 1e9 / n;
  state.counters["baseline_ns_per_bar_8"] = median(b8) * 1e9 / n;
  state.counters["gain_8"] = go;
  state.counters["baseline_gain_8"] = gb;
  state.counters["gain_ratio"] = gb > 0 ? go / gb : 0.0;
}
BENCHMARK(Series_SmaThreads)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
