// The 61 recognizers on hand-built bars: after fourteen background bars (round averages, see candles.h)
// each case appends the pattern's bars and names the code of the last one. Every pattern has a case that
// fires and a near miss; where an average can be met exactly, a case sits on the edge (strict comparisons
// give 0 there, inclusive ones fire). The averages each case relies on are worked out beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "candles.h"
#include "oracle.h"
#include "pattern_rows.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

// Each Case is one hand-built example for a recognizer, and the same tables feed three checks. One
// compares the code of the last bar with the expected one, one repeats this through the catalogue
// call and a bar-by-bar stream, and one proves that the tables hold a firing and a non-firing case
// per pattern. The Hikkake forms stay outside the tables, because their codes depend on a pattern
// remembered from earlier bars, so they get full series that start at bar 0.
struct Case {
  // Must match a catalogue name exactly, since it is looked up with tn_ta_find and also compared
  // with the names in kTaPatternRows.
  const char* pattern;
  // The pattern's own bars, oldest first. They follow the background directly, so the first of
  // them is bar 14 and only the last one is checked.
  std::vector<Bar> tail;
  // The sign is the direction and 0 means no pattern. Engulfing and harami cases use 80 where one
  // edge of the two bodies coincides, against 100 when both edges are clear.
  int32_t want;
  const char* why;
  // Left out in most rows, which passes a parameter count of 0 and so exercises the recognizer's
  // default. The expectations rest on those defaults: 0.3 for the stars and the abandoned baby,
  // 0.5 for dark cloud cover and mat hold. A row such as {0.0} overrides it.
  std::vector<double> params = {};
};

// Averages at the single bar t after the background: BodyLong = BodyShort = 2, BodyDoji = SVS = 1,
// ShadowShort = 4, ShadowLong = body(t), ShadowVeryLong = 2 body(t); bar t - 1 is a background bar
// (open 1000, close 1002, high 1006, low 996, Near 2).
const std::vector<Case>& single_cases() {
  // Built once on the first call and kept until the program ends, so the later tests may hold
  // pointers to the table. A row can be checked by hand from its bar: the rickshaw man miss, open
  // 1000, close 1001, shadows 1 and 10, has high 1002 and low 990, so its midpoint is 996. The
  // body starts at 1000, 4 above it, which is more than Near 2.
  static const std::vector<Case> cases = {
      {"CDLBELTHOLD", {bar(1000, 1005, 3, 0)}, 100, "long white, no lower shadow"},
      {"CDLBELTHOLD", {bar(1000, 1003, 9, 0)}, 100, "any upper shadow"},
      {"CDLBELTHOLD", {bar(1000, 1005, 3, 1)}, 0, "lower shadow 1 = SVS average (strict)"},
      {"CDLBELTHOLD", {bar(1000, 1002, 3, 0)}, 0, "body 2 = BodyLong average (strict)"},
      {"CDLBELTHOLD", {bar(1005, 1000, 0, 3)}, -100, "long black, no upper shadow"},
      {"CDLBELTHOLD", {bar(1005, 1000, 1, 3)}, 0, "upper shadow on the SVS average"},
      {"CDLCLOSINGMARUBOZU", {bar(1000, 1005, 0, 3)}, 100, "white closing on its high"},
      {"CDLCLOSINGMARUBOZU", {bar(1000, 1005, 1, 3)}, 0, "upper shadow on the SVS average"},
      {"CDLCLOSINGMARUBOZU", {bar(1005, 1000, 3, 0)}, -100, "black closing on its low"},
      {"CDLCLOSINGMARUBOZU", {bar(1005, 1000, 3, 1)}, 0, "lower shadow on the SVS average"},
      {"CDLDOJI", {bar(1000, 1001, 3, 3)}, 100, "body 1 = BodyDoji average (inclusive)"},
      {"CDLDOJI", {bar(1000, 1002, 3, 3)}, 0, "body 2"},
      {"CDLDOJI", {{1000, 1000, 1000, 1000}}, 100, "O = C = H = L"},
      {"CDLDRAGONFLYDOJI", {bar(1000, 1001, 0, 2)}, 100, "long lower shadow, none above"},
      {"CDLDRAGONFLYDOJI", {bar(1000, 1001, 0, 1)}, 0, "lower shadow on the SVS average"},
      {"CDLDRAGONFLYDOJI", {bar(1000, 1001, 1, 2)}, 0, "upper shadow on the SVS average"},
      {"CDLDRAGONFLYDOJI", {{1000, 1000, 1000, 1000}}, 0, "a zero shadow is not long"},
      {"CDLGRAVESTONEDOJI", {bar(1000, 1001, 2, 0)}, 100, "long upper shadow, none below"},
      {"CDLGRAVESTONEDOJI", {bar(1000, 1001, 1, 0)}, 0, "upper shadow on the SVS average"},
      {"CDLGRAVESTONEDOJI", {{1000, 1000, 1000, 1000}}, 0, "a zero shadow is not long"},
      {"CDLHAMMER", {bar(997, 998, 0, 3)}, 100, "small body near the prior low"},
      {"CDLHAMMER", {bar(998, 999, 0, 3)}, 100, "bottom 998 = prior low 996 + Near 2 (inclusive)"},
      {"CDLHAMMER", {bar(999, 1000, 0, 3)}, 0, "bottom one tick above"},
      {"CDLHAMMER", {bar(997, 998, 0, 1)}, 0, "lower shadow equal to the body"},
      {"CDLHANGINGMAN", {bar(1004, 1005, 0, 3)}, -100, "bottom 1004 = prior high 1006 - Near 2 (inclusive)"},
      {"CDLHANGINGMAN", {bar(1003, 1004, 0, 3)}, 0, "bottom one tick below"},
      {"CDLHIGHWAVE", {bar(1000, 1001, 3, 3)}, 100, "both shadows above twice the body"},
      {"CDLHIGHWAVE", {bar(1001, 1000, 3, 3)}, -100, "black"},
      {"CDLHIGHWAVE", {bar(1000, 1000, 3, 3)}, 100, "C = O counts as white"},
      {"CDLHIGHWAVE", {bar(1000, 1001, 2, 3)}, 0, "upper shadow equal to twice the body"},
      {"CDLINVERTEDHAMMER", {bar(998, 999, 3, 0)}, 100, "top 999 below the prior bottom 1000"},
      {"CDLINVERTEDHAMMER", {bar(999, 1000, 3, 0)}, 0, "top on the prior bottom (strict gap)"},
      {"CDLLONGLEGGEDDOJI", {bar(1000, 1001, 2, 0)}, 100, "one shadow longer than the body"},
      {"CDLLONGLEGGEDDOJI", {bar(1000, 1001, 1, 1)}, 0, "shadows equal to the body"},
      {"CDLLONGLINE", {bar(1000, 1005, 3, 3)}, 100, "long white, short shadows"},
      {"CDLLONGLINE", {bar(1005, 1000, 3, 3)}, -100, "long black"},
      {"CDLLONGLINE", {bar(1000, 1005, 4, 3)}, 0, "upper shadow 4 = ShadowShort average (strict)"},
      {"CDLMARUBOZU", {bar(1000, 1005, 0, 0)}, 100, "white, no shadows"},
      {"CDLMARUBOZU", {bar(1005, 1000, 0, 0)}, -100, "black, no shadows"},
      {"CDLMARUBOZU", {bar(1000, 1005, 0, 1)}, 0, "lower shadow on the SVS average"},
      {"CDLRICKSHAWMAN", {bar(1000, 1001, 5, 5)}, 100, "doji in the middle of long shadows"},
      {"CDLRICKSHAWMAN", {bar(1000, 1000, 3, 3)}, 100, "body exactly at the midpoint"},
      {"CDLRICKSHAWMAN", {bar(1000, 1001, 1, 10)}, 0, "body 4 ticks above the middle, Near 2"},
      {"CDLSHOOTINGSTAR", {bar(1003, 1004, 3, 0)}, -100, "bottom 1003 above the prior top 1002"},
      {"CDLSHOOTINGSTAR", {bar(1002, 1003, 3, 0)}, 0, "bottom on the prior top (strict gap)"},
      {"CDLSHORTLINE", {bar(1000, 1001, 3, 3)}, 100, "short white"},
      {"CDLSHORTLINE", {bar(1001, 1000, 3, 3)}, -100, "short black"},
      {"CDLSHORTLINE", {bar(1000, 1001, 4, 3)}, 0, "upper shadow on the ShadowShort average"},
      {"CDLSPINNINGTOP", {bar(1000, 1001, 2, 2)}, 100, "shadows above the body"},
      {"CDLSPINNINGTOP", {bar(1001, 1000, 2, 2)}, -100, "black"},
      {"CDLSPINNINGTOP", {bar(1000, 1001, 1, 2)}, 0, "upper shadow equal to the body"},
      {"CDLSPINNINGTOP", {{1000, 1000, 1000, 1000}}, 0, "O = C = H = L"},
      {"CDLTAKURI", {bar(1000, 1001, 0, 3)}, 100, "lower shadow above twice the body"},
      {"CDLTAKURI", {bar(1000, 1001, 0, 2)}, 0, "lower shadow equal to twice the body"},
  };
  return cases;
}

