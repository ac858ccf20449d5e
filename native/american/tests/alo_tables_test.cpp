// The ALO node tables: nodes, Gauss-Legendre rules, barycentric rows, the four sets and the singleton.
#include "alo_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using tn::AloNodeSet;
using tn::AloNodeView;

// Comparing bit patterns is stricter than comparing doubles: 0.0 and −0.0 are equal as doubles but
// differ here.
uint64_t bits(double x) {
  return std::bit_cast<uint64_t>(x);
}

// Builds all four sets on the first call and hands out references to the static storage. The flag
// is a plain bool, so calls have to come from one thread at a time. The last branch is a default:
// an N other than 16, 8 or 32 gets the N = 24 set.
const AloNodeSet& set_of(int N) {
  static AloNodeSet sets[4];
  static bool built = false;
  if (!built) {
    tn::alo_node_table_build(sets[0], 16, 32, 64, 7);
    tn::alo_node_table_build(sets[1], 8, 16, 32, 7);
    tn::alo_node_table_build(sets[2], 32, 64, 128, 7);
    tn::alo_node_table_build(sets[3], 24, 48, 96, 7);
    built = true;
  }
  return N == 16 ? sets[0] : N == 8 ? sets[1] : N == 32 ? sets[2] : sets[3];
}

TEST(AloTables, ChebyshevLobattoNodes) {
  for (int N : {8, 16, 24, 32}) {
    const AloNodeSet& s = set_of(N);
    EXPECT_EQ(s.z[0], -1.0);
    EXPECT_EQ(s.z[N / 2], 0.0);
    EXPECT_EQ(s.z[N], 1.0);
    EXPECT_EQ(s.x2[0], 0.0);
    EXPECT_EQ(s.x2[N], 1.0);
    for (int l = 0; l <= N; ++l) {
      EXPECT_NEAR(s.z[l], -std::cos(M_PI * l / N), 5e-16) << N << " " << l;
      EXPECT_EQ(s.x[l], (1.0 + s.z[l]) / 2.0);
      if (l > 0) {
        EXPECT_GT(s.z[l], s.z[l - 1]);
      }
    }
  }
  // B's nodes are bit for bit nodes of A and C, so the warm matrices have unit rows there.
  const AloNodeSet &a = set_of(16), &b = set_of(8), &c = set_of(32);
  // Node l of the N = 8 set is −cos(πl/8), the same angle as node 2l at N = 16 and node 4l at N =
  // 32. The match must be exact, because a last-bit difference would give an interpolated row
  // instead of a unit row. Warm matrices are row-major with 9 columns: for l = 3, row 6 of warm[0]
  // fills entries 54 to 62 and its 1.0 sits at 57.
  const tn::AloTables* t = tn::alo_tables();
  for (int l = 0; l <= 8; ++l) {
    EXPECT_EQ(bits(a.z[2 * l]), bits(b.z[l]));
    EXPECT_EQ(bits(c.z[4 * l]), bits(b.z[l]));
    for (int j = 0; j <= 8; ++j) {
      EXPECT_EQ(t->warm[0][(2 * l) * 9 + j], j == l ? 1.0 : 0.0);
      EXPECT_EQ(t->warm[2][(4 * l) * 9 + j], j == l ? 1.0 : 0.0);
    }
  }
}

TEST(AloTables, GaussLegendreRules) {
  for (int n : {16, 24, 32, 48, 64, 96, 128}) {
    std::vector<double> p, w;
    tn::gauss_legendre_nodes(n, p, w);
    ASSERT_EQ(static_cast<int>(p.size()), n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      sum += w[i];
      EXPECT_EQ(p[i], -p[n - 1 - i]);
      if (i > 0) {
        EXPECT_GT(p[i], p[i - 1]);
      }
    }
    EXPECT_NEAR(sum, 2.0, 2e-15) << n;
    // An n-point Gauss-Legendre rule is exact up to degree 2n − 1, so the loop stops there. Over
    // [−1, 1] odd powers integrate to 0 and even ones to 2/(k + 1), for example 2/3 at k = 2.
    for (int k = 0; k <= 2 * n - 1; ++k) {
      long double q = 0.0L;
      for (int i = 0; i < n; ++i) q += w[i] * std::pow(static_cast<long double>(p[i]), k);
      const double exact = (k % 2 == 1) ? 0.0 : 2.0 / (k + 1);
      EXPECT_NEAR(static_cast<double>(q), exact, 2e-15) << "n " << n << " k " << k;
    }
  }
}

// Applies row r (N + 1 weights) to f at the nodes.
double apply_row(const double* row, const std::vector<double>& z, double (*f)(double, int), int deg) {
  double s = 0.0;
  for (size_t k = 0; k < z.size(); ++k) s += row[k] * f(z[k], deg);
  return s;
}
double monomial(double x, int d) {
  return std::pow(x, d);
}

