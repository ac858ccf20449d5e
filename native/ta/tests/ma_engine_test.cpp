// The moving-average engine: MA over every type against the catalogue averages it must equal and against
// MPFR models (VIDYA, ALMA), the period-1 and MAMA warm-ups, MAVP's period choice, its checks and memory
// bound, the byte count of one MA state against the counted allocations, and the cross-route identity.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "ma_fn.h"
#include "ma_state.h"
#include "oracle.h"
#include "panels.h"
#include "route_check.h"
#include "slots.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

// Warm-up output is checked against this exact bit pattern, not merely for being NaN.
constexpr uint64_t kQuiet = 0x7ff8000000000000ULL;
// Dividing by the powers of two just moves the exponent, while 100, 10^8 and 2^31 + 1 force a
// rounded quotient. The pair 2^31 and 2^31 + 1 also straddles the edge of 32-bit range.
const int64_t kScales[] = {1, 100, 100000000, int64_t{1} << 31, (int64_t{1} << 31) + 1, int64_t{1} << 52};

// The unit is the gap just above |want|. A NaN is accepted only where the model is NaN; a NaN
// against a finite value fails because the comparison is false. For want = 0 the allowance is the
// smallest subnormal.
bool within_ulp(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  double ulp = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
  return std::fabs(got - want) <= ulp;
}

// MA of a type gives the bits of the catalogue average it stands for.
TEST(TaMaEngine, TypesEqualTheirCatalogueAverages) {
  struct Twin {
    int32_t type;
    const char* name;
    // Parameters the catalogue entry takes after the period. T3 becomes {n, 0.7}, whereas MA gets
    // only {n, 8} and must use the same factor itself.
    std::vector<double> extra;
  };
  const Twin twins[] = {{0, "SMA", {}},  {1, "EMA", {}},   {2, "WMA", {}},   {5, "TRIMA", {}},
                        {3, "DEMA", {}}, {4, "TEMA", {}},  {13, "RMA", {}},  {9, "HMA", {}},
                        {12, "ZLEMA", {}}, {6, "KAMA", {}}, {8, "T3", {0.7}}};
  // Ticks near 2^45 take the sums past 53 bits: at n = 70 the linear weights add up to 2485, so a
  // weighted sum reaches about 2^56 and a plain double sum would round.
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    TaPanel p = make_panel(2, 260, 0x3a + base, base);
    for (int64_t scale : kScales) {
      for (const Twin& t : twins) {
        for (int32_t n : {2, 5, 30, 70}) {
          SCOPED_TRACE(std::string(t.name) + " n " + std::to_string(n) + " scale " + std::to_string(scale));
          std::vector<double> tp = {double(n)};
          tp.insert(tp.end(), t.extra.begin(), t.extra.end());
          auto want = ta_call_panel(t.name, p, scale, tp);
          auto got = ta_call_panel("MA", p, scale, {double(n), double(t.type)});
          // Compares bytes, so the NaN warm-up has to match as well; a comparison of values would
          // fail on NaN.
          ASSERT_EQ(std::memcmp(want[0].data(), got[0].data(), got[0].size() * 8), 0);
        }
      }
    }
  }
}

// Period 1 is the input itself for every type; the lookback still follows the type (MAMA 32, KAMA 1).
TEST(TaMaEngine, PeriodOneIsTheInput) {
  TaPanel p = make_panel(1, 60, 0x1111);
  for (int32_t type = 0; type <= 15; ++type) {
    if (type == 11) continue;
    SCOPED_TRACE(type);
    int32_t lb = -1;
    double params[2] = {1, double(type)};
    ASSERT_EQ(tn_ta_lookback(tn_ta_find("MA"), params, 2, &lb), 0);
    // Follows from the general formulas at n = 1: type 14 gives floor(0.75 + 0.5) = 1 and type 6
    // gives its period, 1.
    EXPECT_EQ(lb, type == 7 ? 32 : type == 6 || type == 14 ? 1 : 0);
    auto got = ta_call_panel("MA", p, 1, {1, double(type)});
    for (int64_t b = 0; b < p.nbar; ++b) {
      if (b < lb) {
        EXPECT_EQ(bits_of(got[0][b]), kQuiet);
      } else {
        // Scale 1 leaves the tick undivided, so equality must be exact and no tolerance is
        // allowed.
        EXPECT_EQ(got[0][b], double(p.close[b])) << b;
      }
    }
  }
}

