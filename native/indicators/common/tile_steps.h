// The tile steps of the lane-group kernels over a group of G symbols: the bar-major gather (lane j of bar i
// at dst[G i + j]), and the integer true-range and directional-movement steps, which also raise the
// thread's largest |tick|. Integer rows (the int64 twin of a tile buffer) hold lane j at j x tile_size().
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "kernel.h"
#include "lane.h"
#include "scalar/common.h"

namespace tn::ind {

// Differences of raw ticks in wrapping arithmetic: rows beyond the tick bound fail the call, never overflow.
inline int64_t tick_diff(int64_t a, int64_t b) noexcept {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Raises the calling thread's largest-|tick| cell (the kernel's group start has made it, or reported why not).
inline void raise_thread_cell(uint64_t m) noexcept {
  Job none{};
  int32_t ignored = 0;
  none.oom = &ignored;
  double* cell = group_max_cell(none);
  if (cell == nullptr) return;
  const double v = static_cast<double>(m);
  if (v > *cell) *cell = v;
}

// The lane symbols of the group starting at g: a short group repeats its last symbol.
template <int G>
void group_symbols(int64_t g, int64_t end, int64_t sym[G]) noexcept {
  const int64_t count = end - g < G ? end - g : G;
  for (int j = 0; j < G; ++j) sym[j] = g + (j < count ? j : count - 1);
}

namespace tile {

using D4 = lane::Vec<4>;
using I4 = lane::Mask<4>;
using U4 = lane::U64<4>;

TN_LANE_INLINE I4 load_i4(const int64_t* p) noexcept {
  I4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// The 4 x 4 transpose of rows a, b, c, d (lane i of row r becomes lane r of result i).
TN_LANE_INLINE void transpose4(D4& a, D4& b, D4& c, D4& d) noexcept {
#if defined(__clang__)
  // Clang's builtin takes the same lane picks as constants: the same moves, so the same bits.
  const D4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const D4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5), cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
  b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
  c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
  d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
#else
  const I4 lo{0, 4, 1, 5}, hi{2, 6, 3, 7}, first{0, 1, 4, 5}, second{2, 3, 6, 7};
  const D4 ab0 = __builtin_shuffle(a, b, lo), ab1 = __builtin_shuffle(a, b, hi);
  const D4 cd0 = __builtin_shuffle(c, d, lo), cd1 = __builtin_shuffle(c, d, hi);
  a = __builtin_shuffle(ab0, cd0, first);
  b = __builtin_shuffle(ab0, cd0, second);
  c = __builtin_shuffle(ab1, cd1, first);
  d = __builtin_shuffle(ab1, cd1, second);
#endif
}

// The unsigned magnitudes of four int64 lanes (|INT64_MIN| = 2^63), in wrapping arithmetic.
TN_LANE_INLINE U4 mag4(I4 v) noexcept {
  const U4 s = reinterpret_cast<U4>(v >> 63);
  return (reinterpret_cast<U4>(v) ^ s) - s;
}

TN_LANE_INLINE U4 umax4(U4 a, U4 b) noexcept {
  return a > b ? a : b;
}

}  // namespace tile

// dst[G i + j] = rows[j][i] as double for i < count, in 4 x 4 blocks (each value converted exactly, one by
// one); with prefetch on, the next count values of each row are requested after it is converted. With
// maxabs non-NULL, *maxabs is raised to the largest |rows[j][i]| on the way.
template <int G>
void lane_gather(const int64_t* const rows[G], int32_t count, double* dst, uint64_t* maxabs = nullptr) noexcept {
  static_assert(G % 4 == 0, "groups are whole blocks of four");
  if (count < 1) return;
  const bool pf = prefetch_on();
  using namespace tile;
  U4 m{0, 0, 0, 0};
  for (int j = 0; j < G; j += 4) {
    const int64_t *r0 = rows[j], *r1 = rows[j + 1], *r2 = rows[j + 2], *r3 = rows[j + 3];
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
      const I4 x0 = load_i4(r0 + i), x1 = load_i4(r1 + i), x2 = load_i4(r2 + i), x3 = load_i4(r3 + i);
      m = umax4(umax4(m, mag4(x0)), umax4(mag4(x1), umax4(mag4(x2), mag4(x3))));
      D4 a = lane::to_double(x0), b = lane::to_double(x1), c = lane::to_double(x2), d = lane::to_double(x3);
      transpose4(a, b, c, d);
      lane::storeu<4>(dst + G * i + j, a);
      lane::storeu<4>(dst + G * (i + 1) + j, b);
      lane::storeu<4>(dst + G * (i + 2) + j, c);
      lane::storeu<4>(dst + G * (i + 3) + j, d);
    }
    for (; i < count; ++i) {
      for (int k = 0; k < 4; ++k) {
        const int64_t v = rows[j + k][i];
        const uint64_t a = mag(v);
        if (a > m[k]) m[k] = a;
        dst[G * i + j + k] = static_cast<double>(v);
      }
    }
    if (pf) {
      for (int k = 0; k < 4; ++k) {
        // Addresses past the row are formed as integers: the instruction ignores them, a pointer would not.
        const uintptr_t next = reinterpret_cast<uintptr_t>(rows[j + k] + count);
        for (uintptr_t off = 0; off < static_cast<uintptr_t>(count) * 8; off += 64) {
          __builtin_prefetch(reinterpret_cast<const void*>(next + off), 0, 1);
        }
      }
    }
  }
  if (maxabs != nullptr) {
    uint64_t r = *maxabs;
    for (int k = 0; k < 4; ++k) r = m[k] > r ? m[k] : r;
    *maxabs = r;
  }
}

