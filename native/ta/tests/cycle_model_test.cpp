// The Hilbert family and MAMA against an MPFR model at 256 bits of the same recurrences (the literal
// double-double constants, the same seeds, rings, clamps and phase rules): every output within one ulp.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "mpfr_real.h"
#include "oracle.h"
#include "panels.h"
#include "route_check.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta::testing;
using tn::testing::Real;

Real R(double v) { return Real(v); }
// Adds both halves in high precision. R(0.0962) alone would carry the rounding error of the
// double, about 6e-18, into the model.
Real dd(double hi, double lo) { return Real(hi) + Real(lo); }
// False if either side is NaN, as mpfr_less_p defines it.
bool lt(const Real& a, const Real& b) { return mpfr_less_p(a.get(), b.get()) != 0; }
bool is_zero(const Real& a) { return mpfr_zero_p(a.get()) != 0; }
Real ratan(const Real& a) { return a.apply(mpfr_atan); }
Real rsin(const Real& a) { return a.apply(mpfr_sin); }
Real rabs(const Real& a) { return lt(a, R(0)) ? -a : a; }
double hi_of(const Real& a) { return a.to_double(); }

const Real kA = dd(0.0962, 6.150635556423367e-18), kB = dd(0.5769, 3.161915174132446e-17),
           kSlope = dd(0.075, 2.7755575615628915e-18), kBase = dd(0.54, -3.552713678800501e-17),
           kAlpha = dd(0.2, -1.1102230246251566e-17), kOneMinus = dd(0.8, -4.4408920985006264e-17),
           kMax = R(1.5), kMin = dd(0.67, -3.9968028886505634e-17), kNew = dd(0.33, -1.5543122344752193e-17),
           kOld = dd(0.67, -3.9968028886505634e-17), kBand = dd(0.015, 5.551115123125783e-19),
           kRad = dd(57.29577951308232, -1.9878495670576283e-15), kTwoPi = dd(6.283185307179586, 2.4492935982947064e-16),
           kDeg = dd(0.017453292519943295, 2.9486522708701687e-19);

// State of the shared recurrence, advanced one bar per step. Callers must check ready before they
// use the results of a step.
struct Hilbert {
  int64_t count = 0, warmup;
  Real price[4];
  std::array<Real, 7> sm, de, i1r, q1r;
  // Starts at 6 so that the first ready bar advances it to slot 0.
  int k = 6;
  Real i2, q2, re, im, period, smooth_period, smooth, i1, q1;
  bool ready = false;

  explicit Hilbert(int64_t w) : warmup(w) {}
  // Value written j steps ago, for j from 0 to 6; adding 7 keeps the index from going negative.
  // With k = 2 and j = 6 it reads slot 3, the oldest one and the next to be overwritten.
  static Real lag(const std::array<Real, 7>& r, int k, int j) { return r[(k + 7 - j) % 7]; }
  static Real filter(const std::array<Real, 7>& r, int k, const Real& adj) {
    return (kA * (lag(r, k, 0) - lag(r, k, 6)) + kB * (lag(r, k, 2) - lag(r, k, 4))) * adj;
  }
  // Prices shift on every bar, but bars 0 to warmup - 1 return before the rings are touched, so
  // the first smoothed value already has four real prices.
  void step(const Real& p) {
    price[3] = price[2], price[2] = price[1], price[1] = price[0], price[0] = p;
    int64_t c = count++;
    ready = false;
    if (c < warmup) return;
    ready = true;
    k = (k + 1) % 7;
    smooth = (R(4) * price[0] + R(3) * price[1] + R(2) * price[2] + price[3]) / R(10);
    sm[k] = smooth;
    Real prev = period;
    // Uses the period of the previous bar, and all four filters of this bar share it. A previous
    // period of 20 gives 0.54 + 1.5 = 2.04.
    Real adj = kBase + kSlope * prev;
    // Each ring must receive its value for this bar before it is filtered, because the filter
    // reads lag 0.
    de[k] = filter(sm, k, adj);
    q1 = filter(de, k, adj);
    i1 = lag(de, k, 3);
    i1r[k] = i1, q1r[k] = q1;
    Real ji = filter(i1r, k, adj), jq = filter(q1r, k, adj);
    Real I2 = i1 - jq, Q2 = q1 + ji;
    // The products below need both the new and the previous pair, so the old values are saved
    // before they are overwritten.
    Real i2p = i2, q2p = q2;
    i2 = kAlpha * I2 + kOneMinus * i2p;
    q2 = kAlpha * Q2 + kOneMinus * q2p;
    Real Re = i2 * i2p + q2 * q2p, Im = i2 * q2p - q2 * i2p;
    re = kAlpha * Re + kOneMinus * re;
    im = kAlpha * Im + kOneMinus * im;
    Real P = prev;
    // With either part zero the angle is zero or undefined, so the previous period is kept.
    if (!is_zero(im) && !is_zero(re)) P = kTwoPi / ratan(im / re);
    // Limits relative to the previous period come first and the fixed range 6 to 50 last, so the
    // fixed range wins. With prev = 20 and P = 100, P becomes 30 and the new period 0.2 * 30 + 0.8
    // * 20 = 22. With prev = 0, P becomes 6 but the period only 1.2, so the period itself can lie
    // below 6.
    if (lt(kMax * prev, P)) P = kMax * prev;
    if (lt(P, kMin * prev)) P = kMin * prev;
    if (lt(P, R(6))) {
      P = R(6);
    } else if (lt(R(50), P)) {
      P = R(50);
    }
    period = kAlpha * P + kOneMinus * prev;
    smooth_period = kNew * period + kOld * smooth_period;
  }
};

