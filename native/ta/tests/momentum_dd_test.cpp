// The double-double momentum, volume and volatility entries against MPFR at 200 bits: an in-test model of
// each function's steps (the same seeds, windows, skips and literal constants, exact coefficients) lies
// within one ulp of every output, over seeded panels with small ticks and ticks near 2^45 at several
// scales. ADOSC subtracts two averages of a line that can be far larger than their difference, so it is
// held to 2^-90 of the line's size instead; then the worked edge values of these functions.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "exact.h"
#include "family_runs.h"
#include "mpfr_real.h"
#include "oracle.h"
#include "panels.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;
using tn::testing::Real;

const double kNaN = std::nan("");

// A double has 53 significant bits, so the step to 200 bits is exact and rounding starts only with
// the arithmetic.
Real R(double v) { return Real(v, 200); }
// Goes through a GMP integer because the value may exceed 64 bits. Any i128 fits in 200 bits, so
// the conversion is exact. The temporary has to be cleared here, as mpz_t does not free itself.
Real Ri(i128 v) {
  mpz_t z;
  mpz_init(z);
  mpz_set_i128(z, v);
  Real r = R(0);
  mpfr_set_z(r.get(), z, MPFR_RNDN);
  mpz_clear(z);
  return r;
}
int cmp(const Real& a, const Real& b) { return mpfr_cmp(a.get(), b.get()); }
bool is_zero(const Real& a) { return mpfr_zero_p(a.get()) != 0; }
Real abs(const Real& a) { return cmp(a, R(0)) < 0 ? -a : a; }
double d(const Real& a) { return a.to_double(); }

// A model's outputs and, per bar, an absolute slack beside the one ulp (0 for none).
struct Want {
  std::vector<std::vector<double>> out;
  std::vector<double> slack;
};
// Outputs start as NaN, so a bar that a model never reaches stays NaN instead of passing for a
// computed zero.
Want want_of(size_t outputs, size_t bars) {
  return {std::vector<std::vector<double>>(outputs, std::vector<double>(bars, kNaN)), std::vector<double>(bars, 0)};
}

using Params = std::vector<double>;
using Model = std::function<Want(const Bars&, int64_t scale, const Params&)>;

// Gains and losses are averaged apart. Changes 1 to n give a plain mean at bar n, after which each
// average becomes avg·(n−1)/n + new/n. With n = 14 the first output is at bar 14. The tick scale
// cancels in the final ratio, so it is ignored.
Want rsi_model(const Bars& b, int64_t, const Params& p, bool cmo) {
  int n = int(p[0]);
  Want w = want_of(1, b.size());
  Real g = R(0), l = R(0), gs = R(0), ls = R(0), a = R(1) / R(n), be = R(n - 1) / R(n);
  for (size_t i = 1; i < b.size(); ++i) {
    Real delta = Ri(b.c[i] - b.c[i - 1]);
    Real gain = cmp(delta, R(0)) > 0 ? delta : R(0), loss = cmp(delta, R(0)) < 0 ? -delta : R(0);
    if (i < size_t(n)) {
      gs = gs + gain, ls = ls + loss;
      continue;
    }
    if (i == size_t(n)) {
      g = (gs + gain) / R(n), l = (ls + loss) / R(n);
    } else {
      g = g * be + gain * a, l = l * be + loss * a;
    }
    Real t = g + l;
    // No movement at all leaves both averages at zero, and the ratio is then defined as 0. The two
    // variants share the denominator and differ only in g − l against g.
    w.out[0][i] = is_zero(t) ? 0.0 : d((cmo ? R(100) * (g - l) : R(100) * g) / t);
  }
  return w;
}

// One step with weight 2/(n+1) on the new value: n = 9 gives 0.2 for x and 0.8 for the old
// average.
Real ema(const Real& e, const Real& x, int n) { return e * (R(n - 1) / R(n + 1)) + x * (R(2) / R(n + 1)); }

// The periods may come in either order; 9, 4 runs as fast 4 and slow 9. Three stages follow: seed
// both averages, seed the signal from their difference, then emit. With 12, 26, 9 the averages
// start at bar 25 and all three outputs at bar 33.
Want macd_model(const Bars& b, int64_t scale, const Params& p) {
  int f = std::min(int(p[0]), int(p[1])), s = std::max(int(p[0]), int(p[1])), g = int(p[2]);
  Want w = want_of(3, b.size());
  Real ef = R(0), es = R(0), eg = R(0), fs = R(0), ss = R(0), gs = R(0), sc = Ri(scale);
  for (size_t t = 0; t < b.size(); ++t) {
    Real x = Ri(b.c[t]);
    if (t + 1 < size_t(s)) {
      ss = ss + x;
      // The fast seed takes the last f closes before the slow average is ready, not the first f:
      // for 12 and 26 those are bars 14 to 25. Both averages therefore start on the same bar.
      if (t + f >= size_t(s)) fs = fs + x;
      continue;
    }
    if (t + 1 == size_t(s)) {
      ef = (fs + x) / R(f), es = (ss + x) / R(s);
    } else {
      ef = ema(ef, x, f), es = ema(es, x, s);
    }
    Real m = ef - es;
    size_t k = size_t(s + g - 2);
    if (t < k) {
      gs = gs + m;
      continue;
    }
    // At bar k the signal is the plain mean of g differences, and the recurrence takes over
    // afterwards. With g = 1, k is the bar where the averages are seeded, so gs is still zero and
    // the signal equals the difference.
    eg = t == k ? (gs + m) / R(g) : ema(eg, m, g);
    w.out[0][t] = d(m / sc), w.out[1][t] = d(eg / sc), w.out[2][t] = d((m - eg) / sc);
  }
  return w;
}

Want macdfix_model(const Bars& b, int64_t scale, const Params& p) {
  int g = int(p[0]);
  Want w = want_of(3, b.size());
  // Each smoothing weight is the sum of a double and a tiny correction, added at 200 bits. Using
  // 0.15 alone, or the 2/13 that a period of 12 would give, makes a different recurrence.
  Real af = R(0.15) + R(5.551115123125783e-18), bf = R(0.85) + R(2.2204460492503132e-17);
  Real as = R(0.075) + R(2.7755575615628915e-18), bs = R(0.925) + R(-4.4408920985006264e-17);
  Real ef = R(0), es = R(0), eg = R(0), fs = R(0), ss = R(0), gs = R(0), sc = Ri(scale);
  for (size_t t = 0; t < b.size(); ++t) {
    Real x = Ri(b.c[t]);
    // The periods are fixed here: bars 0 to 25 seed the slow average and bars 14 to 25 the fast
    // one. Only the signal period is a parameter, and it uses the ordinary ema step.
    if (t < 25) {
      ss = ss + x;
      if (t >= 14) fs = fs + x;
      continue;
    }
    if (t == 25) {
      ef = (fs + x) / R(12), es = (ss + x) / R(26);
    } else {
      ef = ef * bf + x * af, es = es * bs + x * as;
    }
    Real m = ef - es;
    // The signal seed covers bars 25 to g + 24, which is g differences; for g = 9 the first output
    // falls on bar 33.
    size_t k = size_t(g + 24);
    if (t < k) {
      gs = gs + m;
      continue;
    }
    eg = t == k ? (gs + m) / R(g) : ema(eg, m, g);
    w.out[0][t] = d(m / sc), w.out[1][t] = d(eg / sc), w.out[2][t] = d((m - eg) / sc);
  }
  return w;
}

