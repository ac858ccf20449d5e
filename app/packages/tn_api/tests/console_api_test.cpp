// The console call against a loopback server: what is sent, how answers and failures map to results and
// ApiExceptions, the time limit, the activation retries and the refusal of redirects.
#include "tn_api/console_api.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <optional>

#include "http_double.h"

namespace tn {
namespace {

using namespace std::chrono_literals;
using testing::HttpDouble;
using testing::HttpResponse;
using testing::waitFor;

const char* const kUnreadable = "The Tarnwick API sent an answer Tarnwick cannot read. Try again.";

// status stays -1 on success. It cannot start at 0, because 0 is the status of failures that have
// no HTTP error status, such as an unreachable server.
struct Outcome {
  std::optional<Json> result;
  int status = -1;
  std::string message;
};

// Sets only the body and leaves the method at its default; RequestShapes shows that such a call
// goes out as POST, and one without a body as GET.
ConsoleCallOptions withBody(Json body) {
  ConsoleCallOptions o;
  o.body = std::move(body);
  return o;
}
ConsoleCallOptions withMethod(std::string method) {
  ConsoleCallOptions o;
  o.method = std::move(method);
  return o;
}
ConsoleCallOptions withTimeout(std::chrono::milliseconds t) {
  ConsoleCallOptions o;
  o.timeout = t;
  return o;
}

// Catches only ApiException, so a call that fails with another type throws out of the helper and
// fails the test.
Outcome outcomeOf(QFuture<Json> f) {
  EXPECT_TRUE(waitFor(f)) << "the call never finished";
  Outcome o;
  try {
    o.result = f.result();
  } catch (const ApiException& e) {
    o.status = e.status();
    o.message = e.message();
  }
  return o;
}

// The callbacks read and write the fixture's members at call time. A test can therefore change
// token between calls on the same ConsoleApi and see it take effect.
class ConsoleApiTest : public ::testing::Test {
 protected:
  ConsoleConfig config() {
    ConsoleConfig c;
    c.baseUrl = server.baseUrl();
    c.idToken = [this] { return token; };
    c.onSessionEnded = [this] { ++sessionsEnded; };
    c.onActivationNotice = [this](const std::string& text) { notices.push_back(text); };
    // Keeps the waits between activation repeats short, since one test goes through eight of them
    // in a row.
    c.activationDelay = 10ms;
    return c;
  }
  HttpDouble server;
  std::optional<std::string> token = "eyJ.token-123";
  int sessionsEnded = 0;
  std::vector<std::string> notices;
};

TEST_F(ConsoleApiTest, RequestShapes) {
  ConsoleApi api(config());
  // Each of the four calls below uses up one queued answer, and the recorded requests are then
  // checked in the same order.
  for (int i = 0; i < 4; ++i) server.queue(HttpResponse::json(200, Json{{"ok", true}}));

  // "b" is added before "a" on purpose: the expected bytes keep insertion order, so a sorted body
  // would fail the comparison.
  Json body = Json::object();
  body["b"] = 1;
  body["a"] = Json::array({1.5, "x"});
  // Paths are given both with and without a leading slash; each must reach the server with exactly
  // one.
  EXPECT_TRUE(outcomeOf(api.call("/jobs", withBody(body))).result);
  EXPECT_TRUE(outcomeOf(api.call("me")).result);
  EXPECT_TRUE(outcomeOf(api.call("keys/7", withMethod("DELETE"))).result);
  EXPECT_TRUE(outcomeOf(api.hosted("/v1/iv/american", std::nullopt)).result);

  const auto& reqs = server.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/jobs");
  EXPECT_EQ(reqs[0].body, R"({"b":1,"a":[1.5,"x"]})");
  EXPECT_EQ(reqs[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(reqs[0].headers.at("authorization"), "eyJ.token-123");
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].path, "/me");
  EXPECT_EQ(reqs[1].body, "");
  EXPECT_EQ(reqs[1].headers.count("content-type"), 0u);
  EXPECT_EQ(reqs[2].method, "DELETE");
  EXPECT_EQ(reqs[2].path, "/keys/7");
  EXPECT_EQ(reqs[3].method, "GET");
  EXPECT_EQ(reqs[3].path, "/hosted/v1/iv/american");

  server.queue(HttpResponse::json(200, Json::object()));
  // The same hosted call turns from GET into POST once it has a body, and the /hosted prefix is
  // joined properly without a leading slash.
  EXPECT_TRUE(outcomeOf(api.hosted("v1/greeks/named", Json{{"S", {100}}})).result);
  EXPECT_EQ(server.requests().back().method, "POST");
  EXPECT_EQ(server.requests().back().path, "/hosted/v1/greeks/named");
}

// Runs one call per row and compares the result, status and message together. A success row
// expects errorStatus -1 and an empty message, which are the untouched defaults of Outcome.
TEST_F(ConsoleApiTest, AnswersAndFailures) {
  ConsoleApi api(config());
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<Json> result;
    int errorStatus;
    std::string message;
  };
  // A top-level list is wrapped as {"value": [...]}, and an empty or blank body becomes {}. A 200
  // that cannot be decoded reports status 0, as the HTTP status itself was no error. The number
  // 1e400 is refused because it does not fit a double. Long error text is cut to 300 characters
  // plus an ellipsis.
  const Case cases[] = {
      {"object", 200, R"({"a":1})", Json{{"a", 1}}, -1, ""},
      {"list", 200, "[1,2]", Json{{"value", {1, 2}}}, -1, ""},
      {"empty body", 204, "", Json::object(), -1, ""},
      {"white space only", 200, " \r\n", Json::object(), -1, ""},
      // A success whose body does not decode is a failure the page shows, never an empty answer.
      {"HTML", 200, "<html><body>Service Unavailable</body></html>", std::nullopt, 0, kUnreadable},
      {"junk", 200, std::string("\x01\x02garbage{", 10), std::nullopt, 0, kUnreadable},
      {"100,000-deep arrays", 200, std::string(100000, '[') + std::string(100000, ']'), std::nullopt, 0,
       kUnreadable},
      {"invalid UTF-8", 200, "{\"name\":\"\xff\xfe\"}", std::nullopt, 0, kUnreadable},
      {"NaN", 200, R"({"cost":NaN})", std::nullopt, 0, kUnreadable},
      {"Infinity", 200, R"({"cost":Infinity})", std::nullopt, 0, kUnreadable},
      {"1e400", 200, R"({"cost":1e400})", std::nullopt, 0, kUnreadable},
      {"cut off", 200, R"({"jobs":[{"job_id":"a")", std::nullopt, 0, kUnreadable},
      {"a megabyte of error text", 400, Json{{"error", std::string(1 << 20, 'x')}}.dump(), std::nullopt, 400,
       std::string(300, 'x') + "\u2026"},
      {"error text", 400, R"({"error":"bad K"})", std::nullopt, 400, "bad K"},
      {"message text", 422, R"({"message":"too many rows"})", std::nullopt, 422, "too many rows"},
      {"neither key", 400, R"({"detail":"x"})", std::nullopt, 400, "Request failed (400)."},
      {"server error, not JSON", 500, "oops", std::nullopt, 500, "Request failed (500)."},
      {"redirect", 302, "{}", std::nullopt, 302, "Request failed (302)."},
      {"forbidden, not activating", 403, R"({"error":"no access"})", std::nullopt, 403, "no access"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse r;
    r.status = c.status;
    r.body = c.body;
    // Points back at this same server, so a followed redirect would show up as a second request in
    // the count below.
    if (c.status == 302) r.headers = {{"Location", server.baseUrl().toString().toStdString() + "/elsewhere"}};
    server.queue(r);
    const std::size_t before = server.requests().size();
    const Outcome o = outcomeOf(api.call("x"));
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.status, c.errorStatus);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(server.requests().size(), before + 1);  // a redirect is not followed
  }
  // None of the rows is a 401, so a 403 in particular must not end the session.
  EXPECT_EQ(sessionsEnded, 0);
}

// Without a token the call fails locally with 401 and nothing reaches the server. With one, a 401
// answer is reported in fixed wording instead of the server's "expired", and runs onSessionEnded.
// The final count of 1 shows that the local refusal did not run it.
TEST_F(ConsoleApiTest, SignedOutAndSessionEnded) {
  ConsoleApi api(config());
  token.reset();
  Outcome o = outcomeOf(api.call("me"));
  EXPECT_EQ(o.status, 401);
  EXPECT_EQ(o.message, "Sign in again.");
  EXPECT_TRUE(server.requests().empty());

  token = "t";
  server.queue(HttpResponse::json(401, Json{{"error", "expired"}}));
  o = outcomeOf(api.call("me"));
  EXPECT_EQ(o.status, 401);
  EXPECT_EQ(o.message, "Your session ended. Sign in again.");
  EXPECT_EQ(sessionsEnded, 1);
}

TEST_F(ConsoleApiTest, TimeLimitAndTransportFailure) {
  ConsoleApi api(config());
  // The answer is held back for 3000 ms against a limit of 150 ms, so the limit is sure to pass
  // first, even on a slow machine.
  server.queue(HttpResponse::json(200, Json::object(), 3000ms));
  Outcome o = outcomeOf(api.call("slow", withTimeout(150ms)));
  EXPECT_EQ(o.status, 504);
  EXPECT_EQ(o.message, "The Tarnwick API did not answer in time. Try again.");

  // Listening on port 0 lets the system pick a free port. Closing the socket again leaves an
  // address where a connection should be refused.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 port = closed.serverPort();
  closed.close();
  ConsoleConfig c = config();
  c.baseUrl = QUrl(QString("http://127.0.0.1:%1").arg(port));
  ConsoleApi refused(c);
  // The query stands in for private data: the failure text may describe the transport error but
  // must not repeat the query.
  o = outcomeOf(refused.call("jobs?token=s3cr3t-query"));
  EXPECT_EQ(o.status, 0);
  // rfind with position 0 tests for a prefix. The middle of the message comes from the transport
  // layer and varies, so only its start and end are fixed.
  EXPECT_EQ(o.message.rfind("Could not reach the Tarnwick API (", 0), 0u) << o.message;
  EXPECT_EQ(o.message.substr(o.message.size() - 2), ").");
  EXPECT_EQ(o.message.find("s3cr3t"), std::string::npos) << o.message;
}

// The other tests use plain http on loopback and get through. Here the same scheme with another
// host is refused with status 0.
TEST_F(ConsoleApiTest, PlainHttpOnlyOnLoopback) {
  ConsoleConfig c = config();
  c.baseUrl = QUrl("http://console.example.com");
  ConsoleApi api(c);
  const Outcome o = outcomeOf(api.call("me"));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.message, "Could not reach the Tarnwick API (the console address must use https).");
}

