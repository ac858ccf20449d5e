// The exposure calculator: the formulas per strike and side, agreement of the native and formula paths on
// inputs with gaps, the switch to formulas after a native failure, and the bad-input texts.
#include "tn_engine/gex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine_test_support.h"

namespace tn {
namespace {

using namespace tn::testing;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::nan("");

// A chain with the gaps both paths must treat alike: NaN γ, infinite charm, missing open interest and a
// missing own position.
struct Chain {
  // The NaN at index 1 drops that contract whole: its delta of 0.4 and its open interest of 500
  // reach no cell, though both are finite.
  std::vector<double> gamma{0.021, kNan, 0.015, 0.03, 0.011, 0.019};
  std::vector<double> delta{0.55, 0.4, -0.35, 0.6, -0.7, 0.25};
  // A gap in vanna or charm counts as 0 and costs the contract nothing else. Contract 2 keeps its
  // delta and gamma cells, and contract 3 keeps everything but charm.
  std::vector<double> vanna{0.1, 0.2, kNan, -0.3, 0.05, 0.0};
  std::vector<double> charm{-0.01, 0.02, 0.03, kInf, -0.02, 0.01};
  // Missing open interest also counts as 0. Under positioning 4, contract 2 still fills the
  // position cells from its own -30, while the two cells built on open interest alone stay 0.
  std::vector<double> oi{1000, 500, kNan, 800, 1500, 250};
  std::vector<int32_t> call{1, 1, 0, 1, 0, 1};
  // Contracts 0 and 4 are a call and a put on strike 0, so the sides must stay apart. Contracts 3
  // and 5 are calls on strike 2 and must add up.
  std::vector<int32_t> strike{0, 1, 1, 2, 0, 2};
  std::vector<std::optional<double>> own{12.0, std::nullopt, -30.0, 5.0, std::nullopt, -7.5};
  double spot = 101.5;
  ExposureResult run(GexCalc& calc, int32_t positioning) const {
    return calc.exposure(gamma, delta, vanna, charm, oi, spot, call, strike, 3, positioning, own);
  }
};

// The tolerance is relative to b, so a cell that is 0 in b must be exactly 0 in a, and rel = 0
// asks for equal values throughout. A NaN on either side fails the comparison.
void expectClose(const ExposureResult& a, const ExposureResult& b, double rel) {
  ASSERT_EQ(a.calls.size(), b.calls.size());
  for (std::size_t k = 0; k < a.calls.size(); ++k) {
    for (std::size_t c = 0; c < 6; ++c) {
      EXPECT_NEAR(a.calls[k][c], b.calls[k][c], rel * std::fabs(b.calls[k][c])) << "calls " << k << "," << c;
      EXPECT_NEAR(a.puts[k][c], b.puts[k][c], rel * std::fabs(b.puts[k][c])) << "puts " << k << "," << c;
    }
  }
  EXPECT_NEAR(a.exposure.totalGex, b.exposure.totalGex, rel * std::fabs(b.exposure.totalGex));
}

TEST(Gex, FormulasPerStrikeAndSide) {
  const Chain ch;
  GexCalc calc;
  EXPECT_FALSE(calc.native());
  const double S = ch.spot;
  for (int32_t positioning : {0, 1, 4}) {
    SCOPED_TRACE(positioning);
    const ExposureResult r = ch.run(calc, positioning);
    std::vector<std::array<double, 6>> calls(3, std::array<double, 6>{}), puts(3, std::array<double, 6>{});
    double total = 0;
    for (std::size_t i = 0; i < ch.gamma.size(); ++i) {
      if (!std::isfinite(ch.gamma[i])) continue;  // contract 1
      const double oi = std::isfinite(ch.oi[i]) ? ch.oi[i] : 0;
      const double vanna = std::isfinite(ch.vanna[i]) ? ch.vanna[i] : 0;
      const double charm = std::isfinite(ch.charm[i]) ? ch.charm[i] : 0;
      // Positioning 0 counts calls as +oi and puts as -oi; positioning 1 reverses both. For a put
      // under 1 the test reads false == false, which gives +oi. Under 4 the sign comes from the
      // own position, and a missing one is 0.
      const double pos = positioning == 4                          ? ch.own[i].value_or(0)
                         : (ch.call[i] != 0) == (positioning == 0) ? oi
                                                                   : -oi;
      auto& cell = (ch.call[i] != 0 ? calls : puts)[static_cast<std::size_t>(ch.strike[i])];
      // Contract 0 under positioning 0 gives 1000 * 0.021 * 100 * 101.5 * 101.5 / 100 =
      // 216,347.25.
      cell[0] += pos * ch.gamma[i] * 100 * S * S / 100;
      cell[1] += pos * ch.delta[i] * 100 * S;
      cell[2] += pos * vanna * 100 * S / 100;
      cell[3] += pos * charm * 100 * S / 365;
      // The last two cells use open interest without a sign, so they are the same under all three
      // positionings.
      cell[4] += oi * ch.gamma[i] * 100 * S * S / 100;
      cell[5] += oi;
      total += pos * ch.gamma[i] * 100 * S * S / 100;
    }
    ExposureResult want;
    want.calls = calls;
    want.puts = puts;
    want.exposure.totalGex = total;
    expectClose(r, want, 1e-12);
    for (const auto& row : r.calls)
      for (double v : row) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(Gex, NativeAndFormulaPathsAgree) {
  auto engine = realEngine();
  ASSERT_TRUE(engine->has(Family::Exposure));  // a build that lost the family must fail here, not skip
  const Chain ch;
  // The calculator takes a raw pointer, so the engine is declared first and outlives it. The
  // second calculator has no engine and works by the formulas.
  GexCalc native(engine.get()), formulas;
  ASSERT_TRUE(native.native());
  for (int32_t positioning : {0, 1, 4}) {
    SCOPED_TRACE(positioning);
    expectClose(ch.run(native, positioning), ch.run(formulas, positioning), 1e-12);
  }
  // Had a native call failed, the calculator would have switched to the formulas and the loop
  // would have compared them with themselves. This line rules that out.
  EXPECT_TRUE(native.native());
}

TEST(Gex, AFailingExportSwitchesToFormulasForGood) {
  auto engine = Engine::open(kGexFailsLibrary);
  const Chain ch;
  GexCalc calc(engine.get()), formulas;
  EXPECT_TRUE(calc.native());
  // The tolerance of 0 shows that the result of the failing call comes wholly from the formulas,
  // with nothing left over from the native attempt. The caller sees no exception, only native()
  // turning false.
  expectClose(ch.run(calc, 0), ch.run(formulas, 0), 0);
  EXPECT_FALSE(calc.native());
  expectClose(ch.run(calc, 4), ch.run(formulas, 4), 0);
  EXPECT_FALSE(calc.native());
}

TEST(Gex, BadInput) {
  GexCalc calc;
  const Chain ch;
  const auto failure = [&](auto&& op) -> std::string {
    try {
      op();
    } catch (const EngineException& e) {
      return std::to_string(e.code()) + " " + e.message();
    }
    return "no failure";
  };
  // Five deltas against six of everything else.
  std::vector<double> shortList(ch.delta.begin(), ch.delta.end() - 1);
  EXPECT_EQ(failure([&] {
              calc.exposure(ch.gamma, shortList, ch.vanna, ch.charm, ch.oi, 100, ch.call, ch.strike, 3, 0,
                            ch.own);
            }),
            "-2 exposure: input lists differ in length");
  EXPECT_EQ(failure([&] {
              calc.exposure(ch.gamma, ch.delta, ch.vanna, ch.charm, ch.oi, 100, ch.call, ch.strike, -1, 0,
                            ch.own);
            }),
            "-2 exposure: the strike count is negative (-1)");
  // Two strikes allow indices 0 and 1. Contracts 0 to 2 have 0, 1 and 1, so contract 3 with index
  // 2 is the first to be refused and the one the text names.
  EXPECT_EQ(failure([&] {
              calc.exposure(ch.gamma, ch.delta, ch.vanna, ch.charm, ch.oi, 100, ch.call, ch.strike, 2, 0,
                            ch.own);
            }),
            "-2 exposure: strike index 2 of contract 3 is outside 0 to 1");
  EXPECT_EQ(failure([&] {
              calc.exposure(ch.gamma, ch.delta, ch.vanna, ch.charm, ch.oi, 100, ch.call, ch.strike, 3, 3,
                            ch.own);
            }),
            "-2 exposure: positioning must be 0, 1 or 4, not 3");
  // No contracts is valid input: the result still has one row for each of the two strikes, and the
  // total is 0.
  const ExposureResult none = calc.exposure({}, {}, {}, {}, {}, 100, {}, {}, 2, 0, {});
  EXPECT_EQ(none.calls.size(), 2u);
  EXPECT_EQ(none.exposure.totalGex, 0);
}

}  // namespace
}  // namespace tn
