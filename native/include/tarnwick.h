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

/* ---- Volatility surfaces: SVI smiles and SSVI surfaces --------------------------------------------
 * k is log-moneyness as the caller defines it, iv implied volatility, T time to expiry in years; weights may
 * be NULL (every weight 1). Grouped inputs are compressed rows: slice e owns entries offsets[e] ..
 * offsets[e+1]-1, every offset in [0, offsets[nexp]]. A slice that cannot be fitted (fewer than 5 points,
 * T not > 0 or NaN, a decreasing offset pair, non-finite quotes) gets status -1 with a..sigma 0 and rmse,
 * min_g NaN; the call still returns 0. -2 for bad arguments, -4 when memory runs out. */

/* One raw-SVI slice: w(k) = a + b (rho (k - m) + sqrt((k - m)^2 + sigma^2)). rmse of the fitted iv, min_g the
 * least butterfly g on the slice's k range, count the objective evaluations; status 0 converged, 1 stopped
 * at the iteration cap, -1 not fitted. 64 bytes. */
typedef struct tn_svi_fit {
  double a, b, rho, m, sigma, rmse, min_g;
  int32_t count, status;
} tn_svi_fit;

/* One SSVI surface: rho, eta, gamma of the power-law curvature, rmse over all points, count of simplex
 * evaluations, status 0 converged, 1 capped. 40 bytes. */
typedef struct tn_ssvi_fit {
  double rho, eta, gamma, rmse;
  int32_t count, status;
} tn_ssvi_fit;

TN_API int32_t tn_surface_fit_svi(int64_t n, const double* k, const double* iv, const double* weights,
                                  tn_svi_fit* fit, double T);
TN_API int32_t tn_surface_fit_svi_batch(int32_t nexp, const int64_t* offsets, const double* k, const double* iv,
                                        const double* weights, const double* T, tn_svi_fit* fits);
/* iv from params {a, b, rho, m, sigma}; NaN where w <= 0. -2 when T is not > 0. */
TN_API int32_t tn_svi_iv(const double* params, int64_t n, const double* k, double* iv, double T);
/* Crossings w_{i+1}(k) < w_i(k) - 1e-14 of consecutive slices on ngrid points of [k_lo, k_hi]; the slices
 * must come in ascending T (equal times allowed, NaN times only after every number). -2 for bad arguments
 * (ngrid < 2) and for slices out of time order. */
TN_API int64_t tn_svi_calendar_violations(int32_t nslices, const tn_svi_fit* fits, const double* T, double k_lo,
                                          double k_hi, int32_t ngrid);
/* One surface over nexp >= 1 slices; theta receives each slice's at-the-money total variance. */
TN_API int32_t tn_surface_fit_ssvi(int32_t nexp, const int64_t* offsets, const double* k, const double* iv,
                                   const double* weights, const double* T, tn_ssvi_fit* fit, double* theta);
/* iv from params {rho, eta, gamma} at one theta; NaN where w <= 0. -2 when theta or T is not > 0. */
TN_API int32_t tn_ssvi_iv(const double* params, int64_t n, const double* k, double* iv, double theta, double T);

/* ---- Dealer exposure and max pain -------------------------------------------------------------------
 * Per contract: gamma, delta, vanna, charm (the caller's Greeks), open interest oi, is_call non-zero for a
 * call. convention: 0 dealer long calls short puts, 1 customer long calls short puts, 2 dealer short all,
 * 3 dealer long all, 4 OI_SIGNED (dealer_pos as given). multiplier may be NULL (100; a NaN value is 100 too);
 * a NaN oi counts as 0. series: 6 per row (position, gamma, delta, vanna, charm and open-interest gamma
 * exposures); totals: the 5 exposure sums; by_bucket: per bucket its 6 call sums then its 6 put sums (the
 * five exposures and the raw oi), bucket ids in 0 .. nbuckets-1. series, by_bucket, totals, dealer_pos and
 * bucket may be NULL. Sums are compensated, in row order, NaN terms skipped. -2 for bad arguments, -4 when
 * memory runs out. */