// The directional system; mode 0 ADX, 1 +DI, 2 −DI, 3 DX, 4 ADXR.
Want adx_model(const Bars& b, int64_t, const Params& p, int mode) {
  int n = int(p[0]);
  Want w = want_of(1, b.size());
  Real P = R(0), M = R(0), T = R(0), S = R(0), A = R(0), be = R(n - 1) / R(n);
  // Keeps the smoothed value of each bar, because mode 4 looks back n − 1 bars.
  std::vector<Real> adx(b.size(), R(0));
  for (size_t a = 1; a < b.size(); ++a) {
    int64_t up = b.h[a] - b.h[a - 1], down = b.l[a - 1] - b.l[a];
    // Only the larger of the two moves counts, and only if it is positive. Equal moves leave both
    // at 0, since each comparison is strict.
    int64_t plus = up > 0 && up > down ? up : 0, minus = down > 0 && down > up ? down : 0;
    int64_t pc = b.c[a - 1];
    int64_t tr = std::max({b.h[a] - b.l[a], std::abs(b.h[a] - pc), std::abs(b.l[a] - pc)});
    // The running sums collect only n − 1 bars. The decay already applies at bar n, so the first
    // smoothed value is sum·(n−1)/n plus the new move, not a plain sum of n moves.
    if (a < size_t(n)) {
      P = P + Ri(plus), M = M + Ri(minus), T = T + Ri(tr);
      continue;
    }
    P = P * be + Ri(plus), M = M * be + Ri(minus), T = T * be + Ri(tr);
    Real sigma = P + M;
    // With no range or no directional movement the ratio has no value. Such a bar counts as 0
    // while the seed is summed, but later it leaves the average A as it was instead of pulling it
    // towards zero.
    bool skipped = is_zero(T) || is_zero(sigma);
    Real dx = skipped ? R(0) : R(100) * abs(M - P) / sigma;
    if (mode == 1) w.out[0][a] = is_zero(T) ? 0.0 : d(R(100) * P / T);
    if (mode == 2) w.out[0][a] = is_zero(T) ? 0.0 : d(R(100) * M / T);
    if (mode == 3) w.out[0][a] = d(dx);
    // The seed averages the n ratios of bars n to 2n − 1; for n = 14 these are bars 14 to 27.
    size_t first = size_t(2 * n - 1);
    if (a < first) {
      S = S + dx;
      continue;
    }
    if (a == first) {
      A = (S + dx) / R(n);
    } else if (!skipped) {
      A = A * be + dx / R(n);
    }
    adx[a] = A;
    if (mode == 0) w.out[0][a] = d(A);
    // Averages the current value with the one n − 1 bars earlier. For n = 6 the first smoothed
    // value is at bar 11 and the first output at bar 16, which reads bar 11.
    if (mode == 4 && a >= first + n - 1) w.out[0][a] = d((A + adx[a - n + 1]) / R(2));
  }
  return w;
}

// A decayed sum, never divided by n. For n = 14 the first output is the sum of the 13 moves of
// bars 1 to 13, and from bar 14 the old sum is multiplied by 13/14 before the new move is added.
Want dm_model(const Bars& b, int64_t scale, const Params& p, bool plus) {
  int n = int(p[0]);
  Want w = want_of(1, b.size());
  Real S = R(0), be = R(n - 1) / R(n), sc = Ri(scale);
  for (size_t a = 1; a < b.size(); ++a) {
    int64_t up = b.h[a] - b.h[a - 1], down = b.l[a - 1] - b.l[a];
    int64_t mv = plus ? (up > down && up >= 1 ? up : 0) : (down > 0 && down > up ? down : 0);
    // A period of 1 reports the raw move of each bar. It divides by the scale because the result
    // is a price, unlike the ratios of the directional model.
    if (n == 1) {
      w.out[0][a] = d(Ri(mv) / sc);
      continue;
    }
    S = a < size_t(n) ? S + Ri(mv) : S * be + Ri(mv);
    if (a + 1 >= size_t(n)) w.out[0][a] = d(S / sc);
  }
  return w;
}

// True ranges of bars 1 to n are averaged plainly, then smoothed with weight 1/n.
Want atr_model(const Bars& b, int64_t scale, const Params& p, bool natr) {
  int n = int(p[0]);
  Want w = want_of(1, b.size());
  Real A = R(0), S = R(0), sc = Ri(scale);
  for (size_t a = 1; a < b.size(); ++a) {
    int64_t pc = b.c[a - 1];
    Real tr = Ri(std::max({b.h[a] - b.l[a], std::abs(b.h[a] - pc), std::abs(b.l[a] - pc)}));
    if (a < size_t(n)) {
      S = S + tr;
      continue;
    }
    A = a == size_t(n) ? (S + tr) / R(n) : A * (R(n - 1) / R(n)) + tr * (R(1) / R(n));
    // The plain form is a price and is divided by the scale. The percentage form divides by the
    // close in ticks, so the scale cancels; a close of 0 yields 0.
    w.out[0][a] = natr ? (b.c[a] == 0 ? 0.0 : d(R(100) * A / Ri(b.c[a]))) : d(A / sc);
  }
  return w;
}

// The window's fast %K, exact.
Real fast_k(const Bars& b, size_t t, int kp) {
  int64_t hh = b.h[t], ll = b.l[t];
  // The caller must pass t + 1 >= kp, because the start index is unsigned and would wrap
  // otherwise. High and low stay integers, so the flat-window test is exact.
  for (size_t j = t + 1 - kp; j <= t; ++j) hh = std::max(hh, b.h[j]), ll = std::min(ll, b.l[j]);
  return hh == ll ? R(0) : R(100) * Ri(b.c[t] - ll) / Ri(hh - ll);
}

// A moving average of type 0 (SMA), 1 (EMA) or 13 (Wilder) fed one value per call; ready from the n-th.
struct MaModel {
  int type, n;
  // The whole input history is kept, and its length also decides when the average is ready.
  std::vector<Real> seen;
  Real value = R(0);
  // Returns false and leaves the output alone until n values have arrived. The input is read
  // before the output is written, so both may refer to the same variable, as the triple average
  // relies on.
  bool push(const Real& x, Real* out) {
    seen.push_back(x);
    // A period of 1 passes values straight through, whatever the type.
    if (n <= 1) {
      *out = x;
      return true;
    }
    if (seen.size() < size_t(n)) return false;
    // Every type starts from the plain mean of its first n values; type 0 goes on recomputing that
    // mean over the last n.
    if (type == 0 || seen.size() == size_t(n)) {
      Real s = R(0);
      for (size_t j = seen.size() - n; j < seen.size(); ++j) s = s + seen[j];
      value = s / R(n);
    } else {
      // The weight of the new value is 2/(n+1) for type 1 and 1/n otherwise: 1/2 against 1/3 for n
      // = 3.
      Real a = type == 1 ? R(2) / R(n + 1) : R(1) / R(n);
      value = value * (R(1) - a) + x * a;
    }
    *out = value;
    return true;
  }
};

// STOCH (fast = false) and STOCHF.
Want stoch_model(const Bars& b, int64_t, const Params& p, bool fast) {
  int kp = int(p[0]);
  // Parameters come as period and type pairs after the window length. The fast form has no first
  // smoothing, so that stage gets period 1 and forwards its input.
  MaModel first{fast ? 10 : int(p[2]), fast ? 1 : int(p[1]), {}}, second{int(p[fast ? 2 : 4]), int(p[fast ? 1 : 3]), {}};
  Want w = want_of(2, b.size());
  for (size_t t = size_t(kp) - 1; t < b.size(); ++t) {
    Real k = R(0), dd = R(0);
    // The second average is fed only once the first is ready, so its seed holds no placeholder
    // values. With 5, 3, 3 the window is full at bar 4, the first average at bar 6 and the second
    // at bar 8, where both outputs begin.
    if (!first.push(fast_k(b, t, kp), &k) || !second.push(k, &dd)) continue;
    w.out[0][t] = d(k), w.out[1][t] = d(dd);
  }
  return w;
}

Want ultosc_model(const Bars& b, int64_t, const Params& p) {
  int q[3] = {int(p[0]), int(p[1]), int(p[2])};
  // Sorting ties the largest weight to the shortest period, whatever order the caller used.
  std::sort(q, q + 3);
  Want w = want_of(1, b.size());
  std::vector<int64_t> bp(b.size()), tr(b.size());
  for (size_t i = 1; i < b.size(); ++i) {
    // The previous close widens the bar's range, so bar 0 has no entry and keeps zeros. The
    // longest window first fits at bar q[2], where it starts at bar 1.
    int64_t tl = std::min(b.l[i], b.c[i - 1]), th = std::max(b.h[i], b.c[i - 1]);
    bp[i] = b.c[i] - tl, tr[i] = th - tl;
  }
  for (size_t i = size_t(q[2]); i < b.size(); ++i) {
    Real s = R(0);
    for (int k = 0; k < 3; ++k) {
      i128 sb = 0, st = 0;
      for (size_t j = i + 1 - q[k]; j <= i; ++j) sb += bp[j], st += tr[j];
      // The shift gives weights 4, 2 and 1 from shortest to longest period, and the result is
      // divided by their sum, 7. A window without any range adds 0 but keeps its weight.
      s = s + R(4 >> k) * (st == 0 ? R(0) : Ri(sb) / Ri(st));
    }
    w.out[0][i] = d(R(100) * s / R(7));
  }
  return w;
}

