// The momentum, volume and volatility entries by every route: the batch slot, create/update with a clone
// and a self-copy part-way, copy into a second state without reallocation, tn_ta_call on both CPU paths
// and any thread count, and a stream with peeks and a clone; the warm-up ends exactly at the lookback; and
// every allocation of create, clone, copy and batch failing in turn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "family_runs.h"
#include "oracle.h"
#include "frame.h"
#include "ma_type_sets.h"
#include "panels.h"
#include "slots.h"
#include "tarnwick.h"
#include "thread_pool.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

const char* const kEntries[] = {
    "AD",      "ADOSC",    "ADX",      "ADXR",    "AROON",   "AROONOSC", "ATR",   "BOP",    "CCI",  "CMF",
    "CMO",     "DX",       "EFI",      "IMI",     "MACD",    "MACDFIX",  "MARKETFI", "MFI", "MINUS_DI",
    "MINUS_DM", "MOM",     "NATR",     "NVI",     "OBV",     "PLUS_DI",  "PLUS_DM", "PVI",  "PVT",  "ROC",
    "ROCP",    "ROCR",     "ROCR100",  "RSI",     "RVOL",    "STOCH",    "STOCHF", "TRANGE", "TRIX", "ULTOSC",
    "VWAP",    "WILLR",
    // The window distribution and the candles.
    "AVGDEV", "HA", "KURTOSIS", "MEDIAN", "PERCENTILE", "PERCENTRANK",
    // The window statistics.
    "BETA", "CORREL", "LINEARREG", "LINEARREG_ANGLE", "LINEARREG_INTERCEPT", "LINEARREG_SLOPE", "STDDEV", "TSF",
    "VAR",
    // Moments, flows and the option-volatility rank.
    "IVRANK", "OFI", "SKEW", "STDERR", "TWAP", "VOLATILITY", "VOSC", "ZSCORE",
    // Oscillators of the median price, the swing index and the choppiness.
    "AC", "AO", "ASI", "CG", "CHOP", "CHOPTR", "CMOU", "SI",
    // Realized volatility.
    "BIPOWER", "GARMANKLASS", "PARKINSON", "RV", "YANGZHANG",
    // The price oscillators.
    "APO", "MACDEXT", "PPO", "STOCHRSI", "EMV", "KVO", "PVO",
    // Bar shapes.
    "FRACTAL", "IBS", "QSTICK",
    // Range volatility.
    "ADR", "ROGERSSATCHELL", "VORTEX", "WAD", "DPO", "ER", "VHF",
    // Oscillators, bands and regression features.
    "COPPOCK", "CRSI", "CTI", "DOSC", "ERI", "FISHER", "FOSC", "KDJ", "KST", "KSTEXT", "PSO", "SMI", "SQZMOM",
    "STC", "TSI", "WAVETREND", "BBW", "CVI", "MASSI", "PERCENTB", "RVI", "RVIR", "REGBETA", "REGALPHA", "REGR2",
    "HURST"};

const TaFunctionDef* def_of(const char* name) { return ta_entry(ta_catalogue(), tn_ta_find(name)); }

// The defaults, every integer parameter at its minimum, and every integer parameter at 7 (MA types stay at
// their defaults in the last two, and STOCH also runs its general path with EMA stages), then every MA type.
std::vector<std::vector<double>> parameter_sets(const TaFunctionDef* d) {
  std::vector<std::vector<double>> sets = {{}};
  if (d->nparams == 0) return sets;
  std::vector<double> lo, mid;
  for (int32_t i = 0; i < d->nparams; ++i) {
    const TaParamDef& p = d->params[i];
    lo.push_back(p.kind == 0 ? p.min : p.def);
    mid.push_back(p.kind == 0 ? 7 : p.def);
  }
  // HURST's maxlag must stay below timeperiod - 1.
  if (std::string(d->name) == "HURST") mid = {9, 7};
  sets.push_back(lo);
  sets.push_back(mid);
  if (std::string(d->name) == "STOCH") sets.push_back({6, 4, 1, 3, 13});
  if (std::string(d->name) == "STOCHF") sets.push_back({6, 4, 1});
  if (std::string(d->name) == "MACDEXT") sets.push_back({12, 2, 26, 5, 9, 0}), sets.push_back({12, 1, 26, 13, 9, 0});
  if (std::string(d->name) == "APO" || std::string(d->name) == "PPO") sets.push_back({3, 5, 0});
  // Every MA type on the general paths of the oscillators that embed moving averages.
  for (const auto& typed : every_ma_type_sets(d->name)) sets.push_back(typed);
  return sets;
}

