#include "tn_desk_io/src/quote_files.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "tn_core/src/json.h"
#include "tn_data/src/gzip.h"
#include "tn_data/src/parquet/parquet.h"
#include "tn_data/src/parquet/utf8.h"
#include "tn_desk_io/src/json_reason.h"
#include "tn_desk_io/src/table_check.h"
#include "tn_desk_io/src/utf8_check.h"

namespace tn::desk_io {

namespace {

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The JSON quote file read as it parses: every list at the top or directly under a top-level key is
// gathered as a table (a file rarely holds more than one), and the list the file's shape names is chosen at
// the end. What it keeps is what a decoded tree gives: a map keeps the place of a key's first appearance and
// the value of its last; nested values become the compact text of their tree.
class TableSax {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  struct List {
    std::vector<std::string> header;
    std::unordered_map<std::string, std::size_t> column;
    std::vector<std::vector<std::string>> rows;
  };
  enum class Kind : std::uint8_t { null, list, other };
  struct TopValue {
    Kind kind = Kind::null;
    std::size_t list = 0;
  };

  bool failed = false;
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
      case Frame::row: {
        List& l = lists[current_];
        auto [it, fresh] = l.column.try_emplace(k, l.header.size());
        if (fresh) l.header.push_back(k);
        cell_ = it->second;
        break;
      }
      default:
        break;
    }
    return true;
  }

  template <class E>
  bool parse_error(std::size_t, const std::string&, const E&) {
    failed = true;
    return false;
  }

 private:
  enum class Frame : std::uint8_t { topMap, list, row, skip };
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

  std::vector<std::string>& rowCells() {
    auto& cells = lists[current_].rows.back();
    if (cells.size() <= cell_) cells.resize(cell_ + 1);
    return cells;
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
        rowCells()[cell_] = kind == Kind::null ? std::string() : (text ? *text : std::string());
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
            lists[current_].rows.emplace_back();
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
        rowCells()[cell_] = textForm(nestedValue_);
      }
      return ok;
    }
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
  for (auto& row : list->rows) row.resize(list->header.size());
  return TextTable::fromRows(std::move(list->header), std::move(list->rows));
}

std::vector<Quote> readQuotes(std::string_view name, std::string bytes, const LoadOptions& options,
                              LoadReport* report) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (endsWith(lower, ".parquet") || endsWith(lower, ".pq")) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const TextTable table = toTextTable(readParquet(std::span<const std::uint8_t>(p, bytes.size())));
    if (auto why = noRowsIn(table)) throw NoTableError(*why);
    return quotesFromTable(table, options, report);
  }
  if (endsWith(lower, ".gz")) bytes = gunzipText(bytes);
  if (!endsWith(lower, ".json"))
    if (auto why = notADelimitedTable(bytes)) throw NoTableError(*why);
  // Valid text, nearly every file, is taken as it is rather than copied.
  std::string text = wellFormedUtf8(bytes) ? std::move(bytes) : sanitizeUtf8(bytes);
  bytes.clear();
  bytes.shrink_to_fit();
  if (endsWith(lower, ".json")) {
    const TextTable table = jsonTable(text);
    if (auto why = noRowsIn(table)) throw NoTableError(*why);
    return quotesFromTable(table, options, report);
  }
  return quotesFromCsv(std::move(text), options, report);
}

}  // namespace tn::desk_io
