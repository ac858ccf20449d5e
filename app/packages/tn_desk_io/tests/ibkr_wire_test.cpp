// The Client Portal answer readers: shapes, fall-backs, filters and every failure text.
#include "tn_desk_io/ibkr_wire.h"

#include <gtest/gtest.h>

#include "tn_core/expiry.h"

using namespace tn;
using namespace tn::live;
using namespace tn::live::ibkr;

namespace {

// Decodes text as an answer from localhost, the name that the failure texts below start with. An
// empty body gives no value rather than a failure.
std::optional<Json> js(std::string_view text) {
  return decodeAnswer("localhost", text);
}

// Gives the text of an IbkrError, or an empty string when nothing is thrown. Other exceptions pass
// through and fail the test.
std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const IbkrError& e) {
    return e.what();
  }
  return "";
}

// The result is dereferenced unchecked, so pass only texts that parseIso can read.
Time at(std::string_view iso) {
  return *parseIso(iso);
}

}  // namespace

TEST(IbkrWire, StatusAndDecodeFailures) {
  EXPECT_EQ(statusFailure(200, "", 5000), std::nullopt);
  EXPECT_EQ(*statusFailure(302, "", 5000), "IBKR gateway 302: redirects are not followed.");
  EXPECT_EQ(*statusFailure(401, "x", 5000),
            "The gateway is not signed in: open https://localhost:5000 and log in with your IBKR account.");
  const std::string body(250, 'e');
  // Only the first 200 of the 250 characters of the body are quoted.
  EXPECT_EQ(*statusFailure(500, body, 5000), "IBKR gateway 500: " + std::string(200, 'e'));
  EXPECT_EQ(unreachableText(5001),
            "No IBKR Client Portal Gateway on https://localhost:5001. Start it and sign in, then try again.");

  EXPECT_EQ(js(""), std::nullopt);
  EXPECT_EQ(failure([] { js("{\"a\":\"\xff\"}"); }), "localhost sent an answer that is not valid UTF-8.");
  // The position counts from 1: the brace is byte 1 and the "s" byte 2. The message gives the
  // place but does not repeat the body.
  EXPECT_EQ(failure([] { js("{secret"); }), "localhost sent an answer that is not JSON (syntax error at byte 2).");
  EXPECT_EQ(failure([] { js(std::string(600, '[') + std::string(600, ']')); }),
            "localhost sent an answer that is not JSON (nested more than 512 levels deep).");
}

TEST(IbkrWire, StatusAnswer) {
  EXPECT_EQ(statusText(js(R"({"authenticated":true})"), 5000), "IBKR gateway connected");
  const std::string no = "The gateway is running but not authenticated: sign in at https://localhost:5000.";
  // The text "true" is not the flag true, and a list or an empty body has no flag at all; all of
  // them read as not signed in.
  for (const char* body : {R"({"authenticated":false})", R"({"authenticated":"true"})", "[]", ""})
    EXPECT_EQ(failure([&] { statusText(js(body), 5000); }), no) << body;
}

// A price is one number after the gateway's markers: "1e5" is 100000, not the 15 its digits spell, and
// "C1e400" no price rather than 1400.
TEST(IbkrWire, PricesAreOneNumberAfterTheMarkers) {
  // Commas count only as proper thousands groups before the point: "12,345,678" reads, while
  // "1,23", "1234,567" and "1.5,000" do not. Zero and negative numbers give no price, with or
  // without a marker.
  const struct {
    const char* json;
    std::optional<double> want;
  } rows[] = {{"1.5", 1.5},
              {"\"C1.25\"", 1.25},
              {"\"H12.5\"", 12.5},
              {"\" 450\"", 450},
              {"\"1e5\"", 1e5},
              {"\"C1,234.50\"", 1234.5},
              {"\"12,345,678\"", 12345678},
              {"\"C1e400\"", std::nullopt},
              {"\"1e400\"", std::nullopt},
              {"\"-2\"", std::nullopt},
              {"\"C-1.5\"", std::nullopt},
              {"0", std::nullopt},
              {"\"\"", std::nullopt},
              {"\"C\"", std::nullopt},
              {"null", std::nullopt},
              {"\"1.2.3\"", std::nullopt},
              {"\"12x\"", std::nullopt},
              {"\"1-2\"", std::nullopt},
              {"\"1,23\"", std::nullopt},
              {"\"1234,567\"", std::nullopt},
              {"\",123\"", std::nullopt},
              {"\"1.5,000\"", std::nullopt},
              {"true", std::nullopt},
              {"[1]", std::nullopt}};
  for (const auto& r : rows) {
    const Json v = Json::parse(r.json);
    EXPECT_EQ(priceOf(&v), r.want) << r.json;
  }
  // A null pointer, as for a field that is absent, gives no price.
  EXPECT_EQ(priceOf(nullptr), std::nullopt);
}

