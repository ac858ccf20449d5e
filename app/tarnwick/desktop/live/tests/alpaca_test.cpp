// The Alpaca client against loopback HTTPS doubles of its three hosts (trusted through the client's own
// extra CA, never by turning verification off): what it sends, how it pages, and the sentence of every
// failure.
#include "desktop/live/alpaca.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QUrlQuery>

#include "desktop/live/tests/live_test_support.h"
#include "http_double.h"
#include "test_tls.h"
#include "tn_core/expiry.h"

namespace tn::live {
namespace {

using namespace std::chrono_literals;
using testing::HttpDouble;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::waitFor;

// Takes literals that parse: the result is dereferenced with no check for a failed parse.
Time at(std::string_view iso) {
  return *parseIso(iso);
}

// Fixes the error type, so the tests compare the sentence of an AlpacaError directly with the text
// they expect.
template <class T>
std::string errorOf(const QFuture<T>& f) {
  return failureOf<AlpacaError>(f);
}

// Holds a quote and no trade. The default time is 30 seconds before the fixture's clock, so a
// quote stamped from the answer can be told from one stamped with now.
Json snapshot(double bid, double ask, std::string t = "2026-07-01T13:59:30Z") {
  return Json{{"latestQuote", {{"bp", bid}, {"ap", ask}, {"t", t}}}};
}

// The three doubles share one TLS identity, so a single CA in the endpoints covers them. Members
// are initialised in the order they are declared, so tls has to stay above the doubles that are
// built from it.
class AlpacaTest : public ::testing::Test {
 protected:
  AlpacaTest() : tls(testing::makeTestTls()), market(tls), live(tls), paper(tls) {
    // SPY's quote has its middle at (99.5 + 100.5) / 2 = 100, while the last trade is 100.2 and
    // the previous close 98. Three different numbers show which one a result came from; the
    // chain's strike bounds also start from this 100.
    market.on("/v2/stocks/SPY/snapshot", [](const HttpRequest&) {
      return HttpResponse::json(200, Json{{"latestQuote", {{"bp", 99.5}, {"ap", 100.5}}},
                                          {"latestTrade", {{"p", 100.2}}},
                                          {"prevDailyBar", {{"c", 98.0}}}});
    });
  }
  AlpacaEndpoints endpoints(AlpacaTimings timings = {}) {
    AlpacaEndpoints e;
    e.marketData = authority(market);
    e.liveTrading = authority(live);
    e.paperTrading = authority(paper);
    e.extraCa = {tls.ca};
    e.timings = timings;
    return e;
  }
  static QString authority(const HttpDouble& d) { return "127.0.0.1:" + QString::number(d.port()); }
  // Makes a new client per call. A client made inside valueOf(...) or errorOf(...) is a temporary
  // that lives to the end of the whole expression, so it outlasts the call that takes its future.
  // The clock reads the fixture's now whenever it is asked.
  std::unique_ptr<Alpaca> make(bool paperFlag = true, AlpacaTimings timings = {}) {
    return std::make_unique<Alpaca>(AlpacaConfig{"AKDEMO", "s3cret", paperFlag}, endpoints(timings),
                                    [this] { return now; });
  }

  // Every date the requests are expected to carry is counted from this fixed moment; changing it
  // changes the expected windows, expiries and year fractions below.
  Time now = at("2026-07-01T14:00:00Z");
  testing::TlsIdentity tls;
  HttpDouble market, live, paper;
};

TEST_F(AlpacaTest, CheckNamesTheAccountOfTheChosenTradingHost) {
  paper.on("/v2/account", [](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"account_number", "PA123"}, {"status", "ACTIVE"}});
  });
  // The account number is a JSON number here and a string on the paper host, and the status is
  // missing: the number must still come out as text, and the missing status leaves empty
  // parentheses.
  live.on("/v2/account", [](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"account_number", 987}});
  });
  EXPECT_EQ(valueOf(make(true)->check()), "Paper account PA123 (ACTIVE)");
  EXPECT_EQ(valueOf(make(false)->check()), "Live account 987 ()");

  ASSERT_EQ(paper.requests().size(), 1u);
  const HttpRequest& r = paper.requests()[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/v2/account") << "no query at all";
  EXPECT_EQ(r.headers.at("apca-api-key-id"), "AKDEMO");
  EXPECT_EQ(r.headers.at("apca-api-secret-key"), "s3cret");
  EXPECT_EQ(r.headers.at("accept"), "application/json");
  // Checking the keys concerns the trading host alone, so the market data host must see nothing.
  EXPECT_TRUE(market.requests().empty());
}

