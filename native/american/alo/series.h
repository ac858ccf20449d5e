// Number types of the ALO chains. A jet is a shared value plus, per direction, the normalised Taylor
// coefficients (1/k! · ∂^k/∂p^k) of that direction alone, truncated at the direction's order; mixed terms
// are never formed.
//
//   SigmaSeries  (σ to order 3)                        value, σ1, σ2, σ3
//   BoundaryJet  (σ 3, T 1, r 1, q 1)                  value, σ1..σ3, T, r, q
//   GreekJet     (S 2, σ 3, T 1, r 1, q 1)             value, S1, S2, σ1..σ3, T, r, q
//
// Every component holds one lane value (double or lane::V4): an array of jets of four lanes is laid out
// (node k, component c, lane l) at (k·C + c)·4 + l. Tests and selections read the value part only and take
// the chosen jet whole. The plain lane type is the fourth number type, with the same free functions.
#pragma once

#include <array>
#include <type_traits>

#include "primitives.h"

namespace tn::alo {

template <class V, int... Ord>
struct Jet {
  static constexpr int kDirs = sizeof...(Ord);
  static constexpr std::array<int, kDirs> kOrder{Ord...};
  static constexpr int C = 1 + (0 + ... + Ord);
  static constexpr int kMaxOrder = [] {
    int m = 0;
    for (int o : kOrder) m = o > m ? o : m;
    return m;
  }();
  V c[C];
};

template <class V>
using SigmaSeries = Jet<V, 3>;
template <class V>
using BoundaryJet = Jet<V, 3, 1, 1, 1>;
template <class V>
using GreekJet = Jet<V, 2, 3, 1, 1, 1>;

template <class T>
inline constexpr bool is_lane_v =
    std::is_same_v<T, double> || std::is_same_v<T, L::V4> || std::is_same_v<T, L::V2>;

template <class T>
concept LaneValue = is_lane_v<T>;

// ---- traits over the four number types ------------------------------------------------------------

template <class N>
struct NumTraits;
template <LaneValue V>
struct NumTraits<V> {
  using Lane = V;
  static constexpr int C = 1;
};
template <class V, int... O>
struct NumTraits<Jet<V, O...>> {
  using Lane = V;
  static constexpr int C = Jet<V, O...>::C;
};

template <class N>
using LaneOf = typename NumTraits<N>::Lane;
template <class N>
inline constexpr int kComponents = NumTraits<N>::C;

template <LaneValue V>
TN_LANE_INLINE V& comp(V& x, int) noexcept {
  return x;
}
template <LaneValue V>
TN_LANE_INLINE const V& comp(const V& x, int) noexcept {
  return x;
}
template <class V, int... O>
TN_LANE_INLINE V& comp(Jet<V, O...>& x, int i) noexcept {
  return x.c[i];
}
template <class V, int... O>
TN_LANE_INLINE const V& comp(const Jet<V, O...>& x, int i) noexcept {
  return x.c[i];
}

template <LaneValue V>
TN_LANE_INLINE V val(const V& x) noexcept {
  return x;
}
template <class V, int... O>
TN_LANE_INLINE V val(const Jet<V, O...>& x) noexcept {
  return x.c[0];
}

// A constant (all derivative parts 0) of the number type N.
template <class N>
TN_LANE_INLINE N constant(LaneOf<N> v) noexcept {
  if constexpr (kComponents<N> == 1) {
    return v;
  } else {
    N r;
    r.c[0] = v;
#pragma GCC unroll 16
    for (int i = 1; i < N::C; ++i) r.c[i] = bc<LaneOf<N>>(0.0);
    return r;
  }
}

template <LaneValue V>
TN_LANE_INLINE V nsel(L::MaskOf<V> m, const V& a, const V& b) noexcept {
  return L::select(m, a, b);
}
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> nsel(L::MaskOf<V> m, const Jet<V, O...>& a, const Jet<V, O...>& b) noexcept {
  Jet<V, O...> r;
#pragma GCC unroll 16
  for (int i = 0; i < Jet<V, O...>::C; ++i) r.c[i] = L::select(m, a.c[i], b.c[i]);
  return r;
}

// ---- jet arithmetic ---------------------------------------------------------------------------------

template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> operator+(const Jet<V, O...>& a, const Jet<V, O...>& b) noexcept {
  Jet<V, O...> r;
#pragma GCC unroll 16
  for (int i = 0; i < Jet<V, O...>::C; ++i) r.c[i] = a.c[i] + b.c[i];
  return r;
}
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> operator-(const Jet<V, O...>& a, const Jet<V, O...>& b) noexcept {
  Jet<V, O...> r;
#pragma GCC unroll 16
  for (int i = 0; i < Jet<V, O...>::C; ++i) r.c[i] = a.c[i] - b.c[i];
  return r;
}
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> operator-(const Jet<V, O...>& a) noexcept {
  Jet<V, O...> r;
#pragma GCC unroll 16
  for (int i = 0; i < Jet<V, O...>::C; ++i) r.c[i] = -a.c[i];
  return r;
}
// Scaling by a plain lane value.
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> operator*(const Jet<V, O...>& a, V s) noexcept {
  Jet<V, O...> r;
#pragma GCC unroll 16
  for (int i = 0; i < Jet<V, O...>::C; ++i) r.c[i] = a.c[i] * s;
  return r;
}
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> operator*(V s, const Jet<V, O...>& a) noexcept {
  Jet<V, O...> r;
#pragma GCC unroll 16
  for (int i = 0; i < Jet<V, O...>::C; ++i) r.c[i] = s * a.c[i];
  return r;
}

template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> operator*(const Jet<V, O...>& a, const Jet<V, O...>& b) noexcept {
  using J = Jet<V, O...>;
  J r;
  r.c[0] = a.c[0] * b.c[0];
  int off = 1;
#pragma GCC unroll 8
  for (int d = 0; d < J::kDirs; ++d) {
    const int K = J::kOrder[d];
#pragma GCC unroll 4
    for (int k = 1; k <= K; ++k) {
      V s = a.c[0] * b.c[off + k - 1];
#pragma GCC unroll 4
      for (int i = 1; i < k; ++i) s = s + a.c[off + i - 1] * b.c[off + k - i - 1];
      r.c[off + k - 1] = s + a.c[off + k - 1] * b.c[0];
    }
    off += K;
  }
  return r;
}

// f(a) from f's normalised Taylor coefficients f0, f1 = f', f2 = f''/2, f3 = f'''/6 at the value of a.
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> compose(const Jet<V, O...>& a, V f0, V f1, V f2, V f3) noexcept {
  using J = Jet<V, O...>;
  J r;
  r.c[0] = f0;
  int off = 1;
#pragma GCC unroll 8
  for (int d = 0; d < J::kDirs; ++d) {
    const int K = J::kOrder[d];
    const V a1 = a.c[off];
    r.c[off] = f1 * a1;
    if (K >= 2) {
      const V a2 = a.c[off + 1];
      r.c[off + 1] = f1 * a2 + f2 * (a1 * a1);
      if (K >= 3) {
        const V a3 = a.c[off + 2];
        r.c[off + 2] = (f1 * a3 + (f2 + f2) * (a1 * a2)) + f3 * (a1 * a1 * a1);
      }
    }
    off += K;
  }
  return r;
}

// ---- elementary functions on both kinds ------------------------------------------------------------

template <LaneValue V>
TN_LANE_INLINE V nexp(V x) noexcept {
  return alo_exp(x);
}
template <LaneValue V>
TN_LANE_INLINE V nlog(V x) noexcept {
  return alo_log(x);
}
template <LaneValue V>
TN_LANE_INLINE V nsqrt(V x) noexcept {
  return L::sqrt(x);
}
template <LaneValue V>
TN_LANE_INLINE V nrecip(V x) noexcept {
  return bc<V>(1.0) / x;
}
// Plain numbers divide; jets multiply by the reciprocal jet.
template <LaneValue V>
TN_LANE_INLINE V ndiv(V a, V b) noexcept {
  return a / b;
}
template <LaneValue V>
TN_LANE_INLINE V npdf(V x) noexcept {
  return alo_norm_pdf(x);
}
template <LaneValue V>
TN_LANE_INLINE V ncdf(V x) noexcept {
  return alo_norm_cdf(x);
}
template <LaneValue V>
TN_LANE_INLINE void ncdf_pdf(V x, V& cdf, V& pdf) noexcept {
  cdf = alo_norm_cdf_pdf(x, pdf);
}

// e^a from E = alo_exp of its value part.
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> nexp_from(const Jet<V, O...>& a, V E) noexcept {
  if constexpr (Jet<V, O...>::kMaxOrder >= 2) {
    return compose(a, E, E, E * bc<V>(0.5), E * bc<V>(0.16666666666666666));
  } else {
    return compose(a, E, E, E, E);
  }
}
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> nexp(const Jet<V, O...>& a) noexcept {
  return nexp_from(a, alo_exp(a.c[0]));
}
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> nlog(const Jet<V, O...>& a) noexcept {
  const V p = bc<V>(1.0) / a.c[0];
  const V p2 = p * p;
  return compose(a, alo_log(a.c[0]), p, p2 * bc<V>(-0.5), p2 * p * bc<V>(0.3333333333333333));
}
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> nsqrt(const Jet<V, O...>& a) noexcept {
  const V s = L::sqrt(a.c[0]);
  const V g = bc<V>(1.0) / s;
  const V g3 = g * g * g;
  return compose(a, s, g * bc<V>(0.5), g3 * bc<V>(-0.125), g3 * g * g * bc<V>(0.0625));
}
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> nrecip(const Jet<V, O...>& a) noexcept {
  const V p = bc<V>(1.0) / a.c[0];
  const V p2 = p * p;
  return compose(a, p, -p2, p2 * p, -(p2 * p2));
}
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> ndiv(const Jet<V, O...>& a, const Jet<V, O...>& b) noexcept {
  return a * nrecip(b);
}
// φ(a) from v = alo_norm_pdf of its value part.
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> npdf_from(const Jet<V, O...>& a, V v) noexcept {
  const V x = a.c[0];
  const V x2m1 = x * x - bc<V>(1.0);
  return compose(a, v, -(x * v), x2m1 * v * bc<V>(0.5),
                 -(x * (x * x - bc<V>(3.0)) * v) * bc<V>(0.16666666666666666));
}
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> npdf(const Jet<V, O...>& a) noexcept {
  return npdf_from(a, alo_norm_pdf(a.c[0]));
}
// Φ(a) and φ(a) from f0 = Φ and v = φ at its value part (alo_norm_cdf_pdf).
template <class V, int... O>
TN_LANE_INLINE void ncdf_pdf_from(const Jet<V, O...>& a, V f0, V v, Jet<V, O...>& cdf,
                                  Jet<V, O...>& pdf) noexcept {
  const V x = a.c[0];
  const V x2m1 = x * x - bc<V>(1.0);
  cdf = compose(a, f0, v, -(x * v) * bc<V>(0.5), x2m1 * v * bc<V>(0.16666666666666666));
  pdf = compose(a, v, -(x * v), x2m1 * v * bc<V>(0.5),
                -(x * (x * x - bc<V>(3.0)) * v) * bc<V>(0.16666666666666666));
}
// Φ(a) and φ(a) as jets, sharing one density value.
template <class V, int... O>
TN_LANE_INLINE void ncdf_pdf(const Jet<V, O...>& a, Jet<V, O...>& cdf, Jet<V, O...>& pdf) noexcept {
  V v;
  const V f0 = alo_norm_cdf_pdf(a.c[0], v);
  ncdf_pdf_from(a, f0, v, cdf, pdf);
}
// Φ(a) from f0 = Φ and v = φ at its value part.
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> ncdf_from(const Jet<V, O...>& a, V f0, V v) noexcept {
  const V x = a.c[0];
  return compose(a, f0, v, -(x * v) * bc<V>(0.5), (x * x - bc<V>(1.0)) * v * bc<V>(0.16666666666666666));
}
template <class V, int... O>
TN_LANE_INLINE Jet<V, O...> ncdf(const Jet<V, O...>& a) noexcept {
  V v;
  const V f0 = alo_norm_cdf_pdf(a.c[0], v);
  return ncdf_from(a, f0, v);
}

// The zero of a computation, formed as x - x from a value of it (0, or NaN where x is not finite).
template <class N>
TN_LANE_INLINE N nzero_of(const N& x) noexcept {
  return x - x;
}

}  // namespace tn::alo
