// The lookbacks of the 120 momentum, volume, volatility, statistic, quant and option entries: each formula
// written out here, at the defaults, with every integer parameter at its minimum, and at a mixed set
// (integers spread over their ranges, MA types varied), equals tn_ta_lookback; and every one of the 265
// catalogue entries computes at its defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "catalogue.h"
#include "family_runs.h"
#include "lookbacks.h"
#include "panels.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;

using Q = std::vector<int32_t>;  // the parameters truncated to int32, in catalogue order

// Takes a braced list so a formula can pass two, three or more terms. The list must not be empty,
// because std::max over an empty list is undefined; every call in the table passes at least two.
int32_t mx(std::initializer_list<int32_t> v) { return std::max(v); }
// The moving-average part of a lookback is taken from the engine itself, type first and period
// second. Formulas built on it therefore check how the parts are combined and which parameter
// feeds which part, not the averages' own lookbacks.
int32_t L(int32_t type, int32_t n) { return ta_ma_lookback(type, n); }

// One expected result: the catalogue name that selects an entry, and a function that works out its
// lookback from that entry's parameters.
struct Formula {
  // Passed to tn_ta_find as it stands, so it has to be spelled exactly as in the catalogue. It
  // also serves as the key for spotting a row entered twice.
  const char* name;
  // Indexes the parameters by catalogue position with no bounds check, so the entry must have at
  // least as many parameters as the highest index read. KSTEXT, for example, reads up to q[10] and
  // needs eleven.
  std::function<int32_t(const Q&)> lookback;
};

