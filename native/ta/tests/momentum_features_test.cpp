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
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "exact.h"
#include "family_runs.h"
#include "mpfr_real.h"
#include "oracle.h"
#include "panels.h"
#include "slots.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;
using tn::testing::Real;

const double kNaN = std::nan("");

Real R(double v) {
  return Real(v, 200);
}
Real Ri(i128 v) {
  mpz_t z;
  mpz_init(z);
  mpz_set_i128(z, v);
  Real r = R(0);
  mpfr_set_z(r.get(), z, MPFR_RNDN);
  mpz_clear(z);
  return r;
}
int cmp(const Real& a, const Real& b) {
  return mpfr_cmp(a.get(), b.get());
}
bool is_zero(const Real& a) {
  return mpfr_zero_p(a.get()) != 0;
}
Real absr(const Real& a) {
  return cmp(a, R(0)) < 0 ? -a : a;
}
Real sqrtr(const Real& a) {
  return a.apply(mpfr_sqrt);
}
Real lnr(const Real& a) {
  return a.apply(mpfr_log);
}
double d(const Real& a) {
  return a.to_double();
}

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

Real roc(int64_t a, int64_t b) {
  return b == 0 ? R(0) : R(100) * (Ri(a) - Ri(b)) / Ri(b);
}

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
    mpq_class ret =
        q == 0 ? mpq_class(0) : mpq_class(mpz_class(std::to_string(x - q)), mpz_class(std::to_string(q)));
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
    for (size_t j = i + 1 - n; j <= i; ++j)
      mx = std::max(mx, b.h[j] + b.l[j]), mn = std::min(mn, b.h[j] + b.l[j]);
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
    Real k = cmp(mn, mx) == 0  ? last
             : cmp(x, mx) == 0 ? R(100)
             : cmp(x, mn) == 0 ? R(0)
                               : R(100) * (x - mn) / (mx - mn);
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

Real simple_return(int64_t x, int64_t q) {
  return q == 0 ? R(0) : (Ri(x) - Ri(q)) / Ri(q);
}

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
                     std::to_string(k.params[0]) + " scale " + std::to_string(scale) + " base " +
                     std::to_string(base));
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
                ASSERT_LE(std::fabs(g - w), want.slack)
                    << "output " << o << " bar " << b << " got " << g << " want " << w;
              } else {
                ASSERT_LE(ulp_distance(g, w), 1u)
                    << "output " << o << " bar " << b << " got " << g << " want " << w;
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
      for (size_t j = i + 1 - kc; j <= i; ++j)
        hh = std::max(hh, b.h[j]), ll = std::min(ll, b.l[j]), s += Q(b.c[j]);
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
      mpq_class mb = sb / mpq_class(int64_t(bb)), gap = sk / mpq_class(int64_t(kc)) - mb,
                atr = tr / mpq_class(int64_t(kc));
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
    for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{100000000}, int64_t{1} << 31,
                          (int64_t{1} << 31) + 1, int64_t{1} << 52}) {
      for (const Case& k : exact) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.params[0]) + " scale " +
                     std::to_string(scale) + " base " + std::to_string(base));
        int32_t rc = 0, lb = -1;
        auto got = call_panel(k.name, p, scale, k.params, 1, &rc);
        ASSERT_EQ(rc, 0) << tn_last_error();
        ASSERT_EQ(tn_ta_lookback(tn_ta_find(k.name), k.params.data(), int32_t(k.params.size()), &lb), 0);
        for (int64_t s = 0; s < p.nsym; ++s) {
          Want want = k.model(symbol_bars(p, s), scale, k.params);
          for (size_t o = 0; o < got.size(); ++o) {
            for (int64_t b = lb; b < p.nbar; ++b) {
              ASSERT_EQ(bits_of(got[o][s * p.nbar + b]), bits_of(want.out[o][b]))
                  << "output " << o << " bar " << b << " got " << got[o][s * p.nbar + b] << " want "
                  << want.out[o][b];
            }
          }
        }
      }
    }
  }
}

