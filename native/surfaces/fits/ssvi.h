// The SSVI surface fit: one (ρ, η, γ) with a power-law curvature and one at-the-money total variance θ per
// slice, by alternating golden-section searches of each θ and simplex searches of the global parameters.
// Runs on the calling thread; the result is the same bits in every build.
#pragma once

#include <cstdint>

#include "tarnwick.h"

namespace tn::surfaces {

struct SsviParams {
  double rho, eta, gamma;
};

// The unconstrained search vector x mapped to (ρ, η, γ): 0.01 < γ < 0.5, 0 < η < 2/(1 + |ρ|).
SsviParams ssvi_params(const double x[3]) noexcept;

// φ(θ) = η / (θ^γ (1 + θ)^(1-γ)) and w(k; θ).
double ssvi_phi(const SsviParams& p, double theta) noexcept;
double ssvi_w(const SsviParams& p, double phi, double theta, double k) noexcept;

// The whole fit after the argument check: 0, or -4 when the slice order cannot be allocated (nothing
// written then).
int32_t ssvi_fit(int32_t nexp, const int64_t* offsets, const double* k, const double* iv, const double* weights,
                 const double* T, tn_ssvi_fit* fit, double* theta) noexcept;

}  // namespace tn::surfaces
