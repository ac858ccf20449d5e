// Seeded sweeps of the correctly rounded kernels against MPFR: half the inputs uniform over the bit
// patterns of the kernel's domain, half uniform (or log-uniform) over the ranges of its fast path.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

// The exact value of kernel k at x (MPFR, `bits` bits); false when it is not a finite normal number.
inline bool cr_exact_value(CrKernel k, double x, mpfr_t y) {
  mpfr_t a, c;
  mpfr_init2(a, 53);
  mpfr_init2(c, mpfr_get_prec(y) + 20);
  mpfr_set_d(a, x, MPFR_RNDN);
  switch (k) {
    case kCrAcos: mpfr_acos(y, a, MPFR_RNDN); break;
    case kCrAsin: mpfr_asin(y, a, MPFR_RNDN); break;
    case kCrAtan: mpfr_atan(y, a, MPFR_RNDN); break;
    case kCrCos: mpfr_cos(y, a, MPFR_RNDN); break;
    case kCrSin: mpfr_sin(y, a, MPFR_RNDN); break;
    case kCrTan: mpfr_tan(y, a, MPFR_RNDN); break;
    case kCrCosh: mpfr_cosh(y, a, MPFR_RNDN); break;
    case kCrSinh: mpfr_sinh(y, a, MPFR_RNDN); break;
    case kCrTanh: mpfr_tanh(y, a, MPFR_RNDN); break;
    case kCrExp: mpfr_exp(y, a, MPFR_RNDN); break;
    case kCrLn: mpfr_log(y, a, MPFR_RNDN); break;
    case kCrLog10: mpfr_log10(y, a, MPFR_RNDN); break;
    default:
      mpfr_const_pi(c, MPFR_RNDN);
      if (k == kCrTodeg) {
        mpfr_ui_div(c, 180, c, MPFR_RNDN);
      } else {
        mpfr_div_ui(c, c, 180, MPFR_RNDN);
      }
      mpfr_mul(y, c, a, MPFR_RNDN);
      break;
  }
  mpfr_clears(a, c, nullptr);
  if (!mpfr_number_p(y) || mpfr_zero_p(y)) return false;
  double d = std::fabs(mpfr_get_d(y, MPFR_RNDN));
  return d >= 0x1p-1022 && d < 0x1p1023;
}

// Distance of y from the nearest rounding midpoint, in ulps (0 .. 0.5).
inline double midpoint_distance(const mpfr_t y) {
  mpfr_t t, u;
  mpfr_init2(t, mpfr_get_prec(y));
  mpfr_init2(u, mpfr_get_prec(y));
  mpfr_abs(t, y, MPFR_RNDN);
  mpfr_prec_round(t, mpfr_get_prec(y), MPFR_RNDN);
  mpfr_set(u, t, MPFR_RNDN);
  mpfr_prec_round(u, 53, MPFR_RNDZ);  // truncated to a double
  mpfr_sub(t, t, u, MPFR_RNDN);       // 0 <= t < ulp
  mpfr_mul_2si(t, t, 53 - static_cast<long>(mpfr_get_exp(u)), MPFR_RNDN);  // in ulps
  double f = mpfr_get_d(t, MPFR_RNDN);
  mpfr_clears(t, u, nullptr);
  return std::fabs(f - 0.5);
}

// Of n seeded inputs of kernel k, the `keep` whose exact values lie closest to a rounding midpoint.
inline std::vector<double> near_midpoint_inputs(CrKernel k, int64_t n, size_t keep, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::pair<double, double>> scored;
  mpfr_t y;
  mpfr_init2(y, 256);
  for (int64_t i = 0; i < n; ++i) {
    double x = cr_input(k, rng, (i & 1) == 0);
    if (!cr_exact_value(k, x, y)) continue;
    scored.emplace_back(midpoint_distance(y), x);
    if (scored.size() > 4 * keep) {
      std::nth_element(scored.begin(), scored.begin() + static_cast<long>(keep), scored.end());
      scored.resize(keep);
    }
  }
  mpfr_clear(y);
  std::sort(scored.begin(), scored.end());
  if (scored.size() > keep) scored.resize(keep);
  std::vector<double> out;
  for (auto& s : scored) out.push_back(s.second);
  return out;
}

}  // namespace tn::ta::testing
