// Every entry of the cycle, math-operator, overlap and price-transform families: the lookback formula at
// sampled parameters and its edge cases, a call of L bars giving only NaN and one of L + 1 bars exactly one
// value, an allocation failure at every allocation of create, clone, copy and batch (each answers its
// out-of-memory signal and leaks nothing), and the extreme panel (ticks ±(2^46 - 1), the longest windows,
// scale 2^52) running without undefined behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "frame.h"
#include "oracle.h"
#include "panels.h"
#include "route_check.h"
#include "tarnwick.h"
#include "thread_pool.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

// The bare positive quiet NaN. Warm-up bars are compared with it bit by bit, so a NaN with a sign
// or payload fails where std::isnan would accept it.
constexpr uint64_t kQuiet = 0x7ff8000000000000ULL;

using Params = std::vector<double>;
using Formula = std::function<int32_t(const Params&)>;

// Exact for the periods used here: a double holds any int32_t and std::sqrt rounds correctly, so
// 16 gives 4 and 50 gives 7. Callers filter out n below 2, which matters because a negative n
// would cast a NaN to an integer.
int32_t isqrt(int32_t n) { return static_cast<int32_t>(std::floor(std::sqrt(double(n)))); }

// The MA-type warm-ups.
int32_t ma_lb(int32_t t, int32_t n) {
  // 0.75 n rounded half up: n = 11 gives floor(8.75) = 8, n = 2 gives floor(2.0) = 2, n = 1 gives
  // 1.
  int32_t m = static_cast<int32_t>(std::floor(0.75 * n + 0.5));
  // At n = 1 this agrees with the switch below. It matters for n = 0, where n - 1 and its
  // multiples would turn negative.
  if (n <= 1) return t == 6 ? n : t == 7 ? 32 : t == 14 ? m : 0;
  switch (t) {
    // Chained averages add up their warm-ups of n - 1 bars: two stages here, three for type 4 and
    // six for type 8. With n = 30 this is 58.
    case 3: return 2 * n - 2;
    case 4: return 3 * n - 3;
    case 6: return n;
    case 7: return 32;
    case 8: return 6 * n - 6;
    // A window of n bars followed by one of isqrt(n) bars, so (n - 1) + (isqrt(n) - 1); n = 25
    // gives 28.
    case 9: return n + std::max(isqrt(n), 1) - 2;
    case 10: return 0;
    // The average's n - 1 bars plus a lag of (n - 1) / 2 in integer division: n = 13 gives 12 + 6
    // = 18, n = 4 gives 3 + 1 = 4.
    case 12: return (n - 1) + (n - 1) / 2;
    case 14: return m;
    default: return n - 1;
  }
}

// One row drives several tests: the formula is checked against the library, and the samples are
// reused for first values, allocation failures and extreme input. The order of the samples counts,
// because the route comparison takes just the first and the last set.
struct Entry {
  const char* name;
  Formula lookback;
  std::vector<Params> samples;  // three sampled parameter sets
};

// Reads p[0] without a check, so formulas built on it must not get an empty set. Tests that add {}
// for the defaults therefore ask the library for the lookback and never call the formula.
int32_t p0(const Params& p) { return int32_t(p[0]); }

