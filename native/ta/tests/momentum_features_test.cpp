// The oscillators, bands and regression features against models of their definitions: the double-double
// ones (COPPOCK, CRSI, CTI, DOSC, ERI, FISHER, KDJ, KST, PSO, SMI, STC, TSI, WAVETREND, BBW, PERCENTB, CVI,
// MASSI, RVI, RVIR, REGBETA, REGR2) within one ulp of MPFR at 200 bits with the same seeds, windows, clamps
// and literal constants; REGALPHA and HURST, whose last steps cancel, within a stated absolute slack; FOSC
// and SQZMOM's momentum and squeeze level equal to an exact GMP model rounded once; then the worked edge
// values and the parameter checks.
#include <gmp.h>
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <deque>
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

Real R(double v) { return Real(v, 200); }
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
Real absr(const Real& a) { return cmp(a, R(0)) < 0 ? -a : a; }
Real sqrtr(const Real& a) { return a.apply(mpfr_sqrt); }
Real lnr(const Real& a) { return a.apply(mpfr_log); }
double d(const Real& a) { return a.to_double(); }

// The double nearest to an exact rational.
double round_q(const mpq_class& q) {
  mpfr_t r;
  mpfr_init2(r, 53);
  mpfr_set_q(r, q.get_mpq_t(), MPFR_RNDN);
  double v = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  return v;
}

struct Want {
  std::vector<std::vector<double>> out;
  double slack = 0;  // absolute, beside the one ulp (0: none)
};
Want want_of(size_t outputs, size_t bars) {
  return {std::vector<std::vector<double>>(outputs, std::vector<double>(bars, kNaN)), 0};
}

using Params = std::vector<double>;
using Model = std::function<Want(const Bars&, int64_t scale, const Params&)>;

// The averages of the engine as their definitions: EMA weights 2/(n+1) or Wilder's 1/n, seeded by the mean
// of the first n inputs; the SMA the plain window mean.
struct MEma {
  int n;
  bool wilder = false;
  int count = 0;
  Real sum = R(0), v = R(0);
  bool push(const Real& x, Real* out) {
    if (count < n) {
      sum = sum + x;
      if (++count < n) return false;
      v = sum / R(n);
    } else {
      Real a = wilder ? R(1) / R(n) : R(2) / R(n + 1);
      v = v * (R(1) - a) + x * a;
    }
    *out = v;
    return true;
  }
};
struct MSma {
  size_t n;
  std::deque<Real> w{};
  bool push(const Real& x, Real* out) {
    w.push_back(x);
    if (w.size() > n) w.pop_front();
    if (w.size() < n) return false;
    Real s = R(0);
    for (const Real& y : w) s = s + y;
    *out = s / R(double(n));
    return true;
  }
};

// Wilder's RSI: the first input stored, then the plain means of the first n gains and losses.
struct MRsi {
  int n;
  int changes = 0;
  bool has_previous = false;
  Real previous = R(0), g = R(0), l = R(0);
  bool push(const Real& x) {
    if (!has_previous) {
      previous = x, has_previous = true;
      return false;
    }
    Real dx = x - previous;
    previous = x;
    Real gain = cmp(dx, R(0)) > 0 ? dx : R(0), loss = cmp(dx, R(0)) < 0 ? -dx : R(0);
    ++changes;
    if (changes <= n) {
      g = g + gain, l = l + loss;
      if (changes < n) return false;
      g = g / R(n), l = l / R(n);
      return true;
    }
    g = g * R(n - 1) / R(n) + gain / R(n), l = l * R(n - 1) / R(n) + loss / R(n);
    return true;
  }
  Real value() const { return is_zero(g + l) ? R(0) : R(100) * g / (g + l); }
};

Real roc(int64_t a, int64_t b) { return b == 0 ? R(0) : R(100) * (Ri(a) - Ri(b)) / Ri(b); }

Want coppock_model(const Bars& b, int64_t, const Params& p) {
  int w = int(p[0]), r1 = int(p[1]), r2 = int(p[2]), m = std::max(r1, r2);
  Want o = want_of(1, b.size());
  for (size_t i = size_t(m + w - 1); i < b.size(); ++i) {
    Real s = R(0), t = R(0);
    for (int j = 0; j < w; ++j) {
      size_t at = i - (w - 1) + j;
      s = s + R(j + 1) * (roc(b.c[at], b.c[at - r1]) + roc(b.c[at], b.c[at - r2]));
      t = t + R(j + 1);
    }
    o.out[0][i] = d(s / t);
  }
  return o;
}

