// The early-exercise exports: decisions, values and implied volatilities under cash dividends, their
// argument errors, invalid options, exhausted memory and call records.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "dividend/core_math.h"
#include "dividend/lattice.h"
#include "frame.h"
#include "recording.h"
#include "tarnwick.h"

#if defined(TN_SANITIZED)
// The sanitizer runtime's allocation hooks (GCC installs no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

using namespace tn::dividend;

// Drives the three early-exercise exports, for decisions, values and implied volatilities, and
// compares their answers with one another, with lattices rebuilt from the library's own routines,
// or with exact expected results. Small wrappers turn one option and its dividend list into the
// batch form the exports take, so most tests read as single-option calls. The later tests go to
// the exports with arrays of several options, to reach argument checks, batching and call records.
// Error text and recordings live outside the arguments, so a test must read the last error
// straight after the failing call and must bracket a recorded call with start and take.
constexpr uint64_t kQuietNaN = 0x7ff8000000000000ULL;
// Compares the whole bit pattern, so a NaN with the sign bit set or with another payload does not
// count. This is stricter than std::isnan: the exports are held to one exact NaN for options they
// do not evaluate.
bool is_quiet_nan(double x) {
  return std::bit_cast<uint64_t>(x) == kQuietNaN;
}

struct Div {
  double t, amount;
};

// One option of a decision call.
struct Decision {
  // As the tests below pin them, slot 0 is the exercise value, slot 1 the hold value at the spot,
  // slot 2 a call's boundary spot (±infinity when the scan finds no crossing, NaN for a put) and
  // slot 3 the value at the horizon. At a horizon of zero slot 3 is the larger of slots 0 and 1.
  double out[5];
  // 1 to exercise, 0 to hold, -1 when the option was not evaluated, in which case the five doubles
  // are NaN.
  int32_t should;
};

// Runs a batch of one through the decision export. A failed status is reported with EXPECT because
// ASSERT cannot be used in a function that returns a value, so the test carries on with the zeroed
// Decision.
Decision decide(bool call, double S, double K, double sigma, double r, double T, double h,
                const double* d_ovn, std::vector<Div> divs, int32_t steps = 300) {
  std::vector<double> t, a;
  for (const Div& d : divs) {
    t.push_back(d.t);
    a.push_back(d.amount);
  }
  // Option i owns the dividends from off[i] up to but not including off[i + 1], so a batch of one
  // needs two offsets. An empty list gives {0, 0}.
  const int64_t off[] = {0, static_cast<int64_t>(divs.size())};
  const int32_t c = call ? 1 : 0;
  Decision r_{};
  int32_t st = tn_exercise_decision(1, &S, &K, &sigma, &r, &T, &c, &h, d_ovn, off, t.data(), a.data(), steps,
                                    r_.out, &r_.should);
  EXPECT_EQ(st, 0) << tn_last_error();
  return r_;
}

// Same batch-of-one form as decide, with the same default of 300 steps, so the two can be compared
// to rounding without passing a step count.
double value_of(bool call, double S, double K, double sigma, double r, double T, std::vector<Div> divs,
                int32_t steps = 300, double* delta = nullptr) {
  std::vector<double> t, a;
  for (const Div& d : divs) {
    t.push_back(d.t);
    a.push_back(d.amount);
  }
  const int64_t off[] = {0, static_cast<int64_t>(divs.size())};
  const int32_t c = call ? 1 : 0;
  double v = 0, d = 0;
  EXPECT_EQ(tn_exercise_value(1, &S, &K, &sigma, &r, &T, &c, off, t.data(), a.data(), steps, &v, &d), 0)
      << tn_last_error();
  if (delta != nullptr) *delta = d;
  return v;
}

// The default here is 200 steps, not the 300 of value_of. A price meant to be inverted must be
// made with the same step count, or the lattice error of the two grids shows up as a volatility
// difference.
double iv_of(bool call, double price, double S, double K, double r, double T, std::vector<Div> divs,
             int32_t iters, int32_t steps = 200) {
  std::vector<double> t, a;
  for (const Div& d : divs) {
    t.push_back(d.t);
    a.push_back(d.amount);
  }
  const int64_t off[] = {0, static_cast<int64_t>(divs.size())};
  const int32_t c = call ? 1 : 0;
  double s = 0;
  EXPECT_EQ(tn_exercise_iv(1, &price, &S, &K, &r, &T, &c, off, t.data(), a.data(), steps, iters, &s), 0)
      << tn_last_error();
  return s;
}

void expect_not_evaluated(const Decision& d, const char* what) {
  EXPECT_EQ(d.should, -1) << what;
  for (double x : d.out) EXPECT_TRUE(is_quiet_nan(x)) << what;
}

