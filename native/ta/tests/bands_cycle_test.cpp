// BBANDS against an MPFR model (both routes, the 256-bit spread at the extremes), the Hilbert family's
// first ready bars, the fast batches of the bands and the regression lines, and the cross-route identity of
// the bands, cycle and MAMA entries.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalogue.h"
#include "hilbert.h"
#include "oracle.h"
#include "panels.h"
#include "route_check.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

constexpr uint64_t kQuiet = 0x7ff8000000000000ULL;

bool within_ulp(double got, double want) {
  double ulp = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
  return std::fabs(got - want) <= ulp;
}

// One series through tn_ta_call with x0 (and high/low/close) given directly.
std::vector<std::vector<double>> run(const char* name, const std::vector<int64_t>& x, int64_t scale,
                                     std::vector<double> params) {
  TaPanel p = make_panel(1, int64_t(x.size()), 1);
  p.close = x;
  return ta_call_panel(name, p, scale, params);
}

// The population bands of the last n ticks: mean ± k·sigma over the scale, at 200 bits.
void bands_model(const std::vector<int64_t>& x, int64_t b, int32_t n, double kup, double kdn, int64_t scale,
                 double* up, double* lo) {
  mpfr_t s, q, t, mean, var, sd, r;
  for (auto* m : {&s, &q, &t, &mean, &var, &sd, &r}) mpfr_init2(*m, 400);
  mpfr_set_ui(s, 0, MPFR_RNDN);
  mpfr_set_ui(q, 0, MPFR_RNDN);
  for (int64_t j = b - n + 1; j <= b; ++j) {
    mpfr_add_si(s, s, x[j], MPFR_RNDN);
    mpfr_set_si(t, x[j], MPFR_RNDN);
    mpfr_sqr(t, t, MPFR_RNDN);
    mpfr_add(q, q, t, MPFR_RNDN);
  }
  mpfr_div_ui(mean, s, n, MPFR_RNDN);
  mpfr_div_ui(var, q, n, MPFR_RNDN);
  mpfr_sqr(t, mean, MPFR_RNDN);
  mpfr_sub(var, var, t, MPFR_RNDN);
  mpfr_sqrt(sd, var, MPFR_RNDN);
  mpfr_mul_d(t, sd, kup, MPFR_RNDN);
  mpfr_add(r, mean, t, MPFR_RNDN);
  mpfr_div_si(r, r, scale, MPFR_RNDN);
  *up = mpfr_get_d(r, MPFR_RNDN);
  mpfr_mul_d(t, sd, kdn, MPFR_RNDN);
  mpfr_sub(r, mean, t, MPFR_RNDN);
  mpfr_div_si(r, r, scale, MPFR_RNDN);
  *lo = mpfr_get_d(r, MPFR_RNDN);
  for (auto* m : {&s, &q, &t, &mean, &var, &sd, &r}) mpfr_clear(*m);
}

TEST(TaBands, BbandsLieWithinOneUlpOfTheModel) {
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    TaPanel p = make_panel(1, 200, 0xbb + base, base);
    for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 31, int64_t{1} << 52}) {
      for (int32_t n : {2, 5, 20, 64}) {
        SCOPED_TRACE("n " + std::to_string(n) + " scale " + std::to_string(scale) + " base " +
                     std::to_string(base));
        auto got = ta_call_panel("BBANDS", p, scale, {double(n), 2, 1.5, 0});
        for (int64_t b = n - 1; b < p.nbar; ++b) {
          double up, lo;
          bands_model(p.close, b, n, 2, 1.5, scale, &up, &lo);
          ASSERT_TRUE(within_ulp(got[0][b], up)) << "upper bar " << b << " " << got[0][b] << " " << up;
          ASSERT_TRUE(within_ulp(got[2][b], lo)) << "lower bar " << b;
          i128 sum = 0;
          for (int64_t j = b - n + 1; j <= b; ++j) sum += p.close[j];
          ASSERT_EQ(got[1][b], reference_ratio<i128>(sum, i128{n} * scale)) << "middle bar " << b;
        }
      }
    }
  }
}

