// The correctly rounded momentum, volume and volatility entries against an exact model: each output's
// numerator and denominator formed in GMP-backed wide integers from the bars and rounded by MPFR, over
// seeded panels with small ticks and ticks near 2^45 at every scale; then the worked edge values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "exact.h"
#include "family_runs.h"
#include "oracle.h"
#include "panels.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

// Marks a masked bar in the models and in the worked values. Results are compared bit for bit, so
// where a model leaves this NaN at a compared bar, the entry has to return the same bit pattern.
const double kNaN = std::nan("");
// Dividing by 2^31 or 2^52 only moves the exponent, while 2^31 + 1 is odd and forces a real
// rounding. Both scales near 2^31 lie beyond int32.
const int64_t kScales[] = {1, 100, 100000000, int64_t{1} << 31, (int64_t{1} << 31) + 1, int64_t{1} << 52};

// Takes its arguments in 128 bits, so a caller must widen before it multiplies. Models whose
// denominator comes from the bars test it for zero before calling.
double ratio(i128 num, i128 den) { return reference_ratio<i128>(num, den); }

using Outs = std::vector<std::vector<double>>;
using Model = std::function<Outs(const Bars&, int64_t scale, int32_t n)>;

// One entry at one period. The period is passed to the library as a parameter and to the model as
// n, so the two cannot drift apart; at -1 no parameter is passed and the model ignores n.
struct Case {
  const char* name;
  int32_t period;  // -1: no parameter
  Model model;
};

// Runs f once per bar in ascending order. The models with running totals (obv, vwap, twap, wad)
// depend on that order, because their totals live outside the callback and carry over from bar to
// bar.
Outs per_bar(const Bars& b, int outputs, const std::function<void(size_t i, double* out)>& f) {
  Outs o(outputs, std::vector<double>(b.size(), kNaN));
  for (size_t i = 0; i < b.size(); ++i) {
    // The scratch array caps a model at four outputs. It is refilled for each bar, so a callback
    // that returns early leaves that bar NaN instead of repeating the previous value.
    double v[4] = {kNaN, kNaN, kNaN, kNaN};
    f(i, v);
    for (int k = 0; k < outputs; ++k) o[k][i] = v[k];
  }
  return o;
}

// The newest bar of the window's extreme over bars from..to.
size_t extreme_at(const std::vector<int64_t>& x, size_t from, size_t to, bool maximum) {
  size_t at = from;
  for (size_t j = from; j <= to; ++j) {
    // Ties move forward: for highs 3, 7, 7 the answer is index 2, not 1. AROON depends on this, as
    // it measures the distance to the extreme; WILLR reads only the value, so ties do not matter
    // there.
    if (maximum ? x[j] >= x[at] : x[j] <= x[at]) at = j;
  }
  return at;
}

// Mode 0 is 100·(g − f)/f, 1 is (g − f)/f, 2 is g/f, 3 is 100·g/f and 4 is the plain difference g
// − f. Scale enters only in mode 4, because it cancels in the quotients.
Model roc_model(int mode) {
  return [mode](const Bars& b, int64_t scale, int32_t n) {
    return per_bar(b, 1, [&](size_t i, double* out) {
      if (i < size_t(n)) return;
      i128 g = b.c[i], f = b.c[i - n];
      // Tested before the zero check, since a plain difference is well defined over a zero base.
      if (mode == 4) {
        out[0] = ratio(g - f, scale);
      } else if (f == 0) {
        out[0] = 0.0;
      } else {
        // A negative base is handed on with its sign: closes -4 then 2 in mode 2 give 2 / -4 =
        // -0.5.
        i128 num = mode == 0 ? 100 * (g - f) : mode == 1 ? g - f : mode == 2 ? g : 100 * g;
        out[0] = ratio(num, f);
      }
    });
  };
}

// The window is n + 1 bars, i - n to i, so an extreme can be 0 to n bars old and each line runs
// from 100 down to 0. The down line is output 0 and the up line is output 1.
Model aroon_model(bool oscillator) {
  return [oscillator](const Bars& b, int64_t, int32_t n) {
    return per_bar(b, oscillator ? 1 : 2, [&](size_t i, double* out) {
      // Clamps to bar 0 on early bars, because i - n would wrap around in unsigned arithmetic.
      size_t from = i >= size_t(n) ? i - n : 0;
      // Periods minus age. With n 14, a high one bar back gives u = 13 and a low eight bars back
      // gives d = 6, so the oscillator is 100·7/14 = 50.
      int64_t u = n - int64_t(i - extreme_at(b.h, from, i, true));
      int64_t d = n - int64_t(i - extreme_at(b.l, from, i, false));
      if (oscillator) {
        out[0] = ratio(100 * i128(u - d), n);
      } else {
        out[0] = ratio(100 * i128(d), n);
        out[1] = ratio(100 * i128(u), n);
      }
    });
  };
}

// With s = high + low + close, the mean of s is sigma/n and the mean deviation is g/n². The usual
// factor 1/0.015 is 200/3, which leaves 200·n·(n·s − sigma)/(3·g), with scale and the division by
// three cancelled. For n = 2 and s of 3 then 9: sigma 12, g 12, result 400·6/36 = 66.67.
Outs cci(const Bars& b, int64_t, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    if (i + 1 < size_t(n)) return;
    auto s = [&](size_t j) { return i128(b.h[j]) + b.l[j] + b.c[j]; };
    i128 sigma = 0, g = 0;
    for (size_t j = i + 1 - n; j <= i; ++j) sigma += s(j);
    // Needs the finished sigma, hence a second pass. Multiplying s by n instead of dividing sigma
    // by n keeps each deviation an integer.
    for (size_t j = i + 1 - n; j <= i; ++j) g += n * s(j) > sigma ? n * s(j) - sigma : sigma - n * s(j);
    // g is zero exactly when each s in the window is the same; the result is then defined as 0.0.
    out[0] = g == 0 ? 0.0 : ratio(200 * i128(n) * (n * s(i) - sigma), 3 * g);
  });
}

Outs mfi(const Bars& b, int64_t, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    // Each of the n bars is compared with the one before it, so the first full result needs n + 1
    // bars.
    if (i < size_t(n)) return;
    i128 pos = 0, neg = 0;
    for (size_t j = i + 1 - n; j <= i; ++j) {
      i128 s = i128(b.h[j]) + b.l[j] + b.c[j], sp = i128(b.h[j - 1]) + b.l[j - 1] + b.c[j - 1];
      // An unchanged typical price adds to neither side. The sum of three prices stands in for
      // their mean, as the factor 3 cancels in the quotient.
      if (s > sp) pos += s * b.v[j];
      if (s < sp) neg += s * b.v[j];
    }
    // The total is zero when, for instance, no typical price changed or the bars that moved had no
    // volume. The result is then 0.0, not a neutral 50.
    out[0] = pos + neg == 0 ? 0.0 : ratio(100 * pos, pos + neg);
  });
}

// The numerator is close minus highest high, so a close inside the range gives a value from -100
// at the low to 0 at the high. Close 2 with range 2 to 9 gives 100·(2 − 9)/7 = -100.
Outs willr(const Bars& b, int64_t, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    size_t from = i + 1 >= size_t(n) ? i + 1 - n : 0;
    int64_t hh = b.h[extreme_at(b.h, from, i, true)], ll = b.l[extreme_at(b.l, from, i, false)];
    out[0] = hh == ll ? 0.0 : ratio(100 * (i128(b.c[i]) - hh), i128(hh) - ll);
  });
}

