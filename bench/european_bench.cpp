// European implied volatility and Greeks: throughput on 1,048,576 options drawn from the accuracy box
// (x = ln(F/K) in [-5, 5], s = σ√T log-uniform in [1e-3, 5], T log-uniform in [1/365, 30], calls and
// puts, fixed seed). Items per second are options per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "tarnwick.h"

namespace {

// Times the library's European calls (implied volatility, certified bounds, named Greeks and
// Taylor coefficients) on one shared set of random options. box() draws that set once and prices
// it with the library itself, so the volatility benchmarks invert prices made from known sigmas.
// Each benchmark reads the columns without changing them and sizes its output before the timed
// loop. Path and thread settings are made through library calls ahead of the loop, not inside it.
constexpr int64_t kN = 1 << 20;

// Parallel columns: index i is the same option in each. price goes with F and zero rates,
// spot_price with S, r and q, so the two must not be swapped between the forward and spot calls.
struct Box {
  std::vector<double> S, F, K, T, r, q, sigma, price, spot_price;
  std::vector<int32_t> is_call, kind;
};

// The static local is built on the first call and shared afterwards. Callers fetch it before their
// loop, which keeps drawing and pricing out of the timings.
const Box& box() {
  static const Box b = [] {
    Box x;
    std::mt19937_64 g(20240601);
    std::uniform_real_distribution<double> ux(-5, 5), us(std::log(1e-3), std::log(5.0)),
        ut(std::log(1 / 365.0), std::log(30.0));
    for (auto* v : {&x.S, &x.F, &x.K, &x.T, &x.r, &x.q, &x.sigma, &x.price, &x.spot_price}) v->resize(kN);
    x.is_call.resize(kN);
    x.kind.resize(kN);
    // All draws come from one generator in the order T, K, sigma, call flag. Changing that order
    // changes every option even with the same seed.
    for (int64_t i = 0; i < kN; ++i) {
      x.S[i] = 100.0;
      x.T[i] = std::exp(ut(g));
      x.r[i] = 0.05;
      x.q[i] = 0.02;
      x.F[i] = 100.0;
      // Inverts x = ln(F/K): x = 5 gives a strike of about 0.67 and x = -5 one of about 14,841.
      x.K[i] = 100.0 * std::exp(-ux(g));
      // Dividing by √T makes sigma·√T equal the drawn s, so T must be set first. With s = 0.2 and
      // T = 0.25, sigma is 0.4.
      x.sigma[i] = std::exp(us(g)) / std::sqrt(x.T[i]);
      x.is_call[i] = static_cast<int32_t>(g() & 1);
      x.kind[i] = 1 - x.is_call[i];
    }
    const int32_t price_only[2] = {1, 0};
    std::vector<double> zero(kN, 0.0);
    // Undiscounted prices on the forward (S = F, r = q = 0) and market prices from spot.
    tn_greeks_european_named(kN, x.F.data(), x.K.data(), x.T.data(), zero.data(), zero.data(), x.sigma.data(),
                             x.kind.data(), x.price.data(), price_only);
    tn_greeks_european_named(kN, x.S.data(), x.K.data(), x.T.data(), x.r.data(), x.q.data(), x.sigma.data(),
                             x.kind.data(), x.spot_price.data(), price_only);
    return x;
  }();
  return b;
}

const char* row_name(int64_t row) {
  return row == 0 ? "scalar" : "neon2x2";
}

void BM_IvForward(benchmark::State& st) {
  const Box& b = box();
  tn_set_cpu_path(row_name(st.range(0)));
  const int32_t opts[2] = {0, static_cast<int32_t>(st.range(1))};
  std::vector<double> sigma(kN);
  for (auto _ : st) {
    tn_iv_european(kN, b.price.data(), b.F.data(), b.K.data(), b.T.data(), b.is_call.data(), sigma.data(),
                   nullptr, opts);
    benchmark::DoNotOptimize(sigma.data());
  }
  st.SetItemsProcessed(st.iterations() * kN);
  st.SetLabel(row_name(st.range(0)));
}

void BM_IvSpot(benchmark::State& st) {
  const Box& b = box();
  tn_set_cpu_path(row_name(st.range(0)));
  const int32_t opts[2] = {0, 1};
  std::vector<double> sigma(kN);
  for (auto _ : st) {
    tn_iv_european_spot(kN, b.spot_price.data(), b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                        b.is_call.data(), sigma.data(), nullptr, opts);
    benchmark::DoNotOptimize(sigma.data());
  }
  st.SetItemsProcessed(st.iterations() * kN);
  st.SetLabel(row_name(st.range(0)));
}

void BM_Certify(benchmark::State& st) {
  const Box& b = box();
  tn_set_cpu_path("neon2x2");
  const int32_t opts[2] = {0, 1};
  std::vector<double> sigma(kN), lo(kN), hi(kN);
  for (auto _ : st) {
    tn_iv_european_certify(kN, b.price.data(), b.F.data(), b.K.data(), b.T.data(), b.is_call.data(),
                           sigma.data(), lo.data(), hi.data(), opts);
    benchmark::DoNotOptimize(hi.data());
  }
  st.SetItemsProcessed(st.iterations() * kN);
}

void BM_Named(benchmark::State& st) {
  const Box& b = box();
  tn_set_cpu_path(row_name(st.range(0)));
  const int32_t count = static_cast<int32_t>(st.range(1));
  const int32_t opts[2] = {count, 1};
  // One column of kN doubles per output: 20 outputs take 20,971,520 doubles, or 160 MiB.
  std::vector<double> out(static_cast<size_t>(count) * kN);
  for (auto _ : st) {
    tn_greeks_european_named(kN, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                             b.kind.data(), out.data(), opts);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations() * kN);
  st.SetLabel(row_name(st.range(0)));
}

void BM_Taylor(benchmark::State& st) {
  const Box& b = box();
  const int32_t nvars = static_cast<int32_t>(st.range(0)), order = static_cast<int32_t>(st.range(1));
  // Uses only the first n options of the box, so n must not exceed kN. Order 8 takes 512, order 3
  // takes 65,536.
  const int64_t n = order >= 8 ? 512 : 65536;
  std::vector<double> out(static_cast<size_t>(n) * tn_greeks_ncoef(nvars, order));
  // This call has no options array, so the thread count is set separately and put back to 0 after
  // the loop.
  tn_set_threads(1);
  for (auto _ : st) {
    tn_greeks_european(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                       b.kind.data(), nvars, order, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  tn_set_threads(0);
  st.SetItemsProcessed(st.iterations() * n);
}

void thread_args(benchmark::internal::Benchmark* bm) {
  const int pool = static_cast<int>(std::thread::hardware_concurrency());
  // Doubles while strictly below pool, so pool is added once: 10 threads give 1, 2, 4, 8, 10, and
  // 8 give 1, 2, 4, 8.
  for (int t = 1; t < pool; t *= 2) bm->Args({1, t});
  bm->Args({1, pool});
}

}  // namespace

BENCHMARK(BM_IvForward)->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IvSpot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is used because the calling thread's CPU time would miss work done on other threads.
BENCHMARK(BM_IvForward)
    ->Name("BM_IvForwardThreads")
    ->Apply(thread_args)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Named)
    ->Args({0, 6})
    ->Args({1, 6})
    ->Args({0, 20})
    ->Args({1, 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Taylor)->Args({5, 3})->Args({6, 8})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Certify)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