TEST(TaBands, BbandsWorkedValuesAndExtremes) {
  auto got = run("BBANDS", {10, 12}, 1, {2, 2, 2, 0});
  EXPECT_EQ(got[0][1], 13.0);
  EXPECT_EQ(got[1][1], 11.0);
  EXPECT_EQ(got[2][1], 9.0);
  // EMA middle band: the bands sit around the EMA with the window's population deviation.
  auto ema = run("EMA", {10, 12, 17, 11}, 1, {3});
  auto e = run("BBANDS", {10, 12, 17, 11}, 1, {3, 1, 1, 1});
  EXPECT_EQ(e[1][3], ema[0][3]);
  // n = 100000 deviations alternating ±(2^46 - 1) at scale 2^52: n·Q - S² needs more than 128 bits.
  const int64_t big = (int64_t{1} << 46) - 1;
  std::vector<int64_t> x(100001);
  for (size_t i = 0; i < x.size(); ++i) x[i] = i % 2 ? big : -big;
  x[0] = big;  // the anchor: deviations up to 2^47
  const int64_t scale = int64_t{1} << 52;
  auto w = run("BBANDS", x, scale, {100000, 2, 2, 0});
  for (int64_t b : {int64_t{99999}, int64_t{100000}}) {
    double up, lo;
    bands_model(x, b, 100000, 2, 2, scale, &up, &lo);
    EXPECT_TRUE(within_ulp(w[0][b], up)) << b << " " << w[0][b] << " " << up;
    EXPECT_TRUE(within_ulp(w[2][b], lo)) << b;
  }
}

TEST(TaCycle, FirstReadyBars) {
  TaPanel p = make_panel(1, 80, 0xc1c1);
  HilbertState h;
  ta_hilbert_init(&h, 12);
  for (int b = 0; b <= 12; ++b) ta_hilbert_step(&h, {double(p.close[b]), 0.0});
  const DoubleDouble* c = ta_ht_constants();
  DoubleDouble period = dd_mul(c[HT_ALPHA], {6.0, 0.0});
  EXPECT_EQ(h.period.hi, period.hi);
  EXPECT_EQ(h.period.lo, period.lo);
  DoubleDouble sp = dd_mul(c[HT_SMOOTH_NEW], period);
  EXPECT_EQ(h.smooth_period.hi, sp.hi);
  // The raw slots (no lookback mask): bar 12 is the first computed one, bar 37 for the cycle kernel.
  TaHtCycleState cs;
  ta_ht_cycle_init(&cs);
  for (int b = 0; b <= 37; ++b) {
    ta_ht_cycle_update(&cs, {double(p.close[b]), 0.0});
    EXPECT_EQ(cs.hilbert.ready != 0, b == 37) << b;
  }
  // 90 + 360 / 0.396 - 360: only one 360 is subtracted.
  EXPECT_NEAR(cs.phase.hi, 90 + 360 / 0.396 - 360, 1e-9);
  EXPECT_NEAR(cs.phase.hi, 639.09, 0.01);
  EXPECT_EQ(cs.trend_history[0].hi, double(p.close[37]));
  for (const char* name :
       {"HT_DCPERIOD", "HT_PHASOR", "MAMA", "HT_DCPHASE", "HT_SINE", "HT_TRENDMODE", "HT_TRENDLINE"}) {
    auto got = ta_call_panel(name, p, 100, {});
    int32_t lb = -1;
    ASSERT_EQ(tn_ta_lookback(tn_ta_find(name), nullptr, 0, &lb), 0);
    for (const auto& o : got) {
      for (int64_t b = 0; b < p.nbar; ++b) {
        if (b < lb) {
          ASSERT_EQ(bits_of(o[b]), kQuiet) << name << " " << b;
        } else {
          ASSERT_FALSE(std::isnan(o[b])) << name << " " << b;
        }
      }
    }
    if (std::string(name) == "HT_TRENDMODE") {
      for (int64_t b = lb; b < p.nbar; ++b) EXPECT_TRUE(got[0][b] == 0.0 || got[0][b] == 1.0);
    }
  }
}

// Angles at multiples of 30 degrees come from the exact values.
TEST(TaCycle, SinCosTableExactEntries) {
  DoubleDouble s, c;
  ta_ht_sincos_entry(1, 12, &s, &c);
  EXPECT_EQ(s.hi, 0.5);
  EXPECT_EQ(s.lo, 0.0);
  ta_ht_sincos_entry(3, 12, &s, &c);
  EXPECT_EQ(s.hi, 1.0);
  EXPECT_EQ(c.hi, 0.0);
  ta_ht_sincos_entry(7, 12, &s, &c);
  EXPECT_EQ(s.hi, -0.5);
  DoubleDouble r3 = dd_mul_d(dd_sqrt({3.0, 0.0}), 0.5);
  EXPECT_EQ(c.hi, -r3.hi);
  ta_ht_sincos_entry(25, 12, &s, &c);  // reduced modulo 12
  EXPECT_EQ(s.hi, 0.5);
}

