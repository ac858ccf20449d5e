// Bar-shape functions: IBS (where the close lies in the bar's range), QSTICK (the exact mean of close −
// open, int128 so no window overflows) and FRACTAL (Williams' swing marks, reported rightbars late).
#include "exact.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

constexpr double kNaN = __builtin_nan("");

struct IbsState {
  void init(const TaParams*, int64_t) noexcept {}
  // A bar whose high equals its low has no range to divide by, so it yields 0.5. Otherwise low
  // 100, high 110 and close 108 give 8 / 10 = 0.8; the tick scale cancels out, which is why init
  // ignores it.
  void update(const TaRow* r, double* out) noexcept {
    out[0] = r->high == r->low ? 0.5 : exact_ratio_to_double(i128{r->close} - r->low, i128{r->high} - r->low);
  }
};

struct QstickState {
  TaWideRing ring;
  int32_t n;
  int64_t scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    n = ta_int_param(p, 0);
    scale = s;
    return ring.init(n);
  }
  void update(const TaRow* r, double* out) noexcept {
    ring.push(i128{r->close} - r->open);
    // The sum is divided once, by window length times scale, so rounding happens only here. Until
    // the ring holds n bars the result is NaN.
    out[0] = ring.full() ? exact_ratio_to_double(ring.sum, i128{ring.capacity} * scale) : kNaN;
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const QstickState& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    n = src.n;
    scale = src.scale;
    return 0;
  }
};

struct FractalState {
  TaBuffer<int64_t> hi, lo;
  int32_t capacity, write, left, right;
  int64_t pushes;

  bool init(const TaParams* p, int64_t) noexcept {
    left = ta_int_param(p, 0);
    right = ta_int_param(p, 1);
    capacity = left + right + 1;
    write = 0;
    pushes = 0;
    // Both buffers or neither: when lo cannot be allocated, hi is given back before reporting
    // failure.
    if (!hi.allocate(capacity)) return false;
    if (lo.allocate(capacity)) return true;
    hi.release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    hi.data[write] = r->high;
    lo.data[write] = r->low;
    write = write + 1 == capacity ? 0 : write + 1;
    pushes += 1;
    out[0] = out[1] = kNaN;
    if (pushes < capacity) return;
    // The oldest entry is at the write index; the pivot is `left` entries after it.
    int32_t pivot = write + left;
    if (pivot >= capacity) pivot -= capacity;
    bool high = true, low = true;
    for (int32_t k = 0; k < capacity; ++k) {
      if (k == pivot) continue;
      // Strict comparisons: a neighbour that equals the pivot cancels the mark.
      high = high && hi.data[k] < hi.data[pivot];
      low = low && lo.data[k] > lo.data[pivot];
    }
    out[0] = high ? 100.0 : 0.0;
    out[1] = low ? 100.0 : 0.0;
  }
  void release() noexcept {
    hi.release();
    lo.release();
  }
  int32_t copy_from(const FractalState& src) noexcept {
    if (!ta_take_buffer(&hi, src.hi) || !ta_take_buffer(&lo, src.lo)) return -4;
    capacity = src.capacity, write = src.write, left = src.left, right = src.right;
    pushes = src.pushes;
    return 0;
  }
};

// The null lookbacks must be filled by name from the lookback table when the catalogue is built,
// because ta_call_def calls that slot without testing it.
constexpr TaSlotRow kRows[] = {
    {"FRACTAL", ta_state_slots<FractalState>(nullptr), nullptr},
    {"IBS", TaFlatStateSlots<IbsState>::slots(nullptr), nullptr},
    {"QSTICK", ta_state_slots<QstickState>(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsBarShape = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
