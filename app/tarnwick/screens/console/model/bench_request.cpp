/*
 * Reads the bench's edited text as JSON and derives from it the request id, the JSON and cURL
 * texts and a request filled from CSV, and picks the facts to show out of an answer.
 * parseRequestText is the strict reader and throws with the place of the error. The view functions
 * go through decode instead and fall back to the raw text, so half-typed JSON can still be shown.
 * Nothing is kept between calls.
 */
#include "screens/console/model/bench_request.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "screens/console/model/compact_digest.h"
#include "screens/console/model/quick_start.h"
#include "tn_core/format.h"

namespace tn::console {

namespace {

std::optional<Json> decode(std::string_view text) {
  return parseJsonBounded(text);
}

// For values already known not to be objects: an object would also come out as "null", so the
// caller tests is_object first.
const char* kindName(const Json& v) {
  if (v.is_array()) return "list";
  if (v.is_string()) return "text";
  if (v.is_number()) return "number";
  if (v.is_boolean()) return "flag";
  return "null";
}

// The parser's explanation without the library's "[json.exception.…]" prefix and "syntax error while
// parsing value - " lead.
std::string reasonOf(const std::string& what) {
  // Each cut is made only when its own lead is found at the start, so a message of another shape
  // passes through unchanged.
  std::string r = what;
  if (r.rfind("[json.exception.", 0) == 0) {
    const auto close = r.find("] ");
    if (close != std::string::npos) r = r.substr(close + 2);
  }
  const auto dash = r.find(" - ");
  if (r.rfind("syntax error", 0) == 0 && dash != std::string::npos) r = r.substr(dash + 3);
  return r;
}

// UTF-8 continuation bytes have 10 as their top two bits, so counting the other bytes counts code
// points: "é" is two bytes and counts once.
std::size_t codePoints(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// A POSIX shell expands nothing between single quotes, so only the quote itself needs care: it
// closes the word, adds an escaped quote and reopens, turning it's into 'it'\''s'.
std::string shellQuoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

Json parseRequestText(std::string_view text) {
  JsonFailure why;
  std::optional<Json> v = parseJsonBounded(text, why);
  if (!v && why.byte > 0) {
    // Line and column of the byte where reading stopped.
    std::size_t line = 1, column = 1;
    const std::size_t at = std::min<std::size_t>(why.byte - 1, text.size());
    for (std::size_t i = 0; i < at; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    throw std::runtime_error("The request is not valid JSON: line " + std::to_string(line) + ", column " +
                             std::to_string(column) + ": " + reasonOf(why.explanation));
  }
  if (!v) throw std::runtime_error("The request is not valid JSON: " + reasonOf(why.explanation));
  if (!v->is_object())
    throw std::runtime_error(std::string("The request is not valid JSON: it is a ") + kindName(*v) +
                             ", not an object.");
  return std::move(*v);
}

std::string requestId(const Json& request) {
  // The hash covers the parsed value, not the typed text, so changing only blanks between tokens
  // leaves the id as it was.
  const std::array<unsigned char, 32> md = compactSha256(request);
  static const char* hex = "0123456789abcdef";
  std::string out = "req-";
  for (unsigned int i = 0; i < 10; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::optional<std::string> certDigest(const Json& answer) {
  const Json* c = jFind(answer, "certificate");
  if (!c || !c->is_object() || c->empty()) return std::nullopt;
  // A null "result_digest" counts as missing, so "result_sha256" is tried next. The empty text
  // below means a certificate without either, which callers can tell from no certificate at all.
  for (const char* key : {"result_digest", "result_sha256"})
    if (const Json* d = jFind(*c, key); d && !d->is_null()) return textForm(*d);
  return std::string();
}

std::optional<std::string> answerVersion(const Json& answer) {
  const Json* v = jFind(answer, "version");
  if (!v || v->is_null()) return std::nullopt;
  return textForm(*v);
}

std::string runStatus(const Json& answer, int hour, int minute, int second) {
  const Json* n = jFind(answer, "n");
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", hour, minute, second);
  return (n ? tnInt(FmtValue(*n)) : std::string()) + " inputs · " + clock;
}

std::string compactRequest(std::string_view text) {
  const auto v = decode(text);
  return v ? v->dump() : std::string(text);
}

std::string jsonView(std::string_view text) {
  const auto v = decode(text);
  return v ? v->dump(2) : std::string(text);
}

namespace {

// Keeps the first bytes of what it is given and counts the UTF-16 units of all of it (valid UTF-8: one unit a
// code point, two for those above the basic plane, which take four bytes).
class HeadSink final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit HeadSink(std::size_t limit) : limit_(limit) {}
  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char* s, std::size_t n) override {
    // Counting runs before the check of full_, so units_ covers the whole view even after the head
    // has stopped growing.
    for (std::size_t i = 0; i < n; ++i) {
      const auto u = static_cast<unsigned char>(s[i]);
      units_ += ((u & 0xC0) != 0x80 ? 1 : 0) + (u >= 0xF0 ? 1 : 0);
    }
    if (full_) return;
    // Up to the limit, then the rest of the code point under way; the first byte of the next one ends it.
    std::size_t take = std::min(n, limit_ > head_.size() ? limit_ - head_.size() : 0);
    while (take < n && (static_cast<unsigned char>(s[take]) & 0xC0) == 0x80) ++take;
    head_.append(s, take);
    // A write that ends just at the limit does not set full_, because the next call may bring the
    // remaining bytes of the same code point. With a limit of 4, "abcéd" keeps the five bytes of
    // "abcé" and is cut at the "d"; "abcé" alone is not cut.
    full_ = take < n;
  }
  // Moves the text out, so it is called once, after the last write.
  ViewHead take() { return ViewHead{std::move(head_), units_, full_}; }

 private:
  std::size_t limit_, units_ = 0;
  std::string head_;
  bool full_ = false;
};

}  // namespace

ViewHead jsonViewHead(std::string_view text, std::size_t limit) {
  // Shared because the library's serializer takes its output as a shared pointer; this copy is
  // kept to collect the head afterwards.
  auto sink = std::make_shared<HeadSink>(limit);
  if (const auto v = decode(text)) {
    nlohmann::detail::serializer<Json> w(sink, ' ');
    w.dump(*v, true, false, 2);  // what dump(2) writes
  } else {
    sink->write_characters(text.data(), text.size());
  }
  return sink->take();
}

std::string curlText(std::string_view base, std::string_view route, std::string_view compact) {
  const std::string b(base);
  const std::string url = b + "/" + std::string(route);
  const std::size_t length = codePoints(compact);
  std::string t;
  if (length > 1200)
    t += "# save the JSON tab as request.json (" + tnInt(FmtValue(length)) + " bytes), then\n";
  t += "curl -s " + (plainEndpoint(b) ? url : shellQuoted(url)) + " \\\n";
  // In double quotes the shell fills in TN_KEY when the command runs, so the copied text holds the
  // variable's name and not the key.
  t += "  -H \"x-api-key: $TN_KEY\" -H \"content-type: application/json\" \\\n";
  if (length <= 1200)
    t += "  -d " + shellQuoted(std::string(compact));
  else
    t += "  -d @request.json";
  return t;
}

std::string pourCsvColumns(std::string_view requestText, const CsvText& csv, const std::string& csvKey,
                           std::size_t& rows) {
  auto request = decode(requestText);
  if (!request || !request->is_object()) throw std::runtime_error("The request is not a JSON object.");
  const std::size_t k = csv.header.size();
  // Checked before anything is built, as row[c] below relies on every row being at least as wide
  // as the header; surplus cells are ignored. The header is row 1 and counting starts at 1, so r =
  // 0 is reported as row 2.
  for (std::size_t r = 0; r < csv.rows.size(); ++r)
    if (csv.rows[r].size() < k)
      throw std::runtime_error("Row " + std::to_string(r + 2) + " of the file has " +
                               std::to_string(csv.rows[r].size()) + " cells; the header has " +
                               std::to_string(k) + ".");
  Json columns = Json::object();
  for (std::size_t c = 0; c < k; ++c) {
    Json list = Json::array();
    for (const auto& row : csv.rows) list.push_back(row[c]);
    // When two header cells have the same name, the later column replaces the earlier one.
    columns[csv.header[c]] = std::move(list);
  }
  Json* at = &*request;
  std::string::size_type start = 0;
  // Walks the dotted key, creating missing objects on the way. For "a.b", the first turn steps
  // into "a" and the second puts the columns at "b", replacing whatever stood there instead of
  // merging.
  for (;;) {
    const auto dot = csvKey.find('.', start);
    const std::string part = csvKey.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (dot == std::string::npos) {
      (*at)[part] = std::move(columns);
      break;
    }
    Json& next = (*at)[part];  // created as null when missing
    if (next.is_null()) next = Json::object();
    if (!next.is_object()) throw std::runtime_error("The request's \"" + part + "\" is not an object.");
    at = &next;
    start = dot + 1;
  }
  if (csvKey == "quotes") request->erase("synthetic");
  // Set only after the row and path checks, so a throw from one of them leaves the caller's count
  // alone.
  rows = csv.rows.size();
  return request->dump(1);
}

}  // namespace tn::console