// VIDYA (type 14) and ALMA (type 15) against MPFR at 200 bits.
TEST(TaMaEngine, VidyaAndAlmaLieWithinOneUlpOfTheModel) {
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    TaPanel p = make_panel(1, 300, 0x7d + base, base);
    for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 31}) {
      for (int32_t n : {2, 9, 30, 90}) {
        SCOPED_TRACE("n " + std::to_string(n) + " scale " + std::to_string(scale));
        auto vidya = ta_call_panel("MA", p, scale, {double(n), 14});
        auto alma = ta_call_panel("MA", p, scale, {double(n), 15});
        mpfr_t v, prev, u, d, t, a, r, out, w, tot, acc;
        for (auto* m : {&v, &prev, &u, &d, &t, &a, &r, &out, &w, &tot, &acc}) mpfr_init2(*m, 200);
        // Length of the window of moves, 0.75 n rounded half up: 2, 7, 23 and 68 for the four
        // periods. It is also the first bar with a value, since m moves need m + 1 bars.
        int32_t m = static_cast<int32_t>(std::floor(0.75 * n + 0.5));
        mpfr_set_ui(a, 2, MPFR_RNDN);
        // The smoothing factor 2 / (n + 1) is divided at 200 bits, so the model does not inherit
        // the rounding of a double; n = 9 gives 0.2.
        mpfr_div_ui(a, a, n + 1, MPFR_RNDN);
        std::vector<double> ups, downs;
        // ALMA weights: m = floor(0.85 (n - 1)) with 0.85 the nearest double-double, C = 2 (n/6)^2.
        int64_t am = static_cast<int64_t>(std::floor(0.85 * (n - 1)));
        mpfr_t c;
        mpfr_init2(c, 200);
        mpfr_set_ui(c, n, MPFR_RNDN);
        mpfr_div_ui(c, c, 6, MPFR_RNDN);
        mpfr_sqr(c, c, MPFR_RNDN);
        mpfr_mul_ui(c, c, 2, MPFR_RNDN);
        std::vector<mpfr_t> wt(n);
        mpfr_set_ui(tot, 0, MPFR_RNDN);
        for (int32_t i = 0; i < n; ++i) {
          mpfr_init2(wt[i], 200);
          // The weight is exp(-(i - am)^2 / C). For n = 30, C = 50 and am = 24, so i = 24 weighs 1
          // and i = 29 weighs exp(-0.5).
          mpfr_set_si(wt[i], (i - am) * (i - am), MPFR_RNDN);
          mpfr_div(wt[i], wt[i], c, MPFR_RNDN);
          mpfr_neg(wt[i], wt[i], MPFR_RNDN);
          mpfr_exp(wt[i], wt[i], MPFR_RNDN);
          mpfr_add(tot, tot, wt[i], MPFR_RNDN);
        }
        for (int64_t b = 0; b < p.nbar; ++b) {
          double x = double(p.close[b]);
          // The first tick seeds the average; there is no earlier tick, hence no move to record.
          if (b == 0) {
            mpfr_set_d(v, x, MPFR_RNDN);
            mpfr_set_d(prev, x, MPFR_RNDN);
          } else {
            double dx = x - double(p.close[b - 1]);
            ups.push_back(dx > 0 ? dx : 0);
            downs.push_back(dx < 0 ? -dx : 0);
            mpfr_set_ui(u, 0, MPFR_RNDN);
            mpfr_set_ui(d, 0, MPFR_RNDN);
            // Sums the last m moves, or those there are while fewer exist. At n = 9, bar 8 has
            // eight moves and starts at j = 1. The recursion runs during warm-up too, so the first
            // visible value depends on all earlier bars.
            for (size_t j = ups.size() > size_t(m) ? ups.size() - m : 0; j < ups.size(); ++j) {
              mpfr_add_d(u, u, ups[j], MPFR_RNDN);
              mpfr_add_d(d, d, downs[j], MPFR_RNDN);
            }
            mpfr_sub(t, u, d, MPFR_RNDN);
            mpfr_abs(t, t, MPFR_RNDN);
            mpfr_add(r, u, d, MPFR_RNDN);
            // A window without any move would give 0 / 0. A ratio of 0 leaves the average where it
            // is.
            if (mpfr_zero_p(r)) {
              mpfr_set_ui(r, 0, MPFR_RNDN);
            } else {
              mpfr_div(r, t, r, MPFR_RNDN);
            }
            mpfr_mul(r, r, a, MPFR_RNDN);
            // Step towards the new tick: v += a * |u - d| / (u + d) * (x - v). The difference must
            // be taken before v changes.
            mpfr_d_sub(t, x, v, MPFR_RNDN);
            mpfr_mul(t, t, r, MPFR_RNDN);
            mpfr_add(v, v, t, MPFR_RNDN);
          }
          if (b >= m) {
            // The average stays in ticks and the scale is applied to a separate output, so the
            // recursion never sees a scaled value.
            mpfr_div_d(out, v, double(scale), MPFR_RNDN);
            ASSERT_TRUE(within_ulp(vidya[0][b], mpfr_get_d(out, MPFR_RNDN))) << "VIDYA bar " << b;
          } else {
            ASSERT_EQ(bits_of(vidya[0][b]), kQuiet);
          }
          if (b >= n - 1) {
            mpfr_set_ui(acc, 0, MPFR_RNDN);
            for (int32_t i = 0; i < n; ++i) {
              // Weight 0 belongs to the oldest bar of the window, b - n + 1, and weight n - 1 to
              // the current one.
              mpfr_mul_si(w, wt[i], p.close[b - n + 1 + i], MPFR_RNDN);
              mpfr_add(acc, acc, w, MPFR_RNDN);
            }
            mpfr_div(acc, acc, tot, MPFR_RNDN);
            mpfr_div_d(acc, acc, double(scale), MPFR_RNDN);
            ASSERT_TRUE(within_ulp(alma[0][b], mpfr_get_d(acc, MPFR_RNDN))) << "ALMA bar " << b;
          }
        }
        for (auto& x : wt) mpfr_clear(x);
        mpfr_clear(c);
        for (auto* q : {&v, &prev, &u, &d, &t, &a, &r, &out, &w, &tot, &acc}) mpfr_clear(*q);
      }
    }
  }
}

