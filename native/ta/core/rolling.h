// Rolling windows over integer ticks: the monotonic deque of a window's extreme (TaRollingExtreme) and the
// rings with an exact running sum (TaIntRing for int64 values, TaWideRing for int128 values).
#pragma once

#include <cstdint>
#include <cstring>

#include "exact.h"
#include "slots.h"

namespace tn::ta {

// dst takes src's contents; when the lengths differ the new memory is obtained before the old is released,
// so a failure (false) leaves dst as it was.
template <class T>
bool ta_take_buffer(TaBuffer<T>* dst, const TaBuffer<T>& src) noexcept {
  if (dst == &src) return true;
  if (dst->len != src.len) {
    TaBuffer<T> fresh;
    if (!clone_buffer(&fresh, src)) return false;
    dst->release();
    *dst = fresh;
    return true;
  }
  if (src.len > 0) std::memcpy(dst->data, src.data, static_cast<size_t>(src.len) * sizeof(T));
  return true;
}

// The extreme of the last `window` pushes. Kept values are strictly monotonic from the front when the tie
// flag is set (a new value evicts equal ones, so the newest of equal extremes is at the front).
struct TaRollingExtreme {
  TaBuffer<int64_t> bar;    // push number of each kept value
  TaBuffer<int64_t> value;  // kept values
  int32_t capacity = 0;     // window + 1
  int32_t head = 0;
  int32_t size = 0;
  int32_t window = 1;
  uint8_t maximum = 1;
  uint8_t tie = 1;
  int64_t pushes = 0;

  int64_t front_value() const noexcept { return value.data[head]; }
  int64_t front_bar() const noexcept { return bar.data[head]; }
};

// Window n (below 2 gives 1); false when memory runs out (nothing left allocated).
bool rolling_extreme_init(TaRollingExtreme* d, int32_t n, bool maximum) noexcept;
void rolling_extreme_push(TaRollingExtreme* d, int64_t v) noexcept;
// 0, or -4 with the destination still valid.
int32_t rolling_extreme_copy(TaRollingExtreme* dst, const TaRollingExtreme& src) noexcept;
void rolling_extreme_release(TaRollingExtreme* d) noexcept;

// a + b - c with wrap-around (unsigned) arithmetic: exact for in-range data, defined for any.
inline int64_t wrap_add(int64_t a, int64_t b, int64_t c) noexcept {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b) - static_cast<uint64_t>(c));
}
inline i128 wrap_add(i128 a, i128 b, i128 c) noexcept {
  return static_cast<i128>(static_cast<u128>(a) + static_cast<u128>(b) - static_cast<u128>(c));
}

// The last `capacity` values with their exact running sum.
template <class V>
struct TaRing {
  TaBuffer<V> buf;
  int32_t capacity = 1;
  int32_t write = 0;
  int64_t pushes = 0;
  V sum = 0;

  bool init(int32_t n) noexcept {
    capacity = n > 1 ? n : 1;
    write = 0;
    pushes = 0;
    sum = 0;
    return buf.allocate(capacity);
  }
  bool full() const noexcept { return pushes >= capacity; }
  // The value leaving the window at the next push (0 while the ring fills).
  V leaving() const noexcept { return full() ? buf.data[write] : V(0); }
  void push(V v) noexcept {
    V out = leaving();
    buf.data[write] = v;
    write = write + 1 == capacity ? 0 : write + 1;
    pushes += 1;
    // Unsigned arithmetic: the exact sum of in-range data never wraps, and out-of-range data stays defined.
    sum = wrap_add(sum, v, out);
  }
  int32_t copy_from(const TaRing& src) noexcept {
    if (!ta_take_buffer(&buf, src.buf)) return -4;
    capacity = src.capacity;
    write = src.write;
    pushes = src.pushes;
    sum = src.sum;
    return 0;
  }
  void release() noexcept { buf.release(); }
};

using TaIntRing = TaRing<int64_t>;
using TaWideRing = TaRing<i128>;

}  // namespace tn::ta
