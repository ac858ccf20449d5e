/*
 * Tarnwick native analytics library: the exported C interface.
 *
 * Arrays are caller-owned pointers with a count; results go into caller-owned arrays. Every computation
 * returns a 32-bit status (0 success, negative failure) and keeps a per-thread message readable with
 * tn_last_error(). Every NaN the library writes is the quiet pattern 0x7ff8000000000000.
 */
#ifndef TARNWICK_H
#define TARNWICK_H

#include <stdint.h>

#if defined(TN_BUILDING_LIBRARY)
#define TN_API __attribute__((visibility("default")))
#else
#define TN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Version of the exported interface; raised on any incompatible change. */
#define TN_ABI_VERSION 1

/* Status codes. */
#define TN_OK 0                  /* success */
#define TN_ERR_NOT_ENDORSED (-1) /* a signing key that the certificate root does not endorse */
#define TN_ERR_BAD_ARG (-2)      /* bad argument */
#define TN_ERR_GPU (-3)          /* GPU module missing or failed */
#define TN_ERR_NO_MEMORY (-4)    /* out of memory */

/* ---- Frame ---------------------------------------------------------------------------------------- */

/* Project version text, static. */
TN_API const char* tn_version(void);
/* TN_ABI_VERSION of the built library. */
TN_API int32_t tn_abi_version(void);
/* The calling thread's last error text ("operation: reason"); never NULL; valid until the thread's next
 * call that sets or clears it. */
TN_API const char* tn_last_error(void);
/* Name of the active kernel row: "neon2x2" (four lanes) or "scalar". */
TN_API const char* tn_cpu_path(void);
/* Selects the kernel row by name ("neon2x2" or "scalar"); -2 for NULL or an unknown name. */
TN_API int32_t tn_set_cpu_path(const char* name);
/* n >= 1 caps the participants of every later parallel region; 0 removes the cap; -2 for n < 0. */
TN_API int32_t tn_set_threads(int32_t n);
/* Participants a call with thread limit 0 gets now: min(cap, pool size). */
TN_API int32_t tn_get_threads(void);
/* SHA-256 of len bytes as 64 lowercase hex digits and a NUL (65 bytes) in hex_out. */
TN_API int32_t tn_sha256(const void* data, int64_t len, char* hex_out);

/* ---- Result certificates --------------------------------------------------------------------------- */

/* Starts recording the calling thread's calls under a label (an unfinished recording is discarded). Loads
 * TARNWICK_CERT_KEY at the first begin when no key was loaded; while that load has failed and no explicit load
 * has succeeded, returns its status (-1 or -2) and starts nothing. */
TN_API int32_t tn_cert_begin(const char* label);
/* Ends the thread's recording; *json_out is the certificate text (signed when a key is loaded), owned by the
 * library and valid until the thread's next tn_cert_begin, tn_cert_end or tn_cert_abort, or its exit. -2 without
 * a recording, -4 when memory ran out while recording or building (then *json_out is NULL). */
TN_API int32_t tn_cert_end(const char** json_out);
/* Discards the thread's recording and its last certificate text; always 0. */
TN_API int32_t tn_cert_abort(void);
/* Loads the process-wide signing key from a key file or from key text ("tarnwick-certkey-1" format); -1 when
 * the certificate root does not endorse it, -2 for unreadable or malformed text. A failure keeps the previous
 * key. */
TN_API int32_t tn_cert_load_key(const char* path);
TN_API int32_t tn_cert_load_key_from_memory(const char* text, int64_t len);
/* Verifies a certificate: 0 when its signature and the root's endorsement of its key verify, -1 when only the
 * signature does, -2 otherwise. Writes {"signature_valid":..,"key_endorsed_by_root":..,"signer_key":"..",
 * "result_digest":".."} into details (details_cap bytes, NUL-terminated; "{}" or the empty text when it does
 * not fit; details may be NULL when details_cap is 0). */
TN_API int32_t tn_cert_verify_signature(const char* text, char* details, int32_t details_cap);

