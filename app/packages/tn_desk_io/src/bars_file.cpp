/*
 * Reads an untrusted CSV or Parquet file into price bars. readTable brings both formats to one
 * table of text cells, so the later steps do not depend on the format. parseBarsFile then finds
 * its columns by header, converts row by row, and runs checkBars on the finished series. Failures
 * of the readers and of the checks here leave as BarsFileError, with rows and columns counted from
 * 1, and no partial series is returned.
 */
#include "tn_desk_io/bars_file.h"

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>
#include <vector>

#include "repeated_name.h"
#include "text_cut.h"
#include "tn_core/json.h"
#include "tn_data/csv.h"
#include "tn_data/parquet/errors.h"
#include "tn_data/parquet/reader.h"

namespace tn {

namespace {

// Only ASCII letters are lowered; other bytes pass unchanged. The carriage return is trimmed at
// the end only.
std::string lowerTrim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Letter case does not matter, so "BARS.PARQUET" matches. A trailing space does: the last 8
// characters of "x.parquet " are "parquet ", which has lost its dot.
bool endsWithParquet(std::string_view name) {
  if (name.size() < 8) return false;
  return lowerTrim(name.substr(name.size() - 8)) == ".parquet";
}

// The first column, from the left, whose header is one of the aliases.
std::optional<std::size_t> find(const std::vector<std::string>& header, std::initializer_list<const char*> aliases) {
  // The column's place decides, not the order of the aliases: with the headers "price" and "close"
  // in that order, "price" is read as the close.
  for (std::size_t i = 0; i < header.size(); ++i)
    for (const char* a : aliases)
      if (header[i] == a) return i;
  return std::nullopt;
}

// Rows may differ in length, so a cell's index must be checked against its own row.
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// The name alone picks the reader; the bytes are not probed for their format.
Table readTable(std::string_view name, std::string_view bytes) {
  Table t;
  if (endsWithParquet(name)) {
    const PqTable pq = readParquet(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                                 bytes.size()));
    t.header = pq.columns();
    for (std::size_t r = 0; r < pq.rowCount(); ++r) {
      std::vector<std::string> row;
      for (std::size_t c = 0; c < pq.columns().size(); ++c) row.push_back(pq.cellText(r, c));
      t.rows.push_back(std::move(row));
    }
    return t;
  }
  const TextTable csv = parseCsv(std::string(bytes));
  // Every bar after a stray quote would be one cell of that row: refuse rather than load the first bars
  // alone.
  if (csv.unclosedRow() != TextTable::kNoRow)
    throw BarsFileError("row " + std::to_string(csv.unclosedRow() + 1) +
                        ": a quoted cell is not closed; the rest of the file was not read");
  t.header = csv.header();
  for (std::size_t r = 0; r < csv.rowCount(); ++r) {
    // A short CSV row stays short here; parseBarsFile refuses it only if a column it reads is
    // missing.
    std::vector<std::string> row;
    for (std::size_t c = 0; c < csv.cellCount(r); ++c) row.emplace_back(csv.cell(r, c));
    t.rows.push_back(std::move(row));
  }
  return t;
}

// A price or volume cell: a number, else the row's refusal ("1e400" reads as an infinity, which the bars
// check then refuses).
double number(const std::string& text, std::size_t row, const char* field) {
  if (const std::optional<double> v = parseNumericText(text)) return *v;
  const std::string at = "row " + std::to_string(row + 1) + ": the " + field;
  if (text.find_first_not_of(" \t") == std::string::npos) throw BarsFileError(at + " is empty");
  throw BarsFileError(at + " \"" + desk_io::cutCharacters(text, 40) + "\" is not a number");
}

}  // namespace

BarsPtr parseBarsFile(std::string_view name, std::string_view bytes, LocalToUtc localToUtc) {
  Table t;
  try {
    t = readTable(name, bytes);
  } catch (const BarsFileError&) {
    // Sentences made here pass unchanged; the handler below turns the readers' own exceptions into
    // BarsFileError with their text kept.
    throw;
  } catch (const std::exception& e) {
    throw BarsFileError(e.what());
  }
  std::vector<std::string> header;
  // Names are compared after trimming and lowering, so "Close" and " close" count as a repeat. The
  // repeat check covers columns that are not read, too.
  for (const std::string& h : t.header) header.push_back(lowerTrim(h));
  // Either of two columns of one name could be the one read.
  if (const auto twice = desk_io::firstRepeat(header))
    throw BarsFileError("two columns are named \"" + desk_io::cutCharacters(header[twice->first], 40) +
                        "\" (columns " + std::to_string(twice->first + 1) + " and " +
                        std::to_string(twice->second + 1) + ")");
  const auto timeCol = find(header, {"time", "timestamp", "date", "datetime", "t", "ts"});
  const auto openCol = find(header, {"open", "o"});
  const auto highCol = find(header, {"high", "h"});
  const auto lowCol = find(header, {"low", "l"});
  const auto closeCol = find(header, {"close", "c", "adj close", "price"});
  const auto volCol = find(header, {"volume", "v", "vol"});
  // Only close and time are required; with both absent, the close is the one reported.
  if (!closeCol) throw BarsFileError("no close column");
  if (!timeCol) throw BarsFileError("no time column");
  auto bars = std::make_shared<Bars>();
  const std::pair<std::optional<std::size_t>, const char*> fields[] = {
      {timeCol, "time"}, {openCol, "open"}, {highCol, "high"}, {lowCol, "low"}, {closeCol, "close"}, {volCol, "volume"}};
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const auto& row = t.rows[r];
    // Must run before the cells are indexed below. With the volume in column 6, a row of 5 cells
    // is refused; extra cells are ignored.
    for (const auto& [col, field] : fields)
      if (col && *col >= row.size())
        throw BarsFileError("row " + std::to_string(r + 1) + " has " + std::to_string(row.size()) + " cells; the " +
                            field + " column is column " + std::to_string(*col + 1));
    const std::string& timeText = row[*timeCol];
    const std::optional<IsoParts> parts = parseIsoParts(timeText);
    // Year 0 is no year of the calendar.
    if (!parts || parts->year < 1)
      throw BarsFileError("row " + std::to_string(r + 1) + ": \"" + desk_io::cutCharacters(timeText, 40) +
                          "\" is not a date or date-time");
    const Time instant = parts->hasZone ? parts->time : localToUtc(parts->time);
    const int64_t us = instant.time_since_epoch().count();
    // Integer division rounds toward zero, so times before 1970 need their own branch: -1500 gives
    // -(2499 / 1000) = -2. Two bars within the same millisecond get equal times, which checkBars
    // refuses.
    const int64_t ms = us >= 0 ? us / 1000 : -((-us + 999) / 1000);  // rounded down
    const double close = number(row[*closeCol], r, "close");
    bars->time.push_back(static_cast<double>(ms));
    bars->close.push_back(close);
    // A file without open, high or low columns gets the close in their place, and one without
    // volume gets NaN, not 0. This holds for a missing column only: an empty cell in a column that
    // exists throws.
    bars->open.push_back(openCol ? number(row[*openCol], r, "open") : close);
    bars->high.push_back(highCol ? number(row[*highCol], r, "high") : close);
    bars->low.push_back(lowCol ? number(row[*lowCol], r, "low") : close);
    bars->volume.push_back(volCol ? number(row[*volCol], r, "volume") : std::nan(""));
  }
  if (bars->size() == 0) throw BarsFileError("the file holds no bars");
  if (auto problem = checkBars(*bars)) throw BarsFileError(*problem);
  return bars;
}

}  // namespace tn