// Pins the conditions for evaluation. A put needs 0 <= h < T. A call needs a d_ovn that is
// present, not NaN and not negative, and a first listed dividend strictly before T. In the "call
// t1 > T" row the second dividend, at 0.5, does fall before expiry, yet the option stays
// unevaluated because the first entry decides.
TEST(ExerciseDecision, WhichOptionsAreEvaluated) {
  const double zero = 0, neg = -0.01, nan = NAN, ovn = 0.003;
  struct Case {
    const char* what;
    bool call;
    double h;
    const double* d_ovn;
    std::vector<Div> divs;
    bool evaluated;
  };
  const Case cases[] = {
      {"put h < T", false, 0.1, nullptr, {}, true},
      {"put h = 0", false, 0.0, nullptr, {}, true},
      {"put h = T", false, 1.0, nullptr, {}, false},
      {"put h > T", false, 1.5, nullptr, {}, false},
      {"put h < 0", false, -0.1, nullptr, {}, false},
      {"call", true, 0.01, &ovn, {{0.2, 1.0}}, true},
      {"call d_ovn 0", true, 0.01, &zero, {{0.2, 1.0}}, true},
      {"call without dividends", true, 0.01, &ovn, {}, false},
      {"call t1 = T", true, 0.01, &ovn, {{1.0, 1.0}}, false},
      {"call t1 > T", true, 0.01, &ovn, {{1.2, 1.0}, {0.5, 1.0}}, false},
      {"call d_ovn NULL", true, 0.01, nullptr, {{0.2, 1.0}}, false},
      {"call d_ovn NaN", true, 0.01, &nan, {{0.2, 1.0}}, false},
      {"call d_ovn < 0", true, 0.01, &neg, {{0.2, 1.0}}, false},
  };
  for (const Case& c : cases) {
    Decision d = decide(c.call, 100, 100, 0.3, 0.05, 1.0, c.h, c.d_ovn, c.divs);
    if (c.evaluated) {
      EXPECT_NE(d.should, -1) << c.what;
      for (int k = 0; k < 5; ++k) {
        if (k == 2 && !c.call) {
          EXPECT_TRUE(is_quiet_nan(d.out[2])) << c.what;
        } else {
          // Tests for NaN only, not for finiteness, since a call's boundary slot may properly be
          // plus or minus infinity.
          EXPECT_FALSE(std::isnan(d.out[k])) << c.what << " slot " << k;
        }
      }
    } else {
      expect_not_evaluated(d, c.what);
    }
  }
}

// With h = 0 the hold value of a put is the plain American value, so the decision and value
// exports must agree to rounding at equal step counts.
TEST(ExerciseDecision, PutAtTheDecisionPointReadsTheValueLattice) {
  for (double S : {80.0, 100.0, 115.0}) {
    Decision d = decide(false, S, 100, 0.25, 0.05, 1.0, 0.0, nullptr, {});
    const double v = value_of(false, S, 100, 0.25, 0.05, 1.0, {});
    EXPECT_NEAR(d.out[1], v, 1e-12 * v) << S;
    EXPECT_NEAR(d.out[0], 100 - S, 1e-12 * 100);
    EXPECT_EQ(d.out[3], std::max(d.out[0], d.out[1]));
    // The comparison is strict: when exercise and hold are equal the answer is 0, to hold.
    EXPECT_EQ(d.should, d.out[0] > d.out[1] ? 1 : 0);
  }
  // Deep in the money with a horizon: holding to the next close loses the interest on K.
  Decision deep = decide(false, 60, 100, 0.2, 0.08, 1.0, 1.0 / 252, nullptr, {});
  // Exercising yields 40 at once. Waiting one trading day forgoes about 100 * 0.08 / 252 = 0.03 of
  // interest with almost no chance of finishing out of the money, so the decision must be to
  // exercise.
  EXPECT_EQ(deep.should, 1);
  EXPECT_NEAR(deep.out[4], -1.0, 1e-3);
}

// With d_ovn = 0 no time passes before the dividend, so holding is worth the same call on a spot
// lowered by D1, with the clock moved to t1. Here that is a spot of 118, 0.75 years left and later
// dividends at 0.5 and 1.25.
TEST(ExerciseDecision, CallHoldOvernightIsTheValueAfterTheDividend) {
  const double zero = 0;
  const double S = 120, K = 100, sigma = 0.3, r = 0.04, T = 1.0;
  const double t1 = 0.25, D1 = 2.0;
  Decision d = decide(true, S, K, sigma, r, T, 0.0, &zero, {{t1, D1}, {0.75, 2.0}, {1.5, 9.0}});
  // The 9.0 dividend falls after expiry and is not paid, but it stays in the list because a
  // positive amount still widens the lattice band. Keeping it gives both sides the same schedule
  // for the 1e-12 comparison.
  const double v = value_of(true, S - D1, K, sigma, r, T - t1, {{0.75 - t1, 2.0}, {1.5 - t1, 9.0}});
  EXPECT_NEAR(d.out[1], v, 1e-12 * v);
  EXPECT_EQ(d.out[0], S - K);
}

TEST(ExerciseDecision, Boundaries) {
  const double ovn = 1.0 / 365;
  // Exercise wins over the whole scan: a large dividend tomorrow on a deep in-the-money call.
  Decision all = decide(true, 200, 100, 0.2, 0.03, 0.5, 0.0, &ovn, {{ovn, 10.0}});
  // Minus infinity means that exercise wins even at the lowest spot scanned. At 200 * e^-0.15 =
  // 172.1 exercise pays 72.1, while holding is worth about 162.1 - 98.5 = 63.6 after the dividend
  // of 10.
  EXPECT_EQ(all.out[2], -INFINITY);
  EXPECT_EQ(all.should, 1);
  // Nowhere: out of the money with a tiny dividend.
  Decision none = decide(true, 50, 100, 0.2, 0.03, 0.5, 0.0, &ovn, {{ovn, 0.01}});
  // Plus infinity means that exercise wins nowhere in the scan. Its top is 50 * e^0.15 = 58.1,
  // still far below the strike of 100, so exercising would pay a negative amount.
  EXPECT_EQ(none.out[2], INFINITY);
  EXPECT_EQ(none.should, 0);
}