TaSeries series_of(const TaFunctionDef* d, const TaPanel& panel) {
  TaInputColumns in = panel.columns();
  TaBoundColumns b{};
  EXPECT_EQ(ta_bind_inputs(d, &in, &b), 0);
  TaSeries s{};
  s.open = b.open, s.high = b.high, s.low = b.low, s.close = b.close, s.volume = b.volume;
  s.x0 = b.x0, s.x1 = b.x1;
  return s;
}

// Batch slot, and create/update with a clone taken, a self-copy and a copy into a fresh state at nbar/2.
void check_slots(const TaFunctionDef* d, const TaParams& p, const TaSeries& cols, int64_t scale, int64_t nbar) {
  std::vector<std::vector<double>> batch(d->noutputs, std::vector<double>(nbar, -1.0));
  TaSeries s = cols;
  for (int k = 0; k < kTaMaxOutputs; ++k) s.out[k] = k < d->noutputs ? batch[k].data() : nullptr;
  ASSERT_EQ(d->slots.batch(&s, &p, scale, nbar), 1);
  void* st = d->slots.create(&p, scale);
  void* spare = d->slots.create(&p, scale);
  ASSERT_NE(st, nullptr);
  ASSERT_NE(spare, nullptr);
  TaRow row;
  double out[kTaMaxOutputs];
  for (int64_t b = 0; b < nbar; ++b) {
    if (b == nbar / 2) {
      void* c = d->slots.clone(st);
      ASSERT_NE(c, nullptr);
      ASSERT_EQ(d->slots.copy(st, st), 0);
      int64_t before = allocation_count();
      ASSERT_EQ(d->slots.copy(spare, c), 0);
      EXPECT_EQ(allocation_count(), before) << "copy reallocated";
      d->slots.free(st);
      d->slots.free(c);
      st = spare;
      spare = nullptr;
    }
    ta_fill_row(&cols, b, &row);
    d->slots.update(st, &row, out);
    for (int k = 0; k < d->noutputs; ++k) {
      ASSERT_EQ(std::memcmp(&out[k], &batch[k][b], 8), 0) << "output " << k << " bar " << b;
    }
  }
  d->slots.free(st);
  d->slots.free(spare);
}

TEST(TaMomentumRoutes, BatchPerBarCloneCopyAndCallAgree) {
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    TaPanel panel = make_panel(3, 300, 0x40e7 + base, base);
    for (const char* name : kEntries) {
      const TaFunctionDef* d = def_of(name);
      ASSERT_NE(d, nullptr) << name;
      ASSERT_FALSE(d->placeholder) << name;
      for (const auto& params : parameter_sets(d)) {
        TaParams p;
        ASSERT_EQ(ta_parse_params(d, params.data(), int32_t(params.size()), &p), 0) << name << tn_last_error();
        int32_t lb = d->slots.lookback(&p);
        for (int64_t scale : {int64_t{1}, int64_t{100}, (int64_t{1} << 31) + 1, int64_t{1} << 52}) {
          SCOPED_TRACE(std::string(name) + " set " + std::to_string(params.size()) + " scale " +
                       std::to_string(scale) + " base " + std::to_string(base));
          check_slots(d, p, series_of(d, panel), scale, panel.nbar);
          int32_t rc = 0;
          auto want = call_panel(name, panel, scale, params, 1, &rc);
          ASSERT_EQ(rc, 0) << tn_last_error();
          for (int64_t s = 0; s < panel.nsym; ++s) {
            for (const auto& o : want) {
              for (int64_t b = 0; b < std::min<int64_t>(lb, panel.nbar); ++b) {
                ASSERT_EQ(bits_of(o[s * panel.nbar + b]), kQuietNaN) << b;
              }
            }
          }
          for (const char* path : {"scalar", "neon2x2"}) {
            ASSERT_EQ(tn_set_cpu_path(path), 0);
            for (int32_t threads : {2, 7, 0}) {
              auto got = call_panel(name, panel, scale, params, threads, &rc);
              ASSERT_EQ(rc, 0);
              for (size_t k = 0; k < got.size(); ++k) {
                ASSERT_EQ(std::memcmp(got[k].data(), want[k].data(), got[k].size() * 8), 0) << path << threads;
              }
            }
          }
        }
      }
    }
  }
}