// The generic state answers ready exactly at its lookback for every type.
TEST(TaMaEngine, GenericStatesAreReadyAtTheirLookback) {
  for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15}) {
    for (int32_t n : {1, 2, 3, 4, 7, 16}) {
      SCOPED_TRACE("type " + std::to_string(type) + " n " + std::to_string(n));
      TaMaState s;
      ASSERT_TRUE(ta_ma_state_init(&s, type, n));
      int32_t lb = ta_ma_lookback(type, n);
      for (int32_t b = 0; b < lb + 5; ++b) {
        DoubleDouble out;
        // The input cycles through 13 different values from 100 to 112, so neighbouring bars
        // always differ. The zero is the low part of the double-double.
        bool ready = ta_ma_update(&s, &out, {double(100 + (b * 7) % 13), 0.0});
        EXPECT_EQ(ready, b >= lb) << b;
      }
      ta_ma_state_free(&s);
    }
  }
}

// MAVP takes the period each bar asks for: NaN and values below the range give minperiod, values above give
// maxperiod, fractions are truncated. With SMA every state equals SMA of its period at that bar.
TEST(TaMaEngine, MavpPicksTheRequestedPeriod) {
  TaPanel p = make_panel(1, 80, 0x9a9);
  const double asks[] = {NAN, 1.9, 2.9, 7.5, 1000, INFINITY, -INFINITY, 4, 3};
  for (int64_t b = 0; b < p.nbar; ++b) p.periods[b] = asks[b % 9];
  auto got = ta_call_panel("MAVP", p, 100, {2, 8, 0});
  // Indexed by period, so slots 0 and 1 stay empty.
  std::vector<std::vector<double>> sma(9);
  for (int32_t n = 2; n <= 8; ++n) sma[n] = ta_call_panel("SMA", p, 100, {double(n)})[0];
  // Values start at bar 7, the lookback of the longest period 8, even on bars that ask for period
  // 2.
  for (int64_t b = 7; b < p.nbar; ++b) {
    double a = asks[b % 9];
    // Written as !(a >= 2) so that NaN falls to the minimum too. The infinities are settled before
    // the cast, which is undefined for them; 7.5 becomes 7 and 1000 becomes 8.
    int32_t n = !(a >= 2) ? 2 : a > 8 ? 8 : int32_t(a);
    EXPECT_EQ(bits_of(got[0][b]), bits_of(sma[n][b])) << b;
  }
  for (int64_t b = 0; b < 7; ++b) EXPECT_EQ(bits_of(got[0][b]), kQuiet);
}

