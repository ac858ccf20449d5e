// The ALO kernels' own exponential, logarithm and normal density and distribution function. Fixed recipes in
// plain doubles, written once over the lane type (double or lane::V4): every lane takes exactly the steps of
// the one-lane form, so both kernel rows give the same bits. No call into the platform's math library.
#pragma once

#include <bit>
#include <cstdint>

#include "lane.h"

#if defined(TN_LANE_AVX2)
#include <immintrin.h>
#endif

namespace tn::alo {

namespace L = tn::lane;

extern const double exp2_frac_table[64];    // 2^(j/64), correctly rounded
extern const double mills_table[24][13];    // Mills ratio rows, t = 4 (a - i/2 - 1/4)

template <class V>
TN_LANE_INLINE V bc(double x) noexcept {
  return L::broadcast<L::lanes_of<V>>(x);
}

// Loads table[idx_l] for each lane (indices already in range).
template <class V, class I>
TN_LANE_INLINE V gather(const double* table, I idx) noexcept {
  if constexpr (L::lanes_of<V> == 1) {
    return table[idx];
  } else {
#if defined(TN_LANE_AVX2)
    if constexpr (L::lanes_of<V> == 4) {
      return _mm256_i64gather_pd(table, (__m256i)idx, 8);
    }
#endif
    V r;
    for (int l = 0; l < L::lanes_of<V>; ++l) r[l] = table[idx[l]];
    return r;
  }
}

// e^x: 0 below -745; the argument clamped to [-745, 709.79] (maximum first, so NaN gives the value at -745).
template <class V>
TN_LANE_INLINE V alo_exp(V x) noexcept {
  using I = L::I64<L::lanes_of<V>>;
  const auto cut = L::lt(x, bc<V>(-745.0));
  const V y = L::min_num(L::max_num(x, bc<V>(-745.0)), bc<V>(709.79));
  const V kf = L::nearbyint(y * bc<V>(92.33248261689366));
  const V r = (y - kf * bc<V>(0.01083042469326756)) - kf * bc<V>(2.9815858269852933e-12);
  V p = L::fma(r, bc<V>(0.001388888888888889), bc<V>(0.008333333333333333));
  p = L::fma(r, p, bc<V>(0.041666666666666664));
  p = L::fma(r, p, bc<V>(0.16666666666666666));
  p = L::fma(r, p, bc<V>(0.5));
  p = L::fma(r, p, bc<V>(1.0));
  p = L::fma(r, p, bc<V>(1.0));
  const I k = L::to_int64(kf);
  const I j = k & (I{} + 63);
  const I m = k >> 6;
  const I h = (m - (m >> 63)) >> 1;  // m / 2 truncated toward zero
  const I bias = I{} + 1023;
  const V s1 = L::from_bits(L::U64<L::lanes_of<V>>((h + bias) << 52));
  const V s2 = L::from_bits(L::U64<L::lanes_of<V>>((m - h + bias) << 52));
  const V e = ((p * gather<V>(exp2_frac_table, j)) * s1) * s2;
  return L::select(cut, bc<V>(0.0), e);
}

// ln |x| for normal x; a finite value for every input (0 and subnormals near -709).
template <class V>
TN_LANE_INLINE V alo_log(V x) noexcept {
  using U = L::U64<L::lanes_of<V>>;
  using I = L::I64<L::lanes_of<V>>;
  const U bits = L::to_bits(x);
  const U expo = (bits >> 52) & (U{} + 0x7ff);
  const U frac = bits & (U{} + 0x000fffffffffffffULL);
  V m = L::from_bits(U(frac | (U{} + (uint64_t{1022} << 52))));
  V e = L::to_double(I(expo)) - bc<V>(1022.0);
  const auto low = L::lt(m, bc<V>(0.7071067811865476));
  m = L::select(low, m + m, m);
  e = L::select(low, e - bc<V>(1.0), e);
  const V s = (m - bc<V>(1.0)) / (m + bc<V>(1.0));
  const V z = s * s;
  V P = L::fma(bc<V>(0.043478260869565216), z, bc<V>(0.047619047619047616));
  P = L::fma(P, z, bc<V>(0.05263157894736842));
  P = L::fma(P, z, bc<V>(0.058823529411764705));
  P = L::fma(P, z, bc<V>(0.06666666666666667));
  P = L::fma(P, z, bc<V>(0.07692307692307693));
  P = L::fma(P, z, bc<V>(0.09090909090909091));
  P = L::fma(P, z, bc<V>(0.1111111111111111));
  P = L::fma(P, z, bc<V>(0.14285714285714285));
  P = L::fma(P, z, bc<V>(0.2));
  P = L::fma(P, z, bc<V>(0.3333333333333333));
  const V s2 = s + s;
  return e * bc<V>(0.6931471803691238) + (e * bc<V>(1.9082149292705877e-10) + (s2 + s2 * (z * P)));
}

template <class V>
TN_LANE_INLINE V alo_norm_pdf(V x) noexcept {
  return alo_exp(bc<V>(-0.9189385332046728) - (x * x) * bc<V>(0.5));
}

// Φ(x); also returns the density at x (the same bits as alo_norm_pdf), which the tail value is built on.
template <class V>
TN_LANE_INLINE V alo_norm_cdf_pdf(V x, V& pdf) noexcept {
  using I = L::I64<L::lanes_of<V>>;
  const V a = L::abs(x);
  const V fi = L::min_num(L::floor(a + a), bc<V>(23.0));
  const V t = (a - (bc<V>(0.5) * fi + bc<V>(0.25))) * bc<V>(4.0);
  const I row = L::to_int64(fi * bc<V>(13.0));
  const double* base = &mills_table[0][0];
  V R = L::fma(gather<V>(base + 12, row), t, gather<V>(base + 11, row));
  R = L::fma(R, t, gather<V>(base + 10, row));
  R = L::fma(R, t, gather<V>(base + 9, row));
  R = L::fma(R, t, gather<V>(base + 8, row));
  R = L::fma(R, t, gather<V>(base + 7, row));
  R = L::fma(R, t, gather<V>(base + 6, row));
  R = L::fma(R, t, gather<V>(base + 5, row));
  R = L::fma(R, t, gather<V>(base + 4, row));
  R = L::fma(R, t, gather<V>(base + 3, row));
  R = L::fma(R, t, gather<V>(base + 2, row));
  R = L::fma(R, t, gather<V>(base + 1, row));
  R = L::fma(R, t, gather<V>(base + 0, row));
  pdf = alo_norm_pdf(x);
  const V Q = L::select(L::ge(a, bc<V>(12.0)), bc<V>(0.0), pdf * R);
  return L::select(L::lt(x, bc<V>(0.0)), Q, bc<V>(1.0) - Q);
}

template <class V>
TN_LANE_INLINE V alo_norm_cdf(V x) noexcept {
  V pdf;
  return alo_norm_cdf_pdf(x, pdf);
}

}  // namespace tn::alo
