// Technical analysis: the plain float64 rolling-SMA baseline, the call machinery (fast batch, batch and
// per-bar routes; thread scaling), the NaN pass, the routing pre-scan, streams, parameter parsing, the
// correctly rounded kernels, the lane fast batches and the exact core. Function benchmarks report
// ns_per_bar, ns_per_value and x_baseline (ns_per_value over the baseline's ns per bar).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue.h"
#include "ta_bench_harness.h"
#include "cr.h"
#include "dd.h"
#include "exact.h"
#include "panels.h"
#include "route.h"
#include "stream.h"
#include "test_defs.h"
#include "thread_pool.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

constexpr int64_t kBars = 1000000;
// A placeholder until main stores the measured value; every x_baseline counter is scaled by it.
double g_baseline_ns = 1.0;

// Made on first use from a fixed seed, with values in [100, 101), and shared by the baseline
// benchmark and measure_baseline so both time the same data.
const std::vector<double>& baseline_input() {
  static std::vector<double> v = [] {
    std::vector<double> x(kBars);
    SplitMix r(3);
    for (auto& e : x) e = 100 + r.unit();
    return x;
  }();
  return v;
}

// A running-sum SMA of period 30 with one multiply per bar.
void rolling_sma(const double* x, double* y, int64_t n) {
  const double inv = 1.0 / 30;
  double sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    sum += x[i];
    // Once 30 values have gone in, the one leaving the window is taken out: at i = 30 the sum
    // drops x[0] and covers x[1] to x[30].
    if (i >= 30) sum -= x[i - 30];
    // The first full window ends at i = 29; the bars before it are written as 0.
    y[i] = i >= 29 ? sum * inv : 0.0;
  }
}

void TaBaseline_RollingSmaF64(benchmark::State& state) {
  const auto& x = baseline_input();
  std::vector<double> y(kBars);
  for (auto _ : state) {
    rolling_sma(x.data(), y.data(), kBars);
    // Marks the output as used, so the compiler cannot drop the loop that fills it.
    benchmark::DoNotOptimize(y.data());
  }
  // The inverted rate turns bars into time per bar: ten passes over 10^6 bars in 0.01 s give 0.01
  // / (10^7 * 1e-9) = 1 ns.
  state.counters["ns_per_bar"] = benchmark::Counter(
      static_cast<double>(kBars) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TaBaseline_RollingSmaF64)->Unit(benchmark::kMillisecond);

double measure_baseline() {
  const auto& x = baseline_input();
  std::vector<double> y(kBars);
  std::vector<double> runs;
  for (int i = 0; i < 7; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    rolling_sma(x.data(), y.data(), kBars);
    benchmark::DoNotOptimize(y.data());
    runs.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / kBars);
  }
  std::sort(runs.begin(), runs.end());
  // The fourth of seven sorted runs is the median, so a slow first pass over fresh memory does not
  // shift the figure.
  return runs[3];
}

