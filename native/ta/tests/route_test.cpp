// Routing decisions with injected targets that log their calls: the rows of the routing table, their
// conditions and argument mappings, the fallback rules, the CORREL fix-up, and the call-level conditions
// (scale, recording, warm-up mask, a target's failure).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "frame.h"
#include "recording.h"
#include "route.h"
#include "tarnwick.h"
#include "test_defs.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

// Swaps the routing targets for lambdas that record their name and arguments in the global g_log,
// so a test sees which target a call chose and how its parameters were mapped, without running an
// indicator. The fixture registers the table before each test and clears it afterwards. Most tests
// go through decide(), which parses the parameters, resets the log, calls ta_route_exact and
// renders the result as text. The log is shared by all targets, so it must be reset before a call
// whose absence from it matters.
struct Log {
  std::string target;
  std::vector<int64_t> ints;
  std::vector<double> reals;
  const void* ptrs[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t answer = 0;
  bool nan_correl = false;
};
Log g_log;
// Kept outside Log so that it survives the reset in decide(), which copies it into the fresh log's
// answer.
int32_t g_answer = 0;  // what every logging target answers

// Touches only the target and the integers, so a lambda can still return g_log.answer afterwards.
void note(const char* t, std::initializer_list<int64_t> ints) {
  g_log.target = t;
  g_log.ints = ints;
}

// The lambdas capture nothing, which lets them convert to plain function pointers; that is why
// they report through a global.
TaRouteTargets logging_targets() {
  TaRouteTargets t{};
  t.sma = [](const IndShape*, const int64_t* x, int32_t w, double*) { note("sma", {w}); g_log.ptrs[0] = x; return g_log.answer; };
  t.ema = [](const IndShape*, const int64_t*, int32_t w, double*) { note("ema", {w}); return g_log.answer; };
  t.wma = [](const IndShape*, const int64_t*, int32_t w, double*) { note("wma", {w}); return g_log.answer; };
  t.rsi = [](const IndShape*, const int64_t*, int32_t w, double*) { note("rsi", {w}); return g_log.answer; };
  t.atr = [](const IndShape*, const int64_t*, const int64_t*, const int64_t*, int32_t w, double*) {
    note("atr", {w});
    return g_log.answer;
  };
  t.adx = [](const IndShape*, const int64_t*, const int64_t*, const int64_t*, int32_t w, double* a, double* p, double* m) {
    // ADX, PLUS_DI and MINUS_DI share this target and differ in which output pointer is set, so
    // the pointers are logged as 0 or 1: "adx 14 0 1 0" is PLUS_DI.
    note("adx", {w, a != nullptr, p != nullptr, m != nullptr});
    return g_log.answer;
  };
  t.macd = [](const IndShape*, const int64_t*, int32_t f, int32_t s, int32_t g, double*, double*, double*) {
    note("macd", {f, s, g});
    return g_log.answer;
  };
  t.rolling_var = [](const IndShape*, const int64_t*, int32_t w, int32_t ddof, double* mean, double* var, double* sd) {
    // VAR and STDDEV are told apart the same way: the last three flags stand for mean, variance
    // and deviation.
    note("rolling_var", {w, ddof, mean != nullptr, var != nullptr, sd != nullptr});
    return g_log.answer;
  };
  t.obv = [](const IndShape*, const int64_t*, const int64_t*, double*) { note("obv", {}); return g_log.answer; };
  t.twap = [](const IndShape*, const int64_t*, const int32_t*, double*) { note("twap", {}); return g_log.answer; };
  t.stoch = [](const IndShape*, const int64_t*, const int64_t*, const int64_t*, int32_t a, int32_t b, int32_t c, double*,
               double*) {
    note("stoch", {a, b, c});
    return g_log.answer;
  };
  t.correl = [](const IndShape* sh, const int64_t*, const int64_t*, int32_t shared, int32_t w, double* o, double*) {
    note("correl", {shared, w});
    // Fills every cell with NaN, so the zeros seen in CorrelFixUpTurnsNansIntoZeros can only come
    // from the router.
    for (int64_t i = 0; i < sh->nsym * sh->nbar; ++i) o[i] = std::nan("");
    return g_log.answer;
  };
  t.route = [](int32_t kind, int64_t, int64_t, int64_t, int32_t, const int64_t*, const int64_t*, const int64_t*,
               const int32_t ip[4], const double dp[4], double* const*, int64_t window) {
    note("route", {kind, ip[0], ip[1], ip[2], ip[3], window});
    // The doubles are kept apart because decide() prints integers only; tests read them from
    // g_log.reals after the call.
    g_log.reals = {dp[0], dp[1], dp[2], dp[3]};
    return g_log.answer;
  };
  return t;
}

// Two symbols of ten bars at scale 100, each column one constant, since the logging targets never
// look at the values. The pointers in `in` refer to this object's own vectors, so a copy would
// still point at the original; pass it by reference.
struct Panel {
  std::vector<int64_t> open, high, low, close, volume;
  IndShape shape{2, 10, 100, 1};
  TaBoundColumns in{};
  explicit Panel(int64_t big = 1000) : open(20, 5), high(20, big), low(20, 3), close(20, 4), volume(20, 10) {
    in.open = open.data();
    in.high = high.data();
    in.low = low.data();
    in.close = close.data();
    in.volume = volume.data();
    in.x0 = close.data();
    in.x1 = low.data();
  }
};

// The name must exist in the catalogue, because the id found is used as an index unchecked.
const TaFunctionDef* def_of(const char* name) { return &ta_catalogue()->entries[tn_ta_find(name)]; }

// "-" when not routed, else the target and its integer arguments.
std::string decide(const char* name, std::vector<double> params, Panel& p) {
  const TaFunctionDef* d = def_of(name);
  TaParams tp;
  EXPECT_EQ(ta_parse_params(d, params.data(), static_cast<int32_t>(params.size()), &tp), 0) << tn_last_error();
  // Four outputs of 20 cells, matching the 2 x 10 panel; a larger shape needs more room here, as
  // the correl target writes nsym * nbar cells.
  std::vector<double> o(20 * 4);
  double* outs[4] = {o.data(), o.data() + 20, o.data() + 40, o.data() + 60};
  g_log = Log{};
  g_log.answer = g_answer;
  int32_t rc = ta_route_exact(d, &tp, &p.shape, &p.in, outs);
  // Only -1 means not routed. The log may still name a target that was called and refused, which
  // FallbackRules relies on.
  if (rc == -1) return "-";
  std::string s = g_log.target;
  for (int64_t v : g_log.ints) s += " " + std::to_string(v);
  return s;
}

// The table is a member because the router keeps using it after registration: CallLevelConditions
// replaces targets_.sma later and expects the new lambda to be called. TearDown unregisters it
// before it is destroyed.
class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    targets_ = logging_targets();
    set_route_targets(&targets_);
  }
  void TearDown() override { set_route_targets(nullptr); }
  TaRouteTargets targets_;
};

