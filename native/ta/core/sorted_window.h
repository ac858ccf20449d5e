// The last n ticks in time order and in ascending order at once (TaSortedWindow): a bar removes the value
// that leaves by bisection and one block move, and inserts the new one the same way, so order statistics
// are direct indices. O(log n) comparisons plus an O(n) move per bar.
#pragma once

#include <cstdint>
#include <cstring>

#include "rolling.h"
#include "slots.h"

namespace tn::ta {

struct TaSortedWindow {
  TaBuffer<int64_t> ring, sorted;
  int32_t capacity = 1, write = 0, count = 0, n = 0;
  int64_t pushes = 0;

  bool init(int32_t period) noexcept {
    n = period;
    capacity = period > 1 ? period : 1;
    write = count = 0;
    pushes = 0;
    if (!ring.allocate(capacity)) return false;
    if (sorted.allocate(capacity)) return true;
    ring.release();
    return false;
  }
  bool full() const noexcept { return pushes >= capacity; }
  // The first position whose value is not less than v.
  int32_t lower_bound(int64_t v) const noexcept {
    int32_t lo = 0, hi = count;
    while (lo < hi) {
      int32_t mid = lo + (hi - lo) / 2;
      if (sorted.data[mid] < v) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  void push(int64_t y) noexcept {
    int64_t old = ring.data[write];
    bool was_full = full();
    ring.data[write] = y;
    write = write + 1 == capacity ? 0 : write + 1;
    pushes += 1;
    if (was_full) {
      int32_t at = lower_bound(old);
      std::memmove(sorted.data + at, sorted.data + at + 1, static_cast<size_t>(count - at - 1) * sizeof(int64_t));
      count -= 1;
    }
    int32_t at = lower_bound(y);
    std::memmove(sorted.data + at + 1, sorted.data + at, static_cast<size_t>(count - at) * sizeof(int64_t));
    sorted.data[at] = y;
    count += 1;
  }
  int32_t copy_from(const TaSortedWindow& src) noexcept {
    if (!ta_take_buffer(&ring, src.ring) || !ta_take_buffer(&sorted, src.sorted)) return -4;
    capacity = src.capacity;
    write = src.write;
    count = src.count;
    n = src.n;
    pushes = src.pushes;
    return 0;
  }
  void release() noexcept {
    ring.release();
    sorted.release();
  }
};

}  // namespace tn::ta
