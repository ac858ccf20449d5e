// MPFR partial derivatives of the Black–Scholes price by central differences at 256 bits.
#pragma once

#include <array>
#include <cmath>

#include "black_reference.h"

namespace tn::testing {

// Variables in the order of the Taylor export: S, σ, T, r, q, K.
using Vars = std::array<double, 6>;
using Alpha = std::array<int, 6>;

inline Real bs_price_mp(const std::array<Real, 6>& v, bool call) {
  const Real F = v[0] * mp_exp((v[3] - v[4]) * v[2]);
  const Real D = mp_exp(-(v[3] * v[2]));
  return D * black_mp(F, v[5], v[2], v[1], call);
}

// ∂^α V by the tensor product of central differences δ_h^a/h^a (offsets (a/2 - j)·h, weights
// (-1)^j·C(a, j)); the error is O(h²). Steps are rel·(S, σ, T, 1, 1, K).
inline Real bs_partial_mp(const Vars& x, const Alpha& alpha, bool call, double rel) {
  const double scale[6] = {x[0], x[1], x[2], 1.0, 1.0, x[5]};
  std::array<Real, 6> v = {mp(x[0]), mp(x[1]), mp(x[2]), mp(x[3]), mp(x[4]), mp(x[5])};
  Real total = mp(0.0);
  // Odometer over the stencil points of every variable.
  std::array<int, 6> j = {0, 0, 0, 0, 0, 0};
  while (true) {
    std::array<Real, 6> at = v;
    Real weight = mp(1.0);
    for (int d = 0; d < 6; ++d) {
      if (alpha[d] == 0) continue;
      const double h = rel * scale[d];
      at[d] = v[d] + mp(0.5 * alpha[d] - j[d]) * mp(h);
      double c = 1;
      for (int i = 0; i < j[d]; ++i) c = c * (alpha[d] - i) / (i + 1);
      weight = weight * mp((j[d] & 1) ? -c : c);
    }
    total = total + weight * bs_price_mp(at, call);
    int d = 0;
    for (; d < 6; ++d) {
      if (j[d] < alpha[d]) {
        ++j[d];
        break;
      }
      j[d] = 0;
    }
    if (d == 6) break;
  }
  for (int d = 0; d < 6; ++d) {
    for (int k = 0; k < alpha[d]; ++k) total = total / mp(rel * scale[d]);
  }
  return total;
}

// The named European set as exponent vectors over (S, σ, T, r, q, K) and the sign of its T-convention.
struct NamedDef {
  const char* name;
  Alpha alpha;
  double sign;  // -1 for the calendar decays
};
inline const NamedDef kNamedDefs[20] = {
    {"price", {0, 0, 0, 0, 0, 0}, 1},     {"delta", {1, 0, 0, 0, 0, 0}, 1},
    {"vega", {0, 1, 0, 0, 0, 0}, 1},      {"theta", {0, 0, 1, 0, 0, 0}, -1},
    {"rho", {0, 0, 0, 1, 0, 0}, 1},       {"phi", {0, 0, 0, 0, 1, 0}, 1},
    {"gamma", {2, 0, 0, 0, 0, 0}, 1},     {"vanna", {1, 1, 0, 0, 0, 0}, 1},
    {"charm", {1, 0, 1, 0, 0, 0}, -1},    {"volga", {0, 2, 0, 0, 0, 0}, 1},
    {"veta", {0, 1, 1, 0, 0, 0}, -1},     {"vera", {0, 1, 0, 1, 0, 0}, 1},
    {"rho2", {0, 0, 0, 2, 0, 0}, 1},      {"phi2", {0, 0, 0, 0, 2, 0}, 1},
    {"delta_rho", {1, 0, 0, 1, 0, 0}, 1}, {"speed", {3, 0, 0, 0, 0, 0}, 1},
    {"color", {2, 0, 1, 0, 0, 0}, -1},    {"zomma", {2, 1, 0, 0, 0, 0}, 1},
    {"ultima", {0, 3, 0, 0, 0, 0}, 1},    {"vanna_vol", {1, 2, 0, 0, 0, 0}, 1},
};

// Tolerance of a derivative: relative, with a floor for values near zero of the price scale max(S, K)
// divided by S^αS.
inline double greek_tolerance(const Vars& x, const Alpha& a, double ref, double rel, double floor_rel) {
  double scale = std::max(x[0], x[5]);
  for (int k = 0; k < a[0]; ++k) scale /= x[0];
  return std::max(rel * std::fabs(ref), floor_rel * scale);
}

// The same floor in the natural units of every variable (per S·σ√T, per σ, per year, per unit of rate): for
// comparing two double computations where one forms the price as a difference of two larger terms.
inline double greek_tolerance_natural(const Vars& x, const Alpha& a, double ref, double rel,
                                      double floor_rel) {
  double scale = std::max(x[0], x[5]);
  const double s = std::min(1.0, x[1] * std::sqrt(x[2]));  // total volatility: the natural width in ln S
  for (int k = 0; k < a[0]; ++k) scale /= x[0] * s;
  for (int k = 0; k < a[1]; ++k) scale /= x[1];
  for (int k = 0; k < a[2]; ++k) scale /= std::min(x[2], 1.0);
  for (int k = 0; k < a[3] + a[4]; ++k) scale *= std::max(x[2], 1.0);
  return std::max(rel * std::fabs(ref), floor_rel * scale);
}

}  // namespace tn::testing
