// The one quiet NaN pattern of every output. x86 arithmetic makes 0xfff8...; certificates digest the
// output bytes, so every NaN written is normalised to 0x7ff8000000000000.
#pragma once

#include <bit>
#include <cstdint>

namespace tn {

inline constexpr uint64_t kQuietNaNBits = 0x7ff8000000000000ULL;

inline double quiet_nan() noexcept {
  return std::bit_cast<double>(kQuietNaNBits);
}

inline double canon_nan(double x) noexcept {
  return x != x ? quiet_nan() : x;
}

// Writes only the NaNs: a pass over outputs that hold few of them reads memory and writes next to nothing.
inline void canon_nan_array(double* values, int64_t n) noexcept {
  for (int64_t i = 0; i < n; ++i) {
    if (values[i] != values[i]) values[i] = quiet_nan();
  }
}

}  // namespace tn