// Checks the boundary by its definition: at that spot the exercise value S* - K must equal the
// hold value computed separately from the lattice routines.
TEST(ExerciseDecision, BoundaryIsWhereExerciseMeetsHold) {
  const double ovn = 1.0 / 365, S = 110, K = 100, sigma = 0.25, r = 0.03, T = 0.5, D1 = 3.0;
  const double h = 0.5 / 252;
  Decision d = decide(true, S, K, sigma, r, T, h, &ovn, {{ovn, D1}});
  ASSERT_TRUE(std::isfinite(d.out[2]));
  const double Sstar = d.out[2];
  // The scan is centred on the spot, so with S = 110 a finite boundary has to lie between about
  // 94.7 and 127.8.
  EXPECT_GT(Sstar, S * std::exp(-0.15));
  EXPECT_LT(Sstar, S * std::exp(0.15));
  // The hold function of that decision, rebuilt from the library's lattice routines.
  DividendLattice L;
  // The lattice starts just after the dividend: centred on S - D1, with T - ovn left to run and an
  // empty schedule, because the only dividend is already taken off by D1 in the evaluation below.
  // Listing it here as well would count it twice.
  ASSERT_TRUE(dividend_lattice_build(L, 1, {}, 300, core_log(S - D1), K, sigma, r, T - ovn));
  const double hold = dividend_lattice_value(L, core_log(Sstar), r, sigma, ovn, D1);
  EXPECT_NEAR(Sstar - K, hold, 1e-6 * K);

  // The scan covers ±0.15 in log spot when the horizon is near: a boundary beyond it is not found, while a
  // distant horizon widens the scan and finds it.
  const double far_S = Sstar * std::exp(-0.25);
  Decision near_h = decide(true, far_S, K, sigma, r, T, 0.0, &ovn, {{ovn, D1}});
  EXPECT_EQ(near_h.out[2], INFINITY);
  Decision far_h = decide(true, far_S, K, sigma, r, T, 0.1, &ovn, {{ovn, D1}});
  // Only finiteness is checked, not equality with Sstar, because this decision is made from a
  // different spot.
  EXPECT_TRUE(std::isfinite(far_h.out[2]));
}

TEST(ExerciseDecision, HorizonBranches) {
  const double ovn = 1.0 / 365;
  const double S = 150, K = 100;
  // At the decision point the value is the larger of hold and exercise at the spot itself.
  Decision now = decide(true, S, K, 0.2, 0.03, 0.5, 1e-8, &ovn, {{ovn, 8.0}});
  ASSERT_EQ(now.should, 1);
  // Exact equality requires the same rounding as the library, which goes from spot to log spot and
  // back. Plain S - K could differ in the last bits.
  EXPECT_EQ(now.out[3], core_exp(core_log(S)) - K);
  // A horizon beyond 1e-8 goes through the horizon grid and its quadrature.
  Decision later = decide(true, S, K, 0.2, 0.03, 0.5, 2e-8, &ovn, {{ovn, 8.0}});
  // The inequality shows that the second horizon took the other path; the next check shows that
  // the switch leaves no jump beyond 1e-6 * 150 = 1.5e-4. The hold value at the spot does not
  // depend on h, so it must match exactly.
  EXPECT_NE(later.out[3], now.out[3]);
  EXPECT_NEAR(later.out[3], now.out[3], 1e-6 * S);
  EXPECT_EQ(later.out[1], now.out[1]);
}

// The dividend list is not sorted by date. In the first decision the 0.5 dividend is taken as the
// coming one, which puts the 0.2 entry 0.3 years before it, and so it is never paid. Swapping the
// entries makes 1.0 the coming dividend, with 3.0 following 0.3 years later, and the hold value
// changes.
TEST(ExerciseDecision, FirstListedDividendIsTheComingOne) {
  const double ovn = 0.0;
  Decision listed = decide(true, 120, 100, 0.3, 0.04, 1.0, 0.0, &ovn, {{0.5, 3.0}, {0.2, 1.0}});
  Decision alone = decide(true, 120, 100, 0.3, 0.04, 1.0, 0.0, &ovn, {{0.5, 3.0}});
  EXPECT_NEAR(listed.out[1], alone.out[1], 1e-9 * alone.out[1]);
  Decision swapped = decide(true, 120, 100, 0.3, 0.04, 1.0, 0.0, &ovn, {{0.2, 1.0}, {0.5, 3.0}});
  EXPECT_GT(std::fabs(swapped.out[1] - alone.out[1]), 1e-3);
}

