// The Client Portal client against a loopback HTTPS double of the gateway that presents a certificate no
// one trusts (as the real gateway's own is): accepted from "localhost" only, what is sent, the snapshot
// pairs and batches, and the sentence of every failure.
#include "desktop/live/ibkr.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <map>

#include "desktop/live/tests/live_test_support.h"
#include "http_double.h"
#include "test_tls.h"
#include "tn_core/expiry.h"

namespace tn::live {
namespace {

using namespace std::chrono_literals;
using testing::HttpDouble;

// Overloaded for the two result types, so that the tests read the sentence of a failed status and
// of a failed chain in the same way.
std::string errorOf(const QFuture<QString>& f) {
  return failureOf<IbkrError>(f);
}
std::string errorOf(const QFuture<std::vector<Quote>>& f) {
  return failureOf<IbkrError>(f);
}

// Counted from here, 30 days end on 3 February 2027, which keeps the expiry of 15 January and
// leaves out that of 19 March.
const Time kNow = *parseIso("2027-01-04T15:00:00Z");
// The response limit of the clients under test: long enough that a loaded machine answers within it, and
// the hang that must run it out is longer still.
const std::chrono::milliseconds kResponse = testing::scaledWait(1500ms);
// The timeout sentence prints the limit in seconds, so this text must change together with
// kResponse: 1500 ms reads "1.5", and "7.5" fits a scale of five.
const std::string kResponseText = testing::kWaitScale == 1 ? "1.5" : "7.5";

// The gateway double: SPY at 100 with options in January (within the days) and March (beyond them); the
// first call of each snapshot pair answers an empty list, the second the prices.
struct PortalDouble {
  // Registers one handler for each gateway path. The handlers capture this and read the fields
  // when a request arrives, so a test may change strikes, perInfo, availability or search after
  // construction, but the object must stay where it was built.
  explicit PortalDouble(const QHostAddress& address = QHostAddress::LocalHost)
      : tls(testing::makeTestTls()), http(tls, address) {
    http.on("/v1/api/iserver/auth/status", [](const HttpRequest&) {
      return HttpResponse::json(200, {{"authenticated", true}});
    });
    // SPY2 comes first so that a client taking the first hit, and not the exact symbol, would go
    // on with conid 1 and fail.
    http.on("/v1/api/iserver/secdef/search", [this](const HttpRequest&) {
      return search ? *search : HttpResponse::json(200, Json::parse(R"([{"symbol":"SPY2","conid":1},
          {"symbol":"SPY","conid":756733,"sections":[{"secType":"OPT","months":"JAN27;MAR27"}]}])"));
    });
    // The put list is empty, yet the tests expect a C and a P request for each strike, so strikes
    // from the call list must serve both rights.
    http.on("/v1/api/iserver/secdef/strikes", [this](const HttpRequest&) {
      return HttpResponse::json(200, {{"call", strikes}, {"put", Json::array()}});
    });
    // Builds each conid from the request itself, so a test can read from a quote which request
    // produced it: January, C and 90.0 give "JAN27C90.0#0". The client has to send all three
    // parameters, as they are dereferenced unchecked.
    http.on("/v1/api/iserver/secdef/info", [this](const HttpRequest& r) {
      const std::string month = *param(r, "month"), right = *param(r, "right");
      const std::string strike = *param(r, "strike");
      Json list = Json::array();
      for (int i = 0; i < perInfo; ++i) {
        const std::string conid = month + right + strike + "#" + std::to_string(i);
        list.push_back({{"conid", conid}, {"maturityDate", month == "JAN27" ? "20270115" : "20270319"}});
      }
      return HttpResponse::json(200, list);
    });
    http.on("/v1/api/iserver/marketdata/snapshot", [this](const HttpRequest& r) {
      const std::string conids = *param(r, "conids");
      // Counted separately for each conids text, so one batch cannot upset the pairing of another:
      // the first call makes the count 1 and gets the empty list, the second makes it 2 and gets
      // prices.
      if (++pairs[conids] % 2 == 1) return HttpResponse::json(200, Json::array());
      Json rows = Json::array();
      // The underlying's 99.5 and 100.5 average to the spot of 100 that the tests expect. Field
      // 6509 carries the availability letter behind delayLabel().
      if (conids == "756733") {
        rows.push_back({{"conid", 756733}, {"84", "99.5"}, {"86", "100.5"}, {"6509", availability}});
        return HttpResponse::json(200, rows);
      }
      std::size_t start = 0;
      while (start <= conids.size()) {
        // Without a further comma, find returns npos and min turns it into the length, so the last
        // id is taken too. start then becomes length + 1, which ends the loop.
        const std::size_t comma = std::min(conids.find(',', start), conids.size());
        // The leading C checks that the client reads the number behind a letter: 1.20 and 1.30
        // give the price 1.25.
        rows.push_back({{"conid", conids.substr(start, comma - start)}, {"84", "C1.20"}, {"86", "1.30"}});
        start = comma + 1;
      }
      return HttpResponse::json(200, rows);
    });
  }
  // The host is a parameter because the certificate rule depends on it. Every client made here
  // shares the fixed clock and the scaled response limit.
  std::unique_ptr<Ibkr> client(QString host = "localhost") {
    PortalOptions o;
    o.host = std::move(host);
    o.timings.connect = 2s;
    o.timings.response = kResponse;
    o.timings.snapshotPause = 5ms;
    o.now = [] { return kNow; };
    return std::make_unique<Ibkr>(http.port(), o);
  }