TEST(IbkrWire, SearchTakesTheSymbolsEntryElseTheFirst) {
  // The second entry is chosen although it is written "spy", so the symbol is compared without
  // regard to case.
  const auto hit = readSearch(js(R"([{"symbol":"SPY2","conid":1},{"symbol":"spy","conid":756733,
      "sections":[{"secType":"STK"},{"secType":"OPT","months":"JAN27;;FEB27"},{"secType":"OPT","months":"MAR27;APR27"}]}])"),
                              "SPY");
  EXPECT_EQ(hit.conid, "756733");
  // The empty piece in "JAN27;;FEB27" is skipped, the months of both OPT sections are joined, and
  // the list stops at three, which leaves out APR27.
  EXPECT_EQ(hit.months, (std::vector<std::string>{"JAN27", "FEB27", "MAR27"}));
  // Neither entry is SPY, so the first is taken. Its conid is a text here and a number above; both
  // come back as text.
  EXPECT_EQ(readSearch(js(R"([{"symbol":"QQQ","conid":"9"},{"symbol":"IWM","conid":"8"}])"), "SPY").conid, "9");
  EXPECT_TRUE(readSearch(js(R"([{"conid":"9"}])"), "SPY").months.empty());
  EXPECT_EQ(failure([] { readSearch(js("[]"), "ZZZ"); }), "IBKR does not know ZZZ");
  EXPECT_EQ(failure([] { readSearch(std::nullopt, "ZZZ"); }), "IBKR does not know ZZZ");

  // The second member is the part of the message in parentheses, which names the shape the reader
  // expected.
  const struct {
    const char* body;
    const char* expected;
  } bad[] = {{R"({"symbol":"SPY"})", "a list of search results"},
             {R"([1])", "a list of search results"},
             {R"([{"conid":1,"sections":{}}])", "a list of sections"},
             {R"([{"conid":1,"sections":[{"secType":"OPT"}]}])", "an option section with its months"}};
  for (const auto& b : bad)
    EXPECT_EQ(failure([&] { readSearch(js(b.body), "SPY"); }),
              std::string("The IBKR gateway sent an answer Tarnwick cannot read (") + b.expected + ").")
        << b.body;
}