// Each cycle function updates only the parts of the kernel it reads: its outputs are those of the whole
// kernel, bar for bar, over a long walk, a flat series and prices that are not whole ticks; the trendline is
// also the one its definition gives, the window's mean summed by dd_add one price after another.
TEST(TaCycle, EachFunctionsPartsGiveTheWholeKernelsOutputs) {
  TaPanel walk = make_panel(1, 6000, 0xc7c1e);
  std::vector<DoubleDouble> series[3];
  for (int64_t b = 0; b < walk.nbar; ++b) {
    const double x = double(walk.close[size_t(b)]);
    series[0].push_back({x, 0.0});
    series[1].push_back({b < 300 ? x : 123456.0, 0.0});
    series[2].push_back(dd_add({x, 0.0}, {0.25 + 1e-9 * double(b % 7), 0.0}));
  }
  const uint32_t parts[] = {kHtCyclePhase, kHtCycleSine, kHtCycleTrendline};
  for (const auto& prices : series) {
    TaHtCycleState whole, part[3];
    ta_ht_cycle_init(&whole);
    for (auto& p : part) ta_ht_cycle_init(&p);
    std::vector<DoubleDouble> window, means;
    for (size_t b = 0; b < prices.size(); ++b) {
      ta_ht_cycle_update(&whole, prices[b]);
      window.insert(window.begin(), prices[b]);
      if (whole.hilbert.ready) {
        const DoubleDouble sp = whole.hilbert.smooth_period;
        const int64_t z = int64_t(std::floor(dd_add(sp, {0.5, 0.0}).hi));
        const int m = z < 50 ? int(z) : 50;
        DoubleDouble sum{0.0, 0.0};
        for (int j = 0; j < m; ++j) sum = dd_add(sum, window[size_t(j)]);
        means.insert(means.begin(), m >= 1 ? dd_div(sum, {double(m), 0.0}) : prices[b]);
        if (means.size() >= 4) {
          const DoubleDouble* h = means.data();
          const DoubleDouble want = dd_div(
              dd_add(dd_add(dd_add(dd_mul_d(h[0], 4.0), dd_mul_d(h[1], 3.0)), dd_mul_d(h[2], 2.0)), h[3]),
              {10.0, 0.0});
          ASSERT_EQ(bits_of(whole.trendline.hi), bits_of(want.hi)) << "trendline by definition, bar " << b;
          ASSERT_EQ(bits_of(whole.trendline.lo), bits_of(want.lo)) << "trendline by definition, bar " << b;
        }
      }
      for (int k = 0; k < 3; ++k) ta_ht_cycle_update(&part[k], prices[b], parts[k]);
      auto same = [](DoubleDouble a, DoubleDouble c) {
        return bits_of(a.hi) == bits_of(c.hi) && bits_of(a.lo) == bits_of(c.lo);
      };
      ASSERT_TRUE(same(part[0].phase, whole.phase)) << "phase, bar " << b;
      ASSERT_TRUE(same(part[1].sine, whole.sine) && same(part[1].lead_sine, whole.lead_sine))
          << "sine, bar " << b;
      ASSERT_TRUE(same(part[2].trendline, whole.trendline)) << "trendline, bar " << b;
    }
  }
}

