// An MPFR evaluator of the route kinds' recurrences (320 bits): the seeds, delays and masks of each kind,
// with every coefficient the exact value of its double-double pair. Values come back as Real in output
// units (price or percent); an undefined bar is a NaN Real.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <vector>

#include "exact_use.h"
#include "mpfr_real.h"

namespace tn::ind::testing {

using tn::testing::Real;
// Far wider than the 53 bits of a double, so the rounding of these recurrences stays negligible
// beside the tolerance the tests allow.
inline constexpr mpfr_prec_t kRefBits = 320;

inline Real rr(double v) { return Real(v, kRefBits); }
inline Real rr(DD v) { return rr(v.hi) + rr(v.lo); }
inline Real rnan() {
  Real r = rr(0.0);
  mpfr_set_nan(r.get());
  return r;
}
inline bool is_nan(const Real& r) { return mpfr_nan_p(r.get()) != 0; }
inline bool is_zero(const Real& r) { return mpfr_zero_p(r.get()) != 0; }
inline Real rabs(const Real& r) { return r.apply(mpfr_abs); }

// A seeded recursive average. The first window inputs are summed and their plain mean becomes the
// seed; after that value = beta * value + alpha * u. With alpha 2/3 and beta 1/3, inputs 7, 0, 0
// at window 2 give the seed 3.5 and then 1.1667.
struct RefStage {
  Real value = rr(0.0), alpha = rr(0.0), beta = rr(0.0), sum = rr(0.0);
  int64_t count = 0, window = 1;
  // Period 3 gives alpha 2/4 and beta 2/4. Period 1 gives alpha 1 and beta 0, so the stage hands
  // its input straight through.
  static RefStage exp(int64_t n) {
    RefStage s;
    s.window = n;
    s.alpha = rr(dd_quot(2.0, double(n) + 1));
    s.beta = rr(dd_quot(double(n) - 1, double(n) + 1));
    return s;
  }
  // Same seeding as exp but with the slower weight 1/n: period 4 gives alpha 0.25 and beta 0.75.
  static RefStage wilder(int64_t n) {
    RefStage s;
    s.window = n;
    s.alpha = rr(dd_quot(1.0, double(n)));
    s.beta = rr(dd_quot(double(n) - 1, double(n)));
    return s;
  }
  // Returns false until the window is full. value is still 0 up to then, so callers must test the
  // result before they use it.
  bool push(const Real& u) {
    if (count < window) {
      sum = sum + u;
      if (++count < window) return false;
      value = sum / rr(double(window));
      return true;
    }
    ++count;
    value = beta * value + alpha * u;
    return true;
  }
};

struct RefInput {
  const int64_t* h;
  const int64_t* l;
  const int64_t* c;  // x for the single-input kinds
  int64_t n;
};

// Largest of the bar's own range and the distances from the previous close to high and low. High
// 12, low 10 after a close of 7 gives max(2, 5, 3) = 5. Bar 0 has no previous close and yields 0.
inline int64_t ref_tr(const RefInput& in, int64_t t) {
  if (t == 0) return 0;
  const int64_t p = in.c[t - 1];
  int64_t m = in.h[t] - in.l[t];
  m = std::max(m, std::abs(in.h[t] - p));
  return std::max(m, std::abs(in.l[t] - p));
}
// At most one of the two results is positive: a high up by 5 with a low down by 3 gives 5 and 0,
// and a tie gives 0 and 0. At bar 0 the bar is compared with itself, so both are 0.
inline void ref_dm(const RefInput& in, int64_t t, int64_t* pdm, int64_t* mdm) {
  const int64_t p = (t > 1 ? t : 1) - 1;
  const int64_t up = in.h[t] - in.h[p], dn = in.l[p] - in.l[t];
  *pdm = (up > 0 && up > dn) ? up : 0;
  *mdm = (dn > 0 && dn > up) ? dn : 0;
}

// outputs[o][t]; ip = w, p1, p2; dp = d0, d1.
inline std::vector<std::vector<Real>> route_reference(int32_t kind, const RefInput& in, const int32_t ip[3],
                                                      const double dp[2], int64_t scale) {
  const int64_t n = in.n, w = ip[0];
  const int nout = (kind == 52 || kind == 54 || kind == 55) ? 3 : 1;
  // All bars start undefined; the cases below write just the bars where their kind has a value.
  std::vector<std::vector<Real>> out(nout, std::vector<Real>(n, rnan()));
  const Real sc = rr(double(scale)), hundred = rr(100.0);
  auto px = [&](int64_t t) { return rr(double(in.c[t])); };
  switch (kind) {
    case 40: case 41: case 42: case 43: {
      const int m = kind == 40 ? 2 : kind == 42 ? 6 : 3;
      std::vector<RefStage> e(m, RefStage::exp(w));
      Real a = rr(dp[0]) / rr(dp[1]);
      Real prev = rr(0.0);
      bool have = false;
      for (int64_t t = 0; t < n; ++t) {
        Real u = px(t);
        // A stage is fed only once the one before it is seeded, so each adds w - 1 bars of delay.
        // Three stages at w = 2 are ready at bar 3.
        bool ok = true;
        for (int i = 0; i < m && ok; ++i) {
          ok = e[i].push(u);
          u = e[i].value;
        }
        if (!ok) continue;
        if (kind == 40) out[0][t] = (rr(2.0) * e[0].value - e[1].value) / sc;
        if (kind == 41) out[0][t] = (rr(3.0) * e[0].value - rr(3.0) * e[1].value + e[2].value) / sc;
        if (kind == 42) {
          // The four weights sum to 1 for any a. With a = 0 they are 0, 0, 0 and 1, which leaves
          // the third stage alone.
          Real a2 = a * a, a3 = a2 * a;
          Real c1 = -a3, c2 = rr(3.0) * a2 + rr(3.0) * a3, c3 = -(rr(3.0) * a) - rr(6.0) * a2 - rr(3.0) * a3;
          Real c4 = rr(1.0) + rr(3.0) * a + a3 + rr(3.0) * a2;
          out[0][t] = (c1 * e[5].value + c2 * e[4].value + c3 * e[3].value + c4 * e[2].value) / sc;
        }
        if (kind == 43) {
          // The first ready bar merely fills prev, so output begins one bar after the cascade is
          // ready.
          if (have) out[0][t] = is_zero(prev) ? rr(0.0) : hundred * (e[2].value - prev) / prev;
          prev = e[2].value;
          have = true;
        }
      }
      break;
    }
    case 44: {
      RefStage up = RefStage::wilder(w), dn = RefStage::wilder(w);
      // Differences start at bar 1, so the seed lands on bar w. Both stages are pushed on the same
      // bars, hence one readiness flag serves for both.
      for (int64_t t = 1; t < n; ++t) {
        const int64_t d = in.c[t] - in.c[t - 1];
        const bool a = up.push(rr(double(d > 0 ? d : 0)));
        dn.push(rr(double(d < 0 ? -d : 0)));
        if (!a) continue;
        Real den = up.value + dn.value;
        out[0][t] = is_zero(den) ? rr(0.0) : hundred * (up.value - dn.value) / den;
      }
      break;
    }
    case 45: {
      RefStage atr = RefStage::wilder(w);
      for (int64_t t = 1; t < n; ++t) {
        if (!atr.push(rr(double(ref_tr(in, t))))) continue;
        out[0][t] = in.c[t] == 0 ? rr(0.0) : hundred * atr.value / px(t);
      }
      break;
    }
    case 46: case 47: {
      Real dm = rr(0.0);
      const Real beta = rr(dd_quot(double(w) - 1, double(w)));
      for (int64_t t = 1; t < n; ++t) {
        int64_t p, m;
        ref_dm(in, t, &p, &m);
        const Real v = rr(double(kind == 46 ? p : m));
        if (w == 1) {
          out[0][t] = v / sc;
        } else if (t < w) {
          // This is a decayed sum, not a mean: bars 1 to w - 1 add up w - 1 movements, and from
          // bar w the old sum shrinks by beta before the new movement joins at full weight.
          dm = dm + v;
          if (t == w - 1) out[0][t] = dm / sc;
        } else {
          dm = beta * dm + v;
          out[0][t] = dm / sc;
        }
      }
      break;
    }
    case 48: case 49: {
      Real sp = rr(0.0), sm = rr(0.0), st = rr(0.0), dxs = rr(0.0), adx = rr(0.0);
      const Real alpha = rr(dd_quot(1.0, double(w))), beta = rr(dd_quot(double(w) - 1, double(w)));
      std::vector<Real> adx_at(n, rnan());
      for (int64_t t = 1; t < n; ++t) {
        int64_t p, m;
        ref_dm(in, t, &p, &m);
        const Real tr = rr(double(ref_tr(in, t)));
        if (t < w) {
          sp = sp + rr(double(p)), sm = sm + rr(double(m)), st = st + tr;
          continue;
        }
        sp = beta * sp + rr(double(p)), sm = beta * sm + rr(double(m)), st = beta * st + tr;
        const Real den = sp + sm;
        // With no range or no movement the quotient has no meaning. Kind 48 then reports 0, while
        // kind 49 leaves its running average as it was.
        const bool undef = is_zero(st) || is_zero(den);
        const Real dx = undef ? rr(0.0) : hundred * rabs(sp - sm) / den;
        if (kind == 48) {
          out[0][t] = dx;
          continue;
        }
        // The seed covers the w bars from w to 2w - 1. Undefined bars add nothing, yet the sum is
        // still multiplied by 1/w.
        if (t <= 2 * w - 1) {
          if (!undef) dxs = dxs + dx;
          if (t == 2 * w - 1) adx = dxs * alpha, adx_at[t] = adx;
        } else {
          if (!undef) adx = beta * adx + alpha * dx;
          adx_at[t] = adx;
        }
        // The earlier average is w - 1 bars back and first exists at 2w - 1, so output starts at
        // 3w - 2: bar 13 for w = 5.
        if (t >= 3 * w - 2) out[0][t] = (adx + adx_at[t - (w - 1)]) / rr(2.0);
      }
      break;
    }
    case 50: case 51: {
      RefStage f = RefStage::exp(std::min(ip[0], ip[1])), s = RefStage::exp(std::max(ip[0], ip[1]));
      for (int64_t t = 0; t < n; ++t) {
        const bool a = f.push(px(t)), b = s.push(px(t));
        if (!a || !b) continue;
        const Real d = f.value - s.value;
        if (kind == 50) out[0][t] = d / sc;
        else out[0][t] = is_zero(s.value) ? rr(0.0) : hundred * d / s.value;
      }
      break;
    }
    case 52: case 54: {
      RefStage f, s, g = RefStage::exp(kind == 52 ? ip[0] : ip[2]);
      int64_t delay;
      if (kind == 52) {
        // These weights are 0.15 and 0.075, not the 2/13 and 2/27 that exp would give, so the
        // stages are filled by hand.
        f.window = 12, f.alpha = rr(DD{0.15, 5.551115123125783e-18}), f.beta = rr(DD{0.85, 2.2204460492503132e-17});
        s.window = 26, s.alpha = rr(DD{0.075, 2.7755575615628915e-18});
        s.beta = rr(DD{0.925, -4.4408920985006264e-17});
        delay = 14;
      } else {
        f = RefStage::exp(std::min(ip[0], ip[1])), s = RefStage::exp(std::max(ip[0], ip[1]));
        // Holding the fast stage back by the difference of the windows seeds both on the same bar.
        // For kind 52, 14 + 12 - 1 and 26 - 1 are both bar 25.
        delay = s.window - f.window;
      }
      for (int64_t t = 0; t < n; ++t) {
        const bool a = t >= delay && f.push(px(t));
        // A statement of its own, so the slow stage takes the bar even while the fast one is held
        // back.
        const bool b = s.push(px(t));
        if (!a || !b) continue;
        const Real m = f.value - s.value;
        if (!g.push(m)) continue;
        out[0][t] = m / sc, out[1][t] = g.value / sc, out[2][t] = (m - g.value) / sc;
      }
      break;
    }
    case 53: {
      RefStage s = RefStage::wilder(w);
      for (int64_t t = 0; t < n; ++t) {
        if (s.push(px(t))) out[0][t] = s.value / sc;
      }
      break;
    }
    case 55: {
      // lb is the bar on which both stages are seeded. With w = 3 and p1 = 4 it is 4: mid starts
      // at bar 2 and rg at bar 1, which also keeps bar 0's range of 0 out of the average.
      const int64_t p1 = ip[1], lb = std::max(w - 1, p1);
      RefStage mid = RefStage::exp(w), rg = RefStage::wilder(p1);
      const Real mult = rr(dp[0]) / rr(dp[1]);
      for (int64_t t = 0; t < n; ++t) {
        const bool a = t >= lb + 1 - w && mid.push(rr(double(in.h[t] + in.l[t] + in.c[t])));
        const bool b = t >= lb + 1 - p1 && rg.push(rr(double(ref_tr(in, t))));
        if (!a || !b) continue;
        // mid averages high + low + close undivided, so its inputs stay whole numbers; the
        // division by 3 comes last.
        const Real m = mid.value / rr(3.0), band = mult * rg.value;
        out[0][t] = (m + band) / sc, out[1][t] = m / sc, out[2][t] = (m - band) / sc;
      }
      break;
    }
    default: break;
  }
  return out;
}

}  // namespace tn::ind::testing
