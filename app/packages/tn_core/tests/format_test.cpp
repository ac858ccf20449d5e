// Fixed and exponent notation against an exact GMP reference, and the formatter tables.
#include "tn_core/format.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace tn {
namespace {

// x = N / 10^scale exactly, N ≥ 0.
void exactScaled(double x, mpz_t N, long& scale) {
  // frexp gives a fraction in [0.5, 1), so scaling it by 2^53 yields a whole number m without
  // loss, and |x| = m · 2^e. For 0.125 that is m = 2^52 and e = -55. The sign is dropped; callers
  // put it back.
  int ex = 0;
  const double fr = std::frexp(std::fabs(x), &ex);
  const auto m = static_cast<unsigned long>(std::ldexp(fr, 53));
  long e = ex - 53;
  mpz_set_ui(N, m);
  if (e >= 0) {
    mpz_mul_2exp(N, N, static_cast<unsigned long>(e));
    scale = 0;
  } else {
    mpz_t five;
    mpz_init(five);
    // 2^-k equals 5^k / 10^k, so multiplying by 5^k turns the binary fraction into a decimal one
    // with nothing rounded. 0.125 becomes 2^52 · 5^55 over 10^55.
    mpz_ui_pow_ui(five, 5, static_cast<unsigned long>(-e));
    mpz_mul(N, N, five);
    mpz_clear(five);
    scale = -e;
  }
}

std::string digitsOf(const mpz_t v) {
  // mpz_sizeinbase may be one too large, and GMP asks for two more bytes for a sign and the
  // closing zero. The resize then cuts the text to its real length.
  std::string s(mpz_sizeinbase(v, 10) + 2, '\0');
  mpz_get_str(s.data(), 10, v);
  s.resize(std::strlen(s.c_str()));
  return s;
}

// |q| / 10^shift rounded half away from zero, in place.
void roundShift(mpz_t q, long shift) {
  // With no digits to drop, the number is only multiplied by a power of ten. This also keeps a
  // negative exponent out of the unsigned argument further down.
  if (shift <= 0) {
    mpz_t p;
    mpz_init(p);
    mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(-shift));
    mpz_mul(q, q, p);
    mpz_clear(p);
    return;
  }
  mpz_t p, r;
  mpz_inits(p, r, nullptr);
  mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(shift));
  mpz_fdiv_qr(q, r, q, p);
  // Comparing twice the remainder with the divisor finds the half exactly, and >= sends a tie up.
  // 125 with shift 1 gives q = 12, r = 5, and 10 >= 10 makes it 13.
  mpz_mul_2exp(r, r, 1);
  if (mpz_cmp(r, p) >= 0) mpz_add_ui(q, q, 1);
  mpz_clears(p, r, nullptr);
}

std::string referenceFixed(double x, int d) {
  mpz_t N;
  mpz_init(N);
  long scale = 0;
  exactScaled(x, N, scale);
  // The wanted digits are |x| · 10^d = N / 10^(scale - d), rounded once from the exact value.
  roundShift(N, scale - d);
  std::string digits = digitsOf(N);
  mpz_clear(N);
  // Pads so that at least one digit stands before the point: 0.125 with d = 2 gives "13", then
  // "013", then "0.13".
  if (static_cast<int>(digits.size()) <= d) digits.insert(0, static_cast<size_t>(d) + 1 - digits.size(), '0');
  // Negative zero loses its sign, but a negative number that rounds to zero keeps it: -0.001 gives
  // "-0.00".
  std::string out = (std::signbit(x) && x != 0) ? "-" : "";
  out += digits.substr(0, digits.size() - static_cast<size_t>(d));
  if (d > 0) {
    out += '.';
    out += digits.substr(digits.size() - static_cast<size_t>(d));
  }
  return out;
}