Want crsi_model(const Bars& b, int64_t, const Params& p) {
  int rank = int(p[2]);
  Want o = want_of(1, b.size());
  MRsi price{int(p[0])}, streak{int(p[1])};
  int64_t run = 0;
  std::vector<mpq_class> returns;
  for (size_t i = 0; i < b.size(); ++i) {
    bool pr = price.push(Ri(b.c[i]));
    if (i == 0) continue;
    int64_t x = b.c[i], q = b.c[i - 1];
    run = x > q ? std::max<int64_t>(run, 0) + 1 : x < q ? std::min<int64_t>(run, 0) - 1 : 0;
    bool sr = streak.push(R(double(run)));
    mpq_class ret = q == 0 ? mpq_class(0) : mpq_class(mpz_class(std::to_string(x - q)), mpz_class(std::to_string(q)));
    ret.canonicalize();
    if (returns.size() >= size_t(rank) && pr && sr) {
      int below = 0;
      for (size_t j = returns.size() - rank; j < returns.size(); ++j) below += returns[j] < ret;
      o.out[0][i] = d((price.value() + streak.value() + R(100.0 * below) / R(rank)) / R(3));
    }
    returns.push_back(ret);
  }
  return o;
}

Want cti_model(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  Want o = want_of(1, b.size());
  for (size_t i = n - 1; i < b.size(); ++i) {
    Real sy = R(0), st = R(0), syy = R(0), stt = R(0), sty = R(0);
    for (size_t t = 0; t < n; ++t) {
      Real y = Ri(b.c[i + 1 - n + t]), x = R(double(t));
      sy = sy + y, st = st + x, syy = syy + y * y, stt = stt + x * x, sty = sty + x * y;
    }
    Real N = R(double(n)), vy = N * syy - sy * sy, vt = N * stt - st * st;
    o.out[0][i] = is_zero(vy) ? 0.0 : d((N * sty - st * sy) / sqrtr(vy * vt));
  }
  return o;
}

Want dosc_model(const Bars& b, int64_t, const Params& p) {
  Want o = want_of(1, b.size());
  MRsi rsi{int(p[0])};
  MEma e1{int(p[1])}, e2{int(p[2])};
  MSma sig{size_t(p[3])};
  for (size_t i = 0; i < b.size(); ++i) {
    Real a, c, s;
    if (!rsi.push(Ri(b.c[i])) || !e1.push(rsi.value(), &a) || !e2.push(a, &c) || !sig.push(c, &s)) continue;
    o.out[0][i] = d(c - s);
  }
  return o;
}

Want eri_model(const Bars& b, int64_t scale, const Params& p) {
  Want o = want_of(2, b.size());
  MEma e{int(p[0])};
  for (size_t i = 0; i < b.size(); ++i) {
    Real v;
    if (!e.push(Ri(b.c[i]), &v)) continue;
    o.out[0][i] = d((Ri(b.h[i]) - v) / Ri(scale));
    o.out[1][i] = d((Ri(b.l[i]) - v) / Ri(scale));
  }
  return o;
}

Want fisher_model(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  Want o = want_of(2, b.size());
  Real c066 = R(0.66) + R(-3.1086244689504386e-17), c067 = R(0.67) + R(-3.9968028886505634e-17);
  Real c099 = R(0.99) + R(8.881784197001253e-18), c0999 = R(0.999) + R(8.881784197001253e-19);
  Real value = R(0), fish = R(0);
  for (size_t i = n - 1; i < b.size(); ++i) {
    int64_t mx = INT64_MIN, mn = INT64_MAX, m = b.h[i] + b.l[i];
    for (size_t j = i + 1 - n; j <= i; ++j) mx = std::max(mx, b.h[j] + b.l[j]), mn = std::min(mn, b.h[j] + b.l[j]);
    Real r = mx == mn ? R(0) : (Ri(m) - Ri(mn)) / (Ri(mx) - Ri(mn)) - R(0.5);
    value = c066 * r + c067 * value;
    if (cmp(value, c099) > 0) value = c0999;
    if (cmp(value, -c099) < 0) value = -c0999;
    Real next = R(0.5) * lnr((R(1) + value) / (R(1) - value)) + R(0.5) * fish;
    o.out[1][i] = d(fish);
    fish = next;
    o.out[0][i] = d(fish);
  }
  return o;
}

