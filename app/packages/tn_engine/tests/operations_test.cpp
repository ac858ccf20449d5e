// The synchronous operations of the bound library: values, probabilities, named Greeks, implied
// volatility, partial derivatives against MPFR, and the refusal of lists of unequal length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine_test_support.h"
#include "mpfr_real.h"
#include "tn_core/closed_form.h"
#include "tn_engine/formulas.h"

namespace tn {
namespace {

using namespace tn::testing;

// Joins code and message into one string, such as "-2 values: input lists differ in length", so a
// single comparison checks both. Exceptions of other types pass through and fail the test.
template <class F>
std::string failureOf(F&& op) {
  try {
    op();
  } catch (const EngineException& e) {
    return std::to_string(e.code()) + " " + e.message();
  }
  return "no failure";
}

TEST(Operations, ValuesOfEuropeanRowsAreTheNamedPrice) {
  auto engine = realEngine();
  const KnownChain chain = europeanChain();
  const OptionColumns cols = columnsOf(chain.rows, chain.sigmas);
  // A 0 for each row marks it as European, which makes the result comparable with the European
  // named set.
  const std::vector<double> v = engine->values(cols, std::vector<int32_t>(cols.size(), 0));
  const NamedSeries named = engine->greeksNamed(cols, false);
  const std::vector<double>* price = named.find("price");
  ASSERT_NE(price, nullptr);
  ASSERT_EQ(v.size(), cols.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The two library routes must agree exactly, while the separate closed form only has to be
    // near. That tolerance grows with the spot: at 100 it is 1e-9.
    EXPECT_EQ(v[i], (*price)[i]) << i;
    EXPECT_NEAR(
        v[i],
        bsmPrice(cols.call[i] != 0, cols.S[i], cols.K[i], cols.T[i], cols.r[i], cols.q[i], cols.sigma[i]),
        1e-11 * cols.S[i]);
  }
  // No rows at all is accepted input and gives an empty result, not an error.
  EXPECT_TRUE(engine->values({}, {}).empty());
}

TEST(Operations, ProbItmAgreesWithTheClosedForm) {
  auto engine = realEngine();
  OptionColumns c;
  // All seven lists grow together because the operations refuse lists of unequal length. r and q
  // are the same for each row.
  const auto add = [&](double S, double K, double T, double sigma, int call) {
    c.S.push_back(S);
    c.K.push_back(K);
    c.T.push_back(T);
    c.sigma.push_back(sigma);
    c.r.push_back(0.04);
    c.q.push_back(0.015);
    c.call.push_back(call);
  };
  for (int call : {1, 0}) {
    add(100, 100, 0.5, 0.2, call);   // at the money
    add(100, 40, 0.25, 0.3, call);   // deep in (call) / out (put) of the money
    add(100, 250, 0.25, 0.3, call);  // deep out (call) / in (put)
    // With T = 0 or σ = 0 the divisor σ√T in d2 is zero, so the rows from here to the σ = 0 pair
    // check that both implementations settle the limit the same way. For S = K = 100, T = 0.5 and
    // σ = 0 the forward is 100·e^(0.025·0.5) ≈ 101.26, which puts the call in the money.
    add(100, 105, 0.0, 0.2, call);   // T = 0
    add(100, 95, 0.0, 0.2, call);
    add(100, 100, 0.5, 0.0, call);  // σ = 0
    add(100, 90, 2.0, 0.0, call);
    add(100, 120, 3.0, 1.5, call);
  }
  const std::vector<double> native = engine->probItm(c);
  const std::vector<double> formula = formulas::formulaProbItm(c);
  ASSERT_EQ(native.size(), formula.size());
  for (std::size_t i = 0; i < native.size(); ++i) EXPECT_NEAR(native[i], formula[i], 1e-12) << i;
}

TEST(Operations, NamedGreeksInTheLibrarysOrder) {
  auto engine = realEngine();
  const KnownChain chain = europeanChain(4, {60});
  const OptionColumns cols = columnsOf(chain.rows, chain.sigmas);
  const NamedSeries eu = engine->greeksNamed(cols, false);
  // The names are compared both with the library's own list and with the fixed list below, so a
  // reordering inside the library fails here even if its names and values still match each other.
  EXPECT_EQ(eu.names, engine->namedSet(0));
  EXPECT_EQ(eu.names.size(), 20u);
  for (std::size_t k = 0; k < eu.names.size(); ++k) EXPECT_EQ(eu.names[k], kEuropeanGreekNames[k]);
  for (const auto& v : eu.values) EXPECT_EQ(v.size(), cols.size());
  for (std::size_t i = 0; i < cols.size(); ++i) {
    EXPECT_NEAR(
        (*eu.find("delta"))[i],
        bsmDelta(cols.call[i] != 0, cols.S[i], cols.K[i], cols.T[i], cols.r[i], cols.q[i], cols.sigma[i]),
        1e-12);
  }

  // Asked outside the try, so the American name list has to be available even where the American
  // values are refused.
  EXPECT_EQ(engine->namedSet(1).size(), 17u);
  try {
    const NamedSeries am = engine->greeksNamed(cols, true);
    EXPECT_EQ(am.names, engine->namedSet(1));
    for (std::size_t k = 0; k < am.names.size(); ++k) EXPECT_EQ(am.names[k], kAmericanGreekNames[k]);
  } catch (const EngineException& e) {
    // Until the American kernels land the library says so itself.
    EXPECT_EQ(e.message(), "greeks_american_named: the American ALO kernels are not built yet");
  }
}

TEST(Operations, ImpliedVolNaNWithoutASolution) {
  auto engine = realEngine();
  const KnownChain chain = europeanChain(6, {91});
  OptionColumns cols = columnsOf(chain.rows, chain.sigmas);
  std::vector<double> prices;
  for (const Quote& q : chain.rows) prices.push_back(q.price);
  // The bound is that of a call: the spot discounted at q less the strike discounted at r, floored
  // at 0. Where the floor applies the price becomes -0.5, which no volatility can produce either.
  prices[0] =
      std::max(cols.S[0] * std::exp(-cols.q[0] * cols.T[0]) - cols.K[0] * std::exp(-cols.r[0] * cols.T[0]),
               0.0) -
      0.5;                    // below intrinsic
  // A call is worth at most its spot and a put at most its strike. The chain's moneyness stops at
  // 1.15, so twice the spot is out of reach for both.
  prices[1] = cols.S[1] * 2;  // above any option's value
  const std::vector<double> sigma = engine->impliedVol(prices, cols, false);
  EXPECT_TRUE(std::isnan(sigma[0]));
  EXPECT_TRUE(std::isnan(sigma[1]));
  // The two unsolvable rows must not disturb the rest: each remaining price was computed from a
  // known σ, and the solver has to return it.
  for (std::size_t i = 2; i < sigma.size(); ++i) EXPECT_NEAR(sigma[i], chain.sigmas[i], 1e-10) << i;
}

TEST(Operations, UnequalListsAreRefusedBeforeAnyCall) {
  auto engine = realEngine();
  // Two rows but a single sigma, so each of the next three calls is refused for the columns
  // themselves.
  OptionColumns cols{{100, 100}, {100, 90}, {0.5, 0.5}, {0, 0}, {0, 0}, {0.2}, {1, 0}};
  EXPECT_EQ(failureOf([&] { engine->values(cols, {0, 0}); }), "-2 values: input lists differ in length");
  EXPECT_EQ(failureOf([&] { engine->probItm(cols); }), "-2 probItm: input lists differ in length");
  EXPECT_EQ(failureOf([&] { engine->greeksNamed(cols, false); }), "-2 greeks: input lists differ in length");
  // The columns now agree with each other, so the next two refusals must come from the separate
  // argument: one style for two rows, then one price for two rows.
  cols.sigma.push_back(0.2);
  EXPECT_EQ(failureOf([&] { engine->values(cols, {0}); }), "-2 values: input lists differ in length");
  EXPECT_EQ(failureOf([&] { engine->impliedVol({1}, cols, false); }),
            "-2 impliedVol: input lists differ in length");
  EXPECT_EQ(failureOf([&] {
              engine->partials({Quote{}}, {0.2, 0.3});
            }),
            "-2 partials: input lists differ in length");
  EXPECT_EQ(failureOf([&] {
              // The mismatch is inside a slice here, two k values against one iv. The fitSsvi case
              // below has matching slices but two expiries for one slice.
              engine->fitSvi({{0.1, 0.2}}, {{0.2}}, {0.5});
            }),
            "-2 fitSvi: input lists differ in length");
  EXPECT_EQ(failureOf([&] {
              engine->fitSsvi({{0.1}}, {{0.2}}, {0.5, 1.0});
            }),
            "-2 fitSsvi: input lists differ in length");
}

// ---- Partial derivatives against closed-form Black–Scholes–Merton derivatives in MPFR -------------------

using tn::testing::Real;

// The constants given to R in the formulas are 0.5, 1, -1 and 2, which a double holds exactly. A
// constant such as 0.1 would carry its double rounding error into the reference values.
Real R(double x) {
  return Real(x);
}
Real mexp(const Real& x) {
  return x.apply(mpfr_exp);
}
Real mlog(const Real& x) {
  return x.apply(mpfr_log);
}
Real msqrt(const Real& x) {
  return x.apply(mpfr_sqrt);
}
// erfc keeps its relative precision for very negative x, where a form like 1 − N(−x) would lose
// digits to cancellation. At x = 0 it gives erfc(0)/2 = 0.5.
Real cdf(const Real& x) {  // N(x) = erfc(−x/√2)/2
  return (-x / msqrt(R(2))).apply(mpfr_erfc) * R(0.5);
}
Real pdf(const Real& x) {
  Real pi(0.0);
  // MPFR rounds π to the precision of its target, so the precision of pi decides how good the
  // constant is; its starting value is overwritten.
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  return mexp(-(x * x) * R(0.5)) / msqrt(R(2) * pi);
}

// Derivatives by (S, σ, T) exponents; r and q enter only through the formulas.
double bsmDerivative(std::array<int, 5> e, bool call, double Sd, double Kd, double Td, double rd, double qd,
                     double sd) {
  // T, σ, S and K must be positive, because the code divides by s·√T and takes log(S/K).
  const Real S = R(Sd), K = R(Kd), T = R(Td), r = R(rd), q = R(qd), s = R(sd);
  const Real sqT = msqrt(T);
  const Real d1 = (mlog(S / K) + (r - q + s * s * R(0.5)) * T) / (s * sqT);
  const Real d2 = d1 - s * sqT;
  const Real dq = mexp(-q * T), dr = mexp(-r * T);
  // One sign covers both sides: for a put, delta becomes −e^(−qT)·N(−d1). Gamma, vega, vanna and
  // volga are equal for call and put, so their formulas leave it out.
  const Real sign = R(call ? 1 : -1);
  const Real Nd1 = cdf(sign * d1), Nd2 = cdf(sign * d2);
  const std::array<int, 5> delta{1, 0, 0, 0, 0}, gamma{2, 0, 0, 0, 0}, vega{0, 1, 0, 0, 0}, dT{0, 0, 1, 0, 0},
      vanna{1, 1, 0, 0, 0}, volga{0, 2, 0, 0, 0};
  if (e == delta) return (sign * dq * Nd1).to_double();
  if (e == gamma) return (dq * pdf(d1) / (S * s * sqT)).to_double();
  if (e == vega) return (S * dq * pdf(d1) * sqT).to_double();
  // The derivative is by time to expiry, which shrinks as the calendar advances, so its sign is
  // opposite to a theta taken by calendar time.
  if (e == dT) {
    return (S * dq * pdf(d1) * s / (R(2) * sqT) - sign * q * S * dq * Nd1 + sign * r * K * dr * Nd2)
        .to_double();
  }
  if (e == vanna) return (-(dq * pdf(d1) * d2 / s)).to_double();
  if (e == volga) return (S * dq * pdf(d1) * sqT * d1 * d2 / s).to_double();
  // An exponent without a formula gives NaN, which fails a nearness check instead of slipping
  // through.
  return std::nan("");
}

TEST(Operations, PartialsAgainstMpfr) {
  auto engine = realEngine();
  std::vector<Quote> quotes;
  std::vector<double> vols;
  // Quotes and volatilities are appended together, so vols[i] belongs to quotes[i].
  const auto add = [&](double S, double K, double T, double r, double q, bool call, double sigma) {
    Quote qt;
    qt.spot = S;
    qt.strike = K;
    qt.T = T;
    qt.r = r;
    qt.q = q;
    qt.call = call;
    quotes.push_back(qt);
    vols.push_back(sigma);
  };
  // The first two rows differ only in the call flag, so both signs of the formulas are exercised
  // on the same inputs.
  add(100, 100, 0.5, 0.04, 0.01, true, 0.2);
  add(100, 100, 0.5, 0.04, 0.01, false, 0.2);
  add(250, 210, 1.5, 0.03, 0.02, true, 0.35);
  add(42, 50, 0.2, 0.05, 0.0, false, 0.45);
  const Partials p = engine->partials(quotes, vols);
  // Five variables have 1 + 5 + 15 + 35 = 56 exponent tuples with a sum of at most 3.
  ASSERT_EQ(p.exponents.size(), 56u);
  EXPECT_EQ(p.exponents[0], (std::array<int32_t, 5>{0, 0, 0, 0, 0}));
  for (std::size_t c = 1; c < 56; ++c) {
    const auto sum = [](const std::array<int32_t, 5>& e) { return e[0] + e[1] + e[2] + e[3] + e[4]; };
    // The sum may stay level or rise but not fall, so lower orders come first. Order within one
    // sum is left open, apart from neighbours having to differ.
    EXPECT_LE(sum(p.exponents[c - 1]), sum(p.exponents[c]));
    EXPECT_NE(p.exponents[c - 1], p.exponents[c]);
  }
  ASSERT_EQ(p.values.size(), quotes.size());
  const std::array<std::array<int, 5>, 6> checked = {
      {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {1, 1, 0, 0, 0}, {0, 2, 0, 0, 0}}};
  for (std::size_t i = 0; i < quotes.size(); ++i) {
    const Quote& q = quotes[i];
    ASSERT_EQ(p.values[i].size(), 56u);
    EXPECT_NEAR(p.values[i][0], bsmPrice(q.call, q.spot, q.strike, q.T, q.r, q.q, vols[i]), 1e-10 * q.spot);
    for (const auto& e : checked) {
      // The column is looked up by its exponents, so the check does not rely on a position. c ends
      // at 56 when nothing matches, and the assertion then stops the test before the index is
      // used.
      std::size_t c = 0;
      while (c < 56 && !std::equal(e.begin(), e.end(), p.exponents[c].begin())) ++c;
      ASSERT_LT(c, 56u);
      const double want = bsmDerivative(e, q.call, q.spot, q.strike, q.T, q.r, q.q, vols[i]);
      // The tolerance is relative because the derivatives differ widely in size. The values are
      // plain derivatives, not Taylor coefficients: {2, 0, 0, 0, 0} is compared with the whole
      // gamma, without a factor of 1/2.
      EXPECT_NEAR(p.values[i][c], want, 1e-10 * std::fabs(want))
          << "quote " << i << " exponent " << e[0] << e[1] << e[2];
    }
  }
}


}  // namespace
}  // namespace tn

