// readParquet: flat Parquet files as common writers produce them, read from untrusted bytes.
#pragma once

#include <cstdint>
#include <span>

#include "tn_data/src/parquet/errors.h"
#include "tn_data/src/parquet/table.h"

namespace tn {

struct ParquetLimits {
  std::size_t maxMetadataBytes = 64u << 20;
  std::size_t maxPageBytes = 256u << 20;
  std::uint64_t maxValues = 200'000'000;
};

// Throws ParquetError with a sentence for the user when the file cannot be read.
PqTable readParquet(std::span<const std::uint8_t> bytes, const ParquetLimits& limits = {});

}  // namespace tn