TEST(AloTables, BarycentricRows) {
  for (int N : {8, 16, 24, 32}) {
    const AloNodeSet& s = set_of(N);
    const size_t W = N + 1;
    // Interpolation on N + 1 nodes reproduces polynomials up to degree N. A row for point v must
    // therefore sum to 1 (degree 0) and return v^d for low, middle and top degree.
    auto check = [&](const double* row, double v) {
      double sum = 0.0;
      for (size_t k = 0; k < W; ++k) sum += row[k];
      EXPECT_NEAR(sum, 1.0, 1e-13);
      for (int d : {1, N / 2, N}) EXPECT_NEAR(apply_row(row, s.z, monomial, d), std::pow(v, d), 1e-13);
    };
    // Rows start at k = 1 because z[0] = −1 makes the factor 1 + z[k] zero, which would put the
    // whole block at −1. Row (k − 1)·G1 + l is W entries wide.
    for (int k = 1; k <= N; ++k)
      for (int l = 0; l < s.G1; ++l)
        check(&s.M1[(static_cast<size_t>(k - 1) * s.G1 + l) * W],
              (1.0 + s.z[k]) * std::sqrt(1.0 - s.y2[l]) - 1.0);
    // Premium rows: the main rule's points g = (1 + p′)/(2√2) with p′ = 2((1 + p)/2)² − 1, then the tail's
    // at 2√(1 − c) − 1.
    std::vector<double> p, w;
    tn::gauss_legendre_nodes(s.G2, p, w);
    for (int j = 0; j < s.G2; ++j) {
      // The formula reduces to g = u²/√2: u = 0.5 gives 0.25/√2 ≈ 0.1768. So g stays below 1/√2,
      // which keeps c = 1 − g² at or above 1/2 on the main rule.
      const double u = (1.0 + p[j]) / 2.0;
      const double g = 0.7071067811865476 * (1.0 + (2.0 * u * u - 1.0)) / 2.0;
      check(&s.M2[j * W], 2.0 * g - 1.0);
    }
    for (int j = s.G2; j < s.view.M; ++j) check(&s.M2[j * W], 2.0 * std::sqrt(1.0 - s.c[j]) - 1.0);
    // An exact node gets its unit row.
    std::vector<double> row(W);
    // The barycentric formula divides by the distance to each node, which is zero here, so a hit
    // on a node needs its own branch.
    tn::alo_barycentric_row(s.z.data(), N, s.z[3], row.data());
    for (size_t k = 0; k < W; ++k) EXPECT_EQ(row[k], k == 3 ? 1.0 : 0.0);
  }
}

TEST(AloTables, SetsAndViews) {
  const tn::AloTables* t = tn::alo_tables();
  const int N[7] = {16, 8, 32, 24, 16, 32, 16}, G1[7] = {32, 16, 64, 48, 32, 64, 32},
            M[7] = {96, 48, 192, 144, 96, 192, 96};
  for (int g = 0; g < 7; ++g) {
    EXPECT_EQ(t->view[g].N, N[g]);
    EXPECT_EQ(t->view[g].G1, G1[g]);
    EXPECT_EQ(t->view[g].M, M[g]);
  }
  // Comparing pointers shows that groups 4, 5 and 6 share the storage of sets 0, 2 and 0 instead
  // of holding copies.
  EXPECT_EQ(t->view[4].x2, t->view[0].x2);
  EXPECT_EQ(t->view[6].M2, t->view[0].M2);
  EXPECT_EQ(t->view[5].M1, t->view[2].M1);
  EXPECT_EQ(t->warm[0], t->warm[6]);
  EXPECT_NE(t->warm[2], nullptr);
  for (int g : {1, 3, 4, 5}) EXPECT_EQ(t->warm[g], nullptr);
  for (int g = 0; g < 7; ++g) {
    const AloNodeView& v = t->view[g];
    for (int j = 0; j < v.M; ++j) {
      EXPECT_GT(v.c[j], 0.0);
      // The upper bound is inclusive: at G2 = 128 the smallest g is about 5e-9, and 1 − g² then
      // rounds to exactly 1.
      EXPECT_LE(v.c[j], 1.0);
      EXPECT_EQ(v.sqrtc[j], std::sqrt(v.c[j]));
    }
    // Σ w2·f(g) approximates ∫₀¹ 2g·f(g) dg, g = √(1 − c): f = 1 gives 1, f = g² gives 1/2.
    double gsum = 0.0;
    for (int j = 0; j < v.M; ++j) gsum += v.w2[j];
    // M·2/3 is G2, the length of the main rule: 96 gives 64, so entries 64 to 95 are the tail.
    EXPECT_NEAR(gsum, 1.0, 1e-13);
    // The tail keeps c below 1/2; the main rule covers the rest.
    for (int j = v.M * 2 / 3; j < v.M; ++j) EXPECT_LT(v.c[j], 0.5);
    for (int j = 0; j < v.M * 2 / 3; ++j) EXPECT_GE(v.c[j], 0.5);
    double m1 = 0.0;
    for (int j = 0; j < v.M; ++j) m1 += v.w2[j] * (1.0 - v.c[j]);
    EXPECT_NEAR(m1, 0.5, 1e-13);
    // Sweep rule: Σ w·y approximates ∫₋₁¹ (1 + p)/2 dp = 1.
    double sw = 0.0;
    for (int l = 0; l < v.G1; ++l) sw += v.w[l] * v.y[l];
    EXPECT_NEAR(sw, 1.0, 1e-14);
  }
}

TEST(AloTables, OneSingletonFromManyThreads) {
  std::vector<const tn::AloTables*> got(16, nullptr);
  std::vector<std::thread> threads;
  // Every thread writes its own slot, so no lock is needed; the joins come before the slots are
  // read.
  for (int i = 0; i < 16; ++i) threads.emplace_back([&got, i] { got[i] = tn::alo_tables(); });
  for (auto& th : threads) th.join();
  for (const auto* p : got) EXPECT_EQ(p, got[0]);
  EXPECT_NE(got[0], nullptr);
}

TEST(AloTables, OwnCosine) {
  // u from 0 to 4 is one full period of cos(πu/2). The tolerance is absolute because the cosine
  // vanishes at u = 1 and u = 3.
  for (int i = 0; i <= 400; ++i) {
    const double u = i / 100.0;
    EXPECT_NEAR(tn::alo_cos_half_pi(u), static_cast<double>(cosl(u * 1.5707963267948966192313216916L)), 4e-16)
        << u;
  }
}

}  // namespace
