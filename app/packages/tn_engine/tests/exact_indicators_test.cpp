// The exact rolling variance: values the library cannot take are refused before any call, and (with the
// exact-indicator family) the result is the exact population variance correctly rounded.
#include "exact_indicators.h"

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
  EXPECT_EQ(ExactIndicators::make(*realEngine()) == nullptr, !realEngine()->has(Family::ExactIndicators));
}

TEST(ExactIndicators, ExactPopulationVariance) {
  auto engine = realEngine();
  auto ind = ExactIndicators::make(*engine);
  if (ind == nullptr) GTEST_SKIP() << "this engine build has no tn_indicators_rolling_var (exact indicators)";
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
    const std::vector<double> got = ind->variance(values);
    ASSERT_EQ(got.size(), values.size());
    for (std::size_t i = 0; i < 19; ++i) EXPECT_TRUE(std::isnan(got[i]));
    mpz_t sum, sq, t;
    mpz_inits(sum, sq, t, nullptr);
    mpq_t v;
    mpq_init(v);
    mpfr_t r;
    mpfr_init2(r, 53);
    for (std::size_t i = 19; i < values.size(); ++i) {
      mpz_set_ui(sum, 0);
      mpz_set_ui(sq, 0);
      for (std::size_t k = i - 19; k <= i; ++k) {
        mpz_set_si(t, ticks[k]);
        mpz_add(sum, sum, t);
        mpz_addmul(sq, t, t);
      }
      // (20·Σt² − (Σt)²) / (20² · 100²): the population variance in price units.
      mpz_mul_ui(sq, sq, 20);
      mpz_submul(sq, sum, sum);
      mpq_set_num(v, sq);
      mpz_set_ui(t, 400u * 10000u);
      mpq_set_den(v, t);
      mpq_canonicalize(v);
      mpfr_set_q(r, v, MPFR_RNDN);
      EXPECT_EQ(got[i], mpfr_get_d(r, MPFR_RNDN)) << "series " << series << " bar " << i;
    }
    mpfr_clear(r);
    mpq_clear(v);
    mpz_clears(sum, sq, t, nullptr);
  }
}

}  // namespace
}  // namespace tn
