// Routed identity of the momentum, volume and statistics functions that have a twin in the exact-indicator
// engine: with the shared library's targets registered, routing on and routing off (every target removed)
// give the same bytes over short and very long periods, small ticks, ticks near 2^46 − 1 and ticks near
// the recurrence bound, at several scales; OBV over a volume total beyond 2^63. A function whose target is
// not registered runs its catalogue routine either way and is named in the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "panels.h"
#include "routes_off_child.h"
#include "ta/route.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

std::vector<std::vector<double>> call(const char* name, const TaPanel& p, int64_t scale,
                                      const std::vector<double>& params, bool with_session = true) {
  int32_t id = tn_ta_find(name);
  TaInfoRecord info;
  EXPECT_EQ(tn_ta_info(id, &info), 0);
  std::vector<std::vector<double>> out(info.noutputs, std::vector<double>(p.nsym * p.nbar));
  std::vector<double*> ptr;
  for (auto& o : out) ptr.push_back(o.data());
  IndShape shape{p.nsym, p.nbar, scale, 0};
  TaInputColumns in = p.columns();
  if (!with_session) in.session = nullptr;
  EXPECT_EQ(tn_ta_call(id, &shape, &in, params.data(), int32_t(params.size()), ptr.data()), 0)
      << tn_last_error();
  return out;
}

// The registered targets behind a table that counts the calls reaching them, so that the test knows the
// routed bytes came from the exact engine.
const TaRouteTargets* g_real = nullptr;
int64_t g_calls = 0;
template <auto M, class F>
struct Counted;
template <auto M, class R, class... A>
struct Counted<M, R (*)(A...)> {
  static R call(A... a) {
    ++g_calls;
    return (g_real->*M)(a...);
  }
};
#define TN_COUNTED(field) Counted<&TaRouteTargets::field, decltype(TaRouteTargets::field)>::call
const TaRouteTargets* counting_targets() {
  static TaRouteTargets t;
  g_real = ta_route_targets();
  t = *g_real;
  if (t.rsi) t.rsi = TN_COUNTED(rsi);
  if (t.atr) t.atr = TN_COUNTED(atr);
  if (t.adx) t.adx = TN_COUNTED(adx);
  if (t.macd) t.macd = TN_COUNTED(macd);
  if (t.rolling_var) t.rolling_var = TN_COUNTED(rolling_var);
  if (t.obv) t.obv = TN_COUNTED(obv);
  if (t.twap) t.twap = TN_COUNTED(twap);
  if (t.stoch) t.stoch = TN_COUNTED(stoch);
  if (t.correl) t.correl = TN_COUNTED(correl);
  if (t.route) t.route = TN_COUNTED(route);
  return &t;
}
#undef TN_COUNTED

// The name of the target a function routes to ("route" for the route kinds), and whether it is registered.
bool registered(const std::string& target) {
  const TaRouteTargets& t = *ta_route_targets();
  if (target == "rsi") return t.rsi != nullptr;
  if (target == "atr") return t.atr != nullptr;
  if (target == "adx") return t.adx != nullptr;
  if (target == "macd") return t.macd != nullptr;
  if (target == "var") return t.rolling_var != nullptr;
  if (target == "obv") return t.obv != nullptr;
  if (target == "twap") return t.twap != nullptr;
  if (target == "stoch") return t.stoch != nullptr;
  if (target == "correl") return t.correl != nullptr;
  return t.route != nullptr;
}

