/*
 * Loads a whole results file into memory and serves its columns by name, whichever of two formats
 * it came in. read fills either parquet_ or csv_, and from then on whether parquet_ holds a value
 * decides which one every accessor asks. Column names resolve through index, which throws when the
 * name is absent, while has answers without throwing.
 */
#include "results_table.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "tn_core/json.h"
#include "tn_data/parquet/reader.h"

namespace tn::keytool {

namespace {

double numberOf(std::string_view text) {
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  // Text that does not parse becomes NaN instead of an error, so one odd cell does not stop the
  // column from being read.
  const std::optional<double> v = parseNumericText(text);
  return v ? *v : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

ResultsTable ResultsTable::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  std::string text = std::move(bytes).str();
  ResultsTable t;
  t.path_ = path;
  // The first four bytes alone choose the reader; the file's extension plays no part.
  if (text.size() >= 4 && text.compare(0, 4, "PAR1") == 0) {
    try {
      t.parquet_ = readParquet(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const std::exception& e) {
      throw std::runtime_error(path + ": " + e.what());
    }
    return t;
  }
  // The text is moved into the parser to spare a second copy of the file, so it must not be used
  // afterwards.
  t.csv_ = parseCsv(std::move(text));
  // The row index counts from 0 and the message from 1: index 4 is reported as row 5.
  if (t.csv_.unclosedRow() != TextTable::kNoRow)
    throw std::runtime_error(path + ": row " + std::to_string(t.csv_.unclosedRow() + 1) +
                             " opens a quoted cell that is never closed");
  return t;
}

std::size_t ResultsTable::rows() const {
  return parquet_ ? parquet_->rowCount() : csv_.rowCount();
}

bool ResultsTable::has(std::string_view column) const {
  if (parquet_) return parquet_->columnIndex(column) != PqTable::npos;
  for (const std::string& h : csv_.header())
    if (h == column) return true;
  return false;
}

std::size_t ResultsTable::index(std::string_view column) const {
  if (parquet_) {
    const std::size_t c = parquet_->columnIndex(column);
    if (c != PqTable::npos) return c;
  } else {
    const auto& h = csv_.header();
    // With duplicate CSV headers the leftmost column wins.
    for (std::size_t c = 0; c < h.size(); ++c)
      if (h[c] == column) return c;
  }
  throw std::runtime_error(path_ + " has no column " + std::string(column));
}

std::vector<double> ResultsTable::numbers(std::string_view column) const {
  // Resolved before the loop, so a missing column throws even when the table has no rows.
  const std::size_t c = index(column);
  std::vector<double> out(rows());
  for (std::size_t r = 0; r < out.size(); ++r) {
    // A Double column is taken as stored, with no trip through text that could change bits; other
    // Parquet kinds and all CSV cells go through numberOf.
    if (parquet_ && parquet_->kind(c) == PqColumnKind::Double)
      out[r] = parquet_->number(r, c);
    else
      out[r] = numberOf(parquet_ ? parquet_->cellText(r, c) : csv_.cell(r, c));
  }
  return out;
}

std::vector<std::string> ResultsTable::texts(std::string_view column) const {
  const std::size_t c = index(column);
  std::vector<std::string> out(rows());
  // Cells are copied into owned strings, so the result does not depend on the table's lifetime.
  for (std::size_t r = 0; r < out.size(); ++r)
    out[r] = parquet_ ? parquet_->cellText(r, c) : std::string(csv_.cell(r, c));
  return out;
}

}  // namespace tn::keytool
