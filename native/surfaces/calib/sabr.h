// SABR smiles (formula 0: the lognormal expansion; formula 1: the variant with the power-difference z and
// the leading factor nu·ln(F/K)/x(z)) with their derivatives in (alpha, rho, nu).
#pragma once

#include <cstdint>

namespace tn::calib {

// A fit whose first start ends with a weighted vol RMSE above this, or does not converge, tries further
// starts (sabr.cpp); one hundredth of a vol point.
inline constexpr double kSabrFitTol = 1e-4;

struct SabrVol {
  double vol, d_alpha, d_rho, d_nu;
};

SabrVol sabr_vol_jac(int32_t formula, double F, double K, double T, double beta, double alpha, double rho,
                     double nu) noexcept;

}  // namespace tn::calib