Real stoch_k(const Bars& b, size_t i, size_t n, double flat) {
  int64_t hh = INT64_MIN, ll = INT64_MAX;
  for (size_t j = i + 1 - n; j <= i; ++j) hh = std::max(hh, b.h[j]), ll = std::min(ll, b.l[j]);
  return hh == ll ? R(flat) : R(100) * (Ri(b.c[i]) - Ri(ll)) / (Ri(hh) - Ri(ll));
}

// KDJ with both stages Wilder averages (MA type 13).
Want kdj_model(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  Want o = want_of(3, b.size());
  MEma k{int(p[1]), true}, dd{int(p[3]), true};
  for (size_t i = n - 1; i < b.size(); ++i) {
    Real kv, dv;
    if (!k.push(stoch_k(b, i, n, 0), &kv) || !dd.push(kv, &dv)) continue;
    o.out[0][i] = d(kv), o.out[1][i] = d(dv), o.out[2][i] = d(R(3) * kv - R(2) * dv);
  }
  return o;
}

Want kst_model(const Bars& b, int64_t, const Params& p) {
  Want o = want_of(2, b.size());
  int m = 0;
  for (int i = 0; i < 4; ++i) m = std::max(m, int(p[i]) + int(p[4 + i]) - 1);
  MSma sig{size_t(p[8])};
  for (size_t t = size_t(m); t < b.size(); ++t) {
    Real sum = R(0);
    for (int i = 0; i < 4; ++i) {
      Real s = R(0);
      int r = int(p[i]), w = int(p[4 + i]);
      for (int j = 0; j < w; ++j) s = s + roc(b.c[t - j], b.c[t - j - r]);
      sum = sum + R(i + 1) * s / R(w);
    }
    Real v;
    if (!sig.push(sum, &v)) continue;
    o.out[0][t] = d(sum), o.out[1][t] = d(v);
  }
  return o;
}

Want pso_model(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  Want o = want_of(1, b.size());
  MEma e1{int(p[1])}, e2{int(p[1])};
  for (size_t i = n - 1; i < b.size(); ++i) {
    Real a, c;
    if (!e1.push((stoch_k(b, i, n, 50) - R(50)) / R(10), &a) || !e2.push(a, &c)) continue;
    o.out[0][i] = d((R(0.5) * c).apply(mpfr_tanh));
  }
  return o;
}

Want smi_model(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  Want o = want_of(2, b.size());
  MEma n1{int(p[2])}, r1{int(p[2])}, n2{int(p[1])}, r2{int(p[1])}, g{int(p[3])};
  for (size_t i = n - 1; i < b.size(); ++i) {
    int64_t hh = INT64_MIN, ll = INT64_MAX;
    for (size_t j = i + 1 - n; j <= i; ++j) hh = std::max(hh, b.h[j]), ll = std::min(ll, b.l[j]);
    Real a, c, e, f, s;
    bool x = n1.push(Ri(2 * b.c[i] - hh - ll), &a), y = r1.push(Ri(hh - ll), &c);
    if (!x || !y) continue;
    x = n2.push(a, &e), y = r2.push(c, &f);
    if (!x || !y) continue;
    Real smi = is_zero(f) ? R(0) : R(100) * e / f;
    if (!g.push(smi, &s)) continue;
    o.out[0][i] = d(smi), o.out[1][i] = d(s);
  }
  return o;
}