// Bar t - 1 has background averages (BodyLong 2, Equal 1/2). At bar t, with b1 and r1 the body and range
// of bar t - 1: BodyLong = BodyShort = (18 + b1) / 10, BodyDoji = SVS = (90 + r1) / 100. The long bars
// below have body 10 and range 12 (2.8 and 1.02 at bar t).
const std::vector<Case>& two_cases() {
  // Nine background bodies of 2 and one of 10 average 2.8, and a tenth of the mean of nine ranges
  // of 10 and one of 12 is 1.02. A shadow of 1 therefore counts as very short at the second bar
  // here, although it fails as an exact tie in the single-bar table. Changing the first bar of a
  // row moves these limits for the second, so both must be worked out again.
  static const std::vector<Case> cases = {
      {"CDLCOUNTERATTACK", {bar(1020, 1010, 1, 1), bar(1000, 1010, 1, 1)}, 100, "equal closes"},
      {"CDLCOUNTERATTACK", {bar(1020, 1010, 1, 1), bar(1001, 1011, 1, 1)}, 0, "closes one tick apart"},
      {"CDLCOUNTERATTACK", {bar(1000, 1010, 1, 1), bar(1020, 1010, 1, 1)}, -100, "bearish"},
      {"CDLDARKCLOUDCOVER", {bar(1000, 1010, 1, 1), bar(1012, 1004, 0, 0)}, -100, "6 into a body of 10"},
      {"CDLDARKCLOUDCOVER", {bar(1000, 1010, 1, 1), bar(1012, 1005, 0, 0)}, 0, "5 = half the body (strict)"},
      {"CDLDARKCLOUDCOVER", {bar(1000, 1010, 1, 1), bar(1012, 1009, 0, 0)}, -100, "penetration 0", {0.0}},
      {"CDLDARKCLOUDCOVER", {bar(1000, 1010, 1, 1), bar(1011, 1004, 0, 0)}, 0, "opens on the prior high"},
      {"CDLDOJISTAR", {bar(1010, 1000, 1, 1), bar(995, 996, 1, 1)}, 100, "doji gapping down"},
      {"CDLDOJISTAR", {bar(1010, 1000, 1, 1), bar(999, 1000, 1, 1)}, 0, "top on the prior close"},
      {"CDLDOJISTAR", {bar(1000, 1010, 1, 1), bar(1011, 1012, 1, 1)}, -100, "doji gapping up"},
      {"CDLDOJISTAR", {bar(1000, 1010, 1, 1), bar(1011, 1013, 1, 1)}, 0, "body 2 above 1.02"},
      {"CDLENGULFING", {bar(1010, 1000, 1, 1), bar(999, 1011, 1, 1)}, 100, "both edges beyond"},
      {"CDLENGULFING", {bar(1010, 1000, 1, 1), bar(1000, 1011, 1, 1)}, 80, "open on the prior close"},
      {"CDLENGULFING", {bar(1010, 1000, 1, 1), bar(999, 1010, 1, 1)}, 80, "close on the prior open"},
      {"CDLENGULFING", {bar(1010, 1000, 1, 1), bar(1000, 1010, 1, 1)}, 0, "both edges equal"},
      {"CDLENGULFING", {bar(1010, 1000, 1, 1), bar(1001, 1011, 1, 1)}, 0, "open inside the body"},
      {"CDLENGULFING", {bar(1000, 1010, 1, 1), bar(1011, 999, 1, 1)}, -100, "bearish, both beyond"},
      {"CDLENGULFING", {bar(1000, 1010, 1, 1), bar(1010, 999, 1, 1)}, -80, "bearish, open on the close"},
      {"CDLENGULFING", {bar(1000, 1010, 1, 1), bar(1010, 1000, 1, 1)}, 0, "bearish, both equal"},
      {"CDLHARAMI", {bar(1010, 1000, 1, 1), bar(1003, 1005, 1, 1)}, 100, "strictly inside"},
      {"CDLHARAMI", {bar(1010, 1000, 1, 1), bar(1008, 1010, 1, 1)}, 80, "tops equal"},
      {"CDLHARAMI", {bar(1010, 1000, 1, 1), bar(1003, 1006, 1, 1)}, 0, "body 3 above BodyShort 2.8"},
      {"CDLHARAMI", {bar(1000, 1010, 1, 1), bar(1005, 1003, 1, 1)}, -100, "inside a white body"},
      {"CDLHARAMI", {bar(1000, 1010, 1, 1), bar(1000, 1002, 1, 1)}, -80, "bottoms equal"},
      {"CDLHARAMI", {bar(1010, 1002, 1, 1), bar(1001, 1003, 1, 1)}, 0, "pokes out below"},
      {"CDLHARAMICROSS", {bar(1010, 1000, 1, 1), bar(1004, 1005, 1, 1)}, 100, "doji inside"},
      {"CDLHARAMICROSS", {bar(1010, 1000, 1, 1), bar(1009, 1010, 1, 1)}, 80, "doji on the top"},
      {"CDLHARAMICROSS", {bar(1010, 1000, 1, 1), bar(1004, 1006, 1, 1)}, 0, "body 2 above 1.02"},
      {"CDLHOMINGPIGEON", {bar(1010, 1000, 1, 1), bar(1005, 1003, 1, 1)}, 100, "small black inside"},
      {"CDLHOMINGPIGEON", {bar(1010, 1000, 1, 1), bar(1010, 1008, 1, 1)}, 0, "opens on the prior open"},
      {"CDLINNECK", {bar(1010, 1000, 1, 1), bar(995, 1000, 1, 1)}, -100, "closes on the prior close"},
      {"CDLINNECK", {bar(1010, 1000, 1, 1), bar(995, 999, 1, 1)}, 0, "one tick below"},
      {"CDLKICKING", {bar(1010, 1000, 0, 0), bar(1011, 1021, 0, 0)}, 100, "gap up between marubozu"},
      {"CDLKICKING", {bar(1010, 1000, 0, 0), bar(1010, 1020, 0, 0)}, 0, "low on the prior high"},
      {"CDLKICKING", {bar(1000, 1010, 0, 0), bar(999, 989, 0, 0)}, -100, "gap down"},
      {"CDLKICKINGBYLENGTH", {bar(1010, 1000, 0, 0), bar(1011, 1021, 0, 0)}, -100, "equal bodies: first colour"},
      {"CDLKICKINGBYLENGTH", {bar(1010, 1000, 0, 0), bar(1011, 1022, 0, 0)}, 100, "longer white"},
      {"CDLKICKINGBYLENGTH", {bar(1010, 1000, 0, 0), bar(1011, 1021, 1, 0)}, 0, "a shadow on the white bar"},
      {"CDLMATCHINGLOW", {bar(1010, 1000, 1, 1), bar(1005, 1000, 1, 1)}, 100, "equal closes"},
      {"CDLMATCHINGLOW", {bar(1010, 1000, 1, 1), bar(1005, 1001, 1, 1)}, 0, "one tick apart"},
      {"CDLONNECK", {bar(1010, 1000, 1, 1), bar(990, 999, 1, 1)}, -100, "closes on the prior low"},
      {"CDLONNECK", {bar(1010, 1000, 1, 1), bar(990, 1000, 1, 1)}, 0, "one tick above it"},
      {"CDLPIERCING", {bar(1010, 1000, 1, 1), bar(995, 1006, 1, 1)}, 100, "above the middle"},
      {"CDLPIERCING", {bar(1010, 1000, 1, 1), bar(995, 1005, 1, 1)}, 0, "exactly at the middle"},
      {"CDLTHRUSTING", {bar(1010, 1000, 1, 1), bar(995, 1005, 1, 1)}, -100, "at the middle (inclusive)"},
      {"CDLTHRUSTING", {bar(1010, 1000, 1, 1), bar(995, 1006, 1, 1)}, 0, "above the middle"},
      {"CDLTHRUSTING", {bar(1010, 1000, 1, 1), bar(995, 1000, 1, 1)}, 0, "closes on the prior close"},
      {"CDLSEPARATINGLINES", {bar(1010, 1000, 1, 1), bar(1010, 1020, 1, 1)}, 100, "same open, white"},
      {"CDLSEPARATINGLINES", {bar(1010, 1000, 1, 1), bar(1011, 1021, 1, 1)}, 0, "opens one tick apart"},
      {"CDLSEPARATINGLINES", {bar(1000, 1010, 1, 1), bar(1000, 990, 1, 1)}, -100, "same open, black"},
      {"CDLSEPARATINGLINES", {bar(1000, 1010, 1, 1), bar(1000, 990, 2, 1)}, 0, "upper shadow 2 above 1.02"},
  };
  return cases;
}

