#include "tn_data/quotes_from_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

#include "tn_core/expiry.h"
#include "tn_core/json.h"
#include "tn_core/osi.h"
#include "tn_core/short_decimal.h"
#include "tn_data/memory_hint.h"

namespace tn {

namespace {

enum Field : int {
  kContract,
  kSymbol,
  kUnderlying,
  kExpiry,
  kStrike,
  kRight,
  kStyle,
  kBid,
  kAsk,
  kPrice,
  kLast,
  kSpot,
  kSpotBid,
  kSpotAsk,
  kT,
  kR,
  kQ,
  kTs,
  kOi,
  kDealerPos,
  kId,
  kFieldCount
};

constexpr const char* kFieldNames[kFieldCount] = {
    "contract", "symbol", "underlying", "expiry", "strike", "right",     "style",
    "bid",      "ask",    "price",      "last",   "spot",   "spot_bid",  "spot_ask",
    "T",        "r",      "q",          "ts",     "oi",     "dealerPos", "id"};

// Aliases in order; "=X" matches the header text X exactly (case and all).
using Aliases = std::vector<std::string_view>;
const std::array<Aliases, kFieldCount>& genericAliases() {
  static const std::array<Aliases, kFieldCount> a = {
      Aliases{"contract", "option_symbol", "optionsymbol", "osi", "occ_symbol", "contract_symbol",
              "localsymbol", "details.ticker"},
      Aliases{"symbol", "ticker", "instrument"},
      Aliases{"underlying", "underlying_symbol", "root", "underlying_ticker", "undsymbol",
              "underlying_asset.ticker"},
      Aliases{"expiry", "expiration", "expiration_date", "expiry_date", "exp_date", "expdate", "exdate",
              "maturity", "lasttradedateorcontractmonth", "details.expiration_date"},
      Aliases{"=K", "strike", "strike_price", "strikeprice", "details.strike_price"},
      Aliases{"type", "right", "option_type", "put_call", "call_put", "putcall", "callput", "cp", "cp_flag",
              "is_call", "details.contract_type"},
      Aliases{"style", "exercise_style", "exercise", "details.exercise_style"},
      Aliases{"bid", "bid_price", "bidprice", "best_bid", "bid_px_00", "bid_1545", "bid_eod",
              "last_quote.bid"},
      Aliases{"ask", "ask_price", "askprice", "offer", "best_offer", "ask_px_00", "ask_1545", "ask_eod",
              "last_quote.ask"},
      Aliases{"price", "mid", "mark", "midpoint", "mid_price"},
      Aliases{"last", "last_price", "close"},
      Aliases{"=S", "spot", "underlying_price", "underlyingprice", "undprice", "und_price", "underlying_last",
              "stock_price", "active_underlying_price_1545", "underlying_asset.price"},
      Aliases{"underlying_bid_1545", "underlying_bid", "underlying_bid_eod"},
      Aliases{"underlying_ask_1545", "underlying_ask", "underlying_ask_eod"},
      Aliases{"=T", "tte", "time_to_expiry", "years_to_expiry"},
      Aliases{"=r", "rate", "risk_free_rate", "interest_rate"},
      Aliases{"=q", "dividend_yield", "div_yield"},
      Aliases{"ts", "timestamp", "ts_recv", "ts_event", "sip_timestamp", "quote_datetime", "quote_time",
              "datetime", "time", "date", "quote_date", "last_quote.last_updated"},
      Aliases{"oi", "open_interest", "openinterest"},
      Aliases{"dealer_pos", "dealerpos", "dealer_position"},
      Aliases{"id"},
  };
  return a;
}

// The fields a user may map by hand.
constexpr Field kMappable[] = {kSymbol, kUnderlying, kExpiry, kStrike, kRight, kBid,
                               kAsk,    kPrice,      kSpot,   kR,      kQ,     kTs};

struct Layout {
  std::string id = "generic";
  std::array<Aliases, kFieldCount> aliases;
  bool symbolIsUnderlying = false;  // "symbol" names the underlying, never an option symbol
  double strikeDivisor = 1;
  bool fixedPointPrices = false;  // integer price columns may be 1e-9 fixed point
};

bool missingTextOf(std::string_view t) {
  switch (t.size()) {
    case 0:
      return true;
    case 1:
      return t == "-";
    case 2:
      return t == "NA" || t == "--";
    case 3:
      return t == "nan" || t == "NaN" || t == "NAN" || t == "N/A" || t == "n/a";
    case 4:
      return t == "null" || t == "NULL" || t == "None";
    default:
      return false;
  }
}

// The small tests below run for every cell of the row reader, one long function, into which the compiler
// would not inline them by itself; a call costs more than the test.
[[gnu::always_inline]] inline bool missingText(std::string_view t) {
  // Every missing-value text starts with one of these; most cells are decided by their first byte.
  if (t.empty()) return true;
  if (t[0] != '-' && t[0] != 'N' && t[0] != 'n') return false;
  return missingTextOf(t);
}

std::string_view trimEnds(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Most cells begin and end with a byte above the blank, which is none of those cut.
[[gnu::always_inline]] inline std::string_view trim(std::string_view s) {
  if (s.empty() ||
      (static_cast<unsigned char>(s.front()) > ' ' && static_cast<unsigned char>(s.back()) > ' '))
    return s;
  return trimEnds(s);
}

// ASCII case-insensitive equality with a lower-case word of letters only: setting bit 5 of a byte gives a
// lower-case letter only for that letter in either case, so no byte needs a range test.
[[gnu::always_inline]] inline bool is(std::string_view s, std::string_view lowerWord) {
  if (s.size() != lowerWord.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < s.size(); ++i)
    diff |= static_cast<unsigned char>(s[i] | 0x20) ^ static_cast<unsigned char>(lowerWord[i]);
  return diff == 0;
}

// The option-type and exercise-style words of a cell (case ignored), shared with the callers of
// optionRightOf and exerciseStyleOf so that every reader of a chain knows the same words.
enum class Word { no, yes, unknown };

[[gnu::always_inline]] inline Word callWord(std::string_view t) {
  if (is(t, "c") || is(t, "call") || is(t, "calls") || (t.size() == 1 && t[0] == '1') || is(t, "true"))
    return Word::yes;
  if (is(t, "p") || is(t, "put") || is(t, "puts") || (t.size() == 1 && t[0] == '0') || is(t, "false"))
    return Word::no;
  return Word::unknown;
}

[[gnu::always_inline]] inline Word americanWord(std::string_view t) {
  if (is(t, "american") || is(t, "a") || is(t, "am")) return Word::yes;
  if (is(t, "european") || is(t, "e") || is(t, "eu")) return Word::no;
  return Word::unknown;
}

// Texts compared in words: cells are short, and a call into the library costs more than the compare.
[[gnu::always_inline]] inline bool sameText(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  auto word = [](const char* s) {
    uint64_t w;
    std::memcpy(&w, s, 8);
    return w;
  };
  auto half = [](const char* s) {
    uint32_t w;
    std::memcpy(&w, s, 4);
    return w;
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8)
      if (word(p + i) != word(q + i)) return false;
    return word(p + n - 8) == word(q + n - 8);
  }
  if (n >= 4) return half(p) == half(q) && half(p + n - 4) == half(q + n - 4);
  for (size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

std::string_view stripO(std::string_view s) {
  if (s.size() >= 2 && s[0] == 'O' && s[1] == ':') s.remove_prefix(2);
  return s;
}

// One source of cells: a column of the table, or a virtual column made from nested JSON cells.
struct Column {
  int index = -1;  // real column, or -1
  const std::vector<std::string>* virt = nullptr;
  bool valid() const { return index >= 0 || virt != nullptr; }
};

struct Header {
  std::string text;  // as written (trimmed)
  std::string key;
  Column col;
};

struct Resolved {
  std::array<Column, kFieldCount> col;
  std::array<std::string, kFieldCount> used;  // header text per field
};

class Reader {
 public:
  explicit Reader(const TextTable& t) : t_(t) {}
  [[gnu::always_inline]] std::string_view get(const Column& c, size_t row) const {
    if (c.virt) return row < c.virt->size() ? std::string_view((*c.virt)[row]) : std::string_view();
    if (c.index < 0) return {};
    return t_.cell(row, static_cast<size_t>(c.index));
  }

 private:
  const TextTable& t_;
};

// A column whose every non-empty cell is a JSON map gains one virtual column per member, to depth 3.
// The prefix is taken by value: headers grows while it is in use.
void expandNested(std::string prefix, const std::vector<Json>& values, int depth,
                  std::vector<Header>& headers,
                  std::vector<std::unique_ptr<std::vector<std::string>>>& store) {
  std::vector<std::string> members;
  std::set<std::string> seen;
  for (const Json& v : values) {
    if (!v.is_object()) continue;
    for (const auto& [k, _] : v.items())
      if (seen.insert(k).second) members.push_back(k);
  }
  for (const std::string& m : members) {
    std::vector<Json> child(values.size());
    auto cells = std::make_unique<std::vector<std::string>>(values.size());
    bool allMaps = false, anyOther = false;
    for (size_t i = 0; i < values.size(); ++i) {
      const Json* e = jFind(values[i], m);
      if (!e || e->is_null()) continue;
      child[i] = *e;
      (*cells)[i] = textForm(*e);
      if (e->is_object()) {
        allMaps = true;
      } else if (!(e->is_string() && e->get_ref<const std::string&>().empty())) {
        anyOther = true;
      }
    }
    const std::string key = prefix + "." + headerKey(m);
    headers.push_back(Header{key, key, Column{-1, cells.get()}});
    store.push_back(std::move(cells));
    if (allMaps && !anyOther && depth < 3) expandNested(key, child, depth + 1, headers, store);
  }
}

// Deeper cells are not read as maps: printing them back would recurse once per level.
constexpr int kMaxJsonDepth = 64;

void addNestedColumns(const TextTable& t, std::vector<Header>& headers,
                      std::vector<std::unique_ptr<std::vector<std::string>>>& store) {
  const size_t realCount = headers.size();
  for (size_t c = 0; c < realCount; ++c) {
    // Cheap test first: the first non-empty cell must open a map.
    bool candidate = false;
    for (size_t r = 0; r < t.rowCount(); ++r) {
      std::string_view v = trim(t.cell(r, c));
      if (v.empty()) continue;
      candidate = v.front() == '{';
      break;
    }
    if (!candidate) continue;
    std::vector<Json> values(t.rowCount());
    bool ok = true;
    for (size_t r = 0; r < t.rowCount() && ok; ++r) {
      std::string_view v = trim(t.cell(r, c));
      if (v.empty()) continue;
      std::optional<Json> j = parseJsonBounded(v, kMaxJsonDepth);
      if (!j || !j->is_object()) {
        ok = false;
        break;
      }
      values[r] = std::move(*j);
    }
    if (ok) expandNested(headers[c].key, values, 1, headers, store);
  }
}

bool hasKey(const std::vector<Header>& h, std::string_view key) {
  for (const auto& e : h)
    if (e.key == key) return true;
  return false;
}

Layout chooseLayout(const std::vector<Header>& h) {
  Layout L;
  L.aliases = genericAliases();
  auto has = [&](std::string_view k) { return hasKey(h, k); };
  bool anyUnderlying = false;
  for (auto a : genericAliases()[kUnderlying]) anyUnderlying = anyUnderlying || has(a);
  if (has("bid_px_00") || has("ts_recv")) {
    L.id = "databento";
    L.aliases[kPrice] = {};
    L.aliases[kTs] = {"ts_recv", "ts_event"};
    L.fixedPointPrices = true;
  } else if (has("cp_flag") && has("exdate") && has("strike_price")) {
    L.id = "optionmetrics";
    L.strikeDivisor = 1000;
    L.aliases[kTs] = {"date"};
  } else if (has("underlying_symbol") && has("option_type") && (has("bid_1545") || has("bid_eod"))) {
    L.id = "cboe-eod";
    L.aliases[kBid] = {"bid_1545", "bid_eod"};
    L.aliases[kAsk] = {"ask_1545", "ask_eod"};
    L.aliases[kTs] = {"quote_date"};
  } else if (has("underlying_symbol") && has("option_type") && has("quote_datetime")) {
    L.id = "cboe-quotes";
    L.aliases[kTs] = {"quote_datetime"};
  } else if (has("symbol") && has("expiration") && has("strike") && has("right") && !anyUnderlying) {
    L.id = "thetadata-v3";
    L.symbolIsUnderlying = true;
  } else if (has("ticker") && has("bid_price") && has("ask_price") && has("sip_timestamp")) {
    L.id = "massive-quotes";
    L.aliases[kTs] = {"sip_timestamp"};
  } else if (has("details.strike_price")) {
    L.id = "massive-snapshot";
    L.aliases[kTs] = {"last_quote.last_updated"};
  } else if (has("conid") || has("lasttradedateorcontractmonth")) {
    L.id = "ibkr";
    L.symbolIsUnderlying = true;
    L.aliases[kContract] = {"localsymbol"};
  }
  return L;
}

Resolved resolve(const std::vector<Header>& headers, const Layout& L, const LoadOptions& o) {
  Resolved out;
  std::array<bool, kFieldCount> mapped{};
  for (Field f : kMappable) {
    auto it = o.mapping.find(kFieldNames[f]);
    if (it == o.mapping.end()) continue;
    std::string_view want = trim(it->second);
    if (want.empty()) continue;
    mapped[f] = true;  // named: that header or nothing
    for (const auto& h : headers) {
      if (h.text == want) {
        out.col[f] = h.col;
        out.used[f] = h.text;
        break;
      }
    }
  }
  for (int f = 0; f < kFieldCount; ++f) {
    if (mapped[f]) continue;
    for (std::string_view alias : L.aliases[f]) {
      const bool exact = !alias.empty() && alias[0] == '=';
      if (exact) alias.remove_prefix(1);
      const Header* found = nullptr;
      for (const auto& h : headers) {
        if (exact ? h.text == alias : h.key == alias) {
          found = &h;
          break;
        }
      }
      if (found) {
        out.col[f] = found->col;
        out.used[f] = found->text;
        break;
      }
    }
  }
  return out;
}

// A price column of integer texts with one of magnitude 1e6 or more holds 1e-9 fixed point.
bool fixedPointColumn(const TextTable& t, const Reader& rd, const Column& c) {
  if (!c.valid()) return false;
  bool big = false;
  for (size_t r = 0; r < t.rowCount(); ++r) {
    std::string_view v = trim(rd.get(c, r));
    if (missingText(v)) continue;
    auto w = parseWholeText(v);
    if (!w) return false;
    if (*w >= 1'000'000 || *w <= -1'000'000) big = true;
  }
  return big;
}

// Instants within about ±12,000 years of the epoch: differences between any two of them fit 64 bits of
// microseconds. Stamps beyond that count as no timestamp.
constexpr int64_t kMaxStampMicros = 400'000'000'000'000'000;

std::optional<Time> readTimestampRaw(std::string_view text);

std::optional<Time> readTimestamp(std::string_view text) {
  auto t = readTimestampRaw(text);
  if (t && std::llabs(t->time_since_epoch().count()) > kMaxStampMicros) return std::nullopt;
  return t;
}

std::optional<Time> readTimestampRaw(std::string_view text) {
  std::string_view s = trim(text);
  if (missingText(s)) return std::nullopt;
  auto fromMagnitude = [](double a, double v) -> std::optional<Time> {
    if (!std::isfinite(v)) return std::nullopt;
    double us;
    if (a >= 1e17) {
      us = v / 1000;
    } else if (a >= 1e14) {
      us = v;
    } else if (a >= 1e11) {
      us = v * 1000;
    } else {
      us = v * 1e6;
    }
    if (!(std::fabs(us) < 9.2e18)) return std::nullopt;
    return Time(std::chrono::microseconds(static_cast<int64_t>(std::llround(us))));
  };
  if (auto w = parseWholeText(s)) {
    const int64_t v = *w;
    const uint64_t a = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    int64_t us;
    if (a >= 100'000'000'000'000'000ULL) {
      us = v / 1000;
    } else if (a >= 100'000'000'000'000ULL) {
      us = v;
    } else if (a >= 100'000'000'000ULL) {
      us = v * 1000;
    } else {
      us = v * 1'000'000;
    }
    return Time(std::chrono::microseconds(us));
  }
  if (auto d = parseNumericText(s)) return fromMagnitude(std::fabs(*d), *d);
  auto p = parseIsoParts(s);
  if (!p) return std::nullopt;
  if (p->dateOnly)  // end-of-day files: that day's market close
    return marketCloseUtc(
        civilFromDays(std::chrono::floor<std::chrono::days>(p->time).time_since_epoch().count()));
  return p->time;
}

enum class Num { Absent, Ok, Bad };

std::string quoteText(std::string_view field, std::string_view text, std::string_view tail, size_t row) {
  std::string s = "Row " + std::to_string(row) + ": the ";
  s += field;
  s += " \"";
  s += text;
  s += "\" ";
  s += tail;
  return s;
}

std::string rowText(size_t row, std::string_view text) {
  return "Row " + std::to_string(row) + ": " + std::string(text);
}

}  // namespace

std::string headerKey(std::string_view header) {
  std::string_view s = trim(header);
  std::string out;
  out.reserve(s.size());
  bool run = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '-' || c == '/') {
      if (!run) out.push_back('_');
      run = true;
      continue;
    }
    run = false;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return out;
}

std::optional<bool> optionRightOf(std::string_view text) {
  const std::string_view t = trim(text);
  if (missingText(t)) return std::nullopt;
  const Word w = callWord(t);
  if (w == Word::unknown) return std::nullopt;
  return w == Word::yes;
}

std::optional<bool> exerciseStyleOf(std::string_view text) {
  const std::string_view t = trim(text);
  if (missingText(t)) return std::nullopt;
  const Word w = americanWord(t);
  if (w == Word::unknown) return std::nullopt;
  return w == Word::yes;
}

bool missingCellText(std::string_view text) {
  return missingText(trim(text));
}

std::optional<std::size_t> genericColumnOf(const std::vector<std::string>& header, std::string_view field) {
  const auto* name = std::find(std::begin(kFieldNames), std::end(kFieldNames), field);
  if (name == std::end(kFieldNames)) return std::nullopt;
  std::vector<std::string> keys;
  keys.reserve(header.size());
  for (const std::string& h : header) keys.push_back(headerKey(h));
  for (std::string_view alias : genericAliases()[static_cast<std::size_t>(name - std::begin(kFieldNames))]) {
    const bool exact = !alias.empty() && alias[0] == '=';
    if (exact) alias.remove_prefix(1);
    for (std::size_t i = 0; i < header.size(); ++i)
      if (exact ? trim(header[i]) == alias : keys[i] == alias) return i;
  }
  return std::nullopt;
}

std::string LoadReport::notRead() const {
  if (unclosed.empty()) return {};
  return unclosed + ' ' + std::to_string(linesNotRead) +
         (linesNotRead == 1 ? " line not read." : " lines not read.");
}

std::string LoadReport::summary() const {
  std::string s;
  if (!skipped.empty()) s = std::to_string(skippedRows) + " rows skipped. First: " + skipped.front().reason;
  if (!unclosed.empty()) {
    if (!s.empty()) s += ' ';
    s += notRead();
  }
  return s;
}

namespace {

// What a file's header decides: the column each field reads, and how.
struct Columns {
  std::vector<Header> headers;
  std::vector<std::unique_ptr<std::vector<std::string>>> virtualStore;
  Layout L;
  Resolved R;
  std::array<bool, kFieldCount> fixedPoint{};
};

// The header's columns; with `nested`, the columns of JSON maps too (they need every row of the table).
Columns readColumns(const TextTable& table, const LoadOptions& o, bool nested) {
  Columns c;
  const std::vector<std::string>& headerTexts = table.header();
  c.headers.reserve(headerTexts.size());
  for (size_t i = 0; i < headerTexts.size(); ++i)
    c.headers.push_back(Header{std::string(trim(headerTexts[i])), headerKey(headerTexts[i]),
                               Column{static_cast<int>(i), nullptr}});
  if (nested) addNestedColumns(table, c.headers, c.virtualStore);
  c.L = chooseLayout(c.headers);
  c.R = resolve(c.headers, c.L, o);
  return c;
}

// The report's fields that the header decides.
void startReport(LoadReport& rep, const Columns& c) {
  rep = LoadReport{};
  rep.layout = c.L.id;
  for (int f = 0; f < kFieldCount; ++f)
    if (c.R.col[f].valid()) rep.columns.emplace_back(kFieldNames[f], c.R.used[f]);
}

void reportUnclosed(LoadReport& rep, const TextTable& table) {
  if (table.unclosedRow() == TextTable::kNoRow) return;
  rep.unclosed =
      rowText(table.unclosedRow() + 1, "a quoted cell is not closed; the rest of the file was not read.");
  rep.linesNotRead = table.linesNotRead();
}

// "" when the columns can make quotes, else the message of the load issue (nrows rows, all skipped).
std::string sourcesMissing(const Columns& c, size_t nrows) {
  auto has = [&](Field f) { return c.R.col[f].valid(); };
  const bool optionSymbolColumn = (has(kSymbol) && !c.L.symbolIsUnderlying) || has(kContract);
  const bool strikeSource = has(kStrike) || optionSymbolColumn;
  const bool rightSource = has(kRight) || optionSymbolColumn;
  const bool priceSource = has(kPrice) || (has(kBid) && has(kAsk)) || has(kLast);
  if (!strikeSource || !rightSource || !priceSource)
    return "No option quotes recognised (" + std::to_string(nrows) + " rows skipped). Map the columns.";
  if (!has(kExpiry) && !optionSymbolColumn && !has(kT))
    return "Rows have no expiry or time to expiry. Map the expiry column.";
  return {};
}

// One quote a row, in row order, with the reasons of the rows skipped.
struct RowBuilder {
  RowBuilder(const Columns& c, const TextTable& table, const LoadOptions& options, LoadReport& report,
             std::vector<Quote>& out)
      : L(c.L),
        R(c.R),
        fixedPoint(c.fixedPoint),
        rd(table),
        headerTexts(table.header()),
        o(options),
        rep(report),
        quotes(out) {}

