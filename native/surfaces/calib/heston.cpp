// Heston pricing by Lewis' single integral in forward terms, the characteristic function in the
// branch-safe form g = (beta - d)/(beta + d) with e^(-dT), and five tangents carried through every complex
// step. No fused operations; only the library's own elementary functions, so the bits do not depend on the
// processor or the thread count.
//
// Truncation: the integrand falls like e^(-s·u) for large u but first like a Gaussian in the expected
// total variance. The range is the larger of the exponential bound 36/s and the Gaussian bound
// sqrt(72/w) (the Gaussian factor below e^-36), with w the smaller of the model's and the control
// variate's total variance; capped at 3000. The exponential bound alone cuts the integral too early when
// xi is small or the control variate's volatility is well below the model's.
//
// Nodes: each maturity takes its `nodes` evaluations by the split rule of heston_rule.h (a tan-mapped head
// over the Lorentzian peak, exponentially fitted product panels over the tail), or by one Gauss-Legendre
// rule over [0, U] against the caller's Black-76 control variate where that rule resolves the integrand.
// Either way a node's weight for an option sits in the cosine/sine table, so pricing is the same kernel.
#include "calib/heston.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "calib/boundary.h"
#include "calib/heston_rule.h"
#include "complex/hdual.h"
#include "frame.h"
#include "json_text.h"
#include "kernel_table.h"
#include "nan.h"
#include "recording.h"
#include "thread_pool.h"

