// The channels, stops, adaptive averages and filters: MPFR models at 256 bits of each recurrence (within one
// ulp), the exact ZIGZAG model, the worked edge values, and the cross-route identity of every entry.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "mpfr_real.h"
#include "oracle.h"
#include "panels.h"
#include "route_check.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;
using tn::testing::Real;

// Bit pattern expected in a bar before the first output. WorkedEdgeValues compares it through
// bits_of, because a NaN never equals itself and EXPECT_EQ on the doubles would fail.
constexpr uint64_t kQuiet = 0x7ff8000000000000ULL;
const double kNan = __builtin_nan("");

// The tolerance is the gap just above |want|, so want = 1.0 allows 2^-52. At want = 0 the gap is
// the smallest subnormal, which makes the check almost exact. A NaN on one side only fails: if got
// is NaN, the last comparison is false.
bool within_ulp(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  double ulp = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
  return std::fabs(got - want) <= ulp;
}

Real R(double v) { return Real(v); }
// Adds two doubles at Real's precision, so a constant can carry more than the 53 bits of one
// double.
Real dd(double hi, double lo) { return Real(hi) + Real(lo); }
bool lt(const Real& a, const Real& b) { return mpfr_less_p(a.get(), b.get()) != 0; }
Real rmax(const Real& a, const Real& b) { return lt(a, b) ? b : a; }
Real rexp(const Real& a) { return a.apply(mpfr_exp); }
Real rlog(const Real& a) { return a.apply(mpfr_log); }
Real rsqrt(const Real& a) { return a.apply(mpfr_sqrt); }
// Models keep their state in ticks and come here only to report a bar. The division happens in
// Real, so the one rounding to double is the last step.
double price(const Real& ticks, int64_t scale) { return (ticks / R(double(scale))).to_double(); }

// Prices in integer ticks, indexed by bar alone, so the models expect a panel that holds one
// series.
struct Bars {
  std::vector<int64_t> o, h, l, c;
};

Bars bars_of(const TaPanel& p) { return {p.open, p.high, p.low, p.close}; }

// Needs i >= 1, since it reads the previous close. The differences are exact while ticks stay
// within 2^53. High 12, low 9 and previous close 9 give max(3, 3, 0) = 3.
double true_range(const Bars& b, size_t i) {
  double h = double(b.h[i]), l = double(b.l[i]), pc = double(b.c[i - 1]);
  return std::max(h - l, std::max(std::fabs(h - pc), std::fabs(l - pc)));
}

// Wilder's average of the true ranges of bars 1..p seeded by their mean, defined from bar p.
std::vector<Real> atr_model(const Bars& b, int32_t p) {
  // Entries before bar p are never assigned, so callers must start reading at p. The values stay
  // Real to keep double rounding out of the recurrence and of the bands built on it.
  std::vector<Real> out(b.c.size());
  Real sum(0.0);
  for (size_t i = 1; i < b.c.size(); ++i) {
    Real tr = R(true_range(b, i));
    if (int32_t(i) < p) {
      sum = sum + tr;
    } else if (int32_t(i) == p) {
      out[i] = (sum + tr) / R(p);
    } else {
      out[i] = (out[i - 1] * R(p - 1) + tr) / R(p);
    }
  }
  return out;
}

std::vector<double> alma_model(const std::vector<int64_t>& x, int32_t n, double sigma, int64_t m, int64_t scale) {
  std::vector<double> out(x.size(), kNan);
  // The divisor is 2n²/sigma²: n = 9 and sigma = 6 give 162 / 36 = 4.5. The peak index m is passed
  // in already worked out, so a wrong reading of the offset by the library shows up as a mismatch.
  Real d = R(2.0 * n * n) / (R(sigma) * R(sigma));
  std::vector<Real> w;
  Real tot(0.0);
  for (int32_t i = 0; i < n; ++i) {
    w.push_back(rexp(-(R(double((i - m) * (i - m))) / d)));
    tot = tot + w.back();
  }
  for (size_t b = n - 1; b < x.size(); ++b) {
    Real acc(0.0);
    // Weight 0 goes to the oldest bar of the window and weight n - 1 to the newest. With n = 9 and
    // m = 6 the peak therefore sits two bars back.
    for (int32_t i = 0; i < n; ++i) acc = acc + w[i] * R(double(x[b - n + 1 + i]));
    out[b] = price(acc / tot, scale);
  }
  return out;
}

