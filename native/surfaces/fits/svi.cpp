// Raw-SVI slice fits: the linear sub-problem with its active sets, the penalised objective, the candidate
// grid and the two simplex searches of a slice; the four SVI exports.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fits/svi_fit.h"
#include "frame.h"
#include "json_text.h"
#include "lane.h"
#include "nan.h"
#include "portable/fit_math.h"
#include "portable/sort_key.h"
#include "record_support.h"
#include "recording.h"
#include "tarnwick.h"
#include "thread_pool.h"

// The record is a fixed 64-byte layout: seven doubles, then two 32-bit integers in the last eight
// bytes, without padding. unfitted and svi_fit_slice also fill it by position, so a field that is
// moved or added must be changed in both as well.
static_assert(sizeof(tn_svi_fit) == 64);
static_assert(offsetof(tn_svi_fit, a) == 0 && offsetof(tn_svi_fit, b) == 8 &&
              offsetof(tn_svi_fit, rho) == 16 && offsetof(tn_svi_fit, m) == 24 &&
              offsetof(tn_svi_fit, sigma) == 32 && offsetof(tn_svi_fit, rmse) == 40 &&
              offsetof(tn_svi_fit, min_g) == 48 && offsetof(tn_svi_fit, count) == 56 &&
              offsetof(tn_svi_fit, status) == 60);

namespace tn::surfaces {
namespace {

// The eight constraint rows A·(a, c, d) <= r.
constexpr double kRows[8][3] = {{0, 0, -1}, {0, 0, 1},  {0, 1, -1}, {0, -1, -1},
                                {0, 1, 1},  {0, -1, 1}, {-1, 0, 0}, {1, 0, 0}};

// The 93 active sets (empty, 8 singles, 28 pairs, 56 triples), each size in lexicographic order.
struct ActiveSets {
  int8_t size[93];
  // Only the first size[n] entries of a set count. The rest stay 0, which is itself a valid row
  // index, so a reader must stop at size[n].
  int8_t rows[93][3];
};
// The order is relied on twice: ties in svi_linear_fit go to the earlier set, and its groups of
// four must hold sets of one size. The singles start at index 1, the pairs at 9 and the triples at
// 37, and 8, 28 and 56 all divide by four.
constexpr ActiveSets make_active_sets() {
  ActiveSets s{};
  int n = 0;
  s.size[n++] = 0;
  for (int i = 0; i < 8; ++i) {
    s.size[n] = 1;
    s.rows[n++][0] = static_cast<int8_t>(i);
  }
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j) {
      s.size[n] = 2;
      s.rows[n][0] = static_cast<int8_t>(i);
      s.rows[n++][1] = static_cast<int8_t>(j);
    }
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j)
      for (int l = j + 1; l < 8; ++l) {
        s.size[n] = 3;
        s.rows[n][0] = static_cast<int8_t>(i);
        s.rows[n][1] = static_cast<int8_t>(j);
        s.rows[n++][2] = static_cast<int8_t>(l);
      }
  return s;
}
constexpr ActiveSets kActiveSets = make_active_sets();

// The ten weighted sums of one linear fit.
struct Sums {
  // With y = (k − m)/σ, z = sqrt(y² + 1) and the point weight v, each field is the v-weighted sum
  // of the product its name spells: yw is Σ v·y·w, and v alone is Σ v.
  double v, y, z, yy, yz, zz, w, yw, zw, ww;
};

