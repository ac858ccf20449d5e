// DPO (a past price against the window's exact mean), ER (Kaufman's efficiency ratio) and VHF (the window's
// range over its path length), each one correctly rounded ratio; the path-length sums are int128.
#include "exact.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// Each state pushes the bar into its integer rings first, writes NaN until they are full, and then
// makes one division from exact sums, so the result is rounded once. init releases what it already
// holds when a later ring fails, and kRows binds the states to their catalogue names.
constexpr double kNaN = __builtin_nan("");

struct DpoState {
  TaRing<int64_t> history;
  TaWideRing window;
  int32_t n, shift;
  int64_t scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    n = ta_int_param(p, 0);
    shift = n / 2 + 1;
    scale = s;
    if (!history.init(n / 2 + 2)) return false;
    if (window.init(n)) return true;
    history.release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    history.push(r->x0);
    window.push(r->x0);
    // Both tests matter: for n = 1 or 2 the history needs n / 2 + 2 = 2 or 3 values and fills
    // after the window.
    if (!history.full() || !window.full()) {
      out[0] = kNaN;
      return;
    }
    // The ring holds shift + 1 values: the oldest, at the write index, is shift bars back.
    int64_t v = history.buf.data[history.write];
    // Multiplying through by n avoids rounding the mean separately. With n = 4, ticks 10, 11, 12,
    // 13 and scale 1, v is 10 and the result is (40 - 46) / 4 = -1.5.
    out[0] = exact_ratio_to_double(i128{n} * v - window.sum, i128{n} * scale);
  }
  void release() noexcept {
    history.release();
    window.release();
  }
  int32_t copy_from(const DpoState& src) noexcept {
    if (history.copy_from(src.history) != 0 || window.copy_from(src.window) != 0) return -4;
    n = src.n, shift = src.shift;
    scale = src.scale;
    return 0;
  }
};

// Mode 0 ER, 1 VHF.
template <int Vhf>
struct ErState {
  TaRing<int64_t> history;
  TaWideRing change;
  TaRollingExtreme hi, lo;
  int32_t n;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    if (!history.init(n + 1)) return false;
    if (change.init(n) && rolling_extreme_init(&hi, n, true) && rolling_extreme_init(&lo, n, false)) return true;
    release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t x = r->x0;
    if (history.pushes > 0) {
      // The previous value sits just before the write index, so it has to be read before x is
      // pushed.
      int32_t last = history.write == 0 ? history.capacity - 1 : history.write - 1;
      int64_t d = x - history.buf.data[last];
      change.push(d < 0 ? -d : d);
    }
    history.push(x);
    rolling_extreme_push(&hi, x);
    rolling_extreme_push(&lo, x);
    // The first bar adds no change, so n + 1 values in the history also mean n changes in the path
    // sum.
    if (!history.full()) {
      out[0] = kNaN;
      return;
    }
    // A zero path means a flat window, which gives 0 for VHF and 1 for ER. With n = 2 and ticks
    // 10, 13, 11 the path is 5, ER is 1/5 and VHF is (13 - 11) / 5.
    i128 c = change.sum;
    if (Vhf) {
      out[0] = c == 0 ? 0.0 : exact_ratio_to_double(i128{hi.front_value()} - lo.front_value(), c);
    } else {
      i128 m = i128{x} - history.buf.data[history.write];
      out[0] = c == 0 ? 1.0 : exact_ratio_to_double(m < 0 ? -m : m, c);
    }
  }
  void release() noexcept {
    history.release();
    change.release();
    rolling_extreme_release(&hi);
    rolling_extreme_release(&lo);
  }
  int32_t copy_from(const ErState& src) noexcept {
    if (history.copy_from(src.history) != 0 || change.copy_from(src.change) != 0 ||
        rolling_extreme_copy(&hi, src.hi) != 0 || rolling_extreme_copy(&lo, src.lo) != 0) {
      return -4;
    }
    n = src.n;
    return 0;
  }
};

constexpr TaSlotRow kRows[] = {
    {"DPO", ta_state_slots<DpoState>(nullptr), nullptr},
    {"ER", ta_state_slots<ErState<0>>(nullptr), nullptr},
    {"VHF", ta_state_slots<ErState<1>>(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsTrendFilters = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
