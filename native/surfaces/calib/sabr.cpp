// SABR volatilities and per-maturity fits. Every value step is a separately rounded double operation in
// the formula's order; alpha, rho and nu travel as derivative triples, so the Jacobian is exact for the
// formula as evaluated. Maturities run as pool tasks on disjoint slices of one workspace allocated up front.
#include "calib/sabr.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "calib/boundary.h"
#include "calib/lm.h"
#include "calib/portable_bridge.h"
#include "frame.h"
#include "json_text.h"
#include "nan.h"
#include "recording.h"
#include "thread_pool.h"

namespace tn::calib {

namespace {

using models::portable_exp;
using models::portable_log;

// A value with its derivatives in (alpha, rho, nu).
struct D3 {
  double v, d[3];
};
// Wraps a quantity that does not depend on alpha, rho or nu, such as T, D or R, so that its
// derivatives are zero.
D3 cst(double v) {
  return {v, {0, 0, 0}};
}
D3 operator+(const D3& a, const D3& b) {
  return {a.v + b.v, {a.d[0] + b.d[0], a.d[1] + b.d[1], a.d[2] + b.d[2]}};
}
D3 operator-(const D3& a, const D3& b) {
  return {a.v - b.v, {a.d[0] - b.d[0], a.d[1] - b.d[1], a.d[2] - b.d[2]}};
}
// Product rule, applied to each of the three derivatives.
D3 operator*(const D3& a, const D3& b) {
  D3 r{a.v * b.v, {}};
  for (int k = 0; k < 3; ++k) r.d[k] = a.d[k] * b.v + a.v * b.d[k];
  return r;
}
// Uses (a/b)' = (a' - (a/b) · b') / b, which reuses the quotient just computed.
D3 operator/(const D3& a, const D3& b) {
  D3 r{a.v / b.v, {}};
  for (int k = 0; k < 3; ++k) r.d[k] = (a.d[k] - r.v * b.d[k]) / b.v;
  return r;
}
// Divides by the root, so a zero argument gives derivatives that are not finite.
D3 dsqrt(const D3& a) {
  D3 r{std::sqrt(a.v), {}};
  for (int k = 0; k < 3; ++k) r.d[k] = a.d[k] / (2.0 * r.v);
  return r;
}
D3 dlog(const D3& a) {
  D3 r{portable_log(a.v), {}};
  for (int k = 0; k < 3; ++k) r.d[k] = a.d[k] / a.v;
  return r;
}

}  // namespace

// Computes the vol as a leading term times a maturity correction and carries the three derivatives
// through both. Formula 1 and the other formula differ in R and in the leading term; the
// correction is common to them. F and K must be positive for the logarithms.
SabrVol sabr_vol_jac(int32_t formula, double F, double K, double T, double beta, double alpha, double rho,
                     double nu) noexcept {
  const double B = 1.0 - beta;
  // D is (F·K)^((1-beta)/2), the geometric mean of F and K raised to 1-beta: for beta 0.5 and F =
  // K = 100 it is 10.
  const double D = portable_exp((B * 0.5) * portable_log(F * K));
  const double L = portable_log(F / K);
  double R;
  // Formula 1 uses (F^B - K^B) / B. Near beta = 1 that becomes 0/0, and its limit ln(F/K) is what
  // L · D gives there, as D tends to 1.
  if (formula == 1 && B > 1e-12) {
    R = (portable_exp(B * portable_log(F)) - portable_exp(B * portable_log(K))) / B;
  } else {
    R = L * D;
  }
  const D3 a{alpha, {1, 0, 0}}, r{rho, {0, 1, 0}}, n{nu, {0, 0, 1}};
  // z is nu / alpha · R: zero at the money and positive for strikes below the forward when alpha
  // and nu are positive.
  const D3 z = ((cst(1.0) / a) * n) * cst(R);
  // 1 / (D · (1 + B²L²/24 + B⁴L⁴/1920)), the strike series of the formula that is not 1. It holds
  // none of the fitted parameters, so a plain double is enough.
  const double W =
      1.0 / (((L * (((B * B) / 24.0) * L) + 1.0) + L * (L * (L * (((B * (B * (B * B))) / 1920.0) * L)))) * D);
  D3 lead;
  // At the money z and x are both zero and z / x would be 0/0. The first-order form 1 - rho·z/2
  // replaces the ratio and keeps its derivatives; at z = 0 the leading term is alpha / D.
  if (std::fabs(z.v) < 1e-7) {
    const D3 U = (r * z) * cst(-0.5) + cst(1.0);
    lead = formula == 1 ? cst(1.0 / D) * (a * U) : cst(W) * (a * U);
  } else {
    // s is sqrt(1 - 2·rho·z + z²), whose argument stays positive while |rho| < 1.
    const D3 s = dsqrt(z * z + (cst(1.0) - (r * z) * cst(2.0)));
    // x = ln((z + s - rho) / (1 - rho)); rho = 1 would divide by zero, which sabr_residuals rules
    // out before calling.
    const D3 y = (cst(1.0) / (cst(1.0) - r)) * ((z + s) - r);
    const D3 x = dlog(y);
    // Since a · z equals nu · R, both branches are nu times a log-moneyness term over x. Formula 1
    // uses L directly; the other reaches it through R · W, which adds the series in the
    // denominator.
    lead = formula == 1 ? cst(L) * (n * (cst(1.0) / x)) : cst(W) * ((a * z) * (cst(1.0) / x));
  }
  // 1 + T · ((2 - 3rho²)·nu²/24 + rho·beta·nu·alpha/(4D) + B²·alpha²/(24D²)). With T = 1, beta =
  // 1, alpha = 0.2, rho = 0 and nu = 0.4 this is 1.01333, an at-the-money vol of 0.20267.
  const D3 corr =
      cst(T) * ((((n * n) * (cst(2.0) - (r * r) * cst(3.0))) * cst(1.0 / 24.0)) +
                ((a * (r * n)) * cst((beta * 0.25) / D) + (a * a) * cst(((B * B) / 24.0) / (D * D)))) +
      cst(1.0);
  const D3 vol = corr * lead;
  return {vol.v, vol.d[0], vol.d[1], vol.d[2]};
}

namespace {

// Inputs shared read-only by the maturity tasks; the pointers are the caller's arrays. The entry
// points initialise it by position, so reordering fields means changing them too.
struct Sctx {
  int32_t nmat, nopt, formula;
  double beta;
  const double *T, *F, *K, *iv, *wt;
  std::vector<int32_t> first, count;
  int64_t maxcount = 0;
};

// Must pass before sctx_fill, which uses mat_idx as an index and describes a maturity by its first
// option and a count. That works because the options of one maturity lie side by side.
int32_t check_common(const char* op, int32_t nmat, int32_t nopt, const int32_t* mat_idx) noexcept {
  for (int32_t i = 0; i < nopt; ++i)
    if (mat_idx[i] < 0 || mat_idx[i] >= nmat)
      return set_last_error(TN_ERR_BAD_ARG, op, "mat_idx out of range");
  for (int32_t i = 1; i < nopt; ++i)
    if (mat_idx[i] < mat_idx[i - 1])
      return set_last_error(TN_ERR_BAD_ARG, op, "options must be grouped by mat_idx");
  return 0;
}

void sctx_fill(Sctx& c, const int32_t* mat_idx) {
  c.first.assign(c.nmat, 0);
  c.count.assign(c.nmat, 0);
  for (int32_t i = 0; i < c.nopt; ++i) {
    const int32_t m = mat_idx[i];
    // mat_idx 0, 0, 2 gives first 0, 0, 2 and count 2, 0, 1. A maturity without options keeps
    // count 0, and its first is then meaningless.
    if (c.count[m] == 0) c.first[m] = i;
    c.count[m] += 1;
  }
  for (int32_t m = 0; m < c.nmat; ++m) c.maxcount = c.count[m] > c.maxcount ? c.count[m] : c.maxcount;
}

// The solver's context for one maturity; sabr_fit_maturity keeps it on its stack for as long as
// the solver runs.
struct SabrFit {
  const Sctx* c;
  int32_t m;
};

bool sabr_residuals(void* ctx, const double* p, double* r, double* J) noexcept {
  const SabrFit* f = static_cast<const SabrFit*>(ctx);
  const Sctx& c = *f->c;
  // The formula's domain. The tests are negated so NaN fails as well. A trial point refused here
  // makes the solver raise its damping, whereas a refused start ends the fit with status -2.
  if (!(p[0] > 0.0) || !(p[2] > 0.0) || !(std::fabs(p[1]) < 1.0)) return false;
  const int32_t i0 = c.first[f->m], n = c.count[f->m];
  for (int32_t j = 0; j < n; ++j) {
    const int32_t i = i0 + j;
    const SabrVol v = sabr_vol_jac(c.formula, c.F[f->m], c.K[i], c.T[f->m], c.beta, p[0], p[1], p[2]);
    const double w = c.wt != nullptr ? c.wt[i] : 1.0;
    r[j] = w * (v.vol - c.iv[i]);
    if (!std::isfinite(r[j])) return false;
    // Three entries per option in the order alpha, rho, nu, matching both the parameter order and
    // the n of 3 given to the solver.
    J[3 * j] = w * v.d_alpha;
    J[3 * j + 1] = w * v.d_rho;
    J[3 * j + 2] = w * v.d_nu;
  }
  return true;
}

// The further starts of a fit whose first start does not converge: alpha at the smile's at-the-money
// level, rho 0, -0.5 and +0.5, nu from the smile's curvature. A quadratic a + b·x + c·x² in x = ln(K/F)
// through the maturity's vols gives the level a = alpha/F^(1-beta) and the curvature c = (2 - 3 rho²)·nu²
// / (12 a) of the expansion's leading terms. Where the curvature is not positive nu stays the caller's.
int32_t sabr_starts(const Sctx& c, int32_t m, const double* p0, double (*starts)[3]) noexcept {
  const int32_t i0 = c.first[m], n = c.count[m];
  // Normal equations of the quadratic in 1, x, x². The quote weights are not applied, so all
  // options of the maturity count equally here.
  double A[3][3] = {}, g[3] = {}, q[3];
  for (int32_t j = 0; j < n; ++j) {
    const double x = portable_log(c.K[i0 + j] / c.F[m]);
    const double v[3] = {1.0, x, x * x};
    for (int r = 0; r < 3; ++r) {
      g[r] = g[r] + v[r] * c.iv[i0 + j];
      for (int s = 0; s < 3; ++s) A[r][s] = A[r][s] + v[r] * v[s];
    }
  }
  // Three distinct strikes are needed for the quadratic to be determined. A failed solve or a
  // level that is not positive gives no further starts.
  if (!lm_cholesky_solve<3>(3, A, g, q) || !(q[0] > 0.0)) return 0;
  // Inverts a = alpha / F^(1-beta): a level of 0.2 with beta 0.5 and F = 100 gives alpha = 2.
  const double alpha = q[0] * portable_exp((1.0 - c.beta) * portable_log(c.F[m]));
  if (!std::isfinite(alpha)) return 0;
  static constexpr double kRho[3] = {0.0, -0.5, 0.5};
  for (int k = 0; k < 3; ++k) {
    // Solves the curvature relation for nu². With a = 0.2 and c = 0.1 the numerator is 0.24; rho 0
    // divides by 2 for nu = 0.346, and rho ±0.5 divides by 1.25 for nu = 0.438.
    const double nu2 = (12.0 * q[0] * q[2]) / (2.0 - 3.0 * (kRho[k] * kRho[k]));
    starts[k][0] = alpha;
    starts[k][1] = kRho[k];
    starts[k][2] = nu2 > 0.0 && std::isfinite(nu2) ? std::sqrt(nu2) : p0[2];
  }
  return 3;
}

// One maturity's fit: the caller's start, and when it does not converge to kSabrFitTol the further starts,
// the fit of least cost kept (the first start wins ties). The info row sums iterations and evaluations over
// the starts and keeps the first start's initial cost; its status is the kept fit's plus 10 for each further
// start tried.
CalibInfo sabr_fit_maturity(const Sctx& c, int32_t m, double* pm, const double* lo, const double* hi,
                            int32_t max_iter, double* work) noexcept {
  SabrFit fit{&c, m};
  const LmProblem pr{3, c.count[m], &fit, sabr_residuals};
  // The solver overwrites pm, while sabr_starts may still need the caller's nu.
  const double p0[3] = {pm[0], pm[1], pm[2]};
  CalibInfo best = lm_solve<3>(pr, pm, lo, hi, max_iter, 1e-12, 1e-10, work);
  const double n = static_cast<double>(c.count[m]);
  // The cost is half the sum of squares, so this root is the RMS of the weighted residuals. A
  // status of 0, the iteration limit, does not count as converged however small the error.
  const bool converged = best.status >= 1.0 && std::sqrt((2.0 * best.final_cost) / n) <= kSabrFitTol;
  // An unusable first start is returned as it is, without trying others.
  if (converged || best.status == -2.0 || max_iter < 1) return best;
  double starts[3][3];
  const int32_t more = sabr_starts(c, m, p0, starts);
  double kept[3] = {pm[0], pm[1], pm[2]};
  double iterations = best.iterations, evaluations = best.evaluations;
  const double initial = best.initial_cost;
  for (int32_t k = 0; k < more; ++k) {
    double p[3] = {starts[k][0], starts[k][1], starts[k][2]};
    // Runs follow one another and each evaluates its start before reading the buffer, so they can
    // share work.
    const CalibInfo r = lm_solve<3>(pr, p, lo, hi, max_iter, 1e-12, 1e-10, work);
    iterations = iterations + r.iterations;
    evaluations = evaluations + r.evaluations;
    const bool usable = r.status >= 0.0;
    // If the fit kept so far failed, the first usable one replaces it whatever its cost. Otherwise
    // the cost must be strictly lower, so a tie keeps the earlier fit.
    if (usable && (best.status < 0.0 || r.final_cost < best.final_cost)) {
      best = r;
      std::memcpy(kept, p, sizeof kept);
    }
  }
  std::memcpy(pm, kept, sizeof kept);
  best.iterations = iterations;
  best.evaluations = evaluations;
  best.initial_cost = initial;
  // A kept status of 3 after three further starts becomes 33. Negative statuses are left alone, so
  // the sign still marks a failure; with no further starts nothing is added.
  if (best.status >= 0.0) best.status = best.status + 10.0 * static_cast<double>(more);
  return best;
}

}  // namespace

}  // namespace tn::calib