namespace tn::calib {

static_assert((kHestonMaxNodes + kPanelNodes / 2) / kPanelNodes <= kMaxPanels);

using models::hdual;
using models::kHdLanes;
using models::max_ignore_nan;
using models::min_ignore_nan;
using models::portable_atan2;
using models::portable_exp;
using models::portable_log;
using models::portable_norm_cdf;
using models::portable_sincos;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kW = 4;  // lanes per vector step of the complex kernels

// count·size in bytes, or 0 on overflow (an allocation failure then).
void* alloc_array(int64_t count, std::size_t size) noexcept {
  if (count < 0) return nullptr;
  const uint64_t c = static_cast<uint64_t>(count == 0 ? 1 : count);
  if (c > (std::numeric_limits<std::size_t>::max() - 64) / size) return nullptr;
  return xaligned_alloc(64, static_cast<std::size_t>(c * size));
}

bool mul_ok(int64_t a, int64_t b, int64_t* out) noexcept {
  return !__builtin_mul_overflow(a, b, out);
}

// Characteristic function of ln(S_T/F) at u - i/2 with its five tangents, for 16 nodes.
void heston_cf(const double* u, const double* p, double T, double sigma, hdual& phi) noexcept {
  using namespace models;
  const double v0 = p[0], kappa = p[1], theta = p[2], xi = p[3], rho = p[4];
  alignas(64) hdual beta, q, d, bmd, g, E, t1, t2;
  std::memset(&beta, 0, sizeof beta);
  std::memset(&q, 0, sizeof q);
  for (int l = 0; l < kHdLanes; ++l) {
    beta.re[0][l] = kappa + xi * (rho * -0.5);
    beta.im[0][l] = u[l] * -(rho * xi);
    beta.re[2][l] = 1.0;
    beta.re[4][l] = rho * -0.5;
    beta.re[5][l] = xi * -0.5;
    beta.im[4][l] = u[l] * -rho;
    beta.im[5][l] = u[l] * -xi;
    const double uu = u[l] * u[l] + 0.25;
    q.re[0][l] = uu * (xi * xi);
    q.re[4][l] = uu * (xi * 2.0);
  }
  // d = sqrt(beta² + q)
  hd_mul<kW>(d, beta, beta);
  hd_add<kW>(d, d, q);
  hd_sqrt<kW>(d, d);
  // g = (beta - d)/(beta + d)
  hd_sub<kW>(bmd, beta, d);
  hd_add<kW>(t1, beta, d);
  hd_div<kW>(g, bmd, t1);
  // E = exp(-T d)
  hd_scale<kW>(E, d, -T);
  hd_exp<kW>(E, E);
  // Dc = ((beta - d)(1 - E)) / (1 - gE) · r, r = 1/xi²
  alignas(64) hdual one_m_gE, Dc;
  hd_mul<kW>(t1, g, E);
  hd_one_minus<kW>(one_m_gE, t1);
  hd_one_minus<kW>(t2, E);
  hd_mul<kW>(t2, bmd, t2);
  hd_div<kW>(Dc, t2, one_m_gE);
  const double r = 1.0 / (xi * xi);
  const double dr_dxi = (r * -2.0) / xi;
  for (int l = 0; l < kHdLanes; ++l) {
    const double vr = Dc.re[0][l], vi = Dc.im[0][l];
    for (int k = 1; k < 6; ++k) {
      const double s = k == 4 ? dr_dxi : 0.0;
      Dc.re[k][l] = Dc.re[k][l] * r + vr * s;
      Dc.im[k][l] = Dc.im[k][l] * r + vi * s;
    }
    Dc.re[0][l] = vr * r;
    Dc.im[0][l] = vi * r;
  }
  // L = log((1 - gE)/(1 - g))
  alignas(64) hdual L;
  hd_one_minus<kW>(t1, g);
  hd_div<kW>(L, one_m_gE, t1);
  hd_log<kW>(L, L);
  // Cc = c0 (T (beta - d) - 2 L), c0 = kappa theta r
  hd_scale<kW>(t1, bmd, T);
  hd_scale<kW>(t2, L, 2.0);
  hd_sub<kW>(t1, t1, t2);
  const double c0 = (kappa * theta) * r;
  const double dc0[6] = {0.0, 0.0, theta * r, kappa * r, (c0 * -2.0) / xi, 0.0};
  for (int l = 0; l < kHdLanes; ++l) {
    const double vr = t1.re[0][l], vi = t1.im[0][l];
    for (int k = 1; k < 6; ++k) {
      t1.re[k][l] = t1.re[k][l] * c0 + vr * dc0[k];
      t1.im[k][l] = t1.im[k][l] * c0 + vi * dc0[k];
    }
    t1.re[0][l] = vr * c0;
    t1.im[0][l] = vi * c0;
  }
  // phi = exp(Cc + v0 Dc); the v0 tangent of the exponent gains Dc
  hd_scale<kW>(t2, Dc, v0);
  for (int l = 0; l < kHdLanes; ++l) {
    t2.re[1][l] = t2.re[1][l] + Dc.re[0][l];
    t2.im[1][l] = t2.im[1][l] + Dc.im[0][l];
  }
  hd_add<kW>(t1, t1, t2);
  hd_exp<kW>(phi, t1);
  if (sigma > 0.0) {
    const double cv = T * (sigma * (sigma * -0.5));
    for (int l = 0; l < kHdLanes; ++l) phi.re[0][l] = phi.re[0][l] - portable_exp((u[l] * u[l] + 0.25) * cv);
  }
}

// Log-moneyness, prefactor and base price of maturity m's options, at the control variate's volatility
// sigma (0: none, base D·F).
void hx_prep_options(hctx* c, int32_t m, double sigma) noexcept {
  const double T = c->T[m], F = c->F[m], D = c->D[m];
  const int32_t o0 = c->opt_off[m], no = c->opt_cnt[m];
  for (int32_t i = 0; i < no; ++i) {
    const int32_t opt = c->order[o0 + i];
    const double K = c->K[opt];
    const double x = portable_log(F / K);
    c->x[opt] = x;
    c->pref[opt] = D * (std::sqrt(F * K) / kPi);
    if (sigma > 0.0) {
      const double a = sigma * std::sqrt(T);
      const double b = a * (a * 0.5);
      const double d1 = (x + b) / a;
      const double d2 = d1 - a;
      c->base[opt] = D * (F * portable_norm_cdf(d1) - K * portable_norm_cdf(d2));
    } else {
      c->base[opt] = F * D;
    }
  }
}

// The table rows of nodes [j0, j1) whose weights are real: c = w·cos(ux), s = w·sin(ux).
void hx_trig_rows(hctx* c, int32_t m, int64_t j0, int64_t j1) noexcept {
  const int32_t o0 = c->opt_off[m], no = c->opt_cnt[m];
  const int64_t n0 = c->node_off[m], nn = c->node_cnt[m];
  double* cblk = c->trig + c->trig_start[m];
  double* sblk = cblk + nn * no;
  for (int64_t j = j0; j < j1; ++j) {
    const double u = c->nodes[n0 + j];
    const double Wj = c->weights[n0 + j];
    for (int32_t i = 0; i < no; ++i) {
      const models::SinCos cs = portable_sincos(u * c->x[c->order[o0 + i]]);
      cblk[j * no + i] = Wj * cs.c;
      sblk[j * no + i] = Wj * cs.s;
    }
  }
}

// The single rule: rule = the Gauss-Legendre half rule of nn points (hx_gauss_legendre), on [0, U].
void hx_prep_single(hctx* c, int32_t m, const double* p, const double* rule) noexcept {
  const int64_t n0 = c->node_off[m], nn = c->node_cnt[m];
  const int64_t M = (nn + 1) / 2;
  const double h = hx_truncation(p, c->T[m], c->atm[m]) * 0.5;
  double* u = c->nodes + n0;
  double* w = c->weights + n0;
  for (int64_t k = 0; k < M; ++k) {
    const double xk = rule[k], wk = h * rule[M + k];
    u[k] = h * (1.0 - xk);
    u[nn - 1 - k] = h * (1.0 + xk);
    w[k] = wk;
    w[nn - 1 - k] = wk;
  }
  if (nn % 2 == 1) u[M - 1] = h;  // the middle root is 0
  for (int64_t j = 0; j < nn; ++j) w[j] = w[j] / (u[j] * u[j] + 0.25);
  hx_trig_rows(c, m, 0, nn);
}

// phi's local exponent at each panel's middle, -d/du log phi by a central difference (sigma 0: phi alone),
// evaluated 8 panels to a block; a measurement that is not a moderate decay and turn gives 0.
void hx_panel_lambdas(const HxSplit& s, const double* p, double T, double* lr, double* li) noexcept {
  alignas(64) double u[kHdLanes];
  alignas(64) hdual phi;
  for (int32_t k0 = 0; k0 < s.panels; k0 += kHdLanes / 2) {
    const int32_t cnt = s.panels - k0 < kHdLanes / 2 ? s.panels - k0 : kHdLanes / 2;
    for (int32_t l = 0; l < kHdLanes / 2; ++l) {
      const HxPanel& pn = s.panel[k0 + (l < cnt ? l : cnt - 1)];
      const double d = pn.h * 1e-3;
      u[2 * l] = pn.c - d;
      u[2 * l + 1] = pn.c + d;
    }
    heston_cf(u, p, T, 0.0, phi);
    for (int32_t l = 0; l < cnt; ++l) {
      const HxPanel& pn = s.panel[k0 + l];
      const double ar = phi.re[0][2 * l], ai = phi.im[0][2 * l];
      const double br = phi.re[0][2 * l + 1], bi = phi.im[0][2 * l + 1];
      const double den = ar * ar + ai * ai;
      const double qr = (br * ar + bi * ai) / den, qi = (bi * ar - br * ai) / den;  // phi(c + d)/phi(c - d)
      const double step = (pn.h * 1e-3) * 2.0;
      double r = -(0.5 * portable_log(qr * qr + qi * qi)) / step;
      double i = -portable_atan2(qi, qr) / step;
      if (!(std::sqrt(r * r + i * i) * pn.h <= kLambdaCap)) {
        r = 0.0;
        i = 0.0;
      }
      const double cap = kLambdaDecayCap / pn.h;
      if (r > cap) r = cap;
      if (r < -cap) r = -cap;
      lr[k0 + l] = r;
      li[k0 + l] = i;
    }
  }
}

// The split rule for maturity m.
void hx_prep_split(hctx* c, int32_t m, const double* p) noexcept {
  const int32_t o0 = c->opt_off[m], no = c->opt_cnt[m];
  const int64_t n0 = c->node_off[m], nn = c->node_cnt[m];
  HxSplit s;
  hx_split_layout(hx_truncation(p, c->T[m], 0.0), static_cast<int32_t>(nn), s);
  hx_split_nodes(s, c->nodes + n0, c->weights + n0);
  hx_trig_rows(c, m, 0, s.head);
  if (no < 1) return;
  double lr[kMaxPanels], li[kMaxPanels];
  hx_panel_lambdas(s, p, c->T[m], lr, li);
  double* cblk = c->trig + c->trig_start[m];
  double* sblk = cblk + nn * no;
  HxPanelTables tab;
  for (int32_t k = 0; k < s.panels; ++k) {
    const HxPanel& pn = s.panel[k];
    hx_panel_tables(pn, lr[k], li[k], tab);
    for (int32_t i = 0; i < no; ++i) {
      const int64_t at = pn.first * static_cast<int64_t>(no) + i;
      hx_panel_weights(tab, c->x[c->order[o0 + i]], cblk + at, sblk + at, no);
    }
  }
}

// Per-maturity preparation: the nodes of the maturity's rule, the options' constants and the cosine/sine
// table. The rule was chosen in hx_build.
void hx_prep(hctx* c, int32_t m, const double* p, const double* single_rule) noexcept {
  if (c->rule[m] == kHestonSingleRule) {
    hx_prep_options(c, m, c->atm[m]);
    hx_prep_single(c, m, p, single_rule);
    return;
  }
  // The control variate's volatility is kept only where the single rule uses it.
  c->atm[m] = 0.0;
  hx_prep_options(c, m, 0.0);
  hx_prep_split(c, m, p);
}

// The rule of maturity m (hx_single_rule on its options' largest |ln(F/K)|).
int32_t hx_choose_rule(const hctx* c, int32_t m, const double* p) noexcept {
  if (!(c->atm[m] > 0.0)) return kHestonSplitRule;
  double xmax = 0.0;
  for (int32_t i = 0; i < c->opt_cnt[m]; ++i)
    xmax = max_ignore_nan(xmax, std::fabs(portable_log(c->F[m] / c->K[c->order[c->opt_off[m] + i]])));
  return hx_single_rule(p, c->T[m], c->atm[m], static_cast<int32_t>(c->node_cnt[m]), xmax) ? kHestonSingleRule
                                                                                           : kHestonSplitRule;
}

// Prices the options of maturity m.
void hx_kernel(hctx* c, int32_t m, const double* p, double* price, double* jac) noexcept {
  const int32_t o0 = c->opt_off[m], no = c->opt_cnt[m];
  if (no < 1) return;
  const int64_t n0 = c->node_off[m], nn = c->node_cnt[m];
  const int64_t tn = c->total_nodes;
  double* sc = c->scratch;
  alignas(64) double u[kHdLanes];
  alignas(64) hdual phi;
  for (int64_t b = 0; b < nn; b += kHdLanes) {
    const int64_t cnt = nn - b < kHdLanes ? nn - b : kHdLanes;
    for (int l = 0; l < kHdLanes; ++l) u[l] = c->nodes[n0 + b + (l < cnt ? l : cnt - 1)];
    heston_cf(u, p, c->T[m], c->atm[m], phi);
    for (int k = 0; k < 6; ++k)
      for (int64_t l = 0; l < cnt; ++l) {
        sc[(2 * k) * tn + n0 + b + l] = phi.re[k][l];
        sc[(2 * k + 1) * tn + n0 + b + l] = phi.im[k][l];
      }
  }
  double* acc = c->acc + 6 * static_cast<int64_t>(o0);
  std::memset(acc, 0, sizeof(double) * 6 * static_cast<std::size_t>(no));
  const double* cblk = c->trig + c->trig_start[m];
  const double* sblk = cblk + nn * no;
  const int kmax = jac != nullptr ? 6 : 1;
  for (int k = 0; k < kmax; ++k) {
    const double* re = sc + (2 * k) * tn + n0;
    const double* im = sc + (2 * k + 1) * tn + n0;
    double* a = acc + k * no;
    for (int64_t j = 0; j < nn; ++j) {
      const double rj = re[j], ij = im[j];
      const double* cr = cblk + j * no;
      const double* sr = sblk + j * no;
      for (int32_t i = 0; i < no; ++i) a[i] = a[i] + (cr[i] * rj - sr[i] * ij);
    }
  }
  const double D = c->D[m], F = c->F[m];
  for (int32_t i = 0; i < no; ++i) {
    const int32_t opt = c->order[o0 + i];
    const double pf = c->pref[opt];
    double v = c->base[opt] - pf * acc[i];
    if (c->is_call[opt] == 0) v = v - D * (F - c->K[opt]);
    price[opt] = canon_nan(v);
    if (jac != nullptr)
      for (int k = 1; k < 6; ++k)
        jac[5 * static_cast<int64_t>(opt) + (k - 1)] = canon_nan(-pf * acc[k * no + i]);
  }
}

}  // namespace

