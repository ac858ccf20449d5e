// Routed identity: with the exact-indicator engine's targets registered (as the shared library does), the
// routed averages give the bytes of their catalogue routines: routing on, routing off and a stream agree
// for SMA, EMA, WMA, DEMA, TEMA, T3, RMA, KC and MA over the routed MA types, at short and very long
// periods, small ticks and ticks near 2^45, and several scales. Functions whose target is not registered
// run their catalogue routine either way and are named in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "indicators/bar_chunks.h"
#include "indicators/series_lanes.h"
#include "panels.h"
#include "routes_off_child.h"
#include "ta/route.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

std::vector<std::vector<double>> call(const char* name, const TaPanel& p, int64_t scale,
                                      const std::vector<double>& params, int32_t threads = 0) {
  int32_t id = tn_ta_find(name);
  TaInfoRecord info;
  EXPECT_EQ(tn_ta_info(id, &info), 0);
  std::vector<std::vector<double>> out(info.noutputs, std::vector<double>(p.nsym * p.nbar));
  std::vector<double*> ptr;
  for (auto& o : out) ptr.push_back(o.data());
  IndShape shape{p.nsym, p.nbar, scale, threads};
  TaInputColumns in = p.columns();
  EXPECT_EQ(tn_ta_call(id, &shape, &in, params.data(), int32_t(params.size()), ptr.data()), 0)
      << name << ": " << tn_last_error();
  return out;
}

// The stream's outputs of symbol 0, bar by bar.
std::vector<double> stream0(const char* name, const TaPanel& p, int64_t scale,
                            const std::vector<double>& params) {
  TaStream* s = nullptr;
  EXPECT_EQ(tn_ta_stream_create(tn_ta_find(name), 1, scale, params.data(), int32_t(params.size()), &s), 0);
  std::vector<double> got;
  double out[4];
  for (int64_t b = 0; b < p.nbar; ++b) {
    TaInputColumns r{};
    r.high = &p.high[b], r.low = &p.low[b], r.close = &p.close[b], r.open = &p.open[b];
    EXPECT_EQ(tn_ta_stream_update(s, &r, out), 0);
    got.push_back(out[0]);
  }
  tn_ta_stream_free(s);
  return got;
}

struct Fn {
  const char* name;
  std::vector<double> extra;
};

// Every case of the routed set: f(name, panel, scale, params, long_period) once per function, period, panel
// and scale (the order is fixed, so that two processes see the same sequence).
template <class F>
void for_each_case(F f) {
  const Fn fns[] = {{"SMA", {}},   {"EMA", {}}, {"WMA", {}},     {"DEMA", {}}, {"TEMA", {}},
                    {"T3", {0.7}}, {"RMA", {}}, {"KC", {10, 2}}, {"MA", {0}},  {"MA", {1}},
                    {"MA", {2}},   {"MA", {3}}, {"MA", {4}},     {"MA", {8}},  {"MA", {13}}};
  for (int64_t period : {1, 2, 5, 30, 1000, 65536, 70000}) {
    bool long_period = period > 1000;
    for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
      if (long_period && base > 1000) continue;
      TaPanel p =
          make_panel(long_period ? 1 : 3, long_period ? period * 6 + 40 : 400, 0x7e + period + base, base);
      for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 31}) {
        if (long_period && scale != 100) continue;
        for (const Fn& f_ : fns) {
          std::vector<double> params = {double(period)};
          params.insert(params.end(), f_.extra.begin(), f_.extra.end());
          int32_t lb = 0;
          if (tn_ta_lookback(tn_ta_find(f_.name), params.data(), int32_t(params.size()), &lb) != 0) continue;
          if (lb >= p.nbar) continue;
          SCOPED_TRACE(std::string(f_.name) + " period " + std::to_string(period) + " scale " +
                       std::to_string(scale));
          f(f_.name, p, scale, params, long_period);
        }
      }
    }
  }
}

// Every output of every case, one after another.
std::vector<double> all_outputs() {
  std::vector<double> all;
  for_each_case(
      [&](const char* name, const TaPanel& p, int64_t scale, const std::vector<double>& params, bool) {
        for (const auto& o : call(name, p, scale, params)) all.insert(all.end(), o.begin(), o.end());
      });
  return all;
}

