#include "tn_desk_io/quote_files.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "json_reason.h"
#include "repeated_name.h"
#include "sax_reader.h"
#include "table_check.h"
#include "text_cut.h"
#include "tn_core/format.h"
#include "tn_core/json.h"
#include "tn_data/gzip.h"
#include "tn_data/parquet/parquet.h"
#include "tn_data/parquet/utf8.h"
#include "utf8_check.h"

namespace tn::desk_io {

namespace {

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The JSON quote file read as it parses: every list at the top or directly under a top-level key is
// gathered as a table (a file rarely holds more than one), and the list the file's shape names is chosen at
// the end. A top-level map keeps the place of a key's first appearance and the value of its last; nested
// values become the compact text of their tree. A row's cells are kept as (column, text) pairs, never widened
// to the row's last column while the file is read, and a list stops keeping cells once it has more keys than
// a quote file may have: what it holds stays a small multiple of the file's size.
class TableSax : public SaxReader {
 public:
  struct List {
    std::vector<std::string> header;
    std::unordered_map<std::string, std::size_t> column;
    std::string text;  // the cells' texts, one after another
    std::vector<TextTable::PlacedCell> cells;
    std::vector<std::uint64_t> rowStart;  // each row's first cell
    std::vector<std::size_t> setIn;       // per column: the row that last gave it, for keys given twice
    std::uint64_t tableCells = 0;         // the table's cells: each row's up to its last column
    std::uint32_t rowWidth = 0;           // of the row being read
    std::size_t repeatRow = 0;            // the first row that gives a key twice (from 1), and that key
    std::string repeatKey;
    bool tooWide = false;   // more keys than kMaxJsonColumns: no cells kept from then on
    bool tooLarge = false;  // cell texts past what a table can hold
  };
  enum class Kind : std::uint8_t { null, list, other };
  struct TopValue {
    Kind kind = Kind::null;
    std::size_t list = 0;
  };

  enum class Top : std::uint8_t { none, list, map, scalar } top = Top::none;
  std::vector<List> lists;
  std::vector<std::pair<std::string, TopValue>> keys;  // the top map's keys in first-met order
  std::unordered_map<std::string, std::size_t> keyIndex;

  bool null() {
    if (nested_) return nested_->null();
    return scalar(Kind::null, nullptr);
  }
  bool boolean(bool v) {
    if (nested_) return nested_->boolean(v);
    std::string t = v ? "true" : "false";
    return scalar(Kind::other, &t);
  }
  bool number_integer(number_integer_t v) {
    if (nested_) return nested_->number_integer(v);
    std::string t = std::to_string(v);
    return scalar(Kind::other, &t);
  }
  bool number_unsigned(number_unsigned_t v) {
    if (nested_) return nested_->number_unsigned(v);
    std::string t = std::to_string(v);
    return scalar(Kind::other, &t);
  }
  bool number_float(number_float_t v, const string_t& s) {
    if (nested_) return nested_->number_float(v, s);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string t(buf, r.ptr);
    return scalar(Kind::other, &t);
  }
  bool string(string_t& v) {
    if (nested_) return nested_->string(v);
    return scalar(Kind::other, &v);
  }
  bool binary(binary_t& v) {
    if (nested_) return nested_->binary(v);
    return scalar(Kind::other, nullptr);
  }

  bool start_object(std::size_t n) { return open(true, n); }
  bool start_array(std::size_t n) { return open(false, n); }
  bool end_object() { return close(true); }
  bool end_array() { return close(false); }

  bool key(string_t& k) {
    if (nested_) return nested_->key(k);
    switch (frames_.back()) {
      case Frame::topMap: {
        auto [it, fresh] = keyIndex.try_emplace(k, keys.size());
        if (fresh) keys.emplace_back(k, TopValue{});
        topKey_ = it->second;
        break;
      }
      case Frame::row:
        rowKey(lists[current_], k);
        break;
      default:
        break;
    }
    return true;
  }

 private:
  enum class Frame : std::uint8_t { topMap, list, row, skip };
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;
  static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