void hx_gauss_legendre(int32_t n, double* out) noexcept {
  const int32_t M = (n + 1) / 2;
  double* x = out;
  double* w = out + M;
  for (int32_t i = 0; i < M; ++i) {
    x[i] =
        models::portable_sincos(((static_cast<double>(i) + 0.75) * kPi) / (static_cast<double>(n) + 0.5)).c;
    w[i] = 0.0;  // state: 0 active, 1 one more step, 2 frozen (weights are written at the end)
  }
  // The derivative at the last step of each root, kept in a small stack buffer per batch of roots.
  constexpr int32_t kBatch = 256;
  for (int32_t b0 = 0; b0 < M; b0 += kBatch) {
    const int32_t b1 = M - b0 < kBatch ? M : b0 + kBatch;
    double dp[kBatch];
    for (int32_t i = b0; i < b1; ++i) dp[i - b0] = 1.0;
    for (int round = 0; round < 100; ++round) {
      bool any = false;
      for (int32_t i = b0; i < b1; ++i) {
        if (w[i] == 2.0) continue;
        any = true;
        const double xv = x[i];
        double p_prev = 0.0, p = 1.0;
        for (int32_t j = 1; j <= n; ++j) {
          const double pj =
              (p * (xv * static_cast<double>(2 * j - 1)) - p_prev * static_cast<double>(j - 1)) /
              static_cast<double>(j);
          p_prev = p;
          p = pj;
        }
        const double d = ((xv * p - p_prev) * static_cast<double>(n)) / (xv * xv - 1.0);
        dp[i - b0] = d;
        const double nx = xv - p / d;
        if (w[i] == 1.0) {
          w[i] = 2.0;
        } else if (std::fabs(nx - xv) < 1e-15) {
          w[i] = 1.0;
        }
        x[i] = nx;
      }
      if (!any) break;
    }
    for (int32_t i = b0; i < b1; ++i) {
      const double d = dp[i - b0];
      w[i] = 2.0 / (d * (d * (1.0 - x[i] * x[i])));
    }
  }
}