// x must not be zero, since the exponent is worked out from the place of the first nonzero digit.
std::string referenceExp(double x, int f) {
  mpz_t N;
  mpz_init(N);
  long scale = 0;
  exactScaled(x, N, scale);
  const long ndig = static_cast<long>(digitsOf(N).size());
  // N has ndig digits and is divided by 10^scale, so its first digit stands at 10^(ndig - 1 -
  // scale).
  long E = ndig - 1 - scale;
  roundShift(N, ndig - (f + 1));
  std::string digits = digitsOf(N);
  // Rounding can carry into a new digit: 9.96 with f = 1 becomes 100, one digit too many. Dropping
  // the last zero and raising E gives "1.0e+1".
  if (static_cast<int>(digits.size()) > f + 1) {
    digits.pop_back();
    ++E;
  }
  mpz_clear(N);
  std::string out = x < 0 ? "-" : "";
  out += digits.substr(0, 1);
  if (f > 0) {
    out += '.';
    out += digits.substr(1);
  }
  out += E < 0 ? "e-" : "e+";
  out += std::to_string(E < 0 ? -E : E);
  return out;
}

// Random bits, not random values, so that every exponent is about equally likely, subnormals and
// both signs included. Infinities and NaN are drawn again.
double randomFinite(std::mt19937_64& g) {
  for (;;) {
    const double x = std::bit_cast<double>(g());
    if (std::isfinite(x)) return x;
  }
}

#ifdef TN_SANITIZED
constexpr int kRandomDoubles = 10'000;
#else
constexpr int kRandomDoubles = 100'000;
#endif

TEST(TnFixed, MatchesExactReferenceOverAllExponents) {
  std::mt19937_64 g(20261201);
  for (int i = 0; i < kRandomDoubles; ++i) {
    double x = randomFinite(g);
    // Half of the cases at magnitudes where decimals matter.
    if (i % 2) {
      int ex = 0;
      // Keeps the random mantissa and sign but draws a new exponent from -40 to 39. Over the full
      // range most values are either huge or round to zero, and would hardly test the decimals.
      x = std::ldexp(std::frexp(x, &ex), static_cast<int>(g() % 80) - 40);
    }
    for (int d = 0; d <= 8; ++d) ASSERT_EQ(tnFixed(x, d), referenceFixed(x, d)) << x << " d=" << d;
  }
}

TEST(TnFixed, TiesGoAwayFromZero) {
  // Exact binary halves, where the nearest-even rule of printf would round the other way.
  std::mt19937_64 g(7);
  for (int i = 0; i < 2000; ++i) {
    const int d = static_cast<int>(g() % 6);
    // An odd number over 2^(d+1) always lies exactly halfway between two results of d decimals.
    // With d = 1, 1/4 is 2.5 tenths and must give 0.3, where half-even would give 0.2.
    const double x = std::ldexp(static_cast<double>(2 * (g() % 100000) + 1), -(d + 1));
    ASSERT_EQ(tnFixed(x, d), referenceFixed(x, d)) << x;
    ASSERT_EQ(tnFixed(-x, d), referenceFixed(-x, d)) << -x;
  }
}

TEST(TnFixed, Table) {
  // What counts is the double, not the decimal in the source: 1.005 and 9.995 are stored slightly
  // below the tie and round down, while 0.125 is exact and rounds up.
  struct Case {
    double x;
    int d;
    const char* want;
  } cases[] = {
      {0.125, 2, "0.13"},   {2.5, 0, "3"},
      {-2.5, 0, "-3"},      {1.005, 2, "1.00"},
      {100.5, 0, "101"},    {-0.001, 2, "-0.00"},
      {-0.0, 2, "0.00"},    {1e22, 0, "10000000000000000000000"},
      {9.995, 2, "9.99"},   {0.5, 0, "1"},
      {-0.5, 0, "-1"},      {999.5, 0, "1000"},
      {0.0625, 3, "0.063"}, {1234.5678, 2, "1234.57"},
  };
  for (const auto& c : cases) EXPECT_EQ(tnFixed(c.x, c.d), c.want) << c.x << " d=" << c.d;
}