Want trix_model(const Bars& b, int64_t, const Params& p) {
  int n = int(p[0]);
  MaModel e[3] = {{1, n, {}}, {1, n, {}}, {1, n, {}}};
  Want w = want_of(1, b.size());
  Real prev = R(0);
  bool has = false;
  for (size_t i = 0; i < b.size(); ++i) {
    Real v = Ri(b.c[i]);
    // Each stage is reached only when the one before it is ready, so each seeds from real
    // averages. For n = 5 the third is ready at bar 12, and the first change can be output at bar
    // 13.
    if (!e[0].push(v, &v) || !e[1].push(v, &v) || !e[2].push(v, &v)) continue;
    // The change is relative to the previous unrounded average. A previous value of zero gives 0
    // in place of a division.
    if (has) w.out[0][i] = is_zero(prev) ? 0.0 : d(R(100) * (v - prev) / prev);
    prev = v, has = true;
  }
  return w;
}

// Computes ((C−L) − (H−C))·V/(H−L), with the numerator kept in 128-bit integers so that only the
// division rounds. High 6, low 4, close 4 and volume 5 give −2·5/2 = −5. A bar without range adds
// nothing.
Real money_flow(const Bars& b, size_t i) {
  if (b.h[i] == b.l[i]) return R(0);
  return Ri((2 * i128(b.c[i]) - b.h[i] - b.l[i]) * b.v[i]) / Ri(b.h[i] - b.l[i]);
}

Want ad_model(const Bars& b, int64_t, const Params& p, bool osc) {
  Want w = want_of(1, b.size());
  Real line = R(0), fast = R(0), slow = R(0), mag = R(0);
  for (size_t i = 0; i < b.size(); ++i) {
    line = line + money_flow(b, i);
    if (!osc) {
      w.out[0][i] = d(line);
      continue;
    }
    // Both averages start at the first value of the line rather than at a mean of several, so
    // output exists from bar 0, where it is 0.
    if (i == 0) {
      fast = slow = line;
    } else {
      fast = fast + (R(2) / R(int(p[0]) + 1)) * (line - fast);
      slow = slow + (R(2) / R(int(p[1]) + 1)) * (line - slow);
    }
    // Tracks the largest size the line has reached so far. The slack has to follow that rather
    // than the current value, since an error made while the line was large stays in the averages.
    if (cmp(abs(line), mag) > 0) mag = abs(line);
    w.out[0][i] = d(fast - slow);
    // The added 1.0 keeps the slack positive even when the line is zero, so every bar of this
    // output is judged by the slack.
    w.slack[i] = std::ldexp(d(mag) + 1.0, -90);
  }
  return w;
}

// Multiplies a running index by C/Cp on bars whose volume fell, or rose for the other variant;
// equal volumes change neither. A previous close of 0 leaves the index alone. Once a close of 0 is
// applied the index stays 0, because each later step multiplies it.
Want volume_index_model(const Bars& b, int64_t, const Params&, bool negative) {
  Want w = want_of(1, b.size());
  Real index = R(1000);
  w.out[0][0] = 1000.0;
  for (size_t i = 1; i < b.size(); ++i) {
    bool moves = negative ? b.v[i] < b.v[i - 1] : b.v[i] > b.v[i - 1];
    if (moves && b.c[i - 1] != 0) index = index * Ri(b.c[i]) / Ri(b.c[i - 1]);
    w.out[0][i] = d(index);
  }
  return w;
}

// Adds V·(C−Cp)/Cp for each bar, multiplying in 128-bit integers before the single division. Bars
// after a zero close add nothing.
Want pvt_model(const Bars& b, int64_t, const Params&) {
  Want w = want_of(1, b.size());
  Real total = R(0);
  w.out[0][0] = 0.0;
  for (size_t i = 1; i < b.size(); ++i) {
    if (b.c[i - 1] != 0) total = total + Ri((i128(b.c[i]) - b.c[i - 1]) * b.v[i]) / Ri(b.c[i - 1]);
    w.out[0][i] = d(total);
  }
  return w;
}

// The average is fed from bar 1, as the price change needs a previous close, so a period of 13
// gives its first output at bar 13. Only the price factor carries the scale, hence one division by
// it.
Want efi_model(const Bars& b, int64_t scale, const Params& p) {
  MaModel e{1, int(p[0]), {}};
  Want w = want_of(1, b.size());
  for (size_t i = 1; i < b.size(); ++i) {
    Real v = R(0);
    if (e.push(Ri((i128(b.c[i]) - b.c[i - 1]) * b.v[i]), &v)) w.out[0][i] = d(v / Ri(scale));
  }
  return w;
}

// Divides the window's summed money flow by its summed volume. It is recomputed for each bar, so
// no rounding carries over from earlier windows. A window without volume gives 0.
Want cmf_model(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  Want w = want_of(1, b.size());
  for (size_t i = n - 1; i < b.size(); ++i) {
    Real m = R(0);
    i128 v = 0;
    for (size_t j = i + 1 - n; j <= i; ++j) m = m + money_flow(b, j), v += b.v[j];
    w.out[0][i] = v == 0 ? 0.0 : d(m / Ri(v));
  }
  return w;
}

// Deviations are taken from the window's exact mean in two passes. The last formula divides by
// (n−2)(n−3), so n must be at least 4.
Want kurtosis_model(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  Want w = want_of(1, b.size());
  for (size_t i = n - 1; i < b.size(); ++i) {
    Real mean = R(0), m2 = R(0), m4 = R(0);
    for (size_t j = i + 1 - n; j <= i; ++j) mean = mean + Ri(b.c[j]);
    mean = mean / R(double(n));
    for (size_t j = i + 1 - n; j <= i; ++j) {
      Real e = Ri(b.c[j]) - mean, q = e * e;
      m2 = m2 + q, m4 = m4 + q * q;
    }
    // A constant window leaves the output at NaN here, unlike the ratio models that return 0.
    if (is_zero(m2)) continue;
    double dn = double(n);
    // For the window 1 to 5, m2 = 10 and m4 = 34, so k = 30·34/100 = 10.2, and (10.2 − 12)·4/(3·2)
    // = −1.2.
    Real k = R((dn + 1) * dn) * m4 / (m2 * m2);
    w.out[0][i] = d((k - R(3 * (dn - 1))) * R(dn - 1) / R((dn - 2) * (dn - 3)));
  }
  return w;
}

Want ha_model(const Bars& b, int64_t scale, const Params&) {
  Want w = want_of(4, b.size());
  Real open = R(0), sc = Ri(scale);
  for (size_t i = 0; i < b.size(); ++i) {
    Real s4 = Ri(i128(b.o[i]) + b.h[i] + b.l[i] + b.c[i]) / R(4);
    // After the first bar the open is the mean of the previous open and the previous bar's
    // four-price average. The recurrence uses the unrounded open, so rounding happens only when an
    // output is stored.
    open = i == 0 ? (Ri(b.o[i]) + Ri(b.c[i])) / R(2)
                  : (open + Ri(i128(b.o[i - 1]) + b.h[i - 1] + b.l[i - 1] + b.c[i - 1]) / R(4)) / R(2);
    Real hi = Ri(b.h[i]), lo = Ri(b.l[i]);
    // High and low must also enclose the computed open and close, which can lie outside the bar's
    // own range after a gap.
    Real top = cmp(open, s4) >= 0 ? open : s4, bottom = cmp(open, s4) <= 0 ? open : s4;
    w.out[0][i] = d(open / sc), w.out[3][i] = d(s4 / sc);
    w.out[1][i] = d((cmp(top, hi) > 0 ? top : hi) / sc);
    w.out[2][i] = d((cmp(bottom, lo) < 0 ? bottom : lo) / sc);
  }
  return w;
}

