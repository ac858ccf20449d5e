// The research registry and studies read without drawing: texts, numbers, dates, table cells, column kinds
// and widths, the table sort, the filters, the card footer and the sparkline geometry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tn_core/json.h"

namespace tn::fenwold {

// The desk text form with "" for none.
std::string rText(const Json* v);
inline std::string rText(const Json& o, std::string_view key) { return rText(jFind(o, key)); }
// An array itself, anything else an empty list.
const Json& rList(const Json* v);

std::optional<double> researchNumber(const Json* v);
std::string researchCell(const Json* v);
// "d Mon yyyy" of x days after 1970-01-01 UTC; "" when x is not finite or beyond ±1e8 days.
std::string researchDay(double x);
// "d Mon yyyy" in UTC of a date text; the text itself when it does not read, "not run yet" when empty.
std::string researchDate(const Json* v);

struct ResearchTableData {
  std::vector<std::string> columns;
  std::vector<std::vector<const Json*>> rows;  // normalised: one cell per column, nullptr for null
  std::vector<bool> numeric;
  std::vector<double> widths;                  // before filling the available width
  std::optional<double> rowsTotal;             // dropped fraction; none when missing or not finite
};
ResearchTableData researchTable(const Json& table);
// Stable: nulls last in both directions; numbers by value (NaN after numbers), else ASCII-lower-cased texts.
std::vector<std::size_t> researchSorted(const ResearchTableData& t, std::size_t column, bool ascending);

enum class ResearchFilter { all, edge, promising, noEdge, ideas, rerun };
bool keeps(ResearchFilter f, const Json& summary);
std::string verdictLabel(const std::string& verdict);
std::string verdictMeaning(const std::string& verdict);
std::string statusLabel(const std::string& status);
std::string areaLabel(const std::string& area);
std::string cardFooter(const Json& summary);

struct SparkPoint {
  double x, y;
};
struct SparkGeometry {
  std::vector<SparkPoint> points;
  std::optional<double> zeroY;
};
// Nothing for fewer than two numbers.
SparkGeometry sparkGeometry(const Json& spark, double width, double height);
// Columns of the card grid (2 from 1180) and of the chart grid (2 from 1000).
inline int cardColumns(double width) { return width >= 1180 ? 2 : 1; }
inline int chartColumns(double width) { return width >= 1000 ? 2 : 1; }

}  // namespace tn::fenwold
