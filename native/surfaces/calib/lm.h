// The bounded damped least-squares solver shared by the Heston, SABR and rough Bergomi calibrations: a
// projected Levenberg-Marquardt scheme with Marquardt scaling and the gain-ratio damping update. Every loop
// ends: a point whose residuals or weighted Jacobian are not finite is unusable, and the damping cap is
// tested as "not <= 1e300", so a NaN damping ends the fit too. Runs on the calling thread; no allocation.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "calib/boundary.h"

namespace tn::calib {

inline constexpr int kLmMaxParams = 40;
inline constexpr double kLmTau = 1e-3;

// Solver outcome, the five values of a calibration's info row.
struct CalibInfo {
  double iterations = 0, evaluations = 0, status = 0, initial_cost = 0, final_cost = 0;
  void to(double* out) const noexcept {
    out[0] = iterations;
    out[1] = evaluations;
    out[2] = status;
    out[3] = initial_cost;
    out[4] = final_cost;
  }
};

// Residuals r[m] and weighted Jacobian rows J[m][n] (row-major) at p; false when p fails the model's own
// parameter test. The solver checks finiteness itself.
struct LmProblem {
  int32_t n = 0;  // parameters
  int64_t m = 0;  // residuals
  void* ctx = nullptr;
  bool (*eval)(void* ctx, const double* p, double* r, double* J) noexcept = nullptr;
};

// A = J'J (lower triangle summed, then mirrored), g = J'r, cost = 0.5·sum r², sums from 0 in row order.
template <int NMax>
inline void lm_normal_eq(int32_t n, int64_t m, const double* r, const double* J, double (*A)[NMax], double* g,
                         double* cost) noexcept {
  for (int k = 0; k < n; ++k) {
    g[k] = 0.0;
    for (int l = 0; l <= k; ++l) A[k][l] = 0.0;
  }
  double s = 0.0;
  for (int64_t i = 0; i < m; ++i) {
    const double* row = J + i * n;
    const double ri = r[i];
    for (int k = 0; k < n; ++k) {
      g[k] = g[k] + row[k] * ri;
      for (int l = 0; l <= k; ++l) A[k][l] = A[k][l] + row[k] * row[l];
    }
    s = s + ri * ri;
  }
  for (int k = 0; k < n; ++k)
    for (int l = k + 1; l < n; ++l) A[k][l] = A[l][k];
  *cost = 0.5 * s;
}

// Cholesky M = LL' row by row, then the two triangular solves; false when a pivot is not > 0.
template <int NMax>
inline bool lm_cholesky_solve(int32_t n, const double (*M)[NMax], const double* b, double* x) noexcept {
  double L[NMax][NMax];
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      double s = M[i][j];
      for (int k = 0; k < j; ++k) s = s - L[i][k] * L[j][k];
      if (j == i) {
        if (!(s > 0.0)) return false;
        L[i][i] = std::sqrt(s);
      } else {
        L[i][j] = s / L[j][j];
      }
    }
  }
  double y[NMax];
  for (int i = 0; i < n; ++i) {
    y[i] = b[i];
    for (int k = 0; k < i; ++k) y[i] = y[i] - L[i][k] * y[k];
    y[i] = y[i] / L[i][i];
  }
  for (int i = n - 1; i >= 0; --i) {
    x[i] = y[i];
    for (int k = i + 1; k < n; ++k) x[i] = x[i] - L[k][i] * x[k];
    x[i] = x[i] / L[i][i];
  }
  return true;
}