// Sets the counters shared by the function benchmarks. bars is the total over all symbols in one
// iteration, and wanted is the number of values produced per bar.
void set_ratio_counters(benchmark::State& state, int64_t bars, int32_t wanted) {
  state.counters["ns_per_bar"] = benchmark::Counter(static_cast<double>(bars) * static_cast<double>(state.iterations()) * 1e-9,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ns_per_value"] = benchmark::Counter(
      static_cast<double>(bars) * wanted * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The baseline multiplies the divisor, so the inverted rate comes out as ns_per_value over the
  // baseline: 2 ns per value against 0.5 ns per bar reports 4.
  state.counters["x_baseline"] = benchmark::Counter(
      static_cast<double>(bars) * wanted * static_cast<double>(state.iterations()) * 1e-9 * g_baseline_ns,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The harness of every function benchmark: one symbol x 10^6 bars of the seeded panel, scale 100, one
// thread, routing off (the catalogue routine is what is measured).
void ta_bench_call(benchmark::State& state, const TaFunctionDef* def, const double* params, int32_t nparams,
                   int64_t nsym = 1, int64_t nbar = kBars, int32_t threads = 1, bool routed = false) {
  // An empty target table switches routing off, while a null pointer selects the default targets.
  // The table is static, so its address stays valid while it is installed.
  static const TaRouteTargets none{};
  set_route_targets(routed ? nullptr : &none);
  // The library may enter a benchmark function several times to settle its iteration count. Static
  // panels are built once, on the first call, and shared by every benchmark that uses this
  // harness.
  static TaPanel panel = make_panel(1, kBars, 11);
  static TaPanel wide = make_panel(1000, 10000, 12);
  // Any nsym other than 1 selects the 1000 x 10000 panel, so nsym and nbar must fit within it.
  // With one symbol, nbar may be less than kBars.
  const TaPanel& p = nsym == 1 ? panel : wide;
  TaInputColumns in = p.columns();
  IndShape shape{nsym, nbar, 100, threads};
  std::vector<std::vector<double>> out(static_cast<size_t>(def->noutputs),
                                       std::vector<double>(static_cast<size_t>(nsym * nbar)));
  // There is room for four outputs, so a definition passed in may have no more than that; unused
  // slots stay null.
  double* outs[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int32_t k = 0; k < def->noutputs; ++k) outs[k] = out[static_cast<size_t>(k)].data();
  for (auto _ : state) {
    if (ta_call_def(def, "scalar", &shape, &in, params, nparams, outs) != 0) state.SkipWithError("call failed");
  }
  set_ratio_counters(state, nsym * nbar, def->noutputs);
  // The routing table is process-wide state, so the default is restored for whatever runs next.
  set_route_targets(nullptr);
}

// The same call with routing off and on, in turn in every iteration: the medians of both and their ratio
// (own over routed: above 1 the route is faster), robust to the machine's load drifting between them.
void ta_bench_paired_routes(benchmark::State& state, const TaFunctionDef* def, const double* params,
                            int32_t nparams, int64_t nsym, int64_t nbar) {
  static const TaRouteTargets none{};
  static TaPanel panel = make_panel(1, kBars, 11);
  static TaPanel wide = make_panel(1000, 10000, 12);
  const TaPanel& p = nsym == 1 ? panel : wide;
  TaInputColumns in = p.columns();
  IndShape shape{nsym, nbar, 100, 1};
  std::vector<std::vector<double>> out(static_cast<size_t>(def->noutputs),
                                       std::vector<double>(static_cast<size_t>(nsym * nbar)));
  double* outs[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int32_t k = 0; k < def->noutputs; ++k) outs[k] = out[static_cast<size_t>(k)].data();
  std::vector<double> own, routed;
  // Runs one call under the given routing table and returns its time in seconds. The table is
  // switched before the clock starts, so the switch is not timed.
  auto timed = [&](const TaRouteTargets* t) {
    set_route_targets(t);
    const auto t0 = std::chrono::steady_clock::now();
    if (ta_call_def(def, "scalar", &shape, &in, params, nparams, outs) != 0)
      state.SkipWithError("call failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  // An untimed first call, whose result is dropped, touches the output buffers so that the first
  // own sample does not pay for their fresh pages.
  timed(nullptr);
  for (auto _ : state) {
    own.push_back(timed(&none));
    const double r = timed(nullptr);
    routed.push_back(r);
    // This time counts only in a benchmark registered with UseManualTime; the counters below come
    // from the recorded samples either way.
    state.SetIterationTime(r);
  }
  set_route_targets(nullptr);
  // Works on a copy and takes the upper middle value for an even count: four samples give index 2.
  // No samples give 0.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const double bars = static_cast<double>(nsym * nbar);
  state.counters["own_ns_per_bar"] = median(own) * 1e9 / bars;
  state.counters["routed_ns_per_bar"] = median(routed) * 1e9 / bars;
  // 6 ms without routing against 2 ms with it reports 3; a zero median reports 0 instead of
  // dividing by it.
  state.counters["own_over_routed"] = median(routed) > 0 ? median(own) / median(routed) : 0.0;
}

const TaFunctionDef* test_def(int variant) {
  // Static storage keeps the returned pointers valid for the whole run. Indices 0, 1 and 2 are the
  // fast batch, the batch and the per-bar route, as the argument name of the next benchmark spells
  // out.
  static const TaFunctionDef defs[3] = {sum_def(SumVariant::kFlagFast), sum_def(SumVariant::kFull),
                                        sum_def(SumVariant::kDeclining)};
  return &defs[variant];
}

void TaMachinery_TestDefinition(benchmark::State& state) {
  ta_bench_call(state, test_def(static_cast<int>(state.range(0))), nullptr, 0);
}
BENCHMARK(TaMachinery_TestDefinition)->Arg(0)->Arg(1)->Arg(2)->ArgName("fast0_batch1_perbar2")->Unit(benchmark::kMillisecond);

// 1,000 symbols x 10,000 bars on the whole pool, on 1 and on 8 threads: bars per second.
void TaMachinery_Panel(benchmark::State& state) {
  // Variant 1 is the full batch definition; the benchmark argument is the thread count, where 0
  // stands for the whole pool.
  ta_bench_call(state, test_def(1), nullptr, 0, 1000, 10000, static_cast<int32_t>(state.range(0)));
  // 1e7 is the panel's 1,000 x 10,000 bars per iteration and must change along with those
  // arguments.
  state.counters["bars_per_second"] =
      benchmark::Counter(1e7 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Real time is needed here, as CPU time of the calling thread would leave out the work done by
// pool threads.
BENCHMARK(TaMachinery_Panel)->Arg(1)->Arg(8)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

void TaMachinery_NanPass(benchmark::State& state) {
  // The function is picked by its position in the catalogue, here and in TaStream_Update, so
  // inserting an entry ahead of it changes what both measure.
  const TaFunctionDef* sqrt_def = &ta_catalogue_scalar()->entries[40];
  // Ten million values of -1, each without a real square root, so the NaN handling runs on every
  // element.
  std::vector<double> x(10000000, -1.0), y(x.size());
  TaInputColumns in{};
  in.real0 = x.data();
  IndShape shape{1000, 10000, 1, 1};
  double* outs[1] = {y.data()};
  for (auto _ : state) ta_call_def(sqrt_def, "scalar", &shape, &in, nullptr, 0, outs);  // every value NaN
  set_ratio_counters(state, 10000000, 1);
}
BENCHMARK(TaMachinery_NanPass)->Unit(benchmark::kMillisecond);

void TaMachinery_RoutePrescan(benchmark::State& state) {
  static TaRouteTargets t{};
  // The target does no work and returns at once, which leaves the scan that precedes a routed call
  // as the cost being timed.
  t.sma = [](const IndShape*, const int64_t*, int32_t, double*) { return 0; };
  set_route_targets(&t);
  static TaPanel p = make_panel(1000, 10000, 13);
  TaBoundColumns in{};
  in.x0 = p.close.data();
  IndShape shape{1000, 10000, 100, 1};
  TaParams params{};
  params.value[0] = 30;
  // One element is enough, because the stub target writes no output.
  std::vector<double> y(1);
  double* outs[1] = {y.data()};
  // Only the name and the output count are filled in; every other field of the definition stays
  // zero.
  TaFunctionDef def{};
  def.name = "SMA";
  def.noutputs = 1;
  for (auto _ : state) benchmark::DoNotOptimize(ta_route_exact(&def, &params, &shape, &in, outs));
  set_ratio_counters(state, 10000000, 1);
  // Takes the stub out again, so that later SMA calls are not sent to it.
  set_route_targets(nullptr);
}
BENCHMARK(TaMachinery_RoutePrescan)->Unit(benchmark::kMillisecond);

void TaStream_Update(benchmark::State& state) {
  bool sqrt_fn = state.range(0) == 1;
  int64_t nsym = state.range(1);
  // Argument 1 streams the single-input catalogue entry and 0 the test definition. The row below
  // fills both the price columns and real0, so one setup serves either.
  const TaFunctionDef* def = sqrt_fn ? &ta_catalogue_scalar()->entries[40] : test_def(1);
  TaStream* s = nullptr;
  ta_stream_create(def, nsym, 100, nullptr, 0, &s);
  std::vector<int64_t> close(static_cast<size_t>(nsym), 1234), open(static_cast<size_t>(nsym), 1200);
  std::vector<double> real(static_cast<size_t>(nsym), 2.0), out(static_cast<size_t>(2 * nsym));
  TaInputColumns row{};
  row.close = close.data();
  row.open = open.data();
  row.real0 = real.data();
  for (auto _ : state) {
    ta_stream_update(s, &row, out.data());
    // Moves the first series by one unit per bar, so the updates are not all identical; this one
    // addition is timed as well.
    close[0] += 1;
  }
  ta_stream_free(s);
  state.counters["ns_per_series_bar"] = benchmark::Counter(
      static_cast<double>(nsym) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TaStream_Update)->ArgsProduct({{0, 1}, {1, 1000}})->ArgNames({"sqrt", "nsym"});

void TaParams_Parse(benchmark::State& state) {
  // The BBANDS case passes four explicit values to parse and check; the SMA case passes none and
  // so takes the path that fills in defaults.
  bool bbands = state.range(0) == 1;
  const TaFunctionDef* def = &ta_catalogue_scalar()->entries[tn_ta_find(bbands ? "BBANDS" : "SMA")];
  double p[4] = {20, 2.1, 1.9, 0};
  TaParams out;
  for (auto _ : state) benchmark::DoNotOptimize(ta_parse_params(def, bbands ? p : nullptr, bbands ? 4 : 0, &out));
}
BENCHMARK(TaParams_Parse)->Arg(0)->Arg(1)->ArgName("bbands");

void TaCr_Kernel(benchmark::State& state) {
  CrKernel k = static_cast<CrKernel>(state.range(0));
  bool forced = state.range(1) == 1;
  // The table is indexed by the CrKernel value, so its order must match the enum.
  double (*const fs[])(double) = {cr_acos, cr_asin, cr_atan, cr_cos, cr_sin,   cr_tan,   cr_cosh,
                                  cr_sinh, cr_tanh, cr_exp, cr_ln,  cr_log10, cr_todeg, cr_torad};
  std::vector<double> xs(1024);
  // Each kernel gets its own fixed seed, and the + 1 keeps kernel 0 from seeding with zero.
  SplitMix r(static_cast<uint64_t>(k) + 1);
  for (auto& x : xs) {
    double u = r.unit();
    // Inputs are kept inside each function's domain: [-1, 1) for arc cosine and arc sine, 0.001 to
    // about 1000 for the logarithms, and -10 to 10 for the others.
    x = k <= kCrAsin ? 2 * u - 1 : (k == kCrLn || k == kCrLog10) ? 0.001 + 1000 * u : (u - 0.5) * 20;
  }
  force_cr_fallback(forced);
  // Cleared on every entry, so the fraction below covers this run's iterations alone.
  reset_cr_fallback_counts();
  size_t i = 0;
  // The mask wraps the index over the 1024 inputs without a division; it works because 1024 is a
  // power of two.
  for (auto _ : state) benchmark::DoNotOptimize(fs[k](xs[i++ & 1023]));
  // The switch is global, so leaving it on would slow every later benchmark that uses these
  // kernels.
  force_cr_fallback(false);
  state.counters["fallback_fraction"] =
      static_cast<double>(cr_fallback_count(k)) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.SetLabel(forced ? "forced fallback" : "fast range");
}
BENCHMARK(TaCr_Kernel)->ArgsProduct({benchmark::CreateDenseRange(0, kCrKernelCount - 1, 1), {0, 1}})
    ->ArgNames({"kernel", "forced"});

void TaLane_FastBatch(benchmark::State& state) {
  static const char* names[] = {"ABS", "CEIL", "FLOOR", "ROUND", "SQRT", "TRUNC"};
  const TaCatalogue* c = state.range(1) == 1 ? ta_catalogue_neon() : ta_catalogue_scalar();
  // Looked up by name once; the same id indexes the scalar and the neon catalogue.
  const TaFunctionDef& e = c->entries[tn_ta_find(names[state.range(0)])];
  std::vector<double> x(65536), y(65536);
  SplitMix r(5);
  // Values from -50 to 50, so about half of the SQRT inputs are negative.
  for (auto& v : x) v = (r.unit() - 0.5) * 100;
  TaSeries s{};
  s.real0 = x.data();
  s.out[0] = y.data();
  TaParams p{};
  // Calls the slot directly, leaving out the parameter parsing, input binding and NaN pass of a
  // catalogue call. The 65,536 bars are one series.
  for (auto _ : state) e.slots.fast_batch(&s, &p, 1, 65536);
  state.SetLabel(std::string(names[state.range(0)]) + " " + c->path);
  set_ratio_counters(state, 65536, 1);
}
BENCHMARK(TaLane_FastBatch)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->ArgNames({"fn", "neon2x2"});

void TaExact_Ratio(benchmark::State& state) {
  i128 n, d;
  switch (state.range(0)) {
    case 0: n = 123456789; d = 3000; break;                                     // fast path
    // Both numbers are wider than their neighbours in case 0: the numerator needs 101 bits, past
    // the 64-bit range.
    case 1: n = (static_cast<i128>(1) << 100) + 12345; d = (static_cast<i128>(1) << 60) + 7; break;  // general
    // The quotient is exactly 2^53 + 1, halfway between the doubles 2^53 and 2^53 + 2, so the
    // rounding has to be decided by the tie rule.
    default: n = ((static_cast<i128>(1) << 53) + 1) * 1000003; d = 1000003; break;  // exact midpoint
  }
  for (auto _ : state) {
    // Makes the compiler treat n as unknown in each pass, so it cannot compute the quotient once
    // and reuse it.
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(exact_ratio_to_double(n, d));
  }
  state.SetLabel(state.range(0) == 0 ? "fast" : state.range(0) == 1 ? "general" : "near-midpoint");
}
BENCHMARK(TaExact_Ratio)->DenseRange(0, 2);

void TaExact_Sqrt(benchmark::State& state) {
  // The narrow case takes the root of 200000 / 7; the wide one has a numerator just above 2^100,
  // which no 64-bit integer holds.
  i128 n = state.range(0) ? (static_cast<i128>(1) << 100) + 3 : 200000, d = 7;
  for (auto _ : state) {
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(exact_sqrt_ratio(n, d));
  }
}
BENCHMARK(TaExact_Sqrt)->Arg(0)->Arg(1)->ArgName("wide");

void TaExact_LogRatio(benchmark::State& state) {
  // 300 / 200 has a logarithm near 0.405, while 1000000 / 1 gives about 13.8, far from the region
  // around 1.
  int64_t a = state.range(0) ? 1000000 : 300, b = state.range(0) ? 1 : 200;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(exact_log_ratio(a, b));
  }
}
BENCHMARK(TaExact_LogRatio)->Arg(0)->Arg(1)->ArgName("million");

template <class F>
void dd_bench(benchmark::State& state, F f) {
  // Each low part is less than half a unit in the last place of its high part, as a normalised
  // double-double requires. x is positive, so the logarithm is defined.
  DoubleDouble x = {0.7390851332151607, 1e-17}, y = {1.234, -3e-17};
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(f(x, y));
  }
}
void TaDd_Div(benchmark::State& s) { dd_bench(s, [](DoubleDouble a, DoubleDouble b) { return dd_div(a, b); }); }
void TaDd_Exp(benchmark::State& s) { dd_bench(s, [](DoubleDouble a, DoubleDouble) { return dd_exp(a); }); }
void TaDd_Log(benchmark::State& s) { dd_bench(s, [](DoubleDouble a, DoubleDouble) { return dd_log(a); }); }
void TaDd_Atan(benchmark::State& s) { dd_bench(s, [](DoubleDouble a, DoubleDouble) { return dd_atan(a); }); }
void TaDd_Sincos(benchmark::State& s) {
  // Adding sine and cosine makes both results count as used; the cost of one dd_add is therefore
  // part of this figure.
  dd_bench(s, [](DoubleDouble a, DoubleDouble) {
    DoubleDouble sn, cs;
    dd_sincos(a, &sn, &cs);
    return dd_add(sn, cs);
  });
}
BENCHMARK(TaDd_Div);
BENCHMARK(TaDd_Exp);
BENCHMARK(TaDd_Log);
BENCHMARK(TaDd_Atan);
BENCHMARK(TaDd_Sincos);

// The overlap, operator and price-transform families at their defaults: one symbol x 10^6 bars, routing
// off, the catalogue routine (fast batch where the entry has one).
constexpr const char* kOverlapNames[] = {"SMA", "EMA", "WMA", "TRIMA", "DEMA", "TEMA", "T3", "KAMA", "HMA",
                                         "ZLEMA", "VWMA", "MAX", "MAXINDEX", "DONCHIAN", "MIDPRICE", "SUM",
                                         "CUMSUM", "TYPPRICE", "ADD", "DIV", "LAG", "DECAY", "BBANDS", "MA",
                                         "SAR", "SAREXT", "KC", "ACCBANDS", "CKSP", "SUPERTREND", "ZIGZAG",
                                         "ALMA", "FRAMA", "MCGD", "VIDYA", "MAMA", "HT_TRENDLINE", "HT_DCPERIOD",
                                         "HT_DCPHASE", "HT_PHASOR", "HT_SINE", "HT_TRENDMODE", "MSW", "SWAK_HP",
                                         "SWAK_2PHP", "SWAK_BP", "SWAK_BUTTER", "SWAK_GAUSS"};
void TaOverlap_Function(benchmark::State& state) {
  const char* name = kOverlapNames[state.range(0)];
  state.SetLabel(name);
  // Null with a count of 0 asks for the function's default parameters, here and in the benchmarks
  // below.
  ta_bench_call(state, tn::ta::ta_entry(tn::ta::ta_catalogue_scalar(), tn_ta_find(name)), nullptr, 0);
}
// The last index comes from the array's size, so a name added to the list is registered without a
// change here.
BENCHMARK(TaOverlap_Function)
    ->DenseRange(0, static_cast<int>(sizeof(kOverlapNames) / sizeof(kOverlapNames[0])) - 1)
    ->Unit(benchmark::kMillisecond);

// MAVP over the period column at (2, 30) and (2, 4098), SMA states.
void TaOverlap_Mavp(benchmark::State& state) {
  double params[3] = {2, static_cast<double>(state.range(0)), 0};
  // The long-period case runs 20,000 bars instead of 10^6 to bound its run time. Counters are per
  // bar, so the two cases can still be compared.
  int64_t nbar = state.range(0) > 100 ? 20000 : kBars;
  state.SetLabel(state.range(0) > 100 ? "MAVP(2,4098) 2e4 bars" : "MAVP(2,30)");
  ta_bench_call(state, tn::ta::ta_entry(tn::ta::ta_catalogue_scalar(), tn_ta_find("MAVP")), params, 3, 1, nbar);
}
BENCHMARK(TaOverlap_Mavp)->Arg(30)->Arg(4098)->Unit(benchmark::kMillisecond);

// Stream updates of the overlap and cycle functions, 1,000 series: ns per series per bar.
constexpr const char* kStreamNames[] = {"SMA", "EMA", "BBANDS", "HT_SINE", "KAMA"};
void TaOverlap_Stream(benchmark::State& state) {
  const char* name = kStreamNames[state.range(0)];
  state.SetLabel(name);
  const int64_t nsym = 1000;
  TaStream* s = nullptr;
  ta_stream_create(tn::ta::ta_entry(ta_catalogue_scalar(), tn_ta_find(name)), nsym, 100, nullptr, 0, &s);
  std::vector<int64_t> close(static_cast<size_t>(nsym), 123400);
  // Room for four outputs per series, so that one buffer size serves the functions in the list
  // with several outputs.
  std::vector<double> out(static_cast<size_t>(4 * nsym));
  TaInputColumns row{};
  row.close = close.data();
  SplitMix r(5);
  for (auto _ : state) {
    // Every price takes a small random step before each update. The steps are drawn inside the
    // timed loop, so ns_per_series_bar includes one random draw per series.
    for (auto& c : close) c += r.in(-20, 20);
    ta_stream_update(s, &row, out.data());
  }
  ta_stream_free(s);
  state.counters["ns_per_series_bar"] = benchmark::Counter(
      static_cast<double>(nsym) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TaOverlap_Stream)->DenseRange(0, 4);

// Catalogue call throughput of every cycle, operator, overlap and price-transform entry with routines: 1,000
// symbols x 10,000 bars at the defaults on the whole pool, named TaCall/<family>/<NAME>, bars per second.
void TaCall_Entry(benchmark::State& state, int32_t id) {
  // The final 0 asks for the whole pool, and null with a count of 0 for default parameters.
  ta_bench_call(state, tn::ta::ta_entry(ta_catalogue_scalar(), id), nullptr, 0, 1000, 10000, 0);
  state.counters["bars_per_second"] =
      benchmark::Counter(1e7 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Registers at run time because the set of benchmarks follows from the catalogue. It has to be
// called before the benchmarks are run, or these names are not found.
void register_call_benchmarks() {
  struct Family {
    const char* group;
    const char* label;
  };
  const Family families[] = {{"Cycle Indicators", "Cycle"},
                             {"Math Operators", "MathOperators"},
                             {"Overlap Studies", "Overlap"},
                             {"Price Transform", "PriceTransform"},
                             {"Pattern Recognition", "Patterns"}};
  const TaCatalogue* c = ta_catalogue_scalar();
  for (const Family& f : families) {
    for (int32_t id = 0; id < c->count; ++id) {
      const TaFunctionDef& e = c->entries[id];
      // Placeholder entries are left out, as are other groups. Converting to std::string compares
      // the characters and not the two pointers.
      if (e.placeholder || std::string(e.group) != f.group) continue;
      std::string name = std::string("TaCall/") + f.label + "/" + e.name;
      // The id is bound as an extra argument of TaCall_Entry, so one function serves all the
      // entries.
      benchmark::RegisterBenchmark(name.c_str(), TaCall_Entry, id)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
}

// The candlestick patterns. The scan runs the 61 pattern functions one after another over the same one
// symbol x 10^6 bars (ns per bar for the whole scan, per value = per bar / 61); each pattern alone shows
// the slowest; their catalogue calls are among the TaCall benchmarks above.
const TaFunctionDef* pattern_entry_def(int32_t k) {
  const TaCatalogue* c = ta_catalogue_scalar();
  // Assumes the patterns have consecutive ids starting at CDL2CROWS, so k must lie in 0 to
  // kTaPatternCount - 1.
  return ta_entry(c, tn_ta_find("CDL2CROWS") + k);
}

void TaPatterns_Scan(benchmark::State& state) {
  static const TaRouteTargets none{};
  set_route_targets(&none);
  static TaPanel panel = make_panel(1, kBars, 11);
  TaInputColumns in = panel.columns();
  IndShape shape{1, kBars, 100, 1};
  std::vector<double> out(kBars);
  // All patterns write to the same 8 MB column, each overwriting the last, so the scan does not
  // grow its memory with the number of patterns.
  double* outs[4] = {out.data(), nullptr, nullptr, nullptr};
  for (auto _ : state) {
    for (int32_t k = 0; k < kTaPatternCount; ++k) {
      if (ta_call_def(pattern_entry_def(k), "scalar", &shape, &in, nullptr, 0, outs) != 0) {
        state.SkipWithError("call failed");
      }
    }
  }
  // Passing the pattern count as values per bar makes ns_per_bar the cost of the whole scan and
  // ns_per_value the average for one pattern.
  set_ratio_counters(state, kBars, kTaPatternCount);
  set_route_targets(nullptr);
}
BENCHMARK(TaPatterns_Scan)->Unit(benchmark::kMillisecond);

void TaPatterns_One(benchmark::State& state) {
  const TaFunctionDef* def = pattern_entry_def(static_cast<int32_t>(state.range(0)));
  // The argument is only a number, so the label is what ties a result line to its pattern.
  state.SetLabel(def->name);
  ta_bench_call(state, def, nullptr, 0);
}
BENCHMARK(TaPatterns_One)->DenseRange(0, kTaPatternCount - 1)->Unit(benchmark::kMillisecond);

void TaPatterns_StreamUpdate(benchmark::State& state) {
  const int64_t nsym = 1000;
  const TaFunctionDef* def = ta_entry(ta_catalogue_scalar(), tn_ta_find("CDLENGULFING"));
  TaStream* s = nullptr;
  ta_stream_create(def, nsym, 100, nullptr, 0, &s);
  TaPanel p = make_panel(nsym, 64, 13);
  std::vector<int64_t> cols[4];
  for (auto& c : cols) c.resize(static_cast<size_t>(nsym));
  std::vector<double> out(static_cast<size_t>(nsym));
  TaInputColumns row{};
  row.open = cols[0].data(), row.high = cols[1].data(), row.low = cols[2].data(), row.close = cols[3].data();
  int64_t b = 0;
  for (auto _ : state) {
    // Collecting the next bar is kept out of the timing; only ta_stream_update is measured.
    state.PauseTiming();
    const std::vector<int64_t>* src[4] = {&p.open, &p.high, &p.low, &p.close};
    for (int j = 0; j < 4; ++j) {
      // The panel stores each symbol's 64 bars together, while the stream wants one bar of all
      // symbols: symbol 2 at bar 5 is read from 2 * 64 + 5 = 133.
      for (int64_t i = 0; i < nsym; ++i) cols[j][static_cast<size_t>(i)] = (*src[j])[static_cast<size_t>(i * 64 + b)];
    }
    // After bar 63 the data starts over at bar 0, so the loop can run for any number of iterations
    // on a small panel.
    b = (b + 1) % 64;
    state.ResumeTiming();
    ta_stream_update(s, &row, out.data());
  }
  ta_stream_free(s);
  state.counters["ns_per_series_bar"] = benchmark::Counter(
      static_cast<double>(nsym) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TaPatterns_StreamUpdate);

// The rolling-extreme fast batch against the deque batch it stands in for (same bars, same run), one
// symbol x 10^6 bars at scale 100, windows 20 and 1000.
void TaRollingExtreme_FastVsDeque(benchmark::State& state) {
  static const char* names[] = {"MAX", "DONCHIAN"};
  const bool fast = state.range(1) == 1;
  const double period = static_cast<double>(state.range(2));
  const TaFunctionDef* def = ta_entry(ta_catalogue_scalar(), tn_ta_find(names[state.range(0)]));
  static TaPanel panel = make_panel(1, kBars, 11);
  TaInputColumns in = panel.columns();
  TaBoundColumns b;
  TaParams p;
  // Binding and parsing are done by hand here because both slots are called directly below. A
  // definition without a fast batch is reported as an error, since there would be nothing to
  // compare.
  if (ta_bind_inputs(def, &in, &b) != 0 || ta_parse_params(def, &period, 1, &p) != 0 || !def->slots.fast_batch) {
    state.SkipWithError("no fast batch");
    return;
  }
  TaSeries s{};
  s.open = b.open, s.high = b.high, s.low = b.low, s.close = b.close, s.volume = b.volume;
  s.x0 = b.x0, s.x1 = b.x1;
  std::vector<std::vector<double>> out(static_cast<size_t>(def->noutputs), std::vector<double>(kBars));
  for (int32_t k = 0; k < def->noutputs; ++k) s.out[k] = out[static_cast<size_t>(k)].data();
  for (auto _ : state) {
    // Both routes are brought to the same convention, where 1 means the output was produced. A
    // fast batch that declines would otherwise be timed as if it were very quick.
    int32_t taken = fast ? (def->slots.fast_batch(&s, &p, 100, kBars) ? 1 : 0) : def->slots.batch(&s, &p, 100, kBars);
    if (taken != 1) state.SkipWithError(fast ? "fast batch declined" : "batch failed");
    benchmark::DoNotOptimize(out[0].data());
  }
  state.SetLabel(std::string(names[state.range(0)]) + (fast ? " fast" : " deque"));
  set_ratio_counters(state, kBars, def->noutputs);
}
// Two functions, two routes and two windows make eight runs; pairs that differ only in "fast" are
// the ones to compare.
BENCHMARK(TaRollingExtreme_FastVsDeque)
    ->ArgsProduct({{0, 1}, {0, 1}, {20, 1000}})
    ->ArgNames({"donchian", "fast", "period"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The harness for the family benchmarks in the other files of this program.
namespace tn::ta::bench {
// The harness above has internal linkage, so these forwarding functions are how other source files
// reach it. Routing stays off here, through the default of the last parameter.
void call(benchmark::State& state, const TaFunctionDef* def, const double* params, int32_t nparams, int64_t nsym,
          int64_t nbar, int32_t threads) {
  ta_bench_call(state, def, params, nparams, nsym, nbar, threads);
}
void call_routed(benchmark::State& state, const TaFunctionDef* def) {
  // One symbol, kBars bars, one thread and default parameters as in the plain function benchmarks,
  // but with routing on, so the two results can be set side by side.
  ta_bench_call(state, def, nullptr, 0, 1, kBars, 1, true);
}
void paired_routes(benchmark::State& state, const TaFunctionDef* def, const double* params, int32_t nparams,
                   int64_t nsym, int64_t nbar) {
  ta_bench_paired_routes(state, def, params, nparams, nsym, nbar);
}
}  // namespace tn::ta::bench

// The baseline is measured first, because the counters of every later benchmark are divided by it,
// and the catalogue benchmarks are registered before the run starts. These two steps are why the
// program has its own main.
int main(int argc, char** argv) {
  g_baseline_ns = measure_baseline();
  std::printf("baseline rolling SMA (median of 7): %.3f ns per bar; pool %d threads\n", g_baseline_ns,
              tn::thread_pool().size());
  register_call_benchmarks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