// The table is built on the first call and shared afterwards, so references into it stay valid
// across tests. Entries without parameters carry three empty sets, which keeps loops over the
// samples running for them as well.
const std::vector<Entry>& entries() {
  auto constant = [](int32_t k) { return Formula([k](const Params&) { return k; }); };
  auto minus1 = Formula([](const Params& p) { return p0(p) - 1; });
  auto none = std::vector<Params>{{}, {}, {}};
  static const std::vector<Entry> all = {
      {"HT_DCPERIOD", constant(32), none},
      {"HT_DCPHASE", constant(63), none},
      {"HT_PHASOR", constant(32), none},
      {"HT_SINE", constant(63), none},
      {"HT_TRENDMODE", constant(63), none},
      {"MSW", minus1, {{1}, {5}, {40}}},
      {"SWAK_2PHP", constant(0), {{2}, {20}, {300}}},
      {"SWAK_BP", constant(0), {{20, 0.1}, {8, 1.5}, {300, 70}}},
      {"SWAK_HP", constant(0), {{2}, {20}, {300}}},
      {"ADD", constant(0), none},
      {"CROSSANY", constant(1), none},
      {"CROSSOVER", constant(1), none},
      {"CUMSUM", constant(0), none},
      {"DECAY", constant(0), {{1}, {5}, {400}}},
      {"DIV", constant(0), none},
      {"EDECAY", constant(0), {{1}, {5}, {400}}},
      {"LAG", Formula([](const Params& p) { return p0(p); }), {{0}, {1}, {37}}},
      {"MAX", minus1, {{2}, {30}, {77}}},
      {"MAXINDEX", minus1, {{2}, {30}, {77}}},
      {"MIN", minus1, {{2}, {30}, {77}}},
      {"MININDEX", minus1, {{2}, {30}, {77}}},
      {"MINMAX", minus1, {{2}, {30}, {77}}},
      {"MINMAXINDEX", minus1, {{2}, {30}, {77}}},
      {"MULT", constant(0), none},
      {"SUB", constant(0), none},
      {"SUM", minus1, {{1}, {30}, {77}}},
      {"ACCBANDS", minus1, {{2}, {20}, {51}}},
      {"ALMA", minus1, {{1, 6, 0.85}, {9, 6, 0.85}, {40, 2, 0.3}}},
      {"BBANDS", Formula([](const Params& p) { return std::max(p0(p) - 1, ma_lb(int32_t(p[3]), p0(p))); }),
       {{20, 2, 2, 0}, {20, 2, 2, 4}, {7, 1, 1, 7}}},
      {"CKSP", Formula([](const Params& p) { return p0(p) + int32_t(p[2]) - 1; }), {{1, 1, 1}, {10, 1, 9}, {4, 2, 30}}},
      {"DEMA", Formula([](const Params& p) { return 2 * p0(p) - 2; }), {{2}, {30}, {71}}},
      {"DONCHIAN", minus1, {{1}, {20}, {71}}},
      {"EMA", minus1, {{2}, {30}, {71}}},
      {"FRAMA", Formula([](const Params& p) { return p0(p); }), {{2}, {16}, {40}}},
      {"HMA", Formula([](const Params& p) { return p0(p) < 2 ? 0 : p0(p) + std::max(isqrt(p0(p)), 1) - 2; }),
       {{1}, {16}, {50}}},
      {"HT_TRENDLINE", constant(63), none},
      {"ICHIMOKU", Formula([](const Params& p) { return int32_t(std::max({p[0], p[1], p[2]})) - 1; }),
       {{9, 26, 52}, {60, 3, 5}, {1, 1, 1}}},
      {"KAMA", Formula([](const Params& p) { return p0(p); }), {{2}, {30}, {71}}},
      {"KC", Formula([](const Params& p) { return std::max(p0(p) - 1, int32_t(p[1])); }),
       {{20, 10, 2}, {20, 30, 2}, {1, 1, 1}}},
      {"MA", Formula([](const Params& p) { return ma_lb(int32_t(p[1]), p0(p)); }),
       {{30, 0}, {30, 3}, {30, 7}, {1, 6}, {1, 14}, {25, 9}, {13, 12}, {9, 8}, {11, 14}}},
      {"MAMA", constant(32), {{0.5, 0.05}, {0.9, 0.01}, {0.01, 0.99}}},
      {"MAVP", Formula([](const Params& p) { return ma_lb(int32_t(p[2]), int32_t(p[1])); }),
       {{2, 30, 0}, {2, 4098, 1}, {5, 9, 7}}},
      {"MCGD", minus1, {{1}, {14}, {60}}},
      {"MIDPOINT", minus1, {{2}, {14}, {60}}},
      {"MIDPRICE", minus1, {{2}, {14}, {60}}},
      {"RMA", minus1, {{1}, {30}, {60}}},
      {"SAR", constant(1), {{0.02, 0.2}, {0.01, 0.1}, {0, 0}}},
      {"SAREXT", constant(1), {{0, 0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2}, {-5, 0.1, 0.01, 0.01, 0.1, 0.02, 0.02, 0.2},
                               {7, 0, 0, 0, 0, 0, 0, 0}}},
      {"SMA", minus1, {{2}, {30}, {71}}},
      {"SUPERTREND", Formula([](const Params& p) { return p0(p); }), {{1, 3}, {10, 3}, {40, -2}}},
      {"SWAK_BUTTER", constant(0), {{2}, {20}, {300}}},
      {"SWAK_GAUSS", constant(0), {{2}, {20}, {300}}},
      {"T3", Formula([](const Params& p) { return 6 * p0(p) - 6; }), {{2, 0.7}, {5, 0.7}, {13, 0.2}}},
      {"TEMA", Formula([](const Params& p) { return 3 * p0(p) - 3; }), {{2}, {30}, {41}}},
      {"TRIMA", minus1, {{2}, {30}, {71}}},
      {"VIDYA", Formula([](const Params& p) { return int32_t(p[1]); }), {{12, 9}, {1, 1}, {30, 50}}},
      {"VWMA", minus1, {{1}, {30}, {71}}},
      {"WMA", minus1, {{2}, {30}, {71}}},
      {"ZIGZAG", Formula([](const Params& p) { return std::max(int32_t(p[1]), 1); }), {{5, 1}, {0, 3}, {100, 40}}},
      {"ZLEMA", Formula([](const Params& p) { return p0(p) < 2 ? 0 : (p0(p) - 1) + (p0(p) - 1) / 2; }),
       {{1}, {4}, {30}}},
      {"AVGPRICE", constant(0), none},
      {"MEDPRICE", constant(0), none},
      {"TYPPRICE", constant(0), none},
      {"WCLPRICE", constant(0), none},
  };
  return all;
}

