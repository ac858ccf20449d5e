// The oscillators that embed moving averages, with every MA type: each output equals the composition of
// the shared moving-average state of the same type and period (the generic average the MA function uses)
// bit for bit. The routes, streams, clones, copies and allocation failures with every type run in the
// momentum routes test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "dd.h"
#include "family_runs.h"
#include "ma_state.h"
#include "ma_type_sets.h"
#include "oracle.h"
#include "panels.h"
#include "rsi.h"
#include "ta_family.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

constexpr double kNaN = __builtin_nan("");

// The exact integer path of APO, PPO and MACDEXT (simple, weighted, triangular of at most 4096 bars) has
// its own model in the exact tests.
bool exact_path(int t) { return t == 0 || t == 2 || t == 5; }

// One shared average, owned for the length of a model run.
struct Ma {
  TaMaState s{};
  Ma(int type, int n) { EXPECT_TRUE(ta_ma_state_init(&s, type, n)); }
  ~Ma() { ta_ma_state_free(&s); }
  bool push(DoubleDouble x, DoubleDouble* out) { return ta_ma_update(&s, out, x); }
};

DoubleDouble dd_of(int64_t v) {
  constexpr int64_t kLow = (int64_t{1} << 32) - 1;
  return fast_two_sum(static_cast<double>(v & ~kLow), static_cast<double>(v & kLow));
}

double pct(DoubleDouble f, DoubleDouble s) {
  if (s.hi == 0) return 0.0;
  DoubleDouble q = dd_div(dd_mul_d(dd_sub(f, s), 100.0), s);
  return q.hi + q.lo;
}

// The outputs of `name` with parameters q over one symbol's bars, built from the shared averages.
std::vector<std::vector<double>> model(const std::string& name, const std::vector<double>& q, const Bars& b,
                                       int64_t scale) {
  size_t n = b.size();
  DoubleDouble inv = dd_reciprocal(static_cast<double>(scale));
  auto I = [&](size_t k) { return static_cast<int>(q[k]); };
  if (name == "APO" || name == "PPO" || name == "PVO") {
    std::vector<std::vector<double>> out(1, std::vector<double>(n, kNaN));
    Ma f(I(2), std::min(I(0), I(1))), s(I(2), std::max(I(0), I(1)));
    for (size_t t = 0; t < n; ++t) {
      DoubleDouble x = name == "PVO" ? dd_of(b.v[t]) : DoubleDouble{static_cast<double>(b.c[t]), 0.0}, fv, sv;
      bool fr = f.push(x, &fv), sr = s.push(x, &sv);
      if (!fr || !sr) continue;
      out[0][t] = name == "APO" ? dd_ticks_to_double(dd_sub(fv, sv), scale, inv) : pct(fv, sv);
    }
    return out;
  }
  if (name == "MACDEXT") {
    // The fast leg joins late so that both legs give their first value on the same bar.
    std::vector<std::vector<double>> out(3, std::vector<double>(n, kNaN));
    Ma f(I(1), I(0)), s(I(3), I(2)), g(I(5), I(4));
    int64_t delay = int64_t{ta_ma_lookback(I(3), I(2))} - ta_ma_lookback(I(1), I(0));
    for (size_t t = 0; t < n; ++t) {
      DoubleDouble x{static_cast<double>(b.c[t]), 0.0}, fv, sv, gv;
      if (static_cast<int64_t>(t) < delay) {
        s.push(x, &sv);
        continue;
      }
      bool fr = f.push(x, &fv), sr = s.push(x, &sv);
      if (!fr || !sr) continue;
      DoubleDouble m = dd_sub(fv, sv);
      if (!g.push(m, &gv)) continue;
      out[0][t] = dd_ticks_to_double(m, scale, inv);
      out[1][t] = dd_ticks_to_double(gv, scale, inv);
      out[2][t] = dd_ticks_to_double(dd_sub(m, gv), scale, inv);
    }
    return out;
  }
  std::vector<std::vector<double>> out(2, std::vector<double>(n, kNaN));
  if (name == "STOCHRSI") {
    // %K of RSI over its last fastk values (flat 0, the extremes exactly 100 and 0), then one average.
    TaRsiState rsi;
    ta_rsi_init(&rsi, I(0));
    std::vector<double> seen;
    Ma d(I(3), I(2));
    for (size_t t = 0; t < n; ++t) {
      if (!ta_wilder_rsi_push(&rsi, static_cast<double>(b.c[t]))) continue;
      double v = ta_wilder_rsi_value(&rsi);
      seen.push_back(v);
      if (seen.size() < static_cast<size_t>(I(1))) continue;
      auto [lo, hi] = std::minmax_element(seen.end() - I(1), seen.end());
      DoubleDouble k{0.0, 0.0}, dv;
      if (*hi != *lo && v == *hi) k = {100.0, 0.0};
      if (*hi != *lo && v != *hi && v != *lo) k = dd_div(dd_mul_d(two_sum(v, -*lo), 100.0), two_sum(*hi, -*lo));
      if (!d.push(k, &dv)) continue;
      out[0][t] = k.hi + k.lo;
      out[1][t] = dv.hi + dv.lo;
    }
    return out;
  }
  // STOCH: %K stage (type slowk_matype, slowk_period) and %D stage; STOCHF: %K itself, then %D.
  bool fast = name == "STOCHF";
  int kp = I(0);
  Ma k1(fast ? 10 : I(2), fast ? 1 : I(1)), k2(fast ? I(2) : I(4), fast ? I(1) : I(3));
  for (size_t t = static_cast<size_t>(kp) - 1; t < n; ++t) {
    int64_t hh = *std::max_element(b.h.begin() + (t + 1 - kp), b.h.begin() + t + 1);
    int64_t ll = *std::min_element(b.l.begin() + (t + 1 - kp), b.l.begin() + t + 1);
    DoubleDouble fk = hh == ll ? DoubleDouble{0.0, 0.0} : dd_quot_i64(100 * (b.c[t] - ll), hh - ll), kv, dv;
    if (!k1.push(fk, &kv) || !k2.push(kv, &dv)) continue;
    out[0][t] = kv.hi + kv.lo;
    out[1][t] = dv.hi + dv.lo;
  }
  return out;
}