  // Must stay above http, which the constructor builds from it.
  testing::TlsIdentity tls;
  HttpDouble http;
  Json strikes = Json::array({90, 100, 115});
  int perInfo = 1;
  std::string availability = "D";
  // When set, replaces the usual search answer.
  std::optional<HttpResponse> search;
  std::map<std::string, int> pairs;
};

}  // namespace

TEST(Ibkr, StatusAndItsFailures) {
  PortalDouble d;
  {
    // The timings are positional: the second is the response limit and the fourth the snapshot
    // pause.
    Ibkr c(d.http.port(), {"localhost", {2s, kResponse, 60s, 5ms}, systemNow});
    EXPECT_EQ(valueOf(c.status()), "IBKR gateway connected");
  }
  d.http.allowOverlap(true);  // the unanswered request of the hang stays open
  const std::string port = std::to_string(d.http.port());
  // Each row pairs one answer with the exact sentence the user gets. The 500 row sends 250
  // characters and expects 200, the cut the client makes. The hang lasts four times the response
  // limit. In "nope" the n could still begin null, so the error falls on byte 2.
  const struct {
    HttpResponse answer;
    std::string text;
  } rows[] = {
      {HttpResponse::json(200, {{"authenticated", false}}),
       "The gateway is running but not authenticated: sign in at https://localhost:" + port + "."},
      {raw(401, "{}"), "The gateway is not signed in: open https://localhost:" + port +
                           " and log in with your IBKR account."},
      {raw(500, std::string(250, 'x'), {}, {}, "text/plain"), "IBKR gateway 500: " + std::string(200, 'x')},
      {[] {
         auto r = raw(302, "");
         // Nothing should connect to this address: the client has to report the 302 itself.
         r.headers.emplace_back("Location", "https://127.0.0.1:1/v1/api/iserver/auth/status");
         return r;
       }(),
       "IBKR gateway 302: redirects are not followed."},
      {raw(200, "{", kResponse * 4), "localhost did not answer within " + kResponseText + " seconds."},
      {raw(200, "{\"a\":1}", {}, 0), "No IBKR Client Portal Gateway on https://localhost:" + port +
                                         ". Start it and sign in, then try again."},
      {raw(200, "nope"), "localhost sent an answer that is not JSON (syntax error at byte 2)."},
  };
  for (const auto& row : rows) {
    // Registering the path again replaces the previous row's answer, and a new client for each row
    // keeps state from carrying over.
    d.http.on("/v1/api/iserver/auth/status", [&](const HttpRequest&) { return row.answer; });
    auto c = d.client();
    EXPECT_EQ(errorOf(c->status()), row.text);
  }
  for (const HttpRequest& r : d.http.requests()) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.headers.at("user-agent"), "TarnwickDesktop");
  }

  // A trickling answer: the idle limit never runs out, the whole answer's limit does.
  d.http.on("/v1/api/iserver/auth/status", [](const HttpRequest&) {
    HttpResponse r = HttpResponse::json(200, {{"authenticated", true}, {"connected", true}});
    r.drip = 40ms;
    return r;
  });
  // The fifth timing is the limit for the whole answer, 500 ms, well below the idle limit of 2 s,
  // so only it can end this request.
  Ibkr slow(d.http.port(), {"localhost", {2s, 2s, 60s, 5ms, 500ms}, systemNow});
  EXPECT_EQ(errorOf(slow.status()), "localhost did not send its whole answer within 0.5 seconds. Try again.");

  QTcpServer closed;  // a port that nothing listens on once closed
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  // Must be read before close(), after which the server no longer reports its port.
  const int freePort = closed.serverPort();
  closed.close();
  Ibkr none(freePort, {"localhost", {2s, kResponse, 60s, 5ms}, systemNow});
  EXPECT_EQ(errorOf(none.status()), "No IBKR Client Portal Gateway on https://localhost:" +
                                        std::to_string(freePort) + ". Start it and sign in, then try again.");
}

