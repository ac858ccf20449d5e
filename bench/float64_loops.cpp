// The float64 yardsticks: every loop keeps its state in registers, reads each input once and writes each
// output once; warm-up bars are NaN.
#include "float64_loops.h"

#include <cmath>
#include <limits>
#include <vector>

namespace tn::bench::f64 {

namespace {

// Quiet NaN marks a bar whose window is not yet full, so a real result of 0 can't be mistaken for
// warm-up.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void nan_fill(double* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i) out[i] = kNaN;
}

// Bar 0 has no previous close, so its range is h - l alone. Later bars take the largest of three
// distances: h = 12, l = 10 and a previous close of 9 give 2, 3 and 1, so the result is 3.
double true_range(const double* h, const double* l, const double* c, int64_t t) {
  if (t == 0) return h[0] - l[0];
  const double pc = c[t - 1];
  const double a = h[t] - l[t], b = std::fabs(h[t] - pc), e = std::fabs(l[t] - pc);
  const double m = a > b ? a : b;
  return m > e ? m : e;
}

// The Hilbert-transform state of the textbook cycle measurement, in doubles.
struct Hilbert {
  // price[0] is the newest price and price[3] the oldest.
  double price[4] = {0, 0, 0, 0};
  // All four rings share the index k. Seven slots are exactly enough, because filter() reaches
  // back six bars from the newest.
  double smooth_ring[7] = {}, detrender_ring[7] = {}, i1_ring[7] = {}, q1_ring[7] = {};
  // Starting at 6 makes the first advance in step() land on slot 0.
  int k = 6;
  int64_t count = 0, warmup;
  double i2 = 0, q2 = 0, re = 0, im = 0, period = 0, smooth_period = 0, smooth = 0, i1 = 0, q1 = 0;
  explicit Hilbert(int64_t w) : warmup(w) {}

  // Adding 7 before the modulo keeps the index non-negative: with k = 0 and j = 6 it reads slot 1,
  // the oldest value.
  static double lag(const double* ring, int k, int j) { return ring[(k + 7 - j) % 7]; }
  // The weights mirror each other with opposite signs about lag 3, so a constant input gives 0.
  // Lag 0 is read too, so the caller must store the current bar's value at k before calling.
  static double filter(const double* ring, int k, double adj) {
    return (0.0962 * (lag(ring, k, 0) - lag(ring, k, 6)) + 0.5769 * (lag(ring, k, 2) - lag(ring, k, 4))) *
           adj;
  }
  // False while warming up.
  bool step(double p) {
    // The shift runs from oldest to newest; any other order would overwrite a price before it is
    // copied.
    price[3] = price[2], price[2] = price[1], price[1] = price[0], price[0] = p;
    // Warm-up calls still shift the prices but leave k, the rings and the period untouched. With
    // warmup = 37, bar 37 is the first to return true.
    if (count++ < warmup) return false;
    k = (k + 1) % 7;
    smooth = (4 * price[0] + 3 * price[1] + 2 * price[2] + price[3]) / 10;
    smooth_ring[k] = smooth;
    const double prev = period;
    // The gain depends on the previous bar's period, since this bar's period is the last thing
    // computed. It is 0.54 on the first measured bar.
    const double adj = 0.54 + 0.075 * prev;
    detrender_ring[k] = filter(smooth_ring, k, adj);
    q1 = filter(detrender_ring, k, adj);
    // Three bars back is the centre of the seven-value filter, which keeps i1 in time with q1.
    i1 = lag(detrender_ring, k, 3);
    i1_ring[k] = i1;
    q1_ring[k] = q1;
    const double ji = filter(i1_ring, k, adj), jq = filter(q1_ring, k, adj);
    // The previous i2 and q2 are saved first because re and im below combine the current pair with
    // the previous one.
    const double i2p = i2, q2p = q2;
    i2 = 0.2 * (i1 - jq) + 0.8 * i2p;
    q2 = 0.2 * (q1 + ji) + 0.8 * q2p;
    re = 0.2 * (i2 * i2p + q2 * q2p) + 0.8 * re;
    im = 0.2 * (i2 * q2p - q2 * i2p) + 0.8 * im;
    double per = prev;
    // The arctangent is the phase advance per bar, and a full turn divided by it is the cycle
    // length: im = re gives 8 bars. A zero im or re would break the divisions, so the previous
    // period stands in.
    if (im != 0 && re != 0) per = 6.283185307179586 / std::atan(im / re);
    per = std::fmin(per, 1.5 * prev);
    per = std::fmax(per, 0.67 * prev);
    // This clamp comes after the relative limits so that the period can leave its initial 0: the
    // first measured bar takes 6 here and stores 0.2 * 6 = 1.2.
    per = std::fmin(std::fmax(per, 6.0), 50.0);
    period = 0.2 * per + 0.8 * prev;
    smooth_period = 0.33 * period + 0.67 * smooth_period;
    return true;
  }
};

}  // namespace