Want angle_model(const Bars& b, int64_t scale, const Params& p) {
  int n = int(p[0]);
  Want w = want_of(1, b.size());
  Real pi = R(0);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  for (size_t i = size_t(n) - 1; i < b.size(); ++i) {
    i128 s = 0, wk = 0, nn = n;
    for (int k = 0; k < n; ++k) s += b.c[i + 1 - n + k], wk += k * i128(b.c[i + 1 - n + k]);
    // These are the least-squares sums for positions 0 to n − 1, in exact integers. For n = 14, sk
    // = 91, the sum of squares is 819, and a = 14·819 − 91² = 3185. For n = 2 the slope reduces to
    // the difference of the two closes.
    i128 sk = nn * (nn - 1) / 2, a = nn * (nn * (nn - 1) * (2 * nn - 1) / 6) - sk * sk;
    // An angle is not free of scale, so the slope has to be turned into price units before the
    // arctangent is taken.
    Real slope = Ri(nn * wk - sk * s) / (Ri(a) * Ri(scale));
    w.out[0][i] = d(slope.apply(mpfr_atan) * R(180) / pi);
  }
  return w;
}

Want correl_model(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  Want w = want_of(1, b.size());
  for (size_t i = n - 1; i < b.size(); ++i) {
    i128 sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (size_t j = i + 1 - n; j <= i; ++j) {
      // Subtracting the first bar of the series from every value changes neither variance nor
      // covariance and keeps the sums down to the size of the moves.
      i128 x = b.h[j] - b.h[0], y = b.x1[j] - b.x1[0];  // x0 defaults to the high
      sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    }
    i128 vx = i128(n) * sxx - sx * sx, vy = i128(n) * syy - sy * sy;
    // The variances are exact integers, so "less than 1" means a constant column, and the result
    // is 0 instead of a division by zero.
    w.out[0][i] = vx < 1 || vy < 1 ? 0.0 : d(Ri(i128(n) * sxy - sx * sy) / (Ri(vx) * Ri(vy)).apply(mpfr_sqrt));
  }
  return w;
}

Want beta_model(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  Want w = want_of(1, b.size());
  // A previous price of 0 counts as a return of 0, so the observation stays in the window.
  auto ret = [](int64_t x, int64_t prev) { return prev == 0 ? R(0) : Ri(x - prev) / Ri(prev); };
  for (size_t i = n; i < b.size(); ++i) {
    Real sa = R(0), sb = R(0), saa = R(0), sab = R(0);
    for (size_t j = i + 1 - n; j <= i; ++j) {
      Real a = ret(b.h[j], b.h[j - 1]), c = ret(b.x1[j], b.x1[j - 1]);
      sa = sa + a, sb = sb + c, saa = saa + a * a, sab = sab + a * c;
    }
    // The result is the slope of the x1 returns on the high returns: n·Σac − Σa·Σc over n·Σa² −
    // (Σa)². Output starts at bar n, because n returns need n + 1 bars.
    Real v = R(double(n)) * saa - sa * sa;
    w.out[0][i] = is_zero(v) ? 0.0 : d((R(double(n)) * sab - sa * sb) / v);
  }
  return w;
}

Want volatility_model(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  Want w = want_of(1, b.size());
  for (size_t i = n; i < b.size(); ++i) {
    Real s = R(0), q = R(0);
    for (size_t j = i + 1 - n; j <= i; ++j) {
      Real r = b.c[j - 1] == 0 ? R(0) : Ri(b.c[j] - b.c[j - 1]) / Ri(b.c[j - 1]);
      s = s + r, q = q + r * r;
    }
    // Population variance of n simple returns: both sums are brought over n², so the divisor is n,
    // not n − 1. The factor 252 in the next line is fixed, not a parameter.
    Real var = (R(double(n)) * q - s * s) / R(double(n * n));
    w.out[0][i] = d((R(252) * var).apply(mpfr_sqrt));
  }
  return w;
}

// SKEW (mode 0) and ZSCORE (mode 1) from the window's exact moments. SKEW's double-double numerator and
// m2 cancel their raw sums, so it is held to 2^-80 of its value's scale.
Want moment_model(const Bars& b, int64_t, const Params& p, int mode) {
  size_t n = size_t(p[0]);
  Want w = want_of(1, b.size());
  for (size_t i = n - 1; i < b.size(); ++i) {
    Real mean = R(0), m2 = R(0), m3 = R(0);
    for (size_t j = i + 1 - n; j <= i; ++j) mean = mean + Ri(b.c[j]);
    mean = mean / R(double(n));
    for (size_t j = i + 1 - n; j <= i; ++j) {
      Real e = Ri(b.c[j]) - mean;
      m2 = m2 + e * e, m3 = m3 + e * e * e;
    }
    Real var = m2 / R(double(n));
    if (mode == 1) {
      // The current close is measured in population standard deviations. For 1, 2, 3 the variance
      // is 2/3, so 1/√(2/3) ≈ 1.2247.
      w.out[0][i] = is_zero(m2) ? 0.0 : d((Ri(b.c[i]) - mean) / var.apply(mpfr_sqrt));
      continue;
    }
    if (is_zero(m2)) {
      // The slack of this bar stays 0, so a flat window is held to the one-ulp check against 0.
      w.out[0][i] = 0.0;
      continue;
    }
    double skew = d((m3 / R(double(n))) / (var * var.apply(mpfr_sqrt)));
    w.out[0][i] = skew;
    // The raw sums S1, S2, S3 of deviations from the first bar, relative to the window's own moments.
    double spread = std::fabs(double(b.c[i] - b.c[0])) + 1.0;
    // The slack grows with the cube of the distance from bar 0 over the window's deviation,
    // because that ratio measures how much of the raw sums cancels.
    w.slack[i] = std::ldexp(std::pow(spread * spread / d(var), 1.5) + 1.0, -80);
  }
  return w;
}

Want ivrank_model(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  Want w = want_of(2, b.size());
  for (size_t i = n - 1; i < b.size(); ++i) {
    double hi = b.real0[i], lo = b.real0[i];
    for (size_t j = i + 1 - n; j <= i; ++j) hi = std::max(hi, b.real0[j]), lo = std::min(lo, b.real0[j]);
    w.out[0][i] = hi > lo ? d(R(100) * (R(b.real0[i]) - R(lo)) / (R(hi) - R(lo))) : 0.0;
    // The second output compares the current value with the n bars before it, leaving itself out,
    // so it starts one bar later than the first. Ties do not count as below: three smaller values
    // out of five give 60.
    if (i >= n) {
      int below = 0;
      for (size_t j = i - n; j < i; ++j) below += b.real0[j] < b.real0[i];
      w.out[1][i] = d(R(100 * below) / R(double(n)));
    }
  }
  return w;
}

// ASI with limitmove 3: the running total of the exact swing index.
Want asi_model(const Bars& b, int64_t scale, const Params& p) {
  Want w = want_of(1, b.size());
  Real total = R(0), limit = R(p[0]);
  w.out[0][0] = 0.0;
  for (size_t i = 1; i < b.size(); ++i) {
    int64_t cy = b.c[i - 1], oy = b.o[i - 1];
    int64_t a = std::abs(b.h[i] - cy), bb = std::abs(b.l[i] - cy), g = b.h[i] - b.l[i], e = std::abs(cy - oy);
    // Four times the swing index's R, which avoids fractions. The largest of a, bb and g picks the
    // formula, and ties go to the earlier one.
    int64_t r4 = a >= bb && a >= g ? 4 * a - 2 * bb + e : bb >= a && bb >= g ? 4 * bb - 2 * a + e : 4 * g + e;
    // Also four times its true value, so the fours cancel in n4/r4. With previous open 8 and close
    // 10, then open 11, high 14, low 10, close 13, both r4 and n4 are 18 and, at scale 1 and limit
    // 3, the step is 50·4/3.
    i128 n4 = 4 * (i128(b.c[i]) - cy) + 2 * (i128(b.c[i]) - b.o[i]) + (i128(cy) - oy);
    // The limit is in price units and is multiplied by the scale to match ticks. When r4 is 0 the
    // total carries over unchanged.
    if (r4 != 0) total = total + R(50) * Ri(n4) * Ri(std::max(a, bb)) / (Ri(r4) * limit * Ri(scale));
    w.out[0][i] = d(total);
  }
  return w;
}

