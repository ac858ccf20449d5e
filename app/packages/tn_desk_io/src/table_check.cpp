/*
 * Runs a chain of cheap tests on the raw bytes and returns the sentence for the first one that
 * fails, or none if the text may go on to the loader. The order matters: encoding and binary data
 * are ruled out before lines are looked at, and the separator before the rows. Tables that are
 * already parsed need only the row count, with the header listed in the same way.
 */
#include "table_check.h"

#include <algorithm>
#include <cstddef>

namespace tn::desk_io {

namespace {

bool blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// The first line that holds more than blanks, and whether another such line follows it. Stops at that second
// line: a large file is not read through.
struct FirstLines {
  // A view into the text passed in, which must outlive it.
  std::string_view header;
  bool rows = false;
};
FirstLines firstLines(std::string_view text) {
  FirstLines out;
  bool haveHeader = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // On a last line without a newline this goes past the size, which ends the loop.
    at = end + 1;
    if (blank(line)) continue;
    if (haveHeader) {
      out.rows = true;
      break;
    }
    out.header = line;
    haveHeader = true;
  }
  return out;
}

std::string columnsOf(const std::vector<std::string>& header) {
  std::string out;
  // Seven names give the first six and an ellipsis.
  const std::size_t shown = std::min<std::size_t>(header.size(), 6);
  for (std::size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + header[i];
  if (header.size() > shown) out += ", …";
  return out;
}

}  // namespace

std::optional<std::string> notADelimitedTable(std::string_view bytes) {
  // Comes before the zero-byte test, since plain ASCII in UTF-16 is half zero bytes and would be
  // reported as binary.
  if (bytes.size() >= 2 &&
      ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
    return "The file is UTF-16 text, not the UTF-8 that CSV files are read as. Save it as CSV UTF-8 and open "
           "it "
           "again.";
  // Text never holds a zero byte, and hardly any other control byte; a look at the start decides.
  const std::string_view head = bytes.substr(0, 64 * 1024);
  std::size_t controls = 0;
  for (char c : head) {
    const auto u = static_cast<unsigned char>(c);
    if (u == 0)
      return "The file holds binary data, not text: it is no CSV export. Open a CSV, Parquet or JSON file of "
             "option "
             "quotes.";
    if (u < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f') ++controls;
  }
  // More than one byte in a hundred: a full head of 65536 bytes passes with 655 controls and is
  // refused with 656.
  if (controls * 100 > head.size())
    return "The file holds binary data, not text: it is no CSV export. Open a CSV, Parquet or JSON file of "
           "option "
           "quotes.";
  const FirstLines lines = firstLines(bytes);
  if (lines.header.empty())
    return "The file is empty: it holds no header and no rows. Open the file your export wrote, or export "
           "the "
           "chain again.";
  const auto semicolons = std::count(lines.header.begin(), lines.header.end(), ';');
  const auto commas = std::count(lines.header.begin(), lines.header.end(), ',');
  // A header of a;b;c is refused, while a;b goes on, as one semicolon may belong to a name.
  if (semicolons >= 2 && semicolons > commas)
    return "The file separates its columns with semicolons, as spreadsheets do where the decimal mark is a "
           "comma; "
           "Tarnwick reads comma-separated files with decimal points. Export it as CSV with commas between "
           "columns and points in numbers.";
  if (!lines.rows) {
    // Only the header line is parsed, just to list its names.
    const TextTable header = parseCsv(std::string(lines.header) + "\n");
    return "The file has a header (" + columnsOf(header.header()) +
           ") but no rows. Export the chain again with its rows.";
  }
  return std::nullopt;
}

std::optional<std::string> noRowsIn(const TextTable& table) {
  if (table.rowCount() > 0) return std::nullopt;
  if (table.header().empty()) return "The file holds no rows and no columns. Export the chain again.";
  return "The file has columns (" + columnsOf(table.header()) +
         ") but no rows. Export the chain again with its rows.";
}

}  // namespace tn::desk_io