int32_t lookback_of(const char* name, const Params& p, int32_t* rc = nullptr) {
  // Starts at -1 so that a call that writes no lookback cannot be taken for a lookback of 0.
  int32_t lb = -1;
  int32_t r = tn_ta_lookback(tn_ta_find(name), p.data(), int32_t(p.size()), &lb);
  if (rc) *rc = r;
  return lb;
}

TEST(TaFamilies, LookbacksFollowTheirFormulas) {
  for (const Entry& e : entries()) {
    for (const Params& p : e.samples) {
      int32_t rc = 0;
      int32_t lb = lookback_of(e.name, p, &rc);
      ASSERT_EQ(rc, 0) << e.name << ": " << tn_last_error();
      EXPECT_EQ(lb, e.lookback(p)) << e.name << " " << (p.empty() ? 0 : p[0]);
    }
  }
  struct Edge {
    const char* name;
    Params params;
    // For a refusal just the return code -2 is compared; the lookback left behind is not looked
    // at.
    int32_t want;  // -1: refused
  };
  // The pairs sit on either side of a limit. MAVP accepts 2 to 4098, a difference of 4096, and
  // refuses 4099; FRAMA takes 16 but not 17; SWAK_BP at 20 takes 4.99 but not 5. BBANDS with type
  // 4 shows the average outlasting the window: max(20 - 1, 3 * 20 - 3) = 57.
  const Edge edges[] = {{"MA", {30, 0}, 29},   {"MA", {30, 3}, 58},        {"MA", {30, 7}, 32},  {"MA", {1, 6}, 1},
                        {"BBANDS", {20, 2, 2, 4}, 57}, {"HMA", {1}, 0},   {"HMA", {16}, 18},    {"MAVP", {2, 4098, 0}, 4097},
                        {"MAVP", {2, 4099, 0}, -1},    {"FRAMA", {17}, -1}, {"FRAMA", {16}, 16}, {"SWAK_BP", {20, 5}, -1},
                        {"SWAK_BP", {20, 4.99}, 0}};
  for (const Edge& e : edges) {
    int32_t rc = 0;
    int32_t lb = lookback_of(e.name, e.params, &rc);
    if (e.want < 0) {
      EXPECT_EQ(rc, -2) << e.name;
    } else {
      EXPECT_EQ(rc, 0) << e.name;
      EXPECT_EQ(lb, e.want) << e.name;
    }
  }
}

// With nbar = L every output is NaN; with L + 1 bars exactly bar L has values.
TEST(TaFamilies, FirstValueComesExactlyAtTheLookback) {
  for (const Entry& e : entries()) {
    std::vector<Params> sets = e.samples;
    // The empty set runs the entry at its default parameters.
    sets.push_back({});
    for (const Params& p : sets) {
      int32_t lb = lookback_of(e.name, p);
      // Limits the panel length. The 4097 bars of the MAVP sample 2 to 4098 still run.
      if (lb > 5000) continue;
      for (int64_t nbar : {int64_t{lb}, int64_t{lb} + 1}) {
        // With a lookback of 0 there is no panel for the all-NaN half, so just the one-bar panel
        // runs.
        if (nbar == 0) continue;
        SCOPED_TRACE(std::string(e.name) + " nbar " + std::to_string(nbar));
        TaPanel panel = make_panel(1, nbar, 0x1b + nbar);
        auto got = ta_call_panel(e.name, panel, 100, p);
        for (const auto& out : got) {
          for (int64_t b = 0; b < nbar; ++b) {
            if (b < lb) {
              // Compared as bits because NaN is unequal to itself; this also pins the exact NaN
              // that fills the warm-up.
              ASSERT_EQ(bits_of(out[b]), kQuiet) << b;
            } else {
              ASSERT_FALSE(std::isnan(out[b])) << b;
            }
          }
        }
      }
    }
  }
}