// The per-point divisions and square roots run four lanes at a time (each lane the scalar operations);
// the ten sums stay sequential in point order, so the bits are those of the one-point loop.
Sums accumulate(const SviContext& ctx, double m, double sigma) noexcept {
  namespace L = tn::lane;
  using V4 = L::Vec<4>;
  Sums s{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Both loops below add through this one lambda, so a point contributes the same ten terms
  // whether it came from a lane or from the tail. Without a weight array each point weighs 1.
  const auto add = [&](double y, double z, int64_t i) {
    const double v = ctx.v != nullptr ? ctx.v[i] : 1.0;
    const double w = ctx.w[i];
    const double vy = v * y, vz = v * z, vw = v * w;
    s.v += v;
    s.y += vy;
    s.z += vz;
    s.yy += vy * y;
    s.yz += vy * z;
    s.zz += vz * z;
    s.w += vw;
    s.yw += vy * w;
    s.zw += vz * w;
    s.ww += vw * w;
  };
  int64_t i = 0;
  const V4 mv = L::broadcast<4>(m), sv = L::broadcast<4>(sigma), one = L::broadcast<4>(1.0);
  for (; i + 4 <= ctx.n; i += 4) {
    const V4 y = (L::loadu<4>(ctx.k + i) - mv) / sv;
    const V4 z = L::sqrt(y * y + one);
    for (int l = 0; l < 4; ++l) add(y[l], z[l], i + l);
  }
  // The tail takes the points left after the last full group of four: with n = 10 the lanes cover
  // 0 to 7 and this loop 8 and 9.
  for (; i < ctx.n; ++i) {
    const double y = (ctx.k[i] - m) / sigma;
    add(y, __builtin_sqrt(y * y + 1.0), i);
  }
  return s;
}

// S(a, c, d) from the sums, the square expanded term by term.
double sum_of_squares(const Sums& s, double a, double c, double d) noexcept {
  // The cost does not depend on the number of points, which lets svi_linear_fit score every active
  // set after a single pass over the data. The order of the terms is part of the result's bits, so
  // regrouping them changes fits.
  double S = s.ww - (2.0 * a) * s.w;
  S = S - (2.0 * c) * s.yw;
  S = S - (2.0 * d) * s.zw;
  S = S + (a * a) * s.v;
  S = S + (c * c) * s.yy;
  S = S + (d * d) * s.zz;
  S = S + ((2.0 * a) * c) * s.y;
  S = S + ((2.0 * a) * d) * s.z;
  S = S + ((2.0 * c) * d) * s.yz;
  return S;
}

// The raw-SVI total variance w(k), over double or the lane types (each lane the same steps).
template <class V>
V svi_w_lanes(const SviParams& p, V k) noexcept {
  namespace L = tn::lane;
  constexpr int N = L::lanes_of<V>;
  const V u = k - L::broadcast<N>(p.m);
  // For a = 0.04, b = 0.1, ρ = −0.5, m = 0, σ = 0.1 and k = 0, u is 0 and the root is 0.1, so w =
  // 0.04 + 0.1·0.1 = 0.05.
  return L::broadcast<N>(p.a) + L::broadcast<N>(p.b) * (L::broadcast<N>(p.rho) * u +
                                                        L::sqrt(u * u + L::broadcast<N>(p.sigma * p.sigma)));
}

// Durrleman's g = b σ²/(2q³) + (1 − k w′/(2w))² − (w′²/4)(1/w + 1/4), over double or the lane types.
template <class V>
V svi_g_lanes(const SviParams& p, V k) noexcept {
  namespace L = tn::lane;
  constexpr int N = L::lanes_of<V>;
  const auto c = [](double x) { return L::broadcast<N>(x); };
  const V u = k - c(p.m);
  const V q = L::sqrt(u * u + c(p.sigma * p.sigma));
  const V w = c(p.a) + c(p.b) * (c(p.rho) * u + q);
  // wp is w′(k), since the derivative of q is u/q. The term t1 below is half the second
  // derivative, b·σ²/q³.
  const V wp = c(p.b) * (c(p.rho) + u / q);
  const V t1 = c(p.b * (p.sigma * p.sigma)) / (c(2.0) * ((q * q) * q));
  V t2 = c(1.0) - (k * wp) / (c(2.0) * w);
  t2 = t2 * t2;
  // This divides by w, which is why svi_objective replaces g wherever w is not positive. With a =
  // 0.04, b = 0.1, ρ = −0.5, m = 0, σ = 0.1 at k = 0: w = 0.05, w′ = −0.05, t1 = 0.5, t2 = 1, t3 =
  // 0.000625·20.25 ≈ 0.0127, so g ≈ 1.487.
  const V t3 = ((wp * wp) / c(4.0)) * (c(1.0) / w + c(0.25));
  return (t1 + t2) - t3;
}

double svi_w(const SviParams& p, double k) noexcept {
  return svi_w_lanes(p, k);
}

// b and ρ from (c, d) at σ.
void to_params(double a, double c, double d, double m, double sigma, SviParams& p) noexcept {
  p.a = a;
  // The linear fit works with c = bρσ and d = bσ, which turn a + c·y + d·z into the raw form. With
  // σ = 0.1, c = −0.005 and d = 0.01 this gives b = 0.1 and ρ = −0.5.
  p.b = d / sigma;
  // At d = 0 the slice is flat and ρ has no effect, so 0 is stored instead of the NaN of 0/0.
  p.rho = d > 0.0 ? c / d : 0.0;
  p.m = m;
  p.sigma = sigma;
}

}  // namespace

double svi_g(const SviParams& p, double k) noexcept {
  return svi_g_lanes(p, k);
}