TEST_F(AlpacaTest, ChainJoinsSnapshotPagesWithOpenInterest) {
  // The presence of page_token picks the page. Of the five entries on page one, the zero bid, the
  // crossed quote and the unreadable key are dropped, which leaves two; page two adds one contract
  // and replaces another, so three quotes remain.
  market.on("/v1beta1/options/snapshots/SPY", [](const HttpRequest& r) {
    if (!param(r, "page_token"))
      return HttpResponse::json(200, Json{{"snapshots",
                                           {{"SPY260717C00100000", snapshot(2.0, 2.2)},
                                            {"SPY260717P00095000", snapshot(1.0, 1.1)},
                                            {"SPY260717C00105000", snapshot(0.0, 0.5)},  // zero bid
                                            {"SPY260717P00105000", snapshot(3.0, 2.9)},  // crossed
                                            {"NOT-AN-OSI-KEY", snapshot(1.0, 1.2)}}},
                                          {"next_page_token", "page-2"}});
    return HttpResponse::json(
        200, Json{{"snapshots",
                   {{"SPY260710C00110000", snapshot(0.5, 0.5)},                  // equal: kept
                    {"SPY260717P00095000", snapshot(1.2, 1.3, "not a time")}}},  // replaces page 1
                  {"next_page_token", ""}});
  });
  paper.on("/v2/options/contracts", [](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"option_contracts",
                                         {{{"symbol", "SPY260717C00100000"}, {"open_interest", "1500"}},
                                          {{"symbol", "SPY260710C00110000"}, {"open_interest", nullptr}}}}});
  });

  // The symbol is padded and in lower case on purpose: the doubles answer under SPY, so it has to
  // be trimmed and put in capitals before it enters a path.
  const std::vector<Quote> quotes = valueOf(make()->chain(" spy ", 30, 0.04));
  ASSERT_EQ(quotes.size(), 3u);
  // The order is by expiry, then by strike: the 110 call comes first because it expires on 10
  // July, and the 95 put precedes the 100 call. Sorting by key would put the call before the put
  // within 17 July.
  EXPECT_EQ(*quotes[0].contract, "SPY260710C00110000");
  EXPECT_EQ(*quotes[1].contract, "SPY260717P00095000");
  EXPECT_EQ(*quotes[2].contract, "SPY260717C00100000");
  // The middle of page two's quote, (1.2 + 1.3) / 2. Page one's quote for the same contract would
  // have given 1.05.
  EXPECT_EQ(quotes[1].price, 1.25);
  EXPECT_EQ(quotes[1].ts, now) << "a time that does not read is now";
  EXPECT_EQ(quotes[2].ts, at("2026-07-01T13:59:30Z"));
  // Open interest arrives as the string "1500" and is read as a number; a null one stays without a
  // value instead of becoming zero.
  EXPECT_EQ(quotes[2].oi, 1500.0);
  EXPECT_FALSE(quotes[0].oi.has_value());
  for (const Quote& q : quotes) {
    EXPECT_EQ(q.underlying, "SPY");
    EXPECT_EQ(q.spot, 100.0);
    EXPECT_EQ(q.r, 0.04);
    EXPECT_TRUE(q.american);
  }
  // Summer: the New York close of 2026-07-17 is 20:00 UTC.
  EXPECT_EQ(quotes[2].T, yearFraction(now, at("2026-07-17T20:00:00Z")));
  // The same expiry through the calendar helper: the literal above pins the UTC hour, this line
  // pins that the client and the helper agree.
  EXPECT_EQ(quotes[2].T, yearFraction(now, marketCloseUtc({2026, 7, 17})));

  const auto pages = market.requestsTo("/v1beta1/options/snapshots/SPY");
  ASSERT_EQ(pages.size(), 2u);
  // The dates run from now's day to 30 days later, and the strikes span 15 percent either side of
  // the spot of 100, written with two decimals. The pairs are compared as a list, so their order
  // counts too.
  const std::vector<std::pair<std::string, std::string>> first{{"feed", "indicative"},
                                                               {"limit", "1000"},
                                                               {"expiration_date_gte", "2026-07-01"},
                                                               {"expiration_date_lte", "2026-07-31"},
                                                               {"strike_price_gte", "85.00"},
                                                               {"strike_price_lte", "115.00"}};
  EXPECT_EQ(queryOf(pages[0]), first);
  EXPECT_EQ(param(pages[1], "page_token"), "page-2");
  const auto contracts = paper.requestsTo("/v2/options/contracts");
  ASSERT_EQ(contracts.size(), 1u);
  EXPECT_EQ(param(contracts[0], "underlying_symbols"), "SPY");
  EXPECT_EQ(param(contracts[0], "limit"), "10000");
  EXPECT_FALSE(param(contracts[0], "page_token"));
  // Contracts are listed on the trading host that the paper flag chose, so the live one stays
  // untouched.
  EXPECT_TRUE(live.requests().empty());
}