TN_API int32_t tn_gex_exposure(int64_t n, double spot, const double* gamma, const double* delta,
                               const double* vanna, const double* charm, const double* oi,
                               const double* dealer_pos, const double* multiplier, const int32_t* is_call,
                               int32_t convention, const int32_t* bucket, int32_t nbuckets, double* series,
                               double* by_bucket, double* totals);
/* pain[i]: intrinsic value paid to holders at settlement K[i]; *argmin (argmin may be NULL) the first least,
 * -1 when n = 0. NaN open interest counts as 0. */
TN_API int32_t tn_gex_max_pain(int32_t n, const double* K, const double* oi_call, const double* oi_put,
                               double* pain, int32_t* argmin);

/* ---- Event term structure --------------------------------------------------------------------------
 * Per expiry e (quotes offsets[e] .. offsets[e+1]-1, strikes strictly increasing, a non-finite mid marks a
 * missing quote): out[3e..3e+2] = forward, at-the-money volatility, at-the-money straddle; status 0 computed,
 * 1 fewer than two strikes with both mids, 2 forward not bracketed, 3 an out-of-the-money mid at most 1e-6,
 * 4 T_disc or T_vol not positive, strikes not positive, finite and increasing. NaN outputs unless 0. */
TN_API int32_t tn_event_atm(int32_t nexp, const int64_t* offsets, const double* K, const double* call_mid,
                            const double* put_mid, const double* T_disc, const double* T_vol, const double* r,
                            double S, double* out, int32_t* status);
/* Per row: out[6i..6i+5] = base variance rate g, event variance E, event move, expected absolute move,
 * event-day variance and its expected absolute move; status 0 E > 0, 5 E not positive, 6 no base variance
 * (NaN outputs). Expiries 1 and 3 are absent where their t or iv is not finite. */
TN_API int32_t tn_event_implied(int64_t n, const double* t1, const double* iv1, const double* t2, const double* iv2,
                                const double* t3, const double* iv3, double* out, int32_t* status);

/* ---- Variance index ---------------------------------------------------------------------------------
 * Per expiry e: term[7e..7e+6] = forward, K0, the strike of closest call and put mids, variance, number of
 * selected strikes, lowest and highest selected strike; status 0 computed, 1 no strike with usable call and
 * put, 2 forward below every strike, 3 K0 without usable quotes, 4 no put or no call selected, 5 T not
 * positive, no rows or strikes not increasing (NaN terms then). Per row (each may be NULL): sel 0 / 1 put /
 * 2 call / 3 K0, Q the price used, dK, contrib. call_price and put_price may be NULL. */
TN_API int32_t tn_ivix_strip(int32_t nexp, const int64_t* offsets, const double* K, const double* call_bid,
                             const double* call_ask, const double* put_bid, const double* put_ask,
                             const double* call_price, const double* put_price, const double* T, const double* R,
                             double* term, int32_t* status, int32_t* sel, double* Q, double* dK, double* contrib);
/* index[i] = 100 sqrt(v) of the variance interpolated to M_cm minutes (two-term form when T2, sigma2_2 and M2
 * are given and the row's sigma2_2, M2 are numbers; one-term form otherwise, NaN when M1 = 0). */
TN_API int32_t tn_ivix_constant_maturity(int64_t n, const double* T1, const double* sigma2_1, const double* M1,
                                         const double* T2, const double* sigma2_2, const double* M2,
                                         const double* M_cm, double M_year, double* index);

/* ---- Replay attribution and marks -------------------------------------------------------------------
 * tn_replay_attribute: per row out[7i..7i+6] = delta, gamma, theta, vega (with volga), vanna, charm and the
 * unexplained residual of v1 - v0, from greeks[7i..7i+6] (delta, gamma, theta, vega, volga, vanna, charm),
 * times scale[i]; a non-finite iv gives no vol change. totals (needs group, ids 0 .. ngroups-1) is ADDED to.
 * tn_replay_mark: per group {mid mark, liquidation mark (bid for w > 0, else ask)}.
 * tn_replay_exp / tn_replay_log: the library's own exp and log element by element; log gives NaN below 0,
 * -inf at 0, +inf at +inf and handles subnormals. */
TN_API int32_t tn_replay_attribute(int64_t n, const double* F0, const double* F1, const double* T0, const double* T1,
                                   const double* iv0, const double* iv1, const double* v0, const double* v1,
                                   const double* greeks, const double* scale, const int32_t* group,
                                   int32_t ngroups, double* out, double* totals);