TEST(ExerciseIv, Bisection) {
  const std::vector<Div> divs = {{0.3, 1.5}};
  // 1.505 is the midpoint of the search range 0.01 to 3.0, so the price there splits the range for
  // the first iteration.
  const double p_mid = value_of(false, 100, 100, 1.505, 0.05, 1.0, divs, 200);
  // One iteration halves the range once and returns the middle of what is left. A price below the
  // midpoint's gives (0.01 + 1.505) / 2 = 0.7575, one above it (1.505 + 3.0) / 2 = 2.2525.
  EXPECT_EQ(iv_of(false, p_mid - 1.0, 100, 100, 0.05, 1.0, divs, 1), 0.7575);
  EXPECT_EQ(iv_of(false, p_mid + 1.0, 100, 100, 0.05, 1.0, divs, 1), 2.2525);
  for (bool call : {false, true}) {
    for (double sigma : {0.03, 0.15, 0.4, 1.2, 2.9}) {
      const double price = value_of(call, 100, 100, sigma, 0.05, 1.0, divs, 200);
      // Sixty halvings shrink the range of 2.99 to below the precision of a double, so the
      // tolerance of 1e-10 covers rounding in the prices rather than unfinished search.
      EXPECT_NEAR(iv_of(call, price, 100, 100, 0.05, 1.0, divs, 60), sigma, 1e-10) << call << " " << sigma;
    }
  }
  const double floor_v = value_of(false, 100, 100, 0.01, 0.05, 1.0, divs, 200);
  // A price at the floor has no usable volatility, and neither has one just 1e-9 above it. Such
  // prices must give NaN instead of an answer stuck at 0.01.
  EXPECT_TRUE(is_quiet_nan(iv_of(false, floor_v + 1e-9, 100, 100, 0.05, 1.0, divs, 60)));
  EXPECT_TRUE(is_quiet_nan(iv_of(false, floor_v, 100, 100, 0.05, 1.0, divs, 60)));
  const double top = value_of(false, 100, 100, 3.0, 0.05, 1.0, divs, 200);
  EXPECT_TRUE(is_quiet_nan(iv_of(false, top + 0.5, 100, 100, 0.05, 1.0, divs, 60)));
  // One iteration must also reject a price above the top of the range. Otherwise the search would
  // return a plausible 2.2525.
  EXPECT_TRUE(is_quiet_nan(iv_of(false, top + 0.5, 100, 100, 0.05, 1.0, divs, 1)));
}

// Volatility small against the drift of one step ((r − σ²/2)²·dt > σ²): the branch weights 1/6 ± g grow
// the smooth modes and the recursion diverges (a call worth 4.877 came out at 5.7e-14, 4.1e10, 2.6e26).
TEST(ExerciseFaults, UnstableStepsAreNotEvaluable) {
  struct Case {
    double sigma, r;
    int32_t steps;
  };
  // For the first row dt = 0.1 and the drift is about 0.04999, so drift² * dt = 2.5e-4 against
  // sigma² = 2.5e-5, ten times over the bound. The other rows exceed it too, including the one
  // with 200 steps, where finer steps alone are not enough.
  const Case unstable[] = {{0.005, 0.05, 10}, {0.001, 0.05, 50}, {0.001, 0.05, 200}, {0.01, 0.15, 50}};
  for (const Case& c : unstable) {
    for (bool call : {false, true}) {
      double delta = 0.0;
      EXPECT_TRUE(is_quiet_nan(value_of(call, 100, 100, c.sigma, c.r, 1, {}, c.steps, &delta)));
      EXPECT_TRUE(is_quiet_nan(delta));
      EXPECT_TRUE(is_quiet_nan(value_of(call, 100, 100, c.sigma, c.r, 1, {{0.5, 2}}, c.steps)));
    }
    // Only puts are asked for a decision: a call without dividends is left unevaluated at any
    // volatility, so it would prove nothing about stability.
    expect_not_evaluated(decide(false, 100, 110, c.sigma, c.r, 1, 0.01, nullptr, {}, c.steps), "put");
  }
  // Just inside the bound (|g| = 0.28 at 50 steps) the lattice still prices, within the no-arbitrage range.
  const double v = value_of(true, 100, 100, 0.0073, 0.05, 1, {}, 50);
  // The lower limit is 100 - 100 * e^-0.05 = 4.877, less 0.05 for the lattice's own error. The
  // upper limit below holds because a call is never worth more than its spot.
  EXPECT_GE(v, 100 - 100 * std::exp(-0.05) - 0.05);
  EXPECT_LE(v, 100.0);

  // The implied volatility's floor at σ = 0.01 is beyond the lattice here (|g| = 0.61); the values the
  // bisection did evaluate bound it from above, so the answer stands (the garbage floor, 56133, used to
  // turn it into NaN). A price below every evaluable value has no answer.
  const double price = value_of(true, 100, 100, 0.3, 0.15, 2, {}, 100);
  EXPECT_TRUE(is_quiet_nan(value_of(true, 100, 100, 0.01, 0.15, 2, {}, 100)));
  EXPECT_NEAR(iv_of(true, price, 100, 100, 0.15, 2, {}, 60, 100), 0.3, 1e-10);
  // The bound is 100 - 100 * e^-0.3 = 25.92, so no volatility can explain a price of 25.
  EXPECT_TRUE(is_quiet_nan(iv_of(true, 25.0, 100, 100, 0.15, 2, {}, 60, 100)));  // below S − K·e^(−rT)
}

