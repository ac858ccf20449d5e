// tnFixed against an exact rational oracle: the double's exact value times 10^d, rounded half away from zero.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "tn_core/format.h"

namespace {

std::string oracle(double x, int d) {
  mpq_t q, half;
  mpz_t scale, n, rem;
  mpq_inits(q, half, nullptr);
  mpz_inits(scale, n, rem, nullptr);
  mpq_set_d(q, std::fabs(x));  // exact
  mpz_ui_pow_ui(scale, 10, static_cast<unsigned long>(d));
  mpz_mul(mpq_numref(q), mpq_numref(q), scale);
  mpq_canonicalize(q);
  // n = floor(q), rem = q - n as numerator over the same denominator; round up when 2 * rem >= den.
  mpz_fdiv_qr(n, rem, mpq_numref(q), mpq_denref(q));
  mpz_mul_ui(rem, rem, 2);
  if (mpz_cmp(rem, mpq_denref(q)) >= 0) mpz_add_ui(n, n, 1);
  std::string digits(mpz_sizeinbase(n, 10) + 2, '\0');
  mpz_get_str(digits.data(), 10, n);
  digits.resize(std::strlen(digits.c_str()));
  if (static_cast<int>(digits.size()) <= d) digits.insert(0, static_cast<size_t>(d + 1) - digits.size(), '0');
  std::string out = std::signbit(x) && x != 0 ? "-" : "";
  out += digits.substr(0, digits.size() - static_cast<size_t>(d));
  if (d > 0) {
    out += '.';
    out += digits.substr(digits.size() - static_cast<size_t>(d));
  }
  mpq_clears(q, half, nullptr);
  mpz_clears(scale, n, rem, nullptr);
  return out;
}

#ifdef TN_SANITIZED
constexpr int kRandom = 20000;
#else
constexpr int kRandom = 200000;
#endif

TEST(FixedGmp, RandomDoublesOfEveryMagnitude) {
  std::mt19937_64 rng(20240307);
  std::uniform_int_distribution<int> decimals(0, 17);
  int checked = 0;
  while (checked < kRandom) {
    const std::uint64_t bits = rng();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    // Keep the digit strings short for the huge magnitudes; every exponent still comes up.
    const int d = std::fabs(x) > 1e30 ? decimals(rng) % 3 : decimals(rng);
    ASSERT_EQ(tn::tnFixed(x, d), oracle(x, d)) << std::hexfloat << x << " " << d;
    ++checked;
  }
}

TEST(FixedGmp, ConstructedTiesAndNearTies) {
  std::mt19937_64 rng(7);
  for (int d = 0; d <= 12; ++d) {
    for (int i = 0; i < 2000; ++i) {
      // n / 2^(d+1) with n odd is an exact tie at d decimals.
      const double n = static_cast<double>((rng() >> 20) | 1);
      const double tie = std::ldexp(n, -(d + 1));
      for (double x : {tie, -tie, std::nextafter(tie, 0.0), std::nextafter(tie, INFINITY)}) {
        ASSERT_EQ(tn::tnFixed(x, d), oracle(x, d)) << std::hexfloat << x << " " << d;
      }
    }
  }
  EXPECT_EQ(oracle(0.125, 2), "0.13");
  EXPECT_EQ(oracle(1.005, 2), "1.00");
  EXPECT_EQ(oracle(-0.001, 2), "-0.00");
}

}  // namespace
