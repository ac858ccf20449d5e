// Test tool for the interop checks:
//   tn_pq_tool write <recording|allkinds|empty|one|multipage> <out.parquet>
//   tn_pq_tool dump <file.parquet>            the table as readParquet gives it, as JSON
//   tn_pq_tool xlsx <interop|csv:<file.csv>> <out.xlsx> <title>
//   tn_pq_tool xlsx-strings <out.xlsx>         a column of every kind of text; prints the texts as JSON
//   tn_pq_tool recording-csv <file.csv> <out.parquet>   a CSV sample written as a recording-style file
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "pq_tables.h"
#include "tn_core/json.h"
#include "tn_data/csv.h"
#include "tn_data/parquet/parquet.h"
#include "tn_data/xlsx/xlsx.h"

using namespace tn;
using Json = nlohmann::ordered_json;

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// There is no separate check after opening: a write to a stream that did not open leaves it in a
// failed state, so the test below covers both cases. An existing file is replaced.
void writeFile(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

const char* kindName(PqColumnKind k) {
  switch (k) {
    case PqColumnKind::Double:
      return "double";
    case PqColumnKind::Text:
      return "text";
    case PqColumnKind::Timestamp:
      return "timestamp";
    case PqColumnKind::Date:
      return "date";
    case PqColumnKind::Time:
      return "time";
  }
  // The switch covers the named kinds, so this is reached only by a value outside them.
  return "?";
}

// An empty cell becomes null, a text stays a text and everything else must be a double, or
// std::get throws. Dates and times therefore appear as plain numbers, and the kind listed for the
// column in the dump tells how to read them.
Json cellJson(const PqValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return nullptr;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  const double d = std::get<double>(v);
  if (std::isfinite(d)) return d;
  // JSON has no NaN or infinities, and the library would print them as null, which already stands
  // for an empty cell. They are wrapped in an object instead: minus infinity becomes {"double":
  // "-Infinity"}.
  return Json{{"double", std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity"}};
}

// Maps the table names of the write command to fixtures from pq_tables.h. An unknown name throws,
// which main reports with exit code 1.
testing::PqSource namedTable(const std::string& name) {
  if (name == "recording") return testing::recordingTable(1000, 3);
  if (name == "allkinds") return testing::allKindsTable();
  if (name == "empty") return testing::recordingTable(0, 0);
  if (name == "one") return testing::recordingTable(1, 1);
  if (name == "multipage") return testing::multiPageTable();
  throw std::runtime_error("unknown table " + name);
}

// A workbook table for the reader check: every cell type and the texts that must survive.
testing::PqSource xlsxTable() {
  testing::PqSource t;
  t.columns = {"name", "value", "count", "flag", "when", "note"};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The explicit std::string and int64_t pick the type each PqIn holds, rather than leaving it to
  // conversion. The count 1 << 40 is 1,099,511,627,776, which does not fit in 32 bits, and the
  // notes carry leading and trailing blanks and a line break that a careless reader would lose.
  t.rows = {
      {std::string("alpha"), 1.5, int64_t{3}, true, testing::microsTime(1'700'000'000'123'456LL),
       std::string("=SUM(A1)")},
      {std::string("a&b<c>d"), nan, int64_t{-7}, false, std::monostate{}, std::string("  leading blanks")},
      {std::string("_x0041_ stays"), 0.1, std::monostate{}, std::monostate{}, std::monostate{},
       std::string("line\nbreak")},
      {std::string("bad \x01 char"), -2.5e-300, int64_t{1} << 40, true, std::monostate{},
       std::string("trailing ")},
  };
  return t;
}

// A CSV sample as a table: numeric cells as numbers, the rest as texts.
testing::PqSource csvTable(const std::string& path) {
  std::vector<uint8_t> b = readFile(path);
  TextTable csv = parseCsv(std::string(b.begin(), b.end()));
  testing::PqSource t;
  t.columns = csv.header();
  for (size_t r = 0; r < csv.rowCount(); ++r) {
    std::vector<PqIn> row;
    for (size_t c = 0; c < t.columns.size(); ++c) {
      std::string_view cell = csv.cell(r, c);
      // The type is chosen cell by cell, so one column may hold both numbers and texts: 600
      // becomes a double while SPY stays a text. The recording-csv command settles on one kind per
      // column afterwards.
      if (std::optional<double> d = parseNumericText(cell))
        row.push_back(*d);
      else
        row.push_back(std::string(cell));
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> a(argv + 1, argv + argc);
    // A command runs only when both its name and its exact number of arguments match, the name
    // included in the count. Anything else falls through to the usage line and exit code 2, while
    // a command that throws ends with 1.
    if (a.size() == 3 && a[0] == "write") {
      testing::PqSource t = namedTable(a[1]);
      std::string createdBy =
          a[1] == "recording" ? "Tarnwick Desktop recording (interop)" : std::string(kDesktopCreatedBy);
      writeFile(a[2], writeParquet(t.columns, t.kinds, t.rows, createdBy));
      return 0;
    }
    if (a.size() == 2 && a[0] == "dump") {
      std::vector<uint8_t> b = readFile(a[1]);
      PqTable t = readParquet(b);
      Json out;
      out["createdBy"] = t.createdBy();
      Json cols = Json::array();
      for (size_t c = 0; c < t.columns().size(); ++c)
        cols.push_back({{"name", t.columns()[c]}, {"kind", kindName(t.kind(c))}});
      out["columns"] = cols;
      Json rows = Json::array();
      for (size_t r = 0; r < t.rowCount(); ++r) {
        Json row = Json::array();
        for (size_t c = 0; c < t.columns().size(); ++c) row.push_back(cellJson(t.value(r, c)));
        rows.push_back(std::move(row));
      }
      out["rows"] = std::move(rows);
      // Non-ASCII text is printed as it is, on one line. The strict handler throws on malformed
      // UTF-8 instead of replacing it, so a damaged string fails the run rather than passing as a
      // changed one.
      std::cout << out.dump(-1, ' ', false, Json::error_handler_t::strict) << "\n";
      return 0;
    }
    if (a.size() == 4 && a[0] == "xlsx") {
      // Every source but interop is taken as a CSV path behind a four-character prefix: csv:a.csv
      // opens a.csv.
      testing::PqSource t = a[1] == "interop" ? xlsxTable() : csvTable(a[1].substr(4));
      writeFile(a[2], writeXlsx(t.columns, t.rows, a[3]));
      return 0;
    }
    if (a.size() == 2 && a[0] == "xlsx-strings") {
      const std::vector<std::string> texts = testing::workbookStringClasses();
      std::vector<std::vector<PqIn>> rows;
      // Each text gets a row of its own. The same list is printed below in the same order, so a
      // reader of the workbook can compare row by row.
      for (const std::string& t : texts) rows.push_back({t});
      writeFile(a[1], writeXlsx({"text"}, rows, "strings"));
      std::cout << Json(texts).dump(-1, ' ', false, Json::error_handler_t::strict) << "\n";
      return 0;
    }
    if (a.size() == 3 && a[0] == "recording-csv") {
      testing::PqSource t = csvTable(a[1]);
      std::vector<std::string> kinds;
      for (size_t c = 0; c < t.columns.size(); ++c) {
        // A single text makes the whole column a string column: cells 1.5, abc and 2 give string.
        // Only a column without any text becomes double, which includes each column of a file
        // without rows. A column named ts is a time whatever its cells hold.
        bool text = false;
        for (const auto& r : t.rows) text = text || std::holds_alternative<std::string>(r[c]);
        kinds.push_back(t.columns[c] == "ts" ? "ts" : text ? "string" : "double");
      }
      writeFile(a[2], writeParquet(t.columns, kinds, t.rows, "Tarnwick Desktop recording (sample)"));
      return 0;
    }
    std::cerr << "usage: tn_pq_tool write|dump|xlsx|xlsx-strings|recording-csv ...\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "tn_pq_tool: " << e.what() << "\n";
    return 1;
  }
}