// Prepares the process for counted allocation failures. The pool is created before any failure is
// armed, so its own allocations are not among those that fail, and one thread keeps the order of
// allocations repeatable from one k to the next.
class FamilyAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    tn::thread_pool();
    tn_set_threads(1);
  }
  void TearDown() override {
    // Disarms the failure even when an ASSERT left the test early; otherwise later tests would
    // inherit it.
    tn::testing::fail_allocations_after(-1);
    tn_set_threads(0);
  }
};

// The k-th allocation fails for k = 0, 1, ... until op succeeds; every failure gives the failure signal.
template <class Op>
void sweep(const std::string& what, Op op) {
  // An op that makes N allocations fails for k = 0 to N - 1 and succeeds at k = N, so ops of up to
  // 399 allocations fit. The op is rerun from scratch for each k and must free what it made and
  // leave shared state as it was.
  for (int64_t k = 0; k < 400; ++k) {
    tn::testing::fail_allocations_after(k);
    bool ok = op();
    // Disarmed before anything else happens, so the test's own code is not hit by the failure.
    tn::testing::fail_allocations_after(-1);
    if (ok) return;
  }
  ADD_FAILURE() << what << " never succeeded";
}

// Takes one state through its life: create, a feed of 20 bars, clone, copy, then batch and the
// public call. The fed state st is the source for both clone and copy, so it has to live until the
// copy sweep is over.
TEST_F(FamilyAllocation, EveryCreateCloneCopyAndBatchFailsCleanly) {
  TaPanel panel = make_panel(2, 40, 0xa110);
  for (const Entry& e : entries()) {
    const TaFunctionDef* def = ta_entry(ta_catalogue(), tn_ta_find(e.name));
    ASSERT_FALSE(def->placeholder) << e.name;
    for (const Params& params : e.samples) {
      // A wide MAVP makes thousands of allocations; its narrow sets cover the same code.
      if (std::string(e.name) == "MAVP" && params[1] - params[0] > 50) continue;
      SCOPED_TRACE(e.name);
      TaParams p;
      ASSERT_EQ(ta_parse_params(def, params.data(), int32_t(params.size()), &p), 0);
      sweep(e.name, [&] {
        void* st = def->slots.create(&p, 100);
        // Runs for a failed create too, so the free slot has to accept null.
        def->slots.free(st);
        return st != nullptr;
      });
      void* st = def->slots.create(&p, 100);
      ASSERT_NE(st, nullptr);
      TaSeries cols = ta_slot_series(def, panel);
      TaRow row;
      double out[kTaMaxOutputs];
      // Clone and copy should meet a state that already holds data, not a blank one. The row keeps
      // bar 19 afterwards and is used again for the update in the copy sweep.
      for (int64_t b = 0; b < 20; ++b) {
        ta_fill_row(&cols, b, &row);
        def->slots.update(st, &row, out);
      }
      sweep(e.name, [&] {
        void* c = def->slots.clone(st);
        def->slots.free(c);
        return c != nullptr;
      });
      int32_t bad_copy = 0;
      // A copy onto a fresh state (buffers of other lengths are rebuilt) fails with -4 and stays usable.
      sweep(e.name, [&] {
        void* d = def->slots.create(&p, 100);
        // Create's allocations come first in this op. If create makes three, k = 0 to 2 end here
        // and from k = 3 the failure lands inside copy.
        if (d == nullptr) return false;
        int32_t rc = def->slots.copy(d, st);
        // Unexpected codes are counted and checked after the sweep, when allocations no longer
        // fail.
        bad_copy += rc != 0 && rc != -4;
        // Also runs after a copy that returned -4: the target must still take an update and then
        // be freed.
        def->slots.update(d, &row, out);
        def->slots.free(d);
        return rc == 0;
      });
      EXPECT_EQ(bad_copy, 0);
      def->slots.free(st);
      // The batch slot works on one series, so a column holds nbar values; the call further down
      // covers the whole panel and needs nsym * nbar, here 2 * 40 = 80.
      std::vector<std::vector<double>> o(def->noutputs, std::vector<double>(panel.nbar));
      TaSeries s = cols;
      for (int k = 0; k < def->noutputs; ++k) s.out[k] = o[k].data();
      int32_t bad_batch = 0;
      sweep(e.name, [&] {
        int32_t rc = def->slots.batch(&s, &p, 100, panel.nbar);
        // Batch reports success as 1, unlike copy and the public call, which report it as 0.
        bad_batch += rc != 1 && rc != -4;
        return rc == 1;
      });
      EXPECT_EQ(bad_batch, 0);
      // The call with every buffer made beforehand, so that only the library allocates while failing.
      std::vector<std::vector<double>> co(def->noutputs, std::vector<double>(panel.nsym * panel.nbar));
      std::vector<double*> ptr;
      for (auto& v : co) ptr.push_back(v.data());
      IndShape shape{panel.nsym, panel.nbar, 100, 1};
      TaInputColumns in = panel.columns();
      int32_t id = tn_ta_find(e.name);
      int32_t bad = 0;
      sweep(e.name, [&] {
        // Unlike the slots, this takes the raw parameters, so the sweep covers the whole public
        // call on both symbols.
        int32_t rc = tn_ta_call(id, &shape, &in, params.data(), int32_t(params.size()), ptr.data());
        bad += rc != 0 && rc != -4;
        return rc == 0;
      });
      EXPECT_EQ(bad, 0);
    }
  }
}