// One STC stage: %K of the newest value in the window, then halfway smoothing.
struct MStage {
  size_t c;
  std::deque<Real> w{};
  Real last = R(0), smoothed = R(0);
  bool has = false;
  bool push(const Real& x, Real* out) {
    w.push_back(x);
    if (w.size() > c) w.pop_front();
    if (w.size() < c) return false;
    Real mx = w[0], mn = w[0];
    for (const Real& y : w) {
      if (cmp(y, mx) > 0) mx = y;
      if (cmp(y, mn) < 0) mn = y;
    }
    Real k = cmp(mn, mx) == 0 ? last : cmp(x, mx) == 0 ? R(100) : cmp(x, mn) == 0 ? R(0) : R(100) * (x - mn) / (mx - mn);
    last = k;
    smoothed = has ? smoothed + R(0.5) * (k - smoothed) : k;
    has = true;
    *out = smoothed;
    return true;
  }
};

Want stc_model(const Bars& b, int64_t, const Params& p) {
  int f = std::min(int(p[0]), int(p[1])), s = std::max(int(p[0]), int(p[1]));
  Want o = want_of(1, b.size());
  MStage one{size_t(p[2])}, two{size_t(p[2])};
  Real ef = R(0), es = R(0), fs = R(0), ss = R(0);
  for (size_t t = 0; t < b.size(); ++t) {
    Real x = Ri(b.c[t]);
    if (t + 1 < size_t(s)) {
      ss = ss + x;
      if (t + f >= size_t(s)) fs = fs + x;
      continue;
    }
    if (t + 1 == size_t(s)) {
      ef = (fs + x) / R(f), es = (ss + x) / R(s);
    } else {
      ef = ef * (R(f - 1) / R(f + 1)) + x * (R(2) / R(f + 1));
      es = es * (R(s - 1) / R(s + 1)) + x * (R(2) / R(s + 1));
    }
    Real a, c;
    if (one.push(ef - es, &a) && two.push(a, &c)) o.out[0][t] = d(c);
  }
  return o;
}

Want tsi_model(const Bars& b, int64_t, const Params& p) {
  Want o = want_of(1, b.size());
  MEma m1{int(p[0])}, a1{int(p[0])}, m2{int(p[1])}, a2{int(p[1])};
  for (size_t i = 1; i < b.size(); ++i) {
    Real m = Ri(b.c[i] - b.c[i - 1]), a, c, e, f;
    bool x = m1.push(m, &a), y = a1.push(absr(m), &c);
    if (!x || !y) continue;
    x = m2.push(a, &e), y = a2.push(c, &f);
    if (!x || !y) continue;
    o.out[0][i] = is_zero(f) ? 0.0 : d(R(100) * e / f);
  }
  return o;
}

Want wavetrend_model(const Bars& b, int64_t, const Params& p) {
  Want o = want_of(2, b.size());
  MEma e{int(p[0])}, dv{int(p[0])}, tc{int(p[1])};
  MSma sig{size_t(p[2])};
  Real k = R(0.015) + R(5.551115123125783e-19);
  for (size_t i = 0; i < b.size(); ++i) {
    Real ap = Ri(b.h[i] + b.l[i] + b.c[i]), a, v, t, s;
    if (!e.push(ap, &a)) continue;
    Real dev = ap - a;
    if (!dv.push(absr(dev), &v)) continue;
    Real ci = is_zero(v) ? R(0) : dev / (k * v);
    if (!tc.push(ci, &t) || !sig.push(t, &s)) continue;
    o.out[0][i] = d(t), o.out[1][i] = d(s);
  }
  return o;
}

// BBW and PERCENTB with the SMA (matype 0) or the EMA (matype 1) as the middle band.
Want bands_model(const Bars& b, int64_t, const Params& p, bool percent) {
  size_t n = size_t(p[0]);
  Want o = want_of(1, b.size());
  MEma ema{int(n)};
  for (size_t i = 0; i < b.size(); ++i) {
    Real em;
    bool ready = p[3] == 1 ? ema.push(Ri(b.c[i]), &em) : true;
    if (i + 1 < n || !ready) continue;
    Real s = R(0), q = R(0);
    for (size_t j = i + 1 - n; j <= i; ++j) s = s + Ri(b.c[j]), q = q + Ri(b.c[j]) * Ri(b.c[j]);
    Real N = R(double(n)), mean = s / N, sigma = sqrtr(N * q - s * s) / N;
    Real mid = p[3] == 1 ? em : mean, up = R(p[1]), dn = R(p[2]), w = (up + dn) * sigma;
    if (!percent) {
      if (!is_zero(mid)) o.out[0][i] = d(R(100) * w / mid);
    } else {
      o.out[0][i] = is_zero(w) ? 0.5 : d((Ri(b.c[i]) - (mid - dn * sigma)) / w);
    }
  }
  return o;
}

