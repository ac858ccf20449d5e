#include "iv_kernel_one.h"

#include "european/black_core.h"

namespace tn {

double iv_kernel_one(int32_t is_call, double price, double S, double K, double T, double r,
                     double q) noexcept {
  const IvkForward<double> fw = ivk_spot_to_forward(price, S, T, r, q);
  const int64_t call = is_call != 0 ? int64_t{-1} : int64_t{0};
  // At most three steps, stopping after the step whose test is met.
  const IvkSolution<double> sol = ivk_solve<double, IvkVariant::kFull>(call, fw.P, fw.F, K, T, 3);
  if (sol.normal == 0) return 0.25;
  const double sigma = sol.s / __builtin_sqrt(T);
  return sigma > 0.0 && sigma < 5.0 ? sigma : 0.25;
}

}  // namespace tn
