// Shared helpers of the ALO kernel tests: one-option calls of the slot kernels, and Black–Scholes–Merton
// values and derivatives at 256 bits.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kernels.h"
#include "mpfr_real.h"

// The sanitizer builds run several times slower: their largest sweeps shrink.
#if defined(TN_SANITIZED)
#define TN_SANITIZED_OR(normal, sanitized) (sanitized)
#else
#define TN_SANITIZED_OR(normal, sanitized) (normal)
#endif

namespace alo_test {

inline uint64_t bits(double x) {
  return std::bit_cast<uint64_t>(x);
}

struct Opt {
  bool call;
  double S, K, T, r, q, sigma;
};

enum class Row { kNeon, kScalar };

// The arguments of a one-option kernel call on o; the caller adds σ or the target and the outputs.
inline tn::AloArgs one_option(const Opt& o, const int32_t& is_call) {
  tn::AloArgs a{};
  a.S = &o.S;
  a.K = &o.K;
  a.T = &o.T;
  a.r = &o.r;
  a.q = &o.q;
  a.is_call = &is_call;
  a.n = 1;
  return a;
}

inline double price5(const Opt& o, int g, Row row = Row::kScalar) {
  const int32_t c = o.call ? 1 : 0;
  double out = 0;
  tn::AloArgs a = one_option(o, c);
  a.sigma = &o.sigma;
  a.out = &out;
  a.group = g;
  (row == Row::kNeon ? tn::alo::alo_price_block_neon : tn::alo::alo_price_block_scalar)(a, 0, 1);
  return out;
}

inline std::vector<double> nine4(const Opt& o, int g, Row row = Row::kScalar) {
  const int32_t c = o.call ? 1 : 0;
  std::vector<double> out(9);
  tn::AloArgs a = one_option(o, c);
  a.sigma = &o.sigma;
  a.out = out.data();
  a.group = g;
  (row == Row::kNeon ? tn::alo::alo_greeks_block_neon : tn::alo::alo_greeks_block_scalar)(a, 0, 1);
  return out;
}

// Slot 3 for one option: σ, the three σ-derivatives, the flag and the nine values.
struct IvOut {
  double sigma;
  double g3[3];
  int32_t flat;
  double nine[9];
};

inline IvOut iv3(const Opt& o, double target, int g, double start = 0.25, int32_t max_evals = 12,
                 int32_t alo_start = 0, Row row = Row::kScalar) {
  const int32_t c = o.call ? 1 : 0;
  IvOut r{};
  tn::AloArgs a = one_option(o, c);
  a.target = &target;
  a.start = &start;
  a.out = &r.sigma;
  a.greeks3 = r.g3;
  a.greeks9 = r.nine;
  a.flags = &r.flat;
  a.group = g;
  a.max_evals = max_evals;
  a.alo_start = alo_start;
  (row == Row::kNeon ? tn::alo::alo_iv_block_neon : tn::alo::alo_iv_block_scalar)(a, 0, 1);
  return r;
}

// Black–Scholes–Merton at 256 bits and its derivatives by central differences at that precision.
using tn::testing::Real;

inline Real mp_cdf(const Real& x) {
  Real s(2.0);
  mpfr_sqrt(s.get(), s.get(), MPFR_RNDN);
  Real e = (x / s).apply(mpfr_erfc);
  return Real(1.0) - e * Real(0.5);
}

inline Real mp_bsm(bool call, const Real& S, const Real& K, const Real& T, const Real& r, const Real& q,
                   const Real& sigma) {
  Real rt = T;
  mpfr_sqrt(rt.get(), rt.get(), MPFR_RNDN);
  const Real a = sigma * rt;
  const Real d1 = ((S / K).apply(mpfr_log) + (r - q) * T) / a + a * Real(0.5);
  const Real d2 = d1 - a;
  const Real dk = (Real(0.0) - r * T).apply(mpfr_exp), dq = (Real(0.0) - q * T).apply(mpfr_exp);
  if (call) return S * dq * mp_cdf(d1) - K * dk * mp_cdf(d2);
  return K * dk * mp_cdf(Real(0.0) - d2) - S * dq * mp_cdf(Real(0.0) - d1);
}

// The nine values of the European option (price, ∂S, ∂²S, ∂σ, ∂²σ, ∂³σ, ∂T, ∂r, ∂q).
inline std::vector<double> bsm_nine(const Opt& o) {
  auto f = [&](int which, const Real& d) {
    Real v[5] = {Real(o.S), Real(o.sigma), Real(o.T), Real(o.r), Real(o.q)};
    v[which] = v[which] + d;
    return mp_bsm(o.call, v[0], Real(o.K), v[2], v[3], v[4], v[1]);
  };
  const Real h(1e-20), h3(1e-12);
  auto d1 = [&](int w) { return ((f(w, h) - f(w, Real(0.0) - h)) / (h + h)).to_double(); };
  auto d2 = [&](int w) {
    return ((f(w, h) - Real(2.0) * f(w, Real(0.0)) + f(w, Real(0.0) - h)) / (h * h)).to_double();
  };
  const Real two_h = h3 + h3;
  const double ultima =
      ((f(1, two_h) - Real(2.0) * f(1, h3) + Real(2.0) * f(1, Real(0.0) - h3) - f(1, Real(0.0) - two_h)) /
       (Real(2.0) * h3 * h3 * h3))
          .to_double();
  return {f(0, Real(0.0)).to_double(), d1(0), d2(0), d1(1), d2(1), ultima, d1(2), d1(3), d1(4)};
}

}  // namespace alo_test