Want cvi_model(const Bars& b, int64_t, const Params& p) {
  int r = int(p[1]);
  Want o = want_of(1, b.size());
  MEma e{int(p[0])};
  std::vector<Real> hist;
  for (size_t i = 0; i < b.size(); ++i) {
    Real v;
    if (!e.push(Ri(b.h[i] - b.l[i]), &v)) continue;
    hist.push_back(v);
    if (hist.size() <= size_t(r)) continue;
    Real e0 = hist[hist.size() - 1 - r];
    o.out[0][i] = is_zero(e0) ? 0.0 : d(R(100) * (v - e0) / e0);
  }
  return o;
}

Want massi_model(const Bars& b, int64_t, const Params& p) {
  Want o = want_of(1, b.size());
  MEma e1{int(p[0])}, e2{int(p[0])};
  std::deque<Real> w{};
  for (size_t i = 0; i < b.size(); ++i) {
    Real a, c;
    if (!e1.push(Ri(b.h[i] - b.l[i]), &a) || !e2.push(a, &c)) continue;
    w.push_back(is_zero(c) ? R(is_zero(a) ? 1 : 0) : a / c);
    if (w.size() > size_t(p[1])) w.pop_front();
    if (w.size() < size_t(p[1])) continue;
    Real s = R(0);
    for (const Real& y : w) s = s + y;
    o.out[0][i] = d(s);
  }
  return o;
}

// One RVI leg over a column: the window deviation into the up or down Wilder average.
struct MRvi {
  int tp;
  size_t sd;
  MEma up{tp, true}, down{tp, true};
  std::deque<int64_t> w{};
  bool step(const std::vector<int64_t>& x, size_t i, Real* out) {
    w.push_back(x[i]);
    if (w.size() > sd) w.pop_front();
    if (i == 0 || w.size() < sd) return false;
    Real s = R(0), q = R(0);
    for (int64_t v : w) s = s + Ri(v), q = q + Ri(v) * Ri(v);
    Real root = sqrtr(R(double(sd)) * q - s * s), u, dn;
    bool a = up.push(x[i] > x[i - 1] ? root : R(0), &u), c = down.push(x[i] < x[i - 1] ? root : R(0), &dn);
    if (!a || !c) return false;
    *out = is_zero(u + dn) ? R(50) : R(100) * u / (u + dn);
    return true;
  }
};

Want rvi_model(const Bars& b, int64_t, const Params& p, bool ranged) {
  Want o = want_of(1, b.size());
  MRvi one{int(p[0]), size_t(p[1])}, two{int(p[0]), size_t(p[1])};
  for (size_t i = 0; i < b.size(); ++i) {
    Real a, c;
    if (!ranged) {
      if (one.step(b.c, i, &a)) o.out[0][i] = d(a);
      continue;
    }
    bool x = one.step(b.h, i, &a), y = two.step(b.l, i, &c);
    if (x && y) o.out[0][i] = d((a + c) / R(2));
  }
  return o;
}

Real simple_return(int64_t x, int64_t q) { return q == 0 ? R(0) : (Ri(x) - Ri(q)) / Ri(q); }

// Mode 0 REGBETA, 1 REGALPHA, 2 REGR2.
Want reg_model(const Bars& b, int64_t, const Params& p, int mode) {
  size_t n = size_t(p[0]);
  Want o = want_of(1, b.size());
  for (size_t i = n; i < b.size(); ++i) {
    Real sx = R(0), sy = R(0), sxx = R(0), syy = R(0), sxy = R(0), N = R(double(n));
    for (size_t j = i + 1 - n; j <= i; ++j) {
      Real x = simple_return(b.c[j], b.c[j - 1]), y = simple_return(b.x1[j], b.x1[j - 1]);
      sx = sx + x, sy = sy + y, sxx = sxx + x * x, syy = syy + y * y, sxy = sxy + x * y;
    }
    Real dy = N * syy - sy * sy, c = N * sxy - sx * sy, dx = N * sxx - sx * sx;
    // A flat regressor (or regressand) gives beta 0, the mean return as alpha and R² 0.
    bool flat = is_zero(dy);
    if (mode == 0) o.out[0][i] = flat ? 0.0 : d(c / dy);
    if (mode == 1) o.out[0][i] = d((flat ? sx : sx - c / dy * sy) / N);
    if (mode == 2) o.out[0][i] = flat || is_zero(dx) ? 0.0 : d(c * c / (dy * dx));
  }
  // The intercept subtracts two sums of returns of similar size.
  if (mode == 1) o.slack = 1e-24;
  return o;
}

