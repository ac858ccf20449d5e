// The analytics' own exponential, logarithm and normal distribution function: fixed recipes in separately
// rounded doubles, so a result is the same bits on every machine, build and lane width.
//
// Written once over V = double, lane::Vec<2> or lane::Vec<4>; every lane takes exactly the scalar steps.
// No lane converts a NaN or out-of-range double to an integer: such lanes take a safe substitute first and
// get their NaN by a select afterwards. Outputs are not canonicalised here (callers do it at the store).
#pragma once

#include <cstdint>
#include <cstring>

#include "lane.h"

namespace tn::surfaces {

namespace L = tn::lane;

extern const double portable_exp2_table[64];                 // 2^(j/64), correctly rounded
alignas(32) extern const double portable_mills_rows[24][16];  // Mills-ratio rows c0..c12, padded

template <class V>
TN_LANE_INLINE V pc(double x) noexcept {
  return L::broadcast<L::lanes_of<V>>(x);
}

// Integral values 0 <= x < 2^51 as uint64 lanes (exact: the magic sum puts x in the low mantissa bits).
template <class V>
TN_LANE_INLINE L::U64<L::lanes_of<V>> small_index(V x) noexcept {
  using U = L::U64<L::lanes_of<V>>;
  return U(L::to_bits(x + pc<V>(4503599627370496.0)) & (U{} + 0x0007ffffffffffffULL));
}

// 2^e for integral e with -1022 <= e <= 1023, built from its exponent field.
template <class V>
TN_LANE_INLINE V pow2_exact(V e) noexcept {
  return L::from_bits(L::to_bits(e + pc<V>(4503599627370496.0 + 1023.0)) << 52);
}

// table[idx] per lane; idx holds valid indices.
template <class V>
TN_LANE_INLINE V gather(const double* table, L::U64<L::lanes_of<V>> idx) noexcept {
  constexpr int kN = L::lanes_of<V>;
  if constexpr (kN == 1) {
    return table[idx];
  } else {
#if defined(TN_LANE_AVX2)
    if constexpr (kN == 4) {
      return _mm256_i64gather_pd(table, reinterpret_cast<__m256i>(idx), 8);
    } else {
      return _mm_i64gather_pd(table, reinterpret_cast<__m128i>(idx), 8);
    }
#else
    V r;
    for (int l = 0; l < kN; ++l) r[l] = table[idx[l]];
    return r;
#endif
  }
}

// x truncated toward zero per lane (x integral or half-integral, finite).
template <class V>
TN_LANE_INLINE V trunc_exact(V x) noexcept {
  return L::select(L::lt(x, pc<V>(0.0)), L::ceil(x), L::floor(x));
}

// Steps 3 to 6 of the exponential on a clamped argument xc: pt = p·2^(j/64) and the power q of 2^q.
template <class V>
struct ExpParts {
  V pt;
  V q;
};
template <class V>
TN_LANE_INLINE ExpParts<V> portable_exp_parts(V xc) noexcept {
  const V k = L::nearbyint(xc * pc<V>(92.33248261689366));  // ties to even in the default mode
  const V q = L::floor(k * pc<V>(0.015625));                 // floor(k/64), exact
  const V j = k - q * pc<V>(64.0);                           // k mod 64, exact
  const V r = (xc + k * pc<V>(-0.01083042469326756)) + k * pc<V>(-2.9815858269852933e-12);
  V t = r * pc<V>(1.0 / 720.0) + pc<V>(1.0 / 120.0);
  t = r * t + pc<V>(1.0 / 24.0);
  t = r * t + pc<V>(1.0 / 6.0);
  t = r * t + pc<V>(0.5);
  t = r * t + pc<V>(1.0);
  const V p = r * t + pc<V>(1.0);
  return {p * gather<V>(portable_exp2_table, small_index(j)), q};
}

// e^x: +0 below -745, the argument clamped to [-745, 709.79], NaN for NaN. The scale 2^q is applied as
// 2^h·2^(q-h), h = q/2 truncated, so both factors stay normal at the ends of the range: the one rounding
// is at the last product, also for subnormal results.
template <class V>
TN_LANE_INLINE V portable_exp(V x) noexcept {
  const auto nan = L::is_nan(x);
  V xc = L::select(L::gt(x, pc<V>(-745.0)), x, pc<V>(-745.0));  // NaN takes -745 until the end
  xc = L::select(L::lt(xc, pc<V>(709.79)), xc, pc<V>(709.79));
  const ExpParts<V> e = portable_exp_parts(xc);
  const V h = trunc_exact(e.q * pc<V>(0.5));
  V res = (e.pt * pow2_exact(h)) * pow2_exact(e.q - h);
  res = L::select(L::lt(x, pc<V>(-745.0)), pc<V>(0.0), res);
  return L::select(nan, pc<V>(__builtin_nan("")), res);
}

// The single-scale exponential of the surrogate paths: ldexp(p·2^(j/64), q) without a clamp. Its callers
// test the argument against -745 first and never pass +inf; on those arguments the split scale above
// rounds once at the same product, so it gives the same bits and serves both names.
template <class V>
TN_LANE_INLINE V portable_exp_ss(V x) noexcept {
  return portable_exp(x);
}

// ln x for positive normal finite x; NaN for every other argument (NaN, ±0, negatives, subnormals, +inf).
template <class V>
TN_LANE_INLINE V portable_log(V x) noexcept {
  using U = L::U64<L::lanes_of<V>>;
  const auto ok = L::mask_and(L::ge(x, pc<V>(2.2250738585072014e-308)), L::lt(x, pc<V>(__builtin_inf())));
  const V xs = L::select(ok, x, pc<V>(1.0));
  const U bits = L::to_bits(xs);
  const U expo = (bits >> 52) & (U{} + 0x7ff);
  // The exponent field as an exact double: its bits in the mantissa of 2^52.
  V e = L::from_bits(U(expo | (U{} + 0x4330000000000000ULL))) - pc<V>(4503599627370496.0 + 1022.0);
  V m = L::from_bits(U((bits & (U{} + 0x000fffffffffffffULL)) | (U{} + (uint64_t{1022} << 52))));
  const auto low = L::lt(m, pc<V>(0.7071067811865476));
  m = L::select(low, m + m, m);
  e = L::select(low, e - pc<V>(1.0), e);
  const V f = m - pc<V>(1.0);
  const V s = f / (f + pc<V>(2.0));
  const V z = s * s;
  V Q = z * pc<V>(1.0 / 23.0) + pc<V>(1.0 / 21.0);
  Q = z * Q + pc<V>(1.0 / 19.0);
  Q = z * Q + pc<V>(1.0 / 17.0);
  Q = z * Q + pc<V>(1.0 / 15.0);
  Q = z * Q + pc<V>(1.0 / 13.0);
  Q = z * Q + pc<V>(1.0 / 11.0);
  Q = z * Q + pc<V>(1.0 / 9.0);
  Q = z * Q + pc<V>(1.0 / 7.0);
  Q = z * Q + pc<V>(1.0 / 5.0);
  Q = z * Q + pc<V>(1.0 / 3.0);
  const V s2 = s + s;
  const V w = s2 + s2 * (z * Q);
  const V res = e * pc<V>(0.6931471803691238) + (e * pc<V>(1.9082149292705877e-10) + w);
  return L::select(ok, res, pc<V>(__builtin_nan("")));
}

// The 13 coefficients of each lane's Mills row (row offsets in doubles) as lane vectors. Four lanes load
// coefficient pairs of the rows and interleave them (cheaper than a gather per coefficient); the values are
// the table's either way.
template <class V>
TN_LANE_INLINE void mills_coefficients(const double* base, L::U64<L::lanes_of<V>> row, V c[14]) noexcept {
#if defined(TN_LANE_AVX2)
  if constexpr (L::lanes_of<V> == 4) {
    const double* r0 = base + row[0];
    const double* r1 = base + row[1];
    const double* r2 = base + row[2];
    const double* r3 = base + row[3];
#pragma GCC unroll 7
    for (int k = 0; k < 14; k += 2) {
      const __m256d a = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r0 + k)), _mm_load_pd(r2 + k), 1);
      const __m256d b = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r1 + k)), _mm_load_pd(r3 + k), 1);
      c[k] = _mm256_unpacklo_pd(a, b);
      c[k + 1] = _mm256_unpackhi_pd(a, b);
    }
    return;
  }