using tn::models::rec_f64;
using tn::models::rec_i32;

extern "C" TN_API int32_t tn_calib_sabr_vols(int32_t nmat, const double* T, const double* F, int32_t nopt,
                                             const int32_t* mat_idx, const double* K, int32_t formula,
                                             const double* params, double beta, double* vol, double* jac) {
  static const char* const kOp = "tn_calib_sabr_vols";
  return tn::models::calib_guard(kOp, [&]() -> int32_t {
    // The unsigned cast turns negative values into large ones, so a single comparison admits just
    // 0 and 1.
    if (static_cast<uint32_t>(formula) > 1u || K == nullptr || mat_idx == nullptr || F == nullptr ||
        T == nullptr || nmat < 1 || nopt < 1 || params == nullptr || vol == nullptr)
      return tn::set_last_error(TN_ERR_BAD_ARG, kOp, "bad argument");
    if (const int32_t rc = tn::calib::check_common(kOp, nmat, nopt, mat_idx); rc != 0) return rc;
    // The two nulls are the market vols and weights, which evaluation alone does not read.
    tn::calib::Sctx c{nmat, nopt, formula, beta, T, F, K, nullptr, nullptr, {}, {}, 0};
    tn::calib::sctx_fill(c, mat_idx);
    // One task per maturity. Options belong to a single maturity, so tasks write different entries
    // of vol and jac.
    auto task = [&](int64_t mb) noexcept {
      const int32_t m = static_cast<int32_t>(mb);
      const double* pm = params + 3 * static_cast<int64_t>(m);
      for (int32_t j = 0; j < c.count[m]; ++j) {
        const int32_t i = c.first[m] + j;
        const tn::calib::SabrVol v =
            tn::calib::sabr_vol_jac(formula, F[m], K[i], T[m], beta, pm[0], pm[1], pm[2]);
        vol[i] = tn::canon_nan(v.vol);
        if (jac != nullptr) {
          jac[3 * static_cast<int64_t>(i)] = tn::canon_nan(v.d_alpha);
          jac[3 * static_cast<int64_t>(i) + 1] = tn::canon_nan(v.d_rho);
          jac[3 * static_cast<int64_t>(i) + 2] = tn::canon_nan(v.d_nu);
        }
      }
    };
    tn::parallel_for(tn::thread_pool(), nmat, 0, task);
    if (tn::recording_active()) {
      const tn::RecordedArray inputs[] = {rec_f64("T", T, nmat), rec_f64("F", F, nmat),
                                          rec_i32("mat_idx", mat_idx, nopt), rec_f64("K", K, nopt),
                                          rec_f64("params", params, 3 * int64_t{nmat})};
      const tn::RecordedArray outputs[] = {rec_f64("vol", vol, nopt), rec_f64("jac", jac, 3 * int64_t{nopt})};
      const std::string fragment =
          tn::param_fixed_json("beta", beta) + "," + tn::param_fixed_json("formula", formula);
      tn::record_call("calib_sabr_vols", nopt, inputs, fragment, outputs, "cpu");
    }
    return 0;
  });
}