Want hurst_model(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  int lags = int(p[1]);
  Want o = want_of(1, b.size());
  Real mean = R(0), sxx = R(0);
  for (int k = 2; k <= lags; ++k) mean = mean + lnr(R(k));
  mean = mean / R(lags - 1);
  for (int k = 2; k <= lags; ++k) sxx = sxx + (lnr(R(k)) - mean) * (lnr(R(k)) - mean);
  for (size_t i = n - 1; i < b.size(); ++i) {
    Real sxy = R(0);
    for (int k = 2; k <= lags; ++k) {
      Real s = R(0), q = R(0), m = R(double(n - k));
      for (size_t j = i + 1 - n + k; j <= i; ++j) {
        Real dd = Ri(b.c[j] - b.c[j - k]);
        s = s + dd, q = q + dd * dd;
      }
      sxy = sxy + (lnr(R(k)) - mean) * R(0.5) * lnr((m * q - s * s) / (m * m));
    }
    o.out[0][i] = d(sxy / sxx);
  }
  // Sums of logarithms of similar size, centred.
  o.slack = 1e-26;
  return o;
}

struct Case {
  const char* name;
  Params params;
  Model model;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"COPPOCK", {10, 11, 14}, coppock_model},
      {"COPPOCK", {1, 3, 1}, coppock_model},
      {"CRSI", {3, 2, 100}, crsi_model},
      {"CRSI", {5, 4, 6}, crsi_model},
      {"CTI", {20}, cti_model},
      {"CTI", {2}, cti_model},
      {"DOSC", {14, 5, 3, 9}, dosc_model},
      {"ERI", {13}, eri_model},
      {"ERI", {1}, eri_model},
      {"FISHER", {10}, fisher_model},
      {"FISHER", {3}, fisher_model},
      {"KDJ", {9, 3, 13, 3, 13}, kdj_model},
      {"KST", {10, 15, 20, 30, 10, 10, 10, 15, 9}, kst_model},
      {"KST", {2, 1, 3, 1, 1, 4, 2, 1, 2}, kst_model},
      {"PSO", {8, 5}, pso_model},
      {"SMI", {13, 2, 25, 9}, smi_model},
      {"SMI", {3, 4, 2, 2}, smi_model},
      {"STC", {23, 50, 10}, stc_model},
      {"STC", {5, 3, 2}, stc_model},
      {"TSI", {25, 13}, tsi_model},
      {"WAVETREND", {10, 21, 4}, wavetrend_model},
      {"WAVETREND", {2, 1, 1}, wavetrend_model},
      {"BBW", {20, 2, 2, 0}, [](auto& b, auto s, auto& p) { return bands_model(b, s, p, false); }},
      {"BBW", {5, 1.5, 0.5, 1}, [](auto& b, auto s, auto& p) { return bands_model(b, s, p, false); }},
      {"PERCENTB", {20, 2, 2, 0}, [](auto& b, auto s, auto& p) { return bands_model(b, s, p, true); }},
      {"PERCENTB", {7, 2, 1.5, 0}, [](auto& b, auto s, auto& p) { return bands_model(b, s, p, true); }},
      {"PERCENTB", {5, 1.5, 0.5, 1}, [](auto& b, auto s, auto& p) { return bands_model(b, s, p, true); }},
      {"CVI", {10, 10}, cvi_model},
      {"MASSI", {9, 25}, massi_model},
      {"RVI", {14, 10}, [](auto& b, auto s, auto& p) { return rvi_model(b, s, p, false); }},
      {"RVIR", {14, 10}, [](auto& b, auto s, auto& p) { return rvi_model(b, s, p, true); }},
      {"RVIR", {1, 2}, [](auto& b, auto s, auto& p) { return rvi_model(b, s, p, true); }},
      {"REGBETA", {60}, [](auto& b, auto s, auto& p) { return reg_model(b, s, p, 0); }},
      {"REGBETA", {2}, [](auto& b, auto s, auto& p) { return reg_model(b, s, p, 0); }},
      {"REGALPHA", {60}, [](auto& b, auto s, auto& p) { return reg_model(b, s, p, 1); }},
      {"REGR2", {60}, [](auto& b, auto s, auto& p) { return reg_model(b, s, p, 2); }},
      {"REGR2", {3}, [](auto& b, auto s, auto& p) { return reg_model(b, s, p, 2); }},
      {"HURST", {30, 8}, hurst_model},
      {"HURST", {8, 3}, hurst_model},
  };
  return c;
}

