// The momentum, volume, volatility, statistics and quant families: the representative set (RSI, MACD,
// STOCH, ADX, LINEARREG over 10^6 bars on one thread; RSI, MACD, STOCH and ADX again with routing on), the
// call throughput of every entry on 1,000 x 10,000 bars on the whole pool (TaCall/<family>/<name>), the
// window functions again at a period of 1,000, and stream updates per series and bar over 1,000 series.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "catalogue.h"
#include "panels.h"
#include "ta_bench_harness.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;

const TaFunctionDef* def_of(const char* name) { return ta_entry(ta_catalogue_scalar(), tn_ta_find(name)); }

const char* family_of(const TaFunctionDef* d) {
  std::string g = d->group;
  if (g == "Momentum Indicators") return "Momentum";
  if (g == "Volume Indicators") return "Volume";
  if (g == "Volatility Indicators") return "Volatility";
  if (g == "Statistic Functions") return "Statistic";
  if (g == "Quant Features") return "Quant";
  if (g == "Options and Volatility") return "Options";
  return "PriceTransform";
}

const char* const kEntries[] = {
    "AC",        "AD",          "ADOSC",       "ADX",         "ADXR",      "AO",        "AROON",    "AROONOSC",
    "ASI",       "ATR",         "AVGDEV",      "BETA",        "BIPOWER",   "BOP",       "CCI",      "CG",
    "CHOP",      "CHOPTR",      "CMF",         "CMO",         "CMOU",      "CORREL",    "DX",       "EFI",
    "GARMANKLASS", "HA",        "IMI",         "IVRANK",      "KURTOSIS",  "LINEARREG", "LINEARREG_ANGLE",
    "LINEARREG_INTERCEPT", "LINEARREG_SLOPE", "MACD", "MACDFIX", "MARKETFI", "MEDIAN",   "MFI",      "MINUS_DI",
    "MINUS_DM",  "MOM",         "NATR",        "NVI",         "OBV",       "OFI",       "PARKINSON", "PERCENTILE",
    "PERCENTRANK", "PLUS_DI",   "PLUS_DM",     "PVI",         "PVT",       "ROC",       "ROCP",     "ROCR",
    "ROCR100",   "RSI",         "RV",          "RVOL",        "SI",        "SKEW",      "STDDEV",   "STDERR",
    "STOCH",     "STOCHF",      "TRANGE",      "TRIX",        "TSF",       "TWAP",      "ULTOSC",   "VAR",
    "VOLATILITY", "VOSC",       "VWAP",        "WILLR",       "YANGZHANG", "ZSCORE",   "APO",      "MACDEXT",
    "PPO",       "STOCHRSI",    "EMV",         "KVO",         "PVO",       "FRACTAL",   "IBS",      "QSTICK",
    "ADR",       "ROGERSSATCHELL", "VORTEX",   "WAD",       "DPO",       "ER",       "VHF",
    // Oscillators, bands and regression features.
    "COPPOCK", "CRSI", "CTI", "DOSC", "ERI", "FISHER", "FOSC", "KDJ", "KST", "KSTEXT", "PSO", "SMI", "SQZMOM",
    "STC", "TSI", "WAVETREND", "BBW", "CVI", "MASSI", "PERCENTB", "RVI", "RVIR", "REGBETA", "REGALPHA", "REGR2",
    "HURST"};

// The functions whose cost grows with their period, at 1,000 (their first parameter).
const char* const kLongWindows[] = {"CCI",         "AVGDEV", "KURTOSIS",  "MEDIAN",     "PERCENTILE",
                                    "PERCENTRANK", "BETA",   "YANGZHANG", "VOLATILITY", "STOCHRSI", "FRACTAL",
                                    // The regression window, the STC cycle, the CRSI rank and HURST's lags.
                                    "REGBETA", "STC", "CRSI", "HURST"};

void Representative(benchmark::State& state, const char* name) {
  state.SetLabel(name);
  tn::ta::bench::call(state, def_of(name), nullptr, 0);
}

// The representative functions with their exact-indicator targets (routing on).
void RepresentativeRouted(benchmark::State& state, const char* name) {
  state.SetLabel(name);
  tn::ta::bench::call_routed(state, def_of(name));
}

void Throughput(benchmark::State& state, const char* name) {
  tn::ta::bench::call(state, def_of(name), nullptr, 0, 1000, 10000, 0);
  state.counters["bars_per_second"] = benchmark::Counter(1e7 * static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}

void LongWindow(benchmark::State& state, const char* name) {
  const TaFunctionDef* d = def_of(name);
  std::vector<double> p(static_cast<size_t>(d->nparams));
  for (int32_t i = 0; i < d->nparams; ++i) p[i] = d->params[i].def;
  std::string n = name;
  p[n == "STOCHRSI" ? 1 : n == "STC" || n == "CRSI" ? 2 : 0] = 1000;  // the parameter that sets the scan
  if (n == "HURST") p = {1000, 100};  // maxlag 100 over a window of 1,000
  tn::ta::bench::call(state, d, p.data(), d->nparams, 1, 100000);
}

// One stream update of 1,000 series: ns per series per bar.
void StreamUpdate(benchmark::State& state, const char* name) {
  const int64_t nsym = 1000, nbar = 2000;
  tn::ta::testing::TaPanel panel = tn::ta::testing::make_panel(nsym, 1, 21);
  TaStream* s = nullptr;
  if (tn_ta_stream_create(tn_ta_find(name), nsym, 100, nullptr, 0, &s) != 0) {
    state.SkipWithError("stream create failed");
    return;
  }
  TaInputColumns row = panel.columns();
  std::vector<double> out(static_cast<size_t>(tn_ta_stream_nout(s) * nsym));
  int64_t bars = 0;
  for (auto _ : state) {
    for (int64_t b = 0; b < nbar; ++b) tn_ta_stream_update(s, &row, out.data());
    bars += nbar;
  }
  state.counters["ns_per_series_bar"] = benchmark::Counter(static_cast<double>(bars * nsym) * 1e-9,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  tn_ta_stream_free(s);
}

const bool kRegistered = [] {
  for (const char* name : {"RSI", "MACD", "STOCH", "ADX", "LINEARREG"}) {
    benchmark::RegisterBenchmark((std::string("TaMomentum/Representative/") + name).c_str(), Representative, name)
        ->Unit(benchmark::kMillisecond);
  }
  for (const char* name : {"RSI", "MACD", "STOCH", "ADX"}) {
    benchmark::RegisterBenchmark((std::string("TaMomentum/RepresentativeRouted/") + name).c_str(),
                                 RepresentativeRouted, name)
        ->Unit(benchmark::kMillisecond);
  }
  for (const char* name : kEntries) {
    std::string label = std::string("TaCall/") + family_of(def_of(name)) + "/" + name;
    benchmark::RegisterBenchmark(label.c_str(), Throughput, name)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  for (const char* name : kLongWindows) {
    benchmark::RegisterBenchmark((std::string("TaCall/Period1000/") + name).c_str(), LongWindow, name)
        ->Unit(benchmark::kMillisecond);
  }
  for (const char* name : {"RSI", "MACD", "ADX", "STOCH", "MFI", "KURTOSIS"}) {
    benchmark::RegisterBenchmark((std::string("TaStream/Update/") + name).c_str(), StreamUpdate, name)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
