// The workspace's numbers: legs and quick structures, the structure P/L, the position code, the chain model,
// the pane statistics, the smile and term points, and the layouts and keys.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "chain_model.h"
#include "engine_test_support.h"
#include "layouts.h"
#include "legs.h"
#include "pane_stats.h"
#include "position_code.h"
#include "smile_model.h"
#include "structure_pl.h"
#include "tn_engine/engine.h"
#include "workspace_fit.h"

namespace tn::workspace {
namespace {

// Builds an XYZ quote half a year from expiry unless told otherwise. Bid, ask, open interest and
// contract name keep their defaults, so a test that depends on one of them sets it on the returned
// quote.
Quote q(double K, bool call, double T = 0.5, double spot = 100, std::string expiry = "2027-01-15") {
  Quote x;
  x.underlying = "XYZ";
  x.expiry = std::move(expiry);
  x.strike = K;
  x.call = call;
  x.spot = spot;
  x.T = T;
  x.r = 0.03;
  x.q = 0.01;
  x.price = 2;
  return x;
}

// The erfc form keeps its relative precision far into the left tail, where 0.5·(1 + erf) would
// cancel to zero.
long double ncdf(long double x) { return 0.5L * std::erfcl(-x / std::sqrt(2.0L)); }
// An independent reference price in long double, so its rounding stays well below the tolerances
// used against it. T and s must be positive, since both are in the divisor of d1.
long double bsm(long double S, long double K, long double T, long double r, long double qd, long double s, bool call) {
  const long double d1 = (std::log(S / K) + (r - qd + s * s / 2) * T) / (s * std::sqrt(T));
  const long double d2 = d1 - s * std::sqrt(T);
  return call ? S * std::exp(-qd * T) * ncdf(d1) - K * std::exp(-r * T) * ncdf(d2)
              : K * std::exp(-r * T) * ncdf(-d2) - S * std::exp(-qd * T) * ncdf(-d1);
}
// Chance under the pricing measure that the spot ends above K. The chance of ending below, which a
// put needs, is one minus this, and the chance of ending between two strikes is the difference of
// two calls.
long double nd2(long double S, long double K, long double T, long double r, long double qd, long double s) {
  const long double d2 = (std::log(S / K) + (r - qd - s * s / 2) * T) / (s * std::sqrt(T));
  return ncdf(d2);
}

// Counts the valuer's calls and rows.
class Counting final : public Valuer {
 public:
  // Holds a reference, so the wrapped valuer must outlive this one. Results pass through
  // unchanged, and identity() is the inner valuer's, so code that compares identities can't tell
  // the wrapper from what it wraps. rows gets one entry per values() call, in call order, which
  // lets a test pick out a single curve.
  explicit Counting(Valuer& inner) : inner_(inner) {}
  std::vector<double> values(const OptionColumns& in, const std::vector<int32_t>& am) override {
    ++valueCalls;
    rows.push_back(in.size());
    return inner_.values(in, am);
  }
  std::vector<double> probItm(const OptionColumns& in) override {
    ++probCalls;
    probRows += in.size();
    return inner_.probItm(in);
  }
  const void* identity() const override { return inner_.identity(); }
  int valueCalls = 0, probCalls = 0;
  std::size_t probRows = 0;
  std::vector<std::size_t> rows;

 private:
  Valuer& inner_;
};

// iv must hold one value per quote in the same order, since contracts are addressed by index. An
// empty iv leaves the data set without that series, which is a different case from a series of
// NaN.
std::shared_ptr<Dataset> book(std::vector<Quote> qs, std::vector<double> iv) {
  auto d = std::make_shared<Dataset>("t", std::move(qs), "test");
  if (!iv.empty()) d->setSeries({{"iv", iv}}, 1);
  return d;
}

TEST(Legs, QuickStructuresAndSteps) {
  auto d = book({q(95, true), q(100, true), q(105, true), q(90, false), q(95, false), q(100, false)}, {});
  const std::string e = "2027-01-15";
  // A leg is a pair of contract index and signed quantity, so this expects the 100 call bought and
  // the 105 call sold.
  auto v = quickStructure(QuickStructure::vertical, *d, "XYZ", e);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (std::vector<Leg>{{1, 1}, {2, -1}})) << "1.03·100 = 103 is nearer 105";
  auto f = quickStructure(QuickStructure::fly, *d, "XYZ", e);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (std::vector<Leg>{{0, 1}, {1, -2}, {2, 1}})) << "the body is one −2 leg";
  // Legs come as long put, short put, short call, long call. Here both puts land on the 95 put and
  // both calls on the 105 call, and the opposite quantities are kept as separate legs, not netted
  // away.
  auto c = quickStructure(QuickStructure::condor, *d, "XYZ", e);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (std::vector<Leg>{{4, 1}, {4, -1}, {2, -1}, {2, 1}})) << "a sparse chain may pick one contract twice";

  auto two = book({q(100, true), q(104, true)}, {});
  // The target is again 103: 104 is 1 away and 100 is 3 away, so the short leg takes index 1.
  EXPECT_EQ(quickStructure(QuickStructure::vertical, *two, "XYZ", e)->at(1).index, 1u);
  auto tie = book({q(101, true, 0.5, 101), q(105, true, 0.5, 101)}, {});
  // x = 101, target 104.03: 105 is nearer; with spot 100 the target 103 ties 101/105 and the higher wins.
  auto tie2 = book({q(101, true, 0.5, 100), q(105, true, 0.5, 100)}, {});
  EXPECT_EQ(nearestStrike(*tie2, {0, 1}, 103), 1u);
  (void)tie;

  auto putsOnly = book({q(95, false)}, {});
  EXPECT_FALSE(quickStructure(QuickStructure::vertical, *putsOnly, "XYZ", e));
  EXPECT_EQ(quickStructureMissing(QuickStructure::condor, *putsOnly, "XYZ", e),
            "This expiry has no calls for an iron condor.");
  auto callsOnly = book({q(95, true)}, {});
  EXPECT_FALSE(quickStructure(QuickStructure::condor, *callsOnly, "XYZ", e));
  EXPECT_EQ(quickStructureMissing(QuickStructure::condor, *callsOnly, "XYZ", e),
            "This expiry has no puts for an iron condor.");

  std::vector<Leg> legs{{0, -1}, {1, 1}, {2, -2}};
  // The second argument is a position in the leg list, not a contract index. A quantity of −1
  // stepped by +1 reaches 0, which removes the leg and shifts the later ones down.
  stepLeg(legs, 0, +1);
  EXPECT_EQ(legs, (std::vector<Leg>{{1, 1}, {2, -2}}));
  // The first step takes contract 1 from 1 to 0 and removes it. Position 0 is then contract 2, so
  // the second step takes −2 to −1.
  stepLeg(legs, 0, -1);
  stepLeg(legs, 0, +1);
  EXPECT_EQ(legs, (std::vector<Leg>{{2, -1}}));
  for (int i = 0; i < 3; ++i) addLeg(legs, 5, 1);
  EXPECT_EQ(legs.size(), 4u) << "three asks are three legs";
  stepLeg(legs, 99, 1);  // past the end: nothing
  EXPECT_EQ(legs.size(), 4u);
}