// Bars before from are not compared. A failed ASSERT leaves only this function, so the calling
// test goes on to its next model; such asserts also require the void return type.
void expect_model(const char* name, const std::vector<double>& params, const TaPanel& p, int64_t scale,
                  const std::vector<std::vector<double>>& want, int32_t from) {
  auto got = ta_call_panel(name, p, scale, params);
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t o = 0; o < want.size(); ++o) {
    for (int64_t b = from; b < p.nbar; ++b) {
      ASSERT_TRUE(within_ulp(got[o][b], want[o][b]))
          << name << " output " << o << " bar " << b << " got " << got[o][b] << " want " << want[o][b];
    }
  }
}

TEST(TaOverlap, RecurrencesLieWithinOneUlpOfTheModel) {
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    // The 160 bars must exceed the longest lookback used below, the 90 bars of ALMA at period 91.
    TaPanel p = make_panel(1, 160, 0x0e1 + base, base);
    Bars b = bars_of(p);
    size_t nb = b.c.size();
    for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 31, int64_t{1} << 52}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + " base " + std::to_string(base));
      // ALMA at the defaults (m = 6, D = 4.5) and with a wider, off-centre window.
      expect_model("ALMA", {9, 6, 0.85}, p, scale, {alma_model(b.c, 9, 6, 6, scale)}, 8);
      expect_model("ALMA", {20, 2.5, 0.25}, p, scale, {alma_model(b.c, 20, 2.5, 4, scale)}, 19);
      // Offset 0.7 at period 91 reads m = 63 exactly (0.7 × 90), where the double nearest 0.7 times 90 gives 62.
      expect_model("ALMA", {91, 6, 0.7}, p, scale, {alma_model(b.c, 91, 6, 63, scale)}, 90);
      // MCGD.
      {
        std::vector<double> out(nb);
        Real g = R(double(b.c[0]));
        out[0] = price(g, scale);
        for (size_t i = 1; i < nb; ++i) {
          Real x = R(double(b.c[i]));
          Real q = x / g;
          // Both q and x - g use the previous average, so q has to be computed before g is
          // overwritten. A price equal to g leaves it unchanged; a price of twice g divides the
          // step by 14 · 16 = 224.
          g = g + (x - g) / (R(14) * q * q * q * q);
          out[i] = price(g, scale);
        }
        expect_model("MCGD", {14}, p, scale, {out}, 13);
      }
      // ACCBANDS.
      {
        int32_t n = 20;
        std::vector<double> up(nb), mid(nb), lo(nb);
        for (size_t i = n - 1; i < nb; ++i) {
          Real su(0.0), sl(0.0);
          i128 sc = 0;
          for (size_t j = i + 1 - n; j <= i; ++j) {
            Real h = R(double(b.h[j])), l = R(double(b.l[j]));
            // High 12 and low 8 give the factor 4 · 4 / 20 = 0.8, so this bar adds 12 · 1.8 = 21.6
            // above and 8 · 0.2 = 1.6 below. The model divides by h + l and cannot cover a bar at
            // zero; WorkedEdgeValues does that.
            su = su + h * (R(1) + R(4) * (h - l) / (h + l));
            sl = sl + l * (R(1) - R(4) * (h - l) / (h + l));
            sc += b.c[j];
          }
          up[i] = price(su / R(n), scale);
          lo[i] = price(sl / R(n), scale);
          // The closes are summed as integers and divided once by n · scale, so the middle band
          // has no intermediate rounding.
          mid[i] = reference_ratio<i128>(sc, i128{n} * scale);
        }
        expect_model("ACCBANDS", {20}, p, scale, {up, mid, lo}, n - 1);
      }
      // KC with the middle average fed from bar 0 and the range average from bar a (and the reverse).
      for (auto [n, a] : {std::pair{20, 10}, std::pair{8, 30}}) {
        // Both averages are timed to finish seeding on bar L. For {20, 10} L is 19, with the
        // middle starting at bar 0 and the range at bar 10; for {8, 30} L is 30, with starts at
        // bars 23 and 1. The range never starts before bar 1, so the 0.0 given to bar 0 is not
        // used.
        int32_t L = std::max(n - 1, a);
        std::vector<double> up(nb, kNan), mid(nb, kNan), lo(nb, kNan);
        Real e(0.0), r(0.0), es(0.0), rs(0.0);
        int32_t ef = 0, rf = 0;
        for (size_t i = 0; i < nb; ++i) {
          double tr = i == 0 ? 0.0 : true_range(b, i);
          if (int32_t(i) >= L - n + 1) {
            // The average runs on high + low + close, three times the typical price, and is
            // divided by 3 only when a band is formed.
            Real v = R(double(b.h[i] + b.l[i] + b.c[i]));
            if (ef < n) {
              es = es + v;
              // The first n values give a plain mean as the seed; later ones are weighted 2 / (n +
              // 1).
              if (++ef == n) e = es / R(n);
            } else {
              e = (e * R(n - 1) + R(2) * v) / R(n + 1);
            }
          }
          if (int32_t(i) >= L - a + 1) {
            if (rf < a) {
              rs = rs + R(tr);
              if (++rf == a) r = rs / R(a);
            } else {
              r = (r * R(a - 1) + R(tr)) / R(a);
            }
          }
          if (int32_t(i) >= L) {
            Real m = e / R(3);
            up[i] = price(m + R(1.5) * r, scale);
            mid[i] = price(m, scale);
            lo[i] = price(m - R(1.5) * r, scale);
          }
        }
        expect_model("KC", {double(n), double(a), 1.5}, p, scale, {up, mid, lo}, L);
      }
      // CKSP and SUPERTREND over the shared true-range average.
      {
        int32_t pp = 10, q = 9;
        auto atr = atr_model(b, pp);
        std::vector<Real> hs(nb), ls(nb);
        std::vector<double> hi(nb, kNan), low(nb, kNan);
        // First stage: candidate stops over the last pp bars, available from bar 10. The second
        // stage takes extremes over q = 9 candidates, so it must wait for bar 18, when bars 10 to
        // 18 are all filled.
        for (size_t i = pp; i < nb; ++i) {
          int64_t mx = b.h[i], mn = b.l[i];
          for (size_t j = i + 1 - pp; j <= i; ++j) mx = std::max(mx, b.h[j]), mn = std::min(mn, b.l[j]);
          hs[i] = R(double(mx)) - R(1.25) * atr[i];
          ls[i] = R(double(mn)) + R(1.25) * atr[i];
          if (int32_t(i) >= pp + q - 1) {
            Real a = hs[i], c = ls[i];
            for (size_t j = i + 1 - q; j < i; ++j) {
              a = rmax(a, hs[j]);
              c = lt(ls[j], c) ? ls[j] : c;
            }
            hi[i] = price(a, scale);
            low[i] = price(c, scale);
          }
        }
        expect_model("CKSP", {double(pp), 1.25, double(q)}, p, scale, {hi, low}, pp + q - 1);
        std::vector<double> st(nb, kNan), tr(nb, 0.0);
        // The bands are held at twice the price because high + low is twice the midpoint; the
        // range term is doubled to match and the result halved on output. With high 14, low 12,
        // range 3 and multiplier 1, the lower band is 26 - 6 = 20, reported as 10.
        Real fu(0.0), fl(0.0);
        int trend = 1;
        for (size_t i = pp; i < nb; ++i) {
          Real m2 = R(double(b.h[i] + b.l[i]));
          Real u = m2 + R(2) * R(3) * atr[i], d = m2 - R(2) * R(3) * atr[i];
          if (int32_t(i) == pp) {
            fu = u, fl = d;
          } else {
            // The upper band can only fall, unless the previous close was above it, and the lower
            // can only rise, unless the previous close was below it. Using the current close here
            // would reset a band before the trend test could see it crossed.
            Real cp2 = R(2.0 * double(b.c[i - 1]));
            if (lt(u, fu) || lt(fu, cp2)) fu = u;
            if (lt(fl, d) || lt(cp2, fl)) fl = d;
          }
          Real c2 = R(2.0 * double(b.c[i]));
          // The trend is tested against the bands already updated for this bar. A close exactly on
          // a band does not flip it, and the else keeps one bar from flipping twice.
          if (trend == -1 && lt(fu, c2)) {
            trend = 1;
          } else if (trend == 1 && lt(c2, fl)) {
            trend = -1;
          }
          st[i] = price((trend == 1 ? fl : fu) / R(2), scale);
          tr[i] = trend;
        }
        expect_model("SUPERTREND", {double(pp), 3}, p, scale, {st, tr}, pp);
      }
      // FRAMA with the literal constant c.
      {
        int32_t n = 16, h = 8;
        Real c = dd(-6.636397188089232, 1.7281926670175478e-16);
        std::vector<double> out(nb, kNan);
        Real f(0.0);
        for (size_t i = n - 1; i < nb; ++i) {
          Real pr = R(double(b.h[i])) + R(double(b.l[i]));
          // Bar n - 1 only seeds the average and stays NaN in the model, so the comparison begins
          // at bar n. The state is high + low, halved on output.
          if (int32_t(i) == n - 1) {
            f = pr;
            continue;
          }
          int64_t h1 = INT64_MIN, l1 = INT64_MAX, h2 = INT64_MIN, l2 = INT64_MAX;
          for (int32_t k = 0; k < n; ++k) {
            int64_t hh = b.h[i - k], ll = b.l[i - k];
            if (k < h) {
              h1 = std::max(h1, hh), l1 = std::min(l1, ll);
            } else {
              h2 = std::max(h2, hh), l2 = std::min(l2, ll);
            }
          }
          // s adds the ranges of the newer and older halves, r is the range of the whole window.
          // Halves of 10 to 14 and 12 to 18 give s = 4 + 6 = 10 and r = 8, so alpha is exp(c · log
          // 1.25), about 0.227.
          int64_t s = (h1 - l1) + (h2 - l2), r = std::max(h1, h2) - std::min(l1, l2);
          Real alpha(1.0);
          // A flat window would take the log of zero or divide by zero; alpha stays 1 and the
          // average jumps to the current bar.
          if (s >= 1 && r >= 1) {
            alpha = rexp(c * rlog(R(double(s)) / R(double(r))));
            // When a gap separates the halves, s is less than r and, c being negative, the
            // exponential exceeds 1. For s = 4 and r = 8 it is near 99, so it is capped.
            if (lt(R(1), alpha)) alpha = R(1);
          }
          f = alpha * pr + (R(1) - alpha) * f;
          out[i] = price(f / R(2), scale);
        }
        expect_model("FRAMA", {16}, p, scale, {out}, n);
      }
      // The two low-pass filters, with 2·pi and 2.415 as their double-double literals.
      for (int kind : {3, 4}) {
        int32_t n = 20;
        Real w = dd(6.283185307179586, 2.4492935982947064e-16) / R(n);
        Real cw = w.apply(mpfr_cos);
        Real beta = dd(2.415, -3.552713678800501e-17) * (R(1) - cw);
        Real alpha = rsqrt(beta * beta + R(2) * beta) - beta;
        Real c0 = kind == 3 ? alpha * alpha / R(4) : alpha * alpha;
        Real b1 = R(kind == 3 ? 2 : 0), b2 = R(kind == 3 ? 1 : 0);
        Real a1 = R(2) * (R(1) - alpha), a2 = -((R(1) - alpha) * (R(1) - alpha));
        // The history starts as if the first price had always held. The coefficients of both kinds
        // sum to a gain of 1 on a constant input, so bar 0 returns that price and can be compared
        // too.
        Real x1 = R(double(b.c[0])), x2 = x1, f1 = x1, f2 = x1;
        std::vector<double> out(nb);
        for (size_t i = 0; i < nb; ++i) {
          Real x = R(double(b.c[i]));
          Real f = c0 * (x + b1 * x1 + b2 * x2) + (a1 * f1 + a2 * f2);
          // The older slot must be filled before the newer one is overwritten, or both would hold
          // the same value.
          x2 = x1, x1 = x, f2 = f1, f1 = f;
          out[i] = price(f, scale);
        }
        expect_model(kind == 3 ? "SWAK_BUTTER" : "SWAK_GAUSS", {20}, p, scale, {out}, 0);
      }
    }
  }
}