TEST(TaRoutedIdentity, RoutingOnAndOffGiveTheSameBytes) {
  const TaRouteTargets* registered = ta_route_targets();
  ASSERT_NE(registered->route, nullptr) << "the route kinds are not registered";
  for (const char* missing : {"sma", "ema", "wma"}) {
    bool absent = (std::string(missing) == "sma" && !registered->sma) ||
                  (std::string(missing) == "ema" && !registered->ema) ||
                  (std::string(missing) == "wma" && !registered->wma);
    if (absent)
      std::printf("route target %s not registered: its functions run their catalogue routine\n", missing);
  }
  static const TaRouteTargets none{};
  for_each_case([&](const char* name, const TaPanel& p, int64_t scale, const std::vector<double>& params,
                    bool long_period) {
    set_route_targets(nullptr);
    auto on = call(name, p, scale, params);
    set_route_targets(&none);
    auto off = call(name, p, scale, params);
    set_route_targets(nullptr);
    for (size_t k = 0; k < on.size(); ++k) {
      ASSERT_EQ(std::memcmp(on[k].data(), off[k].data(), on[k].size() * 8), 0) << "output " << k;
    }
    if (!long_period && scale == 100) {
      auto s = stream0(name, p, scale, params);
      ASSERT_EQ(std::memcmp(s.data(), on[0].data(), s.size() * 8), 0) << "stream";
    }
  });
}

// One symbol, long (the exact engine runs its recurrences as bar tiles of the series and its window kinds as
// chunks of bars across the pool) and short: routing on and off give the same bytes for every routed
// function, at one thread and on the pool, whichever path the routing takes for the shape.
TEST(TaRoutedIdentity, OneSymbolLongOrShortGivesTheSameBytesRoutedOrNot) {
  const std::vector<std::pair<const char*, std::vector<double>>> fns = {
      {"SMA", {}},          {"EMA", {}},      {"WMA", {}},
      {"RSI", {}},          {"ATR", {}},      {"ADX", {}},
      {"PLUS_DI", {}},      {"MINUS_DI", {}}, {"MACD", {}},
      {"VAR", {}},          {"STDDEV", {}},   {"OBV", {}},
      {"TWAP", {}},         {"STOCH", {}},    {"CORREL", {}},
      {"DEMA", {}},         {"TEMA", {}},     {"T3", {}},
      {"TRIX", {}},         {"CMO", {}},      {"RMA", {}},
      {"NATR", {}},         {"PLUS_DM", {}},  {"MINUS_DM", {}},
      {"DX", {}},           {"ADXR", {}},     {"APO", {12, 26, 1}},
      {"PPO", {12, 26, 1}}, {"MACDFIX", {}},  {"MACDEXT", {12, 1, 26, 1, 9, 1}},
      {"KC", {}},           {"MA", {20, 1}},  {"MA", {20, 13}}};
  static const TaRouteTargets none{};
  const int64_t tiles = tn::ind::testing::tile_groups(), chunks = tn::ind::testing::bar_chunks();
  for (int64_t nbar : {int64_t{300000}, int64_t{3000}}) {
    TaPanel p = make_panel(1, nbar, 0x5e41 + nbar);
    for (const auto& [name, params] : fns) {
      for (int32_t threads : {1, 0}) {
        auto with = [&](const TaRouteTargets* t) {
          set_route_targets(t);
          auto out = call(name, p, 100, params, threads);
          set_route_targets(nullptr);
          return out;
        };
        auto on = with(nullptr), off = with(&none);
        for (size_t k = 0; k < on.size(); ++k) {
          ASSERT_EQ(std::memcmp(on[k].data(), off[k].data(), on[k].size() * 8), 0)
              << name << " output " << k << " nbar " << nbar << " threads " << threads;
        }
      }
    }
  }
  EXPECT_GT(tn::ind::testing::tile_groups(), tiles) << "the recurrences ran as bar tiles";
  if (tn_get_threads() > 1) {
    EXPECT_GT(tn::ind::testing::bar_chunks(), chunks) << "the window kinds ran in chunks";
  }
}

