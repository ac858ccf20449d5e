// Synthetic bars, chains, completion and expiry labels.
#include "tn_data/synthetic_chain.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tn_core/closed_form.h"
#include "tn_core/expiry.h"
#include "tn_core/rng.h"

namespace tn {
namespace {

bool wholeCents(double x) {
  return std::fabs(x * 100 - std::round(x * 100)) < 1e-6;
}

TEST(SyntheticBars, ShapeAndDeterminism) {
  const BarsPtr b = syntheticBars();
  ASSERT_EQ(b->size(), 260u);
  EXPECT_FALSE(checkBars(*b));
  EXPECT_EQ(b->time[0], 1'764'547'200'000.0);
  EXPECT_EQ(b->time[1] - b->time[0], 86'400'000.0);
  EXPECT_EQ(b->open[0], 412.5);
  for (size_t i = 0; i < b->size(); ++i) {
    EXPECT_TRUE(wholeCents(b->open[i]) && wholeCents(b->close[i]) && wholeCents(b->high[i]) &&
                wholeCents(b->low[i]));
    EXPECT_GE(b->high[i], std::max(b->open[i], b->close[i]));
    EXPECT_LE(b->low[i], std::min(b->open[i], b->close[i]));
    if (i > 0) {
      EXPECT_EQ(b->open[i], b->close[i - 1]);
    }
  }
  const BarsPtr again = syntheticBars();
  EXPECT_EQ(again->close, b->close);
  EXPECT_EQ(again->volume, b->volume);
  EXPECT_NE(syntheticBars(260, 412.5, 12)->close, b->close);
  EXPECT_EQ(syntheticBars(0)->size(), 0u);
  EXPECT_EQ(syntheticBars(-3)->size(), 0u);
}

// The chart of an underlying without bars must end at the chain's spot, with the seeded walk's shape and bars
// that stay well formed.
TEST(SyntheticChain, BarsForEndAtTheSpot) {
  for (const double spot : {230.0, 600.0, 41.37, 0.05}) {
    const BarsPtr b = barsFor("SPY", spot), walk = syntheticBars(260, spot, fnv1a64("SPY"));
    ASSERT_EQ(b->size(), 260u);
    EXPECT_EQ(b->close.back(), spot) << spot;
    EXPECT_EQ(b->time, walk->time);
    EXPECT_EQ(b->volume, walk->volume);
    EXPECT_FALSE(checkBars(*b).has_value());
    for (std::size_t i = 0; i < b->size(); ++i) {
      EXPECT_GE(b->high[i], std::max(b->open[i], b->close[i])) << i;
      EXPECT_LE(b->low[i], std::min(b->open[i], b->close[i])) << i;
      EXPECT_GE(b->low[i], 0.01);
      EXPECT_EQ(b->close[i], roundCents(b->close[i]));
      if (i > 0) {
        EXPECT_EQ(b->open[i], b->close[i - 1]) << i;
      }
    }
    if (spot >= 200) {
      // Same shape: the ratio of two closes far apart matches the walk's to the cent rounding.
      const double r = b->close[0] / b->close[259], w = walk->close[0] / walk->close[259];
      EXPECT_NEAR(r, w, 2e-4 * w);
    }
  }
}

TEST(SyntheticChain, OrderStrikesAndSides) {
  ChainSpec s;
  s.valuation = *parseIso("2026-12-01T20:45:00Z");
  s.underlyings = {{"SPY", 600, 0.01, true, 1}, {"AAA", 50, 0, false, 2.5}};
  s.expiryDays = {30, 7};
  s.strikes = 11;
  s.seed = 3;
  const auto q = syntheticChain(s);
  // AAA: strikes 35 … 65 in steps of 2.5 after rounding, duplicates dropped.
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q.front().underlying, "AAA");
  EXPECT_EQ(q.back().underlying, "SPY");
  EXPECT_EQ(q.front().expiry, "2026-12-08");
  for (size_t i = 1; i < q.size(); ++i) {
    const Quote &a = q[i - 1], &b = q[i];
    const auto ka = std::make_tuple(a.underlying, a.expiry, a.strike, !a.call);
    const auto kb = std::make_tuple(b.underlying, b.expiry, b.strike, !b.call);
    EXPECT_LT(ka, kb);
  }
  for (const Quote& x : q) {
    ASSERT_TRUE(x.bid && x.ask && x.oi && x.contract);
    EXPECT_LE(*x.bid, *x.ask);
    EXPECT_EQ(x.price, (*x.bid + *x.ask) / 2);
    EXPECT_EQ(x.T, *yearFraction(s.valuation, x.expiry));
    EXPECT_EQ(x.american, x.underlying == "SPY");
    EXPECT_EQ(x.ts, s.valuation);
    EXPECT_FALSE(x.dealerPos);
    EXPECT_GE(*x.oi, 50);
  }
  EXPECT_EQ(syntheticChain(s).size(), q.size());
  EXPECT_EQ(syntheticChain(s)[7].bid, q[7].bid);
}

// The generated smile is an SSVI slice: at the forward it is the ATM level, and the total variance against
// long-double SSVI at the published parameters; puts carry the skew; far wings are clamped.
TEST(SyntheticChain, VolatilityIsAnSsviSurface) {
  EXPECT_NEAR(syntheticVol(600, 600, 1), 0.18, 1e-15);
  EXPECT_NEAR(syntheticVol(600 * std::exp(0.03 * 0.5), 600, 0.5, 0.04, 0.01), 0.18, 1e-15);
  EXPECT_NEAR(syntheticVol(100, 100, 7 / 365.0), 0.2 - 0.08 * 7 / 365.0, 1e-15);
  EXPECT_NEAR(syntheticVol(100, 100, 0), 0.2, 1e-15);
  for (const double T : {7 / 365.0, 0.1, 0.5, 2.0})
    for (const double m : {0.7, 0.9, 1.0, 1.1, 1.3}) {
      const long double atm = 0.18L + 0.02L * (0.25L - std::min<long double>(T, 0.25L)) / 0.25L;
      const long double th = atm * atm * T, rho = -0.6L;
      const long double phi = 1.0L / (std::pow(th, 0.45L) * std::pow(1 + th, 0.55L));
      const long double k = std::log(static_cast<long double>(m));
      const long double w =
          th / 2 * (1 + rho * phi * k + std::sqrt((phi * k + rho) * (phi * k + rho) + 1 - rho * rho));
      EXPECT_NEAR(syntheticVol(100 * m, 100, T), static_cast<double>(std::sqrt(w / T)), 1e-14)
          << T << " " << m;
    }
  EXPECT_GT(syntheticVol(90, 100, 0.1), syntheticVol(110, 100, 0.1));
  EXPECT_EQ(syntheticVol(1e-9, 100, 1e-4), 1.5);
}

// Expiries of one to three days leave far out-of-the-money contracts worth exactly 0 at the model: each row
// is quoted from its own model price (0.00 / 0.01 when that is 0), never from another row's.
TEST(SyntheticChain, ShortExpiriesQuoteEveryRowFromItsOwnModelPrice) {
  ChainSpec s;
  s.valuation = *parseIso("2026-12-01T20:45:00Z");
  s.underlyings = {{"AMR", 100, 0.0, true, 1}, {"EUR", 100, 0.02, false, 1}};
  s.expiryDays = {1, 2, 3};
  s.strikes = 41;
  s.moneynessLo = 0.5;
  s.moneynessHi = 1.5;
  int zero = 0;
  for (const Quote& x : syntheticChain(s)) {
    const double sigma = syntheticVol(x.strike, x.spot, x.T, x.r, x.q);
    const double model = x.american ? crrAmerican(x.call, x.spot, x.strike, x.T, x.r, x.q, sigma)
                                    : bsmPrice(x.call, x.spot, x.strike, x.T, x.r, x.q, sigma);
    ASSERT_TRUE(x.bid && x.ask) << x.label();
    if (model > 0) {
      const double half = std::max(0.01, roundCents(0.01 * model));  // one per cent, at least a cent
      EXPECT_EQ(*x.bid, roundCents(std::max(0.0, model - half))) << x.label();
      EXPECT_EQ(*x.ask, roundCents(model + half)) << x.label();
    } else {
      ++zero;
      EXPECT_EQ(*x.bid, 0.0) << x.label();
      EXPECT_EQ(*x.ask, 0.01) << x.label();
    }
    EXPECT_EQ(x.price, (*x.bid + *x.ask) / 2) << x.label();
  }
  EXPECT_GT(zero, 0);  // the fixture reaches the worthless rows
}

TEST(CompleteSynthetic, FillsOnlyMissingValues) {
  Quote a;
  a.underlying = "X";
  a.expiry = "2026-12-18";
  a.strike = 100;
  a.spot = 100;
  a.price = 2.0;
  Quote b = a;
  b.bid = 1.5;
  b.oi = 7;
  b.dealerPos = -2;
  b.call = false;
  Dataset real("r", {a}, "file");
  completeSynthetic(real);
  EXPECT_FALSE(real.quotes()[0].bid);
  Dataset d("s", {a, b}, "sample", "", true);
  completeSynthetic(d);
  const Quote& qa = d.quotes()[0];
  EXPECT_EQ(qa.bid, 1.98);
  EXPECT_EQ(qa.ask, 2.02);
  ASSERT_TRUE(qa.oi && qa.dealerPos);
  EXPECT_LE(std::fabs(*qa.dealerPos), *qa.oi);
  const Quote& qb = d.quotes()[1];
  EXPECT_EQ(qb.bid, 1.5);
  EXPECT_EQ(qb.ask, 2.02);
  EXPECT_EQ(qb.oi, 7);
  EXPECT_EQ(qb.dealerPos, -2);
  // The draws come from the label, so completing again changes nothing.
  Dataset again("s", {a, b}, "sample", "", true);
  completeSynthetic(again);
  EXPECT_EQ(again.quotes()[0].oi, qa.oi);
}

TEST(ExpiryLabel, TextAndTimeOnly) {
  const Time valuation = *parseIso("2026-12-01T20:45:00Z");
  Quote q;
  q.expiry = "2026-12-18";
  EXPECT_EQ(expiryLabel(q, valuation), "Dec 18 · 17d");
  q.expiry = "2026-11-30";
  EXPECT_EQ(expiryLabel(q, valuation), "Nov 30 · -1d");
  q.expiry = "";
  q.T = 30.0 / 365;
  EXPECT_EQ(expiryLabel(q, valuation), "Dec 31 · 30d");
  q.expiry = "garbage";
  q.T = 1.0 / 365;
  EXPECT_EQ(expiryLabel(q, valuation), "Dec 2 · 1d");
  // A dated quote with its own time to expiry counts from its own valuation, as its prices do: a sample
  // valued on 1 December and opened weeks later still reads 7 days, not a negative count.
  q.expiry = "2026-12-08";
  q.T = 7.0 / 365;
  EXPECT_EQ(expiryLabel(q, *parseIso("2026-12-27T10:00:00Z")), "Dec 8 · 7d");
  q.T = 0;
  EXPECT_EQ(expiryLabel(q, *parseIso("2026-12-27T10:00:00Z")), "Dec 8 · 0d");
}

}  // namespace
}  // namespace tn
