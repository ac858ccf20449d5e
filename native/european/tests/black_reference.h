// MPFR references of the Black and Black–Scholes prices on the exact values of double inputs.
#pragma once

#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "mpfr_real.h"

namespace tn::testing {

inline constexpr mpfr_prec_t kRefBits = 256;

inline Real mp(double v) {
  return Real(v, kRefBits);
}
inline Real mp_exp(const Real& a) {
  return a.apply(mpfr_exp);
}
inline Real mp_log(const Real& a) {
  return a.apply(mpfr_log);
}
inline Real mp_sqrt(const Real& a) {
  return a.apply(mpfr_sqrt);
}
inline Real mp_erfc(const Real& a) {
  return a.apply(mpfr_erfc);
}
inline Real mp_abs(const Real& a) {
  return a.apply(mpfr_abs);
}

inline const Real& mp_inv_sqrt2() {
  static const Real v = mp_sqrt(mp(0.5));
  return v;
}
inline const Real& mp_pi() {
  static const Real v = [] {
    Real r = mp(0.0);
    mpfr_const_pi(r.get(), MPFR_RNDN);
    return r;
  }();
  return v;
}

// Standard normal distribution function and density.
inline Real mp_Phi(const Real& z) {
  return mp(0.5) * mp_erfc(-(z * mp_inv_sqrt2()));
}
inline Real mp_phi(const Real& z) {
  return mp_exp(-(z * z) * mp(0.5)) / mp_sqrt(mp(2.0) * mp_pi());
}

inline bool mp_less(const Real& a, const Real& b) {
  return mpfr_less_p(a.get(), b.get()) != 0;
}
inline bool mp_lesseq(const Real& a, const Real& b) {
  return mpfr_lessequal_p(a.get(), b.get()) != 0;
}
inline Real mp_max(const Real& a, const Real& b) {
  return mp_less(a, b) ? b : a;
}

// Undiscounted Black price with a forward given in MPFR (exact or derived).
inline Real black_mp(const Real& F, const Real& K, const Real& T, const Real& sigma, bool call) {
  Real sd = sigma * mp_sqrt(T);
  Real d1 = (mp_log(F / K) + sd * sd * mp(0.5)) / sd;
  Real d2 = d1 - sd;
  if (call) return F * mp_Phi(d1) - K * mp_Phi(d2);
  return K * mp_Phi(-d2) - F * mp_Phi(-d1);
}
inline Real black_mp(double F, double K, double T, double sigma, bool call) {
  return black_mp(mp(F), mp(K), mp(T), mp(sigma), call);
}

// Normalised Black function b(x, s) = Φ(x/s + s/2)·e^{x/2} - Φ(x/s - s/2)·e^{-x/2}.
inline Real unit_black_mp(const Real& x, const Real& s) {
  Real h = x / s;
  Real t = s * mp(0.5);
  Real ex = mp_exp(x * mp(0.5));
  return mp_Phi(h + t) * ex - mp_Phi(h - t) / ex;
}

// Exact root σ* of black(F, K, T, σ) = P, by bisection in log σ refined with Newton steps; NaN when
// the price has no root (outside (intrinsic, bound)).
inline Real black_root_mp(const Real& F, const Real& K, const Real& T, const Real& P, bool call) {
  Real intrinsic = call ? mp_max(F - K, mp(0.0)) : mp_max(K - F, mp(0.0));
  Real bound = call ? F : K;
  if (!mp_less(intrinsic, P) || !mp_less(P, bound)) return mp(std::numeric_limits<double>::quiet_NaN());
  Real lo = mp(1e-300), hi = mp(1.0);
  while (mp_less(black_mp(F, K, T, hi, call), P)) hi = hi * mp(4.0);
  // Bisection on log σ to a few digits, then Newton (vega = F·φ(d1)·√T).
  for (int i = 0; i < 60; ++i) {
    Real mid = mp_sqrt(lo * hi);
    if (mp_less(black_mp(F, K, T, mid, call), P)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  Real s = mp_sqrt(lo * hi);
  for (int i = 0; i < 12; ++i) {
    Real sd = s * mp_sqrt(T);
    Real d1 = (mp_log(F / K) + sd * sd * mp(0.5)) / sd;
    Real vega = F * mp_phi(d1) * mp_sqrt(T);
    Real next = s - (black_mp(F, K, T, s, call) - P) / vega;
    if (mp_less(next, lo) || mp_less(hi, next)) break;
    s = next;
  }
  return s;
}

inline double ulp_of(double v) {
  v = std::fabs(v);
  return std::nextafter(v, std::numeric_limits<double>::infinity()) - v;
}

}  // namespace tn::testing