TN_API int32_t tn_replay_mark(int32_t ngroups, const int64_t* offsets, const double* bid, const double* ask,
                              const double* w, double* out);
TN_API int32_t tn_replay_exp(int64_t n, const double* x, double* out);
TN_API int32_t tn_replay_log(int64_t n, const double* x, double* out);

/* ---- Exact indicators --------------------------------------------------------------------------------
 * Integer price ticks (price x scale), symbol-major nsym x nbar series; outputs have the same shape unless
 * stated. Results are the same bit for bit for every thread count, kernel row and stream. Undefined values
 * are the quiet NaN 0x7ff8000000000000. Status 0, -2 for a bad argument (|ticks| below 2^46, windows
 * 1..65536, scale 1..2^31; the recurrences also |ticks| x window below 2^53), -4 out of memory, -3 no GPU
 * module. Each export below keeps one of two promises:
 *   correctly rounded (CR): the double nearest the exact value of its definition, ties to even;
 *   exact in double-double (DD): the definition carried in double-double arithmetic (about 106 bits) from
 *     the exact integer inputs and seeds, logarithms included, and rounded once. Before that rounding the
 *     error is about 2^-100 of the size of the terms (2^-92 at worst, for Wilder windows near 65536), so the
 *     result is the correctly rounded one except next to a rounding midpoint or where the terms cancel
 *     deeply. Exponential averages weigh by the exact integers 2 and n + 1: a constant series gives its
 *     price, and an EMA of ticks whose exact value is 0 gives 0. */
typedef struct IndShape {
  int64_t nsym;    /* symbols, >= 0 */
  int64_t nbar;    /* bars per symbol, >= 0 */
  int64_t scale;   /* ticks per price unit, 1..2^31 */
  int32_t threads; /* most threads a call may use; <= 0 the whole pool */
} IndShape;
typedef struct IndStream IndStream;

/* SMA and WMA: CR. EMA: DD, seeded by the mean of the first w ticks. */
TN_API int32_t tn_indicators_sma(const IndShape* shape, const int64_t* x, int32_t w, double* out);
TN_API int32_t tn_indicators_ema(const IndShape* shape, const int64_t* x, int32_t w, double* out);
TN_API int32_t tn_indicators_wma(const IndShape* shape, const int64_t* x, int32_t w, double* out);
/* Rolling mean, variance (ddof 0 or 1) and standard deviation, each CR; any output may be NULL. */
TN_API int32_t tn_indicators_rolling_var(const IndShape* shape, const int64_t* x, int32_t w, int32_t ddof,
                                         double* out0, double* out1, double* out2);
/* Upper, middle, lower band at mean +- d0/d1 deviations, each CR: (sum + d sqrt Q) / (w scale) rounded once,
 * Q = w x sum of squares - sum^2. */
TN_API int32_t tn_indicators_bbands(const IndShape* shape, const int64_t* x, int32_t w, double d0, double d1,
                                    double* out0, double* out1, double* out2);
/* Z-score (w x[t] - sum) / sqrt Q: CR. RSI and ATR: DD (Wilder's averages). */
TN_API int32_t tn_indicators_zscore(const IndShape* shape, const int64_t* x, int32_t w, double* out);
TN_API int32_t tn_indicators_rsi(const IndShape* shape, const int64_t* x, int32_t w, double* out);
TN_API int32_t tn_indicators_atr(const IndShape* shape, const int64_t* high, const int64_t* low,
                                 const int64_t* close, int32_t w, double* out);
/* ADX, +DI, -DI, each optional: DD. */
TN_API int32_t tn_indicators_adx(const IndShape* shape, const int64_t* high, const int64_t* low,
                                 const int64_t* close, int32_t w, double* out0, double* out1, double* out2);
/* Keltner: DD. Donchian: CR. */
TN_API int32_t tn_indicators_keltner(const IndShape* shape, const int64_t* high, const int64_t* low,
                                     const int64_t* close, int32_t w1, int32_t w2, double mult, double* out0,
                                     double* out1, double* out2);