const char* const kEntries[] = {"APO", "PPO", "PVO", "MACDEXT", "STOCH", "STOCHF", "STOCHRSI"};

// The parameters as the entry runs them: MA type 11 stands for the parameter's default type.
std::vector<double> as_run(const char* name, std::vector<double> q) {
  const TaFunctionDef* d = ta_entry(ta_catalogue(), tn_ta_find(name));
  for (int32_t i = 0; i < d->nparams && i < static_cast<int32_t>(q.size()); ++i) {
    if (d->params[i].kind == 2 && q[i] == 11) q[i] = d->params[i].def == 11 ? 0.0 : d->params[i].def;
  }
  return q;
}

TEST(TaMomentumMaTypes, EveryTypeIsTheCompositionOfTheSharedAverage) {
  TaPanel panel = make_panel(2, 260, 0x3a77);
  for (const char* name : kEntries) {
    for (const auto& given : every_ma_type_sets(name)) {
      std::vector<double> q = as_run(name, given);
      bool oscillator = std::string(name) == "APO" || std::string(name) == "PPO" || std::string(name) == "MACDEXT";
      bool all_exact = exact_path(int(q[2])) &&
                       (std::string(name) != "MACDEXT" || (exact_path(int(q[1])) && exact_path(int(q[3])) &&
                                                          exact_path(int(q[5]))));
      bool stoch_exact = std::string(name) == "STOCH" && q[2] == 0 && q[4] == 0;
      if ((oscillator && all_exact) || stoch_exact) continue;
      for (int64_t scale : {int64_t{1}, int64_t{100}, (int64_t{1} << 31) + 1}) {
        std::string trace = std::string(name) + " types";
        for (double v : q) trace += " " + std::to_string(int(v));
        SCOPED_TRACE(trace + " scale " + std::to_string(scale));
        int32_t rc = 0;
        auto got = call_panel(name, panel, scale, given, 1, &rc);
        ASSERT_EQ(rc, 0) << tn_last_error();
        int64_t values = 0;
        for (int64_t s = 0; s < panel.nsym; ++s) {
          auto want = model(name, q, symbol_bars(panel, s), scale);
          ASSERT_EQ(want.size(), got.size());
          for (size_t k = 0; k < got.size(); ++k) {
            for (int64_t b = 0; b < panel.nbar; ++b) {
              double w = want[k][b], g = got[k][s * panel.nbar + b];
              values += !std::isnan(w);
              ASSERT_EQ(bits_of(g), bits_of(w)) << "output " << k << " bar " << b;
            }
          }
        }
        EXPECT_GT(values, 0);
      }
    }
  }
}

// A period beyond the exact path's 4096 bars sends simple averages through the shared state too.
TEST(TaMomentumMaTypes, LongSimpleAveragesLeaveTheExactPath) {
  TaPanel panel = make_panel(1, 4200, 0x77d1);
  for (const char* name : {"APO", "PPO"}) {
    std::vector<double> q = {3, 4097, 0};
    int32_t rc = 0;
    auto got = call_panel(name, panel, 100, q, 1, &rc);
    ASSERT_EQ(rc, 0) << tn_last_error();
    auto want = model(name, q, symbol_bars(panel, 0), 100);
    ASSERT_EQ(std::memcmp(got[0].data(), want[0].data(), got[0].size() * 8), 0) << name;
    EXPECT_FALSE(std::isnan(got[0].back()));
  }
}

}  // namespace
