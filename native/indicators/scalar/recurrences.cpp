// The recurrence kinds of the row "scalar": the lane-group templates at four symbols of one lane each, a
// short end in a narrower group.
#include "common/recurrences.h"

#include "common/lane_groups.h"
#include "scalar/common.h"

namespace tn::ind {

void ema_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  in_lane_groups<4, 1>(first, end, [&]<int g, int w>(int64_t a, int64_t b) { ema_lanes<g, w>(job, a, b); });
}
void rsi_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  in_lane_groups<4, 1>(first, end, [&]<int g, int w>(int64_t a, int64_t b) { rsi_lanes<g, w>(job, a, b); });
}
void ind_macd_block(const Job* job, int64_t first, int64_t end) noexcept {
  in_lane_groups<4, 1>(first, end, [&]<int g, int w>(int64_t a, int64_t b) { macd_lanes<g, w>(*job, a, b); });
}
void atr_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  in_lane_groups<4, 1>(first, end, [&]<int g, int w>(int64_t a, int64_t b) { atr_lanes<g, w>(job, a, b); });
}
void adx_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  in_lane_groups<4, 1>(first, end, [&]<int g, int w>(int64_t a, int64_t b) { adx_lanes<g, w>(job, a, b); });
}
void keltner_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  in_lane_groups<4, 1>(first, end,
                       [&]<int g, int w>(int64_t a, int64_t b) { keltner_lanes<g, w>(job, a, b); });
}

}  // namespace tn::ind