TEST(IbkrWire, UnderlyingSpotAndDelayLabel) {
  // With both 84 and 86 the spot is their middle, (99 + 101) / 2 = 100, ahead of the 100.5 in 31.
  // Crossed values still give a middle, 101.5. If one is absent, 31 is used, as in the last row
  // with 98. "RD" holds both letters and must read as delayed; without 6509 the label claims
  // neither.
  const struct {
    const char* row;
    double spot;
    const char* label;
  } rows[] = {
      {R"({"84":"99","86":"101","31":"C100.5","6509":"D"})", 100, "IBKR delayed (your subscription)"},
      {R"({"84":"102","86":"101","6509":"RD"})", 101.5, "IBKR delayed (your subscription)"},  // crossed
      {R"({"31":"100.25","6509":"R"})", 100.25, "IBKR real-time (your subscription)"},
      {R"({"84":"99","31":"98"})", 98, "IBKR (per your subscriptions)"},
  };
  for (const auto& r : rows) {
    const auto u = readUnderlying(snapshotRows(js(std::string("[") + r.row + "]")), "SPY");
    EXPECT_EQ(u.spot, r.spot) << r.row;
    EXPECT_EQ(u.delayLabel, r.label) << r.row;
  }
  // An empty answer gives no rows, so the failure comes from the missing price and not from the
  // shape.
  EXPECT_EQ(failure([] { readUnderlying(snapshotRows(std::nullopt), "SPY"); }),
            "no price for SPY (market-data subscription?)");
  EXPECT_EQ(failure([] { snapshotRows(js(R"({"84":1})")); }),
            "The IBKR gateway sent an answer Tarnwick cannot read (a list of snapshots).");
}

TEST(IbkrWire, StrikesWithinTwelvePercentLowestForty) {
  // Twelve percent around 100 is 88 to 112, which drops 115. The rest comes back sorted, with the
  // repeated 100 kept once.
  EXPECT_EQ(readStrikes(js(R"({"call":[115,100,90,100],"put":[1]})"), 100), (std::vector<double>{90, 100}));
  std::string sixty = R"({"call":[)";
  // The strikes run from 95 to 100.9, all within the range, so the limit of forty alone cuts the
  // list. The fortieth is 95 + 39 * 0.1 = 98.9.
  for (int i = 0; i < 60; ++i) sixty += (i ? "," : "") + std::to_string(95 + i * 0.1);
  const auto kept = readStrikes(js(sixty + "]}"), 100);
  ASSERT_EQ(kept.size(), 40u);
  EXPECT_DOUBLE_EQ(kept.front(), 95);
  EXPECT_DOUBLE_EQ(kept.back(), 98.9);
  EXPECT_TRUE(readStrikes(js("{}"), 100).empty());
  EXPECT_TRUE(readStrikes(std::nullopt, 100).empty());
  EXPECT_EQ(readStrikes(js(R"({"call":["100"]})"), 100), (std::vector<double>{100}));
  // One unreadable strike refuses the whole answer instead of being skipped.
  EXPECT_EQ(failure([] { readStrikes(js(R"({"call":[100,"abc"]})"), 100); }),
            "The IBKR gateway sent a strike that is not a number (abc).");
  EXPECT_EQ(failure([] { readStrikes(js(R"([100])"), 100); }),
            "The IBKR gateway sent an answer Tarnwick cannot read (an object of strike lists).");
  EXPECT_EQ(failure([] { readStrikes(js(R"({"call":{}})"), 100); }),
            "The IBKR gateway sent an answer Tarnwick cannot read (a list of call strikes).");
}

TEST(IbkrWire, ContractInfoKeepsEightDigitMaturitiesWithinTheDays) {
  const Time now = at("2027-01-04T15:00:00Z");
  Contracts c;
  readContractInfo(js(R"([{"conid":1,"maturityDate":"20270108"},{"conid":2,"maturityDate":"2027010"},
      {"conid":3,"maturityDate":"20270301"},{"conid":4,"maturityDate":"20261201"},
      {"conid":5,"maturityDate":"2027O108"}])"),
                   450, true, 30, now, c);
  // Contract 2 has a seven-digit date, 5 has a letter O among the digits, and 3 is 56 days away,
  // over the limit of 30.
  EXPECT_EQ(c.order(), (std::vector<std::string>{"1", "4"}));  // a past expiry passes the day test
  // The same conid again, now with its date as a number: the entry takes the new values but keeps
  // its place in the order.
  readContractInfo(js(R"([{"conid":1,"maturityDate":20270115}])"), 455, false, 30, now, c);
  EXPECT_EQ(c.order(), (std::vector<std::string>{"1", "4"}));
  EXPECT_EQ(c.find("1")->expiry, "2027-01-15");
  EXPECT_EQ(c.find("1")->strike, 455);
  EXPECT_FALSE(c.find("1")->call);
  EXPECT_EQ(failure([&] { readContractInfo(js(R"({"conid":1})"), 1, true, 30, now, c); }),
            "The IBKR gateway sent an answer Tarnwick cannot read (a list of contracts).");

  // The day test counts whole days to the New York close: 20:00 UTC in summer.
  Contracts summer;
  // From 19:59 UTC to the close at 20:00 the next day is 24 hours and one minute, which counts as
  // one whole day and passes a limit of 1.
  readContractInfo(js(R"([{"conid":7,"maturityDate":"20270709"}])"), 1, true, 1, at("2027-07-08T19:59:00Z"),
                   summer);
  EXPECT_EQ(summer.order().size(), 1u);
  // Exactly 24 hours remain, which is one day and over the limit of 0, so contract 8 is not added
  // and the size stays 1.
  readContractInfo(js(R"([{"conid":8,"maturityDate":"20270709"}])"), 1, true, 0, at("2027-07-08T20:00:00Z"),
                   summer);
  EXPECT_EQ(summer.order().size(), 1u);
}

