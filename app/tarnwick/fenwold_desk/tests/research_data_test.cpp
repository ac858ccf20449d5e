/*
 * Pins how research records become numbers, text, sort orders and drawing sizes, by plain calls
 * without a window. researchTable reads a record into rows of cell pointers with a kind and width
 * for each column, and researchSorted returns row indices and leaves the rows in place. The record
 * must therefore outlive its table. The remaining cases cover dates, filters, card footers,
 * sparklines and column counts.
 */
#include "fenwold_desk/model/research_data.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tn::fenwold {
namespace {

Json j(const char* t) { return Json::parse(t); }

TEST(ResearchData, NumbersCellsAndDays) {
  struct Case {
    Json v;
    std::optional<double> want;
  } nums[] = {{"12.5%", 12.5}, {"1,234", 1234}, {"3.2x", 3.2}, {"45s", 45}, {"\u22120.8", -0.8}, {"$-5", -5},
              {"-$5", -5},     {"--5", 5}, {"n/a", std::nullopt}, {nullptr, std::nullopt}, {7, 7}};
  for (const Case& c : nums) EXPECT_EQ(researchNumber(&c.v), c.want) << c.v.dump();
  const Json nan = "NaN", inf = "Infinity";
  // NaN is unequal even to itself, so it needs isnan and cannot sit in the table above.
  EXPECT_TRUE(std::isnan(*researchNumber(&nan)));
  EXPECT_EQ(*researchNumber(&inf), INFINITY);
  struct Cell {
    Json v;
    // Decimals shrink as the size grows: four for 0.123456, three for 12.34567, one for 1234.5678.
    // Whole floats such as 2.0 lose their point, but 1e16 keeps it.
    const char* text;
  } cells[] = {{3, "3"}, {2.0, "2"}, {1234.5678, "1234.6"}, {12.34567, "12.346"}, {0.123456, "0.1235"},
               {1e16, "10000000000000000.0"}, {"x y", "x y"}, {nullptr, "\u2014"}};
  for (const Cell& c : cells) EXPECT_EQ(researchCell(&c.v), c.text) << c.v.dump();
  EXPECT_EQ(researchDay(0), "1 Jan 1970");
  EXPECT_EQ(researchDay(19000.5), "8 Jan 2022");
  EXPECT_EQ(researchDay(1e9), "");
  EXPECT_EQ(researchDay(-1e9), "");
  const Json d1 = "2025-03-07", d2 = "2025-03-07T23:30:00-05:00", d3 = "soon";
  EXPECT_EQ(researchDate(&d1), "7 Mar 2025");
  // 23:30 at five hours behind UTC is 04:30 the next day, so the date shown is the UTC one.
  EXPECT_EQ(researchDate(&d2), "8 Mar 2025");
  EXPECT_EQ(researchDate(&d3), "soon");
  EXPECT_EQ(researchDate(nullptr), "not run yet");
}

TEST(ResearchData, ColumnsKindsWidthsAndSorting) {
  const Json table = j(R"({"columns":["Annualised return","Long","Mixed"],
    "rows":[["12%","aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","12%"],["\u22123.5%",null,"n/a"],[null,"b"],"x"],
    "rows_total":"1e999"})");
  const ResearchTableData t = researchTable(table);
  ASSERT_EQ(t.rows.size(), 4u);
  // The row "x" is not a list, yet it keeps its place with three null cells.
  EXPECT_EQ(t.rows[3], (std::vector<const Json*>{nullptr, nullptr, nullptr}));
  EXPECT_EQ(t.numeric, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(t.widths[0], 120);  // "Annualised" (10 characters) beats the 5-character cells
  EXPECT_EQ(t.widths[1], 380);  // 40 × 9 + 30 = 390, clamped
  EXPECT_FALSE(t.rowsTotal);
  EXPECT_EQ(researchSorted(t, 0, true), (std::vector<std::size_t>{1, 0, 2, 3}));
  // Descending swaps 12% and −3.5% but leaves the empty rows 2 and 3 at the end.
  EXPECT_EQ(researchSorted(t, 0, false), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(researchSorted(t, 2, true), (std::vector<std::size_t>{0, 1, 2, 3}));  // "12%" before "n/a" as text
  // NaN after the numbers, nulls last, equal keys in record order.
  const Json nanRows = j(R"({"columns":["v"],"rows":[["NaN"],[2],[null],[1],[2]]})");
  const ResearchTableData n = researchTable(nanRows);  // rows point into the record
  EXPECT_EQ(researchSorted(n, 0, true), (std::vector<std::size_t>{3, 1, 4, 0, 2}));
  // NaN ranks highest and leads here; the tied rows 1 and 4 keep their order, so this is not the
  // ascending list reversed.
  EXPECT_EQ(researchSorted(n, 0, false), (std::vector<std::size_t>{0, 1, 4, 3, 2}));
}

TEST(ResearchData, FiltersFooterAndSparkline) {
  EXPECT_TRUE(keeps(ResearchFilter::ideas, j(R"({"verdict":"idea"})")));
  EXPECT_FALSE(keeps(ResearchFilter::edge, j(R"({"verdict":1})")));
  EXPECT_TRUE(keeps(ResearchFilter::rerun, j(R"({"status":"rerun_due"})")));
  EXPECT_EQ(cardFooter(j(R"({"runs":1,"last_run":"2025-03-07"})")), "Last run 7 Mar 2025");
  EXPECT_EQ(cardFooter(j(R"({"runs":3.9,"last_run":"2025-03-07"})")), "Last run 7 Mar 2025 \u00b7 3 runs");
  EXPECT_EQ(cardFooter(j(R"({"verdict":"idea","created":"2025-01-05"})")), "Added 5 Jan 2025");
  const SparkGeometry flat = sparkGeometry(j(R"({"y":[5,5,5]})"), 108, 44);
  ASSERT_EQ(flat.points.size(), 3u);
  // A flat series has no range to scale by and is drawn at half of 44.
  EXPECT_DOUBLE_EQ(flat.points[1].y, 22);
  EXPECT_FALSE(flat.zeroY);
  const SparkGeometry z = sparkGeometry(j(R"({"y":[-1,"x",2]})"), 108, 44);
  ASSERT_TRUE(z.zeroY);
  EXPECT_DOUBLE_EQ(*z.zeroY, 4 + 36.0 * 2 / 3);  // one third up the inner height
  EXPECT_TRUE(sparkGeometry(j(R"({"y":[1]})"), 100, 44).points.empty());
  EXPECT_EQ(cardColumns(1179), 1);
  EXPECT_EQ(cardColumns(1180), 2);
  EXPECT_EQ(chartColumns(999), 1);
  EXPECT_EQ(chartColumns(1000), 2);
}

}  // namespace
}  // namespace tn::fenwold