// Builds the table on the first call and hands out a reference to that one copy afterwards. Row
// order carries no meaning, but names must be unique and the number of rows must agree with the
// 120 checked in the first test.
const std::vector<Formula>& formulas() {
  // Stages that feed one another add their lookbacks; stages that run side by side take the
  // longest. In KST each of four legs needs q[i] + q[4 + i] - 1 bars, and the signal adds q[8] -
  // 1: a longest leg of 30 and 15 with a signal of 9 gives 44 + 8 = 52. MACDEXT uses the MA type
  // of the longer leg, and on equal periods the type in q[3]. Where a formula skips an index, as
  // SQZMOM does with q[1], that parameter has no effect on the lookback.
  static const std::vector<Formula> f = {
      {"AC", [](const Q& q) { int32_t fastperiod = q[0]; int32_t slowperiod = q[1]; int32_t signalperiod = q[2]; return mx({fastperiod, slowperiod}) + signalperiod - 2; }},
      {"ADX", [](const Q& q) { int32_t timeperiod = q[0]; return 2 * timeperiod - 1; }},
      {"ADXR", [](const Q& q) { int32_t timeperiod = q[0]; return 3 * timeperiod - 2; }},
      {"AO", [](const Q& q) { int32_t fastperiod = q[0]; int32_t slowperiod = q[1]; return mx({fastperiod, slowperiod}) - 1; }},
      {"APO", [](const Q& q) { int32_t fastperiod = q[0]; int32_t slowperiod = q[1]; int32_t matype = q[2]; return L(matype, mx({fastperiod, slowperiod})); }},
      {"AROON", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"AROONOSC", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"ASI", [](const Q&) { return 0; }},
      {"BOP", [](const Q&) { return 0; }},
      {"CCI", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"CG", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"CHOP", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"CHOPTR", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"CMO", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"CMOU", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"COPPOCK", [](const Q& q) { int32_t wmaperiod = q[0]; int32_t roc1period = q[1]; int32_t roc2period = q[2]; return wmaperiod + mx({roc1period, roc2period}) - 1; }},
      {"CRSI", [](const Q& q) { int32_t timeperiod = q[0]; int32_t streakperiod = q[1]; int32_t rankperiod = q[2]; return mx({timeperiod, streakperiod + 1, rankperiod + 1}); }},
      {"CTI", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"DOSC", [](const Q& q) { int32_t timeperiod = q[0]; int32_t firstperiod = q[1]; int32_t secondperiod = q[2]; int32_t signalperiod = q[3]; return timeperiod + firstperiod + secondperiod + signalperiod - 3; }},
      {"DPO", [](const Q& q) { int32_t timeperiod = q[0]; return mx({timeperiod - 1, (timeperiod / 2) + 1}); }},
      {"DX", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"ER", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"ERI", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"FISHER", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"FOSC", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"FRACTAL", [](const Q& q) { int32_t leftbars = q[0]; int32_t rightbars = q[1]; return leftbars + rightbars; }},
      {"IBS", [](const Q&) { return 0; }},
      {"IMI", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"KDJ", [](const Q& q) { int32_t fastk_period = q[0]; int32_t slowk_period = q[1]; int32_t slowk_matype = q[2]; int32_t slowd_period = q[3]; int32_t slowd_matype = q[4]; return fastk_period + L(slowk_matype, slowk_period) + L(slowd_matype, slowd_period) - 1; }},
      {"KST", [](const Q& q) { int32_t m = 0; for (int i = 0; i < 4; ++i) m = std::max(m, q[i] + std::max(q[4 + i], 1) - 1); return m + std::max(q[8], 1) - 1; }},
      {"KSTEXT", [](const Q& q) { int32_t m = 0; for (int i = 0; i < 4; ++i) m = std::max(m, q[i] + L(q[9], q[4 + i])); return m + L(q[10], q[8]); }},
      {"MACD", [](const Q& q) { int32_t fastperiod = q[0]; int32_t slowperiod = q[1]; int32_t signalperiod = q[2]; return mx({fastperiod, slowperiod}) + signalperiod - 2; }},
      {"MACDEXT", [](const Q& q) { int32_t t = q[0] > q[2] ? q[1] : q[3]; return L(t, std::max(q[0], q[2])) + L(q[5], q[4]); }},
      {"MACDFIX", [](const Q& q) { int32_t signalperiod = q[0]; return signalperiod + 24; }},
      {"MFI", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"MINUS_DI", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"MINUS_DM", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"MOM", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"PLUS_DI", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"PLUS_DM", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"PPO", [](const Q& q) { int32_t fastperiod = q[0]; int32_t slowperiod = q[1]; int32_t matype = q[2]; return L(matype, mx({fastperiod, slowperiod})); }},
      {"PSO", [](const Q& q) { int32_t fastk_period = q[0]; int32_t emaperiod = q[1]; return fastk_period + 2 * emaperiod - 3; }},
      {"QSTICK", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"ROC", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"ROCP", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"ROCR", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"ROCR100", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"RSI", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"SI", [](const Q&) { return 1; }},
      {"SMI", [](const Q& q) { int32_t timeperiod = q[0]; int32_t fastperiod = q[1]; int32_t slowperiod = q[2]; int32_t signalperiod = q[3]; return timeperiod + fastperiod + slowperiod + signalperiod - 4; }},
      {"SQZMOM", [](const Q& q) { int32_t bbperiod = q[0]; int32_t kcperiod = q[2]; return mx({bbperiod - 1, 2 * kcperiod - 2, kcperiod}); }},
      {"STC", [](const Q& q) { int32_t fastperiod = q[0]; int32_t slowperiod = q[1]; int32_t cycleperiod = q[2]; return mx({fastperiod, slowperiod}) + 2 * cycleperiod - 3; }},
      {"STOCH", [](const Q& q) { int32_t fastk_period = q[0]; int32_t slowk_period = q[1]; int32_t slowk_matype = q[2]; int32_t slowd_period = q[3]; int32_t slowd_matype = q[4]; return fastk_period + L(slowk_matype, slowk_period) + L(slowd_matype, slowd_period) - 1; }},
      {"STOCHF", [](const Q& q) { int32_t fastk_period = q[0]; int32_t fastd_period = q[1]; int32_t fastd_matype = q[2]; return fastk_period + L(fastd_matype, fastd_period) - 1; }},
      {"STOCHRSI", [](const Q& q) { int32_t timeperiod = q[0]; int32_t fastk_period = q[1]; int32_t fastd_period = q[2]; int32_t fastd_matype = q[3]; return timeperiod + fastk_period + L(fastd_matype, fastd_period) - 1; }},
      {"TRIX", [](const Q& q) { int32_t timeperiod = q[0]; return 3 * timeperiod - 2; }},
      {"TSI", [](const Q& q) { int32_t firstperiod = q[0]; int32_t secondperiod = q[1]; return firstperiod + secondperiod - 1; }},
      {"ULTOSC", [](const Q& q) { int32_t timeperiod1 = q[0]; int32_t timeperiod2 = q[1]; int32_t timeperiod3 = q[2]; return mx({timeperiod1, timeperiod2, timeperiod3}); }},
      {"VHF", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"VORTEX", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"WAD", [](const Q&) { return 0; }},
      {"WAVETREND", [](const Q& q) { int32_t channelperiod = q[0]; int32_t averageperiod = q[1]; int32_t signalperiod = q[2]; return 2 * channelperiod + averageperiod + signalperiod - 4; }},
      {"WILLR", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"AVGDEV", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"HA", [](const Q&) { return 0; }},
      {"BETA", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"CORREL", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"KURTOSIS", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"LINEARREG", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"LINEARREG_ANGLE", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"LINEARREG_INTERCEPT", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"LINEARREG_SLOPE", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"MEDIAN", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"PERCENTILE", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"PERCENTRANK", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"STDDEV", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"STDERR", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"TSF", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"VAR", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"ADR", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"ATR", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"BBW", [](const Q& q) { int32_t timeperiod = q[0]; int32_t matype = q[3]; return mx({timeperiod - 1, L(matype, timeperiod)}); }},
      {"CVI", [](const Q& q) { int32_t timeperiod = q[0]; int32_t rocperiod = q[1]; return timeperiod + rocperiod - 1; }},
      {"MASSI", [](const Q& q) { int32_t fastperiod = q[0]; int32_t slowperiod = q[1]; return 2 * fastperiod + slowperiod - 3; }},
      {"NATR", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"PERCENTB", [](const Q& q) { int32_t timeperiod = q[0]; int32_t matype = q[3]; return mx({timeperiod - 1, L(matype, timeperiod)}); }},
      {"ROGERSSATCHELL", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"RVI", [](const Q& q) { int32_t timeperiod = q[0]; int32_t stddevperiod = q[1]; return timeperiod + stddevperiod - 2; }},
      {"RVIR", [](const Q& q) { int32_t timeperiod = q[0]; int32_t stddevperiod = q[1]; return timeperiod + stddevperiod - 2; }},
      {"TRANGE", [](const Q&) { return 1; }},
      {"VOLATILITY", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"AD", [](const Q&) { return 0; }},
      {"ADOSC", [](const Q& q) { int32_t fastperiod = q[0]; int32_t slowperiod = q[1]; return mx({fastperiod, slowperiod}) - 1; }},
      {"CMF", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"EFI", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"EMV", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"KVO", [](const Q& q) { int32_t fastperiod = q[0]; int32_t slowperiod = q[1]; int32_t signalperiod = q[2]; return mx({fastperiod, slowperiod, signalperiod}); }},
      {"MARKETFI", [](const Q&) { return 0; }},
      {"NVI", [](const Q&) { return 0; }},
      {"OBV", [](const Q&) { return 0; }},
      {"PVI", [](const Q&) { return 0; }},
      {"PVO", [](const Q& q) { int32_t fastperiod = q[0]; int32_t slowperiod = q[1]; int32_t matype = q[2]; return L(matype, mx({fastperiod, slowperiod})); }},
      {"PVT", [](const Q&) { return 0; }},
      {"RVOL", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"VOSC", [](const Q& q) { int32_t shortperiod = q[0]; int32_t longperiod = q[1]; return mx({shortperiod, longperiod}) - 1; }},
      {"VWAP", [](const Q&) { return 0; }},
      {"BIPOWER", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"GARMANKLASS", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"HURST", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"OFI", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"PARKINSON", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"REGALPHA", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"REGBETA", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"REGR2", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"RV", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"SKEW", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"TWAP", [](const Q&) { return 0; }},
      {"YANGZHANG", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod; }},
      {"ZSCORE", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
      {"IVRANK", [](const Q& q) { int32_t timeperiod = q[0]; return timeperiod - 1; }},
  };
  return f;
}