TEST(TnExp, MatchesExactReference) {
  std::mt19937_64 g(11);
  for (int i = 0; i < kRandomDoubles / 5; ++i) {
    const double x = randomFinite(g);
    for (int f = 0; f <= 8; ++f) ASSERT_EQ(tnExp(x, f), referenceExp(x, f)) << x << " f=" << f;
  }
  struct Case {
    double x;
    int f;
    const char* want;
  } cases[] = {{1.2e-5, 1, "1.2e-5"}, {3.4e7, 2, "3.40e+7"}, {9.96, 1, "1.0e+1"}, {-0.000351, 0, "-4e-4"},
               {0.00015, 0, "1e-4"},  {0.25, 0, "3e-1"},     {1.0, 0, "1e+0"}};
  for (const auto& c : cases) EXPECT_EQ(tnExp(c.x, c.f), c.want) << c.x;
}

TEST(Formatters, NumbersAndTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(tnInt(1234567.5), "1,234,568");
  // Numeric texts are formatted like numbers. Other texts come back unchanged, whereas NaN,
  // infinity and a missing value give an empty text.
  EXPECT_EQ(tnInt("-1234"), "-1,234");
  EXPECT_EQ(tnInt(nan), "");
  EXPECT_EQ(tnInt(inf), "");
  EXPECT_EQ(tnInt("abc"), "abc");
  EXPECT_EQ(tnInt(std::nullopt), "");
  EXPECT_EQ(tnInt(999), "999");
  EXPECT_EQ(tnInt(Json(12000)), "12,000");
  EXPECT_EQ(tnInt(Json()), "");

  // Very small and very large numbers switch to exponent form with one decimal fewer than asked,
  // but not below none: 3 gives 1.00e-5, and 0 gives 1e-5. Zero itself stays in fixed form.
  EXPECT_EQ(tnNum(1e-5, 3), "1.00e-5");
  EXPECT_EQ(tnNum(12345678, 2), "1.2e+7");
  EXPECT_EQ(tnNum("abc", 2), "abc");
  EXPECT_EQ(tnNum("", 2), "");
  EXPECT_EQ(tnNum(" 2.5 ", 2), "2.50");
  EXPECT_EQ(tnNum(0, 2), "0.00");
  EXPECT_EQ(tnNum(nan, 2), "");
  EXPECT_EQ(tnNum(1e-5, 0), "1e-5");
  // The threshold is tested before rounding.
  EXPECT_EQ(tnNum(9999999.996, 2), "10000000.00");
  EXPECT_EQ(fmtNum(std::nullopt, 2), "");
  EXPECT_EQ(fmtNum(0.5, 3), "0.500");

  EXPECT_EQ(tnPct(0.1234), "12.34%");
  EXPECT_EQ(tnPct("0.5", 1), "50.0%");
  // Unlike tnInt and tnNum, tnPct drops a text that is no number instead of returning it.
  EXPECT_EQ(tnPct("x"), "");
  EXPECT_EQ(tnPct(inf), "");
  EXPECT_EQ(fmtPct(0.01), "1.00%");

  EXPECT_EQ(fmtInt(int64_t{-1234567}), "-1,234,567");
  EXPECT_EQ(fmtInt(int64_t{0}), "0");
  EXPECT_EQ(fmtInt(2.5), "3");
}

TEST(Formatters, Compact) {
  // The unit is chosen before rounding, so 999.5 gives "1000" and 999999 gives "1000k" instead of
  // moving up to the next unit.
  struct Case {
    double x;
    const char* compact;
  } cases[] = {{999.5, "1000"},   {1500, "1.5k"},  {12345, "12k"},  {2500000, "2.5M"},
               {12.345, "12.3"},  {7, "7"},        {7.25, "7.25"},  {-0.5, "-0.50"},
               {999999, "1000k"}, {3.2e10, "32B"}, {-1500, "-1.5k"}};
  for (const auto& c : cases) EXPECT_EQ(tnCompact(c.x), c.compact) << c.x;
  EXPECT_EQ(tnCompact(std::numeric_limits<double>::quiet_NaN()), "—");
  EXPECT_EQ(tnCompact(-std::numeric_limits<double>::infinity()), "—");

  // Below 10,000 the digits are written out with separators. Above, three significant digits are
  // kept and a trailing zero decimal is dropped: 12345 gives 12.3k, 12000 gives 12k.
  struct IntCase {
    double x;
    const char* want;
  } ints[] = {{12000, "12k"},   {12345, "12.3k"},     {150000, "150k"}, {1500000, "1.5M"},
              {100000, "100k"}, {999999, "1000k"},    {9999, "9,999"},  {-12345, "-12.3k"},
              {2.5e9, "2.5B"},  {1234567890, "1.23B"}};
  for (const auto& c : ints) EXPECT_EQ(tnCompactInt(c.x), c.want) << c.x;
  // NaN is an empty text here but a dash in tnCompact.
  EXPECT_EQ(tnCompactInt(std::numeric_limits<double>::quiet_NaN()), "");
}

