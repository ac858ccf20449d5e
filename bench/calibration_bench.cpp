// Model calibration and surrogate figures: Heston repricing and fits, SABR, rough Bergomi, surrogate grids,
// points and prices, and model loading. "one thread" runs use tn_set_threads(1); run the binary with
// TN_CPU_PATH=scalar for the scalar network kernel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "calib/heston.h"
#include "surrogate/net.h"
#include "tarnwick.h"
#include "tnsur_writer.h"

namespace {

// Times model calibration and surrogate evaluation on synthetic data. The Heston surface and the
// SABR chain are priced once from chosen parameters, so the fits start elsewhere and are timed on
// the way back to them. The surrogate models carry patterned weights, so their figures tell what
// the work costs, not how good a model is. The thread count is shared state: a benchmark that sets
// it puts 0 back after its loop. Counters turn the loop time into a cost per option, set, point or
// row.
const double kPStar[5] = {0.04, 1.5, 0.05, 0.6, -0.6};
// The order is the one the surface formula below relies on: initial variance, mean-reversion
// speed, long-run variance, volatility of variance, correlation. Every start value lies strictly
// inside the bounds that follow.
const double kStart[5] = {0.04, 1.0, 0.05, 0.5, -0.5};
const double kLo[5] = {1e-4, 0.05, 1e-4, 0.01, -0.99}, kHi[5] = {1, 10, 1, 3, 0.99};

// Fifty quotes, ten strikes at each of five maturities, priced from kPStar. T, F, D and atm have
// one entry per maturity; K, mkt, mat and call have one per quote, and mat links a quote to its
// maturity.
struct Surface {
  std::vector<double> T{0.1, 0.25, 0.5, 1, 2}, F, D, atm, K, mkt;
  std::vector<int32_t> mat, call;
  Surface() {
    for (int m = 0; m < 5; ++m) {
      F.push_back(100 * std::exp(0.02 * T[m]));
      D.push_back(std::exp(-0.04 * T[m]));
      const double Fk = kPStar[1] * T[m];
      // Expected Heston variance summed over the life of the option, so the root below gives an
      // at-the-money volatility. For T = 1 the fraction is (1 - e^-1.5) / 1.5 = 0.518, the mean
      // variance 0.05 - 0.01 * 0.518 = 0.0448 and the volatility 0.212.
      const double wbar = T[m] * (kPStar[2] + (kPStar[0] - kPStar[2]) * (1 - std::exp(-Fk)) / Fk);
      atm.push_back(std::sqrt(wbar / T[m]));
      for (int j = 0; j < 10; ++j) {
        K.push_back(80 + 5 * j);
        mat.push_back(m);
        // Picks the out-of-the-money side: at T = 0.1 the forward is 100.2, so strike 100 gets 0
        // and strike 105 gets 1.
        call.push_back(K.back() >= F[m] ? 1 : 0);
      }
    }
    // The fifty slots must exist before the call, which writes through the raw pointer.
    mkt.resize(50);
    tn_calib_heston_price(5, T.data(), F.data(), D.data(), atm.data(), 50, mat.data(), K.data(), call.data(),
                          kPStar, 64, mkt.data(), nullptr);
  }
};

// Built on first use and then shared read-only by the Heston benchmarks, so the pricing in its
// constructor stays out of their timed loops.
const Surface& surface() {
  static const Surface s;
  return s;
}

// (a) repricing a built context; args: nodes, jacobian, threads (0 = pool).
void BM_HestonReprice(benchmark::State& st) {
  const Surface& s = surface();
  const int nodes = static_cast<int>(st.range(0));
  const bool jac = st.range(1) != 0;
  tn_set_threads(static_cast<int32_t>(st.range(2)));
  // The context is built once before the loop, so only hx_price is timed here. BM_HestonExport
  // pays for building and freeing on every pass.
  tn::calib::hctx* c =
      tn::calib::hx_build(5, s.T.data(), s.F.data(), s.D.data(), s.atm.data(), 50, s.mat.data(), s.K.data(),
                          s.call.data(), nullptr, nullptr, kPStar, nodes);
  // J holds five parameter derivatives for each of the fifty options.
  std::vector<double> price(50), J(250);
  for (auto _ : st) {
    tn::calib::hx_price(c, kPStar, price.data(), jac ? J.data() : nullptr);
    benchmark::DoNotOptimize(price.data());
  }
  tn::calib::hx_free(c);
  tn_set_threads(0);
  // kIsRate divides the value by the elapsed seconds and kInvert turns the result over. With 1,000
  // iterations in 0.05 s the value is 50 * 1000 / 1e6 = 0.05, which comes out as 1 microsecond per
  // option.
  st.counters["us_per_option"] = benchmark::Counter(
      50.0 * st.iterations() / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  st.counters["ns_per_maturity_node"] = benchmark::Counter(
      5.0 * nodes * st.iterations() / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HestonReprice)
    ->Args({64, 1, 1})
    ->Args({32, 1, 1})
    ->Args({64, 0, 1})
    ->Args({64, 1, 0})
    ->Unit(benchmark::kMicrosecond);

// (b) the export: build, price, free; args: nodes, control variate (atm_vol given or NULL).
void BM_HestonExport(benchmark::State& st) {
  const Surface& s = surface();
  tn_set_threads(1);
  std::vector<double> price(50), J(250);
  const double* atm = st.range(1) != 0 ? s.atm.data() : nullptr;
  for (auto _ : st) {
    // J is passed in every variant, so the figures compare with the BM_HestonReprice runs that
    // have the Jacobian switched on.
    tn_calib_heston_price(5, s.T.data(), s.F.data(), s.D.data(), atm, 50, s.mat.data(), s.K.data(),
                          s.call.data(), kPStar, static_cast<int32_t>(st.range(0)), price.data(), J.data());
  }
  tn_set_threads(0);
  st.counters["us_per_option"] = benchmark::Counter(
      50.0 * st.iterations() / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HestonExport)->Args({64, 1})->Args({32, 1})->Args({64, 0})->Unit(benchmark::kMicrosecond);

void BM_HestonCalibrate(benchmark::State& st) {
  const Surface& s = surface();
  tn_set_threads(1);
  double info[5] = {}, worst = 0;
  for (auto _ : st) {
    double p[5];
    // The fit writes its answer over the start values. Without this refill the second pass would
    // begin at the solution.
    std::memcpy(p, kStart, sizeof p);
    tn_calib_heston(5, s.T.data(), s.F.data(), s.D.data(), s.atm.data(), 50, s.mat.data(), s.K.data(),
                    s.call.data(), s.mkt.data(), nullptr, p, kLo, kHi, 64, 2, 100, info);
    // Restarted on each pass, so the counter describes the last fit. The division needs nonzero
    // kPStar entries; a fitted speed of 1.503 against 1.5 gives 0.002.
    worst = 0;
    for (int k = 0; k < 5; ++k) worst = std::max(worst, std::fabs(p[k] / kPStar[k] - 1));
  }
  tn_set_threads(0);
  st.counters["iterations"] = info[0];
  st.counters["evaluations"] = info[1];
  st.counters["status"] = info[2];
  st.counters["max_rel_err"] = worst;
  // Uses the evaluation count of the last fit for all of them, because every pass solves the same
  // problem from the same start.
  st.counters["us_per_evaluation"] = benchmark::Counter(
      info[1] * st.iterations() / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HestonCalibrate)->Unit(benchmark::kMillisecond);

// Five maturities of ten strikes from 0.80 to 1.16 of the forward, with volatilities made from
// truth by the same export that BM_SabrVols times. Both benchmarks keep a static copy of their
// own.
struct SabrChain {
  std::vector<double> T{0.25, 0.5, 1, 1.5, 2}, F{100, 101, 102, 103, 104}, K, iv;
  std::vector<int32_t> mat;
  std::vector<double> truth;
  SabrChain() {
    for (int m = 0; m < 5; ++m) {
      // Three values per maturity, stored one maturity after another: level, correlation,
      // volatility of volatility. With the exponent 0.5 passed below, a level of 2.0 at forward
      // 100 means a volatility near 2 / sqrt(100) = 20 %.
      truth.insert(truth.end(), {2.0 + 0.1 * m, -0.3 - 0.05 * m, 0.6 + 0.1 * m});
      for (int j = 0; j < 10; ++j) {
        K.push_back(F[m] * (0.8 + 0.04 * j));
        mat.push_back(m);
      }
    }
    iv.resize(50);
    tn_calib_sabr_vols(5, T.data(), F.data(), 50, mat.data(), K.data(), 0, truth.data(), 0.5, iv.data(),
                       nullptr);
  }
};

void BM_SabrVols(benchmark::State& st) {
  static const SabrChain c;
  tn_set_threads(1);
  std::vector<double> vol(50), jac(150);
  for (auto _ : st)
    tn_calib_sabr_vols(5, c.T.data(), c.F.data(), 50, c.mat.data(), c.K.data(), 0, c.truth.data(), 0.5,
                       vol.data(), jac.data());
  tn_set_threads(0);
  st.counters["ns_per_option"] = benchmark::Counter(
      50.0 * st.iterations() / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SabrVols);

void BM_SabrFit(benchmark::State& st) {
  static const SabrChain c;
  tn_set_threads(1);
  const double lo[3] = {1e-4, -0.999, 1e-4}, hi[3] = {100, 0.999, 10};
  for (auto _ : st) {
    // Fresh start values on each pass, because the fit works in place. The fifteen slots are laid
    // out like SabrChain::truth, while lo and hi are one set of three for all maturities.
    std::vector<double> p(15);
    for (int m = 0; m < 5; ++m) {
      p[3 * m] = 1.5;
      p[3 * m + 1] = 0;
      p[3 * m + 2] = 0.5;
    }
    tn_calib_sabr(5, c.T.data(), c.F.data(), 50, c.mat.data(), c.K.data(), c.iv.data(), nullptr, 0.5, 0,
                  p.data(), lo, hi, 100, nullptr);
  }
  tn_set_threads(0);
  st.counters["us_per_maturity"] = benchmark::Counter(
      5.0 * st.iterations() / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SabrFit)->Unit(benchmark::kMicrosecond);

void BM_RbergomiNetworkFit(benchmark::State& st) {
  // The outputs of the network are the 12 by 17 grid flattened, so the last layer width has to
  // equal G = 204.
  const int nT = 12, nk = 17, G = nT * nk;
  std::vector<int32_t> dims = {4, 32, 32, G};
  std::vector<double> w;
  for (int l = 0; l < 3; ++l) {
    // Each layer stores its weights output by output and then its biases: 4 * 32 + 32 = 160
    // values, then 1,056, then 6,732, in all 7,948.
    for (int o = 0; o < dims[l + 1]; ++o)
      for (int i = 0; i < dims[l]; ++i) w.push_back(tn::tnsur::pattern_weight(l, o, i) * 0.25);
    for (int o = 0; o < dims[l + 1]; ++o) w.push_back(tn::tnsur::pattern_bias(l, o) * 0.25);
  }
  const double nlo[4] = {0.02, 0.5, -0.95, 0.0025}, nhi[4] = {0.5, 4, 0, 0.25};
  std::vector<double> mean(G, 0.25), sd(G, 0.05), gT, gk;
  for (int r = 0; r < nT; ++r) {
    gT.push_back(0.05 + 0.17 * r);
    for (int c = 0; c < nk; ++c) gk.push_back(-0.4 + 0.05 * c);
  }
  std::vector<int32_t> slice, used(27);
  std::vector<double> T, k, iv;
  for (int q = 0; q < 27; ++q) {
    // Nine quotes in each of three slices. Their T from 0.2 to 1.8 and k from -0.2 to 0.2 stay
    // inside the grid, which spans 0.05 to 1.92 and -0.4 to 0.4.
    slice.push_back(q / 9);
    T.push_back(0.2 + 0.2 * (q % 9));
    k.push_back(-0.2 + 0.05 * (q % 9));
    iv.push_back(0.22 + 0.002 * q);
  }
  // Three parameters shared by the slices, then one more per slice. The first four bounds repeat
  // nlo and nhi, and the fourth is repeated for the other two slices.
  const double lo[6] = {0.02, 0.5, -0.95, 0.0025, 0.0025, 0.0025}, hi[6] = {0.5, 4, 0, 0.25, 0.25, 0.25};
  double info[5] = {};
  for (auto _ : st) {
    double p[6] = {0.1, 1.5, -0.5, 0.04, 0.05, 0.06};
    tn_calib_rbergomi(3, dims.data(), w.data(), nlo, nhi, mean.data(), sd.data(), nT, nk, gT.data(),
                      gk.data(), 3, 27, slice.data(), T.data(), k.data(), iv.data(), nullptr, p, lo, hi, 100,
                      used.data(), info);
  }
  st.counters["evaluations"] = info[1];
  st.counters["status"] = info[2];
}
BENCHMARK(BM_RbergomiNetworkFit)->Unit(benchmark::kMillisecond);

// Writes a model into memory and loads it back. The caller owns the handle; the benchmarks keep it
// in a static, so loading happens once and outside the timed loops.
tn_surrogate* model(int kind, std::vector<int> dims) {
  tn::tnsur::Spec s = tn::tnsur::default_spec(kind);
  s.dims = dims;
  tn::tnsur::fill(s, tn::tnsur::Weights::Pattern);
  const std::vector<uint8_t> b = tn::tnsur::write(s);
  tn_surrogate* m = nullptr;
  tn_surrogate_load_mem(b.data(), static_cast<int64_t>(b.size()), &m);
  return m;
}

// args: nsets, jacobian.
void BM_SurrogateVolGrid(benchmark::State& st) {
  static tn_surrogate* m = model(5, {5, 64, 64, 204});
  const int64_t n = st.range(0);
  const bool jac = st.range(1) != 0;
  tn_set_threads(1);
  std::vector<double> sets;
  for (int64_t s = 0; s < n; ++s) {
    // The cycles 7, 11 and 13 share no factor, so a parameter set comes back only after 1,001
    // sets.
    const double p[5] = {0.02 + 0.2 * (s % 7) / 7, 0.5 + (s % 11) * 0.5, 0.05, 0.3 + 0.01 * (s % 13), -0.5};
    sets.insert(sets.end(), p, p + 5);
  }
  // A set fills 204 grid values and, with the Jacobian, 204 * 5 = 1,020 derivatives. Without it J
  // shrinks to one unused element.
  std::vector<double> iv(n * 204), J(jac ? n * 1020 : 1);
  for (auto _ : st) tn_surrogate_vol_grid(m, n, sets.data(), iv.data(), jac ? J.data() : nullptr);
  tn_set_threads(0);
  const double points = static_cast<double>(n) * (jac ? 6 : 1);  // network points evaluated per set
  st.counters["ns_per_network_point"] = benchmark::Counter(
      points * st.iterations() / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  st.counters["us_per_set"] = benchmark::Counter(static_cast<double>(n) * st.iterations() / 1e6,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  st.SetLabel(tn::surrogate::net_kernel_name());
}
BENCHMARK(BM_SurrogateVolGrid)
    ->Args({4096, 0})
    ->Args({4096, 1})
    ->Args({64, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

void BM_SurrogateIv(benchmark::State& st) {
  static tn_surrogate* m = model(5, {5, 64, 64, 204});
  tn_set_threads(1);
  std::vector<double> k(1000), T(1000), iv(1000), J(5000);
  for (int i = 0; i < 1000; ++i) {
    k[i] = -0.2 + 0.0004 * i;
    T[i] = 0.05 + 0.0018 * i;
  }
  // One parameter set, kPStar, serves all 1,000 points, and J takes five derivatives per point.
  for (auto _ : st) tn_surrogate_iv(m, kPStar, 1000, k.data(), T.data(), iv.data(), J.data());
  tn_set_threads(0);
  st.counters["us_per_point"] = benchmark::Counter(1000.0 * st.iterations() / 1e6,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SurrogateIv)->Unit(benchmark::kMicrosecond);

// args: greeks, threads (0 = pool).
void BM_SurrogatePrice(benchmark::State& st) {
  static tn_surrogate* m = model(1, {8, 64, 64, 1});
  const int64_t n = 100000;
  tn_set_threads(static_cast<int32_t>(st.range(1)));
  // Inputs go in as six separate columns, not as rows, and the pointer array below must keep this
  // order. The cycles 101, 37 and 17 give 63,529 different rows before they repeat.
  std::vector<std::vector<double>> cols(6, std::vector<double>(n));
  for (int64_t r = 0; r < n; ++r) {
    cols[0][r] = 0.6 + 0.8 * (r % 101) / 101.0;
    cols[1][r] = 0.1 + 1.5 * (r % 37) / 37.0;
    cols[2][r] = 0.1 + 0.5 * (r % 17) / 17.0;
    cols[3][r] = 0.03;
    cols[4][r] = 0.01;
    cols[5][r] = 0.2;
  }
  const double* in[6] = {cols[0].data(), cols[1].data(), cols[2].data(),
                         cols[3].data(), cols[4].data(), cols[5].data()};
  std::vector<double> price(n), greeks(5 * n);
  const bool g = st.range(0) != 0;
  for (auto _ : st) tn_surrogate_price(m, n, in, price.data(), g ? greeks.data() : nullptr);
  tn_set_threads(0);
  st.counters["us_per_row"] = benchmark::Counter(static_cast<double>(n) * st.iterations() / 1e6,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SurrogatePrice)->Args({1, 1})->Args({0, 1})->Args({1, 0})->Unit(benchmark::kMillisecond);

void BM_SurrogateLoad(benchmark::State& st) {
  tn::tnsur::Spec s = tn::tnsur::default_spec(5);
  s.dims = {5, 64, 64, 204};
  tn::tnsur::fill(s, tn::tnsur::Weights::Pattern);
  const std::vector<uint8_t> b = tn::tnsur::write(s);
  // Freeing is part of the timed work and keeps handles from piling up over the passes.
  for (auto _ : st) {
    tn_surrogate* m = nullptr;
    tn_surrogate_load_mem(b.data(), static_cast<int64_t>(b.size()), &m);
    tn_surrogate_free(m);
  }
}
BENCHMARK(BM_SurrogateLoad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
