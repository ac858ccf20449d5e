// Parameter parsing: defaults, kinds, ranges and their texts, the exact readings (also in a comma-decimal
// locale), a property sweep of the readings against GMP and MPFR, and the moving-average warm-ups.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "catalogue.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;

// Checks how a raw parameter array becomes a value plus an exact fraction, and how many warm-up
// bars each average needs. One table of cases goes through ta_parse_params, with messages read
// back from tn_last_error, and is run a second time under another locale. Random doubles then go
// straight to ta_exact_reading, where rational arithmetic judges the fraction. The last test
// compares ta_ma_lookback with formulas written out here and with a few literal numbers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The result of tn_ta_find indexes the table directly, so the name must be in the catalogue.
const TaFunctionDef* entry(const char* name) { return &ta_catalogue()->entries[tn_ta_find(name)]; }

struct ParseCase {
  const char* fn;
  std::vector<double> params;
  // Passed as given, whatever the size of params, so 13 and -1 can be tried with an empty vector.
  int32_t nparams;  // -100: params NULL with count 0
  int index;
  double value;
  // The fraction expected for that one parameter: 2.1 is 21/10, and a whole number has denominator
  // 1.
  int64_t mantissa, denominator;
  const char* error;  // NULL: accepted
};

void run_cases() {
  const double third = 1.0 / 3.0;
  // The edges come from int64: 1e-18 fits as 1/10^18, but 1.5e-18 would need 15/10^19. 2^-60 has
  // too many decimals and is read in base 2 instead. 3e37 is inside the range, yet its mantissa
  // does not fit. NaN selects the default, and matype 11 comes back as 0.
  const ParseCase cases[] = {
      {"SMA", {}, -100, 0, 30, 30, 1, nullptr},
      {"SMA", {kNaN}, 1, 0, 30, 30, 1, nullptr},
      {"SMA", {14}, 1, 0, 14, 14, 1, nullptr},
      {"SMA", {10, 2}, 2, 0, 0, 0, 0, "SMA: too many parameters"},
      {"SMA", {}, 13, 0, 0, 0, 0, "ta: bad parameter count"},
      {"SMA", {}, -1, 0, 0, 0, 0, "ta: bad parameter count"},
      {"SMA", {1}, 1, 0, 0, 0, 0, "SMA: timeperiod = 1 outside [2, 100000]"},
      {"SMA", {14.5}, 1, 0, 0, 0, 0, "SMA: timeperiod must be a whole number"},
      {"SMA", {kInf}, 1, 0, 0, 0, 0, "SMA: timeperiod = inf outside [2, 100000]"},
      {"SMA", {-kInf}, 1, 0, 0, 0, 0, "SMA: timeperiod = -inf outside [2, 100000]"},
      {"MA", {30, 11}, 2, 1, 0, 0, 1, nullptr},
      {"MA", {30, 16}, 2, 0, 0, 0, 0, "MA: matype = 16 outside [0, 15]"},
      {"MA", {30, 10}, 2, 1, 10, 10, 1, nullptr},
      {"BBANDS", {5, 2.1}, 2, 1, 2.1, 21, 10, nullptr},
      {"BBANDS", {5, -2}, 2, 1, -2, -2, 1, nullptr},
      {"T3", {5, 0.7}, 2, 1, 0.7, 7, 10, nullptr},
      {"T3", {}, -100, 1, 0.7, 7, 10, nullptr},
      {"BBANDS", {5, 1e-19}, 2, 0, 0, 0, 0, "BBANDS: nbdevup has no exact decimal reading"},
      {"BBANDS", {5, 1.5e-18}, 2, 0, 0, 0, 0, "BBANDS: nbdevup has no exact decimal reading"},
      {"BBANDS", {5, 0x1p-60}, 2, 1, 0x1p-60, 1, int64_t{1} << 60, nullptr},
      {"BBANDS", {5, 1e-18}, 2, 1, 1e-18, 1, 1000000000000000000, nullptr},
      {"BBANDS", {5, third}, 2, 1, third, 3333333333333333, 10000000000000000, nullptr},
      {"BBANDS", {5, 3e37}, 2, 0, 0, 0, 0, "BBANDS: nbdevup has no exact decimal reading"},
      {"BBANDS", {5, 3.1e37}, 2, 0, 0, 0, 0, "BBANDS: nbdevup = 3.1e+37 outside [-3e+37, 3e+37]"},
      {"ASI", {0}, 1, 0, 0, 0, 0, "ASI: limitmove = 0 outside [1e-12, 3e+37]"},
      {"SMA", {100000}, 1, 0, 100000, 100000, 1, nullptr},
      {"SMA", {100001}, 1, 0, 0, 0, 0, "SMA: timeperiod = 100001 outside [2, 100000]"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(std::string(c.fn) + " " + (c.error ? c.error : ""));
    TaParams p;
    // data() of an empty vector need not be null, so the NULL case is passed explicitly.
    const double* arr = c.nparams == -100 ? nullptr : c.params.data();
    int32_t n = c.nparams == -100 ? 0 : c.nparams;
    int32_t rc = ta_parse_params(entry(c.fn), arr, n, &p);
    if (c.error) {
      EXPECT_EQ(rc, -2);
      EXPECT_STREQ(tn_last_error(), c.error);
    } else {
      // A failure here leaves run_cases only, so the locale test still reaches its reset.
      ASSERT_EQ(rc, 0) << tn_last_error();
      EXPECT_EQ(p.value[c.index], c.value);
      EXPECT_EQ(p.mantissa[c.index], c.mantissa);
      EXPECT_EQ(p.denominator[c.index], c.denominator);
      // Slots past the function's own parameters must be 0/0, unlike a real zero, which reads 0/1.
      for (int i = entry(c.fn)->nparams; i < 12; ++i) {
        EXPECT_EQ(p.value[i], 0.0);
        EXPECT_EQ(p.mantissa[i], 0);
        EXPECT_EQ(p.denominator[i], 0);
      }
    }
  }
}

TEST(Parameters, TableOfReadingsAndMessages) { run_cases(); }

TEST(Parameters, SameInACommaDecimalLocale) {
  const char* found = nullptr;
  // Systems spell the same locale differently; setlocale returns null and changes nothing when a
  // name is unavailable.
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      found = name;
      break;
    }
  }
  if (found == nullptr) GTEST_SKIP() << "no comma-decimal locale installed";
  run_cases();
  // The locale belongs to the whole process and would otherwise carry over into later tests.
  std::setlocale(LC_ALL, "C");
}