TEST(Legs, RemapFollowsContractsAndDropsTheMissing) {
  std::vector<Quote> from{q(95, true), q(100, true), q(105, false)};
  std::vector<Quote> to{q(105, false), q(95, true)};
  const std::vector<Leg> legs{{0, 1}, {1, -1}, {2, 2}, {77, 1}};
  const Remapped r = remapLegs(legs, from, to);
  // Matching is by contract, not position: the 95 call moves from index 0 to 1 and the 105 put
  // from 2 to 0, with quantities and leg order kept. The 100 call has no match and index 77 is
  // outside the source list, which makes two dropped.
  EXPECT_EQ(r.legs, (std::vector<Leg>{{1, 1}, {0, 2}}));
  EXPECT_EQ(r.dropped, 2u);
}

TEST(Legs, NonFiniteStrikesTakeNoPart) {
  auto d = book({q(kNaN, true), q(100, true), q(105, true)}, {});
  // The NaN strike is left out, but the result still holds indices into the whole data set, so it
  // starts at 1, not 0.
  EXPECT_EQ(candidateStrikes(*d, "XYZ", "2027-01-15", true), (std::vector<std::size_t>{1, 2}));
}

// Member order matters: native is built from *engine, so engine has to be initialised first, and
// reverse destruction then releases native before the engine.
struct Valuers {
  std::unique_ptr<Engine> engine = Engine::open(tn::testing::kRealLibrary);
  std::unique_ptr<Valuer> native = nativeValuer(*engine);
  std::unique_ptr<Valuer> formula = formulaValuer();
};

TEST(StructurePl, GridCurvesAndFiguresAgainstTheClosedForm) {
  Valuers v;
  for (Valuer* val : {v.native.get(), v.formula.get()}) {
    SCOPED_TRACE(val == v.native.get() ? "native" : "formula");
    Quote c = q(100, true, 0.5);
    // A long leg pays the ask, so 6.5 per share sets the premium at 650, the loss limit at −650
    // and the breakeven at 100 + 6.5 = 106.5. The quote's price of 2 plays no part.
    c.ask = 6.5;
    auto d = book({c}, {0.2});
    Counting count(*val);
    const StructurePl pl = computeStructurePl(*d, std::vector<Leg>{{0, 1}}, 0, 0, count);
    // 3.5·σ·√T, the width formula checked in the next test, would give about 0.495 here, so 0.4 is
    // a limit on it. Around a spot of 100 the grid then runs from 60 to 140.
    EXPECT_NEAR(pl.w, 0.4, 1e-15);
    EXPECT_NEAR(pl.grid.front(), 60, 1e-12);
    EXPECT_NEAR(pl.grid.back(), 140, 1e-12);
    EXPECT_EQ(pl.today.label, "Today");
    for (std::size_t i = 0; i < pl.grid.size(); i += 10) {
      const long double ref = 100.0L * (bsm(pl.grid[i], 100, 0.5, 0.03, 0.01, 0.2, true) - 6.5L);
      EXPECT_NEAR(pl.today.values[i], static_cast<double>(ref), 1e-8) << pl.grid[i];
    }
    ASSERT_EQ(pl.intermediate.size(), 2u);
    // Half a year is 182.5 days; a third of that is 60.83, shown as 61.
    EXPECT_EQ(pl.intermediate[0].label, "T+61d");
    ASSERT_EQ(pl.breakEvens.size(), 1u);
    EXPECT_NEAR(pl.breakEvens[0], 106.5, 1e-9);
    // One rising breakeven means profit is the event of ending above 106.5, so its probability is
    // a single N(d2) taken at the breakeven, not at the strike.
    EXPECT_NEAR(pl.probProfit, static_cast<double>(nd2(100, 106.5, 0.5, 0.03, 0.01, 0.2)), 1e-6);
    EXPECT_DOUBLE_EQ(pl.premium, 650);
    EXPECT_TRUE(pl.unlimitedProfit);
    EXPECT_FALSE(pl.unlimitedLoss);
    EXPECT_DOUBLE_EQ(pl.maxLoss, -650);
    // 121 rows per curve (today + 2), 9 heat rows of 31, one probability call.
    EXPECT_EQ(count.valueCalls, 12);
    // rows[0] is the Today curve and rows[3] the first heat row, which fixes the order of the
    // calls: three curves, then the heat map. The twelve calls leave none for the payoff at
    // expiry, so that is worked out without the valuer.
    EXPECT_EQ(count.rows[0], 121u);
    EXPECT_EQ(count.rows[3], 31u);
    EXPECT_EQ(count.probCalls, 1);
    EXPECT_EQ(pl.heat.size(), 9u);
    EXPECT_EQ(pl.heat[0].size(), 31u);
    EXPECT_EQ(pl.profileSpots.size(), 61u);
  }
}