double hx_truncation(const double* p, double T, double atm_vol) noexcept {
  return hx_range(p, T, atm_vol).U;
}

namespace {

// The context with its inputs copied and grouped and every table allocated; nodes and table not yet set.
hctx* hx_new(int32_t nmat, const double* T, const double* F, const double* D, const double* atm_vol,
             int32_t nodes, int32_t nopt, const int32_t* mat_idx, const double* K, const int32_t* is_call,
             const double* price_mkt, const double* weight) noexcept {
  hctx* c = static_cast<hctx*>(xmalloc(sizeof(hctx)));
  if (c == nullptr) return nullptr;
  new (c) hctx();
  c->nmat = nmat;
  c->nopt = nopt;
  int64_t total = 0, trig_total = 0;
  bool ok = true;
  // option counts first (the trig table size needs them)
  double* mb = static_cast<double*>(alloc_array(4 * static_cast<int64_t>(nmat), sizeof(double)));
  int64_t* nb = static_cast<int64_t*>(alloc_array(3 * static_cast<int64_t>(nmat), sizeof(int64_t)));
  int32_t* ob = static_cast<int32_t*>(alloc_array(3 * static_cast<int64_t>(nmat), sizeof(int32_t)));
  int32_t* ib = static_cast<int32_t*>(alloc_array(3 * static_cast<int64_t>(nopt), sizeof(int32_t)));
  double* db = static_cast<double*>(alloc_array(6 * static_cast<int64_t>(nopt), sizeof(double)));
  c->T = mb;
  c->node_off = nb;
  c->opt_off = ob;
  c->order = ib;
  c->K = db;
  if (mb == nullptr || nb == nullptr || ob == nullptr || ib == nullptr || db == nullptr) {
    hx_free(c);
    return nullptr;
  }
  c->F = mb + nmat;
  c->D = mb + 2 * static_cast<int64_t>(nmat);
  c->atm = mb + 3 * static_cast<int64_t>(nmat);
  c->node_cnt = nb + nmat;
  c->trig_start = nb + 2 * static_cast<int64_t>(nmat);
  c->opt_cnt = ob + nmat;
  c->rule = ob + 2 * static_cast<int64_t>(nmat);
  c->mat_idx = ib + nopt;
  c->is_call = ib + 2 * static_cast<int64_t>(nopt);
  c->pref = db + nopt;
  c->base = db + 2 * static_cast<int64_t>(nopt);
  c->pmkt = db + 3 * static_cast<int64_t>(nopt);
  c->wt = db + 4 * static_cast<int64_t>(nopt);
  c->x = db + 5 * static_cast<int64_t>(nopt);
  for (int32_t m = 0; m < nmat; ++m) {
    c->T[m] = T[m];
    c->F[m] = F[m];
    c->D[m] = D[m];
    c->atm[m] = atm_vol != nullptr ? atm_vol[m] : 0.0;
    c->opt_cnt[m] = 0;
    c->rule[m] = kHestonSplitRule;
    c->node_cnt[m] = nodes;
    c->node_off[m] = total;
    if (__builtin_add_overflow(total, static_cast<int64_t>(nodes), &total)) ok = false;
  }
  for (int32_t i = 0; i < nopt; ++i) {
    c->mat_idx[i] = mat_idx[i];
    c->is_call[i] = is_call[i];
    c->K[i] = K[i];
    c->pmkt[i] = price_mkt != nullptr ? price_mkt[i] : 0.0;
    c->wt[i] = weight != nullptr ? weight[i] : 1.0;
    c->opt_cnt[mat_idx[i]] += 1;
  }
  int32_t off = 0;
  for (int32_t m = 0; m < nmat; ++m) {
    c->opt_off[m] = off;
    off += c->opt_cnt[m];
    int64_t cells = 0;
    c->trig_start[m] = trig_total;
    if (!mul_ok(c->node_cnt[m], 2 * static_cast<int64_t>(c->opt_cnt[m]), &cells) ||
        __builtin_add_overflow(trig_total, cells, &trig_total))
      ok = false;
    c->opt_cnt[m] = 0;  // refilled below
  }
  for (int32_t i = 0; i < nopt; ++i) {
    const int32_t m = mat_idx[i];
    c->order[c->opt_off[m] + c->opt_cnt[m]] = i;
    c->opt_cnt[m] += 1;
  }
  c->total_nodes = total;
  int64_t n2 = 0, n12 = 0;
  if (!ok || !mul_ok(total, 2, &n2) || !mul_ok(total, 12, &n12)) {
    hx_free(c);
    return nullptr;
  }
  c->nodes = static_cast<double*>(alloc_array(n2, sizeof(double)));
  c->trig = static_cast<double*>(alloc_array(trig_total, sizeof(double)));
  c->scratch = static_cast<double*>(alloc_array(n12, sizeof(double)));
  c->acc = static_cast<double*>(alloc_array(18 * static_cast<int64_t>(nopt), sizeof(double)));
  if (c->nodes == nullptr || c->trig == nullptr || c->scratch == nullptr || c->acc == nullptr) {
    hx_free(c);
    return nullptr;
  }
  c->weights = c->nodes + total;
  c->solver = c->acc + 6 * static_cast<int64_t>(nopt);
  return c;
}

}  // namespace