// Bar t - 2 has background averages (BodyLong 2, Near 2, Far 6, Equal 1/2). At bar t - 1, with b2 and r2
// of bar t - 2: BodyLong = BodyShort = (18 + b2) / 10, BodyDoji = SVS = (90 + r2) / 100, Near = (40 + r2)
// / 25, Far = 3 (40 + r2) / 25. At bar t both earlier bars enter: BodyShort = (16 + b2 + b1) / 10.
const std::vector<Case>& three_cases() {
  // Limits shift from bar to bar. With a first range of 12, Near at the second bar is 52 / 25 =
  // 2.08; with a range of 6 it is 46 / 25 = 1.84, so bodies 2 apart fail. ShadowShort 3.4 at the
  // third advance block bar comes from eight background bars at 4 and two at 1. In the first
  // tristar row the third body of 1 exceeds the doji averages of the second and third bars, 0.93
  // and 0.85, and passes only against the first bar's average of 1.
  static const std::vector<Case> cases = {
      {"CDL2CROWS", {bar(1000, 1010, 1, 1), bar(1016, 1012, 1, 1), bar(1014, 1005, 1, 1)}, -100, "two crows"},
      {"CDL2CROWS", {bar(1000, 1010, 1, 1), bar(1016, 1012, 1, 1), bar(1014, 1010, 1, 1)}, 0,
       "closes on the first close"},
      {"CDL3BLACKCROWS",
       {bar(1000, 1020, 2, 1), bar(1021, 1015, 1, 0), bar(1018, 1012, 1, 0), bar(1015, 1009, 1, 0)}, -100,
       "after a white bar"},
      {"CDL3BLACKCROWS",
       {bar(1020, 1000, 2, 1), bar(1021, 1015, 1, 0), bar(1018, 1012, 1, 0), bar(1015, 1009, 1, 0)}, 0,
       "after a black bar"},
      {"CDL3BLACKCROWS",
       {bar(1000, 1020, 2, 1), bar(1021, 1015, 1, 0), bar(1018, 1012, 1, 0), bar(1012, 1009, 1, 0)}, 0,
       "third opens on the second close"},
      {"CDL3INSIDE", {bar(1010, 1000, 1, 1), bar(1003, 1005, 1, 1), bar(1005, 1012, 1, 1)}, 100, "up"},
      {"CDL3INSIDE", {bar(1010, 1000, 1, 1), bar(1003, 1005, 1, 1), bar(1005, 1010, 1, 1)}, 0,
       "closes on the first open"},
      {"CDL3INSIDE", {bar(1000, 1010, 1, 1), bar(1005, 1003, 1, 1), bar(1004, 998, 1, 1)}, -100, "down"},
      {"CDL3OUTSIDE", {bar(1005, 1000, 1, 1), bar(999, 1006, 1, 1), bar(1010, 1007, 1, 1)}, 100,
       "third bar black but closing higher"},
      {"CDL3OUTSIDE", {bar(1005, 1000, 1, 1), bar(999, 1006, 1, 1), bar(1010, 1006, 1, 1)}, 0,
       "closes on the second close"},
      {"CDL3OUTSIDE", {bar(1000, 1005, 1, 1), bar(1006, 999, 1, 1), bar(1000, 998, 1, 1)}, -100, "down"},
      {"CDL3STARSINSOUTH", {bar(1010, 1000, 1, 12), bar(1006, 1001, 1, 4), bar(1002, 1000, 0, 0)}, 100,
       "three stars"},
      {"CDL3STARSINSOUTH", {bar(1010, 1000, 1, 10), bar(1006, 1001, 1, 4), bar(1002, 1000, 0, 0)}, 0,
       "first lower shadow only equal to its body"},
      {"CDL3WHITESOLDIERS", {bar(1000, 1010, 0, 1), bar(1008, 1018, 0, 1), bar(1016, 1026, 0, 1)}, 100,
       "three soldiers"},
      {"CDL3WHITESOLDIERS", {bar(1000, 1010, 0, 1), bar(1012, 1018, 0, 1), bar(1016, 1026, 0, 1)}, 100,
       "second opens at the first close + Near (inclusive)"},
      {"CDL3WHITESOLDIERS", {bar(1000, 1010, 0, 1), bar(1013, 1018, 0, 1), bar(1016, 1026, 0, 1)}, 0,
       "one tick beyond"},
      {"CDL3WHITESOLDIERS", {bar(1000, 1010, 1, 1), bar(1008, 1018, 0, 1), bar(1016, 1026, 0, 1)}, 0,
       "first upper shadow 1 on its SVS average 1"},
      {"CDLABANDONEDBABY", {bar(1010, 1000, 1, 1), bar(995, 995, 1, 1), bar(998, 1004, 1, 1)}, 100,
       "4 into a body of 10, above 0.3"},
      {"CDLABANDONEDBABY", {bar(1010, 1000, 1, 1), bar(995, 995, 1, 1), bar(998, 1003, 1, 1)}, 0,
       "3 = 0.3 of the body (strict)"},
      {"CDLABANDONEDBABY", {bar(1010, 1000, 1, 1), bar(995, 995, 1, 1), bar(996, 1004, 1, 1)}, 0,
       "third low on the doji high"},
      {"CDLABANDONEDBABY", {bar(1000, 1010, 1, 1), bar(1015, 1015, 1, 1), bar(1012, 1006, 1, 1)}, -100,
       "bearish"},
      {"CDLADVANCEBLOCK", {bar(1000, 1010, 1, 1), bar(1008, 1014, 1, 1), bar(1013, 1016, 4, 1)}, -100,
       "shrinking bodies, upper shadow 4 above ShadowShort 3.4"},
      {"CDLADVANCEBLOCK", {bar(1000, 1010, 1, 1), bar(1008, 1014, 1, 1), bar(1013, 1016, 3, 1)}, 0,
       "upper shadow 3: below ShadowShort, equal to its body"},
      {"CDLADVANCEBLOCK", {bar(1000, 1010, 1, 1), bar(1008, 1014, 1, 1), bar(1017, 1020, 4, 1)}, 0,
       "third opens beyond the second close + Near"},
      {"CDLMORNINGSTAR", {bar(1010, 1000, 1, 1), bar(997, 998, 1, 1), bar(999, 1004, 1, 1)}, 100, "star"},
      {"CDLMORNINGSTAR", {bar(1010, 1000, 1, 1), bar(996, 998, 1, 1), bar(999, 1004, 1, 1)}, 100,
       "a small body is enough"},
      {"CDLMORNINGSTAR", {bar(1010, 1000, 1, 1), bar(997, 998, 1, 1), bar(999, 1003, 1, 1)}, 0,
       "3 = 0.3 of the body (strict)"},
      {"CDLMORNINGSTAR", {bar(1010, 1000, 1, 1), bar(997, 998, 1, 1), bar(997, 1001, 1, 1)}, 100,
       "penetration 0: a close above the first close", {0.0}},
      {"CDLMORNINGSTAR", {bar(1010, 1000, 1, 1), bar(997, 998, 1, 1), bar(997, 1001, 1, 1)}, 0,
       "the same at 0.3"},
      {"CDLMORNINGDOJISTAR", {bar(1010, 1000, 1, 1), bar(997, 998, 1, 1), bar(999, 1004, 1, 1)}, 100, "doji"},
      {"CDLMORNINGDOJISTAR", {bar(1010, 1000, 1, 1), bar(996, 998, 1, 1), bar(999, 1004, 1, 1)}, 0,
       "body 2 is no doji"},
      {"CDLEVENINGSTAR", {bar(1000, 1010, 1, 1), bar(1012, 1014, 1, 1), bar(1011, 1006, 1, 1)}, -100, "star"},
      {"CDLEVENINGSTAR", {bar(1000, 1010, 1, 1), bar(1010, 1012, 1, 1), bar(1011, 1006, 1, 1)}, 0,
       "star bottom on the first close"},
      {"CDLEVENINGDOJISTAR", {bar(1000, 1010, 1, 1), bar(1012, 1013, 1, 1), bar(1011, 1006, 1, 1)}, -100,
       "doji"},
      {"CDLEVENINGDOJISTAR", {bar(1000, 1010, 1, 1), bar(1012, 1014, 1, 1), bar(1011, 1006, 1, 1)}, 0,
       "body 2 is no doji"},
      {"CDLGAPSIDESIDEWHITE", {bar(1000, 1004, 1, 1), bar(1010, 1015, 1, 1), bar(1010, 1016, 1, 1)}, 100,
       "both gap up, bodies within Near 1.84"},
      {"CDLGAPSIDESIDEWHITE", {bar(1000, 1004, 1, 1), bar(1010, 1015, 1, 1), bar(1010, 1017, 1, 1)}, 0,
       "bodies 2 apart"},
      {"CDLGAPSIDESIDEWHITE", {bar(1000, 1004, 1, 1), bar(990, 995, 1, 1), bar(990, 995, 1, 1)}, -100,
       "both gap down"},
      {"CDLGAPSIDESIDEWHITE", {bar(1000, 1004, 1, 1), bar(1010, 1015, 1, 1), bar(1011, 1016, 1, 1)}, 0,
       "opens one tick apart"},
      {"CDLIDENTICAL3CROWS", {bar(1020, 1010, 1, 0), bar(1010, 1000, 1, 0), bar(1000, 990, 1, 0)}, -100,
       "each opens on the prior close"},
      {"CDLIDENTICAL3CROWS", {bar(1020, 1010, 1, 0), bar(1010, 1000, 1, 0), bar(1001, 990, 1, 0)}, 0,
       "one tick above"},
      {"CDLSTALLEDPATTERN", {bar(1000, 1010, 1, 1), bar(1008, 1018, 0, 1), bar(1018, 1019, 1, 1)}, -100,
       "a small third body"},
      {"CDLSTALLEDPATTERN", {bar(1000, 1010, 1, 1), bar(1008, 1018, 0, 1), bar(1018, 1022, 1, 1)}, 0,
       "third body 4 above BodyShort 3.6"},
      {"CDLSTALLEDPATTERN", {bar(1000, 1010, 1, 1), bar(1013, 1018, 0, 1), bar(1018, 1019, 1, 1)}, 0,
       "second opens one tick beyond the first close + Near 2"},
      {"CDLSTICKSANDWICH", {bar(1010, 1000, 1, 1), bar(1002, 1008, 1, 1), bar(1012, 1000, 1, 1)}, 100,
       "equal closes"},
      {"CDLSTICKSANDWICH", {bar(1010, 1000, 1, 1), bar(1002, 1008, 1, 1), bar(1012, 1001, 1, 1)}, 0,
       "one tick apart"},
      {"CDLTASUKIGAP", {bar(1000, 1005, 3, 2), bar(1010, 1016, 1, 1), bar(1013, 1008, 1, 1)}, 100,
       "bodies 6 and 5, Near 2"},
      {"CDLTASUKIGAP", {bar(1000, 1005, 3, 2), bar(1010, 1016, 1, 1), bar(1013, 1009, 1, 1)}, 0,
       "bodies 2 apart = Near (strict)"},
      {"CDLTASUKIGAP", {bar(1005, 1000, 3, 2), bar(996, 990, 1, 1), bar(993, 998, 1, 1)}, -100, "downside"},
      {"CDLTRISTAR", {bar(1000, 1001, 1, 1), bar(1005, 1005, 1, 1), bar(1002, 1003, 1, 1)}, -100,
       "third body 1 above its own doji average 0.85 still counts"},
      {"CDLTRISTAR", {bar(1000, 1001, 1, 1), bar(995, 995, 1, 1), bar(997, 998, 1, 1)}, 100, "gap down"},
      {"CDLTRISTAR", {bar(1000, 1001, 1, 1), bar(995, 995, 1, 1), bar(997, 999, 1, 1)}, 0, "third body 2"},
      {"CDLUNIQUE3RIVER", {bar(1010, 1000, 1, 1), bar(1008, 1004, 1, 8), bar(998, 1000, 1, 1)}, 100, "river"},
      {"CDLUNIQUE3RIVER", {bar(1010, 1000, 1, 1), bar(1008, 1004, 1, 8), bar(996, 998, 1, 1)}, 0,
       "opens on the second low"},
      {"CDLUPSIDEGAP2CROWS", {bar(1000, 1010, 1, 1), bar(1015, 1013, 1, 1), bar(1017, 1011, 1, 1)}, -100,
       "two crows over a gap"},
      {"CDLUPSIDEGAP2CROWS", {bar(1000, 1010, 1, 1), bar(1015, 1013, 1, 1), bar(1017, 1010, 1, 1)}, 0,
       "closes on the first close"},
      {"CDLXSIDEGAP3METHODS", {bar(1000, 1010, 1, 1), bar(1012, 1020, 1, 1), bar(1015, 1005, 1, 1)}, 100,
       "upside gap"},
      {"CDLXSIDEGAP3METHODS", {bar(1000, 1010, 1, 1), bar(1012, 1020, 1, 1), bar(1012, 1005, 1, 1)}, 0,
       "opens on the second bottom (strict)"},
      {"CDLXSIDEGAP3METHODS", {bar(1010, 1000, 1, 1), bar(998, 990, 1, 1), bar(994, 1005, 1, 1)}, -100,
       "downside gap"},
  };
  return cases;
}