// A range that starts at bar 0 covers the whole series, so both entry points share one loop.
void sma(const double* x, int64_t n, int32_t w, double* out) {
  sma_range(x, 0, n, w, out);
}

void sma_range(const double* x, int64_t first, int64_t end, int32_t w, double* out) {
  const double inv = 1.0 / w;
  const int64_t from = first > w ? first - w : 0;
  double sum = 0;
  for (int64_t t = from; t < end; ++t) {
    sum += x[t];
    if (t >= w) sum -= x[t - w];
    if (t >= first) out[t] = t >= w - 1 ? sum * inv : kNaN;
  }
}

// The mean of the first w bars seeds the recurrence. With w = 3 and inputs 1, 2, 3, 4 the factor
// is 0.5, the seed 2 at bar 2 and the next value 3. A series shorter than w is left all NaN.
void ema(const double* x, int64_t n, int32_t w, double* out) {
  const double a = 2.0 / (w + 1);
  double e = 0;
  for (int64_t t = 0; t < n && t < w; ++t) {
    e += x[t];
    out[t] = kNaN;
  }
  if (n < w) return;
  e /= w;
  out[w - 1] = e;
  for (int64_t t = w; t < n; ++t) {
    e += a * (x[t] - e);
    out[t] = e;
  }
}

void rsi(const double* x, int64_t n, int32_t w, double* out) {
  double g = 0, l = 0;
  // w price changes need w + 1 prices, so bars 0 to w start as NaN; bar w is overwritten below
  // when it exists.
  nan_fill(out, n < w + 1 ? n : w + 1);
  for (int64_t t = 1; t <= w && t < n; ++t) {
    const double d = x[t] - x[t - 1];
    g += d > 0 ? d : 0;
    l += d < 0 ? -d : 0;
  }
  if (n <= w) return;
  g /= w, l /= w;
  const double keep = (w - 1.0) / w, fresh = 1.0 / w;
  // Dividing by g + l avoids a division by zero when there are no losses: g = 3 and l = 1 give 75,
  // and l = 0 gives 100. A flat window, where both are 0, gives 0.
  out[w] = g + l == 0 ? 0 : 100 * g / (g + l);
  for (int64_t t = w + 1; t < n; ++t) {
    const double d = x[t] - x[t - 1];
    g = keep * g + fresh * (d > 0 ? d : 0);
    l = keep * l + fresh * (d < 0 ? -d : 0);
    out[t] = g + l == 0 ? 0 : 100 * g / (g + l);
  }
}

void bbands(const double* x, int64_t n, int32_t w, double up, double dn, double* upper, double* mid,
            double* lower) {
  const double inv = 1.0 / w;
  double s = 0, q = 0;
  for (int64_t t = 0; t < n; ++t) {
    s += x[t];
    q += x[t] * x[t];
    if (t >= w) {
      s -= x[t - w];
      q -= x[t - w] * x[t - w];
    }
    // The test follows the sum updates so that warm-up bars still enter the running sums.
    if (t < w - 1) {
      upper[t] = mid[t] = lower[t] = kNaN;
      continue;
    }
    const double m = s * inv;
    // Rounding in the running sums can push the variance of a flat window slightly below 0, and
    // the square root would then be NaN.
    const double sd = std::sqrt(std::fmax(q * inv - m * m, 0.0));
    upper[t] = m + up * sd;
    mid[t] = m;
    lower[t] = m - dn * sd;
  }
}