// A stream fed bar by bar, peeked before every update and cloned at bar 37, gives the batch call's bytes.
TEST(TaMomentumRoutes, StreamsPeeksAndClonesEqualTheBatch) {
  TaPanel panel = make_panel(3, 150, 0x5731, 7000);
  for (const char* name : kEntries) {
    for (const auto& params : parameter_sets(def_of(name))) {
      SCOPED_TRACE(std::string(name) + " set " + std::to_string(params.size()));
      int32_t rc = 0, id = tn_ta_find(name);
      auto want = call_panel(name, panel, 100, params, 1, &rc);
      ASSERT_EQ(rc, 0);
      TaStream *s = nullptr, *c = nullptr;
      ASSERT_EQ(tn_ta_stream_create(id, panel.nsym, 100, params.data(), int32_t(params.size()), &s), 0);
      int nout = tn_ta_stream_nout(s);
      std::vector<int64_t> cols[10];
      std::vector<double> real0(panel.nsym);
      for (auto& v : cols) v.resize(panel.nsym);
      std::vector<double> peek(nout * panel.nsym), out(nout * panel.nsym), out2(nout * panel.nsym);
      for (int64_t b = 0; b < panel.nbar; ++b) {
        const std::vector<int64_t>* src[10] = {&panel.open, &panel.high, &panel.low,      &panel.close,
                                               &panel.volume, &panel.x1, &panel.bid, &panel.ask,
                                               &panel.bid_size, &panel.ask_size};
        for (int j = 0; j < 10; ++j) {
          for (int64_t i = 0; i < panel.nsym; ++i) cols[j][i] = (*src[j])[i * panel.nbar + b];
        }
        for (int64_t i = 0; i < panel.nsym; ++i) real0[i] = panel.real0[i * panel.nbar + b];
        TaInputColumns row{};
        row.open = cols[0].data(), row.high = cols[1].data(), row.low = cols[2].data();
        row.close = cols[3].data(), row.volume = cols[4].data(), row.x1 = cols[5].data();
        row.bid = cols[6].data(), row.ask = cols[7].data(), row.bid_size = cols[8].data();
        row.ask_size = cols[9].data(), row.real0 = real0.data(), row.session = &panel.session[b];
        ASSERT_EQ(tn_ta_stream_peek(s, &row, peek.data()), 0);
        ASSERT_EQ(tn_ta_stream_peek(s, &row, peek.data()), 0);
        ASSERT_EQ(tn_ta_stream_update(s, &row, out.data()), 0);
        ASSERT_EQ(std::memcmp(peek.data(), out.data(), out.size() * 8), 0) << b;
        if (c) {
          ASSERT_EQ(tn_ta_stream_update(c, &row, out2.data()), 0);
          ASSERT_EQ(std::memcmp(out2.data(), out.data(), out.size() * 8), 0) << b;
        }
        if (b == 37) {
          ASSERT_EQ(tn_ta_stream_clone(s, &c), 0);
        }
        for (int k = 0; k < nout; ++k) {
          for (int64_t i = 0; i < panel.nsym; ++i) {
            ASSERT_EQ(bits_of(out[k * panel.nsym + i]), bits_of(want[k][i * panel.nbar + b])) << k << " " << b;
          }
        }
      }
      tn_ta_stream_free(s);
      tn_ta_stream_free(c);
    }
  }
}

