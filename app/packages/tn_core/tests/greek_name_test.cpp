/*
 * Checks the name and the symbol given to a partial derivative of V, described by five orders of
 * differentiation. greekName returns both, while greekPartial writes the symbol alone, and the two
 * must agree. The tests go from fixed names to names built from a known one plus a suffix, and end
 * with orders that have no name, where the symbol serves as the name too.
 */
#include "tn_core/greek_name.h"

#include <gtest/gtest.h>

namespace tn {
namespace {

TEST(GreekName, TableEntries) {
  struct Case {
    // The places stand for S, σ, r, q and t, in that order. {2, 1, 0, 0, 0} is twice in S and once
    // in σ, a third-order derivative; the symbol lists its factors in the same order and leaves
    // out a power of 1.
    std::array<int, 5> e;
    const char* name;
    const char* detail;
  } cases[] = {
      {{1, 0, 0, 0, 0}, "Delta", "∂V/∂S"},
      {{0, 1, 0, 0, 0}, "Vega", "∂V/∂σ"},
      {{0, 0, 1, 0, 0}, "Rho", "∂V/∂r"},
      {{0, 0, 0, 1, 0}, "Epsilon", "∂V/∂q"},
      {{0, 0, 0, 0, 1}, "Theta", "∂V/∂t"},
      {{2, 0, 0, 0, 0}, "Gamma", "∂²V/∂S²"},
      {{1, 1, 0, 0, 0}, "Vanna", "∂²V/∂S∂σ"},
      {{1, 0, 0, 0, 1}, "Charm", "∂²V/∂S∂t"},
      {{0, 2, 0, 0, 0}, "Vomma", "∂²V/∂σ²"},
      {{0, 1, 0, 0, 1}, "Veta", "∂²V/∂σ∂t"},
      {{0, 1, 1, 0, 0}, "Vera", "∂²V/∂σ∂r"},
      {{3, 0, 0, 0, 0}, "Speed", "∂³V/∂S³"},
      {{2, 1, 0, 0, 0}, "Zomma", "∂³V/∂S²∂σ"},
      {{2, 0, 0, 0, 1}, "Color", "∂³V/∂S²∂t"},
      {{0, 3, 0, 0, 0}, "Ultima", "∂³V/∂σ³"},
      {{1, 2, 0, 0, 0}, "DvannaDvol", "∂³V/∂S∂σ²"},
      {{0, 0, 2, 0, 0}, "Rate convexity", "∂²V/∂r²"},
      {{0, 0, 0, 2, 0}, "Dividend convexity", "∂²V/∂q²"},
      {{0, 0, 0, 0, 2}, "Theta decay", "∂²V/∂t²"},
      {{0, 0, 3, 0, 0}, "Rate third-order sensitivity", "∂³V/∂r³"},
      {{0, 0, 0, 3, 0}, "Dividend third-order sensitivity", "∂³V/∂q³"},
      {{0, 0, 0, 0, 3}, "Time third-order sensitivity", "∂³V/∂t³"},
  };
  for (const auto& c : cases) {
    const GreekName g = greekName(c.e);
    EXPECT_EQ(g.name, c.name);
    EXPECT_EQ(g.detail, c.detail) << c.name;
  }
}

TEST(GreekName, Composed) {
  struct Case {
    std::array<int, 5> e;
    const char* name;
    const char* detail;  // nullptr: not checked
  } cases[] = {
      {{1, 0, 1, 0, 0}, "Delta rate sensitivity", "∂²V/∂S∂r"},
      {{0, 0, 1, 1, 0}, "Rho dividend sensitivity", "∂²V/∂r∂q"},
      {{1, 1, 1, 0, 0}, "Vanna rate sensitivity", "∂³V/∂S∂σ∂r"},
      {{2, 0, 1, 0, 0}, "Gamma rate sensitivity", "∂³V/∂S²∂r"},
      {{0, 0, 2, 0, 1}, "Rate convexity decay", nullptr},
      {{1, 0, 0, 2, 0}, "Delta dividend convexity", "∂³V/∂S∂q²"},
      {{0, 0, 1, 1, 1}, "Rho dividend–time cross-sensitivity", "∂³V/∂r∂q∂t"},
  };
  for (const auto& c : cases) {
    const GreekName g = greekName(c.e);
    EXPECT_EQ(g.name, c.name);
    if (c.detail) {
      EXPECT_EQ(g.detail, c.detail);
    }
    // Covers the row without a written symbol as well.
    EXPECT_EQ(g.detail, greekPartial(c.e));
  }
}

TEST(GreekName, OutsideOrdersOneToThree) {
  // The total order decides, not the single entries: {2, 2, 0, 0, 0} sums to 4 and has no name.
  for (std::array<int, 5> e : {std::array<int, 5>{0, 0, 0, 0, 0}, std::array<int, 5>{2, 2, 0, 0, 0},
                               std::array<int, 5>{4, 0, 0, 0, 0}}) {
    const GreekName g = greekName(e);
    EXPECT_EQ(g.name, greekPartial(e));
    EXPECT_EQ(g.detail, greekPartial(e));
  }
  EXPECT_EQ(greekPartial({4, 0, 0, 0, 0}), "∂⁴V/∂S⁴");
}

}  // namespace
}  // namespace tn
