// The rows of a finished job's results file, as the Greeks and surface pages read them: the table (CSV or
// Parquet bytes, untrusted), the call flag, a number or NaN, and the grouping by underlying and expiry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tn_core/json.h"

namespace tn::console {

// Positional rows: one value per column, null for a missing cell.
struct ResultsTable {
  std::vector<std::string> columns;
  std::vector<std::vector<Json>> rows;
  const Json& value(std::size_t row, std::string_view column) const;
  std::size_t columnIndex(std::string_view column) const;  // columns.size() when absent
};

// Results files larger than this are not opened here (they are downloaded from the job instead).
inline constexpr std::int64_t kResultsFileLimit = std::int64_t(256) << 20;

// A results file by its download name: ".csv" as CSV text (bytes decoded by the caller), anything else as
// Parquet. Throws std::runtime_error (or the Parquet reader's error) with the sentence to show.
ResultsTable resultsFromCsv(std::string_view text);
ResultsTable resultsFromParquet(const std::string& bytes);
// The first download whose name begins with "results.", or "" when there is none.
std::string resultsDownload(const std::vector<std::pair<std::string, std::string>>& downloads);

bool isCall(const ResultsTable& t, std::size_t row);
double num0(const ResultsTable& t, std::size_t row, std::string_view column);  // NaN when not a number

// Underlying -> expiry key -> row indices, every level in first-seen order.
struct ChainGroup {
  std::string expiry;
  std::vector<std::size_t> rows;
};
struct UnderlyingGroup {
  std::string underlying;
  std::vector<ChainGroup> expiries;
};
std::vector<UnderlyingGroup> groupChain(const ResultsTable& t);
// The expiry key of one row: its "expiry" cut to 10 characters, else "T=" + T with 4 decimals.
std::string expiryKey(const ResultsTable& t, std::size_t row);

}  // namespace tn::console