  void rowKey(List& l, const std::string& k) {
    auto [it, fresh] = l.column.try_emplace(k, l.header.size());
    if (fresh) {
      l.header.push_back(k);
      if (!l.tooWide && l.header.size() > kMaxJsonColumns) {
        // The file is refused if this is its list of rows; only its keys are counted from here on.
        l.tooWide = true;
        l.text = std::string();
        l.cells = {};
        l.rowStart = {};
        l.setIn = {};
      } else if (!l.tooWide) {
        l.setIn.push_back(kNoRow);
      }
    }
    cell_ = it->second;
    if (l.tooWide) return;
    const std::size_t row = l.rowStart.size();
    if (l.setIn[cell_] == row && l.repeatRow == 0) {
      l.repeatRow = row;
      l.repeatKey = k;
    }
    l.setIn[cell_] = row;
  }
  void addCell(std::string_view text) {
    List& l = lists[current_];
    if (l.tooWide || l.tooLarge) return;
    if (l.text.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
      l.tooLarge = true;
      return;
    }
    const auto column = static_cast<std::uint32_t>(cell_);
    l.cells.push_back(
        {column, static_cast<std::uint32_t>(l.text.size()), static_cast<std::uint32_t>(text.size())});
    l.text += text;
    l.rowWidth = std::max(l.rowWidth, column + 1);
  }
  // A value that is no list or map, at whatever place it stands.
  bool scalar(Kind kind, std::string* text) {
    if (frames_.empty()) {
      top = Top::scalar;
      return true;
    }
    switch (frames_.back()) {
      case Frame::topMap:
        keys[topKey_].second = TopValue{kind, 0};
        break;
      case Frame::row:
        if (kind != Kind::null && text) addCell(*text);
        break;
      default:
        break;
    }
    return true;
  }
  bool open(bool map, std::size_t n) {
    // The same bound as parseJsonBounded: a list or map opened beyond it ends the parse.
    if (++depth_ > kMaxDepth) {
      failed = true;
      return false;
    }
    if (nested_) {
      ++nestedDepth_;
      return map ? nested_->start_object(n) : nested_->start_array(n);
    }
    Frame f = Frame::skip;
    if (frames_.empty()) {
      top = map ? Top::map : Top::list;
      if (map) {
        f = Frame::topMap;
      } else {
        lists.emplace_back();
        current_ = 0;
        f = Frame::list;
      }
    } else {
      switch (frames_.back()) {
        case Frame::topMap:
          if (map) {
            keys[topKey_].second = TopValue{Kind::other, 0};
          } else {
            keys[topKey_].second = TopValue{Kind::list, lists.size()};
            current_ = lists.size();
            lists.emplace_back();
            f = Frame::list;
          }
          break;
        case Frame::list:
          if (map) {
            List& l = lists[current_];
            if (!l.tooWide) l.rowStart.push_back(l.cells.size());
            l.rowWidth = 0;
            f = Frame::row;
          }
          break;
        case Frame::row:
          // A nested value: built as a tree, kept as its compact text.
          nestedValue_ = Json();
          nested_ = std::make_unique<Dom>(nestedValue_, false);
          nestedDepth_ = 1;
          return map ? nested_->start_object(n) : nested_->start_array(n);
        case Frame::skip:
          break;
      }
    }
    frames_.push_back(f);
    return true;
  }
  bool close(bool map) {
    --depth_;
    if (nested_) {
      const bool ok = map ? nested_->end_object() : nested_->end_array();
      if (--nestedDepth_ == 0) {
        nested_.reset();
        addCell(textForm(nestedValue_));
        nestedValue_ = Json();
      }
      return ok;
    }
    if (frames_.back() == Frame::row) lists[current_].tableCells += lists[current_].rowWidth;
    frames_.pop_back();
    return true;
  }
  static constexpr int kMaxDepth = 512;
  std::vector<Frame> frames_;
  int depth_ = 0;
  std::size_t current_ = 0, topKey_ = 0, cell_ = 0;
  std::unique_ptr<Dom> nested_;
  Json nestedValue_;
  int nestedDepth_ = 0;
};

std::string inQuotes(std::string_view text) {
  return "\"" + cutCharacters(text, 40) + "\"";
}

}  // namespace

TextTable jsonTable(std::string_view text) {
  TableSax sax;
  const bool ok = Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, true);
  if (!ok || sax.failed) throw std::runtime_error("The file is not valid JSON (" + jsonFailureReason(text) + ").");
  // The rows: the top list; else the first of "response", "data", "results" and "options" that is not
  // null; else the top map's first list; else none.
  TableSax::List none;
  TableSax::List* list = nullptr;
  if (sax.top == TableSax::Top::list) {
    list = &sax.lists[0];
  } else if (sax.top == TableSax::Top::map) {
    for (const char* key : {"response", "data", "results", "options"}) {
      auto it = sax.keyIndex.find(key);
      if (it == sax.keyIndex.end()) continue;
      const TableSax::TopValue& v = sax.keys[it->second].second;
      if (v.kind == TableSax::Kind::null) continue;
      if (v.kind != TableSax::Kind::list) throw std::runtime_error("This JSON file holds no list of rows.");
      list = &sax.lists[v.list];
      break;
    }
    if (!list) {
      list = &none;
      for (const auto& [key, v] : sax.keys)
        if (v.kind == TableSax::Kind::list) {
          list = &sax.lists[v.list];
          break;
        }
    }
  } else {
    throw std::runtime_error("This JSON file holds no list of rows.");
  }
  if (list->tooWide) throw std::runtime_error(tooManyKeysText(list->header.size()));
  if (list->repeatRow != 0) throw std::runtime_error(repeatedKeyText(list->repeatRow, list->repeatKey));
  if (list->tableCells > text.size()) throw std::runtime_error(tooSparseText(list->header.size()));
  if (list->tooLarge) throw CsvError(kCsvTooLarge);
  return TextTable::fromPlacedCells(std::move(list->header), std::move(list->text), list->cells,
                                    list->rowStart);
}

