/*
 * Runs raw bytes through the broker and quote-file readers and aborts when a result breaks a rule.
 * twsFrames and brokerJson decode the same bytes by two routes and compare the results before
 * calling the remaining readers. jsonTableFile compares the table reader with jsonTableByTree, a
 * slower reading built here from the parsed tree; both sides become a JsonTableOutcome, so rows
 * and failure sentences are compared alike. Expected refusals are caught by type, and anything
 * else escapes or aborts. brokerSeeds supplies starting inputs laid out as these functions read
 * them, including the leading selector byte where one is used.
 */
#include "broker_fuzz_bodies.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <typeinfo>

#include "json_reason.h"
#include "table_check.h"
#include "tn_data/csv.h"
#include "tn_data/parquet/errors.h"
#include "tn_data/quotes_from_table.h"
#include "tn_desk_io/alpaca_wire.h"
#include "tn_desk_io/ibkr_wire.h"
#include "tn_desk_io/quote_files.h"
#include "tn_desk_io/tws_chain.h"
#include "tn_desk_io/tws_protocol.h"
#include "tn_desk_io/tws_wire.h"

namespace tn::fuzz {

namespace {

using Frames = std::vector<std::vector<std::string>>;

// Decodes and dispatches everything fed; the decoder's failure is the only allowed end.
struct Session {
  live::tws::FrameDecoder decoder;
  live::tws::TwsProtocol protocol;
  Frames frames;
  std::size_t ticks = 0;
  Session() {
    for (std::int64_t id = 9001; id <= 9003; ++id) {
      // The handlers capture this, so a Session must stay where it was constructed; a copy or move
      // would leave them pointing at the old object. The ids are the ones the tws_frames seed
      // messages carry, so those messages find a handler.
      protocol.setHandler(id, [this](const live::tws::TwsProtocol::Fields& f) {
        live::tws::decodeTick(f, protocol.serverVersion(), [this](int, std::optional<double>) { ++ticks; },
                              [this](const live::tws::IbModel&) { ++ticks; });
        (void)live::tws::readOptionParameters(f);
        (void)live::tws::contractIdOf(f);
      });
      protocol.setCompletion(id, [] {});
    }
  }
  void feed(std::string_view bytes) {
    decoder.feed(bytes);
    while (auto f = decoder.next()) {
      // Dispatch comes before the move, because moving the fields into frames leaves *f without
      // its contents.
      protocol.dispatch(*f);
      frames.push_back(std::move(*f));
    }
  }
};

}  // namespace

// The bytes after the first go to one session in a single call and to another in pieces. With a
// first byte of 7 and 20 bytes following, the pieces are 7, 7 and 6 long. How the stream is cut
// must change neither the decoded frames nor whether the decoder failed.
void twsFrames(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t cut = data[0];  // the piece length of the second pass (0: one byte at a time)
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  Session whole, pieces;
  whole.feed(bytes);
  // A step of 0 would never advance the loop below.
  const std::size_t step = cut == 0 ? 1 : cut;
  for (std::size_t at = 0; at < bytes.size(); at += step) pieces.feed(bytes.substr(at, step));
  if (whole.frames != pieces.frames || whole.decoder.failed() != pieces.decoder.failed()) std::abort();
  if (whole.protocol.messages().size() > live::tws::TwsProtocol::kKeptNotices) std::abort();
  (void)whole.protocol.lastMessage();
  (void)whole.protocol.greeting("127.0.0.1", 4002);
}

void brokerJson(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // A fixed time instead of the system clock, so the same input gives the same result on each run.
  const Time now = fromEpochMs(1.8e12);
  // The snapshot page read as it parses keeps exactly what the tree reading keeps, or fails with the
  // same sentence.
  live::alpaca::Snapshots parsed;
  // An empty failure means that route accepted the body. Comparing the optionals therefore checks
  // both whether the routes refuse and the sentence they refuse with.
  std::optional<std::string> parsedToken, parsedFailure, treeFailure;
  try {
    parsedToken = live::alpaca::readSnapshotAnswer("fuzz.example", body, parsed);
  } catch (const live::AlpacaError& e) {
    parsedFailure = e.what();
  }
  try {
    (void)live::alpaca::decodeAnswer("fuzz.example", body);
  } catch (const live::AlpacaError& e) {
    treeFailure = e.what();
  }
  // A refused page must also leave parsed empty: entries stored before the error was met may not
  // remain.
  if (parsedFailure != treeFailure || (parsedFailure && !parsed.entries().empty())) std::abort();
  try {
    const Json page = live::alpaca::decodeAnswer("fuzz.example", body);
    {
      live::alpaca::Snapshots tree;
      live::alpaca::readSnapshotPage(page, tree);
      // Reached only when both routes accepted the body, so parsedToken holds what the direct
      // reading returned and not its initial empty state.
      if (parsedToken != live::alpaca::nextPageToken(page) || parsed.entries() != tree.entries()) std::abort();
    }
    (void)live::alpaca::errorDetail(body);
    (void)live::alpaca::statusFailure(500, body);
    (void)live::alpaca::nextPageToken(page);
    // Has its own catch so that a page without a usable spot still reaches the readers below; an
    // AlpacaError from an unguarded call skips the rest of the block.
    try {
      (void)live::alpaca::readSpot(page, "SPY", "iex");
    } catch (const live::AlpacaError&) {
    }
    live::alpaca::Snapshots snaps;
    live::alpaca::readSnapshotPage(page, snaps);
    std::map<std::string, double, std::less<>> oi;
    live::alpaca::readContractsPage(page, oi);
    (void)live::alpaca::checkText(page, true);
    try {
      (void)live::alpaca::readBarsPage(page, 1);
    } catch (const live::AlpacaError&) {
    }
    (void)live::alpaca::chainQuotes(snaps, oi, "SPY", 450, 0.04, now);
  } catch (const live::AlpacaError&) {
  }

  std::optional<Json> answer;
  try {
    answer = live::ibkr::decodeAnswer("localhost", body);
  } catch (const live::IbkrError&) {
    return;
  }
  // Runs one reader and swallows only IbkrError. A refusal by one reader does not stop the next,
  // while any other exception type leaves brokerJson and counts as a finding.
  const auto guarded = [](auto step) {
    try {
      step();
    } catch (const live::IbkrError&) {
    }
  };
  guarded([&] { (void)live::ibkr::statusText(answer, 5000); });
  guarded([&] { (void)live::ibkr::readSearch(answer, "SPY"); });
  guarded([&] { (void)live::ibkr::readStrikes(answer, 100); });
  // One answer plays both the contract list and the snapshot rows. readContractInfo has to run
  // first, since readOptionRows is handed the contracts it filled; if it throws, the rest of this
  // step is skipped.
  guarded([&] {
    live::ibkr::Contracts c;
    live::ibkr::readContractInfo(answer, 100, true, 30, now, c);
    std::vector<Quote> out;
    live::ibkr::readOptionRows(live::ibkr::snapshotRows(answer), c, "SPY", 100, 0, now, out);
    (void)live::ibkr::readUnderlying(live::ibkr::snapshotRows(answer), "SPY");
  });
}

namespace {

// The sentences of the JSON table, the columns check and the gzip reader: the only plain runtime errors a
// quote file gives.
bool quoteFileSentence(const std::string& text) {
  const bool columns = (text.starts_with("Columns ") || text.starts_with("The key")) &&
                       text.ends_with(" Rename or remove one of them.");
  const bool rows =
      (text.starts_with("The rows of this JSON file hold ") && text.ends_with(" or split the file.")) ||
      (text.starts_with("Row ") && text.ends_with(" is given twice. Keep one of the two values.")) ||
      (text.starts_with("The ") &&
       text.find(" keys of this JSON file are spread so thinly") != std::string::npos);
  return text.starts_with("The file is not valid JSON (") ||
         text == "This JSON file holds no list of rows." || columns || rows ||
         text.starts_with("The gzip data is damaged (") || text == "This is not gzip data." ||
         text == "The file unpacks to more than 1 GB; Tarnwick does not read it.";
}

// Runs read and accepts a normal return, one of the four named error types, or a plain
// std::runtime_error with a known sentence. Handlers are tried in order, so the named types must
// stay above std::runtime_error in case they derive from it.
template <class Read>
void expectQuoteFileOutcome(Read read) {
  try {
    read();
  } catch (const LoadIssue&) {
  } catch (const desk_io::NoTableError&) {
  } catch (const CsvError&) {
  } catch (const ParquetError&) {
  } catch (const std::runtime_error& e) {
    // The exception is caught by reference, so typeid sees its real type. A derived class such as
    // std::system_error aborts even if its text would match.
    if (typeid(e) != typeid(std::runtime_error) || !quoteFileSentence(e.what())) std::abort();
  } catch (...) {
    std::abort();
  }
}

}  // namespace

namespace {

// Copies each cell into its own string, so the outcome does not depend on the table staying alive.
// Every row gets one cell per header column, which gives both readings the same shape for
// comparison.
JsonTableOutcome outcomeOf(const TextTable& t) {
  JsonTableOutcome out;
  out.header = t.header();
  for (std::size_t r = 0; r < t.rowCount(); ++r) {
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < t.header().size(); ++c) cells.emplace_back(t.cell(r, c));
    out.rows.push_back(std::move(cells));
  }
  return out;
}

}  // namespace

