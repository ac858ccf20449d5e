// Kind 13: Donchian channels (rolling extremes as exact ratios). Kinds 10-12 are lane-group recurrences.
#include "scalar/common.h"
#include "scalar/finish.h"

namespace tn::ind {

// Computes, for each row in [first, end), the highest high, the midpoint and the lowest low of the
// last w bars, divided by scale. Two monotonic index deques give the extremes in amortised
// constant time per bar, and their fronts feed three quotient tiles that finish divisions in
// batches. The deque storage and the tiles are reused from row to row, so heads, sizes and output
// pointers are set anew for each row and the tiles must be emptied at its end.
void donchian_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  if (nbar < 1) return;
  const int64_t w = job.w;
  const int32_t fin = fin_setting();
  const int64_t scale = job.scale;
  const double r1 = 1.0 / static_cast<double>(scale);
  const double r2 = 1.0 / static_cast<double>(2 * scale);
  int64_t* hi_idx = scratch<int64_t>(job, w);
  int64_t* lo_idx = scratch<int64_t>(job, w);
  if (hi_idx == nullptr || lo_idx == nullptr) {
    xfree(hi_idx), xfree(lo_idx);
    return;
  }
  const int32_t width = finishing_width();
  const double sd = static_cast<double>(scale), sd2 = static_cast<double>(2 * scale);
  QuotientTile tiles[3] = {{nullptr, width}, {nullptr, width}, {nullptr, width}};
  for (int64_t s = first; s < end; ++s) {
    const int64_t* H = job.high + s * nbar;
    const int64_t* L = job.low + s * nbar;
    if (job.recurrence != 0 && job.overflow != nullptr &&
        (row_maxabs(H, nbar) >= kTick46 || row_maxabs(L, nbar) >= kTick46)) {
      raise_flag(job.overflow);
      continue;
    }
    double* o0 = row_of(job.out0, s, nbar);
    double* o1 = row_of(job.out1, s, nbar);
    double* o2 = row_of(job.out2, s, nbar);
    tiles[0].out = o0, tiles[1].out = o1, tiles[2].out = o2;
    int64_t hh = 0, hs = 0, lh = 0, ls = 0;  // ring heads and sizes of the two monotonic deques
    for (int64_t t = 0; t < nbar; ++t) {
      while (hs > 0 && hi_idx[hh] <= t - w) hh = (hh + 1) % w, --hs;
      while (hs > 0 && H[hi_idx[(hh + hs - 1) % w]] <= H[t]) --hs;
      // Expired indices leave first, so at most w - 1 remain and the ring has a free slot. With w
      // = 3 and highs 9, 7, 8, 6 the deque holds bars 0 and 2 at bar 2 (maximum 9), then bars 2
      // and 3 at bar 3 (maximum 8).
      hi_idx[(hh + hs) % w] = t, ++hs;
      while (ls > 0 && lo_idx[lh] <= t - w) lh = (lh + 1) % w, --ls;
      while (ls > 0 && L[lo_idx[(lh + ls - 1) % w]] >= L[t]) --ls;
      lo_idx[(lh + ls) % w] = t, ++ls;
      if (t < w - 1) {
        if (o0) o0[t] = quiet_nan();
        if (o1) o1[t] = quiet_nan();
        if (o2) o2[t] = quiet_nan();
        continue;
      }
      const int64_t up = H[hi_idx[hh]], dn = L[lo_idx[lh]];
      if (fin != 0) {  // mean_finish's one division
        if (o0) tiles[0].put(t, static_cast<double>(up), sd);
        // The midpoint stays an integer sum over twice the scale, so halving adds no rounding of
        // its own: 1050 and 950 at scale 100 give 2000 / 200 = 10.
        if (o1) tiles[1].put(t, static_cast<double>(up + dn), sd2);
        if (o2) tiles[2].put(t, static_cast<double>(dn), sd);
      } else {
        if (o0) tiles[0].done(t, mean_finish(up, scale, r1, fin));
        if (o1) tiles[1].done(t, mean_finish(up + dn, 2 * scale, r2, fin));
        if (o2) tiles[2].done(t, mean_finish(dn, scale, r1, fin));
      }
    }
    for (QuotientTile& q : tiles) {
      // A partly filled tile still holds quotients for this row; they must be stored before out
      // points at the next one.
      if (q.out != nullptr) q.flush();
    }
  }
  xfree(hi_idx), xfree(lo_idx);
}

}  // namespace tn::ind