// The caller must set fast and slow before the first step.
struct Mama {
  Hilbert h{12};
  Real fast, slow, phase, mama, fama;
  void step(const Real& p) {
    h.step(p);
    if (!h.ready) return;
    Real phi = phase;
    if (!is_zero(h.i1)) phi = ratan(h.q1 / h.i1) * kRad;
    // Taken before phase is overwritten. When i1 is zero, phi equals the old phase and delta is 0,
    // which the next check raises to 1.
    Real delta = phase - phi;
    phase = phi;
    // Keeps the divisor at 1 or more, so alpha can't exceed fast. With 0.5 and 0.05, a delta of 1
    // gives 0.5, while a delta of 20 gives 0.025, which is raised to 0.05.
    if (lt(delta, R(1))) delta = R(1);
    Real alpha = fast / delta;
    if (lt(alpha, slow)) alpha = slow;
    mama = alpha * p + (R(1) - alpha) * mama;
    Real half = alpha / R(2);
    fama = (R(1) - half) * fama + half * mama;
  }
};

// Histories hold the newest value first and 50 entries, the most that the window m can ask for.
struct Cycle {
  Hilbert h{37};
  std::vector<Real> smooth_hist = std::vector<Real>(50), price_hist = std::vector<Real>(50);
  Real trend_hist[4];
  Real phase, prev_phase, sine, lead, prev_sine, prev_lead, trendline;
  int64_t days = 0;
  int trend = 1;

  void step(const Real& p) {
    // Done before the ready check so that the price average has real history on the first ready
    // bar; smooth_hist fills only from then on.
    price_hist.insert(price_hist.begin(), p);
    price_hist.pop_back();
    h.step(p);
    if (!h.ready) return;
    smooth_hist.insert(smooth_hist.begin(), h.smooth);
    smooth_hist.pop_back();
    Real sp = h.smooth_period;
    Real zr = sp + R(0.5);
    // Rounds sp to the nearest whole number, halves up. Rounding down in the conversion keeps a
    // value just below an integer from becoming that integer.
    int64_t z = int64_t(mpfr_get_d(zr.get(), MPFR_RNDD));
    int m = int(std::min<int64_t>(z, 50));
    prev_phase = phase;
    bool neg = false;
    Real x0 = smooth_hist[0];
    if (z == 1) {
      if (!is_zero(x0)) {
        phase = R(0);
        neg = lt(x0, R(0));
      }
    } else if (z >= 2) {
      // Sine and cosine each sum to zero over a full cycle of two or more points, so subtracting
      // x0 leaves the totals unchanged and makes the j = 0 term vanish. That fails for a single
      // point, hence the separate case above.
      Real re(0.0), im(0.0);
      Real pi(0.0);
      mpfr_const_pi(pi.get(), MPFR_RNDN);
      for (int j = 1; j < m; ++j) {
        Real ang = R(2.0 * j) * pi / R(m);
        Real s = rsin(ang), c = ang.apply(mpfr_cos);
        re = re + s * (smooth_hist[j] - x0);
        im = im + c * (smooth_hist[j] - x0);
      }
      // Without an imaginary part there is no ratio, so the previous phase moves by 90 degrees
      // according to the sign of re, or stays if that is zero too.
      if (std::fabs(hi_of(im)) > 0) {
        phase = ratan(re / im) * kRad;
        neg = lt(im, R(0));
      } else if (lt(re, R(0))) {
        phase = phase - R(90);
      } else if (lt(R(0), re)) {
        phase = phase + R(90);
      }
    }
    Real r = R(360) / sp;
    // With sp = 20, r is 18. An arctangent of 60 with neg set gives 60 + 90 + 18 + 180 = 348,
    // which wraps to -12.
    phase = phase + R(90) + r;
    if (neg) phase = phase + R(180);
    if (lt(R(315), phase)) phase = phase - R(360);
    prev_sine = sine, prev_lead = lead;
    sine = rsin(phase * kDeg);
    lead = rsin((phase + R(45)) * kDeg);
    // When sp rounds to 0 there is no window to average, so the price itself is used.
    Real value = p;
    if (z >= 1) {
      Real s(0.0);
      for (int j = 0; j < m; ++j) s = s + price_hist[j];
      value = s / R(m);
    }
    trend_hist[3] = trend_hist[2], trend_hist[2] = trend_hist[1], trend_hist[1] = trend_hist[0];
    trend_hist[0] = value;
    trendline = (R(4) * trend_hist[0] + R(3) * trend_hist[1] + R(2) * trend_hist[2] + trend_hist[3]) / R(10);
    // Later rules override earlier ones, so their order matters: the distance test at the end can
    // restore 1 after any of the others chose 0.
    int t = 1;
    bool cross = (lt(lead, sine) && !lt(prev_lead, prev_sine)) || (lt(sine, lead) && !lt(prev_sine, prev_lead));
    // Reset before the increment, so the crossing bar counts as day 1. With sp = 20, days 1 to 9
    // force 0.
    if (cross) days = 0, t = 0;
    days += 1;
    if (lt(R(double(days)), sp / R(2))) t = 0;
    Real d = phase - prev_phase;
    // The phase moved at close to the expected rate: for r = 18, by more than 12.06 and less than
    // 27 degrees.
    if (lt(kMin * r, d) && lt(d, kMax * r)) t = 0;
    if (!is_zero(trendline) && !lt(rabs(h.smooth - trendline), kBand * rabs(trendline))) t = 1;
    trend = t;
  }
};