std::string tooManyKeysText(std::size_t keys) {
  return "The rows of this JSON file hold " + fmtInt(static_cast<std::int64_t>(keys)) +
         " different keys; a quote file may have at most " + std::to_string(kMaxJsonColumns) +
         " columns. Give every row the same keys, or split the file.";
}

std::string repeatedKeyText(std::size_t row, std::string_view key) {
  return "Row " + std::to_string(row) + ": the key " + inQuotes(key) +
         " is given twice. Keep one of the two values.";
}

std::string tooSparseText(std::size_t keys) {
  return "The " + fmtInt(static_cast<std::int64_t>(keys)) +
         " keys of this JSON file are spread so thinly over its rows that its table would hold more cells "
         "than "
         "the file has bytes. Give every row the same keys, or split the file.";
}

std::string repeatedColumnText(const std::vector<std::string>& header, std::size_t first, std::size_t second,
                               bool json) {
  const std::string a = inQuotes(header[first]), b = inQuotes(header[second]);
  if (json)
    return a == b ? "The key " + a + " names two columns. Rename or remove one of them."
                  : "The keys " + a + " and " + b +
                        " differ only in case or spacing, so either could be read. Rename or remove one of "
                        "them.";
  const std::string i = std::to_string(first + 1), j = std::to_string(second + 1);
  return a == b
             ? "Columns " + i + " and " + j + " are both named " + a + ". Rename or remove one of them."
             : "Columns " + i + " (" + a + ") and " + j + " (" + b +
                   ") differ only in case or spacing, so either could be read. Rename or remove one of them.";
}

namespace {

// Two columns the loader would take for one: refused, since either could be the one it reads.
void refuseRepeatedColumns(const std::vector<std::string>& header, bool json) {
  std::vector<std::string> keys;
  keys.reserve(header.size());
  for (const std::string& h : header) keys.push_back(headerKey(h));
  if (auto pair = firstRepeat(keys))
    throw std::runtime_error(repeatedColumnText(header, pair->first, pair->second, json));
}

// The header of CSV text as parseCsv reads it, from the text up to the end of its first row that holds
// anything (a line end inside quotes does not end it), so the whole text is not parsed twice.
std::vector<std::string> csvHeader(const std::string& text) {
  bool quotedCell = false, content = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quotedCell = !quotedCell;
      content = true;
    } else if (!quotedCell && (c == '\n' || c == '\r')) {
      if (!content) continue;
      std::vector<std::string> header = parseCsv(text.substr(0, i)).header();
      if (!header.empty()) return header;
      content = false;
    } else {
      content = true;
    }
  }
  return parseCsv(text).header();
}

}  // namespace

std::vector<Quote> readQuotes(std::string_view name, std::string bytes, const LoadOptions& options,
                              LoadReport* report) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (endsWith(lower, ".parquet") || endsWith(lower, ".pq")) {
    TextTable table;
    {
      const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
      const PqTable pq = readParquet(std::span<const std::uint8_t>(p, bytes.size()));
      refuseRepeatedColumns(pq.columns(), false);
      table = toTextTable(pq);
    }
    bytes = std::string();
    if (auto why = noRowsIn(table)) throw NoTableError(*why);
    return quotesFromTable(table, options, report);
  }
  if (endsWith(lower, ".gz")) bytes = gunzipText(bytes);
  if (!endsWith(lower, ".json"))
    if (auto why = notADelimitedTable(bytes)) throw NoTableError(*why);
  // Valid text, nearly every file, is taken as it is rather than copied.
  std::string text = wellFormedUtf8(bytes) ? std::move(bytes) : sanitizeUtf8(bytes);
  bytes = std::string();
  if (endsWith(lower, ".json")) {
    const TextTable table = jsonTable(text);
    text = std::string();
    if (auto why = noRowsIn(table)) throw NoTableError(*why);
    refuseRepeatedColumns(table.header(), true);
    return quotesFromTable(table, options, report);
  }
  refuseRepeatedColumns(csvHeader(text), false);
  return quotesFromCsv(std::move(text), options, report);
}

}  // namespace tn::desk_io