// Compares each close with the open of its own bar, so n bars are enough and no earlier close is
// read.
Outs imi(const Bars& b, int64_t, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    size_t from = i + 1 >= size_t(n) ? i + 1 - n : 0;
    i128 u = 0, d = 0;
    for (size_t j = from; j <= i; ++j) {
      // Plain int64 is enough for one difference: with ticks below 2^46 in size it stays below
      // 2^47. Only the sums need 128 bits.
      int64_t x = b.c[j] - b.o[j];
      (x > 0 ? u : d) += x > 0 ? x : -x;
    }
    // With no bodies in the window the result is the neutral 50.0, where most of the other
    // quotient models here fall back to 0.0.
    out[0] = u + d == 0 ? 50.0 : ratio(100 * u, u + d);
  });
}

Outs bop(const Bars& b, int64_t, int32_t) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    out[0] = b.h[i] == b.l[i] ? 0.0 : ratio(i128(b.c[i]) - b.o[i], i128(b.h[i]) - b.l[i]);
  });
}

// Bar 0 stays masked because there is no previous close. For a gap down from close 10 to a bar of
// 2 to 5, the candidates are 3, 5 and 8, so the range is 8 ticks, or 4.0 at scale 2.
Outs trange(const Bars& b, int64_t scale, int32_t) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    if (i == 0) return;
    i128 p = b.c[i - 1], a = b.h[i] - p, c = b.l[i] - p;
    out[0] = ratio(std::max({i128(b.h[i]) - b.l[i], a < 0 ? -a : a, c < 0 ? -c : c}), scale);
  });
}

// The first bar adds its volume whatever its close, and an unchanged close leaves the total alone.
// The total stays an exact integer and is rounded only on output, so no rounding error builds up
// along the series.
Outs obv(const Bars& b, int64_t, int32_t) {
  i128 total = 0;
  return per_bar(b, 1, [&](size_t i, double* out) {
    if (i == 0 || b.c[i] > b.c[i - 1]) total += b.v[i];
    if (i > 0 && b.c[i] < b.c[i - 1]) total -= b.v[i];
    out[0] = ratio(total, 1);
  });
}

// Both sums run from bar 0 without a reset. At scale 3, closes 3, 6, 9 with volumes 0, 2, 1 give
// sums 0, 36, 63 over 0, 18, 27, that is 0.0 by rule, then 2 and 7/3.
Outs vwap(const Bars& b, int64_t scale, int32_t) {
  i128 sum = 0, vol = 0;
  return per_bar(b, 1, [&](size_t i, double* out) {
    sum += i128(b.v[i]) * (i128(b.h[i]) + b.l[i] + b.c[i]);
    vol += b.v[i];
    // The product 3 * scale is formed in int64 before vol widens it; at the largest scale used
    // here, 2^52, it stays below 2^54.
    out[0] = vol == 0 ? 0.0 : ratio(sum, 3 * scale * vol);
  });
}

// Scale sits in the denominator because only the range is in ticks; volume is a plain count. Zero
// volume gives 0.0.
Outs marketfi(const Bars& b, int64_t scale, int32_t) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    out[0] = b.v[i] == 0 ? 0.0 : ratio(i128(b.h[i]) - b.l[i], i128(b.v[i]) * scale);
  });
}

// The current volume is measured against the mean of the n bars before it and is not part of that
// mean. Volumes 10, 20, 30 then 40 with n = 3 give 3·40/60 = 2.0.
Outs rvol(const Bars& b, int64_t, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    if (i < size_t(n)) return;
    i128 s = 0;
    for (size_t j = i - n; j < i; ++j) s += b.v[j];
    // A zero sum leaves the bar NaN, unlike the models that return 0.0 for a zero denominator.
    // This is a masked bar that can occur after the lookback.
    if (s != 0) out[0] = ratio(i128(n) * b.v[i], s);
  });
}

// The window of the last n closes up to bar i, ascending.
std::vector<int64_t> window_sorted(const Bars& b, size_t i, int32_t n) {
  // Needs i + 1 >= n, or the start iterator would lie before the vector; both callers check this
  // first. The window is copied, so sorting leaves the bars in order.
  std::vector<int64_t> w(b.c.begin() + (i + 1 - n), b.c.begin() + i + 1);
  std::sort(w.begin(), w.end());
  return w;
}

// One factor n clears the mean and the other averages the n deviations, hence n²·scale below. For
// 1, 2, 3, 4 the sum is 10, the deviations are 6, 2, 2, 6 and the result is 16/16 = 1.
Outs avgdev(const Bars& b, int64_t scale, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    if (i + 1 < size_t(n)) return;
    i128 s = 0, t = 0;
    for (size_t j = i + 1 - n; j <= i; ++j) s += b.c[j];
    for (size_t j = i + 1 - n; j <= i; ++j) t += n * i128(b.c[j]) > s ? n * i128(b.c[j]) - s : s - n * i128(b.c[j]);
    out[0] = ratio(t, i128(n) * n * scale);
  });
}

Outs median(const Bars& b, int64_t scale, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    if (i + 1 < size_t(n)) return;
    auto w = window_sorted(b, i, n);
    // An even window adds its two middle values and doubles the denominator, which keeps a half
    // tick exact: 1, 2, 3, 4 gives (2 + 3)/2 = 2.5.
    out[0] = n % 2 ? ratio(w[n / 2], scale) : ratio(i128(w[n / 2 - 1]) + w[n / 2], 2 * i128(scale));
  });
}

// PERCENTILE at 30: the ceil(0.3·n)-th smallest value.
Outs percentile30(const Bars& b, int64_t scale, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    if (i + 1 < size_t(n)) return;
    // Integer form of the ceiling: n = 10 gives 39/10 = 3 and n = 31 gives 102/10 = 10. Working in
    // integers avoids 0.3·n landing just above a whole number and picking the next rank.
    int32_t k = std::max(1, std::min(n, (3 * n + 9) / 10));
    out[0] = ratio(window_sorted(b, i, n)[k - 1], scale);
  });
}

// The current close is ranked against the n closes before it, and equal closes do not count. For
// 3, 5, 5, 1 then 5, two are smaller, so the result is 100·2/4 = 50.
Outs percentrank(const Bars& b, int64_t, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    if (i < size_t(n)) return;
    int64_t below = 0;
    for (size_t j = i - n; j < i; ++j) below += b.c[j] < b.c[i];
    out[0] = ratio(100 * i128(below), n);
  });
}

// VAR's N = n·Σv² − (Σv)² and D = (n·scale)² over the window ending at bar i, in 256 bits.
void var_parts(const Bars& b, size_t i, int32_t n, int64_t scale, i256* num, i256* den) {
  i256 s(0), ss(0);
  // Sums raw ticks, so no mean has to be formed and nothing is rounded. For 1 to 5: s = 15, ss =
  // 55, the numerator is 5·55 − 225 = 50 and the denominator 25, giving the population variance 2.
  for (size_t j = i + 1 - n; j <= i; ++j) s = s + i256(b.c[j]), ss = ss + i256(b.c[j]) * i256(b.c[j]);
  *num = i256(n) * ss - s * s;
  *den = i256(i128(n) * scale) * i256(i128(n) * scale);
}

