// The snapshot page read as it parses against the tree reading (decodeAnswer, readSnapshotPage and
// nextPageToken): the same records in the same order, the same token, the same sentence on failure.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tn_desk_io/alpaca_wire.h"

namespace {

using namespace tn::live::alpaca;
using tn::live::AlpacaError;

struct Outcome {
  std::vector<std::pair<std::string, SnapshotQuote>> entries;
  std::optional<std::string> token, failure;
};

// Both readings add to a book that already holds an entry from an earlier page.
Snapshots earlierPage() {
  Snapshots s;
  s.put("SPY270115C00400000", SnapshotQuote{1.0, 1.1, std::nullopt});
  return s;
}

Outcome bySax(const std::string& body) {
  Outcome out;
  Snapshots s = earlierPage();
  try {
    out.token = readSnapshotAnswer("data.example", body, s);
  } catch (const AlpacaError& e) {
    out.failure = e.what();
  }
  out.entries = s.entries();
  return out;
}

Outcome byTree(const std::string& body) {
  Outcome out;
  Snapshots s = earlierPage();
  try {
    const tn::Json page = decodeAnswer("data.example", body);
    readSnapshotPage(page, s);
    out.token = nextPageToken(page);
  } catch (const AlpacaError& e) {
    out.failure = e.what();
  }
  out.entries = s.entries();
  return out;
}

TEST(AlpacaSnapshotAnswer, KeepsWhatTheTreeReadingKeeps) {
  const char* const pages[] = {
      // ordinary pages, with and without a token
      R"({"snapshots":{"SPY270115C00400000":{)" "\"latestQuote\":{\"bp\":1.2,\"ap\":1.3,\"t\":\"2027-01-04T14:59:59Z\"}"
      R"(,"latestTrade":{"p":1.25}},"SPY270115P00400000":{"latestQuote":{"bp":"0.5","ap":" 0.75 "}}},"next_page_token":"abc"})",
      R"({"next_page_token":"","snapshots":{}})",
      R"({"next_page_token":null})",
      R"({"next_page_token":7,"snapshots":null})",
      R"({})",
      // sides that read as none: zero, negative, text that is not a number, flags, lists, maps, null
      R"({"snapshots":{"A":{"latestQuote":{"bp":0,"ap":-1}},"B":{"latestQuote":{"bp":"x","ap":true}},)"
      R"("C":{"latestQuote":{"bp":[1],"ap":{"v":1}}},"D":{"latestQuote":{"bp":null,"ap":"1e400"}}}})",
      // integers, unsigned beyond int64, exponents, numeric texts with exponents
      R"({"snapshots":{"E":{"latestQuote":{"bp":2,"ap":18446744073709551615}},"F":{"latestQuote":{"bp":1e-3,"ap":"2E+1"}}}})",
      // a time that is not a text or does not read; a quote that is not a map; a snapshot that is not a map
      R"({"snapshots":{"G":{"latestQuote":{"bp":1,"ap":2,"t":5}},"H":{"latestQuote":{"bp":1,"ap":2,"t":"soon"}},)"
      R"("I":{"latestQuote":[1,2]},"J":"text","K":[{"latestQuote":{"bp":1,"ap":2}}],"L":{}}})",
      // repeated keys at every level: the first place, the last value
      R"({"snapshots":{"M":{"latestQuote":{"bp":1,"bp":3,"ap":4,"ap":"x"}},"N":{"latestQuote":{"bp":1,"ap":2},"latestQuote":7},)"
      R"("M":{"latestQuote":{"bp":5,"ap":6}},"SPY270115C00400000":{"latestQuote":{"bp":9,"ap":9.5}}}})",
      R"({"snapshots":{"O":{"latestQuote":{"bp":1,"ap":2}}},"snapshots":{"P":{"latestQuote":{"bp":1,"ap":2}}},"next_page_token":"a","next_page_token":"b"})",
      R"({"snapshots":{"Q":{"latestQuote":{"bp":1,"ap":2}}},"snapshots":5})",
      // the keys only count at their own place
      R"({"page":{"snapshots":{"R":{}}},"snapshots":{"S":{"deep":{"latestQuote":{"bp":1,"ap":2}},"latestQuote":{"x":{"bp":1}}}}})",
      R"({"snapshots":{"T":{"latestQuote":{"bp":1,"ap":2,"t":"2027-01-04T14:59:59Z","more":[{"t":1},{"bp":0}]}}}})",
      // escapes and text outside ASCII in keys and values
      R"({"snapshots":{"U\u0041":{"latestQuote":{"\u0062p":"1.5","ap":"2"}},"Ω":{}},"next_page_token":"é\n"})",
      // not a map, not JSON, not UTF-8, too deep, trailing bytes, empty
      R"([{"snapshots":{"V":{}}}])",
      R"("snapshots")",
      R"(42)",
      R"({"snapshots":{"W":{"latestQuote":{"bp":1,)",
      R"({"snapshots":{"X":{}}} trailing)",
      "{\"snapshots\":{\"\xff\":{}}}",
      "",
      "   ",
      R"({"snapshots":{"Y":{"latestQuote":{"bp":01}}}})",
  };
  for (const char* page : pages) {
    SCOPED_TRACE(page);
    const Outcome sax = bySax(page), tree = byTree(page);
    EXPECT_EQ(sax.failure, tree.failure);
    EXPECT_EQ(sax.token, tree.token);
    EXPECT_EQ(sax.entries, tree.entries);
  }
  // Nesting up to the limit of 512 reads, one level more is refused, as in the tree reading.
  for (int depth : {510, 511, 512}) {
    const std::string page = R"({"snapshots":{"Z":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}}";
    SCOPED_TRACE(depth);
    const Outcome sax = bySax(page), tree = byTree(page);
    EXPECT_EQ(sax.failure, tree.failure);
    EXPECT_EQ(sax.entries, tree.entries);
  }
}

TEST(AlpacaSnapshotAnswer, ReadsTheValuesOfAPage) {
  Snapshots s;
  const auto token = readSnapshotAnswer(
      "h", R"({"snapshots":{"A":{"latestQuote":{"bp":"1.25","ap":1.5,"t":"2027-01-04T14:59:59Z"}},"B":{}},"next_page_token":"n2"})",
      s);
  EXPECT_EQ(token, "n2");
  ASSERT_EQ(s.entries().size(), 2u);
  EXPECT_EQ(s.entries()[0].first, "A");
  EXPECT_EQ(s.entries()[0].second.bid, 1.25);
  EXPECT_EQ(s.entries()[0].second.ask, 1.5);
  EXPECT_EQ(s.entries()[0].second.time, tn::parseIso("2027-01-04T14:59:59Z"));
  EXPECT_EQ(s.entries()[1].second, SnapshotQuote{});
}

}  // namespace
