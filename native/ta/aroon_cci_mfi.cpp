// AROON and AROONOSC (ages of the window's extremes), BOP, CCI (exact mean deviation of the typical price,
// cleared of every division but the last) and MFI (volume-weighted RSI): each output one correctly rounded
// ratio of exact integers. The typical-price sums are int128, so no window of admissible ticks overflows.
#include "exact.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

constexpr double kNaN = __builtin_nan("");

// Oscillator 0 writes two outputs, down then up; 1 writes only their difference.
template <int Oscillator>
struct AroonState {
  TaRollingExtreme hi, lo;
  int32_t n;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    // The window holds n + 1 bars, so an extreme's age runs from 0 to n and the outputs can reach
    // both 100 and 0.
    if (!rolling_extreme_init(&hi, n + 1, true)) return false;
    if (!rolling_extreme_init(&lo, n + 1, false)) {
      rolling_extreme_release(&hi);
      return false;
    }
    return true;
  }
  void update(const TaRow* r, double* out) noexcept {
    rolling_extreme_push(&hi, r->high);
    rolling_extreme_push(&lo, r->low);
    int64_t t = hi.pushes - 1;
    // Subtracting the age from n makes a fresh extreme score highest: for n = 14 and a high 3 bars
    // old, u = 11 and the up output is 1100/14, about 78.57.
    int64_t u = n - (t - hi.front_bar()), d = n - (t - lo.front_bar());
    if (Oscillator) {
      // The integers are subtracted before the division, so the result is rounded once instead of
      // being a difference of two rounded values.
      out[0] = exact_ratio_to_double(100 * i128{u - d}, n);
    } else {
      out[0] = exact_ratio_to_double(100 * i128{d}, n);
      out[1] = exact_ratio_to_double(100 * i128{u}, n);
    }
  }
  void release() noexcept {
    rolling_extreme_release(&hi);
    rolling_extreme_release(&lo);
  }
  int32_t copy_from(const AroonState& src) noexcept {
    if (rolling_extreme_copy(&hi, src.hi) != 0 || rolling_extreme_copy(&lo, src.lo) != 0) return -4;
    n = src.n;
    return 0;
  }
};

struct BopState {
  void init(const TaParams*, int64_t) noexcept {}
  void update(const TaRow* r, double* out) noexcept {
    // Prices enter as ticks on both sides, so the scale cancels. A bar without range gives 0
    // instead of dividing by zero.
    out[0] = r->high == r->low ? 0.0 : exact_ratio_to_double(i128{r->close} - r->open, i128{r->high} - r->low);
  }
};

struct CciState {
  TaWideRing ring;
  int32_t n;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    return ring.init(n);
  }
  void update(const TaRow* r, double* out) noexcept {
    // Three times the typical price, which keeps the sum an integer.
    i128 s = i128{r->high} + r->low + r->close;
    ring.push(s);
    if (ring.pushes < n) {
      out[0] = kNaN;
      return;
    }
    i128 sigma = ring.sum, g = 0;
    for (int32_t i = 0; i < ring.capacity; ++i) {
      // d is n times the deviation from the mean, free of division. Slot order does not matter,
      // because only absolute values are added.
      i128 d = n * ring.buf.data[i] - sigma;
      g += d < 0 ? -d : d;
    }
    // CCI divides by 0.015 times the mean deviation, and 1/0.015 = 200/3. For n = 2 and sums 30
    // then 36, sigma = 66 and g = 12, giving 200·2·6/36, about 66.67.
    out[0] = g == 0 ? 0.0 : exact_ratio_to_double(200 * i128{n} * (n * s - sigma), 3 * g);
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const CciState& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    n = src.n;
    return 0;
  }
};

struct MfiState {
  TaWideRing pos, neg;
  int64_t previous, seen;
  int32_t n;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    previous = 0;
    seen = 0;
    if (!pos.init(n)) return false;
    if (!neg.init(n)) {
      pos.release();
      return false;
    }
    return true;
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t s = r->high + r->low + r->close;
    seen += 1;
    out[0] = kNaN;
    // The first bar has no earlier price to compare with, so it pushes nothing, and the first
    // value needs n + 1 bars.
    if (seen == 1) {
      previous = s;
      return;
    }
    i128 f = i128{s} * r->volume;
    // Both rings are pushed on every bar, with 0 where the flow does not belong, so they span the
    // same n bars. An unchanged price adds to neither.
    pos.push(s > previous ? f : 0);
    neg.push(s < previous ? f : 0);
    previous = s;
    if (pos.pushes < n) return;
    i128 total = pos.sum + neg.sum;
    // Positive flow 300 and negative flow 100 give 100·300/400 = 75; with no flow at all the
    // output is 0.
    out[0] = total == 0 ? 0.0 : exact_ratio_to_double(100 * pos.sum, total);
  }
  void release() noexcept {
    pos.release();
    neg.release();
  }
  int32_t copy_from(const MfiState& src) noexcept {
    if (pos.copy_from(src.pos) != 0 || neg.copy_from(src.neg) != 0) return -4;
    previous = src.previous;
    seen = src.seen;
    n = src.n;
    return 0;
  }
};

constexpr TaSlotRow kRows[] = {
    {"AROON", ta_state_slots<AroonState<0>>(nullptr), nullptr},
    {"AROONOSC", ta_state_slots<AroonState<1>>(nullptr), nullptr},
    {"BOP", TaFlatStateSlots<BopState>::slots(nullptr), nullptr},
    {"CCI", ta_state_slots<CciState>(nullptr), nullptr},
    {"MFI", ta_state_slots<MfiState>(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsAroonCciMfi = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
