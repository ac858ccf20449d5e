// American lattice throughput: slot 2 and slot 1 on both kernel rows through lattice_batch, thread
// scaling, the single-option European kernel and the early-exercise exports. Prints a summary table with
// the row ratios and the scaling efficiency after the benchmark table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "iv_kernel_one.h"
#include "kernel_table.h"
#include "lattice/kernels.h"
#include "records.h"
#include "tarnwick.h"
#include "thread_pool.h"

namespace {

// A multiple of the 256 and 64 options that the one-thread runs take per iteration, so their
// windows end exactly at the end of the book before starting over.
constexpr int64_t kOptions = 65536;

// A small linear congruential generator with a fixed seed, so each run draws the same options and
// rates can be compared between runs.
struct Lcg {
  uint64_t s = 0x853c49e6748fea9bULL;
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The result
    // lies in [0, 1): 0 is possible, 1 is not.
    return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
  }
  // Maps a draw linearly onto the range: in(70, 130) with a draw of 0.25 gives 85.
  double in(double lo, double hi) { return lo + (hi - lo) * next(); }
};

// The drawn options and, once computed, their slot-2 prices at the drawn σ (the slot-1 targets).
struct Book {
  std::vector<double> S, K, T, r, q, sigma, target;
  std::vector<int32_t> call;
  // The order of the draws is part of the data. Adding, removing or moving one changes the values
  // that follow it, and with them the measured work. target stays empty until ensure_targets fills
  // it.
  Book() {
    Lcg g;
    for (int64_t i = 0; i < kOptions; ++i) {
      S.push_back(100.0);
      K.push_back(g.in(70, 130));
      T.push_back(g.in(0.05, 3));
      r.push_back(g.in(0, 0.08));
      q.push_back(g.in(0, 0.05));
      sigma.push_back(g.in(0.1, 0.8));
      call.push_back(g.next() < 0.5 ? 1 : 0);
    }
  }
};
Book& book() {
  static Book b;
  return b;
}

// A window of `count` options starting at `first` (cycling through the book), as a record.
struct Window {
  // args points into out and greeks, so the Window must outlive every call that uses args. A
  // copied Window would still point at the buffers of its source, so the code builds each one in
  // place.
  std::vector<double> out, greeks;
  tn::AmArgs args;
  Window(int64_t first, int64_t count, bool iv, int32_t steps, int32_t richardson, int32_t order) {
    Book& b = book();
    out.assign(count, 0.0);
    greeks.assign(3 * count, 0.0);
    // The iv flag swaps the roles of the buffers. When solving, target is the input and out
    // receives volatilities; when pricing, sigma is the input and out receives prices. The unused
    // pointers are null. Initialisation is by position, so this list must follow the field order
    // of tn::AmArgs.
    args = tn::AmArgs{&b.S[first],
                      &b.K[first],
                      &b.T[first],
                      &b.r[first],
                      &b.q[first],
                      iv ? &b.target[first] : nullptr,
                      iv ? nullptr : &b.sigma[first],
                      &b.call[first],
                      iv ? out.data() : nullptr,
                      greeks.data(),
                      iv ? nullptr : out.data(),
                      count,
                      steps,
                      richardson,
                      1,
                      order,
                      0,
                      nullptr};
  }
};

// Prices the whole book once on the neon row. It uses the 500 steps and zero Richardson setting of
// the slot-1 runs, so those invert prices from the same kind of lattice.
void ensure_targets() {
  Book& b = book();
  // A non-empty vector marks the work as done, so every benchmark that needs targets can call this
  // freely.
  if (!b.target.empty()) return;
  b.target.assign(kOptions, 0.0);
  Window w(0, kOptions, false, 500, 0, 2);
  tn::lattice::lattice_batch(&tn::kRowNeon2x2, false, w.args, 0);
  b.target = w.out;
}

// Filled by run_batch and read by print_summary, under keys such as "slot2/neon2x2/t1". Both sides
// build these strings by hand, so a change to the format has to be made in both.
std::map<std::string, double>& rates() {
  static std::map<std::string, double> m;
  return m;
}

const tn::KernelTable* row_of(int64_t r) {
  return r == 0 ? &tn::kRowNeon2x2 : &tn::kRowScalar;
}

