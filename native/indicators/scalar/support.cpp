#include "scalar/support.h"

#include <cstdint>

#include "frame.h"
#include "kernel.h"
#include "scalar/common.h"

namespace tn::ind {
namespace {

size_t tile_bytes(int32_t planes) noexcept {
  const size_t b = static_cast<size_t>(planes > 0 ? planes : 0) * static_cast<size_t>(tile_size()) * 512;
  return b < 64 ? 64 : b;
}

// Raises the thread's largest |tick| (made at 0.0 when absent).
void raise_cell(uint64_t m) noexcept {
  Job none{};
  int32_t ignored = 0;
  none.oom = &ignored;
  double* cell = group_max_cell(none);
  if (cell == nullptr) return;  // the kernel's own group start has already reported the failure
  const double v = static_cast<double>(m);
  if (v > *cell) *cell = v;
}

// Differences of raw ticks in wrapping arithmetic: rows beyond the tick bound fail the call, never overflow.
int64_t diff(int64_t a, int64_t b) noexcept {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

int64_t true_range(const int64_t* h, const int64_t* l, const int64_t* c, int64_t r, int64_t i) noexcept {
  if (i == 0) return 0;
  const int64_t pc = c[r + i - 1];
  const int64_t d = diff(h[r + i], l[r + i]);
  const int64_t a = static_cast<int64_t>(mag(diff(h[r + i], pc)));
  const int64_t b = static_cast<int64_t>(mag(diff(l[r + i], pc)));
  const int64_t m = d > a ? d : a;
  return m > b ? m : b;
}

}  // namespace

double* ind_tile_buffer(int32_t planes) noexcept {
  return static_cast<double*>(xaligned_alloc(64, tile_bytes(planes)));
}

int64_t* ind_tile_buffer_i64(int32_t planes) noexcept {
  return static_cast<int64_t*>(xaligned_alloc(64, tile_bytes(planes)));
}

void ind_lane_gather(const int64_t* const rows[4], int32_t count, double* dst) noexcept {
  if (count < 1) return;
  const bool pf = prefetch_on();
  for (int j = 0; j < 4; ++j) {
    const int64_t* row = rows[j];
    for (int32_t i = 0; i < count; ++i) dst[4 * i + j] = static_cast<double>(row[i]);
    if (pf) {
      // Addresses past the row are formed as integers: the instruction ignores them, a pointer would not.
      const uintptr_t next = reinterpret_cast<uintptr_t>(row + count);
      for (uintptr_t off = 0; off < static_cast<uintptr_t>(count) * 8; off += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(next + off), 0, 1);
      }
    }
  }
}

void ind_tr_step(const int64_t* high, const int64_t* low, const int64_t* close, int64_t nbar, const int64_t sym[4],
                 int64_t first, int32_t count, double* dst, int64_t* tr_rows) noexcept {
  const int32_t tile = tile_size();
  if (count < 1) {
    raise_cell(0);
    return;
  }
  const int64_t* rows[4];
  for (int j = 0; j < 4; ++j) {
    const int64_t r = sym[j] * nbar;
    int64_t* out = tr_rows + static_cast<int64_t>(j) * tile;
    uint64_t m = 0;
    for (int32_t k = 0; k < count; ++k) {
      const int64_t i = first + k;
      out[k] = true_range(high, low, close, r, i);
      for (uint64_t v : {mag(high[r + i]), mag(low[r + i]), mag(close[r + i])}) m = v > m ? v : m;
    }
    raise_cell(m);
    rows[j] = out;
  }
  ind_lane_gather(rows, count, dst);
}

void ind_adx_step(const int64_t* high, const int64_t* low, const int64_t* close, int64_t nbar, const int64_t sym[4],
                  int64_t first, int32_t count, double* dst_pdm, double* dst_mdm, double* dst_tr, int64_t* pdm_rows,
                  int64_t* mdm_rows, int64_t* tr_rows) noexcept {
  const int32_t tile = tile_size();
  if (count < 1) {
    raise_cell(0);
    return;
  }
  const int64_t *prow[4], *mrow[4], *trow[4];
  for (int j = 0; j < 4; ++j) {
    const int64_t r = sym[j] * nbar;
    int64_t* po = pdm_rows + static_cast<int64_t>(j) * tile;
    int64_t* mo = mdm_rows + static_cast<int64_t>(j) * tile;
    int64_t* to = tr_rows + static_cast<int64_t>(j) * tile;
    uint64_t m = 0;
    for (int32_t k = 0; k < count; ++k) {
      const int64_t i = first + k;
      const int64_t p = i > 0 ? i - 1 : 0;
      const int64_t up = diff(high[r + i], high[r + p]);
      const int64_t dn = diff(low[r + p], low[r + i]);
      po[k] = (up > dn && up > 0) ? up : 0;
      mo[k] = (dn > up && dn > 0) ? dn : 0;
      to[k] = true_range(high, low, close, r, i);
      for (uint64_t v : {mag(high[r + i]), mag(low[r + i]), mag(close[r + i])}) m = v > m ? v : m;
    }
    raise_cell(m);
    prow[j] = po, mrow[j] = mo, trow[j] = to;
  }
  ind_lane_gather(prow, count, dst_pdm);
  ind_lane_gather(mrow, count, dst_mdm);
  ind_lane_gather(trow, count, dst_tr);
}

}  // namespace tn::ind