/* ---- European implied volatility and Greeks -------------------------------------------------------
 *
 * Conventions: is_call is non-zero for a call in the IV exports and in tn_greeks_american_named; kind is
 * 0 for a call and 1 for a put in tn_greeks_european_named, tn_greeks_european and tn_greeks_bs_simd.
 * Every option gets an output; an option without a volatility (price outside the no-arbitrage bounds, at
 * intrinsic, invalid inputs) gets NaN, and so do its Greeks. Results do not depend on the kernel row or
 * the thread count. Options records: NULL or a 0 field means the default. */

/* Implied volatility on the forward; price undiscounted. greeks (may be NULL): six arrays of n values,
 * value k*n + i: 0 dP/dF, 1 d2P/dF2, 2 dP/dsigma, 3 -dP/dT, 4 dP/dK, 5 d2P/dK2 of the undiscounted Black
 * price at the solved sigma. opts: {max_evals (below 1: 3), thread limit (0: whole pool)}. */
TN_API int32_t tn_iv_european(int64_t n, const double* price, const double* F, const double* K, const double* T,
                              const int32_t* is_call, double* sigma, double* greeks, const int32_t* opts);
/* Implied volatility from spot; price is the market (discounted) price. greeks (may be NULL): six arrays
 * of n values: 0 delta, 1 gamma, 2 vega, 3 theta, 4 rho, 5 phi (as tn_greeks_european_named at the
 * returned sigma). opts as tn_iv_european. */
TN_API int32_t tn_iv_european_spot(int64_t n, const double* price, const double* S, const double* K,
                                   const double* T, const double* r, const double* q, const int32_t* is_call,
                                   double* sigma, double* greeks, const int32_t* opts);
/* sigma as tn_iv_european plus sigma_lo <= sigma <= sigma_hi bracketing the exact root of the Black
 * equation for the exact values of the inputs; NaN in all three where no sigma exists. */
TN_API int32_t tn_iv_european_certify(int64_t n, const double* price, const double* F, const double* K,
                                      const double* T, const int32_t* is_call, double* sigma, double* sigma_lo,
                                      double* sigma_hi, const int32_t* opts);
/* Implied volatility on the optional GPU module; opts {max_evals}. -3 without the module. */
TN_API int32_t tn_iv_european_cuda(int64_t n, const double* price, const double* F, const double* K,
                                   const double* T, const int32_t* is_call, double* sigma, const int32_t* opts);
/* Name of the GPU device, at most cap - 1 bytes (cut at a UTF-8 boundary) and a NUL. */
TN_API int32_t tn_cuda_device(char* name, int32_t cap);

/* Named sets: 0 European (20 names), 1 American (17 names). */
TN_API int32_t tn_greeks_named_count(int32_t set);
/* Static text valid while the library is loaded; NULL for a bad set or index. */
TN_API const char* tn_greeks_named_name(int32_t set, int32_t index);
/* European named Greeks, value k of option i at out[k*n + i] in set order; kind 0 call, 1 put.
 * opts: {count (0: all 20; 6: price and first order; 15: through second order), thread limit}.
 * Units per 1.00 of the underlying, volatility, rate and yield, per year; theta, charm, veta and color
 * are calendar decays (the negated T-derivative). */
TN_API int32_t tn_greeks_european_named(int64_t n, const double* S, const double* K, const double* T,
                                        const double* r, const double* q, const double* sigma, const int32_t* kind,
                                        double* out, const int32_t* opts);
/* American named Greeks (set 1); is_call non-zero for a call; opts {count 0..17, thread limit}. */
TN_API int32_t tn_greeks_american_named(int64_t n, const double* S, const double* K, const double* T,
                                        const double* r, const double* q, const double* sigma,
                                        const int32_t* is_call, double* out, const int32_t* opts);

/* Taylor derivatives. Variables S, sigma, T, r, q, K: nvars 1..6 takes the first nvars; order 0..8.
 * Number of coefficients C(nvars + order, order); monomials in graded order, inside one order larger
 * exponents of earlier variables first; entry 0 is the price. */
TN_API int32_t tn_greeks_ncoef(int32_t nvars, int32_t order);
/* Exponents of coefficient index into exps[0 .. nvars). */
TN_API int32_t tn_greeks_monomial(int32_t nvars, int32_t order, int32_t index, int32_t* exps);
/* Partial derivatives (not negated in T), value c of option i at out[i*ncoef + c]; kind 0 call, 1 put. */
TN_API int32_t tn_greeks_european(int64_t n, const double* S, const double* K, const double* T, const double* r,
                                  const double* q, const double* sigma, const int32_t* kind, int32_t nvars,
                                  int32_t order, double* out);