TEST(Formatters, BytesAndDurations) {
  EXPECT_EQ(tnBytes(0), "");
  EXPECT_EQ(tnBytes(-5), "");
  EXPECT_EQ(tnBytes(1023), "1023 B");
  EXPECT_EQ(tnBytes(1536), "1.5 KB");
  // TB is the largest unit, so 2^50 bytes stay at 1024.0 TB.
  EXPECT_EQ(tnBytes(std::ldexp(1.0, 50)), "1024.0 TB");
  EXPECT_EQ(tnBytes("2048"), "2.0 KB");
  EXPECT_EQ(tnBytes("lots"), "");
  EXPECT_EQ(tnBytes(std::numeric_limits<double>::infinity()), "");

  // Minutes are split after rounding to whole seconds: 119.6 becomes 120 and then "2 min 0 s",
  // never "1 min 60 s".
  struct Case {
    double s;
    const char* want;
  } cases[] = {{0, "0 ms"},          {0.0004, "0 ms"},  {0.9995, "1000 ms"}, {1.5, "1.5 s"}, {20, "20.0 s"},
               {119.6, "2 min 0 s"}, {61, "1 min 1 s"}, {7200, "2.0 h"},     {-3, "-3.0 s"}};
  for (const auto& c : cases) EXPECT_EQ(tnDur(c.s), c.want) << c.s;
  EXPECT_EQ(tnDur("1.5"), "1.5 s");
  EXPECT_EQ(tnDur("soon"), "");
  EXPECT_EQ(tnDur(std::nullopt), "");
  EXPECT_EQ(tnDur(std::numeric_limits<double>::quiet_NaN()), "");
}

TEST(Formatters, Percentile) {
  EXPECT_FALSE(tnPercentile({}, 0.5));
  EXPECT_FALSE(tnPercentile({std::nan("")}, 0.5));
  EXPECT_DOUBLE_EQ(*tnPercentile({3, 1, 2, 4}, 0.5), 2.5);
  EXPECT_DOUBLE_EQ(*tnPercentile({3, std::nan(""), 1, 2, std::nan(""), 4}, 0.5), 2.5);
  EXPECT_DOUBLE_EQ(*tnPercentile({5}, 0.9), 5);
  EXPECT_DOUBLE_EQ(*tnPercentile({1, 2, 3}, 2.0), 3);
  EXPECT_DOUBLE_EQ(*tnPercentile({1, 2, 3}, -1.0), 1);
  // NaNs are left out, the rest is sorted, and p is held to 0..1. The place is p · (n - 1) with
  // linear interpolation: 0.9 · 4 = 3.6 gives 40 + 0.6 · 10 = 46.
  EXPECT_DOUBLE_EQ(*tnPercentile({10, 20, 30, 40, 50}, 0.9), 46);
}

class LocalTime : public ::testing::Test {
 protected:
  void use(const char* tz) {
    setenv("TZ", tz, 1);
    // The C library reads TZ again here; without the call a changed variable might not take
    // effect.
    tzset();
  }
  // The zone belongs to the whole process, so it is set to UTC after each test to keep later tests
  // from running in New York time.
  void TearDown() override { use("UTC0"); }
};

