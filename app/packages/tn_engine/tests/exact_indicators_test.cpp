// The exact rolling variance: values the library cannot take are refused before any call, and (with the
// exact-indicator family) the result is the exact population variance correctly rounded.
#include "tn_engine/exact_indicators.h"

#include <dlfcn.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine_test_support.h"

namespace tn {
namespace {

using namespace tn::testing;

std::string failure(const ExactIndicators& ind, const std::vector<double>& values) {
  try {
    ind.variance(values);
  } catch (const IndicatorError& e) {
    return e.what();
  }
  return "no failure";
}

TEST(ExactIndicators, ValuesWithoutATickAreRefusedWithoutACall) {
  auto engine = Engine::open(kGexFailsLibrary);  // a stub export that counts its calls and fails
  auto calls = reinterpret_cast<int32_t (*)()>(engine->symbol("tn_fake_rolling_var_calls"));
  ASSERT_NE(calls, nullptr);
  auto ind = ExactIndicators::make(*engine);
  ASSERT_NE(ind, nullptr);
  const double limit = 70368744177664.0 / 100;  // 2^46 / 100: its tick is 2^46
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), limit, -limit, 1e300}) {
    SCOPED_TRACE(bad);
    std::vector<double> values(30, 101.25);
    values[17] = bad;
    EXPECT_EQ(failure(*ind, values), "indicator call failed (-2)");
  }
  EXPECT_EQ(calls(), 0);
  EXPECT_TRUE(ind->variance({}).empty());
  EXPECT_EQ(calls(), 0);
  // Values that have ticks reach the library, whose failure status is passed on.
  EXPECT_EQ(failure(*ind, std::vector<double>(25, limit - 1)), "indicator call failed (-2)");
  EXPECT_EQ(calls(), 1);
  ASSERT_TRUE(realEngine()->has(Family::ExactIndicators));
}

// The GMP oracle: the population variance of each full window of 20 ticks in price units (ticks/100),
// rounded once to the nearest double.
std::vector<double> oracleVariance(const std::vector<int64_t>& ticks) {
  std::vector<double> want(ticks.size(), std::nan(""));
  mpz_t sum, sq, t;
  mpz_inits(sum, sq, t, nullptr);
  mpq_t v;
  mpq_init(v);
  mpfr_t r;
  mpfr_init2(r, 53);
  for (std::size_t i = 19; i < ticks.size(); ++i) {
    mpz_set_ui(sum, 0);
    mpz_set_ui(sq, 0);
    for (std::size_t k = i - 19; k <= i; ++k) {
      mpz_set_si(t, ticks[k]);
      mpz_add(sum, sum, t);
      mpz_addmul(sq, t, t);
    }
    // (20·Σt² − (Σt)²) / (20² · 100²).
    mpz_mul_ui(sq, sq, 20);
    mpz_submul(sq, sum, sum);
    mpq_set_num(v, sq);
    mpz_set_ui(t, 400u * 10000u);
    mpq_set_den(v, t);
    mpq_canonicalize(v);
    mpfr_set_q(r, v, MPFR_RNDN);
    want[i] = mpfr_get_d(r, MPFR_RNDN);
  }
  mpfr_clear(r);
  mpq_clear(v);
  mpz_clears(sum, sq, t, nullptr);
  return want;
}

void expectSame(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << what << " bar " << i;
    } else {
      EXPECT_EQ(got[i], want[i]) << what << " bar " << i;
    }
  }
}

TEST(ExactIndicators, ExactPopulationVariance) {
  auto engine = realEngine();
  ASSERT_TRUE(engine->has(Family::ExactIndicators));
  auto ind = ExactIndicators::make(*engine);
  ASSERT_NE(ind, nullptr);
  std::mt19937_64 rng(7);
  for (int series = 0; series < 4; ++series) {
    std::vector<double> values(200);
    std::vector<int64_t> ticks(200);
    const int64_t span = series == 3 ? (int64_t{1} << 40) : 100000;
    for (std::size_t i = 0; i < values.size(); ++i) {
      ticks[i] = static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * span)) - span;
      values[i] = static_cast<double>(ticks[i]) / 100;
      ticks[i] = static_cast<int64_t>(std::round(values[i] * 100));
    }
    expectSame(ind->variance(values), oracleVariance(ticks), "random series");
  }
}

TEST(ExactIndicators, ShortLargeFlatAndTieSeries) {
  auto ind = ExactIndicators::make(*realEngine());
  ASSERT_NE(ind, nullptr);
  // 19 values: no full window; 20: one value.
  const std::vector<double> nineteen(19, 1.5);
  for (double v : ind->variance(nineteen)) EXPECT_TRUE(std::isnan(v));
  std::vector<double> twenty(20);
  std::vector<int64_t> twentyTicks(20);
  for (int i = 0; i < 20; ++i) twenty[i] = (i * 7 % 11) * 0.25, twentyTicks[i] = (i * 7 % 11) * 25;
  expectSame(ind->variance(twenty), oracleVariance(twentyTicks), "20 values");
  // The largest accepted ticks, both signs, inside one window.
  const int64_t big = (int64_t{1} << 46) - 1;
  std::vector<double> large(30);
  std::vector<int64_t> largeTicks(30);
  for (int i = 0; i < 30; ++i) {
    largeTicks[i] = (i % 2 == 0) ? big : -big;
    large[i] = static_cast<double>(largeTicks[i]) / 100;
  }
  expectSame(ind->variance(large), oracleVariance(largeTicks), "ticks of +-(2^46 - 1)");
  // A constant series has variance +0.0 from bar 19 on.
  const std::vector<double> flat = ind->variance(std::vector<double>(25, 101.37));
  for (int i = 19; i < 25; ++i) {
    EXPECT_EQ(flat[i], 0.0);
    EXPECT_FALSE(std::signbit(flat[i]));
  }
  // 0.125 x 100 = 12.5 rounds away from zero to 13 (quantising would give 12): ticks 13 and -13.
  std::vector<double> ties(20, 0.0);
  std::vector<int64_t> tieTicks(20, 0);
  ties[18] = 0.125, tieTicks[18] = 13;
  ties[19] = -0.125, tieTicks[19] = -13;
  expectSame(ind->variance(ties), oracleVariance(tieTicks), "0.125 and -0.125");
}

}  // namespace
}  // namespace tn
