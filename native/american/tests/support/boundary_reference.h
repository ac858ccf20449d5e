// Reference American prices from the integral equation of the put's exercise boundary, in long double and
// written apart from the library's kernels: B(τ) = K·N(τ)/D(τ) with
//   N = e^{−rτ}Φ(d−(τ, B/K)) + r∫₀^τ e^{−ru}Φ(d−(u, B(τ)/B(τ−u))) du,
//   D = e^{−qτ}Φ(d+(τ, B/K)) + q∫₀^τ e^{−qu}Φ(d+(u, B(τ)/B(τ−u))) du,
// solved by plain fixed-point sweeps on Chebyshev-Lobatto nodes in √(τ/T); the price is the European value
// plus the early-exercise premium. Calls by put-call symmetry.
#pragma once

#include <cstdint>

namespace tn::testref {

struct BoundaryReference {
  double price = 0.0;
  int32_t sweeps = 0;      // fixed-point sweeps used
  bool converged = false;  // largest change below 1e-17 within 5,000 sweeps
};

// nodes: Chebyshev intervals of the boundary (64 by default).
BoundaryReference boundary_reference(bool call, double S, double K, double T, double r, double q,
                                     double sigma, int32_t nodes = 64);

}  // namespace tn::testref