TEST(StructurePl, WidthsDaysLabelsAndBreakevens) {
  Valuers v;
  auto oneDay = book({q(100, true, 1.0 / 365)}, {0.3});
  const StructurePl a = computeStructurePl(*oneDay, std::vector<Leg>{{0, 1}}, 0, 0, *v.formula);
  // One day is left, but the width is measured with two, which keeps the grid from collapsing as
  // expiry nears: 3.5 · 0.3 · √(2/365) ≈ 0.0777.
  EXPECT_NEAR(a.w, 3.5 * 0.3 * std::sqrt(2.0 / 365), 1e-15);
  EXPECT_NEAR(a.w, 0.0777, 1e-4);
  EXPECT_TRUE(a.intermediate.empty());
  const StructurePl past = computeStructurePl(*oneDay, std::vector<Leg>{{0, 1}}, 0, 50, *v.formula);
  // Fifty days forward is past a one-day expiry, so the time is held 1e-6 of a year short of it.
  // Some time to expiry must remain, because the pricing formula divides by its root.
  EXPECT_DOUBLE_EQ(past.tf, 1.0 / 365 - 1e-6);

  auto tenDays = book({q(100, true, 10.0 / 365)}, {0.2});
  const StructurePl b = computeStructurePl(*tenDays, std::vector<Leg>{{0, 1}}, 0, 9, *v.formula);
  // Moved forward, the first curve is labelled by its day instead of Today. One day of the ten is
  // left, too little for intermediate curves, as with the one-day expiry above.
  EXPECT_EQ(b.today.label, "T+9d");
  EXPECT_TRUE(b.intermediate.empty());

  auto two = plDays(2.0 / 365);
  ASSERT_EQ(two.size(), 9u);
  // Days to expiry run from far to near and end at 0. The first two values differ by 0.1875, which
  // is 1.5/8, as equal steps over nine entries require.
  EXPECT_DOUBLE_EQ(two[0], 1.5);
  EXPECT_DOUBLE_EQ(two[1], 1.3125);
  EXPECT_DOUBLE_EQ(two[8], 0);

  struct Case {
    std::vector<double> e;
    std::vector<double> be;
  };
  const std::vector<double> s{1, 2, 3, 4, 5};
  // A change of sign is interpolated: −1 at 2 and 1 at 3 give 2.5. A single grid point at zero
  // counts once, a flat run at zero counts where the curve leaves it, and a curve that reaches
  // zero at its end without leaving it gives no breakeven.
  for (const Case& c : std::vector<Case>{{{-2, -1, 1, 2, 3}, {2.5}},
                                         {{-1, 0, 1, 1, 1}, {2}},
                                         {{-1, 0, 0, 1, 1}, {3}},
                                         {{1, 1, 1, 0.5, 0}, {}},
                                         {{1, 2, 3, 4, 5}, {}}})
    EXPECT_EQ(breakEvensOf(s, c.e), c.be);
  // Half days round up in the label.
  EXPECT_EQ(curveLabel(2.5), "T+3d");
}