// ZIGZAG against an exact rational model of its rules, at sensitivities whose reading needs more than 64
// bits (1e-18 reads 1/10^18, so 100 times the denominator is 10^20).
TEST(TaOverlap, ZigzagEqualsTheExactModel) {
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    TaPanel p = make_panel(1, 300, 0x2192 + base, base);
    // num / den is the decimal reading of s, in percent, so the model never uses the double itself
    // in its comparisons.
    struct Sensitivity {
      double s;
      int64_t num, den;
    };
    for (const Sensitivity& k : {Sensitivity{5.0, 5, 1}, Sensitivity{0.3, 3, 10}, Sensitivity{1e-18, 1, 1000000000000000000},
                                 Sensitivity{5.000000000000001, 5000000000000001, 1000000000000000}}) {
      double s = k.s;
      int64_t num = k.num, den = k.den;
      for (int32_t m : {1, 3}) {
        for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 52}) {
          SCOPED_TRACE("s " + std::to_string(s) + " m " + std::to_string(m));
          auto got = ta_call_panel("ZIGZAG", p, scale, {s, double(m)});
          // Thresholds are cross-multiplied to stay in integers. At 5 % hd is 100 and n is 5: from
          // a pivot of 100, a low of 96 gives 9600 > 9500 and holds, while 95 gives 9500 and
          // reverses. With den = 10^18 a pivot of 2^45 gives about 3.5·10^33, which still fits
          // i128.
          i128 hd = i128{100} * den, n = num;
          // The walk opens in a down leg from the low of bar 0, so the first possible reversal is
          // upward.
          int64_t pivot = p.low[0], at = 0;
          int trend = -1;
          for (int64_t i = 0; i < p.nbar; ++i) {
            int64_t h = p.high[i], l = p.low[i];
            if (i > 0 && trend == 1) {
              if (i128{l} * hd > i128{pivot} * (hd - n) || i - at < m) {
                // An equal high also moves the pivot, so the reported bar is the latest one at
                // that price. This restarts the count of m bars as well.
                if (h >= pivot) pivot = h, at = i;
              } else {
                trend = -1, pivot = l, at = i;
              }
            } else if (i > 0) {
              if (i128{h} * hd < i128{pivot} * (hd + n) || i - at < m) {
                if (l <= pivot) pivot = l, at = i;
              } else {
                trend = 1, pivot = h, at = i;
              }
            }
            // The state has to advance through the first m bars even though their outputs are not
            // compared.
            if (i < m) continue;
            ASSERT_EQ(got[0][i], reference_ratio<i128>(pivot, scale)) << i;
            ASSERT_EQ(got[1][i], double(trend)) << i;
            ASSERT_EQ(got[2][i], double(at)) << i;
          }
        }
      }
    }
  }
}

