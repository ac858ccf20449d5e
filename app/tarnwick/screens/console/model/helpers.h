// The lenient readers every console page reads hosted answers with, the table builders of the usual answer
// shapes, and the console's own CSV reader and writer. Answers are untrusted: nothing here throws on any JSON
// value or any CSV text.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "screens/console/model/result.h"
#include "tn_core/json.h"

namespace tn::console {

const Json& obj(const Json& v);  // v when a map, else an empty map
const Json& arr(const Json& v);  // v when a list, else an empty list
std::optional<double> dbl(const Json& v);  // a number's value; texts are never parsed
// textForm of v cut to n code points with "…" appended when longer.
std::string shortText(const Json& v, std::size_t n = 12);

// A list of records as a table: columns in first-seen order (drop left out), maps and lists as compact JSON.
TableBlock recs(const Json& v, const std::set<std::string>& drop = {}, std::optional<std::string> title = {});
// A map of columns as a table: every key holding a list, rows to the longest one.
TableBlock rowsOf(const Json& m, std::optional<std::string> title = {});
// The leaves of nested maps as "field" / "value" rows, depth first, the path joined by ".".
TableBlock kv(const Json& v, std::optional<std::string> title = {});
// (xs[i], ys[i]) where both are numbers, up to the shorter list.
std::vector<XYPoint> pts(const Json& xs, const Json& ys);
// The named request keys as columns of n rows: a list as sent, anything else repeated n times.
Json inputsOf(const Json& request, std::size_t n, std::span<const std::string> names);
Json inputsOf(const Json& request, std::size_t n, std::initializer_list<const char*> names);

struct CsvText {
  std::vector<std::string> header;
  std::vector<std::vector<Json>> rows;  // each row as long as its record, numbers read as numbers
};
// Comma-separated text with quoted fields; CR, LF and CRLF end records; empty lines add none.
CsvText parseCsvText(std::string_view text);
// One cell as parseCsvText reads it.
Json csvCell(std::string_view cell);
// The header line and one line per row, each ended by "\n"; doubles in their shortest round-trip form with
// ".0" kept, NaN and infinities empty.
std::string toCsvText(const std::vector<std::string>& columns, const std::vector<std::vector<Json>>& rows);

// The text the JSON writer gives a finite double: "2.0", "150.0", "1e+21", "1e-07".
std::string jsonNumberText(double x);
// A file stem from server or user text: each run of characters other than A-Z a-z 0-9 _ . = - becomes "-".
std::string exportStem(std::string_view text);

}  // namespace tn::console
