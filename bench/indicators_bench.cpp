// Exact indicators: SMA(20) against a plain float64 rolling sum measured in the same run, the SMA's thread
// scaling beside the yardstick's, every batch kind on each row, stream updates on each row, quantising and
// the max-abs scan, the exact ratio and the option-chain aggregates. Wall time per symbol-bar; a summary table follows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "exact_use.h"
#include "kernel.h"
#include "route.h"
#include "tarnwick.h"
#include "thread_pool.h"

namespace {

using tn::ind::IndKernel;

// Ten million symbol-bars in all; series are stored one symbol after another, so bar t of symbol
// sy is at sy * kBar + t.
constexpr int64_t kSym = 1000, kBar = 10000, kN = kSym * kBar;

struct Panel {
  // Close, high, low and volume as integers. The benchmarks pass 100 beside these prices in the
  // shape.
  std::vector<int64_t> c, h, l, v;
  // One session number per bar, shared by all symbols, so its length is kBar and not kN.
  std::vector<int32_t> sess;
  std::vector<double> cd, rv, iv;
  // Output buffers shared by the benchmarks. Each run overwrites what the last one left, so a
  // result must be read before the next call.
  std::vector<double> o0, o1, o2;
};

// Built once, on the first call, and then returned by reference. Benchmarks call it ahead of their
// timed loop so that construction is not measured.
Panel& panel() {
  static Panel p = [] {
    Panel q;
    q.c.resize(kN), q.h.resize(kN), q.l.resize(kN), q.v.resize(kN), q.cd.resize(kN), q.rv.resize(kN), q.iv.resize(kN);
    // A fixed seed gives every run the same data, so figures from different runs cover the same
    // inputs.
    uint64_t s = 12345;
    auto next = [&] {
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      // The low bits of a generator modulo a power of two repeat after short periods, so the top
      // 31 bits are used.
      return s >> 33;
    };
    for (int64_t sy = 0; sy < kSym; ++sy) {
      int64_t x = 1000000;
      for (int64_t t = 0; t < kBar; ++t) {
        const int64_t i = sy * kBar + t;
        // A random walk with steps from -100 to 100.
        x += static_cast<int64_t>(next() % 201) - 100;
        // The offsets are 0 to 49, which keeps low <= close <= high on every bar.
        q.c[i] = x, q.h[i] = x + static_cast<int64_t>(next() % 50), q.l[i] = x - static_cast<int64_t>(next() % 50);
        q.v[i] = static_cast<int64_t>(next() % 100000);
        // The double panel holds the same whole numbers as the integer closes, so the yardstick
        // and the exact SMA average the same series.
        q.cd[i] = static_cast<double>(x);
        q.rv[i] = static_cast<double>(next() % 100000) * 1e-6;
        q.iv[i] = 0.1 + static_cast<double>(next() % 100000) * 1e-6;
      }
    }
    q.sess.resize(kBar);
    // Sessions of 390 bars: bars 0 to 389 are session 0 and bar 390 opens session 1. The last of
    // the 26 sessions is shorter.
    for (int64_t t = 0; t < kBar; ++t) q.sess[t] = static_cast<int32_t>(t / 390);
    q.o0.resize(kN), q.o1.resize(kN), q.o2.resize(kN);
    return q;
  }();
  return p;
}

// Results by benchmark name and label. Collector fills the map while the benchmarks run, and
// print_summary reads it afterwards.
std::map<std::string, double>& ns_per_bar() {
  static std::map<std::string, double> m;
  return m;
}

void note(benchmark::State& st, const std::string& key, double bars) {
  // The rate flag scales the bars by the iterations and divides by the time; inverting that gives
  // seconds per bar. Collector turns the stored value into nanoseconds.
  st.counters["ns/bar"] = benchmark::Counter(bars, benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  st.SetItemsProcessed(static_cast<int64_t>(bars) * st.iterations());
  (void)key;
}

// The yardstick: one add, one subtract, one multiply per bar over the same panel as doubles.
void yardstick_rows(int64_t first, int64_t end) {
  Panel& p = panel();
  const int64_t w = 20;
  const double inv = 1.0 / w;
  for (int64_t s = first; s < end; ++s) {
    const double* x = p.cd.data() + s * kBar;
    double* out = p.o0.data() + s * kBar;
    // The sum restarts for each symbol, so rows are independent and threads can take disjoint
    // ranges of them.
    double sum = 0;
    for (int64_t t = 0; t < kBar; ++t) {
      sum += x[t];
      if (t >= w) sum -= x[t - w];
      if (t >= w - 1) out[t] = sum * inv;
    }
  }
}

void BM_Yardstick(benchmark::State& st) {
  const int threads = static_cast<int>(st.range(0));
  // Forces the panel to exist before the timing starts and before any worker thread asks for it.
  panel();
  for (auto _ : st) {
    if (threads == 1) {
      yardstick_rows(0, kSym);
    } else {
      std::vector<std::thread> ts;
      for (int k = 0; k < threads; ++k) {
        // Multiplying before dividing makes neighbouring ranges meet exactly, so no row is lost or
        // done twice: 8 threads take 125 rows each. Starting and joining the threads is part of
        // the measured time.
        ts.emplace_back([k, threads] { yardstick_rows(kSym * k / threads, kSym * (k + 1) / threads); });
      }
      for (auto& t : ts) t.join();
    }
    // Makes the compiler treat the written outputs as observed, so the loops can't be dropped.
    benchmark::ClobberMemory();
  }
  note(st, "", static_cast<double>(kN));
}
// Wall time is needed because the CPU time of the main thread would leave out the work of the
// others.
BENCHMARK(BM_Yardstick)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Sma(benchmark::State& st) {
  Panel& p = panel();
  // The last field carries the requested thread count; the kind and route benchmarks also pass 0
  // there for the whole pool.
  const IndShape s{kSym, kBar, 100, static_cast<int32_t>(st.range(0))};
  for (auto _ : st) {
    if (tn_indicators_sma(&s, p.c.data(), 20, p.o0.data()) != 0) st.SkipWithError(tn_last_error());
  }
  note(st, "", static_cast<double>(kN));
}
BENCHMARK(BM_Sma)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

using KindRun = std::function<int32_t(const IndShape&)>;

// The order of this list is part of the contract. A position is the first argument of BM_Kind,
// appears in the result names, and plus one is the kind number given to the chooser in
// print_summary. BM_LaneGoal also picks EMA, RSI and MACD by position, so inserting an entry in
// the middle shifts all of these.
std::vector<std::pair<std::string, KindRun>>& kinds() {
  static std::vector<std::pair<std::string, KindRun>> k = [] {
    Panel& p = panel();
    std::vector<std::pair<std::string, KindRun>> v = {
        {"sma", [&p](const IndShape& s) { return tn_indicators_sma(&s, p.c.data(), 20, p.o0.data()); }},
        {"ema", [&p](const IndShape& s) { return tn_indicators_ema(&s, p.c.data(), 20, p.o0.data()); }},
        {"wma", [&p](const IndShape& s) { return tn_indicators_wma(&s, p.c.data(), 20, p.o0.data()); }},
        {"rolling_var", [&p](const IndShape& s) {
           return tn_indicators_rolling_var(&s, p.c.data(), 20, 0, p.o0.data(), p.o1.data(), p.o2.data()); }},
        {"bbands", [&p](const IndShape& s) {
           return tn_indicators_bbands(&s, p.c.data(), 20, 2, 2, p.o0.data(), p.o1.data(), p.o2.data()); }},
        {"zscore", [&p](const IndShape& s) { return tn_indicators_zscore(&s, p.c.data(), 20, p.o0.data()); }},
        {"rsi", [&p](const IndShape& s) { return tn_indicators_rsi(&s, p.c.data(), 14, p.o0.data()); }},
        {"macd", [&p](const IndShape& s) {
           return tn_indicators_macd(&s, p.c.data(), 12, 26, 9, p.o0.data(), p.o1.data(), p.o2.data()); }},
        {"stoch", [&p](const IndShape& s) {
           return tn_indicators_stoch(&s, p.h.data(), p.l.data(), p.c.data(), 14, 3, 3, p.o0.data(), p.o1.data()); }},
        {"atr", [&p](const IndShape& s) { return tn_indicators_atr(&s, p.h.data(), p.l.data(), p.c.data(), 14, p.o0.data()); }},
        {"adx", [&p](const IndShape& s) {
           return tn_indicators_adx(&s, p.h.data(), p.l.data(), p.c.data(), 14, p.o0.data(), p.o1.data(), p.o2.data()); }},
        {"keltner", [&p](const IndShape& s) {
           return tn_indicators_keltner(&s, p.h.data(), p.l.data(), p.c.data(), 20, 10, 2, p.o0.data(), p.o1.data(),
                                        p.o2.data()); }},
        {"donchian", [&p](const IndShape& s) {
           return tn_indicators_donchian(&s, p.h.data(), p.l.data(), 20, p.o0.data(), p.o1.data(), p.o2.data()); }},
        {"obv", [&p](const IndShape& s) { return tn_indicators_obv(&s, p.c.data(), p.v.data(), p.o0.data()); }},
        {"vwap", [&p](const IndShape& s) {
           return tn_indicators_vwap(&s, nullptr, p.h.data(), p.l.data(), p.c.data(), p.v.data(), p.sess.data(), 0,
                                     p.o0.data()); }},
        {"correl", [&p](const IndShape& s) {
           return tn_indicators_correl(&s, p.c.data(), p.h.data(), 0, 20, p.o0.data(), p.o1.data()); }},
        {"rv_close", [&p](const IndShape& s) { return tn_indicators_rv_close(&s, p.c.data(), 20, 252, p.o0.data()); }},
        {"twap", [&p](const IndShape& s) { return tn_indicators_twap(&s, p.c.data(), p.sess.data(), p.o0.data()); }},
        {"realized", [&p](const IndShape& s) {
           // The offsets 0, 400, ..., 10000 are 26 bounds around 25 windows, which matches the 25
           // passed below and the kSym * 25 result buffers.
           static std::vector<int64_t> off = [] {
             std::vector<int64_t> o;
             for (int64_t k = 0; k <= kBar; k += 400) o.push_back(k);
             return o;
           }();
           static std::vector<double> rv(kSym * 25), bv(kSym * 25);
           return tn_indicators_realized(&s, nullptr, nullptr, nullptr, p.c.data(), 25, off.data(), rv.data(),
                                         bv.data(), nullptr, nullptr); }},
        {"har", [&p](const IndShape&) {
           // This call and iv_rank take no shape; they run over the full panel whatever shape the
           // caller passes in.
           return tn_indicators_har(kSym, kBar, p.rv.data(), p.o0.data(), p.o1.data(), p.o2.data()); }},
        {"iv_rank", [&p](const IndShape&) {
           return tn_indicators_iv_rank(kSym, kBar, p.iv.data(), 20, p.o0.data(), p.o1.data()); }},
    };
    return v;
  }();
  return k;
}

// The arguments are list position, row and thread count. The row index must mean the same here as
// in the row_names array of print_summary: 0 is neon2x2, 1 is neon1x4 and 2 is scalar.
void BM_Kind(benchmark::State& st) {
  const auto& [name, run] = kinds()[static_cast<size_t>(st.range(0))];
  const IndKernel* rows[3] = {tn::ind::ind_get_neon2x2(), tn::ind::ind_get_neon1x4(), tn::ind::ind_get_scalar()};
  tn::ind::testing::force_row(rows[st.range(1)]);
  const IndShape s{kSym, kBar, 100, static_cast<int32_t>(st.range(2))};
  for (auto _ : st) {
    if (run(s) != 0) st.SkipWithError(tn_last_error());
  }
  // Clears the forced row, so later benchmarks don't inherit it.
  tn::ind::testing::force_row(nullptr);
  // Collector appends the label to the benchmark name, and print_summary rebuilds the same text to
  // find the result. A change of format here must be made there too, or the summary finds nothing.
  st.SetLabel(name + "/" + rows[st.range(1)]->name);
  note(st, "", static_cast<double>(kN));
}

void kind_args(benchmark::internal::Benchmark* b) {
  // The bound is the length of the kinds() list and has to change with it. The loops register 21 *
  // 3 * 2 = 126 runs.
  for (int k = 0; k < 21; ++k) {
    for (int row = 0; row < 3; ++row) {
      for (int threads : {1, 0}) b->Args({k, row, threads});
    }
  }
}
// The fixed iteration count becomes part of the benchmark's name as "/iterations:2", which the
// summary's lookup keys spell out.
BENCHMARK(BM_Kind)->Apply(kind_args)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// EMA, RSI and MACD (list positions 1, 6, 7) at one thread on each row, five times in shuffled order: the
// medians judge the lane goals, which single runs on a shared machine cannot.
BENCHMARK(BM_Kind)
    ->Name("BM_LaneGoal")
    ->ArgsProduct({{1, 6, 7}, {0, 1, 2}, {1}})
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The technical-analysis route kinds at the catalogue's default periods; `stages` is the number of
// double-double smoothing stages each chains (its cost goal is 12 x yardstick per stage at one thread).
struct RouteBench {
  const char* name;
  // Number handed both to the route call and to the chooser; the table uses 40 to 55.
  int32_t kind;
  // Integer parameters, with unlisted entries set to 0: {30} means 30, 0, 0, 0. The first one is
  // also the period from which `win` is derived.
  int32_t ip[4];
  double dp[4];
  int32_t stages;
};
// The index of an entry is the first argument of BM_Route and part of its result name; the summary
// uses the same index, so both follow the table when it is reordered.
const RouteBench kRoutes[] = {
    {"dema", 40, {30}, {0, 1}, 2},         {"tema", 41, {30}, {0, 1}, 3},     {"t3", 42, {5}, {7, 10}, 6},
    {"trix", 43, {30}, {0, 1}, 3},         {"cmo", 44, {14}, {0, 1}, 2},      {"natr", 45, {14}, {0, 1}, 1},
    {"plus_dm", 46, {14}, {0, 1}, 1},      {"minus_dm", 47, {14}, {0, 1}, 1}, {"dx", 48, {14}, {0, 1}, 3},
    {"adxr", 49, {14}, {0, 1}, 4},         {"apo", 50, {12, 26}, {0, 1}, 2},  {"ppo", 51, {12, 26}, {0, 1}, 2},
    {"macdfix", 52, {9}, {0, 1}, 3},       {"rma", 53, {30}, {0, 1}, 1},      {"macdext", 54, {12, 26, 9}, {0, 1}, 3},
    {"kc", 55, {20, 10}, {2, 1}, 2},
};
// Taken from the table itself, so a new entry is registered, checked and summarised without
// another edit.
constexpr int kNumRoutes = static_cast<int>(sizeof(kRoutes) / sizeof(kRoutes[0]));

void BM_Route(benchmark::State& st) {
  const RouteBench& r = kRoutes[st.range(0)];
  Panel& p = panel();
  const IndKernel* rows[3] = {tn::ind::ind_get_neon2x2(), tn::ind::ind_get_neon1x4(), tn::ind::ind_get_scalar()};
  tn::ind::testing::force_row(rows[st.range(1)]);
  double* const outs[3] = {p.o0.data(), p.o1.data(), p.o2.data()};
  const int64_t w = r.ip[0];
  // Three kinds need a window of 2 * w + 2, which is 30 for w = 14; kind 44 needs w itself, and
  // the others pass 0. rows_agree repeats this expression, and the two must stay equal for the
  // check to cover what is timed.
  const int64_t win = (r.kind == 45 || r.kind == 48 || r.kind == 49) ? 2 * w + 2 : r.kind == 44 ? w : 0;
  for (auto _ : st) {
    if (tn::ind::ind_run_ta_route(r.kind, kSym, kBar, 100, static_cast<int32_t>(st.range(2)), p.h.data(), p.l.data(),
                                  p.c.data(), r.ip, r.dp, outs, win) != 0) {
      st.SkipWithError(tn_last_error());
    }
  }
  tn::ind::testing::force_row(nullptr);
  st.SetLabel(std::string(r.name) + "/" + rows[st.range(1)]->name);
  note(st, "", static_cast<double>(kN));
}

void route_args(benchmark::internal::Benchmark* b) {
  for (int k = 0; k < kNumRoutes; ++k) {
    for (int row = 0; row < 3; ++row) {
      // One thread, eight threads and the whole pool (0): the summary computes efficiency from the
      // first two.
      for (int threads : {1, 8, 0}) b->Args({k, row, threads});
    }
  }
}
BENCHMARK(BM_Route)->Apply(route_args)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_StreamUpdate(benchmark::State& st) {
  const int32_t kind = static_cast<int32_t>(st.range(0));
  Panel& p = panel();
  const int32_t ip[3] = {kind == 15 ? 0 : 14, 3, 3};
  IndStream* s = nullptr;
  // Number of entries of `ip` that the kind takes: none for kinds 8 and 12, three for kind 9 and
  // one for the rest.
  const int32_t ni = kind == 8 || kind == 12 ? 0 : (kind == 9 ? 3 : 1);
  // A stream keeps the row that made it: the recurrence kinds run in groups of 4 (2) series on the lane rows.
  const IndKernel* rows[3] = {tn::ind::ind_get_neon2x2(), tn::ind::ind_get_neon1x4(), tn::ind::ind_get_scalar()};
  tn::ind::testing::force_row(rows[st.range(1)]);
  const int32_t made = tn_indicators_stream_create(kind, kSym, 100, ip, ni, nullptr, 0, &s);
  // The row is forced just around creation and released before the error check, so a failed
  // creation leaves nothing forced behind.
  tn::ind::testing::force_row(nullptr);
  if (made != 0) {
    st.SkipWithError(tn_last_error());
    return;
  }
  st.SetLabel(rows[st.range(1)]->name);
  // Room for three outputs per series.
  std::vector<double> out(3 * kSym);
  int64_t t = 0;
  std::vector<int64_t> h(kSym), l(kSym), c(kSym), v(kSym);
  for (auto _ : st) {
    // The panel is laid out by symbol, while an update takes one bar of every symbol, so each step
    // gathers its inputs first. That gathering is inside the timed loop and counts towards the
    // figure.
    for (int64_t sy = 0; sy < kSym; ++sy) {
      const int64_t i = sy * kBar + t;
      h[sy] = p.h[i], l[sy] = p.l[i], c[sy] = p.c[i], v[sy] = p.v[i];
    }
    tn_indicators_stream_update(s, nullptr, h.data(), l.data(), c.data(), v.data(), kind == 16 ? h.data() : nullptr,
                                0, out.data());
    // After the last bar the feed returns to bar 0, so the number of iterations is not bounded by
    // the panel's length.
    t = (t + 1) % kBar;
  }
  tn_indicators_stream_free(s);
  // One iteration advances 1000 series by one bar each, so the figure is per series-bar.
  note(st, "", static_cast<double>(kSym));
}
BENCHMARK(BM_StreamUpdate)->ArgsProduct({benchmark::CreateDenseRange(1, 17, 1), {0, 1, 2}})->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_Quantize(benchmark::State& st) {
  // Input and output take 800 MB each, so the run needs about 1.6 GB.
  const int64_t n = 100000000;
  std::vector<double> x(n);
  // Prices from 0 to 999.99 in steps of 0.01, each within rounding of a whole number once
  // multiplied by the 100 passed below.
  for (int64_t i = 0; i < n; ++i) x[i] = static_cast<double>(i % 100000) * 0.01;
  std::vector<int64_t> out(n);
  for (auto _ : st) {
    int64_t off = 0;
    tn_indicators_quantize(n, x.data(), 100, out.data(), &off);
  }
  st.SetBytesProcessed(st.iterations() * n * 8);
}
BENCHMARK(BM_Quantize)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MaxAbs(benchmark::State& st) {
  const int64_t n = 100000000;
  std::vector<int64_t> x(n);
  // Spreads values between -500000 and 500002 in a scattered order, with both signs present.
  for (int64_t i = 0; i < n; ++i) x[i] = (i * 7919) % 1000003 - 500000;
  for (auto _ : st) {
    uint64_t m = 0;
    tn::ind::par_maxabs(x.data(), n, &m);
    benchmark::DoNotOptimize(m);
  }
  st.SetBytesProcessed(st.iterations() * n * 8);
}
BENCHMARK(BM_MaxAbs)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ExactRatio(benchmark::State& st) {
  const bool general = st.range(0) != 0;
  std::vector<tn::ta::i128> num(4096), den(4096);
  uint64_t s = 99;
  for (int i = 0; i < 4096; ++i) {
    s = s * 6364136223846793005ULL + 1;
    // The shift leaves a below 2^52. The general numerator a * a * 977 is then below 2^114 and
    // fits the signed 128-bit type.
    const tn::ta::i128 a = static_cast<tn::ta::i128>(s >> 12);
    num[i] = general ? a * a * 977 : a >> 12;
    // The added constants keep the denominator above 0. In the simple case both operands are below
    // 2^53, so a double holds each exactly; in the general case they are far wider.
    den[i] = general ? (a << 20) + 12345 : (a >> 20) + 1;
  }
  double acc = 0;
  for (auto _ : st) {
    for (int i = 0; i < 4096; ++i) acc += tn::ta::exact_ratio_to_double(num[i], den[i]);
  }
  // Using the sum after the loop stops the compiler from removing the calls.
  benchmark::DoNotOptimize(acc);
  st.counters["ns/call"] = benchmark::Counter(4096, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExactRatio)->Arg(0)->Arg(1)->UseRealTime();

void BM_Chain(benchmark::State& st) {
  std::vector<double> K, T, mid, S, r, q;
  std::vector<int32_t> call;
  // off starts with 0 and gains one entry per chain, so chain ch covers off[ch] up to but not
  // including off[ch + 1].
  std::vector<int64_t> off{0}, oi, vol;
  for (int ch = 0; ch < 100; ++ch) {
    for (int i = 0; i < 500; ++i) {
      const bool c = i % 2 == 0;
      // Strikes run from 60 to 139.84 around a spot of 100, and expiries from 7 to 157 days in six
      // steps.
      const double k = 60 + 0.16 * i, t = (7 + 30 * (i % 6)) / 365.0;
      K.push_back(k), T.push_back(t), call.push_back(c);
      // The price is the intrinsic value plus a time value growing with the root of the expiry, so
      // mid stays above intrinsic value. A call at strike 60 with 7 days left gets 40 + 8 * 0.138,
      // about 41.11.
      mid.push_back((c ? std::max(100 - k, 0.0) : std::max(k - 100, 0.0)) + 8 * std::sqrt(t));
      oi.push_back(i % 37), vol.push_back(i % 11);
    }
    off.push_back(static_cast<int64_t>(K.size()));
    S.push_back(100), r.push_back(0.02), q.push_back(0.01);
  }
  // Fifteen output values for each of the 100 chains.
  std::vector<double> out(15 * 100);
  for (auto _ : st) {
    tn_indicators_chain(100, off.data(), K.data(), T.data(), call.data(), mid.data(), oi.data(), vol.data(), S.data(),
                        r.data(), q.data(), 100, out.data());
  }
}
BENCHMARK(BM_Chain)->UseRealTime()->Unit(benchmark::kMillisecond);

// Collects ns per symbol-bar of every run for the summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  // Takes each batch of finished runs, stores those that carry an "ns/bar" counter and passes the
  // whole batch on to the console. A name reported twice keeps its last value.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("ns/bar");
      if (it != r.counters.end()) ns_per_bar()[r.benchmark_name() + (r.report_label.empty() ? "" : " " + r.report_label)] = it->second * 1e9;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

const char* met(bool ok) {
  return ok ? "met" : "NOT met";
}

// Prints from the collected figures alone. Its keys repeat the names and labels of the benchmarks
// exactly, so renaming a benchmark or changing its arguments or iteration count means changing the
// key here.
void print_summary() {
  auto& m = ns_per_bar();
  // A result that was not collected, for example because a filter left it out, reads as 0. The
  // code below tests for 0 before dividing or skips the line.
  auto get = [&](const std::string& k) { return m.count(k) ? m[k] : 0.0; };
  const double y1 = get("BM_Yardstick/1/real_time"), y8 = get("BM_Yardstick/8/real_time");
  const double s1 = get("BM_Sma/1/real_time");
  std::printf("\nExact indicators summary (%d threads in the pool)\n", tn::thread_pool().size());
  std::printf("  float64 yardstick %.3f ns/bar, exact SMA(20) %.3f ns/bar, ratio %.2f (goal <= 2.0: %s)\n", y1, s1,
              y1 > 0 ? s1 / y1 : 0.0, met(y1 > 0 && s1 > 0 && s1 <= 2.0 * y1));
  for (int n : {2, 4, 8}) {
    const double sn = get("BM_Sma/" + std::to_string(n) + "/real_time");
    // Perfect scaling gives 1: with 2.0 ns at one thread and 0.6 ns at four, the efficiency is 2.0
    // / 2.4 = 0.83 and the goal is met.
    const double eff = sn > 0 ? s1 / (n * sn) : 0.0;
    std::printf("  SMA threads %d: %.3f ns/bar, efficiency %.2f (goal >= 0.8: %s)\n", n, sn, eff, met(eff >= 0.8));
  }
  std::printf("  yardstick efficiency at 8 threads %.2f\n", y8 > 0 ? y1 / (8 * y8) : 0.0);
  const char* row_names[3] = {"neon2x2", "neon1x4", "scalar"};
  const IndKernel* rows[3] = {tn::ind::ind_get_neon2x2(), tn::ind::ind_get_neon1x4(), tn::ind::ind_get_scalar()};
  // Turns the chooser's kernel pointer into a row index by comparing addresses; a pointer that
  // matches none of the three counts as scalar.
  auto chosen = [&](int32_t kind) {
    const IndKernel* r = tn::ind::ind_variant_for_kind(kind);
    for (int i = 0; i < 3; ++i) {
      if (r == rows[i]) return i;
    }
    return 2;
  };
  std::printf("  batch kinds (ns/bar on neon2x2 | neon1x4 | scalar at 1 thread, then at the whole pool; speed-up of\n"
              "  the lane rows at 1 thread; the chooser's row at 1 thread against scalar, goal >= 1.0)\n");
  bool chooser_ok = true;
  for (size_t k = 0; k < kinds().size(); ++k) {
    double t[3], tp[3];
    for (int row = 0; row < 3; ++row) {
      const std::string base = "BM_Kind/" + std::to_string(k) + "/" + std::to_string(row) + "/";
      const std::string tail = "/iterations:2/real_time " + kinds()[k].first + "/" + row_names[row];
      t[row] = get(base + "1" + tail);
      tp[row] = get(base + "0" + tail);
    }
    // Without a scalar figure there is nothing to compare with, so the kind is left out and has no
    // effect on the chooser's verdict.
    if (t[2] == 0) continue;
    const int c = chosen(static_cast<int32_t>(k + 1));  // the list runs kinds 1 to 21 in order
    // A missing figure for the chosen row gives 0, which counts as not met.
    const double cs = t[c] > 0 ? t[2] / t[c] : 0.0;
    chooser_ok = chooser_ok && cs >= 1.0;
    std::printf("  %-11s %8.3f | %8.3f | %8.3f   pool %7.3f | %7.3f | %7.3f   x%.2f x%.2f   %s x%.2f\n",
                kinds()[k].first.c_str(), t[0], t[1], t[2], tp[0], tp[1], tp[2], t[0] > 0 ? t[2] / t[0] : 0.0,
                t[1] > 0 ? t[2] / t[1] : 0.0, row_names[c], cs);
  }
  std::printf("  route kinds (ns/bar at 1 thread | 8 | pool; efficiency T1/(8 T8) goal >= 0.8; 1-thread cost over\n"
              "  12 x yardstick x stages, goal <= 1.0; speed-up over scalar at 1 thread)\n");
  for (int k = 0; k < kNumRoutes; ++k) {
    auto key = [&](int row, int th) {
      return "BM_Route/" + std::to_string(k) + "/" + std::to_string(row) + "/" + std::to_string(th) +
             "/iterations:2/real_time " + kRoutes[k].name + "/" + row_names[row];
    };
    const double scalar1 = get(key(2, 1));
    const int c = chosen(kRoutes[k].kind);
    for (int row = 0; row < 3; ++row) {
      const double t1 = get(key(row, 1)), t8 = get(key(row, 8)), tp = get(key(row, 0));
      if (t1 == 0) continue;
      // Just the row the chooser would pick is judged. A missing scalar figure is 0 here and so
      // fails the test.
      if (row == c) chooser_ok = chooser_ok && scalar1 >= t1;
      // Cost is the measured time over its budget. With a yardstick of 0.5 ns and two stages the
      // budget is 12 ns, so 9 ns prints as 0.75.
      std::printf("  %-9s %-8s %8.3f | %8.3f | %8.3f  eff %.2f  cost %.2f  x%.2f%s\n", kRoutes[k].name, row_names[row],
                  t1, t8, tp, t8 > 0 ? t1 / (8 * t8) : 0.0, y1 > 0 ? t1 / (12 * y1 * kRoutes[k].stages) : 0.0,
                  scalar1 / t1, row == c ? "  (chooser)" : "");
    }
  }
  std::printf("  stream updates (ns per series-bar over %lld series: neon2x2 | neon1x4 | scalar)\n",
              static_cast<long long>(kSym));
  // The range matches the kinds registered for BM_StreamUpdate.
  for (int kind = 1; kind <= 17; ++kind) {
    double t[3];
    for (int row = 0; row < 3; ++row) {
      t[row] = get("BM_StreamUpdate/" + std::to_string(kind) + "/" + std::to_string(row) + "/real_time " +
                   row_names[row]);
    }
    if (t[2] == 0) continue;
    std::printf("  kind %2d     %8.3f | %8.3f | %8.3f   x%.2f x%.2f\n", kind, t[0], t[1], t[2], t[0] > 0 ? t[2] / t[0] : 0,
                t[1] > 0 ? t[2] / t[1] : 0);
  }
  // The lane goals at 1 thread on EMA, RSI and MACD (kinds 2, 7, 8 at list positions 1, 6, 7): medians of
  // BM_LaneGoal.
  auto median = [&](size_t k, int row) {
    const std::string head = "BM_LaneGoal/" + std::to_string(k) + "/" + std::to_string(row) + "/1/";
    for (const auto& [key, v] : m) {
      // The start of the name fixes the position, row and single thread; the library adds the
      // "_median" suffix to that aggregate. Searching this way avoids spelling out the repetition
      // and timing parts in between.
      if (key.rfind(head, 0) == 0 && key.find("_median") != std::string::npos) return v;
    }
    return 0.0;
  };
  std::printf("  lane goals at 1 thread, medians of five runs (ns/bar neon2x2 | neon1x4 | scalar; neon2x2 >= 2.5,\n"
              "  neon1x4 >= 1.6, no lane row below 1.2)\n");
  bool floor_ok = true;
  for (size_t k : {size_t{1}, size_t{6}, size_t{7}}) {
    double t[3];
    for (int row = 0; row < 3; ++row) t[row] = median(k, row);
    const double a = t[0] > 0 ? t[2] / t[0] : 0.0, b = t[1] > 0 ? t[2] / t[1] : 0.0;
    // A missing median makes its ratio 0, so an incomplete run is reported as not met.
    floor_ok = floor_ok && a >= 1.2 && b >= 1.2;
    std::printf("  %-5s %7.3f | %7.3f | %7.3f   neon2x2 x%.2f (%s)  neon1x4 x%.2f (%s)\n", kinds()[k].first.c_str(),
                t[0], t[1], t[2], a, met(a >= 2.5), b, met(b >= 1.6));
  }
  std::printf("  no lane row below x1.2 on EMA, RSI, MACD: %s\n", met(floor_ok));
  std::printf("  the chooser's row at least as fast as scalar on every kind: %s\n", met(chooser_ok));
}

// The processor's model name, as the kernel reports it.
std::string cpu_model() {
  std::FILE* f = std::fopen("/proc/cpuinfo", "r");
  // Systems without this file get "unknown"; the name is just printed, so the run goes on.
  if (f == nullptr) return "unknown";
  char line[512];
  std::string model = "unknown";
  while (std::fgets(line, sizeof line, f) != nullptr) {
    const std::string l(line);
    if (l.rfind("model name", 0) == 0) {
      const size_t c = l.find(':');
      // Skips the colon and the space after it and drops the trailing newline: the length is the
      // line's size less c + 2 characters in front and 1 at the end.
      model = l.substr(c + 2, l.size() - c - 3);
      break;
    }
  }
  std::fclose(f);
  return model;
}

// Before timing: the three rows' outputs of every benchmarked kind on the first 37 symbols must be the same
// bytes; a difference aborts the run, since its figures would compare different computations.
bool rows_agree() {
  Panel& p = panel();
  constexpr int64_t kCheck = 37;
  const size_t n = static_cast<size_t>(kCheck * kBar);
  // Scalar comes first here, unlike in the benchmarks, because entry 0 is the reference for the
  // other two.
  const IndKernel* rows[3] = {tn::ind::ind_get_scalar(), tn::ind::ind_get_neon2x2(), tn::ind::ind_get_neon1x4()};
  auto outputs = [&] {
    std::vector<double> v(p.o0.begin(), p.o0.begin() + n);
    v.insert(v.end(), p.o1.begin(), p.o1.begin() + n);
    v.insert(v.end(), p.o2.begin(), p.o2.begin() + n);
    return v;
  };
  auto run_all = [&](const IndKernel* row, const std::function<int32_t()>& call) {
    // Kinds that fill fewer than three outputs leave the rest untouched. Zeroing first gives those
    // buffers the same content for every row instead of leftovers from an earlier call.
    std::fill(p.o0.begin(), p.o0.begin() + n, 0.0);
    std::fill(p.o1.begin(), p.o1.begin() + n, 0.0);
    std::fill(p.o2.begin(), p.o2.begin() + n, 0.0);
    tn::ind::testing::force_row(row);
    const int32_t st = call();
    tn::ind::testing::force_row(nullptr);
    // A failed call returns an empty vector, which the comparison below reports as a difference.
    return st == 0 ? outputs() : std::vector<double>{};
  };
  const IndShape s{kCheck, kBar, 100, 0};
  bool ok = true;
  auto compare = [&](const std::string& name, const std::function<int32_t()>& call) {
    const std::vector<double> want = run_all(rows[0], call);
    for (int r = 1; r < 3; ++r) {
      const std::vector<double> got = run_all(rows[r], call);
      // Comparing bytes lets NaN warm-up bars match when their bits agree, which == would reject,
      // and it tells 0 from -0.
      if (want.empty() || got.size() != want.size() || std::memcmp(got.data(), want.data(), got.size() * 8) != 0) {
        std::fprintf(stderr, "rows differ: %s on %s\n", name.c_str(), rows[r]->name);
        ok = false;
      }
    }
  };
  // The init-capture gives the lambda its own reference to run, since a structured binding can't
  // be captured directly before C++20.
  for (auto& [name, run] : kinds()) compare(name, [&, &run = run] { return run(s); });
  for (const RouteBench& r : kRoutes) {
    double* const outs[3] = {p.o0.data(), p.o1.data(), p.o2.data()};
    const int64_t w = r.ip[0];
    const int64_t win = (r.kind == 45 || r.kind == 48 || r.kind == 49) ? 2 * w + 2 : r.kind == 44 ? w : 0;
    compare(r.name, [&] {
      return tn::ind::ind_run_ta_route(r.kind, kCheck, kBar, 100, 0, p.h.data(), p.l.data(), p.c.data(), r.ip, r.dp,
                                       outs, win);
    });
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // The rows of a kind run in random order unless the caller chooses: on a shared machine a fixed order
  // lets drifting load favour one row.
  std::vector<char*> args(argv, argv + argc);
  // The argument list will hold a pointer into this string, so it must be a named variable that
  // outlives the call to Initialize.
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  if (std::none_of(args.begin(), args.end(), [](const char* a) {
        // 38 is the length of the flag's name without a value, so any setting the caller gives,
        // including false, keeps the default out.
        return std::strncmp(a, "--benchmark_enable_random_interleaving", 38) == 0;
      })) {
    args.push_back(interleave.data());
  }
  // Counted before the closing null pointer is added, as argc does not include it.
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  // Initialize removes the flags it knows, so whatever remains is a mistake and ends the program
  // with status 1.
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
#if defined(__AVX2__)
  const char* build = "default (x86-64-v3)";
#else
  const char* build = "baseline (x86-64)";
#endif
  std::printf("CPU %s, %u hardware threads, %s build\n", cpu_model().c_str(), std::thread::hardware_concurrency(),
              build);
  // Runs ahead of the benchmarks and also builds the panel, so no benchmark pays for that.
  if (!rows_agree()) return 1;
  Collector reporter;
  // Passing the collector is what fills the map; print_summary has to come after this call.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary();
  benchmark::Shutdown();
  return 0;
}