TEST_F(ConsoleApiTest, ActivationRetries) {
  ConsoleApi api(config());
  const Json activating{{"error", "Your firm's key is still activating"}};
  // The two waiting answers differ in status, in key and in wording, and both must be recognised
  // as activation. Two repeats make three requests, yet the user is told only once.
  server.queue(HttpResponse::json(403, activating));
  server.queue(HttpResponse::json(503, Json{{"message", "still activating"}}));
  server.queue(HttpResponse::json(200, Json{{"done", true}}));
  Outcome o = outcomeOf(api.call("keys"));
  ASSERT_TRUE(o.result);
  EXPECT_EQ((*o.result)["done"], true);
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(notices, std::vector<std::string>{
                         "Activating your firm's API key. This takes up to two minutes after sign-up."});

  // Eight repeats at most, then the answer's own failure.
  server.clear();
  notices.clear();
  // Nine answers cover the first send and its eight repeats. The ninth is no longer retried, so
  // its own status and text come back.
  for (int i = 0; i < 9; ++i) server.queue(HttpResponse::json(403, activating));
  o = outcomeOf(api.call("keys"));
  EXPECT_EQ(o.status, 403);
  EXPECT_EQ(o.message, "Your firm's key is still activating");
  EXPECT_EQ(server.requests().size(), 9u);
  EXPECT_EQ(notices.size(), 1u);
}

}  // namespace
}  // namespace tn
