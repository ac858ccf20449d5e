// RecordingTable: the chain files of one recording joined into one columnar table. Columns are fixed by
// the first file appended; later files are realigned to them by name (missing columns give none, extra
// columns are dropped). Columnar so that 100 frames of a 10,000-row chain fit in a few hundred MB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tn_data/parquet/table.h"

namespace tn::recording {

class RecordingTable {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  const std::vector<std::string>& columns() const { return names_; }
  std::size_t rowCount() const { return rows_; }
  std::size_t columnIndex(std::string_view name) const;  // npos when absent
  // A text column holds the strings and the times (as ISO text); the others hold doubles.
  bool isText(std::size_t col) const { return cols_[col].text; }
  bool isNone(std::size_t row, std::size_t col) const {
    const Column& c = cols_[col];
    return !c.present.empty() && !c.present[row];
  }
  double number(std::size_t row, std::size_t col) const;          // NaN for none or a text column
  std::string_view text(std::size_t row, std::size_t col) const;  // "" for none or a number column
  PqValue value(std::size_t row, std::size_t col) const;          // none, the number or the text
  std::string cellText(std::size_t row, std::size_t col) const;   // a number by its text form

  // Appends every row of the file's table. The first table appended fixes the columns and their kinds; a
  // text cell met later in a number column (never written by the recorder) is kept as none.
  void append(const PqTable& file);

  // The load's summary: the frames left out of the table (out of time order), each with its sentence.
  void leaveOut(std::string reason) { leftOut_.push_back(std::move(reason)); }
  const std::vector<std::string>& leftOut() const { return leftOut_; }
  // "" or "<n> frame(s) left out of the history. First: <its sentence>"
  std::string summary() const;

 private:
  struct Column {
    std::string name;
    bool text = false;
    std::vector<double> numbers;
    std::string arena;
    std::vector<std::uint64_t> offsets{0};
    std::vector<std::uint8_t> present;  // empty while every cell is present
  };
  void pushNone(Column& c);
  static void markPresent(Column& c);

  std::vector<Column> cols_;
  std::vector<std::string> names_;
  std::size_t rows_ = 0;
  bool fixed_ = false;
  std::vector<std::string> leftOut_;
};

}  // namespace tn::recording