hctx* hx_build(int32_t nmat, const double* T, const double* F, const double* D, const double* atm_vol,
               int32_t nopt, const int32_t* mat_idx, const double* K, const int32_t* is_call,
               const double* price_mkt, const double* weight, const double* p, int32_t nodes) noexcept {
  hctx* c = hx_new(nmat, T, F, D, atm_vol, nodes, nopt, mat_idx, K, is_call, price_mkt, weight);
  if (c == nullptr) return nullptr;
  // The single rule's Gauss-Legendre half rule, only when some maturity takes that rule.
  bool any_single = false;
  for (int32_t m = 0; m < nmat; ++m) {
    c->rule[m] = hx_choose_rule(c, m, p);
    any_single = any_single || c->rule[m] == kHestonSingleRule;
  }
  double* rule = nullptr;
  if (any_single) {
    rule = static_cast<double*>(alloc_array(static_cast<int64_t>(nodes) + 1, sizeof(double)));
    if (rule == nullptr) {
      hx_free(c);
      return nullptr;
    }
    hx_gauss_legendre(nodes, rule);
  }
  (void)cpu_path_table();  // one kernel serves every path
  auto task = [c, p, rule](int64_t m) noexcept { hx_prep(c, static_cast<int32_t>(m), p, rule); };
  parallel_for(thread_pool(), nmat, 0, task);
  xfree(rule);
  return c;
}

