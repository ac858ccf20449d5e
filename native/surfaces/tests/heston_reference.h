// Long-double Heston reference for the tests: Lewis' integral with the same characteristic function,
// composite Gauss-Legendre panels up to where the integrand is below 1e-30 of its peak. Checked against
// the published values in heston_price_test.cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace tn::testing {

using cld = std::complex<long double>;

inline cld heston_phi_ld(long double u, long double T, long double v0, long double kappa, long double theta,
                         long double xi, long double rho) {
  const cld i(0, 1);
  const cld z = cld(u, -0.5L);
  const cld beta = kappa - i * rho * xi * z;
  const long double q = (u * u + 0.25L) * xi * xi;
  const cld d = std::sqrt(beta * beta + q);
  const cld g = (beta - d) / (beta + d);
  const cld E = std::exp(-d * T);
  const cld Dc = (beta - d) * (1.0L - E) / (1.0L - g * E) / (xi * xi);
  const cld L = std::log((1.0L - g * E) / (1.0L - g));
  const cld Cc = kappa * theta / (xi * xi) * ((beta - d) * T - 2.0L * L);
  return std::exp(Cc + v0 * Dc);
}

// Gauss-Legendre nodes and weights on [-1, 1] in long double.
inline void gauss_legendre_ld(int n, std::vector<long double>& x, std::vector<long double>& w) {
  x.assign(n, 0);
  w.assign(n, 0);
  const long double pi = 3.14159265358979323846264338327950288L;
  for (int i = 0; i < n; ++i) {
    long double r = std::cos(pi * (i + 0.75L) / (n + 0.5L));
    long double dp = 1;
    for (int it = 0; it < 100; ++it) {
      long double p0 = 1, p1 = r;
      for (int j = 2; j <= n; ++j) {
        const long double p2 = ((2 * j - 1) * r * p1 - (j - 1) * p0) / j;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (r * p1 - p0) / (r * r - 1);
      const long double nr = r - p1 / dp;
      if (std::fabs(nr - r) < 1e-19L) {
        r = nr;
        break;
      }
      r = nr;
    }
    x[i] = r;
    w[i] = 2 / ((1 - r * r) * dp * dp);
  }
}

// Undiscounted-forward call price D·F − D·√(FK)/π ∫ Re[e^{iux} φ(u − i/2)]/(u² + ¼) du.
inline long double heston_call_ld(long double F, long double K, long double D, long double T, long double v0,
                                  long double kappa, long double theta, long double xi, long double rho) {
  const long double x = std::log(F / K);
  auto f = [&](long double u) {
    const cld e = std::exp(cld(0, u * x)) * heston_phi_ld(u, T, v0, kappa, theta, xi, rho);
    return e.real() / (u * u + 0.25L);
  };
  std::vector<long double> gx, gw;
  gauss_legendre_ld(24, gx, gw);
  const long double panel = 0.25L;
  long double peak = std::fabs(f(0));
  long double sum = 0;
  int quiet = 0;
  for (int p = 0; p < 200000 && quiet < 8; ++p) {
    const long double a = p * panel, mid = a + panel / 2;
    long double s = 0;
    for (int k = 0; k < 24; ++k) s += gw[k] * f(mid + gx[k] * panel / 2);
    sum += s * panel / 2;
    const long double mag = std::fabs(f(a + panel));
    peak = std::max(peak, mag);
    quiet = mag < 1e-30L * peak ? quiet + 1 : 0;
  }
  const long double pi = 3.14159265358979323846264338327950288L;
  return D * F - D * std::sqrt(F * K) / pi * sum;
}

// Calls at several strikes of one maturity by the same integral, each characteristic-function value shared by
// the strikes: 24-point panels that start 0.05 wide and grow by 15 % to at most 2, until the integrand's
// envelope |phi|/(u² + 1/4) stays below 1e-24 of its peak for four panels. Slow tails (large xi, small
// variance) run to u of some 10^4 without the fixed panels' cost.
inline std::vector<long double> heston_calls_ld(long double F, const std::vector<long double>& K,
                                                long double D, long double T, long double v0,
                                                long double kappa, long double theta, long double xi,
                                                long double rho) {
  std::vector<long double> gx, gw;
  gauss_legendre_ld(24, gx, gw);
  std::vector<long double> x(K.size()), sum(K.size(), 0);
  for (std::size_t i = 0; i < K.size(); ++i) x[i] = std::log(F / K[i]);
  long double a = 0, len = 0.05L, peak = 0;
  for (int panel = 0, quiet = 0; panel < 400000 && quiet < 4; ++panel) {
    long double env = 0;
    for (int k = 0; k < 24; ++k) {
      const long double u = a + len * (1 + gx[k]) / 2, w = gw[k] * len / 2 / (u * u + 0.25L);
      const cld phi = heston_phi_ld(u, T, v0, kappa, theta, xi, rho);
      env = std::max(env, std::abs(phi) / (u * u + 0.25L));
      for (std::size_t i = 0; i < K.size(); ++i) sum[i] += w * (std::exp(cld(0, u * x[i])) * phi).real();
    }
    peak = std::max(peak, env);
    quiet = env < 1e-24L * peak ? quiet + 1 : 0;
    a += len;
    len = std::min(len * 1.15L, 2.0L);
  }
  const long double pi = 3.14159265358979323846264338327950288L;
  std::vector<long double> call(K.size());
  for (std::size_t i = 0; i < K.size(); ++i) call[i] = D * F - D * std::sqrt(F * K[i]) / pi * sum[i];
  return call;
}

}  // namespace tn::testing
