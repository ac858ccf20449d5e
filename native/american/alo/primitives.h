// The ALO kernels' own exponential, logarithm and normal density and distribution function. Fixed recipes in
// plain doubles, written once over the lane type (double or lane::V4): every lane takes exactly the steps of
// the one-lane form, so both kernel rows give the same bits. No call into the platform's math library.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "lane.h"

#if defined(TN_LANE_AVX2)
#include <immintrin.h>
#endif

namespace tn::alo {

namespace L = tn::lane;

extern const double exp2_frac_table[64];               // 2^(j/64), correctly rounded
extern const double mills_table[24][13];               // Mills ratio rows, t = 4 (a - i/2 - 1/4)
alignas(32) extern const double mills_rows16[24][16];  // the same rows, padded for aligned loads

template <class V>
TN_LANE_INLINE V bc(double x) noexcept {
  if constexpr (L::lanes_of<V> == 1) {
    return x;
  } else if constexpr (L::lanes_of<V> == 2) {
    return V{x, x};
  } else {
    return V{x, x, x, x};
  }
}

// Integral values 0 <= x < 2^51 as int64 lanes (exact: the magic addition puts x in the low mantissa bits).
template <class V>
TN_LANE_INLINE L::U64<L::lanes_of<V>> small_int_bits(V x) noexcept {
  using U = L::U64<L::lanes_of<V>>;
  return U(L::to_bits(x + bc<V>(4503599627370496.0)) & (U{} + 0x0007ffffffffffffULL));
}

// 2^e for integral e with -1022 <= e <= 1023.
template <class V>
TN_LANE_INLINE V pow2_int(V e) noexcept {
  return L::from_bits(L::to_bits(e + bc<V>(4503599627370496.0 + 1023.0)) << 52);
}

// x truncated toward zero per lane.
template <class V>
TN_LANE_INLINE V trunc_lanes(V x) noexcept {
  if constexpr (L::lanes_of<V> == 1) {
    return __builtin_trunc(x);
  } else {
    V r;
    for (int l = 0; l < L::lanes_of<V>; ++l) r[l] = __builtin_trunc(x[l]);
    return r;
  }
}

// The polynomial p(r) of alo_exp, one fused multiply-add per step.
template <class V>
TN_LANE_INLINE V alo_exp_poly(V r) noexcept {
  V p = L::fma(r, bc<V>(0.001388888888888889), bc<V>(0.008333333333333333));
  p = L::fma(r, p, bc<V>(0.041666666666666664));
  p = L::fma(r, p, bc<V>(0.16666666666666666));
  p = L::fma(r, p, bc<V>(0.5));
  p = L::fma(r, p, bc<V>(1.0));
  return L::fma(r, p, bc<V>(1.0));
}

#if defined(TN_LANE_AVX2)
// The four-lane e^x takes the steps of alo_exp below in equivalent forms. The clamps are vmaxpd/vminpd,
// which return their second operand when the first is NaN, as the selects do. The scale factors come from
// the integer k read out of kf + 1.5·2^52, whose bits are 0x4338000000000000 + k: j = k & 63, and 2^m is
// applied as 2^h·2^(m − h) with h = floor(m/2). p·tab·2^h is exact for every h in range, so the result is
// the one rounding of p·tab·2^m whichever split is used.

// The reduced argument r of x; b receives the bits of kf + 1.5·2^52.
TN_LANE_INLINE L::V4 alo_exp4_reduce(L::V4 x, L::U4& b) noexcept {
  using V = L::V4;
  V y = _mm256_max_pd(x, bc<V>(-745.0));
  y = _mm256_min_pd(y, bc<V>(709.79));
  const V kf = L::nearbyint(y * bc<V>(92.33248261689366));
  b = L::to_bits(kf + bc<V>(6755399441055744.0));
  return (y - kf * bc<V>(0.01083042469326756)) - kf * bc<V>(2.9815858269852933e-12);
}

// 2^(j/64) of the four lanes, j = b & 63: four scalar loads, which cost less than a gather on the cores
// the engine runs on (3-4 % of the named Greeks).
TN_LANE_INLINE L::V4 exp2_frac4(L::U4 b) noexcept {
  alignas(32) uint64_t j[4];
  std::memcpy(j, &b, sizeof j);
  const double* t = exp2_frac_table;
  const __m128d lo = _mm_loadh_pd(_mm_load_sd(t + (j[0] & 63)), t + (j[1] & 63));
  const __m128d hi = _mm_loadh_pd(_mm_load_sd(t + (j[2] & 63)), t + (j[3] & 63));
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1);
}

// e^x from x, the polynomial value p and the bits b: p·2^(j/64)·2^m, and 0 below -745.
TN_LANE_INLINE L::V4 alo_exp4_finish(L::V4 x, L::V4 p, L::U4 b) noexcept {
  using U = L::U4;
  constexpr uint64_t kMagic = 0x4338000000000000ULL;  // bits of 1.5·2^52
  const U m6 = b >> 6;                                // (kMagic >> 6) + m
  const U h7 = b >> 7;                                // (kMagic >> 7) + h
  const U eh = (h7 + (U{} + (1023 - (kMagic >> 7)))) << 52;
  const U emh = ((m6 - h7) + (U{} + (1023 - (kMagic >> 7)))) << 52;
  const L::V4 tab = exp2_frac4(b);
  const L::V4 e = ((p * tab) * L::from_bits(eh)) * L::from_bits(emh);
  return L::select(L::lt(x, bc<L::V4>(-745.0)), bc<L::V4>(0.0), e);
}
#endif