extern "C" TN_API int32_t tn_calib_sabr(int32_t nmat, const double* T, const double* F, int32_t nopt,
                                        const int32_t* mat_idx, const double* K, const double* iv_mkt,
                                        const double* weight, double beta, int32_t formula, double* params,
                                        const double* lo, const double* hi, int32_t max_iter, double* info) {
  static const char* const kOp = "tn_calib_sabr";
  return tn::models::calib_guard(kOp, [&]() -> int32_t {
    if (static_cast<uint32_t>(formula) > 1u || iv_mkt == nullptr || K == nullptr || mat_idx == nullptr ||
        F == nullptr || T == nullptr || nmat < 1 || nopt < 1 || params == nullptr || lo == nullptr ||
        hi == nullptr)
      return tn::set_last_error(TN_ERR_BAD_ARG, kOp, "bad argument");
    if (const int32_t rc = tn::calib::check_common(kOp, nmat, nopt, mat_idx); rc != 0) return rc;
    // Keeps the starting values for the recording, since the fits update params in place.
    std::vector<double> params0(params, params + 3 * static_cast<int64_t>(nmat));
    // Starts at zero because skipped maturities write no row and must still report defined values.
    std::vector<double> local(5 * static_cast<std::size_t>(nmat), 0.0);
    tn::calib::Sctx c{nmat, nopt, formula, beta, T, F, K, iv_mkt, weight, {}, {}, 0};
    tn::calib::sctx_fill(c, mat_idx);
    // Eight doubles per option are the solver's 2 · m · (n + 1) with n = 3. Each maturity gets
    // room for the largest one, so a maxcount of 10 means blocks of 80 doubles at a fixed stride.
    std::vector<double> work(static_cast<std::size_t>(nmat) * static_cast<std::size_t>(c.maxcount) * 8);
    auto task = [&](int64_t mb) noexcept {
      const int32_t m = static_cast<int32_t>(mb);
      // Fewer than three options cannot determine three parameters. Such a maturity keeps the
      // caller's parameters, not even projected onto the bounds, and an info row of zeros.
      if (c.count[m] < 3) return;
      double* pm = params + 3 * static_cast<int64_t>(m);
      double* slice = work.data() + static_cast<std::size_t>(m) * static_cast<std::size_t>(c.maxcount) * 8;
      // lo and hi are three values each, shared by all maturities, while pm, the work block and
      // the info row belong to this maturity.
      tn::calib::sabr_fit_maturity(c, m, pm, lo, hi, max_iter, slice)
          .to(local.data() + 5 * static_cast<int64_t>(m));
    };
    tn::parallel_for(tn::thread_pool(), nmat, 0, task);
    if (info != nullptr) std::memcpy(info, local.data(), sizeof(double) * local.size());
    if (tn::recording_active()) {
      const tn::RecordedArray inputs[] = {rec_f64("T", T, nmat),
                                          rec_f64("F", F, nmat),
                                          rec_i32("mat_idx", mat_idx, nopt),
                                          rec_f64("K", K, nopt),
                                          rec_f64("iv_mkt", iv_mkt, nopt),
                                          rec_f64("weight", weight, nopt),
                                          rec_f64("params0", params0.data(), 3 * int64_t{nmat}),
                                          rec_f64("lo", lo, 3),
                                          rec_f64("hi", hi, 3)};
      const tn::RecordedArray outputs[] = {rec_f64("params", params, 3 * int64_t{nmat}),
                                           rec_f64("info", local.data(), 5 * int64_t{nmat})};
      // The tolerances in this text repeat the constants in sabr_fit_maturity and have to change
      // with them.
      const std::string fragment =
          tn::param_fixed_json("beta", beta) + "," + tn::param_fixed_json("formula", formula) + "," +
          tn::param_fixed_json("max_iter", max_iter) + ",\"ftol\":1e-12,\"xtol\":1e-10";
      tn::record_call("calib_sabr", nopt, inputs, fragment, outputs, "cpu");
    }
    return 0;
  });
}