TEST(StructurePl, StrangleExtremesPremiumAndGreeks) {
  Valuers v;
  Quote p = q(90, false), c = q(110, true), call100 = q(100, true);
  p.bid = 1;
  c.bid = 1.5;
  auto d = book({p, c, call100}, {0.25, 0.25, kNaN});
  d->setSeries({{"iv", {0.25, 0.25, kNaN}}, {"delta", {-0.2, 0.3, kNaN}}, {"theta", {-3.65, -7.3, 0}},
                {"vega", {20, 30, 0}}}, 1);
  const StructurePl s = computeStructurePl(*d, std::vector<Leg>{{0, -1}, {1, -1}}, 0, 0, *v.formula);
  // Short legs receive the bid: 100 · (1 + 1.5) = 250, negative because a premium is counted as a
  // cost. The credit of 2.5 per share moves the breakevens outward from the strikes, to 90 − 2.5
  // and 110 + 2.5.
  EXPECT_DOUBLE_EQ(s.premium, -250);
  ASSERT_EQ(s.breakEvens.size(), 2u);
  EXPECT_NEAR(s.breakEvens[0], 87.5, 1e-9);
  EXPECT_NEAR(s.breakEvens[1], 112.5, 1e-9);
  const long double p0 = nd2(100, s.breakEvens[0], 0.5, 0.03, 0.01, 0.25);
  const long double p1 = nd2(100, s.breakEvens[1], 0.5, 0.03, 0.01, 0.25);
  // The structure profits between its breakevens, so the probability is the chance of ending above
  // 87.5 less the chance of ending above 112.5.
  EXPECT_NEAR(s.probProfit, static_cast<double>(p0 - p1), 1e-6);
  EXPECT_TRUE(s.unlimitedLoss);
  EXPECT_FALSE(s.unlimitedProfit);
  EXPECT_DOUBLE_EQ(s.maxProfit, 250);
  EXPECT_NEAR(s.delta, -100 * (-0.2 + 0.3), 1e-12);
  // Series theta is per year and vega per unit of volatility. The structure shows them per day and
  // per volatility point: −3.65/365 = −0.01 and 20/100 = 0.2, then times quantity and 100 shares.
  EXPECT_NEAR(s.theta, -100 * (-0.01 - 0.02), 1e-12);
  EXPECT_NEAR(s.vega, -100 * (0.2 + 0.3), 1e-12);
  EXPECT_DOUBLE_EQ(s.gamma, 0) << "a missing series adds 0";
  // A NaN value makes the sum NaN; an iv of NaN is valued at 0.2.
  const StructurePl n = computeStructurePl(*d, std::vector<Leg>{{2, 1}}, 0, 0, *v.formula);
  EXPECT_TRUE(std::isnan(n.delta));
  EXPECT_DOUBLE_EQ(n.sigmaRef, 0.2);

  // A long put's best case is at S = 0, beyond the grid.
  Quote put = q(100, false);
  put.ask = 5;
  auto pd = book({put}, {0.2});
  const StructurePl lp = computeStructurePl(*pd, std::vector<Leg>{{0, 1}}, 0, 0, *v.formula);
  // At a spot of 0 the put pays its whole strike, 100 · 100, less the 500 paid. Taking the best
  // value from the grid alone would stop at its low end and understate this.
  EXPECT_DOUBLE_EQ(lp.maxProfit, 100 * 100 - 500);
  EXPECT_FALSE(lp.unlimitedProfit);
  EXPECT_FALSE(lp.unlimitedLoss);

  // A zero-premium call touches zero and leaves it: one breakeven at the strike.
  Quote free = q(100, true);
  free.ask = 0;
  auto fd = book({free}, {0.2});
  const StructurePl z = computeStructurePl(*fd, std::vector<Leg>{{0, 1}}, 0, 0, *v.formula);
  ASSERT_EQ(z.breakEvens.size(), 1u);
  EXPECT_NEAR(z.breakEvens[0], 100, 1e-9);
  // A far short put never crosses: no breakevens, P(profit) 100 % and no probability call.
  Quote far = q(50, false);
  far.bid = 1;
  auto nd = book({far}, {0.2});
  Counting count(*v.formula);
  // The payoff would cross zero at 50 − 1 = 49, below the grid's low end of 60, so no crossing is
  // found. The sign of the payoff alone then settles the probability.
  const StructurePl never = computeStructurePl(*nd, std::vector<Leg>{{0, -1}}, 0, 0, count);
  EXPECT_TRUE(never.breakEvens.empty());
  EXPECT_DOUBLE_EQ(never.probProfit, 1);
  EXPECT_EQ(count.probCalls, 0);
  // A leg index beyond the data set is an error here, whereas remapLegs drops such a leg and
  // counts it.
  EXPECT_THROW(computeStructurePl(*fd, std::vector<Leg>{{9, 1}}, 0, 0, *v.formula), std::invalid_argument);
}

// Decodes the URL-safe base64 alphabet without padding: each character adds 6 bits, and a byte is
// written once 8 are held. buf may shift old bits out at the top, since just the low ones are
// read. A character outside the alphabet would give garbage, so the caller first checks for =, +
// and /.
std::string unb64(std::string t) {
  static const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned buf = 0;
  int bits = 0;
  for (char c : t) {
    buf = (buf << 6) | static_cast<unsigned>(a.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buf >> bits) & 0xff);
    }
  }
  return out;
}

TEST(PositionCode, FieldsOrderEscapesAndAlphabet) {
  // Quote b has a contract name with quotes and a tab, to exercise escaping, and c has an empty
  // expiry. The others have no contract name and need one composed.
  Quote a = q(97.5, true), b = q(100, true), c = q(102.5, false, 0.5, 100, "");
  b.contract = "XYZ \"odd\"\tone";
  auto d = book({a, b, c}, {});
  const std::vector<Leg> legs{{0, 1}, {1, -2}, {2, 1}, {2, 1}};
  const std::string code = positionCode(*d, legs);
  ASSERT_EQ(code.rfind("TNP1:", 0), 0u);
  const std::string body = code.substr(5);
  EXPECT_EQ(body.find_first_of("=+/"), std::string::npos);
  const std::string json = unb64(body);
  EXPECT_EQ(json, positionJson(*d, legs));
  // ordered_json keeps the keys as written. The plain json type would sort them and hide a change
  // in field order.
  const auto j = nlohmann::ordered_json::parse(json);
  std::vector<std::string> keys;
  for (auto& [k, _] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "u", "l"}));
  keys.clear();
  for (auto& [k, _] : j["l"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"c", "k", "e", "r", "q"}));
  // The repeated leg stays two entries; the code does not merge equal contracts.
  EXPECT_EQ(j["l"].size(), 4u);
  EXPECT_EQ(j["l"][1]["c"], "XYZ \"odd\"\tone");
  // With no contract name, one is composed from symbol, expiry, side and a strike with two
  // decimals.
  EXPECT_EQ(j["l"][0]["c"], "XYZ 2027-01-15 C 97.50");
  EXPECT_EQ(j["l"][2]["e"], "");
  EXPECT_EQ(j["l"][1]["q"], -2);
  EXPECT_NE(json.find("\"k\":97.5,"), std::string::npos);
  // A whole strike is written with .0, as the JSON library prints a double. Without it the round
  // trip through dump() below would differ.
  EXPECT_NE(json.find("\"k\":100.0,"), std::string::npos);
  EXPECT_NE(json.find("\\t"), std::string::npos);
  EXPECT_EQ(nlohmann::ordered_json::parse(json).dump(), json) << "the same escapes as the JSON library";
}