// One series with the given bars through tn_ta_call.
std::vector<std::vector<double>> run(const char* name, std::vector<int64_t> h, std::vector<int64_t> l,
                                     std::vector<int64_t> c, int64_t scale, std::vector<double> params) {
  // The open column keeps its generated values. The bar count comes from c, so h and l must have
  // the same length.
  TaPanel p = make_panel(1, int64_t(c.size()), 7);
  p.high = h, p.low = l, p.close = c;
  return ta_call_panel(name, p, scale, params);
}

TEST(TaOverlap, WorkedEdgeValues) {
  // ZIGZAG: an up leg from a pivot high of 100 survives a low of 96 and reverses at 95 (exactly 5 % below);
  // with mintrendlength 3 it cannot reverse within 3 bars of its pivot.
  auto z = run("ZIGZAG", {50, 100, 99, 98}, {40, 90, 96, 95}, {45, 95, 97, 96}, 1, {5, 1});
  // The opening pivot is the low of 40 and 5 % above it is 42, so the high of 100 turns the trend
  // up on bar 1.
  EXPECT_EQ(z[1][1], 1.0);
  EXPECT_EQ(z[0][2], 100.0);
  EXPECT_EQ(z[1][2], 1.0);
  EXPECT_EQ(z[1][3], -1.0);
  EXPECT_EQ(z[0][3], 95.0);
  EXPECT_EQ(z[2][3], 3.0);
  // Mintrendlength 3: the first reversal waits for bar 3; the new up leg then holds through bar 5 although
  // its lows are far below, and reverses at bar 6.
  auto z3 = run("ZIGZAG", {50, 100, 99, 98, 97, 96, 95}, {40, 90, 80, 80, 80, 80, 80}, {45, 95, 97, 96, 90, 90, 90},
                1, {5, 3});
  // The pivot stays at bar 0 because no later low reaches 40. Bar 3 is the first at distance 3 and
  // sets the pivot to 98 there, which is why the next reversal cannot come before bar 6.
  EXPECT_EQ(z3[1][3], 1.0);
  EXPECT_EQ(z3[2][3], 3.0);
  EXPECT_EQ(z3[1][5], 1.0);
  EXPECT_EQ(z3[1][6], -1.0);
  // A rising series never reverses and reports its latest high.
  auto up = run("ZIGZAG", {10, 11, 12, 13}, {9, 10, 11, 12}, {10, 11, 12, 13}, 1, {5, 1});
  for (int b = 1; b < 4; ++b) EXPECT_EQ(up[2][b], double(b));
  // CKSP with stopperiod 1 reports the candidates themselves: highest high - x·ATR.
  auto ck = run("CKSP", {10, 12, 13}, {8, 9, 11}, {9, 11, 12}, 1, {1, 1, 1});
  // With an ATR period of 1 the average is the true range of bar 1 alone, max(12 - 9, 12 - 9, 9 -
  // 9) = 3.
  EXPECT_EQ(ck[0][1], 12.0 - 3.0);
  EXPECT_EQ(ck[1][1], 9.0 + 3.0);
  // ACCBANDS: a bar with H = L pushes that price; H = L = 0 gives 0.
  auto ac = run("ACCBANDS", {7, 7, 0, 0}, {7, 7, 0, 0}, {7, 7, 0, 0}, 1, {2});
  EXPECT_EQ(ac[0][1], 7.0);
  EXPECT_EQ(ac[2][1], 7.0);
  EXPECT_EQ(ac[0][3], 0.0);
  // SUPERTREND's first output: trend 1 and the midpoint minus x·ATR.
  auto st = run("SUPERTREND", {10, 12, 14}, {8, 10, 12}, {9, 11, 13}, 1, {2, 1});
  // The ranges of bars 1 and 2 are both 3, so the ATR is 3 and the lower band is 10. The close of
  // 13 is above it, so the initial up trend stands.
  EXPECT_EQ(st[1][2], 1.0);
  EXPECT_EQ(st[0][2], 13.0 - 3.0);
  EXPECT_EQ(bits_of(st[0][1]), kQuiet);
  // KC lookbacks: max(n - 1, a).
  int32_t lb = 0;
  double kc1[3] = {20, 10, 2}, kc2[3] = {20, 30, 2};
  ASSERT_EQ(tn_ta_lookback(tn_ta_find("KC"), kc1, 3, &lb), 0);
  EXPECT_EQ(lb, 19);
  ASSERT_EQ(tn_ta_lookback(tn_ta_find("KC"), kc2, 3, &lb), 0);
  EXPECT_EQ(lb, 30);
  // ALMA of period 1 is the input; MCGD starts at the first price.
  auto al = run("ALMA", {5, 6, 7}, {5, 6, 7}, {5, 6, 7}, 100, {1, 6, 0.85});
  EXPECT_EQ(al[0][2], 0.07);
  auto mc = run("MCGD", {5, 5, 5}, {5, 5, 5}, {500, 500, 500}, 100, {1});
  EXPECT_EQ(mc[0][0], 5.0);
  EXPECT_EQ(mc[0][2], 5.0);
  // The filters' first bars: the low-pass kinds give the first price, the others 0.
  for (const char* name : {"SWAK_BUTTER", "SWAK_GAUSS", "SWAK_HP", "SWAK_2PHP", "SWAK_BP"}) {
    std::vector<double> params = {20};
    // This entry takes a second parameter, delta; the others take the period alone.
    if (std::string(name) == "SWAK_BP") params.push_back(0.1);
    auto f = run(name, {3, 3}, {3, 3}, {300, 310}, 100, params);
    EXPECT_EQ(f[0][0], std::string(name) == "SWAK_BUTTER" || std::string(name) == "SWAK_GAUSS" ? 3.0 : 0.0) << name;
  }
  // MSW with period 2: sine follows the sign of the last change, a flat pair gives 1 and 1/sqrt 2.
  auto ms = run("MSW", {1, 1, 1, 1}, {1, 1, 1, 1}, {10, 12, 9, 9}, 1, {2});
  EXPECT_EQ(ms[0][1], 1.0);
  EXPECT_EQ(ms[0][2], -1.0);
  EXPECT_EQ(ms[0][3], 1.0);
  // The expected value is worked out in Real and rounded to double at the end, since the
  // comparison is exact.
  EXPECT_EQ(ms[1][3], (R(1) / rsqrt(R(2))).to_double());
}

