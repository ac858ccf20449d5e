// Seeded sweeps of the correctly rounded kernels against MPFR: half the inputs uniform over the bit
// patterns of the kernel's domain, half uniform (or log-uniform) over the ranges of its fast path.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "cr_reference.h"

namespace tn::ta::testing {

inline double random_bits_double(std::mt19937_64& rng, int max_biased, bool positive) {
  for (;;) {
    uint64_t b = rng();
    uint64_t e = (b >> 52) & 0x7ff;
    if (e > static_cast<uint64_t>(max_biased)) {
      e %= static_cast<uint64_t>(max_biased + 1);
      b = (b & ~(uint64_t{0x7ff} << 52)) | (e << 52);
    }
    if (positive) b &= ~(uint64_t{1} << 63);
    double x = std::bit_cast<double>(b);
    if (std::isfinite(x)) return x;
  }
}

inline double log_uniform(std::mt19937_64& rng, double lo_exp, double hi_exp, bool sign) {
  std::uniform_real_distribution<double> u(lo_exp, hi_exp);
  double x = std::exp2(u(rng));
  return sign && (rng() & 1) ? -x : x;
}

// One input for kernel k: domain bit patterns when `domain`, else the fast path's range.
inline double cr_input(CrKernel k, std::mt19937_64& rng, bool domain) {
  auto uni = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  switch (k) {
    case kCrAcos:
    case kCrAsin: return domain ? random_bits_double(rng, 1022, false) : uni(-1, 1);
    case kCrLn:
    case kCrLog10: return domain ? random_bits_double(rng, 2046, true) : log_uniform(rng, -1000, 1023.9, false);
    case kCrAtan: return domain ? random_bits_double(rng, 2046, false) : log_uniform(rng, -27, 60, true);
    case kCrSin:
    case kCrCos:
    case kCrTan: return domain ? random_bits_double(rng, 2046, false) : log_uniform(rng, -27, 19.99, true);
    case kCrCosh:
    case kCrSinh: return domain ? random_bits_double(rng, 1032, false) : uni(-709, 709);
    case kCrTanh: return domain ? random_bits_double(rng, 1030, false) : uni(-20, 20);
    case kCrExp: return domain ? random_bits_double(rng, 1032, false) : uni(-700, 709);
    case kCrTodeg:
    case kCrTorad: return domain ? random_bits_double(rng, 2046, false) : log_uniform(rng, -900, 999.9, true);
    default: return 0;
  }
}

inline bool same_result(double got, double want) {
  if (want != want) return got != got;
  return std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want);
}

// Number of misrounded results over n inputs; the first few are printed.
inline int64_t cr_sweep(CrKernel k, int64_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  int64_t wrong = 0;
  for (int64_t i = 0; i < n; ++i) {
    double x = cr_input(k, rng, (i & 1) == 0);
    double got = cr_call(k, x), want = cr_reference(k, x);
    if (!same_result(got, want)) {
      if (++wrong <= 5) std::printf("%s(%a): got %a, want %a\n", cr_name(k), x, got, want);
    }
  }
  return wrong;
}

}  // namespace tn::ta::testing
