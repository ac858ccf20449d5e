// The portable exponential, logarithm and normal distribution: the edge values bit for bit, accuracy against
// MPFR, the domain rules, the single-scale forms, lanes equal to the scalar form, and subnormal results on
// pool workers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "mpfr_real.h"
#include "portable/portable.h"
#include "test_util.h"
#include "thread_pool.h"

namespace {

using tn::testing::Real;
using namespace tn::surfaces;
using namespace tn::surfaces::testing;
namespace L = tn::lane;

// Checks the portable exponential, logarithm and normal distribution against fixed bit patterns,
// against 256-bit MPFR references, and against their own split-scale, single-scale and lane forms.
// The references for the distribution come from mp_upper_tail, which yields Φ(x) when called with
// -x and so avoids the cancellation in 1 - Φ(x); rel turns a result and its reference into a
// relative error. The random sweeps use fixed seeds, and the bit comparisons also tell 0.0 from
// -0.0.
Real mp_upper_tail(double x) {  // 1 - Φ(x) = erfc(x/√2)/2 at 256 bits
  Real s(2.0);
  mpfr_sqrt(s.get(), s.get(), MPFR_RNDN);
  return (Real(x) / s).apply(mpfr_erfc) * Real(0.5);
}
double mp_cdf(double x) {
  return mp_upper_tail(-x).to_double();
}
// The difference is taken in Real and rounded to double only at the end. ref must not be zero,
// which is why the accuracy sweep skips log(1).
double rel(double got, const Real& ref) {
  const Real d = (Real(got) - ref) / ref;
  return std::fabs(d.to_double());
}

TEST(PortableFunctions, EdgeValuesBitForBit) {
  struct Case {
    const char* what;
    double got, want;
  };
  const Case cases[] = {
      {"exp(0)", portable_exp(0.0), 1.0},
      {"exp(1)", portable_exp(1.0), 2.718281828459045},
      {"exp(709.79)", portable_exp(709.79), kInf},
      {"exp(-745)", portable_exp(-745.0), 5e-324},
      {"exp(-745.0000001)", portable_exp(-745.0000001), 0.0},
      {"exp(+inf)", portable_exp(kInf), kInf},
      {"exp(-inf)", portable_exp(-kInf), 0.0},
      {"log(1)", portable_log(1.0), 0.0},
      {"log(2)", portable_log(2.0), 0.6931471805599453},
      {"log(10)", portable_log(10.0), 2.302585092994046},
      {"cdf(0)", portable_norm_cdf(0.0), 0.5},
      {"cdf(1)", portable_norm_cdf(1.0), 0.8413447460685429},
      {"cdf(-1)", portable_norm_cdf(-1.0), 0.15865525393145705},
      {"cdf(12)", portable_norm_cdf(12.0), 1.0},
      {"cdf(-12)", portable_norm_cdf(-12.0), 0.0},
      {"cdf(40)", portable_norm_cdf(40.0), 1.0},
      {"cdf(-40)", portable_norm_cdf(-40.0), 0.0},
      {"cdf(11.999)", portable_norm_cdf(11.999), 1.0},
  };
  for (const Case& c : cases) EXPECT_EQ(bits(c.got), bits(c.want)) << c.what << " = " << c.got;
  EXPECT_TRUE(std::isnan(portable_exp(kNaN)));
  // Φ(-11.999) is about 1.8e-33, within the effect of rounding x²/2.
  const double tail = portable_norm_cdf(-11.999);
  EXPECT_LT(rel(tail, mp_upper_tail(11.999)), 3e-14) << tail;
  EXPECT_NEAR(tail / 1.8e-33, 1.0, 0.05);
  // The doubled-mantissa branch: √(1/2) itself, and Φ(x) + Φ(−x) = 1 up to one rounding.
  EXPECT_LE(ulps(portable_log(0.7071067811865476), -0.34657359027997264), 1u);
  // The tolerance lies just above 2^-53, about 1.11e-16: a sum one step below 1 passes, while one
  // step above 1, off by 2.2e-16, fails.
  for (double x : {0.3, 1.7, 4.2, 9.5})
    EXPECT_NEAR(portable_norm_cdf(x) + portable_norm_cdf(-x), 1.0, 1.2e-16) << x;
}

TEST(PortableFunctions, DomainRules) {
  // The logarithm takes only positive, normal, finite doubles: both zeros, the subnormals 4.9e-324
  // and 1e-310, and +inf give NaN, while the smallest normal below gives -1022 ln 2.
  for (double x : {kNaN, 0.0, -0.0, -1.0, 4.9406564584124654e-324, 1e-310, kInf, -kInf})
    EXPECT_TRUE(std::isnan(portable_log(x))) << x;
  EXPECT_EQ(portable_log(2.2250738585072014e-308), -708.3964185322641);
  EXPECT_TRUE(std::isnan(portable_norm_cdf(kNaN)));
  EXPECT_EQ(portable_norm_cdf(kInf), 1.0);
  EXPECT_EQ(portable_norm_cdf(-kInf), 0.0);
}

TEST(PortableFunctions, AccuracyAgainstMpfr) {
  Lcg g(11);
  double worst_exp = 0, worst_log = 0, worst_cdf_mid = 0, worst_cdf_tail = 0;
  for (int i = 0; i < kSweep; ++i) {
    const double x = g.in(-708.0, 709.7);
    worst_exp = std::max(worst_exp, rel(portable_exp(x), Real(x).apply(mpfr_exp)));
    const double y = std::exp2(g.in(-1021.0, 1023.0));  // log-uniform over the positive normals
    if (y != 1.0) worst_log = std::max(worst_log, rel(portable_log(y), Real(y).apply(mpfr_log)));
    const double u = g.in(-1.0, 1.0);
    worst_cdf_mid = std::max(worst_cdf_mid, rel(portable_norm_cdf(u), mp_upper_tail(-u)));
    const double t = g.in(-12.0, -1.0);
    worst_cdf_tail = std::max(worst_cdf_tail, rel(portable_norm_cdf(t), mp_upper_tail(-t)));
  }
  std::printf("worst relative errors: exp %.3g, log %.3g, cdf |x|<=1 %.3g, cdf [-12,-1] %.3g\n", worst_exp,
              worst_log, worst_cdf_mid, worst_cdf_tail);
  EXPECT_LE(worst_exp, 3.5e-16);
  EXPECT_LE(worst_log, 3.5e-16);
  EXPECT_LE(worst_cdf_mid, 5e-16);
  // Looser than the others because the exponential turns the absolute rounding error of x²/2 into
  // a relative one: near x = -12 that value is about 72, where neighbouring doubles are 1.4e-14
  // apart.
  EXPECT_LE(worst_cdf_tail, 3e-14);
  EXPECT_EQ(mp_cdf(0.0), 0.5);
}

TEST(PortableFunctions, SingleScaleEqualsSplitScaleAndLdexp) {
  Lcg g(12);
  int subnormals = 0;
  for (int i = 0; i < kSweep; ++i) {
    // A quarter of the points near the underflow end, so subnormal results are well covered.
    const double x = i % 4 == 0 ? g.in(-745.0, -700.0) : g.in(-745.0, 709.78);
    const ExpParts<double> e = portable_exp_parts(x);
    // ldexp rounds pt · 2^q once, so it also serves as reference for subnormal results, where
    // scaling in two steps could round twice.
    const double ref = std::ldexp(e.pt, static_cast<int>(e.q));
    ASSERT_EQ(bits(portable_exp(x)), bits(ref)) << x;
    ASSERT_EQ(bits(portable_exp_ss(x)), bits(ref)) << x;
    // Dividing by 40 maps the points to about -18.6 to 17.7, which covers the middle of the
    // distribution and both saturated ends beyond ±12.
    ASSERT_EQ(bits(portable_norm_cdf_ss(x / 40.0)), bits(portable_norm_cdf(x / 40.0))) << x;
    if (ref != 0.0 && std::fabs(ref) < 2.2250738585072014e-308) ++subnormals;
  }
  EXPECT_GT(subnormals, 100);
}

// Random points plus the specials, evaluated in N lanes and one lane at a time.
template <int N>
void expect_lanes_equal_scalar() {
  std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 709.79, 709.78, -745.0, -745.0000001, -746.0, kInf, -kInf,
                            kNaN, 1e-310, 2.2250738585072014e-308, 0.7071067811865476, 11.999, -11.999, 12.0};
  Lcg g(13 + N);
  for (int i = 0; i < 4000; ++i) xs.push_back(g.in(-750.0, 712.0));
  for (int i = 0; i < 4000; ++i) xs.push_back(g.in(-14.0, 14.0));
  for (int i = 0; i < 4000; ++i) xs.push_back(std::exp2(g.in(-1030.0, 1024.0)));
  while (xs.size() % N != 0) xs.push_back(1.0);
  // loadu reads N values from xs[i], so the padding above is needed: 18 specials and 12000 random
  // points leave two over for N = 4. Specials share a vector, for example -746, +inf, -inf and
  // NaN, so each lane has to get its own result whatever its neighbours hold.
  for (size_t i = 0; i < xs.size(); i += N) {
    const L::Vec<N> v = L::loadu<N>(&xs[i]);
    const L::Vec<N> e = portable_exp(v), lg = portable_log(v), c = portable_norm_cdf(v);
    for (int l = 0; l < N; ++l) {
      const double x = xs[i + l];
      ASSERT_EQ(bits(L::get(e, l)), bits(portable_exp(x))) << "exp " << x;
      ASSERT_EQ(bits(L::get(lg, l)), bits(portable_log(x))) << "log " << x;
      ASSERT_EQ(bits(L::get(c, l)), bits(portable_norm_cdf(x))) << "cdf " << x;
    }
  }
}

TEST(PortableFunctions, LanesEqualScalarBits) {
  expect_lanes_equal_scalar<1>();
  expect_lanes_equal_scalar<2>();
  expect_lanes_equal_scalar<4>();
}

// A library loaded with fast-math would turn on flush-to-zero for the process: subnormal results must come
// out on the pool's workers as on the calling thread.
TEST(PortableFunctions, SubnormalsSurviveOnPoolWorkers) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> wrong{0}, on_workers{0};
  tn::parallel_for(tn::thread_pool(), 64, 0, [&](int64_t) noexcept {
    if (std::this_thread::get_id() != caller) on_workers.fetch_add(1);
    // volatile keeps the compiler from computing the exponential at build time, which would say
    // nothing about the worker's floating-point mode.
    volatile double x = -745.0;
    if (portable_exp(static_cast<double>(x)) != 5e-324) wrong.fetch_add(1);
    // The pause keeps one thread from finishing all 64 items before the others start, which the
    // on_workers check below relies on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_EQ(wrong.load(), 0);
  if (tn::thread_pool().size() > 1) {
    EXPECT_GT(on_workers.load(), 0);
  }
}

}  // namespace