int32_t hx_price(hctx* c, const double* p, double* price, double* jac) noexcept {
  (void)cpu_path_table();
  auto task = [&](int64_t m) noexcept { hx_kernel(c, static_cast<int32_t>(m), p, price, jac); };
  parallel_for(thread_pool(), c->nmat, 0, task);
  return 0;
}

void hx_free(hctx* c) noexcept {
  if (c == nullptr) return;
  xfree(c->T);
  xfree(c->node_off);
  xfree(c->opt_off);
  xfree(c->order);
  xfree(c->K);
  xfree(c->nodes);
  xfree(c->trig);
  xfree(c->scratch);
  xfree(c->acc);
  xfree(c);
}

int32_t heston_price_run(int32_t nmat, const double* T, const double* F, const double* D,
                         const double* atm_vol, int32_t nopt, const int32_t* mat_idx, const double* K,
                         const int32_t* is_call, const double* p, int32_t nodes, double* price,
                         double* jac) noexcept {
  hctx* c = hx_build(nmat, T, F, D, atm_vol, nopt, mat_idx, K, is_call, nullptr, nullptr, p, nodes);
  if (c == nullptr) return TN_ERR_NO_MEMORY;
  hx_price(c, p, price, jac);
  hx_free(c);
  return 0;
}

namespace {

// Inputs for which the model defines a price: positive forward, strike and discount, T >= 0, v0 and theta
// >= 0, xi > 0, |rho| <= 1, all finite.
bool hx_defined(double T, double F, double D, double K, const double* p) noexcept {
  const bool finite = std::isfinite(T) && std::isfinite(F) && std::isfinite(D) && std::isfinite(K) &&
                      std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) &&
                      std::isfinite(p[3]) && std::isfinite(p[4]);
  return finite && F > 0.0 && K > 0.0 && D > 0.0 && T >= 0.0 && p[0] >= 0.0 && p[2] >= 0.0 && p[3] > 0.0 &&
         std::fabs(p[4]) <= 1.0;
}

}  // namespace