Bars flat_bars(std::vector<int64_t> c) {
  Bars b;
  b.c = b.h = b.l = b.o = c;
  b.v.assign(c.size(), 5);
  return b;
}

std::vector<std::vector<double>> run(const char* name, const Bars& b, const Params& p, int64_t scale = 1) {
  int32_t rc = 0;
  auto got = call_bars(name, b, scale, p, &rc);
  EXPECT_EQ(rc, 0) << name << ": " << tn_last_error();
  return got;
}
double last(const char* name, const Bars& b, const Params& p, int out = 0, int64_t scale = 1) {
  return run(name, b, p, scale)[out].back();
}

std::vector<int64_t> ramp(int64_t from, int64_t step, size_t n) {
  std::vector<int64_t> v;
  for (size_t i = 0; i < n; ++i) v.push_back(from + step * int64_t(i));
  return v;
}

TEST(TaFeaturesEdges, WorkedValuesOfTheOscillators) {
  std::vector<int64_t> same(160, 40), up = ramp(100, 3, 160), down = ramp(900, -5, 160);
  // COPPOCK over a zero base takes the rate of change as 0: a series of zeros gives 0.
  EXPECT_EQ(last("COPPOCK", flat_bars(std::vector<int64_t>(30, 0)), {}), 0.0);
  // CRSI on a constant series: both RSIs and the rank are 0.
  EXPECT_EQ(last("CRSI", flat_bars(same), {}), 0.0);
  // CRSI with rising closes: both RSIs 100, and each return is below every earlier one (x/p shrinks), so the
  // rank is 0: (100 + 100 + 0) / 3.
  EXPECT_EQ(last("CRSI", flat_bars(up), {3, 2, 5}), 200.0 / 3.0);
  // CTI: a straight rising line is 1, a falling one −1, a flat window 0; the anchor does not matter.
  EXPECT_EQ(last("CTI", flat_bars(up), {}), 1.0);
  EXPECT_EQ(last("CTI", flat_bars(down), {7}), -1.0);
  EXPECT_EQ(last("CTI", flat_bars(same), {}), 0.0);
  {
    Bars a = symbol_bars(make_panel(1, 60, 0xc71), 0), b = a;
    for (auto& x : b.c) x += 123456;
    EXPECT_EQ(bits_of(last("CTI", a, {})), bits_of(last("CTI", b, {})));
  }
  // ERI with scale 1: its first values use the plain mean of the first timeperiod closes.
  {
    Bars e = flat_bars({1, 2, 3});
    e.h = {4, 5, 9};
    e.l = {0, 1, -1};
    auto out = run("ERI", e, {3});
    EXPECT_EQ(out[0][2], 7.0);
    EXPECT_EQ(out[1][2], -3.0);
  }
  // FISHER: trigger 0 at the first value; with the price at the top of its range the smoothed value is held
  // at exactly 0.999 and fisher approaches ln 1999, halving its distance every bar.
  {
    auto f = run("FISHER", flat_bars(up), {10});
    EXPECT_EQ(f[1][9], 0.0);
    double target = std::log(1999.0);
    for (size_t i = 120; i < 125; ++i) {
      double a = target - f[0][i], b = target - f[0][i + 1];
      if (a < 1e-12) break;
      EXPECT_NEAR(b, a / 2, 1e-12) << i;
    }
    EXPECT_NEAR(f[0].back(), target, 1e-12);
  }
  // FOSC: a straight line and a constant give 0, so does a zero x0; with timeperiod 2 the forecast is
  // 2·x[i−1] − x[i−2].
  EXPECT_EQ(last("FOSC", flat_bars(up), {}), 0.0);
  EXPECT_EQ(last("FOSC", flat_bars(same), {}), 0.0);
  EXPECT_EQ(last("FOSC", flat_bars({5, 7, 2, 8, 0}), {3}), 0.0);
  EXPECT_EQ(last("FOSC", flat_bars({10, 13, 20}), {2}), 100.0 * (20 - 16) / 20);
  // KDJ over one price: 0, 0, 0 once ready; PSO over a flat window feeds 0 and gives 0.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(last("KDJ", flat_bars(same), {}, k), 0.0) << k;
  EXPECT_EQ(last("PSO", flat_bars(same), {}), 0.0);
  // KST and KSTEXT with both MA types 0 and the same periods agree.
  {
    Bars b = symbol_bars(make_panel(1, 150, 0x4557), 0);
    auto a = run("KST", b, {}), c = run("KSTEXT", b, {});
    for (int k = 0; k < 2; ++k) EXPECT_EQ(std::memcmp(a[k].data(), c[k].data(), a[k].size() * 8), 0) << k;
  }
  // SMI over a constant series is 0 and 0; TSI 0 there and 100 on a rising series; WAVETREND 0 and 0.
  EXPECT_EQ(last("SMI", flat_bars(same), {}), 0.0);
  EXPECT_EQ(last("SMI", flat_bars(same), {}, 1), 0.0);
  EXPECT_EQ(last("TSI", flat_bars(same), {}), 0.0);
  EXPECT_EQ(last("TSI", flat_bars(up), {}), 100.0);
  EXPECT_EQ(last("WAVETREND", flat_bars(same), {}), 0.0);
  EXPECT_EQ(last("WAVETREND", flat_bars(same), {}, 1), 0.0);
  // STC swaps a fast period above the slow one.
  {
    Bars b = symbol_bars(make_panel(1, 160, 0x57c), 0);
    auto a = run("STC", b, {50, 23, 10}), c = run("STC", b, {23, 50, 10});
    EXPECT_EQ(std::memcmp(a[0].data(), c[0].data(), a[0].size() * 8), 0);
  }
}