namespace tn {
namespace {

// Smiles made from known raw SVI parameters: w(k) = a + b(ρ(k − m) + √((k − m)² + s²)), iv = √(w/T).
struct Smile {
  double a, b, rho, m, s, T;
};
// Appends 41 points with k from -0.6 to 0.6 and does not clear the lists, so callers pass empty
// ones. For the smile {0.04, 0.12, -0.4, 0.02, 0.15, 1.0}, w at k = m is 0.04 + 0.12·0.15 = 0.058,
// which gives iv ≈ 0.241.
void smilePoints(const Smile& p, std::vector<double>& k, std::vector<double>& iv) {
  for (int i = 0; i <= 40; ++i) {
    const double x = -0.6 + 0.03 * i;
    const double w = p.a + p.b * (p.rho * (x - p.m) + std::sqrt((x - p.m) * (x - p.m) + p.s * p.s));
    k.push_back(x);
    iv.push_back(std::sqrt(w / p.T));
  }
}

TEST(Operations, SurfaceFitsInTheGivenExpiryOrder) {
  auto engine = testing::realEngine();
  ASSERT_TRUE(engine->has(Family::Surfaces));  // a build that lost the family must fail here, not skip
  // Given out of T order; the later expiry has more total variance everywhere (no calendar arbitrage).
  const std::vector<Smile> smiles = {{0.04, 0.12, -0.4, 0.02, 0.15, 1.0},
                                     {0.008, 0.05, -0.3, 0.0, 0.1, 0.25}};
  std::vector<std::vector<double>> k(2), iv(2);
  std::vector<double> T;
  for (std::size_t e = 0; e < 2; ++e) {
    smilePoints(smiles[e], k[e], iv[e]);
    T.push_back(smiles[e].T);
  }
  const SviResult svi = engine->fitSvi(k, iv, T);
  ASSERT_EQ(svi.fits.size(), 2u);
  EXPECT_EQ(svi.calendarViolations, 0);
  for (std::size_t e = 0; e < 2; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(svi.fits[e].status == -1, false);
    EXPECT_LT(svi.fits[e].rmse, 1e-4);
    // The two values of a, 0.04 and 0.008, lie much further apart than the tolerance, so fits
    // returned in swapped order would fail here.
    EXPECT_NEAR(svi.fits[e].a, smiles[e].a, 1e-3);
    EXPECT_NEAR(svi.fits[e].s, smiles[e].s, 2e-2);
  }
  const SsviFit ssvi = engine->fitSsvi(k, iv, T);
  ASSERT_EQ(ssvi.theta.size(), 2u);
  // At k = 0 the two smiles have total variances of about 0.059 and 0.013, so the larger theta
  // belongs to the first expiry.
  EXPECT_GT(ssvi.theta[0], ssvi.theta[1]);  // the T = 1 expiry first, as given
  EXPECT_TRUE(std::isfinite(ssvi.rho));
}


// Comparing bits is stricter than ==: it tells 0.0 from -0.0 and lets a NaN equal an identical
// NaN. memcpy reads the representation without breaking the aliasing rules.
uint64_t bitsOf(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// A slice of 4 points is not fitted: status -1 and every double NaN, beside a fitted slice whose values are
// the direct export's bit for bit.
TEST(Operations, UnfittedSliceIsAllNaNBesideADirectFit) {
  auto engine = testing::realEngine();
  ASSERT_TRUE(engine->has(Family::Surfaces));
  std::vector<std::vector<double>> k(2), iv(2);
  smilePoints({0.04, 0.12, -0.4, 0.02, 0.15, 1.0}, k[0], iv[0]);
  k[1] = {-0.1, 0.0, 0.1, 0.2};
  iv[1] = {0.3, 0.25, 0.27, 0.3};
  const SviResult r = engine->fitSvi(k, iv, {1.0, 0.5});
  ASSERT_EQ(r.fits.size(), 2u);
  const SviFit& bad = r.fits[1];
  EXPECT_EQ(bad.status, -1);
  for (double v : {bad.a, bad.b, bad.rho, bad.m, bad.s, bad.rmse, bad.minG}) EXPECT_TRUE(std::isnan(v));
  tn_svi_fit direct{};
  ASSERT_EQ(engine->exports().surfaceFitSvi(static_cast<int64_t>(k[0].size()), k[0].data(), iv[0].data(), nullptr,
                                            &direct, 1.0),
            0);
  const SviFit& good = r.fits[0];
  EXPECT_EQ(good.status, direct.status);
  // Both arrays list the fields in the same order, since the two structs use different names: s
  // against sigma and minG against min_g.
  const double got[7] = {good.a, good.b, good.rho, good.m, good.s, good.rmse, good.minG};
  const double want[7] = {direct.a, direct.b, direct.rho, direct.m, direct.sigma, direct.rmse, direct.min_g};
  for (int j = 0; j < 7; ++j) EXPECT_EQ(bitsOf(got[j]), bitsOf(want[j])) << j;
}

// Expiries given out of T order with a crossing pair: the count is the export's on the sorted pair; a NaN
// time goes after every number and the fits come back in the given order.
TEST(Operations, CalendarCountUsesTheTimeOrder) {
  auto engine = testing::realEngine();
  ASSERT_TRUE(engine->has(Family::Surfaces));
  // At k = 0 the total variance is 0.01 + 0.05·0.1 = 0.015 at T = 1 but about 0.059 at T = 0.25,
  // so variance falls with time and the pair violates calendar order.
  const std::vector<Smile> smiles = {{0.01, 0.05, -0.3, 0.0, 0.1, 1.0},   // less variance at the later T
                                     {0.04, 0.12, -0.4, 0.02, 0.15, 0.25}};
  std::vector<std::vector<double>> k(2), iv(2);
  for (std::size_t e = 0; e < 2; ++e) smilePoints(smiles[e], k[e], iv[e]);
  const SviResult r = engine->fitSvi(k, iv, {1.0, 0.25});
  tn_svi_fit sorted[2];
  // The slices are fitted by hand in time order, so sorted[0] comes from input 1 and sorted[1]
  // from input 0. 41 is the number of points smilePoints writes.
  ASSERT_EQ(engine->exports().surfaceFitSvi(41, k[1].data(), iv[1].data(), nullptr, &sorted[0], 0.25), 0);
  ASSERT_EQ(engine->exports().surfaceFitSvi(41, k[0].data(), iv[0].data(), nullptr, &sorted[1], 1.0), 0);
  const double sortedT[2] = {0.25, 1.0};
  const int64_t want = engine->exports().sviCalendarViolations(2, sorted, sortedT, -0.5, 0.5, 101);
  // Without this the next check could pass trivially with 0 on both sides.
  EXPECT_GT(want, 0);
  EXPECT_EQ(r.calendarViolations, want);
  EXPECT_EQ(bitsOf(r.fits[0].a), bitsOf(sorted[1].a));  // given order kept

  // T = {1, NaN, 0.25}: checked in the order 0.25, 1, NaN; the NaN slice is a status -1 record (w = 0).
  std::vector<std::vector<double>> k3 = {k[0], k[0], k[1]}, iv3 = {iv[0], iv[0], iv[1]};
  // A NaN compares false with every number, so a plain less-than gives it no usable place in a
  // sort; this input pins where it goes.
  const SviResult r3 = engine->fitSvi(k3, iv3, {1.0, std::nan(""), 0.25});
  ASSERT_EQ(r3.fits.size(), 3u);
  EXPECT_EQ(r3.fits[1].status, -1);
  // The record handed to the count has zero parameters, unlike the fit returned to callers, whose
  // doubles are all NaN for an unfitted slice.
  const tn_svi_fit unfitted{0, 0, 0, 0, 0, std::nan(""), std::nan(""), 0, -1};
  const tn_svi_fit order3[3] = {sorted[0], sorted[1], unfitted};
  const double T3[3] = {0.25, 1.0, std::nan("")};
  EXPECT_EQ(r3.calendarViolations, engine->exports().sviCalendarViolations(3, order3, T3, -0.5, 0.5, 101));
}

}  // namespace
}  // namespace tn
