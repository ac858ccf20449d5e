// Where the list is comes from a scan of the text up to the first list whose first member is a map (exact
// for any text that reads, and short: it stops after the first map of the list). The list is taken to end
// at the last ']' before the closing brackets of the lists and maps around it. The cuts are found by
// searching, from every pieceBytes, for the text between the list's first two maps followed by the start of
// the first (,{"job_id": in a console reply).
//
// Why a value given is the whole reading's: the first piece starts where the list's first member does. If
// "[" + piece + "]" reads as a list, the piece ended after a complete member of the list and outside any
// string, so the cut after it is a true separator and the next piece starts at a true member; and so on to
// the last. The text with the list emptied (everything before its '[', then "[]", then everything after
// its ']') reading as JSON makes the whole text read, with the pieces' members in that list. A repeated key
// on the way to the list could drop or replace the list: then the text is left to the whole reading.
#include "tn_core/json_split.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "json_copy.h"
#include "tn_core/thread_budget.h"

namespace tn {

namespace {

// The scan gives up after this many bytes: a list found later is read whole.
constexpr std::size_t kScanLimit = 64 << 10;
// Past this many threads the kernel's page faults and the allocator's locks for the new tree, not the
// reading, set the pace: on a loaded machine more threads made a decode slower.
constexpr int kMostThreads = 8;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A step from a list or map to the member the long list is in (or is), by its position.
struct Step {
  bool object;
  std::size_t position;
};

struct ListPlace {
  std::size_t open = 0;    // the list's '['
  std::size_t end = 0;     // its ']'
  std::vector<Step> path;  // from the root
  std::string separator;   // the text between two maps and the start of the second
  std::size_t comma = 0;   // the separating comma's place in it
};

// Reads forward over a text that may be cut short anywhere: every step is false at the end.
class Scan {
 public:
  explicit Scan(std::string_view text) : text_(text.substr(0, std::min(text.size(), kScanLimit))) {}

  std::size_t at = 0;

