// Exports of engine families that tarnwick.h does not declare yet. Each line goes once the header gains
// it; a header declaration with another signature is then a compile error here. Records are declared
// incomplete (the binding passes NULL or its own layout-checked records), so a later full definition in
// the header does not clash.
#pragma once

#include <stdint.h>

#include "tarnwick.h"

extern "C" {

// American options.
typedef struct tn_american_opts tn_american_opts;
int32_t tn_iv_american(int64_t n, const double* price, const double* S, const double* K, const double* T,
                       const double* r, const double* q, const int32_t* is_call, double* sigma,
                       double* greeks, const tn_american_opts* opts);
int32_t tn_price_american(int64_t n, const double* S, const double* K, const double* T, const double* r,
                          const double* q, const double* sigma, const int32_t* is_call, double* price,
                          double* greeks, const tn_american_opts* opts);
int32_t tn_greeks_american_alo(int64_t n, const double* S, const double* K, const double* T, const double* r,
                               const double* q, const double* sigma, const int32_t* is_call, int32_t accuracy,
                               double* greeks);

// Volatility surfaces.
typedef struct tn_svi_fit tn_svi_fit;
typedef struct tn_ssvi_fit tn_ssvi_fit;
int32_t tn_surface_fit_svi(int64_t n, const double* k, const double* iv, const double* weights,
                           tn_svi_fit* fit, double T);
int64_t tn_svi_calendar_violations(int32_t nslices, const tn_svi_fit* fits, const double* T, double k_lo,
                                   double k_hi, int32_t ngrid);
int32_t tn_surface_fit_ssvi(int32_t nexp, const int64_t* offsets, const double* k, const double* iv,
                            const double* weights, const double* T, tn_ssvi_fit* fit, double* theta);

// Dealer exposure.
int32_t tn_gex_exposure(int64_t n, double spot, const double* gamma, const double* delta, const double* vanna,
                        const double* charm, const double* oi, const double* dealer_pos,
                        const double* multiplier, const int32_t* is_call, int32_t convention,
                        const int32_t* bucket, int32_t nbuckets, double* series, double* by_bucket,
                        double* totals);

}  // extern "C"