struct Row {
  const char* name;
  const char* target;
  std::vector<double> after;  // parameters after the period (none: the function has no period)
  bool period = true;
  int32_t max_period = 100000;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"RSI", "rsi", {}},
      {"CMO", "route", {}},
      {"TRIX", "route", {}, true, 33333},
      {"MACD", "macd", {}},
      {"MACDFIX", "route", {}},
      {"MACDEXT", "route", {}},
      {"APO", "route", {}},
      {"PPO", "route", {}},
      {"ADX", "adx", {}, true, 50000},
      {"ADXR", "route", {}, true, 33333},
      {"DX", "route", {}},
      {"PLUS_DI", "adx", {}},
      {"MINUS_DI", "adx", {}},
      {"PLUS_DM", "route", {}},
      {"MINUS_DM", "route", {}},
      {"ATR", "atr", {}},
      {"NATR", "route", {}},
      {"OBV", "obv", {}, false},
      {"TWAP", "twap", {}, false},
      {"VAR", "var", {1}},
      {"STDDEV", "var", {1}},
      {"STOCH", "stoch", {}},
      {"CORREL", "correl", {}},
  };
  return r;
}

// The full parameter list of a row at period t.
std::vector<double> params_of(const Row& row, int64_t t) {
  std::string n = row.name;
  if (!row.period) return {};
  double p = double(t);
  if (n == "MACD") return {p, p + 3, 9};
  if (n == "MACDFIX") return {p};
  if (n == "MACDEXT") return {p, 1, p + 3, 1, 9, 1};
  if (n == "APO" || n == "PPO") return {p, p + 3, 1};
  if (n == "STOCH") return {p, 3, 0, 3, 0};
  std::vector<double> out = {p};
  out.insert(out.end(), row.after.begin(), row.after.end());
  return out;
}

// The panel's prices moved to ticks of about `base` (CORREL also gets a flat stretch of x0 and x1).
TaPanel panel_of(const Row& row, int64_t nsym, int64_t nbar, int64_t base, uint64_t seed) {
  TaPanel p = make_panel(nsym, nbar, seed, base);
  if (std::string(row.name) == "CORREL") {
    for (int64_t i = 0; i < std::min<int64_t>(nbar, 40); ++i) p.close[i] = base, p.x1[i] = base;
  }
  return p;
}

TEST(TaMomentumRoutedIdentity, RoutingOnAndOffGiveTheSameBytes) {
  ASSERT_NE(ta_route_targets()->route, nullptr) << "the route kinds are not registered";
  static const TaRouteTargets none{};
  const TaRouteTargets* counting = counting_targets();
  for (const Row& row : rows()) {
    if (!registered(row.target)) {
      std::printf("route target %s not registered: %s runs its catalogue routine\n", row.target, row.name);
      continue;
    }
    for (int64_t t : {1, 2, 14, 1000, 65536, 70000}) {
      if (!row.period && t != 14) continue;
      if (t > row.max_period) continue;
      bool long_period = t > 1000;
      // Small ticks, ticks near 2^46 − 1, and ticks near the recurrence bound of a window of t bars.
      const int64_t near_limit = (int64_t{1} << 46) - (int64_t{1} << 43);
      std::vector<int64_t> bases = {1000, near_limit};
      int64_t bound = int64_t((0x1p53 / double(2 * t + 2)) * 0.98);
      if (t >= 14 && bound < near_limit) bases.push_back(bound);
      for (int64_t base : bases) {
        if (long_period && base != 1000) continue;
        int64_t nsym = long_period ? 1 : 3, nbar = long_period ? 3 * t + 60 : 400;
        TaPanel p = panel_of(row, nsym, nbar, base, 0x90e + t + base);
        for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 31}) {
          if (long_period && scale != 100) continue;
          std::vector<double> params = params_of(row, t);
          int32_t lb = 0;
          if (tn_ta_lookback(tn_ta_find(row.name), params.data(), int32_t(params.size()), &lb) != 0) continue;
          SCOPED_TRACE(std::string(row.name) + " period " + std::to_string(t) + " base " +
                       std::to_string(base) + " scale " + std::to_string(scale));
          for (bool session : {true, false}) {
            if (!session && std::string(row.name) != "TWAP") continue;
            set_route_targets(counting);
            int64_t before = g_calls;
            auto on = call(row.name, p, scale, params, session);
            bool routed = g_calls > before;
            set_route_targets(&none);
            auto off = call(row.name, p, scale, params, session);
            set_route_targets(nullptr);
            // Small ticks at moderate periods are always within the exact engine's bounds.
            if (base == 1000 && t >= 2 && t <= 1000) {
              EXPECT_TRUE(routed) << "not routed";
            }
            for (size_t k = 0; k < on.size(); ++k) {
              ASSERT_EQ(std::memcmp(on[k].data(), off[k].data(), on[k].size() * 8), 0) << "output " << k;
            }
          }
        }
      }
    }
  }
}