TEST(ChainModel, ColumnsForWidths) {
  const ChainColumns a = chainColumns(400, 4);
  EXPECT_EQ(a.m, 4);
  // The two sides are not exact mirrors: the Greeks and iv swap ends, but bid stays before ask on
  // both.
  EXPECT_EQ(a.putSide, (std::vector<std::string>{"bid", "ask", "iv", "g0"}));
  EXPECT_EQ(a.callSide, (std::vector<std::string>{"g0", "iv", "bid", "ask"}));
  EXPECT_DOUBLE_EQ(a.tableWidth, 432);
  // Four columns a side need 432 pixels and there are 400, so the table scrolls instead of
  // dropping below this set.
  EXPECT_TRUE(a.scrolls);
  EXPECT_DOUBLE_EQ(a.margin, 4);
  const ChainColumns b = chainColumns(1440, 4);
  // Four Greeks and six other columns make ten a side; with two Greeks, below, it is eight.
  EXPECT_EQ(b.n, 10);
  EXPECT_DOUBLE_EQ(b.w, 62);
  EXPECT_EQ(b.putSide.front(), "bid");
  EXPECT_EQ(b.callSide, (std::vector<std::string>{"extr", "pitm", "g3", "g2", "g1", "g0", "iv", "bid", "mid", "ask"}));
  const ChainColumns c = chainColumns(1440, 2);
  EXPECT_EQ(c.n, 8);
  EXPECT_EQ(std::count(c.putSide.begin(), c.putSide.end(), "g2"), 0);
  // Centres the row: the middle of row 10 is at 10.5 · 19 = 199.5, less half of 300, which gives
  // 49.5. Index −1 gives 0 instead of a negative offset.
  EXPECT_NEAR(chainScrollOffset(10, 450), (10 - 300.0 / 19 / 2 + 0.5) * 19, 1e-12);
  EXPECT_DOUBLE_EQ(chainScrollOffset(-1, 450), 0);
}

TEST(ChainModel, FormatsLabelsAndRank) {
  struct C {
    double v;
    std::string t;
  };
  // Decimals grow as the value shrinks, and very small values turn to exponent form. Zero must be
  // kept out of that last case, and NaN gives an empty cell.
  for (const C& c : std::vector<C>{{1234.6, "1235"}, {123.45, "123.5"}, {1.234, "1.23"}, {0.0123, "0.012"},
                                   {0, "0.000"}, {0.00012, "1.2e-04"}, {kNaN, ""}})
    EXPECT_EQ(shortNum(c.v), c.t) << c.v;
  EXPECT_EQ(strikeText(4500), "4500");
  EXPECT_EQ(strikeText(97.5), "97.50");
  EXPECT_EQ(strikeText(50), "50.00");
  EXPECT_EQ(greekLabel("volga"), "Vomma");
  EXPECT_EQ(greekLabel("veta"), "veta");
  EXPECT_DOUBLE_EQ(greekUnit("theta", 365), 1);
  EXPECT_DOUBLE_EQ(greekUnit("vanna", 100), 1);
  const std::vector<double> four{0.1, 0.2, 0.3, 0.4}, flat(5, 0.2), spread{0.1, 0.2, 0.3, 0.4, 0.5};
  // A rank needs more than four values and a range above zero, since the range is the divisor. For
  // the spread it is (0.2 − 0.1) / (0.5 − 0.1) = 0.25, and a volatility above the range is held at
  // 1.
  EXPECT_FALSE(ivRankFraction(&four, 0.2));
  EXPECT_FALSE(ivRankFraction(&flat, 0.2));
  EXPECT_DOUBLE_EQ(*ivRankFraction(&spread, 0.2), 0.25);
  EXPECT_DOUBLE_EQ(*ivRankFraction(&spread, 0.9), 1);
}