  LoadIssue issue(std::string msg, std::vector<std::string> missing = {}) const {
    LoadIssue out(std::move(msg), std::move(missing), headerTexts);
    out.latestStamp = latestStamp;
    return out;
  }

  // Data row r of the table (from 0). The quote is made where it stays, in the list, and taken back when
  // the row is skipped: made aside, it would cost a move and a destruction a row. It starts as a copy of a
  // blank one: emplace_back() would value-initialise, clearing all of it before its members take their
  // defaults.
  void add(const TextTable::Row& row, size_t r) {
    Quote& q = quotes.emplace_back(blank);
    if (!fill(q, row, r)) quotes.pop_back();
  }
  // False when the row makes no quote.
  bool fill(Quote& q, const TextTable::Row& row, size_t r);

  // The issues that only the whole file shows.
  void finish() const {
    if (!missingSpots.empty()) {
      std::vector<std::string> names(missingSpots.begin(), missingSpots.end());
      std::string joined;
      for (size_t i = 0; i < names.size(); ++i) {
        if (i) joined += ", ";
        joined += names[i];
      }
      throw issue("Enter the underlying price for " + joined + " (the file has none).", std::move(names));
    }
    if (quotes.empty())
      throw issue("No option quotes recognised (" + std::to_string(rep.skippedRows) +
                  " rows skipped). Map the columns.");
  }