// Defaults; every integer at its minimum; integers spread over their ranges with MA types 3 + 5i (mod 16).
std::vector<std::vector<double>> samples(const TaFunctionDef* d) {
  // Three parallel lists that grow together, one value per parameter in catalogue order, so a
  // position means the same in each. They hold doubles because tn_ta_lookback takes its parameters
  // that way. An entry without parameters yields three empty lists.
  std::vector<double> def, low, mixed;
  for (int32_t i = 0; i < d->nparams; ++i) {
    const TaParamDef& p = d->params[i];
    def.push_back(p.def);
    // Kind 0 marks an integer parameter. MA types and real parameters stay at their defaults here,
    // so this set probes only the short-period end, where terms such as timeperiod - 1 are
    // smallest.
    low.push_back(p.kind == 0 ? p.min : p.def);
    // Aims at 7, 18, 29, 40 and so on by position, then pulls the value into the allowed range.
    // Differing values make a formula that reads the wrong index give a different answer, which
    // equal periods would hide. The result is used only for integer parameters.
    double spread = std::clamp(7.0 + 11.0 * i, p.min, p.max);
    // Kind 2 is an MA type. The step of 5 gives neighbouring positions different types: position 1
    // gets 8, position 2 gets 13, and position 3 gets 18 mod 16 = 2. Any other kind keeps its
    // default.
    mixed.push_back(p.kind == 0 ? spread : p.kind == 2 ? double((3 + 5 * i) % 16) : p.def);
  }
  // HURST's maxlag stays below timeperiod - 1.
  if (std::string(d->name) == "HURST") mixed = {40, 13};
  // The order is defaults, minimums, mixed. Two of the sets may coincide for some entries, which
  // merely repeats a check.
  return {def, low, mixed};
}

