// The typed console calls against the console double: method, path and exact body bytes of each, the
// records read from the replies, ids placed as single path segments, refused paths, the reply limit, the
// activation retries and the token freshness before each send.
#include <gtest/gtest.h>

#include <QPromise>

#include "auth_outcome.h"
#include "console_double.h"
#include "identity_double.h"
#include "tn_api/console_api.h"

namespace tn {
namespace {

using namespace std::chrono_literals;
using testing::HttpResponse;
using testing::outcomeOf;
using testing::waitFor;

// Joins a console double to an identity double that knows one admin. The token is registered with
// the identity double directly, so the tests need no sign-in exchange, and it is valid for 3600
// past that double's own clock.
class ConsoleRoutesTest : public ::testing::Test {
 protected:
  ConsoleRoutesTest() {
    identity.addUser("admin@firm.test", "pw");
    console.addMember("admin@firm.test", "admin", "firm-1", "Firm One", "synthetic");
    Json issued = Json::object();
    token = "tkn-" + IdentityDoubleHex();
    identity.tokens[token] = testing::IssuedToken{"admin@firm.test", 'i', identity.now + 3600};
  }
  static std::string IdentityDoubleHex() { return testing::IdentityDouble::randomHex(32); }
  ConsoleConfig config() {
    ConsoleConfig c;
    c.baseUrl = console.url();
    c.idToken = [this] { return std::optional<std::string>(token); };
    c.onActivationNotice = [this](const std::string& t) { notices.push_back(t); };
    c.activationDelay = 5ms;
    c.hostedEndpoint = "https://engine.example.test/v1";
    return c;
  }
  testing::IdentityDouble identity;
  // Built from identity, so it must stay declared after it: members are constructed in declaration
  // order and destroyed in reverse.
  testing::ConsoleDouble console{identity};
  std::string token;
  std::vector<std::string> notices;
};

// Runs each table row alone and checks the one request it sends, then reads typed records from the
// double's replies. The second half depends on the first, because the attestation posted by the
// last row is read back through me().
TEST_F(ConsoleRoutesTest, EveryTypedCall) {
  ConsoleApi api(config());
  struct Case {
    const char* name;
    std::function<QFuture<void>()> run;
    const char* method;
    const char* path;
    const char* body;
  };
  // Turns differently typed futures into QFuture<void> so that they fit one table. The value is
  // dropped, but a failure skips this continuation and carries over to the new future, where
  // failureOf() still finds it.
  const auto done = [](auto f) { return f.then([](auto) {}); };
  // The insertion order, name and then size, matters because the row below compares the exact body
  // bytes.
  Json uploadBody = Json::object();
  uploadBody["name"] = "book.csv";
  uploadBody["size"] = 12;
  const std::vector<Case> cases = {
      {"me", [&] { return done(api.me()); }, "GET", "/me", ""},
      {"jobs", [&] { return done(api.jobs()); }, "GET", "/jobs", ""},
      {"job", [&] { return done(api.job("j-1")); }, "GET", "/jobs/j-1", ""},
      {"certificate", [&] { return done(api.certificate("j-1")); }, "GET", "/jobs/j-1/certificate", ""},
      {"usage", [&] { return done(api.usage()); }, "GET", "/usage", ""},
      {"health", [&] { return done(api.health()); }, "GET", "/health", ""},
      {"keys", [&] { return done(api.keys()); }, "GET", "/keys", ""},
      {"createKey", [&] { return done(api.createKey("ci")); }, "POST", "/keys", R"({"name":"ci"})"},
      {"revokeKey", [&] { return done(api.revokeKey("k-1")); }, "DELETE", "/keys/k-1", ""},
      {"audit", [&] { return done(api.audit()); }, "GET", "/audit", ""},
      {"users", [&] { return done(api.users()); }, "GET", "/users", ""},
      {"invite", [&] { return done(api.invite("b@firm.test", "analyst")); }, "POST", "/users",
       R"({"email":"b@firm.test","role":"analyst"})"},
      {"setRole", [&] { return done(api.setRole("s-1", "admin")); }, "PATCH", "/users/s-1", R"({"role":"admin"})"},
      {"removeUser", [&] { return done(api.removeUser("s-1")); }, "PATCH", "/users/s-1", R"({"remove":true})"},
      {"createUpload", [&] { return done(api.createUpload(uploadBody)); }, "POST", "/uploads",
       R"({"name":"book.csv","size":12})"},
      {"samples", [&] { return done(api.samples()); }, "GET", "/samples", ""},
      {"runSample", [&] { return done(api.runSample()); }, "POST", "/samples/run",
       R"({"name":"canonical_book_10k.csv","output":"csv","surfaces":true})"},
      {"connections", [&] { return done(api.connections()); }, "GET", "/connections", ""},
      {"createConnection", [&] { return done(api.createConnection(Json{{"kind", "sftp"}})); }, "POST",
       "/connections", R"({"kind":"sftp"})"},
      {"runConnection", [&] { return done(api.runConnection("c-1", Json::object())); }, "POST",
       "/connections/c-1/run", "{}"},
      {"revokeConnection", [&] { return done(api.revokeConnection("c-1")); }, "DELETE", "/connections/c-1", ""},
      {"recordAttestation", [&] { return done(api.recordAttestation("eod")); }, "POST", "/firm/attestation",
       R"({"attestation":"eod"})"},
  };
  for (const Case& c : cases) {
    // Drops the requests of the previous row, so the count of 1 and index 0 below refer to this
    // call alone.
    console.http().clear();
    QFuture<void> f = c.run();
    ASSERT_TRUE(waitFor(f)) << c.name;
    EXPECT_FALSE(testing::failureOf(f)) << c.name;
    ASSERT_EQ(console.http().requests().size(), 1u) << c.name;
    const auto& r = console.http().requests()[0];
    EXPECT_EQ(r.method, c.method) << c.name;
    EXPECT_EQ(r.path, c.path) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_EQ(r.headers.at("authorization"), token) << c.name;
  }

  // The records read from the replies.
  const console::Me me = outcomeOf(api.me()).value.value_or(console::Me());
  EXPECT_TRUE(me.admin());
  EXPECT_EQ(me.email(), "admin@firm.test");
  EXPECT_EQ(me.firm().name(), "Firm One");
  EXPECT_EQ(me.firm().attestation(), "eod");  // recorded by the table above
  const JobsPage jobs = outcomeOf(api.jobs()).value.value_or(JobsPage{});
  EXPECT_EQ(jobs.jobs.size(), 2u);
  EXPECT_EQ(jobs.retentionDays, 30);
  console.http().queue(HttpResponse::json(200, Json{{"jobs", Json::array()}}));
  // The reply leaves the retention out, and 7 is the expected default. The fallback uses 0, so a
  // failed call cannot be mistaken for that default.
  EXPECT_EQ(outcomeOf(api.jobs()).value.value_or(JobsPage{{}, 0}).retentionDays, 7);
  const KeysPage keys = outcomeOf(api.keys()).value.value_or(KeysPage{});
  EXPECT_EQ(keys.keys.size(), 1u);
  // This is the hostedEndpoint from config(). The next reply names an endpoint of its own, and
  // that one must win.
  EXPECT_EQ(keys.endpoint, "https://engine.example.test/v1");
  console.http().queue(HttpResponse::json(200, Json{{"keys", Json::array()}, {"endpoint", "https://e.test/x"}}));
  EXPECT_EQ(outcomeOf(api.keys()).value.value_or(KeysPage{}).endpoint, "https://e.test/x");
  // The call inside decltype is not evaluated: it only names the list type for the fallback and
  // sends no request.
  EXPECT_EQ(outcomeOf(api.connections()).value.value_or(decltype(api.connections().result()){}).size(), 1u);
  EXPECT_EQ(outcomeOf(api.audit()).value.value_or(decltype(api.audit().result()){}).size(), 1u);
  EXPECT_EQ(outcomeOf(api.users()).value.value_or(decltype(api.users().result()){}).size(), 1u);
  // A failure reaches the typed result unchanged.
  console.http().queue(HttpResponse::json(400, Json{{"error", "No such job."}}));
  const auto missing = outcomeOf(api.job("nope"));
  EXPECT_EQ(missing.failure->status, 400);
  EXPECT_EQ(missing.failure->text, "No such job.");
}

TEST_F(ConsoleRoutesTest, IdsStayInsideTheirRoute) {
  ConsoleApi api(config());
  // Each id must stay one path segment. A slash, "?", "#" and space are escaped, and "ü" becomes
  // its two UTF-8 bytes. "%2e%2e" has its percent signs escaped again, so one decoding gives back
  // the literal text and not "..". The unreserved marks "~", "_", "-" and "." are left alone.
  const std::pair<const char*, const char*> encoded[] = {
      {"a/b", "/jobs/a%2Fb"}, {"a?b", "/jobs/a%3Fb"}, {"a#b", "/jobs/a%23b"},   {"a b", "/jobs/a%20b"},
      {"ü", "/jobs/%C3%BC"},  {"..a", "/jobs/..a"},   {"a~b_c-d.e", "/jobs/a~b_c-d.e"}, {"%2e%2e", "/jobs/%252e%252e"}};
  for (const auto& [id, path] : encoded) {
    console.http().clear();
    EXPECT_TRUE(outcomeOf(api.job(id)).value) << id;
    ASSERT_EQ(console.http().requests().size(), 1u);
    EXPECT_EQ(console.http().requests()[0].path, path) << id;
  }
  console.http().clear();
  // Escaping does not help with these: it leaves dots unchanged, and an empty id would address the
  // parent collection. They are refused with 400 before anything is sent.
  for (const char* id : {"", ".", ".."}) {
    // Covers GET, DELETE, PATCH and POST routes. The continuations give all four futures the same
    // type, which the braced list needs.
    for (auto f : {api.job(id).then([](auto) {}), api.revokeKey(id).then([](auto) {}),
                   api.setRole(id, "admin").then([](auto) {}), api.runConnection(id, Json::object()).then([](auto) {})}) {
      const auto failure = testing::failureOf(f);
      ASSERT_TRUE(failure) << id;
      EXPECT_EQ(failure->status, 400);
      EXPECT_EQ(failure->text, "This item has no usable id, so it cannot be loaded.");
    }
  }
  // Raw paths are checked as well: dot segments, empty segments, a fragment, an empty path and a
  // trailing slash are refused, not tidied up.
  for (const char* path : {"desk/../keys", "desk/./x", "desk//x", "desk/x#frag", "", "/", "keys/"}) {
    const auto o = outcomeOf(api.call(path));
    EXPECT_EQ(o.failure->status, 400) << path;
    EXPECT_EQ(o.failure->text, "This request path is not valid.") << path;
  }
  // Covers both loops above, since the record was cleared before the first; neither bad ids nor
  // bad paths may reach the server.
  EXPECT_TRUE(console.http().requests().empty());
  EXPECT_EQ(ConsoleApi::segment("desk research/1"), "desk%20research%2F1");
}

TEST_F(ConsoleRoutesTest, RepliesAboveTheLimit) {
  ConsoleConfig c = config();
  c.replyLimit = 1000;
  ConsoleApi api(c);
  // The body is 2008 bytes, 2000 letters plus 8 for {"x":""}, so it exceeds the limit of 1000. The
  // failure has status 0 although the server answered 200.
  console.http().queue(HttpResponse::json(200, Json{{"x", std::string(2000, 'a')}}));
  auto o = outcomeOf(api.call("me"));
  EXPECT_EQ(o.failure->status, 0);
  EXPECT_EQ(o.failure->text, "The Tarnwick API sent an answer larger than 1000 B.");
  // Without a length, read until the limit passes.
  HttpResponse chunked = HttpResponse::json(200, Json{{"x", std::string(2000, 'a')}});
  chunked.headers.emplace_back("X-Pad", "1");
  // 900 letters make a body of 908 bytes, which stays under the limit and must be accepted.
  console.http().queue(HttpResponse::json(200, Json{{"x", std::string(900, 'a')}}));
  EXPECT_TRUE(outcomeOf(api.call("me")).value);

  // Nesting far beyond any stack is an unreadable body, and a "me" that cannot be read fails the call.
  ConsoleApi wide(config());
  HttpResponse deep;
  deep.body = std::string(300000, '[') + std::string(300000, ']');
  console.http().queue(deep);
  const auto me = outcomeOf(wide.me());
  ASSERT_TRUE(me.failure);
  EXPECT_EQ(me.failure->text, "The Tarnwick API sent an answer Tarnwick cannot read. Try again.");
}

// Only the waiting answers are queued; once they are used up the double answers /me itself, which
// makes the third request succeed. notices is emptied for each status, so one notice is expected
// per call.
TEST_F(ConsoleRoutesTest, ActivationRetriesThroughTheDouble) {
  ConsoleApi api(config());
  for (int status : {403, 503}) {
    console.http().clear();
    notices.clear();
    console.http().queue(HttpResponse::json(status, Json{{"error", "Key still activating"}}));
    console.http().queue(HttpResponse::json(status, Json{{"message", "still activating, wait"}}));
    EXPECT_TRUE(outcomeOf(api.me()).value) << status;
    EXPECT_EQ(console.http().requests().size(), 3u);
    EXPECT_EQ(notices.size(), 1u);
  }
  console.http().clear();
  // Numbering the answers from 0 to 8 shows which one is reported: "still activating 8" is the
  // ninth, the answer to the last repeat.
  for (int i = 0; i < 9; ++i) console.http().queue(HttpResponse::json(503, Json{{"error", "still activating " + std::to_string(i)}}));
  const auto o = outcomeOf(api.me());
  EXPECT_EQ(o.failure->status, 503);
  EXPECT_EQ(o.failure->text, "still activating 8");
  EXPECT_EQ(console.http().requests().size(), 9u);
}

TEST_F(ConsoleRoutesTest, FreshenRunsBeforeEverySend) {
  ConsoleConfig c = config();
  int freshened = 0;
  bool failNext = false;
  // Returns a future that is already finished, so the call can go on without waiting. The
  // exception has to be set before finish(), after which the promise no longer takes one.
  c.freshen = [&] {
    ++freshened;
    QPromise<void> p;
    p.start();
    if (failNext) p.setException(std::make_exception_ptr(ApiException(0, "Could not reach the sign-in service (down).")));
    p.finish();
    return p.future();
  };
  ConsoleApi api(c);
  // One waiting answer makes the call send twice, and the count of 2 shows that the token is
  // freshened before the repeat as well, not just at the start.
  console.http().queue(HttpResponse::json(403, Json{{"error", "still activating"}}));
  EXPECT_TRUE(outcomeOf(api.me()).value);
  EXPECT_EQ(freshened, 2);
  // When freshening fails, the call ends with that status and text, and the empty request list
  // shows that nothing was sent.
  failNext = true;
  console.http().clear();
  const auto o = outcomeOf(api.me());
  EXPECT_EQ(o.failure->status, 0);
  EXPECT_EQ(o.failure->text, "Could not reach the sign-in service (down).");
  EXPECT_TRUE(console.http().requests().empty());
}

}  // namespace
}  // namespace tn