TEST_F(AlpacaTest, PagingStopsAtItsCapsAndContractFailuresOnlyLoseOpenInterest) {
  int n = 0;
  // Every answer carries a new token, so nothing but the page cap can end the loop. The same
  // contract comes back on all the pages and is still one quote.
  market.on("/v1beta1/options/snapshots/SPY", [&](const HttpRequest&) {
    ++n;
    return HttpResponse::json(200, Json{{"snapshots", {{"SPY260717C00100000", snapshot(2.0, 2.2)}}},
                                        {"next_page_token", "again-" + std::to_string(n)}});
  });
  // This token never changes, yet the listing is read up to its cap of 10 pages; the bars, by
  // contrast, fail on a repeated token.
  paper.on("/v2/options/contracts", [&](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"option_contracts", Json::array()}, {"next_page_token", "more"}});
  });
  EXPECT_EQ(valueOf(make()->chain("SPY", 30, 0)).size(), 1u);
  EXPECT_EQ(market.requestsTo("/v1beta1/options/snapshots/SPY").size(), 20u);
  EXPECT_EQ(paper.requestsTo("/v2/options/contracts").size(), 10u);

  paper.on("/v2/options/contracts", [](const HttpRequest&) {
    return HttpResponse::json(500, Json{{"message", "down"}});
  });
  const auto quotes = valueOf(make()->chain("SPY", 30, 0));
  ASSERT_EQ(quotes.size(), 1u);
  EXPECT_FALSE(quotes[0].oi.has_value());
}

TEST_F(AlpacaTest, SymbolTravelsAsOnePercentEncodedSegment) {
  market.setFallback([](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"latestTrade", {{"p", 400}}}});
  });
  // The slash must travel as %2F, otherwise it would split the symbol into two path segments. The
  // answer has no quote, so the price is the last trade, sent as an integer.
  EXPECT_EQ(valueOf(make()->spot("brk/b")).price, 400.0);
  ASSERT_EQ(market.requests().size(), 1u);
  EXPECT_EQ(market.requests()[0].path, "/v2/stocks/BRK%2FB/snapshot?feed=iex");
  EXPECT_EQ(errorOf(make()->spot("  ")), "Enter a symbol.");
  EXPECT_EQ(market.requests().size(), 1u) << "nothing sent for an empty symbol";
}

TEST_F(AlpacaTest, SpotFallsBackToTheLastTradeThenFailsNamingTheFeed) {
  // The bid is above the ask, so no middle is taken, and the trade's price is a string that must
  // be read as a number.
  market.on("/v2/stocks/QQQ/snapshot", [](const HttpRequest&) {
    return HttpResponse::json(
        200, Json{{"latestQuote", {{"bp", 101}, {"ap", 100}}}, {"latestTrade", {{"p", "99.5"}}}});
  });
  // A bid with neither an ask nor a trade gives no price at all.
  market.on("/v2/stocks/IWM/snapshot", [](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"latestQuote", {{"bp", 101}}}});
  });
  const SpotRecord s = valueOf(make()->spot("SPY"));
  EXPECT_EQ(s.price, 100.0);
  EXPECT_EQ(s.last, 100.2);
  EXPECT_EQ(s.previousClose, 98.0);
  EXPECT_EQ(valueOf(make()->spot("QQQ")).price, 99.5) << "crossed quote: the last trade";
  EXPECT_EQ(errorOf(make()->spot("IWM")), "no price for IWM on the iex feed");
  // The chain needs the spot first, so a missing price ends it with the spot's sentence, which
  // names the stock feed given last in the configuration and not the option feed before it.
  Alpaca sip(AlpacaConfig{"k", "s", true, "opra", "sip"}, endpoints());
  EXPECT_EQ(errorOf(sip.chain("IWM", 30, 0)), "no price for IWM on the sip feed");
}

