// The exposure grid on the native engine against the cell formulas evaluated here from the closed-form
// delta and gamma: sizes of 1 to 3 rows and columns, skipped contracts, clamping and the edge rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine_test_support.h"
#include "tn_core/closed_form.h"
#include "tn_engine/batch.h"

namespace tn {
namespace {

using namespace tn::testing;

// Leaving out dealerPos gives a quote without a dealer position, which counts as 0 under
// positioning 4. Rate, yield and spot are the same for all quotes made here, so the tests differ
// only in what they pass.
Quote contract(bool call, double K, double T, double oi, std::optional<double> dealerPos = std::nullopt) {
  Quote q;
  q.underlying = "TST";
  q.call = call;
  q.strike = K;
  q.T = T;
  q.r = 0.04;
  q.q = 0.01;
  q.spot = 100;
  q.oi = oi;
  q.dealerPos = dealerPos;
  return q;
}

// The grid as the formulas state it, evaluated independently.
GridResult referenceGrid(const GridSpec& s) {
  // Rows follow the hours and columns the spots, so cell [i][j] belongs to hours[i] and spots[j].
  const std::size_t rows = s.hours.size(), cols = s.spots.size();
  auto zero = [&] { return std::vector<std::vector<double>>(rows, std::vector<double>(cols, 0.0)); };
  auto gex = zero(), dex = zero(), vex = zero(), cex = zero(), color = zero(), speed = zero();
  for (std::size_t c = 0; c < s.quotes.size(); ++c) {
    const Quote& q = s.quotes[c];
    double oi = q.oi.value_or(0);
    // Positioning 0 adds calls and subtracts puts, 1 does the reverse, and any other value reads
    // the quote's dealer position.
    double pos = s.positioning == 0   ? (q.call ? oi : -oi)
                 : s.positioning == 1 ? (q.call ? -oi : oi)
                                      : q.dealerPos.value_or(0);
    const double sigma = s.iv[c];
    // Written as !(sigma > 0) so that NaN is skipped too, since every comparison with NaN is
    // false. The test looks at σ before the shift: 0.25 with a shift of -0.9 is kept and then
    // clamped, not skipped.
    if (!(sigma > 0) || !std::isfinite(sigma) || pos == 0) continue;
    const double sg = std::min(std::max(sigma + s.volShift, 0.01), 5.0);
    for (std::size_t i = 0; i < rows; ++i) {
      // Each row moves the clock on by the hours gone since the first reading of hoursToClose.
      // With 6.5 to the close and a row at 0.5, 6 / 8760 = 0.000685 years come off, so T = 0.05
      // becomes about 0.04932. The floor keeps T above 0, which the closed forms need because they
      // divide by its square root.
      const double T =
          std::min(std::max(q.T - (s.hoursToClose - s.hours[i]) / 8760, 9.512937595129377e-6), 100.0);
      for (std::size_t j = 0; j < cols; ++j) {
        const double S = s.spots[j];
        const double d = bsmDelta(q.call, S, q.strike, T, q.r, q.q, sg);
        // The bump is added after the clamp, so at the upper limit this delta is taken at 5.01,
        // not at 5 again. Clamping the bumped value would make vex 0 there.
        const double dUp = bsmDelta(q.call, S, q.strike, T, q.r, q.q, sg + 0.01);
        const double g = bsmGamma(S, q.strike, T, q.r, q.q, sg);
        gex[i][j] += pos * g * 100 * S * S / 100;
        dex[i][j] += pos * 100 * d * S;
        vex[i][j] += pos * 100 * (dUp - d) / 0.01 * S / 100;
      }
    }
  }
  for (std::size_t i = 0; i < rows && rows > 1; ++i) {
    // Each row is differenced with the next one; the last has no next and reuses the pair before
    // it. With three rows the pairs are (0,1), (1,2) and (1,2), so the last two rows of cex and
    // color are equal.
    const std::size_t a = i == rows - 1 ? rows - 2 : i, b = a + 1;
    // Hours count down to the close, so a later row has fewer of them and the difference is
    // positive: 6.5 to 3.25 is 3.25 / 24 = 0.135 days.
    const double days = (s.hours[a] - s.hours[b]) / 24;
    for (std::size_t j = 0; j < cols; ++j) {
      cex[i][j] = days == 0 ? 0 : (dex[b][j] - dex[a][j]) / days;
      color[i][j] = days == 0 ? 0 : (gex[b][j] - gex[a][j]) / days;
    }
  }
  for (std::size_t j = 0; j < cols && cols > 1; ++j) {
    const std::size_t a = j == cols - 1 ? cols - 2 : j, b = a + 1;
    // The step is a percentage of the lower-indexed spot: 90 to 100 is 11.11, 100 to 112 is 12.
    // The last column reuses the pair before it, as the last row does above.
    const double pct = (s.spots[b] - s.spots[a]) / s.spots[a] * 100;
    for (std::size_t i = 0; i < rows; ++i) speed[i][j] = pct == 0 ? 0 : (gex[i][b] - gex[i][a]) / pct;
  }
  return {{"gex", gex}, {"dex", dex}, {"vex", vex}, {"cex", cex}, {"speed", speed}, {"color", color}};
}

void expectGridsEqual(const GridResult& got, const GridResult& want, std::size_t rows, std::size_t cols) {
  ASSERT_EQ(got.size(), 6u);
  for (const auto& [lens, cells] : want) {
    SCOPED_TRACE(lens);
    ASSERT_EQ(got.count(lens), 1u);
    const auto& g = got.at(lens);
    ASSERT_EQ(g.size(), rows);
    // The tolerance follows the largest cell of the lens, not the cell itself, because calls and
    // puts can cancel to almost nothing in one cell while their rounding errors remain. The start
    // value keeps it above 0 for a lens of zeros.
    double scale = 1e-6;
    for (const auto& row : cells)
      for (double v : row) scale = std::max(scale, std::fabs(v));
    for (std::size_t i = 0; i < rows; ++i) {
      ASSERT_EQ(g[i].size(), cols);
      for (std::size_t j = 0; j < cols; ++j) EXPECT_NEAR(g[i][j], cells[i][j], 1e-9 * scale) << i << "," << j;
    }
  }
}

TEST(Grid, AgainstTheCellFormulas) {
  auto engine = realEngine();
  const std::vector<Quote> three = {contract(true, 100, 0.05, 1200), contract(false, 95, 0.02, 800),
                                    contract(true, 110, 0.3, 300)};
  // One row has no difference to take, two rows share a single pair, and three use both the
  // forward pair and the reused last one. The spot sets do the same for the columns.
  const std::vector<std::vector<double>> hourSets = {{6.5}, {6.5, 2}, {6.5, 3.25, 0.5}};
  const std::vector<std::vector<double>> spotSets = {{100}, {97, 103}, {90, 100, 112}};
  for (std::size_t nc : {1u, 3u}) {
    for (const auto& hours : hourSets) {
      for (const auto& spots : spotSets) {
        for (int32_t positioning : {0, 1}) {
          GridSpec spec;
          spec.quotes.assign(three.begin(), three.begin() + static_cast<std::ptrdiff_t>(nc));
          spec.iv = {0.22, 0.31, 0.18};
          // iv must be as long as quotes, or gridNative refuses the spec.
          spec.iv.resize(nc);
          spec.spots = spots;
          spec.hours = hours;
          spec.hoursToClose = 6.5;
          spec.positioning = positioning;
          SCOPED_TRACE(::testing::Message() << nc << " contracts, " << hours.size() << " rows, "
                                            << spots.size() << " columns, positioning " << positioning);
          expectGridsEqual(gridNative(*engine, spec), referenceGrid(spec), hours.size(), spots.size());
        }
      }
    }
  }
}

TEST(Grid, SkippedContractsClampsAndEdgeRules) {
  auto engine = realEngine();
  GridSpec base;
  base.quotes = {contract(true, 100, 0.05, 1200, 40), contract(false, 98, 0.1, 500, -25)};
  base.iv = {0.25, 0.3};
  base.spots = {95, 100, 105};
  base.hours = {6, 4, 1};
  base.hoursToClose = 6;
  base.positioning = 4;  // the quotes' own dealer positions

  // Skipped: σ NaN, σ ≤ 0, zero position; the grid does not change.
  GridSpec noisy = base;
  noisy.quotes.push_back(contract(true, 101, 0.05, 900, 10));
  noisy.iv.push_back(std::nan(""));
  noisy.quotes.push_back(contract(false, 99, 0.05, 900, 10));
  noisy.iv.push_back(-0.1);
  noisy.quotes.push_back(contract(true, 102, 0.05, 900, 0));
  noisy.iv.push_back(0.2);
  noisy.quotes.push_back(contract(true, 103, 0.05, 900));  // no dealer position
  noisy.iv.push_back(0.2);
  const GridResult clean = gridNative(*engine, base);
  // Exact equality, not a tolerance: a skipped contract must add nothing at all, not even a
  // rounding error.
  EXPECT_EQ(gridNative(*engine, noisy), clean);
  expectGridsEqual(clean, referenceGrid(base), 3, 3);

  struct Case {
    const char* name;
    std::function<void(GridSpec&)> change;
  };
  // Each case changes one thing in the base. With 5000 hours to the close, about 0.57 years come
  // off T = 0.05 and 0.1, so every row lands on the floor. The shifts take σ = 0.25 to 9.25 and
  // -0.65, beyond either limit.
  const Case cases[] = {
      {"T clamped at its floor", [](GridSpec& s) { s.hoursToClose = 5000; }},
      {"σ clamped at 5", [](GridSpec& s) { s.volShift = 9; }},
      {"σ clamped at 0.01", [](GridSpec& s) { s.volShift = -0.9; }},
      {"equal hours",
       [](GridSpec& s) {
         s.hours = {3, 3, 1};
       }},
      {"equal spots",
       [](GridSpec& s) {
         s.spots = {100, 100, 104};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridSpec s = base;
    c.change(s);
    const GridResult got = gridNative(*engine, s);
    expectGridsEqual(got, referenceGrid(s), 3, 3);
    if (std::string(c.name) == "equal hours") {
      // Rows 0 and 1 are the pair without a time step, so row 0 must be 0 instead of a division by
      // zero. Row 1 pairs with the row at hour 1 and has a real difference.
      for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(got.at("cex")[0][j], 0.0);
    }
    if (std::string(c.name) == "equal spots") {
      for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(got.at("speed")[i][0], 0.0);
    }
  }

  // One row and one column: no changes to take.
  GridSpec single = base;
  single.hours = {2};
  single.spots = {100};
  const GridResult one = gridNative(*engine, single);
  for (const char* lens : {"cex", "color", "speed"})
    EXPECT_EQ(one.at(lens), (std::vector<std::vector<double>>{{0.0}}));

  GridSpec bad = base;
  bad.iv.pop_back();
  try {
    gridNative(*engine, bad);
    ADD_FAILURE();
  } catch (const EngineException& e) {
    EXPECT_EQ(e.message(), "grid: input lists differ in length");
  }
  bad = base;
  bad.positioning = 2;
  try {
    gridNative(*engine, bad);
    ADD_FAILURE();
  } catch (const EngineException& e) {
    EXPECT_EQ(e.message(), "grid: positioning must be 0, 1 or 4, not 2");
  }
}

// A call on an underlying without dividends is never exercised early, so its American cells are the
// European ones; this runs the American path of the grid end to end.
TEST(Grid, AmericanCallWithoutDividendsGivesTheEuropeanCells) {
  auto engine = realEngine();
  if (engine->exports().greeksAmericanAlo == nullptr) GTEST_SKIP() << "no American exports in this build";
  GridSpec spec;
  spec.quotes = {contract(true, 100, 0.1, 1200), contract(true, 108, 0.4, 500)};
  // The yield has to be 0 for the two grids to match: with a dividend yield, early exercise of a
  // call can pay and its delta and gamma would differ.
  for (Quote& q : spec.quotes) q.q = 0;
  spec.iv = {0.25, 0.2};
  spec.spots = {94, 100, 106};
  spec.hours = {6.5, 3.25, 0.5};
  spec.hoursToClose = 6.5;
  // Computed before the loop below marks the same quotes as American; the spec is otherwise
  // unchanged between the two runs.
  const GridResult european = gridNative(*engine, spec);
  for (Quote& q : spec.quotes) q.american = true;
  expectGridsEqual(gridNative(*engine, spec), european, spec.hours.size(), spec.spots.size());
}

TEST(Grid, AmericanContractsNeedTheAmericanFamily) {
  auto engine = realEngine();
  GridSpec spec;
  spec.quotes = {contract(false, 100, 0.1, 100)};
  spec.quotes[0].american = true;
  spec.iv = {0.3};
  spec.spots = {100};
  spec.hours = {1};
  spec.hoursToClose = 1;
  // The reverse of the condition in the test above, so a given build runs one of the two and skips
  // the other.
  if (engine->exports().greeksAmericanAlo != nullptr) GTEST_SKIP() << "the American exports are present";
  try {
    gridNative(*engine, spec);
    ADD_FAILURE();
  } catch (const EngineException& e) {
    EXPECT_EQ(e.code(), -11);
    EXPECT_EQ(e.message(),
              "This engine build has no tn_greeks_american_alo, which the exposure grid of American "
              "contracts needs. Install an engine build that includes American options.");
  }
}

}  // namespace
}  // namespace tn
