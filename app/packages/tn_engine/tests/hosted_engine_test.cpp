// The hosted engine against a loopback server: request bodies, chunks sent one after another, the reading
// of answers and their faults, the console's failures passed through, and the hosted grid.
#include "tn_engine/hosted_engine.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <cmath>

#include "engine_test_support.h"
#include "http_double.h"
#include "tn_api/console_api.h"
#include "tn_core/closed_form.h"
#include "tn_engine/batch.h"
#include "tn_engine/formulas.h"

namespace tn {
namespace {

using namespace std::chrono_literals;
using namespace tn::testing;

// The console's hosted call with a shorter time limit, for the time-out case.
class ShortLimit : public HostedApi {
 public:
  ShortLimit(std::shared_ptr<ConsoleApi> api, std::chrono::milliseconds limit)
      : api_(std::move(api)), limit_(limit) {}
  // Adds the "hosted/" prefix to the route, so v1/iv/american is requested under
  // /hosted/v1/iv/american. The body and the limit travel in the options of this one call.
  QFuture<Json> hosted(std::string route, std::optional<Json> body) override {
    ConsoleCallOptions options;
    options.body = std::move(body);
    options.timeout = limit_;
    return api_->call("hosted/" + route, std::move(options));
  }

 private:
  std::shared_ptr<ConsoleApi> api_;
  std::chrono::milliseconds limit_;
};

// Each test gets its own loopback server and counters. The callbacks in config() write to the
// fixture's members, so a console made here must not be used after the fixture is gone.
class Hosted : public ::testing::Test {
 protected:
  ConsoleConfig config() {
    ConsoleConfig c;
    c.baseUrl = server.baseUrl();
    c.idToken = [] { return std::optional<std::string>("token"); };
    c.onSessionEnded = [this] { ++sessionsEnded; };
    c.onActivationNotice = [this](const std::string& n) { notices.push_back(n); };
    // Keeps the wait between activation retries short, so that the test of the 403 answers does
    // not stall.
    c.activationDelay = 10ms;
    return c;
  }
  std::shared_ptr<ConsoleApi> console() { return std::make_shared<ConsoleApi>(config()); }
  HostedEngine engine() { return HostedEngine(console()); }

  template <class T>
  T await(QFuture<T> f) {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one. result() then rethrows the exception of a failed future, which
    // ends the test with that error.
    EXPECT_TRUE(waitFor(f));
    return f.result();
  }
  // "<kind> <status or code> <message>" of a failed future.
  template <class T>
  std::string failureOf(QFuture<T> f) {
    // The prefix tells the two sources of failure apart: "api" for what the console client
    // reports, "engine" for what the hosted engine finds wrong in an answer it could read.
    EXPECT_TRUE(waitFor(f));
    try {
      f.result();
    } catch (const ApiException& e) {
      return "api " + std::to_string(e.status()) + " " + e.message();
    } catch (const EngineException& e) {
      return "engine " + std::to_string(e.code()) + " " + e.message();
    }
    return "no failure";
  }

  // The keys come in the order in which the object holds them. The lists they are compared with
  // are not alphabetical, so the tests also fix the order in which a body is built.
  static std::vector<std::string> keysOf(const Json& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
    return k;
  }