// Tails here are four or five bars long, so the bar that carries the expected code is bar 17 or
// 18. The first tail bar still has a window of background bars only, and each later one also
// averages over the tail bars before it.
const std::vector<Case>& multi_cases() {
  // Mat hold shows how a limit is derived: the first bar closes at 1020 with a body of 20, so half
  // of it puts the limit at 1010. A fourth bar with its bottom at 1010 fails and one at 1011
  // passes. With penetration 0 the limit rises to 1020 itself, and the bottoms at 1018 and 1016
  // fall below it. In the ladder rows the fourth high is 1016 + 3 = 1019, so a close of 1020 fires
  // and 1019 does not.
  static const std::vector<Case> cases = {
      {"CDL3LINESTRIKE",
       {bar(1000, 1010, 1, 1), bar(1005, 1015, 1, 1), bar(1010, 1020, 1, 1), bar(1022, 998, 1, 1)}, 100,
       "three white, struck down"},
      {"CDL3LINESTRIKE",
       {bar(1000, 1010, 1, 1), bar(1012, 1015, 1, 1), bar(1010, 1020, 1, 1), bar(1022, 998, 1, 1)}, 100,
       "second opens at the first top + Near 2 (inclusive)"},
      {"CDL3LINESTRIKE",
       {bar(1000, 1010, 1, 1), bar(1013, 1015, 1, 1), bar(1010, 1020, 1, 1), bar(1022, 998, 1, 1)}, 0,
       "one tick beyond"},
      {"CDL3LINESTRIKE",
       {bar(1000, 1010, 1, 1), bar(1005, 1015, 1, 1), bar(1010, 1020, 1, 1), bar(1022, 1000, 1, 1)}, 0,
       "closes on the first open (strict)"},
      {"CDL3LINESTRIKE",
       {bar(1020, 1010, 1, 1), bar(1015, 1005, 1, 1), bar(1010, 1000, 1, 1), bar(998, 1022, 1, 1)}, -100,
       "three black, struck up"},
      {"CDLBREAKAWAY",
       {bar(1020, 1010, 1, 1), bar(1008, 1004, 1, 1), bar(1002, 1000, 1, 1), bar(1000, 996, 1, 1),
        bar(997, 1009, 1, 1)},
       100, "bullish breakaway"},
      {"CDLBREAKAWAY",
       {bar(1020, 1010, 1, 1), bar(1008, 1004, 1, 1), bar(1000, 1002, 1, 1), bar(1000, 996, 1, 1),
        bar(997, 1009, 1, 1)},
       100, "middle bar white: its colour is free"},
      {"CDLBREAKAWAY",
       {bar(1020, 1010, 1, 1), bar(1008, 1004, 1, 1), bar(1002, 1000, 1, 1), bar(1000, 996, 1, 1),
        bar(997, 1010, 1, 1)},
       0, "closes on the first close (strict)"},
      {"CDLBREAKAWAY",
       {bar(1000, 1010, 1, 1), bar(1012, 1016, 1, 1), bar(1018, 1020, 1, 1), bar(1020, 1024, 1, 1),
        bar(1023, 1011, 1, 1)},
       -100, "bearish breakaway"},
      {"CDLCONCEALBABYSWALL",
       {bar(1020, 1010, 0, 0), bar(1008, 998, 0, 0), bar(996, 994, 4, 1), bar(1001, 992, 1, 1)}, 100,
       "swallowed"},
      {"CDLCONCEALBABYSWALL",
       {bar(1020, 1010, 0, 0), bar(1008, 998, 0, 0), bar(996, 994, 2, 1), bar(1001, 992, 1, 1)}, 0,
       "third high only reaches the second close"},
      {"CDLLADDERBOTTOM",
       {bar(1030, 1025, 1, 1), bar(1026, 1020, 1, 1), bar(1021, 1015, 1, 1), bar(1016, 1012, 3, 1),
        bar(1017, 1020, 1, 1)},
       100, "ladder"},
      {"CDLLADDERBOTTOM",
       {bar(1030, 1025, 1, 1), bar(1026, 1020, 1, 1), bar(1021, 1015, 1, 1), bar(1016, 1012, 3, 1),
        bar(1017, 1019, 1, 1)},
       0, "closes on the fourth high"},
      {"CDLMATHOLD",
       {bar(1000, 1020, 1, 1), bar(1024, 1022, 1, 1), bar(1021, 1018, 1, 1), bar(1019, 1016, 1, 1),
        bar(1017, 1027, 1, 1)},
       100, "mat hold"},
      {"CDLMATHOLD",
       {bar(1000, 1020, 1, 1), bar(1024, 1022, 1, 1), bar(1021, 1018, 1, 1), bar(1019, 1016, 1, 1),
        bar(1017, 1027, 1, 1)},
       0, "penetration 0 never fires", {0.0}},
      {"CDLMATHOLD",
       {bar(1000, 1020, 1, 1), bar(1024, 1022, 1, 1), bar(1021, 1018, 1, 1), bar(1013, 1010, 1, 1),
        bar(1017, 1027, 1, 1)},
       0, "fourth bottom on the first close - half its body (strict)"},
      {"CDLMATHOLD",
       {bar(1000, 1020, 1, 1), bar(1024, 1022, 1, 1), bar(1021, 1018, 1, 1), bar(1014, 1011, 1, 1),
        bar(1017, 1027, 1, 1)},
       100, "one tick above it"},
      {"CDLMATHOLD",
       {bar(1000, 1020, 1, 1), bar(1024, 1022, 1, 1), bar(1021, 1018, 1, 1), bar(1019, 1016, 1, 1),
        bar(1017, 1025, 1, 1)},
       0, "closes on the second high"},
      {"CDLRISEFALL3METHODS",
       {bar(1000, 1020, 1, 1), bar(1018, 1016, 1, 1), bar(1015, 1013, 1, 1), bar(1012, 1010, 1, 1),
        bar(1011, 1025, 1, 1)},
       100, "rising"},
      {"CDLRISEFALL3METHODS",
       {bar(1020, 1000, 1, 1), bar(1002, 1004, 1, 1), bar(1005, 1007, 1, 1), bar(1008, 1010, 1, 1),
        bar(1009, 995, 1, 1)},
       -100, "falling: closes falling, fifth opens below the fourth close"},
      {"CDLRISEFALL3METHODS",
       {bar(1020, 1000, 1, 1), bar(1002, 1004, 1, 1), bar(1005, 1007, 1, 1), bar(1008, 1010, 1, 1),
        bar(1010, 995, 1, 1)},
       0, "fifth opens on the fourth close"},
  };
  return cases;
}