/* Fixed sets: 8 = price and dkV/dSk for k = 1..7; 35 = all derivatives to third order in S, sigma, T, r.
 * Equal to tn_greeks_european of the same configuration; exponents over S, sigma, T, r, q. */
TN_API int32_t tn_greeks_bs_simd_ncoef(int32_t set);
TN_API int32_t tn_greeks_bs_simd_monomial(int32_t set, int32_t index, int32_t* exps);
TN_API int32_t tn_greeks_bs_simd(int64_t n, const double* S, const double* K, const double* T, const double* r,
                                 const double* q, const double* sigma, const int32_t* kind, int32_t set,
                                 double* out);

/* ---- American options on a continuous dividend yield ------------------------------------------------
 * ALO collocation kernels by group (method 0 or 2) or the trinomial lattice (method 1); options with two
 * exercise boundaries (a put with r <= 0 and q < r, a call with q <= 0 and r < q) always take the lattice.
 * Per-option problems give NaN (and a status code in the status forms), never a failed call: 0 solved,
 * 1 no time value, 2 price above the attainable range, 3 below it, 4 not converged, 5 invalid input,
 * 6 price insensitive to sigma. -2 for bad arguments, -4 when memory runs out (outputs NaN, status 4).
 * Greek rows: value k of option i at k*n + i; the nine ALO values are option-major (9*i + k): price,
 * delta, gamma, vega, volga, ultima, dV/dT (theta is its negative), rho, phi. */

/* Options record; NULL means the defaults (steps 500, richardson 0, smoothing 1, order 2, max_evals 12 for
 * the ALO kernel and 16 for the lattice, threads 0 = whole pool, method 0, accuracy 0, alo_start 0). A
 * record of zeros differs from NULL only in smoothing (0 = off). steps <= 0 means 500, else 16..100000;
 * order 2 Newton, 3 Halley, 4 Householder (anything else 2); alo_start 1 = cold ALO solves. */
typedef struct tn_american_opts {
  int32_t steps, richardson, smoothing, order, max_evals, threads, method, accuracy, alo_start;
} tn_american_opts;

/* Implied volatility from prices; greeks (3n: vega, volga, ultima) may be NULL. */
TN_API int32_t tn_iv_american(int64_t n, const double* price, const double* S, const double* K, const double* T,
                              const double* r, const double* q, const int32_t* is_call, double* sigma,
                              double* greeks, const tn_american_opts* opts);
TN_API int32_t tn_iv_american_status(int64_t n, const double* price, const double* S, const double* K,
                                     const double* T, const double* r, const double* q, const int32_t* is_call,
                                     double* sigma, double* greeks, int32_t* status, const tn_american_opts* opts);
/* Implied volatility with the nine ALO values at the solved sigma (greeks: 9n, required). */
TN_API int32_t tn_iv_greeks_american_alo(int64_t n, const double* price, const double* S, const double* K,
                                         const double* T, const double* r, const double* q, const int32_t* is_call,
                                         double* sigma, double* greeks, const tn_american_opts* opts);
TN_API int32_t tn_iv_greeks_american_alo_status(int64_t n, const double* price, const double* S, const double* K,
                                                const double* T, const double* r, const double* q,
                                                const int32_t* is_call, double* sigma, double* greeks,
                                                int32_t* status, const tn_american_opts* opts);
/* Prices at given volatilities; greeks (2n: vega, volga) may be NULL. */
TN_API int32_t tn_price_american(int64_t n, const double* S, const double* K, const double* T, const double* r,
                                 const double* q, const double* sigma, const int32_t* is_call, double* price,
                                 double* greeks, const tn_american_opts* opts);
/* The nine ALO values (9n) at accuracy 0..2. */
TN_API int32_t tn_greeks_american_alo(int64_t n, const double* S, const double* K, const double* T,
                                      const double* r, const double* q, const double* sigma,
                                      const int32_t* is_call, int32_t accuracy, double* greeks);