TEST(Parameters, LookbackExport) {
  int32_t lb = -1;
  ASSERT_EQ(tn_ta_lookback(tn_ta_find("EXP"), nullptr, 0, &lb), 0);
  EXPECT_EQ(lb, 0);
  double one[1] = {1};
  EXPECT_EQ(tn_ta_lookback(tn_ta_find("EXP"), one, 1, &lb), -2);
  EXPECT_STREQ(tn_last_error(), "EXP: too many parameters");
}

// Every accepted reading has a denominator 1, 10^k or 2^k; decimal readings round back to the value,
// base-2 readings equal it exactly.
TEST(Parameters, ReadingsOfRandomDoubles) {
  std::mt19937_64 rng(71);
  mpq_t q;
  mpq_init(q);
  mpfr_t r;
  // 53 bits is the precision of a double, so for normal values the fraction is rounded just once,
  // in mpfr_set_q.
  mpfr_init2(r, 53);
  int accepted = 0;
#ifdef TN_SANITIZED
  const int count = 2000;
#else
  const int count = 100000;
#endif
  for (int i = 0; i < count; ++i) {
    double v;
    switch (i % 4) {
      case 0: v = std::bit_cast<double>(rng()); break;                                        // any bits
      case 1: v = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 1000.0; break;  // decimals
      // The shift leaves 53 bits, which a double holds exactly; scaling by 2^0 down to 2^-119
      // gives base-2 fractions.
      case 2: v = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 120)); break;
      default: v = std::uniform_real_distribution<double>(-5, 5)(rng); break;
    }
    if (!std::isfinite(v)) continue;
    int64_t m = 0, d = 0;
    if (!ta_exact_reading(v, &m, &d)) continue;
    ++accepted;
    ASSERT_GT(d, 0);
    bool pow10 = false, pow2 = (d & (d - 1)) == 0;
    int64_t t = 1;
    for (int k = 0; k <= 18; ++k) {
      pow10 = pow10 || t == d;
      // Stops at 10^18, since 10^19 would overflow int64.
      if (k < 18) t *= 10;
    }
    ASSERT_TRUE(pow10 || pow2) << v << " " << d;
    mpz_set_si(mpq_numref(q), m);
    mpz_set_si(mpq_denref(q), d);
    // GMP compares rationals correctly only in lowest terms with a positive denominator.
    mpq_canonicalize(q);
    if (!pow2 || d == 1) {  // decimal readings (whole numbers included) round back
      mpfr_set_q(r, q, MPFR_RNDN);
      ASSERT_EQ(mpfr_get_d(r, MPFR_RNDN), v) << m << "/" << d;
    } else {
      mpq_t w;
      mpq_init(w);
      // mpq_set_d converts without rounding, so the comparison is exact.
      mpq_set_d(w, v);
      ASSERT_EQ(mpq_cmp(q, w), 0) << v;
      mpq_clear(w);
    }
  }
  // Keeps the sweep from passing merely because most values were refused.
  EXPECT_GT(accepted, count / 2);
  mpfr_clear(r);
  mpq_clear(q);
}

TEST(Parameters, MovingAverageWarmUps) {
  const int32_t ns[] = {0, 1, 2, 3, 16, 100000};
  auto want = [](int t, int n) -> int32_t {
    // Periods 0 and 1 need no warm-up except in types 6, 7 and 14; for n = 1 these give 1, 32 and
    // floor(1.25) = 1.
    if (n <= 1) return t == 6 ? n : t == 7 ? 32 : t == 14 ? static_cast<int32_t>(std::floor(0.75 * n + 0.5)) : 0;
    int s = static_cast<int>(std::sqrt(static_cast<double>(n)));
    switch (t) {
      case 3: return 2 * n - 2;
      case 4: return 3 * n - 3;
      case 6: return n;
      case 7: return 32;
      case 8: return 6 * n - 6;
      // The root is truncated: n = 16 gives 16 + 4 - 2 = 18.
      case 9: return n + std::max(s, 1) - 2;
      case 10: return 0;
      case 12: return (n - 1) + (n - 1) / 2;
      case 14: return static_cast<int32_t>(std::floor(0.75 * n + 0.5));
      default: return n - 1;
    }
  };
  for (int t = 0; t < 16; ++t) {
    for (int32_t n : ns) EXPECT_EQ(ta_ma_lookback(t, n), want(t, n)) << t << " " << n;
  }
  EXPECT_EQ(ta_ma_lookback(9, 16), 18);
  EXPECT_EQ(ta_ma_lookback(14, 10), 8);
  EXPECT_EQ(ta_ma_lookback(7, 1), 32);
  EXPECT_EQ(ta_ma_lookback(0, 1), 0);
  // The root rounds down: 316^2 = 99856 and 317^2 = 100489, so 99999 gives 316.
  EXPECT_EQ(ta_isqrt(99999), 316);
  EXPECT_EQ(ta_isqrt(100489), 317);
}

}  // namespace