Outs var(const Bars& b, int64_t scale, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    if (i + 1 < size_t(n)) return;
    i256 num, den;
    var_parts(b, i, n, scale, &num, &den);
    out[0] = reference_ratio<i256>(num, den);
  });
}

// The regression line through the window at position u (mode 1: the slope), exact.
Model linreg(int mode) {
  // Positions k run from 0 at the oldest bar to n - 1 at the newest. The slope is bb/a, and the
  // line at position u is (s·a + (n·u − sk)·bb)/(n·a). A period of 1 would make a zero, so the
  // cases need n of at least 2.
  return [mode](const Bars& b, int64_t scale, int32_t n) {
    return per_bar(b, 1, [&](size_t i, double* out) {
      if (i + 1 < size_t(n)) return;
      i128 s = 0, w = 0, nn = n;
      for (int32_t k = 0; k < n; ++k) s += b.c[i + 1 - n + k], w += k * i128(b.c[i + 1 - n + k]);
      // Closed forms for the sum of k and of k² over 0 to n - 1. For n = 3 they are 3 and 5, so a
      // = 15 − 9 = 6.
      i128 sk = nn * (nn - 1) / 2, skk = nn * (nn - 1) * (2 * nn - 1) / 6;
      i128 bb = nn * w - sk * s, a = nn * skk - sk * sk;
      // Mode 0 reads the line at the newest bar, mode 2 at the oldest, and mode 4 one bar past the
      // end. For closes 3, 5, 7: s = 15, bb = 12, and mode 4 gives (15·6 + 6·12)/18 = 9. Mode 1
      // does not use u.
      int64_t u = mode == 0 ? n - 1 : mode == 2 ? 0 : n;
      // The value needs one more factor n below than the slope. At n = 100000 and scale 2^52 its
      // denominator is near 2^131, so that product is formed in 256 bits.
      out[0] = mode == 1 ? ratio(bb, a * scale)
                         : reference_ratio<i256>(i256(s * a + (nn * u - sk) * bb), i256(a) * i256(nn * scale));
    });
  };
}

// The percentage gap of the short mean over the long one, 100·(ss/s − sl/l)/(sl/l), cleared of
// inner divisions. The case with period 13 makes the first window the longer one, and the formula
// is unchanged.
Outs vosc(const Bars& b, int64_t, int32_t s) {
  const int32_t l = 10;  // the default long period beside the short period under test
  return per_bar(b, 1, [&](size_t i, double* out) {
    i128 ss = 0, sl = 0;
    // Early bars sum a shorter window but are still divided by the full length. The comparison
    // starts at the lookback the library reports, so earlier model values go unchecked.
    for (size_t j = i + 1 >= size_t(s) ? i + 1 - s : 0; j <= i; ++j) ss += b.v[j];
    for (size_t j = i + 1 >= size_t(l) ? i + 1 - l : 0; j <= i; ++j) sl += b.v[j];
    out[0] = sl == 0 ? 0.0 : ratio(100 * (ss * l - sl * s), sl * s);
  });
}

Outs ofi(const Bars& b, int64_t, int32_t n) {
  std::vector<i128> e(b.size(), 0);
  for (size_t i = 1; i < b.size(); ++i) {
    // At an unchanged price both conditions hold, and the change in size is what counts. A bid
    // size going from 5 to 8 adds 3, and an ask size going from 4 to 6 takes away 2, for a total
    // of 1. A price move brings in only one of the two sizes on that side.
    e[i] = i128(b.bid[i] >= b.bid[i - 1] ? b.bid_size[i] : 0) - (b.bid[i] <= b.bid[i - 1] ? b.bid_size[i - 1] : 0) -
           (b.ask[i] <= b.ask[i - 1] ? b.ask_size[i] : 0) + (b.ask[i] >= b.ask[i - 1] ? b.ask_size[i - 1] : 0);
  }
  return per_bar(b, 1, [&](size_t i, double* out) {
    // The window of changes starts at bar 1 or later, so the placeholder zero in e[0] is not
    // summed.
    if (i < size_t(n)) return;
    i128 s = 0;
    for (size_t j = i + 1 - n; j <= i; ++j) s += e[j];
    out[0] = ratio(s, 1);
  });
}

Outs twap(const Bars& b, int64_t scale, int32_t) {
  i128 sum = 0;
  int64_t count = 0;
  return per_bar(b, 1, [&](size_t i, double* out) {
    // Resets before adding, so the first bar of a session is its own average.
    if (i == 0 || b.session[i] != b.session[i - 1]) sum = 0, count = 0;
    sum += b.c[i], count += 1;
    out[0] = ratio(sum, i128(count) * scale);
  });
}

// IVRANK's percentile: the share of the n earlier values strictly below the current one.
Outs ivrank_percentile(const Bars& b, int64_t, int32_t n) {
  // Output 0, the rank, stays NaN here because only the percentile has an exact model; the panel
  // test skips that output.
  Outs o(2, std::vector<double>(b.size(), kNaN));
  for (size_t i = size_t(n); i < b.size(); ++i) {
    int64_t below = 0;
    // A comparison with NaN is false, so an earlier NaN counts as not below. This model does not
    // mask a NaN current value; the worked values cover that case.
    for (size_t j = i - n; j < i; ++j) below += b.real0[j] < b.real0[i];
    o[1][i] = ratio(100 * i128(below), n);
  }
  return o;
}

// AO (signal 0) and AC over fast 5 and slow n: exact sums of high + low.
Model ao_model(int32_t signal) {
  // With h + l for twice the midpoint, fast mean minus slow mean is (sf·sp − ss·fp)/(2·fp·sp). AC
  // subtracts the mean of the last signal values of that same numerator, so all terms share one
  // denominator and are rounded once.
  return [signal](const Bars& b, int64_t scale, int32_t sp) {
    const int32_t fp = 5;
    auto num = [&](size_t i) {
      i128 sf = 0, ss = 0;
      for (size_t j = i + 1 >= size_t(fp) ? i + 1 - fp : 0; j <= i; ++j) sf += i128(b.h[j]) + b.l[j];
      for (size_t j = i + 1 >= size_t(sp) ? i + 1 - sp : 0; j <= i; ++j) ss += i128(b.h[j]) + b.l[j];
      return sf * sp - ss * fp;
    };
    i128 d = 2 * i128(fp) * sp;
    return per_bar(b, 1, [&](size_t i, double* out) {
      if (signal == 0) {
        out[0] = ratio(num(i), d * scale);
        return;
      }
      // The longer of the two windows decides where AO is complete, and AC needs signal - 1 more
      // bars. With slow 34 and signal 5 the first AC value is at bar 33 + 4 = 37.
      size_t first = size_t(std::max(fp, sp)) - 1;
      if (i < first + signal - 1) return;
      i128 sig = 0;
      for (size_t j = i + 1 - signal; j <= i; ++j) sig += num(j);
      out[0] = ratio(num(i) * signal - sig, d * signal * scale);
    });
  };
}