// Ticks at ±(2^46 - 1), volumes as large, the longest windows each entry accepts and scale 2^52.
TEST(TaFamilies, ExtremePanelStaysDefined) {
  // Two such ticks differ by up to 2^47 - 2, and a tick times a volume comes near 2^92, far beyond
  // a 64-bit integer.
  const int64_t big = (int64_t{1} << 46) - 1;
  TaPanel p = make_panel(2, 64, 0xe7);
  for (size_t i = 0; i < p.close.size(); ++i) {
    // The direction flips every three bars: indices 0 to 2 close at the top, 3 to 5 at the bottom,
    // so closes jump across the whole range at a flip.
    bool up = (i / 3) % 2 == 0;
    p.high[i] = big;
    p.low[i] = -big;
    p.open[i] = up ? -big : big;
    p.close[i] = up ? big : -big;
    // Zero at every fifth index and the opposite of the close elsewhere, so an entry that divides
    // by this column meets zero divisors.
    p.x1[i] = i % 5 == 0 ? 0 : -p.close[i];
    p.volume[i] = big;
  }
  for (const Entry& e : entries()) {
    const TaFunctionDef* def = ta_entry(ta_catalogue(), tn_ta_find(e.name));
    std::vector<Params> sets = e.samples;
    // Every integer parameter at its largest accepted value (a range of 100000 where MAVP allows it).
    Params longest;
    // Parameters of another kind keep their default. A window of 100000 cannot fill on 64 bars, so
    // these runs exercise set-up and warm-up, while the samples reach actual values.
    for (int32_t i = 0; i < def->nparams; ++i) {
      const TaParamDef& d = def->params[i];
      longest.push_back(d.kind == 0 ? std::min(d.max, 100000.0) : d.def);
    }
    // Taking both bounds at their maximum would leave a single period. This keeps eleven long
    // ones, well below the 4096 limit on the range.
    if (std::string(e.name) == "MAVP") longest = {99990, 100000, 0};
    // FRAMA does not take every integer (17 is refused in the edge table), so an even period is
    // set explicitly.
    if (std::string(e.name) == "FRAMA" || std::string(e.name) == "SWAK_BP") longest[0] = 100000;
    sets.push_back(longest);
    for (const Params& params : sets) {
      SCOPED_TRACE(e.name);
      int32_t rc = 0;
      // Values are not compared; the call just has to return 0. Undefined arithmetic shows up when
      // the test runs under a sanitizer.
      auto got = ta_call_panel(e.name, p, int64_t{1} << 52, params, 0, &rc);
      EXPECT_EQ(rc, 0) << tn_last_error();
    }
  }
}

}  // namespace

