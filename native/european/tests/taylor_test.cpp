// Taylor derivatives and the fixed SIMD sets: layout, published anchors, MPFR central differences up to
// order 8, agreement with the named Greeks, the Black–Scholes equation and Euler's relation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "greeks_reference.h"
#include "iv_accuracy.h"
#include "tarnwick.h"

namespace {

using namespace tn::testing;

// Exposes the raw IEEE 754 pattern, so that a NaN, which never equals itself under ==, can still
// be compared exactly.
uint64_t bits(double v) {
  return std::bit_cast<uint64_t>(v);
}

// One option in the argument order of the C interface. A kind of 0 is a call and 1 a put; the
// invalid-input test passes 3 on purpose. This order differs from that of the exponents, which run
// S, sigma, T, r, q, K.
struct Opt {
  double S, K, T, r, q, sigma;
  int32_t kind;
};

// Splits the options into the separate arrays the C call takes and returns its output row by row:
// coefficient c of option i sits at i * ncoef + c. The caller must pass a valid nvars and order,
// since the count is used as a size without a check.
std::vector<double> taylor(const std::vector<Opt>& o, int nvars, int order) {
  std::vector<double> S, K, T, r, q, sg;
  std::vector<int32_t> kd;
  for (const Opt& x : o) {
    S.push_back(x.S), K.push_back(x.K), T.push_back(x.T), r.push_back(x.r), q.push_back(x.q);
    sg.push_back(x.sigma), kd.push_back(x.kind);
  }
  // The -7 filler makes an entry the call left unwritten stand out in later comparisons.
  std::vector<double> out(o.size() * tn_greeks_ncoef(nvars, order), -7.0);
  EXPECT_EQ(tn_greeks_european(static_cast<int64_t>(o.size()), S.data(), K.data(), T.data(), r.data(),
                               q.data(), sg.data(), kd.data(), nvars, order, out.data()),
            0)
      << tn_last_error();
  return out;
}

// Builds the table that maps a coefficient index to its exponents, which lets the tests look
// derivatives up by meaning instead of by hard-coded position.
std::vector<Alpha> monomials(int nvars, int order) {
  std::vector<Alpha> v(tn_greeks_ncoef(nvars, order));
  for (size_t i = 0; i < v.size(); ++i) {
    int32_t e[6] = {};
    EXPECT_EQ(tn_greeks_monomial(nvars, order, static_cast<int32_t>(i), e), 0);
    v[i] = {e[0], e[1], e[2], e[3], e[4], e[5]};
    // Slots past nvars must be zero because index_of compares all six exponents, whatever nvars
    // the table was built for.
    for (int k = nvars; k < 6; ++k) v[i][k] = 0;
  }
  return v;
}

// Linear search that returns -1 when the exponents are absent, for instance when their degree
// exceeds the order of the table. Check the result before using it as an offset.
int index_of(const std::vector<Alpha>& m, const Alpha& a) {
  for (size_t i = 0; i < m.size(); ++i) {
    if (m[i] == a) return static_cast<int>(i);
  }
  return -1;
}

const Opt kCall = {100, 100, 1, 0.05, 0.02, 0.2, 0};

TEST(Taylor, CoefficientCountsAndMonomialOrder) {
  // The count is the binomial C(nvars + order, order): five variables to order 3 give C(8, 3) =
  // 56, and six to order 8 give C(14, 8) = 3003.
  const int table[][3] = {{1, 0, 1}, {5, 3, 56}, {4, 3, 35}, {1, 7, 8}, {6, 8, 3003}, {6, 0, 1}, {1, 8, 9}};
  for (const auto& t : table) EXPECT_EQ(tn_greeks_ncoef(t[0], t[1]), t[2]) << t[0] << "," << t[1];
  // Each pair breaks just one limit by one step, and all three entry points must reject it with
  // their own prefix in the message.
  for (auto [nv, ord] : {std::pair{0, 3}, {7, 3}, {5, -1}, {5, 9}}) {
    EXPECT_EQ(tn_greeks_ncoef(nv, ord), -2);
    EXPECT_STREQ(tn_last_error(), "greeks_ncoef: nvars must be 1..6 and order 0..8");
    int32_t e[6];
    EXPECT_EQ(tn_greeks_monomial(nv, ord, 0, e), -2);
    EXPECT_STREQ(tn_last_error(), "greeks_monomial: nvars must be 1..6 and order 0..8");
    // The output starts at -7 so that the check below can show a rejected call writes nothing.
    double d = 1, out = -7;
    int32_t k = 0;
    EXPECT_EQ(tn_greeks_european(1, &d, &d, &d, &d, &d, &d, &k, nv, ord, &out), -2);
    EXPECT_STREQ(tn_last_error(), "greeks_european: nvars must be 1..6 and order 0..8");
    EXPECT_EQ(out, -7);
  }
  int32_t e[6];
  // Five variables to order 2 have 21 monomials, so 21 is the first index past the end.
  EXPECT_EQ(tn_greeks_monomial(5, 2, 21, e), -2);
  EXPECT_STREQ(tn_last_error(), "greeks_monomial: index out of range");
  EXPECT_EQ(tn_greeks_monomial(5, 2, -1, e), -2);
  EXPECT_EQ(tn_greeks_monomial(5, 2, 0, nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "greeks_monomial: NULL argument");

  // Entries are sorted by total degree, and within a degree the exponents of earlier variables
  // fall last. Index 6 is therefore the second derivative in the first variable and index 7 the
  // mixed one in the first two. Callers rely on these positions, so a reordering breaks the
  // interface.
  const std::vector<std::array<int, 5>> expected = {
      {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1},
      {2, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 0, 1, 0, 0}, {1, 0, 0, 1, 0}, {1, 0, 0, 0, 1}, {0, 2, 0, 0, 0},
      {0, 1, 1, 0, 0}, {0, 1, 0, 1, 0}, {0, 1, 0, 0, 1}, {0, 0, 2, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 1, 0, 1},
      {0, 0, 0, 2, 0}, {0, 0, 0, 1, 1}, {0, 0, 0, 0, 2}};
  ASSERT_EQ(tn_greeks_ncoef(5, 2), 21);
  for (int i = 0; i < 21; ++i) {
    int32_t x[5];
    ASSERT_EQ(tn_greeks_monomial(5, 2, i, x), 0);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(x[k], expected[i][k]) << "entry " << i;
  }
}

// Pins single derivatives of the at-the-money call to fixed values. With just one option in the
// batch, a monomial index is also the offset into the output.
TEST(Taylor, PublishedAnchors) {
  const std::vector<Alpha> m = monomials(6, 8);
  const std::vector<double> v = taylor({kCall}, 6, 8);
  struct A {
    Alpha a;
    double value;
    double tol;
  } anchors[] = {
      {{8, 0, 0, 0, 0, 0}, 4.3489862928518091e-9, 1e-8}, {{0, 8, 0, 0, 0, 0}, 1252796333.585029, 1e-8},
      {{0, 0, 8, 0, 0, 0}, -4236.6456337434163, 1e-8},   {{2, 2, 2, 1, 1, 0}, -48.018369079323829, 1e-8},
      {{1, 1, 1, 1, 1, 3}, 0.049359173383015907, 1e-8},  {{0, 0, 0, 0, 0, 1}, -0.49458109105322352, 1e-11},
      {{0, 0, 0, 0, 0, 2}, 0.018950578755008715, 1e-11}, {{0, 0, 0, 0, 0, 0}, 9.2270055081540481, 1e-11}};
  for (const A& a : anchors) {
    const int i = index_of(m, a.a);
    ASSERT_GE(i, 0);
    // The tolerance is relative because the anchors differ hugely in size: 1e-8 allows about 12.5
    // on the eighth volatility derivative but only about 4e-17 on the eighth spot derivative.
    EXPECT_NEAR(v[i], a.value, a.tol * std::fabs(a.value)) << "index " << i;
  }
}

TEST(Taylor, SampledDerivativesAgainstMpfrToOrderEight) {
  const std::vector<Opt> opts = {{100, 80, 0.75, 0.03, 0.01, 0.25, 0},   // call in the money
                                 {100, 100, 1.0, 0.05, 0.02, 0.2, 1},    // put at the money
                                 {100, 130, 2.0, 0.01, 0.0, 0.3, 0},     // call out of the money
                                 {100, 125, 0.5, 0.02, 0.03, 0.35, 1}};  // put in the money
  const std::vector<Alpha> m = monomials(6, 8);
  const std::vector<double> v = taylor(opts, 6, 8);
  // Every α of order <= 2 and a fixed sample of higher orders.
  std::vector<int> pick;
  // The fixed seed and the standard-defined generator give the same sample on every run with the
  // same divisor.
  std::mt19937 g(5);
  for (size_t c = 0; c < m.size(); ++c) {
    int deg = 0;
    for (int k = 0; k < 6; ++k) deg += m[c][k];
    // The 28 monomials up to degree 2 are taken without drawing a number. Of the other 2975, about
    // one in 60 is kept, or one in 300 in sanitized builds, where the reference work costs more.
    if (deg <= 2 || g() % (sanitized_build() ? 300 : 60) == 0) pick.push_back(static_cast<int>(c));
  }
  const size_t nc = m.size();
  // One slot per worker lets the threads record failures without a lock. The worker number t
  // indexes these vectors directly, so it must stay below 8.
  std::vector<int> fails(8, 0);
  std::vector<std::string> first(8);
  parallel_points(opts.size() * pick.size(), [&](unsigned t, size_t w) {
    // The flat work number covers options times picks. With 80 picks, item 165 is option 2, pick
    // 5.
    const size_t i = w / pick.size();
    const int c = pick[w % pick.size()];
    const Opt& o = opts[i];
    // Reordered from Opt to match the exponents, so that exponent k applies to variable k.
    const Vars x = {o.S, o.sigma, o.T, o.r, o.q, o.K};
    int deg = 0;
    for (int k = 0; k < 6; ++k) deg += m[c][k];
    // Up to degree 3 the reference gets the finer last argument and the comparison below the
    // tighter 1e-11; higher degrees use the coarser pair. The two switches must stay at the same
    // degree.
    const double ref = bs_partial_mp(x, m[c], o.kind == 0, deg <= 3 ? 1e-15 : 1e-6).to_double();
    const double got = v[i * nc + c];
    const double tol = greek_tolerance(x, m[c], ref, deg <= 3 ? 1e-11 : 1e-8, 1e-15);
    // The negated comparison also counts a NaN as a failure, which a plain "greater than" would
    // let pass. Only the first failure of each worker is formatted.
    if (!(std::fabs(got - ref) <= tol) && fails[t]++ == 0) {
      char line[200];
      std::snprintf(line, sizeof line, "option %zu alpha (%d,%d,%d,%d,%d,%d): got %.17g ref %.17g", i,
                    m[c][0], m[c][1], m[c][2], m[c][3], m[c][4], m[c][5], got, ref);
      first[t] = line;
    }
  });
  int total = 0;
  std::string msg;
  for (int t = 0; t < 8; ++t) {
    total += fails[t];
    if (msg.empty()) msg = first[t];
  }
  std::printf("Taylor: %zu sampled derivatives per option, %d outside tolerance\n", pick.size(), total);
  EXPECT_EQ(total, 0) << msg;
}

// Builds 3 * 5 * 3 * 3 * 2 = 270 valid options with spot 100, a call and a put for each parameter
// set. The rate pairs include zero rates and a negative r below q.
std::vector<Opt> moderate_options() {
  std::vector<Opt> o;
  for (auto [r, q] : {std::pair{0.0, 0.0}, {0.05, 0.02}, {-0.01, 0.03}}) {
    for (double K : {70.0, 95.0, 100.0, 110.0, 150.0}) {
      for (double T : {0.1, 1.0, 4.0}) {
        for (double sigma : {0.1, 0.3, 0.9}) {
          for (int kind : {0, 1}) o.push_back({100, K, T, r, q, sigma, kind});
        }
      }
    }
  }
  return o;
}

TEST(Taylor, NamedGreeksEqualTheirDerivatives) {
  const std::vector<Opt> o = moderate_options();
  const size_t n = o.size();
  std::vector<double> S, K, T, r, q, sg;
  std::vector<int32_t> kd;
  for (const Opt& x : o) {
    S.push_back(x.S), K.push_back(x.K), T.push_back(x.T), r.push_back(x.r), q.push_back(x.q);
    sg.push_back(x.sigma), kd.push_back(x.kind);
  }
  std::vector<double> named(20 * n);
  ASSERT_EQ(tn_greeks_european_named(static_cast<int64_t>(n), S.data(), K.data(), T.data(), r.data(),
                                     q.data(), sg.data(), kd.data(), named.data(), nullptr),
            0);
  const std::vector<Alpha> m = monomials(5, 3);
  const std::vector<double> v = taylor(o, 5, 3);
  for (size_t i = 0; i < n; ++i) {
    const Vars x = {o[i].S, o[i].sigma, o[i].T, o[i].r, o[i].q, o[i].K};
    for (int k = 0; k < 20; ++k) {
      const int c = index_of(m, kNamedDefs[k].alpha);
      ASSERT_GE(c, 0);
      // The two layouts are transposed: Taylor output is grouped by option, with 56 coefficients
      // each, while named output is grouped by Greek. For 270 options, Greek 2 of option 5 is at
      // 545 in one, and option 5 starts at 280 in the other. The sign covers Greeks defined as the
      // negative of a derivative.
      const double d = kNamedDefs[k].sign * v[i * 56 + c];
      const double g = named[k * n + i];
      EXPECT_LE(std::fabs(d - g), greek_tolerance_natural(x, kNamedDefs[k].alpha, g, 1e-12, 1e-15))
          << kNamedDefs[k].name << " option " << i;
    }
  }
}

// Checks two identities that need no reference values, so an error in one derivative shows up as a
// mismatch with the others.
TEST(Taylor, BlackScholesEquationAndEulerRelation) {
  const std::vector<Opt> o = moderate_options();
  const std::vector<Alpha> m2 = monomials(5, 2);
  const std::vector<double> v = taylor(o, 5, 2);
  const int iS = index_of(m2, {1, 0, 0, 0, 0, 0}), iSS = index_of(m2, {2, 0, 0, 0, 0, 0}),
            iT = index_of(m2, {0, 0, 1, 0, 0, 0});
  const std::vector<double> e = taylor(o, 6, 1);
  for (size_t i = 0; i < o.size(); ++i) {
    const Opt& x = o[i];
    const double* d = &v[i * 21];
    // The equation in time to expiry is V_T = 0.5 sigma² S² V_SS + (r - q) S V_S - r V. The
    // explicit 0.5 shows that the outputs are plain derivatives, not divided by factorials. Rows
    // hold 21 values for five variables to order 2.
    const double a = 0.5 * x.sigma * x.sigma * x.S * x.S * d[iSS], b = (x.r - x.q) * x.S * d[iS],
                 c = x.r * d[0];
    // The tolerance scales with the sum of the magnitudes, since the terms can cancel and leave a
    // small result with ordinary rounding error.
    EXPECT_NEAR(d[iT], a + b - c, 1e-12 * (std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(d[iT])))
        << "option " << i;
    const double* f = &e[i * 7];
    // The price is homogeneous of degree one in S and K, so S V_S + K V_K = V. At order 1 each row
    // has 7 values: the price, then the derivatives in S, sigma, T, r, q and K. For kCall this is
    // about 58.685 - 49.458 = 9.227.
    const double sv = x.S * f[1], kv = x.K * f[6];
    EXPECT_NEAR(sv + kv, f[0], 1e-12 * (std::fabs(sv) + std::fabs(kv))) << "option " << i;
  }
}

// Zero spot, an unknown kind, negative expiry and a NaN rate must each turn the whole row into
// NaN, price included. The rate counts even though it isn't among the three differentiated
// variables. Comparing bits fixes one exact quiet NaN pattern.
TEST(Taylor, InvalidOptionsGiveNaN) {
  const std::vector<Opt> o = {{0, 100, 1, 0, 0, 0.2, 0},
                              {100, 100, 1, 0, 0, 0.2, 3},
                              {100, 100, -1, 0, 0, 0.2, 1},
                              {100, 100, 1, NAN, 0, 0.2, 0}};
  const std::vector<double> v = taylor(o, 3, 2);
  for (double x : v) EXPECT_EQ(bits(x), 0x7ff8000000000000ULL);
}

TEST(SimdSets, EqualTheirTaylorConfigurationBitForBit) {
  std::vector<Opt> o = moderate_options();
  // A row with zero spot brings NaN output into the byte comparison below.
  o.push_back({0, 100, 1, 0, 0, 0.2, 0});
  const int64_t n = static_cast<int64_t>(o.size());
  std::vector<double> S, K, T, r, q, sg;
  std::vector<int32_t> kd;
  for (const Opt& x : o) {
    S.push_back(x.S), K.push_back(x.K), T.push_back(x.T), r.push_back(x.r), q.push_back(x.q);
    sg.push_back(x.sigma), kd.push_back(x.kind);
  }
  // Set 8 is one variable to order 7 and set 35 is four variables to order 3, matching C(8, 7) and
  // C(7, 3).
  for (auto [set, nv, ord] : {std::tuple{8, 1, 7}, {35, 4, 3}}) {
    ASSERT_EQ(tn_greeks_bs_simd_ncoef(set), set);
    std::vector<double> a(set * n);
    ASSERT_EQ(tn_greeks_bs_simd(n, S.data(), K.data(), T.data(), r.data(), q.data(), sg.data(), kd.data(),
                                set, a.data()),
              0);
    const std::vector<double> b = taylor(o, nv, ord);
    // memcmp demands identical bits, so it accepts equal NaN patterns yet tells -0.0 from 0.0.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << "set " << set;
    for (int i = 0; i < set; ++i) {
      int32_t e[5], t[6] = {};
      ASSERT_EQ(tn_greeks_bs_simd_monomial(set, i, e), 0);
      ASSERT_EQ(tn_greeks_monomial(nv, ord, i, t), 0);
      // The set interface reports five exponents whatever the set, and those past its own
      // variables must be zero.
      for (int k = 0; k < 5; ++k) EXPECT_EQ(e[k], k < nv ? t[k] : 0) << "set " << set << " entry " << i;
    }
  }
  int32_t e[5];
  double out = -7;
  EXPECT_EQ(tn_greeks_bs_simd_ncoef(7), -2);
  EXPECT_STREQ(tn_last_error(), "greeks_bs_simd: set must be 8 or 35");
  // The set is validated before the index: 36 is refused for the set although index 0 would be
  // fine. Below, index 8 is the first one past the end of set 8.
  EXPECT_EQ(tn_greeks_bs_simd_monomial(36, 0, e), -2);
  EXPECT_STREQ(tn_last_error(), "greeks_bs_simd: set must be 8 or 35");
  EXPECT_EQ(tn_greeks_bs_simd_monomial(8, 8, e), -2);
  EXPECT_STREQ(tn_last_error(), "greeks_bs_simd: index out of range");
  EXPECT_EQ(
      tn_greeks_bs_simd(1, S.data(), K.data(), T.data(), r.data(), q.data(), sg.data(), kd.data(), 9, &out),
      -2);
  EXPECT_STREQ(tn_last_error(), "greeks_bs_simd: set must be 8 or 35");
  EXPECT_EQ(out, -7);
}

}  // namespace
