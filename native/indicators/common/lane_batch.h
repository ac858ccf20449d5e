// Slot 0 of a lane row over groups of G symbols in vectors of W lanes: the recurrence kinds and the route
// kinds run the lane-group templates at (G, W), a short end in a narrower group; every per-symbol kind runs
// the one implementation of the scalar row, which takes any symbol range.
#pragma once

#include <cstdint>

#include "common/lane_groups.h"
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
      return in_lane_groups<G, W>(first, end,
                                  [&]<int g, int w>(int64_t a, int64_t b) { ema_lanes<g, w>(j, a, b); });
    case kRsi:
      return in_lane_groups<G, W>(first, end,
                                  [&]<int g, int w>(int64_t a, int64_t b) { rsi_lanes<g, w>(j, a, b); });
    case kMacd:
      return in_lane_groups<G, W>(first, end,
                                  [&]<int g, int w>(int64_t a, int64_t b) { macd_lanes<g, w>(j, a, b); });
    case kAtr:
      return in_lane_groups<G, W>(first, end,
                                  [&]<int g, int w>(int64_t a, int64_t b) { atr_lanes<g, w>(j, a, b); });
    case kAdx:
      return in_lane_groups<G, W>(first, end,
                                  [&]<int g, int w>(int64_t a, int64_t b) { adx_lanes<g, w>(j, a, b); });
    case kKeltner:
      return in_lane_groups<G, W>(first, end,
                                  [&]<int g, int w>(int64_t a, int64_t b) { keltner_lanes<g, w>(j, a, b); });
    default:
      if (j.kind >= kRouteFirst && j.kind <= kRouteLast) {
        return in_lane_groups<G, W>(
            first, end, [&]<int g, int w>(int64_t a, int64_t b) { ind_route_batch<g, w>(j, a, b); });
      }
      return ind_batch(job, first, end);
  }
}

}  // namespace tn::ind
