// Starting volatility of the lattice implied-volatility solve: the European implied volatility of the
// target with the early-exercise premium removed, the premium measured on a coarse lattice at the European
// implied volatility of the unadjusted target.
#include "european/black_core.h"
#include "kernels.h"
#include "pass.h"

namespace tn::lattice {

int32_t tree_start_steps(int32_t steps) noexcept {
  const int32_t n = steps < 128 ? 16 : steps / 8;
  return n < steps ? n : steps;  // never more than the workspace was sized for
}

double tree_start_european_sigma(int32_t is_call, double price, double S, double K, double T, double r,
                                 double q) noexcept {
  const IvkForward<double> fw = ivk_spot_to_forward(price, S, T, r, q);
  const int64_t call = is_call != 0 ? int64_t{-1} : int64_t{0};
  const IvkSolution<double> sol = ivk_solve<double, IvkVariant::kStart>(call, fw.P, fw.F, K, T, 3);
  if (sol.normal == 0) return 0.0;
  const double sigma = sol.s / __builtin_sqrt(T);
  return sigma > 0.0 && sigma < 10.0 ? sigma : 0.0;
}

double tree_iv_start_sigma(const AmArgs& a, int64_t row, double* start_rows, double* start_payoff) noexcept {
  const double S = a.S[row], K = a.K[row], T = a.T[row], r = a.r[row], q = a.q[row], target = a.target[row];
  const int32_t call = a.is_call[row];
  double sigma_e = tree_start_european_sigma(call, target, S, K, T, r, q);
  if (sigma_e == 0.0) sigma_e = 0.25;

  // The premium on the coarse lattice, American and European passes on one grid.
  const PassIn<1> in{S, K, T, r, q, sigma_e, sigma_e, call != 0 ? 1.0 : -1.0};
  const int32_t n = tree_start_steps(a.steps);
  const bool smooth = a.smoothing != 0;
  const double am = lattice_eval<1, 1>(in, n, false, smooth, true, start_rows, start_payoff).root[0];
  const double eu = lattice_eval<1, 1>(in, n, false, smooth, false, start_rows, start_payoff).root[0];
  const double gap = am - eu;
  const double premium = gap > 0.0 ? gap : (gap != gap ? gap : 0.0);

  const double sigma_d = tree_start_european_sigma(call, target - premium, S, K, T, r, q);
  return sigma_d != 0.0 ? sigma_d : sigma_e;
}

}  // namespace tn::lattice
