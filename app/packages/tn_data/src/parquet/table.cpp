/*
 * Converts column-stored cells into typed values and text. PqTable takes over the columns and
 * answers by row and column: value() and cellText() test isNone first, then choose by the column's
 * kind. Timestamps, dates and times stay integer ticks until asked for, and the pq functions
 * format them then. toTextTable builds on cellText, so its cells read the same.
 */
#include "tn_data/parquet/table.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "tn_core/json.h"
#include "tn_core/time.h"

namespace tn {

namespace pq {

// JSON has no literal for NaN or infinity, so these get fixed words before a Json is built.
std::string numberText(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  return textForm(Json(x));
}

namespace {

// The width is a minimum: 7 at width 2 gives "07", while 12345 at width 4 keeps its five digits.
void appendPadded(std::string& out, uint64_t v, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (int i = static_cast<int>(r.ptr - buf); i < width; ++i) out += '0';
  out.append(buf, r.ptr);
}

// C++ division rounds toward zero; this rounds down, so floorDiv(-1, 86400) is -1, not 0. The
// divisor must not be zero.
int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

void appendDate(std::string& out, int64_t days) {
  CivilDate c = civilFromDays(days);
  if (c.year < 0) out += '-';
  appendPadded(out, static_cast<uint64_t>(c.year < 0 ? -c.year : c.year), 4);
  out += '-';
  appendPadded(out, c.month, 2);
  out += '-';
  appendPadded(out, c.day, 2);
}

// Callers keep digits small: timestampText multiplies the result by 86400, which fits int64_t up
// to 14 digits.
int64_t pow10(int digits) {
  int64_t p = 1;
  for (int i = 0; i < digits; ++i) p *= 10;
  return p;
}

}  // namespace

// Splits ticks into whole days and a remainder that is not negative. With ticks -1 and 3 digits,
// days is -1 and inDay is 86399999, so the time part reads 23:59:59.999 on the day before day 0.
std::string timestampText(int64_t ticks, int digits) {
  const int64_t perSecond = pow10(digits);
  const int64_t perDay = perSecond * 86400;
  const int64_t days = floorDiv(ticks, perDay);
  // ticks - days * perDay without overflow: the remainder of a floored division.
  int64_t inDay = ticks % perDay;
  // The remainder takes the sign of ticks, so times before day 0 need one day added.
  if (inDay < 0) inDay += perDay;
  std::string out;
  out.reserve(32);
  appendDate(out, days);
  out += 'T';
  const int64_t secs = inDay / perSecond;
  appendPadded(out, static_cast<uint64_t>(secs / 3600), 2);
  out += ':';
  appendPadded(out, static_cast<uint64_t>(secs / 60 % 60), 2);
  out += ':';
  appendPadded(out, static_cast<uint64_t>(secs % 60), 2);
  if (digits > 0) {
    out += '.';
    appendPadded(out, static_cast<uint64_t>(inDay % perSecond), digits);
  }
  out += 'Z';
  return out;
}

std::string dateText(int64_t days) {
  std::string out;
  appendDate(out, days);
  return out;
}

// Hours do not wrap at 24: 90000 ticks with 0 digits give "25:00:00". A negative value gets a
// leading minus sign.
std::string timeOfDayText(int64_t ticks, int digits) {
  const int64_t perSecond = pow10(digits);
  std::string out;
  uint64_t t = static_cast<uint64_t>(ticks);
  if (ticks < 0) {
    out += '-';
    // Negating as unsigned also works for the smallest int64_t, whose positive counterpart does
    // not fit in int64_t.
    t = ~t + 1;
  }
  const uint64_t secs = t / static_cast<uint64_t>(perSecond);
  appendPadded(out, secs / 3600, 2);
  out += ':';
  appendPadded(out, secs / 60 % 60, 2);
  out += ':';
  appendPadded(out, secs % 60, 2);
  if (digits > 0) {
    out += '.';
    appendPadded(out, t % static_cast<uint64_t>(perSecond), digits);
  }
  return out;
}

}  // namespace pq

PqTable::PqTable(std::vector<PqColumnData> columns, std::size_t rows, std::string createdBy)
    : cols_(std::move(columns)), rows_(rows), createdBy_(std::move(createdBy)) {
  // Names come from cols_ because the parameter has already been moved from.
  names_.reserve(cols_.size());
  for (const PqColumnData& c : cols_) names_.push_back(c.name);
}

// With duplicate names the first column wins.
std::size_t PqTable::columnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return i;
  return npos;
}

// NaN stands for a missing cell and for a column that is not Double, as well as for a stored NaN.
// Neither index is range-checked here.
double PqTable::number(std::size_t row, std::size_t col) const {
  const PqColumnData& c = cols_[col];
  if (c.kind != PqColumnKind::Double || isNone(row, col)) return std::numeric_limits<double>::quiet_NaN();
  return c.numbers[row];
}

std::string_view PqTable::text(std::size_t row, std::size_t col) const {
  const PqColumnData& c = cols_[col];
  if (c.kind != PqColumnKind::Text) return {};
  // Offsets mark both ends of each text: 0, 3, 3 means three bytes in row 0 and an empty row 1.
  // The view points into the arena and must not outlive it.
  return std::string_view(c.arena.data() + c.offsets[row], c.offsets[row + 1] - c.offsets[row]);
}

PqValue PqTable::value(std::size_t row, std::size_t col) const {
  if (isNone(row, col)) return std::monostate{};
  const PqColumnData& c = cols_[col];
  switch (c.kind) {
    case PqColumnKind::Double:
      return c.numbers[row];
    case PqColumnKind::Text:
      return std::string(text(row, col));
    case PqColumnKind::Timestamp:
      return pq::timestampText(c.ticks[row], c.digits);
    case PqColumnKind::Date:
      return pq::dateText(c.ticks[row]);
    case PqColumnKind::Time:
      return pq::timeOfDayText(c.ticks[row], c.digits);
  }
  return std::monostate{};
}

std::string PqTable::cellText(std::size_t row, std::size_t col) const {
  // A missing cell gives the same empty string as an empty text; value() keeps the two apart.
  if (isNone(row, col)) return {};
  const PqColumnData& c = cols_[col];
  if (c.kind == PqColumnKind::Double) return pq::numberText(c.numbers[row]);
  if (c.kind == PqColumnKind::Text) return std::string(text(row, col));
  // The kinds left here are the ones value() returns as strings. A new kind with another result
  // type needs its own branch above, or std::get throws.
  return std::get<std::string>(value(row, col));
}

std::vector<std::vector<PqValue>> PqTable::rows() const {
  std::vector<std::vector<PqValue>> out(rows_);
  for (std::size_t r = 0; r < rows_; ++r) {
    out[r].reserve(cols_.size());
    for (std::size_t c = 0; c < cols_.size(); ++c) out[r].push_back(value(r, c));
  }
  return out;
}

TextTable toTextTable(const PqTable& table) {
  std::vector<std::vector<std::string>> rows(table.rowCount());
  const std::size_t n = table.columns().size();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    rows[r].reserve(n);
    for (std::size_t c = 0; c < n; ++c) rows[r].push_back(table.cellText(r, c));
  }
  return TextTable::fromRows(table.columns(), std::move(rows));
}

}  // namespace tn
