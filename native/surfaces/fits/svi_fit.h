// The raw-SVI slice fit and its pieces: the constrained linear least squares at fixed (m, σ), the objective
// with its butterfly penalty, the 72 starting candidates and the two simplex searches. Every step is a
// fixed sequence of separately rounded operations (the exponential and logarithm excepted, which fuse),
// so a slice gives the same record on every thread, lane width and build.
#pragma once

#include <cstdint>

#include "tarnwick.h"

namespace tn::surfaces {

// One slice as the objective sees it. w is owned by the fit (the n total variances); v may be NULL.
struct SviContext {
  const double* k;
  const double* v;
  const double* w;
  int64_t n;
  double w_max, k_min, k_max;
  int32_t count;  // objective evaluations so far
};

// A starting candidate: objective, m and s = ln σ.
struct SviCandidate {
  double f, m, s;
};
inline constexpr int kSviCandidates = 72;

// Raw SVI parameters in record order.
struct SviParams {
  double a, b, rho, m, sigma;
};

// Durrleman's butterfly condition g(k); g < 0 marks arbitrage.
double svi_g(const SviParams& p, double k) noexcept;

// Gaussian elimination with partial pivoting (first largest magnitude; a pivot below 1e-300 fails) of a
// system of size <= 6, matrix row-major; false without a solution.
bool solve_dense(int size, const double* matrix, const double* rhs, double* x) noexcept;

// A·(a, c, d) <= r + (|r| + 1)·1e-12 for the eight rows, r the bounds at σ and w_max.
bool svi_feasible(const double x[3], const double bounds[8]) noexcept;

// The least weighted sum of squares of a + c·y + d·z against w under the constraints; writes a, c, d.
double svi_linear_fit(const SviContext& ctx, double m, double sigma, double& a, double& c, double& d) noexcept;

// One counted evaluation of the penalised objective at (m, s = ln σ).
double svi_objective(SviContext& ctx, double m, double s) noexcept;

// The k of the first occurrence of the least iv (NaN ivs never qualify; 0 when none is a number).
double svi_k_star(int64_t n, const double* k, const double* iv) noexcept;

// The 63 grid and 9 extra candidates, evaluated, in generation order (not sorted).
void svi_start_candidates(SviContext& ctx, double k_star, SviCandidate out[kSviCandidates]) noexcept;

// The whole fit of one slice into *fit; false when its working memory could not be had (*fit untouched).
bool svi_fit_slice(int64_t n, const double* k, const double* iv, const double* weights, tn_svi_fit* fit,
                   double T) noexcept;

}  // namespace tn::surfaces

namespace tn {
// The batch's argument check and parallel run: 0, -2 (message set) or -4 (out of memory).
int32_t svi_fit_batch(int32_t nexp, const int64_t* offsets, const double* k, const double* iv,
                      const double* weights, const double* T, tn_svi_fit* fits);
}  // namespace tn
