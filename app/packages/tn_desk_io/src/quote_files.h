// Quote files the user opens or drops into a watched folder: Parquet, JSON, gzip and delimited text, turned
// into quotes by the core loader. The bytes are untrusted; every failure is a sentence for the user.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tn_core/src/models.h"
#include "tn_data/src/csv.h"
#include "tn_data/src/quotes_from_table.h"

namespace tn::desk_io {

// A JSON list of objects (bare, or under "response", "data", "results" or "options", or the object's first
// list) as a table: the keys in order of first appearance, absent and null cells empty, nested values as
// compact JSON text. Throws std::runtime_error "The file is not valid JSON (<reason>)." or "This JSON file
// holds no list of rows.".
TextTable jsonTable(std::string_view text);

// By the lower-cased name: ".parquet"/".pq" through the Parquet reader; otherwise ".gz" unpacked first,
// UTF-8 repaired, ".json" through jsonTable and anything else as CSV. Throws what the readers throw
// (ParquetError, CsvError, the gzip and JSON sentences), NoTableError (table_check.h)
// for a file that holds no table of rows, and LoadIssue from the loader. `report`, when given,
// receives the loader's report (rows skipped, lines not read).
std::vector<Quote> readQuotes(std::string_view name, std::string bytes, const LoadOptions& options,
                              LoadReport* report = nullptr);

}  // namespace tn::desk_io
