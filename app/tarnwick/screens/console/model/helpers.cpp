/*
 * Gives the console's pages their common tools for reading JSON leniently, laying it out as tables
 * and moving tables to and from CSV text. The readers answer a value of the wrong kind with an
 * empty map, an empty list or no number, so the table builders need few checks of their own. On
 * the way in, parseCsvText splits text into records and csvCell gives each data cell a type; on
 * the way out, toCsvText quotes what the reader would otherwise split.
 */
#include "screens/console/model/helpers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace tn::console {

namespace {

// Static, so that obj can return a reference that outlives the call; emptyList does the same for
// arr.
const Json& emptyMap() {
  static const Json m = Json::object();
  return m;
}
const Json& emptyList() {
  static const Json l = Json::array();
  return l;
}

// A nested map or list as a cell: its compact text; any other value unchanged.
Json cellOf(const Json& v) { return v.is_structured() ? Json(v.dump()) : v; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Accepts a text that is wholly an integer, with an optional sign and 0x prefix: "-0x10" gives
// -16. A bare sign or a bare "0x" leaves no digits and is refused.
std::optional<Json> readInteger(std::string_view s) {
  bool neg = false;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == s.size()) return std::nullopt;
  for (std::size_t j = i; j < s.size(); ++j)
    if (base == 10 ? !isDigit(s[j]) : !isHex(s[j])) return std::nullopt;
  // Read the magnitude unsigned so that the most negative value fits too.
  unsigned long long mag = 0;
  const auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), mag, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr auto maxPos = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
  // Refusing here lets csvCell try readDouble next, so 9223372036854775808, one past the largest
  // signed value, becomes a double.
  if (!neg && mag > maxPos) return std::nullopt;
  if (neg && mag > maxPos + 1) return std::nullopt;
  // The magnitude of the most negative value has no positive signed counterpart, so negating it
  // after the cast would overflow; it is named directly instead.
  const std::int64_t v = neg ? (mag == maxPos + 1 ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(mag))
                             : static_cast<std::int64_t>(mag);
  return Json(v);
}

// Checks the spelling by hand before converting, because from_chars would also take words such as
// "inf" and "nan".
std::optional<Json> readDouble(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t mantissa = i;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  // Digits may stand on either side of the point, so ".5" and "5." pass while "." and "-" do not.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars takes no leading "+"; the sign is applied here.
  const bool neg = s[0] == '-';
  double x = 0;
  const auto [end, ec] = std::from_chars(s.data() + mantissa, s.data() + s.size(), x, std::chars_format::general);
  if (end != s.data() + s.size()) return std::nullopt;
  // A number too large for a double, such as 1e400, is refused, and csvCell then keeps it as text.
  if (ec != std::errc() || !std::isfinite(x)) return std::nullopt;
  return Json(neg ? -x : x);
}