TEST(TaFeaturesEdges, WorkedValuesOfTheBandsAndRegressions) {
  std::vector<int64_t> same(80, 40), up = ramp(100, 3, 80), down = ramp(900, -5, 80);
  // BBW of a constant positive series is 0 and PERCENTB 0.5; nbdevup = −nbdevdn gives a width of 0.
  EXPECT_EQ(last("BBW", flat_bars(same), {}), 0.0);
  EXPECT_EQ(last("PERCENTB", flat_bars(same), {}), 0.5);
  EXPECT_EQ(last("BBW", flat_bars(up), {20, 2, -2, 0}), 0.0);
  // BBW with nbdev 2 and 2 is 400·σ/middle: 1, 3 has σ 1 and mean 2.
  EXPECT_EQ(last("BBW", flat_bars({1, 3}), {2, 2, 2, 0}), 200.0);
  // PERCENTB on the SMA band: exactly 0 on the lower band, 0.5 at the mean, above 1 beyond the upper band.
  EXPECT_EQ(last("PERCENTB", flat_bars({10, 4}), {2, 1, 1, 0}), 0.0);
  EXPECT_EQ(last("PERCENTB", flat_bars({1, 5, 3}), {3, 2, 2, 0}), 0.5);
  EXPECT_GT(last("PERCENTB", flat_bars({1, 2, 1, 2, 9}), {5, 1, 1, 0}), 1.0);
  // CVI of an unchanged range is 0; MASSI over bars of constant range is slowperiod.
  Bars ranged = flat_bars(same);
  for (auto& h : ranged.h) h += 6;
  EXPECT_EQ(last("CVI", ranged, {}), 0.0);
  EXPECT_EQ(last("MASSI", ranged, {}), 25.0);
  // RVI: 100 rising, 0 falling, 50 never changing; RVIR is the mean of the highs' and lows' RVI.
  EXPECT_EQ(last("RVI", flat_bars(up), {}), 100.0);
  EXPECT_EQ(last("RVI", flat_bars(down), {}), 0.0);
  EXPECT_EQ(last("RVI", flat_bars(same), {}), 50.0);
  {
    Bars mixed = flat_bars(same);
    mixed.h = up, mixed.l = down;
    EXPECT_EQ(last("RVIR", mixed, {}), 50.0);
  }
  // Regressions with x1 = x0: beta exactly 1, alpha 0, R² 1; with x1 constant: 0, the mean return, 0.
  Bars b = symbol_bars(make_panel(1, 90, 0x4e6), 0);
  b.x1 = b.c;
  EXPECT_EQ(last("REGBETA", b, {}), 1.0);
  EXPECT_EQ(last("REGALPHA", b, {}), 0.0);
  EXPECT_EQ(last("REGR2", b, {}), 1.0);
  b.x1.assign(b.size(), 77);
  EXPECT_EQ(last("REGBETA", b, {}), 0.0);
  EXPECT_EQ(last("REGR2", b, {}), 0.0);
  Real mean = R(0);
  for (size_t j = b.size() - 60; j < b.size(); ++j) mean = mean + simple_return(b.c[j], b.c[j - 1]);
  EXPECT_LE(ulp_distance(last("REGALPHA", b, {}), d(mean / R(60))), 1u);
  // A previous price of 0 gives a zero return: x0 and x1 both 0 then 5 make every return 0.
  Bars z = flat_bars({0, 5, 5, 5});
  z.x1 = {0, 5, 5, 5};
  EXPECT_EQ(last("REGBETA", z, {2}), 0.0);
  // HURST on a constant series and on a straight line is 0; its first value comes at timeperiod − 1.
  EXPECT_EQ(last("HURST", flat_bars(std::vector<int64_t>(120, 9)), {}), 0.0);
  EXPECT_EQ(last("HURST", flat_bars(ramp(5, 2, 120)), {}), 0.0);
  {
    // A power law: on x_j = j² the k-lag differences are k·(2j − k), so their population deviation is
    // 2k·√((m² − 1)/12) over the m = n − k differences, about k¹ times a factor that drifts slowly with k.
    // The slope of the closed form, in long double, is what the estimator must give; it sits near 1.
    const int n = 1000, lags = 20;
    std::vector<int64_t> sq(n);
    for (int j = 0; j < n; ++j) sq[j] = int64_t(j) * j;
    long double mean = 0, sxx = 0, sxy = 0;
    for (int k = 2; k <= lags; ++k) mean += std::log((long double)k);
    mean /= lags - 1;
    for (int k = 2; k <= lags; ++k) {
      long double m = n - k, lk = std::log((long double)k) - mean;
      long double y = std::log(2.0L * k) + 0.5L * std::log((m * m - 1) / 12);
      sxx += lk * lk, sxy += lk * y;
    }
    double want = double(sxy / sxx), got = last("HURST", flat_bars(sq), {n, lags});
    EXPECT_NEAR(got, want, 1e-14);
    EXPECT_NEAR(got, 1.0, 0.02);
  }
  auto h = run("HURST", symbol_bars(make_panel(1, 100, 0x4a7), 0), {100, 20});
  EXPECT_TRUE(std::isnan(h[0][98]));
  EXPECT_FALSE(std::isnan(h[0][99]));
}