// SI with limitmove 3 (the parameter under test is ignored).
Outs si(const Bars& b, int64_t scale, int32_t) {
  // SI runs with no parameter in the panel test, so the 3 used here has to match the entry's
  // default limit move.
  return per_bar(b, 1, [&](size_t i, double* out) {
    if (i == 0) return;
    int64_t cy = b.c[i - 1], oy = b.o[i - 1];
    int64_t a = std::abs(b.h[i] - cy), bb = std::abs(b.l[i] - cy), g = b.h[i] - b.l[i], e = std::abs(cy - oy);
    // Four times the usual R, which keeps its halves and quarters whole; n4 carries the same
    // factor and it cancels. The largest of a, bb and g picks the formula, with a winning ties,
    // then bb.
    i128 r4 = a >= bb && a >= g ? 4 * i128(a) - 2 * i128(bb) + e : bb >= a && bb >= g ? 4 * i128(bb) - 2 * i128(a) + e
                                                                                     : 4 * i128(g) + e;
    i128 n4 = 4 * (i128(b.c[i]) - cy) + 2 * (i128(b.c[i]) - b.o[i]) + (i128(cy) - oy);
    i128 v = r4 * 3 * scale;
    // Previous bar flat at 10, then open 11, high 13, low 11, close 12: a = 3, bb = 1, g = 2, so
    // r4 = 10 and n4 = 10. With limit 3 at scale 1 the result is 50·10·3/30 = 50.
    out[0] = v == 0 ? 0.0 : ratio(50 * n4 * std::max(a, bb), v);
  });
}

Outs cg(const Bars& b, int64_t, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    if (i + 1 < size_t(n)) return;
    i128 s = 0, w = 0;
    // k counts back from the newest bar, which has weight 1, while the oldest has weight n. The
    // minus sign is applied when the ratio is formed, so a window weighted towards recent bars
    // lies nearer to -1.
    for (int32_t k = 0; k < n; ++k) s += b.c[i - k], w += (k + 1) * i128(b.c[i - k]);
    out[0] = s == 0 ? 0.0 : ratio(-w, s);
  });
}

// Uses changes from close to close, so it needs n + 1 bars. The result runs from -100 when each
// change is a fall to 100 when each is a rise.
Outs cmou(const Bars& b, int64_t, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    if (i < size_t(n)) return;
    i128 u = 0, d = 0;
    for (size_t j = i + 1 - n; j <= i; ++j) {
      int64_t x = b.c[j] - b.c[j - 1];
      (x > 0 ? u : d) += x > 0 ? x : -x;
    }
    out[0] = u + d == 0 ? 0.0 : ratio(100 * (u - d), u + d);
  });
}

Outs ibs(const Bars& b, int64_t, int32_t) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    // A flat bar has no position inside its range and is defined as the midpoint 0.5, not 0.0.
    out[0] = b.h[i] == b.l[i] ? 0.5 : ratio(i128(b.c[i]) - b.l[i], i128(b.h[i]) - b.l[i]);
  });
}

Outs qstick(const Bars& b, int64_t scale, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    if (i + 1 < size_t(n)) return;
    i128 s = 0;
    for (size_t j = i + 1 - n; j <= i; ++j) s += i128(b.c[j]) - b.o[j];
    out[0] = ratio(s, i128(n) * scale);
  });
}

Outs adr(const Bars& b, int64_t scale, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    i128 s = 0;
    for (size_t j = i + 1 >= size_t(n) ? i + 1 - n : 0; j <= i; ++j) s += i128(b.h[j]) - b.l[j];
    out[0] = ratio(s, i128(n) * scale);
  });
}

// Both outputs share the sum of true ranges as denominator. With previous high 11, low 9, close 10
// and a bar of 10 to 12, p = 3, m = 1 and t = 2, giving 1.5 and 0.5 for n = 1.
Outs vortex(const Bars& b, int64_t, int32_t n) {
  return per_bar(b, 2, [&](size_t i, double* out) {
    if (i < size_t(n)) return;
    i128 p = 0, m = 0, t = 0;
    for (size_t j = i + 1 - n; j <= i; ++j) {
      p += std::abs(b.h[j] - b.l[j - 1]), m += std::abs(b.l[j] - b.h[j - 1]);
      t += std::max({b.h[j] - b.l[j], std::abs(b.h[j] - b.c[j - 1]), std::abs(b.l[j] - b.c[j - 1])});
    }
    out[0] = t == 0 ? 0.0 : ratio(p, t);
    out[1] = t == 0 ? 0.0 : ratio(m, t);
  });
}

// A rise adds the distance from the true low, a fall adds the negative distance from the true
// high, and an unchanged close adds nothing. Closes 100, 104, 102 with lows 100, 103, 101 and
// highs 100, 105, 106 give totals 0, 4, 0. Bar 0 is 0, not masked.
Outs wad(const Bars& b, int64_t scale, int32_t) {
  i128 total = 0;
  return per_bar(b, 1, [&](size_t i, double* out) {
    if (i > 0 && b.c[i] > b.c[i - 1]) total += b.c[i] - std::min(b.l[i], b.c[i - 1]);
    if (i > 0 && b.c[i] < b.c[i - 1]) total += b.c[i] - std::max(b.h[i], b.c[i - 1]);
    out[0] = ratio(total, scale);
  });
}

Outs dpo(const Bars& b, int64_t scale, int32_t n) {
  return per_bar(b, 1, [&](size_t i, double* out) {
    size_t shift = size_t(n / 2 + 1);
    // Both limits matter: for n = 20 the window of 20 bars decides, but for n = 2 the shift is 2,
    // so bar 1 has a full window and still no shifted close.
    if (i + 1 < size_t(n) || i < shift) return;
    i128 s = 0;
    for (size_t j = i + 1 - n; j <= i; ++j) s += b.c[j];
    out[0] = ratio(i128(n) * b.c[i - shift] - s, i128(n) * scale);
  });
}

// ER (vhf false) and VHF over the last n changes.
Model er_model(bool vhf) {
  return [vhf](const Bars& b, int64_t, int32_t n) {
    return per_bar(b, 1, [&](size_t i, double* out) {
      if (i < size_t(n)) return;
      i128 c = 0;
      int64_t hi = b.c[i], lo = b.c[i];
      // The path c includes the step from close i - n, yet hi and lo cover only the n closes after
      // it.
      for (size_t j = i + 1 - n; j <= i; ++j) c += std::abs(b.c[j] - b.c[j - 1]), hi = std::max(hi, b.c[j]), lo = std::min(lo, b.c[j]);
      if (vhf) {
        out[0] = c == 0 ? 0.0 : ratio(i128(hi) - lo, c);
      } else {
        // A window without movement counts as perfectly efficient, 1.0, while VHF returns 0.0 for
        // the same window. ER compares the two end closes and VHF the whole range.
        out[0] = c == 0 ? 1.0 : ratio(std::abs(b.c[i] - b.c[i - n]), c);
      }
    });
  };
}

