/*
 * Turns column names and rows of PqIn values into the bytes of a workbook with one sheet, a zip
 * archive of XML parts. The input is checked first, then the cells are walked twice: the first
 * pass gathers the distinct texts and notes one index per text cell, the second writes the sheet
 * and uses up those indexes in the same order. Both passes ask the same function how a value is
 * written, so its answer may depend on nothing but the value and the column's kind. The shared
 * strings and the sheet grow with the table and are written in pieces, while the small parts are
 * built whole.
 */
#include "tn_data/xlsx/xlsx.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "tn_core/json.h"
#include "tn_data/parquet/errors.h"
#include "tn_data/parquet/table.h"
#include "tn_data/parquet/utf8.h"
#include "xml_text.h"
#include "zip.h"

namespace tn {

namespace xlsx {

// Takes a zero-based column and counts in base 26 without a zero digit, which is why one is
// subtracted before each remainder and division. For 27, col becomes 28: 27 % 26 gives B, 27 / 26
// leaves 1, which gives A, so the result is "AB". Column 25 is "Z" and 26 is "AA".
std::string columnLetters(size_t col) {
  std::string s;
  ++col;
  while (col > 0) {
    s.insert(s.begin(), static_cast<char>('A' + (col - 1) % 26));
    col = (col - 1) / 26;
  }
  return s;
}

// Makes a title fit Excel's rules for sheet names: none of the seven characters below, no
// apostrophe at either end, at most 31 units, not empty and not "History". Invalid UTF-8 is
// repaired first, since the cut further down decodes the text character by character.
std::string sheetName(std::string_view title) {
  std::string clean = sanitizeUtf8(title);
  std::string s;
  for (char c : clean) {
    const bool bad = c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\';
    s += bad ? '-' : c;
  }
  auto trimApostrophes = [](std::string& t) {
    size_t a = 0, b = t.size();
    while (a < b && t[a] == '\'') ++a;
    while (b > a && t[b - 1] == '\'') --b;
    t = t.substr(a, b - a);
  };
  // Trimmed before the cut, so that leading apostrophes don't use up any of the 31 units.
  trimApostrophes(s);
  // At most 31 UTF-16 units, never splitting a character.
  std::string cut;
  size_t units = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char* start = p;
    const uint32_t cp = nextCodePoint(p, end);
    // A code point above the 16-bit range takes a surrogate pair, hence two units. With 30 units
    // used, such a character would make 32, so the name ends at 30.
    const size_t u = cp >= 0x10000 ? 2 : 1;
    if (units + u > 31) break;
    units += u;
    cut.append(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
  }
  // The cut can leave an apostrophe as the new last character, so the ends are trimmed again.
  trimApostrophes(cut);
  if (cut.empty()) return "Sheet1";
  std::string lower;
  for (char c : cut) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // Excel reserves this name in any letter case. The comparison uses the lowered copy and the name
  // keeps its own case, so "History" becomes "History-1", still far below the length limit.
  if (lower == "history") cut += "-1";
  return cut;
}

}  // namespace xlsx

namespace {

using namespace xlsx;

// One less than the 1,048,576 rows of a sheet, because the header takes the first.
constexpr size_t kMaxRows = 1'048'575;
constexpr size_t kMaxColumns = 16'384;
// Counted in UTF-16 units, as xml::utf16Length does, not in bytes.
constexpr size_t kMaxCellUnits = 32'767;

// Any follows the type each value happens to hold; the others convert every value of the column to
// one form.
enum class Kind { Any, String, Double, Ts };
// None means that no cell is written at all. Text is written as an index into the shared strings,
// Number and Bool as the value itself.
enum class CellType { None, Number, Text, Bool };

// Without a precision, to_chars gives the fewest digits that read back as the same double,
// whatever the locale: 0.1 stays "0.1". The longest such text is 24 characters, so the buffer
// suffices.
std::string shortest(double x) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// A time as a Text cell: ISO 8601 in UTC to the millisecond.
CellType timeText(Time t, std::string& text) {
  text = isoUtc(t, 3);
  return CellType::Text;
}

// How one value is written; the text of a Text or Number cell goes to `text`.
CellType classify(const PqIn& v, Kind k, std::string& text) {
  // The variant's index selects the branch: 1 double, 2 int64_t, 3 bool, 4 string, 5 Time, and 0
  // is treated as empty. On None, `text` may still hold the previous cell's content, so callers
  // must look at the result first.
  switch (k) {
    case Kind::Any:
      switch (v.index()) {
        case 1:
          // A numeric cell can't hold NaN or infinity, so these are left out like empty values.
          if (!std::isfinite(std::get<double>(v))) return CellType::None;
          text = shortest(std::get<double>(v));
          return CellType::Number;
        case 2:
          text = std::to_string(std::get<int64_t>(v));
          return CellType::Number;
        case 3:
          text.assign(1, std::get<bool>(v) ? '1' : '0');
          return CellType::Bool;
        case 4:
          text = std::get<std::string>(v);
          return CellType::Text;
        case 5:
          return timeText(std::get<Time>(v), text);
        default:
          return CellType::None;
      }
    case Kind::String:
      switch (v.index()) {
        // Handled apart from the default, so that an empty value stays without a cell instead of
        // being turned into text.
        case 0:
          return CellType::None;
        case 1:
          if (!std::isfinite(std::get<double>(v))) return CellType::None;
          text = pq::numberText(std::get<double>(v));
          return CellType::Text;
        case 5:
          return timeText(std::get<Time>(v), text);
        case 4:
          text = std::get<std::string>(v);
          return CellType::Text;
        default:
          text = pq::stringCell(v);
          return CellType::Text;
      }
    case Kind::Double: {
      if (v.index() != 1 && v.index() != 2 && v.index() != 4) return CellType::None;
      // Integers are printed directly, because a double would lose digits above 2^53:
      // 9007199254740993 would come out as 9007199254740992.
      if (v.index() == 2) {
        text = std::to_string(std::get<int64_t>(v));
        return CellType::Number;
      }
      const double d = pq::doubleCell(v);
      if (!std::isfinite(d)) return CellType::None;
      text = shortest(d);
      return CellType::Number;
    }
    case Kind::Ts:
      switch (v.index()) {
        case 1:
        case 2:
          // NaN and infinity are stopped here because the next step needs a whole count of
          // microseconds.
          if (v.index() == 1 && !std::isfinite(std::get<double>(v))) return CellType::None;
          return timeText(Time(std::chrono::microseconds(pq::tsCell(v))), text);
        case 4: {
          const std::string& s = std::get<std::string>(v);
          if (std::optional<Time> t = parseIso(s))
            text = isoUtc(*t, 3);
          else
            text = s;  // kept as written: nothing is lost
          return CellType::Text;
        }
        case 5:
          return timeText(std::get<Time>(v), text);
        default:
          return CellType::None;
      }
  }
  // Every case above returns, so this is reached only by a value outside the enumerators.
  return CellType::None;
}

// Matches exactly, including letter case, and throws on anything else. Kind::Any has no name here;
// a column gets it only when the caller passes no kinds.
Kind kindOf(const std::string& k) {
  if (k == "string") return Kind::String;
  if (k == "double") return Kind::Double;
  if (k == "ts") return Kind::Ts;
  throw std::invalid_argument("unknown column kind \"" + k + "\"");
}

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves both as the namespace behind the r: prefix and as the beginning of relationship types,
// which append "/worksheet", "/styles" and the like.
constexpr std::string_view kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Gives each part of the package its type, by extension or by an Override with its full path. A
// part added to the archive in writeXlsx under a new name needs its entry here too.
std::string contentTypes() {
  std::string s(kXmlHead);
  s +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
      "<Override PartName=\"/docProps/core.xml\" "
      "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
      "<Override PartName=\"/docProps/app.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
      "</Types>";
  return s;
}

std::string rootRels() {
  std::string s(kXmlHead);
  s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"";
  s += kRel;
  s += "/officeDocument\" Target=\"xl/workbook.xml\"/>"
       "<Relationship Id=\"rId2\" "
       "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
       "Target=\"docProps/core.xml\"/>"
       "<Relationship Id=\"rId3\" Type=\"";
  s += kRel;
  s += "/extended-properties\" Target=\"docProps/app.xml\"/></Relationships>";
  return s;
}

std::string coreXml(std::string_view title) {
  std::string s(kXmlHead);
  s += "<cp:coreProperties "
       "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>";
  xml::appendEscaped(s, title);
  s += "</dc:title></cp:coreProperties>";
  return s;
}

std::string appXml() {
  std::string s(kXmlHead);
  s += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
       "<Application>Tarnwick</Application></Properties>";
  return s;
}

// The r:id here must match the Id of the worksheet relationship in workbookRels; that link leads
// from the sheet's name to its XML.
std::string workbookXml(const std::string& sheet) {
  std::string s(kXmlHead);
  s += "<workbook xmlns=\"";
  s += kMain;
  s += "\" xmlns:r=\"";
  s += kRel;
  s += "\"><sheets><sheet name=\"";
  xml::appendEscaped(s, sheet, true);
  s += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  return s;
}

// Targets are relative to the xl folder, where the workbook lies, so "styles.xml" means
// xl/styles.xml. In rootRels they start from the package root.
std::string workbookRels() {
  std::string s(kXmlHead);
  s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  s += "<Relationship Id=\"rId1\" Type=\"";
  s += kRel;
  s += "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  s += "<Relationship Id=\"rId2\" Type=\"";
  s += kRel;
  s += "/styles\" Target=\"styles.xml\"/>";
  s += "<Relationship Id=\"rId3\" Type=\"";
  s += kRel;
  s += "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
  return s;
}

// Cells refer to cellXfs by position: 0 is plain, 1 uses the bold font and is what the header
// cells ask for with s="1". Excel expects "none" and "gray125" as the first two fills, even though
// no cell uses the second. Each count must match its number of children.
std::string stylesXml() {
  std::string s(kXmlHead);
  s += "<styleSheet xmlns=\"";
  s += kMain;
  s +=
      "\"><fonts count=\"2\">"
      "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
      "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
      "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>";
  return s;
}

// Appends in place without a temporary string; the largest uint64_t has 20 digits and fits the
// buffer.
void appendNumber(std::string& s, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}

}  // namespace

// Throws XlsxError when the table exceeds what a sheet can hold, and std::invalid_argument when
// the kinds or a row don't match the columns. These checks and the one on cell length come before
// the archive is started, so a failure leaves no partial output.
std::vector<std::uint8_t> writeXlsx(const std::vector<std::string>& columns,
                                    const std::vector<std::vector<PqIn>>& rows, std::string_view title,
                                    const std::vector<std::string>* kinds) {
  const size_t ncols = columns.size();
  if (ncols > kMaxColumns)
    throw XlsxError("The table has " + pq::groupDigits(ncols) +
                    " columns; a workbook sheet holds at most 16,384. Export as CSV or Parquet instead.");
  if (rows.size() > kMaxRows)
    throw XlsxError(
        "The table has " + pq::groupDigits(rows.size()) +
        " rows; a workbook sheet holds at most 1,048,575 rows below its header. Export as CSV or Parquet "
        "instead.");
  std::vector<Kind> k(ncols, Kind::Any);
  if (kinds) {
    if (kinds->size() != ncols)
      throw std::invalid_argument("The table has " + std::to_string(ncols) + " columns but " +
                                  std::to_string(kinds->size()) + " kinds.");
    for (size_t c = 0; c < ncols; ++c) k[c] = kindOf((*kinds)[c]);
  }
  // Both passes index rows[r][c] without a bounds check and rely on this.
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r].size() != ncols)
      throw std::invalid_argument("Row " + std::to_string(r + 1) + " has " + std::to_string(rows[r].size()) +
                                  " values for " + std::to_string(ncols) + " columns.");

  // Pass 1: the shared strings, in order of first use, and the limit on cell length.
  std::unordered_map<std::string, uint32_t> index;
  // Points at the keys inside `index`. An unordered_map keeps its elements in place when it
  // rehashes, so the pointers stay valid while it grows.
  std::vector<const std::string*> strings;
  std::vector<uint32_t> refs;  // the shared-string index of each text cell, in sheet order
  // Row 0 is the header, so row + 1 is the sheet's own row number and the error names the cell as
  // a spreadsheet shows it.
  auto share = [&](std::string&& text, size_t row, size_t col) {
    const size_t units = xml::utf16Length(text);
    if (units > kMaxCellUnits)
      throw XlsxError("Cell " + columnLetters(col) + std::to_string(row + 1) + " holds " +
                      pq::groupDigits(units) +
                      " characters; a workbook cell holds at most 32,767. Export as CSV or Parquet instead.");
    // The size is taken before the push, so a new text gets the position it is about to have in
    // `strings`. Headers "a" and "b" followed by a cell "a" give refs 0, 1, 0 and two strings.
    auto [it, added] = index.try_emplace(std::move(text), static_cast<uint32_t>(strings.size()));
    if (added) strings.push_back(&it->first);
    refs.push_back(it->second);
  };
  // Headers come first because the sheet's first row takes the first indexes.
  for (size_t c = 0; c < ncols; ++c) share(std::string(columns[c]), 0, c);
  // Reused for every cell in both passes. Being moved from does no harm, since classify assigns it
  // anew before it returns anything but None.
  std::string text;
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < ncols; ++c)
      if (classify(rows[r][c], k[c], text) == CellType::Text) share(std::move(text), r + 1, c);

  zip::ZipWriter z;
  z.add("[Content_Types].xml", contentTypes());
  z.add("_rels/.rels", rootRels());
  z.add("docProps/core.xml", coreXml(title));
  z.add("docProps/app.xml", appXml());
  z.add("xl/workbook.xml", workbookXml(sheetName(title)));
  z.add("xl/_rels/workbook.xml.rels", workbookRels());
  z.add("xl/styles.xml", stylesXml());

  // The size is checked after a whole string or row has been appended, so a piece can exceed this
  // by one of them.
  constexpr size_t kFlush = 1u << 20;
  std::string buf(kXmlHead);
  // The entry's text goes to the archive in pieces of about kFlush bytes.
  auto flushIfFull = [&] {
    if (buf.size() > kFlush) {
      z.write(buf);
      buf.clear();
    }
  };
  // Leaves `buf` filled; the next entry has to reset it, as pass 2 does with assign.
  auto endEntry = [&](std::string_view tail) {
    buf += tail;
    z.write(buf);
    z.end();
  };
  z.begin("xl/sharedStrings.xml");
  buf += "<sst xmlns=\"";
  buf += kMain;
  buf += "\" count=\"";
  // count is the number of text cells, repeats included; uniqueCount is the number of distinct
  // texts.
  appendNumber(buf, refs.size());
  buf += "\" uniqueCount=\"";
  appendNumber(buf, strings.size());
  buf += "\">";
  for (const std::string* s : strings) {
    // Without this attribute a reader may drop blanks at the ends of the text.
    buf += xml::needsPreserve(*s) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    xml::appendEscaped(buf, *s);
    buf += "</t></si>";
    flushIfFull();
  }
  endEntry("</sst>");

  // Pass 2: the sheet.
  buf.assign(kXmlHead);
  z.begin("xl/worksheets/sheet1.xml");
  buf += "<worksheet xmlns=\"";
  buf += kMain;
  buf += "\" xmlns:r=\"";
  buf += kRel;
  buf += "\"><dimension ref=\"A1";
  // The used range, header included: three columns and two rows give "A1:C3". A single header cell
  // without rows stays "A1", and a table without columns counts as column A.
  if (ncols > 1 || !rows.empty()) {
    buf += ':';
    buf += columnLetters(ncols ? ncols - 1 : 0);
    appendNumber(buf, rows.size() + 1);
  }
  buf += "\"/><sheetData>";
  std::vector<std::string> letters(ncols);
  for (size_t c = 0; c < ncols; ++c) letters[c] = columnLetters(c);
  // Walks `refs` in step with the text cells, header first and then row by row. One index too many
  // or too few would give every later text cell the wrong string.
  size_t next = 0;
  // A cell up to its value: the reference, then the attributes (each with its leading blank).
  auto openCell = [&](size_t c, size_t rowNumber, std::string_view attributes) {
    buf += "<c r=\"";
    buf += letters[c];
    appendNumber(buf, rowNumber);
    buf += '"';
    buf += attributes;
    buf += "><v>";
  };
  if (ncols > 0) {
    buf += "<row r=\"1\">";
    for (size_t c = 0; c < ncols; ++c) {
      openCell(c, 1, " s=\"1\" t=\"s\"");
      appendNumber(buf, refs[next++]);
      buf += "</v></c>";
    }
    buf += "</row>";
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    buf += "<row r=\"";
    // Sheet rows count from 1 and the header has the first, so rows[0] is sheet row 2.
    appendNumber(buf, r + 2);
    buf += "\">";
    for (size_t c = 0; c < ncols; ++c) {
      // Classified again rather than remembered from pass 1, which saves storing a type and a text
      // per cell.
      switch (classify(rows[r][c], k[c], text)) {
        // Leaving a cell out doesn't shift its neighbours, because each cell carries its own
        // reference. A row whose values are all empty still gets its row element.
        case CellType::None:
          break;
        case CellType::Number:
          openCell(c, r + 2, "");
          buf += text;
          buf += "</v></c>";
          break;
        case CellType::Bool:
          openCell(c, r + 2, " t=\"b\"");
          buf += text;
          buf += "</v></c>";
          break;
        case CellType::Text:
          openCell(c, r + 2, " t=\"s\"");
          appendNumber(buf, refs[next++]);
          buf += "</v></c>";
          break;
      }
    }
    buf += "</row>";
    flushIfFull();
  }
  endEntry("</sheetData></worksheet>");
  return z.finish();
}

}  // namespace tn
