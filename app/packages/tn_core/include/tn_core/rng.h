// Deterministic random numbers and name hashes: integer arithmetic only, so every machine draws the same
// bits.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "tn_core/format.h"

namespace tn {

class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // [0, 1) with 53 random bits.
  double u() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Sum of 12 uniforms minus 6: roughly standard normal, from arithmetic alone.
  double z() {
    double s = 0;
    for (int i = 0; i < 12; ++i) s += u();
    return s - 6;
  }

 private:
  uint64_t state_;
};

inline uint64_t fnv1a64(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// x rounded to cents as tnFixed rounds (exact value, ties away from zero), as a double.
inline double roundCents(double x) {
  if (!std::isfinite(x)) return x;
  const std::string s = tnFixed(x, 2);
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

}  // namespace tn
