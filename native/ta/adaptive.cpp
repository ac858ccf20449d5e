// The adaptive averages: VWMA, the exact ratio of the window's volume-weighted sum to its volume sum.
#include "exact.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

struct VwmaState {
  TaWideRing products;  // volume × x0, exact
  TaIntRing volumes;
  int64_t scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    scale = s;
    int32_t n = ta_int_param(p, 0);
    if (!products.init(n) || !volumes.init(n)) {
      release();
      return false;
    }
    return true;
  }
  void update(const TaRow* r, double* out) noexcept {
    products.push(i128{r->volume} * r->x0);
    volumes.push(r->volume);
    // No volume in the window: no average.
    out[0] = volumes.sum == 0 ? __builtin_nan("") : exact_ratio_to_double(products.sum, i128{volumes.sum} * scale);
  }
  void release() noexcept {
    products.release();
    volumes.release();
  }
  int32_t copy_from(const VwmaState& src) noexcept {
    if (products.copy_from(src.products) != 0 || volumes.copy_from(src.volumes) != 0) return -4;
    scale = src.scale;
    return 0;
  }
};

constexpr TaSlotRow kRows[] = {
    {"VWMA", ta_state_slots<VwmaState>(ta_lookback_period<-1>), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsAdaptive = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