std::string hx_bounds_message(int64_t option, double v, double lo, double hi, int32_t nodes) {
  return "option " + int_text(option) + " came out at " + short_text(v) +
         ", outside its no-arbitrage bounds [" + short_text(lo) + ", " + short_text(hi) + "]; " +
         int_text(nodes) + " nodes do not resolve these parameters, so price again with more nodes";
}

int64_t hx_check_bounds(const double* T, const double* F, const double* D, int32_t nopt,
                        const int32_t* mat_idx, const double* K, const int32_t* is_call, const double* p,
                        double* price, double* lo_out, double* hi_out) noexcept {
  for (int32_t i = 0; i < nopt; ++i) {
    const int32_t m = mat_idx[i];
    if (!hx_defined(T[m], F[m], D[m], K[i], p)) continue;
    const double fwd = is_call[i] != 0 ? F[m] - K[i] : K[i] - F[m];
    const double lo = D[m] * (fwd > 0.0 ? fwd : 0.0);
    const double hi = D[m] * (is_call[i] != 0 ? F[m] : K[i]);
    const double tol = kHestonBoundsTol * hi;
    const double v = price[i];
    if (!(v >= lo - tol && v <= hi + tol)) {
      *lo_out = lo;
      *hi_out = hi;
      return i;
    }
    if (v < lo) price[i] = lo;
    if (v > hi) price[i] = hi;
  }
  return -1;
}

}  // namespace tn::calib

