// readParquet: flat Parquet files as common writers produce them, read from untrusted bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tn_data/parquet/errors.h"
#include "tn_data/parquet/table.h"

namespace tn {

struct ParquetLimits {
  std::size_t maxMetadataBytes = 64u << 20;
  std::size_t maxPageBytes = 256u << 20;
  std::uint64_t maxValues = 200'000'000;
  // When not empty, only the columns of these names are decoded and kept (in file order); the others are
  // still checked against the footer but their pages are never read.
  std::vector<std::string> onlyColumns;
};

// Throws ParquetError with a sentence for the user when the file cannot be read. A row group of 1 MiB or
// more decodes its columns on threadBudget() threads, the caller's among them.
PqTable readParquet(std::span<const std::uint8_t> bytes, const ParquetLimits& limits = {});

// Threads the reads of this process have started so far (the callers not counted).
std::uint64_t parquetReadThreadsStarted();

}  // namespace tn