// Bad numbers in an option are not argument errors. The helpers still expect status 0, and the
// option's own outputs carry the NaN, so one bad row does not fail a whole batch.
TEST(ExerciseFaults, InvalidOptionsGiveNaN) {
  const double ovn = 0.01;
  struct Case {
    const char* what;
    double S, K, sigma, r, T;
    std::vector<Div> divs;
  };
  const Case cases[] = {
      // A cash dividend of 3 % of spot inside the lattice (a call's first dividend is not in its lattice).
      {"tiny sigma", 100, 100, 1e-12, 0.05, 1, {{0.3, 3}, {0.5, 3}}},
      {"tinier sigma", 100, 100, 1e-300, 0.05, 1, {{0.3, 3}, {0.5, 3}}},
      {"negative sigma", 100, 100, -0.2, 0.05, 1, {{0.5, 3}}},
      {"NaN rate", 100, 100, 0.2, NAN, 1, {{0.5, 3}}},
      {"infinite rate", 100, 100, 0.2, INFINITY, 1, {{0.5, 3}}},
      {"NaN amount", 100, 100, 0.2, 0.05, 1, {{0.5, NAN}}},
      {"NaN time", 100, 100, 0.2, 0.05, 1, {{0.5, 1}, {NAN, 1}}},
      {"zero spot", 0, 100, 0.2, 0.05, 1, {{0.5, 3}}},
      {"NaN strike", 100, NAN, 0.2, 0.05, 1, {{0.5, 3}}},
      {"infinite spot", INFINITY, 100, 0.2, 0.05, 1, {{0.5, 3}}},
      {"zero time", 100, 100, 0.2, 0.05, 0, {{0.5, 3}}},
  };
#if defined(TN_SANITIZED)
  // Static because the hook is passed as a plain function pointer, so the lambda cannot capture a
  // local variable.
  static size_t largest = 0;
  __sanitizer_install_malloc_and_free_hooks(
      [](const volatile void*, size_t size) {
        if (size > largest) largest = size;
      },
      [](const volatile void*) {});
#endif
  for (const Case& c : cases) {
    for (bool call : {false, true}) {
      expect_not_evaluated(decide(call, c.S, c.K, c.sigma, c.r, c.T, 0.0, &ovn, c.divs), c.what);
      EXPECT_TRUE(is_quiet_nan(value_of(call, c.S, c.K, c.sigma, c.r, c.T, c.divs))) << c.what;
    }
  }
  // The implied volatility reads the price, the rate and the schedule.
  EXPECT_TRUE(is_quiet_nan(iv_of(false, 8.0, 100, 100, NAN, 1.0, {}, 30)));
  EXPECT_TRUE(is_quiet_nan(iv_of(false, NAN, 100, 100, 0.05, 1.0, {}, 30)));
  EXPECT_TRUE(is_quiet_nan(iv_of(false, 8.0, 100, 100, 0.05, 1.0, {{0.5, NAN}}, 30)));
#if defined(TN_SANITIZED)
  __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
  // The limit is 64 MiB for any single allocation. It matters most for the tiny volatilities:
  // nodes spaced in proportion to sigma would have to be enormously many to span a 3 % dividend,
  // so such options must be turned down before memory is requested.
  EXPECT_LT(largest, size_t{64} << 20) << "an invalid option allocated " << largest << " bytes";
#endif
}

TEST(ExerciseFaults, StepLimit) {
  const double S = 100, K = 100, sigma = 0.3, r = 0.05, T = 1;
  const int32_t c = 0;
  double v = 0;
  EXPECT_EQ(tn_exercise_value(1, &S, &K, &sigma, &r, &T, &c, nullptr, nullptr, nullptr, 100001, &v, nullptr),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_exercise_value: steps must be at most 100000");
#if !defined(TN_SANITIZED)
  EXPECT_EQ(tn_exercise_value(1, &S, &K, &sigma, &r, &T, &c, nullptr, nullptr, nullptr, 100000, &v, nullptr),
            0);
  // The largest permitted lattice must also price correctly, not merely be accepted, so it is held
  // against the 8000-step value.
  EXPECT_NEAR(v, value_of(false, S, K, sigma, r, T, {}, 8000), 1e-3);
#endif
}

TEST(ExerciseFaults, OutOfMemoryInATask) {
  const double S[] = {100, 90, 110}, K[] = {100, 100, 100}, sigma[] = {.2, .3, .4}, r[] = {.05, .05, .05},
               T[] = {1, 1, 1};
  const int32_t c[] = {0, 1, 0};
  // Filled with ordinary numbers so that the NaN checks at the end can pass only if the outputs
  // were really overwritten.
  double v[3] = {1, 2, 3}, d[3] = {1, 2, 3};
  ASSERT_EQ(tn_exercise_value(3, S, K, sigma, r, T, c, nullptr, nullptr, nullptr, 20, v, d),
            0);  // pool is up
  tn::recording_start();
  // Armed only after the warm-up call and the start of recording, so that neither of them meets
  // the failure. It is switched off straight after the call under test, before the recording and
  // the assertions need memory.
  tn::testing::fail_allocations_after(1);
  const int32_t st = tn_exercise_value(3, S, K, sigma, r, T, c, nullptr, nullptr, nullptr, 200, v, d);
  tn::testing::fail_allocations_after(-1);
  tn::RecordingResult rec = tn::recording_take();
  EXPECT_EQ(st, -4);
  EXPECT_STREQ(tn_last_error(), "tn_exercise_value: out of memory");
  // One failed task spoils the whole batch: all three options are set to NaN, with no partial
  // results. This differs from an argument error, which leaves the outputs untouched.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(is_quiet_nan(v[i]));
    EXPECT_TRUE(is_quiet_nan(d[i]));
  }
  EXPECT_EQ(rec.calls, "");
}