/* ---- Early exercise under discrete cash dividends ---------------------------------------------------
 * Batches of n options, each with its own dividend schedule in compressed rows: option i owns entries
 * div_offsets[i] .. div_offsets[i+1]-1 of div_t (ex-date, years from now) and div_amount (cash per share),
 * in listed order. steps: lattice time steps, 3..100000. An option that cannot be evaluated gets NaN
 * outputs (should = -1); the call still returns 0. -2 for bad arguments, -4 when memory runs out (all
 * outputs NaN then). */

/* out: five values per option (exercise, hold, boundary, value, delta); should: 1 exercise, 0 hold, -1 not
 * evaluated. d_ovn may be NULL (no call is evaluated then); div_t/div_amount may be NULL when there are no
 * dividends. */
TN_API int32_t tn_exercise_decision(int64_t n, const double* S, const double* K, const double* sigma,
                                    const double* r, const double* T, const int32_t* is_call, const double* h,
                                    const double* d_ovn, const int64_t* div_offsets, const double* div_t,
                                    const double* div_amount, int32_t steps, double* out, int32_t* should);
/* American value and delta (delta may be NULL); div_offsets may be NULL (no dividends). */
TN_API int32_t tn_exercise_value(int64_t n, const double* S, const double* K, const double* sigma,
                                 const double* r, const double* T, const int32_t* is_call,
                                 const int64_t* div_offsets, const double* div_t, const double* div_amount,
                                 int32_t steps, double* value, double* delta);
/* Volatility in (0.01, 3) at which the American value equals price, by iters (1..60) bisection rounds;
 * NaN where none. */
TN_API int32_t tn_exercise_iv(int64_t n, const double* price, const double* S, const double* K, const double* r,
                              const double* T, const int32_t* is_call, const int64_t* div_offsets,
                              const double* div_t, const double* div_amount, int32_t steps, int32_t iters,
                              double* sigma);

/* ---- Model calibration: Heston, SABR, rough Bergomi -----------------------------------------------
 * Heston parameters p are (v0, kappa, theta, xi, rho); nodes 8..4096 Gauss-Legendre nodes per maturity;
 * atm_vol (optional, per maturity) turns on a Black-76 control variate where it is > 0. Options name their
 * maturity by mat_idx. jac rows hold the derivatives in parameter order. F <= 0 or K <= 0 give NaN.
 * Calibrations write info {iterations, evaluations, status, initial cost, final cost} (status 0 max_iter,
 * 1 zero gradient, 2 small step, 3 small decrease, -2 unusable start, -3 damping above 1e300) and return 0
 * whatever the solver status; -2 for bad arguments, -4 "<name>: allocation failed". A success leaves the
 * last error as it was. */
TN_API int32_t tn_calib_heston_price(int32_t nmat, const double* T, const double* F, const double* D,
                                     const double* atm_vol, int32_t nopt, const int32_t* mat_idx, const double* K,
                                     const int32_t* is_call, const double* p, int32_t nodes, double* price,
                                     double* jac);
TN_API int32_t tn_calib_heston(int32_t nmat, const double* T, const double* F, const double* D,
                               const double* atm_vol, int32_t nopt, const int32_t* mat_idx, const double* K,
                               const int32_t* is_call, const double* price_mkt, const double* weight, double* p,
                               const double* lo, const double* hi, int32_t nodes, int32_t rounds,
                               int32_t max_iter, double* info);

/* SABR smiles per maturity (params: alpha, rho, nu per maturity; beta shared; formula 0 lognormal
 * expansion, 1 the power-difference variant); options grouped by mat_idx in non-decreasing order. jac:
 * 3 per option (d/dalpha, d/drho, d/dnu), may be NULL. The fit updates params in place per maturity
 * (maturities with fewer than 3 options are skipped); info: 5 per maturity, may be NULL. */
TN_API int32_t tn_calib_sabr_vols(int32_t nmat, const double* T, const double* F, int32_t nopt,
                                  const int32_t* mat_idx, const double* K, int32_t formula, const double* params,
                                  double beta, double* vol, double* jac);
TN_API int32_t tn_calib_sabr(int32_t nmat, const double* T, const double* F, int32_t nopt, const int32_t* mat_idx,
                             const double* K, const double* iv_mkt, const double* weight, double beta,
                             int32_t formula, double* params, const double* lo, const double* hi,
                             int32_t max_iter, double* info);

