// The exact core: ratios and roots correctly rounded for every operand (GMP and MPFR decide), the wide
// integer forms, and the logarithm of a ratio against MPFR.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "exact.h"
#include "oracle.h"

namespace {

using namespace tn::ta;
using tn::ta::testing::bits_of;
using tn::ta::testing::is_rounded_sqrt;
using tn::ta::testing::random_i128_bits;
using tn::ta::testing::random_i256_bits;
using tn::ta::testing::reference_ratio;

// NaN compares unequal to itself, so the tests compare bits and thereby pin the sign and payload
// as well.
constexpr uint64_t kNaNBits = 0x7ff8000000000000ULL;
// Shifting this constant happens in 128 bits; a plain 1 << 100 would overflow int.
constexpr i128 kOne = 1;

#ifdef TN_SANITIZED
// A divisor for the case counts and a switch to coarser steps, so the larger value means fewer
// cases.
constexpr int kScale = 10;
#else
constexpr int kScale = 1;
#endif

TEST(ExactRatio, EdgeCases) {
  // Small integers are exact doubles and IEEE division rounds correctly, so the plain quotient is
  // a valid expected value.
  EXPECT_EQ(bits_of(exact_ratio_to_double(1, 3)), bits_of(1.0 / 3.0));
  EXPECT_EQ(bits_of(exact_ratio_to_double(-1, -3)), bits_of(1.0 / 3.0));
  EXPECT_EQ(bits_of(exact_ratio_to_double(1, -3)), bits_of(-1.0 / 3.0));
  // A zero numerator gives positive zero whatever the sign of the denominator.
  EXPECT_EQ(bits_of(exact_ratio_to_double(0, -5)), bits_of(0.0));
  EXPECT_EQ(bits_of(exact_ratio_to_double(7, 0)), kNaNBits);
  // A tie goes to the even significand.
  EXPECT_EQ(exact_ratio_to_double((kOne << 53) + 1, 1), 0x1p53);
  // 2^53 + 3 lies halfway between 2^53 + 2 and 2^53 + 4. Their significands are 2^52 + 1 and 2^52
  // + 2, so the even one is above, whereas the tie on the line before goes down.
  EXPECT_EQ(exact_ratio_to_double((kOne << 53) + 3, 1), 0x1p53 + 4);
  i128 n = (kOne << 100) + 1, d = (kOne << 47) + 1;
  EXPECT_EQ(bits_of(exact_ratio_to_double(n, d)), bits_of(reference_ratio(n, d)));
  // The magnitude 2^127 does not fit in i128, so negating this operand as a signed value would
  // overflow. The three checks put it on top, below, and in both places.
  i128 most_negative = static_cast<i128>(static_cast<u128>(1) << 127);
  EXPECT_EQ(exact_ratio_to_double(most_negative, 1), -0x1p127);
  EXPECT_EQ(exact_ratio_to_double(1, most_negative), -0x1p-127);
  EXPECT_EQ(exact_ratio_to_double(most_negative, most_negative), 1.0);
}

TEST(ExactRatio, RandomOperandsOfEveryLength) {
  std::mt19937_64 rng(11);
  int mismatches = 0;
  for (int nb = 1; nb <= 127; ++nb) {
    for (int db = 1; db <= 127; db += (kScale == 1 ? 1 : 7)) {
      for (int rep = 0; rep < 3; ++rep) {
        i128 n = random_i128_bits(rng, nb, true), d = random_i128_bits(rng, db, true);
        if (bits_of(exact_ratio_to_double(n, d)) != bits_of(reference_ratio(n, d))) ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// num/den = m * 2^j exactly, m an odd 54-bit number: a midpoint between two doubles; numerators one away.
TEST(ExactRatio, CraftedMidpoints) {
  std::mt19937_64 rng(12);
  int mismatches = 0, cases = 0;
  // Together with the 54 bits of m, 73 bits of denominator fill the 127 value bits of i128.
  for (int db = 1; db <= 73; ++db) {
    for (int rep = 0; rep < 20 / kScale + 1; ++rep) {
      // A double holds 53 bits, so the last bit of an odd 54-bit number is worth half an ulp and
      // the value sits exactly between two doubles.
      i128 m = random_i128_bits(rng, 54, false) | 1;
      i128 d = random_i128_bits(rng, db, false);
      int room = 127 - 54 - db;
      for (int j : {0, room / 2, room}) {
        if (j < 0) continue;
        i128 n = (m * d) << j;
        // With delta 0 the tie goes to even; one unit either way must tip the result to that side.
        // For a 127-bit numerator the shift is around 2^-127 of the value, which cannot be seen in
        // double arithmetic.
        for (i128 delta : {i128{0}, i128{1}, i128{-1}}) {
          for (int s : {1, -1}) {
            i128 nn = s * (n + delta);
            ++cases;
            if (bits_of(exact_ratio_to_double(nn, d)) != bits_of(reference_ratio(nn, d))) ++mismatches;
          }
        }
        // The midpoint below 1: m over d * 2^k.
        int k = std::min(127 - db, 60);
        i128 dd = d << k;
        for (i128 delta : {i128{0}, i128{1}, i128{-1}}) {
          i128 nn = m * d + delta;
          ++cases;
          if (bits_of(exact_ratio_to_double(nn, dd)) != bits_of(reference_ratio(nn, dd))) ++mismatches;
        }
      }
    }
  }
  // Guards against a change to the loops that leaves almost nothing tested; the reduced sanitized
  // run still makes 5913 cases.
  EXPECT_GT(cases, 1000);
  EXPECT_EQ(mismatches, 0);
}

// Around a power of two the lower neighbour is half an ulp away: the midpoint below is a quarter ulp.
TEST(ExactRatio, PowerOfTwoNeighbours) {
  int mismatches = 0;
  for (int p = 55; p <= 120; ++p) {
    i128 base = kOne << p;
    for (int k = 1; k <= 4; ++k) {
      // Doubles just below base are 2^(p-53) apart, or four of these steps. So k = 2 lands on the
      // midpoint below and k = 4 on the next double down, while above base, where the spacing
      // doubles, base + 4 * quarter is the midpoint. At p = 55 the step is 1, the smallest an
      // integer allows.
      i128 quarter = kOne << (p - 55);  // a quarter ulp below base is 2^(p-55)
      for (i128 n : {base - k * quarter, base - k * quarter + 1, base - k * quarter - 1, base + k * quarter,
                     base + 2 * k * quarter + 1}) {
        for (i128 d : {i128{1}, i128{3}, (kOne << 20) + 7}) {
          i128 nn = n * (d == 1 ? 1 : 1);
          if (bits_of(exact_ratio_to_double(nn, d)) != bits_of(reference_ratio(nn, d))) ++mismatches;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ExactRatio, WideFormAgreesWithGmp) {
  std::mt19937_64 rng(13);
  int mismatches = 0;
  for (int nb = 1; nb <= 255; nb += 2) {
    for (int db = 1; db <= 255; db += (kScale == 1 ? 3 : 17)) {
      i256 n = random_i256_bits(rng, nb, true), d = random_i256_bits(rng, db, true);
      if (bits_of(exact_ratio_to_double(n, d)) != bits_of(reference_ratio(n, d))) ++mismatches;
    }
  }
  // Crafted midpoints with denominators up to 200 bits.
  for (int db = 1; db <= 200; db += 3) {
    i256 m(random_i128_bits(rng, 54, false) | 1);
    i256 d = random_i256_bits(rng, db, false);
    i256 n = m * d;
    for (int delta : {0, 1, -1}) {
      i256 nn = n + i256(delta);
      if (bits_of(exact_ratio_to_double(nn, d)) != bits_of(reference_ratio(nn, d))) ++mismatches;
      i256 neg = -nn;
      if (bits_of(exact_ratio_to_double(neg, d)) != bits_of(reference_ratio(neg, d))) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(bits_of(exact_ratio_to_double(i256(5), i256(0))), kNaNBits);
  EXPECT_EQ(bits_of(exact_ratio_to_double(i256(0), i256(-5))), bits_of(0.0));
}

TEST(ExactSqrt, EdgeCases) {
  EXPECT_EQ(exact_sqrt_ratio(4, 1), 2.0);
  EXPECT_EQ(exact_sqrt_ratio(2, 1), 1.4142135623730951);
  EXPECT_EQ(bits_of(exact_sqrt_ratio(-1, 1)), kNaNBits);
  // Both a zero and a negative denominator give NaN, even where the numerator is valid; a negative
  // ratio does the same.
  EXPECT_EQ(bits_of(exact_sqrt_ratio(1, 0)), kNaNBits);
  EXPECT_EQ(bits_of(exact_sqrt_ratio(1, -4)), kNaNBits);
  EXPECT_EQ(bits_of(exact_sqrt_ratio(0, 5)), bits_of(0.0));
  EXPECT_EQ(exact_sqrt_ratio(1, 4), 0.5);
  EXPECT_EQ(bits_of(exact_sqrt_ratio(i256(-1), i256(1))), kNaNBits);
}

TEST(ExactSqrt, RandomOperandsOfEveryLength) {
  std::mt19937_64 rng(21);
  int wrong = 0;
  for (int nb = 1; nb <= 127; ++nb) {
    for (int db = 1; db <= 127; db += (kScale == 1 ? 2 : 9)) {
      i128 n = random_i128_bits(rng, nb, false), d = random_i128_bits(rng, db, false);
      if (!is_rounded_sqrt(exact_sqrt_ratio(n, d), n, d)) ++wrong;
    }
  }
  // The fast path's range, many small operands.
  for (int i = 0; i < 20000 / kScale; ++i) {
    // Shifts of 11 to 63 leave 53 bits down to 1, and adding 1 excludes zero. The operands are at
    // most 2^53, so they convert to double exactly.
    i128 n = static_cast<i128>(rng() >> (11 + rng() % 53)) + 1, d = static_cast<i128>(rng() >> (11 + rng() % 53)) + 1;
    if (!is_rounded_sqrt(exact_sqrt_ratio(n, d), n, d)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

// num = m^2 * den * 4^j: sqrt(num/den) = m * 2^j, a midpoint for an odd 54-bit m; neighbours one away.
TEST(ExactSqrt, CraftedMidpoints) {
  std::mt19937_64 rng(22);
  int wrong = 0;
  for (int rep = 0; rep < 300 / kScale; ++rep) {
    i256 m(random_i128_bits(rng, 54, false) | 1);
    // m^2 takes up to 108 bits and d up to 120, so n has at most 228 bits and fits in i256.
    int db = 1 + static_cast<int>(rng() % 120);
    i256 d = random_i256_bits(rng, db, false);
    i256 n = m * m * d;
    // With delta 0 the root is exactly m, a tie. A change of one unit moves the root by only about
    // half its relative size, so the decision has to come from exact integers.
    for (int delta : {0, 1, -1}) {
      i256 nn = n + i256(delta);
      if (!is_rounded_sqrt(exact_sqrt_ratio(nn, d), nn, d)) ++wrong;
    }
    // The 128-bit form where it fits: m^2 (108 bits) times a small den.
    i128 m1 = random_i128_bits(rng, 54, false) | 1;
    // 108 bits plus at most 18 gives 126, inside the range of i128 even after adding one.
    i128 d1 = random_i128_bits(rng, 1 + static_cast<int>(rng() % 18), false);
    i128 n1 = m1 * m1 * d1;
    for (i128 delta : {i128{0}, i128{1}, i128{-1}}) {
      if (!is_rounded_sqrt(exact_sqrt_ratio(n1 + delta, d1), n1 + delta, d1)) ++wrong;
      // Below one: the same midpoint over 4^k more.
      i128 dk = d1 << 2;
      if (!is_rounded_sqrt(exact_sqrt_ratio(n1 + delta, dk), n1 + delta, dk)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(ExactSqrt, WideFormOfEveryLength) {
  std::mt19937_64 rng(23);
  int wrong = 0;
  for (int nb = 1; nb <= 255; nb += 2) {
    for (int db = 1; db <= 255; db += (kScale == 1 ? 5 : 25)) {
      i256 n = random_i256_bits(rng, nb, false), d = random_i256_bits(rng, db, false);
      if (!is_rounded_sqrt(exact_sqrt_ratio(n, d), n, d)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(WideIntegers, ArithmeticAndConversions) {
  // The cast widens the first factor before multiplying; the product, about 1.2e26, is too large
  // for 64 bits.
  i256 a(static_cast<i128>(-123456789012345678) * 1000000007);
  i256 b(static_cast<i128>(987654321987654321) * 999999937);
  // The result has 54 digits, beyond what 128 bits can hold, so both the wide product and its
  // decimal conversion are exercised.
  EXPECT_EQ(to_string(a * b), "-121932624418533758756287697957324566430422644932784642");
  EXPECT_EQ(to_string(a + b - a), to_string(b));
  EXPECT_EQ(to_string(i128{-42}), "-42");
  EXPECT_EQ(to_string(static_cast<u128>(0)), "0");
  EXPECT_TRUE(compare(a, b) < 0);
  EXPECT_EQ(bit_width(static_cast<u128>(1) << 100), 101);
  // Split conversions are the double-doubles nearest the values.
  i128 v = (kOne << 120) + (kOne << 60) + (kOne << 10);
  DoubleDouble x = dd_from_int128(v);
  EXPECT_EQ(x.hi, 0x1p120);
  EXPECT_EQ(x.lo, 0x1p60 + 0x1p10);
  EXPECT_EQ(dd_from_int128(-v).hi, -0x1p120);
  i256 w = i256(v) * i256(kOne << 100);
  DoubleDouble y = dd_from_int256(w);
  EXPECT_EQ(y.hi, 0x1p220);
  EXPECT_EQ(y.lo, 0x1p160 + 0x1p110);
  for (u128 s : {u128{0}, u128{1}, u128{15}, u128{16}, (u128{1} << 126) - 1, ~u128{0}}) {
    uint64_t g = isqrt_u128(s);
    EXPECT_LE(static_cast<u128>(g) * g, s);
    // For the largest input the root is 2^64 - 1, and the square of the next integer, 2^128, does
    // not fit in u128, so the upper check is left out.
    if (g != ~uint64_t{0}) {
      EXPECT_GT((static_cast<u128>(g) + 1) * (g + 1), s);
    }
  }
}

// The reference is zero when a equals b, so callers must pass different values. Both operands must
// be positive.
double log_ratio_error(int64_t a, int64_t b) {
  mpfr_t want, t;
  mpfr_inits2(300, want, t, nullptr);
  mpfr_set_si(want, a, MPFR_RNDN);
  mpfr_set_si(t, b, MPFR_RNDN);
  mpfr_div(want, want, t, MPFR_RNDN);
  mpfr_log(want, want, MPFR_RNDN);
  double e = tn::ta::testing::relative_error(exact_log_ratio(a, b), want);
  mpfr_clears(want, t, nullptr);
  return e;
}

TEST(ExactLogRatio, AgreesWithMpfr) {
  std::mt19937_64 rng(31);
  double worst = 0;
  for (int i = 0; i < 20000 / kScale; ++i) {
    int64_t a = static_cast<int64_t>(rng() >> (1 + rng() % 62)) + 1;
    int64_t b = static_cast<int64_t>(rng() >> (1 + rng() % 62)) + 1;
    if (a == b) continue;
    worst = std::max(worst, log_ratio_error(a, b));
    // Ratios below 4: the near-one series.
    int64_t c = a + static_cast<int64_t>(rng() % 1000) + 1;
    if (c > 0 && c != a) worst = std::max(worst, log_ratio_error(a, c));
  }
  // The bound is relative, which is demanding near one: for a = 2^40 and b = a + 1 the logarithm
  // is about -2^-40, so the absolute error must stay below 2^-140.
  EXPECT_LT(worst, 0x1p-100);
  EXPECT_LT(log_ratio_error(1000000, 1), 0x1p-100);
  EXPECT_LT(log_ratio_error(1, 1000000), 0x1p-100);
  EXPECT_LT(log_ratio_error((int64_t{1} << 62) - 1, 1), 0x1p-100);
  EXPECT_LT(log_ratio_error(1, (int64_t{1} << 62) - 1), 0x1p-100);
  EXPECT_LT(log_ratio_error(std::numeric_limits<int64_t>::max(), 3), 0x1p-100);
}

TEST(ExactLogRatio, EdgeCases) {
  DoubleDouble z = exact_log_ratio(77, 77);
  EXPECT_EQ(bits_of(z.hi), 0u);
  EXPECT_EQ(bits_of(z.lo), 0u);
  DoubleDouble bad = exact_log_ratio(0, 5);
  // The mask tests the exponent bits and the quiet bit, leaving the sign and the rest of the
  // payload free.
  EXPECT_EQ(bits_of(bad.hi) & 0x7ff8000000000000ULL, 0x7ff8000000000000ULL);
  EXPECT_EQ(bad.lo, 0.0);
  EXPECT_TRUE(std::isnan(exact_log_ratio(5, -1).hi));
  // Within a factor of 4 the two orders are exact negatives.
  std::mt19937_64 rng(32);
  for (int i = 0; i < 2000; ++i) {
    int64_t a = static_cast<int64_t>(rng() >> 20) + 1;
    // The offset is below 2a, so b stays under 3a and the ratio is inside the factor of 4. With a
    // at most 2^44, neither 2 * a nor the sum can overflow.
    int64_t b = a + static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * a));
    DoubleDouble p = exact_log_ratio(a, b), q = exact_log_ratio(b, a);
    ASSERT_EQ(bits_of(p.hi), bits_of(-q.hi)) << a << " " << b;
    ASSERT_EQ(bits_of(p.lo), bits_of(-q.lo)) << a << " " << b;
  }
}

}  // namespace