// e^x: 0 below -745; the argument clamped to [-745, 709.79] (maximum first, so NaN gives the value at -745).
// The power of two 2^m, m = floor(k/64), is applied as 2^h · 2^(m − h), h = m/2 truncated, so that each
// factor stays normal at both ends of the range.
template <class V>
TN_LANE_INLINE V alo_exp(V x) noexcept {
#if defined(TN_LANE_AVX2)
  if constexpr (L::lanes_of<V> == 4) {
    L::U4 b;
    const V r = alo_exp4_reduce(x, b);
    return alo_exp4_finish(x, alo_exp_poly(r), b);
  }
#endif
  const auto cut = L::lt(x, bc<V>(-745.0));
  V y = L::select(L::gt(x, bc<V>(-745.0)), x, bc<V>(-745.0));  // maxNum with a constant
  y = L::select(L::lt(y, bc<V>(709.79)), y, bc<V>(709.79));    // minNum with a constant
  const V kf = L::nearbyint(y * bc<V>(92.33248261689366));
  const V r = (y - kf * bc<V>(0.01083042469326756)) - kf * bc<V>(2.9815858269852933e-12);
  const V p = alo_exp_poly(r);
  const V m = L::floor(kf * bc<V>(0.015625));
  const V j = kf - m * bc<V>(64.0);
  const V h = trunc_lanes(m * bc<V>(0.5));  // exact halves of integers: ceil below 0, floor above
  V tab;
  if constexpr (L::lanes_of<V> == 1) {
    tab = exp2_frac_table[static_cast<int>(j)];
  } else {
    alignas(32) uint64_t idx[L::lanes_of<V>];
    const auto ub = small_int_bits(j);
    std::memcpy(idx, &ub, sizeof idx);
    for (int l = 0; l < L::lanes_of<V>; ++l) tab[l] = exp2_frac_table[idx[l]];
  }
  const V e = ((p * tab) * pow2_int(h)) * pow2_int(m - h);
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

// x[j] = e^x[j] for j < count (at most 64): the same values as alo_exp. The four-lane build takes two passes
// (reduction, then polynomial and scale), so that each pass has a short dependency chain per element and
// many elements are in flight at once.
template <class V>
inline void alo_exp_batch(V* x, int count) noexcept {
#if defined(TN_LANE_AVX2)
  if constexpr (L::lanes_of<V> == 4) {
    alignas(32) V rs[64];
    alignas(32) L::U4 bs[64];
    for (int j = 0; j < count; ++j) rs[j] = alo_exp4_reduce(x[j], bs[j]);
    for (int j = 0; j < count; ++j) x[j] = alo_exp4_finish(x[j], alo_exp_poly(rs[j]), bs[j]);
    return;
  }
#endif
  for (int j = 0; j < count; ++j) x[j] = alo_exp(x[j]);
}

// out[j] = alo_norm_pdf(x[j]) for j < count (at most 64).
template <class V>
inline void alo_norm_pdf_batch(const V* x, V* out, int count) noexcept {
  for (int j = 0; j < count; ++j) out[j] = bc<V>(-0.9189385332046728) - (x[j] * x[j]) * bc<V>(0.5);
  alo_exp_batch(out, count);
}

// The 13 coefficients of each lane's Mills row, as 13 lane vectors.
template <class V>
TN_LANE_INLINE void mills_coefficients(V fi, V c[16]) noexcept {
  constexpr int kL = L::lanes_of<V>;
  if constexpr (kL == 1) {
    const double* row = mills_rows16[static_cast<int>(fi)];
#pragma GCC unroll 16
    for (int k = 0; k < 13; ++k) c[k] = row[k];
  } else {
    alignas(32) uint64_t idx[kL];
    const auto ub = small_int_bits(fi);
    std::memcpy(idx, &ub, sizeof idx);
#if defined(TN_LANE_AVX2)
    if constexpr (kL == 4) {
      // Coefficients k and k + 1 of the four rows: rows 0 and 2 in one register, rows 1 and 3 in another,
      // interleaved.
      const double* r0 = mills_rows16[idx[0]];
      const double* r1 = mills_rows16[idx[1]];
      const double* r2 = mills_rows16[idx[2]];
      const double* r3 = mills_rows16[idx[3]];
#pragma GCC unroll 8
      for (int k = 0; k < 14; k += 2) {
        const __m256d a =
            _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r0 + k)), _mm_load_pd(r2 + k), 1);
        const __m256d b =
            _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r1 + k)), _mm_load_pd(r3 + k), 1);
        c[k] = _mm256_unpacklo_pd(a, b);
        c[k + 1] = _mm256_unpackhi_pd(a, b);
      }
      return;
    }
