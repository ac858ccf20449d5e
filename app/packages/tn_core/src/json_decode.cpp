// The one decoder of JSON text from outside: broker and console answers, desk files, pasted requests.
//
// simdjson reads the text (UTF-8 checked, numbers correctly rounded, nesting capped by its own iterative
// parser) and its document is copied into a Json tree (json_copy.h), so no input reaches the depth of the
// C++ stack. A text of a megabyte or more whose bulk is one list of maps is first tried in pieces on
// several threads (json_split.h), which give the same value or none. A text simdjson refuses is read
// again by nlohmann's reader, the grammar the application always had: it reads integers past 64 bits as
// doubles, which simdjson refuses, and it places a syntax error at its byte. Its events feed a builder
// that enforces the same depth and, like the copy, appends a map's entries (json_keys.h) instead of
// inserting them one lookup at a time.
#include <simdjson.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "json_copy.h"
#include "json_keys.h"
#include "tn_core/json.h"
#include "tn_core/json_split.h"
#include "tn_core/thread_budget.h"

namespace tn {

namespace {

// From this length a text's long list is read in pieces on several threads.
constexpr std::size_t kPiecesFrom = 1 << 20;

using Entry = std::pair<std::string, Json>;
using json_keys::KeyIndex;

// Builds a tree from nlohmann's reader, which does not say how many members a list or map has. Each open
// list or map gathers its members on its level (the levels keep their buffers, so siblings reuse them);
// closing moves them into a value of the exact size. (Growing a map's own vector instead would copy every
// earlier member whole: its entries have a const key and so cannot move.)
class TreeBuilder {
 public:
  explicit TreeBuilder(int maxDepth) : maxDepth_(maxDepth) {}

  // False when the new list or map would nest deeper than the bound.
  bool open(bool object) {
    if (depth_ >= maxDepth_) return false;
    if (levels_.size() <= static_cast<std::size_t>(depth_)) levels_.emplace_back();
    Level& l = levels_[static_cast<std::size_t>(depth_++)];
    l.object = object;
    l.entries.clear();
    l.items.clear();
    l.index.clear();
    return true;
  }

  template <class Key>
  void key(Key&& k) {
    Level& l = levels_[static_cast<std::size_t>(depth_ - 1)];
    l.target = json_keys::placeKey(l.entries, l.index, std::forward<Key>(k));
  }

  void value(Json&& v) {
    if (depth_ == 0) {
      root_ = std::move(v);
      return;
    }
    Level& l = levels_[static_cast<std::size_t>(depth_ - 1)];
    if (l.object)
      l.entries[l.target].second = std::move(v);
    else
      l.items.push_back(std::move(v));
  }

  void close() {
    Level& l = levels_[static_cast<std::size_t>(--depth_)];
    Json done(l.object ? Json::value_t::object : Json::value_t::array);
    if (l.object) {
      // The map's own vector, filled in order: no key is looked up again.
      Json::object_t::Container& map = done.get_ref<Json::object_t&>();
      map.reserve(l.entries.size());
      for (Entry& e : l.entries) map.emplace_back(std::move(e.first), std::move(e.second));
    } else {
      Json::array_t& list = done.get_ref<Json::array_t&>();
      list.reserve(l.items.size());
      for (Json& v : l.items) list.push_back(std::move(v));
    }
    value(std::move(done));
  }

  Json take() { return std::move(root_); }

 private:
  struct Level {
    bool object = false;
    std::vector<Entry> entries;  // a map's members in order, each key once
    std::vector<Json> items;     // a list's members
    KeyIndex index;              // entries by key, once there are kScanLimit of them
    std::size_t target = 0;      // the entry the next value fills
  };

  int maxDepth_;
  int depth_ = 0;
  std::vector<Level> levels_;
  Json root_;
};

// nlohmann's reader feeding the builder; a syntax error keeps its byte and explanation.
class ReferenceReader {
 public:
  ReferenceReader(TreeBuilder& out, JsonFailure& why) : out_(out), why_(why) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }  // never met in JSON text
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(std::string& k) {
    out_.key(std::move(k));
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  template <class E>
  bool parse_error(std::size_t position, const std::string&, const E& e) {
    // A syntax error has a place; a number out of range is refused as a whole.
    why_.byte = std::is_same_v<E, nlohmann::detail::parse_error> ? position : 0;
    why_.explanation = e.what();
    return false;
  }

  bool tooDeep = false;

 private:
  bool put(Json&& v) {
    out_.value(std::move(v));
    return true;
  }
  bool open(bool object) {
    tooDeep = !out_.open(object);
    return !tooDeep;
  }
  bool close() {
    out_.close();
    return true;
  }

  TreeBuilder& out_;
  JsonFailure& why_;
};

std::string tooDeepText(int maxDepth) {
  return "nested more than " + std::to_string(maxDepth) + " levels deep";
}

// simdjson's reading of text, or none when it refuses the text or it nests deeper than maxDepth (then
// `tooDeep` is set).
std::optional<Json> fastRead(std::string_view text, int maxDepth, bool& tooDeep) {
  simdjson::dom::parser parser;
  // One level more than the bound, so that the builder, not simdjson, refuses a text one level too deep.
  if (parser.allocate(text.size(), static_cast<std::size_t>(maxDepth) + 1) != simdjson::SUCCESS)
    return std::nullopt;
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
  Json out;
  if (!copyDocument(root, maxDepth, out)) {
    tooDeep = true;
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<Json> parseJsonBounded(std::string_view text, JsonFailure& why, int maxDepth) {
  why = JsonFailure{};
  if (maxDepth < 0) maxDepth = 0;
  // nlohmann's reader skips a byte order mark at the start; simdjson would refuse it.
  std::string_view body = text;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  if (body.size() >= kPiecesFrom && threadBudget() > 1)
    if (std::optional<Json> v = decodeInPieces(body, maxDepth)) return v;
  bool tooDeep = false;
  if (body.size() <= simdjson::SIMDJSON_MAXSIZE_BYTES) {
    if (std::optional<Json> v = fastRead(body, maxDepth, tooDeep)) return v;
    if (tooDeep) {
      why.explanation = tooDeepText(maxDepth);
      return std::nullopt;
    }
  }
  TreeBuilder builder(maxDepth);
  ReferenceReader reader(builder, why);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, true);
  if (ok) return builder.take();
  if (reader.tooDeep) {
    why.byte = 0;
    why.explanation = tooDeepText(maxDepth);
  } else if (why.explanation.empty()) {
    why.explanation = "the text is not JSON";
  }
  return std::nullopt;
}

std::optional<Json> parseJsonBounded(std::string_view text, int maxDepth) {
  JsonFailure why;
  return parseJsonBounded(text, why, maxDepth);
}

}  // namespace tn