/* ---- Surrogate models (.tnsur files) -----------------------------------------------------------------
 * A loaded model is immutable; any number of threads may evaluate it. Messages carry no prefix; failures
 * are -2 (bad file or argument) or -4 "out of memory"; a success leaves the last error as it was. kind:
 * 1 American put and 2 call with a cash dividend, 3 Asian call, 4 Asian put, 5 Heston vol grid, 6 rough
 * Bergomi vol grid, 7 Heston vol curve. Rows outside a model's domain give NaN; the call still returns 0. */
typedef struct tn_surrogate tn_surrogate;
TN_API int32_t tn_surrogate_load_mem(const void* data, int64_t len, tn_surrogate** out);
TN_API int32_t tn_surrogate_load_file(const char* path, tn_surrogate** out);
TN_API void tn_surrogate_free(tn_surrogate* model);
/* Any output may be NULL; sha256_hex receives 65 bytes (the weights digest and a zero byte). */
TN_API int32_t tn_surrogate_info(const tn_surrogate* model, int32_t* kind, int32_t* ninputs, int32_t* noutputs,
                                 char* sha256_hex);
TN_API int32_t tn_surrogate_error_bound(const tn_surrogate* model, const char* metric, double* value);

/* Vol kinds. grid: 12 maturities and 12 x 17 log-moneyness nodes (kinds 5, 6). vol_grid: nsets parameter
 * sets (5 for kind 5, 4 for kind 6) -> 204 vols each, jac (may be NULL) 204 x nparams per set. curve
 * (kind 7): rows (v0, kappa, theta, xi, rho, T) -> 33 vols, jac 33 x 5. iv: one parameter set and n
 * points (k, T) interpolated on the grid or the curves; jac n x nparams (n x 5 for kind 7). */
TN_API int32_t tn_surrogate_grid(const tn_surrogate* model, double* grid_T, double* grid_k);
TN_API int32_t tn_surrogate_vol_grid(const tn_surrogate* model, int64_t nsets, const double* params, double* iv,
                                     double* jac);
TN_API int32_t tn_surrogate_curve(const tn_surrogate* model, int64_t n, const double* x, double* iv,
                                  double* jac);
TN_API int32_t tn_surrogate_iv(const tn_surrogate* model, const double* params, int64_t n, const double* k,
                               const double* T, double* iv, double* jac);
/* Price kinds 1-4, per unit strike: inputs holds ninputs arrays of n values ((m, T, sigma, r, d, t1) or
 * (m, T, sigma, r, q)); greeks (may be NULL): 5 per row (delta, vega, dT, rho, gamma) for kinds 1-2, 2
 * (delta, vega) for kinds 3-4. */
TN_API int32_t tn_surrogate_price(const tn_surrogate* model, int64_t n, const double* const* inputs,
                                  double* price, double* greeks);

/* Rough Bergomi: p = (H, eta, rho, xi0 of each slice), 3 + nslices values (nslices 1..37), fitted to quotes
 * read off a network vol grid: the caller's network (dims[0] = 4, dims[ndims] = nT x nk; per layer its
 * weight matrix row by row, then its biases) or a loaded kind-6 surrogate. used[j] = 1 for a quote inside
 * the grid. The surrogate call merges lo/hi (may be NULL) with the model's domain and resets p0 entries
 * outside to the midpoint. */
TN_API int32_t tn_calib_rbergomi(int32_t ndims, const int32_t* dims, const double* weights, const double* net_lo,
                                 const double* net_hi, const double* out_mean, const double* out_std, int32_t nT,
                                 int32_t nk, const double* grid_T, const double* grid_k, int32_t nslices,
                                 int32_t n, const int32_t* slice, const double* T, const double* k,
                                 const double* iv_mkt, const double* weight, double* p0, const double* lo,
                                 const double* hi, int32_t max_iter, int32_t* used, double* info);
TN_API int32_t tn_calib_rbergomi_surrogate(const tn_surrogate* model, int32_t nslices, int32_t n,
                                           const int32_t* slice, const double* T, const double* k,
                                           const double* iv_mkt, const double* weight, double* p0,
                                           const double* lo, const double* hi, int32_t max_iter, int32_t* used,
                                           double* info);

#ifdef __cplusplus
}
#endif

#endif /* TARNWICK_H */