TN_API int32_t tn_indicators_donchian(const IndShape* shape, const int64_t* high, const int64_t* low, int32_t w,
                                      double* out0, double* out1, double* out2);
/* Slow %K and slow %D: DD. */
TN_API int32_t tn_indicators_stoch(const IndShape* shape, const int64_t* high, const int64_t* low,
                                   const int64_t* close, int32_t w1, int32_t w2, int32_t w3, double* out0,
                                   double* out1);
/* MACD line, signal line, histogram: DD. */
TN_API int32_t tn_indicators_macd(const IndShape* shape, const int64_t* close, int32_t fast, int32_t slow,
                                  int32_t signal, double* out0, double* out1, double* out2);
/* sqrt(annual / w x the sum of the window's squared log returns): DD. */
TN_API int32_t tn_indicators_rv_close(const IndShape* shape, const int64_t* close, int32_t w, double annual,
                                      double* out);
/* The exact running total: CR. */
TN_API int32_t tn_indicators_obv(const IndShape* shape, const int64_t* close, const int64_t* volume,
                                 double* out);
/* price NULL: typical price of high, low, close. session: nbar labels or NULL. w 0: per session. VWAP and
 * TWAP: CR. */
TN_API int32_t tn_indicators_vwap(const IndShape* shape, const int64_t* price, const int64_t* high,
                                  const int64_t* low, const int64_t* close, const int64_t* volume,
                                  const int32_t* session, uint32_t w, double* out);
TN_API int32_t tn_indicators_twap(const IndShape* shape, const int64_t* price, const int32_t* session,
                                  double* out);
/* Correlation (DD) and slope of x on y (CR); y_shared: one y row of nbar values for every symbol. */
TN_API int32_t tn_indicators_correl(const IndShape* shape, const int64_t* x, const int64_t* y, int32_t y_shared,
                                    int32_t w, double* out0, double* out1);
/* Per session (off: nsess + 1 bar offsets); outputs nsym x nsess, each optional: DD. */
TN_API int32_t tn_indicators_realized(const IndShape* shape, const int64_t* open, const int64_t* high,
                                      const int64_t* low, const int64_t* close, int64_t nsess, const int64_t* off,
                                      double* rv, double* bv, double* pk, double* gk);
/* out0 the day's value itself; out1, out2 the 5- and 22-bar means, CR means of the values truncated to
 * multiples of 2^-100 (so of the values themselves from 2^-48 on). */
TN_API int32_t tn_indicators_har(int64_t nsym, int64_t nbar, const double* rv, double* out0, double* out1,
                                 double* out2);
/* Rank within the window's range (DD) and percentile (CR). */
TN_API int32_t tn_indicators_iv_rank(int64_t nsym, int64_t nbar, const double* iv, int32_t w, double* out0,
                                     double* out1);
/* iv - rv (CR) and iv^2 - rv^2 (DD). */
TN_API int32_t tn_indicators_vrp(int64_t n, const double* iv, const double* rv, double* vol_spread,
                                 double* var_spread);
/* Prices to ticks, ties to even; off_grid (optional) counts prices not on the grid. */
TN_API int32_t tn_indicators_quantize(int64_t n, const double* x, int64_t scale, int64_t* out,
                                      int64_t* off_grid);
/* Streams of kinds 1..17: one bar of every series per update; out gets nout blocks of nsym values, the
 * batch kind's values bit for bit. Creation and every update refuse what the batch export refuses, with its
 * status and text. */
TN_API int32_t tn_indicators_stream_create(int32_t kind, int64_t nsym, int64_t scale, const int32_t* iparams,
                                           int32_t niparams, const double* rparams, int32_t nrparams,
                                           IndStream** out);
TN_API int32_t tn_indicators_stream_nout(const IndStream* s);
TN_API int32_t tn_indicators_stream_update(IndStream* s, const int64_t* col, const int64_t* high,
                                           const int64_t* low, const int64_t* close, const int64_t* volume,
                                           const int64_t* x2, int32_t session, double* out);
TN_API void tn_indicators_stream_free(IndStream* s);
/* Option-chain aggregates: one 120-byte record per chain (off: nchains + 1 option offsets), in double
 * arithmetic with the library's own exp and log: the same bits everywhere, neither CR nor DD. */
