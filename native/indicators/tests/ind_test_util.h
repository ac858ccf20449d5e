// Test support of the exact indicators: seeded panels, exact-rational oracles rounded by MPFR, and the
// canonical-NaN check applied to every output.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tarnwick.h"

namespace tn::ind::testing {

inline constexpr uint64_t kNaNBits = 0x7ff8000000000000ULL;

inline IndShape shape(int64_t nsym, int64_t nbar, int64_t scale = 100, int32_t threads = 0) {
  return IndShape{nsym, nbar, scale, threads};
}

// A random walk of ticks around `level` per symbol, steps in [-step, step].
inline std::vector<int64_t> walk(int64_t nsym, int64_t nbar, int64_t level, int64_t step, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<int64_t> x(static_cast<size_t>(nsym * nbar));
  for (int64_t s = 0; s < nsym; ++s) {
    int64_t v = level;
    for (int64_t t = 0; t < nbar; ++t) {
      v += static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * step + 1)) - step;
      x[static_cast<size_t>(s * nbar + t)] = v;
    }
  }
  return x;
}

// High, low and close rows of a panel in one of the tick regimes the lane tests run: a walk around 10^5,
// uniform ticks of up to 2^45 in magnitude with spreads up to 2^40, constant, all zero, alternating and a
// negative walk (kRegimes counts them).
struct Cols {
  std::vector<int64_t> h, l, c;
};

enum Regime { kWalk, kWide, kConstant, kZero, kAlternating, kNegative, kRegimes };

inline Cols panel(Regime r, int64_t nsym, int64_t nbar, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const size_t n = static_cast<size_t>(nsym * nbar);
  Cols p;
  p.h.resize(n), p.l.resize(n), p.c.resize(n);
  for (int64_t s = 0; s < nsym; ++s) {
    int64_t v = r == kNegative ? -100000 : 100000;
    for (int64_t t = 0; t < nbar; ++t) {
      const size_t i = static_cast<size_t>(s * nbar + t);
      int64_t c = 0, spread = 0;
      switch (r) {
        case kWalk:
        case kNegative:
          v += static_cast<int64_t>(rng() % 81) - 40;
          c = v, spread = static_cast<int64_t>(rng() % 60);
          break;
        case kWide:
          c = static_cast<int64_t>(rng() % (uint64_t{1} << 46)) - (int64_t{1} << 45);
          spread = static_cast<int64_t>(rng() % (uint64_t{1} << 40));
          break;
        case kConstant:
          c = 777;
          break;
        case kZero:
          break;
        case kAlternating:
          c = (t % 2 == 0 ? 1000 : -1000) + s, spread = 5;
          break;
        case kRegimes:
          break;
      }
      p.c[i] = c, p.h[i] = c + spread, p.l[i] = c - spread;
    }
  }
  return p;
}

// The double nearest num/den (den > 0), by GMP and MPFR.
inline double ratio(const mpz_t num, const mpz_t den) {
  mpq_t q;
  mpq_init(q);
  mpq_set_num(q, num);
  mpq_set_den(q, den);
  mpq_canonicalize(q);
  mpfr_t r;
  mpfr_init2(r, 53);
  mpfr_set_q(r, q, MPFR_RNDN);
  const double d = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  mpq_clear(q);
  return d;
}

// The double nearest sqrt(num/den): the root at 2048 bits, then rounded (exact ties are dyadic).
inline double sqrt_ratio(const mpz_t num, const mpz_t den) {
  mpfr_t a, b;
  mpfr_init2(a, 2048);
  mpfr_init2(b, 2048);
  mpfr_set_z(a, num, MPFR_RNDN);
  mpfr_set_z(b, den, MPFR_RNDN);
  mpfr_div(a, a, b, MPFR_RNDN);
  mpfr_sqrt(a, a, MPFR_RNDN);
  const double d = mpfr_get_d(a, MPFR_RNDN);
  mpfr_clears(a, b, nullptr);
  return d;
}

// The double nearest (s + d sqrt q) / w for integers s, q >= 0, w > 0 and a double d, at 4096 bits: exact
// ties are dyadic and come out exact, an exact 0 is +0.
inline double band_edge_exact(const mpz_t s, double d, const mpz_t q, const mpz_t w) {
  mpfr_t a, b;
  mpfr_inits2(4096, a, b, nullptr);
  mpfr_set_z(a, q, MPFR_RNDN);
  mpfr_sqrt(a, a, MPFR_RNDN);
  mpfr_mul_d(a, a, d, MPFR_RNDN);
  mpfr_set_z(b, s, MPFR_RNDN);
  mpfr_add(a, a, b, MPFR_RNDN);
  mpfr_set_z(b, w, MPFR_RNDN);
  mpfr_div(a, a, b, MPFR_RNDN);
  const double r = mpfr_get_d(a, MPFR_RNDN);
  mpfr_clears(a, b, nullptr);
  return r == 0 ? 0.0 : r;
}

// The double nearest u / sqrt q for integers u and q > 0, at 4096 bits.
inline double ratio_over_root_exact(const mpz_t u, const mpz_t q) {
  mpfr_t a, b;
  mpfr_inits2(4096, a, b, nullptr);
  mpfr_set_z(a, q, MPFR_RNDN);
  mpfr_sqrt(a, a, MPFR_RNDN);
  mpfr_set_z(b, u, MPFR_RNDN);
  mpfr_div(a, b, a, MPFR_RNDN);
  const double r = mpfr_get_d(a, MPFR_RNDN);
  mpfr_clears(a, b, nullptr);
  return r;
}

__extension__ typedef __int128 wide_int;
__extension__ typedef unsigned __int128 wide_uint;

// An mpz holding an int64 or a product of int64 factors.
struct Z {
  mpz_t v;
  Z() { mpz_init(v); }
  explicit Z(int64_t x) {
    mpz_init(v);
    set(x);
  }
  Z(const Z&) = delete;
  ~Z() { mpz_clear(v); }
  void set(int64_t x) {
    mpz_set_si(v, static_cast<long>(x));
  }
  // The exact value of a signed 128-bit integer.
  void set128(wide_int x) {
    const wide_uint m = x < 0 ? 0 - static_cast<wide_uint>(x) : static_cast<wide_uint>(x);
    mpz_set_ui(v, static_cast<unsigned long>(static_cast<uint64_t>(m >> 64)));
    mpz_mul_2exp(v, v, 64);
    mpz_add_ui(v, v, static_cast<unsigned long>(static_cast<uint64_t>(m)));
    if (x < 0) mpz_neg(v, v);
  }
};

inline bool same_bits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Every NaN must have the one canonical pattern.
inline void expect_canonical(const std::vector<double>& v, const char* what) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != v[i]) {
      ASSERT_EQ(std::bit_cast<uint64_t>(v[i]), kNaNBits) << what << " index " << i;
    }
  }
}

// Expected equal bit for bit, NaN included (the canonical one).
inline void expect_bits(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    const double w = want[i] != want[i] ? std::bit_cast<double>(kNaNBits) : want[i];
    ASSERT_TRUE(same_bits(got[i], w)) << what << " index " << i << ": got " << got[i] << " want " << w;
  }
}

inline std::vector<double> nans(size_t n) {
  return std::vector<double>(n, std::bit_cast<double>(kNaNBits));
}

}  // namespace tn::ind::testing