// ---- argument checks --------------------------------------------------------------------------------

struct Arrays {
  double S[2] = {100, 100}, K[2] = {100, 90}, sigma[2] = {.2, .2}, r[2] = {.05, .05}, T[2] = {1, 1},
         h[2] = {0, 0}, ovn[2] = {0, 0}, price[2] = {8, 8};
  int32_t c[2] = {0, 1};
  double t[3] = {.5, .5, .5}, a[3] = {1, 1, 1};
  double out[10];
  int32_t should[2];
  double value[2], delta[2], iv[2];
};

// This wrapper and the two after it expose just the arguments the error tests vary and return the
// raw status, without expecting success as the single-option helpers do.
int32_t decision(Arrays& x, int64_t n, const int64_t* off, int32_t steps, const double* t, const double* a) {
  return tn_exercise_decision(n, x.S, x.K, x.sigma, x.r, x.T, x.c, x.h, x.ovn, off, t, a, steps, x.out,
                              x.should);
}
int32_t value(Arrays& x, int64_t n, const int64_t* off, int32_t steps, const double* t, const double* a) {
  return tn_exercise_value(n, x.S, x.K, x.sigma, x.r, x.T, x.c, off, t, a, steps, x.value, x.delta);
}
int32_t ivs(Arrays& x, int64_t n, const int64_t* off, int32_t steps, int32_t iters, const double* t,
            const double* a) {
  return tn_exercise_iv(n, x.price, x.S, x.K, x.r, x.T, x.c, off, t, a, steps, iters, x.iv);
}

TEST(ExerciseExports, ArgumentErrors) {
  Arrays x;
  const int64_t ok[] = {0, 1, 2}, bad_start[] = {1, 1, 1}, decreasing[] = {0, 2, 1}, none[] = {0, 0, 0};
  struct Case {
    int32_t status;
    const char* text;
  };
  // The text is compared only for failures, and right after the call that the caller has just
  // made, since a later successful call can clear it.
  auto check = [](int32_t st, const Case& want, const char* what) {
    EXPECT_EQ(st, want.status) << what;
    if (want.status != 0) {
      EXPECT_STREQ(tn_last_error(), want.text) << what;
    }
  };
  const Case null_d{-2, "tn_exercise_decision: NULL argument"},
      null_v{-2, "tn_exercise_value: NULL argument"}, null_i{-2, "tn_exercise_iv: NULL argument"},
      fine{0, ""};
  check(decision(x, -1, ok, 50, x.t, x.a), null_d, "n -1");
  check(value(x, -1, ok, 50, x.t, x.a), null_v, "n -1");
  check(ivs(x, -1, ok, 50, 10, x.t, x.a), null_i, "n -1");
  // The decision export insists on offsets, while the value and volatility exports take NULL to
  // mean that no option has dividends.
  check(decision(x, 2, nullptr, 50, x.t, x.a), null_d, "decision offsets NULL");
  check(value(x, 2, nullptr, 50, nullptr, nullptr), fine, "value offsets NULL");
  check(ivs(x, 2, nullptr, 50, 10, nullptr, nullptr), fine, "iv offsets NULL");
  check(tn_exercise_decision(2, x.S, x.K, x.sigma, x.r, x.T, x.c, nullptr, x.ovn, ok, x.t, x.a, 50, x.out,
                             x.should),
        null_d, "h NULL");
  check(tn_exercise_value(2, x.S, x.K, x.sigma, x.r, x.T, x.c, ok, x.t, x.a, 50, nullptr, x.delta), null_v,
        "value NULL");
  check(tn_exercise_iv(2, nullptr, x.S, x.K, x.r, x.T, x.c, ok, x.t, x.a, 50, 10, x.iv), null_i,
        "price NULL");

  check(decision(x, 2, ok, 2, x.t, x.a), {-2, "tn_exercise_decision: steps must be >= 3"}, "steps 2");
  check(value(x, 2, ok, 2, x.t, x.a), {-2, "tn_exercise_value: steps must be >= 3"}, "steps 2");
  check(decision(x, 2, ok, 3, x.t, x.a), fine, "steps 3");
  check(value(x, 2, ok, 3, x.t, x.a), fine, "steps 3");
  check(decision(x, 2, ok, 100001, x.t, x.a), {-2, "tn_exercise_decision: steps must be at most 100000"},
        "big");
  // The volatility export reports too few steps and an iteration count outside 1..60 with one
  // shared message; too many steps have a message of their own.
  const Case iv_range{-2, "tn_exercise_iv: steps >= 3, iters 1..60"};
  check(ivs(x, 2, ok, 2, 10, x.t, x.a), iv_range, "iv steps 2");
  check(ivs(x, 2, ok, 50, 0, x.t, x.a), iv_range, "iters 0");
  check(ivs(x, 2, ok, 50, 61, x.t, x.a), iv_range, "iters 61");
  check(ivs(x, 2, ok, 3, 1, x.t, x.a), fine, "iters 1");
  check(ivs(x, 2, ok, 50, 60, x.t, x.a), fine, "iters 60");
  check(ivs(x, 2, ok, 100001, 10, x.t, x.a), {-2, "tn_exercise_iv: steps must be at most 100000"}, "iv big");

  check(decision(x, 2, decreasing, 50, x.t, x.a), {-2, "tn_exercise_decision: bad dividend offsets"},
        "{0,2,1}");
  check(value(x, 2, decreasing, 50, x.t, x.a), {-2, "tn_exercise_value: bad dividend offsets"}, "{0,2,1}");
  check(ivs(x, 2, decreasing, 50, 10, x.t, x.a), {-2, "tn_exercise_iv: bad dividend offsets"}, "{0,2,1}");
  // Offsets must start at 0. {1, 1} is refused even though the range it describes is empty.
  check(value(x, 1, bad_start, 50, x.t, x.a), {-2, "tn_exercise_value: bad dividend offsets"}, "{1,1}");
  // NULL dividend arrays are fine as long as the last offset is 0. With the offsets {0, 1, 2}, two
  // entries would be read, so a missing array is then an error.
  check(decision(x, 2, none, 50, nullptr, nullptr), fine, "{0,0,0} NULL arrays");
  check(value(x, 2, none, 50, nullptr, nullptr), fine, "{0,0,0} NULL arrays");
  check(value(x, 2, ok, 50, x.t, nullptr), {-2, "tn_exercise_value: bad dividend offsets"}, "amounts NULL");
  check(decision(x, 2, ok, 50, nullptr, x.a), {-2, "tn_exercise_decision: bad dividend offsets"},
        "times NULL");

  // Nothing is written on an argument error.
  x.value[0] = 123;
  value(x, 2, decreasing, 50, x.t, x.a);
  EXPECT_EQ(x.value[0], 123);
  // n = 0 succeeds and clears the last error.
  check(value(x, 0, ok, 50, x.t, x.a), fine, "n 0");
  EXPECT_STREQ(tn_last_error(), "");
}