Want chop_model(const Bars& b, int64_t, const Params& p, bool box) {
  size_t n = size_t(p[0]);
  Want w = want_of(1, b.size());
  for (size_t i = n; i < b.size(); ++i) {
    i128 t = 0;
    int64_t hi = INT64_MIN, lo = INT64_MAX;
    for (size_t j = i + 1 - n; j <= i; ++j) {
      int64_t pc = b.c[j - 1];
      t += std::max({b.h[j] - b.l[j], std::abs(b.h[j] - pc), std::abs(b.l[j] - pc)});
      // The box form widens each bar by the previous close, so the window's extent is built from
      // true highs and lows.
      hi = std::max(hi, box ? std::max(b.h[j], pc) : b.h[j]);
      lo = std::min(lo, box ? std::min(b.l[j], pc) : b.l[j]);
    }
    if (hi - lo < 1 || t < 1) {
      w.out[0][i] = 100.0;
      continue;
    }
    // The result is 0 when the summed true range equals the window's extent and 100 when it is n
    // times as large. The divisor ln(n) needs n of at least 2.
    w.out[0][i] = d(R(100) * (Ri(t) / Ri(hi - lo)).apply(mpfr_log) / R(double(n)).apply(mpfr_log));
  }
  return w;
}

// Both arguments must be positive. The quotient is formed at 200 bits, so close prices do not lose
// digits before the logarithm.
Real ln(int64_t a, int64_t b) { return (Ri(a) / Ri(b)).apply(mpfr_log); }
// Adds the two halves of a double-double constant at 200 bits, keeping the digits that the high
// part alone cannot hold.
Real pair(double hi, double lo) { return R(hi) + R(lo); }

// RV (0), BIPOWER (1), PARKINSON (2), GARMANKLASS (3) with the literal constants; annualization 252.
Want rv_model(const Bars& b, int64_t, const Params& p, int code) {
  // The cap is the number of samples averaged. Code 1 multiplies neighbouring returns, so n
  // returns give only n − 1 products: 19 for n = 20. It never drops below 1.
  size_t n = size_t(p[0]), cap = code == 1 ? std::max<size_t>(n - 1, 1) : std::max<size_t>(n, 1);
  Want w = want_of(1, b.size());
  std::vector<Real> samples;
  Real prev_abs = R(0);
  bool had = false;
  for (size_t i = 0; i < b.size(); ++i) {
    Real s = R(0);
    if (code <= 1) {
      if (i == 0) continue;
      Real r = ln(b.c[i], b.c[i - 1]);
      if (code == 0) {
        s = r * r;
      } else {
        Real a = abs(r), before = prev_abs;
        prev_abs = a;
        // The first return is only stored, because the product needs an earlier one.
        if (!had) {
          had = true;
          continue;
        }
        s = a * before;
      }
    } else if (code == 2) {
      Real h = ln(b.h[i], b.l[i]);
      s = h * h / pair(2.772588722239781, 9.276187255385198e-17);
    } else {
      Real h = ln(b.h[i], b.l[i]), c = ln(b.c[i], b.o[i]);
      s = R(0.5) * h * h - pair(0.38629436111989063, -9.130214954331836e-18) * c * c;
    }
    samples.push_back(s);
    // Codes 2 and 3 sample from bar 0 and so first output at bar n − 1; codes 0 and 1 need a
    // previous close and start at bar n, or at bar 2 when code 1 has n = 1.
    if (samples.size() < cap) continue;
    Real mean = R(0);
    for (size_t j = samples.size() - cap; j < samples.size(); ++j) mean = mean + samples[j];
    mean = mean / R(double(cap));
    if (code == 1) mean = mean * pair(1.5707963267948966, 6.123233995736766e-17);
    w.out[0][i] = d((mean * R(p[1])).apply(mpfr_sqrt));
  }
  return w;
}

Want yz_model(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  Want w = want_of(1, b.size());
  // The weight depends only on n, which must be at least 2 because of n − 1. For n = 2 it is
  // 0.34/(3 + 1.34), about 0.078.
  Real k = pair(0.34, -2.4424906541753444e-17) / (R(double(n + 1)) / R(double(n - 1)) + pair(1.34, -7.993605777301127e-17));
  std::vector<Real> o, c, rs;
  for (size_t i = 1; i < b.size(); ++i) {
    // Three terms per bar: the gap from the previous close to the open, the move from open to
    // close, and a range term from high and low. The gap makes bar 1 the first one.
    o.push_back(ln(b.o[i], b.c[i - 1]));
    c.push_back(ln(b.c[i], b.o[i]));
    rs.push_back(ln(b.h[i], b.c[i]) * ln(b.h[i], b.o[i]) + ln(b.l[i], b.c[i]) * ln(b.l[i], b.o[i]));
    if (o.size() < n) continue;
    Real so = R(0), sc = R(0), sr = R(0), vo = R(0), vc = R(0);
    for (size_t j = o.size() - n; j < o.size(); ++j) so = so + o[j], sc = sc + c[j], sr = sr + rs[j];
    Real mo = so / R(double(n)), mc = sc / R(double(n));
    for (size_t j = o.size() - n; j < o.size(); ++j) vo = vo + (o[j] - mo) * (o[j] - mo), vc = vc + (c[j] - mc) * (c[j] - mc);
    // The first two terms are sample variances around their window means, with divisor n − 1. The
    // range term is a plain mean over n without a mean removed, and k shares the weight between
    // the second and third.
    Real s2 = vo / R(double(n - 1)) + k * vc / R(double(n - 1)) + (R(1) - k) * sr / R(double(n));
    w.out[0][i] = d((s2 * R(p[1])).apply(mpfr_sqrt));
  }
  return w;
}

// APO (0) and PPO (1) with exponential averages; MACDEXT (2) with three exponential averages.
Want oscillator_model(const Bars& b, int64_t scale, const Params& p, int mode) {
  Want w = want_of(mode == 2 ? 3 : 1, b.size());
  // In mode 2 an average type follows each period, so the second period sits at index 2 rather
  // than 1. The smaller one is the fast period in either order.
  int fp = int(std::min(p[0], p[mode == 2 ? 2 : 1])), sp = int(std::max(p[0], p[mode == 2 ? 2 : 1]));
  MaModel f{1, fp, {}}, s{1, sp, {}}, g{1, mode == 2 ? int(p[4]) : 1, {}};
  Real sc = Ri(scale);
  int lf = fp - 1, ls = sp - 1;
  for (size_t t = 0; t < b.size(); ++t) {
    Real x = Ri(b.c[t]), fv = R(0), sv = R(0), gv = R(0);
    // Mode 2 delays the fast average so that both seeds end on the same bar: with 12 and 26 it is
    // first fed at bar 14 and ready at bar 25. The other modes feed it from bar 0, which gives a
    // different fast value.
    if (mode == 2 && t < size_t(ls - lf)) {
      s.push(x, &sv);
      continue;
    }
    bool fr = f.push(x, &fv), sr = s.push(x, &sv);
    if (!fr || !sr) continue;
    Real m = fv - sv;
    if (mode == 0) w.out[0][t] = d(m / sc);
    if (mode == 1) w.out[0][t] = is_zero(sv) ? 0.0 : d(R(100) * m / sv);
    // All three outputs wait for the signal, although the difference itself is known earlier.
    if (mode == 2 && g.push(m, &gv)) w.out[0][t] = d(m / sc), w.out[1][t] = d(gv / sc), w.out[2][t] = d((m - gv) / sc);
  }
  return w;
}

