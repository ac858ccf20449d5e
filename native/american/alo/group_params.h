// Per-group settings of the ALO kernels: node set sizes, iteration caps, the form of the fixed-point map and
// the tolerances. One row per ALO group 0..6.
#pragma once

#include <cstdint>

namespace tn::alo {

struct AloGroupParams {
  int32_t node_count;            // Chebyshev intervals of the group's node set
  int32_t fp_count;              // points of the sweep rule
  int32_t price_gl_count;        // main Gauss-Legendre points of the premium rule
  int32_t fp_max_iter;           // cap of the plain fixed-point phase
  int32_t newton_max_iter;       // cap of the Newton phase
  int32_t jacobi_newton_sweeps;  // 0: no relaxed sweep
  int32_t fp_form;               // 0 density form, 1 distribution-function form
  int32_t log_form;              // 0: nodes hold (ln(B/X))²
  int32_t qd_steps;              // correction steps of the initial boundary
  double tol;                    // Newton tolerance (and plain tolerance when fp_tol is not positive)
  int32_t value_test;            // non-zero: measure value changes once every coefficient is below coef_tol
  int32_t min_newton_iter;       // first Newton iteration (from 1) at which the stop test counts
  double coef_tol;
  int32_t newton_jacobian;  // 1: exact Jacobian and LU correction in every Newton iteration
  double fp_tol;            // plain tolerance when positive
};

inline constexpr AloGroupParams alo_group_params[7] = {
    {16, 32, 64, 40, 20, 0, 0, 0, 6, 1e-12, 0, 2, 0.0, 1, 0.0},
    {8, 16, 32, 30, 16, 0, 0, 0, 6, 1e-9, 0, 2, 0.0, 1, 0.0},
    {32, 64, 128, 40, 24, 0, 0, 0, 6, 1e-13, 0, 2, 0.0, 1, 0.0},
    {24, 48, 96, 100, 24, 0, 1, 0, 6, 1e-13, 0, 2, 0.0, 1, 1e-8},
    {16, 32, 64, 100, 20, 0, 1, 0, 6, 1e-12, 0, 2, 0.0, 1, 1e-8},
    {32, 64, 128, 100, 24, 0, 1, 0, 6, 1e-13, 0, 2, 0.0, 1, 1e-8},
    {16, 32, 64, 100, 20, 0, 1, 0, 6, 1e-12, 0, 2, 0.0, 1, 1e-8},
};

// The row the implied-volatility search evaluates with: value test on, one Newton iteration may suffice.
inline AloGroupParams alo_iv_row(int32_t g) noexcept {
  AloGroupParams row = alo_group_params[g];
  row.value_test = 1;
  row.min_newton_iter = 1;
  row.coef_tol = 0.001;
  return row;
}

}  // namespace tn::alo
