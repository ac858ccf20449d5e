// The 1,000,000-row chain in the canonical columns that the load benchmarks read, and the steps of a load
// from a file on disk, shared by the in-process benchmarks and the fresh-process driver.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tn_core/models.h"
#include "tn_data/csv.h"

namespace tn::bench {

inline constexpr std::size_t kChainRows = 1'000'000;

// 4 underlyings × 25 expiries × 5000 strikes × call/put, made once per process.
const std::vector<Quote>& benchChain();

// Writes `rows` through writeCsv in chunks, so that the cell values never all exist at once.
std::string csvText(const std::vector<std::string>& header,
                    std::vector<CellValue> (*row)(const Quote&));

// The chain in the canonical columns as CSV text (made once per process).
const std::string& canonicalCsvText();

// Writes the canonical CSV to `path` unless a file of that size is there already.
void ensureCanonicalCsv(const std::string& path);

// The whole file as bytes; throws std::runtime_error when it cannot be read.
std::string readWholeFile(const std::string& path);

// One chain load from disk: file read, then the chain loader (quotesFromCsv). The loaded quote count.
std::size_t loadCsvFile(const std::string& path);

// One Parquet read from disk (file read, readParquet). The table's row count.
std::size_t readParquetFile(const std::string& path);

}  // namespace tn::bench