// STOCHRSI: the exact RSI's position in its last fastk values (the RSI values as the state rounds them are
// the model's own rounded RSI), then an SMA of fastd.
Want stochrsi_model(const Bars& b, int64_t s, const Params& p) {
  // The index is rounded to double before the window search, since the ranking works on those
  // stored values. With 14, 5, 3 it starts at bar 14, its window is full at bar 18, and both
  // outputs begin at bar 20.
  Want rsi = rsi_model(b, s, {p[0]}, false);
  size_t k = size_t(p[1]);
  MaModel ma{int(p[3]), int(p[2]), {}};
  Want w = want_of(2, b.size());
  for (size_t i = size_t(p[0]) + k - 1; i < b.size(); ++i) {
    double v = rsi.out[0][i], hi = v, lo = v;
    for (size_t j = i + 1 - k; j <= i; ++j) hi = std::max(hi, rsi.out[0][j]), lo = std::min(lo, rsi.out[0][j]);
    // Both ends of the window are set to exactly 100 and 0 without arithmetic. A constant window,
    // and so any window of length 1, gives 0.
    Real fk = hi == lo ? R(0) : v == hi ? R(100) : v == lo ? R(0) : R(100) * (R(v) - R(lo)) / (R(hi) - R(lo));
    Real dv = R(0);
    if (ma.push(fk, &dv)) w.out[0][i] = d(fk), w.out[1][i] = d(dv);
  }
  return w;
}

Want pvo_model(const Bars& b, int64_t, const Params& p) {
  // Both averages run on volume and share one type, while the period order does not matter. A slow
  // average of zero gives 0.
  MaModel f{int(p[2]), int(std::min(p[0], p[1])), {}}, s{int(p[2]), int(std::max(p[0], p[1])), {}};
  Want w = want_of(1, b.size());
  for (size_t i = 0; i < b.size(); ++i) {
    Real fv = R(0), sv = R(0);
    bool fr = f.push(Ri(b.v[i]), &fv), sr = s.push(Ri(b.v[i]), &sv);
    if (fr && sr) w.out[0][i] = is_zero(sv) ? 0.0 : d(R(100) * (fv - sv) / sv);
  }
  return w;
}

// EMV with volumedivisor 10000.
Want emv_model(const Bars& b, int64_t scale, const Params& p) {
  size_t n = size_t(p[0]);
  Want w = want_of(1, b.size());
  std::vector<Real> e;
  for (size_t i = 1; i < b.size(); ++i) {
    // A bar without range or volume still enters the window as a zero, so it pulls the average
    // down instead of being left out.
    bool zero = b.h[i] == b.l[i] || b.v[i] == 0;
    e.push_back(zero ? R(0)
                     : Ri((i128(b.h[i]) + b.l[i] - b.h[i - 1] - b.l[i - 1]) * (b.h[i] - b.l[i])) * R(p[1]) /
                           (R(2) * Ri(b.v[i])));
    if (e.size() < n) continue;
    Real s = R(0);
    for (size_t j = e.size() - n; j < e.size(); ++j) s = s + e[j];
    // The midpoint move and the bar range are both in ticks, so their product is divided by the
    // scale twice.
    w.out[0][i] = d(s / R(double(n)) / (Ri(scale) * Ri(scale)));
  }
  return w;
}

Want kvo_model(const Bars& b, int64_t, const Params& p) {
  Want w = want_of(2, b.size());
  Real a[3] = {R(2) / R(p[0] + 1), R(2) / R(p[1] + 1), R(2) / R(p[2] + 1)}, v[3] = {R(0), R(0), R(0)};
  i128 cm = b.h[0] - b.l[0];
  int trend = 0;
  for (size_t i = 1; i < b.size(); ++i) {
    int64_t s = b.h[i] + b.l[i] + b.c[i], ps = b.h[i - 1] + b.l[i - 1] + b.c[i - 1];
    int64_t dm = b.h[i] - b.l[i], pdm = b.h[i - 1] - b.l[i - 1];
    // Equal price sums keep the earlier trend; before the first change that is 0, which makes the
    // volume force 0 as well.
    int t = s > ps ? 1 : s < ps ? -1 : trend;
    // While the trend holds, the ranges accumulate. When it turns, the total restarts from the
    // previous and current ranges.
    cm = t == trend ? cm + dm : i128(pdm) + dm;
    trend = t;
    i128 m = 2 * i128(dm) - cm;
    // The force is 100·t·V·|2·dm/cm − 1|, multiplied out in integers: dm = 6 and cm = 10 give a
    // factor of 0.2. If cm is 0 the factor is taken as 1.
    Real vf = cm == 0 ? Ri(i128(t) * b.v[i] * 100) : Ri(i128(t) * (m < 0 ? -m : m) * b.v[i] * 100) / Ri(cm);
    // Each average starts at its first input on bar 1, so there the difference and its signal are
    // both 0.
    for (int k = 0; k < 2; ++k) v[k] = i == 1 ? vf : v[k] + a[k] * (vf - v[k]);
    Real kv = v[0] - v[1];
    v[2] = i == 1 ? kv : v[2] + a[2] * (kv - v[2]);
    w.out[0][i] = d(kv), w.out[1][i] = d(v[2]);
  }
  return w;
}

Want rs_model(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  Want w = want_of(1, b.size());
  for (size_t i = n - 1; i < b.size(); ++i) {
    Real s = R(0);
    for (size_t j = i + 1 - n; j <= i; ++j) {
      // Every bar stands alone, with no previous close, so bar 0 counts and output starts at bar n
      // − 1.
      s = s + ln(b.h[j], b.c[j]) * ln(b.h[j], b.o[j]) + ln(b.l[j], b.c[j]) * ln(b.l[j], b.o[j]);
    }
    w.out[0][i] = d((R(p[1]) * s / R(double(n))).apply(mpfr_sqrt));
  }
  return w;
}

// One run of a library entry: its name, the parameters passed both to the call and to the model,
// and the model itself.
struct Case {
  const char* name;
  Params params;
  Model model;
};

