// The table that readParquet gives: columnar storage with the values the callers expect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tn_data/csv.h"

namespace tn {

using PqValue = std::variant<std::monostate, double, std::string>;  // none, number, text

enum class PqColumnKind { Double, Text, Timestamp, Date, Time };

// One column's storage. Double: `numbers`; Text: `arena` with `offsets` (rows + 1 entries, the first 0);
// Timestamp, Date, Time: `ticks`, a count of 10^-digits seconds (Date: of days). `present` holds one byte per
// row only when the column has nones.
struct PqColumnData {
  std::string name;
  PqColumnKind kind = PqColumnKind::Double;
  int digits = 0;  // Timestamp and Time: 3, 6 or 9 fraction digits
  std::vector<double> numbers;
  std::vector<int64_t> ticks;
  std::string arena;
  std::vector<uint64_t> offsets{0};
  std::vector<uint8_t> present;
};

class PqTable {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  PqTable() = default;
  PqTable(std::vector<PqColumnData> columns, std::size_t rows, std::string createdBy);

  const std::vector<std::string>& columns() const { return names_; }
  std::size_t rowCount() const { return rows_; }
  std::size_t columnIndex(std::string_view name) const;  // npos when absent
  PqColumnKind kind(std::size_t col) const { return cols_[col].kind; }
  PqValue value(std::size_t row, std::size_t col) const;
  bool isNone(std::size_t row, std::size_t col) const {
    const PqColumnData& c = cols_[col];
    return !c.present.empty() && !c.present[row];
  }
  // Double columns: the value (NaN when none).
  double number(std::size_t row, std::size_t col) const;
  // Text columns: a view, "" when none.
  std::string_view text(std::size_t row, std::size_t col) const;
  // The text of any cell as value() gives it ("" for none, numbers by their text form).
  std::string cellText(std::size_t row, std::size_t col) const;
  std::vector<std::vector<PqValue>> rows() const;
  const std::string& createdBy() const { return createdBy_; }
  const PqColumnData& column(std::size_t col) const { return cols_[col]; }

 private:
  std::vector<PqColumnData> cols_;
  std::vector<std::string> names_;
  std::size_t rows_ = 0;
  std::string createdBy_;
};

// none → "", text unchanged, number → its text form, time kinds → their text.
TextTable toTextTable(const PqTable& table);

namespace pq {
// The text form of a number: the shortest text that reads back ("600", "0.1"), "NaN", "Infinity",
// "-Infinity".
std::string numberText(double x);
// "YYYY-MM-DDTHH:MM:SS" + "." + digits fraction digits + "Z" for ticks of 10^-digits s since the epoch.
std::string timestampText(int64_t ticks, int digits);
std::string dateText(int64_t days);
std::string timeOfDayText(int64_t ticks, int digits);
}  // namespace pq

}  // namespace tn
