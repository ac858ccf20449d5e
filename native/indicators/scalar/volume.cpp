// Kinds 14, 15 and 18: on-balance volume, VWAP (per session or rolling) and TWAP, with exact 128-bit sums.
#include "scalar/common.h"
#include "scalar/finish.h"

namespace tn::ind {

void obv_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  if (nbar < 1) return;
  QuotientTile tile(nullptr, finishing_width());
  for (int64_t s = first; s < end; ++s) {
    const int64_t* x = job.x + s * nbar;
    const int64_t* v = job.volume + s * nbar;
    // The whole row is screened before its first sum. A row that fails raises the flag and is
    // skipped with its outputs unwritten, while the remaining symbols still run.
    if (job.overflow != nullptr && (row_maxabs(x, nbar) >= kTick46 || row_maxabs(v, nbar) >= kTick46)) {
      raise_flag(job.overflow);
      continue;
    }
    tile.out = job.out0 + s * nbar;
    // Bar 0 has no earlier close, so its own volume seeds the total. An unchanged close adds
    // nothing: closes 10, 12, 12, 11 with volumes 5, 3, 4, 2 give 5, 8, 8, 6.
    i128 total = v[0];
    tile.ratio(0, total, 1);
    for (int64_t t = 1; t < nbar; ++t) {
      if (x[t] > x[t - 1]) total += v[t];
      if (x[t] < x[t - 1]) total -= v[t];
      tile.ratio(t, total, 1);
    }
    tile.flush();
  }
}

void vwap_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  if (nbar < 1) return;
  const int64_t w = job.w;
  // Without a price column, tp is high + low + close undivided, and the 3 moves into the divisor
  // to keep the sums whole. High 12, low 9, close 9, volume 2 at scale 100 gives 60 / (3 x 100 x
  // 2) = 0.10.
  const i128 f = job.price != nullptr ? 1 : 3;
  const i128 fs = f * job.scale;
  QuotientTile tile(nullptr, finishing_width());
  for (int64_t s = first; s < end; ++s) {
    const int64_t off = s * nbar;
    const int64_t* vol = job.volume + off;
    double* out = job.out0 + off;
    tile.out = out;
    auto tp = [&](int64_t t) -> i128 {
      if (job.price != nullptr) return job.price[off + t];
      return static_cast<i128>(job.high[off + t]) + job.low[off + t] + job.x[off + t];
    };
    i128 pv = 0, v = 0;
    for (int64_t t = 0; t < nbar; ++t) {
      const i128 p = tp(t) * vol[t];
      if (w == 0) {
        // Without a session column only bar 0 resets the sums, so the average runs over the whole
        // row.
        const bool same = t > 0 && (job.session == nullptr || job.session[t] == job.session[t - 1]);
        if (!same) pv = 0, v = 0;
        pv += p;
        v += vol[t];
      } else {
        pv += p;
        v += vol[t];
        // The bar leaving is the one w back: with w = 3, bar 3 drops bar 0, and bar 2 is the first
        // with a full window.
        if (t >= w) {
          pv -= tp(t - w) * vol[t - w];
          v -= vol[t - w];
        }
        if (t < w - 1) {
          tile.done(t, quiet_nan());
          continue;
        }
      }
      // A span without volume has no average; NaN here also keeps zero out of the divisor.
      if (v < 1) {
        tile.done(t, quiet_nan());
      } else {
        tile.ratio(t, pv, fs * v);
      }
    }
    tile.flush();
  }
}

void twap_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  QuotientTile tile(nullptr, finishing_width());
  for (int64_t s = first; s < end; ++s) {
    const int64_t* x = job.x + s * nbar;
    tile.out = job.out0 + s * nbar;
    i128 sum = 0;
    int64_t count = 0;
    for (int64_t t = 0; t < nbar; ++t) {
      const bool same = t > 0 && (job.session == nullptr || job.session[t] == job.session[t - 1]);
      if (same) {
        ++count;
      } else {
        sum = 0;
        count = 1;
      }
      sum += x[t];
      // Ticks 100 and 102 in one session at scale 100 give 202 / (2 x 100) = 1.01 at the second
      // bar.
      tile.ratio(t, sum, static_cast<i128>(count) * job.scale);
    }
    tile.flush();
  }
}

}  // namespace tn::ind
