// The one decoder of JSON text from outside: broker and console answers, desk files, pasted requests.
//
// simdjson reads the text (UTF-8 checked, numbers correctly rounded, nesting capped by its own iterative
// parser) and its document is copied into a Json tree by a loop with a stack of its own, so no input
// reaches the depth of the C++ stack. A text simdjson refuses is read again by nlohmann's reader, the
// grammar the application always had: it reads integers past 64 bits as doubles, which simdjson refuses,
// and it places a syntax error at its byte. Both feed the same builder, which also enforces the depth.
//
// The builder appends a map's entries instead of inserting them: ordered_json's own insertion looks for
// the key among all earlier ones, so a map of n keys cost n^2 steps. A repeated key is found by a scan
// while a map is small and by a hash index once it grows; as before it keeps the place of its first
// appearance and the value of its last.
#include <simdjson.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tn_core/src/json.h"

namespace tn {

namespace {

using Entry = std::pair<std::string, Json>;
using MapEntries = Json::object_t::Container;

// Below this many keys a scan of the map finds a repeated key sooner than hashing would.
constexpr std::size_t kScanLimit = 16;

std::size_t hashOf(std::string_view s) {
  return std::hash<std::string_view>{}(s);
}

// Positions of a map's keys by hash, open addressing at most half full. A slot is 8 bytes (32 bits of the
// hash, which also place it, and the position), so that the table of a large map stays small.
class KeyIndex {
 public:
  void clear() {
    slots_.clear();
    used_ = 0;
  }
  // Room for n keys without growing.
  void reserve(std::size_t n) {
    if (2 * n > slots_.size()) resize(std::bit_ceil(2 * n));
  }

  // The position of key among entries, or none.
  template <class Entries>
  std::optional<std::size_t> find(std::string_view key, std::size_t hash, const Entries& entries) const {
    if (slots_.empty()) return std::nullopt;
    const uint32_t tag = tagOf(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.at == 0) return std::nullopt;
      if (s.tag == tag && entries[s.at - 1].first == key) return s.at - 1;
    }
  }

  void add(std::size_t hash, std::size_t position) {
    if (2 * (used_ + 1) > slots_.size()) resize(slots_.empty() ? 64 : 2 * slots_.size());
    place({tagOf(hash), static_cast<uint32_t>(position + 1)});
    ++used_;
  }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t at = 0;  // position + 1; 0 for an empty slot
  };

  static uint32_t tagOf(std::size_t hash) { return static_cast<uint32_t>(hash ^ (hash >> 32)); }
  void place(Slot slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slot.tag & mask;
    while (slots_[i].at != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  void resize(std::size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    for (const Slot& s : old)
      if (s.at != 0) place(s);
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// Where the value of `key` goes among a map's entries: a repeated key's first entry, else a new entry at
// the end. The index is made when the map reaches kScanLimit keys and kept from then on.
template <class Entries, class Key>
std::pair<std::size_t, bool> placeKey(Entries& entries, KeyIndex& index, Key&& key) {
  const std::string_view name(key);
  if (entries.size() < kScanLimit) {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].first == name) return {i, false};
    entries.emplace_back(std::string(std::forward<Key>(key)), Json());
    if (entries.size() == kScanLimit)
      for (std::size_t i = 0; i < entries.size(); ++i) index.add(hashOf(entries[i].first), i);
    return {entries.size() - 1, true};
  }
  const std::size_t hash = hashOf(name);
  if (std::optional<std::size_t> at = index.find(name, hash, entries)) return {*at, false};
  entries.emplace_back(std::string(std::forward<Key>(key)), Json());
  index.add(hash, entries.size() - 1);
  return {entries.size() - 1, true};
}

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
    l.target = placeKey(l.entries, l.index, std::forward<Key>(k)).first;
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

// The members of a simdjson list or map, counted when its saturated count says "at least".
template <class Container>
std::size_t memberCount(const Container& c) {
  std::size_t n = c.size();
  if (n < 0xFFFFFF) return n;
  n = 0;
  for (auto it = c.begin(); it != c.end(); ++it) ++n;
  return n;
}

// Copies simdjson's document into a tree, depth first with an explicit stack of open containers. Each list
// or map is reserved at its size, so it is filled in place and its members never move.
bool copyDocument(simdjson::dom::element root, int maxDepth, Json& out) {
  using simdjson::dom::element_type;
  struct Open {
    Json* node;
    bool object;
    simdjson::dom::object::iterator field, fieldsEnd;
    simdjson::dom::array::iterator item, itemsEnd;
    KeyIndex index;
  };
  std::vector<Open> stack;
  // Sets `into` to the element; a list or map is opened, its members follow.
  auto visit = [&](simdjson::dom::element e, Json& into) {
    switch (e.type()) {
      case element_type::OBJECT: {
        if (stack.size() >= static_cast<std::size_t>(maxDepth)) return false;
        const simdjson::dom::object o = e.get_object().value_unsafe();
        into = Json(Json::value_t::object);
        const std::size_t n = memberCount(o);
        into.get_ref<Json::object_t&>().reserve(n);
        stack.push_back({&into, true, o.begin(), o.end(), {}, {}, {}});
        if (n >= kScanLimit) stack.back().index.reserve(n);
        return true;
      }
      case element_type::ARRAY: {
        if (stack.size() >= static_cast<std::size_t>(maxDepth)) return false;
        const simdjson::dom::array a = e.get_array().value_unsafe();
        into = Json(Json::value_t::array);
        into.get_ref<Json::array_t&>().reserve(memberCount(a));
        stack.push_back({&into, false, {}, {}, a.begin(), a.end(), {}});
        return true;
      }
      case element_type::INT64: {
        // nlohmann's reader keeps a number without a sign as unsigned; so does this one.
        const int64_t v = e.get_int64().value_unsafe();
        into = v >= 0 ? Json(static_cast<uint64_t>(v)) : Json(v);
        return true;
      }
      case element_type::UINT64:
        into = e.get_uint64().value_unsafe();
        return true;
      case element_type::DOUBLE:
        into = e.get_double().value_unsafe();
        return true;
      case element_type::STRING:
        into = e.get_string().value_unsafe();
        return true;
      case element_type::BOOL:
        into = e.get_bool().value_unsafe();
        return true;
      case element_type::NULL_VALUE:
        into = nullptr;
        return true;
    }
    return false;
  };
  if (!visit(root, out)) return false;
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.object ? top.field == top.fieldsEnd : top.item == top.itemsEnd) {
      stack.pop_back();
      continue;
    }
    // Step past the member first: visiting it may push onto the stack and move `top`.
    if (top.object) {
      const simdjson::dom::key_value_pair member = *top.field;
      ++top.field;
      MapEntries& entries = top.node->get_ref<Json::object_t&>();
      Json& slot = entries[placeKey(entries, top.index, member.key).first].second;
      if (!visit(member.value, slot)) return false;
    } else {
      const simdjson::dom::element member = *top.item;
      ++top.item;
      Json::array_t& items = top.node->get_ref<Json::array_t&>();
      items.emplace_back();
      if (!visit(member, items.back())) return false;
    }
  }
  return true;
}

// nlohmann's reader feeding the builder; a syntax error keeps its byte and explanation.
class ReferenceReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  ReferenceReader(TreeBuilder& out, JsonFailure& why) : out_(out), why_(why) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(binary_t&) { return false; }  // never met in JSON text
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(string_t& k) {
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