  HttpDouble server;
  int sessionsEnded = 0;
  std::vector<std::string> notices;
};

// The columns are S, K, T, r, q, σ and the call flag: one call with strike 95 and one put with
// strike 105, so that a swapped flag shows up in every body.
OptionColumns twoOptions() {
  return {{100, 100}, {95, 105}, {0.25, 0.5}, {0.04, 0.04}, {0.01, 0.0}, {0.2, 0.3}, {1, 0}};
}

TEST_F(Hosted, RequestBodiesPerRoute) {
  server.addHostedHandlers();
  server.on("/hosted/v1/surface/svi", [](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"fits", Json::array({Json{{"a", 0.01}}, Json{{"a", 0.02}}})}});
  });
  server.on("/hosted/v1/surface/ssvi", [](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"fit", {{"rho", -0.3}}}, {"theta", {0.01, 0.04}}});
  });
  HostedEngine e = engine();
  const OptionColumns c = twoOptions();
  // Each call is awaited before the next, which makes the index into requests() below the same as
  // the order of the calls.
  await(e.impliedVol({6.0, 8.0}, c, false));
  await(e.impliedVol({6.0, 8.0}, c, true));
  await(e.greeks(c, false));
  await(e.greeks(c, true));
  Quote q;
  q.spot = 100, q.strike = 95, q.T = 0.25, q.r = 0.04, q.q = 0.01, q.call = false;
  await(e.partials({q}, {0.2}));
  await(e.fitSvi({{-0.1, 0.0}, {0.1}}, {{0.2, 0.19}, {0.21}}, {0.25, 0.5}));
  await(e.fitSsvi({{-0.1, 0.0}, {0.1}}, {{0.2, 0.19}, {0.21}}, {0.25, 0.5}));

  const auto& r = server.requests();
  ASSERT_EQ(r.size(), 7u);
  const std::vector<std::string> ivKeys = {"price", "S", "K", "T", "r", "q", "is_call", "greeks"};
  const std::vector<std::string> namedKeys = {"S", "K", "T", "r", "q", "sigma", "kind", "american"};
  EXPECT_EQ(r[0].path, "/hosted/v1/iv/european/spot");
  EXPECT_EQ(r[1].path, "/hosted/v1/iv/american");
  for (int i : {0, 1}) {
    const Json b = r[i].json();
    EXPECT_EQ(keysOf(b), ivKeys);
    EXPECT_EQ(b["price"], Json::parse("[6.0,8.0]"));
    EXPECT_EQ(b["is_call"], Json::parse("[1,0]"));
    EXPECT_EQ(b["greeks"], false);
    EXPECT_EQ(r[i].headers.at("content-type"), "application/json");
  }
  // The kind table: European call 0, put 1; American call 1, put 0.
  EXPECT_EQ(r[2].path, "/hosted/v1/greeks/named");
  EXPECT_EQ(keysOf(r[2].json()), namedKeys);
  EXPECT_EQ(r[2].json()["kind"], Json::parse("[0,1]"));
  EXPECT_EQ(r[2].json()["american"], false);
  EXPECT_EQ(r[3].json()["kind"], Json::parse("[1,0]"));
  EXPECT_EQ(r[3].json()["american"], true);
  EXPECT_EQ(r[2].json()["sigma"], Json::parse("[0.2,0.3]"));
  EXPECT_EQ(r[4].path, "/hosted/v1/greeks/european");
  // Compared as text, so the key order and the number format count as well. The quote is a
  // European put, hence kind 1.
  EXPECT_EQ(
      r[4].body,
      R"({"S":[100.0],"K":[95.0],"T":[0.25],"r":[0.04],"q":[0.01],"sigma":[0.2],"kind":[1],"nvars":5,"order":3})");
  EXPECT_EQ(r[5].path, "/hosted/v1/surface/svi");
  // Expiries may differ in length: the first has two points and the second one, and each carries
  // its own T.
  EXPECT_EQ(r[5].body,
            R"({"expiries":[{"k":[-0.1,0.0],"iv":[0.2,0.19],"T":0.25},{"k":[0.1],"iv":[0.21],"T":0.5}]})");
  EXPECT_EQ(r[6].path, "/hosted/v1/surface/ssvi");
  // Both surface routes take the same body; only the path differs.
  EXPECT_EQ(r[6].body, r[5].body);
}