TEST(TaOverlap, ParameterChecks) {
  struct Check {
    const char* name;
    std::vector<double> params;
    const char* message;  // NULL: accepted
  };
  // For a period of 20 the upper limit of delta is 5. The rows hit both excluded ends, 0 and 5,
  // and a value just inside.
  const Check checks[] = {
      {"FRAMA", {17}, "FRAMA: timeperiod must be even"},
      {"FRAMA", {16}, nullptr},
      {"SWAK_BP", {20, 5}, "SWAK_BP: delta must be in (0, timeperiod / 4)"},
      {"SWAK_BP", {20, 4.99}, nullptr},
      {"SWAK_BP", {20, 0}, "SWAK_BP: delta must be in (0, timeperiod / 4)"},
  };
  for (const Check& c : checks) {
    int32_t lb = 0;
    int32_t rc = tn_ta_lookback(tn_ta_find(c.name), c.params.data(), int32_t(c.params.size()), &lb);
    if (c.message) {
      EXPECT_EQ(rc, -2) << c.name;
      // The message is compared before the next iteration makes another library call.
      EXPECT_STREQ(tn_last_error(), c.message);
    } else {
      EXPECT_EQ(rc, 0) << c.name << " " << tn_last_error();
    }
  }
}

TEST(TaOverlap, EveryRouteGivesTheSameBytes) {
  // Three series, where the other tests use one, so the routes must also agree on a panel with
  // several series. Results are compared between routes and not with a model, which lets VIDYA
  // take part here without one.
  TaPanel panel = make_panel(3, 130, 0xfeed, 80000);
  const std::pair<const char*, std::vector<double>> entries[] = {
      {"ACCBANDS", {7}},         {"ALMA", {9, 6, 0.85}},   {"ALMA", {15, 3, 0.3}}, {"CKSP", {5, 1.5, 4}},
      {"FRAMA", {10}},           {"KC", {6, 9, 2}},        {"MCGD", {7}},          {"SUPERTREND", {6, 2.5}},
      {"VIDYA", {12, 9}},        {"ZIGZAG", {0.5, 2}},     {"SWAK_HP", {12}},      {"SWAK_2PHP", {12}},
      {"SWAK_BP", {12, 0.2}},    {"SWAK_BUTTER", {12}},    {"SWAK_GAUSS", {12}},   {"MSW", {5}},
      {"MSW", {12}},
  };
  for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 52}) {
    for (const auto& [name, params] : entries) expect_routes_agree(name, params, panel, scale);
  }
}

}  // namespace
