// The split rule's layout and weights and the test that keeps the single rule (see heston_rule.h).
#include "calib/heston_rule.h"

#include <cmath>
#include <mutex>

#include "calib/boundary.h"
#include "calib/heston.h"
#include "calib/portable_bridge.h"
#include "complex/trig.h"

namespace tn::calib {

using models::max_ignore_nan;
using models::min_ignore_nan;
using models::portable_atan2;
using models::portable_exp;
using models::portable_log;
using models::portable_sincos;

HxRange hx_range(const double* p, double T, double atm_vol) noexcept {
  const double v0 = p[0], kappa = p[1], theta = p[2], xi = p[3], rho = p[4];
  const double s = std::sqrt(max_ignore_nan(1.0 - rho * rho, 1e-4)) * (v0 + T * (kappa * theta)) / xi;
  const double Us = kTruncC / max_ignore_nan(s, 1e-9);
  const double Fk = kappa * T;
  const double E = portable_exp(-Fk);
  const double A = std::fabs(Fk) > 1e-6 ? (1.0 - E) / Fk : 1.0 - Fk * 0.5;
  const double wbar = T * (theta + (v0 - theta) * A);
  double w = wbar;
  if (atm_vol > 0.0) w = min_ignore_nan(wbar, (atm_vol * atm_vol) * T);
  const double Ug = std::sqrt(kTruncGauss / max_ignore_nan(w, 1e-12));
  return {min_ignore_nan(max_ignore_nan(Us, Ug), kTruncCap), Us, Ug};
}

bool hx_single_rule(const double* p, double T, double atm_vol, int32_t nodes, double xmax) noexcept {
  if (!(atm_vol > 0.0)) return false;
  const HxRange r = hx_range(p, T, atm_vol);
  // Where the exponential tail sets U, phi itself turns at |rho|(v0 + kappa theta T)/xi per unit of u.
  const double turn = r.Us > r.Ug ? std::fabs(p[4]) * (p[0] + T * (p[1] * p[2])) / p[3] : 0.0;
  const double n2 = 2.0 * static_cast<double>(nodes);
  const double omega = ((xmax + turn) * r.U) * 0.5;
  return r.U <= n2 && n2 >= omega + 40.0;
}

void hx_split_layout(double U, int32_t nodes, HxSplit& s) noexcept {
  s.head = (nodes + 2) / 4 < kHeadMaxNodes ? (nodes + 2) / 4 : kHeadMaxNodes;
  s.head_end = min_ignore_nan(kHeadEnd, U * 0.5);
  s.theta_end = portable_atan2(s.head_end * 2.0, 1.0);
  const int32_t tail = nodes - s.head;
  s.panels = (tail + kPanelNodes / 2) / kPanelNodes > 1 ? (tail + kPanelNodes / 2) / kPanelNodes : 1;
  const double ratio = portable_exp(portable_log(U / s.head_end) / static_cast<double>(s.panels));
  double lo = s.head_end;
  int32_t left = tail, first = s.head;
  for (int32_t k = 0; k < s.panels; ++k) {
    const double hi = k + 1 == s.panels ? U : lo * ratio;
    const int32_t m = left / (s.panels - k);
    s.panel[k] = HxPanel{(lo + hi) * 0.5, (hi - lo) * 0.5, m, first};
    left -= m;
    first += m;
    lo = hi;
  }
}

namespace {

// The small Gauss-Legendre rules, and per panel size m the K-point projection (K = m + kLorentzTerms) that
// turns a panel's Lorentzian into its b table: A[q][j] = omega_q·l_j(tau_q), B[q][k] = (k + 1/2)·P_k(tau_q).
struct SmallRules {
  double t[kSmallRuleMax + 1][kSmallRuleMax], w[kSmallRuleMax + 1][kSmallRuleMax];
  double A[kPanelMaxNodes + 1][kMomentMax * kPanelMaxNodes];
  double B[kPanelMaxNodes + 1][kMomentMax * kMomentMax];
};

SmallRules g_rules;
std::once_flag g_rules_once;

void small_rules_init() noexcept {
  for (int32_t n = 1; n <= kSmallRuleMax; ++n) {
    double half[kSmallRuleMax + 2];
    hx_gauss_legendre(n, half);
    const int32_t M = (n + 1) / 2;
    double* t = g_rules.t[n];
    double* w = g_rules.w[n];
    for (int32_t k = 0; k < M; ++k) {
      t[k] = -half[k];
      w[k] = half[M + k];
      t[n - 1 - k] = half[k];
      w[n - 1 - k] = half[M + k];
    }
    if (n % 2 == 1) t[M - 1] = 0.0;  // the middle root is 0
  }
  for (int32_t m = 1; m <= kPanelMaxNodes; ++m) {
    const int32_t K = m + kLorentzTerms;
    const double* tn = g_rules.t[m];
    for (int32_t q = 0; q < K; ++q) {
      const double tq = g_rules.t[K][q];
      double P[kMomentMax];
      P[0] = 1.0;
      if (K > 1) P[1] = tq;
      for (int32_t k = 2; k < K; ++k)
        P[k] = ((static_cast<double>(2 * k - 1) * tq) * P[k - 1] - static_cast<double>(k - 1) * P[k - 2]) /
               static_cast<double>(k);
      for (int32_t k = 0; k < K; ++k) g_rules.B[m][q * K + k] = (static_cast<double>(k) + 0.5) * P[k];
      for (int32_t j = 0; j < m; ++j) {
        double l = 1.0;
        for (int32_t i = 0; i < m; ++i)
          if (i != j) l = l * ((tq - tn[i]) / (tn[j] - tn[i]));
        g_rules.A[m][q * m + j] = g_rules.w[K][q] * l;
      }
    }
  }
}

const SmallRules& small_rules() noexcept {
  std::call_once(g_rules_once, small_rules_init);
  return g_rules;
}

}  // namespace

HxRule hx_small_rule(int32_t n) noexcept {
  const SmallRules& r = small_rules();
  return {r.t[n], r.w[n]};
}

void hx_split_nodes(const HxSplit& s, double* u, double* w) noexcept {
  const HxRule head = hx_small_rule(s.head);
  const double half = s.theta_end * 0.5;
  for (int32_t j = 0; j < s.head; ++j) {
    const models::SinCos cs = portable_sincos(half * (1.0 + head.t[j]));
    u[j] = 0.5 * (cs.s / cs.c);
    // du/(u² + 1/4) = 2 dtheta: the Lorentzian becomes the constant 2.
    w[j] = s.theta_end * head.w[j];
  }
  for (int32_t k = 0; k < s.panels; ++k) {
    const HxPanel& pn = s.panel[k];
    const HxRule r = hx_small_rule(pn.m);
    for (int32_t j = 0; j < pn.m; ++j) {
      u[pn.first + j] = pn.c + pn.h * r.t[j];
      w[pn.first + j] = pn.h * r.w[j];
    }
  }
}

void hx_panel_tables(const HxPanel& pn, double lam_re, double lam_im, HxPanelTables& out) noexcept {
  const SmallRules& rules = small_rules();
  const int32_t m = pn.m, K = pn.m + kLorentzTerms;
  out.m = m;
  out.K = K;
  out.c = pn.c;
  out.h = pn.h;
  out.lr = lam_re;
  out.li = lam_im;
  out.ep = portable_exp(-(lam_re * pn.h));
  out.em = portable_exp(lam_re * pn.h);
  for (int32_t j = 0; j < m; ++j) {
    out.t[j] = rules.t[m][j];
    const double e = portable_exp((lam_re * pn.h) * out.t[j]);
    const models::SinCos cs = portable_sincos((lam_im * pn.h) * out.t[j]);
    out.e_re[j] = e * cs.c;
    out.e_im[j] = e * cs.s;
  }
  // b[k][j] = (k + 1/2) · integral of P_k · l_j · L by the K-point rule: exact for the polynomial part, and
  // the Lorentzian's Legendre coefficients have fallen below the fit's accuracy by the K-th. Both rules are
  // symmetric (l_j(-t) = l_{m-1-j}(t), P_k(-t) = (-1)^k P_k(t)), so the points are taken in mirror pairs.
  const double* A = rules.A[m];
  const double* B = rules.B[m];
  const double* tau = rules.t[K];
  for (int32_t i = 0; i < m * K; ++i) out.b[i] = 0.0;
  for (int32_t q = 0; q < K / 2; ++q) {
    const double up = pn.c + pn.h * tau[K - 1 - q], um = pn.c + pn.h * tau[q];
    const double Lp = 1.0 / (up * up + 0.25), Lm = 1.0 / (um * um + 0.25);
    double even[kPanelMaxNodes], odd[kPanelMaxNodes];
    for (int32_t j = 0; j < m; ++j) {
      const double a = A[q * m + j] * Lm, b = A[q * m + (m - 1 - j)] * Lp;
      even[j] = a + b;
      odd[j] = a - b;
    }
    for (int32_t k = 0; k < K; ++k) {
      const double f = B[q * K + k];
      const double* v = k % 2 == 0 ? even : odd;
      double* row = out.b + k * m;
      for (int32_t j = 0; j < m; ++j) row[j] = row[j] + v[j] * f;
    }
  }
  if (K % 2 == 1) {  // the middle point t = 0, where every odd P_k vanishes
    const int32_t q = K / 2;
    const double L = 1.0 / (pn.c * pn.c + 0.25);
    for (int32_t k = 0; k < K; k += 2) {
      const double f = B[q * K + k];
      double* row = out.b + k * m;
      for (int32_t j = 0; j < m; ++j) row[j] = row[j] + (A[q * m + j] * L) * f;
    }
  }
}

void hx_panel_weights(const HxPanelTables& t, double x, double* w_re, double* w_im, int64_t stride) noexcept {
  const int32_t m = t.m, K = t.K;
  double mr[kMomentMax], mi[kMomentMax];
  hx_legendre_exp_moments(-(t.lr * t.h), (x - t.li) * t.h, t.ep, t.em, K, mr, mi);
  double sr[kPanelMaxNodes], si[kPanelMaxNodes];
  for (int32_t j = 0; j < m; ++j) {
    sr[j] = 0.0;
    si[j] = 0.0;
  }
  for (int32_t k = 0; k < K; ++k) {
    const double* row = t.b + k * m;
    const double ar = mr[k], ai = mi[k];
    for (int32_t j = 0; j < m; ++j) {
      sr[j] = sr[j] + row[j] * ar;
      si[j] = si[j] + row[j] * ai;
    }
  }
  const models::SinCos ecx = portable_sincos(x * t.c);
  for (int32_t j = 0; j < m; ++j) {
    const double ar = ecx.c * t.e_re[j] - ecx.s * t.e_im[j];
    const double ai = ecx.c * t.e_im[j] + ecx.s * t.e_re[j];
    w_re[j * stride] = t.h * (ar * sr[j] - ai * si[j]);
    w_im[j * stride] = t.h * (ar * si[j] + ai * sr[j]);
  }
}

namespace {

// One power series 2 z^k sum_j (z²/2)^j / (j! (2k + 2j + 1)!!) of mu_k, summed a term at a time.
struct MomentSeries {
  int32_t k;
  double tr, ti, sr, si;
  bool on = true;
  // Adds term j; the divisor is a reciprocal, off the chain that carries the term.
  void add(int32_t j, double hr, double hi) noexcept {
    if (!on) return;
    const double r = 1.0 / (static_cast<double>(j) * static_cast<double>(2 * k + 2 * j + 1));
    const double nr = (tr * hr - ti * hi) * r;
    ti = (tr * hi + ti * hr) * r;
    tr = nr;
    sr = sr + tr;
    si = si + ti;
    on = tr * tr + ti * ti > 1e-36 * (sr * sr + si * si);
  }
};

// mu_k(z) and mu_{k+1}(z) by their power series, for |z| <= 2, in one pass: the two sums are independent
// chains, so the pass costs little more than one of them.
void moment_series_pair(double zr, double zi, int32_t k, double* mr, double* mi) noexcept {
  const double hr = (zr * zr - zi * zi) * 0.5, hi = (zr * zi + zi * zr) * 0.5;
  double pr = 1.0, pi = 0.0, df = 1.0;
  for (int32_t i = 1; i <= k; ++i) {
    const double nr = pr * zr - pi * zi;
    pi = pr * zi + pi * zr;
    pr = nr;
    df = df * static_cast<double>(2 * i + 1);
  }
  const double d0 = 1.0 / df, d1 = 1.0 / (df * static_cast<double>(2 * k + 3));
  const double ar = pr * d0, ai = pi * d0;                                    // the first term of mu_k
  const double br = (pr * zr - pi * zi) * d1, bi = (pr * zi + pi * zr) * d1;  // of mu_{k+1}
  MomentSeries a{k, ar, ai, ar, ai}, b{k + 1, br, bi, br, bi};
  for (int32_t j = 1; j <= 40 && (a.on || b.on); ++j) {
    a.add(j, hr, hi);
    b.add(j, hr, hi);
  }
  mr[0] = 2.0 * a.sr;
  mi[0] = 2.0 * a.si;
  mr[1] = 2.0 * b.sr;
  mi[1] = 2.0 * b.si;
}

}  // namespace

void hx_legendre_exp_moments(double zr, double zi, int32_t K, double* mr, double* mi) noexcept {
  hx_legendre_exp_moments(zr, zi, portable_exp(zr), portable_exp(-zr), K, mr, mi);
}

void hx_legendre_exp_moments(double zr, double zi, double ep, double em, int32_t K, double* mr,
                             double* mi) noexcept {
  const double a2 = zr * zr + zi * zi;
  const double a = std::sqrt(a2);
  const double izr = zr / a2, izi = -zi / a2;  // 1/z
  if (!(a > 2.0)) {                            // a NaN z takes this bounded path and gives NaN moments
    if (a2 == 0.0) {
      for (int32_t k = 0; k < K; ++k) {
        mr[k] = k == 0 ? 2.0 : 0.0;
        mi[k] = 0.0;
      }
      return;
    }
    // The two highest by their series, the rest downward: the direction in which mu_k is the recurrence's
    // minimal solution.
    if (K < 2) {
      double r2[2], i2[2];
      moment_series_pair(zr, zi, 0, r2, i2);
      mr[0] = r2[0];
      mi[0] = i2[0];
      return;
    }
    moment_series_pair(zr, zi, K - 2, mr + K - 2, mi + K - 2);
    for (int32_t k = K - 2; k >= 1; --k) {
      const double f = static_cast<double>(2 * k + 1);
      const double ur = mr[k] * izr - mi[k] * izi, ui = mr[k] * izi + mi[k] * izr;
      mr[k - 1] = mr[k + 1] + f * ur;
      mi[k - 1] = mi[k + 1] + f * ui;
    }
    return;
  }
  const models::SinCos cs = portable_sincos(zi);
  const double dr = ep * cs.c - em * cs.c, di = ep * cs.s + em * cs.s;  // e^z - e^-z
  const double sr = ep * cs.c + em * cs.c, si = ep * cs.s - em * cs.s;  // e^z + e^-z
  mr[0] = dr * izr - di * izi;
  mi[0] = dr * izi + di * izr;
  if (K < 2) return;
  const double qr = sr - mr[0], qi = si - mi[0];
  mr[1] = qr * izr - qi * izi;
  mi[1] = qr * izi + qi * izr;
  if (a > static_cast<double>(K + 2)) {
    // Upward: stable while k stays below |z|.
    for (int32_t k = 1; k + 1 < K; ++k) {
      const double f = static_cast<double>(2 * k + 1);
      const double tr = mr[k] * izr - mi[k] * izi, ti = mr[k] * izi + mi[k] * izr;
      mr[k + 1] = mr[k - 1] - f * tr;
      mi[k + 1] = mi[k - 1] - f * ti;
    }
    return;
  }
  // Miller: downward from above both K and |z|, where the wanted solution is the minimal one, then scaled
  // to the exact mu_0 and mu_1 by least squares (one of the two may sit near a zero).
  constexpr int32_t kTop = 2 * kMomentMax + kMillerMargin + 4;
  const int32_t N = K + kMillerMargin + static_cast<int32_t>(a);
  double tr[kTop + 2], ti[kTop + 2];
  tr[N + 1] = 0.0;
  ti[N + 1] = 0.0;
  tr[N] = 1e-30;
  ti[N] = 0.0;
  for (int32_t k = N; k >= 1; --k) {
    const double f = static_cast<double>(2 * k + 1);
    const double ur = tr[k] * izr - ti[k] * izi, ui = tr[k] * izi + ti[k] * izr;
    tr[k - 1] = tr[k + 1] + f * ur;
    ti[k - 1] = ti[k + 1] + f * ui;
  }
  const double nn = (tr[0] * tr[0] + ti[0] * ti[0]) + (tr[1] * tr[1] + ti[1] * ti[1]);
  // s = (mu0 conj(t0) + mu1 conj(t1)) / (|t0|² + |t1|²)
  const double scr = ((mr[0] * tr[0] + mi[0] * ti[0]) + (mr[1] * tr[1] + mi[1] * ti[1])) / nn;
  const double sci = ((mi[0] * tr[0] - mr[0] * ti[0]) + (mi[1] * tr[1] - mr[1] * ti[1])) / nn;
  for (int32_t k = 2; k < K; ++k) {
    mr[k] = scr * tr[k] - sci * ti[k];
    mi[k] = scr * ti[k] + sci * tr[k];
  }
}

}  // namespace tn::calib