// One MA state allocates exactly ta_ma_fn_state_bytes; MAVP's checks come in order, the bound sits where
// those bytes say, and a refused call allocates nothing.
TEST(TaMaEngine, MavpMemoryBoundAndStateBytes) {
  const TaFunctionDef* ma = ta_entry(ta_catalogue(), tn_ta_find("MA"));
  for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15}) {
    for (int32_t n : {1, 2, 3, 17, 64, 65, 1000}) {
      SCOPED_TRACE("type " + std::to_string(type) + " n " + std::to_string(n));
      double params[2] = {double(n), double(type)};
      TaParams p;
      ASSERT_EQ(ta_parse_params(ma, params, 2, &p), 0);
      int64_t before = allocated_bytes();
      void* st = ma->slots.create(&p, 100);
      ASSERT_NE(st, nullptr);
      // The memory limit of MAVP rests on this predicted byte count, so it must match the real
      // allocations exactly, for a clone as well as for a new state.
      EXPECT_EQ(allocated_bytes() - before, ta_ma_fn_state_bytes(type, n));
      before = allocated_bytes();
      void* c = ma->slots.clone(st);
      EXPECT_EQ(allocated_bytes() - before, ta_ma_fn_state_bytes(type, n));
      // Copying between states of the same type and period must reuse the target's buffers.
      int64_t count = allocation_count();
      EXPECT_EQ(ma->slots.copy(c, st), 0);
      EXPECT_EQ(allocation_count(), count);
      ma->slots.free(st);
      ma->slots.free(c);
    }
  }
  int32_t id = tn_ta_find("MAVP"), lb = 0;
  struct Refusal {
    double a, b, t;
    const char* message;
  };
  // Each row passes the checks before the one it names. The last has a difference of exactly 4096,
  // which the range check allows, so just the memory check can refuse it.
  const Refusal refusals[] = {{10, 9, 0, "MAVP: maxperiod < minperiod"},
                              {2, 4099, 0, "MAVP: period range above 4096"},
                              {95904, 100000, 0, "MAVP: period range needs more than 512 MiB per series"}};
  for (const Refusal& r : refusals) {
    double params[3] = {r.a, r.b, r.t};
    EXPECT_EQ(tn_ta_lookback(id, params, 3, &lb), -2);
    EXPECT_STREQ(tn_last_error(), r.message);
  }
  for (int32_t type = 0; type <= 15; ++type) {
    double params[3] = {2, 4098, double(type)};
    EXPECT_EQ(tn_ta_lookback(id, params, 3, &lb), 0) << type;
  }
  // Types 0 and 15: the widest range ending at b whose bytes stay within 2^29, and one period more.
  for (int32_t type : {0, 15}) {
    int32_t b = 100000, a = b;
    int64_t total = ta_ma_fn_state_bytes(type, b);
    // Lowers a one period at a time while both the range and the byte limit hold; total covers the
    // states for a to b inclusive.
    while (a - 1 >= 2 && b - (a - 1) <= 4096 && total + ta_ma_fn_state_bytes(type, a - 1) <= (int64_t{1} << 29)) {
      total += ta_ma_fn_state_bytes(type, --a);
    }
    // Makes sure the loop stopped on bytes and not on the range limit, otherwise the refusal of a
    // - 1 would say nothing about memory.
    ASSERT_LT(b - a, 4096);
    double inside[3] = {double(a), double(b), double(type)}, outside[3] = {double(a - 1), double(b), double(type)};
    EXPECT_EQ(tn_ta_lookback(id, inside, 3, &lb), 0) << type;
    EXPECT_EQ(tn_ta_lookback(id, outside, 3, &lb), -2) << type;
  }
  TaPanel panel = make_panel(2, 10, 0x44);
  // Read after the panel has been made, so the panel's own memory does not count.
  int64_t count = allocation_count();
  int32_t rc = 0;
  ta_call_panel("MAVP", panel, 1, {95904, 100000, 0}, 1, &rc);
  EXPECT_EQ(rc, -2);
  EXPECT_EQ(allocation_count(), count);
}

TEST(TaMaEngine, EveryRouteGivesTheSameBytes) {
  TaPanel panel = make_panel(3, 150, 0xc0de, 70000);
  // Asks for fractional periods from 2 to 10.4, inside the range 2 to 12 used below, so the routes
  // must also agree on truncation.
  for (int64_t b = 0; b < panel.nsym * panel.nbar; ++b) panel.periods[b] = 2 + double(b % 13) * 0.7;
  for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 52}) {
    for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15}) {
      expect_routes_agree("MA", {9, double(type)}, panel, scale);
      expect_routes_agree("MAVP", {2, 12, double(type)}, panel, scale);
    }
  }
}

}  // namespace