TEST_F(AlpacaTest, ErrorAnswersGiveTheirSentences) {
  HttpDouble elsewhere(tls);
  const std::string long250(250, 'x');
  struct Case {
    HttpResponse answer;
    std::string text;
  };
  // The target is a second double that is really listening, so a followed redirect would show up
  // in its requests.
  HttpResponse redirect = raw(302, "");
  redirect.headers = {{"Location", "https://127.0.0.1:" + std::to_string(elsewhere.port()) + "/v2/account"}};
  // A refusal without a message quotes the JSON body itself; the rate limit has a fixed sentence
  // and ignores the message; a plain text body is cut from 250 to 200 characters. The broken JSON
  // is 9 bytes long, so the error at byte 10 is the end of the text. The last body is complete
  // JSON of 45 bytes, so the failure has to come from the 90 given beside it and not from parsing.
  const std::vector<Case> cases{
      {HttpResponse::json(401, Json{{"message", "access key verification failed"}}),
       "Alpaca refused the keys or the feed (401): access key verification failed"},
      {HttpResponse::json(403, Json{{"code", 1}}), "Alpaca refused the keys or the feed (403): {\"code\":1}"},
      {HttpResponse::json(429, Json{{"message", "slow down"}}),
       "Alpaca rate limit reached; refresh less often."},
      {raw(500, long250, {}, {}, "text/plain"), "Alpaca 500: " + long250.substr(0, 200)},
      {redirect, "Alpaca answered 302 with a redirect; Tarnwick does not follow redirects with your keys."},
      {raw(200, "\xff\xfe{}"), "127.0.0.1 sent an answer that is not valid UTF-8."},
      {raw(200, "[1, 2]"), "127.0.0.1 sent an answer that is not a JSON object."},
      {raw(200, std::string(600, '[') + std::string(600, ']')),
       "127.0.0.1 sent an answer that is not JSON (nested more than 512 levels deep)."},
      {raw(200, "{\"a\": tru"), "127.0.0.1 sent an answer that is not JSON (syntax error at byte 10)."},
      {raw(200, "{\"account_number\": \"PA1\", \"status\": \"ACTIVE\"}", {}, 90),
       "The connection to 127.0.0.1 was closed before the answer was complete."},
  };
  for (const Case& c : cases) {
    paper.queue(c.answer);
    EXPECT_EQ(errorOf(make()->check()), c.text) << c.answer.status;
  }
  EXPECT_TRUE(elsewhere.requests().empty()) << "a redirect is never followed";
}

TEST_F(AlpacaTest, PlatformFailuresNameTheHostAndTheLimit) {
  // The answer is held back for 2 seconds against a response limit of 200 ms, which the sentence
  // writes as 0.2 seconds.
  paper.queue(raw(200, "{}", 2s));
  EXPECT_EQ(errorOf(make(true, AlpacaTimings{2s, 200ms, 60s})->check()),
            "127.0.0.1 did not answer within 0.2 seconds.");

  // Listening and closing again yields a port number on which nothing listens any more, so the
  // connection is refused at once instead of running into a limit.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 port = closed.serverPort();
  closed.close();
  AlpacaEndpoints e = endpoints();
  e.paperTrading = "127.0.0.1:" + QString::number(port);
  Alpaca refused(AlpacaConfig{"k", "s", true}, e);
  EXPECT_EQ(errorOf(refused.check()), "Could not connect to 127.0.0.1 (connection refused).");

  AlpacaEndpoints untrusted = endpoints();
  // Without the test CA, nothing vouches for the double's certificate, so the handshake must fail.
  untrusted.extraCa.clear();
  Alpaca noCa(AlpacaConfig{"k", "s", true}, untrusted);
  const std::string tlsText = errorOf(noCa.check());
  // Just the start is compared, because the reason in the parentheses comes from the TLS layer and
  // can differ between systems.
  EXPECT_EQ(tlsText.rfind("The secure connection to 127.0.0.1 failed (", 0), 0u) << tlsText;
  // The one request allowed here is the delayed check at the start of this test.
  EXPECT_TRUE(paper.requests().size() <= 1u) << "no request reaches the server over an untrusted connection";

  // An answer that trickles a byte at a time keeps the idle limit from running out; the whole answer's limit
  // ends it.
  paper.on("/v2/account", [](const HttpRequest&) {
    HttpResponse r = HttpResponse::json(200, Json{{"account_number", "PA123"}, {"status", "ACTIVE"}});
    // The body has more than 40 bytes, so at 40 ms a byte it needs over 1.6 seconds. The gaps stay
    // far below the 60 second idle limit and the headers meet the 2 second one, which leaves the
    // 500 ms limit to end it.
    r.drip = 40ms;
    return r;
  });
  EXPECT_EQ(errorOf(make(true, AlpacaTimings{2s, 2s, 60s, 500ms})->check()),
            "127.0.0.1 did not send its whole answer within 0.5 seconds. Try again.");
}

