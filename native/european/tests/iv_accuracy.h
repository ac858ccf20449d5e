// The implied-volatility accuracy sweep: points of the accuracy box with MPFR prices rounded to double,
// and the pass rule for a returned σ.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "black_reference.h"

namespace tn::testing {

// One quote. Forward form: S holds F, r = q = 0. Spot form: S, r, q as given.
struct IvPoint {
  double price;  // MPFR price rounded to double (discounted in the spot form)
  double S, K, T, r, q;
  int32_t call;
  double sigma_true;  // the volatility the price was made from
};

inline bool sanitized_build() {
#if defined(TN_SANITIZED)
  return true;
#else
  return false;
#endif
}

// Exact forward and discount factor of a point's double inputs.
inline Real exact_forward(const IvPoint& p) {
  if (p.r == 0 && p.q == 0) return mp(p.S);
  return mp(p.S) * mp_exp(mp(p.T) * (mp(p.r) - mp(p.q)));
}
inline Real exact_discount(const IvPoint& p) {
  if (p.r == 0) return mp(1.0);
  return mp_exp(-(mp(p.r) * mp(p.T)));
}

inline IvPoint make_point(double S, double K, double T, double r, double q, double sigma, bool call) {
  return IvPoint{0.0, S, K, T, r, q, call ? 1 : 0, sigma};
}

// Runs f(i) for i in [0, n) on up to eight threads.
template <class F>
void parallel_points(size_t n, F&& f) {
  const unsigned nt = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  const size_t per = (n + nt - 1) / nt;
  for (unsigned t = 0; t < nt; ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = t * per; i < std::min(n, (t + 1) * per); ++i) f(t, i);
      mpfr_free_cache();  // MPFR keeps per-thread constant caches
    });
  }
  for (std::thread& th : threads) th.join();
}

// The input price of each point: its MPFR price rounded to double.
inline void fill_prices(std::vector<IvPoint>& v) {
  parallel_points(v.size(), [&](unsigned, size_t i) {
    IvPoint& p = v[i];
    Real price =
        exact_discount(p) * black_mp(exact_forward(p), mp(p.K), mp(p.T), mp(p.sigma_true), p.call != 0);
    p.price = price.to_double();
  });
}

// x = ln(F/K) from -5 to 5 by 0.25; s = σ√T at 41 log-spaced values from 1e-3 to 5; the given T.
inline std::vector<IvPoint> iv_grid(const std::vector<double>& Ts, double r, double q, int x_stride = 1,
                                    int s_stride = 1) {
  std::vector<IvPoint> v;
  const double S = 100.0;
  for (double T : Ts) {
    const double F = (r == 0 && q == 0) ? S : S * std::exp((r - q) * T);
    for (int i = 0; i <= 40; i += x_stride) {
      const double x = -5.0 + 0.25 * i;
      const double K = F * std::exp(-x);
      for (int j = 0; j <= 40; j += s_stride) {
        const double s = std::exp(std::log(1e-3) + j * (std::log(5e3) / 40.0));
        const double sigma = s / std::sqrt(T);
        for (bool call : {true, false}) v.push_back(make_point(S, K, T, r, q, sigma, call));
      }
    }
  }
  fill_prices(v);
  return v;
}

// Random points of the same box: x uniform in [-5, 5], s log-uniform in [1e-3, 5], T log-uniform in
// [1/365, 30], calls and puts.
inline std::vector<IvPoint> iv_random(int n, uint64_t seed, double r = 0, double q = 0) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> ux(-5, 5), us(std::log(1e-3), std::log(5.0)),
      ut(std::log(1 / 365.0), std::log(30.0));
  std::vector<IvPoint> v;
  for (int i = 0; i < n; ++i) {
    const double x = ux(g), s = std::exp(us(g)), T = std::exp(ut(g));
    const double S = 100.0;
    const double F = (r == 0 && q == 0) ? S : S * std::exp((r - q) * T);
    v.push_back(make_point(S, F * std::exp(-x), T, r, q, s / std::sqrt(T), (g() & 1) != 0));
  }
  fill_prices(v);
  return v;
}

struct IvReport {
  int64_t points = 0;
  int64_t solved = 0;
  int64_t nan_required = 0;  // no σ exists for the exact inputs
  int64_t nan_allowed = 0;   // near a bound or an underflowing time value
  int64_t failures = 0;
  double worst_rel = 0;  // worst |B(σ̂) - price|/price over solved points
  std::string first_failure;
};