inline bool lm_all_finite(const double* v, int64_t count) noexcept {
  for (int64_t i = 0; i < count; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Runs the scheme from p (projected first, updated in place at every accepted step). work holds
// 2·m·(n + 1) doubles: two residual/Jacobian sets that alternate between the accepted and the trial point.
template <int NMax>
inline CalibInfo lm_solve(const LmProblem& pr, double* p, const double* lo, const double* hi, int32_t max_iter,
                          double ftol, double xtol, double* work) noexcept {
  const int32_t n = pr.n;
  const int64_t m = pr.m;
  CalibInfo info;
  double* r_cur = work;
  double* J_cur = work + m;
  double* r_try = work + m * (n + 1);
  double* J_try = r_try + m;

  for (int k = 0; k < n; ++k) p[k] = models::min_ignore_nan(models::max_ignore_nan(p[k], lo[k]), hi[k]);
  auto evaluate = [&](const double* at, double* r, double* J) noexcept {
    if (!pr.eval(pr.ctx, at, r, J)) return false;
    return lm_all_finite(r, m) && lm_all_finite(J, m * n);
  };
  if (!evaluate(p, r_cur, J_cur)) {
    info.status = -2;
    return info;
  }
  info.evaluations = 1;
  double A[NMax][NMax], g[NMax];
  double c;
  lm_normal_eq<NMax>(n, m, r_cur, J_cur, A, g, &c);
  info.initial_cost = c;
  info.final_cost = c;
  if (max_iter < 1) return info;

  double mu = 0.0;
  for (int k = 0; k < n; ++k) mu = A[k][k] > mu ? A[k][k] : mu;
  mu = kLmTau * mu;

  for (;;) {
    bool held[NMax];
    double gmax = 0.0;
    for (int k = 0; k < n; ++k) {
      held[k] = (p[k] <= lo[k] && g[k] > 0.0) || (p[k] >= hi[k] && g[k] < 0.0);
      if (!held[k]) {
        const double a = std::fabs(g[k]);
        gmax = a > gmax ? a : gmax;
      }
    }
    if (!(gmax > 0.0)) {
      info.status = 1;
      break;
    }
    double nu = 2.0;
    bool accepted = false;
    int status = 0;
    bool done = false;
    while (!accepted) {
      if (!(mu <= 1e300)) {
        status = -3;
        done = true;
        break;
      }
      double M[NMax][NMax], rhs[NMax], delta[NMax];
      for (int k = 0; k < n; ++k) {
        for (int l = 0; l < n; ++l) M[k][l] = A[k][l];
        M[k][k] = A[k][k] + mu * (A[k][k] > 1e-300 ? A[k][k] : 1e-300);
        rhs[k] = -g[k];
      }
      for (int k = 0; k < n; ++k) {
        if (!held[k]) continue;
        for (int l = 0; l < n; ++l) {
          M[k][l] = 0.0;
          M[l][k] = 0.0;
        }
        M[k][k] = 1.0;
        rhs[k] = 0.0;
      }
      if (!lm_cholesky_solve<NMax>(n, M, rhs, delta)) {
        mu = mu * nu;
        nu = 2.0 * nu;
        continue;
      }
      double t[NMax];
      bool small = true;
      for (int k = 0; k < n; ++k) {
        t[k] = models::min_ignore_nan(models::max_ignore_nan(p[k] + delta[k], lo[k]), hi[k]);
        if (!(std::fabs(t[k] - p[k]) <= xtol * (xtol + std::fabs(p[k])))) small = false;
      }
      if (small) {
        status = 2;
        done = true;
        break;
      }
      info.evaluations = info.evaluations + 1;
      if (!evaluate(t, r_try, J_try)) {
        mu = mu * nu;
        nu = 2.0 * nu;
        continue;  // the cap is tested at the top of the loop
      }
      double s = 0.0;
      for (int64_t i = 0; i < m; ++i) s = s + r_try[i] * r_try[i];
      const double c_new = 0.5 * s;
      double d[NMax];
      for (int k = 0; k < n; ++k) d[k] = t[k] - p[k];
      double pred = 0.0;
      for (int k = 0; k < n; ++k) {
        double Ad = 0.0;
        for (int l = 0; l < n; ++l) Ad = Ad + A[k][l] * d[l];
        pred = pred - (d[k] * g[k] + (d[k] * 0.5) * Ad);
      }
      const double rho = (c - c_new) / pred;
      if (!(pred > 0.0 && c_new < c && rho > 0.0)) {
        mu = mu * nu;
        if (!(mu <= 1e300)) {
          status = -3;
          done = true;
          break;
        }
        nu = 2.0 * nu;
        continue;
      }
      accepted = true;
      for (int k = 0; k < n; ++k) p[k] = t[k];
      std::swap(r_cur, r_try);
      std::swap(J_cur, J_try);
      const double c_old = c;
      lm_normal_eq<NMax>(n, m, r_cur, J_cur, A, g, &c);
      info.iterations = info.iterations + 1;
      if ((c_old - c_new) / (c_old > 1e-300 ? c_old : 1e-300) < ftol) {
        status = 3;
        done = true;
        break;
      }
      const double e = (rho + rho) - 1.0;
      const double f = 1.0 - e * (e * e);
      mu = mu * (f > 0.3333333333333333 ? f : 0.3333333333333333);
      if (info.iterations == static_cast<double>(max_iter)) {
        status = 0;
        done = true;
        break;
      }
    }
    if (done) {
      info.status = status;
      break;
    }
  }
  info.final_cost = c;
  return info;
}

}  // namespace tn::calib
