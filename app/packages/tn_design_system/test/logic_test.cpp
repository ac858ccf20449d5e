#include <gtest/gtest.h>

#include <cmath>

#include "format.h"
#include "palette.h"
#include "table.h"
#include "zoom.h"

namespace {

TEST(Format, FixedAndCompactExamples) {
  const std::pair<double, const char*> compact[] = {{999.5, "1000"},   {1500, "1.5k"},    {12345, "12k"},
                                                    {2500000, "2.5M"}, {12.345, "12.3"},  {7, "7"},
                                                    {7.25, "7.25"},    {-0.5, "-0.50"},   {1250, "1.3k"},
                                                    {-1250, "-1.3k"},  {2250000, "2.3M"}, {999999, "1000k"}};
  for (auto [x, want] : compact) EXPECT_EQ(tn::tnCompact(x), want) << x;
  EXPECT_EQ(tn::tnCompact(std::nan("")), "\xE2\x80\x94");
  EXPECT_EQ(tn::tnFixed(0.125, 2), "0.13");
  EXPECT_EQ(tn::tnFixed(12.25, 1), "12.3");
  EXPECT_EQ(tn::tnFixed(100.5, 0), "101");
  EXPECT_EQ(tn::tnFixed(1.005, 2), "1.00");
  EXPECT_EQ(tn::tnFixed(0.005, 2), "0.01");
  EXPECT_EQ(tn::tnFixed(-0.001, 2), "-0.00");
  EXPECT_EQ(tn::tnFixed(-0.0, 2), "0.00");
  const std::pair<double, const char*> axis[] = {{0, "0"},       {12.5, "12.5"},   {3, "3"},
                                                 {250.4, "250"}, {0.25, "0.25"},   {0.125, "0.125"},
                                                 {15000, "15k"}, {0.0004, "0.00"}, {0.99996, "1"}};
  for (auto [x, want] : axis) EXPECT_EQ(tn::tnAxisNum(x), want) << x;
  EXPECT_EQ(tn::tnPercentText(0.05), "5.0%");
  EXPECT_EQ(tn::tnPercentText(0.25), "25%");
  EXPECT_EQ(tn::tnPercentText(0), "0.0%");
}

TEST(Ticks, NiceStepsAndTheEndlessCase) {
  EXPECT_EQ(tn::detail::ticks(0, 100), (std::vector<double>{0, 25, 50, 75, 100}));
  EXPECT_EQ(tn::detail::ticks(0, 7), (std::vector<double>{0, 2, 4, 6}));
  EXPECT_EQ(tn::detail::ticks(3, 3), (std::vector<double>{3}));
  EXPECT_LE(tn::detail::ticks(1e16, 1e16 + 4).size(), 200u);
}

TEST(UiScale, Steps) {
  const std::tuple<int, double, double> cases[] = {
      {+1, 1.0, 1.15}, {-1, 1.0, 0.9},  {+1, 2.0, 2.0}, {-1, 0.9, 0.9}, {+1, 1.3004, 1.5},
      {+1, 1.2, 1.5},  {-1, 1.2, 1.15}, {+1, 0.5, 1.0}, {+1, 2.5, 1.0}, {-1, 2.5, 0.9}};
  for (auto [d, v, want] : cases) EXPECT_DOUBLE_EQ(tnUiScaleStep(d, v), want) << d << " " << v;
  tn::detail::ZoomMath z;
  z.size = QSizeF(1000, 800);
  z.set(QPointF(400, 300), 2.0);
  EXPECT_EQ(z.offset, QPointF(200, 150));
  EXPECT_EQ(tn::detail::badgeText(1.5), "150%  \u00b7  reset");
  EXPECT_FALSE(tn::detail::badgeVisible(1.001));
  EXPECT_TRUE(tn::detail::badgeVisible(1.002));
}

TEST(TableSort, NoneLastNumbersBeforeTextsAndLimits) {
  std::vector<TnSortKey> keys = {3.0, std::monostate{}, 1.0, std::nan(""), QString("a"), 2.0};
  auto key = [&](int i) { return keys[static_cast<size_t>(i)]; };
  EXPECT_EQ(tn::detail::sortRows(6, key, false, std::nullopt), (std::vector<int>{2, 5, 0, 4, 1, 3}));
  EXPECT_EQ(tn::detail::sortRows(6, key, true, 2), (std::vector<int>{4, 0}));
  EXPECT_TRUE(tn::detail::sortRows(6, key, true, -1).empty());
}

TEST(Palette, MatchingEveryWord) {
  std::vector<TnCommand> c = {{"Go to Data"},
                              {"Go to Quotes", std::nullopt, {}, "Desk data"},
                              {"Go to Overview"},
                              {"Toggle theme", QString("\u2318D")}};
  EXPECT_EQ(tn::detail::paletteHits(c, "go  DATA"), (std::vector<int>{0, 1}));
  EXPECT_EQ(tn::detail::paletteHits(c, "\u2318d"), (std::vector<int>{3}));
  EXPECT_EQ(tn::detail::paletteHits(c, "   ").size(), 4u);
}

}  // namespace