// Entries with more than one parameter also need matching code in the panel test, which fills in
// the values that a model holds fixed.
const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"MOM", 10, roc_model(4)},    {"MOM", 1, roc_model(4)},     {"ROC", 10, roc_model(0)},
      {"ROCP", 7, roc_model(1)},    {"ROCR", 1, roc_model(2)},    {"ROCR100", 12, roc_model(3)},
      {"AROON", 14, aroon_model(false)}, {"AROON", 2, aroon_model(false)}, {"AROONOSC", 9, aroon_model(true)},
      {"BOP", -1, bop},             {"CCI", 14, cci},             {"CCI", 2, cci},
      {"MFI", 14, mfi},             {"MFI", 3, mfi},              {"WILLR", 14, willr},
      {"WILLR", 2, willr},          {"IMI", 14, imi},             {"IMI", 3, imi},
      {"TRANGE", -1, trange},       {"OBV", -1, obv},             {"VWAP", -1, vwap},
      {"MARKETFI", -1, marketfi},   {"RVOL", 20, rvol},           {"RVOL", 1, rvol},
      {"AVGDEV", 14, avgdev},       {"AVGDEV", 2, avgdev},        {"MEDIAN", 30, median},
      {"MEDIAN", 7, median},        {"MEDIAN", 1, median},        {"PERCENTRANK", 100, percentrank},
      {"PERCENTRANK", 5, percentrank}, {"PERCENTILE", 10, percentile30}, {"PERCENTILE", 31, percentile30},
      {"VAR", 5, var},              {"VAR", 1, var},              {"VAR", 30, var},
      {"LINEARREG", 14, linreg(0)}, {"LINEARREG_SLOPE", 14, linreg(1)}, {"LINEARREG_INTERCEPT", 9, linreg(2)},
      {"TSF", 14, linreg(4)},       {"LINEARREG", 2, linreg(0)},  {"TSF", 40, linreg(4)},
      {"VOSC", 5, vosc},            {"VOSC", 13, vosc},           {"OFI", 10, ofi},
      {"OFI", 1, ofi},              {"TWAP", -1, twap},           {"IVRANK", 5, ivrank_percentile},
      {"AO", 34, ao_model(0)},      {"AO", 3, ao_model(0)},       {"AC", 34, ao_model(5)},
      {"AC", 7, ao_model(3)},       {"SI", -1, si},               {"CG", 10, cg},
      {"CG", 2, cg},                {"CMOU", 14, cmou},           {"CMOU", 2, cmou},
      {"IBS", -1, ibs},             {"QSTICK", 10, qstick},       {"QSTICK", 1, qstick},
      {"ADR", 14, adr},             {"ADR", 1, adr},              {"VORTEX", 14, vortex},
      {"VORTEX", 1, vortex},        {"WAD", -1, wad},             {"DPO", 20, dpo},
      {"DPO", 2, dpo},              {"DPO", 3, dpo},              {"ER", 10, er_model(false)},
      {"ER", 2, er_model(false)},   {"VHF", 28, er_model(true)},  {"VHF", 2, er_model(true)},
  };
  return c;
}

TEST(TaMomentumExact, EveryOutputEqualsTheExactModel) {
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    TaPanel p = make_panel(2, 80, 0xe9ac + base, base);
    for (int64_t scale : kScales) {
      for (const Case& k : cases()) {
        SCOPED_TRACE(std::string(k.name) + " n " + std::to_string(k.period) + " scale " + std::to_string(scale) +
                     " base " + std::to_string(base));
        // The order is the entry's own. VOSC at 13 becomes {13, 10}, AC at 34 becomes {5, 34, 5}
        // and AC at 7 becomes {5, 7, 3}. The added values must equal the constants built into the
        // models.
        std::vector<double> params;
        if (k.period >= 0) params.push_back(k.period);
        if (std::string(k.name) == "PERCENTILE") params.push_back(30);
        if (std::string(k.name) == "VOSC") params.push_back(10);
        // AO and AC: fast period 5, the slow period under test, AC's signal period from its model.
        if (std::string(k.name) == "AO" || std::string(k.name) == "AC") params.insert(params.begin(), 5);
        if (std::string(k.name) == "AC") params.push_back(k.period == 34 ? 5 : 3);
        int32_t rc = 0, lb = -1;
        auto got = call_panel(k.name, p, scale, params, 1, &rc);
        ASSERT_EQ(rc, 0) << tn_last_error();
        // The first bar compared comes from the library itself, so this test covers the values
        // from that bar on, not the masking before it.
        ASSERT_EQ(tn_ta_lookback(tn_ta_find(k.name), params.data(), int32_t(params.size()), &lb), 0);
        for (int64_t s = 0; s < p.nsym; ++s) {
          Outs want = k.model(symbol_bars(p, s), scale, k.period);
          ASSERT_EQ(want.size(), got.size());
          for (size_t o = 0; o < got.size(); ++o) {
            if (std::string(k.name) == "IVRANK" && o == 0) continue;  // the rank is double-double
            for (int64_t b = lb; b < p.nbar; ++b) {
              // Each output holds one symbol's bars after another, hence s * nbar + b. Comparing
              // bits lets a masked NaN equal the model's NaN and tells -0.0 from 0.0, which a
              // plain comparison of doubles would not.
              ASSERT_EQ(bits_of(got[o][s * p.nbar + b]), bits_of(want[o][b])) << "output " << o << " bar " << b;
            }
          }
        }
      }
    }
  }
}

// STDDEV with nbdev 1, 2, -1.5 and 0.1: the correctly rounded |nbdev|·σ with nbdev's sign.
TEST(TaMomentumExact, StddevIsTheCorrectlyRoundedRoot) {
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    TaPanel p = make_panel(1, 60, 0x57dd + base, base);
    Bars b = symbol_bars(p, 0);
    for (int64_t scale : kScales) {
      // The second number is nbdev times ten, kept as an integer so that the expected value uses
      // exact tenths.
      for (auto [n, p10] : {std::pair{5, 10}, {2, 20}, {14, -15}, {30, 1}}) {
        SCOPED_TRACE(std::to_string(n) + " " + std::to_string(p10) + " scale " + std::to_string(scale));
        int32_t rc = 0;
        auto got = call_bars("STDDEV", b, scale, {double(n), p10 / 10.0}, &rc);
        ASSERT_EQ(rc, 0) << tn_last_error();
        for (size_t i = size_t(n) - 1; i < b.size(); ++i) {
          i256 num, den;
          var_parts(b, i, n, scale, &num, &den);
          double g = got[0][i];
          // A window of equal closes has no deviation. This comparison accepts either sign of
          // zero, so a negative nbdev needs no case of its own.
          if (num == i256(0)) {
            ASSERT_EQ(g, 0.0) << i;
            continue;
          }
          ASSERT_EQ(std::signbit(g), p10 < 0) << i;
          // Squares the multiplier into the radicand: for -1.5 this is 225·num over 100·den, or
          // 2.25 times the variance. The sign was checked separately, so only the size goes in.
          ASSERT_TRUE(is_rounded_sqrt<i256>(std::fabs(g), i256(p10 * p10) * num, i256(100) * den)) << i << " " << g;
        }
      }
    }
  }
}