TEST(Ibkr, TheGatewayCertificateIsAcceptedFromLocalhostOnly) {
  // Also a loopback address, so being on this machine is not enough: the exception goes by the
  // host "localhost".
  PortalDouble other(QHostAddress("127.0.0.2"));
  auto c = other.client("127.0.0.2");
  const std::string text = errorOf(c->status());
  // Only the start is compared, since the TLS library words the reason in the brackets.
  EXPECT_EQ(text.rfind("The secure connection to 127.0.0.2 failed (", 0), 0u) << text;
  // The handshake fails before any HTTP request is sent.
  EXPECT_TRUE(other.http.requests().empty());
}

TEST(Ibkr, ChainFromSearchStrikesDetailsAndSnapshotPairs) {
  PortalDouble d;
  auto c = d.client();
  // Before the first snapshot the client cannot know the availability, so the label is neutral.
  EXPECT_EQ(c->delayLabel(), "IBKR (per your market-data subscriptions)");
  // Blanks and lower case are put right before the search, which must ask for "SPY".
  const auto quotes = valueOf(c->chain(" spy ", 30, 0.04));
  // 90 and 100 lie within 12 % of 100, 115 does not; March lies beyond the 30 days.
  ASSERT_EQ(quotes.size(), 4u);
  // Quotes come strike by strike, the call before the put.
  EXPECT_EQ(*quotes[0].contract, "JAN27C90.0#0");
  EXPECT_EQ(*quotes[1].contract, "JAN27P90.0#0");
  EXPECT_EQ(quotes[2].strike, 100);
  EXPECT_EQ(quotes[0].expiry, "2027-01-15");
  EXPECT_DOUBLE_EQ(quotes[0].price, 1.25);
  EXPECT_EQ(quotes[0].spot, 100);
  // Time to expiry runs to 21:00 UTC, which is 16:00 in New York in January.
  EXPECT_EQ(quotes[0].T, yearFraction(kNow, *parseIso("2027-01-15T21:00:00Z")));
  EXPECT_TRUE(quotes[0].american);
  EXPECT_EQ(c->delayLabel(), "IBKR delayed (your subscription)");

  const auto search = d.http.requestsTo("/v1/api/iserver/secdef/search");
  ASSERT_EQ(search.size(), 1u);
  EXPECT_EQ(queryOf(search[0]), (std::vector<std::pair<std::string, std::string>>{{"symbol", "SPY"}}));
  const auto info = d.http.requestsTo("/v1/api/iserver/secdef/info");
  // March is asked for as well, because the exact expiry only becomes known from the maturityDate
  // in these answers.
  ASSERT_EQ(info.size(), 8u);  // two months × two strikes × two rights
  EXPECT_EQ(
      queryOf(info[0]),
      (std::vector<std::pair<std::string, std::string>>{
          {"conid", "756733"}, {"sectype", "OPT"}, {"month", "JAN27"}, {"strike", "90.0"}, {"right", "C"}}));
  EXPECT_EQ(param(info[1], "right"), "P");
  const auto snaps = d.http.requestsTo("/v1/api/iserver/marketdata/snapshot");
  // Entries 0 and 1 are the underlying's pair, 2 and 3 the option batch, which asks for fewer
  // fields.
  ASSERT_EQ(snaps.size(), 4u);  // the underlying's pair and January's one batch; March stores nothing
  EXPECT_EQ(param(snaps[0], "fields"), "31,84,86,6509");
  EXPECT_EQ(param(snaps[2], "fields"), "84,86");
  EXPECT_EQ(param(snaps[2], "conids"), "JAN27C90.0#0,JAN27P90.0#0,JAN27C100.0#0,JAN27P100.0#0");
}