// Goes through the table twice. The first pass compares numbers for each entry and parameter set;
// the second checks that the catalogue entry is wired to the engine's shared lookback table, which
// equal numbers alone would not show.
TEST(TaLookbacks, EveryFormulaAtThreeSampledSets) {
  // Collects the names as they are checked. It rejects a repeated row, supplies the final count,
  // and drives the second pass.
  std::set<std::string> names;
  for (const Formula& f : formulas()) {
    ASSERT_TRUE(names.insert(f.name).second) << f.name;
    int32_t id = tn_ta_find(f.name);
    // The entry must be proved non-null before samples() reads its parameter definitions.
    const TaFunctionDef* d = ta_entry(ta_catalogue(), id);
    ASSERT_NE(d, nullptr) << f.name;
    for (const auto& params : samples(d)) {
      // The parameter values are spelled out for the trace, so a failure tells which of the three
      // sets caused it.
      std::string text;
      for (double v : params) text += " " + std::to_string(v);
      SCOPED_TRACE(std::string(f.name) + text);
      // Real parameters are truncated but still pushed, to keep later positions aligned: BBW finds
      // its MA type at q[3] only because the values before it hold their places.
      Q q;
      for (double v : params) q.push_back(static_cast<int32_t>(v));
      // Starts at -1 so that a call reporting success without writing a result cannot pass for a
      // lookback of 0.
      int32_t got = -1;
      // The engine receives the untruncated doubles, while the formula gets q. A non-zero status
      // ends the test, since there would be no result to compare.
      ASSERT_EQ(tn_ta_lookback(id, params.data(), int32_t(params.size()), &got), 0) << tn_last_error();
      EXPECT_EQ(got, f.lookback(q));
    }
  }
  // Each row inserted a new name or ended the test, so the size of the set equals the number of
  // rows.
  EXPECT_EQ(names.size(), 120u);
  // The entries take exactly these lookbacks from the engine's one table.
  EXPECT_EQ(ta_table_lookback_count(), 120);
  // With 120 distinct names here and a count of 120 from the engine, finding each name in its
  // table means neither side holds an entry the other lacks.
  for (const std::string& name : names) {
    // No null check is needed on this second lookup, because the first pass already asserted it
    // for every name in the set.
    const TaFunctionDef* d = ta_entry(ta_catalogue(), tn_ta_find(name.c_str()));
    EXPECT_NE(ta_table_lookback(name.c_str()), nullptr) << name;
    // Compares the lookback slot itself rather than its result, so an entry using a separate
    // function that happens to return the same number fails. The non-null check above keeps two
    // nulls from counting as a match.
    EXPECT_EQ(d->slots.lookback, ta_table_lookback(name.c_str())) << name;
  }
}