// STDERR: the correctly rounded root of (n·S2 − S1²)/(n³·scale²).
TEST(TaMomentumExact, StderrIsTheCorrectlyRoundedRoot) {
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    Bars b = symbol_bars(make_panel(1, 60, 0x5e44 + base, base), 0);
    for (int64_t scale : kScales) {
      for (int n : {14, 2, 33}) {
        int32_t rc = 0;
        auto got = call_bars("STDERR", b, scale, {double(n)}, &rc);
        ASSERT_EQ(rc, 0);
        for (size_t i = size_t(n) - 1; i < b.size(); ++i) {
          i256 num, den;
          var_parts(b, i, n, scale, &num, &den);
          if (num == i256(0)) {
            ASSERT_EQ(got[0][i], 0.0);
            continue;
          }
          // den already holds n²·scale², and one more n gives the n³. For 1, 2, 3 at scale 1 this
          // is the root of 6/27, about 0.4714.
          ASSERT_TRUE(is_rounded_sqrt<i256>(got[0][i], num, den * i256(n))) << n << " " << i;
        }
      }
    }
  }
}

// The exact paths of APO, PPO (simple means of 3 and 5 bars) and MACDEXT at its defaults (simple means of
// 12 and 26 bars, the signal the simple mean of the last 9 exact differences).
TEST(TaMomentumExact, PriceOscillatorsOnTheExactPath) {
  // Returns the window's sum, not its mean; the lengths are carried into the denominators below.
  // The caller must ensure i + 1 >= n.
  auto mean_num = [](const Bars& b, size_t i, int n) {
    i128 s = 0;
    for (size_t j = i + 1 - n; j <= i; ++j) s += b.c[j];
    return s;
  };
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    Bars b = symbol_bars(make_panel(1, 70, 0xa90 + base, base), 0);
    for (int64_t scale : kScales) {
      int32_t rc = 0;
      auto apo = call_bars("APO", b, scale, {3, 5, 0}, &rc);
      // The periods are passed in the opposite order to APO, yet the expected values below still
      // take 3 bars as the fast mean and 5 as the slow one.
      auto ppo = call_bars("PPO", b, scale, {5, 3, 0}, &rc);
      auto macd = call_bars("MACDEXT", b, scale, {}, &rc);
      ASSERT_EQ(rc, 0);
      for (size_t i = 4; i < b.size(); ++i) {
        i128 n = mean_num(b, i, 3) * 5 - mean_num(b, i, 5) * 3;
        ASSERT_EQ(bits_of(apo[0][i]), bits_of(ratio(n, 15 * i128(scale)))) << i;
        // 100·(S3/3 − S5/5)/(S5/5) reduces to 100·(5·S3 − 3·S5)/(3·S5), and scale cancels.
        ASSERT_EQ(bits_of(ppo[0][i]), bits_of(ratio(100 * n, 3 * mean_num(b, i, 5)))) << i;
      }
      // The 26-bar mean is first complete at bar 25, and nine differences are complete eight bars
      // later, at bar 33.
      for (size_t i = 33; i < b.size(); ++i) {
        auto diff = [&](size_t j) { return mean_num(b, j, 12) * 26 - mean_num(b, j, 26) * 12; };
        i128 d = 12 * 26 * i128(scale), g = 0;
        for (size_t j = i - 8; j <= i; ++j) g += diff(j);
        ASSERT_EQ(bits_of(macd[0][i]), bits_of(ratio(diff(i), d))) << i;
        ASSERT_EQ(bits_of(macd[1][i]), bits_of(ratio(g, 9 * d))) << i;
        // The histogram is rounded once from the exact difference. Subtracting the two rounded
        // outputs above could differ in the last bit.
        ASSERT_EQ(bits_of(macd[2][i]), bits_of(ratio(9 * diff(i) - g, 9 * d))) << i;
      }
    }
  }
}

// Hand-made bars: close only (open, high, low and volume follow from it unless given).
Bars bars(std::vector<int64_t> c, std::vector<int64_t> h = {}, std::vector<int64_t> l = {},
          std::vector<int64_t> o = {}, std::vector<int64_t> v = {}) {
  // An empty vector means "same as the close", so a bar given by its close alone is flat. Volumes
  // default to 1.
  Bars b;
  b.c = c;
  b.h = h.empty() ? c : h;
  b.l = l.empty() ? c : l;
  b.o = o.empty() ? c : o;
  b.v = v.empty() ? std::vector<int64_t>(c.size(), 1) : v;
  return b;
}

// want holds one value for each bar of the output chosen by out, with the masked bars written out
// too, so these cases also check where an entry starts.
struct Edge {
  const char* what;
  const char* name;
  Bars b;
  int64_t scale;
  std::vector<double> params;
  int out;
  std::vector<double> want;  // NaN: masked
};

