// The test references reproduce published and independently computed values before they judge anything.
#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tn::testref::Option;

struct Anchor {
  Option o;
  double value;
  double tol;
};

const Anchor kAmerican[] = {
    {{false, 36, 40, 1, .06, 0, .20}, 4.486674, 1e-5},
    {{false, 100, 100, 1, .05, 0, .20}, 6.090371, 1e-5},
    {{true, 100, 100, 1, .03, .07, .25}, 8.164703, 1e-5},
    {{false, 100, 100, 2, .05, 0, .15}, 5.233358, 1e-5},
    {{false, 100, 110, 1, .05, .02, .30}, 16.318456, 1e-5},
    {{false, 100, 110, 3, .08, 0, .15}, 10.30168, 2e-5},
    {{true, 100, 100, 1, .05, 0, .20}, 10.4505835722, 1e-5},
    {{false, 80, 100, 1, .05, 0, .20}, 20.0, 1e-9},
    {{true, 100, 100, 1, 0, .10, .10}, 1.633808, 1e-5},
    {{true, 110, 100, 1, .02, .05, .30}, 16.318456, 1e-5},
};

TEST(Reference, LeisenReimerReproducesAnchors) {
  for (const Anchor& a : kAmerican) {
    double v = tn::testref::lr_richardson(a.o);
    EXPECT_NEAR(v, a.value, a.tol) << a.o.S << " " << a.o.K << " " << a.o.T;
  }
}

TEST(Reference, LeisenReimerFineSteps) {
  // The finer pair resolves the low-volatility call to its published digits.
  EXPECT_NEAR(tn::testref::lr_richardson({true, 100, 100, 1, 0, .10, .10}, 20001, 40001), 1.633808, 1e-6);
}

TEST(Reference, BlackScholesMerton) {
  EXPECT_NEAR(tn::testref::bsm_price({true, 100, 100, 1, .05, 0, .20}), 10.4505835722, 1e-10);
  EXPECT_NEAR(tn::testref::bsm_price({true, 100, 100, 1, .05, 0, .30}), 14.2312547860, 1e-10);
}

struct DividendAnchor {
  bool call;
  double K, T, r, sigma;
  std::vector<tn::testref::Dividend> divs;
  double value;
};

// The finite-difference reference of the dividend tests: published American puts without dividends, the
// European value an American call without dividends must equal, and the dividend tree's anchors.
TEST(Reference, DividendFiniteDifferencesReproduceAnchors) {
  // About 5e-5 of the value, and 1e-4 where a long, low-volatility put's exercise boundary crosses the
  // nodes slowly (the three-year put).
  const Anchor puts[] = {kAmerican[0], kAmerican[1], kAmerican[3], kAmerican[5], kAmerican[7]};
  for (const Anchor& a : puts) {
    const double v = tn::testref::dividend_fd_richardson(false, a.o.S, a.o.K, a.o.T, a.o.r, a.o.sigma, {});
    EXPECT_NEAR(v, a.value, 1e-4 * a.value) << a.o.S << " " << a.o.K << " " << a.o.T;
  }
  const Option call{true, 100, 110, 1, .05, 0, .30};
  EXPECT_NEAR(tn::testref::dividend_fd_richardson(true, 100, 110, 1, .05, .30, {}),
              tn::testref::bsm_price(call), 1e-7);
  const DividendAnchor rows[] = {
      {true, 100, 1, .05, .30, {{0.5, 3}}, 12.64950},
      {false, 100, 1, .05, .30, {{0.5, 3}}, 11.23518},
      {true, 90, .25, .03, .20, {{0.1, 5}}, 10.41625},
      {false, 110, 1, .06, .25, {{0.4, 2}}, 14.41470},
  };
  for (const DividendAnchor& a : rows) {
    const double v = tn::testref::dividend_fd_richardson(a.call, 100, a.K, a.T, a.r, a.sigma, a.divs);
    EXPECT_NEAR(v, a.value, 5e-5) << a.call << " K " << a.K;
  }
}

TEST(Reference, DividendTreeReproducesAnchors) {
  const DividendAnchor rows[] = {
      {true, 100, 1, .05, .30, {}, 14.2312547860},     {true, 100, 1, .05, .30, {{0.5, 3}}, 12.64950},
      {false, 100, 1, .05, .30, {{0.5, 3}}, 11.23518}, {false, 100, 1, .05, .30, {}, 9.87006},
      {true, 90, .25, .03, .20, {{0.1, 5}}, 10.41625}, {false, 110, 1, .06, .25, {{0.4, 2}}, 14.41470},
  };
  for (const DividendAnchor& a : rows) {
    double v = tn::testref::dividend_tree_richardson(a.call, 100, a.K, a.T, a.r, a.sigma, a.divs);
    EXPECT_NEAR(v, a.value, 5e-5) << a.call << " K " << a.K;
  }
}

}  // namespace