// Bars t0 .. t0 + count - 1 of x for the G lane symbols into the tile, raising the cell by their largest |x|.
template <int G>
void gather_maxabs(const int64_t* x, int64_t nbar, const int64_t sym[G], int64_t t0, int32_t count, double* tile,
                   GroupMax& gm) noexcept {
  const int64_t* rows[G];
  for (int j = 0; j < G; ++j) rows[j] = x + sym[j] * nbar + t0;
  uint64_t m = 0;
  lane_gather<G>(rows, count, tile, &m);
  gm.raise(m);
}

inline int64_t bar_true_range(const int64_t* h, const int64_t* l, const int64_t* c, int64_t r, int64_t i) noexcept {
  if (i == 0) return 0;
  const int64_t pc = c[r + i - 1];
  const int64_t d = tick_diff(h[r + i], l[r + i]);
  const int64_t a = static_cast<int64_t>(mag(tick_diff(h[r + i], pc)));
  const int64_t b = static_cast<int64_t>(mag(tick_diff(l[r + i], pc)));
  const int64_t m = d > a ? d : a;
  return m > b ? m : b;
}

inline uint64_t bar_maxabs(const int64_t* h, const int64_t* l, const int64_t* c, int64_t i) noexcept {
  uint64_t m = mag(h[i]);
  const uint64_t b = mag(l[i]), d = mag(c[i]);
  m = b > m ? b : m;
  return d > m ? d : m;
}

// True range of bars first .. first + count - 1 (0 at bar 0; bar 1 uses the close of bar 0) into tr_rows
// and, gathered, into dst.
template <int G>
void tr_step(const int64_t* high, const int64_t* low, const int64_t* close, int64_t nbar, const int64_t sym[G],
             int64_t first, int32_t count, double* dst, int64_t* tr_rows) noexcept {
  const int32_t tile = tile_size();
  if (count < 1) {
    raise_thread_cell(0);
    return;
  }
  const int64_t* rows[G];
  uint64_t m = 0;
  for (int j = 0; j < G; ++j) {
    const int64_t r = sym[j] * nbar;
    int64_t* out = tr_rows + static_cast<int64_t>(j) * tile;
    for (int32_t k = 0; k < count; ++k) {
      const int64_t i = first + k;
      out[k] = bar_true_range(high, low, close, r, i);
      const uint64_t v = bar_maxabs(high, low, close, r + i);
      m = v > m ? v : m;
    }
    rows[j] = out;
  }
  raise_thread_cell(m);
  lane_gather<G>(rows, count, dst);
}