TEST(ExerciseExports, ManyOptionsMatchOneByOne) {
  const int n = 9;
  std::vector<double> S, K, sigma, r, T, h, ovn, t, a;
  std::vector<int32_t> c;
  std::vector<int64_t> off = {0};
  for (int i = 0; i < n; ++i) {
    S.push_back(80 + 5 * i);
    K.push_back(100);
    sigma.push_back(0.15 + 0.03 * i);
    r.push_back(0.03);
    T.push_back(0.5 + 0.1 * i);
    h.push_back(i % 3 == 0 ? 0 : 0.01);
    ovn.push_back(0.002);
    c.push_back(i % 2);
    // Options get 0, 1 or 2 dividends in turn, so the offsets run 0, 0, 1, 3, 3, 4, 6, 6, 7, 9.
    // Empty ranges in the middle would expose an option that reads its neighbour's dividends.
    // Option 3 is a call without dividends, which puts an unevaluated row into the batch too.
    for (int k = 0; k < i % 3; ++k) {
      t.push_back(0.1 + 0.2 * k);
      a.push_back(1.0 + k);
    }
    off.push_back(static_cast<int64_t>(t.size()));
  }
  std::vector<double> out(5 * n), value(n), delta(n);
  std::vector<int32_t> should(n);
  ASSERT_EQ(tn_exercise_decision(n, S.data(), K.data(), sigma.data(), r.data(), T.data(), c.data(), h.data(),
                                 ovn.data(), off.data(), t.data(), a.data(), 120, out.data(), should.data()),
            0);
  ASSERT_EQ(tn_exercise_value(n, S.data(), K.data(), sigma.data(), r.data(), T.data(), c.data(), off.data(),
                              t.data(), a.data(), 120, value.data(), delta.data()),
            0);
  for (int i = 0; i < n; ++i) {
    std::vector<Div> divs;
    for (int64_t j = off[i]; j < off[i + 1]; ++j) divs.push_back({t[j], a[j]});
    Decision one = decide(c[i] != 0, S[i], K[i], sigma[i], r[i], T[i], h[i], &ovn[i], divs, 120);
    // Compares the 40 bytes of five doubles rather than their values, because NaN slots, such as a
    // put's boundary, never compare equal with ==.
    EXPECT_EQ(std::memcmp(one.out, &out[5 * i], 40), 0) << i;
    EXPECT_EQ(one.should, should[i]) << i;
    double d1 = 0;
    EXPECT_EQ(value_of(c[i] != 0, S[i], K[i], sigma[i], r[i], T[i], divs, 120, &d1), value[i]) << i;
    EXPECT_EQ(d1, delta[i]) << i;
  }
}

// ---- call records -----------------------------------------------------------------------------------

nlohmann::ordered_json record_of(const std::function<void()>& call) {
  tn::recording_start();
  call();
  tn::RecordingResult r = tn::recording_take();
  // The recorder returns the calls as JSON objects without an enclosing array, so brackets are
  // added to parse them. The tests that expect no record compare the raw string with "" instead.
  nlohmann::ordered_json calls = nlohmann::ordered_json::parse("[" + r.calls + "]");
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(r.paths, std::vector<std::string>{"cpu"});
  // The size check above does not stop the function, so an empty list must be handled before the
  // first element is taken.
  return calls.empty() ? nlohmann::ordered_json() : calls[0];
}