// Checks a table through the last_code helper. EXPECT_EQ lets the loop go on after a mismatch, so
// one run reports every wrong row of the table, each with its pattern and reason.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& k : cases) {
    // The background is rebuilt for each case, as bars left over from the case before would change
    // the averages. Fourteen bars also cover the ten-bar windows in full, so the first tail bar is
    // measured against the background alone.
    std::vector<Bar> bars = quiet(14);
    bars.insert(bars.end(), k.tail.begin(), k.tail.end());
    EXPECT_EQ(last_code(k.pattern, bars, k.params), k.want) << k.pattern << ": " << k.why;
  }
}

// One test per table. The stream test and the coverage test below list the four tables again, so a
// new table has to be added in all three places.
TEST(CandleRecognizers, SingleCandle) { run_cases(single_cases()); }
TEST(CandleRecognizers, TwoCandles) { run_cases(two_cases()); }
TEST(CandleRecognizers, ThreeCandles) { run_cases(three_cases()); }
TEST(CandleRecognizers, FourAndFiveCandles) { run_cases(multi_cases()); }

// The catalogue call over the bars and a stream peeked before each bar give the same bytes; the call's
// outputs are returned.
std::vector<double> call_and_stream(const char* pattern, const std::vector<Bar>& bars,
                                    const std::vector<double>& params) {
  int64_t n = static_cast<int64_t>(bars.size());
  // The input struct takes a pointer to a separate column for each price, so the bars are split
  // into four parallel arrays. These must outlive both the call and the stream loop, which point
  // into them.
  std::vector<int64_t> o, h, l, c;
  for (const Bar& b : bars) o.push_back(b.o), h.push_back(b.h), l.push_back(b.l), c.push_back(b.c);
  std::vector<double> batch(bars.size());
  // The call takes an array of output pointers. A recognizer has a single output, so the address
  // of this one pointer serves as that array.
  double* ptr = batch.data();
  IndShape shape{1, n, 1, 1};
  // Zero-initialised, so the columns that are not set below stay null.
  TaInputColumns in{};
  in.open = o.data(), in.high = h.data(), in.low = l.data(), in.close = c.data();
  int32_t id = tn_ta_find(pattern);
  int32_t np = static_cast<int32_t>(params.size());
  // Failures are recorded with EXPECT and not ASSERT, because the fatal form returns without a
  // value and does not compile in a function that returns a vector.
  EXPECT_EQ(tn_ta_call(id, &shape, &in, params.data(), np, &ptr), 0);
  TaStream* s = nullptr;
  // Created with the same id and parameters as the call, so that a difference between the two
  // results can come only from the way the bars are fed.
  EXPECT_EQ(tn_ta_stream_create(id, 1, 1, params.data(), np, &s), 0);
  // The null test skips the loop when creation failed. That failure is already recorded above, and
  // the function then still returns the call's outputs.
  for (int64_t b = 0; b < n && s != nullptr; ++b) {
    // A row is one bar: each pointer addresses a single element of the columns, so the stream is
    // handed nothing of the bars that follow.
    TaInputColumns row{};
    row.open = &o[b], row.high = &h[b], row.low = &l[b], row.close = &c[b];
    double peek = 0, out = 0;
    // The peek has to come before the update of the same bar. It must predict what the update
    // returns and leave the state as it was; a peek that changed the state would show up as a
    // wrong code on this bar or a later one.
    EXPECT_EQ(tn_ta_stream_peek(s, &row, &peek), 0);
    EXPECT_EQ(tn_ta_stream_update(s, &row, &out), 0);
    // Bits are compared because the bars before the lookback hold NaN, which is never equal to
    // itself under ==. The comparison also tells 0.0 from -0.0.
    EXPECT_EQ(bits_of(peek), bits_of(out)) << b;
    // The stream has seen only the bars up to this one while the call had the whole series, so
    // equality on every bar also shows that no code depends on later bars.
    EXPECT_EQ(bits_of(out), bits_of(batch[b])) << b;
  }
  // This function owns the stream. None of the checks above returns early, so this line is reached
  // even after a mismatch.
  tn_ta_stream_free(s);
  return batch;
}

