// Heston calibration: rounds of context build + damped least squares. Each round places its nodes for
// the parameters the previous round left, so the truncation follows the fit.
#include <cstring>
#include <string>

#include "calib/boundary.h"
#include "calib/heston.h"
#include "calib/lm.h"
#include "frame.h"
#include "json_text.h"
#include "recording.h"

namespace tn::calib {

namespace {

// The context priced by the solver; residuals and weighted rows go straight into the solver's buffers.
struct HestonFit {
  // Borrowed, not owned: heston_calibrate_run frees it after the solve, so a HestonFit must not
  // outlive its round.
  hctx* c;
};

// Hands r and J to hx_price as its price and derivative outputs, then turns them in place into
// weighted residuals and rows, so no second buffer is needed. J holds five consecutive entries per
// option.
bool heston_eval(void* ctx, const double* p, double* r, double* J) noexcept {
  const HestonFit* f = static_cast<const HestonFit*>(ctx);
  // Written as negated comparisons so that a NaN is rejected too. The return comes before r or J
  // is touched.
  if (!(p[3] > 0.0) || !(p[1] > 0.0)) return false;  // xi and kappa must be positive
  hx_price(f->c, p, r, J);
  const int32_t n = f->c->nopt;
  for (int32_t i = 0; i < n; ++i) {
    const double w = f->c->wt[i];
    // With weight 2, model price 10.5 and market price 10 the residual is 1. The market price does
    // not depend on p, so the row below takes just the same factor w.
    r[i] = w * (r[i] - f->c->pmkt[i]);
    // The index is widened to 64 bits because 5·i overflows int32_t once i passes 429,496,729.
    for (int k = 0; k < 5; ++k) J[5 * static_cast<int64_t>(i) + k] = w * J[5 * static_cast<int64_t>(i) + k];
  }
  return true;
}

}  // namespace

// 0, or -4 when a round's context cannot be built (earlier rounds may have moved p).
int32_t heston_calibrate_run(int32_t nmat, const double* T, const double* F, const double* D,
                             const double* atm_vol, int32_t nopt, const int32_t* mat_idx, const double* K,
                             const int32_t* is_call, const double* price_mkt, const double* weight, double* p,
                             const double* lo, const double* hi, int32_t nodes, int32_t rounds,
                             int32_t max_iter, CalibInfo* info) noexcept {
  *info = CalibInfo{};
  double iters = 0, evals = 0;
  for (int32_t round = 0; round < rounds; ++round) {
    // Nodes stay fixed during a solve, so following the fit takes a new context built from the
    // current p.
    hctx* c = hx_build(nmat, T, F, D, atm_vol, nopt, mat_idx, K, is_call, price_mkt, weight, p, nodes);
    // Nothing is left to free here. After an earlier round, info holds that round's own counts,
    // not the totals.
    if (c == nullptr) return TN_ERR_NO_MEMORY;
    HestonFit fit{c};
    LmProblem pr;
    pr.n = 5;
    pr.m = nopt;
    pr.ctx = &fit;
    pr.eval = heston_eval;
    // Updates p in place, which is what the next round builds from. The work buffer belongs to the
    // context, so hx_free has to come after this call.
    CalibInfo r = lm_solve<5>(pr, p, lo, hi, max_iter, 1e-12, 1e-10, c->solver);
    hx_free(c);
    iters = iters + r.iterations;
    evals = evals + r.evaluations;
    *info = r;
  }
  // Each round overwrote info, so the totals go in last: rounds of 7 and 3 iterations report 10,
  // while the other fields describe the final round.
  info->iterations = iters;
  info->evaluations = evals;
  return 0;
}

}  // namespace tn::calib

using tn::models::rec_f64;
using tn::models::rec_i32;

extern "C" TN_API int32_t tn_calib_heston(int32_t nmat, const double* T, const double* F, const double* D,
                                          const double* atm_vol, int32_t nopt, const int32_t* mat_idx,
                                          const double* K, const int32_t* is_call, const double* price_mkt,
                                          const double* weight, double* p, const double* lo, const double* hi,
                                          int32_t nodes, int32_t rounds, int32_t max_iter, double* info) {
  static const char* const kOp = "tn_calib_heston";
  return tn::models::calib_guard(kOp, [&]() -> int32_t {
    // The node limits keep the split layout inside its fixed panel array: 4096 nodes give 32 for
    // the head and 4064 for the tail, hence 406 panels against kMaxPanels = 410. A null weight
    // passes, as hx_build accepts one.
    if (rounds < 1 || nodes < tn::calib::kHestonMinNodes || nodes > tn::calib::kHestonMaxNodes || nmat < 1 ||
        T == nullptr || F == nullptr || D == nullptr || mat_idx == nullptr || K == nullptr ||
        is_call == nullptr || price_mkt == nullptr || p == nullptr || lo == nullptr || hi == nullptr ||
        nopt < 1)
      return tn::set_last_error(TN_ERR_BAD_ARG, kOp, "bad argument");
    // Must follow the null and count checks, since it reads nopt entries of mat_idx.
    for (int32_t i = 0; i < nopt; ++i)
      if (mat_idx[i] < 0 || mat_idx[i] >= nmat)
        return tn::set_last_error(TN_ERR_BAD_ARG, kOp, "mat_idx out of range");
    // The solver overwrites p, so the starting point is kept for the call record.
    double p0[5];
    std::memcpy(p0, p, sizeof p0);
    tn::calib::CalibInfo ci;
    if (tn::calib::heston_calibrate_run(nmat, T, F, D, atm_vol, nopt, mat_idx, K, is_call, price_mkt, weight,
                                        p, lo, hi, nodes, rounds, max_iter, &ci) != 0)
      return tn::set_last_error(TN_ERR_NO_MEMORY, kOp, "allocation failed");
    // Filled even when the caller passes no info, because the record below needs it.
    double local[5];
    ci.to(local);
    if (info != nullptr) std::memcpy(info, local, sizeof local);
    if (tn::recording_active()) {
      const tn::RecordedArray inputs[] = {rec_f64("T", T, nmat),
                                          rec_f64("F", F, nmat),
                                          rec_f64("D", D, nmat),
                                          rec_f64("atm_vol", atm_vol, nmat),
                                          rec_i32("mat_idx", mat_idx, nopt),
                                          rec_f64("K", K, nopt),
                                          rec_i32("is_call", is_call, nopt),
                                          rec_f64("price_mkt", price_mkt, nopt),
                                          rec_f64("weight", weight, nopt),
                                          rec_f64("p0", p0, 5),
                                          rec_f64("lo", lo, 5),
                                          rec_f64("hi", hi, 5)};
      const tn::RecordedArray outputs[] = {rec_f64("p", p, 5), rec_f64("info", local, 5)};
      // The literals repeat the tolerances given to lm_solve and the values of kTruncC, kTruncCap
      // and kTruncGauss; changing any of those means changing this text as well.
      const std::string params =
          tn::param_fixed_json("nodes", static_cast<double>(static_cast<uint32_t>(nodes))) + "," +
          tn::param_fixed_json("rounds", static_cast<double>(static_cast<uint32_t>(rounds))) + "," +
          tn::param_fixed_json("max_iter", max_iter) +
          ",\"ftol\":1e-12,\"xtol\":1e-10,\"tau\":1e-3,\"trunc_c\":36,\"trunc_cap\":3000,\"trunc_gauss\":72" +
          tn::calib::kRuleParams;
      tn::record_call("calib_heston", nopt, inputs, params, outputs, "cpu");
    }
    return 0;
  });
}
