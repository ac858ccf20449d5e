// Node and quadrature tables of the ALO collocation kernels: Chebyshev-Lobatto nodes in √(τ/T), the
// Gauss-Legendre rules of the boundary sweep and of the premium integral, their barycentric interpolation
// rows, and the coarse-to-fine matrices of the implied-volatility search. Built once per process, shared
// read-only, never freed (pool threads that are never joined may still read them at exit).
#pragma once

#include <cstdint>
#include <vector>

namespace tn {

// The flat form in which a node set reaches the kernels.
struct AloNodeView {
  int32_t N;            // Chebyshev intervals (nodes 0..N)
  int32_t G1;           // points of the boundary-sweep rule
  int32_t M;            // points of the premium rule
  const double* x2;     // N + 1: τ/T of each node
  const double* x;      // N + 1: √(τ/T) of each node
  const double* y2;     // G1: elapsed fraction s of each sweep point
  const double* y;      // G1: √s
  const double* w;      // G1: sweep weights
  const double* M1;     // N·G1 rows of N + 1: row (k − 1)·G1 + l interpolates at x_k·√(1 − s_l)
  const double* c;      // M: elapsed fraction of each premium point
  const double* sqrtc;  // M: √c
  const double* w2;     // M: premium weights
  const double* M2;     // M rows of N + 1
};

struct AloNodeSet {
  int32_t N = 0, G1 = 0, G2 = 0, flags = 0;
  std::vector<double> z, x2, x, y2, y, w, M1, c, sqrtc, w2, M2;
  AloNodeView view{};
};

struct AloTables {
  AloNodeView view[7];
  const double* warm[7];  // (N + 1) × 9, row-major: from the 8-interval nodes to the group's; or NULL
};

// The singleton; built on first use (concurrent first callers wait), the same pointer ever after.
const AloTables* alo_tables() noexcept;

// Pieces of the build, exposed for the tests.
AloTables* alo_tables_build();
void alo_node_table_build(AloNodeSet& set, int32_t N, int32_t G1, int32_t G2, int32_t flags);
void gauss_legendre_nodes(int32_t n, std::vector<double>& points, std::vector<double>& weights);
// cos(π·u/2) by the library's own Taylor polynomials (no platform trigonometry).
double alo_cos_half_pi(double u) noexcept;
// Barycentric weights at v over Chebyshev-Lobatto nodes z[0..N] (a unit row at an exact node).
void alo_barycentric_row(const double* z, int32_t N, double v, double* row) noexcept;

}  // namespace tn