// Repeats every table row through the public entry points, so the expected codes hold for the
// call, the stream and the peek as well as for the helper used by run_cases.
TEST(CandleRecognizers, CasesGiveTheSameCodesThroughTheCallAndAStream) {
  // Pointers avoid copying the tables into the list. They stay valid because each function returns
  // a reference to a static vector.
  for (const auto* table : {&single_cases(), &two_cases(), &three_cases(), &multi_cases()}) {
    for (const Case& k : *table) {
      // The checks inside call_and_stream report at most a bar index, so the trace is what names
      // the case when one of them fails.
      SCOPED_TRACE(std::string(k.pattern) + ": " + k.why);
      std::vector<Bar> bars = quiet(14);
      bars.insert(bars.end(), k.tail.begin(), k.tail.end());
      // A NaN would not equal the expected code, so this also requires the last bar to be at or
      // past the pattern's lookback. For a one-bar tail that is bar 14, which means fourteen bars
      // of history have to be enough.
      EXPECT_EQ(call_and_stream(k.pattern, bars, k.params).back(), static_cast<double>(k.want));
    }
  }
}

// Wide background bars (range 42) make Equal(t - 1) 2.08, so the two white bars may open two ticks apart:
// one gapping up and one gapping down over bar t - 2 is no pattern.
TEST(CandleRecognizers, GapSideBySideNeedsBothGapsOneWay) {
  // Equal is a twentieth of the mean range over five bars. At t - 1 these are four background bars
  // of range 42 and the doji of range 40: 208 / 5 / 20 = 2.08. With the usual background of range
  // 10 the opens could not differ by two ticks.
  std::vector<Bar> bars(14, Bar{1000, 1021, 979, 1002});
  bars.push_back(bar(1000, 1000, 20, 20));  // t - 2: a doji at 1000 with range 40
  bars.push_back(bar(1001, 1005, 1, 1));    // t - 1: gaps up
  // Both series share the same bars up to t - 1 and differ only in the last one, so the averages
  // at t - 1 are the same for both.
  std::vector<Bar> up = bars, mixed = bars;
  // The control case: same open and same body as the bar before, and also above the doji's body at
  // 1000. It shows that the wide background does not itself prevent the pattern.
  up.push_back(bar(1001, 1005, 1, 1));
  mixed.push_back(bar(999, 999, 1, 1));  // opens 2 below, gaps down
  EXPECT_EQ(last_code("CDLGAPSIDESIDEWHITE", up), 100);
  // The other conditions hold: the opens 1001 and 999 are 2 apart, within 2.08, the bodies 4 and 0
  // differ by less than Near, 208 / 25 = 8.32, and a close equal to the open counts as white. Only
  // the opposite gap directions can give 0 here.
  EXPECT_EQ(last_code("CDLGAPSIDESIDEWHITE", mixed), 0);
}