namespace {

JsonTableOutcome failed(std::string why) {
  JsonTableOutcome out;
  out.failure = std::move(why);
  return out;
}

// The first row of the list of rows that gives a key twice, as (row from 1, key): read from the parser's
// events, since the tree keeps one value a key. The list is the root list, or the last list under the top
// map's key `listKey` (the tree keeps a key's last value). The text parsed within the depth bound already.
std::optional<std::pair<std::size_t, std::string>> keyGivenTwice(std::string_view text,
                                                                 const std::string* listKey) {
  // One entry per object or array still open. list marks the array whose rows are counted, row
  // marks an object directly inside it, and keys collects names for such rows only.
  struct Open {
    bool object = false, list = false, row = false;
    std::set<std::string> keys;
  };
  std::vector<Open> open;
  std::string topKey;
  std::size_t rows = 0;
  std::optional<std::pair<std::size_t, std::string>> twice;
  Json::parser_callback_t see = [&](int, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    if (event == E::object_start || event == E::array_start) {
      Open o;
      o.object = event == E::object_start;
      const bool rootList = open.empty() && !listKey;
      // The new container is not pushed yet, so a size of 1 means it sits directly under the top
      // object. topKey still names it, because keys at deeper levels do not change topKey.
      const bool underKey = open.size() == 1 && open[0].object && listKey && topKey == *listKey;
      if (!o.object && (rootList || underKey)) {
        o.list = true;
        rows = 0;
        // A later list under the same key replaces the earlier one. In
        // {"data":[{"a":1,"a":2}],"data":[{"a":1}]} the first list records row 1 and "a", then the
        // second list clears it, and nothing is reported.
        twice.reset();
      }
      if (o.object && !open.empty() && open.back().list) {
        o.row = true;
        // Only objects count, matching the tree reading, which skips other entries:
        // [5,{"a":1,"a":2}] reports row 1, not row 2.
        ++rows;
      }
      open.push_back(std::move(o));
    } else if (event == E::object_end || event == E::array_end) {
      open.pop_back();
    } else if (event == E::key) {
      const std::string& k = parsed.get_ref<const std::string&>();
      if (open.size() == 1) topKey = k;
      if (open.back().row && !open.back().keys.insert(k).second && !twice) twice = std::pair{rows, k};
    }
    return true;
  };
  const Json ignored = Json::parse(text.begin(), text.end(), see, false);
  (void)ignored;
  return twice;
}

}  // namespace