TEST_F(AlpacaTest, CloseFailsWhatIsOpen) {
  paper.queue(raw(200, "{}", 5s));
  auto c = make();
  auto pending = c->check();
  // Runs the event loop so that the request is under way; the 5 second answer cannot have arrived
  // by then, so close() meets an open call.
  testing::spin(100ms);
  c->close();
  EXPECT_EQ(errorOf(pending), "The Alpaca connection was closed.");
  // A closed client stays closed: a later call fails with the same sentence.
  EXPECT_EQ(errorOf(c->check()), "The Alpaca connection was closed.");
}

TEST_F(AlpacaTest, BarsFollowPagesAndRefuseEndlessOnes) {
  // High and low are derived from the close, so the bar closing at 101 must read back with a high
  // of 102.
  const auto bar = [](std::string t, double c) {
    return Json{{"t", t}, {"o", c}, {"h", c + 1}, {"l", c - 1}, {"c", c}, {"v", 1000}};
  };
  market.on("/v2/stocks/SPY/bars", [&](const HttpRequest& r) {
    if (!param(r, "page_token"))
      return HttpResponse::json(
          200, Json{{"bars", {bar("2026-06-29T04:00:00Z", 100)}}, {"next_page_token", "b2"}});
    return HttpResponse::json(
        200, Json{{"bars", {bar("2026-06-30T04:00:00Z", 101)}}, {"next_page_token", nullptr}});
  });
  const auto bars = valueOf(make()->bars("SPY", 140));
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[1].time, at("2026-06-30T04:00:00Z"));
  EXPECT_EQ(bars[1].high, 102.0);
  const auto first = market.requestsTo("/v2/stocks/SPY/bars")[0];
  // 140 calendar days before 1 July 2026, 14:00 UTC is 11 February at the same hour; the start
  // keeps the time of day, with microseconds.
  const std::vector<std::pair<std::string, std::string>> query{{"timeframe", "1Day"},
                                                               {"start", "2026-02-11T14:00:00.000000Z"},
                                                               {"adjustment", "split"},
                                                               {"feed", "iex"},
                                                               {"limit", "10000"}};
  EXPECT_EQ(queryOf(first), query);

  // The second answer repeats the first one's token, which is enough to fail the call.
  market.on("/v2/stocks/SPY/bars", [&](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"bars", Json::array()}, {"next_page_token", "same"}});
  });
  EXPECT_EQ(errorOf(make()->bars("SPY", 10)), "Alpaca repeated a page token; the bars would never end.");
  int n = 0;
  market.on("/v2/stocks/SPY/bars", [&](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"bars", Json::array()}, {"next_page_token", std::to_string(++n)}});
  });
  // Forgets the requests of the earlier calls, so that the count of 50 below belongs to this call
  // alone; the handler just set stays in place.
  market.clear();
  EXPECT_EQ(errorOf(make()->bars("SPY", 10)), "Alpaca sent more than 50 pages of bars.");
  EXPECT_EQ(market.requestsTo("/v2/stocks/SPY/bars").size(), 50u);

  // One bar without a volume fails the whole call instead of being skipped, and bars are counted
  // from 1 in the sentence, so the second is bar 2.
  market.on("/v2/stocks/SPY/bars", [&](const HttpRequest&) {
    Json broken = bar("2026-06-30T04:00:00Z", 101);
    broken.erase("v");
    return HttpResponse::json(200, Json{{"bars", {bar("2026-06-29T04:00:00Z", 100), broken}}});
  });
  EXPECT_EQ(errorOf(make()->bars("SPY", 10)), "Alpaca bar 2 has no usable \"v\".");
}

}  // namespace
}  // namespace tn::live