// OBV over 140,000 bars of volume 2^46 − 1 on a rising close: the total passes 2^63.
TEST(TaMomentumRoutedIdentity, ObvBeyondTwoToTheSixtyThree) {
  if (!registered("obv")) GTEST_SKIP() << "route target obv not registered";
  TaPanel p = make_panel(1, 140000, 0x0b7);
  for (int64_t i = 0; i < p.nbar; ++i) p.close[i] = 1000 + i, p.volume[i] = (int64_t{1} << 46) - 1;
  static const TaRouteTargets none{};
  set_route_targets(counting_targets());
  int64_t before = g_calls;
  auto on = call("OBV", p, 100, {});
  EXPECT_GT(g_calls, before) << "not routed";
  set_route_targets(&none);
  auto off = call("OBV", p, 100, {});
  set_route_targets(nullptr);
  ASSERT_EQ(std::memcmp(on[0].data(), off[0].data(), on[0].size() * 8), 0);
  EXPECT_GT(on[0].back(), 0x1p63 / 100);
}

// Every routed row at periods 2 and 14 over three symbols, small ticks and ticks near 2^46 − 1, scale 100,
// in a fixed order so that two processes compute the same sequence.
std::vector<double> routed_rows_outputs() {
  std::vector<double> all;
  const int64_t near_limit = (int64_t{1} << 46) - (int64_t{1} << 43);
  for (const Row& row : rows()) {
    for (int64_t t : {2, 14}) {
      if (!row.period && t != 14) continue;
      for (int64_t base : {int64_t{1000}, near_limit}) {
        TaPanel p = panel_of(row, 3, 400, base, 0x5c1 + t + base);
        std::vector<double> params = params_of(row, t);
        int32_t lb = 0;
        if (tn_ta_lookback(tn_ta_find(row.name), params.data(), int32_t(params.size()), &lb) != 0) continue;
        for (bool session : {true, false}) {
          if (!session && std::string(row.name) != "TWAP") continue;
          for (auto& out : call(row.name, p, 100, params, session))
            all.insert(all.end(), out.begin(), out.end());
        }
      }
    }
  }
  return all;
}

// Run only as the child of the test below, with TN_TA_NO_ROUTES=1 in its environment.
TEST(TaMomentumRoutedIdentity, DISABLED_ChildWritesItsOutputsWithRoutingOff) {
  write_for_parent(routed_rows_outputs());
}

// Routing switched off through the environment gives the bytes of this process, where the rows are routed.
TEST(TaMomentumRoutedIdentity, AChildWithRoutingSwitchedOffGivesTheSameBytes) {
  if (ta_routes_disabled()) GTEST_SKIP() << "TN_TA_NO_ROUTES is set here: nothing routed to compare with";
  set_route_targets(counting_targets());
  int64_t before = g_calls;
  std::vector<double> want = routed_rows_outputs();
  set_route_targets(nullptr);
  EXPECT_GT(g_calls, before) << "nothing was routed in the parent";
  std::vector<double> got;
  ASSERT_NO_FATAL_FAILURE(run_child_without_routes(
      "TaMomentumRoutedIdentity.DISABLED_ChildWritesItsOutputsWithRoutingOff", &got));
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * 8), 0);
}

}  // namespace
