// The two gathers of the route kinds that derive their inputs from high, low and close: the directional
// movement of PLUS_DM / MINUS_DM and the typical-price sum and true range of KC. Both read the previous bar
// from the full input rows, so a tile boundary changes nothing, and both raise the thread's largest |tick|.
#pragma once

#include <cstdint>

#include "common/tile_steps.h"
#include "job.h"
#include "scalar/common.h"
#include "scalar/support.h"

namespace tn::ind {

// +DM and -DM of bars t0 .. t0 + len - 1 of the L lane rows into the integer rows (lane j at j x tile)
// and, bar-major, into the two double tiles.
template <int L>
void ind_dm_gather(const Job& job, const LaneRows<L>& row, int64_t t0, int32_t len, double* pdm_tile,
                   double* mdm_tile, int64_t* rows, GroupMax& gm) noexcept {
  if (len < 1) return;
  const int32_t tile = tile_size();
  const int64_t* prow[L];
  const int64_t* mrow[L];
  for (int j = 0; j < L; ++j) {
    const int64_t* h = job.high + row.at[j];
    const int64_t* l = job.low + row.at[j];
    int64_t* po = rows + static_cast<int64_t>(j) * tile;
    int64_t* mo = rows + static_cast<int64_t>(L + j) * tile;
    uint64_t m = 0;
    for (int32_t k = 0; k < len; ++k) {
      const int64_t i = t0 + k;
      const int64_t p = (i > 1 ? i : 1) - 1;
      const int64_t up = tick_diff(h[i], h[p]);
      const int64_t down = tick_diff(l[p], l[i]);
      po[k] = (up > 0 && up > down) ? up : 0;
      mo[k] = (down > 0 && down > up) ? down : 0;
      const uint64_t a = mag(h[i]), b = mag(l[i]);
      m = a > m ? a : m;
      m = b > m ? b : m;
    }
    gm.raise(m);
    prow[j] = po, mrow[j] = mo;
  }
  lane_gather<L>(prow, len, pdm_tile);
  lane_gather<L>(mrow, len, mdm_tile);
}

// high + low + close into tile 0 and the true range (ind_tr_step) into tile 1.
template <int L>
void ind_kc_gather(const Job& job, const LaneRows<L>& row, int64_t t0, int32_t len, double* sum_tile,
                   double* tr_tile, int64_t* rows, GroupMax& gm) noexcept {
  if (len < 1) return;
  const int32_t tile = tile_size();
  const int64_t* srow[L];
  for (int j = 0; j < L; ++j) {
    const int64_t r = row.at[j];
    int64_t* so = rows + static_cast<int64_t>(j) * tile;
    uint64_t m = 0;
    for (int32_t k = 0; k < len; ++k) {
      const int64_t i = r + t0 + k;
      so[k] = static_cast<int64_t>(static_cast<uint64_t>(job.high[i]) + static_cast<uint64_t>(job.low[i]) +
                                   static_cast<uint64_t>(job.x[i]));
      for (uint64_t v : {mag(job.high[i]), mag(job.low[i]), mag(job.x[i])}) m = v > m ? v : m;
    }
    gm.raise(m);
    srow[j] = so;
  }
  lane_gather<L>(srow, len, sum_tile);
  tr_step<L>(job.high, job.low, job.x, row, t0, len, tr_tile, rows + static_cast<int64_t>(L) * tile);
}

}  // namespace tn::ind
