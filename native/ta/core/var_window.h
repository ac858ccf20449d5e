// The anchored exact variance window (TaVarWindow): deviations from the first value seen, their int128
// sum and sum of squares, and V = n·Σd² − (Σd)², n² times the population variance, which can pass 2^127
// at the extreme ticks and periods and is then carried in 256 bits (TaWide).
#pragma once

#include <cstdint>

#include "exact.h"
#include "rolling.h"

namespace tn::ta {

// An exact integer held in 128 bits while it fits, else in 256.
struct TaWide {
  i128 narrow = 0;
  i256 wide_value;
  bool wide = false;

  static TaWide of(const i256& v) noexcept {
    TaWide w;
    w.wide = true;
    w.wide_value = v;
    return w;
  }
  i256 big() const noexcept { return wide ? wide_value : i256(narrow); }
  DoubleDouble dd() const noexcept { return wide ? dd_from_int256(wide_value) : dd_from_int128(narrow); }
  bool less_than_one() const noexcept { return wide ? compare(wide_value, i256(1)) < 0 : narrow < 1; }
};

// n·a − b·c, exact.
inline TaWide ta_wide_diff(int32_t n, i128 a, i128 b, i128 c) noexcept {
  i128 na, bc, r;
  TaWide w;
  if (!__builtin_mul_overflow(i128{n}, a, &na) && !__builtin_mul_overflow(b, c, &bc) &&
      !__builtin_sub_overflow(na, bc, &r)) {
    w.narrow = r;
    return w;
  }
  return TaWide::of(i256(i128{n}) * i256(a) - i256(b) * i256(c));
}

struct TaVarWindow {
  TaRing<int64_t> ring;
  int64_t anchor = 0;
  i128 sum = 0, sumsq = 0;
  int32_t n = 0;
  uint8_t anchored = 0;
};

inline bool ta_var_window_init(TaVarWindow* w, int32_t n) noexcept {
  w->anchor = 0;
  w->sum = w->sumsq = 0;
  w->n = n;
  w->anchored = 0;
  return w->ring.init(n);
}

inline void ta_var_window_push(TaVarWindow* w, int64_t v) noexcept {
  if (!w->anchored) {
    w->anchor = v;
    w->anchored = 1;
  }
  int64_t d = v - w->anchor;
  bool was_full = w->ring.full();
  i128 old = w->ring.leaving();
  w->ring.push(d);
  w->sum += d;
  w->sumsq += i128{d} * d;
  if (was_full) {
    w->sum -= old;
    w->sumsq -= old * old;
  }
}

// n·Σd² − (Σd)² over the window.
inline TaWide ta_var_window_value(const TaVarWindow* w) noexcept {
  return ta_wide_diff(w->n, w->sumsq, w->sum, w->sum);
}

inline int32_t ta_var_window_copy(TaVarWindow* dst, const TaVarWindow& src) noexcept {
  if (dst->ring.copy_from(src.ring) != 0) return -4;
  dst->anchor = src.anchor;
  dst->sum = src.sum;
  dst->sumsq = src.sumsq;
  dst->n = src.n;
  dst->anchored = src.anchored;
  return 0;
}

inline void ta_var_window_release(TaVarWindow* w) noexcept { w->ring.release(); }

}  // namespace tn::ta