// Runs `per_iteration` options per iteration, cycling through the book; records options per second.
void run_batch(benchmark::State& state, const std::string& key, bool iv, int32_t richardson, int32_t order,
               int32_t threads, int64_t per_iteration) {
  const tn::KernelTable* table = row_of(state.range(0));
  // Done before the loop, so computing the targets is not part of the measured time.
  if (iv) ensure_targets();
  int64_t first = 0, done = 0;
  double seconds = 0;
  for (auto _ : state) {
    // Allocating the window falls before t0. It therefore counts in the time the library reports,
    // but not in the seconds behind the summary rates.
    Window w(first, per_iteration, iv, 500, richardson, order);
    const auto t0 = std::chrono::steady_clock::now();
    if (!tn::lattice::lattice_batch(table, iv, w.args, threads)) state.SkipWithError("workspace");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(w.out.data());
    done += per_iteration;
    first = (first + per_iteration) % kOptions;
  }
  state.SetItemsProcessed(done);
  // One thread is stored as "/t1", eight as "/t8", and a count of 0 as "/pool". The library may
  // call a benchmark several times while it settles on an iteration count; each call overwrites
  // the entry, so the last one stands.
  rates()[key + "/" + table->name + (threads > 0 ? "/t" + std::to_string(threads) : "/pool")] =
      done / seconds;
}

