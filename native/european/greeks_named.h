// Closed-form European Greeks of the Black–Scholes model with continuous r and q, over the lane type.
// Φ goes through the core's erfcx and the price through the normalised Black function, so that deep
// out-of-the-money prices keep their relative accuracy. Every lane performs the one-lane sequence.
#pragma once

#include <cstdint>

#include "black_core.h"
#include "lane.h"

namespace tn {

inline constexpr int kNamedEuropeanCount = 20;
inline constexpr int kNamedAmericanCount = 17;

// Indices of the European named set, in its order.
enum NamedEuropean : int {
  kGPrice,
  kGDelta,
  kGVega,
  kGTheta,
  kGRho,
  kGPhi,
  kGGamma,
  kGVanna,
  kGCharm,
  kGVolga,
  kGVeta,
  kGVera,
  kGRho2,
  kGPhi2,
  kGDeltaRho,
  kGSpeed,
  kGColor,
  kGZomma,
  kGUltima,
  kGVannaVol,
};

namespace greeks_detail {

namespace L = tn::lane;
using ivk_detail::bc;

// e^{-z²/2} with the rounding of z² folded back in.
template <class V>
TN_LANE_INLINE V gauss_exp(V z) noexcept {
  V zz = z * z;
  V err = L::fma(z, z, -zz);
  return ivk_exp(zz * (-0.5)) * (1.0 - err * 0.5);
}

// Φ(z) through erfcx: the lower tail directly, the upper half as its complement; g = gauss_exp(z).
template <class V>
TN_LANE_INLINE V norm_cdf_gx(V z, V g, V X) noexcept {  // X = erfcx_arg(z)
  V tail = (0.5 * X) * g;
  return L::select(L::le(z, bc<V>(0.0)), tail, 1.0 - tail);
}
template <class V>
TN_LANE_INLINE V erfcx_arg(V z) noexcept {
  return ivk_erfcx(L::abs(z) * ivk_detail::kInvSqrt2);
}
template <class V>
TN_LANE_INLINE V norm_cdf_g(V z, V g) noexcept {
  return norm_cdf_gx(z, g, erfcx_arg(z));
}
template <class V>
TN_LANE_INLINE V norm_cdf(V z) noexcept {
  return norm_cdf_g(z, gauss_exp(z));
}

// ln(a/b) with the rounding of the quotient corrected, as the solver's normalisation does.
template <class V>
TN_LANE_INLINE V log_ratio(V a, V b) noexcept {
  V qab = a / b;
  V k = b * qab;
  V e = L::fma(qab, b, -k);
  V rem = (a - k) - e;
  return ivk_log(qab) + rem / a;
}

}  // namespace greeks_detail

// The inputs of one lane group carried from the closed forms to the normalised Black price.
template <class V>
struct GreeksEuropeanParts {
  V theta, sT, s, Dr, Dq, h, t, d1, d2, N1, N2, n1, n2;
  V X1, X2;                 // erfcx(|d1|/√2), erfcx(|d2|/√2)
  V x, bmax, W, intrinsic;  // price: Dr·(intrinsic + W·b(x, s))
};

// Everything of one lane group but the normalised Black function.
template <class V>
TN_LANE_INLINE GreeksEuropeanParts<V> greeks_european_parts(V S, V K, V T, V r, V q, V sigma,
                                                            tn::lane::MaskOf<V> put) noexcept {
  namespace L = tn::lane;
  namespace G = greeks_detail;
  using G::bc;
  GreeksEuropeanParts<V> p;
  p.theta = L::select(put, bc<V>(-1.0), bc<V>(1.0));
  p.sT = L::sqrt(T);
  p.s = sigma * p.sT;
  p.Dr = ivk_exp(-(r * T));
  p.Dq = ivk_exp(-(q * T));
  V lnFK = G::log_ratio(S, K) + (r - q) * T;
  p.h = lnFK / p.s;
  p.t = p.s * 0.5;
  p.d1 = p.h + p.t;
  p.d2 = p.h - p.t;
  V g1 = G::gauss_exp(p.d1);
  V g2 = G::gauss_exp(p.d2);
  p.X1 = G::erfcx_arg(p.theta * p.d1);
  p.X2 = G::erfcx_arg(p.theta * p.d2);
  p.N1 = G::norm_cdf_gx(p.theta * p.d1, g1, p.X1);
  p.N2 = G::norm_cdf_gx(p.theta * p.d2, g2, p.X2);
  p.n1 = g1 * 0.3989422804014327;
  p.n2 = g2 * 0.3989422804014327;

  // Price: D·(forward intrinsic + √(FK)·b(x, s)).
  V F = S * ivk_exp(T * (r - q));
  p.x = -L::abs(lnFK);
  V FK = F * K;
  p.W = L::sqrt(FK);
  V m = L::select(L::lt(F, K), F, K);
  p.bmax = m / p.W;
  p.intrinsic = ivk_detail::vmax(p.theta * (F - K), bc<V>(0.0));
  return p;
}

// The normalised Black value b(x, s) of the price, x = -|h|·s. Its erfcx form needs erfcx(|t ± h|/√2),
// t = s/2: the values X1, X2 of Φ(d1) and Φ(d2), in the order given by the sign of h (the arguments are
// the same doubles: |(t - |h|)·(-1/√2)| = |d2|/√2 for h >= 0, = |d1|/√2 for h < 0; (t + |h|)/√2 the other).
template <class V>
TN_LANE_INLINE void greeks_european_erfcx_pair(V h, V X1, V X2, V& erfcx_z1, V& erfcx_z2) noexcept {
  namespace L = tn::lane;
  const auto hneg = L::lt(h, greeks_detail::bc<V>(0.0));
  erfcx_z1 = L::select(hneg, X1, X2);
  erfcx_z2 = L::select(hneg, X2, X1);
}
template <class V>
TN_LANE_INLINE V greeks_european_b(V x, V s, V bmax, V h, V X1, V X2) noexcept {
  return ivk_unit_black_with(
             x, s, bmax,
             [&](V, V, V& z1x, V& z2x)
                 TN_LANE_INLINE_LAMBDA { greeks_european_erfcx_pair(h, X1, X2, z1x, z2x); },
             [&]() TN_LANE_INLINE_LAMBDA { return ivk_expm1(x); })
      .b;
}

// The price from its parts and b, NaN where bad.
template <class V>
TN_LANE_INLINE V greeks_european_price(V Dr, V intrinsic, V W, V b, tn::lane::MaskOf<V> bad) noexcept {
  namespace L = tn::lane;
  const V nan = greeks_detail::bc<V>(__builtin_bit_cast(double, uint64_t{0x7ff8000000000000ULL}));
  return L::canon_nan(L::select(bad, nan, Dr * (intrinsic + W * b)));
}

// Named values 1 .. Count-1 (all but the price) into out[1 .. Count-1].
template <int Count, class V>
TN_LANE_INLINE void greeks_european_rest(const GreeksEuropeanParts<V>& p, V S, V K, V T, V r, V q, V sigma,
                                         tn::lane::MaskOf<V> bad, V* out) noexcept {
  namespace L = tn::lane;
  using greeks_detail::bc;
  const V theta = p.theta, sT = p.sT, s = p.s, Dr = p.Dr, Dq = p.Dq, h = p.h, d1 = p.d1, d2 = p.d2, N1 = p.N1,
          N2 = p.N2, n1 = p.n1, n2 = p.n2;
  V SDq = S * Dq;
  V KDr = K * Dr;
  V delta = theta * (Dq * N1);
  V vega = (SDq * n1) * sT;
  V theta_ = -((SDq * n1) * sigma) / (2.0 * sT) + theta * (q * (SDq * N1)) - theta * (r * (KDr * N2));
  V rho = theta * ((K * T) * (Dr * N2));
  V phi = -theta * ((S * T) * (Dq * N1));
  V gamma = (Dq * n1) / (S * s);
  V vanna = -(Dq * n1) * d2 / sigma;
  V dd1_dT = (2.0 * (r - q) * T - d2 * s) / (2.0 * T * s);  // ∂d1/∂T
  V charm = theta * (q * (Dq * N1)) - (Dq * n1) * dd1_dT;
  V d1d2 = d1 * d2;
  V volga = vega * d1d2 / sigma;
  V veta = vega * ((q - 0.5 / T) + d1 * dd1_dT);
  V vera = -vega * d1 * sT / sigma;
  V rho2 = -T * rho + ((KDr * n2) * (T * T)) / s;
  V phi2 = -T * phi + ((SDq * n1) * (T * T)) / s;
  V delta_rho = (Dq * n1) * T / s;
  V speed = -(gamma / S) * (1.0 + d1 / s);
  V color = gamma * ((q + d1 * dd1_dT) + 0.5 / T);
  V zomma = gamma * (d1d2 - 1.0) / sigma;
  V ultima = -(vega / (sigma * sigma)) * (d1d2 * (1.0 - d1d2) + d1 * d1 + d2 * d2);
  V vanna_vol = -(Dq * n1) * (d1 * (d2 * d2) - 2.0 * h) / (sigma * sigma);  // d1 + d2 = 2h

  const V values[kNamedEuropeanCount] = {bc<V>(0.0), delta, vega,  theta_, rho,    phi,      gamma,
                                         vanna,      charm, volga, veta,   vera,   rho2,     phi2,
                                         delta_rho,  speed, color, zomma,  ultima, vanna_vol};
  const V nan = bc<V>(__builtin_bit_cast(double, uint64_t{0x7ff8000000000000ULL}));
  for (int k = 1; k < Count; ++k) out[k] = L::canon_nan(L::select(bad, nan, values[k]));
}

// The first Count named European values of one lane group (the others are not computed; each value's
// operations do not depend on Count). put: mask of puts. Invalid inputs (S, K, T, σ not finite and > 0;
// r, q not finite; a kind that is neither call nor put) give NaN in every value; the caller passes that
// as `bad`.
template <int Count = kNamedEuropeanCount, class V>
TN_LANE_INLINE void greeks_european_all(V S, V K, V T, V r, V q, V sigma, tn::lane::MaskOf<V> put,
                                        tn::lane::MaskOf<V> bad, V* out) noexcept {
  const GreeksEuropeanParts<V> p = greeks_european_parts(S, K, T, r, q, sigma, put);
  if constexpr (Count >= 1) {
    out[0] = greeks_european_price(p.Dr, p.intrinsic, p.W,
                                   greeks_european_b(p.x, p.s, p.bmax, p.h, p.X1, p.X2), bad);
  }
  greeks_european_rest<Count>(p, S, K, T, r, q, sigma, bad, out);
}

// The six forward-form values of the IV export at the solved σ (undiscounted Black, F and K held fixed for
// the T-derivative): ∂P/∂F, ∂²P/∂F², ∂P/∂σ, -∂P/∂T, ∂P/∂K, ∂²P/∂K².
template <class V>
TN_LANE_INLINE void greeks_forward6(V F, V K, V T, V sigma, tn::lane::MaskOf<V> put, tn::lane::MaskOf<V> bad,
                                    V* out) noexcept {
  namespace L = tn::lane;
  namespace G = greeks_detail;
  using G::bc;
  V theta = L::select(put, bc<V>(-1.0), bc<V>(1.0));
  V sT = L::sqrt(T);
  V s = sigma * sT;
  V h = G::log_ratio(F, K) / s;
  V t = s * 0.5;
  V d1 = h + t;
  V d2 = h - t;
  V g1 = G::gauss_exp(d1);
  V g2 = G::gauss_exp(d2);
  V N1 = G::norm_cdf_g(theta * d1, g1);
  V N2 = G::norm_cdf_g(theta * d2, g2);
  V n1 = g1 * 0.3989422804014327;
  V n2 = g2 * 0.3989422804014327;
  const V values[6] = {theta * N1,  n1 / (F * s), (F * n1) * sT, -((F * n1) * sigma) / (2.0 * sT),
                       -theta * N2, n2 / (K * s)};
  const V nan = bc<V>(__builtin_bit_cast(double, uint64_t{0x7ff8000000000000ULL}));
  for (int k = 0; k < 6; ++k) out[k] = L::canon_nan(L::select(bad, nan, values[k]));
}

// Mask of options whose inputs give no Greeks.
template <class V>
TN_LANE_INLINE tn::lane::MaskOf<V> greeks_bad_inputs(V S, V K, V T, V r, V q, V sigma) noexcept {
  namespace L = tn::lane;
  using greeks_detail::bc;
  const V zero = bc<V>(0.0), inf = bc<V>(__builtin_inf());
  auto pos = [&](V v) { return L::mask_and(L::gt(v, zero), L::lt(v, inf)); };
  auto fin = [&](V v) { return L::mask_and(L::gt(v, -inf), L::lt(v, inf)); };
  auto ok = L::mask_and(L::mask_and(pos(S), pos(K)), L::mask_and(pos(T), pos(sigma)));
  ok = L::mask_and(ok, L::mask_and(fin(r), fin(q)));
  return L::mask_not(ok);
}

}  // namespace tn