// Every pattern but the two Hikkake forms has a case that fires and one that does not.
TEST(CandleRecognizers, EveryPatternHasAFiringCaseAndANearMiss) {
  // Names are collected in sets, as a pattern appears in several rows and only its presence on
  // each side matters.
  std::set<std::string> fires, misses;
  for (const auto* table : {&single_cases(), &two_cases(), &three_cases(), &multi_cases()}) {
    // Both operands are the named sets themselves, so the conditional picks one by reference and
    // the insert reaches it, not a copy. Negative codes and 80 count as firing.
    for (const Case& k : *table) (k.want != 0 ? fires : misses).insert(k.pattern);
  }
  // Driven by the catalogue's own rows, so a recognizer added there without cases in the tables
  // fails here by name.
  for (const TaPatternRow& row : kTaPatternRows) {
    // A reverse search limited to position 0 is a prefix test, which matches both the plain and
    // the modified form. Their tests follow below.
    if (std::string(row.name).rfind("CDLHIKKAKE", 0) == 0) continue;
    EXPECT_TRUE(fires.count(row.name)) << row.name;
    EXPECT_TRUE(misses.count(row.name)) << row.name;
  }
}

// The Hikkake forms from bar 0: an inside bar, a break, then a close beyond the inside bar.
std::vector<Bar> hikkake_bull() {
  // Values are open, high, low, close, with no background in front. Bars 3 and 4 each have a
  // higher high and a lower low than the bar before, so they are neither inside bars nor breaks,
  // and their closes of 100 stay under the inside bar's high of 108. The pattern of bar 2 is
  // therefore still pending after them.
  return {{100, 110, 90, 100},  // 0
          {100, 108, 92, 100},  // 1: inside bar 0
          {100, 105, 85, 95},   // 2: lower high and lower low: +100
          {95, 106, 84, 100},   // 3: higher highs from here on, so no new pattern forms
          {100, 107, 83, 100}};
}

// Moves the confirming close from one to four bars after the pattern on bar 2. The first three
// positions must confirm and the fourth comes too late.
TEST(CandleHikkake, PatternThenConfirmationOnTheNextThreeBars) {
  for (int64_t wait = 1; wait <= 4; ++wait) {
    std::vector<Bar> bars = hikkake_bull();
    // Keeps bars 0 to 2 and leaves wait - 1 places for filler bars. For a wait of 1 the size is 3
    // and there is no filler; for 4 it is 6, one more than the series has, and the loop below
    // fills bars 3 to 5.
    bars.resize(2 + static_cast<size_t>(wait));
    // The filler has rising highs from 108 on and a constant low of 84, so no bar lies inside the
    // one before and none has both a lower high and a lower low. A new pattern here would replace
    // the one under test. The close of 100 confirms nothing.
    for (int64_t i = 3; i < 2 + wait; ++i) bars[i] = {100, 105 + i, 84, 100};
    bars.push_back({100, 115, 84, 109});  // closes above the inside bar's high 108
    bars.push_back({100, 116, 84, 110});  // would confirm again
    std::vector<int32_t> got = run_pattern("CDLHIKKAKE", bars);
    SCOPED_TRACE(wait);
    EXPECT_EQ(got[2], 100);
    int64_t at = 2 + wait;
    // The confirming bar is at 2 + wait, so bars 3, 4 and 5 give 200 and bar 6 gives 0.
    EXPECT_EQ(got[at], wait <= 3 ? 200 : 0);
    // For a wait of 1 or 2 this bar is still within three bars of the pattern and closes at 110,
    // above 108. A 0 therefore shows that the first confirmation has cleared the pending pattern.
    EXPECT_EQ(got[at + 1], 0) << "confirmed at most once";
  }
  // Bearish: a break upwards, then a close below the inside bar's low 92.
  std::vector<Bar> bear = {{100, 110, 90, 100}, {100, 108, 92, 100}, {100, 112, 95, 105},
                           {100, 111, 94, 100}, {100, 110, 88, 91}};
  std::vector<int32_t> got = run_pattern("CDLHIKKAKE", bear);
  EXPECT_EQ(got[2], -100);
  // Bar 3 closes at 100, not below 92, so the pattern stays pending until bar 4 closes at 91. The
  // confirmation keeps the sign of the pattern.
  EXPECT_EQ(got[4], -200);
  // Bars 0 and 1 give 0 whatever the prices.
  EXPECT_EQ(got[0], 0);
  // The earliest pattern needs an inside bar and the bar before it, so it can complete on bar 2 at
  // the soonest.
  EXPECT_EQ(got[1], 0);
}

