// The price channels: ICHIMOKU's four lines from three windows of highs and lows, each line one correctly
// rounded ratio of the exact extreme sums.
#include <algorithm>

#include "exact.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

struct IchimokuState {
  TaRollingExtreme d[6];  // max high, min low of the tenkan, kijun and senkou B windows
  int64_t scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    scale = s;
    for (int w = 0; w < 3; ++w) {
      int32_t n = ta_int_param(p, w);
      if (!rolling_extreme_init(&d[2 * w], n, true) || !rolling_extreme_init(&d[2 * w + 1], n, false)) {
        release();
        return false;
      }
    }
    return true;
  }
  void update(const TaRow* r, double* out) noexcept {
    for (int w = 0; w < 3; ++w) {
      rolling_extreme_push(&d[2 * w], r->high);
      rolling_extreme_push(&d[2 * w + 1], r->low);
    }
    i128 t = i128{d[0].front_value()} + d[1].front_value();
    i128 k = i128{d[2].front_value()} + d[3].front_value();
    i128 b = i128{d[4].front_value()} + d[5].front_value();
    out[0] = exact_ratio_to_double(t, i128{2} * scale);
    out[1] = exact_ratio_to_double(k, i128{2} * scale);
    out[2] = exact_ratio_to_double(t + k, i128{4} * scale);
    out[3] = exact_ratio_to_double(b, i128{2} * scale);
  }
  void release() noexcept {
    for (TaRollingExtreme& e : d) rolling_extreme_release(&e);
  }
  int32_t copy_from(const IchimokuState& src) noexcept {
    for (int i = 0; i < 6; ++i) {
      if (rolling_extreme_copy(&d[i], src.d[i]) != 0) return -4;
    }
    scale = src.scale;
    return 0;
  }
};

int32_t lookback_ichimoku(const TaParams* p) noexcept {
  return std::max({ta_int_param(p, 0), ta_int_param(p, 1), ta_int_param(p, 2)}) - 1;
}

constexpr TaSlotRow kRows[] = {
    {"ICHIMOKU", ta_state_slots<IchimokuState>(lookback_ichimoku), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsChannels = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