using tn::models::rec_f64;
using tn::models::rec_i32;

extern "C" TN_API int32_t tn_calib_heston_price(int32_t nmat, const double* T, const double* F,
                                                const double* D, const double* atm_vol, int32_t nopt,
                                                const int32_t* mat_idx, const double* K,
                                                const int32_t* is_call, const double* p, int32_t nodes,
                                                double* price, double* jac) {
  static const char* const kOp = "tn_calib_heston_price";
  return tn::models::calib_guard(kOp, [&]() -> int32_t {
    if (nodes < tn::calib::kHestonMinNodes || nodes > tn::calib::kHestonMaxNodes || price == nullptr ||
        p == nullptr || is_call == nullptr || K == nullptr || mat_idx == nullptr || D == nullptr ||
        F == nullptr || T == nullptr || nmat < 1 || nopt < 1)
      return tn::set_last_error(TN_ERR_BAD_ARG, kOp, "bad argument");
    for (int32_t i = 0; i < nopt; ++i)
      if (mat_idx[i] < 0 || mat_idx[i] >= nmat)
        return tn::set_last_error(TN_ERR_BAD_ARG, kOp, "mat_idx out of range");
    if (tn::calib::heston_price_run(nmat, T, F, D, atm_vol, nopt, mat_idx, K, is_call, p, nodes, price,
                                    jac) != 0)
      return tn::set_last_error(TN_ERR_NO_MEMORY, kOp, "allocation failed");
    double lo = 0.0, hi = 0.0;
    const int64_t bad = tn::calib::hx_check_bounds(T, F, D, nopt, mat_idx, K, is_call, p, price, &lo, &hi);
    if (bad >= 0) {
      // Not a price: the quadrature does not resolve these parameters at this node count.
      const std::string reason = tn::calib::hx_bounds_message(bad, price[bad], lo, hi, nodes);
      for (int32_t i = 0; i < nopt; ++i) price[i] = tn::quiet_nan();
      if (jac != nullptr)
        for (int64_t i = 0; i < 5 * int64_t{nopt}; ++i) jac[i] = tn::quiet_nan();
      return tn::set_last_error(TN_ERR_BAD_ARG, kOp, reason.c_str());
    }
    if (tn::recording_active()) {
      const tn::RecordedArray inputs[] = {rec_f64("T", T, nmat),
                                          rec_f64("F", F, nmat),
                                          rec_f64("D", D, nmat),
                                          rec_f64("atm_vol", atm_vol, nmat),
                                          rec_i32("mat_idx", mat_idx, nopt),
                                          rec_f64("K", K, nopt),
                                          rec_i32("is_call", is_call, nopt),
                                          rec_f64("p", p, 5)};
      const tn::RecordedArray outputs[] = {rec_f64("price", price, nopt),
                                           rec_f64("jac", jac, 5 * int64_t{nopt})};
      const std::string params = tn::param_fixed_json("nodes", nodes) +
                                 ",\"trunc_c\":36,\"trunc_cap\":3000,\"trunc_gauss\":72" +
                                 std::string(tn::calib::kRuleParams);
      tn::record_call("calib_heston_price", nopt, inputs, params, outputs, "cpu");
    }
    return 0;
  });
}