TEST(ChainModel, SnapshotOfOneExpiry) {
  Valuers v;
  // Strikes 95/100/105 around a spot of 102.5: 100 and 105 tie and the higher wins; no ATM put at 105.
  std::vector<Quote> qs{q(95, true, 0.5, 102.5), q(100, true, 0.5, 102.5), q(105, true, 0.5, 102.5),
                        q(95, false, 0.5, 102.5), q(100, false, 0.5, 102.5), q(100, true, 0.25, 102.5, "2026-12-01"),
                        q(kNaN, true, 0.5, 102.5)};
  auto d = std::make_shared<Dataset>("t", qs, "test");
  d->setSeries({{"iv", {0.2, 0.21, kNaN, 0.22, 0.0, 0.3, 0.2}},
                {"delta", {0.6, 0.5, 0.4, -0.4, -0.5, 0.5, 0}},
                {"gamma", {0.01, -0.03, 0.02, 0.01, 0.01, 0.5, 0}},
                {"volga", std::vector<double>(7, 1)}},
               1);
  Counting count(*v.native);
  const std::vector<double> closes{100, 102.5};
  const ChainSnapshot s = makeChainSnapshot(*d, "XYZ", "2027-01-15", "second", std::vector<Leg>{{1, 1}, {1, -1}},
                                            &closes, count);
  // Index 5 belongs to another expiry and index 6 has a NaN strike, so neither is in the snapshot.
  EXPECT_EQ(s.contracts, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(s.strikes, (std::vector<double>{95, 100, 105}));
  EXPECT_DOUBLE_EQ(s.atmStrike, 105);
  EXPECT_TRUE(std::isnan(s.straddle));
  // A contract needs a finite, positive iv to be valued: index 2 has NaN and index 4 has 0. They
  // stay in the contracts list, but just the other three rows reach the probability call.
  EXPECT_EQ(s.valid, (std::vector<std::size_t>{0, 1, 3}));
  EXPECT_EQ(count.probCalls, 1);
  EXPECT_EQ(count.probRows, 3u);
  EXPECT_NEAR(s.pItm.at(0), static_cast<double>(nd2(102.5, 95, 0.5, 0.03, 0.01, 0.2)), 1e-9);
  EXPECT_NEAR(s.pItm.at(3), static_cast<double>(1 - nd2(102.5, 95, 0.5, 0.03, 0.01, 0.22)), 1e-9);
  EXPECT_EQ(s.greekCols, (std::vector<std::string>{"gamma", "vomma"}));
  EXPECT_EQ(s.greekSeries, (std::vector<std::string>{"gamma", "volga"}));
  // The largest magnitude, taken from −0.03 at index 1. The 0.5 at index 5 is larger but belongs
  // to the other expiry.
  EXPECT_DOUBLE_EQ(s.maxGamma, 0.03);
  EXPECT_DOUBLE_EQ(s.dayChange, 0.025);
  EXPECT_EQ(s.legQty.at(1), -1) << "the later leg wins";
  EXPECT_DOUBLE_EQ(s.atmIv, 0) << "neither ATM contract has a finite iv";
}

TEST(PaneStats, WatchlistQuoteAndCone) {
  std::vector<Quote> qs{q(100, true, 5.0 / 365), q(100, true, 28.0 / 365, 100, "2027-02-01"),
                        q(100, false, 28.0 / 365, 100, "2027-02-01"), q(100, true, 35.0 / 365, 100, "2027-02-08")};
  qs[1].oi = 1000;
  qs[2].oi = 500;
  auto d = std::make_shared<Dataset>("t", qs, "test");
  d->setSeries({{"iv", {0.5, 0.2, 0.3, 0.4}}}, 1);
  const WatchRow w = watchRow(*d, "XYZ", nullptr);
  // The 28-day call and put are averaged: (0.2 + 0.3) / 2 = 0.25. That expiry's own days also
  // scale the expected move, about 6.92 on a spot of 100.
  EXPECT_DOUBLE_EQ(w.atmIv, 0.25) << "the 5-day expiry is skipped";
  EXPECT_NEAR(w.expMove, 100 * 0.25 * std::sqrt(28.0 / 365), 1e-12);
  EXPECT_TRUE(w.up);
  const std::vector<double> one{100};
  // A change needs two closes; with one it is NaN, not zero.
  EXPECT_TRUE(std::isnan(watchRow(*d, "XYZ", &one).change));

  const QuoteStats s = quoteStats(*d, "XYZ", nullptr, nullptr);
  EXPECT_DOUBLE_EQ(s.sigma30, 0.25) << "28 days is nearer 30 than 35";
  EXPECT_EQ(s.expiries, 3u);
  const auto rows = quoteRows(*d, "XYZ", nullptr, nullptr);
  ASSERT_EQ(rows.size(), 11u);
  // Rows are checked by position, so inserting one shifts these indices. Open interest sums to
  // 1000 + 500, and the ratio is puts over calls, 500/1000.
  EXPECT_EQ(rows[7].value, "1,500");
  EXPECT_EQ(rows[8].value, "0.50");
  EXPECT_EQ(rows[1].value, "\u2013");
  EXPECT_EQ(rows[6].value, "\u2013");
  EXPECT_EQ(rows[3].value, "\u2013") << "no bars: no historical volatility, a dash as for the range";

  std::vector<double> closes;
  // The second term varies the daily returns. With 0.01·i alone they would all be equal, and the
  // volatility would be zero whatever the formula.
  for (int i = 0; i < 21; ++i) closes.push_back(100 * std::exp(0.01 * i + 0.004 * ((i * 7) % 5)));
  std::vector<double> twenty(closes.begin(), closes.begin() + 20);
  // Twenty closes give 19 returns, one short of what is needed; the 21 closes checked below give
  // 20. The reference subtracts the mean, divides by 19 and annualises with 252 days.
  EXPECT_TRUE(std::isnan(historicalVol(twenty)));
  long double m = 0, ss = 0;
  for (int i = 1; i <= 20; ++i) m += std::log(static_cast<long double>(closes[i]) / closes[i - 1]);
  m /= 20;
  for (int i = 1; i <= 20; ++i) {
    const long double r = std::log(static_cast<long double>(closes[i]) / closes[i - 1]) - m;
    ss += r * r;
  }
  EXPECT_NEAR(historicalVol(closes), static_cast<double>(std::sqrt(252 * ss / 19)), 1e-12);

  EXPECT_NEAR(coneSigma(*d, "XYZ"), (0.2 + 0.3 + 0.4) / 3, 1e-15) << "under 6 days never feeds the cone";
  // Without a time to expiry the cone covers 30 days, and a 90-day expiry is cut to 60.
  EXPECT_DOUBLE_EQ(coneDays(std::nullopt), 30);
  EXPECT_DOUBLE_EQ(coneDays(90.0 / 365), 60);
  EXPECT_NEAR(coneRightPadding(true, 30), 21.71, 0.01);
  EXPECT_DOUBLE_EQ(coneRightPadding(false, 30), 3);

  // Expiries at 25 and 35 days: the earlier one.
  auto e = std::make_shared<Dataset>("t", std::vector<Quote>{q(100, true, 25.0 / 365, 100, "a"), q(100, true, 35.0 / 365, 100, "b")}, "x");
  e->setSeries({{"iv", {0.1, 0.9}}}, 1);
  // Both expiries are 5 days from 30, so the tie must not depend on which volatility is larger.
  EXPECT_DOUBLE_EQ(quoteStats(*e, "XYZ", nullptr, nullptr).sigma30, 0.1);
}

// Every input the rows read changes them once: each change must give the freshly computed rows, and a read
// over unchanged inputs must give the kept ones without computing.
TEST(PaneStats, CacheFollowsEveryInput) {
  auto quotes = [](double spot) {
    std::vector<Quote> qs{q(100, true, 28.0 / 365, spot, "2027-02-01"), q(105, false, 28.0 / 365, spot, "2027-02-01")};
    qs[0].oi = 100;
    return qs;
  };
  std::shared_ptr<Dataset> d = std::make_shared<Dataset>("t", quotes(100), "test");
  d->setSeries({{"iv", {0.2, 0.3}}}, 1);
  PaneStatsCache::Closes closes = std::make_shared<const std::vector<double>>(std::vector<double>{100, 101});
  auto bars = std::make_shared<Bars>();
  bars->time = {1, 2};
  bars->open = bars->high = bars->low = bars->close = {100, 101};
  bars->volume = {1, 1};
  std::shared_ptr<const Bars> cbars = bars;
  PaneStatsCache cache;
  // Captures by reference, so later reassignments of d, closes and cbars are seen. A recomputation
  // counts 2, one for the watch row and one for the quote rows. The fields are compared with ==,
  // which NaN fails, so the inputs have to give finite values, including the two closes a change
  // needs.
  auto check = [&](const char* what, bool computes) {
    SCOPED_TRACE(what);
    const int before = cache.computed();
    const WatchRow& w = cache.watch(d, "XYZ", closes);
    const WatchRow fresh = watchRow(*d, "XYZ", closes.get());
    EXPECT_EQ(w.spot, fresh.spot);
    EXPECT_EQ(w.atmIv, fresh.atmIv);
    EXPECT_EQ(w.expMove, fresh.expMove);
    EXPECT_EQ(w.change, fresh.change);
    const auto& rows = cache.quote(d, "XYZ", cbars, closes);
    const auto want = quoteRows(*d, "XYZ", cbars.get(), closes.get());
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].value, want[i].value) << rows[i].label;
    EXPECT_EQ(cache.computed() - before, computes ? 2 : 0);
  };
  check("first read", true);
  check("nothing changed", false);
  d->setSeries({{"iv", {0.25, 0.35}}}, 1);
  check("new volatilities", true);
  // The data set pointer stays the same here, so a cache keyed on the pointer alone would return
  // the old spot.
  d->mutableQuotes()[0].spot = 102;
  check("a quote edited in place", true);
  closes = std::make_shared<const std::vector<double>>(std::vector<double>{100, 99});
  check("new closes", true);
  check("nothing changed again", false);
  // A data set freed and another made (perhaps at the same address, with the same versions).
  d.reset();
  d = std::make_shared<Dataset>("t", quotes(90), "test");
  d->setSeries({{"iv", {0.25, 0.35}}}, 1);
  check("another data set", true);
  EXPECT_EQ(cache.watch(d, "XYZ", closes).spot, 90);
  // New bars change only the quote rows.
  bars = std::make_shared<Bars>(*bars);
  bars->high = {100, 140};
  cbars = bars;
  const int before = cache.computed();
  cache.watch(d, "XYZ", closes);
  EXPECT_EQ(cache.quote(d, "XYZ", cbars, closes)[6].value, quoteRows(*d, "XYZ", cbars.get(), closes.get())[6].value);
  EXPECT_EQ(cache.computed() - before, 1);
}

