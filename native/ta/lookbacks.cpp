// The lookbacks of the 120 momentum, volume, volatility, statistic, quant and option entries in one table:
// each row the entry's formula over its parsed parameters truncated to int32 (L is the MA-type lookback),
// and the catalogue join takes every listed entry's lookback slot from here.
#include "lookbacks.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "ta_family.h"

namespace tn::ta {

namespace {

// Answers how many leading bars an indicator leaves without a value, which is also the index of
// its first result counted from 0. Each row pairs a name with a formula over the parsed
// parameters, and ta_table_lookback finds the formula by name. The formulas follow two patterns:
// stages fed by one another add their warm-ups, and legs that run side by side take the largest. A
// change to an indicator's warm-up has to be repeated in its row here.
int32_t P(const TaParams* p, int32_t i) noexcept {
  return ta_int_param(p, i);
}
// Legs on the same bars are ready together only when the slowest is, hence the maximum; the list
// must not be empty.
int32_t mx(std::initializer_list<int32_t> v) noexcept {
  return std::max(v);
}
// Used where the average's type is itself a parameter, since the warm-up then depends on the type
// as well as on the period.
int32_t L(int32_t type, int32_t n) noexcept {
  return ta_ma_lookback(type, n);
}

// The lambdas capture nothing, which is what lets them convert to this plain function pointer.
struct LookbackRow {
  const char* name;
  int32_t (*lookback)(const TaParams*);
};

// Rows are found by name, so their order carries no meaning, but the indexes given to P must match
// the entry's parameter order.
const LookbackRow kRows[] = {
    {"AC",
     [](const TaParams* p) {
       int32_t fastperiod = P(p, 0);
       int32_t slowperiod = P(p, 1);
       int32_t signalperiod = P(p, 2);
       // Two stages in a row, each one bar short of its period: 5, 34 and 5 give 33 + 4 = 37.
       return mx({fastperiod, slowperiod}) + signalperiod - 2;
     }},
    {"ADX",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       // AdxCore has its first DX at bar n and needs n of them for the seed: 14 gives 27.
       return 2 * timeperiod - 1;
     }},
    {"ADXR",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       // ADX starts at 2n - 1, and AdxrState then waits for n - 1 further values: 14 gives 27 + 13
       // = 40.
       return 3 * timeperiod - 2;
     }},
    {"AO",
     [](const TaParams* p) {
       int32_t fastperiod = P(p, 0);
       int32_t slowperiod = P(p, 1);
       // The maximum makes the order of the two periods irrelevant: 5 and 34 give 33, and so do 34
       // and 5.
       return mx({fastperiod, slowperiod}) - 1;
     }},
    {"APO",
     [](const TaParams* p) {
       int32_t fastperiod = P(p, 0);
       int32_t slowperiod = P(p, 1);
       int32_t matype = P(p, 2);
       // Both averages share one type, so only the longer period is looked up.
       return L(matype, mx({fastperiod, slowperiod}));
     }},
    {"AROON",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"AROONOSC",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"ASI", [](const TaParams*) { return 0; }},
    {"BOP", [](const TaParams*) { return 0; }},
    {"CCI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       // A plain window is full at its nth bar, which has index n - 1: 20 gives 19.
       return timeperiod - 1;
     }},
    {"CG",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"CHOP",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"CHOPTR",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"CMO",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"CMOU",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"COPPOCK",
     [](const TaParams* p) {
       int32_t wmaperiod = P(p, 0);
       int32_t roc1period = P(p, 1);
       int32_t roc2period = P(p, 2);
       // The longer rate of change starts at its own period, and the average needs wmaperiod - 1
       // more: 10, 14 and 11 give 14 + 9 = 23.
       return wmaperiod + mx({roc1period, roc2period}) - 1;
     }},
    {"CRSI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       int32_t streakperiod = P(p, 1);
       int32_t rankperiod = P(p, 2);
       // The three parts run side by side, so they are not added. The streak and rank parts count
       // one extra bar: 3, 2 and 100 give max(3, 3, 101) = 101.
       return mx({timeperiod, streakperiod + 1, rankperiod + 1});
     }},
    {"CTI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"DOSC",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       int32_t firstperiod = P(p, 1);
       int32_t secondperiod = P(p, 2);
       int32_t signalperiod = P(p, 3);
       // The first stage costs its whole period and the three after it one less than theirs: 14,
       // 5, 3 and 9 give 14 + 4 + 2 + 8 = 28.
       return timeperiod + firstperiod + secondperiod + signalperiod - 3;
     }},
    {"DPO",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       // The division drops the remainder. For 20 the window decides, max(19, 11) = 19; the second
       // term is larger only for periods 1 and 2, where 2 gives max(1, 2) = 2.
       return mx({timeperiod - 1, (timeperiod / 2) + 1});
     }},
    {"DX",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       // The first bar only supplies previous prices, so AdxCore sets di_ready at bar n; PLUS_DI
       // and MINUS_DI share that state and this value.
       return timeperiod;
     }},
    {"ER",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"ERI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"FISHER",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"FOSC",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"FRACTAL",
     [](const TaParams* p) {
       int32_t leftbars = P(p, 0);
       int32_t rightbars = P(p, 1);
       // A bar can be judged only after the bars on its right have arrived: 2 and 2 give 4, with
       // the judged bar at index 2.
       return leftbars + rightbars;
     }},
    {"IBS", [](const TaParams*) { return 0; }},
    {"IMI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"KDJ",
     [](const TaParams* p) {
       int32_t fastk_period = P(p, 0);
       int32_t slowk_period = P(p, 1);
       int32_t slowk_matype = P(p, 2);
       int32_t slowd_period = P(p, 3);
       int32_t slowd_matype = P(p, 4);
       // The window costs fastk_period - 1, and each average starts on the output of the stage
       // before it, so the lookbacks add up.
       return fastk_period + L(slowk_matype, slowk_period) + L(slowd_matype, slowd_period) - 1;
     }},
    {"KST",
     [](const TaParams* p) {
       int32_t m = 0;
       // Parameters 0 to 3 are the change periods and 4 to 7 their smoothing periods. With 10, 15,
       // 20, 30 and 10, 10, 10, 15 the legs need 19, 24, 29 and 44, so m is 44. A smoothing period
       // below 1 counts as 1, so it cannot shorten the warm-up.
       for (int i = 0; i < 4; ++i) m = std::max(m, P(p, i) + std::max(P(p, 4 + i), 1) - 1);
       // The signal average follows the slowest leg: m = 44 with a signal period of 9 gives 52.
       return m + std::max(P(p, 8), 1) - 1;
     }},
    {"KSTEXT",
     [](const TaParams* p) {
       int32_t m = 0;
       // Same structure as KST, but the smoothing lookback depends on the type in parameter 9; the
       // signal has its own type in parameter 10 and its period in 8.
       for (int i = 0; i < 4; ++i) m = std::max(m, P(p, i) + L(P(p, 9), P(p, 4 + i)));
       return m + L(P(p, 10), P(p, 8));
     }},
    {"MACD",
     [](const TaParams* p) {
       int32_t fastperiod = P(p, 0);
       int32_t slowperiod = P(p, 1);
       int32_t signalperiod = P(p, 2);
       // 12, 26 and 9 give 25 + 8 = 33.
       return mx({fastperiod, slowperiod}) + signalperiod - 2;
     }},
    {"MACDEXT",
     [](const TaParams* p) {
       // Picks the type that goes with the longer period: 12 against 26 takes parameter 3. Equal
       // periods also take parameter 3, because the comparison is strict.
       int32_t t = P(p, 0) > P(p, 2) ? P(p, 1) : P(p, 3);
       return L(t, std::max(P(p, 0), P(p, 2))) + L(P(p, 5), P(p, 4));
     }},
    {"MACDFIX",
     [](const TaParams* p) {
       int32_t signalperiod = P(p, 0);
       // The same value MACD gives when its longer period is 26: a signal period of 9 gives 33.
       return signalperiod + 24;
     }},
    {"MFI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"MINUS_DI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"MINUS_DM",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       // DmState puts out its first sum at bar n - 1, one bar before the DI functions have a
       // value: 14 gives 13.
       return timeperiod - 1;
     }},
    {"MOM",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       // The value n bars back first exists at bar n: a period of 10 gives 10.
       return timeperiod;
     }},
    {"PLUS_DI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"PLUS_DM",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"PPO",
     [](const TaParams* p) {
       int32_t fastperiod = P(p, 0);
       int32_t slowperiod = P(p, 1);
       int32_t matype = P(p, 2);
       return L(matype, mx({fastperiod, slowperiod}));
     }},
    {"PSO",
     [](const TaParams* p) {
       int32_t fastk_period = P(p, 0);
       int32_t emaperiod = P(p, 1);
       // One window and two smoothing passes of the same period: 8 and 5 give 7 + 4 + 4 = 15.
       return fastk_period + 2 * emaperiod - 3;
     }},
    {"QSTICK",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"ROC",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"ROCP",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"ROCR",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"ROCR100",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"RSI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       // n price changes need n + 1 prices, so this is n and not n - 1.
       return timeperiod;
     }},
    {"SI", [](const TaParams*) { return 1; }},
    {"SMI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       int32_t fastperiod = P(p, 1);
       int32_t slowperiod = P(p, 2);
       int32_t signalperiod = P(p, 3);
       // Four stages in a row, each one less than its period: 13, 25, 2 and 9 give 12 + 24 + 1 + 8
       // = 45.
       return timeperiod + fastperiod + slowperiod + signalperiod - 4;
     }},
    {"SQZMOM",
     [](const TaParams* p) {
       int32_t bbperiod = P(p, 0);
       int32_t kcperiod = P(p, 2);
       // Parameter 1 has no part in the warm-up. Periods 20 and 20 give max(19, 38, 20) = 38; the
       // last term exceeds the middle one only for kcperiod 1.
       return mx({bbperiod - 1, 2 * kcperiod - 2, kcperiod});
     }},
    {"STC",
     [](const TaParams* p) {
       int32_t fastperiod = P(p, 0);
       int32_t slowperiod = P(p, 1);
       int32_t cycleperiod = P(p, 2);
       // The cycle stage counts twice: 23, 50 and 10 give 49 + 9 + 9 = 67.
       return mx({fastperiod, slowperiod}) + 2 * cycleperiod - 3;
     }},
    {"STOCH",
     [](const TaParams* p) {
       int32_t fastk_period = P(p, 0);
       int32_t slowk_period = P(p, 1);
       int32_t slowk_matype = P(p, 2);
       int32_t slowd_period = P(p, 3);
       int32_t slowd_matype = P(p, 4);
       // With fastk_period 5 and two averages whose lookback is 2 each, this is 4 + 2 + 2 = 8.
       return fastk_period + L(slowk_matype, slowk_period) + L(slowd_matype, slowd_period) - 1;
     }},
    {"STOCHF",
     [](const TaParams* p) {
       int32_t fastk_period = P(p, 0);
       int32_t fastd_period = P(p, 1);
       int32_t fastd_matype = P(p, 2);
       return fastk_period + L(fastd_matype, fastd_period) - 1;
     }},
    {"STOCHRSI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       int32_t fastk_period = P(p, 1);
       int32_t fastd_period = P(p, 2);
       int32_t fastd_matype = P(p, 3);
       // The RSI stage costs its full period, so the single - 1 belongs to the fastk window: 14, 5
       // and an average lookback of 2 give 14 + 4 + 2 = 20.
       return timeperiod + fastk_period + L(fastd_matype, fastd_period) - 1;
     }},
    {"TRIX",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       // Three smoothing passes and one bar for the change: 15 gives 3 * 14 + 1 = 43.
       return 3 * timeperiod - 2;
     }},
    {"TSI",
     [](const TaParams* p) {
       int32_t firstperiod = P(p, 0);
       int32_t secondperiod = P(p, 1);
       // One bar for the price change, then two smoothing passes: 25 and 13 give 1 + 24 + 12 = 37.
       return firstperiod + secondperiod - 1;
     }},
    {"ULTOSC",
     [](const TaParams* p) {
       int32_t timeperiod1 = P(p, 0);
       int32_t timeperiod2 = P(p, 1);
       int32_t timeperiod3 = P(p, 2);
       // The periods may come in any order, since only the longest decides: 7, 14 and 28 give 28.
       return mx({timeperiod1, timeperiod2, timeperiod3});
     }},
    {"VHF",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"VORTEX",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"WAD", [](const TaParams*) { return 0; }},
    {"WAVETREND",
     [](const TaParams* p) {
       int32_t channelperiod = P(p, 0);
       int32_t averageperiod = P(p, 1);
       int32_t signalperiod = P(p, 2);
       // channelperiod is used by two stages in a row: 10, 21 and 4 give 9 + 9 + 20 + 3 = 41.
       return 2 * channelperiod + averageperiod + signalperiod - 4;
     }},
    {"WILLR",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"AVGDEV",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       // Matches AvgdevState, whose ring is full at the nth push.
       return timeperiod - 1;
     }},
    {"HA", [](const TaParams*) { return 0; }},
    {"BETA",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       // One bar more than CORREL below for the same period.
       return timeperiod;
     }},
    {"CORREL",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"KURTOSIS",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"LINEARREG",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"LINEARREG_ANGLE",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"LINEARREG_INTERCEPT",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"LINEARREG_SLOPE",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"MEDIAN",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"PERCENTILE",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"PERCENTRANK",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       // One more than MEDIAN and PERCENTILE, because OrderState tests for a full window before it
       // pushes the current value.
       return timeperiod;
     }},
    {"STDDEV",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"STDERR",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"TSF",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"VAR",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"ADR",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"ATR",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       // The true range looks at the previous close, so this is one bar more than ADR for the same
       // period.
       return timeperiod;
     }},
    {"BBW",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       int32_t matype = P(p, 3);
       // The deviation window and the average cover the same bars side by side, so the slower
       // decides. Parameters 1 and 2 do not affect the warm-up.
       return mx({timeperiod - 1, L(matype, timeperiod)});
     }},
    {"CVI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       int32_t rocperiod = P(p, 1);
       // Smoothing first, then a comparison rocperiod bars back: 10 and 10 give 9 + 10 = 19.
       return timeperiod + rocperiod - 1;
     }},
    {"MASSI",
     [](const TaParams* p) {
       int32_t fastperiod = P(p, 0);
       int32_t slowperiod = P(p, 1);
       // fastperiod counts for two smoothing passes before the slow window: 9 and 25 give 8 + 8 +
       // 24 = 40.
       return 2 * fastperiod + slowperiod - 3;
     }},
    {"NATR",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"PERCENTB",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       int32_t matype = P(p, 3);
       return mx({timeperiod - 1, L(matype, timeperiod)});
     }},
    {"ROGERSSATCHELL",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"RVI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       int32_t stddevperiod = P(p, 1);
       // The deviation window feeds the smoothing: 14 and 10 give 9 + 13 = 22.
       return timeperiod + stddevperiod - 2;
     }},
    {"RVIR",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       int32_t stddevperiod = P(p, 1);
       return timeperiod + stddevperiod - 2;
     }},
    {"TRANGE", [](const TaParams*) { return 1; }},
    {"VOLATILITY",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"AD", [](const TaParams*) { return 0; }},
    {"ADOSC",
     [](const TaParams* p) {
       int32_t fastperiod = P(p, 0);
       int32_t slowperiod = P(p, 1);
       return mx({fastperiod, slowperiod}) - 1;
     }},
    {"CMF",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"EFI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"EMV",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"KVO",
     [](const TaParams* p) {
       int32_t fastperiod = P(p, 0);
       int32_t slowperiod = P(p, 1);
       int32_t signalperiod = P(p, 2);
       // The signal period joins the maximum here and is not added as in MACD: 34, 55 and 13 give
       // 55.
       return mx({fastperiod, slowperiod, signalperiod});
     }},
    {"MARKETFI", [](const TaParams*) { return 0; }},
    {"NVI", [](const TaParams*) { return 0; }},
    {"OBV", [](const TaParams*) { return 0; }},
    {"PVI", [](const TaParams*) { return 0; }},
    {"PVO",
     [](const TaParams* p) {
       int32_t fastperiod = P(p, 0);
       int32_t slowperiod = P(p, 1);
       int32_t matype = P(p, 2);
       return L(matype, mx({fastperiod, slowperiod}));
     }},
    {"PVT", [](const TaParams*) { return 0; }},
    {"RVOL",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"VOSC",
     [](const TaParams* p) {
       int32_t shortperiod = P(p, 0);
       int32_t longperiod = P(p, 1);
       return mx({shortperiod, longperiod}) - 1;
     }},
    {"VWAP", [](const TaParams*) { return 0; }},
    {"BIPOWER",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"GARMANKLASS",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       // Uses prices within each bar only, so n bars are enough; YANGZHANG also needs the close
       // before the window and takes n.
       return timeperiod - 1;
     }},
    {"HURST",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"OFI",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"PARKINSON",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"REGALPHA",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"REGBETA",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"REGR2",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"RV",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"SKEW",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"TWAP", [](const TaParams*) { return 0; }},
    {"YANGZHANG",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod;
     }},
    {"ZSCORE",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
    {"IVRANK",
     [](const TaParams* p) {
       int32_t timeperiod = P(p, 0);
       return timeperiod - 1;
     }},
};

}  // namespace

// Compares names exactly, case included, unlike tn_ta_find. A name without a row gives null, which
// the caller has to test before calling it; name itself must not be null.
TaLookbackFn ta_table_lookback(const char* name) noexcept {
  for (const LookbackRow& r : kRows) {
    if (std::strcmp(r.name, name) == 0) return r.lookback;
  }
  return nullptr;
}

// Taken from the array itself, so it follows the table when rows are added or removed.
int32_t ta_table_lookback_count() noexcept {
  return static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]));
}

}  // namespace tn::ta
