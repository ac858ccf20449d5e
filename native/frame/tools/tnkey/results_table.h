// The results file of a desk job as tnkey reads it: a CSV or Parquet table (told apart by the Parquet magic
// at its start), one row per quote with the columns of "Export results…". The file is outside input: every
// reading failure is a sentence, never a crash.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tn_data/csv.h"
#include "tn_data/parquet/table.h"

namespace tn::keytool {

class ResultsTable {
 public:
  // Throws std::runtime_error with a sentence when the file cannot be read as either format.
  static ResultsTable read(const std::string& path);

  std::size_t rows() const;
  bool has(std::string_view column) const;
  // The column's numbers as the writers stored them: an empty cell, "NaN" or a text that is not a number
  // reads as NaN, "Infinity" and "-Infinity" as infinities (the Parquet text forms). Throws
  // std::runtime_error when the column is missing.
  std::vector<double> numbers(std::string_view column) const;
  std::vector<std::string> texts(std::string_view column) const;

 private:
  std::size_t index(std::string_view column) const;
  std::optional<PqTable> parquet_;
  TextTable csv_;
  std::string path_;
};

}  // namespace tn::keytool