TEST(SmileTerm, PointsAndEmptyTexts) {
  // Puts below the spot (OTM) and calls below it (ITM) at three strikes.
  std::vector<Quote> qs{q(90, false), q(95, false), q(98, false), q(90, true), q(95, true), q(98, true),
                        q(105, true, 0.7, 100, "2027-03-01"), q(110, true, 0.7, 100, "2027-03-01"),
                        q(100, true, 0.9, 100, "2027-05-01")};
  auto d = std::make_shared<Dataset>("t", qs, "test");
  d->setSeries({{"iv", {0.3, 0.28, 0.26, 0.31, 0.29, 0.27, 0.2, 0.21, kNaN}}}, 1);
  // With no expiry asked for, the curve comes from the first one. Its calls lie below the spot of
  // 100 and so go to the in-the-money points, while the puts form the main line.
  const Smile s = smileOf(*d, "XYZ", std::nullopt);
  ASSERT_FALSE(s.empty);
  ASSERT_EQ(s.curves.size(), 1u) << "the neighbour with two points is skipped";
  EXPECT_EQ(s.curves[0].strikes, (std::vector<double>{90, 95, 98}));
  EXPECT_EQ(s.curves[0].itmStrikes.size(), 3u);
  EXPECT_EQ(*smileOf(*d, "ABC", std::nullopt).empty, "No quotes for ABC in the open data.");
  const Term t = termOf(*d, "XYZ");
  ASSERT_FALSE(t.empty);
  EXPECT_EQ(t.days.size(), 2u) << "the expiry of NaN σ is left out";
  EXPECT_EQ(*termOf(*d, "ABC").empty, "One expiry only: no term structure.");
  auto none = std::make_shared<Dataset>("t", qs, "test");
  // The quotes are the same but there is no iv series, which gets its own text, apart from that
  // for an unknown symbol.
  EXPECT_EQ(*smileOf(*none, "XYZ", std::nullopt).empty, "No implied σ yet.");
}

