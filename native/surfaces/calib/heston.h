// Heston prices with their exact five-parameter Jacobian, many options over several maturities at once.
// A context holds everything that depends only on strikes and nodes (log-moneyness, prefactors, control
// variate prices, the cosine/sine table), so a repricing costs one characteristic function with tangents
// per node and six dot products per option. Parameters are (v0, kappa, theta, xi, rho).
#pragma once

#include <cstdint>
#include <string>

namespace tn::calib {

inline constexpr int32_t kHestonMinNodes = 8;
inline constexpr int32_t kHestonMaxNodes = 4096;

struct hctx {
  int32_t nmat = 0, nopt = 0;
  int64_t total_nodes = 0;
  // One block of 4·nmat; atm is the control variate's volatility where the maturity's rule uses it, else 0.
  double *T = nullptr, *F = nullptr, *D = nullptr, *atm = nullptr;
  int64_t *node_off = nullptr, *node_cnt = nullptr;                  // one block of 2·nmat
  int32_t *opt_off = nullptr, *opt_cnt = nullptr, *rule = nullptr;   // one block of 3·nmat
  int32_t *order = nullptr, *mat_idx = nullptr, *is_call = nullptr;  // one block of 3·nopt
  double *nodes = nullptr, *weights = nullptr;                       // one block of 2·total_nodes
  double *K = nullptr, *pref = nullptr, *base = nullptr, *pmkt = nullptr, *wt = nullptr,
         *x = nullptr;            // 6·nopt
  double* trig = nullptr;         // per maturity: c block [node][option], then s block
  int64_t* trig_start = nullptr;  // nmat
  double* scratch = nullptr;      // 12 arrays of total_nodes
  double* acc = nullptr;          // 6 per option
  double* solver = nullptr;       // 12 per option (two residual/Jacobian sets)
};

// Gauss-Legendre rule: the floor((n+1)/2) non-negative roots (descending), then their weights.
void hx_gauss_legendre(int32_t n, double* out) noexcept;

// Upper end U of the integration range of one maturity (the truncation rule, see heston.cpp).
double hx_truncation(const double* p, double T, double atm_vol) noexcept;

// How a maturity's nodes are placed (hctx::rule): the split rule, or the single Gauss-Legendre rule on
// [0, U] against the caller's control variate (heston_rule.h says when).
inline constexpr int32_t kHestonSplitRule = 0;
inline constexpr int32_t kHestonSingleRule = 1;

// Builds a context whose nodes and weights follow p; NULL when memory cannot be had. price_mkt and weight
// may be NULL.
hctx* hx_build(int32_t nmat, const double* T, const double* F, const double* D, const double* atm_vol,
               int32_t nopt, const int32_t* mat_idx, const double* K, const int32_t* is_call,
               const double* price_mkt, const double* weight, const double* p, int32_t nodes) noexcept;
// Prices every option at p into price (caller's index) and, when jac is given, 5 derivatives per option.
int32_t hx_price(hctx* ctx, const double* p, double* price, double* jac) noexcept;
void hx_free(hctx* ctx) noexcept;

// A defined option's price beyond its no-arbitrage bounds ([D·max(F - K, 0), D·F] for a call, [D·max(K - F,
// 0), D·K] for a put) by more than kHestonBoundsTol of the upper bound is not a price: returns the first such
// option (its bounds in lo, hi), else -1. Prices within the tolerance outside are set onto the bound.
inline constexpr double kHestonBoundsTol = 1e-8;
int64_t hx_check_bounds(const double* T, const double* F, const double* D, int32_t nopt,
                        const int32_t* mat_idx, const double* K, const int32_t* is_call, const double* p,
                        double* price, double* lo, double* hi) noexcept;
// The export's message for such an option.
std::string hx_bounds_message(int64_t option, double v, double lo, double hi, int32_t nodes);

// Build, price once, free: 0 or -4.
int32_t heston_price_run(int32_t nmat, const double* T, const double* F, const double* D,
                         const double* atm_vol, int32_t nopt, const int32_t* mat_idx, const double* K,
                         const int32_t* is_call, const double* p, int32_t nodes, double* price,
                         double* jac) noexcept;

// The constants of the truncation rule, also written into the call records.
inline constexpr double kTruncC = 36.0;
inline constexpr double kTruncCap = 3000.0;
inline constexpr double kTruncGauss = 72.0;
// The split rule's constants as the call records state them (heston_rule.h).
inline constexpr const char* kRuleParams =
    ",\"head_end\":2,\"head_share\":0.25,\"panel_nodes\":10,\"lorentz_terms\":6";

}  // namespace tn::calib
