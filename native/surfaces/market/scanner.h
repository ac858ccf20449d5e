// The rich/cheap smile scanner's own pieces: the Black-76 price it compares quotes with, and its raw-SVI
// smile fit (a fixed candidate grid with a closed-form solve each and arbitrage checks, reweighted against
// outliers). Distinct from the calibrated SVI fits of fits/.
#pragma once

#include <cstdint>

namespace tn::surfaces {

// Black-76 price without discounting; the intrinsic value when sigma·√T <= 1e-12; NaN for a NaN sigma or a
// ratio F/K that is not a positive normal number.
double black76_undiscounted(bool is_call, double F, double K, double T, double sigma) noexcept;

// One weighted fit of points in ascending k; params5 = (a, b, rho, m, sigma). False when no candidate
// passes. Throws std::bad_alloc.
bool svi_candidate_fit(const double* k, const double* target, const double* weights, int64_t n, double* params5,
                       double* rmse);

// The fit of one slice without the quote `excluded` (-1: none), with irls reweighting rounds.
// Throws std::bad_alloc.
bool scanner_svi_fit(const double* k, const double* iv, const double* iv_spread, int64_t count, int64_t excluded,
                     int32_t irls, double* params5, double* rmse, double T);

}  // namespace tn::surfaces