// Quotes a field if it holds a quote, a comma or a line break, and doubles inner quotes so that
// parseCsvText can undo it: a"b is written as "a""b".
void appendEscaped(std::string& out, const std::string& text) {
  if (text.find_first_of("\",\n\r") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendCell(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return;
    case Json::value_t::number_float: {
      const double x = v.get<double>();
      // NaN and the infinities leave the field empty, where dump() would write the word null.
      if (std::isfinite(x)) out += jsonNumberText(x);
      return;
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::boolean:
      out += v.dump();
      return;
    case Json::value_t::string:
      appendEscaped(out, v.get_ref<const std::string&>());
      return;
    default:
      // Lists and maps go out as compact JSON, which is quoted as soon as it holds a comma or a
      // quote.
      appendEscaped(out, v.dump());
  }
}

// Flattens nested maps into dotted names: {"a":{"b":1}} gives the row "a.b", 1. Lists are not
// entered but become one cell of text, and an empty map adds no row.
void walkKv(const Json& m, const std::string& prefix, TableBlock& t, int depth) {
  for (auto it = m.begin(); it != m.end(); ++it) {
    const std::string field = prefix + it.key();
    if (it.value().is_object()) {
      // The bound keeps deeply nested input from exhausting the stack; maps below it are left out.
      if (depth < 1000) walkKv(it.value(), field + ".", t, depth + 1);
    } else {
      t.rows.push_back({Json(field), cellOf(it.value())});
    }
  }
}

}  // namespace

// Returns the argument itself when the kind fits, so the reference lasts no longer than the value
// passed in; arr below works the same way.
const Json& obj(const Json& v) { return v.is_object() ? v : emptyMap(); }
const Json& arr(const Json& v) { return v.is_array() ? v : emptyList(); }

std::optional<double> dbl(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

std::string shortText(const Json& v, std::size_t n) {
  const std::string text = textForm(v);
  std::size_t points = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    // Cuts just before the first byte of a character, so UTF-8 is not split. With n = 2, "añb"
    // becomes "añ…", while a text of exactly n code points comes back whole.
    if (points == n) return text.substr(0, i) + "…";
    ++points;
  }
  return text;
}

// Columns appear in the order their keys are first met. [{"a":1},{"b":2}] gives columns a and b
// with rows [1, null] and [null, 2]; a record that is not a map still takes a row, of nulls.
TableBlock recs(const Json& v, const std::set<std::string>& drop, std::optional<std::string> title) {
  TableBlock t;
  t.title = std::move(title);
  std::unordered_map<std::string, std::size_t> index;
  for (const Json& rec : arr(v)) {
    std::vector<Json> row(t.columns.size());
    for (auto it = obj(rec).begin(); it != obj(rec).end(); ++it) {
      if (drop.count(it.key())) continue;
      // The next free column number is stored if the key is new; otherwise pos points at the
      // number it already has.
      auto [pos, added] = index.try_emplace(it.key(), t.columns.size());
      if (added) t.columns.push_back(it.key());
      if (row.size() < t.columns.size()) row.resize(t.columns.size());
      row[pos->second] = cellOf(it.value());
    }
    t.rows.push_back(std::move(row));
  }
  // Rows built before a later record added columns are still short, so they are widened with nulls
  // here.
  for (auto& row : t.rows) row.resize(t.columns.size());
  return t;
}

// Turns a map of lists into rows, passing over members that are not lists. {"K":[1,2],"iv":[0.2]}
// gives [1, 0.2] and [2, null], the longest list setting the row count.
TableBlock rowsOf(const Json& m, std::optional<std::string> title) {
  TableBlock t;
  t.title = std::move(title);
  std::vector<const Json*> lists;
  std::size_t n = 0;
  for (auto it = obj(m).begin(); it != obj(m).end(); ++it) {
    if (!it.value().is_array()) continue;
    t.columns.push_back(it.key());
    // Points into m rather than copying, so m must stay unchanged until the rows are built.
    lists.push_back(&it.value());
    n = std::max(n, it.value().size());
  }
  t.rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<Json> row;
    row.reserve(lists.size());
    for (const Json* l : lists) row.push_back(i < l->size() ? ((*l)[i].is_array() ? Json((*l)[i].dump()) : (*l)[i]) : Json());
    t.rows.push_back(std::move(row));
  }
  return t;
}

TableBlock kv(const Json& v, std::optional<std::string> title) {
  TableBlock t;
  t.columns = {"field", "value"};
  t.title = std::move(title);
  walkKv(obj(v), "", t, 0);
  return t;
}

// Pairs by position up to the shorter list and drops a pair if either side is not a number, so an
// index in the result may differ from the one in the inputs.
std::vector<XYPoint> pts(const Json& xs, const Json& ys) {
  std::vector<XYPoint> out;
  const Json& a = arr(xs);
  const Json& b = arr(ys);
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = dbl(a[i]);
    const auto y = dbl(b[i]);
    if (x && y) out.push_back({*x, *y});
  }
  return out;
}

Json inputsOf(const Json& request, std::size_t n, std::span<const std::string> names) {
  Json out = Json::object();
  for (const std::string& name : names) {
    const Json* v = jFind(request, name);
    if (!v) continue;
    // A single value is repeated so that it lines up with the per-contract lists: r = 0.01 with n
    // = 3 gives three entries. A list keeps its own length, whatever n is.
    out[name] = v->is_array() ? *v : Json(std::vector<Json>(n, *v));
  }
  return out;
}

Json inputsOf(const Json& request, std::size_t n, std::initializer_list<const char*> names) {
  // The span does not own its strings, so this vector holds them for the length of the call.
  std::vector<std::string> list(names.begin(), names.end());
  return inputsOf(request, n, std::span<const std::string>(list));
}

