// The tile steps of the lane-group kernels over a group of G lanes: the bar-major gather (lane j of bar i
// at dst[G i + j]), and the integer true-range and directional-movement steps, which also raise the
// thread's largest |tick|. A lane reads and writes one row (LaneRows): a symbol's row, or a bar tile of one
// long series, whose bar 0 is the tile's first bar. Integer rows (the int64 twin of a tile buffer) hold
// lane j at j x tile_size().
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

// Raises the calling thread's largest-|tick| cell (the kernel's group start has made it, or reported why
// not).
inline void raise_thread_cell(uint64_t m) noexcept {
  Job none{};
  int32_t ignored = 0;
  none.oom = &ignored;
  double* cell = group_max_cell(none);
  if (cell == nullptr) return;
  const double v = static_cast<double>(m);
  if (v > *cell) *cell = v;
}

// The rows of a lane group: the element offset of each lane's bar 0 in every column and output, and the
// first bar of its row that the lane writes (the bars before are the warm-up of a tile that starts
// mid-series, whose outputs belong to the tile before it).
template <int G>
struct LaneRows {
  int64_t at[G];
  int64_t from[G];
};

// The rows of the group of symbols starting at g: job.row_start[s] and job.write_from[s] when the job names
// them, else s x nbar and 0. A short group repeats its last symbol (its callers hand the short end of a
// range to a narrower group).
template <int G>
LaneRows<G> group_rows(const Job& job, int64_t g, int64_t end) noexcept {
  const int64_t count = end - g < G ? end - g : G;
  LaneRows<G> r;
  for (int j = 0; j < G; ++j) {
    const int64_t s = g + (j < count ? j : count - 1);
    r.at[j] = job.row_start != nullptr ? job.row_start[s] : s * job.nbar;
    r.from[j] = job.write_from != nullptr ? job.write_from[s] : 0;
  }
  return r;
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

// Requests the next count values of a row after its tile (addresses past the row are formed as integers:
// the instruction ignores them, a pointer would not).
inline void prefetch_next(const int64_t* row, int32_t count) noexcept {
  const uintptr_t next = reinterpret_cast<uintptr_t>(row + count);
  for (uintptr_t off = 0; off < static_cast<uintptr_t>(count) * 8; off += 64) {
    __builtin_prefetch(reinterpret_cast<const void*>(next + off), 0, 1);
  }
}

// The gather of a group narrower than four lanes, value by value.
template <int G>
void lane_gather_narrow(const int64_t* const rows[G], int32_t count, double* dst, uint64_t* maxabs,
                        bool pf) noexcept {
  uint64_t m = maxabs != nullptr ? *maxabs : 0;
  for (int j = 0; j < G; ++j) {
    for (int32_t i = 0; i < count; ++i) {
      const uint64_t a = mag(rows[j][i]);
      m = a > m ? a : m;
      dst[G * i + j] = static_cast<double>(rows[j][i]);
    }
    if (pf) prefetch_next(rows[j], count);
  }
  if (maxabs != nullptr) *maxabs = m;
}

// The gather of whole blocks of four lanes.
template <int G>
void lane_gather_blocks(const int64_t* const rows[G], int32_t count, double* dst, uint64_t* maxabs,
                        bool pf) noexcept {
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
      for (int k = 0; k < 4; ++k) prefetch_next(rows[j + k], count);
    }
  }
  if (maxabs != nullptr) {
    uint64_t r = *maxabs;
    for (int k = 0; k < 4; ++k) r = m[k] > r ? m[k] : r;
    *maxabs = r;
  }
}

// dst[G i + j] = rows[j][i] as double for i < count, in 4 x 4 blocks (each value converted exactly, one by
// one); with prefetch on, the next count values of each row are requested after it is converted. With
// maxabs non-NULL, *maxabs is raised to the largest |rows[j][i]| on the way.
template <int G>
void lane_gather(const int64_t* const rows[G], int32_t count, double* dst,
                 uint64_t* maxabs = nullptr) noexcept {
  static_assert(G % 4 == 0 || G < 4, "groups are whole blocks of four, or narrower than one");
  if (count < 1) return;
  const bool pf = prefetch_on();
  if constexpr (G < 4) {
    lane_gather_narrow<G>(rows, count, dst, maxabs, pf);
  } else {
    lane_gather_blocks<G>(rows, count, dst, maxabs, pf);
  }
}

