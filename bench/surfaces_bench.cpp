// Surfaces and market analytics: SVI slice and batch fits, the SSVI fit, the portable functions, exposure,
// event, variance-index and scanner exports, on surfaces built here (20 expiries x 50 strikes from an SSVI
// surface, clean and with deterministic noise).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "lane.h"
#include "portable/portable.h"
#include "tarnwick.h"
#include "thread_pool.h"

namespace {

namespace L = tn::lane;

// All slices lie end to end in k and iv: slice e covers indices off[e] up to, not including, off[e
// + 1]. off starts with 0 and therefore holds one entry more than T.
struct Surface {
  std::vector<int64_t> off{0};
  std::vector<double> k, iv, T;
  int32_t nexp() const { return static_cast<int32_t>(T.size()); }
};

Surface make_surface(bool noisy) {
  Surface s;
  uint64_t seed = 0x9e3779b97f4a7c15ULL;
  for (int e = 0; e < 20; ++e) {
    // Maturities grow geometrically from one week (e = 0, 1/52 year) to two years (e = 19, 104 /
    // 52).
    const double T = (1.0 / 52.0) * std::pow(2.0 * 52.0, e / 19.0);
    // phi is the SSVI power law with eta 1 and exponent 0.4, over an at-the-money total variance
    // of 0.04 per year.
    const double theta = 0.04 * T, phi = 1.0 / (std::pow(theta, 0.4) * std::pow(1 + theta, 0.6));
    for (int i = 0; i < 50; ++i) {
      // Log-strikes scale with the square root of maturity: each slice runs from -0.6 to about 0.4
      // times sqrt(T).
      const double k = std::sqrt(T) * (-0.6 + i / 49.0);
      // The SSVI total variance with rho = -0.6; the 0.36 is rho squared.
      const double w = theta / 2 * (1 - 0.6 * phi * k + std::sqrt((phi * k - 0.6) * (phi * k - 0.6) + 1 - 0.36));
      // A linear congruential step modulo 2^64. Its top 53 bits give u in [0, 1), so the noise
      // stays within 0.002 of volatility either way. The seed starts from a constant, which makes
      // the noisy surface repeatable.
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      const double u = static_cast<double>(seed >> 11) / 9007199254740992.0;
      s.k.push_back(k);
      s.iv.push_back(std::sqrt(w / T) + (noisy ? 0.004 * (u - 0.5) : 0.0));
    }
    s.T.push_back(T);
    s.off.push_back(static_cast<int64_t>(s.k.size()));
  }
  return s;
}

void svi_slices(benchmark::State& st, bool noisy) {
  const Surface s = make_surface(noisy);
  std::vector<tn_svi_fit> fits(20);
  int64_t evals = 0, fitted = 0;
  for (auto _ : st) {
    for (int e = 0; e < 20; ++e) {
      // Offsets of 50 * e stand in for s.off here, which holds only while every slice has exactly
      // 50 points.
      tn_surface_fit_svi(50, s.k.data() + 50 * e, s.iv.data() + 50 * e, nullptr, &fits[e], s.T[e]);
      evals += fits[e].count;
      ++fitted;
    }
  }
  int64_t arb = 0;
  // fits holds the results of the last pass, and each comparison adds 0 or 1. The input is the
  // same in every pass.
  for (const tn_svi_fit& f : fits) arb += f.min_g < 0;
  st.SetItemsProcessed(fitted);
  // An inverted rate is elapsed time over the value: 200 slices in 0.1 s give 0.1 / (200 * 1e-6) =
  // 500 microseconds per slice.
  st.counters["us_per_slice"] = benchmark::Counter(static_cast<double>(fitted) * 1e-6,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  st.counters["evals_per_slice"] = static_cast<double>(evals) / static_cast<double>(fitted);
  st.counters["ns_per_eval"] = benchmark::Counter(static_cast<double>(evals) * 1e-9,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  st.counters["slices_min_g_below_0"] = static_cast<double>(arb);
  st.counters["calendar_crossings"] =
      static_cast<double>(tn_svi_calendar_violations(20, fits.data(), s.T.data(), -0.5, 0.5, 101));
}
void BM_SviSliceClean(benchmark::State& st) {
  svi_slices(st, false);
}
void BM_SviSliceNoisy(benchmark::State& st) {
  svi_slices(st, true);
}

void BM_SviBatch(benchmark::State& st) {
  const Surface s = make_surface(false);
  std::vector<tn_svi_fit> fits(20);
  tn_set_threads(0);
  // The single-fit baseline of the same run.
  const auto t0 = std::chrono::steady_clock::now();
  // One pass over the 20 slices is timed before the loop, so the ratio compares both routes on the
  // same data in the same process.
  for (int e = 0; e < 20; ++e)
    tn_surface_fit_svi(50, s.k.data() + 50 * e, s.iv.data() + 50 * e, nullptr, &fits[e], s.T[e]);
  const double single = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double total = 0;
  int64_t runs = 0;
  for (auto _ : st) {
    // The batch is timed by hand as well, because the mean is needed inside this function for the
    // speedup.
    const auto a = std::chrono::steady_clock::now();
    tn_surface_fit_svi_batch(20, s.off.data(), s.k.data(), s.iv.data(), nullptr, s.T.data(), fits.data());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
    ++runs;
  }
  // Time of 20 single fits over the mean time of one batch: 8 ms against 2 ms reports 4.
  st.counters["speedup"] = single / (total / static_cast<double>(runs));
  st.counters["pool"] = tn::thread_pool().size();
}

void BM_SsviFit(benchmark::State& st) {
  const Surface s = make_surface(false);
  std::vector<double> theta(20);
  tn_ssvi_fit fit{};
  // One thread, so that elapsed time divided by evaluations is the cost of a single evaluation.
  tn_set_threads(1);
  int64_t runs = 0;
  for (auto _ : st) {
    tn_surface_fit_ssvi(20, s.off.data(), s.k.data(), s.iv.data(), nullptr, s.T.data(), &fit, theta.data());
    ++runs;
  }
  // The thread setting outlives this function, so it is put back for the benchmarks that run
  // later.
  tn_set_threads(0);
  // Point evaluations: counted simplex evaluations over all 1000 points, the golden-section searches
  // (82 slice evaluations of 50 points per slice and cycle) and the seven reset evaluations.
  const double points = static_cast<double>(fit.count) * 1000.0 + 7.0 * 20 * 82 * 50 + 7.0 * 1000;
  st.counters["count"] = fit.count;
  // The fixed share is 574,000 + 7,000 = 581,000 point evaluations per fit, and each counted
  // evaluation adds 1,000.
  st.counters["ns_per_point_eval"] = benchmark::Counter(points * static_cast<double>(runs) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The input surface has eta 1 and rho -0.6, for which this expression is 1.6.
  st.counters["eta_1_plus_abs_rho"] = fit.eta * (1 + std::fabs(fit.rho));
  st.counters["gamma"] = fit.gamma;
  bool monotone = true;
  // An at-the-money total variance that falls with maturity would mean calendar arbitrage; the
  // counter reads 1 when no step falls.
  for (int e = 1; e < 20; ++e) monotone = monotone && theta[e] >= theta[e - 1];
  st.counters["theta_nondecreasing"] = monotone;
}

template <int N>
std::vector<double> lanes_input(double lo, double hi) {
  std::vector<double> x(4096);
  // hi itself is not reached: the last of the 4096 values lies one step below it.
  for (size_t i = 0; i < x.size(); ++i) x[i] = lo + (hi - lo) * static_cast<double>(i) / 4096.0;
  return x;
}

template <int N, int F>
void portable(benchmark::State& st) {
  // F picks the function: 0 is exp, 1 is log, 2 is the normal CDF. Exp gets -700 to 700, inside
  // the range where a double neither overflows nor vanishes; log gets positive values only.
  const std::vector<double> x = F == 1 ? lanes_input<N>(1e-3, 1e3) : lanes_input<N>(F == 0 ? -700.0 : -8.0, F == 0 ? 700.0 : 8.0);
  std::vector<double> out(x.size());
  for (auto _ : st) {
    // The loop has no tail handling, so N must divide 4096, as 1 and 4 do.
    for (size_t i = 0; i < x.size(); i += N) {
      const L::Vec<N> v = L::loadu<N>(&x[i]);
      L::storeu<N>(&out[i], F == 0 ? tn::surfaces::portable_exp(v)
                            : F == 1 ? tn::surfaces::portable_log(v)
                                     : tn::surfaces::portable_norm_cdf(v));
    }
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(x.size()));
}

void BM_GexExposure(benchmark::State& st) {
  const int64_t n = 1000000;
  std::vector<double> g(n, 0.01), d(n, 0.5), v(n, 0.2), c(n, -0.01), oi(n, 100), series(6 * n), by(12 * 50), tot(5);
  std::vector<int32_t> call(n), bucket(n);
  // Calls and puts alternate. As 50 is even, each bucket receives options of one kind: odd buckets
  // calls, even buckets puts.
  for (int64_t i = 0; i < n; ++i) {
    call[i] = i % 2;
    bucket[i] = static_cast<int32_t>(i % 50);
  }
  for (auto _ : st)
    tn_gex_exposure(n, 450, g.data(), d.data(), v.data(), c.data(), oi.data(), nullptr, nullptr, call.data(), 0,
                    bucket.data(), 50, series.data(), by.data(), tot.data());
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * n);
}

void BM_GexMaxPain(benchmark::State& st) {
  const int32_t n = 2000;
  std::vector<double> K(n), oc(n, 100), op(n, 120), pain(n);
  // Strikes run from 100 to 1099.5 in steps of 0.5.
  for (int32_t i = 0; i < n; ++i) K[i] = 100 + 0.5 * i;
  int32_t arg;
  for (auto _ : st) tn_gex_max_pain(n, K.data(), oc.data(), op.data(), pain.data(), &arg);
}

// Uses the same offset layout as Surface, with bid, ask and mid columns for calls and puts.
struct QuoteChain {
  std::vector<int64_t> off{0};
  std::vector<double> K, cb, ca, pb, pa, cm, pm, T, r;
};
QuoteChain quote_chain() {
  QuoteChain q;
  for (int e = 0; e < 20; ++e) {
    const double T = 0.02 + 0.1 * e;
    for (int i = 0; i < 100; ++i) {
      // Intrinsic value at spot 100 plus a time value that peaks at 10 at the money and decays on
      // both sides, more slowly for longer maturities.
      const double K = 50 + i, c = std::max(100.0 - K, 0.0) + 10 * std::exp(-std::fabs(K - 100) / (5 + 20 * T));
      // Parity without discounting: at K = 120 the put is the call plus 20, and at K = 50 only the
      // time value is left.
      const double p = c - (100 - K);
      q.K.push_back(K);
      q.cb.push_back(c - 0.05);
      q.ca.push_back(c + 0.05);
      // Deep out-of-the-money puts are worth less than the half-spread of 0.05, so the bid is
      // floored at zero.
      q.pb.push_back(std::max(p - 0.05, 0.0));
      q.pa.push_back(p + 0.05);
      q.cm.push_back(c);
      q.pm.push_back(p);
    }
    q.T.push_back(T);
    q.r.push_back(0.02);
    q.off.push_back(static_cast<int64_t>(q.K.size()));
  }
  return q;
}

void BM_EventAtm(benchmark::State& st) {
  const QuoteChain q = quote_chain();
  // Three doubles for each of the 20 expiries.
  std::vector<double> out(60);
  std::vector<int32_t> s(20);
  for (auto _ : st)
    tn_event_atm(20, q.off.data(), q.K.data(), q.cm.data(), q.pm.data(), q.T.data(), q.T.data(), q.r.data(), 100,
                 out.data(), s.data());
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * 20);
}

void BM_IvixStrip(benchmark::State& st) {
  const QuoteChain q = quote_chain();
  // Seven doubles for each of the 20 expiries.
  std::vector<double> term(140);
  std::vector<int32_t> s(20);
  for (auto _ : st)
    tn_ivix_strip(20, q.off.data(), q.K.data(), q.cb.data(), q.ca.data(), q.pb.data(), q.pa.data(), nullptr, nullptr,
                  q.T.data(), q.r.data(), term.data(), s.data(), nullptr, nullptr, nullptr, nullptr);
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * 20);
}

void BM_ScannerSlices(benchmark::State& st) {
  const Surface s = make_surface(true);
  const int64_t N = 1000;
  std::vector<double> K(N), mid(N), hs(N, 0.02), ivs(N, 0.01), F(20, 100), D(20, 1), price(N), params(120),
      out(7 * N);
  std::vector<int32_t> call(N), loo(N, 1), status(20), flags(N);
  std::vector<double> Frow(N, 100), Drow(N, 1), Trow(N);
  for (int64_t i = 0; i < N; ++i) {
    // With the forward at 100 this turns log-strikes back into strikes, and the next line takes
    // calls from 100 up and puts below, the out-of-the-money side.
    K[i] = 100 * std::exp(s.k[i]);
    call[i] = K[i] >= 100;
    Trow[i] = s.T[i / 50];
  }
  // Mids are priced from the noisy volatilities before the loop, so prices and volatilities handed
  // to the scanner agree with each other.
  tn_scanner_price(N, Frow.data(), Drow.data(), K.data(), Trow.data(), s.iv.data(), call.data(), mid.data());
  for (auto _ : st)
    tn_scanner_slices(20, s.off.data(), K.data(), s.iv.data(), ivs.data(), mid.data(), hs.data(), call.data(),
                      st.range(0) ? loo.data() : nullptr, F.data(), D.data(), s.T.data(), 3, params.data(),
                      status.data(), out.data(), flags.data());
}

void BM_ScannerPrice(benchmark::State& st) {
  const int64_t n = 1000000;
  std::vector<double> F(n, 100), D(n, 0.99), K(n), T(n, 0.5), sig(n, 0.25), price(n);
  std::vector<int32_t> call(n);
  for (int64_t i = 0; i < n; ++i) {
    // 800 different strikes from 60 to 139.9, repeated over the million rows.
    K[i] = 60 + static_cast<double>(i % 800) * 0.1;
    call[i] = i % 2;
  }
  for (auto _ : st) tn_scanner_price(n, F.data(), D.data(), K.data(), T.data(), sig.data(), call.data(), price.data());
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * n);
}

}  // namespace

BENCHMARK(BM_SviSliceClean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SviSliceNoisy)->Unit(benchmark::kMillisecond);
// Wall time is reported because the work may run on pool threads, whose CPU time the benchmark
// thread does not show.
BENCHMARK(BM_SviBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SsviFit)->Unit(benchmark::kMillisecond);
// Template arguments are lane count and function number, so each scalar and vec4 pair runs the
// same formula over the same inputs.
BENCHMARK(portable<1, 0>)->Name("BM_PortableExp/scalar");
BENCHMARK(portable<4, 0>)->Name("BM_PortableExp/vec4");
BENCHMARK(portable<1, 1>)->Name("BM_PortableLog/scalar");
BENCHMARK(portable<4, 1>)->Name("BM_PortableLog/vec4");
BENCHMARK(portable<1, 2>)->Name("BM_PortableNormCdf/scalar");
BENCHMARK(portable<4, 2>)->Name("BM_PortableNormCdf/vec4");
BENCHMARK(BM_GexExposure)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GexMaxPain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EventAtm)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_IvixStrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Argument 1 passes the loo column, 0 passes null in its place.
BENCHMARK(BM_ScannerSlices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScannerPrice)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