// Tries integers before doubles, so "100" stays an integer. The first character decides whether a
// number is tried: "5 " reads as 5 but " 5" stays text, with its blank kept.
Json csvCell(std::string_view cell) {
  if (cell.empty()) return Json("");
  if (cell == "nan" || cell == "NaN") return Json(std::numeric_limits<double>::quiet_NaN());
  const char c = cell[0];
  if (isDigit(c) || c == '+' || c == '-' || c == '.') {
    std::string_view s = cell;
    auto blank = [](char b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; };
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    if (auto i = readInteger(s)) return *i;
    if (auto d = readDouble(s)) return *d;
  }
  return Json(std::string(cell));
}

// Walks the text once, collecting fields into records; the first record becomes the header, and
// data rows keep their own lengths, which may differ from it.
CsvText parseCsvText(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  std::string field;
  bool inRecord = false;  // a field of the current record has begun
  auto endField = [&] {
    fields.push_back(std::move(field));
    field.clear();
  };
  auto endRecord = [&] {
    endField();
    // A blank line yields one empty field and is dropped, while a line of a single comma yields
    // two and is kept. endField has just run, so fields[0] exists.
    if (fields.size() >= 2 || !fields[0].empty()) records.push_back(std::move(fields));
    fields.clear();
    inRecord = false;
  };
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    inRecord = true;
    if (text[i] == '"') {
      ++i;
      for (;;) {
        const std::size_t q = text.find('"', i);
        if (q == std::string_view::npos) {  // never closed: runs to the end of the text
          field.append(text.substr(i));
          i = n;
          break;
        }
        field.append(text.substr(i, q - i));
        // Two quotes in a row stand for one: the field "x,""y""" reads as x,"y" and its comma does
        // not split it.
        if (q + 1 < n && text[q + 1] == '"') {
          field += '"';
          i = q + 2;
        } else {
          i = q + 1;
          break;
        }
      }
    } else {
      const std::size_t stop = text.find_first_of(",\r\n", i);
      const std::size_t end = stop == std::string_view::npos ? n : stop;
      field.append(text.substr(i, end - i));
      i = end;
    }
    if (i >= n) break;
    const char sep = text[i++];
    if (sep == ',') {
      endField();  // a comma at the very end leaves an empty last field, ended below
      continue;
    }
    if (sep == '\r' && i < n && text[i] == '\n') ++i;  // CRLF is one break
    endRecord();
  }
  // Ends a last record that has no line break; after a break the flag is clear, so "a,b" and
  // "a,b\n" both give one record.
  if (inRecord) endRecord();
  CsvText out;
  if (records.empty()) return out;
  auto trim = [](const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
  };
  // Header names are trimmed so they can be matched as keys; data cells go to csvCell with their
  // blanks.
  for (const std::string& h : records[0]) out.header.push_back(trim(h));
  out.rows.reserve(records.size() - 1);
  for (std::size_t r = 1; r < records.size(); ++r) {
    std::vector<Json> row;
    row.reserve(records[r].size());
    for (const std::string& cell : records[r]) row.push_back(csvCell(cell));
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::string toCsvText(const std::vector<std::string>& columns, const std::vector<std::vector<Json>>& rows) {
  std::string out;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c) out += ',';
    appendEscaped(out, columns[c]);
  }
  out += '\n';
  static const Json none;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) out += ',';
      // Follows the header's width: cells beyond it are left out, and a short row is filled with
      // empty fields.
      appendCell(out, c < row.size() ? row[c] : none);
    }
    out += '\n';
  }
  return out;
}

// The library writes 5.0 with its decimal point, so a whole double comes back from CSV as a double
// rather than an integer.
std::string jsonNumberText(double x) { return Json(x).dump(); }

// Uses the same character rule as safeDownloadName but does not cut folders, strip dots or supply
// a fallback: "a/b c" gives "a-b-c", ".." stays as it is and empty text stays empty.
std::string exportStem(std::string_view text) {
  std::string out;
  bool inRun = false;
  for (char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '_' || c == '.' ||
                      c == '=' || c == '-';
    if (keep) {
      out += c;
      inRun = false;
    } else if (!inRun) {
      out += '-';
      inRun = true;
    }
  }
  return out;
}

}  // namespace tn::console