TEST_F(Routing, TableRowsAndConditions) {
  Panel p;
  struct Case {
    const char* fn;
    std::vector<double> params;
    const char* want;
  };
  // The rows pair a routed call with near misses. STDDEV routes at a multiplier of exactly 1, and
  // even the next double above 1 is declined, while VAR routes with its second parameter at 3.
  // STOCH passes on 5, 3 and 3 and drops its two zero type parameters; a 1 in the first of them
  // stops the routing.
  const Case cases[] = {
      {"SMA", {20}, "sma 20"},
      {"EMA", {20}, "ema 20"},
      {"WMA", {7}, "wma 7"},
      {"RSI", {14}, "rsi 14"},
      {"ATR", {14}, "atr 14"},
      {"ADX", {14}, "adx 14 1 0 0"},
      {"PLUS_DI", {14}, "adx 14 0 1 0"},
      {"MINUS_DI", {14}, "adx 14 0 0 1"},
      {"PLUS_DI", {1}, "-"},
      {"MACD", {12, 26, 9}, "macd 12 26 9"},
      {"VAR", {5, 3}, "rolling_var 5 0 0 1 0"},
      {"STDDEV", {5, 1}, "rolling_var 5 0 0 0 1"},
      {"STDDEV", {5, 2}, "-"},
      {"STDDEV", {5, -1}, "-"},
      {"STDDEV", {5, 1.0000000000000002}, "-"},
      {"OBV", {}, "obv"},
      {"TWAP", {}, "twap"},
      {"STOCH", {5, 3, 0, 3, 0}, "stoch 5 3 3"},
      {"STOCH", {5, 3, 1, 3, 0}, "-"},
      {"CORREL", {30}, "correl 0 30"},
      {"DEMA", {10}, "route 40 10 0 0 0 0"},
      {"TEMA", {10}, "route 41 10 0 0 0 0"},
      {"T3", {5, 0.7}, "route 42 5 0 0 0 0"},
      {"TRIX", {30}, "route 43 30 0 0 0 0"},
      {"CMO", {14}, "route 44 14 0 0 0 14"},
      {"RMA", {14}, "route 53 14 0 0 0 0"},
      {"NATR", {14}, "route 45 14 0 0 0 30"},
      {"PLUS_DM", {14}, "route 46 14 0 0 0 0"},
      {"MINUS_DM", {14}, "route 47 14 0 0 0 0"},
      {"DX", {14}, "route 48 14 0 0 0 30"},
      {"ADXR", {14}, "route 49 14 0 0 0 30"},
      {"APO", {12, 26, 1}, "route 50 12 26 0 0 0"},
      {"APO", {12, 26, 0}, "-"},
      {"PPO", {12, 26, 1}, "route 51 12 26 0 0 0"},
      {"MACDFIX", {9}, "route 52 9 0 0 0 0"},
      {"MACDEXT", {12, 1, 26, 1, 9, 1}, "route 54 12 26 9 0 0"},
      {"MACDEXT", {12, 0, 26, 1, 9, 1}, "-"},
      {"KC", {20, 10, 2}, "route 55 20 10 0 0 0"},
      {"HMA", {10}, "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(decide(c.fn, c.params, p), c.want) << c.fn;
  // MA by type at T 1 and 2.
  const char* ma2[16] = {"sma 2", "ema 2", "wma 2", "route 40 2 0 0 0 0", "route 41 2 0 0 0 0", "-", "-", "-",
                         "route 42 2 0 0 0 0", "-", "-", "sma 2", "-", "route 53 2 0 0 0 0", "-", "-"};
  // Period 1 must be declined for each of the 16 types, including those that route at period 2.
  for (int t = 0; t < 16; ++t) {
    EXPECT_EQ(decide("MA", {2, static_cast<double>(t)}, p), ma2[t]) << t;
    EXPECT_EQ(decide("MA", {1, static_cast<double>(t)}, p), "-") << t;
  }
  // Called only to fill g_log.reals. A fractional multiplier travels as numerator and denominator:
  // 0.7 arrives as 7 and 10, 2.5 as 25 and 10. MA type 8 is given no multiplier here and still
  // passes 7 and 10.
  decide("MA", {10, 8}, p);
  EXPECT_EQ(g_log.reals, (std::vector<double>{7, 10, 0, 0}));
  decide("T3", {5, 0.7}, p);
  EXPECT_EQ(g_log.reals, (std::vector<double>{7, 10, 0, 0}));
  decide("KC", {20, 10, 2.5}, p);
  EXPECT_EQ(g_log.reals, (std::vector<double>{25, 10, 0, 0}));
  // A shared x1 never routes CORREL.
  p.in.x1_shared = 1;
  EXPECT_EQ(decide("CORREL", {30}, p), "-");
}

TEST_F(Routing, FallbackRules) {
  Panel p;
  // 65536 is the longest period that routes. The panel has just ten bars, so a period beyond the
  // series does not by itself prevent routing.
  EXPECT_EQ(decide("SMA", {65536}, p), "sma 65536");
  EXPECT_EQ(decide("SMA", {65537}, p), "-");
  // A target that refuses (the exact engine does past its tick and recurrence bounds) leaves the call to the
  // catalogue; the bounds themselves are the engine's (routed_identity_test.cpp).
  g_answer = -2;
  EXPECT_EQ(decide("EMA", {20}, p), "-");
  // Shows that the target was reached and refused, rather than never being called.
  EXPECT_EQ(g_log.target, "ema");
  g_answer = 0;
  // A multiplier whose mantissa may not convert exactly.
  EXPECT_EQ(decide("T3", {5, 0.12345678901234568}, p), "-");
  // The digits 12345678901234 stay below 2^53, about 9.007e15; the 17 digits of the declined value
  // exceed it.
  EXPECT_EQ(decide("T3", {5, 0.12345678901234}, p), "route 42 5 0 0 0 0");
  // One symbol of TRIX, NATR, PLUS_DM, MINUS_DM, RMA or KC stays with the catalogue, which is faster there.
  Panel one;
  one.shape.nsym = 1;
  // Each name is also tried on the two-symbol panel with the same parameter, so the symbol count
  // alone explains the refusal.
  for (const char* name : {"TRIX", "NATR", "PLUS_DM", "MINUS_DM", "RMA", "KC"}) {
    EXPECT_EQ(decide(name, {14}, one), "-") << name;
    EXPECT_NE(decide(name, {14}, p), "-") << name;
  }
  EXPECT_EQ(decide("DEMA", {14}, one), "route 40 14 0 0 0 0");
  // Without a registered target nothing routes.
  set_route_targets(nullptr);
  EXPECT_EQ(decide("SMA", {5}, p), "-");
}

// Calls ta_route_exact directly because it needs the output cells, which decide() discards. With
// period 4, bars 0 to 2 of each symbol must stay NaN and bars 3 to 9 must become zero.
TEST_F(Routing, CorrelFixUpTurnsNansIntoZeros) {
  Panel p;
  const TaFunctionDef* d = def_of("CORREL");
  TaParams tp;
  double params[1] = {4};
  ASSERT_EQ(ta_parse_params(d, params, 1, &tp), 0);
  std::vector<double> o(20);
  double* outs[1] = {o.data()};
  ASSERT_EQ(ta_route_exact(d, &tp, &p.shape, &p.in, outs), 0);
  for (int64_t s = 0; s < 2; ++s) {
    for (int64_t b = 0; b < 10; ++b) {
      if (b < 3) {
        EXPECT_TRUE(std::isnan(o[s * 10 + b]));
      } else {
        // Comparing bits also rejects -0.0, which a plain comparison with 0 would accept.
        EXPECT_EQ(std::bit_cast<uint64_t>(o[s * 10 + b]), 0u);
      }
    }
  }
}

// A test definition under SMA's name runs through the whole call.
TEST_F(Routing, CallLevelConditions) {
  // The definition's own routine gives a window sum over the scale, here 250 * 5 / scale, while
  // the target writes 1.0, so the output values show which of the two answered.
  TaFunctionDef d = sum_def(SumVariant::kFull);
  d.name = "SMA";
  d.inputs = kInClose | kInX0;
  d.nparams = 1;
  std::vector<int64_t> close(30, 250);
  std::vector<double> o(30, 1.0);
  TaInputColumns in{};
  in.close = close.data();
  double* outs[2] = {o.data(), nullptr};
  double params[1] = {5};
  IndShape shape{3, 10, int64_t{1} << 31, 1};
  // The target writes 1.0 everywhere; the warm-up mask applies after a routed success.
  targets_.sma = [](const IndShape* s, const int64_t*, int32_t w, double* out) {
    note("sma", {w});
    for (int64_t i = 0; i < s->nsym * s->nbar; ++i) out[i] = 1.0;
    return 0;
  };
  g_log = Log{};
  ASSERT_EQ(ta_call_def(&d, "scalar", &shape, &in, params, 1, outs), 0);
  EXPECT_EQ(g_log.target, "sma");
  for (int64_t s = 0; s < 3; ++s) {
    // Period 5 leaves 5 - 1 = 4 warm-up bars per symbol, masked although the target wrote 1.0
    // there.
    for (int64_t b = 0; b < 10; ++b) EXPECT_EQ(std::isnan(o[s * 10 + b]), b < 4) << b;
  }
  g_log = Log{};
  // One above 2^31, the largest scale routed here: the log stays empty and the catalogue's value
  // appears.
  shape.scale = (int64_t{1} << 31) + 1;
  ASSERT_EQ(ta_call_def(&d, "scalar", &shape, &in, params, 1, outs), 0);
  EXPECT_EQ(g_log.target, "");
  EXPECT_EQ(o[29], 250.0 * 5 / shape.scale);
  shape.scale = 100;
  // A call made while a recording is active must not route. Taking the recording ends it, which
  // the later calls need in order to reach the target again.
  tn::recording_start();
  ASSERT_EQ(ta_call_def(&d, "scalar", &shape, &in, params, 1, outs), 0);
  tn::recording_take();
  EXPECT_EQ(g_log.target, "");
  // A target's failure reaches the caller unchanged; a refusal hands the call to the catalogue's routine,
  // which writes every output again.
  targets_.sma = [](const IndShape*, const int64_t*, int32_t, double*) {
    return tn::set_last_error(TN_ERR_NO_MEMORY, "ta: out of memory");
  };
  EXPECT_EQ(ta_call_def(&d, "scalar", &shape, &in, params, 1, outs), -4);
  EXPECT_STREQ(tn_last_error(), "ta: out of memory");
  targets_.sma = [](const IndShape* s, const int64_t*, int32_t, double* out) {
    // Writes -7 before refusing, to prove that nothing of a refused target's output survives. The
    // refusal's message must vanish too, since the call as a whole succeeds.
    for (int64_t i = 0; i < s->nsym * s->nbar; ++i) out[i] = -7.0;
    return tn::set_last_error(TN_ERR_BAD_ARG, "ind_sma: |ticks| must be below 2^46");
  };
  ASSERT_EQ(ta_call_def(&d, "scalar", &shape, &in, params, 1, outs), 0);
  EXPECT_STREQ(tn_last_error(), "");
  EXPECT_EQ(o[29], 250.0 * 5 / shape.scale);
  EXPECT_TRUE(std::isnan(o[0]));
}

TEST(RoutingSwitch, ReadsTheLeadingNumber) {
  EXPECT_FALSE(ta_routes_off_text(nullptr));
  for (const char* on : {"0", "abc", "-0", "", "  0x1", "+0"}) EXPECT_FALSE(ta_routes_off_text(on)) << on;
  // The whole digit run counts, however long: 22 zeros followed by a 1 is still nonzero, and so is
  // a negative number.
  for (const char* off : {"1", "7", " 2x", "4294967296", "-3", "00000000000000000000001"}) {
    EXPECT_TRUE(ta_routes_off_text(off)) << off;
  }
}

}  // namespace
