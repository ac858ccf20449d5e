// Quote files the user opens or drops into a watched folder: Parquet, JSON, gzip and delimited text, turned
// into quotes by the core loader. The bytes are untrusted; every failure is a sentence for the user.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/models.h"
#include "tn_data/csv.h"
#include "tn_data/quotes_from_table.h"

namespace tn::desk_io {

// The most keys the rows of a JSON quote file may hold: each is a column.
inline constexpr std::size_t kMaxJsonColumns = 500;

// A JSON list of objects (bare, or under "response", "data", "results" or "options", or the object's first
// list) as a table: the keys in order of first appearance, absent and null cells empty, nested values as
// compact JSON text. Throws std::runtime_error "The file is not valid JSON (<reason>).", "This JSON file
// holds no list of rows.", or, for the list of rows, tooManyKeysText (more than kMaxJsonColumns keys),
// repeatedKeyText (a row that gives a key twice) or tooSparseText (a table of more cells than the text has
// bytes, which rows that each hold a few keys of many make), in that order; CsvError for cells of 4 GiB.
TextTable jsonTable(std::string_view text);
std::string tooManyKeysText(std::size_t keys);
std::string repeatedKeyText(std::size_t row, std::string_view key);  // row counted from 1, objects only
std::string tooSparseText(std::size_t keys);

// By the lower-cased name: ".parquet"/".pq" through the Parquet reader; otherwise ".gz" unpacked first,
// UTF-8 repaired, ".json" through jsonTable and anything else as CSV. Two columns that the loader would
// take for one (the same headerKey) are refused with std::runtime_error (repeatedColumnText). Throws what the
// readers throw (ParquetError, CsvError, the gzip and JSON sentences), NoTableError (table_check.h) for a
// file that holds no table of rows, and LoadIssue from the loader. `report`, when given, receives the
// loader's report (rows skipped, lines not read).
std::vector<Quote> readQuotes(std::string_view name, std::string bytes, const LoadOptions& options,
                              LoadReport* report = nullptr);
// "Columns 3 and 7 are both named "strike". ..." or, for texts that differ, "Columns 3 ("Strike") and 7
// ("strike") ..."; columns counted from 1; for JSON "The keys ..." without the column numbers.
std::string repeatedColumnText(const std::vector<std::string>& header, std::size_t first, std::size_t second,
                               bool json);

}  // namespace tn::desk_io
