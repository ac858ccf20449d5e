// The dividend lattice: its exponential and logarithm, the quadrature table, the build and the evaluation
// operator, and American values against an independent binomial tree.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "dividend/core_math.h"
#include "dividend/lattice.h"
#include "reference.h"

namespace {

using namespace tn::dividend;

double ulp_error(double got, long double ref) {
  const double r = static_cast<double>(ref);
  const double ulp = std::nextafter(std::fabs(r), INFINITY) - std::fabs(r);
  return static_cast<double>(std::fabs(static_cast<long double>(got) - ref) / ulp);
}

TEST(DividendMath, ExpAndLogAgainstLongDouble) {
#if defined(TN_SANITIZED)
  const int count = 100000;
#else
  const int count = 1000000;
#endif
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> ex(-708.0, 709.7), mant(0.5, 1.0);
  std::uniform_int_distribution<int> expo(-1020, 1023);
  double worst_exp = 0, worst_log = 0;
  for (int i = 0; i < count; ++i) {
    const double x = i % 4 == 0 ? ex(rng) * 1e-3 : ex(rng);
    worst_exp = std::max(worst_exp, ulp_error(core_exp(x), std::exp(static_cast<long double>(x))));
    const double v = std::ldexp(mant(rng), expo(rng));
    const long double lv = std::log(static_cast<long double>(v));
    if (lv != 0) worst_log = std::max(worst_log, ulp_error(core_log(v), lv));
  }
  std::printf("core_exp worst %.3f ulp, core_log worst %.3f ulp over %d arguments\n", worst_exp, worst_log,
              count);
  EXPECT_LE(worst_exp, 2.0);
  EXPECT_LE(worst_log, 2.0);
}

TEST(DividendMath, ExpEdges) {
  EXPECT_EQ(core_exp(0.0), 1.0);
  EXPECT_EQ(core_log(1.0), 0.0);
  EXPECT_EQ(core_exp(-745.0000001), 0.0);
  EXPECT_EQ(core_exp(-1e300), 0.0);
  EXPECT_GT(core_exp(-745.0), 0.0);  // subnormal, not zero
  EXPECT_TRUE(std::isinf(core_exp(709.79)));
  EXPECT_TRUE(std::isinf(core_exp(1e300)));
  EXPECT_TRUE(std::isfinite(core_exp(709.78)));
  EXPECT_TRUE(std::isnan(core_exp(NAN)));
  EXPECT_TRUE(std::isnan(core_log(NAN)));
  EXPECT_NEAR(core_log(1e-300), std::log(1e-300), 1e-12);
}

TEST(DividendMath, PowerTableIsCorrectlyRounded) {
  mpfr_t x;
  mpfr_init2(x, 256);
  for (int j = 0; j < 64; ++j) {
    mpfr_set_si(x, j, MPFR_RNDN);
    mpfr_div_ui(x, x, 64, MPFR_RNDN);
    mpfr_exp2(x, x, MPFR_RNDN);
    EXPECT_EQ(kExp2Frac[j], mpfr_get_d(x, MPFR_RNDN)) << "j " << j;
  }
  mpfr_clear(x);
  EXPECT_EQ(kExp2Frac[1], 1.0108892860517005);
}

TEST(DividendMath, NormalDensityGrid) {
  const NormalDensityGrid& g = normal_density_grid_once();
  EXPECT_EQ(&g, &normal_density_grid_once());
  double sum = 0;
  for (int k = 0; k < kNormalGridNodes; ++k) sum += g.w[k];
  EXPECT_NEAR(sum, 1.0, 4e-14);
  EXPECT_EQ(g.w[0], 7.70983017875198e-21);
  EXPECT_EQ(g.w[800], 7.70983017875198e-21);
  EXPECT_EQ(g.w[799], 3.775196009337341e-20);
  EXPECT_EQ(g.z[0], -9.0);
  EXPECT_EQ(g.z[799], 8.9775);
  EXPECT_EQ(g.z[800], 9.0);
  EXPECT_EQ(g.z[400], 0.0);
  // The end literals are the general formula's values with the end and odd factors.
  const double w0 = (0.007500000000000284 * core_exp(-9.0 * (-9.0 * -0.5))) / 2.5066282746310002;
  const double w799 = (0.030000000000001137 * core_exp(8.9775 * (8.9775 * -0.5))) / 2.5066282746310002;
  EXPECT_NEAR(w0, g.w[0], 1e-14 * w0);
  EXPECT_NEAR(w799, g.w[799], 1e-14 * w799);
}

// A lattice whose values are the node prices: the operator gives e^{-rt}·E[S_t − D] = S − D·e^{−rt}.
TEST(DividendOperator, ForwardOfNodePrices) {
  const double S = 100, r = 0.05, sigma = 0.25, t = 0.3, D = 2.5;
  double last_err = 0;
  for (double dx : {0.004, 0.002, 0.001}) {
    DividendLattice L;
    const int half = static_cast<int>(1.6 / dx);
    for (int j = -half; j <= half; ++j) {
      L.log_prices.push_back(std::log(S) + j * dx);
      L.values.push_back(core_exp(L.log_prices.back()));
    }
    const double got = dividend_lattice_value(L, std::log(S), r, sigma, t, D);
    const double err = std::fabs(got - (S - D * std::exp(-r * t)));
    EXPECT_LT(err, S * dx * dx) << "dx " << dx;
    if (last_err > 0) {
      EXPECT_GT(last_err / err, 3.0) << "dx " << dx;
    }
    last_err = err;
  }
}

TEST(DividendOperator, ZeroTimeReadsTheNode) {
  DividendLattice L;
  for (int j = 0; j < 50; ++j) {
    L.log_prices.push_back(4.0 + j * 0.01);
    L.values.push_back(std::sin(0.3 * j) + 2.0);
  }
  for (int j : {1, 17, 40}) {
    EXPECT_NEAR(dividend_lattice_value(L, L.log_prices[j], 0.05, 0.2, 0.0, 0.0), L.values[j], 1e-12) << j;
  }
  // Beyond the top the two outermost nodes are continued linearly.
  const double beyond = dividend_lattice_value(L, L.log_prices[49] + 0.02, 0.05, 0.2, 0.0, 0.0);
  EXPECT_NEAR(beyond, L.values[49] + 2.0 * (L.values[49] - L.values[48]), 1e-9);
}

TEST(DividendLatticeBuild, BandAndSchedule) {
  DividendLattice L;
  ASSERT_TRUE(dividend_lattice_build(L, 0, {}, 3, std::log(100.0), 100, 0.2, 0.05, 1.0));
  EXPECT_EQ(L.values.size(), 15u);
  ASSERT_TRUE(dividend_lattice_build(L, 0, {}, 300, std::log(100.0), 100, 0.2, 0.05, 1.0));
  const size_t plain = L.values.size();
  EXPECT_EQ(plain, 2u * 70 + 1);  // a = ceil(7·√100)

  // Not paid (t <= 0, after tau, amount <= 0), but a positive amount still widens the band.
  const CashDividend unpaid[] = {{0.0, 3.0}, {-0.1, 1.0}, {1.5, 2.0}, {0.5, 0.0}, {0.5, -1.0}};
  EXPECT_TRUE(dividend_schedule(unpaid, 300, 1.0).empty());
  ASSERT_TRUE(dividend_lattice_build(L, 0, unpaid, 300, std::log(100.0), 100, 0.2, 0.05, 1.0));
  EXPECT_GT(L.values.size(), plain);

  const double dt = 1.0 / 300;
  const CashDividend paid[] = {
      {1.0, 1.0}, {0.4 * dt, 2.0}, {0.5, 3.0}, {0.5 + 0.3 * dt, 4.0}, {2.5 * dt, 5.0}};
  const auto s = dividend_schedule(paid, 300, 1.0);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0], (std::pair<int64_t, double>{300, 1.0}));  // at tau: on the payoff layer
  EXPECT_EQ(s[1], (std::pair<int64_t, double>{150, 3.0}));  // same step: list order
  EXPECT_EQ(s[2], (std::pair<int64_t, double>{150, 4.0}));
  EXPECT_EQ(s[3], (std::pair<int64_t, double>{2, 5.0}));  // 2.5 rounds to even
  EXPECT_EQ(s[4], (std::pair<int64_t, double>{1, 2.0}));  // 0.4·dt rounds to 0, paid at step 1
}