  // The next byte that is not a blank, or false at the end.
  bool next(char& c) {
    while (at < text_.size() && isBlank(text_[at])) ++at;
    if (at == text_.size()) return false;
    c = text_[at];
    return true;
  }
  // Past the string whose quote is at `at`.
  bool string() {
    for (++at; at < text_.size(); ++at) {
      if (text_[at] == '\\')
        ++at;
      else if (text_[at] == '"')
        return ++at, true;
    }
    return false;
  }
  // Past a number or a literal.
  bool word() {
    const std::size_t from = at;
    while (at < text_.size() && !isBlank(text_[at]) && text_[at] != ',' && text_[at] != ']' &&
           text_[at] != '}')
      ++at;
    return at > from && at < text_.size();
  }
  // Past the map or list that opens at `at`.
  bool container() {
    std::size_t depth = 0;
    while (at < text_.size()) {
      const char c = text_[at];
      if (c == '"') {
        if (!string()) return false;
        continue;
      }
      ++at;
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }

 private:
  std::string_view text_;
};

// The separator of a list of maps whose first map starts at `first`: from the end of that map to the end
// of the second map's first key and colon (or its closing brace).
bool readSeparator(Scan& s, std::string_view text, std::size_t first, ListPlace& place) {
  char c;
  s.at = first + 1;
  if (!s.next(c)) return false;
  if (c == '"') {
    if (!s.string() || !s.next(c) || c != ':') return false;
  } else if (c != '}') {
    return false;
  }
  const std::string_view head = text.substr(first, s.at + 1 - first);
  s.at = first;
  if (!s.container()) return false;
  const std::size_t after = s.at;
  if (!s.next(c) || c != ',') return false;
  place.comma = s.at - after;
  ++s.at;
  if (!s.next(c) || c != '{') return false;
  place.separator = std::string(text.substr(after, s.at - after)) + std::string(head);
  return true;
}

// The first list whose first member is a map, with the steps to it.
std::optional<ListPlace> findList(std::string_view text) {
  Scan s(text);
  ListPlace place;
  enum class Expect { value, valueOrEnd, key, keyOrEnd, after } expect = Expect::value;
  // Past the bracket or brace that closes the innermost open list or map.
  auto close = [&] {
    ++s.at;
    place.path.pop_back();
    expect = Expect::after;
  };
  char c;
  while (s.next(c)) {
    if (expect == Expect::after) {
      if (place.path.empty()) return std::nullopt;
      const bool object = place.path.back().object;
      if (c == (object ? '}' : ']')) {
        close();
        continue;
      }
      if (c != ',') return std::nullopt;
      ++s.at;
      ++place.path.back().position;
      expect = object ? Expect::key : Expect::value;
    } else if (expect == Expect::key || expect == Expect::keyOrEnd) {
      if (c == '}' && expect == Expect::keyOrEnd) {
        close();
        continue;
      }
      if (c != '"' || !s.string() || !s.next(c) || c != ':') return std::nullopt;
      ++s.at;
      expect = Expect::value;
    } else if (c == ']' && expect == Expect::valueOrEnd) {
      close();
    } else if (c == '{') {
      ++s.at;
      place.path.push_back({true, 0});
      expect = Expect::keyOrEnd;
    } else if (c == '[') {
      const std::size_t open = s.at++;
      if (!s.next(c)) return std::nullopt;
      if (c == '{') {
        place.open = open;
        if (!readSeparator(s, text, s.at, place)) return std::nullopt;
        return place;
      }
      place.path.push_back({false, 0});
      expect = Expect::valueOrEnd;
    } else {
      if (!(c == '"' ? s.string() : s.word())) return std::nullopt;
      expect = Expect::after;
    }
  }
  return std::nullopt;
}

// A run of the list's members: [begin, end) of the text, and its members once read.
struct Piece {
  std::size_t begin, end;
  Json members;
};

// The pieces, each ending at the first separator after pieceBytes; none when there is only one.
std::vector<Piece> cut(std::string_view text, const ListPlace& place, std::size_t pieceBytes) {
  std::vector<Piece> pieces;
  std::size_t begin = place.open + 1;
  for (;;) {
    const std::size_t at = text.find(place.separator, begin + std::max<std::size_t>(pieceBytes, 1));
    if (at == std::string_view::npos || at + place.separator.size() >= place.end) break;
    pieces.push_back({begin, at + place.comma, Json()});
    begin = at + place.comma + 1;
  }
  if (pieces.empty()) return pieces;
  pieces.push_back({begin, place.end, Json()});
  return pieces;
}

// Reads pieces until none is left or one fails, with one parser and one buffer for all of them.
class PieceReader {
 public:
  PieceReader(std::string_view text, std::vector<Piece>& pieces, int maxDepth)
      : text_(text), pieces_(pieces), maxDepth_(maxDepth) {
    for (const Piece& p : pieces) longest_ = std::max(longest_, p.end - p.begin + 2);
  }