// Bars t0 .. t0 + count - 1 of x for the G lane rows into the tile, raising the cell by their largest |x|.
template <int G>
void gather_maxabs(const int64_t* x, const LaneRows<G>& row, int64_t t0, int32_t count, double* tile,
                   GroupMax& gm) noexcept {
  const int64_t* rows[G];
  for (int j = 0; j < G; ++j) rows[j] = x + row.at[j] + t0;
  uint64_t m = 0;
  lane_gather<G>(rows, count, tile, &m);
  gm.raise(m);
}

inline int64_t bar_true_range(const int64_t* h, const int64_t* l, const int64_t* c, int64_t r,
                              int64_t i) noexcept {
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

namespace tile {

// Signed and unsigned lane maxima, and the lanes' magnitudes as int64 (2^63 reads as INT64_MIN, as a cast of
// the scalar magnitude does).
TN_LANE_INLINE I4 smax4(I4 a, I4 b) noexcept {
  return a > b ? a : b;
}
TN_LANE_INLINE I4 diff4(I4 a, I4 b) noexcept {
  return reinterpret_cast<I4>(reinterpret_cast<U4>(a) - reinterpret_cast<U4>(b));
}

// bar_true_range and bar_maxabs of bars i .. i + 3 of row r (i >= 1), four bars a vector.
TN_LANE_INLINE I4 true_range4(const int64_t* h, const int64_t* l, const int64_t* c, int64_t at,
                              U4& m) noexcept {
  const I4 H = load_i4(h + at), L = load_i4(l + at), C = load_i4(c + at), P = load_i4(c + at - 1);
  m = umax4(m, umax4(mag4(H), umax4(mag4(L), mag4(C))));
  const I4 d = diff4(H, L);
  const I4 a = reinterpret_cast<I4>(mag4(diff4(H, P)));
  const I4 b = reinterpret_cast<I4>(mag4(diff4(L, P)));
  return smax4(smax4(d, a), b);
}

}  // namespace tile

// The true ranges of bars first .. first + count - 1 of the row at r into out (0 at bar 0), four bars at a
// time where a bar before them exists; the largest |high|, |low| and |close| raises *m.
inline void true_range_row(const int64_t* h, const int64_t* l, const int64_t* c, int64_t r, int64_t first,
                           int32_t count, int64_t* out, uint64_t* m) noexcept {
  using namespace tile;
  int32_t k = 0;
  uint64_t mx = *m;
  if (first == 0 && count > 0) {
    out[0] = 0;
    const uint64_t v = bar_maxabs(h, l, c, r);
    mx = v > mx ? v : mx;
    k = 1;
  }
  U4 m4{0, 0, 0, 0};
  for (; k + 4 <= count; k += 4) {
    const I4 t = true_range4(h, l, c, r + first + k, m4);
    __builtin_memcpy(out + k, &t, sizeof t);
    if (k % 8 == 0) {
      // The next tile's bars, addressed as integers (past the row a pointer would not be valid).
      const uintptr_t ahead = static_cast<uintptr_t>(r + first + k + count) * sizeof(int64_t);
      __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(h) + ahead), 0, 1);
      __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(l) + ahead), 0, 1);
      __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(c) + ahead), 0, 1);
    }
  }
  for (int q = 0; q < 4; ++q) mx = m4[q] > mx ? m4[q] : mx;
  for (; k < count; ++k) {
    out[k] = bar_true_range(h, l, c, r, first + k);
    const uint64_t v = bar_maxabs(h, l, c, r + first + k);
    mx = v > mx ? v : mx;
  }
  *m = mx;
}

// The directional movements of bars first .. first + count - 1 of the row at r: +DM into po, -DM into mo
// (0 at bar 0), four bars at a time where a bar before them exists.
inline void dm_row(const int64_t* h, const int64_t* l, int64_t r, int64_t first, int32_t count, int64_t* po,
                   int64_t* mo) noexcept {
  using namespace tile;
  int32_t k = 0;
  if (first == 0 && count > 0) po[0] = mo[0] = 0, k = 1;
  const I4 zero{0, 0, 0, 0};
  for (; k + 4 <= count; k += 4) {
    const int64_t at = r + first + k;
    const I4 up = diff4(load_i4(h + at), load_i4(h + at - 1));
    const I4 dn = diff4(load_i4(l + at - 1), load_i4(l + at));
    const I4 p = (up > dn) & (up > zero) ? up : zero;
    const I4 q = (dn > up) & (dn > zero) ? dn : zero;
    __builtin_memcpy(po + k, &p, sizeof p);
    __builtin_memcpy(mo + k, &q, sizeof q);
  }
  for (; k < count; ++k) {
    const int64_t i = first + k;
    const int64_t p = i > 0 ? i - 1 : 0;
    const int64_t up = tick_diff(h[r + i], h[r + p]);
    const int64_t dn = tick_diff(l[r + p], l[r + i]);
    po[k] = (up > dn && up > 0) ? up : 0;
    mo[k] = (dn > up && dn > 0) ? dn : 0;
  }
}