// Only one pattern is pending at a time. The two series check that a newer one takes over its
// reference price, and that forming a pattern comes before confirming one on the same bar.
TEST(CandleHikkake, ANewPatternReplacesThePendingOne) {
  std::vector<Bar> bars = {{100, 110, 90, 100}, {100, 108, 92, 100}, {100, 105, 85, 95},
                           {95, 104, 88, 95},   // inside bar 2; no confirmation (95 <= 108)
                           {95, 103, 86, 95},   // new bullish pattern against inside bar 3 (high 104)
                           {95, 107, 86, 106}};  // above 104 but below 108: confirms the new one only
  std::vector<int32_t> got = run_pattern("CDLHIKKAKE", bars);
  EXPECT_EQ(got[2], 100);
  EXPECT_EQ(got[4], 100);
  // Bar 5 is the third bar after the first pattern, so that one would still be in time, but the
  // close of 106 does not pass its level of 108. The 200 can come only from the newer level, the
  // high of 104 on bar 3.
  EXPECT_EQ(got[5], 200);
  // A bar that completes a new pattern and would also confirm the pending one reports the new pattern.
  std::vector<Bar> both = {{100, 110, 90, 100}, {100, 108, 92, 100}, {100, 112, 95, 105},  // -100
                           {100, 110, 97, 100},  // inside bar 2
                           {100, 108, 80, 85}};  // breaks down (+100) and closes below 92
  got = run_pattern("CDLHIKKAKE", both);
  EXPECT_EQ(got[2], -100);
  // The close of 85 is below 92, the low that the pending bearish pattern waits for, so confirming
  // first would give -200 here.
  EXPECT_EQ(got[4], 100);
  // A peek on every bar leaves the pending pattern of the live stream alone.
  std::vector<double> streamed = call_and_stream("CDLHIKKAKE", bars, {});
  // The peek on bar 5 already sees the confirmation. Had it used up the pending pattern, the
  // update after it would have returned 0 instead of 200.
  EXPECT_EQ(streamed[5], 200.0);
}

// Checks that the call recognizes patterns on bars whose own output is hidden, since a
// confirmation can depend on one of them.
TEST(CandleHikkake, PatternBeforeTheLookbackConfirmedAtIt) {
  // Completed on bar 2, confirmed on bar 5 = the lookback: the call shows NaN before and 200 at bar 5.
  std::vector<Bar> bars = hikkake_bull();
  // This becomes bar 5, the third and last bar on which the pattern of bar 2 can be confirmed. Its
  // close of 109 is above 108.
  bars.push_back({100, 115, 84, 109});
  std::vector<int64_t> o, h, l, c;
  for (const Bar& b : bars) o.push_back(b.o), h.push_back(b.h), l.push_back(b.l), c.push_back(b.c);
  std::vector<double> out(bars.size());
  double* ptr = out.data();
  IndShape shape{1, static_cast<int64_t>(bars.size()), 1, 1};
  TaInputColumns in{};
  in.open = o.data(), in.high = h.data(), in.low = l.data(), in.close = c.data();
  // A fatal check is possible in a test body, and it keeps the outputs from being read after a
  // failed call. No parameters are given, so the pointer is null and the count 0.
  ASSERT_EQ(tn_ta_call(tn_ta_find("CDLHIKKAKE"), &shape, &in, nullptr, 0, &ptr), 0);
  // The +100 of bar 2 is among the hidden values: the caller sees NaN there although the pattern
  // was found.
  for (int b = 0; b < 5; ++b) EXPECT_TRUE(std::isnan(out[b])) << b;
  // A scan that began only at the first visible bar would know of no pending pattern and give 0
  // here.
  EXPECT_EQ(out[5], 200.0);
}

// The modified form: two nested inside bars, the first closing near its low, then a break.
std::vector<Bar> hikkake_mod_series(int64_t start) {
  // The mother bar sits at index start, so the pattern completes on bar start + 3 and is confirmed
  // on bar start + 4. The parameter slides the same shape along the series.
  std::vector<Bar> bars;
  // Highs rise by one and lows stay at 95, so no lead-in bar is inside its predecessor or breaks
  // it in both high and low. The lead-in forms no pattern of its own.
  for (int64_t i = 0; i < start; ++i) bars.push_back({100, 105 + i, 95, 100});
  bars.push_back({100, 130, 70, 100});  // the mother bar
  bars.push_back({100, 115, 85, 86});   // inside, closing 1 above its low
  bars.push_back({100, 112, 88, 100});  // inside again
  bars.push_back({100, 110, 87, 100});  // lower high and lower low
  bars.push_back({100, 114, 87, 113});  // closes above the last inside high 112
  return bars;
}

// The same shape is placed one bar apart, completing once on bar 6 and once on bar 7, to fix the
// first bar on which the modified form may start a pattern.
TEST(CandleHikkake, ModifiedFormLooksForPatternsFromBarSeven) {
  std::vector<int32_t> early = run_pattern("CDLHIKKAKEMOD", hikkake_mod_series(3));
  EXPECT_EQ(early[6], 0) << "a pattern completing on bar 6 is not looked for";
  // This bar closes at 113, above the inside high of 112. A pattern silently remembered on bar 6
  // would give 200 here, so the 0 shows that it was neither reported nor kept.
  EXPECT_EQ(early[7], 0) << "nothing pending to confirm";
  std::vector<int32_t> got = run_pattern("CDLHIKKAKEMOD", hikkake_mod_series(4));
  EXPECT_EQ(got[7], 100);
  // The close of 113 on bar 8 passes 112 on the first bar after the pattern, so it is confirmed at
  // once.
  EXPECT_EQ(got[8], 200);
  // The first inside bar closing far from its low: no pattern.
  std::vector<Bar> far = hikkake_mod_series(4);
  // With a start of 4 this is the first inside bar. Only its close moves, from 86 to 100, while
  // its high of 115 and low of 85 stay, so the nesting and the break are unchanged. The close is
  // now 15 above the low; a fifth of the mean range of the five bars before it, 106 / 25 = 4.24,
  // is far less.
  far[5].c = 100;
  EXPECT_EQ(run_pattern("CDLHIKKAKEMOD", far)[7], 0);
  // The plain form sees the last two bars' inside bar on the same series.
  EXPECT_EQ(run_pattern("CDLHIKKAKE", hikkake_mod_series(4))[7], 100);
}

}  // namespace