TEST(TaMomentumExact, WorkedEdgeValues) {
  const double n = kNaN;
  std::vector<int64_t> mom(11, 0);
  // Only the two ends matter over ten bars: 12300 − 12345 = -45 ticks gives -0.45 at scale 100,
  // and 100·(-45)/12345 gives the ROC value.
  mom[0] = 12345;
  mom[10] = 12300;
  const std::vector<Edge> edges = {
      {"MOM over ten bars at scale 100", "MOM", bars(mom), 100, {10}, 0, {n, n, n, n, n, n, n, n, n, n, -0.45}},
      {"ROC of the same ticks", "ROC", bars(mom), 100, {10}, 0, {n, n, n, n, n, n, n, n, n, n, -0.3645200486026732}},
      {"ROC over a zero base", "ROC", bars({0, 5}), 1, {1}, 0, {n, 0.0}},
      {"ROCR100 over a zero base", "ROCR100", bars({0, 5}), 1, {1}, 0, {n, 0.0}},
      {"ROCR of a negative base", "ROCR", bars({-4, 2}), 1, {1}, 0, {n, -0.5}},
      {"AROONOSC with U 13 and D 6", "AROONOSC",
       bars({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
            {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 1}, {5, 5, 5, 5, 5, 5, 0, 5, 5, 5, 5, 5, 5, 5, 5}),
       1, {14}, 0, {n, n, n, n, n, n, n, n, n, n, n, n, n, n, 50.0}},
      {"AROON up on a new high", "AROON", bars({0, 0, 0}, {1, 2, 3}, {0, 0, 0}), 1, {2}, 1, {n, n, 100.0}},
      {"AROON down with the low two bars back", "AROON", bars({0, 0, 0}, {1, 2, 3}, {-1, 0, 0}), 1, {2}, 0,
       {n, n, 0.0}},
      {"BOP on a flat bar and on a bar from low to high", "BOP", bars({5, 9}, {5, 9}, {5, 1}, {5, 1}), 1, {}, 0,
       {0.0, 1.0}},
      {"CCI over identical bars", "CCI", bars({5, 5, 5}, {6, 6, 6}, {4, 4, 4}), 1, {2}, 0, {n, 0.0, 0.0}},
      {"MFI when the typical price only rises", "MFI", bars({1, 2, 3, 4}), 1, {3}, 0, {n, n, n, 100.0}},
      {"MFI when nothing changes", "MFI", bars({3, 3, 3, 3}), 1, {3}, 0, {n, n, n, 0.0}},
      {"MFI with volume only on falling bars", "MFI", bars({5, 6, 4, 7}, {}, {}, {}, {1, 0, 9, 0}), 1, {3}, 0,
       {n, n, n, 0.0}},
      {"WILLR at the window's high and low", "WILLR", bars({8, 2}, {8, 9}, {2, 2}), 1, {2}, 0, {n, -100.0}},
      {"WILLR on a flat window", "WILLR", bars({3, 3}), 1, {2}, 0, {n, 0.0}},
      {"IMI with open = close", "IMI", bars({3, 3}), 1, {2}, 0, {n, 50.0}},
      {"IMI when every close is above its open", "IMI", bars({3, 4}, {}, {}, {1, 2}), 1, {2}, 0, {n, 100.0}},
      {"TRANGE on a gap up", "TRANGE", bars({10, 25}, {10, 30}, {10, 20}), 1, {}, 0, {n, 20.0}},
      {"TRANGE on a gap down", "TRANGE", bars({10, 3}, {10, 5}, {10, 2}), 2, {}, 0, {n, 4.0}},
      {"OBV: the first volume, then rises, repeats and falls", "OBV", bars({5, 6, 6, 4}, {}, {}, {}, {7, 3, 9, 1}),
       1, {}, 0, {7, 10, 10, 9}},
      {"RVOL 2.0 on the fourth bar", "RVOL", bars({1, 1, 1, 1}, {}, {}, {}, {10, 20, 30, 40}), 1, {3}, 0,
       {n, n, n, 2.0}},
      {"RVOL over zero volumes", "RVOL", bars({1, 1, 1}, {}, {}, {}, {0, 0, 5}), 1, {2}, 0, {n, n, n}},
      {"VWAP from a zero-volume start", "VWAP", bars({3, 6, 9}, {}, {}, {}, {0, 2, 1}), 3, {}, 0,
       {0.0, 2.0, 7.0 / 3.0}},
      {"MARKETFI with no volume", "MARKETFI", bars({3}, {5}, {1}, {}, {0}), 1, {}, 0, {0.0}},
      {"MEDIAN of an even window", "MEDIAN", bars({1, 2, 3, 4}), 1, {4}, 0, {n, n, n, 2.5}},
      {"PERCENTILE at 0 is the smallest", "PERCENTILE", bars({5, 2, 9}), 1, {3, 0}, 0, {n, n, 2.0}},
      {"PERCENTILE at 100 is the largest", "PERCENTILE", bars({5, 2, 9}), 1, {3, 100}, 0, {n, n, 9.0}},
      {"PERCENTILE at 50 of four values is the second", "PERCENTILE", bars({5, 2, 9, 7}), 1, {4, 50}, 0,
       {n, n, n, 5.0}},
      {"PERCENTRANK counts only the smaller earlier values", "PERCENTRANK", bars({3, 5, 5, 1, 5}), 1, {4}, 0,
       {n, n, n, n, 50.0}},
      {"AVGDEV of 1, 2, 3, 4", "AVGDEV", bars({1, 2, 3, 4}), 1, {4}, 0, {n, n, n, 1.0}},
      {"VAR of 1..5 is 2", "VAR", bars({1, 2, 3, 4, 5}), 1, {5}, 0, {n, n, n, n, 2.0}},
      {"STDDEV of 1..5 is the root of 2", "STDDEV", bars({1, 2, 3, 4, 5}), 1, {5}, 0, {n, n, n, n, std::sqrt(2.0)}},
      {"LINEARREG_SLOPE of a line", "LINEARREG_SLOPE", bars({3, 5, 7}), 2, {3}, 0, {n, n, 1.0}},
      {"TSF one bar beyond a line", "TSF", bars({3, 5, 7}), 1, {3}, 0, {n, n, 9.0}},
      {"STDERR of 1, 2, 3", "STDERR", bars({1, 2, 3}), 1, {3}, 0, {n, n, 0.4714045207910317}},
      {"CG over a constant window is -(n + 1)/2", "CG", bars({4, 4, 4}), 1, {3}, 0, {n, n, -2.0}},
      {"CMOU on a rising window", "CMOU", bars({1, 2, 4}), 1, {2}, 0, {n, n, 100.0}},
      {"AO with equal periods", "AO", bars({1, 5, 2}, {3, 9, 4}, {1, 5, 2}), 1, {2, 2}, 0, {n, 0.0, 0.0}},
      {"SI limit move doubled halves it", "SI", bars({10, 12}, {11, 13}, {9, 11}, {10, 11}), 1, {6}, 0,
       {n, 50.0 * (8 + 2 + 0) * 3 / (4.0 * 3 - 2 * 1 + 0) / 6}},
      {"FRACTAL: a swing high two bars late", "FRACTAL", bars({0, 0, 0, 0, 0}, {1, 2, 5, 3, 4}, {0, 0, 0, 0, 0}), 1,
       {2, 2}, 0, {n, n, n, n, 100.0}},
      {"FRACTAL: an equal high cancels it", "FRACTAL", bars({0, 0, 0, 0, 0}, {1, 5, 5, 3, 4}, {0, 0, 0, 0, 0}), 1,
       {2, 2}, 0, {n, n, n, n, 0.0}},
      {"IBS at the high, at the low and on a flat bar", "IBS", bars({9, 2, 5}, {9, 9, 5}, {2, 2, 5}), 1, {}, 0,
       {1.0, 0.0, 0.5}},
      {"QSTICK with timeperiod 1 at scale 100", "QSTICK", bars({17}, {20}, {5}, {10}), 100, {1}, 0, {0.07}},
      {"WAD: a rise from the true low, then a fall to the true high", "WAD", bars({100, 104, 102}, {100, 105, 106},
       {100, 103, 101}), 100, {}, 0, {0.0, 0.04, 0.0}},
      {"ER on a flat window is 1", "ER", bars({5, 5, 5}), 1, {2}, 0, {n, n, 1.0}},
      {"VHF on a flat window is 0", "VHF", bars({5, 5, 5}), 1, {2}, 0, {n, n, 0.0}},
      {"VOSC over equal volumes", "VOSC", bars({1, 1, 1}, {}, {}, {}, {4, 4, 4}), 1, {2, 3}, 0, {n, n, 0.0}},
      {"LINEARREG_INTERCEPT at the oldest bar", "LINEARREG_INTERCEPT", bars({3, 5, 7}), 1, {3}, 0, {n, n, 3.0}},
  };
  // TWAP restarts with the session: 10, 20 in session 1 and 30 in session 2.
  Bars tw = bars({10, 20, 30});
  tw.session = {1, 1, 2};
  int32_t trc = 0;
  EXPECT_EQ(call_bars("TWAP", tw, 1, {}, &trc)[0], (std::vector<double>{10, 15, 30}));
  // IVRANK with n = 3 over 1, 2, 3, 4; then a NaN in the window and as the current value.
  Bars iv = bars({0, 0, 0, 0});
  iv.real0 = {1, 2, 3, 4};
  auto r = call_bars("IVRANK", iv, 1, {3}, &trc);
  ASSERT_EQ(trc, 0) << tn_last_error();
  // The rank's window includes the current value, so with n = 3 it starts at bar 2. The percentile
  // needs three earlier values and starts at bar 3.
  EXPECT_EQ(bits_of(r[0][1]), kQuietNaN);
  EXPECT_EQ(r[0][2], 100.0);
  EXPECT_EQ(r[0][3], 100.0);
  EXPECT_EQ(bits_of(r[1][2]), kQuietNaN);
  EXPECT_EQ(r[1][3], 100.0);
  Bars ivn = bars({0, 0, 0, 0, 0, 0, 0});
  ivn.real0 = {1, kNaN, 3, 4, 5, kNaN, 2};
  r = call_bars("IVRANK", ivn, 1, {3}, &trc);
  // The rank is NaN while the NaN of bar 1 is among the last three values and at the NaN of bar 5.
  for (int i : {2, 3, 5, 6}) EXPECT_EQ(bits_of(r[0][i]), kQuietNaN) << i;
  EXPECT_EQ(r[0][4], 100.0);
  // The percentile is NaN for a NaN value; an earlier NaN counts as not below.
  EXPECT_EQ(r[1][3], ratio(200, 3));
  EXPECT_EQ(bits_of(r[1][5]), kQuietNaN);
  EXPECT_EQ(r[1][6], 0.0);
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.what);
    int32_t rc = 0;
    auto got = call_bars(e.name, e.b, e.scale, e.params, &rc);
    ASSERT_EQ(rc, 0) << tn_last_error();
    ASSERT_EQ(got[e.out].size(), e.want.size());
    for (size_t i = 0; i < e.want.size(); ++i) {
      if (std::isnan(e.want[i])) {
        EXPECT_EQ(bits_of(got[e.out][i]), kQuietNaN) << i;
      } else {
        // Bit equality means a wanted 0.0 must come back as positive zero.
        EXPECT_EQ(bits_of(got[e.out][i]), bits_of(e.want[i])) << i << ": " << got[e.out][i];
      }
    }
  }
}