#endif
#pragma GCC unroll 13
  for (int k = 0; k < 13; ++k) c[k] = gather<V>(base + k, row);
}

// Φ(x): exact 0 and 1 for |x| >= 12 (±inf included), NaN for NaN. The upper tail 1 - Φ(|x|) is
// e^g times the Mills-ratio polynomial of the row of |x|; NaN and ±inf reach row 23 through the
// comparison, never through a conversion.
template <class V>
TN_LANE_INLINE V portable_norm_cdf(V x) noexcept {
  const V g = pc<V>(-0.9189385332046728) - (x * x) * pc<V>(0.5);
  const V v = L::abs(x);
  const V w = L::select(L::lt(v + v, pc<V>(23.0)), L::floor(v + v), pc<V>(23.0));
  const V X = (v - (w * pc<V>(0.5) + pc<V>(0.25))) * pc<V>(4.0);
  const auto row = small_index(w) << 4;  // row offset in doubles
  const double* base = &portable_mills_rows[0][0];
  V c[14];
  mills_coefficients<V>(base, row, c);
  V P = c[12];
#pragma GCC unroll 12
  for (int k = 11; k >= 0; --k) P = c[k] + X * P;
  V tail = portable_exp(g) * P;
  tail = L::select(L::ge(v, pc<V>(12.0)), pc<V>(0.0), tail);
  return L::select(L::ge(x, pc<V>(0.0)), pc<V>(1.0) - tail, tail);
}

// Φ with the single-scale exponential (the surrogate paths): the same bits, see portable_exp_ss.
template <class V>
TN_LANE_INLINE V portable_norm_cdf_ss(V x) noexcept {
  return portable_norm_cdf(x);
}

}  // namespace tn::surfaces
