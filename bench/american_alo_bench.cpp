// American options through the ALO kernels: accuracy against the boundary integral equation, time per
// option on one thread and on the pool for both kernel rows, the nine values, the named Greeks, the
// implied-volatility core (ALO and lattice routes) and the slot-5 kernel per ALO group with its iteration
// histograms. Prints the summary table at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "boundary_reference.h"
#include "counters.h"
#include "drivers.h"
#include "grid900.h"
#include "iv_core_internal.h"
#include "kernels.h"
#include "tarnwick.h"

namespace {

// " key:count", one entry of a printed histogram (appended: GCC 12 at -O3 misreads `" " + std::string&&`).
std::string histogram_entry(int key, int64_t count) {
  std::string e = " ";
  e += std::to_string(key);
  e += ':';
  e += std::to_string(count);
  return e;
}

// Structure of arrays: index i in each column describes the same option, so the columns must stay
// equal in length. n() reads the length of S alone. The data() pointers go straight to the pricing
// calls.
struct Grid {
  std::vector<double> S, K, T, r, q, sigma;
  std::vector<int32_t> call;
  int64_t n() const { return static_cast<int64_t>(S.size()); }
};

// S = 100; K 80..120; T 1/12..2; r, q, σ; calls and puts: 900 options.
const Grid& grid() {
  // Built once, on the first call, and shared by reference afterwards. C++ makes the
  // initialisation of a local static thread-safe.
  static const Grid g = [] {
    Grid b;
    tn::testref::for_each_grid900(
        [&](bool c, double S, double K, double T, double r, double q, double sigma) {
          b.S.push_back(S);
          b.K.push_back(K);
          b.T.push_back(T);
          b.r.push_back(r);
          b.q.push_back(q);
          b.sigma.push_back(sigma);
          // The pricing calls take the call flag as an int32_t array, so the bool becomes 1 for a
          // call and 0 for a put.
          b.call.push_back(c ? 1 : 0);
        });
    return b;
  }();
  return g;
}

// The grid repeated `times` times.
Grid repeated(int times) {
  // Whole copies are appended one after another, so option i of the result equals option i % 900
  // of the grid. repeated(10) gives 9,000 options, and repeated(0) gives an empty grid.
  const Grid& g = grid();
  Grid b;
  for (int t = 0; t < times; ++t) {
    b.S.insert(b.S.end(), g.S.begin(), g.S.end());
    b.K.insert(b.K.end(), g.K.begin(), g.K.end());
    b.T.insert(b.T.end(), g.T.begin(), g.T.end());
    b.r.insert(b.r.end(), g.r.begin(), g.r.end());
    b.q.insert(b.q.end(), g.q.begin(), g.q.end());
    b.sigma.insert(b.sigma.end(), g.sigma.begin(), g.sigma.end());
    b.call.insert(b.call.end(), g.call.begin(), g.call.end());
  }
  return b;
}

// Finds the directory of the running executable through the Linux /proc link, so the cache file
// does not depend on the working directory. Falls back to "." when the link cannot be read.
std::string bench_dir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

// The reference prices of the grid, cached beside the benchmark (keyed by the grid and the solver's nodes).
const std::vector<double>& reference() {
  // The initialiser either loads the cache or computes and writes it. Either way it runs once per
  // process, and later callers share the vector.
  static const std::vector<double> ref = [] {
    const Grid& g = grid();
    const std::string key = "american_alo_reference grid900 S100 K80-120 nodes64 v2";
    const std::string path = bench_dir() + "/american_alo_reference.txt";
    std::vector<double> v;
    std::ifstream in(path);
    std::string line;
    // The first line must equal the key exactly. On a missing file or another key v stays empty
    // and the prices are computed again. Change the key whenever the grid or the reference solver
    // changes, or old prices will be reused.
    if (std::getline(in, line) && line == key) {
      double x;
      while (in >> x) v.push_back(x);
    }
    // A file cut short yields fewer values than the grid has options, so it is not accepted and
    // the code goes on to recompute.
    if (static_cast<int64_t>(v.size()) == g.n()) return v;
    std::fprintf(stderr, "computing the reference prices of the grid (cached in %s)...\n", path.c_str());
    // Sized before the threads start, so that each worker writes its own elements and the vector
    // never reallocates under them.
    v.assign(g.n(), 0.0);
    // hardware_concurrency may return 0 when the count is unknown; the max keeps at least one
    // worker.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
      pool.emplace_back([&, w] {
        // Workers take interleaved options: with 8 workers, worker 3 computes options 3, 11, 19
        // and so on. No index is shared, so the writes to v need no lock.
        for (int64_t i = w; i < g.n(); i += workers)
          v[i] = tn::testref::boundary_reference(g.call[i] != 0, g.S[i], g.K[i], g.T[i], g.r[i], g.q[i],
                                                 g.sigma[i])
                     .price;
      });
    // The threads hold references to locals of this lambda, so they must finish before v is
    // written out and returned.
    for (auto& t : pool) t.join();
    std::ofstream out(path);
    out << key << "\n";
    char buf[64];
    for (double x : v) {
      // 17 significant digits bring a double back bit for bit, so a run from the cache compares
      // against the same values as the run that computed them.
      std::snprintf(buf, sizeof buf, "%.17g\n", x);
      out << buf;
    }
    return v;
  }();
  return ref;
}

// Lines of the closing table.
std::vector<std::string>& table() {
  static std::vector<std::string> t;
  return t;
}
// The attribute has the compiler check the arguments against the format string. It sits on a
// separate declaration because GCC does not accept it there on a definition.
void row(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats one line into a fixed buffer and stores it for main to print. vsnprintf cuts a line at
// 4,095 characters instead of overrunning the buffer, which matters for rows that carry a
// histogram.
void row(const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  table().push_back(buf);
}

// The steady clock never goes backwards, so a change to the system time during a run cannot
// distort the interval.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The empty braces zero the fields that are not set here, so they do not hold stray values.
tn_american_opts opts_of(int32_t method, int32_t accuracy, int32_t threads) {
  tn_american_opts o{};
  o.smoothing = 1;
  o.method = method;
  o.accuracy = accuracy;
  o.threads = threads;
  return o;
}

const int kRepeat = 10;  // options per timing: 9,000

// Written by BM_PriceOneThread, and read back by its scalar runs and by BM_PricePool. Those
// readers depend on the earlier runs, so the registration order at the end matters. Reading a
// missing key through operator[] gives 0.
std::map<std::string, double> g_us;  // µs per option by "row/accuracy"

void BM_PriceAccuracy(benchmark::State& state) {
  const int32_t acc = static_cast<int32_t>(state.range(0));
  const Grid& g = grid();
  // Fetched before the loop, so a first run that has to compute the reference does not count that
  // work in the benchmark time.
  const std::vector<double>& ref = reference();
  std::vector<double> p(g.n());
  for (auto _ : state) {
    tn_american_opts o = opts_of(0, acc, 0);
    tn_price_american(g.n(), g.S.data(), g.K.data(), g.T.data(), g.r.data(), g.q.data(), g.sigma.data(),
                      g.call.data(), p.data(), nullptr, &o);
  }
  // Collects the squared errors and the largest one in a single pass. Errors of 3e-7 and 4e-7 on
  // two options would give an RMSE of sqrt(25e-14 / 2) = 3.5e-7 and a largest error of 4e-7.
  double ss = 0, worst = 0;
  for (int64_t i = 0; i < g.n(); ++i) {
    ss += (p[i] - ref[i]) * (p[i] - ref[i]);
    worst = std::max(worst, std::fabs(p[i] - ref[i]));
  }
  state.counters["rmse"] = std::sqrt(ss / g.n());
  state.counters["max_err"] = worst;
  row("price_american accuracy %d: RMSE %.3g, largest error %.3g (target RMSE <= 1e-6)", acc,
      std::sqrt(ss / g.n()), worst);
}

void BM_PriceOneThread(benchmark::State& state) {
  const int32_t acc = static_cast<int32_t>(state.range(0));
  const char* path = state.range(1) == 0 ? "neon2x2" : "scalar";
  // The kernel row is selected by a call that outlasts this function, so it is set back to neon2x2
  // after the loop. Without that, later benchmarks would run on the row left behind here.
  tn_set_cpu_path(path);
  const Grid b = repeated(kRepeat);
  std::vector<double> p(b.n());
  double secs = 0;
  for (auto _ : state) {
    tn_american_opts o = opts_of(0, acc, 1);
    const auto t0 = std::chrono::steady_clock::now();
    tn_price_american(b.n(), b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                      b.call.data(), p.data(), nullptr, &o);
    secs = seconds_since(t0);
    // The benchmark is registered with UseManualTime, so this value is the time it reports. secs
    // keeps the last iteration, which with Iterations(1) is the only one.
    state.SetIterationTime(secs);
  }
  // Seconds for the whole batch become microseconds per option: 0.018 s for 9,000 options is 2 us.
  const double us = 1e6 * secs / b.n();
  state.counters["us_per_option"] = us;
  g_us[std::string(path) + "/" + std::to_string(acc)] = us;
  tn_set_cpu_path("neon2x2");
  // The line needs both rows, so it is written by the scalar run, after the neon2x2 run of the
  // same accuracy has stored its time. A ratio above 1 means neon2x2 is faster.
  if (state.range(1) == 1) {
    const double neon = g_us["neon2x2/" + std::to_string(acc)];
    row("price_american accuracy %d, one thread: neon2x2 %.2f us/option, scalar %.2f us/option, ratio %.2f "
        "(targets <= 2 us on neon2x2, ratio >= 2)",
        acc, neon, us, us / neon);
  }
}

void BM_PricePool(benchmark::State& state) {
  const int32_t acc = static_cast<int32_t>(state.range(0));
  // 36,000 options, four times the one-thread batch, so the pool has more work to share out.
  const Grid b = repeated(kRepeat * 4);
  std::vector<double> p(b.n());
  double secs = 0;
  for (auto _ : state) {
    tn_american_opts o = opts_of(0, acc, 0);
    const auto t0 = std::chrono::steady_clock::now();
    tn_price_american(b.n(), b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                      b.call.data(), p.data(), nullptr, &o);
    secs = seconds_since(t0);
    state.SetIterationTime(secs);
  }
  const double rate = b.n() / secs;
  const int32_t threads = tn_get_threads();
  // Turns the one-thread time into options per second. At 2 us, one thread does 500,000 options/s;
  // a pool of 8 that reaches 3,200,000 then has an efficiency of 3.2 / (0.5 * 8) = 0.8.
  const double one = 1e6 / g_us["neon2x2/" + std::to_string(acc)];
  state.counters["options_per_s"] = rate;
  row("price_american accuracy %d, pool of %d: %.0f options/s, efficiency %.2f (target >= 0.8)", acc, threads,
      rate, rate / (one * threads));
}

void BM_GreeksAlo(benchmark::State& state) {
  const int32_t acc = static_cast<int32_t>(state.range(0));
  const char* path = state.range(1) == 0 ? "neon2x2" : "scalar";
  tn_set_cpu_path(path);
  const Grid b = repeated(2);
  // Nine doubles for each option of the doubled grid: 9 * 1,800 = 16,200.
  std::vector<double> out(9 * b.n());
  double secs = 0;
  for (auto _ : state) {
    // This export is given no options struct, so the thread count is set around the call. Both
    // changes fall outside the interval between t0 and seconds_since.
    tn_set_threads(1);
    const auto t0 = std::chrono::steady_clock::now();
    tn_greeks_american_alo(b.n(), b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                           b.call.data(), acc, out.data());
    secs = seconds_since(t0);
    tn_set_threads(0);
    state.SetIterationTime(secs);
  }
  tn_set_cpu_path("neon2x2");
  row("greeks_american_alo accuracy %d, %s, one thread: %.2f us/option", acc, path, 1e6 * secs / b.n());
}

// Arguments: the count and the kernel row (0 neon2x2, 1 scalar).
void BM_Named(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  const char* path = state.range(1) == 0 ? "neon2x2" : "scalar";
  tn_set_cpu_path(path);
  const Grid& g = grid();
  // Sized for 17, the larger of the two registered counts, so one buffer serves both. A larger
  // count in the registration needs a larger buffer.
  std::vector<double> out(17 * g.n());
  double secs = 0;
  for (auto _ : state) {
    const int32_t o[2] = {count, 1};
    const auto t0 = std::chrono::steady_clock::now();
    tn_greeks_american_named(g.n(), g.S.data(), g.K.data(), g.T.data(), g.r.data(), g.q.data(),
                             g.sigma.data(), g.call.data(), out.data(), o);
    secs = seconds_since(t0);
    state.SetIterationTime(secs);
  }
  tn_set_cpu_path("neon2x2");
  row("greeks_american_named count %d, %s, one thread: %.2f us/option", count, path, 1e6 * secs / g.n());
}

// A round trip: price the grid at known volatilities, solve for the volatility from those prices,
// then price again at the answers. The error is judged in price, because where a price hardly
// moves with volatility, quite different volatilities can reproduce it.
void BM_Iv(benchmark::State& state) {
  const int32_t method = static_cast<int32_t>(state.range(0));
  const int32_t acc = static_cast<int32_t>(state.range(1));
  const Grid& g = grid();
  const int64_t n = g.n();
  // The same options serve both pricings and the solve, so the error measures the inversion and
  // not a difference between two pricing methods.
  tn_american_opts o = opts_of(method, acc, 1);
  std::vector<double> price(n), sigma(n), again(n);
  std::vector<int32_t> status(n);
  tn_price_american(n, g.S.data(), g.K.data(), g.T.data(), g.r.data(), g.q.data(), g.sigma.data(),
                    g.call.data(), price.data(), nullptr, &o);
  tn::american::iv_core_stats() = tn::american::IvCoreStats{};
  double secs = 0;
  for (auto _ : state) {
    // Cleared before the clock starts in each iteration, so the statistics describe the last timed
    // solve alone.
    tn::american::iv_core_stats() = tn::american::IvCoreStats{};
    const auto t0 = std::chrono::steady_clock::now();
    tn_iv_american_status(n, price.data(), g.S.data(), g.K.data(), g.T.data(), g.r.data(), g.q.data(),
                          g.call.data(), sigma.data(), nullptr, status.data(), &o);
    secs = seconds_since(t0);
    state.SetIterationTime(secs);
  }
  // Copied before the second pricing, so the figures stay as the solve left them.
  const tn::american::IvCoreStats st = tn::american::iv_core_stats();
  tn_price_american(n, g.S.data(), g.K.data(), g.T.data(), g.r.data(), g.q.data(), sigma.data(),
                    g.call.data(), again.data(), nullptr, &o);
  int64_t solved = 0, within = 0;
  double worst = 0;
  for (int64_t i = 0; i < n; ++i) {
    // Options with a non-zero status take no part in the error figures; they only lower the solved
    // percentage.
    if (status[i] != 0) continue;
    ++solved;
    // Scaling by the larger of S and K makes strikes comparable: with S = 100 and K = 120, a price
    // error of 2.4e-10 becomes 2e-12, which counts as within 4e-12.
    const double e = std::fabs(again[i] - price[i]) / std::max(g.S[i], g.K[i]);
    worst = std::max(worst, e);
    within += e <= 4e-12;
  }
  if (method == 0) {
    row("iv_american method 0 accuracy %d, one thread: %.2f us/option, solved %.1f %%, to the fallback %.1f "
        "%%, "
        "worst |dP|/max(S,K) %.3g, within 4e-12 %.1f %% (target: every status-0 answer within 4e-12)",
        acc, 1e6 * secs / n, 100.0 * solved / n, 100.0 * st.fallback / n, worst,
        solved ? 100.0 * within / solved : 0.0);
  } else {
    std::string hist;
    // The bound is inclusive, so 201 entries are read. Empty ones are left out to keep the line
    // short.
    for (int s = 0; s <= 200; ++s)
      if (st.sweep_hist[s] != 0) hist += histogram_entry(s, st.sweep_hist[s]);
    // The min keeps the difference from going below zero. With 880 verified and 20 sent to the
    // fallback, 860 of 900 remain, or 95.6 %; with more fallbacks than verified options it prints
    // 0.
    row("iv_american method 1 (N = 500), one thread: %.2f us/option, solved %.1f %%, verified without "
        "fallback "
        "%.1f %%, worst |dP|/max(S,K) %.3g; fallback sweeps (sweeps:options)%s",
        1e6 * secs / n, 100.0 * solved / n, 100.0 * (st.verified - std::min(st.verified, st.fallback)) / n,
        worst, hist.c_str());
  }
}

// Slot 5 per group on one thread over the whole grid, with the stage histograms.
void BM_Slot5Group(benchmark::State& state) {
  // Here g is the group number and b the grid, unlike the benchmarks above where g is the grid.
  const int32_t g = static_cast<int32_t>(state.range(0));
  const Grid& b = grid();
  std::vector<double> out(b.n());
  // Zeroed first, then filled with raw pointers into the grid and out. Both outlive the kernel
  // call, and neither may be resized while a is in use.
  tn::AloArgs a{};
  a.S = b.S.data();
  a.K = b.K.data();
  a.T = b.T.data();
  a.r = b.r.data();
  a.q = b.q.data();
  a.sigma = b.sigma.data();
  a.is_call = b.call.data();
  a.out = out.data();
  a.n = b.n();
  a.group = g;
  double secs = 0;
  for (auto _ : state) {
    tn::alo::alo_counters_reset();
    const auto t0 = std::chrono::steady_clock::now();
    // Calls the neon kernel directly over the full range 0 to n on the calling thread, so neither
    // the pool nor the row selected by tn_set_cpu_path is involved.
    tn::alo::alo_price_block_neon(a, 0, b.n());
    secs = seconds_since(t0);
    state.SetIterationTime(secs);
  }
  const tn::alo::AloCounters& ct = tn::alo::alo_counters();
  std::string plain, newton;
  // The bounds 128 and 32 must not exceed the lengths of the two histograms in AloCounters.
  for (int k = 0; k < 128; ++k)
    if (ct.plain_hist[k] != 0) plain += histogram_entry(k, ct.plain_hist[k]);
  for (int k = 0; k < 32; ++k)
    if (ct.newton_hist[k] != 0) newton += histogram_entry(k, ct.newton_hist[k]);
  row("slot 5 group %d (neon2x2, one thread): %.0f options/s; plain sweeps per stage (sweeps:options)%s; "
      "Newton iterations%s",
      g, b.n() / secs, plain.c_str(), newton.c_str());
}

}  // namespace

BENCHMARK(BM_PriceAccuracy)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);
// For each accuracy, the product lists row 0 before row 1, which the ratio line in
// BM_PriceOneThread relies on. This registration also has to stay ahead of BM_PricePool, which
// reads the neon2x2 times.
BENCHMARK(BM_PriceOneThread)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PricePool)->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreeksAlo)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Named)
    ->Args({9, 0})
    ->Args({17, 0})
    ->Args({9, 1})
    ->Args({17, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Pairs of method and accuracy: method 0 runs at three accuracies, method 1 once.
BENCHMARK(BM_Iv)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Slot5Group)->DenseRange(0, 6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nAmerican ALO summary (%u hardware threads, pool %d):\n", std::thread::hardware_concurrency(),
              tn_get_threads());
  // Printed after all benchmarks, in the order they ran, so the summary is not mixed into the
  // library's own output.
  for (const std::string& line : table()) std::printf("  %s\n", line.c_str());
  return 0;
}
