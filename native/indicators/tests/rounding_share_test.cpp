// Every export's outputs on random walks against its exact definition (rationals in GMP, roots, logarithms
// and the recurrences with exact weights in MPFR), counting the outputs that are not the correctly rounded
// exact value. Where the header promises correct rounding the count must be 0; where it promises
// double-double exactness each output must lie within half a unit plus a hair of the exact value, and the
// count is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ind_test_util.h"
#include "mpfr_real.h"
#include "tarnwick.h"

namespace tn::ind::testing {
namespace {

using tn::testing::Real;

// Sums of products of tick values fit in 320 bits without rounding. Only quotients, roots and
// logarithms round, far below the 2^-90 term the test allows.
constexpr mpfr_prec_t kBits = 320;

Real R(double v) {
  return Real(v, kBits);
}
// Sets the value from an integer instead of going through a double, which would round integers
// beyond 2^53. Where long has 64 bits every int64_t arrives unchanged.
Real R64(int64_t v) {
  Real r(0.0, kBits);
  mpfr_set_si(r.get(), static_cast<long>(v), MPFR_RNDN);
  return r;
}
// Marks a bar with no defined value. The test requires the export to give NaN wherever the
// reference holds this.
const Real kNone = R(std::nan(""));

// One set of inputs in ticks: high, low, close and volume, and a second series y for the exports
// that take two. All are stored symbol after symbol, and at() gives the index.
struct Walk {
  int64_t nsym, nbar, scale;
  std::vector<int64_t> h, l, c, v, y;
  int64_t at(int64_t s, int64_t t) const { return s * nbar + t; }
};

Walk make(int64_t level, int64_t step, int64_t scale, uint64_t seed) {
  // The initializers follow the order of the fields: only the close and y are filled here. The
  // highs, lows and volumes start empty and are appended below, which keeps all five the same
  // length.
  Walk k{
      2, 2500, scale, {}, {}, walk(2, 2500, level, step, seed), {}, walk(2, 2500, level / 2, step, seed + 7)};
  const std::vector<int64_t> u = walk(2, 2500, 0, step, seed + 1), d = walk(2, 2500, 0, step, seed + 2);
  for (size_t i = 0; i < k.c.size(); ++i) {
    // The offset is 0 to step, so a high may equal its close, and so may a low. Bars of zero range
    // are possible, unlike those of bars() in the recurrences test.
    k.h.push_back(k.c[i] + std::llabs(u[i] % (step + 1)));
    k.l.push_back(k.c[i] - std::llabs(d[i] % (step + 1)));
    // The absolute value is taken before the remainder, so volumes run from 1 to 5000. None is 0,
    // so a window's total volume is always a valid divisor.
    k.v.push_back(1 + std::llabs(u[i] * 7 + d[i]) % 5000);
  }
  return k;
}

// One export: its outputs for the walk, the exact value of output o at (s, t) (NaN where none is
// defined), the outputs that promise correct rounding (bit o; the others double-double exactness), and the
// size their error is measured against.
struct Kind {
  // This name labels the failure messages, the recorded property and the printed line.
  std::string name;
  int nout;
  // A mask by output number: 0x2 holds output 1 to correct rounding and leaves output 0 with the
  // tolerance. 0xf covers every output of a kind with up to four.
  uint32_t correctly_rounded;
  // Each inner vector holds one output for all symbols, nsym * nbar long, and is sized by the test
  // before the call.
  std::function<int32_t(const Walk&, std::vector<std::vector<double>>&)> run;
  std::function<std::vector<Real>(const Walk&, int64_t s)> exact;  // nout x nbar values of one symbol
  // Given in the unit of the outputs. The test multiplies it by 2^-90 for the absolute part of the
  // tolerance.
  std::function<double(const Walk&)> size;
};

// Window sums of x over bars t - w + 1 .. t.
Real window_sum(const std::vector<int64_t>& x, int64_t base, int64_t t, int64_t w) {
  // Callers start at t = w - 1. An earlier bar would make the sum reach back past base into the
  // previous symbol, or before the array.
  Real s = R(0);
  for (int64_t j = t - w + 1; j <= t; ++j) s = s + R64(x[static_cast<size_t>(base + j)]);
  return s;
}

// The exponential or Wilder average of a series with the exact weight take / whole, seeded by the mean of
// its first n values, as MPFR values from index `from` on.
std::vector<Real> smooth(const std::vector<Real>& u, int64_t from, int64_t n, double take, double whole) {
  // Bars before from + n - 1 keep NaN, so callers can copy or scale the whole result and the
  // warm-up stays undefined.
  std::vector<Real> e(u.size(), kNone);
  // take = 2 and whole = n + 1 give the exponential average, 2/21 and 19/21 for n = 20. take = 1
  // and whole = n give Wilder's, 1/14 and 13/14 for n = 14.
  Real sum = R(0), a = R(take) / R(whole), b = R(whole - take) / R(whole);
  for (int64_t t = from; t < static_cast<int64_t>(u.size()); ++t) {
    // from skips leading entries that are not data, such as bar 0 of a series of changes. With
    // from = 1 and n = 14, bars 1 to 13 are summed and bar 14 holds the mean of bars 1 to 14.
    if (t < from + n - 1) {
      sum = sum + u[static_cast<size_t>(t)];
      continue;
    }
    e[static_cast<size_t>(t)] = t == from + n - 1
                                    ? (sum + u[static_cast<size_t>(t)]) / R(static_cast<double>(n))
                                    : b * e[static_cast<size_t>(t - 1)] + a * u[static_cast<size_t>(t)];
  }
  return e;
}

// Takes one symbol's row, starting at base, as exact values, ready for smooth().
std::vector<Real> column(const std::vector<int64_t>& x, int64_t base, int64_t nbar) {
  std::vector<Real> v;
  for (int64_t t = 0; t < nbar; ++t) v.push_back(R64(x[static_cast<size_t>(base + t)]));
  return v;
}

std::vector<Real> true_range(const Walk& k, int64_t s) {
  // Bar 0 has no previous close and keeps a placeholder 0. Callers therefore smooth or sum from
  // bar 1.
  std::vector<Real> tr(static_cast<size_t>(k.nbar), R(0));
  for (int64_t t = 1; t < k.nbar; ++t) {
    const int64_t h = k.h[k.at(s, t)], l = k.l[k.at(s, t)], p = k.c[k.at(s, t - 1)];
    // The three distances are integers, so the result is exact: high 110, low 100 and previous
    // close 95 give the largest of 10, 15 and 5.
    tr[static_cast<size_t>(t)] = R64(std::max<int64_t>({h - l, std::llabs(h - p), std::llabs(l - p)}));
  }
  return tr;
}

// The exact values of the nout outputs of one symbol, f(t, out) giving bar t's from bar `first` on.
template <class F>
std::vector<Real> bars_from(const Walk& k, int nout, int64_t first, F f) {
  // Output o of bar t goes to o * nbar + t, the layout the test reads. The small buffer at is
  // reused from bar to bar, so f has to set all nout values each time or one from the previous bar
  // would be stored again.
  std::vector<Real> e(static_cast<size_t>(nout * k.nbar), kNone), at(static_cast<size_t>(nout), kNone);
  for (int64_t t = first; t < k.nbar; ++t) {
    f(t, at.data());
    for (int o = 0; o < nout; ++o) e[static_cast<size_t>(o * k.nbar + t)] = at[static_cast<size_t>(o)];
  }
  return e;
}

// Builds the table the test walks through. Each entry pairs a call of the export with an
// independent evaluation of its definition; the entries differ in where their first value falls
// and in how exact they must be.
std::vector<Kind> kinds() {
  // An export on the walk's shape: call(shape, walk, outputs).
  auto on_shape = [](auto call) {
    // call is copied into the returned lambda, which lives on in the table after on_shape has
    // returned.
    return [call](const Walk& k, std::vector<std::vector<double>>& o) {
      const IndShape s = shape(k.nsym, k.nbar, k.scale, 0);
      return call(s, k, o);
    };
  };
  // 20000 for the walk at scale 100, whose level is 10000 in price units, and 2000000 for the walk
  // at scale 1 with level 5000.
  auto price = [](const Walk& k) { return 2.0e6 / static_cast<double>(k.scale); };
  auto hundred = [](const Walk&) { return 100.0; };
  // The window most kinds use. The stored lambdas outlive this function, so they take w and the
  // helpers below by value.
  const int64_t w = 20;
  // The window's Sx and Q = w Sxx - Sx^2.
  auto moments = [=](const Walk& k, int64_t s, int64_t t, Real* sx, Real* q) {
    *sx = window_sum(k.c, s * k.nbar, t, w);
    // Both sums are of integers, so Q is exact and is w^2 times the population variance. For the
    // two values 1 and 3 with w = 2, Sx = 4 and Sxx = 10, so Q = 20 - 16 = 4.
    Real sxx = R(0);
    for (int64_t j = t - w + 1; j <= t; ++j) sxx = sxx + R64(k.c[k.at(s, j)]) * R64(k.c[k.at(s, j)]);
    *q = R64(w) * sxx - *sx * *sx;
  };
  // The window's co-moments of x (the close) and y: w Sxy - Sx Sy, w Sxx - Sx^2, w Syy - Sy^2.
  auto co_moments = [=](const Walk& k, int64_t s, int64_t t, Real* cov, Real* vx, Real* vy) {
    // The same form as Q for pairs of values. Each result carries a factor w^2, which cancels in
    // the slope and in the correlation.
    Real sx = R(0), sy = R(0), sxy = R(0), sxx = R(0), syy = R(0);
    for (int64_t j = t - w + 1; j <= t; ++j) {
      const Real x = R64(k.c[k.at(s, j)]), y = R64(k.y[k.at(s, j)]);
      sx = sx + x, sy = sy + y, sxy = sxy + x * y, sxx = sxx + x * x, syy = syy + y * y;
    }
    *cov = R64(w) * sxy - sx * sy, *vx = R64(w) * sxx - sx * sx, *vy = R64(w) * syy - sy * sy;
  };
  std::vector<Kind> v;
  v.push_back({"sma", 1, 0xf, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_sma(&s, k.c.data(), w, o[0].data());
               }),
               [=](const Walk& k, int64_t s) {
                 return bars_from(k, 1, w - 1, [&](int64_t t, Real* e) {
                   // Width and scale are joined in one integer divisor, 20 * 100 = 2000, so the
                   // reference takes a single quotient of exact integers.
                   e[0] = window_sum(k.c, s * k.nbar, t, w) / R64(w * k.scale);
                 });
               },
               price});
  v.push_back({"wma", 1, 0xf, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_wma(&s, k.c.data(), w, o[0].data());
               }),
               [=](const Walk& k, int64_t s) {
                 return bars_from(k, 1, w - 1, [&](int64_t t, Real* e) {
                   Real sum = R(0);
                   // The newest bar has weight w and the oldest weight 1. The divisor below is
                   // their sum, 20 * 21 / 2 = 210, times the scale.
                   for (int64_t j = 0; j < w; ++j) sum = sum + R64(w - j) * R64(k.c[k.at(s, t - j)]);
                   e[0] = sum / R64(w * (w + 1) / 2 * k.scale);
                 });
               },
               price});
  v.push_back({"rolling_var", 3, 0xf, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_rolling_var(&s, k.c.data(), w, 1, o[0].data(), o[1].data(),
                                                  o[2].data());
               }),
               [=](const Walk& k, int64_t s) {
                 return bars_from(k, 3, w - 1, [&](int64_t t, Real* e) {
                   Real sx = R(0), q = R(0);
                   moments(k, s, t, &sx, &q);
                   // The mean comes from Sx alone, while the variance needs Q and two factors of
                   // the scale because it is in squared price units.
                   e[0] = sx / R64(w * k.scale);
                   // Dividing Q by w (w - 1) gives the sample variance, matching the 1 passed to
                   // the export: for the values 1 and 3, 4 / 2 = 2.
                   e[1] = q / (R64(w * (w - 1)) * R64(k.scale) * R64(k.scale));
                   // The deviation is the root of the 320-bit variance, not of its rounded double,
                   // so an export that takes the root of a rounded variance can be caught.
                   e[2] = e[1].apply(mpfr_sqrt);
                 });
               },
               price});
  v.push_back({"bbands", 3, 0xf, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 // The upper multiplier 2.0 and the lower 1.5 differ, so exchanged bands would
                 // show up as errors.
                 return tn_indicators_bbands(&s, k.c.data(), w, 2.0, 1.5, o[0].data(), o[1].data(),
                                             o[2].data());
               }),
               [=](const Walk& k, int64_t s) {
                 return bars_from(k, 3, w - 1, [&](int64_t t, Real* e) {
                   Real sx = R(0), q = R(0);
                   moments(k, s, t, &sx, &q);
                   // The root of Q is w times the population deviation, so the middle and both
                   // bands share the divisor w * scale.
                   const Real root = q.apply(mpfr_sqrt), ws = R64(w * k.scale);
                   e[0] = (sx + R(2.0) * root) / ws, e[1] = sx / ws, e[2] = (sx - R(1.5) * root) / ws;
                 });
               },
               price});
  v.push_back({"zscore", 1, 0xf, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_zscore(&s, k.c.data(), w, o[0].data());
               }),
               [=](const Walk& k, int64_t s) {
                 return bars_from(k, 1, w - 1, [&](int64_t t, Real* e) {
                   Real sx = R(0), q = R(0);
                   moments(k, s, t, &sx, &q);
                   // The z-score (x - mean) / deviation has w below both parts. It cancels and
                   // leaves u over the root of Q, with no scale either.
                   const Real u = R64(w) * R64(k.c[k.at(s, t)]) - sx;
                   // Q is 0 only if all closes in the window are equal; u is then 0 too, and the
                   // value is defined as 0. Otherwise a z-score of 20 values with the population
                   // deviation cannot exceed the root of 19, about 4.36, well within the size of 8
                   // used for this kind.
                   e[0] = q.to_double() == 0 ? (u.to_double() == 0 ? R(0) : kNone) : u / q.apply(mpfr_sqrt);
                 });
               },
               [](const Walk&) { return 8.0; }});
  v.push_back({"donchian", 3, 0xf, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_donchian(&s, k.h.data(), k.l.data(), w, o[0].data(), o[1].data(),
                                               o[2].data());
               }),
               [=](const Walk& k, int64_t s) {
                 return bars_from(k, 3, w - 1, [&](int64_t t, Real* e) {
                   int64_t hh = k.h[k.at(s, t)], ll = k.l[k.at(s, t)];
                   // The extremes start from bar t itself, so the loop only has to visit the w - 1
                   // bars before it.
                   for (int64_t j = t - w + 1; j < t; ++j)
                     hh = std::max(hh, k.h[k.at(s, j)]), ll = std::min(ll, k.l[k.at(s, j)]);
                   // The middle is formed from the integer extremes over 2 * scale, not from the
                   // two rounded bands.
                   e[0] = R64(hh) / R64(k.scale), e[1] = (R64(hh) + R64(ll)) / R64(2 * k.scale),
                   e[2] = R64(ll) / R64(k.scale);
                 });
               },
               price});
  v.push_back({"vwap", 1, 0xf, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 // The price series and the session labels are null here, so the export works from
                 // high, low and close over a rolling window of w bars.
                 return tn_indicators_vwap(&s, nullptr, k.h.data(), k.l.data(), k.c.data(), k.v.data(),
                                           nullptr, w, o[0].data());
               }),
               [=](const Walk& k, int64_t s) {
                 return bars_from(k, 1, w - 1, [&](int64_t t, Real* e) {
                   Real pv = R(0), vol = R(0);
                   for (int64_t j = t - w + 1; j <= t; ++j) {
                     const int64_t i = k.at(s, j);
                     // The typical price is a third of high + low + close. The 3 is moved into the
                     // divisor so that the sum stays an integer: 110, 100 and 105 with volume 2
                     // add 630.
                     pv = pv + R64(k.h[i] + k.l[i] + k.c[i]) * R64(k.v[i]);
                     vol = vol + R64(k.v[i]);
                   }
                   e[0] = pv / (R64(3 * k.scale) * vol);
                 });
               },
               price});
  v.push_back({"correl slope", 1, 0xf, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 // The correlation pointer is null, so the slope is requested alone. It has a
                 // stricter promise than the correlation and is therefore a kind of its own.
                 return tn_indicators_correl(&s, k.c.data(), k.y.data(), 0, w, nullptr, o[0].data());
               }),
               [=](const Walk& k, int64_t s) {
                 return bars_from(k, 1, w - 1, [&](int64_t t, Real* e) {
                   Real cov = R(0), vx = R(0), vy = R(0);
                   co_moments(k, s, t, &cov, &vx, &vy);
                   // The slope of the close against y divides by the spread of y only. A window in
                   // which y does not move has no slope and must give NaN.
                   e[0] = vy.to_double() > 0 ? cov / vy : kNone;
                 });
               },
               [](const Walk&) { return 4.0; }});
  // The double-double kinds.
  v.push_back({"ema", 1, 0, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_ema(&s, k.c.data(), w, o[0].data());
               }),
               [=](const Walk& k, int64_t s) {
                 // The average runs in ticks from bar 0 and is seeded at bar 19. The scale is
                 // divided out afterwards and leaves the warm-up NaN as it is.
                 std::vector<Real> e = smooth(column(k.c, s * k.nbar, k.nbar), 0, w, 2, w + 1);
                 for (Real& x : e) x = x / R64(k.scale);
                 return e;
               },
               price});
  v.push_back({"macd", 3, 0, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_macd(&s, k.c.data(), 12, 26, 9, o[0].data(), o[1].data(), o[2].data());
               }),
               [=](const Walk& k, int64_t s) {
                 const std::vector<Real> x = column(k.c, s * k.nbar, k.nbar);
                 // The fast average starts at bar 14, so its seed covers bars 14 to 25 and ends on
                 // the same bar as the slow seed over bars 0 to 25. Starting it at bar 0 would
                 // give other values from the first output on.
                 const std::vector<Real> f = smooth(x, 14, 12, 2, 13), sl = smooth(x, 0, 26, 2, 27);
                 std::vector<Real> m(x.size(), kNone);
                 for (size_t t = 25; t < x.size(); ++t) m[t] = f[t] - sl[t];
                 // The signal is seeded by the mean of the line over bars 25 to 33, which fixes
                 // the first bar of the results.
                 const std::vector<Real> g = smooth(m, 25, 9, 2, 10);
                 std::vector<Real> e(3 * x.size(), kNone);
                 // All three outputs start at bar 33, although the line itself is known from bar
                 // 25.
                 for (size_t t = 33; t < x.size(); ++t) {
                   const Real sc = R64(k.scale);
                   e[t] = m[t] / sc, e[x.size() + t] = g[t] / sc, e[2 * x.size() + t] = (m[t] - g[t]) / sc;
                 }
                 return e;
               },
               price});
  v.push_back({"rsi", 1, 0, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_rsi(&s, k.c.data(), 14, o[0].data());
               }),
               [=](const Walk& k, int64_t s) {
                 std::vector<Real> g(static_cast<size_t>(k.nbar), R(0)), l = g;
                 for (int64_t t = 1; t < k.nbar; ++t) {
                   const int64_t d = k.c[k.at(s, t)] - k.c[k.at(s, t - 1)];
                   // Each change goes to one of the two series as a magnitude and leaves 0 in the
                   // other, so an unchanged close adds 0 to both.
                   g[static_cast<size_t>(t)] = R64(d > 0 ? d : 0),
                   l[static_cast<size_t>(t)] = R64(d < 0 ? -d : 0);
                 }
                 // Smoothing starts at bar 1 because entry 0 is a placeholder and not a change.
                 // The first 14 changes end at bar 14, the first bar with a value.
                 const std::vector<Real> G = smooth(g, 1, 14, 1, 14), L = smooth(l, 1, 14, 1, 14);
                 std::vector<Real> e(g.size(), kNone);
                 for (size_t t = 14; t < g.size(); ++t) {
                   const Real den = G[t] + L[t];
                   // Without gains or losses in the averages the result is defined as 0, which
                   // also avoids 0/0. The scale cancels in the quotient, so the values are used in
                   // ticks.
                   e[t] = den.to_double() == 0 ? R(0) : R(100) * G[t] / den;
                 }
                 return e;
               },
               hundred});
  v.push_back({"atr", 1, 0, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_atr(&s, k.h.data(), k.l.data(), k.c.data(), 14, o[0].data());
               }),
               [=](const Walk& k, int64_t s) {
                 // Wilder's average of bars 1 to 14 appears at bar 14. The weights are the ratios
                 // themselves, not rounded pairs, so the small difference from an export using
                 // pairs has to fit in the tolerance.
                 std::vector<Real> a = smooth(true_range(k, s), 1, 14, 1, 14);
                 for (Real& x : a) x = x / R64(k.scale);
                 return a;
               },
               price});
  v.push_back({"keltner", 3, 0, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_keltner(&s, k.h.data(), k.l.data(), k.c.data(), 20, 10, 2.0,
                                              o[0].data(), o[1].data(), o[2].data());
               }),
               [=](const Walk& k, int64_t s) {
                 const std::vector<Real> m = smooth(column(k.c, s * k.nbar, k.nbar), 0, 20, 2, 21);
                 const std::vector<Real> a = smooth(true_range(k, s), 1, 10, 1, 10);
                 std::vector<Real> e(3 * m.size(), kNone);
                 // ATR(10) is ready at bar 10 and the average of 20 closes at bar 19, so the later
                 // one decides where all three bands begin.
                 for (size_t t = 19; t < m.size(); ++t) {
                   const Real sc = R64(k.scale), band = R(2.0) * a[t];
                   e[t] = (m[t] + band) / sc, e[m.size() + t] = m[t] / sc,
                   e[2 * m.size() + t] = (m[t] - band) / sc;
                 }
                 return e;
               },
               price});
  v.push_back({"stoch", 2, 0, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_stoch(&s, k.h.data(), k.l.data(), k.c.data(), 14, 3, 3, o[0].data(),
                                            o[1].data());
               }),
               [=](const Walk& k, int64_t s) {
                 const size_t n = static_cast<size_t>(k.nbar);
                 std::vector<Real> raw(n, kNone), sk(n, kNone), e(2 * n, kNone);
                 for (int64_t t = 13; t < k.nbar; ++t) {
                   // The window is the 14 bars t - 13 to t, with its extremes taken from highs and
                   // lows, not from closes.
                   int64_t hh = k.h[k.at(s, t)], ll = k.l[k.at(s, t)];
                   for (int64_t j = t - 13; j < t; ++j)
                     hh = std::max(hh, k.h[k.at(s, j)]), ll = std::min(ll, k.l[k.at(s, j)]);
                   // A window whose highest high equals its lowest low has no range to divide by,
                   // and the value is defined as 0. Otherwise a close of 103 in a range of 100 to
                   // 110 gives 30.
                   raw[static_cast<size_t>(t)] =
                       hh == ll ? R(0) : R(100) * R64(k.c[k.at(s, t)] - ll) / R64(hh - ll);
                   // Three raw values are needed, the first at bar 13, so this average begins at
                   // bar 15.
                   if (t >= 15) sk[static_cast<size_t>(t)] = (raw[t] + raw[t - 1] + raw[t - 2]) / R(3);
                   // The second average needs three values of the first, from bars 15, 16 and 17.
                   // The first output is held back to the same bar, so both begin at bar 17.
                   if (t >= 17) {
                     e[static_cast<size_t>(t)] = sk[t];
                     e[n + static_cast<size_t>(t)] = (sk[t] + sk[t - 1] + sk[t - 2]) / R(3);
                   }
                 }
                 return e;
               },
               hundred});
  v.push_back({"rv_close", 1, 0, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_rv_close(&s, k.c.data(), w, 252.0, o[0].data());
               }),
               [=](const Walk& k, int64_t s) {
                 std::vector<Real> sq(static_cast<size_t>(k.nbar), R(0)),
                     e(static_cast<size_t>(k.nbar), kNone);
                 for (int64_t t = 1; t < k.nbar; ++t) {
                   // The scale cancels in the ratio of closes. The logarithm needs positive
                   // closes, so a walk passed to make() must stay above 0.
                   const Real r = (R64(k.c[k.at(s, t)]) / R64(k.c[k.at(s, t - 1)])).apply(mpfr_log);
                   sq[static_cast<size_t>(t)] = r * r;
                 }
                 // Twenty returns need twenty-one closes, so the first value is at bar 20, one
                 // later than for a window of prices.
                 for (int64_t t = w; t < k.nbar; ++t) {
                   Real sum = R(0);
                   for (int64_t j = t - w + 1; j <= t; ++j) sum = sum + sq[static_cast<size_t>(j)];
                   // The root of the mean squared return times 252. No mean return is subtracted,
                   // so this is not a sample deviation.
                   e[static_cast<size_t>(t)] = (sum * R(252.0) / R64(w)).apply(mpfr_sqrt);
                 }
                 return e;
               },
               [](const Walk&) { return 1.0; }});
  v.push_back({"obv", 1, 0xf, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_obv(&s, k.c.data(), k.v.data(), o[0].data());
               }),
               [=](const Walk& k, int64_t s) {
                 std::vector<Real> e;
                 // The running total starts with the volume of bar 0, so every bar has a value,
                 // including the first.
                 int64_t total = k.v[k.at(s, 0)];
                 e.push_back(R64(total));
                 for (int64_t t = 1; t < k.nbar; ++t) {
                   const int64_t c = k.c[k.at(s, t)], p = k.c[k.at(s, t - 1)];
                   // An unchanged close adds nothing. Closes 10, 11, 11, 9 with volumes 5, 3, 4, 2
                   // give 5, 8, 8, 6. Volume is not a price, so the scale is not applied.
                   total += c > p ? k.v[k.at(s, t)] : c < p ? -k.v[k.at(s, t)] : 0;
                   e.push_back(R64(total));
                 }
                 return e;
               },
               [](const Walk&) { return 1e7; }});
  // Sessions of 100 bars, labels shared by both symbols.
  auto labels = [](const Walk& k) {
    std::vector<int32_t> l(static_cast<size_t>(k.nbar));
    for (int64_t t = 0; t < k.nbar; ++t) l[static_cast<size_t>(t)] = static_cast<int32_t>(t / 100);
    return l;
  };
  v.push_back({"twap", 1, 0xf, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 // The temporary vector of labels lives until the end of this full expression, so
                 // the pointer stays valid for the whole call.
                 return tn_indicators_twap(&s, k.c.data(), labels(k).data(), o[0].data());
               }),
               [=](const Walk& k, int64_t s) {
                 std::vector<Real> e;
                 Real sum = R(0);
                 for (int64_t t = 0; t < k.nbar; ++t) {
                   // A new session drops the sum of the old one. Bar 100 is the first of its
                   // session and its value is its own close.
                   if (t % 100 == 0) sum = R(0);
                   sum = sum + R64(k.c[k.at(s, t)]);
                   // The divisor counts the bars of the session so far: at bar 250 it is 51 times
                   // the scale.
                   e.push_back(sum / R64((t % 100 + 1) * k.scale));
                 }
                 return e;
               },
               price});
  v.push_back({"adx", 3, 0, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_adx(&s, k.h.data(), k.l.data(), k.c.data(), 14, o[0].data(),
                                          o[1].data(), o[2].data());
               }),
               [=](const Walk& k, int64_t s) {
                 const int64_t n = 14;
                 const size_t nb = static_cast<size_t>(k.nbar);
                 const std::vector<Real> tr = true_range(k, s);
                 std::vector<Real> e(3 * nb, kNone);
                 Real sp = R(0), sm = R(0), st = R(0), sdx = R(0), adx = R(0);
                 // The kept weight is 13/14 itself, where the recurrences test uses the value of
                 // the rounded pair.
                 const Real keep = R64(n - 1) / R64(n), hundred = R(100);
                 for (int64_t t = 1; t < k.nbar; ++t) {
                   const int64_t up = k.h[k.at(s, t)] - k.h[k.at(s, t - 1)],
                                 dn = k.l[k.at(s, t - 1)] - k.l[k.at(s, t)];
                   const Real p = R64(up > dn && up > 0 ? up : 0), m = R64(dn > up && dn > 0 ? dn : 0);
                   // Bars 1 to 13 are summed as they are. Bar 14 decays that sum and adds its own
                   // terms before the first DI is formed.
                   if (t < n) {
                     sp = sp + p, sm = sm + m, st = st + tr[static_cast<size_t>(t)];
                     continue;
                   }
                   sp = keep * sp + p, sm = keep * sm + m, st = keep * st + tr[static_cast<size_t>(t)];
                   // ADX is output 0 and the DIs follow it, so they are written one and two rows
                   // further on. They start at bar 14, while the ADX row stays NaN until bar 27.
                   e[nb + static_cast<size_t>(t)] = hundred * sp / st;
                   e[2 * nb + static_cast<size_t>(t)] = hundred * sm / st;
                   // Both DIs share the divisor st, so it cancels and DX depends only on the two
                   // movement sums, which must not both be 0.
                   const Real dx = hundred * (sm - sp).apply(mpfr_abs) / (sp + sm);
                   if (t < 2 * n - 1) {
                     sdx = sdx + dx;
                   } else if (t == 2 * n - 1) {
                     // Bars 14 to 26 have gone into sdx. Bar 27 completes the 14 values, whose
                     // mean seeds the average.
                     adx = (sdx + dx) / R64(n);
                   } else {
                     adx = keep * adx + dx / R64(n);
                   }
                   if (t >= 2 * n - 1) e[static_cast<size_t>(t)] = adx;
                 }
                 return e;
               },
               hundred});
  v.push_back({"correl", 1, 0, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 return tn_indicators_correl(&s, k.c.data(), k.y.data(), 0, w, o[0].data(), nullptr);
               }),
               [=](const Walk& k, int64_t s) {
                 return bars_from(k, 1, w - 1, [&](int64_t t, Real* e) {
                   Real cov = R(0), vx = R(0), vy = R(0);
                   co_moments(k, s, t, &cov, &vx, &vy);
                   // If either series is constant in the window the correlation is undefined and
                   // must be NaN. Otherwise the quotient lies between -1 and 1, which is why the
                   // size of this kind is 1.
                   e[0] = vx.to_double() > 0 && vy.to_double() > 0 ? cov / (vx * vy).apply(mpfr_sqrt) : kNone;
                 });
               },
               [](const Walk&) { return 1.0; }});
  // The realized measures of sessions of 8 bars, session i of symbol s kept at bar i of its row.
  v.push_back({"realized", 4, 0, on_shape([=](const IndShape& s, const Walk& k, auto& o) {
                 std::vector<int64_t> off;
                 // The boundaries run 0, 8, up to 2496: 313 offsets for 312 sessions. The last
                 // four of the 2500 bars belong to none.
                 for (int64_t b = 0; b <= k.nbar; b += 8) off.push_back(b);
                 const int64_t ns = static_cast<int64_t>(off.size()) - 1;
                 // The export packs its results with ns values for each symbol, while the test
                 // expects rows of nbar, so they are received here and then spread out.
                 std::vector<double> r[4];
                 for (auto& x : r) x.resize(static_cast<size_t>(k.nsym * ns));
                 // The lows are passed twice: the first series serves as the opening prices, and
                 // the third is the low itself. The reference reads the opening price of a session
                 // from the lows for the same reason.
                 const int32_t st =
                     tn_indicators_realized(&s, k.l.data(), k.h.data(), k.l.data(), k.c.data(), ns,
                                            off.data(), r[0].data(), r[1].data(), r[2].data(), r[3].data());
                 for (int q = 0; q < 4; ++q) {
                   // Bars from ns on have no session. They are set to NaN to agree with the kNone
                   // the reference keeps there.
                   std::fill(o[q].begin(), o[q].end(), std::nan(""));
                   for (int64_t sy = 0; sy < k.nsym; ++sy) {
                     for (int64_t i = 0; i < ns; ++i)
                       o[q][static_cast<size_t>(k.at(sy, i))] = r[q][static_cast<size_t>(sy * ns + i)];
                   }
                 }
                 return st;
               }),
               [=](const Walk& k, int64_t s) {
                 const size_t nb = static_cast<size_t>(k.nbar);
                 std::vector<Real> e(4 * nb, kNone);
                 auto ln = [&](int64_t a, int64_t b) { return (R64(a) / R64(b)).apply(mpfr_log); };
                 Real pi = R(0);
                 mpfr_const_pi(pi.get(), MPFR_RNDN);
                 const Real ln2 = R(2).apply(mpfr_log);
                 // The condition admits complete sessions only, which gives the same 312 as the
                 // offsets passed to the export.
                 for (int64_t i = 0; (i + 1) * 8 <= k.nbar; ++i) {
                   const int64_t a = i * 8, b = a + 8;
                   Real rv = R(0), bv = R(0), prev = R(0);
                   int64_t hh = k.h[k.at(s, a)], ll = k.l[k.at(s, a)];
                   // Eight bars give seven returns, all inside the session; the move from the
                   // previous session's close is left out.
                   for (int64_t j = a + 1; j < b; ++j) {
                     const Real r = ln(k.c[k.at(s, j)], k.c[k.at(s, j - 1)]);
                     rv = rv + r * r;
                     // Products of neighbouring returns need two of them, so they start at the
                     // third bar of the session: six products from seven returns.
                     if (j >= a + 2) bv = bv + (r * prev).apply(mpfr_abs);
                     prev = r;
                   }
                   for (int64_t j = a; j < b; ++j)
                     hh = std::max(hh, k.h[k.at(s, j)]), ll = std::min(ll, k.l[k.at(s, j)]);
                   const Real lr = ln(hh, ll), lc = ln(k.c[k.at(s, b - 1)], k.l[k.at(s, a)]);
                   e[static_cast<size_t>(i)] = rv;
                   // The sum of absolute products is multiplied by pi / 2 with no correction for
                   // the number of returns in the session.
                   e[nb + static_cast<size_t>(i)] = pi / R(2) * bv;
                   // The range measure uses only the session's highest high and lowest low: the
                   // squared log range over 4 ln 2.
                   e[2 * nb + static_cast<size_t>(i)] = lr * lr / (R(4) * ln2);
                   // Combines the squared log range with the squared log move from opening to
                   // closing price. The second term is subtracted, so the two can cancel in part.
                   e[3 * nb + static_cast<size_t>(i)] = R(0.5) * lr * lr - (R(2) * ln2 - R(1)) * lc * lc;
                 }
                 return e;
               },
               [](const Walk&) { return 1e-4; }});
  // HAR of a positive series of doubles, iv rank and percentile, the variance risk premium: inputs the
  // close in thousandths (and the y series), read as doubles.
  auto reals = [](const std::vector<int64_t>& x) {
    std::vector<double> r;
    // The product is rounded to a double once, and the export and the reference both start from
    // that double, so this rounding is not counted as an error. The absolute value keeps the input
    // non-negative even if y falls below 0.
    for (int64_t v : x) r.push_back(std::fabs(static_cast<double>(v)) * 1e-3);
    return r;
  };
  v.push_back({"har", 3, 0xf,
               [=](const Walk& k, auto& o) {
                 return tn_indicators_har(k.nsym, k.nbar, reals(k.c).data(), o[0].data(), o[1].data(),
                                          o[2].data());
               },
               [=](const Walk& k, int64_t s) {
                 const std::vector<double> x = reals(k.c);
                 const size_t nb = static_cast<size_t>(k.nbar);
                 std::vector<Real> e(3 * nb, kNone);
                 for (int64_t t = 0; t < k.nbar; ++t) {
                   // The first output is the input itself, so it is defined from bar 0 and must
                   // come back bit for bit.
                   e[static_cast<size_t>(t)] = R(x[static_cast<size_t>(k.at(s, t))]);
                   for (int q = 0; q < 2; ++q) {
                     // Means over 5 and 22 bars, which begin at bars 4 and 21. They are taken over
                     // the doubles without rounding between terms.
                     const int64_t n = q == 0 ? 5 : 22;
                     if (t < n - 1) continue;
                     Real sum = R(0);
                     for (int64_t j = t - n + 1; j <= t; ++j)
                       sum = sum + R(x[static_cast<size_t>(k.at(s, j))]);
                     e[(1 + q) * nb + static_cast<size_t>(t)] = sum / R64(n);
                   }
                 }
                 return e;
               },
               price});
  v.push_back({"iv_rank", 2, 0x2,  // the percentile is a ratio of integers
               [=](const Walk& k, auto& o) {
                 return tn_indicators_iv_rank(k.nsym, k.nbar, reals(k.c).data(), w, o[0].data(), o[1].data());
               },
               [=](const Walk& k, int64_t s) {
                 const std::vector<double> x = reals(k.c);
                 const size_t nb = static_cast<size_t>(k.nbar);
                 std::vector<Real> e(2 * nb, kNone);
                 for (int64_t t = w - 1; t < k.nbar; ++t) {
                   const double now = x[static_cast<size_t>(k.at(s, t))];
                   // The extremes include the current bar, so the rank lies between 0 and 100. Its
                   // window is bars t - 19 to t.
                   double lo = now, hi = now;
                   int64_t below = 0;
                   for (int64_t j = t - w + 1; j < t; ++j) {
                     const double u = x[static_cast<size_t>(k.at(s, j))];
                     lo = std::min(lo, u), hi = std::max(hi, u);
                   }
                   // A window without any spread leaves the NaN in place. The differences are
                   // taken at 320 bits, not between doubles.
                   if (hi > lo) e[static_cast<size_t>(t)] = R(100) * (R(now) - R(lo)) / (R(hi) - R(lo));
                   // The percentile compares the current value with the 20 bars before it, not
                   // with itself, so it begins at bar 20, one after the rank.
                   if (t >= w) {
                     // Only strictly smaller values count, so ties add nothing. Seven smaller
                     // values of twenty give 35.
                     for (int64_t j = t - w; j < t; ++j)
                       below += x[static_cast<size_t>(k.at(s, j))] < now ? 1 : 0;
                     e[nb + static_cast<size_t>(t)] = R64(100 * below) / R64(w);
                   }
                 }
                 return e;
               },
               hundred});
  v.push_back({"vrp", 2, 0x1,  // the volatility spread is one subtraction
               [=](const Walk& k, auto& o) {
                 // This export takes one flat length, so both symbols are passed as a single run
                 // of 5000 elements.
                 const std::vector<double> iv = reals(k.c), rv = reals(k.y);
                 return tn_indicators_vrp(static_cast<int64_t>(iv.size()), iv.data(), rv.data(), o[0].data(),
                                          o[1].data());
               },
               [=](const Walk& k, int64_t s) {
                 const std::vector<double> iv = reals(k.c), rv = reals(k.y);
                 const size_t nb = static_cast<size_t>(k.nbar);
                 std::vector<Real> e(2 * nb, kNone);
                 for (int64_t t = 0; t < k.nbar; ++t) {
                   const Real a = R(iv[static_cast<size_t>(k.at(s, t))]),
                              b = R(rv[static_cast<size_t>(k.at(s, t))]);
                   e[static_cast<size_t>(t)] = a - b;
                   // The second output is a difference of squares. In plain doubles each square
                   // would round before the subtraction, so it is held to the tolerance and not to
                   // correct rounding.
                   e[nb + static_cast<size_t>(t)] = a * a - b * b;
                 }
                 return e;
               },
               [](const Walk& k) { return 4e6 / static_cast<double>(k.scale * k.scale) + 1e6; }});
  return v;
}

