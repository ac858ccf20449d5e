// The finishing of the per-series kinds in the width of the row that runs them (4 bars at a time on
// "neon2x2", 2 on "neon1x4", 1 on "scalar"): the kernels collect a row's last IEEE steps and run them over
// tn::lane::Vec<F>, which per lane is the one-bar sequence, so every width gives the same bits.
#pragma once

#include <cstdint>

#include "common/dd_lanes.h"
#include "lane.h"
#include "scalar/common.h"

namespace tn::ind {

inline constexpr int64_t kFinishTile = 256;

// Runs body.template operator()<F>(i) over [a, b) in steps of the width (4, 2 or 1), the tail one at a time.
template <class Body>
inline void for_width(int32_t width, int64_t a, int64_t b, Body&& body) noexcept {
  int64_t i = a;
  if (width == 4) {
    for (; i + 4 <= b; i += 4) body.template operator()<4>(i);
  } else if (width == 2) {
    for (; i + 2 <= b; i += 2) body.template operator()<2>(i);
  }
  for (; i < b; ++i) body.template operator()<1>(i);
}

// The double nearest n/d for n < 2^128 and 1 <= d <= 64: an integer quotient of at least 55 bits with any
// remainder folded into its lowest bit, rounded once by the conversion, then scaled by a power of two.
inline double quotient_u128(u128 n, uint64_t d) noexcept {
  const bool small = n < (u128{1} << 60);
  const u128 m = small ? n << 60 : n;
  const u128 q = m / d;
  const u128 sticky = m - q * d != 0 ? 1 : 0;
  return static_cast<double>(q | sticky) * (small ? 0x1p-60 : 1.0);
}

// The quotients of consecutive bars of one output row, finished a tile at a time. A bar whose quotient is
// the IEEE one of two exact doubles leaves them here; any other bar stores its value at once and marks its
// numerator NaN, so that the finishing keeps it.
struct QuotientTile {
  double* out;
  int32_t width;
  int64_t t0 = 0, n = 0;
  alignas(64) double num[kFinishTile];
  alignas(64) double den[kFinishTile];

  QuotientTile(double* row, int32_t w) noexcept : out(row), width(w) {}

  void put(int64_t t, double nu, double de) noexcept {
    if (n == 0) t0 = t;
    num[n] = nu, den[n] = de;
    if (++n == kFinishTile) flush();
  }
  void done(int64_t t, double v) noexcept {
    out[t] = v;
    put(t, quiet_nan(), 1.0);
  }
  // The exactly rounded num/den (den > 0): the IEEE quotient when both are exact doubles.
  void ratio(int64_t t, i128 nu, i128 de) noexcept {
    constexpr i128 k53 = i128{1} << 53;
    if (nu < k53 && -nu < k53 && de < k53) {
      put(t, static_cast<double>(static_cast<int64_t>(nu)), static_cast<double>(static_cast<int64_t>(de)));
    } else {
      done(t, exact_ratio_to_double(nu, de));
    }
  }
  void flush() noexcept {
    double* o = out + t0;
    for_width(width, 0, n, [&]<int F>(int64_t i) noexcept {
      const lane::Vec<F> a = lane::loadu<F>(num + i);
      const lane::Vec<F> q = a / lane::loadu<F>(den + i);
      lane::storeu<F>(o + i, lane::select(lane::is_nan(a), lane::loadu<F>(o + i), q));
    });
    n = 0;
  }
};

}  // namespace tn::ind
