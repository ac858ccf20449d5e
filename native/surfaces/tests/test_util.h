// Small helpers of the surfaces tests: bit views, a fixed-seed generator, ulp distances.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tn::surfaces::testing {

inline uint64_t bits(double x) {
  return std::bit_cast<uint64_t>(x);
}

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A small deterministic generator: the same numbers on every machine and build.
struct Lcg {
  uint64_t s;
  explicit Lcg(uint64_t seed = 0x2545f4914f6cdd1dULL) : s(seed) {}
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
  }
  double in(double lo, double hi) { return lo + (hi - lo) * next(); }
};

// Distance in units in the last place between two finite doubles of the same sign.
inline uint64_t ulps(double a, double b) {
  const int64_t ia = std::bit_cast<int64_t>(a), ib = std::bit_cast<int64_t>(b);
  return ia > ib ? static_cast<uint64_t>(ia - ib) : static_cast<uint64_t>(ib - ia);
}

// Sweeps shrink under the sanitizers, which run several times slower.
#if defined(TN_SANITIZED)
inline constexpr int kSweep = 10000;
#else
inline constexpr int kSweep = 100000;
#endif

}  // namespace tn::surfaces::testing