// BBANDS's batch keeps 64-bit window sums while the row's deviations from its first tick stay below 2^22 and
// every bar is on the exact-double path; a row that leaves either runs its per-bar updates. Both give the
// updates' bytes: a walk, a walk that drifts past 2^22 from its start, a long window whose tick sums pass
// 2^53, unequal band multipliers, flat stretches (a zero spread), a two-bar window and a row shorter than
// its window; the rows span several of the batch's blocks of bars.
TEST(TaBandsCycle, TheBatchOfBbandsGivesItsUpdatesBytesOnEitherPath) {
  TaPanel walk = make_panel(2, 3000, 0xbb1, 90000);
  TaPanel drift = make_panel(2, 3000, 0xbb2, 90000);
  for (size_t i = 0; i < drift.close.size(); ++i)
    drift.close[i] += int64_t(i % 3000) * 3000;  // 9e6 by the end
  TaPanel big = make_panel(1, 3000, 0xbb3, int64_t{1} << 44);
  TaPanel flat = make_panel(1, 1500, 0xbb4, 90000);
  for (size_t i = 0; i < flat.close.size(); ++i) {
    if ((i / 40) % 2 == 0) flat.close[i] = 90000;
  }
  TaPanel short_row = make_panel(1, 12, 0xbb5, 90000);
  for (int64_t scale : {int64_t{1}, int64_t{100}}) {
    expect_routes_agree("BBANDS", {20, 2, 2, 0}, walk, scale);
    expect_routes_agree("BBANDS", {20, 2.5, 1.5, 0}, walk, scale);
    expect_routes_agree("BBANDS", {20, 2, 2, 0}, drift, scale);
    expect_routes_agree("BBANDS", {1000, 2, 2, 0}, big, scale);
    expect_routes_agree("BBANDS", {20, 2, 2, 0}, flat, scale);
    expect_routes_agree("BBANDS", {2, 2, 2, 0}, walk, scale);
    expect_routes_agree("BBANDS", {20, 2, 2, 0}, short_row, scale);
  }
}

// The LINEARREG family's batch (the angle aside) takes the updates' exact-double path a block of bars at a
// time while every bar stays on it, and gives the updates' bytes either way: walks over several blocks at
// small and fine scales (the fast path, checked to run), a two-bar window, a row shorter than its window, and
// rows that leave the path (ticks near 2^44 whose deviations pass 2^22, small moves near 2^40 whose
// numerators pass 2^53, a window whose A passes 2^30, a scale that makes the denominator pass 2^53).
TEST(TaBandsCycle, TheBatchOfTheRegressionLinesGivesItsUpdatesBytesOnEitherPath) {
  TaPanel walk = make_panel(1, 3000, 0x1e1, 90000);
  TaPanel big = make_panel(1, 1500, 0x1e2, int64_t{1} << 44);
  TaPanel short_row = make_panel(1, 9, 0x1e3, 90000);
  TaPanel level = walk;  // small moves far from zero: the window sums' products pass 2^53
  for (int64_t& c : level.close) c += int64_t{1} << 40;
  for (const char* name : {"LINEARREG", "LINEARREG_SLOPE", "LINEARREG_INTERCEPT", "TSF"}) {
    for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{100000000}}) {
      for (double n : {14.0, 2.0, 90.0}) expect_routes_agree(name, {n}, walk, scale);
      expect_routes_agree(name, {14}, short_row, scale);
      expect_routes_agree(name, {14}, big, scale);
      expect_routes_agree(name, {14}, level, scale);
      expect_routes_agree(name, {400}, walk, scale);
    }
    expect_routes_agree(name, {14}, walk, int64_t{1} << 40);
    const TaFunctionDef* def = ta_entry(ta_catalogue(), tn_ta_find(name));
    ASSERT_NE(def->slots.fast_batch, nullptr) << name;
    TaParams p;
    const double n = 14;
    ASSERT_EQ(ta_parse_params(def, &n, 1, &p), 0);
    std::vector<double> out(size_t(walk.nbar));
    TaSeries s = ta_slot_series(def, walk);
    s.out[0] = out.data();
    EXPECT_TRUE(def->slots.fast_batch(&s, &p, 100, walk.nbar)) << name << " took the fast path";
  }
}

TEST(TaBandsCycle, EveryRouteGivesTheSameBytes) {
  TaPanel panel = make_panel(3, 140, 0xbead, 90000);
  for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 52}) {
    for (double type : {0.0, 1.0, 7.0, 14.0}) expect_routes_agree("BBANDS", {9, 2, 1.5, type}, panel, scale);
    for (const char* name :
         {"HT_DCPERIOD", "HT_PHASOR", "HT_DCPHASE", "HT_SINE", "HT_TRENDMODE", "HT_TRENDLINE", "MAMA"}) {
      expect_routes_agree(name, {}, panel, scale);
    }
    expect_routes_agree("MAMA", {0.3, 0.07}, panel, scale);
  }
}

}  // namespace