// +DM, -DM and the true range of the same bars.
template <int G>
void adx_step(const int64_t* high, const int64_t* low, const int64_t* close, int64_t nbar, const int64_t sym[G],
              int64_t first, int32_t count, double* dst_pdm, double* dst_mdm, double* dst_tr, int64_t* pdm_rows,
              int64_t* mdm_rows, int64_t* tr_rows) noexcept {
  const int32_t tile = tile_size();
  if (count < 1) {
    raise_thread_cell(0);
    return;
  }
  const int64_t *prow[G], *mrow[G], *trow[G];
  uint64_t m = 0;
  for (int j = 0; j < G; ++j) {
    const int64_t r = sym[j] * nbar;
    int64_t* po = pdm_rows + static_cast<int64_t>(j) * tile;
    int64_t* mo = mdm_rows + static_cast<int64_t>(j) * tile;
    int64_t* to = tr_rows + static_cast<int64_t>(j) * tile;
    for (int32_t k = 0; k < count; ++k) {
      const int64_t i = first + k;
      const int64_t p = i > 0 ? i - 1 : 0;
      const int64_t up = tick_diff(high[r + i], high[r + p]);
      const int64_t dn = tick_diff(low[r + p], low[r + i]);
      po[k] = (up > dn && up > 0) ? up : 0;
      mo[k] = (dn > up && dn > 0) ? dn : 0;
      to[k] = bar_true_range(high, low, close, r, i);
      const uint64_t v = bar_maxabs(high, low, close, r + i);
      m = v > m ? v : m;
    }
    prow[j] = po, mrow[j] = mo, trow[j] = to;
  }
  raise_thread_cell(m);
  lane_gather<G>(prow, count, dst_pdm);
  lane_gather<G>(mrow, count, dst_mdm);
  lane_gather<G>(trow, count, dst_tr);
}

// Copies bars t0 .. t0 + count - 1 of an output plane into the rows of the lane symbols (skipped when the
// output is NULL). With TN_IND_NT on, every double leaves through an 8-byte non-temporal store (a row
// starts only 8-byte aligned for odd nbar), fenced before returning: such stores are weakly ordered, and
// the pool's completion handshake must see them.
template <int G>
void lane_scatter(const double* plane, double* out, int64_t nbar, const int64_t sym[G], int64_t t0,
                  int32_t count) noexcept {
  if (out == nullptr) return;
  if (nt_on()) {
    for (int j = 0; j < G; ++j) {
      double* row = out + sym[j] * nbar + t0;
      for (int32_t k = 0; k < count; ++k) {
        _mm_stream_si64(reinterpret_cast<long long*>(row + k), std::bit_cast<long long>(plane[G * k + j]));
      }
    }
    _mm_sfence();
    return;
  }
  using namespace tile;
  for (int j = 0; j < G; j += 4) {
    double* r0 = out + sym[j] * nbar + t0;
    double* r1 = out + sym[j + 1] * nbar + t0;
    double* r2 = out + sym[j + 2] * nbar + t0;
    double* r3 = out + sym[j + 3] * nbar + t0;
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
      D4 a = lane::loadu<4>(plane + G * k + j), b = lane::loadu<4>(plane + G * (k + 1) + j);
      D4 c = lane::loadu<4>(plane + G * (k + 2) + j), d = lane::loadu<4>(plane + G * (k + 3) + j);
      transpose4(a, b, c, d);
      lane::storeu<4>(r0 + k, a);
      lane::storeu<4>(r1 + k, b);
      lane::storeu<4>(r2 + k, c);
      lane::storeu<4>(r3 + k, d);
    }
    for (; k < count; ++k) {
      r0[k] = plane[G * k + j];
      r1[k] = plane[G * k + j + 1];
      r2[k] = plane[G * k + j + 2];
      r3[k] = plane[G * k + j + 3];
    }
  }
}

}  // namespace tn::ind