// Extreme ticks ±(2^46 − 1), volumes 2^46 − 1, the longest windows and scale 2^52: the int128 sums stay
// exact (CCI, IMI, MFI, VWAP, OBV beyond 2^63).
TEST(TaMomentumExact, ExtremeTicksStayExact) {
  const int64_t big = (int64_t{1} << 46) - 1;
  // The count has to exceed 2^17 = 131072, since that many volumes of 2^46 − 1 still sum to just
  // below 2^63.
  const int64_t nbar = 140000;
  Bars b;
  for (int64_t i = 0; i < nbar; ++i) {
    int64_t x = i % 2 ? big : -big;
    // Closes are at the upper extreme on odd bars and on multiples of three, and at the lower one
    // otherwise, so rises, falls and repeats all occur.
    b.c.push_back(i % 3 == 0 ? big : x);
    b.h.push_back(big);
    b.l.push_back(-big);
    b.o.push_back(i % 5 == 0 ? big : -big);
    b.v.push_back(big);
  }
  // OBV over closes that only rise: its total reaches 140000·(2^46 − 1) > 2^63.
  Bars rising = b;
  for (int64_t i = 0; i < nbar; ++i) rising.c[i] = i;
  int32_t orc = 0;
  auto total = call_bars("OBV", rising, 1, {}, &orc);
  ASSERT_EQ(orc, 0);
  EXPECT_EQ(total[0].back(), ratio(i128(nbar) * big, 1));
  EXPECT_GT(total[0].back(), 0x1p63);
  struct X {
    const char* name;
    int32_t period;
    Model model;
  };
  // IMI's model over the last window only: its up and down sums pass 2^63.
  Model imi_last = [](const Bars& w, int64_t, int32_t n) {
    Outs o(1, std::vector<double>(w.size(), kNaN));
    i128 u = 0, d = 0;
    for (size_t j = w.size() - n; j < w.size(); ++j) {
      int64_t x = w.c[j] - w.o[j];
      (x > 0 ? u : d) += x > 0 ? x : -x;
    }
    o[0].back() = u + d == 0 ? 50.0 : ratio(100 * u, u + d);
    return o;
  };
  // VAR and STDDEV over 100000 alternating extreme ticks at scale 2^52: (n·scale)² and n·Σd² pass 2^127.
  {
    Bars head = b;
    // Trimming to 100002 bars leaves exactly three full windows, at bars 99999 to 100001. The five
    // series are cut together because they must stay the same length.
    for (auto* v : {&head.o, &head.h, &head.l, &head.c, &head.v}) v->resize(100002);
    int32_t rc = 0;
    auto v = call_bars("VAR", head, int64_t{1} << 52, {100000}, &rc);
    ASSERT_EQ(rc, 0);
    auto s = call_bars("STDDEV", head, int64_t{1} << 52, {100000, 1}, &rc);
    ASSERT_EQ(rc, 0);
    auto l = call_bars("LINEARREG", head, int64_t{1} << 52, {100000}, &rc);
    ASSERT_EQ(rc, 0);
    for (size_t i = 99999; i < 100002; ++i) {
      i256 num, den;
      var_parts(head, i, 100000, int64_t{1} << 52, &num, &den);
      EXPECT_EQ(bits_of(v[0][i]), bits_of(reference_ratio<i256>(num, den))) << i;
      EXPECT_TRUE(is_rounded_sqrt<i256>(s[0][i], num, den)) << i;
    }
    Bars last = head;
    // Dropping two bars leaves exactly one full window, so the model does its O(n) work once. Its
    // bar 99999 is bar 100001 of the library's run.
    for (auto* x : {&last.o, &last.h, &last.l, &last.c, &last.v}) x->erase(x->begin(), x->begin() + 2);
    auto want = linreg(0)(last, int64_t{1} << 52, 100000);
    EXPECT_EQ(bits_of(l[0][100001]), bits_of(want[0][99999]));
  }
  const X xs[] = {{"CCI", 100000, cci}, {"IMI", 100000, imi_last}, {"OBV", -1, obv}, {"VWAP", -1, vwap},
                  {"MFI", 50, mfi}};
  for (const X& x : xs) {
    SCOPED_TRACE(x.name);
    std::vector<double> params;
    if (x.period >= 0) params.push_back(x.period);
    int32_t rc = 0, lb = 0;
    ASSERT_EQ(tn_ta_lookback(tn_ta_find(x.name), params.data(), int32_t(params.size()), &lb), 0);
    if (x.period == 100000) {
      // The O(n)-per-bar windows over their first bars only; the model checks the last three.
      Bars head = b;
      for (auto* v : {&head.o, &head.h, &head.l, &head.c, &head.v}) v->resize(100003);
      auto got = call_bars(x.name, head, int64_t{1} << 52, params, &rc);
      ASSERT_EQ(rc, 0) << tn_last_error();
      Bars tail = head;
      for (auto* v : {&tail.o, &tail.h, &tail.l, &tail.c, &tail.v}) v->erase(v->begin(), v->begin() + 3);
      auto want = x.model(tail, int64_t{1} << 52, x.period);
      // With three bars dropped, model bar 99999 corresponds to library bar 100002. It is the only
      // bar of tail with a full window, and the one compared.
      for (int64_t i = 99999; i < 100000; ++i) ASSERT_EQ(bits_of(got[0][i + 3]), bits_of(want[0][i])) << i;
      continue;
    }
    auto got = call_bars(x.name, b, int64_t{1} << 52, params, &rc);
    ASSERT_EQ(rc, 0) << tn_last_error();
    auto want = x.model(b, int64_t{1} << 52, x.period);
    // Samples from the lookback in steps of 997 to limit the number of checks. The stride need not
    // land on the final bar, where the running totals are longest, so that bar is compared
    // separately below.
    for (int64_t i = lb; i < nbar; i += 997) ASSERT_EQ(bits_of(got[0][i]), bits_of(want[0][i])) << i;
    ASSERT_EQ(bits_of(got[0][nbar - 1]), bits_of(want[0][nbar - 1]));
  }
}

}  // namespace
