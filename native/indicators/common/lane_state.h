// The live state a recurrence kind leaves for each symbol after its last bar, when the job asks for it
// (job.lane_state): the double-doubles that later bars would read, in the kind's order. The bar tiles of
// one long series compare these states to prove that a tile started mid-series has joined the true one.
#pragma once

#include <cstdint>

#include "common/dd_lanes.h"
#include "job.h"
#include "lane.h"

namespace tn::ind {

// Lanes [c W, c W + W) of the group starting at symbol g keep v[0..N) (lanes past end keep nothing).
template <int W, int N>
TN_LANE_INLINE void keep_lane_state(const Job& job, int64_t g, int64_t end, int c,
                                    const ddv::DDV<W> (&v)[N]) noexcept {
  static_assert(2 * N <= kLaneStateDoubles, "the state fits its room");
  if (job.lane_state == nullptr) return;
  for (int i = 0; i < W; ++i) {
    const int64_t s = g + static_cast<int64_t>(c) * W + i;
    if (s >= end) return;
    double* dst = job.lane_state + s * kLaneStateDoubles;
    for (int k = 0; k < N; ++k) {
      dst[2 * k] = lane::get(v[k].hi, i);
      dst[2 * k + 1] = lane::get(v[k].lo, i);
    }
  }
}

}  // namespace tn::ind