namespace {

// The elimination at a size fixed at compile time, so its loops unroll; the same operations in the same
// order for every size.
template <int N>
bool solve_fixed(const double* matrix, const double* rhs, double* x) noexcept {
  // Works on an augmented copy with the right-hand side as the last column, so row swaps carry it
  // along and the caller's arrays stay as they were.
  double a[N][N + 1];
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) a[i][j] = matrix[i * N + j];
    a[i][N] = rhs[i];
  }
  for (int c = 0; c < N; ++c) {
    int piv = c;
    double best = __builtin_fabs(a[c][c]);
    for (int r = c + 1; r < N; ++r) {
      const double mag = __builtin_fabs(a[r][c]);
      // The strict comparison keeps the first row among equal magnitudes. solve_fixed4 breaks ties
      // the same way, and the two must agree for their bits to match.
      if (mag > best) {
        best = mag;
        piv = r;
      }
    }
    // Returns before x is written. A NaN pivot does not stop here, because the comparison is false
    // for it; the NaN travels into x, and svi_feasible then turns the solution down.
    if (best < 1e-300) return false;
    if (piv != c)
      for (int j = c; j <= N; ++j) std::swap(a[c][j], a[piv][j]);
    for (int r = c + 1; r < N; ++r) {
      const double f = a[r][c] / a[c][c];
      // Starts at c + 1: the entries below the pivot are never read again, so they are not set to
      // zero.
      for (int j = c + 1; j <= N; ++j) a[r][j] = a[r][j] - f * a[c][j];
    }
  }
  // Back substitution from the last row up, each row using the x values already found below it.
  for (int r = N - 1; r >= 0; --r) {
    double t = a[r][N];
    for (int j = r + 1; j < N; ++j) t = t - a[r][j] * x[j];
    x[r] = t / a[r][r];
  }
  return true;
}

}  // namespace

bool solve_dense(int size, const double* matrix, const double* rhs, double* x) noexcept {
  switch (size) {
    case 1:
      return solve_fixed<1>(matrix, rhs, x);
    case 2:
      return solve_fixed<2>(matrix, rhs, x);
    case 3:
      return solve_fixed<3>(matrix, rhs, x);
    case 4:
      return solve_fixed<4>(matrix, rhs, x);
    case 5:
      return solve_fixed<5>(matrix, rhs, x);
    case 6:
      return solve_fixed<6>(matrix, rhs, x);
    default:
      return false;
  }
}

namespace {

// solve_fixed on four systems of one size at once, one per lane: each lane chooses its own pivots by
// selects and takes exactly the scalar steps, so its solution has the scalar bits. A lane whose pivot is
// below 1e-300 fails (its remaining arithmetic is discarded).
template <int N>
void solve_fixed4(const double (*matrix)[36], const double (*rhs)[6], double (*x)[6], bool* ok) noexcept {
  namespace L = tn::lane;
  using V = L::Vec<4>;
  using M = L::Mask<4>;
  V a[N][N + 1];
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j)
      a[i][j] = V{matrix[0][i * N + j], matrix[1][i * N + j], matrix[2][i * N + j], matrix[3][i * N + j]};
    a[i][N] = V{rhs[0][i], rhs[1][i], rhs[2][i], rhs[3][i]};
  }
  M failed = L::broadcast_mask<4>(false);
  for (int c = 0; c < N; ++c) {
    V best = L::abs(a[c][c]);
    // Row numbers are held as doubles so that each lane can carry its own pivot row through
    // select.
    V piv = L::broadcast<4>(c);
    for (int r = c + 1; r < N; ++r) {
      const V mag = L::abs(a[r][c]);
      const M more = L::gt(mag, best);
      best = L::select(more, mag, best);
      piv = L::select(more, L::broadcast<4>(r), piv);
    }
    failed = L::mask_or(failed, L::lt(best, L::broadcast<4>(1e-300)));
    // The lanes may need different swaps, so each candidate row is visited and exchanged only in
    // the lanes that chose it. A lane matches at most one r, and none when its pivot already sits
    // in row c.
    for (int r = c + 1; r < N; ++r) {
      const M swap = L::eq(piv, L::broadcast<4>(r));
      if (!L::any(swap)) continue;
      for (int j = c; j <= N; ++j) {
        const V top = a[c][j];
        a[c][j] = L::select(swap, a[r][j], top);
        a[r][j] = L::select(swap, top, a[r][j]);
      }
    }
    for (int r = c + 1; r < N; ++r) {
      const V f = a[r][c] / a[c][c];
      for (int j = c + 1; j <= N; ++j) a[r][j] = a[r][j] - f * a[c][j];
    }
  }
  V xv[N];
  for (int r = N - 1; r >= 0; --r) {
    V t = a[r][N];
    for (int j = r + 1; j < N; ++j) t = t - a[r][j] * xv[j];
    xv[r] = t / a[r][r];
  }
  for (int l = 0; l < 4; ++l) {
    // A failed lane still gets numbers written to x, unlike in solve_fixed, so a caller must look
    // at ok[l] first.
    ok[l] = failed[l] == 0;
    for (int r = 0; r < N; ++r) x[l][r] = xv[r][l];
  }
}

void solve_dense4(int size, const double (*matrix)[36], const double (*rhs)[6], double (*x)[6],
                  bool* ok) noexcept {
  // svi_linear_fit passes only 4, 5 or 6, three unknowns plus one to three active rows. The
  // default therefore stands for 6.
  switch (size) {
    case 4:
      return solve_fixed4<4>(matrix, rhs, x, ok);
    case 5:
      return solve_fixed4<5>(matrix, rhs, x, ok);
    default:
      return solve_fixed4<6>(matrix, rhs, x, ok);
  }
}

}  // namespace

