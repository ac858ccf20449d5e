// Surrogate network evaluation: the forward pass with forward-mode tangents (and one second-order point),
// the block driver over the worker pool, and the volatility kinds (Heston grid, rough Bergomi grid, Heston
// curve) with their spline interpolation. The lane and scalar kernels give the same bits; which one runs is
// chosen once per process from TN_CPU_PATH ("scalar" picks the one-lane build).
#pragma once

#include <cstdint>

#include "surrogate/tnsur.h"

namespace tn::surrogate {

using NetKernel = const double* (*)(int32_t lanes, int32_t points, int32_t deriv, int32_t nl, const int32_t* d,
                           const double* const* weights, const double* const* biases, double* a,
                           double* b) noexcept;  // returns the buffer that holds the outputs

// The kernel chosen for this process, and its name ("lane" or "scalar") for the tests.
NetKernel net_kernel_select() noexcept;
const char* net_kernel_name() noexcept;

// Lanes per block and block count of run_net for n rows.
void run_net_plan(int64_t n, int32_t* lanes, int64_t* blocks) noexcept;

// in[row][point][d0] -> out[row][point][d_last]; false when block scratch could not be had.
bool run_net(const tn_surrogate* m, int64_t n, int32_t points, int32_t deriv, const double* in,
             double* out) noexcept;

// The vol kinds without argument checks or records; false when memory ran out. jac may be NULL.
bool vol_grid_eval(const tn_surrogate* m, int64_t nsets, const double* params, double* iv, double* jac) noexcept;
bool curve_eval(const tn_surrogate* m, int64_t n, const double* x, double* iv, double* jac) noexcept;

// Second derivatives of the natural cubic spline through each unit vector of the kept nodes: a K x K table
// (row k = the spline through e_k), and the map from kept to original indices. K <= 33.
struct SplineRow {
  int32_t K = 0;
  int32_t idx[33];
  double x[33];
  double M[33][33];
};
void spline_prepare(const double* nodes, int32_t m, SplineRow* row) noexcept;
// Weights of the m original nodes at x (0 for nodes that were not kept).
void spline_weights(const SplineRow& row, int32_t m, double x, double* w) noexcept;

// Fixed maturities of the kind-5 baseline, days / 365.
extern const double kHestonDayGrid[12];

// The Heston baseline sqrt(theta + (v0 - theta) A) at T and its derivatives in v0, kappa, theta.
struct HestonBase {
  double base, dv0, dkappa, dtheta;
};
HestonBase heston_baseline(double v0, double kappa, double theta, double T) noexcept;

// Inside the domain: lo <= x <= hi for every raw input (NaN is outside).
bool in_domain(const tn_surrogate* m, const double* x) noexcept;

}  // namespace tn::surrogate