TEST(LayoutsAndKeys, ChoicesSnapshotAndCommands) {
  // The built-in layouts come first in their own order, then the user's by name. A saved name
  // equal to a built-in one is listed once.
  EXPECT_EQ(layoutChoices({"Zed", "Trader", "Alpha"}),
            (std::vector<std::string>{"Trader", "Chain focus", "Analytics", "Alpha", "Zed"}));
  EXPECT_EQ(layoutValue("Gone", layoutChoices({})), "Trader");
  EXPECT_EQ((*layoutPreset("Chain focus"))["workspace.watchlist"], 200);
  EXPECT_EQ((*layoutPreset("Chain focus"))["workspace.watchOn"], false);
  Json prefs = {{"workspace.chart", 300}, {"other", 1}};
  EXPECT_EQ(layoutSnapshot(prefs).dump(), R"({"workspace.chart":300})");
  EXPECT_EQ(*layoutNameProblem("Analytics"), "Analytics is a built-in layout. Choose another name.");
  EXPECT_FALSE(layoutNameProblem("Mine"));
  EXPECT_EQ(keyCommand("C"), KeyCommand::none);
  EXPECT_EQ(keyCommand("]"), KeyCommand::nextExpiry);
  const Json empty = Json::object();
  // With no stored preference the analysis pane counts as hidden and the chart and watchlist as
  // shown, so the first toggle turns them opposite ways.
  EXPECT_TRUE(nextVisibility(KeyCommand::toggleAnalysis, empty));
  EXPECT_FALSE(nextVisibility(KeyCommand::toggleChart, empty));
  EXPECT_FALSE(nextVisibility(KeyCommand::toggleWatch, empty));
  EXPECT_TRUE(nextVisibility(KeyCommand::toggleChart, Json{{"workspace.chartOn", false}}));
  EXPECT_FALSE(nextVisibility(KeyCommand::toggleAnalysis, Json{{"workspace.analysisOn", true}}));
}

// The chain keeps its room: the analysis pane gives way, then the watchlist, each to its floor; then the
// analysis pane folds into its rail unless it holds legs, then the watchlist folds; the lower chart gives its
// height. Widths in logical pixels, as at text sizes 1, 1.5 and 1.75 of a 1440 × 900 window.
TEST(WorkspaceFit, TheChainKeepsItsRoomAndTheSidesGiveWayInTurn) {
  using workspace::WorkspaceFit;
  const WorkspaceFit wanted{228.0, 380.0, 236.0};
  // The chain's width is what the side panes and their splitters leave. A folded analysis pane
  // still costs its rail, but a folded watchlist costs nothing.
  const auto chainOf = [](double width, const WorkspaceFit& f) {
    return width - f.watch.value_or(0) - f.analysis.value_or(0) - (f.watch ? workspace::kSplitter : 0) -
           (f.analysis ? workspace::kSplitter : workspace::kAnalysisRail);
  };
  struct Case {
    double width, height;
    bool legs;
    std::optional<double> watch, analysis, lower;
  };
  // At 1165 the panes take 228 + 367 and at 1098 they take 208 + 320; both leave 570 for the chain
  // and two splitters. A change to one of those constants shifts these expected widths.
  const Case cases[] = {
      {1428, 842, false, 228.0, 380.0, 236.0},  // room for everything: the user's sizes
      {1428, 842, true, 228.0, 380.0, 236.0},
      {1165, 842, false, 228.0, 367.0, 236.0},  // the analysis pane gives way first
      {1098, 842, false, 208.0, 320.0, 236.0},  // then the watchlist
      {948, 554, false, 228.0, std::nullopt,
       236.0},                                       // 1.5: analysis folds; the watchlist gets its width back
      {948, 554, true, std::nullopt, 380.0, 236.0},  // with legs it stays, and the watchlist folds instead
      {811, 468, false, 212.0, std::nullopt, 223.0},  // 1.75: the chart gives height to the chain
      {600, 300, false, std::nullopt, std::nullopt,
       140.0},                             // nothing left but the chain (the chart at its floor)
      {0, 0, false, 228.0, 380.0, 236.0},  // no size yet: as wanted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.legs ? " with legs" : ""));
    const WorkspaceFit f = workspace::fitWorkspace(c.width, c.height, wanted, c.legs);
    EXPECT_EQ(f.watch, c.watch);
    EXPECT_EQ(f.analysis, c.analysis);
    EXPECT_EQ(f.lower, c.lower);
    // A zero width returns the wanted sizes untouched, so the chain's share would be negative and
    // the minimum can't be asked of it.
    if (c.width > 0) {
      EXPECT_GE(chainOf(c.width, f), workspace::kChainMinWidth) << "the chain's width";
    }
  }
  // A part the user hides stays hidden, and a narrow chain is never made wider than the user's own sizes.
  const WorkspaceFit hidden = workspace::fitWorkspace(1428, 842, {std::nullopt, 380.0, std::nullopt}, false);
  EXPECT_EQ(hidden.watch, std::nullopt);
  EXPECT_EQ(hidden.analysis, 380.0);
  EXPECT_EQ(hidden.lower, std::nullopt);
}

}  // namespace
}  // namespace tn::workspace