void macd(const double* x, int64_t n, int32_t fast, int32_t slow, int32_t signal, double* line, double* sig,
          double* hist) {
  const double af = 2.0 / (fast + 1), as = 2.0 / (slow + 1), ag = 2.0 / (signal + 1);
  double f = 0, s = 0, g = 0;
  for (int64_t t = 0; t < n; ++t) {
    const double v = x[t];
    if (t < slow - 1) {
      s += v;
      // The fast average is seeded from the last `fast` bars of the slow window, so both averages
      // start at bar slow - 1. For 12 and 26 that is bars 14 to 25. This needs fast <= slow.
      if (t >= slow - fast) f += v;
      line[t] = sig[t] = hist[t] = kNaN;
      continue;
    }
    if (t == slow - 1) {
      s = (s + v) / slow;
      f = (f + v) / fast;
    } else {
      s += as * (v - s);
      f += af * (v - f);
    }
    const double m = f - s;
    const int64_t k = t - (slow - 1);
    if (k < signal - 1) {
      g += m;
      line[t] = sig[t] = hist[t] = kNaN;
      continue;
    }
    // The mean of the first `signal` line values seeds the signal. Periods 12, 26 and 9 give their
    // first output at bar 33, and the line stays NaN until then too.
    g = k == signal - 1 ? (g + m) / signal : g + ag * (m - g);
    line[t] = m;
    sig[t] = g;
    hist[t] = m - g;
  }
}

void atr(const double* h, const double* l, const double* c, int64_t n, int32_t w, double* out) {
  const double inv = 1.0 / w, keep = (w - 1.0) / w;
  double a = 0;
  for (int64_t t = 0; t < n; ++t) {
    const double tr = true_range(h, l, c, t);
    if (t == 0) {
      out[t] = kNaN;
      continue;
    }
    if (t < w) {
      a += tr;
      out[t] = kNaN;
      continue;
    }
    // Bar 0 is left out, so the seed is the mean of the true ranges of bars 1 to w, and bar w
    // holds the first value.
    a = t == w ? (a + tr) * inv : a * keep + tr * inv;
    out[t] = a;
  }
}

void stoch(const double* h, const double* l, const double* c, int64_t n, int32_t w1, int32_t w2, int32_t w3,
           double* k, double* d) {
  // The window's extremes by a scan (faster than a monotonic queue at short windows: no unpredictable
  // branch), then both running means over rings of their windows.
  std::vector<double> kr(static_cast<size_t>(w2)), dr(static_cast<size_t>(w3));
  const double inv2 = 1.0 / w2, inv3 = 1.0 / w3;
  int32_t ki = 0, di = 0;
  double ks = 0, ds = 0;
  // First bars with a fast value, a slow value and a d value: periods 14, 3 and 3 give 13, 15 and
  // 17.
  const int64_t k0 = w1 - 1, s0 = k0 + w2 - 1, d0 = s0 + w3 - 1;
  for (int64_t t = 0; t < n; ++t) {
    k[t] = d[t] = kNaN;
    if (t < k0) continue;
    double hh = h[t], ll = l[t];
    for (int64_t j = t - w1 + 1; j < t; ++j) {
      hh = h[j] > hh ? h[j] : hh;
      ll = l[j] < ll ? l[j] : ll;
    }
    const double fk = hh > ll ? 100 * (c[t] - ll) / (hh - ll) : 0;
    // The slot at ki holds the value from w2 bars ago, which leaves the sum before being
    // overwritten. Rings start at 0, so subtracting an unfilled slot changes nothing.
    ks += fk - kr[ki];
    kr[ki] = fk;
    ki = ki + 1 == w2 ? 0 : ki + 1;
    if (t < s0) continue;
    const double sk = ks * inv2;
    k[t] = sk;
    ds += sk - dr[di];
    dr[di] = sk;
    di = di + 1 == w3 ? 0 : di + 1;
    if (t >= d0) d[t] = ds * inv3;
  }
}

void adx(const double* h, const double* l, const double* c, int64_t n, int32_t w, double* out) {
  double sp = 0, sm = 0, st = 0, sdx = 0, x = 0;
  const double keep = (w - 1.0) / w, inv = 1.0 / w;
  for (int64_t t = 0; t < n; ++t) {
    out[t] = kNaN;
    if (t == 0) continue;
    const double up = h[t] - h[t - 1], dn = l[t - 1] - l[t];
    // The larger of the two moves counts and the other becomes 0; equal moves count for neither.
    const double pdm = up > dn && up > 0 ? up : 0, mdm = dn > up && dn > 0 ? dn : 0;
    const double tr = true_range(h, l, c, t);
    if (t < w) {
      sp += pdm, sm += mdm, st += tr;
      continue;
    }
    // These are decayed sums rather than averages; the common scale cancels in the ratios below.
    sp = sp * keep + pdm, sm = sm * keep + mdm, st = st * keep + tr;
    const double pdi = st != 0 ? 100 * sp / st : 0, mdi = st != 0 ? 100 * sm / st : 0;
    const double dx = pdi + mdi != 0 ? 100 * std::fabs(pdi - mdi) / (pdi + mdi) : 0;
    if (t < 2 * w - 1) {
      sdx += dx;
    } else if (t == 2 * w - 1) {
      // dx exists from bar w on, so bars w to 2w - 1 supply the w values of the seed. For w = 14
      // the first output is bar 27.
      x = (sdx + dx) * inv;
      out[t] = x;
    } else {
      x = x * keep + dx * inv;
      out[t] = x;
    }
  }
}

