// The fits' exponential and logarithm: within one ulp of MPFR, their coefficients and clamp, their domain
// rule, and subnormal results on pool workers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>

#include "mpfr_real.h"
#include "portable/fit_math.h"
#include "test_util.h"
#include "thread_pool.h"

namespace {

using tn::testing::Real;
using namespace tn::surfaces;
using namespace tn::surfaces::testing;

// Both arguments stay inside the normal range: exp(-708) is about 3.3e-308 and exp(709.7) is still
// finite. Drawing the exponent of y rather than y itself spreads the logarithm's inputs evenly
// over the binades.
TEST(FitMath, WithinOneUlpOfMpfr) {
  Lcg g(21);
  uint64_t worst_exp = 0, worst_log = 0;
  for (int i = 0; i < kSweep; ++i) {
    const double x = g.in(-708.0, 709.7);
    worst_exp = std::max(worst_exp, ulps(fit_exp(fit_clamp(x)), Real(x).apply(mpfr_exp).to_double()));
    const double y = std::exp2(g.in(-1021.0, 1023.0));
    const double ly = Real(y).apply(mpfr_log).to_double();
    // A zero reference is left to CoefficientsClampAndDomain, which requires fit_log(1) to equal
    // 0.
    if (ly != 0.0) worst_log = std::max(worst_log, ulps(fit_log(y), ly));
  }
  std::printf("worst ulps: fit_exp %llu, fit_log %llu\n", static_cast<unsigned long long>(worst_exp),
              static_cast<unsigned long long>(worst_log));
  EXPECT_LE(worst_exp, 1u);
  EXPECT_LE(worst_log, 1u);
}

TEST(FitMath, CoefficientsClampAndDomain) {
  EXPECT_EQ(inv_factorial(13), 1.6059043836821613e-10);
  EXPECT_EQ(inv_factorial(3), 0.16666666666666666);
  EXPECT_EQ(fit_clamp(kNaN), 709.78);
  EXPECT_EQ(fit_clamp(-1e300), -745.2);
  EXPECT_EQ(bits(fit_exp(fit_clamp(kNaN))), bits(fit_exp(709.78)));
  EXPECT_EQ(fit_exp(0.0), 1.0);
  EXPECT_EQ(fit_log(1.0), 0.0);
  for (double x : {kNaN, 0.0, -0.0, -1.0, kInf}) EXPECT_TRUE(std::isnan(fit_log(x))) << x;
  for (double x : {4.9406564584124654e-324, 1e-310, 2.2250738585072009e-308}) {
    const double ref = Real(x).apply(mpfr_log).to_double();
    EXPECT_LE(ulps(fit_log(x), ref), 1u) << x;
  }
  // Near the low clamp the result is subnormal, within one ulp of the exact value.
  const double tiny = fit_exp(-745.0);
  // exp(-745) is about 0.57 of the smallest subnormal, so it rounds to that subnormal. Zero is
  // only one representable step away, hence the separate check for a positive result.
  EXPECT_GT(tiny, 0.0);
  EXPECT_LE(ulps(tiny, Real(-745.0).apply(mpfr_exp).to_double()), 1u);
}

TEST(FitMath, SubnormalsSurviveOnPoolWorkers) {
  const double want_fit = fit_exp(-740.0);
  ASSERT_LT(want_fit, 2.2250738585072014e-308);
  std::atomic<int> wrong{0};
  tn::parallel_for(tn::thread_pool(), 32, 0, [&](int64_t) noexcept {
    // The volatile read stops the compiler from evaluating fit_exp in advance, so the subnormal
    // arithmetic really runs on the worker. A worker that flushed subnormals to zero would lose
    // exp(-740), about 85 times the smallest subnormal.
    volatile double x = -740.0;
    if (bits(fit_exp(static_cast<double>(x))) != bits(want_fit)) wrong.fetch_add(1);
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(bits(want_fit), bits(Real(-740.0).apply(mpfr_exp).to_double()));
}

}  // namespace
