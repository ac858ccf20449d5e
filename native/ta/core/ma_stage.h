// The moving-average stages of the general paths (TaMaStage): the generic average of types 0 (SMA on a
// double-double ring sum), 1 (EMA), 13 (Wilder) and 10 (the input itself; also any period of 1), ready
// from the n-th input. The other types wait for the generic moving-average state of the overlap family;
// until then the check slots of the functions that embed a stage refuse them.
#pragma once

#include <cstdint>

#include "catalogue.h"
#include "ma.h"
#include "ta_family.h"

namespace tn::ta {

struct TaMaStage {
  TaRingSum ring;
  TaEmaCore ema;
  int32_t type = 10, n = 1;

  static bool supported(int32_t t) noexcept { return t == 0 || t == 1 || t == 10 || t == 13; }
  bool init(int32_t t, int32_t period) noexcept {
    n = period;
    type = period <= 1 || !supported(t) ? 10 : t;
    if (type == 1) ta_ema_init(&ema, n);
    if (type == 13) ta_rma_init(&ema, n);
    return type != 0 || ta_ring_sum_init(&ring, n);
  }
  bool update(DoubleDouble x, DoubleDouble* out) noexcept {
    switch (type) {
      case 0:
        ta_ring_sum_push(&ring, x);
        if (ring.pushes < n) return false;
        *out = dd_div(ring.sum, {static_cast<double>(n), 0.0});
        return true;
      case 1:
      case 13:
        return ta_ema_core_update(&ema, out, x);
      default:
        *out = x;
        return true;
    }
  }
  void release() noexcept { ta_ring_sum_release(&ring); }
  int32_t copy_from(const TaMaStage& src) noexcept {
    if (src.type == 0 && ta_ring_sum_copy(&ring, src.ring) != 0) return -4;
    ema = src.ema;
    type = src.type;
    n = src.n;
    return 0;
  }
};

// Refuses the MA types whose stages are not in this build (a period of 1 needs no stage).
inline const char* ta_ma_stage_message(const TaParams* p, int32_t type_at, int32_t period_at) noexcept {
  int32_t t = ta_int_param(p, type_at);
  bool any_period = t == 6 || t == 7 || t == 14;  // these three keep their own warm-up at period 1
  if (TaMaStage::supported(t) || (ta_int_param(p, period_at) <= 1 && !any_period)) return nullptr;
  return "MA types other than 0, 1, 10 and 13 are not available in this build";
}

}  // namespace tn::ta