const std::vector<Case>& cases() {
  using namespace std::placeholders;
  // Several entries appear twice, to reach a second path: the smallest periods, swapped periods or
  // another average type. A model reads parameters by position, so each list must follow the
  // entry's own order.
  static const std::vector<Case> c = {
      {"RSI", {14}, [](auto& b, auto s, auto& p) { return rsi_model(b, s, p, false); }},
      {"RSI", {2}, [](auto& b, auto s, auto& p) { return rsi_model(b, s, p, false); }},
      {"CMO", {9}, [](auto& b, auto s, auto& p) { return rsi_model(b, s, p, true); }},
      {"MACD", {12, 26, 9}, macd_model},
      {"MACD", {9, 4, 1}, macd_model},
      {"MACDFIX", {9}, macdfix_model},
      {"ADX", {14}, [](auto& b, auto s, auto& p) { return adx_model(b, s, p, 0); }},
      {"ADX", {3}, [](auto& b, auto s, auto& p) { return adx_model(b, s, p, 0); }},
      {"PLUS_DI", {14}, [](auto& b, auto s, auto& p) { return adx_model(b, s, p, 1); }},
      {"MINUS_DI", {5}, [](auto& b, auto s, auto& p) { return adx_model(b, s, p, 2); }},
      {"DX", {14}, [](auto& b, auto s, auto& p) { return adx_model(b, s, p, 3); }},
      {"ADXR", {6}, [](auto& b, auto s, auto& p) { return adx_model(b, s, p, 4); }},
      {"PLUS_DM", {14}, [](auto& b, auto s, auto& p) { return dm_model(b, s, p, true); }},
      {"MINUS_DM", {1}, [](auto& b, auto s, auto& p) { return dm_model(b, s, p, false); }},
      {"ATR", {14}, [](auto& b, auto s, auto& p) { return atr_model(b, s, p, false); }},
      {"ATR", {1}, [](auto& b, auto s, auto& p) { return atr_model(b, s, p, false); }},
      {"NATR", {14}, [](auto& b, auto s, auto& p) { return atr_model(b, s, p, true); }},
      {"STOCH", {5, 3, 0, 3, 0}, [](auto& b, auto s, auto& p) { return stoch_model(b, s, p, false); }},
      {"STOCH", {9, 4, 1, 2, 13}, [](auto& b, auto s, auto& p) { return stoch_model(b, s, p, false); }},
      {"STOCHF", {5, 3, 0}, [](auto& b, auto s, auto& p) { return stoch_model(b, s, p, true); }},
      {"ULTOSC", {28, 7, 14}, ultosc_model},
      {"TRIX", {5}, trix_model},
      {"AD", {}, [](auto& b, auto s, auto& p) { return ad_model(b, s, p, false); }},
      {"ADOSC", {3, 10}, [](auto& b, auto s, auto& p) { return ad_model(b, s, p, true); }},
      {"NVI", {}, [](auto& b, auto s, auto& p) { return volume_index_model(b, s, p, true); }},
      {"PVI", {}, [](auto& b, auto s, auto& p) { return volume_index_model(b, s, p, false); }},
      {"PVT", {}, pvt_model},
      {"EFI", {13}, efi_model},
      {"CMF", {20}, cmf_model},
      {"KURTOSIS", {30}, kurtosis_model},
      {"KURTOSIS", {4}, kurtosis_model},
      {"HA", {}, ha_model},
      {"LINEARREG_ANGLE", {14}, angle_model},
      {"LINEARREG_ANGLE", {2}, angle_model},
      {"CORREL", {30}, correl_model},
      {"CORREL", {3}, correl_model},
      {"BETA", {5}, beta_model},
      {"BETA", {20}, beta_model},
      {"VOLATILITY", {20}, volatility_model},
      {"VOLATILITY", {2}, volatility_model},
      {"SKEW", {20}, [](auto& b, auto s, auto& p) { return moment_model(b, s, p, 0); }},
      {"SKEW", {3}, [](auto& b, auto s, auto& p) { return moment_model(b, s, p, 0); }},
      {"ZSCORE", {20}, [](auto& b, auto s, auto& p) { return moment_model(b, s, p, 1); }},
      {"ZSCORE", {2}, [](auto& b, auto s, auto& p) { return moment_model(b, s, p, 1); }},
      {"IVRANK", {5}, ivrank_model},
      {"ASI", {3}, asi_model},
      {"ASI", {0.5}, asi_model},
      {"CHOP", {14}, [](auto& b, auto s, auto& p) { return chop_model(b, s, p, false); }},
      {"CHOPTR", {14}, [](auto& b, auto s, auto& p) { return chop_model(b, s, p, true); }},
      {"CHOPTR", {2}, [](auto& b, auto s, auto& p) { return chop_model(b, s, p, true); }},
      {"RV", {20, 252}, [](auto& b, auto s, auto& p) { return rv_model(b, s, p, 0); }},
      {"RV", {1, 252}, [](auto& b, auto s, auto& p) { return rv_model(b, s, p, 0); }},
      {"BIPOWER", {20, 252}, [](auto& b, auto s, auto& p) { return rv_model(b, s, p, 1); }},
      {"BIPOWER", {2, 2.5}, [](auto& b, auto s, auto& p) { return rv_model(b, s, p, 1); }},
      {"PARKINSON", {20, 252}, [](auto& b, auto s, auto& p) { return rv_model(b, s, p, 2); }},
      {"GARMANKLASS", {20, 365}, [](auto& b, auto s, auto& p) { return rv_model(b, s, p, 3); }},
      {"YANGZHANG", {20, 252}, yz_model},
      {"YANGZHANG", {2, 252}, yz_model},
      {"APO", {12, 26, 1}, [](auto& b, auto s, auto& p) { return oscillator_model(b, s, p, 0); }},
      {"PPO", {26, 12, 1}, [](auto& b, auto s, auto& p) { return oscillator_model(b, s, p, 1); }},
      {"MACDEXT", {12, 1, 26, 1, 9, 1}, [](auto& b, auto s, auto& p) { return oscillator_model(b, s, p, 2); }},
      {"STOCHRSI", {14, 5, 3, 0}, stochrsi_model},
      {"STOCHRSI", {6, 1, 4, 1}, stochrsi_model},
      {"PVO", {12, 26, 1}, pvo_model},
      {"PVO", {9, 4, 0}, pvo_model},
      {"EMV", {14, 10000}, emv_model},
      {"KVO", {34, 55, 13}, kvo_model},
      {"ROGERSSATCHELL", {10, 252}, rs_model},
      {"ROGERSSATCHELL", {1, 252}, rs_model},
  };
  return c;
}

TEST(TaMomentumDoubleDouble, EveryOutputLiesWithinOneUlpOfTheModel) {
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    TaPanel p = make_panel(2, 90, 0xdd17 + base, base);
    for (int64_t scale : {int64_t{1}, int64_t{100}, (int64_t{1} << 31) + 1, int64_t{1} << 52}) {
      for (const Case& k : cases()) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.params.size()) + " scale " +
                     std::to_string(scale) + " base " + std::to_string(base));
        int32_t rc = 0, lb = -1;
        auto got = call_panel(k.name, p, scale, k.params, 1, &rc);
        ASSERT_EQ(rc, 0) << tn_last_error();
        // The library's lookback sets the first bar compared, and earlier bars are not checked
        // here.
        ASSERT_EQ(tn_ta_lookback(tn_ta_find(k.name), k.params.data(), int32_t(k.params.size()), &lb), 0);
        for (int64_t s = 0; s < p.nsym; ++s) {
          Want want = k.model(symbol_bars(p, s), scale, k.params);
          // Checked before the loop below indexes the model's outputs by the library's output
          // count.
          ASSERT_EQ(want.out.size(), got.size());
          for (size_t o = 0; o < got.size(); ++o) {
            for (int64_t b = lb; b < p.nbar; ++b) {
              double g = got[o][s * p.nbar + b], w = want.out[o][b];
              // A positive slack replaces the ulp limit for that bar, and an absolute difference
              // is compared instead.
              if (want.slack[b] > 0) {
                ASSERT_LE(std::fabs(g - w), want.slack[b]) << "output " << o << " bar " << b;
              } else {
                ASSERT_LE(ulp_distance(g, w), 1u) << "output " << o << " bar " << b << " got " << g << " want " << w;
              }
            }
          }
        }
      }
    }
  }
}

// Makes bars whose open, high, low and close all equal the given close, with volume 5. The
// remaining columns stay empty.
Bars flat_bars(std::vector<int64_t> c) {
  Bars b;
  b.c = b.h = b.l = b.o = c;
  b.v.assign(c.size(), 5);
  return b;
}

// The last value of one output over hand-made bars.
double last(const char* name, const Bars& b, const Params& p, int out = 0, int64_t scale = 1) {
  int32_t rc = 0;
  auto got = call_bars(name, b, scale, p, &rc);
  EXPECT_EQ(rc, 0) << name << ": " << tn_last_error();
  return got[out].back();
}