// The unit is the gap from |want| to the next larger double, and the bound is inclusive. A NaN on
// either side makes the comparison false.
bool within_ulp(double got, double want) {
  double ulp = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
  return std::fabs(got - want) <= ulp;
}

// Feeds the same closes to the library and to the three models and compares them bar by bar.
// Comparison starts at bars 32 and 63, later than the models' first ready bars, 12 and 37.
TEST(TaCycleModel, HilbertFamilyAndMamaLieWithinOneUlp) {
  for (int64_t base : {int64_t{100000}, int64_t{1} << 45}) {
    TaPanel p = make_panel(1, 400, 0x417 + base, base);
    for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 31}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + " base " + std::to_string(base));
      auto dcp = ta_call_panel("HT_DCPERIOD", p, scale, {});
      auto pha = ta_call_panel("HT_PHASOR", p, scale, {});
      auto mam = ta_call_panel("MAMA", p, scale, {0.5, 0.05});
      auto dph = ta_call_panel("HT_DCPHASE", p, scale, {});
      auto sin = ta_call_panel("HT_SINE", p, scale, {});
      auto tmo = ta_call_panel("HT_TRENDMODE", p, scale, {});
      auto tln = ta_call_panel("HT_TRENDLINE", p, scale, {});
      Hilbert h(12);
      Mama m;
      m.fast = R(0.5);
      m.slow = R(0.05);
      Cycle c;
      // The models run on unscaled closes. Only outputs in price units are divided by the scale,
      // and before the conversion to double, so they are rounded once; periods, phases and sines
      // do not depend on it.
      Real sc = R(double(scale));
      for (int64_t b = 0; b < p.nbar; ++b) {
        Real x = R(double(p.close[b]));
        h.step(x);
        m.step(x);
        c.step(x);
        if (b >= 32) {
          ASSERT_TRUE(within_ulp(dcp[0][b], h.smooth_period.to_double())) << "HT_DCPERIOD " << b;
          ASSERT_TRUE(within_ulp(pha[0][b], (h.i1 / sc).to_double())) << "inphase " << b;
          ASSERT_TRUE(within_ulp(pha[1][b], (h.q1 / sc).to_double())) << "quadrature " << b;
          ASSERT_TRUE(within_ulp(mam[0][b], (m.mama / sc).to_double())) << "mama " << b;
          ASSERT_TRUE(within_ulp(mam[1][b], (m.fama / sc).to_double())) << "fama " << b;
        }
        if (b >= 63) {
          ASSERT_TRUE(within_ulp(dph[0][b], c.phase.to_double())) << "phase " << b << " " << dph[0][b] << " " << c.phase.to_double() << " sp " << c.h.smooth_period.to_double();
          ASSERT_TRUE(within_ulp(sin[0][b], c.sine.to_double())) << "sine " << b;
          ASSERT_TRUE(within_ulp(sin[1][b], c.lead.to_double())) << "lead " << b;
          ASSERT_EQ(tmo[0][b], double(c.trend)) << "trend " << b;
          ASSERT_TRUE(within_ulp(tln[0][b], (c.trendline / sc).to_double())) << "trendline " << b;
        }
      }
    }
  }
}

}  // namespace