TEST_F(Hosted, BookInChunksOneAfterAnother) {
  server.addHostedHandlers("2.3.1");
  HostedEngine e = engine();
  // No answer has come in yet, so the label has no version. The end of the test checks that it
  // then has one.
  EXPECT_EQ(e.label(), "Hosted engine");
  KnownChain chain = europeanChain(30, {30, 60, 91, 120, 150, 182, 210, 240, 270, 300});
  std::vector<Quote> rows;
  // Repeats the chain until there are 9,003 rows, enough for three chunks. Row 0 is still the
  // chain's first quote, so its known σ can be checked below.
  while (rows.size() < 9003) {
    for (const Quote& q : chain.rows) {
      if (rows.size() == 9003) break;
      rows.push_back(q);
    }
  }
  // Unsolvable prices (not sent to the named route) and non-finite inputs (not sent at all).
  for (std::size_t i = 3; i < rows.size(); i += 1000) rows[i].price = rows[i].spot * 5;
  // Rows 10 and 4500 are not among those with the unsolvable price, so the two groups do not
  // overlap: 9,003 - 2 = 9,001 rows are sent, and nine of them have no σ.
  rows[10].spot = std::nan("");
  rows[4500].price = std::numeric_limits<double>::infinity();

  const BookResult r = await(e.computeBook(rows, "Tarnwick job 8: hosted"));
  const auto& reqs = server.requests();
  // Three chunks with two requests each.
  ASSERT_EQ(reqs.size(), 6u);
  const std::size_t sizes[] = {4000, 4000, 1001};  // 9,001 finite rows
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // Even requests are the implied volatilities of a chunk, odd ones its greeks. The order is
    // forced within a chunk, since the second request needs the σ values answered to the first.
    EXPECT_EQ(reqs[2 * k].path, "/hosted/v1/iv/european/spot");
    const Json iv = reqs[2 * k].json();
    EXPECT_EQ(iv["price"].size(), sizes[k]);
    EXPECT_EQ(iv["certificate"], true);
    EXPECT_EQ(iv["greeks"], false);
    EXPECT_EQ(reqs[2 * k + 1].path, "/hosted/v1/greeks/named");
    const Json named = reqs[2 * k + 1].json();
    EXPECT_EQ(named["certificate"], true);
    EXPECT_EQ(named["american"], false);
    // A NaN would be written as null in JSON, so this shows that rows without a σ were taken out
    // before the body was built.
    for (const Json& s : named["sigma"]) EXPECT_TRUE(s.is_number());
  }
  const std::size_t unsolvable = 9;  // rows 3, 1003, ..., 8003
  std::size_t namedRows = 0;
  for (int k = 0; k < 3; ++k) namedRows += reqs[2 * k + 1].json()["S"].size();
  EXPECT_EQ(namedRows, 9001 - unsolvable);
  // Solved counts rows with a σ: 9,001 - 9 = 8,992. Both the rows never sent and the rows sent in
  // vain are left out of it.
  EXPECT_EQ(r.solved, static_cast<int64_t>(9001 - unsolvable));
  // Row 10 was never sent, yet it keeps its place with NaN. Results are put back at the index of
  // the input row, not at their position in the chunk.
  EXPECT_TRUE(std::isnan((*r.values.find("iv"))[10]));
  EXPECT_TRUE(std::isnan((*r.values.find("iv"))[3]));
  EXPECT_NEAR((*r.values.find("iv"))[0], chain.sigmas[0], 1e-9);
  EXPECT_EQ(r.values.find("price"), nullptr);
  const std::vector<double>& model = *r.values.find("model_price");
  // The model price is the value at the solved σ, so it must return the input price to within the
  // solver's error.
  EXPECT_NEAR(model[0], rows[0].price, 1e-8 * rows[0].price);
  EXPECT_TRUE(std::isnan(model[3]));
  // Every series covers all 9,003 rows, whatever was filtered out on the way.
  for (const auto& v : r.values.values) EXPECT_EQ(v.size(), rows.size());
  EXPECT_EQ(r.values.names[0], "iv");
  EXPECT_EQ(r.values.names[1], "model_price");
  EXPECT_NE(r.values.find("vanna_vol"), nullptr);  // the European set's names, NaN where not answered
  EXPECT_EQ(Json::parse(r.certificate)["route"], "v1/iv/european/spot");
  // Six requests give six certificates: the first is in certificate and the other five follow in
  // the order of the requests, starting with the greeks of the first chunk.
  ASSERT_EQ(r.moreCertificates.size(), 5u);
  EXPECT_EQ(Json::parse(r.moreCertificates[0])["route"], "v1/greeks/named");
  EXPECT_EQ(e.label(), "Hosted engine 2.3.1");
  EXPECT_EQ(e.version(), "2.3.1");
}