TEST(TaFeaturesEdges, SqueezeLevels) {
  // bbperiod = kcperiod: the channel and the band share their middle, so only nbdev·σ against f·ATR counts.
  // A close alternating ±1 around 100 with a range of 12 gives σ = 1 and ATR = 12.
  Bars b;
  for (int i = 0; i < 60; ++i) {
    int64_t c = i % 2 ? 101 : 99;
    b.c.push_back(c), b.o.push_back(c), b.h.push_back(c + 6), b.l.push_back(c - 6), b.v.push_back(1);
  }
  EXPECT_EQ(last("SQZMOM", b, {20, 2, 20, 2, 1.5, 1}, 1), 3.0);
  // nbdev 13: 13 > 2·ATR/σ = 24 is false, 13 > 12 → beyond the narrow channel, within the normal one (18).
  EXPECT_EQ(last("SQZMOM", b, {20, 13, 20, 2, 1.5, 1}, 1), 2.0);
  EXPECT_EQ(last("SQZMOM", b, {20, 23, 20, 2, 1.5, 1}, 1), 1.0);
  EXPECT_EQ(last("SQZMOM", b, {20, 25, 20, 2, 1.5, 1}, 1), -1.0);
  // Exactly on the wide channel is neither inside nor outside.
  EXPECT_EQ(last("SQZMOM", b, {20, 24, 20, 2, 1.5, 1}, 1), 0.0);
  // nbdev 0 is inside the narrow channel; all prices equal give level 0 and momentum 0.
  EXPECT_EQ(last("SQZMOM", b, {20, 0, 20, 2, 1.5, 1}, 1), 3.0);
  Bars flat = flat_bars(std::vector<int64_t>(60, 50));
  EXPECT_EQ(last("SQZMOM", flat, {}, 1), 0.0);
  EXPECT_EQ(last("SQZMOM", flat, {}, 0), 0.0);
  // bbperiod 50, kcperiod 20: the state has a momentum from bar 38, the call shows both outputs from bar 49.
  {
    int32_t id = tn_ta_find("SQZMOM"), lb = 0;
    const double p[] = {50, 2, 20, 2, 1.5, 1};
    ASSERT_EQ(tn_ta_lookback(id, p, 6, &lb), 0);
    EXPECT_EQ(lb, 49);
    const TaFunctionDef* def = ta_entry(ta_catalogue(), id);
    TaParams parsed;
    ASSERT_EQ(ta_parse_params(def, p, 6, &parsed), 0);
    void* st = def->slots.create(&parsed, 1);
    Bars walk = symbol_bars(make_panel(1, 40, 0x5a2), 0);
    double out[4];
    for (size_t i = 0; i < walk.size(); ++i) {
      TaRow row{};
      row.open = walk.o[i], row.high = walk.h[i], row.low = walk.l[i], row.close = walk.c[i];
      def->slots.update(st, &row, out);
      EXPECT_EQ(std::isnan(out[0]), i < 38) << i;
      EXPECT_TRUE(std::isnan(out[1]));
    }
    def->slots.free(st);
  }
}