bool svi_feasible(const double x[3], const double bounds[8]) noexcept {
  for (int i = 0; i < 8; ++i) {
    const double lhs = (kRows[i][0] * x[0] + kRows[i][1] * x[1]) + kRows[i][2] * x[2];
    // The negated comparison makes a NaN coordinate infeasible. The slack grows with the bound: a
    // bound of 0 allows 1e-12 and a bound of 0.4 allows 1.4e-12, enough for a solution lying on
    // its active row to survive rounding.
    if (!(lhs <= bounds[i] + (__builtin_fabs(bounds[i]) + 1.0) * 1e-12)) return false;
  }
  return true;
}

double svi_linear_fit(const SviContext& ctx, double m, double sigma, double& a, double& c,
                      double& d) noexcept {
  const Sums s = accumulate(ctx, m, sigma);
  // The normal equations H·(a, c, d) = t of the weighted least squares, H being symmetric and
  // stored row by row.
  const double H[9] = {s.v, s.y, s.z, s.y, s.yy, s.yz, s.z, s.yz, s.zz};
  const double t[3] = {s.w, s.yw, s.zw};
  const double four_sigma = 4.0 * sigma;
  // One bound per row of kRows, in the same order. Together they say 0 <= d <= 4σ, |c| <= d, |c|
  // <= 4σ − d and 0 <= a <= w_max. In raw parameters that is 0 <= b <= 4, |ρ| <= 1 and b·(1 + |ρ|)
  // <= 4.
  const double bounds[8] = {0.0, four_sigma, 0.0, 0.0, four_sigma, four_sigma, 0.0, ctx.w_max};
  double x[6];
  // S is convex, so an unconstrained minimum that meets the bounds is also the constrained one and
  // the search over active sets can be skipped.
  if (solve_dense(3, H, t, x) && svi_feasible(x, bounds)) {
    a = x[0];
    c = x[1];
    d = x[2];
    return sum_of_squares(s, a, c, d);
  }
  // The KKT systems [2H, A_E'; A_E, 0]·(x, λ) = (2t, r_E) of every active set; the feasible solution with
  // the least S wins, a later one only when strictly smaller. The sets of one size come in groups of four
  // (8 singles, 28 pairs, 56 triples), solved together in four lanes; the candidates are then taken in
  // set order.
  bool have = false;
  double best = 0.0, ba = 0.0, bc = 0.0, bd = 0.0;
  const auto build = [&](int e, double* M, double* rhs) {
    // M is packed as size × size with no gap between rows, the layout solve_dense and solve_dense4
    // index, although its storage has room for 6 × 6.
    const int ne = kActiveSets.size[e];
    const int size = 3 + ne;
    for (int i = 0; i < size * size; ++i) M[i] = 0.0;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) M[i * size + j] = 2.0 * H[i * 3 + j];
      rhs[i] = 2.0 * t[i];
    }
    for (int r = 0; r < ne; ++r) {
      const int row = kActiveSets.rows[e][r];
      for (int j = 0; j < 3; ++j) {
        M[(3 + r) * size + j] = kRows[row][j];
        M[j * size + 3 + r] = kRows[row][j];
      }
      rhs[3 + r] = bounds[row];
    }
  };
  // The signs of the multipliers in xs[3] onwards are not checked. They need not be: the
  // constrained minimum solves the system of some active set, and any other feasible solution has
  // an S at least as large.
  const auto consider = [&](const double* xs) {
    if (!svi_feasible(xs, bounds)) return;
    const double S = sum_of_squares(s, xs[0], xs[1], xs[2]);
    if (!have || S < best) {
      have = true;
      best = S;
      ba = xs[0];
      bc = xs[1];
      bd = xs[2];
    }
  };
  {
    double M[36], rhs[6];
    build(0, M, rhs);
    if (solve_dense(3, M, rhs, x)) consider(x);
  }
  // The size of the first set holds for the whole group: e = 1 and 5 take the singles, 9 to 33 the
  // pairs and 37 to 89 the triples.
  for (int e = 1; e < 93; e += 4) {
    const int size = 3 + kActiveSets.size[e];
    double M[4][36], rhs[4][6], xs[4][6];
    bool ok[4];
    for (int l = 0; l < 4; ++l) build(e + l, M[l], rhs[l]);
    solve_dense4(size, M, rhs, xs, ok);
    for (int l = 0; l < 4; ++l)
      if (ok[l]) consider(xs[l]);
  }
  // When no candidate was feasible, as with NaN sums, a, c and d come back as 0 and the return
  // value is NaN. The return value is what tells this apart from a real flat fit.
  a = ba;
  c = bc;
  d = bd;
  return have ? best : quiet_nan();
}

