// A non-negative double as an integer with 100 fractional bits, truncated: the exact terms that the HAR
// means sum. 0 for NaN, negatives, zero, subnormals and values below 2^-100; 2^126 from 2^26 on.
#pragma once

#include <bit>
#include <cstdint>

namespace tn::ind {

__extension__ typedef unsigned __int128 fix_u128;

inline fix_u128 fix100(double v) noexcept {
  if (!(v > 0)) return 0;
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const int e = static_cast<int>(bits >> 52);
  if (e == 0) return 0;                                     // subnormal
  if (e >= 1023 + 26) return static_cast<fix_u128>(1) << 126;  // saturates (and +inf)
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int shift = e - 975;
  if (shift >= 0) return static_cast<fix_u128>(m) << shift;
  if (shift <= -64) return 0;
  return static_cast<fix_u128>(m >> (-shift));
}

}  // namespace tn::ind