TEST(TaFeaturesEdges, ParameterChecksAndMissingColumns) {
  struct Refusal {
    const char* name;
    std::vector<double> params;
    const char* message;  // nullptr: accepted
  };
  const Refusal table[] = {
      {"HURST", {100, 99}, "HURST: maxlag must be below timeperiod - 1"},
      {"HURST", {100, 98}, nullptr},
      {"HURST", {8, 7}, "HURST: maxlag must be below timeperiod - 1"},
      {"HURST", {8, 6}, nullptr},
      {"SQZMOM",
       {20, 2, 20, 2, 1.5, 1.2345678},
       "SQZMOM: nbdev and factors need at most 6 significant digits"},
      {"SQZMOM", {20, 2, 20, 2, 1.5, 1.23456}, nullptr},
      {"SQZMOM",
       {20, 0.0000015, 20, 2, 1.5, 1},
       "SQZMOM: nbdev and factors need at most 6 significant digits"},
      {"SQZMOM", {20, 2, 20, 1048577, 1.5, 1}, "SQZMOM: nbdev and factors need at most 6 significant digits"},
  };
  for (const Refusal& r : table) {
    int32_t lb = 0;
    int32_t rc = tn_ta_lookback(tn_ta_find(r.name), r.params.data(), int32_t(r.params.size()), &lb);
    if (r.message == nullptr) {
      EXPECT_EQ(rc, 0) << r.name << " " << tn_last_error();
    } else {
      EXPECT_EQ(rc, -2) << r.name;
      EXPECT_STREQ(tn_last_error(), r.message);
    }
  }
  // The regressions need x1: the panel's columns without it.
  TaPanel panel = make_panel(1, 80, 0x1e6);
  for (const char* name : {"REGBETA", "REGALPHA", "REGR2"}) {
    TaInputColumns in = panel.columns();
    in.x1 = nullptr;
    std::vector<double> out(80);
    double* o[] = {out.data()};
    IndShape shape{1, 80, 1, 1};
    EXPECT_EQ(tn_ta_call(tn_ta_find(name), &shape, &in, nullptr, 0, o), -2);
    EXPECT_EQ(std::string(tn_last_error()), std::string(name) + ": needs x1 (or its default column)");
  }
}

