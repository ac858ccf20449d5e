/*
 * Builds the node sets once and hands out pointers into them. Each set starts from
 * Chebyshev-Lobatto nodes, takes two Gauss-Legendre rules, bends their points towards the ends
 * where more resolution is wanted, and stores a barycentric row for each place where the kernels
 * interpolate the boundary. Four sets serve seven groups, so several views alias the same arrays.
 * Cosines come from the Taylor polynomials here, so the nodes do not depend on the platform's
 * trigonometry.
 */
#include "alo_tables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "frame.h"

namespace tn {
namespace {

constexpr double kHalfPi = 1.5707963267948966;

// Taylor coefficients (-1)^k / (2k)! (cosine, through t^26) and (-1)^k / (2k+1)! (sine, through t^27).
struct TrigCoefficients {
  double cos_c[14];
  double sin_c[14];
  TrigCoefficients() {
    // Inverse factorials up to 1/27!, the highest that sin_c[13] needs. For k = 1 the loop below
    // gives cos_c[1] = −1/2 and sin_c[1] = −1/6.
    double inv_fact[28];
    inv_fact[0] = 1.0;
    for (int k = 1; k < 28; ++k) inv_fact[k] = inv_fact[k - 1] / k;
    for (int k = 0; k < 14; ++k) {
      const double sign = (k % 2 == 0) ? 1.0 : -1.0;
      cos_c[k] = sign * inv_fact[2 * k];
      sin_c[k] = sign * inv_fact[2 * k + 1];
    }
  }
};

const TrigCoefficients& trig() {
  static const TrigCoefficients c;
  return c;
}

// Horner evaluation in t². Meant for t in [0, π/2], where the first omitted term, t^28/28!, is
// about 1e-24 and so far below double rounding; accuracy falls off for larger arguments.
double cos_taylor(double t) {
  const double t2 = t * t;
  const auto& c = trig().cos_c;
  double p = c[13];
  for (int k = 12; k >= 0; --k) p = p * t2 + c[k];
  return p;
}

double sin_taylor(double t) {
  const double t2 = t * t;
  const auto& c = trig().sin_c;
  double p = c[13];
  for (int k = 12; k >= 0; --k) p = p * t2 + c[k];
  return p * t;
}

// P_n(ξ) and P_{n-1}(ξ) by the three-term recurrence.
void legendre(int32_t n, double xi, double& pn, double& pn1) {
  // The k = 0 step multiplies p_prev by zero, so its starting value has no effect. For n = 2 and ξ
  // = 0.5 the loop gives 0.5, then (3·0.5·0.5 − 1)/2 = −0.125, so pn = −0.125 and pn1 = 0.5.
  double p_prev = 0.0, p = 1.0;  // P_{-1}, P_0
  for (int32_t k = 0; k < n; ++k) {
    const double next = ((2.0 * k + 1.0) * xi * p - k * p_prev) / (k + 1.0);
    p_prev = p;
    p = next;
  }
  pn = p;
  pn1 = p_prev;
}

}  // namespace

double alo_cos_half_pi(double u) noexcept {
  // Splits u into a whole number of quarter turns and a remainder in [0, 1), which keeps the
  // Taylor argument small. u = 2.5 gives quadrant 2 and t = π/4, hence −cos(π/4) ≈ −0.7071.
  const double fl = std::floor(u);
  const double t = (u - fl) * kHalfPi;
  int64_t quadrant = static_cast<int64_t>(fl) % 4;
  // The remainder of a negative number is negative in C++: u = −0.5 has floor −1, which must
  // become quadrant 3.
  if (quadrant < 0) quadrant += 4;
  switch (quadrant) {
    case 0:
      return cos_taylor(t);
    case 1:
      return -sin_taylor(t);
    case 2:
      return -cos_taylor(t);
    default:
      return sin_taylor(t);
  }
}

// Finds the roots of P_n by Newton's method for one half of the interval and mirrors them, so
// points ascend in (−1, 1). Needs n ≥ 1. For n = 2 the points are ∓0.5774 and both weights are 1.
void gauss_legendre_nodes(int32_t n, std::vector<double>& points, std::vector<double>& weights) {
  points.assign(static_cast<size_t>(n), 0.0);
  weights.assign(static_cast<size_t>(n), 0.0);
  const int32_t half = std::max<int32_t>(1, (n + 1) / 2);
  for (int32_t i = 0; i < half; ++i) {
    double xi = alo_cos_half_pi(2.0 * (i + 0.75) / (n + 0.5));
    double pn = 0.0, pn1 = 0.0;
    for (int step = 1; step <= 100; ++step) {
      legendre(n, xi, pn, pn1);
      // P_n' from P_n and P_{n−1}; the division is sound because the roots lie strictly inside
      // (−1, 1).
      const double dp = n * (xi * pn - pn1) / (xi * xi - 1.0);
      const double delta = pn / dp;
      xi -= delta;
      if (step >= 5 && (delta == 0.0 || std::fabs(delta) < 1e-40)) break;
    }
    // Evaluated again because the last Newton step moved xi after pn and pn1 were computed; the
    // weight must belong to the final node.
    legendre(n, xi, pn, pn1);
    const double dp = n * (xi * pn - pn1) / (xi * xi - 1.0);
    const double weight = 2.0 / ((1.0 - xi * xi) * dp * dp);
    points[static_cast<size_t>(i)] = -xi;
    points[static_cast<size_t>(n - 1 - i)] = xi;
    weights[static_cast<size_t>(i)] = weight;
    weights[static_cast<size_t>(n - 1 - i)] = weight;
  }
}

void alo_barycentric_row(const double* z, int32_t N, double v, double* row) noexcept {
  for (int32_t j = 0; j <= N; ++j) {
    // An exact hit would divide by zero in the general formula below, so it returns the unit row
    // instead.
    if (v == z[j]) {
      for (int32_t k = 0; k <= N; ++k) row[k] = (k == j) ? 1.0 : 0.0;
      return;
    }
  }
  double sum = 0.0;
  for (int32_t j = 0; j <= N; ++j) {
    const double delta = (j == 0 || j == N) ? 0.5 : 1.0;
    const double sign = (j % 2 == 0) ? 1.0 : -1.0;
    row[j] = sign * delta / (v - z[j]);
    sum += row[j];
  }
  // Dividing by the sum makes the row add up to 1, so a constant boundary is reproduced.
  for (int32_t j = 0; j <= N; ++j) row[j] /= sum;
}

void alo_node_table_build(AloNodeSet& s, int32_t N, int32_t G1, int32_t G2, int32_t flags) {
  s.N = N;
  s.G1 = G1;
  s.G2 = G2;
  s.flags = flags;
  const bool split = (flags & 4) != 0;
  const int32_t tail = split ? G2 / 2 : 0;
  const int32_t M = G2 + tail;
  const size_t width = static_cast<size_t>(N) + 1;

  // Chebyshev-Lobatto nodes, exact at -1, 0 and 1.
  s.z.assign(width, 0.0);
  s.x.assign(width, 0.0);
  s.x2.assign(width, 0.0);
  s.z[0] = (N == 0) ? 0.0 : -1.0;
  for (int32_t l = 1; l <= N; ++l) {
    if (2 * l == N) {
      s.z[l] = 0.0;
    } else if (l == N) {
      s.z[l] = 1.0;
    } else {
      s.z[l] = -alo_cos_half_pi(2.0 * l / N);
    }
  }
  for (size_t l = 0; l < width; ++l) {
    s.x[l] = (1.0 + s.z[l]) / 2.0;
    s.x2[l] = s.x[l] * s.x[l];
  }

  // First rule, clustered towards p = 1 (short elapsed times near the node).
  std::vector<double> p, w;
  gauss_legendre_nodes(G1, p, w);
  if (flags & 1) {
    // Substitutes p → 1 − 2u⁴ with u = (1 − p)/2; the factor 4u³ is its derivative. The point p =
    // 0 moves to 0.875 and its weight is halved. The weight must be updated before p is
    // overwritten.
    for (int32_t l = 0; l < G1; ++l) {
      const double u = (1.0 - p[l]) / 2.0;
      w[l] = 4.0 * u * u * u * w[l];
      p[l] = 1.0 - 2.0 * (u * u * u * u);
    }
  }
  s.y.assign(static_cast<size_t>(G1), 0.0);
  s.y2.assign(static_cast<size_t>(G1), 0.0);
  s.w = w;
  for (int32_t l = 0; l < G1; ++l) {
    s.y[l] = (1.0 + p[l]) / 2.0;
    s.y2[l] = s.y[l] * s.y[l];
  }
  s.M1.assign(static_cast<size_t>(N) * G1 * width, 0.0);
  // Node 0 gets no rows, hence the k − 1 in the row index. v is x_k·√(1 − s) mapped back from [0,
  // 1] to the nodes' [−1, 1].
  for (int32_t k = 1; k <= N; ++k) {
    for (int32_t l = 0; l < G1; ++l) {
      const double v = (1.0 + s.z[k]) * std::sqrt(1.0 - s.y2[l]) - 1.0;
      alo_barycentric_row(s.z.data(), N, v, s.M1.data() + (static_cast<size_t>(k - 1) * G1 + l) * width);
    }
  }

  // Second rule over g = √(u/T) ∈ (0, W], clustered towards g = 0, then the tail towards g = 1.
  gauss_legendre_nodes(G2, p, w);
  if (flags & 2) {
    for (int32_t j = 0; j < G2; ++j) {
      const double u = (1.0 + p[j]) / 2.0;
      w[j] = 2.0 * u * w[j];
      p[j] = 2.0 * u * u - 1.0;
    }
  }
  // With the tail, g stops at √½, so this rule covers c from ½ to 1 and the tail covers c from 0
  // to ½. Y below is 1 − W² as rounded, so the two ranges meet.
  const double W = split ? 0.7071067811865476 : 1.0;
  s.c.assign(static_cast<size_t>(M), 0.0);
  s.sqrtc.assign(static_cast<size_t>(M), 0.0);
  s.w2.assign(static_cast<size_t>(M), 0.0);
  s.M2.assign(static_cast<size_t>(M) * width, 0.0);
  for (int32_t j = 0; j < G2; ++j) {
    const double g = W * (1.0 + p[j]) / 2.0;
    s.c[j] = 1.0 - g * g;
    s.sqrtc[j] = std::sqrt(s.c[j]);
    // Since c = 1 − g², |dc| = 2g·dg and dg = (W/2)·dp, which gives W·g: the weights integrate
    // over c, not over g.
    s.w2[j] = W * g * w[j];
    alo_barycentric_row(s.z.data(), N, 2.0 * g - 1.0, s.M2.data() + static_cast<size_t>(j) * width);
  }
  if (split) {
    constexpr double Y = 0.4999999999999999;
    gauss_legendre_nodes(tail, p, w);
    for (int32_t t = 0; t < tail; ++t) {
      const double h = (1.0 + p[t]) / 2.0;
      const double h3 = h * h * h;
      const size_t j = static_cast<size_t>(G2 + t);
      // c = Y·h⁴ packs the tail points towards c = 0; its derivative 4Y·h³, times ½ for dh/dp, is
      // the weight factor 2Y·h³.
      s.c[j] = Y * (h3 * h);
      s.sqrtc[j] = std::sqrt(s.c[j]);
      s.w2[j] = 2.0 * Y * h3 * w[t];
      alo_barycentric_row(s.z.data(), N, 2.0 * std::sqrt(1.0 - s.c[j]) - 1.0, s.M2.data() + j * width);
    }
  }

  // Taken last, because the view holds raw pointers into the vectors: refilling them can leave it
  // dangling, and a copied set's view still points into the original.
  s.view =
      AloNodeView{N,          G1,          M,          s.x2.data(),    s.x.data(),  s.y2.data(), s.y.data(),
                  s.w.data(), s.M1.data(), s.c.data(), s.sqrtc.data(), s.w2.data(), s.M2.data()};
}

namespace {

// The tables and everything they point into, in one never-freed object: kernels on pool threads may read
// them until the process ends.
struct TablesStore {
  AloTables tables{};
  AloNodeSet a, b, c, d;
  std::vector<double> b_to_a, b_to_c;
};

// Row j holds the weights that turn values at the coarse nodes into the value at fine node j, so
// multiplying by m carries a coarse boundary to the finer set.
void warm_matrix(const AloNodeSet& coarse, const AloNodeSet& fine, std::vector<double>& m) {
  m.assign(static_cast<size_t>(fine.N + 1) * (coarse.N + 1), 0.0);
  for (int32_t j = 0; j <= fine.N; ++j)
    alo_barycentric_row(coarse.z.data(), coarse.N, fine.z[j],
                        m.data() + static_cast<size_t>(j) * (coarse.N + 1));
}

}  // namespace

AloTables* alo_tables_build() {
  // Each call allocates a new store, and the returned pointer refers to a member inside it, so it
  // must not be passed to delete.
  auto* st = new TablesStore;
  alo_node_table_build(st->a, 16, 32, 64, 7);
  alo_node_table_build(st->b, 8, 16, 32, 7);
  alo_node_table_build(st->c, 32, 64, 128, 7);
  warm_matrix(st->b, st->a, st->b_to_a);
  warm_matrix(st->b, st->c, st->b_to_c);
  alo_node_table_build(st->d, 24, 48, 96, 7);
  AloTables* t = &st->tables;
  t->view[0] = st->a.view;
  t->view[1] = st->b.view;
  t->view[2] = st->c.view;
  t->view[3] = st->d.view;
  t->view[4] = st->a.view;
  t->view[5] = st->c.view;
  t->view[6] = st->a.view;
  // Groups 1, 3, 4 and 5 keep NULL here; a non-NULL matrix must match the node count of the view
  // in the same position.
  for (auto& m : t->warm) m = nullptr;
  t->warm[0] = st->b_to_a.data();
  t->warm[6] = st->b_to_a.data();
  t->warm[2] = st->b_to_c.data();
  return t;
}

const AloTables* alo_tables() noexcept {
  // A failed build (out of memory) has no status to report; the library cannot work without the tables.
  static const AloTables* const tables = [] {
    try {
      return static_cast<const AloTables*>(alo_tables_build());
    } catch (...) {
      fatal("tarnwick: cannot allocate the ALO node tables");
    }
  }();
  return tables;
}

}  // namespace tn
