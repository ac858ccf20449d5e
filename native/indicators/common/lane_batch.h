// Slot 0 of a lane row over groups of G symbols in vectors of W lanes: the recurrence kinds and the route
// kinds run the lane-group templates at (G, W); every per-symbol kind runs the one implementation of the
// scalar row, which takes any symbol range.
#pragma once

#include <cstdint>

#include "common/recurrences.h"
#include "common/route_driver.h"
#include "scalar/common.h"
#include "scalar/scalar.h"

namespace tn::ind {

template <int G, int W>
void lane_row_batch(const Job* job, int64_t first, int64_t end) noexcept {
  fin_setting();  // read once per process, before any kind needs it
  if (end <= first) return;
  const Job& j = *job;
  switch (j.kind) {
    case kEma:
      return ema_lanes<G, W>(j, first, end);
    case kRsi:
      return rsi_lanes<G, W>(j, first, end);
    case kMacd:
      return macd_lanes<G, W>(j, first, end);
    case kAtr:
      return atr_lanes<G, W>(j, first, end);
    case kAdx:
      return adx_lanes<G, W>(j, first, end);
    case kKeltner:
      return keltner_lanes<G, W>(j, first, end);
    default:
      if (j.kind >= kRouteFirst && j.kind <= kRouteLast) return ind_route_batch<G, W>(j, first, end);
      return ind_batch(job, first, end);
  }
}

}  // namespace tn::ind