// Ticks alternating ±(2^46 − 1) every three bars, volumes 2^46 − 1.
TaPanel extreme_panel(int64_t nsym, int64_t nbar) {
  const int64_t big = (int64_t{1} << 46) - 1;
  TaPanel p = make_panel(nsym, nbar, 0xe7);
  for (size_t i = 0; i < p.close.size(); ++i) {
    bool up = (i / 3) % 2 == 0;
    p.high[i] = big;
    p.low[i] = -big;
    p.open[i] = up ? -big : big;
    p.close[i] = up ? big - int64_t(i % 7) : -big + int64_t(i % 5);
    p.x1[i] = i % 5 == 0 ? 0 : -p.close[i];
    p.volume[i] = big;
  }
  return p;
}

const char* const kFeatures[] = {"COPPOCK", "CRSI",      "CTI",      "DOSC",  "ERI",   "FISHER",   "FOSC",
                                 "KDJ",     "KST",       "KSTEXT",   "PSO",   "SMI",   "SQZMOM",   "STC",
                                 "TSI",     "WAVETREND", "BBW",      "CVI",   "MASSI", "PERCENTB", "RVI",
                                 "RVIR",    "REGBETA",   "REGALPHA", "REGR2", "HURST"};

// Every entry at its defaults and with every integer parameter at its largest value over the extreme panel
// at scale 2^52: a status of 0 and no undefined behaviour (the sanitizer build runs it too).
TEST(TaFeaturesExtremes, ExtremePanelStaysDefined) {
  TaPanel p = extreme_panel(2, 300);
  for (const char* name : kFeatures) {
    const TaFunctionDef* def = ta_entry(ta_catalogue(), tn_ta_find(name));
    Params longest;
    for (int32_t i = 0; i < def->nparams; ++i) {
      const TaParamDef& d = def->params[i];
      longest.push_back(d.kind == 0 ? std::min(d.max, 100000.0) : d.def);
    }
    if (std::string(name) == "HURST") longest = {100000, 4096};
    for (const Params& params : {Params{}, longest, Params(size_t(def->nparams), 0.0)}) {
      bool minimal = !params.empty() && params[0] == 0.0;
      Params use = params;
      for (int32_t i = 0; minimal && i < def->nparams; ++i) {
        use[i] = def->params[i].kind == 0 ? def->params[i].min : def->params[i].def;
      }
      SCOPED_TRACE(std::string(name) + " set " + std::to_string(use.size()));
      for (int64_t scale : {int64_t{1}, int64_t{1} << 52}) {
        int32_t rc = 0;
        call_panel(name, p, scale, use, 0, &rc);
        EXPECT_EQ(rc, 0) << tn_last_error();
      }
    }
  }
}