// A call over L bars gives only NaN; over L + 1 bars exactly one value per output, at bar L.
TEST(TaMomentumRoutes, FirstValueComesExactlyAtTheLookback) {
  for (const char* name : kEntries) {
    for (const auto& params : parameter_sets(def_of(name))) {
      std::string values;
      for (double v : params) values += " " + std::to_string(v);
      SCOPED_TRACE(std::string(name) + " set" + values);
      int32_t lb = -1;
      ASSERT_EQ(tn_ta_lookback(tn_ta_find(name), params.data(), int32_t(params.size()), &lb), 0);
      // MACDEXT whose fast leg settles later than its slow one starts at max(Lf, Ls) + L(signal).
      int32_t first = lb;
      if (std::string(name) == "MACDEXT" && params.size() == 6) {
        auto L = [&](int k) { return ta_ma_lookback(int32_t(params[k + 1]), int32_t(params[k])); };
        first = std::max(L(0), L(2)) + L(4);
      }
      for (int64_t nbar : {int64_t{first} - 1, int64_t{first}, int64_t{first} + 1}) {
        if (nbar <= 0) continue;
        TaPanel p = make_panel(1, nbar, 0x1b0c + nbar);
        int32_t rc = 0;
        auto got = call_panel(name, p, 100, params, 1, &rc);
        ASSERT_EQ(rc, 0);
        for (const auto& out : got) {
          for (int64_t b = 0; b < nbar; ++b) {
            // PLUS_DM and MINUS_DM with timeperiod 1 have lookback 0 but no movement on their first bar.
            bool dm_first = b == 0 && lb == 0 && std::string(name).find("_DM") != std::string::npos;
            // IVRANK's percentile ranks against n earlier values, one bar after its rank.
            bool percentile_first = b == lb && &out == &got[1] && std::string(name) == "IVRANK";
            if (b < first || dm_first || percentile_first) {
              ASSERT_EQ(bits_of(out[b]), kQuietNaN) << b;
            } else {
              ASSERT_FALSE(std::isnan(out[b])) << b;
            }
          }
        }
      }
    }
  }
}

// Every allocation of create, clone, copy (between states of different lengths, and of different MA types)
// and batch fails in turn: NULL or -4, nothing left behind.
TEST(TaMomentumRoutes, AllocationFailuresLeaveNothingBehind) {
  tn::thread_pool();
  tn_set_threads(1);
  TaPanel panel = make_panel(1, 40, 0xa110);
  for (const char* name : kEntries) {
    const TaFunctionDef* d = def_of(name);
    // The defaults copied onto from the last set, then every MA type copied onto from another type.
    std::vector<std::vector<double>> mine = every_ma_type_sets(name);
    mine.insert(mine.begin(), std::vector<double>{});
    for (size_t i = 0; i < mine.size(); ++i) {
      SCOPED_TRACE(std::string(name) + " set " + std::to_string(i));
      TaParams p, q;
      ASSERT_EQ(ta_parse_params(d, mine[i].data(), int32_t(mine[i].size()), &p), 0);
      std::vector<double> other = i == 0 ? parameter_sets(d).back() : mine[1 + (i + 2) % (mine.size() - 1)];
      ASSERT_EQ(ta_parse_params(d, other.data(), int32_t(other.size()), &q), 0);
      TaSeries cols = series_of(d, panel);
      std::vector<double> o0(40), o1(40), o2(40);
      cols.out[0] = o0.data(), cols.out[1] = o1.data(), cols.out[2] = o2.data();
      void* src = d->slots.create(&q, 100);
      ASSERT_NE(src, nullptr);
      for (int64_t k = 0; k < 40; ++k) {
        tn::testing::fail_allocations_after(k);
        void* a = d->slots.create(&p, 100);
        void* c = a ? d->slots.clone(a) : nullptr;
        int32_t copied = a ? d->slots.copy(a, src) : -4;
        int32_t batch = d->slots.batch(&cols, &p, 100, 40);
        tn::testing::fail_allocations_after(-1);
        EXPECT_TRUE(copied == 0 || copied == -4);
        EXPECT_TRUE(batch == 1 || batch == -4);
        d->slots.free(a);
        d->slots.free(c);
      }
      d->slots.free(src);
    }
  }
  tn_set_threads(0);
}

}  // namespace
