/*
 * Runs openSse against scripted HTTP doubles and compares what its callbacks report with what the
 * server sent. Nothing arrives unless a test pumps the Qt event loop through waitUntil or settle.
 * The callbacks write into a shared Seen: a test waits for the expected outcome, settles where
 * surplus reports would matter, then compares. The count of live connections is shared by all of
 * them, so a test closes and deletes its own before it ends.
 */
#include "fenwold_desk/sse_io.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "http_double.h"
#include "tn_design_system/clock.h"

namespace tn::fenwold {
namespace {

using tn::testing::HttpRequest;
using tn::testing::HttpDouble;
using tn::testing::HttpStream;

struct Seen {
  std::vector<std::string> events, errors;
  int byes = 0;
  int calls() const { return int(events.size() + errors.size()) + byes; }
};

// The callbacks are given by position: bye, error, event. An event is flattened to kind|id|data,
// so one without an id reads "hello||{}".
SseCallbacks record(std::shared_ptr<Seen> seen) {
  return {[seen] { ++seen->byes; }, [seen](const std::string& e) { seen->errors.push_back(e); },
          [seen](std::string kind, std::string id, std::string data) {
            seen->events.push_back(kind + "|" + id + "|" + data);
          }};
}

// The condition is tested before the time limit, so one that already holds returns true without
// pumping events. The limit runs on real time and still ends the wait while TnTestClock stands
// still.
bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > tn::testing::scaledWaitMs(ms)) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Outside a running loop deleteLater only happens when asked for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// Runs its full time, because the absence of a callback cannot be waited for. Unlike waitUntil it
// forces no deferred deletes.
void settle(int ms = 150) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The count covers all connections, so any other one must already be marked for deletion, or this
// waits out the whole limit.
void forget(SseConnection* c) {
  c->close();
  c->deleteLater();
  waitUntil([] { return SseConnection::liveCount() == 0; });
}

TEST(SseConnection, ReadsEventsWithOnlyTheAddressAsCredential) {
  HttpDouble server;
  server.onStream("/events", [](const HttpRequest&, std::shared_ptr<HttpStream> s) {
    s->head();
    s->write("event: hello\ndata: {}\n\n");
    // A drip splits characters and line ends across reads.
    s->writeInPieces("id: 3\nevent: pnl\r\ndata: {\"x\":\"\xC3\xA9\"}\r\n\r\n", {1});
  });
  auto seen = std::make_shared<Seen>();
  SseConnection* c = openSse(server.url("/events?ticket=a%2Bb"), record(seen));
  ASSERT_TRUE(waitUntil([&] { return seen->events.size() == 2; }));
  EXPECT_EQ(seen->events, (std::vector<std::string>{"hello||{}", "pnl|3|{\"x\":\"\xC3\xA9\"}"}));
  EXPECT_TRUE(seen->errors.empty());
  ASSERT_EQ(server.requests().size(), 1u);
  const HttpRequest& r = server.requests()[0];
  EXPECT_EQ(r.method, "GET");
  // The %2B must arrive still encoded: as a bare plus it would mean a space to a form decoder.
  EXPECT_EQ(r.path, "/events?ticket=a%2Bb");
  EXPECT_EQ(r.headers.at("accept"), "text/event-stream");
  EXPECT_EQ(r.headers.count("authorization"), 0u);
  EXPECT_EQ(r.headers.count("cookie"), 0u);
  forget(c);
}

TEST(SseConnection, EveryWayAStreamFailsIsReportedOnceWithoutTheQuery) {
  HttpDouble elsewhere;
  // The redirect target is a second live server, so following the 302 would show up there as a
  // request in the final check.
  const std::string away = elsewhere.url("/stolen").toString().toStdString();
  struct Case {
    const char* what;
    std::function<void(HttpStream&)> serve;
    std::string error;  // empty: the transport's own text, checked for the query only
    std::vector<std::string> events;
  };
  // What was complete before a failure is still reported. "data: unfinished" has its line end but
  // no empty line after it, so it gives no event. The endless line is 2 MiB of x, twice the limit,
  // and must fail although no line end ever comes.
  const std::vector<Case> cases = {
      {"a refusal", [](HttpStream& s) { s.head(503, {{"Content-Length", "0"}}); }, "stream refused (503)", {}},
      {"a redirect is not followed",
       [&](HttpStream& s) { s.head(302, {{"Location", away}, {"Content-Length", "0"}}); }, "stream refused (302)", {}},
      {"a clean end", [](HttpStream& s) { s.head(); s.write("data: a\n\ndata: unfinished\n"); s.end(); },
       "stream ended", {"message||a"}},
      {"a chunked body", [](HttpStream& s) { s.chunked(); s.head(); s.writeInPieces("data: a\n\ndata: b\n\n", {3, 7}); s.end(); },
       "stream ended", {"message||a", "message||b"}},
      {"a reset", [](HttpStream& s) { s.head(); s.write("data: a\n\n"); s.reset(); }, "", {"message||a"}},
      {"a line without end", [](HttpStream& s) { s.head(); s.write("data: a\n\n" + std::string(2 << 20, 'x')); },
       "stream line longer than 1 MiB", {"message||a"}},
      {"invalid UTF-8", [](HttpStream& s) { s.head(); s.write("data: \xC0\x80\n\n"); }, "stream sent invalid UTF-8", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    HttpDouble server;
    server.onStream("/events", [&](const HttpRequest&, std::shared_ptr<HttpStream> s) { k.serve(*s); });
    auto seen = std::make_shared<Seen>();
    SseConnection* c = openSse(server.url("/events?ticket=SECRET"), record(seen));
    ASSERT_TRUE(waitUntil([&] { return !seen->errors.empty(); }));
    // One error is already recorded; the extra time lets a second one show before the count is
    // checked.
    settle();
    ASSERT_EQ(seen->errors.size(), 1u);
    if (!k.error.empty()) {
      EXPECT_EQ(seen->errors[0], k.error);
    }
    EXPECT_EQ(seen->errors[0].find("SECRET"), std::string::npos) << seen->errors[0];
    EXPECT_EQ(seen->events, k.events);
    EXPECT_EQ(seen->byes, 0);
    forget(c);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

// The events leave in one write, so "after" may already have been read when bye is handled and
// must be dropped. The bye event reaches onEvent with its data and also raises the bye callback.
TEST(SseConnection, ByeClosesTheStreamAndReportsNothingElse) {
  HttpDouble server;
  server.onStream("/events", [](const HttpRequest&, std::shared_ptr<HttpStream> s) {
    s->head();
    s->write("data: a\n\nevent: bye\ndata: {}\n\ndata: after\n\n");
  });
  auto seen = std::make_shared<Seen>();
  SseConnection* c = openSse(server.url("/events"), record(seen));
  ASSERT_TRUE(waitUntil([&] { return seen->byes == 1; }));
  ASSERT_TRUE(waitUntil([&] { return server.openStreams() == 0; }));
  settle();
  EXPECT_EQ(seen->events, (std::vector<std::string>{"message||a", "bye||{}"}));
  EXPECT_TRUE(seen->errors.empty());
  forget(c);
}

// The silent server takes the request and writes nothing, so its limit falls at 59999 + 1 = 60000
// ms. The quiet one must report nothing even 600000 ms later: the limit covers the wait for an
// answer, not gaps between events.
TEST(SseConnection, NoAnswerWithinTheLimitIsAFailureButAQuietStreamIsNot) {
  TnTestClock::install(0);
  HttpDouble silent, quiet;
  quiet.onStream("/events", nullptr);
  silent.onStream("/events", [](const HttpRequest&, std::shared_ptr<HttpStream>) {});
  auto silentSeen = std::make_shared<Seen>(), quietSeen = std::make_shared<Seen>();
  SseConnection* a = openSse(silent.url("/events"), record(silentSeen));
  SseConnection* b = openSse(quiet.url("/events"), record(quietSeen));
  ASSERT_TRUE(waitUntil([&] { return silent.requests().size() == 1 && quiet.requests().size() == 1; }));
  settle();
  TnTestClock::advance(59999);
  settle();
  EXPECT_TRUE(silentSeen->errors.empty());
  TnTestClock::advance(1);
  settle();
  EXPECT_EQ(silentSeen->errors, (std::vector<std::string>{"stream did not answer within 60 s"}));
  TnTestClock::advance(10 * 60 * 1000);
  settle();
  EXPECT_EQ(quietSeen->calls(), 0);
  TnTestClock::uninstall();
  // This connection must be on its way out before forget(b), which waits for the live count to
  // reach zero.
  a->close();
  a->deleteLater();
  forget(b);
}

TEST(SseConnection, ClosingSilencesItInFlightAndWhileDataFlows) {
  HttpDouble server;
  std::shared_ptr<HttpStream> open;
  server.onStream("/events", [&](const HttpRequest&, std::shared_ptr<HttpStream> s) { open = s; });
  auto before = std::make_shared<Seen>();
  SseConnection* waiting = openSse(server.url("/events"), record(before));
  ASSERT_TRUE(waitUntil([&] { return open != nullptr; }));
  waiting->close();
  EXPECT_TRUE(waiting->closed());
  waiting->close();  // idempotent
  // The answer comes after the close. On an open connection both the event and the end would be
  // reported.
  open->head();
  open->write("data: a\n\n");
  open->end();
  settle(300);
  EXPECT_EQ(before->calls(), 0);
  waiting->deleteLater();

  // A callback closes its own connection: the rest of the same read stays unreported.
  open.reset();
  server.onStream("/events", [&](const HttpRequest&, std::shared_ptr<HttpStream> s) {
    s->head();
    s->write("data: 1\n\ndata: 2\n\ndata: 3\n\n");
    s->reset();
  });
  auto flowing = std::make_shared<Seen>();
  // Captured by reference and set when openSse returns. The event callback can use it because
  // openSse makes no callback before returning.
  SseConnection* c = nullptr;
  auto callbacks = record(flowing);
  callbacks.onEvent = [&, flowing](std::string kind, std::string id, std::string data) {
    flowing->events.push_back(kind + "|" + id + "|" + data);
    c->close();
  };
  c = openSse(server.url("/events"), callbacks);
  ASSERT_TRUE(waitUntil([&] { return !flowing->events.empty(); }));
  settle(300);
  EXPECT_EQ(flowing->events, (std::vector<std::string>{"message||1"}));
  EXPECT_TRUE(flowing->errors.empty());
  forget(c);
  EXPECT_EQ(SseConnection::liveCount(), 0);
}

TEST(SseConnection, AnUnsafeAddressIsRefusedWithoutSendingAnything) {
  // Plain http to a host that is not loopback, another scheme on loopback, and an address with
  // neither scheme nor host all get the same error.
  for (const char* address : {"http://192.0.2.1/events?ticket=x", "ftp://127.0.0.1/events", "/relative"}) {
    SCOPED_TRACE(address);
    auto seen = std::make_shared<Seen>();
    SseConnection* c = openSse(QUrl(address), record(seen));
    EXPECT_EQ(seen->calls(), 0);  // never from inside openSse
    ASSERT_TRUE(waitUntil([&] { return !seen->errors.empty(); }, 50));
    EXPECT_EQ(seen->errors, (std::vector<std::string>{"the stream address must use https"}));
    forget(c);
  }
}

}  // namespace
}  // namespace tn::fenwold
