// Quote files that cannot be a table of quotes at all, told apart before the loader reads them: an empty
// file, one with a header and no rows, binary data, and a spreadsheet export that separates its columns with
// semicolons (where the decimal mark is a comma). Each gets a sentence that says what is wrong with that
// file: the column mapping cannot help with any of them. The bytes are untrusted; no Qt.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tn_data/csv.h"

namespace tn::desk_io {

// What readQuotes throws with one of the sentences below.
class NoTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// For the bytes of a delimited text file (after gzip): the reason it holds no table, or none.
std::optional<std::string> notADelimitedTable(std::string_view bytes);

// For a table read from Parquet or JSON: the reason it holds no rows, or none.
std::optional<std::string> noRowsIn(const TextTable& table);

}  // namespace tn::desk_io