TEST(DividendLatticeBuild, NotEvaluable) {
  DividendLattice L;
  const CashDividend three[] = {{0.5, 3.0}};
  EXPECT_FALSE(dividend_lattice_build(L, 0, three, 500, std::log(100.0), 100, 1e-12, 0.05, 1.0));
  EXPECT_FALSE(dividend_lattice_build(L, 0, three, 500, std::log(100.0), 100, 1e-300, 0.05, 1.0));
  EXPECT_FALSE(dividend_lattice_build(L, 0, {}, 500, std::log(100.0), 100, 0.0, 0.05, 1.0));
  EXPECT_FALSE(dividend_lattice_build(L, 0, {}, 500, std::log(100.0), 100, NAN, 0.05, 1.0));
  EXPECT_TRUE(L.values.empty());
}

struct ValueRow {
  bool call;
  double K, T, r, sigma;
  std::vector<CashDividend> divs;
  double reference;  // dividend tree with Richardson (10000, 20000); checked in the reference tests
};

std::vector<ValueRow> value_rows() {
  return {
      {true, 100, 1, .05, .30, {}, 14.2312547860},     {true, 100, 1, .05, .30, {{0.5, 3}}, 12.64950},
      {false, 100, 1, .05, .30, {{0.5, 3}}, 11.23518}, {false, 100, 1, .05, .30, {}, 9.87006},
      {true, 90, .25, .03, .20, {{0.1, 5}}, 10.41625}, {false, 110, 1, .06, .25, {{0.4, 2}}, 14.41470},
  };
}