#endif
    for (int k = 0; k < 13; ++k)
      for (int l = 0; l < kL; ++l) c[k][l] = mills_rows16[idx[l]][k];
  }
}

// The Mills ratio R(a) = (1 − Φ(a))/φ(a) for a = |x| from its row (NaN gives row 23).
template <class V>
TN_LANE_INLINE V alo_mills_ratio(V a) noexcept {
  V fi = L::floor(a + a);
#if defined(TN_LANE_AVX2)
  if constexpr (L::lanes_of<V> == 4)
    fi = _mm256_min_pd(fi, bc<V>(23.0));  // minNum with a constant: NaN gives row 23
  else
#endif
    fi = L::select(L::lt(fi, bc<V>(23.0)), fi, bc<V>(23.0));
  const V t = (a - (bc<V>(0.5) * fi + bc<V>(0.25))) * bc<V>(4.0);
  V c[16];
  mills_coefficients(fi, c);
  V R = L::fma(c[12], t, c[11]);
#pragma GCC unroll 16
  for (int k = 10; k >= 0; --k) R = L::fma(R, t, c[k]);
  return R;
}

// R[j] = alo_mills_ratio(|x[j]|) for j < count (at most 64), with the same operations. The four-lane build
// splits the work into passes (row and local variable; the upper half of the polynomial; the lower half), so
// that each pass has a short dependency chain per element.
template <class V>
inline void alo_mills_batch(const V* x, V* R, int count) noexcept {
#if defined(TN_LANE_AVX2)
  if constexpr (L::lanes_of<V> == 4) {
    alignas(32) V ts[64];
    alignas(32) uint64_t rows[64][4];
    for (int j = 0; j < count; ++j) {
      const V a = L::abs(x[j]);
      const V fi = _mm256_min_pd(L::floor(a + a), bc<V>(23.0));  // minNum with a constant: NaN gives row 23
      ts[j] = (a - (bc<V>(0.5) * fi + bc<V>(0.25))) * bc<V>(4.0);
      const auto ub = small_int_bits(fi) << 4;  // row offset in doubles
      std::memcpy(rows[j], &ub, sizeof rows[j]);
    }
    // Coefficients k and k + 1 of the four lanes' rows.
    const auto pair = [](const uint64_t* rw, int k, V& ck, V& ck1) {
      const double* base = &mills_rows16[0][0];
      const __m256d a = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(base + rw[0] + k)),
                                             _mm_load_pd(base + rw[2] + k), 1);
      const __m256d b = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(base + rw[1] + k)),
                                             _mm_load_pd(base + rw[3] + k), 1);
      ck = _mm256_unpacklo_pd(a, b);
      ck1 = _mm256_unpackhi_pd(a, b);
    };
    for (int j = 0; j < count; ++j) {
      const V t = ts[j];
      V c6, c7, c8, c9, c10, c11, c12, c13;
      pair(rows[j], 12, c12, c13);
      pair(rows[j], 10, c10, c11);
      pair(rows[j], 8, c8, c9);
      pair(rows[j], 6, c6, c7);
      V r = L::fma(c12, t, c11);
      r = L::fma(r, t, c10);
      r = L::fma(r, t, c9);
      r = L::fma(r, t, c8);
      r = L::fma(r, t, c7);
      R[j] = L::fma(r, t, c6);
    }
    for (int j = 0; j < count; ++j) {
      const V t = ts[j];
      V c0, c1, c2, c3, c4, c5;
      pair(rows[j], 4, c4, c5);
      pair(rows[j], 2, c2, c3);
      pair(rows[j], 0, c0, c1);
      V r = L::fma(R[j], t, c5);
      r = L::fma(r, t, c4);
      r = L::fma(r, t, c3);
      r = L::fma(r, t, c2);
      r = L::fma(r, t, c1);
      R[j] = L::fma(r, t, c0);
    }
    return;
  }
#endif
  for (int j = 0; j < count; ++j) R[j] = alo_mills_ratio(L::abs(x[j]));
}

// Φ(x) from the Mills ratio R at a = |x| and the density at x: Q = φ·R is the upper tail at a, exactly 0
// from a = 12 on.
template <class V>
TN_LANE_INLINE V alo_norm_cdf_from(V x, V R, V pdf) noexcept {
  const V a = L::abs(x);
  const V Q = L::select(L::ge(a, bc<V>(12.0)), bc<V>(0.0), pdf * R);
  return L::select(L::lt(x, bc<V>(0.0)), Q, bc<V>(1.0) - Q);
}

// Φ(x); also returns the density at x (the same bits as alo_norm_pdf), which the tail value is built on.
// A NaN x gives NaN.
template <class V>
TN_LANE_INLINE V alo_norm_cdf_pdf(V x, V& pdf) noexcept {
  const V R = alo_mills_ratio(L::abs(x));
  pdf = alo_norm_pdf(x);
  return alo_norm_cdf_from(x, R, pdf);
}

template <class V>
TN_LANE_INLINE V alo_norm_cdf(V x) noexcept {
  V pdf;
  return alo_norm_cdf_pdf(x, pdf);
}

}  // namespace tn::alo
