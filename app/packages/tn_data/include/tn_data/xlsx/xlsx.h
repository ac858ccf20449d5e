// writeXlsx: a one-sheet workbook that spreadsheet programs open without repair.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tn_data/parquet/writer.h"

namespace tn {

class XlsxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The header row in bold, then one row per table row. kinds ("string", "double", "ts"), when given, set how
// each column's cells are written. Throws XlsxError beyond a sheet's limits, std::invalid_argument for a row
// of the wrong length or an unknown kind.
std::vector<std::uint8_t> writeXlsx(const std::vector<std::string>& columns,
                                    const std::vector<std::vector<PqIn>>& rows, std::string_view title,
                                    const std::vector<std::string>* kinds = nullptr);

namespace xlsx {
// The sheet name for a title: `[ ] : * ? / \` → "-", apostrophes cut from both ends, at most 31 characters,
// "Sheet1" when empty, "History" (any case) + "-1".
std::string sheetName(std::string_view title);
// "A", "B", … "Z", "AA", … for a 0-based column.
std::string columnLetters(size_t col);
}  // namespace xlsx

}  // namespace tn
