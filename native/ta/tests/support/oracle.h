// Reference helpers for the technical-analysis tests: wide integers into GMP and MPFR, the exact value of a
// double-double, relative errors, and seeded generators of doubles and wide operands.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "dd.h"
#include "exact.h"

namespace tn::ta::testing {

inline uint64_t bits_of(double x) { return std::bit_cast<uint64_t>(x); }

// v into an initialised mpz.
inline void mpz_set_u128(mpz_t z, u128 v) {
  uint64_t w[2] = {static_cast<uint64_t>(v), static_cast<uint64_t>(v >> 64)};
  mpz_import(z, 2, -1, sizeof(uint64_t), 0, 0, w);
}
inline void mpz_set_i128(mpz_t z, i128 v) {
  mpz_set_u128(z, abs_u(v));
  if (v < 0) mpz_neg(z, z);
}
inline void mpz_set_i256(mpz_t z, const i256& v) {
  UInt<256> m = abs_u(v);
  mpz_import(z, 4, -1, sizeof(uint64_t), 0, 0, m.limb.data());
  if (v.is_negative()) mpz_neg(z, z);
}

// The double nearest num/den by GMP and MPFR (53 bits, ties to even).
template <class Int>
double reference_ratio(const Int& num, const Int& den) {
  mpq_t q;
  mpq_init(q);
  if constexpr (sizeof(Int) == sizeof(i128)) {
    mpz_set_i128(mpq_numref(q), num);
    mpz_set_i128(mpq_denref(q), den);
  } else {
    mpz_set_i256(mpq_numref(q), num);
    mpz_set_i256(mpq_denref(q), den);
  }
  mpq_canonicalize(q);
  mpfr_t r;
  mpfr_init2(r, 53);
  mpfr_set_q(r, q, MPFR_RNDN);
  double d = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  mpq_clear(q);
  return d;
}

// True when the positive double r is the correctly rounded sqrt(num/den), decided with exact rationals:
// num/den lies between the squares of r's two midpoints, and on a midpoint r has the even significand.
template <class Int>
bool is_rounded_sqrt(double r, const Int& num, const Int& den) {
  if (!(r > 0) || !std::isfinite(r)) return false;
  mpq_t x, lo, hi, t;
  mpq_inits(x, lo, hi, t, nullptr);
  if constexpr (sizeof(Int) == sizeof(i128)) {
    mpz_set_i128(mpq_numref(x), num);
    mpz_set_i128(mpq_denref(x), den);
  } else {
    mpz_set_i256(mpq_numref(x), num);
    mpz_set_i256(mpq_denref(x), den);
  }
  mpq_canonicalize(x);
  double down = std::nextafter(r, 0.0), up = std::nextafter(r, INFINITY);
  mpq_set_d(lo, r);
  mpq_set_d(t, down);
  mpq_add(lo, lo, t);
  mpq_div_2exp(lo, lo, 1);
  mpq_set_d(hi, r);
  mpq_set_d(t, up);
  mpq_add(hi, hi, t);
  mpq_div_2exp(hi, hi, 1);
  mpq_mul(lo, lo, lo);
  mpq_mul(hi, hi, hi);
  int cl = mpq_cmp(x, lo), ch = mpq_cmp(x, hi);
  bool even = (bits_of(r) & 1) == 0;
  bool ok = cl >= 0 && ch <= 0 && ((cl != 0 && ch != 0) || even);
  mpq_clears(x, lo, hi, t, nullptr);
  return ok;
}

// The exact value hi + lo of a pair at `bits` bits (exact for 300 bits and normal parts).
inline void mpfr_set_dd(mpfr_t r, DoubleDouble v) {
  mpfr_set_d(r, v.hi, MPFR_RNDN);
  mpfr_add_d(r, r, v.lo, MPFR_RNDN);
}

// |got - want| / |want| as a double (want != 0), both at the precision of want.
inline double relative_error(DoubleDouble got, const mpfr_t want) {
  mpfr_t g;
  mpfr_init2(g, mpfr_get_prec(want));
  mpfr_set_dd(g, got);
  mpfr_sub(g, g, want, MPFR_RNDN);
  mpfr_div(g, g, want, MPFR_RNDN);
  double e = std::fabs(mpfr_get_d(g, MPFR_RNDN));
  mpfr_clear(g);
  return e;
}

// A random normalised double-double with hi of magnitude in [2^emin, 2^emax).
inline DoubleDouble random_dd(std::mt19937_64& rng, int emin, int emax, bool allow_negative = true) {
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  std::uniform_int_distribution<int> ex(emin, emax - 1);
  double hi = std::ldexp(unit(rng), ex(rng));
  if (allow_negative && (rng() & 1)) hi = -hi;
  std::uniform_real_distribution<double> frac(-1.0, 1.0);
  double lo = hi * 0x1p-53 * frac(rng);
  return fast_two_sum(hi, lo);
}

// A random value with exactly `bits` significant bits (1 .. 127), random sign when asked.
inline i128 random_i128_bits(std::mt19937_64& rng, int bits, bool sign) {
  u128 v = (static_cast<u128>(rng()) << 64) | rng();
  if (bits < 128) v &= (u128{1} << bits) - 1;
  v |= u128{1} << (bits - 1);
  i128 r = static_cast<i128>(v);
  return sign && (rng() & 1) ? -r : r;
}

inline i256 random_i256_bits(std::mt19937_64& rng, int bits, bool sign) {
  i256 r;
  for (auto& l : r.bits.limb) l = rng();
  if (bits < 256) r.bits = shr(r.bits, 256 - bits);
  UInt<256> top;
  top.limb[0] = 1;
  r.bits = r.bits.is_zero() ? top : r.bits;
  UInt<256> one_at;
  one_at.limb[0] = 1;
  one_at = shl(one_at, bits - 1);
  for (int i = 0; i < 4; ++i) r.bits.limb[i] |= one_at.limb[i];
  return sign && (rng() & 1) ? -r : r;
}

}  // namespace tn::ta::testing
