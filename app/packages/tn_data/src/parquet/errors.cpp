/*
 * Throws the recurring errors as ParquetError, worded for the person opening the file; the detail
 * passed to damaged goes inside a sentence, so it needs no full stop.
 */
#include "tn_data/parquet/errors.h"

namespace tn::pq {

void damaged(std::string_view detail) {
  throw ParquetError("This Parquet file is damaged: " + std::string(detail) + ".");
}

void notParquet() {
  throw ParquetError("This file is not a Parquet file (it does not start and end with PAR1).");
}

void encrypted() {
  throw ParquetError("This Parquet file is encrypted; Tarnwick cannot read encrypted Parquet files.");
}

void nested(std::string_view column) {
  throw ParquetError("This Parquet file has nested or repeated columns (" + std::string(column) +
                     "); Tarnwick reads flat tables only. Save it as a flat table.");
}

std::string groupDigits(uint64_t n) {
  std::string d = std::to_string(n);
  std::string out;
  // A comma goes before a digit when a multiple of 3 digits remains: 1234567 gives 1,234,567.
  for (size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) out += ',';
    out += d[i];
  }
  return out;
}

}  // namespace tn::pq