double svi_objective(SviContext& ctx, double m, double s) noexcept {
  namespace L = tn::lane;
  // Counts the starting candidates and each simplex step alike; the total ends up in the record's
  // count field.
  ++ctx.count;
  // The simplex moves s without limits, so it is clamped before the exponential. svi_fit_slice
  // applies the same two calls to the winning s and so refits at the σ that was scored here.
  const double sigma = fit_exp(fit_clamp(s));
  double a, c, d;
  const double S = svi_linear_fit(ctx, m, sigma, a, c, d);
  SviParams p;
  to_params(a, c, d, m, sigma, p);
  // The 41 penalty points four lanes at a time, each lane the scalar steps; the squares are added in
  // point order.
  double P = 0.0;
  const double span = ctx.k_max - ctx.k_min;
  // 41 points rounded up to whole groups of four. Entries 41 to 43 lie beyond k_max and are left
  // out of the sum below.
  double g[44];
  for (int j = 0; j < 44; j += 4) {
    const L::Vec<4> jv = {double(j), double(j + 1), double(j + 2), double(j + 3)};
    const L::Vec<4> kj = L::broadcast<4>(ctx.k_min) + (L::broadcast<4>(span) * jv) / L::broadcast<4>(40.0);
    // Where the model variance is not positive, g is meaningless and counts as −1, which adds a
    // full 1 to P and drives the search away.
    const L::Vec<4> gj =
        L::select(L::gt(svi_w_lanes(p, kj), L::broadcast<4>(0.0)), svi_g_lanes(p, kj), L::broadcast<4>(-1.0));
    L::storeu<4>(g + j, gj);
  }
  for (int j = 0; j <= 40; ++j)
    if (g[j] < 0.0) P += g[j] * g[j];
  // The penalty scales with the fit error, so its strength does not hang on the size of the
  // variances. A single grid point with g = −0.1 gives P = 0.01 and a factor of 10, or about 11·S
  // in total. The small term in n keeps the penalty above zero when S is 0.
  return S + (1000.0 * P) * (S + static_cast<double>(ctx.n) * 1e-12);
}

double svi_k_star(int64_t n, const double* k, const double* iv) noexcept {
  // A running minimum: a point sets k* when its iv is a number and strictly below every iv seen so far,
  // so k* is the k of the first occurrence of the least iv.
  double k_star = 0.0;
  bool seen = false;
  double least = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const double v = iv[i];
    if (v != v) continue;
    // For ivs NaN, 0.20, 0.18, 0.18 the result is k[2]: the NaN is skipped and the later equal
    // value does not replace the first.
    if (!seen || v < least) {
      seen = true;
      least = v;
      k_star = k[i];
    }
  }
  return k_star;
}

void svi_start_candidates(SviContext& ctx, double k_star, SviCandidate out[kSviCandidates]) noexcept {
  const double span = ctx.k_max - ctx.k_min;
  // The floor keeps the logarithms below finite when all strikes coincide. The grid for m still
  // uses the true span, so it then collapses onto k_min.
  const double R = span > 0.001 ? span : 0.001;
  const double mid = (ctx.k_min + ctx.k_max) / 2.0;
  const double L0 = fit_log(0.02 * R), L1 = fit_log(1.5 * R);
  int n = 0;
  for (int i = 0; i <= 8; ++i)
    for (int j = 0; j <= 6; ++j) {
      const double m = ctx.k_min + (i / 8.0) * span;
      // σ is spaced evenly in its logarithm from 0.02·R to 1.5·R. With R = 1, j = 3 lands on
      // sqrt(0.02·1.5) ≈ 0.173.
      const double s = L0 + ((L1 - L0) * j) / 6.0;
      out[n++] = {svi_objective(ctx, m, s), m, s};
    }
  // Nine more starts at the lowest quoted volatility, at k = 0 and at the middle of the range.
  // They may repeat each other or a grid point and are evaluated regardless, so all 72 slots are
  // filled.
  const double ms[3] = {k_star, 0.0, mid};
  const double sig0[3] = {0.05 * R, 0.2 * R, 0.6 * R};
  for (double m : ms)
    for (double s0 : sig0) {
      const double s = fit_log(s0);
      out[n++] = {svi_objective(ctx, m, s), m, s};
    }
}