TEST(IbkrWire, BatchesAndOptionQuotes) {
  std::vector<std::string> ids;
  for (int i = 0; i < 250; ++i) ids.push_back(std::to_string(i));
  // 250 ids make batches of 100, 100 and 50; the last holds 49 commas between its 50 ids.
  const auto b = batchesOf(ids);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(std::count(b[2].begin(), b[2].end(), ','), 49);
  EXPECT_EQ(b[0].substr(0, 6), "0,1,2,");
  EXPECT_TRUE(batchesOf({}).empty());

  const Time now = at("2027-07-01T14:00:00Z");
  Contracts c;
  c.put("11", {"2027-07-16", marketCloseUtc({2027, 7, 16}), 450, true});
  c.put("12", {"2027-07-16", marketCloseUtc({2027, 7, 16}), 450, false});
  c.put("13", {"2027-07-16", marketCloseUtc({2027, 7, 16}), 455, true});
  std::vector<Quote> out;
  // Two of the five rows give quotes. Contract 11 has the middle (1.20 + 1.30) / 2 = 1.25. The
  // first row for 12 is crossed, 13 has a zero side and 99 is not among the contracts. The second
  // row for 12 has equal sides, which is allowed, and gives 2.
  readOptionRows(snapshotRows(js(R"([{"conid":11,"84":"C1.20","86":"1.30"},{"conid":12,"84":"2","86":"1.9"},
      {"conid":13,"84":"0","86":"1"},{"conid":99,"84":"1","86":"2"},{"conid":12,"84":"2","86":"2"}])")),
                 c, "SPY", 452, 0.04, now, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(*out[0].contract, "11");
  EXPECT_DOUBLE_EQ(out[0].price, 1.25);
  EXPECT_TRUE(out[0].american);
  // Compared exactly, since both sides come from yearFraction over the same two times: now and the
  // 20:00 UTC close on the expiry day.
  EXPECT_EQ(out[0].T, yearFraction(now, at("2027-07-16T20:00:00Z")));
  EXPECT_EQ(*out[1].contract, "12");
  EXPECT_FALSE(out[1].call);
  EXPECT_EQ(out[1].price, 2);
  EXPECT_EQ(out[1].r, 0.04);
  EXPECT_EQ(*out[1].ts, now);

  std::vector<Quote> index;
  // The conid is a text here and finds the contract that a number found above. The same contracts
  // give an American quote under SPY and a non-American one under SPX, so the symbol decides the
  // style.
  readOptionRows(snapshotRows(js(R"([{"conid":"11","84":1,"86":2}])")), c, "SPX", 5000, 0, now, index);
  ASSERT_EQ(index.size(), 1u);
  EXPECT_FALSE(index[0].american);
  EXPECT_EQ(noQuotesText("SPY"), "no two-sided option quotes for SPY from the gateway");
}