TEST_F(LocalTime, WhenDayAndShortWhen) {
  use("UTC0");
  const Time now = *parseIso("2026-03-07T18:00:00Z");
  EXPECT_EQ(tnWhen("2026-03-07T14:05:00Z"), "Mar 7, 2026, 14:05");
  EXPECT_EQ(tnWhen(1772892300000.0), "Mar 7, 2026, 14:05");
  EXPECT_EQ(tnWhen("2026-02-30"), "2026-02-30");
  EXPECT_EQ(tnWhen("not a time"), "not a time");
  EXPECT_EQ(tnWhen(std::nullopt), "");
  EXPECT_EQ(tnWhen(Json(true)), "true");
  EXPECT_EQ(tnDay("2026-03-07T14:05:00Z"), "Mar 7, 2026");
  EXPECT_EQ(tnDay("24:00"), "");
  // The form depends on the distance from now: the time alone for today, month and day with time
  // in the same year, the date alone for another year.
  EXPECT_EQ(tnShortWhen("2026-03-07T09:30:00Z", now), "09:30");
  EXPECT_EQ(tnShortWhen("2026-01-15T09:30:00Z", now), "Jan 15 09:30");
  EXPECT_EQ(tnShortWhen("2025-12-31T23:00:00Z", now), "Dec 31, 2025");
  EXPECT_EQ(tnShortWhen("junk", now), "");

  // A full POSIX rule, so no zone database is needed: five hours behind UTC, four from the second
  // Sunday of March to the first Sunday of November. In 2026 summer time starts on 8 March, one
  // day after the first case.
  use("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(tnWhen("2026-03-07T14:05:00Z"), "Mar 7, 2026, 09:05");
  EXPECT_EQ(tnWhen("2026-07-01T14:05:00Z"), "Jul 1, 2026, 10:05");
  // A date-only text is a calendar date: no zone shift.
  EXPECT_EQ(tnDay("2026-03-07"), "Mar 7, 2026");
  EXPECT_EQ(tnWhen("2026-03-07"), "Mar 7, 2026, 00:00");
  EXPECT_EQ(tnDay("2026-03-07T02:00:00Z"), "Mar 6, 2026");
  // Today is the local day of now: 02:00 UTC on the 8th is still the 7th in New York.
  EXPECT_EQ(tnShortWhen("2026-03-07T13:00:00Z", *parseIso("2026-03-08T02:00:00Z")), "08:00");
}

TEST_F(LocalTime, Ago) {
  const Time now = *parseIso("2026-03-07T18:00:00Z");
  // Units are cut, not rounded: 3599 s is still 59 min, and 200000 s, about 2.3 days, gives 2 d. A
  // time slightly ahead of now reads as "just now".
  struct Case {
    int64_t secondsAgo;
    const char* want;
  } cases[] = {{59, "just now"},    {60, "1 min ago"},  {3599, "59 min ago"}, {3600, "1 h ago"},
               {86399, "23 h ago"}, {86400, "1 d ago"}, {-5, "just now"},     {200000, "2 d ago"}};
  for (const auto& c : cases) {
    const Time t = now - std::chrono::seconds(c.secondsAgo);
    EXPECT_EQ(tnAgo(isoUtc(t), now), c.want) << c.secondsAgo;
    // Time counts microseconds, and a plain number is read as milliseconds, hence the division.
    EXPECT_EQ(tnAgo(static_cast<double>(t.time_since_epoch().count()) / 1000, now), c.want);
  }
  EXPECT_EQ(tnAgo("2026-02-30", now), "");
  EXPECT_EQ(tnAgo(Json::array(), now), "");
}

TEST(Formatters, DateReadsNumbersAndTexts) {
  // Fractions of a millisecond survive: 1500.25 ms are 1,500,250 µs.
  EXPECT_EQ(tnDate(1500.25)->time_since_epoch().count(), 1'500'250);
  EXPECT_EQ(*tnDate("2026-03-07"), *parseIso("2026-03-07T00:00:00Z"));
  EXPECT_FALSE(tnDate(std::nullopt));
  EXPECT_FALSE(tnDate(Json(true)));
  EXPECT_FALSE(tnDate(Json::object()));
  EXPECT_FALSE(tnDate("2026-02-30"));
}

}  // namespace
}  // namespace tn