namespace {

struct Vertex {
  double m, s, f;
};

// Orders three vertices by objective (NaN last), equal objectives keeping their order.
void order(Vertex v[3]) noexcept {
  for (int i = 1; i < 3; ++i)
    for (int j = i; j > 0 && nan_last_less(v[j].f, v[j - 1].f); --j) std::swap(v[j], v[j - 1]);
}

// flag is 0 when the search met its tolerance and 1 when it used up its iterations; it becomes the
// record's status.
struct SearchResult {
  Vertex best;
  int32_t flag;
};

SearchResult nelder_mead(SviContext& ctx, double m0, double s0, double R) noexcept {
  // The starting triangle steps 5% of R in m and 0.3 in s, which multiplies σ by about 1.35.
  Vertex v[3] = {{m0, s0, 0.0}, {m0 + 0.05 * R, s0, 0.0}, {m0, s0 + 0.3, 0.0}};
  for (Vertex& p : v) p.f = svi_objective(ctx, p.m, p.s);
  int32_t flag = 1;
  for (int it = 0; it < 400; ++it) {
    order(v);
    // Both the objective values and the positions must have closed up. Equal values alone could
    // come from two points on opposite sides of a minimum.
    if (__builtin_fabs(v[2].f - v[0].f) <= (__builtin_fabs(v[0].f) + 1e-300) * 1e-15 &&
        __builtin_fabs(v[2].m - v[0].m) + __builtin_fabs(v[2].s - v[0].s) < 1e-11) {
      flag = 0;
      break;
    }
    const double cm = (v[0].m + v[1].m) / 2.0, cs = (v[0].s + v[1].s) / 2.0;
    // The worst vertex is mirrored through the midpoint c of the other two. Along one axis with c
    // = 1 and the worst at 0, the reflection is 2, the expansion 3 and the contraction 0.5.
    const Vertex r{2.0 * cm - v[2].m, 2.0 * cs - v[2].s, 0.0};
    const double fr = svi_objective(ctx, r.m, r.s);
    if (fr < v[0].f) {
      const Vertex e{3.0 * cm - 2.0 * v[2].m, 3.0 * cs - 2.0 * v[2].s, 0.0};
      const double fe = svi_objective(ctx, e.m, e.s);
      v[2] = fe < fr ? Vertex{e.m, e.s, fe} : Vertex{r.m, r.s, fr};
    } else if (fr < v[1].f) {
      v[2] = {r.m, r.s, fr};
    } else {
      // A NaN reflection also arrives here, since both comparisons above are false for it.
      const Vertex q{(v[2].m + cm) / 2.0, (v[2].s + cs) / 2.0, 0.0};
      const double fq = svi_objective(ctx, q.m, q.s);
      if (fq < v[2].f) {
        v[2] = {q.m, q.s, fq};
      } else {
        // Nothing beat the worst vertex, so the other two move halfway towards v[0], which keeps
        // its value and is not evaluated again.
        v[1] = {(v[0].m + v[1].m) / 2.0, (v[0].s + v[1].s) / 2.0, 0.0};
        v[1].f = svi_objective(ctx, v[1].m, v[1].s);
        v[2] = {(v[0].m + v[2].m) / 2.0, (v[0].s + v[2].s) / 2.0, 0.0};
        v[2].f = svi_objective(ctx, v[2].m, v[2].s);
      }
    }
  }
  // After the last iteration the vertices are not sorted again, so v[0] need not be the best and
  // all three are compared. Ties go to the lower index.
  const double f01 = v[1].f < v[0].f ? v[1].f : v[0].f;
  const Vertex& best = v[2].f < f01 ? v[2] : (v[1].f < v[0].f ? v[1] : v[0]);
  return {best, flag};
}

// The mark of a slice without a fit: zero parameters and count, NaN for rmse and min_g, and status
// −1.
void unfitted(tn_svi_fit* fit) noexcept {
  *fit = tn_svi_fit{0, 0, 0, 0, 0, quiet_nan(), quiet_nan(), 0, -1};
}

}  // namespace