void BM_PriceN500(benchmark::State& state) {
  run_batch(state, "slot2", false, 0, 2, 1, 256);
}
BENCHMARK(BM_PriceN500)->Arg(0)->Arg(1)->ArgName("row")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PriceN500Richardson(benchmark::State& state) {
  run_batch(state, "slot2rich", false, 1, 2, 1, 256);
}
BENCHMARK(BM_PriceN500Richardson)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("row")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The batch grows with the thread count, 256 options for each: 4 threads share 1,024. The work per
// thread stays equal, so ideal scaling shows as an unchanged time per iteration.
void BM_PriceThreads(benchmark::State& state) {
  const int32_t threads = static_cast<int32_t>(state.range(1));
  run_batch(state, "scale", false, 0, 2, threads, 256 * std::max<int32_t>(threads, 1));
}
// Lists the powers of two below the pool size, then the size itself: a pool of 12 gives 1, 2, 4, 8
// and 12, and a pool of 1 gives just 1. It runs while the benchmarks are registered, so the pool
// is first asked for its size before main starts.
void ThreadArgs(benchmark::internal::Benchmark* b) {
  const int32_t size = tn::thread_pool().size();
  for (int32_t t = 1; t < size; t *= 2) b->Args({0, t});
  b->Args({0, size});
}
BENCHMARK(BM_PriceThreads)
    ->Apply(ThreadArgs)
    ->ArgNames({"row", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The solver order becomes part of the key, as in "slot1/order3". A batch has 64 options instead
// of 256, since each solve needs several lattice evaluations.
void BM_ImpliedVolatility(benchmark::State& state) {
  const int32_t order = static_cast<int32_t>(state.range(1));
  run_batch(state, "slot1/order" + std::to_string(order), true, 0, order, 1, 64);
}
BENCHMARK(BM_ImpliedVolatility)
    ->ArgsProduct({{0, 1}, {2, 3, 4}})
    ->ArgNames({"row", "order"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Calls the kernel for one option at a time and steps through the book, so the mean time covers
// varied inputs and not a single favourable one.
void BM_IvKernelOne(benchmark::State& state) {
  ensure_targets();
  Book& b = book();
  int64_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tn::iv_kernel_one(b.call[i], b.target[i], b.S[i], b.K[i], b.T[i], b.r[i], b.q[i]));
    i = (i + 1) % kOptions;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IvKernelOne)->Unit(benchmark::kNanosecond);

// The early-exercise exports, one option per call, on one thread.
struct Exercise {
  // Inputs for one option with fixed values, plus room for the results. out, value, delta, sig and
  // should start uninitialised, so they must be written by a call before they are read.
  double S = 100, K = 100, sigma = 0.3, r = 0.05, T = 1, h = 0.004, ovn = 0.003;
  int64_t off[2] = {0, 2};
  double dt[2] = {0.25, 0.75}, da[2] = {1.5, 1.5};
  double out[5], value, delta, sig;
  int32_t should;
};

void BM_ExerciseValue(benchmark::State& state) {
  // The thread count outlasts the benchmark, so it is set back to 0 at the end, as in the two
  // benchmarks below.
  tn_set_threads(1);
  Exercise e;
  const int32_t call = 0, steps = static_cast<int32_t>(state.range(0));
  for (auto _ : state)
    tn_exercise_value(1, &e.S, &e.K, &e.sigma, &e.r, &e.T, &call, e.off, e.dt, e.da, steps, &e.value,
                      &e.delta);
  tn_set_threads(0);
}
BENCHMARK(BM_ExerciseValue)->Arg(500)->Arg(2000)->ArgName("steps")->Unit(benchmark::kMillisecond);

void BM_ExerciseDecision(benchmark::State& state) {
  tn_set_threads(1);
  Exercise e;
  const int32_t call = static_cast<int32_t>(state.range(0));
  for (auto _ : state)
    tn_exercise_decision(1, &e.S, &e.K, &e.sigma, &e.r, &e.T, &call, &e.h, &e.ovn, e.off, e.dt, e.da, 500,
                         e.out, &e.should);
  tn_set_threads(0);
}
BENCHMARK(BM_ExerciseDecision)->Arg(0)->Arg(1)->ArgName("call")->Unit(benchmark::kMillisecond);

void BM_ExerciseIv(benchmark::State& state) {
  tn_set_threads(1);
  Exercise e;
  const int32_t call = 0;
  // Produces the price to invert, at sigma 0.3 and the same 500 steps, before timing starts. The
  // loop then solves back from e.value.
  tn_exercise_value(1, &e.S, &e.K, &e.sigma, &e.r, &e.T, &call, e.off, e.dt, e.da, 500, &e.value, nullptr);
  for (auto _ : state)
    tn_exercise_iv(1, &e.value, &e.S, &e.K, &e.r, &e.T, &call, e.off, e.dt, e.da, 500, 30, &e.sig);
  tn_set_threads(0);
}
BENCHMARK(BM_ExerciseIv)->Unit(benchmark::kMillisecond);

// Evaluations per option of the slot-1 solves (not timed).
void print_evaluations() {
  ensure_targets();
  Book& b = book();
  const int64_t count = 4096;
  // The order is a template argument of tree_iv_solve and must be known at compile time, hence one
  // call per order below instead of passing the variable.
  for (int32_t order : {2, 3, 4}) {
    Window w(0, count, true, 500, 0, order);
    int64_t total = 0, most = 0, unsolved = 0, group_total = 0;
    int32_t group_most = 0;
    for (int64_t i = 0; i < count; ++i) {
      int32_t evals = 0;
      if (order == 2) tn::lattice::tree_iv_solve<1, 2>(w.args, i, nullptr, &evals);
      if (order == 3) tn::lattice::tree_iv_solve<1, 3>(w.args, i, nullptr, &evals);
      if (order == 4) tn::lattice::tree_iv_solve<1, 4>(w.args, i, nullptr, &evals);
      total += evals;
      most = std::max<int64_t>(most, evals);
      // Only NaN differs from itself, so this counts the options whose result is NaN.
      unsolved += w.out[i] != w.out[i] ? 1 : 0;
      group_most = std::max(group_most, evals);
      if (i % 4 == 3) {
        // A group costs four times its slowest member. Counts of 5, 7, 6 and 9 sum to 27 alone but
        // to 4 * 9 = 36 as a group. 4,096 is a multiple of four, so the last group is closed too.
        group_total += 4 * group_most;  // four lanes share one evaluation count
        group_most = 0;
      }
    }
    std::printf(
        "  slot 1 order %d: %.2f evaluations per option on average (%.2f in groups of four), %lld at most, "
        "%lld of %lld unsolved\n",
        order, static_cast<double>(total) / count, static_cast<double>(group_total) / count,
        static_cast<long long>(most), static_cast<long long>(unsolved), static_cast<long long>(count));
  }
  (void)b;
}

void print_summary() {
  auto& m = rates();
  // Returns 0 for a benchmark that was filtered out. Checking count first keeps operator[] from
  // inserting an empty entry that the loop over m could then print.
  auto get = [&](const std::string& k) { return m.count(k) ? m[k] : 0.0; };
  std::printf("\nAmerican lattice summary (%d threads in the pool)\n", tn::thread_pool().size());
  for (const char* k : {"slot2", "slot2rich", "slot1/order2", "slot1/order3", "slot1/order4"}) {
    const double neon = get(std::string(k) + "/neon2x2/t1"), scalar = get(std::string(k) + "/scalar/t1");
    if (neon > 0 && scalar > 0)
      std::printf("  %-13s N=500, 1 thread: neon2x2 %9.1f/s  scalar %9.1f/s  ratio %.2f\n", k, neon, scalar,
                  neon / scalar);
  }
  // The one-thread rate is the base of the efficiency. At 500 options/s on one thread, 8 threads
  // reaching 3,600 give 3,600 / (8 * 500) = 0.9. If the base run was filtered out, 0 is printed.
  const double one = get("scale/neon2x2/t1");
  for (const auto& [k, v] : m) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The map sorts its keys as text, so "t16" is printed before "t2".
    if (k.rfind("scale/neon2x2/", 0) != 0) continue;
    // 14 is the length of "scale/neon2x2/". What remains is "pool" or a count such as "t8", from
    // which the next line drops the letter.
    const std::string t = k.substr(14);
    const int threads = t == "pool" ? tn::thread_pool().size() : std::stoi(t.substr(1));
    std::printf("  slot2 neon2x2 threads %-4s %10.1f options/s  efficiency %.2f\n", t.c_str(), v,
                one > 0 ? v / (threads * one) : 0.0);
  }
  print_evaluations();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  print_summary();
  benchmark::Shutdown();
  return 0;
}
