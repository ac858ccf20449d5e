// The monotonic deque of a rolling extreme: amortised O(1) per push, every value appended once and dropped
// at most once.
#include "rolling.h"

namespace tn::ta {

bool rolling_extreme_init(TaRollingExtreme* d, int32_t n, bool maximum) noexcept {
  d->window = n > 1 ? n : 1;
  d->capacity = d->window + 1;
  d->head = 0;
  d->size = 0;
  d->maximum = maximum ? 1 : 0;
  d->tie = 1;
  d->pushes = 0;
  if (!d->bar.allocate(d->capacity) || !d->value.allocate(d->capacity)) {
    rolling_extreme_release(d);
    return false;
  }
  return true;
}

void rolling_extreme_push(TaRollingExtreme* d, int64_t v) noexcept {
  // Expire the front once it is older than the window.
  while (d->size > 0 && d->bar.data[d->head] <= d->pushes - d->window) {
    d->head = d->head + 1 == d->capacity ? 0 : d->head + 1;
    d->size -= 1;
  }
  // Evict from the back the values the new one dominates.
  while (d->size > 0) {
    int32_t back = d->head + d->size - 1;
    if (back >= d->capacity) back -= d->capacity;
    int64_t b = d->value.data[back];
    bool drop = d->maximum ? (d->tie ? v >= b : v > b) : (d->tie ? v <= b : v < b);
    if (!drop) break;
    d->size -= 1;
  }
  int32_t at = d->head + d->size;
  if (at >= d->capacity) at -= d->capacity;
  d->bar.data[at] = d->pushes;
  d->value.data[at] = v;
  d->size += 1;
  d->pushes += 1;
}

int32_t rolling_extreme_copy(TaRollingExtreme* dst, const TaRollingExtreme& src) noexcept {
  if (dst == &src) return 0;
  // Both rings are secured before either is replaced, so a failure leaves the destination whole.
  TaBuffer<int64_t> bar, value;
  bool resize = dst->bar.len != src.bar.len || dst->value.len != src.value.len;
  if (resize) {
    if (!clone_buffer(&bar, src.bar) || !clone_buffer(&value, src.value)) {
      bar.release();
      value.release();
      return -4;
    }
    dst->bar.release();
    dst->value.release();
    dst->bar = bar;
    dst->value = value;
  } else {
    ta_take_buffer(&dst->bar, src.bar);
    ta_take_buffer(&dst->value, src.value);
  }
  dst->capacity = src.capacity;
  dst->head = src.head;
  dst->size = src.size;
  dst->window = src.window;
  dst->maximum = src.maximum;
  dst->tie = src.tie;
  dst->pushes = src.pushes;
  return 0;
}

void rolling_extreme_release(TaRollingExtreme* d) noexcept {
  d->bar.release();
  d->value.release();
  d->size = 0;
}

}  // namespace tn::ta