TEST(TaFeaturesDoubleDouble, EveryOutputLiesWithinOneUlpOfTheModel) {
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    TaPanel p = make_panel(2, 130, 0xfea7 + base, base);
    for (int64_t scale : {int64_t{1}, int64_t{100}, (int64_t{1} << 31) + 1, int64_t{1} << 52}) {
      for (const Case& k : cases()) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.params.size()) + " " +
                     std::to_string(k.params[0]) + " scale " + std::to_string(scale) + " base " + std::to_string(base));
        int32_t rc = 0, lb = -1;
        auto got = call_panel(k.name, p, scale, k.params, 1, &rc);
        ASSERT_EQ(rc, 0) << tn_last_error();
        ASSERT_EQ(tn_ta_lookback(tn_ta_find(k.name), k.params.data(), int32_t(k.params.size()), &lb), 0);
        for (int64_t s = 0; s < p.nsym; ++s) {
          Want want = k.model(symbol_bars(p, s), scale, k.params);
          ASSERT_EQ(want.out.size(), got.size());
          for (size_t o = 0; o < got.size(); ++o) {
            for (int64_t b = 0; b < p.nbar; ++b) {
              double g = got[o][s * p.nbar + b], w = want.out[o][b];
              if (b < lb) {
                ASSERT_EQ(bits_of(g), kQuietNaN) << "output " << o << " bar " << b;
              } else if (want.slack > 0 && ulp_distance(g, w) > 1) {
                ASSERT_LE(std::fabs(g - w), want.slack) << "output " << o << " bar " << b << " got " << g << " want " << w;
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

mpq_class Q(i128 v) {
  mpz_t z;
  mpz_init(z);
  mpz_set_i128(z, v);
  mpq_class q{mpz_class(z)};
  mpz_clear(z);
  return q;
}

// The least-squares line through y[0..n-1] (positions 0..n-1) at position u, exactly.
mpq_class line_at(const std::vector<mpq_class>& y, int64_t u) {
  size_t n = y.size();
  mpq_class st = 0, stt = 0, sy = 0, sty = 0, N = mpq_class(int64_t(n));
  for (size_t t = 0; t < n; ++t) {
    mpq_class x = int64_t(t);
    st += x, stt += x * x, sy += y[t], sty += x * y[t];
  }
  mpq_class slope = (N * sty - st * sy) / (N * stt - st * st);
  return (sy - slope * st) / N + slope * mpq_class(u);
}

Want fosc_exact(const Bars& b, int64_t, const Params& p) {
  size_t n = size_t(p[0]);
  Want o = want_of(1, b.size());
  for (size_t i = n; i < b.size(); ++i) {
    std::vector<mpq_class> y;
    for (size_t j = i - n; j < i; ++j) y.push_back(Q(b.c[j]));
    mpq_class x = Q(b.c[i]);
    o.out[0][i] = b.c[i] == 0 ? 0.0 : round_q(100 * (x - line_at(y, int64_t(n))) / x);
  }
  return o;
}

// SQZMOM from its definitions in prices: the momentum, and the squeeze level by comparing squares of the
// exact band and channel half-widths.
Want sqzmom_exact(const Bars& b, int64_t scale, const Params& p) {
  size_t bb = size_t(p[0]), kc = size_t(p[2]);
  Want o = want_of(2, b.size());
  auto exact = [](double v) {
    mpq_class q(v);
    return q;
  };
  mpq_class nbdev = exact(p[1]), f[3] = {exact(p[5]), exact(p[4]), exact(p[3])};
  std::vector<mpq_class> v(b.size());
  for (size_t i = 0; i < b.size(); ++i) {
    if (i + 1 >= kc) {
      int64_t hh = INT64_MIN, ll = INT64_MAX;
      mpq_class s = 0;
      for (size_t j = i + 1 - kc; j <= i; ++j) hh = std::max(hh, b.h[j]), ll = std::min(ll, b.l[j]), s += Q(b.c[j]);
      v[i] = Q(b.c[i]) - ((Q(hh) + Q(ll)) / 2 + s / mpq_class(int64_t(kc))) / 2;
      if (i + 2 >= 2 * kc) {
        std::vector<mpq_class> y(v.begin() + (i + 1 - kc), v.begin() + i + 1);
        o.out[0][i] = round_q(line_at(y, int64_t(kc) - 1) / Q(scale));
      }
    }
    if (i >= kc && i + 1 >= bb) {
      mpq_class sk = 0, sb = 0, sq = 0, tr = 0;
      for (size_t j = i + 1 - kc; j <= i; ++j) {
        sk += Q(b.c[j]);
        int64_t pc = b.c[j - 1];
        tr += Q(std::max({b.h[j] - b.l[j], std::abs(b.h[j] - pc), std::abs(b.l[j] - pc)}));
      }
      for (size_t j = i + 1 - bb; j <= i; ++j) sb += Q(b.c[j]);
      mpq_class mb = sb / mpq_class(int64_t(bb)), gap = sk / mpq_class(int64_t(kc)) - mb, atr = tr / mpq_class(int64_t(kc));
      for (size_t j = i + 1 - bb; j <= i; ++j) sq += (Q(b.c[j]) - mb) * (Q(b.c[j]) - mb);
      mpq_class var = sq / mpq_class(int64_t(bb)), band2 = nbdev * nbdev * var, ag = abs(gap);
      auto inside = [&](const mpq_class& fac) {
        mpq_class room = fac * atr - ag;
        return room > 0 && band2 < room * room;
      };
      mpq_class wide = f[2] * atr + ag;
      o.out[1][i] = inside(f[0]) ? 3 : inside(f[1]) ? 2 : inside(f[2]) ? 1 : band2 > wide * wide ? -1 : 0;
    }
  }
  return o;
}

TEST(TaFeaturesExact, FoscAndSqzmomEqualTheExactModel) {
  const std::vector<Case> exact = {
      {"FOSC", {5}, fosc_exact},
      {"FOSC", {2}, fosc_exact},
      {"FOSC", {40}, fosc_exact},
      {"SQZMOM", {20, 2, 20, 2, 1.5, 1}, sqzmom_exact},
      {"SQZMOM", {12, 0.5, 7, 2.5, 1.25, 0.75}, sqzmom_exact},
      {"SQZMOM", {3, 1, 5, 3, 2, 1}, sqzmom_exact},
  };
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    TaPanel p = make_panel(2, 120, 0xe8ac7 + base, base);
    for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{100000000}, int64_t{1} << 31, (int64_t{1} << 31) + 1,
                          int64_t{1} << 52}) {
      for (const Case& k : exact) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.params[0]) + " scale " + std::to_string(scale) +
                     " base " + std::to_string(base));
        int32_t rc = 0, lb = -1;
        auto got = call_panel(k.name, p, scale, k.params, 1, &rc);
        ASSERT_EQ(rc, 0) << tn_last_error();
        ASSERT_EQ(tn_ta_lookback(tn_ta_find(k.name), k.params.data(), int32_t(k.params.size()), &lb), 0);
        for (int64_t s = 0; s < p.nsym; ++s) {
          Want want = k.model(symbol_bars(p, s), scale, k.params);
          for (size_t o = 0; o < got.size(); ++o) {
            for (int64_t b = lb; b < p.nbar; ++b) {
              ASSERT_EQ(bits_of(got[o][s * p.nbar + b]), bits_of(want.out[o][b]))
                  << "output " << o << " bar " << b << " got " << got[o][s * p.nbar + b] << " want " << want.out[o][b];
            }
          }
        }
      }
    }
  }
}

}  // namespace