TEST_F(Hosted, AnswerFaults) {
  HostedEngine e = engine();
  const OptionColumns c = twoOptions();
  struct Case {
    const char* name;
    HttpResponse answer;
    std::string failure;  // empty: succeeds
  };
  // A wrong count, a missing key and an answer that is no object are found by the engine and carry
  // code -2. HTTP errors keep their status, with the server's text where it sent an "error" and a
  // general one where it did not.
  const Case cases[] = {
      {"short sigma list", HttpResponse::json(200, Json{{"sigma", {0.2}}}),
       "engine -2 The hosted engine answered v1/iv/european/spot with 1 values for 2 rows."},
      {"long sigma list", HttpResponse::json(200, Json{{"sigma", {0.2, 0.3, 0.4}}}),
       "engine -2 The hosted engine answered v1/iv/european/spot with 3 values for 2 rows."},
      {"missing key", HttpResponse::json(200, Json{{"sigmas", {0.2, 0.3}}}),
       "engine -2 The hosted engine's answer to v1/iv/european/spot has no \"sigma\"."},
      {"a list answer", HttpResponse::json(200, Json::array({0.2, 0.3})),
       "engine -2 The hosted engine's answer to v1/iv/european/spot has no \"sigma\"."},
      {"400 with error", HttpResponse::json(400, Json{{"error", "bad K"}}), "api 400 bad K"},
      {"400 with neither", HttpResponse::json(400, Json{{"detail", "x"}}), "api 400 Request failed (400)."},
      {"302", HttpResponse::json(302, Json::object()), "api 302 Request failed (302)."},
      // The console client refuses an answer it cannot read before the engine looks for its values.
      {"undecodable", HttpResponse{200, "<html>", {}, {}},
       "api 0 The Tarnwick API sent an answer Tarnwick cannot read. Try again."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // One queued answer serves one call, so a fault in one case does not run into the next.
    server.queue(k.answer);
    EXPECT_EQ(failureOf(e.impliedVol({6, 8}, c, false)), k.failure);
  }
  // A null entry reads as NaN, and so does a σ that is not above 0.
  server.queue(HttpResponse::json(200, Json{{"sigma", {nullptr, -0.1}}}));
  std::vector<double> s = await(e.impliedVol({6, 8}, c, false));
  EXPECT_TRUE(std::isnan(s[0]) && std::isnan(s[1]));
  server.queue(
      HttpResponse::json(200, Json{{"greeks", {{"delta", {0.5, "x"}}, {"gamma", {nullptr, 0.01}}}}}));
  const NamedSeries g = await(e.greeks(c, false));
  // The names come from the answer itself, so a server that sends two greeks gives two series.
  EXPECT_EQ(g.names, (std::vector<std::string>{"delta", "gamma"}));
  EXPECT_EQ((*g.find("delta"))[0], 0.5);
  // A string among the numbers becomes NaN in its own place; the 0.5 beside it is kept and the
  // call does not fail.
  EXPECT_TRUE(std::isnan((*g.find("delta"))[1]));
  EXPECT_TRUE(std::isnan((*g.find("gamma"))[0]));

  // Fits: "theta" at the top level; absent calendar count is 0; a missing "fits" is named.
  server.queue(HttpResponse::json(
      200,
      Json{{"fits", {{{"a", 0.01}, {"b", 0.1}, {"rho", -0.2}, {"m", 0.0}, {"s", 0.1}, {"rmse", 0.001}}}}}));
  const SviResult svi = await(e.fitSvi({{0.0, 0.1}}, {{0.2, 0.21}}, {0.5}));
  ASSERT_EQ(svi.fits.size(), 1u);
  EXPECT_EQ(svi.fits[0].b, 0.1);
  // What the fit leaves out is filled by kind: a missing number is NaN, while a missing status is
  // 0.
  EXPECT_TRUE(std::isnan(svi.fits[0].minG));
  EXPECT_EQ(svi.fits[0].status, 0);
  EXPECT_EQ(svi.calendarViolations, 0);
  server.queue(HttpResponse::json(200, Json{{"fits", Json::array({Json{{"a", 1}}, Json{{"a", 2}}})},
                                            {"calendar_violations_on_grid", 3}}));
  EXPECT_EQ(await(e.fitSvi({{0.0}, {0.0}}, {{0.2}, {0.2}}, {0.5, 1.0})).calendarViolations, 3);
  server.queue(HttpResponse::json(200, Json{{"fit_list", Json::array()}}));
  EXPECT_EQ(failureOf(e.fitSvi({{0.0}}, {{0.2}}, {0.5})),
            "engine -2 The hosted engine's answer to v1/surface/svi has no \"fits\".");
  server.queue(
      HttpResponse::json(200, Json{{"fit", {{"rho", -0.4}, {"eta", 1.1}, {"gamma", 0.5}, {"rmse", 0.002}}},
                                   {"theta", {0.01, 0.05}}}));
  const SsviFit ssvi = await(e.fitSsvi({{0.0}, {0.1}}, {{0.2}, {0.22}}, {0.25, 1.0}));
  EXPECT_EQ(ssvi.theta, (std::vector<double>{0.01, 0.05}));
  EXPECT_EQ(ssvi.rho, -0.4);
  EXPECT_EQ(ssvi.status, 0);
  server.queue(HttpResponse::json(503, Json{{"error", "fits are down"}}));
  EXPECT_EQ(failureOf(e.fitSsvi({{0.0}}, {{0.2}}, {0.25})), "api 503 fits are down");
}

TEST_F(Hosted, PartialsMonomialsMustAgreeBetweenChunks) {
  server.addHostedHandlers();
  HostedEngine e = engine();
  Quote q;
  q.spot = 100, q.strike = 100, q.T = 0.5, q.r = 0.03, q.q = 0.0, q.call = true;
  const Partials one = await(e.partials({q, q}, {0.2, 0.25}));
  // Five variables up to order 3 give C(8, 3) = 56 monomials, matching the nvars and order of the
  // request.
  ASSERT_EQ(one.exponents.size(), 56u);
  // values is indexed by quote, then by monomial. The first monomial has all exponents 0, which is
  // the price itself, here for the second quote at σ = 0.25.
  EXPECT_EQ(one.values[1][0], bsmPrice(true, 100, 100, 0.5, 0.03, 0.0, 0.25));

  int calls = 0;
  server.on("/hosted/v1/greeks/european", [&calls](const HttpRequest& req) {
    Json monomials = Json::array();
    // The first monomial is the same in both answers, but the last exponent of the others grows
    // with the number of calls: entry 1 ends in 1 in the first answer and in 2 in the second.
    // Comparing only the counts or the first entry would miss it.
    for (int c = 0; c < 56; ++c) monomials.push_back({c == 0 ? 0 : 1, 0, 0, 0, c == 0 ? 0 : c + calls});
    ++calls;
    Json der = Json::array();
    const std::size_t n = req.json()["S"].size();
    for (std::size_t i = 0; i < n; ++i) der.push_back(std::vector<double>(56, 0.5));
    return HttpResponse::json(200, Json{{"monomials", monomials}, {"derivatives", der}});
  });
  // One row more than a chunk holds, the smallest input that needs two requests.
  std::vector<Quote> many(HostedEngine::kChunk + 1, q);
  EXPECT_EQ(
      failureOf(e.partials(many, std::vector<double>(many.size(), 0.2))),
      "engine -2 The hosted engine answered v1/greeks/european with different monomials in two chunks.");
  // The disagreement can only be seen once the second chunk has been answered, so both requests
  // must have been made.
  EXPECT_EQ(calls, 2);
}

TEST_F(Hosted, ConsoleFailuresPassThrough) {
  const OptionColumns c = twoOptions();
  {
    HostedEngine slow(std::make_shared<ShortLimit>(console(), 150ms));
    // The answer is held back for 3,000 ms against a limit of 150 ms, so the time-out comes first
    // by a wide margin.
    server.queue(HttpResponse::json(200, Json{{"sigma", {0.2, 0.3}}}, 3000ms));
    EXPECT_EQ(failureOf(slow.impliedVol({6, 8}, c, false)),
              "api 504 The Tarnwick API did not answer in time. Try again.");
  }
  spin(100ms);
  {
    // Empties the record of the slow call, so that the count of three requests below covers only
    // this block.
    server.clear();
    server.queue(HttpResponse::json(403, Json{{"error", "key still activating"}}));
    server.queue(HttpResponse::json(403, Json{{"error", "key still activating"}}));
    server.queue(HttpResponse::json(200, Json{{"sigma", {0.2, 0.3}}}));
    HostedEngine e = engine();
    EXPECT_EQ(await(e.impliedVol({6, 8}, c, false)), (std::vector<double>{0.2, 0.3}));
    // Two refusals and one success make three requests, but the user is told of the activation
    // once, not at each retry.
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(server.requests().size(), 3u);
  }
  {
    server.queue(HttpResponse::json(401, Json{{"error", "token expired"}}));
    HostedEngine e = engine();
    EXPECT_EQ(failureOf(e.greeks(c, false)), "api 401 Your session ended. Sign in again.");
    // The 401 reaches the caller as a failure and also fires the session callback, exactly once.
    EXPECT_EQ(sessionsEnded, 1);
  }
  QTcpServer closed;
  // Port 0 lets the system choose a free port. Closing the server after reading the number leaves
  // an address on which nothing listens, so the connection is refused.
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  ConsoleConfig cfg = config();
  cfg.baseUrl = QUrl(QString("http://127.0.0.1:%1").arg(closed.serverPort()));
  closed.close();
  HostedEngine refused(std::make_shared<ConsoleApi>(cfg));
  // rfind with position 0 tests whether the text starts this way. What follows the bracket is the
  // network error, whose wording depends on the system.
  EXPECT_EQ(
      failureOf(refused.impliedVol({6, 8}, c, false)).rfind("api 0 Could not reach the Tarnwick API (", 0),
      0u);
}

TEST_F(Hosted, GridWithAnAmericanContract) {
  server.addHostedHandlers();
  Quote q;
  q.underlying = "TST", q.strike = 100, q.T = 0.08, q.r = 0.04, q.q = 0.01, q.call = false, q.oi = 700;
  GridSpec spec;
  spec.quotes = {q};
  spec.iv = {0.27};
  spec.spots = {94, 100, 106};
  spec.hours = {6.5, 3, 0.5};
  spec.hoursToClose = 6.5;
  spec.volShift = 0.02;
  HostedEngine e = engine();
  // On the device (European, closed form) ...
  const GridResult device = await(e.grid(spec));
  // A grid of European contracts is computed locally and must not cause any request.
  EXPECT_TRUE(server.requests().empty());
  // ... and through the hosted engine, which answers delta and gamma from the same closed forms.
  spec.quotes[0].american = true;
  const GridResult hosted = await(e.grid(spec));
  // The whole grid goes out as one request, not one per cell or row.
  ASSERT_EQ(server.requests().size(), 1u);
  const Json body = server.requests()[0].json();
  EXPECT_EQ(body["american"], true);
  EXPECT_EQ(body["S"].size(), 2u * 3u * 3u);  // every (row, spot) at σ' and at σ' + 0.01
  EXPECT_EQ(body["kind"][0], 0);              // an American put
  // Exact equality holds only if both ways combine delta and gamma in the same manner and the
  // numbers survive the trip through JSON unchanged.
  EXPECT_EQ(hosted, device);
  // Two grids of zeros would also be equal; this cell shows that the contract really contributed.
  EXPECT_NE(device.at("gex")[0][1], 0.0);
}

TEST_F(Hosted, ExposureHasNoNativeModule) {
  HostedEngine e = engine();
  // The exposure calculator of the hosted engine works by the formulas from the start, so
  // exposures need no request.
  EXPECT_FALSE(e.exposure().native());
  TnEngine* asInterface = &e;
  EXPECT_EQ(dynamic_cast<HostedEngine*>(asInterface), &e);
}

}  // namespace
}  // namespace tn