TEST(TaMomentumDoubleDouble, WorkedEdgeValues) {
  std::vector<int64_t> up, down, same(20, 7);
  for (int64_t i = 0; i < 20; ++i) up.push_back(10 + i), down.push_back(40 - i);
  // RSI and CMO: 0 on a constant series, 100/100 on a rising one, 0/−100 on a falling one.
  EXPECT_EQ(last("RSI", flat_bars(same), {14}), 0.0);
  EXPECT_EQ(last("CMO", flat_bars(same), {14}), 0.0);
  EXPECT_EQ(last("RSI", flat_bars(up), {14}), 100.0);
  EXPECT_EQ(last("CMO", flat_bars(up), {14}), 100.0);
  EXPECT_EQ(last("RSI", flat_bars(down), {14}), 0.0);
  EXPECT_EQ(last("CMO", flat_bars(down), {14}), -100.0);
  // RSI at bar 14 is the plain mean: 9 gains of 1 and 5 losses of 2 give 100·9/(9 + 10).
  std::vector<int64_t> mixed = {50};
  // Nine steps up and five down make fourteen changes, so the last bar is the one where the
  // averages are seeded.
  for (int i = 0; i < 14; ++i) mixed.push_back(mixed.back() + (i < 9 ? 1 : -2));
  EXPECT_EQ(last("RSI", flat_bars(mixed), {14}), 900.0 / 19.0);
  // The directional system on a constant series is 0 throughout.
  for (const char* f : {"ADX", "DX", "PLUS_DI", "MINUS_DI", "ADXR"}) EXPECT_EQ(last(f, flat_bars(same), {3}), 0.0) << f;
  // PLUS_DM with timeperiod 1 and scale 100: the high rises by 250 ticks, the low stays: 2.5.
  Bars dm = flat_bars({100, 100});
  dm.h = {100, 350};
  dm.l = {90, 90};
  EXPECT_EQ(last("PLUS_DM", dm, {1}, 0, 100), 2.5);
  // An inside bar moves neither way; equal moves up and down cancel.
  Bars inside = flat_bars({5, 5});
  // The high rises by 2 and the low falls by 2, so neither strict comparison holds.
  inside.h = {10, 12};
  inside.l = {4, 2};
  EXPECT_EQ(last("PLUS_DM", inside, {1}), 0.0);
  EXPECT_EQ(last("MINUS_DM", inside, {1}), 0.0);
  // STOCH and STOCHF on a flat window: 0; WILLR too.
  EXPECT_EQ(last("STOCH", flat_bars(same), {}), 0.0);
  EXPECT_EQ(last("STOCHF", flat_bars(same), {}, 1), 0.0);
  // ULTOSC: the order of the three periods does not matter; a flat stretch gives 0.
  TaPanel panel = make_panel(1, 80, 0x0170);
  Bars b = symbol_bars(panel, 0);
  // The comparison is bitwise, so reordering the periods may not change even the last digit.
  EXPECT_EQ(bits_of(last("ULTOSC", b, {28, 7, 14})), bits_of(last("ULTOSC", b, {7, 14, 28})));
  EXPECT_EQ(last("ULTOSC", flat_bars(std::vector<int64_t>(40, 3)), {}), 0.0);
  // TRIX on zeros gives 0; ATR at bar 14 is the plain mean of the true ranges of bars 1..14.
  EXPECT_EQ(last("TRIX", flat_bars(std::vector<int64_t>(20, 0)), {3}), 0.0);
  Bars atr = flat_bars(std::vector<int64_t>(15, 100));
  // The highs 101 to 114 over a constant 100 give true ranges 1 to 14, and 105/14 = 7.5.
  for (int i = 1; i < 15; ++i) atr.h[i] = 100 + i;
  EXPECT_EQ(last("ATR", atr, {14}, 0, 1), 7.5);
  // The last close is 0 although the true range is 5, which reaches the zero-divisor case.
  EXPECT_EQ(last("NATR", flat_bars({5, 0}), {1}), 0.0);
  // ADOSC with the periods swapped is the negation; a line of flat bars gives 0.
  EXPECT_EQ(last("ADOSC", b, {10, 3}), -last("ADOSC", b, {3, 10}));
  EXPECT_EQ(last("ADOSC", flat_bars(std::vector<int64_t>(20, 4)), {}), 0.0);
  // AD: a bar closing at its high adds its volume, at its low subtracts it, at its middle adds nothing.
  Bars ad = flat_bars({4, 4, 4});
  // The flows are +3 for a close at the high, −5 for one at the low and 0 for one in the middle of
  // 2 to 6, so the line runs 3, −2, −2.
  ad.h = {4, 6, 6};
  ad.l = {2, 4, 2};
  ad.v = {3, 5, 7};
  int32_t rc = 0;
  auto line = call_bars("AD", ad, 1, {}, &rc);
  EXPECT_EQ(line[0], (std::vector<double>{3.0, -2.0, -2.0}));
  // KURTOSIS of 1..5 is -1.2 and NaN on a flat window.
  EXPECT_NEAR(last("KURTOSIS", flat_bars({1, 2, 3, 4, 5}), {5}), -1.2, 1e-15);
  EXPECT_TRUE(std::isnan(last("KURTOSIS", flat_bars({4, 4, 4, 4}), {4})));
  // HA: the first candle, then a gap up whose open lies below the bar's low.
  Bars ha;
  ha.o = {10, 30};
  ha.h = {14, 34};
  ha.l = {8, 28};
  ha.c = {12, 32};
  ha.v = {1, 1};
  auto candle = call_bars("HA", ha, 1, {}, &rc);
  // Bar 0 has open (10+12)/2 = 11 and close (10+14+8+12)/4 = 11. Bar 1 has open (11+11)/2 = 11 and
  // close (30+34+28+32)/4 = 31, so its low becomes 11, below the bar's own 28.
  EXPECT_EQ(candle[0], (std::vector<double>{11.0, 11.0}));
  EXPECT_EQ(candle[3], (std::vector<double>{11.0, 31.0}));
  EXPECT_EQ(candle[1], (std::vector<double>{14.0, 34.0}));
  EXPECT_EQ(candle[2], (std::vector<double>{8.0, 11.0}));
  // ZSCORE of 1, 2, 3; SKEW of a symmetric window is 0.
  EXPECT_EQ(last("ZSCORE", flat_bars({1, 2, 3}), {3}), 1.224744871391589);
  EXPECT_EQ(last("SKEW", flat_bars({1, 2, 3}), {3}), 0.0);
  EXPECT_EQ(last("ZSCORE", flat_bars({4, 4}), {2}), 0.0);
  // CHOP on a flat window is 100; ASI starts at 0 where SI is NaN.
  EXPECT_EQ(last("CHOP", flat_bars(std::vector<int64_t>(20, 3)), {14}), 100.0);
  EXPECT_EQ(call_bars("ASI", flat_bars({3, 4}), 1, {}, &rc)[0][0], 0.0);
  // RV with timeperiod 1 and annualization 1 is |ln(C/Cp)|; a close of 0 gives no sample and NaN, and the
  // next valid pair of closes gives a value again.
  EXPECT_EQ(ulp_distance(last("RV", flat_bars({100, 200}), {1, 1}), std::log(2.0)), 0u);
  auto rv = call_bars("RV", flat_bars({100, 0, 50, 100}), 1, {1, 1}, &rc);
  // The zero close at bar 1 spoils two returns, the one into it and the one out of it. Bar 3 goes
  // from 50 to 100 and gives ln 2 again.
  EXPECT_TRUE(std::isnan(rv[0][1]) && std::isnan(rv[0][2]));
  EXPECT_EQ(ulp_distance(rv[0][3], std::log(2.0)), 0u);
  // ROGERSSATCHELL over 100 bars with one zero-price bar: NaN while it is in the window, then exactly the
  // value of a fresh state fed the same 100 bars.
  {
    Bars rs = symbol_bars(make_panel(1, 400, 0x2055), 0);
    // The logarithm of a zero low has no finite value. With a window of 100 the bar takes part in
    // outputs 150 to 249 and has left by bar 250.
    rs.l[150] = 0;
    auto got = call_bars("ROGERSSATCHELL", rs, 1, {100, 252}, &rc);
    ASSERT_EQ(rc, 0);
    for (size_t i = 150; i < 250; ++i) ASSERT_TRUE(std::isnan(got[0][i])) << i;
    for (size_t i = 250; i < 400; i += 37) {
      Bars tail = rs;
      // Cuts the five price and volume columns to the 100 bars ending at i, exactly the window
      // behind got[0][i].
      for (auto* v : {&tail.o, &tail.h, &tail.l, &tail.c, &tail.v}) v->assign(v->begin() + (i - 99), v->begin() + i + 1);
      // The other columns would still be 400 bars long beside the shortened ones, so they are
      // emptied.
      tail.x1.clear(), tail.bid.clear(), tail.bid_size.clear(), tail.real0.clear(), tail.session.clear();
      auto fresh = call_bars("ROGERSSATCHELL", tail, 1, {100, 252}, &rc);
      // Bitwise equality shows that the long run keeps no trace of the zero bar or of the bars
      // that have left the window.
      ASSERT_EQ(bits_of(got[0][i]), bits_of(fresh[0].back())) << i;
    }
  }
  // NVI and PVI start at 1000; PVT at 0.
  EXPECT_EQ(last("NVI", flat_bars({9}), {}), 1000.0);
  EXPECT_EQ(last("PVT", flat_bars({9}), {}), 0.0);
}

}  // namespace