TEST(RoundingShare, EveryExportAgainstItsExactDefinition) {
  // The second walk has a far lower level, a step of 3 and scale 1, so its outputs are not divided
  // by a scale and their magnitudes differ from those of the first.
  const Walk walks[] = {make(1000000, 300, 100, 5), make(5000, 3, 1, 6)};
  for (const Kind& kd : kinds()) {
    int64_t checked = 0, off = 0;
    for (const Walk& k : walks) {
      // The buffers start as zeros. An element the export leaves unwritten where NaN is expected
      // therefore fails.
      std::vector<std::vector<double>> got(static_cast<size_t>(kd.nout), std::vector<double>(k.c.size()));
      ASSERT_EQ(kd.run(k, got), 0) << kd.name << ": " << tn_last_error();
      // For a price at scale 100 this is 20000 * 2^-90, about 1.6e-23. It leaves room for the
      // error of double-double arithmetic before the final rounding.
      const double hair = kd.size(k) * 0x1p-90;
      for (int64_t s = 0; s < k.nsym; ++s) {
        const std::vector<Real> want = kd.exact(k, s);
        for (int o = 0; o < kd.nout; ++o) {
          for (int64_t t = 0; t < k.nbar; ++t) {
            const Real& e = want[static_cast<size_t>(o * k.nbar + t)];
            const double g = got[static_cast<size_t>(o)][static_cast<size_t>(k.at(s, t))];
            const double d = e.to_double();
            // Only a NaN differs from itself. Such bars are checked for NaN and left out of the
            // count.
            if (d != d) {
              ASSERT_TRUE(g != g) << kd.name << " output " << o << " bar " << t << ": " << g;
              continue;
            }
            ++checked;
            // Equality is of bits, so a zero of the wrong sign counts as a difference as well.
            if (same_bits(g, d)) continue;
            ++off;
            // The error is measured from the unrounded reference, not from d. If the exact value
            // lies almost midway between two doubles, either neighbour is then within half a unit
            // plus the hair.
            const double err = std::fabs((R(g) - e).to_double());
            const double half = (std::nextafter(std::fabs(d), INFINITY) - std::fabs(d)) / 2;
            // For an output whose mask bit is set the first part is false, so a single difference
            // fails at once. For the others only the distance is judged: near 1.0 it may be 2^-53
            // plus the hair.
            ASSERT_TRUE((kd.correctly_rounded >> o & 1) == 0 && err <= half + hair)
                << kd.name << " output " << o << " bar " << t << ": " << g << " want " << d;
          }
        }
      }
    }
    // The count goes into the test report as a property, so the share can be followed even when
    // the test passes.
    RecordProperty(kd.name,
                   std::to_string(off) + " of " + std::to_string(checked) + " not correctly rounded");
    std::printf("%-14s %lld of %lld outputs not correctly rounded\n", kd.name.c_str(),
                static_cast<long long>(off), static_cast<long long>(checked));
    // Guards against a reference that is NaN almost everywhere, which would pass without checking
    // anything. The realized measures have the fewest bars: 2 walks, 2 symbols, 312 sessions and 4
    // outputs make 4992.
    EXPECT_GT(checked, 4000) << kd.name;
  }
}

}  // namespace
}  // namespace tn::ind::testing