void linearreg(const double* x, int64_t n, int32_t w, double* out) {
  // Over the window's positions 0 .. w - 1 (oldest first): sum x = w (w - 1) / 2, sum x^2 as below.
  const double sx = w * (w - 1) / 2.0, sxx = (w - 1.0) * w * (2.0 * w - 1) / 6.0;
  // The window must hold at least two bars, since w = 1 makes this 0.
  const double den = w * sxx - sx * sx;
  double sy = 0, sxy = 0;
  for (int64_t t = 0; t < n; ++t) {
    if (t < w) {
      sxy += t * x[t];
      sy += x[t];
    } else {
      // Every old point moves one position down; the newest enters at w - 1.
      sxy += -sy + x[t - w] + (w - 1) * x[t];
      // sy changes after sxy because the update above needs the old sum. For w = 3, sliding 1, 2,
      // 4 to 2, 4, 5 gives sxy = 10 - 7 + 1 + 10 = 14.
      sy += x[t] - x[t - w];
    }
    if (t < w - 1) {
      out[t] = kNaN;
      continue;
    }
    const double b = (w * sxy - sx * sy) / den;
    out[t] = (sy - b * sx) / w + b * (w - 1);
  }
}

void ht_trendline(const double* x, int64_t n, double* out) {
  Hilbert ht(37);
  double history[50] = {}, trend[4] = {};
  for (int64_t t = 0; t < n; ++t) {
    for (int j = 49; j > 0; --j) history[j] = history[j - 1];
    // Prices are stored before step() is called, so the warm-up bars already fill the history when
    // the first average is taken.
    history[0] = x[t];
    if (!ht.step(x[t])) {
      out[t] = kNaN;
      continue;
    }
    const int64_t z = static_cast<int64_t>(std::floor(ht.smooth_period + 0.5));
    const int m = z < 50 ? static_cast<int>(z) : 50;
    double value = x[t];
    // The smoothed period starts near 0 (0.396 on the first measured bar), which rounds to no bars
    // at all; the price itself is then used.
    if (m >= 1) {
      double s = 0;
      for (int j = 0; j < m; ++j) s += history[j];
      value = s / m;
    }
    trend[3] = trend[2], trend[2] = trend[1], trend[1] = trend[0], trend[0] = value;
    out[t] = (4 * trend[0] + 3 * trend[1] + 2 * trend[2] + trend[3]) / 10;
  }
}

void mama(const double* x, int64_t n, double* mama_out, double* fama_out) {
  Hilbert ht(12);
  double phase = 0, m = 0, f = 0;
  for (int64_t t = 0; t < n; ++t) {
    if (!ht.step(x[t])) {
      mama_out[t] = fama_out[t] = kNaN;
      continue;
    }
    double phi = phase;
    // The phase is in degrees. When i1 is 0 the ratio is undefined and the previous phase is kept.
    if (ht.i1 != 0) phi = std::atan(ht.q1 / ht.i1) * 57.29577951308232;
    const double delta = std::fmax(phase - phi, 1.0);
    phase = phi;
    // The floor of 1 on delta caps alpha at 0.5, and this line keeps it at 0.05 or more: a delta
    // of 5 gives 0.1, while 20 gives 0.025, raised to 0.05.
    const double alpha = std::fmax(0.5 / delta, 0.05);
    m = alpha * x[t] + (1 - alpha) * m;
    // f follows the m just updated, at half its rate, so the order of these two lines matters.
    f = 0.5 * alpha * m + (1 - 0.5 * alpha) * f;
    mama_out[t] = m;
    fama_out[t] = f;
  }
}

}  // namespace tn::bench::f64