// True range of bars first .. first + count - 1 (0 at bar 0; bar 1 uses the close of bar 0) into tr_rows
// and, gathered, into dst.
template <int G>
void tr_step(const int64_t* high, const int64_t* low, const int64_t* close, const LaneRows<G>& row,
             int64_t first, int32_t count, double* dst, int64_t* tr_rows) noexcept {
  const int32_t tile = tile_size();
  if (count < 1) {
    raise_thread_cell(0);
    return;
  }
  const int64_t* rows[G];
  uint64_t m = 0;
  for (int j = 0; j < G; ++j) {
    int64_t* out = tr_rows + static_cast<int64_t>(j) * tile;
    true_range_row(high, low, close, row.at[j], first, count, out, &m);
    rows[j] = out;
  }
  raise_thread_cell(m);
  lane_gather<G>(rows, count, dst);
}

// +DM, -DM and the true range of the same bars.
template <int G>
void adx_step(const int64_t* high, const int64_t* low, const int64_t* close, const LaneRows<G>& row,
              int64_t first, int32_t count, double* dst_pdm, double* dst_mdm, double* dst_tr,
              int64_t* pdm_rows, int64_t* mdm_rows, int64_t* tr_rows) noexcept {
  const int32_t tile = tile_size();
  if (count < 1) {
    raise_thread_cell(0);
    return;
  }
  const int64_t *prow[G], *mrow[G], *trow[G];
  uint64_t m = 0;
  for (int j = 0; j < G; ++j) {
    int64_t* po = pdm_rows + static_cast<int64_t>(j) * tile;
    int64_t* mo = mdm_rows + static_cast<int64_t>(j) * tile;
    int64_t* to = tr_rows + static_cast<int64_t>(j) * tile;
    dm_row(high, low, row.at[j], first, count, po, mo);
    true_range_row(high, low, close, row.at[j], first, count, to, &m);
    prow[j] = po, mrow[j] = mo, trow[j] = to;
  }
  raise_thread_cell(m);
  lane_gather<G>(prow, count, dst_pdm);
  lane_gather<G>(mrow, count, dst_mdm);
  lane_gather<G>(trow, count, dst_tr);
}

// The copy of whole blocks of four lanes, transposed 4 x 4 (every lane writes the whole tile).
template <int G>
void lane_scatter_blocks(const double* plane, double* out, const LaneRows<G>& row, int64_t t0,
                         int32_t count) noexcept {
  using namespace tile;
  for (int j = 0; j < G; j += 4) {
    double* r0 = out + row.at[j] + t0;
    double* r1 = out + row.at[j + 1] + t0;
    double* r2 = out + row.at[j + 2] + t0;
    double* r3 = out + row.at[j + 3] + t0;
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

// Copies bars t0 .. t0 + count - 1 of an output plane into the lane rows, each from its first written bar
// on (skipped when the output is NULL). With TN_IND_NT on, every double leaves through an 8-byte
// non-temporal store (a row starts only 8-byte aligned for odd nbar), fenced before returning: such stores
// are weakly ordered, and the pool's completion handshake must see them.
template <int G>
void lane_scatter(const double* plane, double* out, const LaneRows<G>& row, int64_t t0,
                  int32_t count) noexcept {
  if (out == nullptr) return;
  bool whole = true;
  for (int j = 0; j < G; ++j) whole = whole && row.from[j] <= t0;
  const bool nt = nt_on();
  if (whole && !nt && G % 4 == 0) {
    if constexpr (G % 4 == 0) lane_scatter_blocks<G>(plane, out, row, t0, count);
    return;
  }
  for (int j = 0; j < G; ++j) {
    double* r = out + row.at[j] + t0;
    int32_t k =
        row.from[j] > t0 ? static_cast<int32_t>(row.from[j] - t0 < count ? row.from[j] - t0 : count) : 0;
    if (nt) {
      for (; k < count; ++k) {
        _mm_stream_si64(reinterpret_cast<long long*>(r + k), std::bit_cast<long long>(plane[G * k + j]));
      }
    } else {
      for (; k < count; ++k) r[k] = plane[G * k + j];
    }
  }
  if (nt) _mm_sfence();
}

}  // namespace tn::ind
