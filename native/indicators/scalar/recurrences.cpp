// The recurrence kinds of the row "scalar": the lane-group templates at four symbols of one lane each.
#include "common/recurrences.h"
#include "scalar/common.h"

namespace tn::ind {

void ema_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  ema_lanes<4, 1>(job, first, end);
}
void rsi_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  rsi_lanes<4, 1>(job, first, end);
}
void ind_macd_block(const Job* job, int64_t first, int64_t end) noexcept {
  macd_lanes<4, 1>(*job, first, end);
}
void atr_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  atr_lanes<4, 1>(job, first, end);
}
void adx_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  adx_lanes<4, 1>(job, first, end);
}
void keltner_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  keltner_lanes<4, 1>(job, first, end);
}

}  // namespace tn::ind
