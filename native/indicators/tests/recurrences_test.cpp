// The double-double recurrences against an MPFR evaluation of their definition at 320 bits (the exponential
// weights exact ratios, Wilder's the exact value of their double-double pairs), their worked values, and the
// identity of every kind across rows, threads, tiles, switches and symbol splits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dd.h"
#include "ind_test_util.h"
#include "kernel.h"
#include "mpfr_real.h"
#include "tarnwick.h"

namespace tn::ind::testing {
namespace {

using tn::testing::Real;
using tn::ta::DoubleDouble;

// A double carries 53 significant bits and a double-double pair about 106, so at 320 bits the
// reference's own rounding lies far below the 2^-80 term that near() allows.
constexpr mpfr_prec_t kBits = 320;

// Widening a double to 320 bits is exact, so a reference starts from the same number the test
// holds.
Real R(double v) {
  return Real(v, kBits);
}
// The quotient is taken with the library's own dd_div and its two halves are then added at 320
// bits. 13/14 has no finite binary form, so the pair differs slightly from the ratio; using the
// pair's value here keeps that difference out of the error near() measures.
Real coef(double a, double b) {
  const DoubleDouble q = tn::ta::dd_div({a, 0.0}, {b, 0.0});
  return R(q.hi) + R(q.lo);
}
// The exponential weights are the exact ratios a / b.
Real exact(double a, double b) {
  return R(a) / R(b);
}
Real abs_of(const Real& v) {
  return v.apply(mpfr_abs);
}
// The gap from |v| to the next larger double: 2^-52 for 1.0. At 0 it is the smallest subnormal, so
// a reference of zero is in effect judged by the 2^-80 term of near() alone.
double ulp(double v) {
  const double a = std::fabs(v);
  return std::nextafter(a, INFINITY) - a;
}

// got within one ulp of ref plus k 2^-80.
void near(double got, const Real& ref, double k, const std::string& what) {
  const double r = ref.to_double();
  // The subtraction is done at 320 bits and only the difference is narrowed, so an error far
  // smaller than got itself is still seen.
  const double err = std::fabs((R(got) - ref).to_double());
  // The k term is absolute and k follows the size of the operands, which matters when a difference
  // such as the MACD histogram cancels to almost nothing: with k = 11000 it is about 9e-21. A NaN
  // in got makes the comparison false and fails. ASSERT_LE returns from this helper only, so the
  // caller's loop goes on to the next bar.
  ASSERT_LE(err, ulp(r) + k * 0x1p-80) << what << ": got " << got << " want " << r;
}

// Three parallel arrays in ticks, laid out symbol after symbol: bar t of symbol sy is at sy * nbar
// + t.
struct Bars {
  std::vector<int64_t> h, l, c;
};

// Builds highs and lows around a random close. The offsets come from two further walks with their
// own seeds, so the width of a bar is not tied to the move of its close.
Bars bars(int64_t nsym, int64_t nbar, int64_t level, int64_t step, uint64_t seed) {
  Bars b;
  b.c = walk(nsym, nbar, level, step, seed);
  const std::vector<int64_t> u = walk(nsym, nbar, 0, step, seed + 1), d = walk(nsym, nbar, 0, step, seed + 2);
  b.h.resize(b.c.size());
  b.l.resize(b.c.size());
  for (size_t i = 0; i < b.c.size(); ++i) {
    // The remainder keeps the sign of u and lies in -step..step, hence the absolute value. The
    // extra 1 puts every high at least one tick above its close and every low one below: with step
    // 900 the distance is 1 to 901. No bar has zero range, so the ADX reference never divides by a
    // zero true-range sum.
    b.h[i] = b.c[i] + std::llabs(u[i] % (step + 1)) + 1;
    b.l[i] = b.c[i] - std::llabs(d[i] % (step + 1)) - 1;
  }
  return b;
}

// Each reference is rebuilt bar by bar in ticks and multiplied by 1 / scale only at the
// comparison, so the recurrence itself runs on integers widened exactly.
TEST(Recurrences, EmaRsiMacdAgainstMpfr) {
  const int64_t nsym = 5, nbar = 400, scale = 100;
  const std::vector<int64_t> x = walk(nsym, nbar, 1000000, 2000, 41);
  const IndShape s = shape(nsym, nbar, scale);
  // The magnitude given to near(), in price units: 1100000 / 100 = 11000, a tenth above the walk's
  // level of 10000.
  const double k = 1100000.0 / scale;
  // Width 1 is the degenerate case: the weights become 2/2 = 1 and 0/2 = 0, there is no warm-up,
  // and the average is the input itself.
  for (int32_t w : {1, 3, 14, 50}) {
    std::vector<double> ema(x.size());
    ASSERT_EQ(tn_indicators_ema(&s, x.data(), w, ema.data()), 0);
    const Real a = exact(2, w + 1), b = exact(w - 1, w + 1), inv = R(1) / R(scale);
    for (int64_t sy = 0; sy < nsym; ++sy) {
      Real e = R(0), sum = R(0);
      for (int64_t t = 0; t < nbar; ++t) {
        const double xd = static_cast<double>(x[sy * nbar + t]);
        // Bars 0 to w - 2 only feed the seed, and the export must give NaN there. For w = 14 that
        // is bars 0 to 12.
        if (t < w - 1) {
          sum = sum + R(xd);
          ASSERT_TRUE(std::isnan(ema[sy * nbar + t]));
          continue;
        }
        if (t == w - 1) {
          // The seed is the plain mean of the first w values, so for w = 3 bar 2 gives (x0 + x1 +
          // x2) / 3. The exponential step takes over from the next bar.
          e = (sum + R(xd)) / R(w);
        } else {
          e = b * e + a * R(xd);
        }
        near(ema[sy * nbar + t], e * inv, k, "ema");
      }
    }
  }
  for (int32_t w : {2, 14}) {
    std::vector<double> rsi(x.size());
    ASSERT_EQ(tn_indicators_rsi(&s, x.data(), w, rsi.data()), 0);
    // Wilder's weights go through coef() rather than exact(), so the reference follows the
    // recurrence with the rounded pairs.
    const Real A = coef(w - 1, w), B = coef(1, w);
    for (int64_t sy = 0; sy < nsym; ++sy) {
      Real G = R(0), L = R(0);
      // A change needs a previous bar, so the loop starts at 1 and the first w changes end at bar
      // w, one bar later than the seed of an average of prices.
      for (int64_t t = 1; t < nbar; ++t) {
        const double d = static_cast<double>(x[sy * nbar + t] - x[sy * nbar + t - 1]);
        const Real g = R(d > 0 ? d : 0), l = R(d < 0 ? -d : 0);
        if (t <= w) {
          G = G + g, L = L + l;
          // On bar w the sums fall through to be divided by w and compared at once. For w = 14 the
          // first bar compared is 14.
          if (t < w) continue;
          G = G / R(w), L = L / R(w);
        } else {
          G = A * G + B * g, L = A * L + B * l;
        }
        const Real den = G + L;
        // With neither gains nor losses the quotient would be 0/0; the rule checked here is that
        // RSI is then 0.
        const Real ref = den.to_double() == 0 ? R(0) : R(100) * G / den;
        near(rsi[sy * nbar + t], ref, 100, "rsi");
      }
    }
  }
  // The third set passes the longer span first. The reference orders the two spans itself, so the
  // export has to give the results of (12, 26, 9) for it.
  for (auto [f, sl, g] : {std::tuple{12, 26, 9}, std::tuple{3, 5, 2}, std::tuple{26, 12, 9}}) {
    std::vector<double> m(x.size()), sig(x.size()), hist(x.size());
    ASSERT_EQ(tn_indicators_macd(&s, x.data(), f, sl, g, m.data(), sig.data(), hist.data()), 0);
    const int fa = std::min(f, sl), so = std::max(f, sl);
    const Real af = exact(2, fa + 1), bf = exact(fa - 1, fa + 1), as = exact(2, so + 1),
               bs = exact(so - 1, so + 1);
    const Real ag = exact(2, g + 1), bg = exact(g - 1, g + 1), inv = R(1) / R(scale);
    for (int64_t sy = 0; sy < nsym; ++sy) {
      Real F = R(0), S = R(0), G = R(0), seed = R(0), fs = R(0), ss = R(0);
      for (int64_t j = 0; j < nbar; ++j) {
        const Real xv = R(static_cast<double>(x[sy * nbar + j]));
        if (j < so - 1) {
          ss = ss + xv;
          // The fast seed takes the last fa bars up to bar so - 1, so both averages start on the
          // same bar. With 12 and 26 it collects bars 14 to 24 here and bar 25 below, twelve
          // values in all.
          if (j >= so - fa) fs = fs + xv;
          continue;
        }
        if (j == so - 1) {
          S = (ss + xv) / R(so), F = (fs + xv) / R(fa);
        } else {
          S = bs * S + as * xv, F = bf * F + af * xv;
        }
        const Real M = F - S;
        // The line M exists from bar so - 1, but the signal needs g of its values. Until bar so +
        // g - 2 they are only summed and the export must still give NaN: with 26 and 9 the line is
        // formed from bar 25 and first compared at bar 33.
        if (j < so + g - 2) {
          seed = seed + M;
          ASSERT_TRUE(std::isnan(m[sy * nbar + j]));
          continue;
        }
        if (j == so + g - 2) {
          G = (seed + M) / R(g);
        } else {
          G = bg * G + ag * M;
        }
        near(m[sy * nbar + j], M * inv, k, "macd");
        near(sig[sy * nbar + j], G * inv, k, "signal");
        // The histogram is formed in ticks before the scaling. Here the operands can be far larger
        // than the result, which is why k follows the price and not the histogram.
        near(hist[sy * nbar + j], (M - G) * inv, k, "hist");
      }
    }
  }
}

TEST(Recurrences, AtrAdxKeltnerAgainstMpfr) {
  // Scale 3 has no finite binary reciprocal, so conversion to price units is inexact for most tick
  // values and its rounding is tested too.
  const int64_t nsym = 6, nbar = 300, scale = 3;
  const Bars b = bars(nsym, nbar, 500000, 900, 51);
  const IndShape s = shape(nsym, nbar, scale);
  const double k = 510000.0 / scale;
  const int32_t w = 14;
  std::vector<double> atr(b.c.size()), adx(b.c.size()), pdi(b.c.size()), mdi(b.c.size());
  std::vector<double> up(b.c.size()), mid(b.c.size()), lo(b.c.size());
  ASSERT_EQ(tn_indicators_atr(&s, b.h.data(), b.l.data(), b.c.data(), w, atr.data()), 0);
  ASSERT_EQ(tn_indicators_adx(&s, b.h.data(), b.l.data(), b.c.data(), w, adx.data(), pdi.data(), mdi.data()), 0);
  ASSERT_EQ(tn_indicators_keltner(&s, b.h.data(), b.l.data(), b.c.data(), 20, 10, 1.5, up.data(), mid.data(),
                                  lo.data()), 0);
  const Real inv = R(1) / R(scale);
  for (int64_t sy = 0; sy < nsym; ++sy) {
    const int64_t o = sy * nbar;
    // The true range in integer ticks. With high 110, low 100 and previous close 95 the candidates
    // are 10, 15 and 5, and the result is 15. Bar 0 has no previous close; its 0 is never used,
    // because the loops that call this start at bar 1.
    auto tr = [&](int64_t t) -> double {
      if (t == 0) return 0;
      const int64_t p = b.c[o + t - 1];
      const int64_t d = b.h[o + t] - b.l[o + t];
      const int64_t e = b.h[o + t] >= p ? b.h[o + t] - p : p - b.h[o + t];
      const int64_t f = b.l[o + t] >= p ? b.l[o + t] - p : p - b.l[o + t];
      return static_cast<double>(std::max(d, std::max(e, f)));
    };
    // Fills out with Wilder's average in ticks: NaN up to bar ww - 1, the mean of bars 1 to ww at
    // bar ww, and the recurrence after that. Width 14 serves the ATR check and width 10 the
    // Keltner bands.
    auto atr_ref = [&](int32_t ww, std::vector<Real>& out) {
      const Real c1 = coef(ww - 1, ww), c2 = coef(1, ww);
      Real A = R(0), sum = R(0);
      out.assign(nbar, R(std::nan("")));
      for (int64_t t = 1; t < nbar; ++t) {
        if (t < ww) {
          sum = sum + R(tr(t));
          continue;
        }
        A = t == ww ? (sum + R(tr(t))) / R(ww) : c1 * A + c2 * R(tr(t));
        out[t] = A;
      }
    };
    std::vector<Real> a14, a10;
    atr_ref(w, a14);
    atr_ref(10, a10);
    for (int64_t t = w; t < nbar; ++t) near(atr[o + t], a14[t] * inv, k, "atr");
    // Keltner: the EMA of the close and 1.5 ATR(10) around it.
    const Real a = exact(19, 21), bb = exact(2, 21);
    Real E = R(0), sum = R(0);
    for (int64_t t = 0; t < nbar; ++t) {
      const Real cv = R(static_cast<double>(b.c[o + t]));
      // The average of 20 closes is seeded at bar 19. ATR(10) is ready from bar 10, so a10[t] is a
      // number on every bar that gets past this test.
      if (t < 19) {
        sum = sum + cv;
        ASSERT_TRUE(std::isnan(mid[o + t]));
        continue;
      }
      // The letters are the other way round from the EMA test: a is the weight 19/21 kept from the
      // previous average and bb the weight 2/21 of the new close.
      E = t == 19 ? (sum + cv) / R(20) : a * E + bb * cv;
      const Real M = a10[t] * R(1.5);
      near(mid[o + t], E * inv, k, "keltner middle");
      near(up[o + t], (E + M) * inv, k, "keltner upper");
      near(lo[o + t], (E - M) * inv, k, "keltner lower");
    }
    // ADX, +DI, -DI.
    const Real c1 = coef(w - 1, w), c2 = coef(1, w);
    // sp, sm and st are decayed sums, not averages. The missing division by w cancels in the two
    // ratios taken from them.
    Real sp = R(0), sm = R(0), st = R(0), sdx = R(0), X = R(0);
    for (int64_t t = 1; t < nbar; ++t) {
      const int64_t upm = b.h[o + t] - b.h[o + t - 1], dn = b.l[o + t - 1] - b.l[o + t];
      // Only the strictly larger of the two moves counts, and only if it is positive. A high up 5
      // with a low down 3 gives p = 5 and m = 0; equal moves give 0 for both.
      const Real p = R(upm > dn && upm > 0 ? static_cast<double>(upm) : 0.0);
      const Real m = R(dn > upm && dn > 0 ? static_cast<double>(dn) : 0.0);
      // Bars 1 to 13 are summed undecayed. Bar 14 already decays that sum and adds its own value,
      // so the first DI rests on 13 plain terms and one decay step, not on a plain sum of 14.
      if (t < w) {
        sp = sp + p, sm = sm + m, st = st + R(tr(t));
        continue;
      }
      sp = c1 * sp + p, sm = c1 * sm + m, st = c1 * st + R(tr(t));
      near(pdi[o + t], R(100) * sp / st, 100, "+di");
      near(mdi[o + t], R(100) * sm / st, 100, "-di");
      // The true-range sum is common to both DIs and cancels, so DX is formed from sp and sm
      // directly. There is no branch for sp + sm = 0, so the reference needs bars with some
      // directional movement.
      const Real dx = R(100) * abs_of(sm - sp) / (sp + sm);
      // DX exists from bar w, and w of them make the seed: bars 14 to 26 are summed here and bar
      // 27 completes the 14.
      if (t < 2 * w - 1) {
        sdx = sdx + dx;
        ASSERT_TRUE(std::isnan(adx[o + t]));
        continue;
      }
      // The seed is multiplied by the pair for 1/w instead of being divided by w as in atr_ref, so
      // the rounding of that weight is part of the reference here.
      X = t == 2 * w - 1 ? (sdx + dx) * c2 : c1 * X + c2 * dx;
      near(adx[o + t], X, 100, "adx");
    }
  }
}

TEST(WorkedValues, RsiMacdAdxKeltner) {
  std::vector<int64_t> x{10, 11, 10, 12};
  std::vector<double> out(4);
  IndShape s = shape(1, 4, 1);
  // The changes are +1, -1, +2. At bar 2 both averages are 0.5, which gives 50. At bar 3 the gain
  // is (0.5 + 2) / 2 = 1.25 and the loss 0.25, which gives 125 / 1.5 = 250/3. Weights of one half
  // are exact, so equality can be demanded.
  ASSERT_EQ(tn_indicators_rsi(&s, x.data(), 2, out.data()), 0);
  EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
  EXPECT_EQ(out[2], 50.0);
  EXPECT_EQ(out[3], 250.0 / 3.0);
  x = {10, 11, 13, 12, 12, 15};
  out.resize(6);
  s = shape(1, 6, 1);
  // The changes are +1, +2, -1, 0, +3. No loss by bar 2 gives 100; then 0.75 against 0.5 gives 60.
  // An unchanged close halves both averages and leaves 60. Bar 5 has 1.6875 against 0.125, or
  // 168.75 / 1.8125 = 2700/29.
  ASSERT_EQ(tn_indicators_rsi(&s, x.data(), 2, out.data()), 0);
  EXPECT_EQ(out[2], 100.0);
  EXPECT_EQ(out[3], 60.0);
  EXPECT_EQ(out[4], 60.0);
  EXPECT_EQ(out[5], 2700.0 / 29.0);
  // A flat series: RSI 0, ADX 0.
  std::vector<int64_t> flat(30, 500);
  std::vector<double> r(30), a(30), p(30), m(30);
  s = shape(1, 30, 1);
  ASSERT_EQ(tn_indicators_rsi(&s, flat.data(), 5, r.data()), 0);
  EXPECT_EQ(r[5], 0.0);
  // One array serves as high, low and close, so the true range and both movements are 0
  // throughout. The DI and DX quotients are then 0/0, and the expected result is 0. With width 5
  // the DIs are looked at from bar 5 and ADX from bar 2 * 5 - 1 = 9.
  ASSERT_EQ(tn_indicators_adx(&s, flat.data(), flat.data(), flat.data(), 5, a.data(), p.data(), m.data()), 0);
  EXPECT_EQ(a[9], 0.0);
  EXPECT_EQ(p[5], 0.0);
  EXPECT_TRUE(std::isnan(a[8]));
  // MACD of 10(t + 1) with (3, 5, 2): each average lags the line by a constant (10 and 20 ticks), so the
  // line is 10 / scale and the histogram exactly +0 from bar 5 on.
  std::vector<int64_t> lin(10);
  for (int t = 0; t < 10; ++t) lin[t] = 10 * (t + 1);
  std::vector<double> mm(10), sg(10), h(10);
  s = shape(1, 10, 1);
  ASSERT_EQ(tn_indicators_macd(&s, lin.data(), 3, 5, 2, mm.data(), sg.data(), h.data()), 0);
  // The slow average is seeded at bar 4, but the signal needs two values of the line, so all
  // outputs wait until bar 5 + 2 - 2 = 5.
  EXPECT_TRUE(std::isnan(h[4]));
  for (int t = 5; t < 10; ++t) {
    EXPECT_EQ(mm[t], 10.0) << t;
    // A comparison of values takes -0 and +0 as equal; comparing the bits also fixes the sign of
    // the zero.
    EXPECT_TRUE(same_bits(h[t], 0.0)) << t;
  }
  // Constant 100 at scale 4: line, signal and histogram exactly +0 from bar 5.
  std::vector<int64_t> c100(10, 100);
  s = shape(1, 10, 4);
  ASSERT_EQ(tn_indicators_macd(&s, c100.data(), 3, 5, 2, mm.data(), sg.data(), h.data()), 0);
  for (int t = 5; t < 10; ++t) {
    EXPECT_TRUE(same_bits(mm[t], 0.0) && same_bits(sg[t], 0.0) && same_bits(h[t], 0.0)) << t;
  }
  // (12, 26, 9): first value at bar 33, the same for (26, 12, 9); signal 1 gives a +0 histogram.
  const std::vector<int64_t> wk = walk(1, 60, 100000, 50, 3);
  std::vector<double> m1(60), m2(60), h1(60);
  s = shape(1, 60, 100);
  // Outputs that are not wanted are passed as null, so these calls also exercise each output being
  // requested alone.
  ASSERT_EQ(tn_indicators_macd(&s, wk.data(), 12, 26, 9, m1.data(), nullptr, nullptr), 0);
  ASSERT_EQ(tn_indicators_macd(&s, wk.data(), 26, 12, 9, m2.data(), nullptr, nullptr), 0);
  EXPECT_TRUE(std::isnan(m1[32]));
  EXPECT_FALSE(std::isnan(m1[33]));
  expect_bits(m1, m2, "macd order");
  ASSERT_EQ(tn_indicators_macd(&s, wk.data(), 12, 26, 1, nullptr, nullptr, h1.data()), 0);
  // A signal of width 1 has weight 1 and equals the line, and the first output moves to bar 26 + 1
  // - 2 = 25.
  for (int t = 25; t < 60; ++t) EXPECT_TRUE(same_bits(h1[t], 0.0)) << t;
  // Keltner first bars: (20, 10) at bar 19, (5, 10) at bar 10.
  const Bars b = bars(1, 40, 1000, 5, 7);
  std::vector<double> kc(40);
  s = shape(1, 40, 100);
  ASSERT_EQ(tn_indicators_keltner(&s, b.h.data(), b.l.data(), b.c.data(), 20, 10, 2, nullptr, kc.data(), nullptr), 0);
  EXPECT_TRUE(std::isnan(kc[18]) && !std::isnan(kc[19]));
  ASSERT_EQ(tn_indicators_keltner(&s, b.h.data(), b.l.data(), b.c.data(), 5, 10, 2, nullptr, kc.data(), nullptr), 0);
  // The middle band uses no ATR and its average of 5 is ready at bar 4, yet it must stay NaN until
  // ATR(10) is ready at bar 10.
  EXPECT_TRUE(std::isnan(kc[9]) && !std::isnan(kc[10]));
  // NaN and infinite multipliers give the canonical NaN.
  std::vector<double> up(40), bb(40);
  ASSERT_EQ(tn_indicators_keltner(&s, b.h.data(), b.l.data(), b.c.data(), 5, 10, std::nan(""), up.data(), nullptr,
                                  nullptr), 0);
  expect_canonical(up, "keltner NaN");
  ASSERT_EQ(tn_indicators_bbands(&s, b.c.data(), 5, INFINITY, -INFINITY, up.data(), nullptr, bb.data()), 0);
  expect_canonical(up, "bbands inf");
  expect_canonical(bb, "bbands -inf");
}

// Every kind 1-21 through its export, as one callable writing into `out` (several outputs back to back).
struct KindCall {
  const char* name;
  int nout;
  // Despite its name, the second argument points to the index of the first symbol, which the
  // callables multiply by nbar to find their rows. out must hold nout * s.nsym * nbar doubles.
  std::function<int32_t(const IndShape&, const int64_t* off_of_symbol0, double* out)> run;
};

TEST(Invariance, EveryKindGivesTheSameBitsEverywhere) {
  // 17 is prime, so neither pairs or fours of symbols nor 3 or 8 threads divide the work evenly.
  // 2100 is not a multiple of any of the tile sizes 16, 96 and 2048, so remainders occur
  // throughout.
  const int64_t nsym = 17, nbar = 2100;
  const Bars b = bars(nsym, nbar, 200000, 300, 61);
  std::vector<int64_t> vol = walk(nsym, nbar, 1 << 20, 1000, 62);
  for (int64_t& v : vol) v = std::llabs(v);
  std::vector<double> real(static_cast<size_t>(nsym * nbar));
  for (size_t i = 0; i < real.size(); ++i) real[i] = static_cast<double>(b.c[i]) * 1e-7;
  std::vector<int32_t> sess(nbar);
  // One row of session labels, 0 to 4, is shared by all symbols, so it is passed unshifted even
  // when a run starts at a later symbol.
  for (int64_t t = 0; t < nbar; ++t) sess[t] = static_cast<int32_t>(t / 500);
  std::vector<int64_t> off{0, 300, 1000, 2100};
  const size_t N = static_cast<size_t>(nsym * nbar);
  auto at = [](const std::vector<int64_t>& v, int64_t first, int64_t nb) { return v.data() + first * nb; };
  // The callables hold references to the arrays above and must not outlive this test body.
  std::vector<KindCall> kinds = {
      {"sma", 1, [&](const IndShape& s, const int64_t* f, double* o) { return tn_indicators_sma(&s, at(b.c, *f, nbar), 20, o); }},
      {"ema", 1, [&](const IndShape& s, const int64_t* f, double* o) { return tn_indicators_ema(&s, at(b.c, *f, nbar), 20, o); }},
      {"wma", 1, [&](const IndShape& s, const int64_t* f, double* o) { return tn_indicators_wma(&s, at(b.c, *f, nbar), 20, o); }},
      {"var", 3, [&](const IndShape& s, const int64_t* f, double* o) {
         // The spacing of the outputs follows the number of symbols in the call, not the full 17:
         // outputs lie 35700 doubles apart in the full run and 2100 apart for a single symbol.
         const size_t n = static_cast<size_t>(s.nsym * nbar);
         return tn_indicators_rolling_var(&s, at(b.c, *f, nbar), 20, 1, o, o + n, o + 2 * n); }},
      {"bbands", 3, [&](const IndShape& s, const int64_t* f, double* o) {
         const size_t n = static_cast<size_t>(s.nsym * nbar);
         return tn_indicators_bbands(&s, at(b.c, *f, nbar), 20, 2, 2, o, o + n, o + 2 * n); }},
      {"zscore", 1, [&](const IndShape& s, const int64_t* f, double* o) { return tn_indicators_zscore(&s, at(b.c, *f, nbar), 20, o); }},
      {"rsi", 1, [&](const IndShape& s, const int64_t* f, double* o) { return tn_indicators_rsi(&s, at(b.c, *f, nbar), 14, o); }},
      {"macd", 3, [&](const IndShape& s, const int64_t* f, double* o) {
         const size_t n = static_cast<size_t>(s.nsym * nbar);
         return tn_indicators_macd(&s, at(b.c, *f, nbar), 12, 26, 9, o, o + n, o + 2 * n); }},
      {"stoch", 2, [&](const IndShape& s, const int64_t* f, double* o) {
         const size_t n = static_cast<size_t>(s.nsym * nbar);
         return tn_indicators_stoch(&s, at(b.h, *f, nbar), at(b.l, *f, nbar), at(b.c, *f, nbar), 14, 3, 3, o, o + n); }},
      {"atr", 1, [&](const IndShape& s, const int64_t* f, double* o) {
         return tn_indicators_atr(&s, at(b.h, *f, nbar), at(b.l, *f, nbar), at(b.c, *f, nbar), 14, o); }},
      {"adx", 3, [&](const IndShape& s, const int64_t* f, double* o) {
         const size_t n = static_cast<size_t>(s.nsym * nbar);
         return tn_indicators_adx(&s, at(b.h, *f, nbar), at(b.l, *f, nbar), at(b.c, *f, nbar), 14, o, o + n, o + 2 * n); }},
      {"keltner", 3, [&](const IndShape& s, const int64_t* f, double* o) {
         const size_t n = static_cast<size_t>(s.nsym * nbar);
         return tn_indicators_keltner(&s, at(b.h, *f, nbar), at(b.l, *f, nbar), at(b.c, *f, nbar), 20, 10, 2, o, o + n, o + 2 * n); }},
      {"donchian", 3, [&](const IndShape& s, const int64_t* f, double* o) {
         const size_t n = static_cast<size_t>(s.nsym * nbar);
         return tn_indicators_donchian(&s, at(b.h, *f, nbar), at(b.l, *f, nbar), 20, o, o + n, o + 2 * n); }},
      {"obv", 1, [&](const IndShape& s, const int64_t* f, double* o) { return tn_indicators_obv(&s, at(b.c, *f, nbar), at(vol, *f, nbar), o); }},
      {"vwap", 1, [&](const IndShape& s, const int64_t* f, double* o) {
         return tn_indicators_vwap(&s, nullptr, at(b.h, *f, nbar), at(b.l, *f, nbar), at(b.c, *f, nbar), at(vol, *f, nbar), sess.data(), 0, o); }},
      {"vwap20", 1, [&](const IndShape& s, const int64_t* f, double* o) {
         return tn_indicators_vwap(&s, at(b.c, *f, nbar), nullptr, nullptr, nullptr, at(vol, *f, nbar), nullptr, 20, o); }},
      {"correl", 2, [&](const IndShape& s, const int64_t* f, double* o) {
         const size_t n = static_cast<size_t>(s.nsym * nbar);
         return tn_indicators_correl(&s, at(b.c, *f, nbar), at(b.h, *f, nbar), 0, 20, o, o + n); }},
      {"rv_close", 1, [&](const IndShape& s, const int64_t* f, double* o) { return tn_indicators_rv_close(&s, at(b.c, *f, nbar), 20, 252, o); }},
      {"twap", 1, [&](const IndShape& s, const int64_t* f, double* o) { return tn_indicators_twap(&s, at(b.c, *f, nbar), sess.data(), o); }},
      {"har", 3, [&](const IndShape& s, const int64_t* f, double* o) {
         const size_t n = static_cast<size_t>(s.nsym * nbar);
         // This call, like iv_rank, passes only the dimensions. The scale and thread count of the
         // shape do not reach it, so the thread loop merely repeats it.
         return tn_indicators_har(s.nsym, nbar, real.data() + *f * nbar, o, o + n, o + 2 * n); }},
      {"iv_rank", 2, [&](const IndShape& s, const int64_t* f, double* o) {
         const size_t n = static_cast<size_t>(s.nsym * nbar);
         return tn_indicators_iv_rank(s.nsym, nbar, real.data() + *f * nbar, 20, o, o + n); }},
  };
  const IndKernel* rows[3] = {ind_get_neon2x2(), ind_get_neon1x4(), ind_get_scalar()};
  // A NaN pattern with the quiet bit clear. An element the export never writes keeps it, and
  // expect_canonical on the base run can tell it from a NaN that was stored as a result.
  const double sentinel = std::bit_cast<double>(0x7ff4000000000001ULL);
  const int64_t zero = 0;
  for (const KindCall& kc : kinds) {
    SCOPED_TRACE(kc.name);
    std::vector<double> base(N * kc.nout, sentinel);
    tn::ind::testing::force_row(nullptr);
    // The reference run: one thread and no row forced. Every later run is compared with these
    // bytes.
    ASSERT_EQ(kc.run(shape(nsym, nbar, 100, 1), &zero, base.data()), 0) << tn_last_error();
    expect_canonical(base, kc.name);
    for (const IndKernel* row : rows) {
      for (int32_t tile : {16, 96, 2048}) {
        for (int32_t fin : {0, 1}) {
          tn::ind::testing::force_row(row);
          // fin sets two switches together, so the loop covers both off and both on but not the
          // mixed settings. With three rows, three tiles and three thread counts this makes 54
          // runs for each kind.
          tn::ind::testing::set_switches(row, tile, fin, fin, 0);
          for (int32_t threads : {1, 3, 8}) {
            // A new buffer full of the sentinel for every run, so results of an earlier run cannot
            // stand in for elements this one skipped.
            std::vector<double> out(N * kc.nout, sentinel);
            ASSERT_EQ(kc.run(shape(nsym, nbar, 100, threads), &zero, out.data()), 0);
            // Comparing bytes lets equal NaNs match and tells +0 from -0, neither of which a
            // comparison of doubles would do.
            ASSERT_EQ(std::memcmp(out.data(), base.data(), out.size() * 8), 0)
                << row->name << " tile " << tile << " fin " << fin << " threads " << threads;
          }
        }
      }
    }
    // The forced row and the switches outlast a call, so they are put back before the split runs
    // and before the base run of the next kind.
    tn::ind::testing::force_row(nullptr);
    tn::ind::testing::reset_switches();
    // Symbol splits: each symbol alone, and a short group of five from symbol 12.
    for (int64_t first : {int64_t{0}, int64_t{5}, int64_t{16}}) {
      std::vector<double> one(nbar * kc.nout, sentinel);
      ASSERT_EQ(kc.run(shape(1, nbar, 100, 0), &first, one.data()), 0);
      for (int k = 0; k < kc.nout; ++k) {
        // The full run stores output k at k * N and the symbol at first * nbar within it. For
        // output 1 of symbol 5 that is 35700 + 10500 = 46200, against 2100 in the single-symbol
        // buffer.
        ASSERT_EQ(std::memcmp(one.data() + k * nbar, base.data() + k * N + first * nbar, nbar * 8), 0)
            << "symbol " << first << " output " << k;
      }
    }
    const int64_t first = 12;
    // Symbols 12 to 16 are the last five, so this group has a different start and size from the
    // full run and ends with the data.
    std::vector<double> five(5 * nbar * kc.nout, sentinel);
    ASSERT_EQ(kc.run(shape(5, nbar, 100, 0), &first, five.data()), 0);
    for (int k = 0; k < kc.nout; ++k) {
      ASSERT_EQ(std::memcmp(five.data() + k * 5 * nbar, base.data() + k * N + first * nbar, 5 * nbar * 8), 0);
    }
  }
}

}  // namespace
}  // namespace tn::ind::testing