// The defaults of the oscillators and the worked lookbacks (MACDEXT with its slow leg settling last).
TEST(TaLookbacks, DefaultsAndWorkedValues) {
  // Expected values are plain numbers here. The first test calls ta_ma_lookback for its expected
  // side too, so a change in an average's lookback could shift both sides equally and go
  // unnoticed; these literals would expose it.
  struct Row {
    const char* name;
    // Left empty to ask for the entry's defaults, which reach the call as a count of 0.
    std::vector<double> params;
    int32_t want;
  };
  // In the MACDEXT row 12 is not greater than 26, so the type comes from q[3]: L(3, 26) + L(2, 9)
  // has to come to 58. Changing a catalogue default can require a new number in the rows that pass
  // no parameters.
  const Row rows[] = {
      {"FOSC", {}, 5},    {"FRACTAL", {}, 4}, {"IBS", {}, 0},      {"KDJ", {}, 12},   {"KST", {}, 52},
      {"KSTEXT", {}, 52}, {"PSO", {}, 15},    {"QSTICK", {}, 9},   {"SMI", {}, 45},   {"SQZMOM", {}, 38},
      {"STC", {}, 67},    {"TSI", {}, 37},    {"VHF", {}, 28},     {"VORTEX", {}, 14}, {"WAD", {}, 0},
      {"WAVETREND", {}, 41}, {"MACD", {}, 33}, {"STOCH", {}, 8},   {"STOCHF", {}, 6}, {"STOCHRSI", {}, 20},
      {"ULTOSC", {}, 28}, {"ADOSC", {}, 9},   {"AO", {}, 33},      {"COPPOCK", {}, 23}, {"CRSI", {}, 101},
      {"MACDEXT", {12, 1, 26, 3, 9, 2}, 58},
  };
  for (const Row& r : rows) {
    int32_t got = -1;
    ASSERT_EQ(tn_ta_lookback(tn_ta_find(r.name), r.params.data(), int32_t(r.params.size()), &got), 0) << r.name;
    EXPECT_EQ(got, r.want) << r.name;
  }
}

// Every one of the 265 entries at its defaults over a seeded panel: status 0, NaN before the lookback and
// values after it (each output has at least one number from bar L on).
TEST(TaCatalogueDefaults, EveryEntryComputesAtItsDefaults) {
  // One panel serves every entry, so it is prepared in full before the loop and not altered
  // afterwards.
  tn::ta::testing::TaPanel panel = tn::ta::testing::make_panel(2, 700, 0xa11);
  // Folds negatives over and lifts the result to at least 0.05: -0.30 becomes 0.35 and 0 becomes
  // 0.05. Every entry that reads this series sees the adjusted values.
  for (double& v : panel.real0) v = std::fabs(v) + 0.05;  // implied volatilities are positive
  // Pins the catalogue size, so adding or removing an entry means updating this number. The loop
  // then relies on ids running from 0 without gaps.
  ASSERT_EQ(tn_ta_count(), 265);
  for (int32_t id = 0; id < tn_ta_count(); ++id) {
    TaInfoRecord info{};
    ASSERT_EQ(tn_ta_info(id, &info), 0);
    SCOPED_TRACE(info.name);
    int32_t lb = -1, rc = -1;
    // A null pointer with a count of 0 selects the defaults, matching the empty parameter list
    // given to call_panel below, so the lookback and the computed output belong to the same
    // settings.
    ASSERT_EQ(tn_ta_lookback(id, nullptr, 0, &lb), 0) << tn_last_error();
    auto out = tn::ta::testing::call_panel(info.name, panel, 100, {}, 1, &rc);
    ASSERT_EQ(rc, 0) << tn_last_error();
    // With a lookback as long as the panel no bar is due a value, and the check for at least one
    // number could not hold. Such an entry is still required to compute with status 0.
    if (lb >= panel.nbar) continue;
    for (size_t k = 0; k < out.size(); ++k) {
      // Reset for each output but shared by the symbols, so a number from either one satisfies the
      // check.
      bool any = false;
      for (int64_t s = 0; s < panel.nsym; ++s) {
        for (int64_t b = 0; b < panel.nbar; ++b) {
          // Each output is one flat array, symbol after symbol: with 700 bars, bar 5 of symbol 1
          // sits at index 705.
          double v = out[k][s * panel.nbar + b];
          // The lookback is the index of the first bar allowed a value. With a lookback of 14,
          // bars 0 to 13 of each symbol must be NaN, while bar 14 may hold a number.
          if (b < lb) {
            ASSERT_TRUE(std::isnan(v)) << "output " << k << " bar " << b;
          }
          // An earlier number would already have ended the test, so whatever sets this flag lies
          // at or after the lookback. NaN on later bars is tolerated.
          any = any || !std::isnan(v);
        }
      }
      EXPECT_TRUE(any) << "output " << k << " is NaN throughout";
    }
  }
}

}  // namespace