bool svi_fit_slice(int64_t n, const double* k, const double* iv, const double* weights, tn_svi_fit* fit,
                   double T) noexcept {
  // Five parameters need at least five points. The negated test also catches a NaN T. Such a slice
  // is answered with an unfitted record and true, because false is kept for lack of memory.
  if (!(n > 4 && T > 0.0)) {
    unfitted(fit);
    return true;
  }
  if (static_cast<uint64_t>(n) > SIZE_MAX / sizeof(double)) return false;
  double* w = static_cast<double*>(xmalloc(static_cast<size_t>(n) * sizeof(double)));
  if (w == nullptr) return false;
  // w_max starts at 0 and the k range at the first strike; the loop below widens them while
  // filling w. The objective reads all four, so it must not run before the loop ends.
  SviContext ctx{k, weights, w, n, 0.0, k[0], k[0], 0};
  for (int64_t i = 0; i < n; ++i) {
    w[i] = T * (iv[i] * iv[i]);
    if (k[i] < ctx.k_min) ctx.k_min = k[i];
    if (k[i] > ctx.k_max) ctx.k_max = k[i];
    if (w[i] > ctx.w_max) ctx.w_max = w[i];
  }
  const double span = ctx.k_max - ctx.k_min;
  const double R = span > 0.001 ? span : 0.001;

  SviCandidate cand[kSviCandidates];
  svi_start_candidates(ctx, svi_k_star(n, k, iv), cand);
  // Equal objectives are ranked by m and then s, with NaN last at each level, so the two starts
  // chosen depend on the candidates' values before their generation order.
  std::stable_sort(cand, cand + kSviCandidates, [](const SviCandidate& x, const SviCandidate& y) {
    if (nan_last_less(x.f, y.f)) return true;
    if (nan_last_less(y.f, x.f)) return false;
    if (nan_last_less(x.m, y.m)) return true;
    if (nan_last_less(y.m, x.m)) return false;
    return nan_last_less(x.s, y.s);
  });

  // The best starts empty with objective +inf; only a strictly smaller objective replaces it.
  bool have = false;
  Vertex best{0, 0, __builtin_inf()};
  int32_t flag = 1;
  // Only the two best candidates are refined. On a tie the first search wins, and flag always
  // belongs to the search whose vertex was kept.
  for (int c = 0; c < 2; ++c) {
    const SearchResult r = nelder_mead(ctx, cand[c].m, cand[c].s, R);
    if (r.best.f < best.f) {
      have = true;
      best = r.best;
      flag = r.flag;
    }
  }
  if (!have) {  // no usable objective (non-finite quotes)
    xfree(w);
    unfitted(fit);
    return true;
  }

  const double sigma = fit_exp(fit_clamp(best.s));
  double a, c, d;
  // The simplex keeps only m, s and the objective, so a, c and d are solved once more at the
  // winner. This direct call does not raise ctx.count.
  svi_linear_fit(ctx, best.m, sigma, a, c, d);
  SviParams p;
  to_params(a, c, d, best.m, sigma, p);

  double num = 0.0, den = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const double v = weights != nullptr ? weights[i] : 1.0;
    const double wm = svi_w(p, k[i]);
    // The error is measured in volatility, not in total variance: w = 0.04 at T = 1 is compared as
    // 0.2. A model variance that is not positive counts as volatility 0.
    const double ivm = wm > 0.0 ? __builtin_sqrt(wm / T) : 0.0;
    const double e = ivm - iv[i];
    num += v * (e * e);
    den += v;
  }
  const double rmse = den > 0.0 ? __builtin_sqrt(num / den) : quiet_nan();

  double min_g = __builtin_inf();
  // A finer check than the 41 points of the penalty, on 201 points over the same range. It only
  // reports the least g and does not alter the fit.
  for (int j = 0; j <= 200; ++j) {
    const double g = svi_g(p, ctx.k_min + (span * j) / 200.0);
    if (g < min_g) min_g = g;
  }
  xfree(w);
  *fit = tn_svi_fit{canon_nan(p.a),   canon_nan(p.b),     canon_nan(p.rho),
                    canon_nan(p.m),   canon_nan(p.sigma), canon_nan(rmse),
                    canon_nan(min_g), ctx.count,          flag};
  return true;
}

}  // namespace tn::surfaces

namespace tn {
namespace {

int32_t svi_bad(const char* reason) noexcept {
  return set_last_error(TN_ERR_BAD_ARG, "svi", reason);
}

std::string calendar_order_reason(int32_t i, double t, double before) {
  return "slices must come in ascending time to expiry, but slice " + int_text(i) +
         " has T = " + short_text(t) + " after T = " + short_text(before) + "; sort the slices by T first";
}

// Holds the caller's pointer without copying, so the array must outlive the record_call that reads
// it.
RecordedArray f64(const char* name, const double* p, int64_t len) noexcept {
  return RecordedArray{name, p, nullptr, len};
}

// The first seven fields of each record, as the call records digest them.
std::vector<double> recorded_fits(const tn_svi_fit* fits, int64_t count) {
  std::vector<double> out(static_cast<size_t>(7 * count));
  for (int64_t e = 0; e < count; ++e) {
    const tn_svi_fit& f = fits[e];
    const double v[7] = {f.a, f.b, f.rho, f.m, f.sigma, f.rmse, f.min_g};
    for (int j = 0; j < 7; ++j) out[static_cast<size_t>(7 * e + j)] = v[j];
  }
  return out;
}

}  // namespace

int32_t svi_fit_batch(int32_t nexp, const int64_t* offsets, const double* k, const double* iv,
                      const double* weights, const double* T, tn_svi_fit* fits) {
  if (nexp < 0 || offsets == nullptr || k == nullptr || iv == nullptr || T == nullptr || fits == nullptr)
    return svi_bad("NULL argument");
  const int64_t N = offsets[nexp];
  // Keeps each slice inside the arrays of length offsets[nexp]. If a slice ends before it starts,
  // its n is negative and svi_fit_slice gives it an unfitted record.
  for (int32_t e = 0; e <= nexp; ++e)
    if (offsets[e] < 0 || offsets[e] > N) return svi_bad("offsets must lie in [0, offsets[nexp]]");
  ThreadPool& pool = thread_pool();
  std::atomic<bool> failed{false};
  // Each slice writes only its own fits[e]. The flag is the one thing they share and it only ever
  // turns true, so relaxed order is enough.
  parallel_for(pool, nexp, 0, [&](int64_t e) noexcept {
    const int64_t lo = offsets[e];
    const int64_t n = offsets[e + 1] - lo;
    if (!surfaces::svi_fit_slice(n, k + lo, iv + lo, weights != nullptr ? weights + lo : nullptr, &fits[e],
                                 T[e]))
      failed.store(true, std::memory_order_relaxed);
  });
  if (failed.load(std::memory_order_relaxed)) return set_last_error(TN_ERR_NO_MEMORY, "svi", "out of memory");
  return TN_OK;
}

}  // namespace tn

using namespace tn;

