// The portable lane type of every block kernel: Vec<N> for N = 1, 2, 4 doubles over GCC vector
// extensions (Vec<1> is a plain double, so the scalar row compiles from the same template).
//
// Every operation gives, lane by lane, exactly the IEEE result of the scalar operation: no estimate
// instructions, no contraction. Where an instruction is missing (the baseline build), an exact software
// form stands in. So a kernel's lane result equals its scalar result bit for bit.
//
// Masks (Mask<N>, int64 lanes) hold 0 or -1 in every lane, also for N = 1. Build them only with the
// compare functions below and combine them with mask_and/mask_or/mask_not: a raw `a < b` on doubles gives
// a bool, which is not a valid one-lane mask.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#define TN_LANE_AVX2 1
#endif

#define TN_LANE_INLINE [[gnu::always_inline]] inline

// Kernels marked with this are compiled twice in the baseline build (x86-64-v3 and plain x86-64) and
// chosen once at run time; in the default build it expands to nothing.
#if defined(TARNWICK_BASELINE)
#define TN_LANE_MULTIVERSION __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TN_LANE_MULTIVERSION
#endif

namespace tn::lane {

typedef double V2 __attribute__((vector_size(16)));
typedef double V4 __attribute__((vector_size(32)));
typedef int64_t M2 __attribute__((vector_size(16)));
typedef int64_t M4 __attribute__((vector_size(32)));
typedef uint64_t U2 __attribute__((vector_size(16)));
typedef uint64_t U4 __attribute__((vector_size(32)));

template <int N>
struct Types;
template <>
struct Types<1> {
  using V = double;
  using M = int64_t;
  using U = uint64_t;
};
template <>
struct Types<2> {
  using V = V2;
  using M = M2;
  using U = U2;
};
template <>
struct Types<4> {
  using V = V4;
  using M = M4;
  using U = U4;
};

template <int N>
using Vec = typename Types<N>::V;
template <int N>
using Mask = typename Types<N>::M;  // int64 lanes, 0 or -1
template <int N>
using I64 = typename Types<N>::M;
template <int N>
using U64 = typename Types<N>::U;

// Lane count of a vector or mask type.
template <class V>
struct LanesOf {
  static constexpr int value = sizeof(V) / 8;
};
template <class V>
inline constexpr int lanes_of = LanesOf<V>::value;

template <class V>
using MaskOf = Mask<lanes_of<V>>;

// ---- construction, lane access, memory ----------------------------------------------------------

template <int N>
TN_LANE_INLINE Vec<N> broadcast(double x) noexcept {
  if constexpr (N == 1) {
    return x;
  } else {
    Vec<N> v;
    for (int i = 0; i < N; ++i) v[i] = x;
    return v;
  }
}

template <int N>
TN_LANE_INLINE Mask<N> broadcast_mask(bool on) noexcept {
  if constexpr (N == 1) {
    return on ? -1 : 0;
  } else {
    Mask<N> m;
    for (int i = 0; i < N; ++i) m[i] = on ? -1 : 0;
    return m;
  }
}

template <class V>
TN_LANE_INLINE auto get(const V& v, int i) noexcept {
  if constexpr (lanes_of<V> == 1) {
    (void)i;
    return v;
  } else {
    return v[i];
  }
}

template <class V, class S>
TN_LANE_INLINE void set(V& v, int i, S x) noexcept {
  if constexpr (lanes_of<V> == 1) {
    (void)i;
    v = x;
  } else {
    v[i] = x;
  }
}

// Aligned load and store (p aligned to 8·N bytes).
template <int N>
TN_LANE_INLINE Vec<N> load(const double* p) noexcept {
  if constexpr (N == 1) {
    return *p;
  } else {
    return *reinterpret_cast<const Vec<N>*>(p);
  }
}
template <int N>
TN_LANE_INLINE void store(double* p, Vec<N> v) noexcept {
  if constexpr (N == 1) {
    *p = v;
  } else {
    *reinterpret_cast<Vec<N>*>(p) = v;
  }
}

// Unaligned load and store.
template <int N>
TN_LANE_INLINE Vec<N> loadu(const double* p) noexcept {
  Vec<N> v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <int N>
TN_LANE_INLINE void storeu(double* p, Vec<N> v) noexcept {
  std::memcpy(p, &v, sizeof v);
}

// ---- compares and masks ---------------------------------------------------------------------------

#define TN_LANE_COMPARE(name, op)                    \
  template <class V>                                 \
  TN_LANE_INLINE MaskOf<V> name(V a, V b) noexcept { \
    if constexpr (lanes_of<V> == 1) {                \
      return (a op b) ? int64_t{-1} : int64_t{0};    \
    } else {                                         \
      return (a op b);                               \
    }                                                \
  }
TN_LANE_COMPARE(lt, <)
TN_LANE_COMPARE(le, <=)
TN_LANE_COMPARE(gt, >)
TN_LANE_COMPARE(ge, >=)
TN_LANE_COMPARE(eq, ==)
TN_LANE_COMPARE(ne, !=)
#undef TN_LANE_COMPARE

template <class V>
TN_LANE_INLINE MaskOf<V> is_nan(V a) noexcept {
  return ne(a, a);
}

template <class M>
TN_LANE_INLINE M mask_and(M a, M b) noexcept {
  return a & b;
}
template <class M>
TN_LANE_INLINE M mask_or(M a, M b) noexcept {
  return a | b;
}
template <class M>
TN_LANE_INLINE M mask_andnot(M a, M b) noexcept {  // a and not b
  return a & ~b;
}
template <class M>
TN_LANE_INLINE M mask_not(M a) noexcept {
  return ~a;
}

template <class M>
TN_LANE_INLINE bool any(M m) noexcept {
  if constexpr (sizeof(M) == 8) {
    return m != 0;
  } else {
    int64_t acc = 0;
    for (int i = 0; i < int(sizeof(M) / 8); ++i) acc |= m[i];
    return acc != 0;
  }
}
template <class M>
TN_LANE_INLINE bool all(M m) noexcept {
  if constexpr (sizeof(M) == 8) {
    return m != 0;
  } else {
    int64_t acc = -1;
    for (int i = 0; i < int(sizeof(M) / 8); ++i) acc &= m[i];
    return acc != 0;
  }
}

// Lane-wise m ? a : b.
template <class V>
TN_LANE_INLINE V select(MaskOf<V> m, V a, V b) noexcept {
  if constexpr (lanes_of<V> == 1) {
    return m != 0 ? a : b;
  } else {
    return m != 0 ? a : b;
  }
}

// ---- arithmetic -------------------------------------------------------------------------------------
// + - * / are the vector types' own operators (IEEE, lane-wise).

template <class V>
TN_LANE_INLINE V sqrt(V a) noexcept {
  if constexpr (lanes_of<V> == 1) {
    return __builtin_sqrt(a);
  } else if constexpr (lanes_of<V> == 2) {
    return __builtin_ia32_sqrtpd(a);  // SSE2: every x86-64
  } else {
#if defined(TN_LANE_AVX2)
    return _mm256_sqrt_pd(a);
#else
    V r;
    for (int i = 0; i < 4; ++i) r[i] = __builtin_sqrt(a[i]);
    return r;
#endif
  }
}

// a*b + c with one rounding.
template <class V>
TN_LANE_INLINE V fma(V a, V b, V c) noexcept {
  if constexpr (lanes_of<V> == 1) {
    return __builtin_fma(a, b, c);
  } else {
#if defined(TN_LANE_AVX2)
    if constexpr (lanes_of<V> == 2) {
      return _mm_fmadd_pd(a, b, c);
    } else {
      return _mm256_fmadd_pd(a, b, c);
    }
#else
    V r;
    for (int i = 0; i < lanes_of<V>; ++i) r[i] = __builtin_fma(a[i], b[i], c[i]);
    return r;
#endif
  }
}

template <class V>
TN_LANE_INLINE U64<lanes_of<V>> to_bits(V a) noexcept {
  return std::bit_cast<U64<lanes_of<V>>>(a);
}
template <class U>
TN_LANE_INLINE Vec<lanes_of<U>> from_bits(U a) noexcept {
  return std::bit_cast<Vec<lanes_of<U>>>(a);
}

template <class V>
TN_LANE_INLINE V abs(V a) noexcept {
  using U = U64<lanes_of<V>>;
  const U magnitude = U{} + (~uint64_t{0} >> 1);
  return from_bits(U(to_bits(a) & magnitude));
}

// Magnitude of a with the sign of b.
template <class V>
TN_LANE_INLINE V copysign(V a, V b) noexcept {
  using U = U64<lanes_of<V>>;
  const U sign = U{} + (uint64_t{1} << 63);
  return from_bits(U((to_bits(a) & ~sign) | (to_bits(b) & sign)));
}

// IEEE minNum/maxNum: a NaN operand gives the other operand.
template <class V>
TN_LANE_INLINE V min_num(V a, V b) noexcept {
  V m = select(lt(b, a), b, a);
  return select(is_nan(a), b, select(is_nan(b), a, m));
}
template <class V>
TN_LANE_INLINE V max_num(V a, V b) noexcept {
  V m = select(gt(b, a), b, a);
  return select(is_nan(a), b, select(is_nan(b), a, m));
}
// Maximum that is NaN when either operand is NaN.
template <class V>
TN_LANE_INLINE V max_nan(V a, V b) noexcept {
  V m = select(gt(b, a), b, a);
  return select(mask_or(is_nan(a), is_nan(b)), a + b, m);
}

// Ties to even in the default rounding mode; floor; ceil.
#if defined(TN_LANE_AVX2)
#define TN_LANE_ROUND_FN(name, builtin, mode)              \
  template <class V>                                       \
  TN_LANE_INLINE V name(V a) noexcept {                    \
    if constexpr (lanes_of<V> == 1) {                      \
      return builtin(a);                                   \
    } else if constexpr (lanes_of<V> == 2) {               \
      return _mm_round_pd(a, mode | _MM_FROUND_NO_EXC);    \
    } else {                                               \
      return _mm256_round_pd(a, mode | _MM_FROUND_NO_EXC); \
    }                                                      \
  }
#else
#define TN_LANE_ROUND_FN(name, builtin, mode)                     \
  template <class V>                                              \
  TN_LANE_INLINE V name(V a) noexcept {                           \
    if constexpr (lanes_of<V> == 1) {                             \
      return builtin(a);                                          \
    } else {                                                      \
      V r;                                                        \
      for (int i = 0; i < lanes_of<V>; ++i) r[i] = builtin(a[i]); \
      return r;                                                   \
    }                                                             \
  }
#endif
TN_LANE_ROUND_FN(nearbyint, __builtin_nearbyint, _MM_FROUND_TO_NEAREST_INT)
TN_LANE_ROUND_FN(floor, __builtin_floor, _MM_FROUND_TO_NEG_INF)
TN_LANE_ROUND_FN(ceil, __builtin_ceil, _MM_FROUND_TO_POS_INF)
#undef TN_LANE_ROUND_FN

// int64 -> double (round to nearest, exact up to 2^53) and double -> int64 (truncation; the value must be
// in range).
template <class M>
TN_LANE_INLINE Vec<lanes_of<M>> to_double(M a) noexcept {
  if constexpr (sizeof(M) == 8) {
    return static_cast<double>(a);
  } else {
    return __builtin_convertvector(a, Vec<lanes_of<M>>);
  }
}
template <class V>
TN_LANE_INLINE I64<lanes_of<V>> to_int64(V a) noexcept {
  if constexpr (lanes_of<V> == 1) {
    return static_cast<int64_t>(a);
  } else {
    return __builtin_convertvector(a, I64<lanes_of<V>>);
  }
}

// Every NaN lane becomes the one quiet pattern 0x7ff8000000000000.
template <class V>
TN_LANE_INLINE V canon_nan(V a) noexcept {
  return select(is_nan(a), broadcast<lanes_of<V>>(std::bit_cast<double>(uint64_t{0x7ff8000000000000ULL})), a);
}

}  // namespace tn::lane