  const Layout& L;
  const Resolved& R;
  const std::array<bool, kFieldCount>& fixedPoint;
  const Reader rd;
  const std::vector<std::string>& headerTexts;
  const LoadOptions& o;
  LoadReport& rep;
  std::vector<Quote>& quotes;
  std::set<std::string, std::less<>> missingSpots;
  std::optional<Time> latestStamp;  // the file's latest row timestamp so far: a valuation time to offer

  // Small caches: chains repeat their underlying and expiry row after row.
  std::string lastExpiryCell, lastExpiryDate;  // the last expiry cell read as a date, and that date
  std::string lastExpiryText;
  std::optional<Time> lastExpiryClose;
  // The last text each number field read as a number, and that number: a chain repeats its spot, time to
  // expiry, rate and yield row after row and each strike for the call and the put, and one text is one
  // number. The views point into the table's text, which outlives the builder.
  std::array<std::string_view, kFieldCount> lastNumberText{};
  std::array<double, kFieldCount> lastNumber{};
  // A field stops looking at its last text when fewer than one in eight of its first reads repeated it
  // (prices, bids and asks change row after row): the compare of a text that differs costs a guess.
  static constexpr uint32_t kNumberTrial = 1024;
  std::array<uint32_t, kFieldCount> numberReads{}, numberRepeats{};
  // The row's option symbol, kept here: a local one would be cleared in full for every row.
  std::optional<OsiParts> osi;
  const Quote blank;
};

bool RowBuilder::fill(Quote& q, const TextTable::Row& row, size_t r) {
  const size_t n = r + 1;
  std::string reason;
  auto raw = [&](Field f) __attribute__((always_inline)) {
    const Column& c = R.col[f];
    return c.index >= 0 ? row[static_cast<size_t>(c.index)] : rd.get(c, r);
  };
  auto cell = [&](Field f) __attribute__((always_inline)) {
    return trim(raw(f));
  };
  // Reads a number field: Absent for a missing cell, Bad with a reason for another text. A plain decimal
  // needs no trimming and is no missing-value text, so it is read first.
  auto readNumber = [&](Field f, std::string_view text, const char* word, double& out)
                        __attribute__((always_inline))
                            ->Num {
    if (!fixedPoint[f] && (readShortDecimal(text, out) || readPlainDecimal(text, out))) return Num::Ok;
    std::string_view t = trim(text);
    if (missingText(t)) return Num::Absent;
    if (fixedPoint[f]) {
      auto w = parseWholeText(t);
      if (w) {
        if (*w == INT64_MAX) return Num::Absent;  // the feed's "no price"
        out = static_cast<double>(*w) / 1e9;      // divided, so whole cents come out exact
        return Num::Ok;
      }
    }
    double v;
    if (!readNumericText(t, v) || !std::isfinite(v)) {
      reason = quoteText(word, t, "is not a number.", n);
      return Num::Bad;
    }
    out = v;
    return Num::Ok;
  };
  auto number = [&](Field f, const char* word, double& out) __attribute__((always_inline))->Num {
    const std::string_view text = raw(f);
    if (text.empty()) return Num::Absent;  // what the general reading finds, without a call
    const bool trial = numberReads[f] < kNumberTrial;
    const bool cached = trial || numberRepeats[f] * 8 >= kNumberTrial;
    if (cached) {
      numberReads[f] += trial;
      if (sameText(text, lastNumberText[f])) {
        numberRepeats[f] += trial;
        out = lastNumber[f];
        return Num::Ok;
      }
    }
    const Num got = readNumber(f, text, word, out);
    if (cached && got == Num::Ok) {
      lastNumberText[f] = text;
      lastNumber[f] = out;
    }
    return got;
  };
  auto skip = [&]() {
    if (++rep.skippedRows <= kSkippedReasonsKept) rep.skipped.push_back(SkippedRow{n, std::move(reason)});
  };

  // Option symbol: the symbol cell when it is one, else the contract cell (read only when a field needs
  // it).
  osi.reset();
  std::string_view osiText;
  std::string_view symbolUnderlying;
  bool osiRead = false;
  {
    std::string_view sym = cell(kSymbol);
    if (!missingText(sym)) {
      if (!L.symbolIsUnderlying && (osi = parseOsi(stripO(sym)))) {
        osiText = trim(stripO(sym));
        osiRead = true;
      } else {
        symbolUnderlying = sym;
      }
    }
  }
  auto option = [&]() -> const std::optional<OsiParts>& {
    if (!osiRead) {
      osiRead = true;
      std::string_view con = cell(kContract);
      if (!missingText(con)) osi = parseOsi(stripO(con));
    }
    return osi;
  };

  // 1. strike
  {
    double k = kNaN;
    Num s = number(kStrike, "strike", k);
    if (s == Num::Bad) {
      skip();
      return false;
    }
    if (s == Num::Ok) {
      if (L.strikeDivisor != 1) k /= L.strikeDivisor;  // a division costs more than the test
    } else if (option()) {
      k = osi->strike;
    }
    if (!std::isfinite(k) || !(k > 0)) {
      reason = rowText(n, "the strike must be a positive number.");
      skip();
      return false;
    }
    q.strike = k;
  }
  // 2. right, then style
  {
    std::string_view t = cell(kRight);
    if (!missingText(t)) {
      const Word w = callWord(t);
      if (w == Word::unknown) {
        reason = quoteText("option type", t, "is neither call nor put.", n);
        skip();
        return false;
      }
      q.call = w == Word::yes;
    } else if (option()) {
      q.call = osi->call;
    } else {
      reason = quoteText("option type", t, "is neither call nor put.", n);
      skip();
      return false;
    }
    std::string_view st = cell(kStyle);
    q.american = kDefaultAmerican;
    if (!missingText(st)) {
      const Word w = americanWord(st);
      if (w == Word::unknown) {
        reason = quoteText("exercise style", st, "is neither american nor european.", n);
        skip();
        return false;
      }
      q.american = w == Word::yes;
    }
  }
  // 3. price from price, middle of bid and ask, or last
  {
    double bid = 0, ask = 0, price = 0, last = 0;
    Num b = number(kBid, "bid", bid);
    if (b == Num::Bad) {
      skip();
      return false;
    }
    if (b == Num::Ok && bid < 0) {
      reason = rowText(n, "the bid is negative.");
      skip();
      return false;
    }
    Num a = number(kAsk, "ask", ask);
    if (a == Num::Bad) {
      skip();
      return false;
    }
    if (a == Num::Ok && ask < 0) {
      reason = rowText(n, "the ask is negative.");
      skip();
      return false;
    }
    Num p = number(kPrice, "price", price);
    if (p == Num::Bad) {
      skip();
      return false;
    }
    Num l = number(kLast, "price", last);
    if (l == Num::Bad) {
      skip();
      return false;
    }
    // A negative price is a fault of the row, not a gap for the middle of bid and ask to fill.
    if (p == Num::Ok && price < 0) {
      reason = rowText(n, "the price is negative.");
      skip();
      return false;
    }
    if (b == Num::Ok) q.bid = bid;
    if (a == Num::Ok) q.ask = ask;
    if (p == Num::Ok) {
      q.price = price;
    } else if (b == Num::Ok && a == Num::Ok && ask >= bid) {
      q.price = (bid + ask) / 2;
    } else if (l == Num::Ok && last < 0) {
      reason = rowText(n, "the last price is negative.");
      skip();
      return false;
    } else if (l == Num::Ok) {
      q.price = last;
    } else {
      reason = rowText(n, "no price, and no bid and ask to take the middle of.");
      skip();
      return false;
    }
  }
  // 4. expiry and T
  std::optional<Time> ts;
  if (R.col[kTs].valid()) {
    ts = readTimestamp(raw(kTs));
    if (ts && (!latestStamp || *ts > *latestStamp)) latestStamp = ts;
  }
  {
    std::string_view e = cell(kExpiry);
    if (!missingText(e)) {
      if (e != lastExpiryCell) {
        auto d = normaliseDate(e);
        if (!d) {
          reason = quoteText("expiry", e, "is not a date.", n);
          skip();
          return false;
        }
        lastExpiryCell = e;
        lastExpiryDate = std::move(*d);
      }
      q.expiry = lastExpiryDate;
    } else if (option()) {
      q.expiry = osi->expiry;
    }
    double T = 0;
    Num t = number(kT, "time to expiry", T);
    if (t == Num::Bad) {
      skip();
      return false;
    }
    if (t == Num::Ok) {
      if (T < 0) {
        reason = rowText(n, "the time to expiry is negative.");
        skip();
        return false;
      }
      q.T = T;
    } else if (!q.expiry.empty()) {
      const std::optional<Time> from = ts ? ts : o.valuationTime;
      if (!from) {
        if (latestStamp)
          throw issue(
              "Row " + std::to_string(n) +
              " has no timestamp, though rows before it have one. Set the valuation time for the rows "
              "without one.");
        throw issue("The file has no timestamps. Set the valuation time.");
      }
      if (q.expiry != lastExpiryText) {
        lastExpiryText = q.expiry;
        lastExpiryClose = expiryInstant(q.expiry);
      }
      q.T = yearFraction(*from, *lastExpiryClose);
    } else {
      reason = rowText(n, "no expiry or time to expiry.");
      skip();
      return false;
    }
  }
  // underlying (needed by the spot and yield fallbacks)
  {
    std::string_view u = cell(kUnderlying);
    if (!missingText(u)) {
      q.underlying = u;
    } else if (!symbolUnderlying.empty()) {
      q.underlying = symbolUnderlying;
    } else if (option()) {
      q.underlying = osi->root;
    } else {
      q.underlying = "UNDERLYING";
    }
  }
  // 5. spot
  {
    double s = 0, sb = 0, sa = 0;
    Num sp = number(kSpot, "underlying price", s);
    if (sp == Num::Bad) {
      skip();
      return false;
    }
    if (sp == Num::Absent) {
      Num b = number(kSpotBid, "underlying price", sb);
      Num a = b == Num::Bad ? Num::Absent : number(kSpotAsk, "underlying price", sa);
      if (b == Num::Bad || a == Num::Bad) {
        skip();
        return false;
      }
      if (b == Num::Ok && a == Num::Ok) {
        s = (sb + sa) / 2;
        sp = Num::Ok;
      }
    }
    if (sp == Num::Absent) {
      auto it = o.underlyingPrices.find(q.underlying);
      if (it == o.underlyingPrices.end()) {
        missingSpots.insert(q.underlying);
        return false;
      }
      s = it->second;
    }
    if (!std::isfinite(s) || !(s > 0)) {
      reason = rowText(n, "the underlying price must be a positive number.");
      skip();
      return false;
    }
    q.spot = s;
  }
  // 6. r and q
  {
    double v = 0;
    Num rr = number(kR, "rate", v);
    if (rr == Num::Bad) {
      skip();
      return false;
    }
    q.r = rr == Num::Ok ? v : o.rate;
    Num qq = number(kQ, "dividend yield", v);
    if (qq == Num::Bad) {
      skip();
      return false;
    }
    if (qq == Num::Ok) {
      q.q = v;
    } else {
      auto it = o.yields.find(q.underlying);
      q.q = it == o.yields.end() ? 0.0 : it->second;
    }
  }
  // 8. contract, open interest, dealer position, id
  {
    std::string_view c = stripO(cell(kContract));
    c = trim(c);
    if (!missingText(c)) {
      q.contract.emplace(c);
    } else if (!osiText.empty()) {
      q.contract.emplace(osiText);
    }
    double v = 0;
    Num oi = number(kOi, "open interest", v);
    if (oi == Num::Bad) {
      skip();
      return false;
    }
    if (oi == Num::Ok) {
      if (v < 0) {
        reason = rowText(n, "the open interest is negative.");
        skip();
        return false;
      }
      q.oi = v;
    }
    Num dp = number(kDealerPos, "dealer position", v);
    if (dp == Num::Bad) {
      skip();
      return false;
    }
    if (dp == Num::Ok) q.dealerPos = v;
    std::string_view id = cell(kId);
    if (!id.empty()) q.id.emplace(id);
  }
  q.ts = ts;
  return true;
}

void reserveQuotes(std::vector<Quote>& quotes, size_t rows) {
  quotes.reserve(rows);
  detail::adviseHugePages(quotes.data(), quotes.capacity() * sizeof(Quote));
}

// Room for a quote a row is made once the first block has shown that most rows make one: a file of rows
// that are all skipped would otherwise hold 272 bytes for each of them, many times its own size.
void reserveAfterFirstBlock(std::vector<Quote>& quotes, size_t rowsRead, size_t rows) {
  if (quotes.size() * 2 >= rowsRead) reserveQuotes(quotes, rows);
}

// A column whose first text is a JSON map may hold nested columns, which only the whole table shows; so
// may a column the block leaves empty.
bool blockDecidesNesting(const TextTable& block) {
  for (size_t c = 0; c < block.header().size(); ++c) {
    bool decided = false;
    for (size_t r = 0; r < block.rowCount() && !decided; ++r) {
      const std::string_view v = trim(block.cell(r, c));
      if (v.empty()) continue;
      if (v.front() == '{') return false;
      decided = true;
    }
    if (!decided) return false;
  }
  return true;
}

}  // namespace

std::vector<Quote> quotesFromTable(const TextTable& table, const LoadOptions& o, LoadReport* report) {
  Columns c = readColumns(table, o, true);
  // Rows before an unclosed quoted cell; its row holds the rest of the file and is not read.
  const size_t nrows = std::min(table.rowCount(), table.unclosedRow());

  LoadReport local;
  LoadReport& rep = report ? *report : local;
  startReport(rep, c);
  rep.rows = nrows;
  reportUnclosed(rep, table);

  std::vector<Quote> quotes;
  RowBuilder b(c, table, o, rep, quotes);
  if (std::string missing = sourcesMissing(c, nrows); !missing.empty()) throw b.issue(std::move(missing));

  if (c.L.fixedPointPrices)
    for (Field f : {kBid, kAsk, kPrice, kLast}) c.fixedPoint[f] = fixedPointColumn(table, b.rd, c.R.col[f]);

  reserveQuotes(quotes, std::min(nrows, kCsvLoadBlockRows));
  for (size_t r = 0; r < nrows; ++r) {
    if (r == kCsvLoadBlockRows) reserveAfterFirstBlock(quotes, r, nrows);
    b.add(table.row(r), r);
  }
  b.finish();
  return quotes;
}

std::vector<Quote> quotesFromCsv(std::string text, const LoadOptions& o, LoadReport* report) {
  CsvBlocks blocks(std::move(text));
  blocks.read(kCsvLoadBlockRows);
  const TextTable& block = blocks.table();
  Columns c = readColumns(block, o, false);
  // A file that fits one block, that needs its whole table (nested columns, a fixed-point price check) or
  // that makes no quotes at all is read whole first.
  if (blocks.atEnd() || !blockDecidesNesting(block) || c.L.fixedPointPrices ||
      !sourcesMissing(c, 0).empty()) {
    blocks.reserveAll();
    blocks.read();
    const TextTable table = std::move(blocks).take();
    return quotesFromTable(table, o, report);
  }

  LoadReport local;
  LoadReport& rep = report ? *report : local;
  startReport(rep, c);
  std::vector<Quote> quotes;
  const size_t rowsAtMost = blocks.rowsAtMost();  // a scan of the whole text: once
  reserveQuotes(quotes, std::min(rowsAtMost, kCsvLoadBlockRows));
  RowBuilder b(c, block, o, rep, quotes);
  // The rows before an unclosed quoted cell: its row holds the rest of the file and is not read.
  auto rowsToRead = [&]() {
    const size_t count = block.rowCount();
    return blocks.atEnd() && block.unclosedRow() != TextTable::kNoRow
               ? block.unclosedRow() - blocks.rowsBefore()
               : count;
  };
  auto finishReport = [&]() {
    rep.rows = blocks.rowsBefore() + rowsToRead();
    reportUnclosed(rep, block);
  };
  try {
    for (;;) {
      const size_t first = blocks.rowsBefore();
      const size_t count = rowsToRead();
      for (size_t i = 0; i < count; ++i) b.add(block.row(i), first + i);
      if (first == 0) reserveAfterFirstBlock(quotes, count, rowsAtMost);
      if (blocks.atEnd()) break;
      blocks.release();
      blocks.read(kCsvLoadBlockRows);
    }
  } catch (const LoadIssue&) {
    // The report counts every row of the file, as when the table is read whole first.
    while (!blocks.atEnd()) {
      blocks.release();
      blocks.read(kCsvLoadBlockRows);
    }
    finishReport();
    throw;
  }
  finishReport();
  b.finish();
  // The room was counted from line ends: after a quoted cell that is never closed (or many blank lines)
  // most of it would stay empty for the chain's life.
  if (quotes.capacity() > rep.rows + rep.rows / 16 + 1024) quotes.shrink_to_fit();
  return quotes;
}

}  // namespace tn