// The reference reading for jsonTable: parse the whole tree, choose the list of rows, collect the
// columns, apply the refusals, then fill the cells. list points into doc or at the shared empty
// list, so doc must live until the rows are built.
JsonTableOutcome jsonTableByTree(std::string_view text) {
  JsonTableOutcome out;
  std::optional<Json> doc = parseJsonBounded(text);
  if (!doc) {
    out.failure = "The file is not valid JSON (" + desk_io::jsonFailureReason(text) + ").";
    return out;
  }
  const Json* list = &*doc;
  std::optional<std::string> listKey;
  if (doc->is_object()) {
    list = nullptr;
    for (const char* key : {"response", "data", "results", "options"}) {
      const Json* v = jFind(*doc, key);
      // The first named key with a non-null value wins even when it is no array.
      // {"data":5,"rows":[]} chooses data and is then refused as holding no list of rows, without
      // trying rows.
      if (v && !v->is_null()) {
        list = v;
        listKey = key;
        break;
      }
    }
    if (!list) {
      // With no named key, the first array in the top object is used. If there is none, the empty
      // list stands in, and the result is a table without rows instead of a failure.
      list = &emptyJsonList();
      for (const auto& [key, value] : doc->items())
        if (value.is_array()) {
          list = &value;
          listKey = key;
          break;
        }
    }
  }
  if (!list->is_array()) {
    out.failure = "This JSON file holds no list of rows.";
    return out;
  }
  // The refusals, in jsonTable's order: too many keys, a key given twice in a row (which the tree, keeping
  // one value, no longer shows: the text of the row's keys is read again), a table sparser than the text.
  std::map<std::string, std::size_t> column;
  for (const Json& row : *list) {
    if (!row.is_object()) continue;
    // A new key takes the current header size as its index just before it is appended, so column
    // and header agree. Keys with null values get a column too.
    for (const auto& [key, value] : row.items())
      if (column.try_emplace(key, out.header.size()).second) out.header.push_back(key);
  }
  if (out.header.size() > desk_io::kMaxJsonColumns)
    return failed(desk_io::tooManyKeysText(out.header.size()));
  if (auto twice = keyGivenTwice(text, listKey ? &*listKey : nullptr))
    return failed(desk_io::repeatedKeyText(twice->first, twice->second));
  std::uint64_t tableCells = 0;
  for (const Json& row : *list) {
    if (!row.is_object()) continue;
    std::vector<std::string> cells(out.header.size());
    std::size_t width = 0;
    for (const auto& [key, value] : row.items())
      if (!value.is_null()) {
        cells[column.at(key)] = textForm(value);
        // A row's width runs to its last non-null column. With columns a, b, c, the row
        // {"a":1,"c":2} counts 3 and {"a":1,"b":null} counts 1; their sum of 4 is what is compared
        // with the text length.
        width = std::max(width, column.at(key) + 1);
      }
    tableCells += width;
    out.rows.push_back(std::move(cells));
  }
  if (tableCells > text.size()) return failed(desk_io::tooSparseText(out.header.size()));
  return outcomeOf(TextTable::fromRows(std::move(out.header), std::move(out.rows)));
}