  void run() {
    try {
      simdjson::dom::parser parser;
      if (parser.allocate(longest_, static_cast<std::size_t>(maxDepth_) + 1) != simdjson::SUCCESS)
        return fail();
      const std::unique_ptr<char[]> buffer(new char[longest_ + simdjson::SIMDJSON_PADDING]);
      for (std::size_t i;
           !failed_.load(std::memory_order_relaxed) && (i = next_.fetch_add(1)) < pieces_.size();) {
        Piece& p = pieces_[order(i)];
        const std::size_t n = p.end - p.begin;
        // The piece as a list of its own: the brackets make the reading start and end where the list's does.
        buffer[0] = '[';
        std::memcpy(buffer.get() + 1, text_.data() + p.begin, n);
        buffer[n + 1] = ']';
        std::memset(buffer.get() + n + 2, 0, simdjson::SIMDJSON_PADDING);
        simdjson::dom::element root;
        if (parser.parse(buffer.get(), n + 2, false).get(root) != simdjson::SUCCESS ||
            !copyDocument(root, maxDepth_, p.members) || p.members.empty())
          return fail();
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(errorLock_);
      if (!error_) error_ = std::current_exception();
      fail();
    }
  }

  bool failed() const { return failed_.load(); }
  // The first and the last piece first: a wrong guess of where the list starts or ends shows there, and
  // then the other pieces are not read.
  std::size_t order(std::size_t i) const {
    if (i == 0) return 0;
    return i == 1 ? pieces_.size() - 1 : i - 1;
  }
  // Out of memory in a piece is out of memory for the text.
  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void fail() { failed_.store(true); }

  std::string_view text_;
  std::vector<Piece>& pieces_;
  int maxDepth_;
  std::size_t longest_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::mutex errorLock_;
  std::exception_ptr error_;
};

// The value of the text with the list emptied, and where in it the list is; none when it does not read or
// a repeated key on the path makes the place ambiguous.
Json* placeOfList(simdjson::dom::element root, const std::vector<Step>& path, Json& value) {
  simdjson::dom::element at = root;
  Json* node = &value;
  for (const Step& step : path) {
    if (step.object) {
      simdjson::dom::object map;
      if (at.get_object().get(map) != simdjson::SUCCESS) return nullptr;
      std::string_view key;
      std::size_t i = 0, named = 0;
      for (const simdjson::dom::key_value_pair member : map)
        if (i++ == step.position) {
          key = member.key;
          at = member.value;
        }
      if (i <= step.position) return nullptr;
      for (const simdjson::dom::key_value_pair member : map) named += member.key == key;
      const auto it = node->find(key);
      if (named != 1 || it == node->end()) return nullptr;
      node = &*it;
    } else {
      simdjson::dom::array list;
      if (at.get_array().get(list) != simdjson::SUCCESS ||
          list.at(step.position).get(at) != simdjson::SUCCESS || !node->is_array() ||
          node->size() <= step.position)
        return nullptr;
      node = &(*node)[step.position];
    }
  }
  return node->is_array() && node->empty() ? node : nullptr;
}

// The list's ']', taken to be the last one before the closing brackets of the lists and maps it is in.
std::size_t endOfList(std::string_view text, const std::vector<Step>& path) {
  std::size_t at = text.size();
  for (const Step& step : path) {
    while (at > 0 && isBlank(text[at - 1])) --at;
    if (at == 0 || text[at - 1] != (step.object ? '}' : ']')) break;
    --at;
  }
  return at == 0 ? std::string_view::npos : text.rfind(']', at - 1);
}

}  // namespace

std::optional<Json> decodeInPieces(std::string_view text, int maxDepth, const PieceSplit& split) {
  std::optional<ListPlace> place = findList(text);
  if (!place) return std::nullopt;
  place->end = endOfList(text, place->path);
  const auto levelsAbove = static_cast<int>(place->path.size());
  if (place->end == std::string_view::npos || place->end <= place->open || levelsAbove >= maxDepth)
    return std::nullopt;
  std::vector<Piece> pieces = cut(text, *place, split.pieceBytes);
  if (pieces.empty()) return std::nullopt;

  // A piece is a list of its own, so its members sit levelsAbove levels higher than in the text.
  PieceReader reader(text, pieces, maxDepth - levelsAbove);
  const int threads = std::min(split.threads > 0 ? split.threads : std::min(threadBudget(), kMostThreads),
                               static_cast<int>(pieces.size()));
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(std::max(threads, 1)));
  try {
    for (int t = 1; t < threads; ++t) helpers.emplace_back([&reader] { reader.run(); });
  } catch (const std::system_error&) {
    // No more threads: those started and this one read the rest.
  }
  reader.run();
  for (std::thread& t : helpers) t.join();
  reader.rethrow();
  if (reader.failed()) return std::nullopt;

  std::string around(text.substr(0, place->open + 1));
  around.append(text.substr(place->end));
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  Json value;
  if (parser.allocate(around.size(), static_cast<std::size_t>(maxDepth) + 1) != simdjson::SUCCESS ||
      parser.parse(around).get(root) != simdjson::SUCCESS || !copyDocument(root, maxDepth, value))
    return std::nullopt;
  Json* list = placeOfList(root, place->path, value);
  if (list == nullptr) return std::nullopt;

  std::size_t total = 0;
  for (const Piece& p : pieces) total += p.members.size();
  Json::array_t& members = list->get_ref<Json::array_t&>();
  members.reserve(total);
  for (Piece& p : pieces) {
    Json::array_t& read = p.members.get_ref<Json::array_t&>();
    for (Json& v : read) members.push_back(std::move(v));
    read.clear();  // moved from: clearing here spares the tree's own destructor a pass over them
  }
  return value;
}

}  // namespace tn