// Checks σ̂ of one point against the pass rule.
inline void check_point(const IvPoint& p, double sigma, IvReport& rep) {
  ++rep.points;
  const bool call = p.call != 0;
  const Real F = exact_forward(p);
  const Real D = exact_discount(p);
  const Real K = mp(p.K);
  const Real P = mp(p.price) / D;  // undiscounted
  const Real intrinsic = call ? mp_max(F - K, mp(0.0)) : mp_max(K - F, mp(0.0));
  const Real bound = call ? F : K;
  const bool exists = mp_less(intrinsic, P) && mp_less(P, bound);
  auto fail = [&](const char* why) {
    if (std::getenv("TN_IV_VERBOSE") != nullptr)
      std::printf("FAIL %s price=%.17g K=%.17g T=%.17g call=%d sigma=%.17g true=%.17g\n", why, p.price, p.K,
                  p.T, p.call, sigma, p.sigma_true);
    if (rep.failures++ == 0) {
      char line[320];
      std::snprintf(line, sizeof line,
                    "%s: price=%.17g S=%.17g K=%.17g T=%.17g r=%g q=%g call=%d sigma=%.17g (true %.17g)", why,
                    p.price, p.S, p.K, p.T, p.r, p.q, p.call, sigma, p.sigma_true);
      rep.first_failure = line;
    }
  };
  if (std::isnan(sigma)) {
    if (!exists) {
      ++rep.nan_required;
      return;
    }
    // From spot, the forward and the discount factor carry the rounding of two exponentials: the bounds
    // are only known to that noise.
    const double noise =
        (p.r != 0 || p.q != 0) ? (mp(8 * 1.1102230246251565e-16) * D * (F + P)).to_double() : 0.0;
    const double u8 = 8 * ulp_of(p.price) + noise;
    const double lo = (D * intrinsic).to_double(), hi = (D * bound).to_double();
    const Real W = mp_sqrt(F * K);
    const bool tiny = mp_less((P - intrinsic) / W, mp(2.2250738585072014e-308));
    if (std::fabs(p.price - lo) <= u8 || std::fabs(hi - p.price) <= u8 || tiny) {
      ++rep.nan_allowed;
      return;
    }
    fail("NaN where a volatility exists");
    return;
  }
  if (!exists) {
    fail("volatility where none exists");
    return;
  }
  if (!(sigma > 0)) {
    fail("non-positive volatility");
    return;
  }
  ++rep.solved;
  const Real repriced = D * black_mp(F, K, mp(p.T), mp(sigma), call);
  const double rel = (mp_abs(repriced - mp(p.price)) / mp(p.price)).to_double();
  if (rel > rep.worst_rel) rep.worst_rel = rel;
  if (rel <= 1e-12) return;
  const Real root = black_root_mp(F, K, mp(p.T), P, call);
  const double sstar = root.to_double();
  if (std::fabs(sigma - sstar) <= 4 * ulp_of(sstar)) return;
  fail("repricing error above 1e-12 and σ more than 4 ulp from the root");
}

// Checks every point on several threads (MPFR is thread-safe); the reports are merged in point order.
inline IvReport check_all(const std::vector<IvPoint>& pts, const std::vector<double>& sigma) {
  std::vector<IvReport> parts(8);
  parallel_points(pts.size(), [&](unsigned t, size_t i) { check_point(pts[i], sigma[i], parts[t]); });
  IvReport all;
  for (const IvReport& r : parts) {
    all.points += r.points;
    all.solved += r.solved;
    all.nan_required += r.nan_required;
    all.nan_allowed += r.nan_allowed;
    if (all.failures == 0 && r.failures > 0) all.first_failure = r.first_failure;
    all.failures += r.failures;
    all.worst_rel = std::max(all.worst_rel, r.worst_rel);
  }
  return all;
}

inline void print_report(const char* name, const IvReport& r) {
  std::printf(
      "%s: %lld points, %lld solved, %lld without σ, %lld NaN near a bound, %lld failures, worst repricing "
      "error %.3g\n",
      name, static_cast<long long>(r.points), static_cast<long long>(r.solved),
      static_cast<long long>(r.nan_required), static_cast<long long>(r.nan_allowed),
      static_cast<long long>(r.failures), r.worst_rel);
}

}  // namespace tn::testing