TEST(Ibkr, ChainCapsAndBatches) {
  PortalDouble d;
  Json sixty = Json::array();
  // Runs from 95 to 100.9, all within 12 % of 100, so the cap on strikes and not the price window
  // does the limiting.
  for (int i = 0; i < 60; ++i) sixty.push_back(95 + i * 0.1);
  d.strikes = sixty;
  d.availability = "R";
  auto c = d.client();
  const auto quotes = valueOf(c->chain("SPY", 30, 0));
  // 40 strikes × 2 rights in January alone.
  EXPECT_EQ(quotes.size(), 80u);
  EXPECT_EQ(d.http.requestsTo("/v1/api/iserver/secdef/info").size(), 160u);  // lowest 40, both months
  EXPECT_EQ(c->delayLabel(), "IBKR real-time (your subscription)");

  PortalDouble many;
  many.strikes = Json::array({100});
  // One strike × 2 rights × 125 contracts gives 250 January quotes, enough to need three batches.
  many.perInfo = 125;
  auto m = many.client();
  EXPECT_EQ(valueOf(m->chain("SPY", 30, 0)).size(), 250u);
  const auto snaps = many.http.requestsTo("/v1/api/iserver/marketdata/snapshot");
  ASSERT_EQ(snaps.size(), 2u + 3 * 2);  // batches of 100, 100 and 50, each a pair
  const auto count = [](const HttpRequest& r) {
    const std::string ids = *param(r, "conids");
    // Ids are separated by commas, so there is one more id than commas.
    return std::count(ids.begin(), ids.end(), ',') + 1;
  };
  // 3, 5 and 7 are the second calls of the three option pairs; 0 and 1 belong to the underlying.
  EXPECT_EQ(count(snaps[3]), 100);
  EXPECT_EQ(count(snaps[5]), 100);
  EXPECT_EQ(count(snaps[7]), 50);
}

TEST(Ibkr, ChainFailures) {
  const struct {
    const char* what;
    // Changes the double before the client asks anything.
    std::function<void(PortalDouble&)> script;
    std::string text;
  } rows[] = {
      {"unknown", [](PortalDouble& d) { d.search = HttpResponse::json(200, Json::array()); },
       "IBKR does not know SPY"},
      {"empty search", [](PortalDouble& d) { d.search = raw(200, ""); }, "IBKR does not know SPY"},
      {"object for a list",
       [](PortalDouble& d) {
         d.search = HttpResponse::json(200, {{"symbol", "SPY"}});
       },
       "The IBKR gateway sent an answer Tarnwick cannot read (a list of search results)."},
      {"strike text",
       [](PortalDouble& d) {
         // One unreadable strike fails the whole chain, although the 100 before it is good.
         d.strikes = Json::array({100, "n/a"});
       },
       "The IBKR gateway sent a strike that is not a number (n/a)."},
      {"no strikes", [](PortalDouble& d) { d.strikes = Json::array({150}); },
       "no two-sided option quotes for SPY from the gateway"},
      {"no price",
       [](PortalDouble& d) {
         // Replaces the paired handler, so the second call comes back empty too and no spot can be
         // found.
         d.http.on("/v1/api/iserver/marketdata/snapshot",
                   [](const HttpRequest&) { return HttpResponse::json(200, Json::array()); });
       },
       "no price for SPY (market-data subscription?)"},
  };
  for (const auto& row : rows) {
    // A new double for each row, so a changed script cannot leak into the next one.
    PortalDouble d;
    row.script(d);
    auto c = d.client();
    EXPECT_EQ(errorOf(c->chain("SPY", 30, 0)), row.text) << row.what;
  }
  PortalDouble d;
  auto c = d.client();
  // A symbol of blanks is refused before anything is sent, as the empty request list shows.
  EXPECT_EQ(errorOf(c->chain("  ", 30, 0)), "Enter a symbol.");
  EXPECT_TRUE(d.http.requests().empty());
}

}  // namespace tn::live
