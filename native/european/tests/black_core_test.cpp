// The normalised Black core against MPFR: elementary functions, the normalised Black function, lane
// identity, and the solver's accuracy over the grid of the forward form.
#include "black_core.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "black_reference.h"
#include "iv_accuracy.h"
#include "nan.h"

namespace {

using tn::testing::mp;
using tn::testing::Real;
namespace L = tn::lane;

// Tolerances below are multiples of this unit roundoff. Correct rounding alone costs up to 1 kU in
// the normal range, so a bound of 2 kU leaves room for about one more rounding.
constexpr double kU = 1.1102230246251565e-16;  // 2^-53

// The difference and the quotient are formed in MPFR, so the measurement adds no error that
// matters at the scale of kU. The reference must not be zero, which is why callers skip points
// such as log(1) and check them by equality instead.
double rel_err(double got, const Real& ref) {
  Real d = tn::testing::mp_abs(mp(got) - ref) / tn::testing::mp_abs(ref);
  return d.to_double();
}

// Comparing patterns is stricter than comparing doubles: it tells +0 from -0.
uint64_t bits(double v) {
  return std::bit_cast<uint64_t>(v);
}

template <class F>
double worst_over(const std::vector<double>& xs, F&& f) {
  double w = 0;
  for (double x : xs) w = std::max(w, f(x));
  return w;
}

// The fixed seed makes a failure repeatable. The range is half open, so an end point that matters
// has to be added by the caller.
std::vector<double> uniform(double lo, double hi, int n, uint32_t seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> v(n);
  for (double& x : v) x = d(g);
  return v;
}

#if defined(TN_SANITIZED)
constexpr int kSamples = 300;
#else
constexpr int kSamples = 3000;
#endif

// ---- elementary functions ------------------------------------------------------------------------------

TEST(BlackCoreElementary, ExpLogExpm1MatchMpfrToTwoUlp) {
  using tn::testing::mp_exp;
  using tn::testing::mp_log;
  // The range keeps the result normal: exp(-708) is about 3.3e-308 and exp(709) about 8.2e307.
  // Outside it a relative bound would fail on subnormals or overflow, so those inputs have their
  // own test.
  double w = worst_over(uniform(-708, 709, kSamples, 1),
                        [](double x) { return rel_err(tn::ivk_exp(x), mp_exp(mp(x))); });
  EXPECT_LE(w, 2 * kU) << "exp";
  w = worst_over(uniform(-1, 1, kSamples, 2),
                 [](double x) { return rel_err(tn::ivk_exp(x), mp_exp(mp(x))); });
  EXPECT_LE(w, 2 * kU) << "exp near 0";
  std::vector<double> pos;
  // Drawing the exponent rather than the value spreads the points over all binades down to the
  // subnormals. The next line adds points around 1, where the logarithm passes through zero and
  // relative accuracy is hardest to keep.
  for (double e : uniform(-1074, 1023, kSamples, 3)) pos.push_back(std::exp2(e));
  for (double x : uniform(0.5, 2.0, kSamples, 4)) pos.push_back(x);
  w = worst_over(pos, [](double x) {
    if (x == 1.0) return 0.0;
    return rel_err(tn::ivk_log(x), mp_log(mp(x)));
  });
  EXPECT_LE(w, 2 * kU) << "log";
  w = worst_over(uniform(-60, 0, kSamples, 5),
                 [](double x) { return rel_err(tn::ivk_expm1(x), mp_exp(mp(x)) - mp(1.0)); });
  EXPECT_LE(w, 4 * kU) << "expm1";
  // Close to zero, exp(x) - 1 in double would cancel most leading digits. This range therefore
  // gets its own, tighter bound than the wide one above.
  w = worst_over(uniform(-0.35, 0, kSamples, 6), [](double x) {
    if (x == 0) return 0.0;
    return rel_err(tn::ivk_expm1(x), mp_exp(mp(x)) - mp(1.0));
  });
  EXPECT_LE(w, 2 * kU) << "expm1 series";
}

TEST(BlackCoreElementary, ExpAndLogEdges) {
  EXPECT_EQ(tn::ivk_exp(0.0), 1.0);
  EXPECT_EQ(tn::ivk_log(1.0), 0.0);
  // The largest double has a logarithm of about 709.7827, so 709.78 still gives a finite
  // 1.793e308. The two checks on 1e6 and NaN fix the saturation rule: both return this same value,
  // so a caller cannot recognise a NaN argument from the result.
  const double top = tn::ivk_exp(709.78);
  EXPECT_TRUE(std::isfinite(top));
  EXPECT_GT(top, 1.79e308);
  EXPECT_EQ(tn::ivk_exp(1e6), top);
  EXPECT_EQ(tn::ivk_exp(tn::quiet_nan()), top);
  // The true values lie below half the smallest subnormal. Zero or a tiny positive remainder is
  // accepted, but not -0.0, which would pass the comparison with 0 and is caught by the sign bit.
  for (double x : {-745.2, -746.0, -1e6, -std::numeric_limits<double>::infinity()}) {
    const double v = tn::ivk_exp(x);
    EXPECT_GE(v, 0.0);
    EXPECT_FALSE(std::signbit(v));
    EXPECT_LT(v, 1e-320);
  }
  // Subnormal results of the last multiplication.
  const double sub = tn::ivk_exp(-740.0);
  EXPECT_GT(sub, 0.0);
  // Subnormals are evenly spaced, so the bound is one absolute step. exp(-740) is about 4.2e-322,
  // only some 85 steps, and rounding by half a step is already a relative error of 0.6 percent.
  EXPECT_LE(std::fabs(sub - tn::testing::mp_exp(mp(-740.0)).to_double()), 4.9406564584124654e-324);
  EXPECT_EQ(tn::ivk_expm1(0.0), 0.0);
}

TEST(BlackCoreElementary, ErfcxFamilyAndInverseNormal) {
  using namespace tn::testing;
  // At z = 1000 the factor erfc(z) is near e^-1000000, far below the double range, but MPFR's
  // exponent range holds both factors and their product.
  auto erfcx_ref = [](double z) { return mp_exp(mp(z) * mp(z)) * mp_erfc(mp(z)); };
  // The three ranges are sampled equally because a single uniform draw up to 1000 would put only
  // about 0.4 percent of the points below 4. The shared end points are added explicitly.
  std::vector<double> zs = uniform(0, 0.46875, kSamples / 3, 7);
  for (double z : uniform(0.46875, 4, kSamples / 3, 8)) zs.push_back(z);
  for (double z : uniform(4, 1e3, kSamples / 3, 9)) zs.push_back(z);
  zs.push_back(0.46875);
  zs.push_back(4.0);
  double w = worst_over(zs, [&](double z) { return rel_err(tn::ivk_erfcx(z), erfcx_ref(z)); });
  EXPECT_LE(w, 8 * kU) << "erfcx";

  // For small y the result is about 1.13·y. At y = 1e-6 a plain subtraction from 1 would leave a
  // relative error near 1e-10, so this bound holds only if the function avoids that cancellation.
  w = worst_over(uniform(1e-6, 12, kSamples, 10),
                 [&](double y) { return rel_err(tn::ivk_one_minus_erfcx(y), mp(1.0) - erfcx_ref(y)); });
  EXPECT_LE(w, 16 * kU) << "1 - erfcx";
  EXPECT_EQ(tn::ivk_one_minus_erfcx(0.0), 0.0);
  const double third = 0.3333333333333333;
  EXPECT_NEAR(tn::ivk_one_minus_erfcx(third), 1.0 - tn::ivk_erfcx(third), 8 * kU);

  // The erf of the first interval.
  w = worst_over(uniform(1e-8, 0.46875, kSamples, 11),
                 [&](double z) { return rel_err(tn::ivk_erf_small(z), mp(1.0) - mp_erfc(mp(z))); });
  EXPECT_LE(w, 4 * kU) << "erf";

  // Acklam's approximation without refinement: relative error about 1.15e-9.
  std::vector<double> ps = uniform(1e-6, 0.5, kSamples / 10, 12);
  for (double e : uniform(-300, -6, kSamples / 10, 13)) ps.push_back(std::pow(10.0, e));
  w = worst_over(ps, [&](double p) {
    // Reference: the root of Φ(z) = p by Newton's method in MPFR.
    Real z = mp(tn::ivk_inv_norm_cdf(p));
    // Newton's method squares the error at each step, so three steps from a start good to about
    // 1e-9 put the reference far below the tolerance. Starting from the tested value does not bias
    // it, since the root depends on p alone.
    for (int i = 0; i < 3; ++i) z = z - (mp_Phi(z) - mp(p)) / mp_phi(z);
    return rel_err(tn::ivk_inv_norm_cdf(p), z);
  });
  EXPECT_LE(w, 1.2e-9) << "inverse normal";
  EXPECT_EQ(tn::ivk_inv_norm_cdf(0.5), 0.0);
}

TEST(BlackCoreElementary, SmallTFactor) {
  using namespace tn::testing;
  // For large negative h the two terms nearly cancel and leave about 1/h², or 1e-6 at h = -1000.
  // The MPFR precision absorbs the lost digits.
  auto a_ref = [](double h) { return mp(1.0) + mp(h) * mp_Phi(mp(h)) / mp_phi(mp(h)); };
  std::vector<double> hs = uniform(-1e3, -4, kSamples / 3, 14);
  for (double h : uniform(-4, -0.46875, kSamples / 3, 15)) hs.push_back(h);
  for (double h : uniform(-0.46875, 0, kSamples / 3, 16)) hs.push_back(h);
  double w = worst_over(hs, [&](double h) { return rel_err(tn::ivk_small_t_a(h), a_ref(h)); });
  EXPECT_LE(w, 1e-12);
  EXPECT_EQ(tn::ivk_small_t_a(0.0), 1.0);
  EXPECT_NEAR(tn::ivk_small_t_a(-1.0), 0.3443204575812, 1e-12);
  // The sampled ranges meet at these points. The nearest double below and the point itself must
  // agree, so a change of formula there may not introduce a jump.
  for (double h : {-4.0, -0.46875}) {
    const double below = tn::ivk_small_t_a(std::nextafter(h, -10.0));
    const double at = tn::ivk_small_t_a(h);
    EXPECT_NEAR(below, at, 1e-12 * at) << h;
  }
}

// ---- normalised Black function ------------------------------------------------------------------------

struct UnitCase {
  double x, s;
};

std::vector<UnitCase> unit_grid() {
  std::vector<UnitCase> v;
  // Steps of 1/8 are exact in binary, so i = 40 gives exactly x = 0. s grows geometrically from
  // 1e-3 to 5, by a factor of about 1.24 per step. With the 15 far points this makes 1696 cases, a
  // multiple of four, so the lane test covers them all.
  for (int i = 0; i <= 40; ++i) {
    const double x = -5.0 + 0.125 * i;
    if (x > 0) continue;
    for (int j = 0; j <= 40; ++j) v.push_back({x, std::exp(std::log(1e-3) + j * (std::log(5e3) / 40))});
  }
  // Far out of the money (region A) and small t (region B).
  for (double x : {-20.0, -60.0, -300.0}) {
    for (double s : {0.05, 0.5, 1.0, 2.0, 6.0}) v.push_back({x, s});
  }
  return v;
}

// Relative error of the side the core relies on: b where b <= b_max/2, b̄ otherwise.
double unit_black_error(double x, double s) {
  const double bmax = tn::ivk_exp(x * 0.5);
  const tn::IvkBlack<double> r = tn::ivk_unit_black(x, s, bmax, tn::ivk_expm1(x));
  Real b = tn::testing::unit_black_mp(mp(x), mp(s));
  if (b.to_double() == 0.0) return 0.0;  // below the double range: the core relies on ρ there
  // b and b̄ add up to e^(x/2), and the smaller one is the one that must be accurate by itself.
  // With x = 0 the half is 0.5: s = 1 gives b = 0.383 and checks b, while s = 2 gives b = 0.683
  // and checks b̄ = 0.317.
  if (b.to_double() <= bmax * 0.5) {
    if (std::fabs(b.to_double()) < 2.2250738585072014e-308) {
      // b below the normal range: the core relies on ρ = b/v there.
      Real hv = mp(x) / mp(s), tv = mp(s) * mp(0.5);
      Real v = tn::testing::mp_exp(-(hv * hv + tv * tv) * mp(0.5)) /
               tn::testing::mp_sqrt(mp(2.0) * tn::testing::mp_pi());
      return rel_err(r.rho, b / v);
    }
    return rel_err(r.b, b);
  }
  return rel_err(r.bbar, tn::testing::mp_exp(mp(x) * mp(0.5)) - b);
}

// The evaluation error grows like u·h² (the exponential of -h²/2 inherits the rounding of h = x/s), so the
// certify margin states it as η_b·(1 + h²) with η_b = 64u; the measured error must stay below a quarter.
TEST(BlackCoreUnitBlack, MatchesMpfrWithinTheCertifiedBound) {
  double worst = 0, wx = 0, ws = 0;
  for (const UnitCase& c : unit_grid()) {
    const double h = c.x / c.s;
    // Dividing by the allowed growth puts all points on one scale. At x = -20, s = 1 the divisor
    // is 401, so the raw relative error may reach 16·401 kU, about 7e-13.
    const double e = unit_black_error(c.x, c.s) / (1 + h * h);
    if (e > worst) {
      worst = e;
      wx = c.x;
      ws = c.s;
    }
  }
  std::printf("ivk_unit_black: worst error %.3g u x (1 + h^2) at x=%g s=%g\n", worst / kU, wx, ws);
  EXPECT_LE(worst, 16 * kU);
}

TEST(BlackCoreUnitBlack, EdgeValues) {
  // x = 0: b = Φ(t) - Φ(-t).
  for (double s : {1e-3, 0.3, 2.0, 8.0}) {
    const tn::IvkBlack<double> r = tn::ivk_unit_black(0.0, s, 1.0, 0.0);
    Real ref = tn::testing::mp_Phi(mp(s * 0.5)) - tn::testing::mp_Phi(mp(-s * 0.5));
    EXPECT_LE(rel_err(r.b, ref), 8 * kU) << s;
  }
  // Far out of the money b underflows while ρ stays finite and positive.
  const tn::IvkBlack<double> far =
      tn::ivk_unit_black(-300.0, 0.5, tn::ivk_exp(-150.0), tn::ivk_expm1(-300.0));
  EXPECT_EQ(far.b, 0.0);
  EXPECT_GT(far.rho, 0.0);
  EXPECT_TRUE(std::isfinite(far.rho));
  // Region C never returns a negative b.
  for (double s : uniform(1e-3, 3, 200, 17)) {
    // This holds h = x/s at -0.1. At s = 1e-3 b is only about 3.5e-4, the small difference of two
    // terms near 0.46, where rounding could otherwise push it below zero.
    const double x = -s * 0.1;
    EXPECT_GE(tn::ivk_unit_black(x, s, tn::ivk_exp(x * 0.5), tn::ivk_expm1(x)).b, 0.0);
  }
}

// ---- lanes
// ---------------------------------------------------------------------------------------------------

template <class F4, class F1>
void expect_lanes_match(const std::vector<double>& in, F4&& f4, F1&& f1) {
  for (size_t i = 0; i + 4 <= in.size(); i += 4) {
    L::Vec<4> v = {in[i], in[i + 1], in[i + 2], in[i + 3]};
    L::Vec<4> r = f4(v);
    for (int l = 0; l < 4; ++l) {
      const double s = f1(in[i + l]);
      // A NaN only has to be NaN in both forms; its payload is not compared. Other results must
      // match bit for bit.
      if (std::isnan(s)) {
        EXPECT_TRUE(std::isnan(r[l]));
      } else {
        ASSERT_EQ(bits(r[l]), bits(s)) << in[i + l];
      }
    }
  }
}

TEST(BlackCoreLanes, FourLanesEqualOneLaneBitForBit) {
  // The range runs past both ends of the exponential's domain, and the random order mixes such
  // inputs with ordinary ones in one vector. A lane must not be affected by the path its
  // neighbours need.
  std::vector<double> mixed = uniform(-800, 800, 400, 20);
  std::vector<double> pos = uniform(0, 6, 400, 21);
  for (double e : uniform(-320, 300, 200, 22)) pos.push_back(std::pow(10.0, e));
  std::vector<double> neg = uniform(-8, 0, 400, 23);
  std::vector<double> prob = uniform(1e-5, 0.5, 200, 24);
  for (double e : uniform(-300, -2, 200, 25)) prob.push_back(std::pow(10.0, e));
  expect_lanes_match(
      mixed, [](auto v) { return tn::ivk_exp(v); }, [](double v) { return tn::ivk_exp(v); });
  expect_lanes_match(
      pos, [](auto v) { return tn::ivk_log(v); }, [](double v) { return tn::ivk_log(v); });
  expect_lanes_match(
      neg, [](auto v) { return tn::ivk_expm1(v); }, [](double v) { return tn::ivk_expm1(v); });
  expect_lanes_match(
      pos, [](auto v) { return tn::ivk_erfcx(v); }, [](double v) { return tn::ivk_erfcx(v); });
  expect_lanes_match(
      pos, [](auto v) { return tn::ivk_one_minus_erfcx(v); },
      [](double v) { return tn::ivk_one_minus_erfcx(v); });
  expect_lanes_match(
      prob, [](auto v) { return tn::ivk_inv_norm_cdf(v); }, [](double v) { return tn::ivk_inv_norm_cdf(v); });
  std::vector<double> hs = uniform(-40, 0, 400, 26);
  expect_lanes_match(
      hs, [](auto v) { return tn::ivk_small_t_a(v); }, [](double v) { return tn::ivk_small_t_a(v); });
  // The normalised Black function over mixed regions in one vector.
  std::vector<UnitCase> g = unit_grid();
  for (size_t i = 0; i + 4 <= g.size(); i += 4) {
    L::Vec<4> x, s, bm, em;
    for (int l = 0; l < 4; ++l) {
      x[l] = g[i + l].x;
      s[l] = g[i + l].s;
      // These arguments come from the one-lane functions and are reused in the scalar call below,
      // so a mismatch can only come from ivk_unit_black.
      bm[l] = tn::ivk_exp(x[l] * 0.5);
      em[l] = tn::ivk_expm1(x[l]);
    }
    tn::IvkBlack<L::Vec<4>> r = tn::ivk_unit_black(x, s, bm, em);
    for (int l = 0; l < 4; ++l) {
      tn::IvkBlack<double> q = tn::ivk_unit_black(x[l], s[l], bm[l], em[l]);
      ASSERT_EQ(bits(r.b[l]), bits(q.b));
      ASSERT_EQ(bits(r.bbar[l]), bits(q.bbar));
      ASSERT_EQ(bits(r.rho[l]), bits(q.rho));
      ASSERT_EQ(bits(r.v[l]), bits(q.v));
      ASSERT_EQ(bits(r.lnv[l]), bits(q.lnv));
    }
  }
}

// ---- the solver
// ----------------------------------------------------------------------------------------------

double solve_one(const tn::testing::IvPoint& p, int max_evals = tn::ivk_default_max_evals) {
  // The call flag is written as a lane mask, all bits set for true and 0 for false, so a plain 1
  // would not be equivalent. p.S is passed as the forward.
  const tn::IvkSolution<double> sol =
      tn::ivk_solve<double>(p.call != 0 ? -1 : 0, p.price, p.S, p.K, p.T, max_evals);
  return tn::ivk_european_sigma(sol, p.T);
}

TEST(BlackCoreSolve, ForwardGridAndRandomPointsReprice) {
  using namespace tn::testing;
  const bool small = sanitized_build();
  std::vector<IvPoint> pts = iv_grid({1.0 / 365, 1.0, 30.0}, 0, 0, small ? 4 : 1, small ? 4 : 1);
  const std::vector<IvPoint> rnd = iv_random(small ? 1000 : 20000, 99);
  pts.insert(pts.end(), rnd.begin(), rnd.end());
  std::vector<double> sig(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) sig[i] = solve_one(pts[i]);
  const IvReport rep = check_all(pts, sig);
  print_report("ivk_solve forward", rep);
  EXPECT_EQ(rep.failures, 0) << rep.first_failure;
  // Without this, a solver that gave up on most points could still pass with zero failures.
  EXPECT_GT(rep.solved, static_cast<int64_t>(pts.size() / 2));

  // Four lanes give the one-lane bits, whatever the neighbours.
  for (size_t i = 0; i + 4 <= pts.size(); i += 4) {
    L::Vec<4> P, F, K, T;
    L::Mask<4> call;
    for (int l = 0; l < 4; ++l) {
      // The index l·7 mod 4 runs 0, 3, 2, 1, so each point of the group is used once while lanes 1
      // and 3 swap places.
      const IvPoint& q = pts[i + (l * 7) % 4];
      P[l] = q.price, F[l] = q.S, K[l] = q.K, T[l] = q.T;
      call[l] = q.call != 0 ? -1 : 0;
    }
    // The budget of 3 is explicit here, while solve_one uses ivk_default_max_evals. Changing that
    // default can break the comparison below, which demands equal bits even for NaN results.
    const L::Vec<4> sig = tn::ivk_european_sigma(tn::ivk_solve(call, P, F, K, T, 3), T);
    for (int l = 0; l < 4; ++l) ASSERT_EQ(bits(sig[l]), bits(solve_one(pts[i + (l * 7) % 4])));
  }
}

}  // namespace