TN_API int32_t tn_indicators_chain(int64_t nchains, const int64_t* off, const double* K, const double* T,
                                   const int32_t* is_call, const double* mid, const int64_t* oi,
                                   const int64_t* volume, const double* S, const double* r, const double* q,
                                   double mult, double* out);
/* Kinds 1, 2, 4, 5, 6, 7, 15 on the optional GPU module; out holds the kind's outputs back to back, in the
 * module's own arithmetic. */
TN_API int32_t tn_indicators_cuda(int32_t kind, const IndShape* shape, const int64_t* high, const int64_t* low,
                                  const int64_t* close, const int64_t* volume, const int32_t* iparams,
                                  int32_t niparams, const double* rparams, int32_t nrparams, double* out,
                                  int32_t option);

/* ---- Technical analysis ------------------------------------------------------------------------------
 * A catalogue of 265 functions addressed by id (0..264; tn_ta_find looks a name up). Inputs are int64
 * ticks (price x scale) or doubles, symbol-major: element b of symbol s is at s*nbar + b. Every NaN
 * written is 0x7ff8000000000000. Strings in the out-records belong to the library and live for the
 * process. */

/* The panel shape IndShape is the exact indicators' (above). */

/* Input columns in input-mask bit order; NULL where not supplied. x1_shared non-zero: x1 is one row of
 * nbar values for every symbol (batch call only). session: nbar values shared by all symbols. */
typedef struct TaInputColumns {
  const int64_t *open, *high, *low, *close, *volume, *x0, *x1;
  const double *real0, *real1, *periods;
  const int64_t *bid, *ask, *bid_size, *ask_size;
  const int32_t* session;
  int32_t x1_shared;
} TaInputColumns;

/* exactness: 0 integer, 1 correctly rounded, 2 double-double; the reserved bytes read zero. */
typedef struct TaInfoRecord {
  int32_t id;
  const char *name, *group, *description;
  int32_t inputs, nparams, noutputs, exactness, flags;
  uint8_t reserved[20];
} TaInfoRecord;

/* kind: 0 integer, 1 real, 2 moving-average type (0..15); def is the default; the range is inclusive. */
typedef struct TaParamRecord {
  const char* name;
  int32_t kind;
  double def, min, max;
  uint8_t reserved[8];
} TaParamRecord;

/* kind: 0 real, 1 integer-valued. */
typedef struct TaOutputRecord {
  const char* name;
  int32_t kind;
  uint8_t reserved[12];
} TaOutputRecord;

typedef struct TaStream TaStream;

/* Number of catalogue functions (265). */
TN_API int32_t tn_ta_count(void);
/* Describes function id; -2 for a bad id or NULL out. */
TN_API int32_t tn_ta_info(int32_t id, TaInfoRecord* out);
/* Parameter index of function id; -2 for a bad id or index or NULL out. */
TN_API int32_t tn_ta_param(int32_t id, int32_t index, TaParamRecord* out);
/* Output index of function id; -2 for a bad id or index or NULL out. */
TN_API int32_t tn_ta_output(int32_t id, int32_t index, TaOutputRecord* out);
/* The id of a name (ASCII case ignored), or -1; sets no error. */
TN_API int32_t tn_ta_find(const char* name);
/* The warm-up bars of function id with these parameters (NULL or NaN entries take the defaults). */
TN_API int32_t tn_ta_lookback(int32_t id, const double* params, int32_t nparams, int32_t* out);
/* Runs function id over the panel. outputs: noutputs pointers to nsym*nbar doubles, NULL for outputs not
 * wanted. The warm-up bars are NaN. A symbol holding a tick of magnitude >= 2^46 gets NaN rows and the
 * call returns -2 after computing the others; -4 when memory runs out. */
TN_API int32_t tn_ta_call(int32_t id, const IndShape* shape, const TaInputColumns* inputs, const double* params,
                          int32_t nparams, double** outputs);
/* A bar-by-bar stream of function id over nsym series; release with tn_ta_stream_free. */
TN_API int32_t tn_ta_stream_create(int32_t id, int64_t nsym, int64_t scale, const double* params, int32_t nparams,
                                   TaStream** out);