extern "C" TN_API int32_t tn_surface_fit_svi(int64_t n, const double* k, const double* iv,
                                             const double* weights, tn_svi_fit* fit, double T) {
  if (n < 0 || k == nullptr || iv == nullptr || fit == nullptr) return svi_bad("NULL argument");
  return guard("svi", [&]() -> int32_t {
    if (!surfaces::svi_fit_slice(n, k, iv, weights, fit, T))
      return set_last_error(TN_ERR_NO_MEMORY, "svi", "out of memory");
    // Reached only after a successful fit, so calls that failed leave no record. weights joins the
    // inputs only when it was given.
    record_safely([&] {
      const std::vector<double> out = recorded_fits(fit, 1);
      std::vector<RecordedArray> inputs = {f64("k", k, n), f64("iv", iv, n)};
      if (weights != nullptr) inputs.push_back(f64("weights", weights, n));
      const RecordedArray outputs[] = {f64("fit", out.data(), 7)};
      record_call("surface_fit_svi", n, inputs, param_real_json("T", T), outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_surface_fit_svi_batch(int32_t nexp, const int64_t* offsets, const double* k,
                                                   const double* iv, const double* weights, const double* T,
                                                   tn_svi_fit* fits) {
  return guard("svi", [&]() -> int32_t {
    const int32_t st = svi_fit_batch(nexp, offsets, k, iv, weights, T, fits);
    if (st != TN_OK) return st;
    record_safely([&] {
      // offsets may be read here because svi_fit_batch has already rejected a null pointer and a
      // negative nexp.
      const int64_t N = offsets[nexp];
      OffsetsCopy off(nexp, offsets);
      const std::vector<double> out = recorded_fits(fits, nexp);
      std::vector<RecordedArray> inputs = {off.array("offsets"), f64("k", k, N), f64("iv", iv, N),
                                           f64("T", T, nexp)};
      if (weights != nullptr) inputs.push_back(f64("weights", weights, N));
      const RecordedArray outputs[] = {f64("fits", out.data(), 7 * static_cast<int64_t>(nexp))};
      record_call("surface_fit_svi_batch", N, inputs, param_int_json("expiries", nexp), outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_svi_iv(const double* params, int64_t n, const double* k, double* iv, double T) {
  if (!(T > 0.0) || n < 0 || params == nullptr || k == nullptr || iv == nullptr)
    return svi_bad("bad argument");
  return guard("svi", [&]() -> int32_t {
    const surfaces::SviParams p{params[0], params[1], params[2], params[3], params[4]};
    for (int64_t i = 0; i < n; ++i) {
      const double u = k[i] - p.m;
      const double w = p.a + p.b * (p.rho * u + __builtin_sqrt(u * u + p.sigma * p.sigma));
      // With parameters 0.04, 0.1, −0.5, 0, 0.1, k = 0 and T = 0.5, w is 0.05 and the volatility
      // sqrt(0.1) ≈ 0.316. A variance that is not positive gives NaN here, whereas the rmse of a
      // fit counts it as 0.
      iv[i] = w > 0.0 ? canon_nan(__builtin_sqrt(w / T)) : quiet_nan();
    }
    return TN_OK;
  });
}

extern "C" TN_API int64_t tn_svi_calendar_violations(int32_t nslices, const tn_svi_fit* fits, const double* T,
                                                     double k_lo, double k_hi, int32_t ngrid) {
  // Two grid points are the least that work, since the step divides by ngrid − 1.
  if (nslices < 0 || fits == nullptr || T == nullptr || ngrid < 2) return svi_bad("bad argument");
  // Crossings are counted from each slice to the next, so the order is the calendar's: a slice before an
  // earlier one would count its own arbitrage-free shape as violations. Slices without a time (NaN) can only
  // come last, after every dated one, where callers that sort by T put them.
  for (int32_t i = 1; i < nslices; ++i)
    if (!(T[i] >= T[i - 1]) && !std::isnan(T[i]))
      return svi_bad(calendar_order_reason(i, T[i], T[i - 1]).c_str());
  int64_t count = 0;
  for (int32_t i = 0; i + 1 < nslices; ++i) {
    const surfaces::SviParams lo{fits[i].a, fits[i].b, fits[i].rho, fits[i].m, fits[i].sigma};
    const surfaces::SviParams hi{fits[i + 1].a, fits[i + 1].b, fits[i + 1].rho, fits[i + 1].m,
                                 fits[i + 1].sigma};
    for (int32_t j = 0; j < ngrid; ++j) {
      // Both ends are included: j = 0 gives k_lo and j = ngrid − 1 gives k_hi.
      const double kj = k_lo + ((k_hi - k_lo) * j) / (ngrid - 1);
      // Total variance must not fall as expiry grows. The slack of 1e-14 keeps rounding between
      // equal slices from counting, and a comparison with NaN never counts.
      if (surfaces::svi_w(hi, kj) < surfaces::svi_w(lo, kj) - 1e-14) ++count;
    }
  }
  return count;
}
