// The least-squares window (TaRegressionWindow) of FOSC and of SQZMOM's momentum: the last n int128 values
// with their exact sum S and position-weighted sum W (position 0 the oldest, n − 1 the newest), slid by
// one value per push, and the fitted line's value at a position in double-double.
#pragma once

#include <cstdint>

#include "dd.h"
#include "exact.h"
#include "rolling.h"

namespace tn::ta {

struct TaRegressionWindow {
  TaRing<i128> ring;
  i128 s = 0, w = 0;
  int32_t n = 0;

  bool init(int32_t period) noexcept {
    n = period;
    s = w = 0;
    return ring.init(period);
  }
  // Slides the window; true once it holds n values.
  bool push(i128 y) noexcept {
    int64_t k = ring.pushes;
    i128 old = ring.leaving();
    ring.push(y);
    if (k < ring.capacity) {
      w += k * y;
      s += y;
    } else {
      w = w - (s - old) + i128{n - 1} * y;
      s = s - old + y;
    }
    return k + 1 >= ring.capacity;
  }
  i128 sk() const noexcept { return i128{n} * (n - 1) / 2; }
  i128 skk() const noexcept { return i128{n} * (n - 1) * (2 * i128{n} - 1) / 6; }
  // n·SKK − SK² (n²(n² − 1)/12) and n·W − SK·S: the slope is B/A ticks per position.
  i128 a() const noexcept { return i128{n} * skk() - sk() * sk(); }
  i128 b() const noexcept { return i128{n} * w - sk() * s; }
  // The line's value at position u, in ticks.
  DoubleDouble value(int64_t u) const noexcept {
    DoubleDouble m = dd_div(dd_from_int128(b()), dd_from_int128(a()));
    DoubleDouble t = dd_mul_d(m, static_cast<double>(u));
    DoubleDouble i = dd_div(dd_sub(dd_from_int128(s), dd_mul(m, dd_from_int128(sk()))), {static_cast<double>(n), 0.0});
    return dd_add(t, i);
  }
  int32_t copy_from(const TaRegressionWindow& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    s = src.s, w = src.w, n = src.n;
    return 0;
  }
  void release() noexcept { ring.release(); }
};

}  // namespace tn::ta