void expect_arrays(const nlohmann::ordered_json& list,
                   const std::vector<std::tuple<const char*, const char*, int>>& want) {
  // Must be an ASSERT: the loop indexes list by the positions of want, so a shorter list has to
  // end the helper here.
  ASSERT_EQ(list.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(list[i]["name"], std::get<0>(want[i]));
    // A nullptr type in the expectation stands for an argument passed as NULL, which is recorded
    // with a JSON null type and length 0.
    if (std::get<1>(want[i]) == nullptr) {
      EXPECT_TRUE(list[i]["type"].is_null()) << std::get<0>(want[i]);
    } else {
      EXPECT_EQ(list[i]["type"], std::get<1>(want[i])) << std::get<0>(want[i]);
    }
    EXPECT_EQ(list[i]["len"], std::get<2>(want[i])) << std::get<0>(want[i]);
  }
}

TEST(ExerciseExports, CallRecords) {
  Arrays x;
  const int64_t off[] = {0, 1, 3};
  nlohmann::ordered_json d = record_of([&] { ASSERT_EQ(decision(x, 2, off, 40, x.t, x.a), 0); });
  EXPECT_EQ(d["function"], "exercise_decision");
  EXPECT_EQ(d["n"], 2);
  // Comparing the dumped text also fixes the order of the keys, which ordered_json keeps as
  // parsed.
  EXPECT_EQ(d["params"].dump(), "{\"steps\":40}");
  EXPECT_EQ(d["path"], "cpu");
  expect_arrays(d["inputs"], {{"S", "f64", 2},
                              {"K", "f64", 2},
                              {"sigma", "f64", 2},
                              {"r", "f64", 2},
                              {"T", "f64", 2},
                              {"is_call", "i32", 2},
                              {"h", "f64", 2},
                              {"d_ovn", "f64", 2},
                              {"div_offsets", "f64", 3},
                              {"div_t", "f64", 3},
                              {"div_amount", "f64", 3}});
  expect_arrays(d["outputs"], {{"out", "f64", 10}, {"should", "i32", 2}});
  // Offsets go in as 64-bit integers but are recorded as f64, so the expected hash is taken over
  // the same numbers stored as doubles. Hashing the integer array would give different bytes.
  const double off_d[] = {0, 1, 3};
  EXPECT_EQ(d["inputs"][8]["sha256"], tn::sha256_hex(off_d, sizeof off_d));
  EXPECT_EQ(d["outputs"][0]["sha256"], tn::sha256_hex(x.out, sizeof x.out));

  nlohmann::ordered_json v = record_of([&] {
    ASSERT_EQ(tn_exercise_value(2, x.S, x.K, x.sigma, x.r, x.T, x.c, nullptr, nullptr, nullptr, 40, x.value,
                                nullptr),
              0);
  });
  EXPECT_EQ(v["function"], "exercise_value");
  EXPECT_EQ(v["params"].dump(), "{\"steps\":40}");
  expect_arrays(v["inputs"], {{"S", "f64", 2},
                              {"K", "f64", 2},
                              {"sigma", "f64", 2},
                              {"r", "f64", 2},
                              {"T", "f64", 2},
                              {"is_call", "i32", 2},
                              {"div_offsets", nullptr, 0},
                              {"div_t", nullptr, 0},
                              {"div_amount", nullptr, 0}});
  expect_arrays(v["outputs"], {{"value", "f64", 2}, {"delta", nullptr, 0}});

  nlohmann::ordered_json iv = record_of([&] { ASSERT_EQ(ivs(x, 2, off, 40, 7, x.t, x.a), 0); });
  EXPECT_EQ(iv["function"], "exercise_iv");
  EXPECT_EQ(iv["params"].dump(), "{\"steps\":40,\"iters\":7}");
  expect_arrays(iv["inputs"], {{"price", "f64", 2},
                               {"S", "f64", 2},
                               {"K", "f64", 2},
                               {"r", "f64", 2},
                               {"T", "f64", 2},
                               {"is_call", "i32", 2},
                               {"div_offsets", "f64", 3},
                               {"div_t", "f64", 3},
                               {"div_amount", "f64", 3}});
  expect_arrays(iv["outputs"], {{"sigma", "f64", 2}});

  // n = 0: recorded, every array empty but the single offset.
  nlohmann::ordered_json z = record_of([&] { ASSERT_EQ(decision(x, 0, off, 40, x.t, x.a), 0); });
  EXPECT_EQ(z["n"], 0);
  // The offsets array has n + 1 entries, hence 1 here. The dividend arrays are passed as real
  // pointers but recorded as empty f64 arrays, because off[0] = 0 means that no entries are used.
  expect_arrays(z["inputs"], {{"S", "f64", 0},
                              {"K", "f64", 0},
                              {"sigma", "f64", 0},
                              {"r", "f64", 0},
                              {"T", "f64", 0},
                              {"is_call", "i32", 0},
                              {"h", "f64", 0},
                              {"d_ovn", "f64", 0},
                              {"div_offsets", "f64", 1},
                              {"div_t", "f64", 0},
                              {"div_amount", "f64", 0}});

  // Argument errors record nothing.
  tn::recording_start();
  EXPECT_EQ(decision(x, 2, off, 2, x.t, x.a), -2);
  EXPECT_EQ(tn::recording_take().calls, "");
}

}  // namespace
