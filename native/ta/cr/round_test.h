// The acceptance test of the correctly rounded functions: given a double-double whose relative error is
// below 2^-88, decides whether the double nearest it is provably the correctly rounded result.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "dd.h"

namespace tn::ta {

// True (and *out set) when the whole error interval around hi + lo lies strictly between the two
// midpoints that surround the double nearest it.
inline bool dd_round_test(double hi, double lo, double* out) noexcept {
  DoubleDouble s = two_sum(hi, lo);
  double h = s.hi;
  double r = h < 0 ? -s.lo : s.lo;  // positive r points away from zero
  double a = std::fabs(h);
  if (!(a >= 0x1p-1020) || a >= 0x1p1022) return false;
  uint64_t bits = std::bit_cast<uint64_t>(a);
  uint64_t biased = bits >> 52;
  // The ulp 2^(E - 52), subnormal when E < -970.
  double u = std::bit_cast<double>(biased > 52 ? (biased - 52) << 52 : uint64_t{1} << (biased - 1));
  double half = u * 0.5;
  bool pow2 = (bits & ((uint64_t{1} << 52) - 1)) == 0;
  double lower = pow2 ? u * 0.25 : half;
  double b = a * 0x1p-88 * 1.001;
  if (half - r > b && r + lower > b) {
    *out = h;
    return true;
  }
  return false;
}

}  // namespace tn::ta