TEST(DividendValue, AgainstDividendTree) {
  const int32_t steps[] = {500, 2000, 8000};
  const double tol[] = {1e-2, 3e-3, 1e-3};
  std::printf("dividend lattice error against the dividend tree (steps 500, 2000, 8000)\n");
  for (const ValueRow& row : value_rows()) {
    std::vector<tn::testref::Dividend> divs;
    for (const CashDividend& d : row.divs) divs.push_back({d.t, d.amount});
    const double reference =
        row.divs.empty() && row.call
            ? tn::testref::bsm_price({true, 100, row.K, row.T, row.r, 0, row.sigma})
            : tn::testref::dividend_tree_richardson(row.call, 100, row.K, row.T, row.r, row.sigma, divs);
    double err[3];
    for (int k = 0; k < 3; ++k) {
      double v = NAN, d = NAN;
      ASSERT_TRUE(
          dividend_american_value(row.call, row.divs, steps[k], &v, &d, 100, row.K, row.sigma, row.r, row.T));
      err[k] = std::fabs(v - reference);
      EXPECT_LT(err[k], tol[k]) << (row.call ? "call" : "put") << " K " << row.K << " steps " << steps[k];
      EXPECT_TRUE(std::isfinite(d));
    }
    std::printf("  %s K %5.1f T %.2f divs %zu: %.2e %.2e %.2e\n", row.call ? "call" : "put ", row.K, row.T,
                row.divs.size(), err[0], err[1], err[2]);
    if (row.divs.empty()) {
      EXPECT_GT(err[0] / err[1], 3.0);
      EXPECT_GT(err[1] / err[2], 3.0);
    }
  }
}

}  // namespace

namespace {

struct GridCase {
  bool call;
  double K, sigma, r, T;
  std::vector<CashDividend> divs;
};

// 50 cases on S = 100: K 70-130, sigma 0.1-0.6, r 0-8 %, 30-730 days, quarterly dividends of 0.5-5 from a
// first ex-date 0.02-0.25 years out; calls and puts alternate. Case 0 is the call that showed the bias:
// K 120, sigma 0.48, r 0.021, 457 days, five dividends of 2.0 (12.565 at 500 steps where the value is
// 12.467, 0.8 % high).
std::vector<GridCase> dividend_grid() {
  std::vector<GridCase> g;
  auto spread = [](int i, int m) { return static_cast<double>((i * m) % 50) / 49.0; };
  GridCase first{true, 120, 0.48, 0.021, 457.0 / 365, {}};
  for (int k = 0; k < 5; ++k) first.divs.push_back({0.2 + 0.25 * k, 2.0});
  g.push_back(first);
  for (int i = 1; i < 50; ++i) {
    GridCase c{i % 2 == 0,           70 + 60 * spread(i, 37),          0.1 + 0.5 * spread(i, 11),
               0.08 * spread(i, 23), (30 + 700 * spread(i, 29)) / 365, {}};
    const double D = 0.5 + 4.5 * spread(i, 17);
    for (double t = 0.02 + 0.23 * spread(i, 7); t <= c.T; t += 0.25) c.divs.push_back({t, D});
    g.push_back(c);
  }
  return g;
}

// The error relative to the value, or to 5 cents for values below that.
double relative_error(double v, double reference) {
  return std::fabs(v - reference) / std::max(reference, 0.05);
}

TEST(DividendValue, CashDividendGridWithinOneThousandthAtFiveHundredSteps) {
  // The value after an ex-date is read by a cubic in log price: a straight line overstated the convex value
  // by O(dx²) at every dividend (1.4e-2 at 500 steps, 2.9e-3 at 2000, 7.1e-4 at 8000 on this grid).
  const int32_t steps[] = {500, 2000, 8000};
  const double bound[] = {1e-3, 1e-3, 2e-4};
  double worst[3] = {0, 0, 0};
  const std::vector<GridCase> grid = dividend_grid();
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const GridCase& c = grid[i];
    std::vector<tn::testref::Dividend> divs;
    for (const CashDividend& d : c.divs) divs.push_back({d.t, d.amount});
    const double reference = tn::testref::dividend_fd_richardson(c.call, 100, c.K, c.T, c.r, c.sigma, divs);
    for (int k = 0; k < 3; ++k) {
      double v = NAN;
      ASSERT_TRUE(
          dividend_american_value(c.call, c.divs, steps[k], &v, nullptr, 100, c.K, c.sigma, c.r, c.T));
      const double e = relative_error(v, reference);
      worst[k] = std::max(worst[k], e);
      EXPECT_LE(e, bound[k]) << "case " << i << (c.call ? " call" : " put") << " K " << c.K << " sigma "
                             << c.sigma << " r " << c.r << " T " << c.T << " steps " << steps[k];
    }
  }
  std::printf("cash dividend grid, worst relative error at 500, 2000, 8000 steps: %.2e %.2e %.2e\n", worst[0],
              worst[1], worst[2]);
}

}  // namespace