/* Pushes one bar: row columns hold nsym values each (session: one value); out receives noutputs*nsym
 * doubles, output-major (output k of series i at k*nsym + i). A failed update changes nothing. */
TN_API int32_t tn_ta_stream_update(TaStream* s, const TaInputColumns* row, double* out);
/* The outputs an update with this row would give, leaving the stream unchanged. */
TN_API int32_t tn_ta_stream_peek(TaStream* s, const TaInputColumns* row, double* out);
/* An independent copy of a stream. */
TN_API int32_t tn_ta_stream_clone(const TaStream* s, TaStream** out);
/* Outputs per series of a stream; 0 for NULL. */
TN_API int32_t tn_ta_stream_nout(const TaStream* s);
/* Releases a stream; NULL is ignored. */
TN_API void tn_ta_stream_free(TaStream* s);

/* ---- Model calibration: Heston, SABR, rough Bergomi -----------------------------------------------
 * Heston parameters p are (v0, kappa, theta, xi, rho); nodes 8..4096 evaluations per maturity, placed where
 * the integrand lives (64 price to about 1e-6 on S = 100); atm_vol (optional, per maturity) is a Black-76
 * control variate used where it is > 0 and one Gauss-Legendre rule over the range resolves the integrand
 * with it. Options name their maturity by mat_idx. jac rows hold the derivatives in parameter order. F <= 0
 * or K <= 0 give NaN. tn_calib_heston_price returns -2 (prices and jac NaN) when a price leaves its
 * no-arbitrage bounds, [max(F-K, 0), F]·D for a call and [max(K-F, 0), K]·D for a put: more nodes are needed.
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
 * (maturities with fewer than 3 options are skipped); info: 5 per maturity, may be NULL. A maturity whose
 * fit from params does not converge to a vol RMSE of 1e-4 is fitted again from three further starts (alpha
 * at the smile's at-the-money level, rho 0, -0.5 and 0.5, nu from its curvature) and the fit of least cost
 * is kept: its status then carries 10 for each further start (32: a small step after three more starts),
 * iterations and evaluations count every start, the initial cost is that of params. */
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

/* ---- Rich/cheap smile scanner -----------------------------------------------------------------------
 * Slices of quotes in ascending strike order (offsets as above, offsets[0] = 0); per slice F (forward), D
 * (discount factor), T. params: 6 per slice (a, b, rho, m, sigma of the fitted raw-SVI total variance and its
 * weighted rms residual), NaN when not fitted; status 1 fitted, 0 the fit failed, -1 not attempted (5 quotes
 * or fewer, T not > 0, F not positive and finite, strikes not positive or not finite). out: 7 per quote (k,
 * smile vol, smile price, neighbour-interpolated vol and price, leave-one-out vol and price; NaN where not
 * computed); flags bit 0/1/2: |mid - price| > hs for the smile, neighbour and leave-one-out prices. loo may
 * be NULL (no refits); irls 0..20 reweighting rounds. */
TN_API int32_t tn_scanner_slices(int32_t nslices, const int64_t* offsets, const double* K, const double* iv,
                                 const double* iv_spread, const double* mid, const double* hs, const int32_t* is_call,
                                 const int32_t* loo, const double* F, const double* D, const double* T, int32_t irls,
                                 double* params, int32_t* status, double* out, int32_t* flags);
/* price[i] = D[i] x Black-76(F, K, T, sigma); the intrinsic value when sigma sqrt(T) <= 1e-12, NaN for a NaN
 * sigma or F/K not a positive number. */
TN_API int32_t tn_scanner_price(int64_t n, const double* F, const double* D, const double* K, const double* T,
                                const double* sigma, const int32_t* is_call, double* price);

/* ---- Pool waiting of the calling thread ---------------------------------------------------------- */

/* wait 1 (the default): a parallel region of the calling thread waits while another thread's region holds
 * the pool. wait 0: the calling thread runs its region's blocks itself meanwhile, the busy region's threads
 * taking some of them between their own blocks, and hands the rest to the pool once it is free (an
 * interactive thread beside a long batch job). Results are the same either way.
 * Applies to the calling thread only; -2 for any other value. */
TN_API int32_t tn_set_pool_wait(int32_t wait);

#ifdef __cplusplus
}
#endif

#endif /* TARNWICK_H */