JsonTableOutcome jsonTableOutcome(std::string_view text) {
  try {
    return outcomeOf(desk_io::jsonTable(text));
  } catch (const std::runtime_error& e) {
    JsonTableOutcome out;
    out.failure = e.what();
    return out;
  }
}

void jsonTableFile(const std::uint8_t* data, std::size_t size) {
  static const char* const names[] = {"a.json", "a.csv", "a.txt", "a.parquet", "a.pq", "a.json.gz", "a.gz", "A.JSON"};
  if (size == 0) return;
  // The first byte picks the name; the rest is the file.
  const std::string name = names[data[0] % std::size(names)];
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Comes before the comparison because jsonTableOutcome turns any std::runtime_error into a
  // failure text; the exception's type and sentence are checked only here.
  expectQuoteFileOutcome([&] { (void)desk_io::jsonTable(file); });
  if (jsonTableOutcome(file) != jsonTableByTree(file)) std::abort();
  expectQuoteFileOutcome([&] { (void)desk_io::readQuotes(name, std::string(file), LoadOptions{}); });
}

// Target names other than tws_frames and json_table get the broker JSON seeds. Those have no
// selector byte, since brokerJson reads its whole input as the body.
std::vector<std::string> brokerSeeds(const std::string& target) {
  // One framed message of the given fields, each ended by a zero byte.
  const auto msg = [](std::initializer_list<std::string_view> fields) {
    std::string payload;
    // Every field is terminated, the last one included: the fields "a" and "b" give four bytes, a,
    // zero, b, zero.
    for (std::string_view f : fields) (payload += f) += '\0';
    return live::tws::frame(payload);
  };
  if (target == "tws_frames") {
    const std::string f = msg({"176", "20261201 15:00:00 EST"}) + msg({"15", "1", "DU111,DU222,"}) +
                          msg({"9", "1", "9001"}) + msg({"1", "6", "9001", "1", "4.5", "10", "0"}) +
                          msg({"4", "2", "9002", "200", "No security"}) +
                          msg({"75", "9003", "SMART", "1", "SPY", "100", "1", "20270115", "2", "450", "455"});
    // The explicit length 7 keeps the zero bytes; without it the string would end at the first
    // one. The leading 3 is the piece length, so the rest arrives as 0 0 0 and then 5 a b, which
    // splits the length prefix across two calls.
    return {std::string(1, '\0') + f, std::string(1, '\7') + f, std::string("\3\0\0\0\5ab", 7)};
  }
  // The leading byte indexes the names in jsonTableFile: 0 is a.json, 1 is a.csv, 3 is a.parquet
  // and 6 is a.gz. Reordering that array would pair these contents with other names.
  if (target == "json_table")
    return {std::string(1, '\0') + R"([{"underlying":"SPY","strike":100,"type":"call","price":7,"T":0.5,"S":100}])",
            std::string(1, '\0') + R"({"data":[{"a":{"b":[1,2]},"c":null}],"results":[]})",
            std::string(1, '\1') + "underlying,strike,type,price,T\nSPY,100,call,7,0.5\n",
            std::string(1, '\3') + "PAR1\0\0PAR1", std::string(1, '\6') + "\x1f\x8b\x08\0"};
  return {R"({"snapshots":{"SPY270115C00450000":{"latestQuote":{"bp":1,"ap":1.2}}},"next_page_token":"x"})",
          R"([{"symbol":"SPY","conid":1,"sections":[{"secType":"OPT","months":"JAN27"}]}])",
          R"({"call":[90,100,"x"]})", R"([{"conid":1,"84":"C1","86":"2","maturityDate":"20270115"}])",
          R"({"bars":[{"t":"2026-01-02T05:00:00Z","o":1,"h":2,"l":0.5,"c":1.5,"v":10}]})", ""};
}

}  // namespace tn::fuzz