// Windows of 100,000 extreme ticks, where n·Σy² and the per-lag m·Σd² pass 2^127 and CTI and HURST carry
// their variances in 256 bits: the last bars against MPFR.
TEST(TaFeaturesExtremes, LongExtremeWindowsMatchTheModel) {
  const int64_t n = 100000, nbar = n + 3;
  TaPanel p = extreme_panel(1, nbar);
  Bars b = symbol_bars(p, 0);
  int32_t rc = 0;
  auto cti = call_panel("CTI", p, 1, {double(n)}, 1, &rc);
  ASSERT_EQ(rc, 0);
  auto hurst = call_panel("HURST", p, 1, {double(n), 3}, 1, &rc);
  ASSERT_EQ(rc, 0);
  for (int64_t i = nbar - 2; i < nbar; ++i) {
    Real sy = R(0), syy = R(0), sty = R(0), N = R(double(n));
    for (int64_t t = 0; t < n; ++t) {
      Real y = Ri(b.c[i + 1 - n + t]);
      sy = sy + y, syy = syy + y * y, sty = sty + R(double(t)) * y;
    }
    Real st = R(double(n) * double(n - 1) / 2),
         stt = R(double(n) * double(n - 1)) * R(double(2 * n - 1)) / R(6);
    Real want = (N * sty - st * sy) / sqrtr((N * syy - sy * sy) * (N * stt - st * st));
    EXPECT_LE(ulp_distance(cti[0][i], d(want)), 1u) << i << " got " << cti[0][i] << " want " << d(want);
    // HURST over lags 2 and 3: the slope between the two points (ln k, ln σ_k).
    Real y[2];
    for (int k = 2; k <= 3; ++k) {
      Real s = R(0), q = R(0), m = R(double(n - k));
      for (int64_t j = i + 1 - n + k; j <= i; ++j) {
        Real dd = Ri(b.c[j] - b.c[j - k]);
        s = s + dd, q = q + dd * dd;
      }
      y[k - 2] = R(0.5) * lnr((m * q - s * s) / (m * m));
    }
    Real slope = (y[1] - y[0]) / (lnr(R(3)) - lnr(R(2)));
    EXPECT_LE(std::fabs(hurst[0][i] - d(slope)), 1e-24)
        << i << " got " << hurst[0][i] << " want " << d(slope);
  }
}

// A state driven directly through create and update writes NaN itself until its lookback and a value at it
// (SQZMOM's momentum comes earlier and is tested with the squeeze levels).
TEST(TaFeaturesEdges, StatesWarmUpExactlyToTheLookback) {
  TaPanel panel = make_panel(1, 400, 0x3a7);
  for (const char* name : kFeatures) {
    if (std::string(name) == "SQZMOM") continue;
    const TaFunctionDef* def = ta_entry(ta_catalogue(), tn_ta_find(name));
    Params low;
    for (int32_t i = 0; i < def->nparams; ++i) {
      low.push_back(def->params[i].kind == 0 ? def->params[i].min : def->params[i].def);
    }
    if (std::string(name) == "HURST") low = {8, 3};
    for (const Params& params : {Params{}, low}) {
      SCOPED_TRACE(std::string(name) + " set " + std::to_string(params.size()));
      TaParams p;
      ASSERT_EQ(ta_parse_params(def, params.data(), int32_t(params.size()), &p), 0);
      int32_t lb = def->slots.lookback(&p);
      ASSERT_LT(lb, panel.nbar);
      TaInputColumns in = panel.columns();
      TaBoundColumns bound{};
      ASSERT_EQ(ta_bind_inputs(def, &in, &bound), 0);
      TaSeries cols{};
      cols.open = bound.open, cols.high = bound.high, cols.low = bound.low, cols.close = bound.close;
      cols.volume = bound.volume, cols.x0 = bound.x0, cols.x1 = bound.x1;
      void* st = def->slots.create(&p, 100);
      ASSERT_NE(st, nullptr);
      TaRow row;
      double out[4];
      for (int64_t b = 0; b <= lb; ++b) {
        ta_fill_row(&cols, b, &row);
        def->slots.update(st, &row, out);
        for (int32_t k = 0; k < def->noutputs; ++k)
          EXPECT_EQ(std::isnan(out[k]), b < lb) << "output " << k << " bar " << b;
      }
      def->slots.free(st);
    }
  }
}

}  // namespace
