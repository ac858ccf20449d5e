// The console option history's rules without widgets: the field list, the synthetic query's request and
// export stem, the rows of a column-wise answer (bounded by what the answer holds), the shift of the sample
// times to the "To" close, the groups and their chart series, and the own-quotes section's summary.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screens/console/model/result.h"
#include "tn_core/json.h"
#include "tn_core/time.h"

namespace tn::console {

struct HistoryField {
  std::string key, label;
};
// The fields that can be queried and charted, in the order of the check boxes, the request and the charts.
const std::vector<HistoryField>& historyFields();
std::string historyFieldLabel(const std::string& key);
// Samples a day, as (value, label).
const std::vector<std::pair<int, std::string>>& historySteps();

// "YYYY-MM-DD" of a local time.
std::string isoDate(Time t);

struct HistoryQuery {
  bool chain = false, call = true;
  std::string symbol = "XYZ", strike = "150", seed = "7", from, to;
  int steps = 13;
  std::set<std::string> fields;
};
struct HistoryRequest {
  Json body;                         // the v1/history/synthetic request, keys in the wire order
  std::string stem;                  // the export file name without extension
  std::vector<std::string> charted;  // the ticked fields in the field list's order
};
// Throws std::runtime_error "Pick at least one field.", "Dates are YYYY-MM-DD." or "The date range must be 1 to
// 730 days.".
HistoryRequest historyRequest(const HistoryQuery& query);

// Column-wise answers are never read past what they hold.
inline constexpr std::int64_t kHistoryRowLimit = 5'000'000;
struct HistoryRows {
  std::vector<std::string> columns;
  std::vector<std::vector<Json>> rows;  // positional, one value per column
  std::size_t column(std::string_view name) const;  // columns.size() when absent
};
// "columns", "rows" and "data" of an answer. Throws std::runtime_error when "rows" is above the limit or a
// column holds fewer values than "rows".
HistoryRows historyRows(const Json& answer);
// Moves every "ts" by one shift so that the last row lands on the 16:00 New York close of the date of `to`;
// rows whose "ts" does not parse keep it, and nothing moves when the last one does not parse.
void shiftToClose(HistoryRows& rows, std::string_view to);

// Group keys in first-seen order and each row's group.
struct HistoryGroups {
  std::vector<std::string> keys;
  std::vector<std::size_t> of;  // per row
};
// The query's groups: "contract" when the answer has it, else "strike", by text form; "all" without a value.
HistoryGroups queryGroups(const HistoryRows& rows);
// The own-quotes groups: the text form of "contract", "null" without one.
HistoryGroups contractGroups(const HistoryRows& rows);
// The charted group positions [first, last): every group of one contract, the four around a chain's middle.
std::pair<std::size_t, std::size_t> chartedGroups(std::size_t groups, bool chain);

// One series per group in [first, last) of the rows whose field is a number, x from "ts" (epoch ms, 0 when it
// does not parse; a number as it is when numbersAsX).
std::vector<XYSeries> historySeries(const HistoryRows& rows, const HistoryGroups& groups, const std::string& field,
                                    std::size_t first, std::size_t last, bool dots, bool numbersAsX);
// "Rows", "Contracts", "From" and "To" of a query result.
StatsBlock historyFigures(const HistoryRows& rows, const HistoryGroups& groups);
// Up to four columns charted for own quotes: the first names other than "contract", "ts" and "price".
std::vector<std::string> ownChartColumns(const HistoryRows& rows);
// "<n> rows · <c> contracts · <ms> ms compute".
std::string ownSummary(const HistoryRows& rows, const Json& answer);

}  // namespace tn::console