namespace {

// Streams of several series: a failing allocation anywhere in their states answers -4 with the stream's
// message and leaves nothing allocated (the sanitizer build checks leaks).
TEST_F(FamilyAllocation, StreamsOfManySeriesFailCleanly) {
  // Chosen for states made of many parts: MAVP from 2 to 30 covers 29 periods, and five series
  // multiply that, so failures also land after some series are already built.
  const std::pair<const char*, Params> cases[] = {
      {"MAVP", {2, 30, 0}}, {"MAVP", {2, 12, 9}}, {"BBANDS", {20, 2, 2, 7}}, {"MA", {25, 15}}, {"MSW", {12}}};
  for (const auto& [name, params] : cases) {
    SCOPED_TRACE(name);
    int32_t id = tn_ta_find(name);
    int32_t other = 0;
    sweep(name, [&] {
      TaStream* s = nullptr;
      int32_t rc = tn_ta_stream_create(id, 5, 100, params.data(), int32_t(params.size()), &s);
      if (rc == -4) {
        other += std::string(tn_last_error()) != "ta_stream_create: out of memory";
        // A failed create must leave the handle null, and the free below then has to accept that
        // null.
        other += s != nullptr;
      } else if (rc != 0) {
        ++other;
      }
      tn_ta_stream_free(s);
      return rc == 0;
    });
    EXPECT_EQ(other, 0);
  }
}

}  // namespace

namespace {

// Every entry of these families, the candlestick patterns and the element-wise transforms, at their defaults
// and at two edge parameter sets (the first and last sampled sets of the formula table; penetrations 0 and 1
// for the patterns that take one): fast batch, batch, per-bar, clone, copies, the call and a stream agree byte
// for byte on 17 symbols of L - 1, L and L + 1 bars (where the first value and the masks meet) and on one
// symbol of 5000 bars.
TEST(TaFamilies, EveryPathAgreesAroundTheLookbackAndOnLongPanels) {
  std::vector<std::pair<std::string, std::vector<Params>>> runs;
  for (const Entry& e : entries()) {
    std::vector<Params> sets = {{}};
    // Entries without parameters have empty samples, which would just repeat the defaults already
    // in the list.
    if (!e.samples.front().empty()) sets.push_back(e.samples.front()), sets.push_back(e.samples.back());
    runs.emplace_back(e.name, sets);
  }
  const TaCatalogue* cat = ta_catalogue();
  for (int32_t id = 0; id < cat->count; ++id) {
    const TaFunctionDef* def = ta_entry(cat, id);
    if (def->placeholder) continue;
    std::string name = def->name;
    // Matches names that start with CDL, since rfind from position 0 can match nowhere else.
    if (name.rfind("CDL", 0) == 0 && def->nparams > 0) {
      runs.push_back({name, {{}, {0.0}, {1.0}}});
    } else if (name.rfind("CDL", 0) == 0 || (id >= 26 && id < 46)) {
      // The ids are catalogue positions from 26 to 45, so inserting an entry before them shifts
      // what this range selects.
      runs.push_back({name, {{}}});
    }
  }
  for (const auto& [name, sets] : runs) {
    for (const Params& params : sets) {
      int32_t lb = lookback_of(name.c_str(), params);
      ASSERT_GE(lb, 0) << name;
      std::vector<TaPanel> panels;
      // Longer lookbacks are covered by the 5000-bar panel alone, which keeps 17 symbols times
      // three lengths affordable.
      if (lb <= 300) {
        for (int64_t nbar : {int64_t{lb} - 1, int64_t{lb}, int64_t{lb} + 1}) {
          // Drops empty panels: a lookback of 0 leaves one bar, a lookback of 1 leaves one and
          // two. With 17 symbols, work done in groups of 2, 4, 8 or 16 has one symbol left over.
          if (nbar >= 1) panels.push_back(make_panel(17, nbar, 0x5eed + nbar, 20000));
        }
      }
      panels.push_back(make_panel(1, 5000, 0x5000, 20000));
      std::string set;
      for (double v : params) set += " " + std::to_string(v);
      for (const TaPanel& panel : panels) {
        SCOPED_TRACE(name + " params" + set + " nsym " + std::to_string(panel.nsym) + " nbar " +
                     std::to_string(panel.nbar));
        for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 52}) {
          expect_routes_agree(name.c_str(), params, panel, scale);
        }
      }
    }
  }
}

}  // namespace