// Past the exact engine's bounds the call is the catalogue's, status, message and bytes: ticks near 2^40 with
// a period whose recurrence bound they break, and one symbol holding a tick of 2^46.
TEST(TaRoutedIdentity, PastTheEnginesBoundsTheCatalogueAnswers) {
  static const TaRouteTargets none{};
  auto call_with = [](const TaRouteTargets* t, const char* name, const TaPanel& p, std::vector<double> params,
                      int32_t* rc, std::string* message) {
    set_route_targets(t);
    std::vector<double> out(size_t(p.nsym * p.nbar));
    double* ptr[1] = {out.data()};
    IndShape shape{p.nsym, p.nbar, 100, 0};
    TaInputColumns in = p.columns();
    *rc = tn_ta_call(tn_ta_find(name), &shape, &in, params.data(), int32_t(params.size()), ptr);
    *message = tn_last_error();
    set_route_targets(nullptr);
    return out;
  };
  TaPanel big = make_panel(2, 20000, 0xb16, int64_t{1} << 40);
  TaPanel huge = make_panel(2, 300, 0x46, 1000);
  huge.close[400] = int64_t{1} << 46;
  struct Case {
    const char* name;
    TaPanel* panel;
    std::vector<double> params;
    int32_t rc;
    const char* message;
  };
  const Case cases[] = {{"EMA", &big, {8193}, 0, ""},
                        {"RSI", &big, {9000}, 0, ""},
                        {"SMA", &huge, {5}, -2, "SMA: |ticks| must be below 2^46"},
                        {"EMA", &huge, {5}, -2, "EMA: |ticks| must be below 2^46"}};
  for (const Case& c : cases) {
    int32_t rc_on = 0, rc_off = 0;
    std::string m_on, m_off;
    auto on = call_with(nullptr, c.name, *c.panel, c.params, &rc_on, &m_on);
    auto off = call_with(&none, c.name, *c.panel, c.params, &rc_off, &m_off);
    EXPECT_EQ(rc_on, c.rc) << c.name;
    EXPECT_EQ(rc_off, c.rc) << c.name;
    EXPECT_EQ(m_on, c.message) << c.name;
    EXPECT_EQ(m_off, c.message) << c.name;
    EXPECT_EQ(std::memcmp(on.data(), off.data(), on.size() * 8), 0) << c.name;
  }
}

// A series that never moves, routed and on the catalogue path alike: the exponential averages (and the
// Keltner channel, whose range is 0) are the price itself, and the oscillators built from their differences
// are exactly +0 (with rounded weights 2/(n + 1) they were a few 1e-31).
TEST(TaRoutedIdentity, AConstantSeriesGivesExactAveragesAndZeroOscillators) {
  TaPanel p = make_panel(2, 300, 91);
  for (auto* col : {&p.open, &p.high, &p.low, &p.close}) std::fill(col->begin(), col->end(), 123457);
  struct Case {
    const char* name;
    std::vector<double> params;
    double want;
  };
  const Case cases[] = {
      {"EMA", {20}, 1234.57},
      {"DEMA", {20}, 1234.57},
      {"TEMA", {20}, 1234.57},
      {"KC", {20, 10, 2}, 1234.57},
      {"MACD", {12, 26, 9}, 0.0},
      {"MACDFIX", {9}, 0.0},
      {"MACDEXT", {12, 1, 26, 1, 9, 1}, 0.0},
      {"APO", {12, 26, 1}, 0.0},
      {"PPO", {12, 26, 1}, 0.0},
      {"TRIX", {30}, 0.0},
  };
  static const TaRouteTargets none{};
  for (const Case& c : cases) {
    int32_t lb = 0;
    ASSERT_EQ(tn_ta_lookback(tn_ta_find(c.name), c.params.data(), int32_t(c.params.size()), &lb), 0)
        << c.name;
    for (const TaRouteTargets* targets : {static_cast<const TaRouteTargets*>(nullptr), &none}) {
      set_route_targets(targets);
      const auto out = call(c.name, p, 100, c.params);
      set_route_targets(nullptr);
      for (size_t k = 0; k < out.size(); ++k) {
        for (int64_t i = 0; i < p.nsym * p.nbar; ++i) {
          if (i % p.nbar < lb) continue;
          const double v = out[k][static_cast<size_t>(i)];
          ASSERT_EQ(std::memcmp(&v, &c.want, 8), 0)
              << c.name << (targets == nullptr ? " routed" : " catalogue") << " output " << k << " at " << i
              << ": " << v;
        }
      }
    }
  }
}

// Run only as the child of the test below: with TN_TA_NO_ROUTES=1 in its environment it writes every
// output of the routed set for the parent.
TEST(TaRoutedIdentity, DISABLED_ChildWritesItsOutputsWithRoutingOff) {
  write_for_parent(all_outputs());
}

// Routing switched off through the environment (seen in a child of this binary) gives the bytes that are
// routed in this process.
TEST(TaRoutedIdentity, AChildWithRoutingSwitchedOffGivesTheSameBytes) {
  if (ta_routes_disabled()) GTEST_SKIP() << "TN_TA_NO_ROUTES is set here: nothing routed to compare with";
  ASSERT_NE(ta_route_targets()->route, nullptr);
  std::vector<double> got;
  ASSERT_NO_FATAL_FAILURE(
      run_child_without_routes("TaRoutedIdentity.DISABLED_ChildWritesItsOutputsWithRoutingOff", &got));
  set_route_targets(nullptr);
  std::vector<double> want = all_outputs();
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * 8), 0);
}

}  // namespace
