/*
 * Runs DeskLive against real loopback sockets, with one server handing out sections and tickets
 * and the other sending events. Two kinds of time are in play: network traffic needs the event
 * loop, so tests wait for it with spinUntil, while the desk's delays move only when the test clock
 * is advanced. A typical test waits for a state, steps to one millisecond before a deadline,
 * checks that nothing was asked, then steps onto the deadline. Handlers read the fixture's fields
 * at each request, so changing a field alters the next answer for a running desk.
 */
#include "fenwold_desk/live.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app_fixture.h"
#include "http_double.h"
#include "tn_design_system/clock.h"

namespace tn::fenwold {
namespace {

using namespace std::chrono_literals;
using tn::testing::HttpDouble;
using tn::testing::HttpRequest;
using tn::testing::HttpResponse;


using tn::testing::HttpStream;
using tn::testing::spinUntil;

// SetUp gives each of these names a route on the console double.
const char* const kSections[] = {"summary", "pnl",  "positions", "orders",    "fills",
                                 "strategy", "data", "futures",   "analytics", "alerts"};

// The argument is pasted in as raw JSON, so it has to be a complete JSON value such as an object
// with "name".
console::Me userOf(const char* firm) {
  return console::Me(Json::parse(std::string(R"({"email":"a@b.example","role":"admin","firm":)") + firm + "}"));
}

// The console on one loopback double, the stream on a second server; the test clock drives every desk timer.
class DeskLiveTest : public tn::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The clock starts at 0 before the app or a desk exists, so the times in the tests count from
    // the start of the test.
    TnTestClock::install(0);
    // A starting desk loads four sections and asks for a ticket at about the same time, so
    // requests have to be allowed to overlap.
    console_.allowOverlap(true);
    for (const char* s : kSections) {
      console_.on(std::string("/desk/") + s, [this, s](const HttpRequest&) {
        // Looked up when the request arrives, so a test can refuse a section and later accept it
        // again. Names that are not in the map answer 200.
        if (auto it = sectionStatus_.find(s); it != sectionStatus_.end())
          return HttpResponse::json(it->second, Json{{"error", "No."}});
        return HttpResponse::json(200, Json{{"section", s}});
      });
    }
    console_.on("/desk/stream", [this](const HttpRequest&) {
      // A bad status wins over a custom body, and a custom body wins over the normal address and
      // ticket.
      if (ticketStatus_ != 200) return HttpResponse::json(ticketStatus_, Json{{"error", "No."}});
      if (ticketBody_) return HttpResponse::json(200, *ticketBody_);
      return HttpResponse::json(200, Json{{"url", streamUrl_}, {"ticket", ticket_}});
    });
    streamUrl_ = stream_.url("/events").toString().toStdString();
    answerStreams();
    app::AppConfig config = app::AppConfig::builtIn();
    config.consoleUrl = console_.baseUrl().toString().toStdString();
    auto signIn = std::make_unique<tn::testing::TestSignIn>();
    makeApp(std::move(signIn), config);
    app_->setMe(userOf(R"({"name":"Fenwold","internal":true})"));
  }
  void TearDown() override {
    AppFixture::TearDown();
  }
  // The stream route's normal answer: "hello", then the connection is the test's.
  void answerStreams() {
    stream_.onStream("/events", [this](const HttpRequest&, std::shared_ptr<HttpStream> s) {
      s->head();
      s->write("event: hello\ndata: {}\n\n");
      // Each new connection replaces open_, so after a reconnect the tests write to the newest
      // stream.
      open_ = s;
    });
  }
  int count(const std::string& path) const { return int(console_.requestsTo(path).size()); }
  // After the clock step the event loop runs for 50 ms of real time. A request sent too early then
  // has a chance to arrive, which gives the checks for an unchanged count their meaning.
  void advance(qint64 ms) {
    TnTestClock::advance(ms);
    tn::testing::spin(50ms);
  }

  HttpDouble console_;
  HttpDouble stream_;
  std::string streamUrl_, ticket_ = "t1";
  int ticketStatus_ = 200;
  // When set, it is sent whole in place of the normal answer, which lets a test leave out the
  // address or send an unusable one.
  std::optional<Json> ticketBody_;
  std::map<std::string, int> sectionStatus_;
  std::shared_ptr<HttpStream> open_;
};

TEST_F(DeskLiveTest, NobodyOutsideTheInternalFirmCausesARequest) {
  // Three ways to be outside: another firm, a demo firm although it is marked internal, and nobody
  // signed in, which the empty string stands for.
  for (const char* firm : {R"({"name":"Other"})", R"({"name":"Demo","internal":true,"demo":true})", ""}) {
    SCOPED_TRACE(firm);
    if (*firm) {
      app_->setMe(userOf(firm));
    } else {
      app_->setMe(std::nullopt);
    }
    DeskLive live(*app_);
    EXPECT_FALSE(live.allowed());
    live.start();
    auto f = live.refresh("summary");
    // A refused refresh returns a future that is already finished and holds null, so a caller
    // waiting on it does not hang.
    ASSERT_TRUE(f.isFinished());
    EXPECT_EQ(f.result(), nullptr);
    tn::testing::spin(100ms);
    EXPECT_FALSE(live.running());
    EXPECT_EQ(live.state(), StreamState::off);
  }
  EXPECT_TRUE(console_.requests().empty());
}

TEST_F(DeskLiveTest, StartsLoadsGoesLiveAndResumesAfterADrop) {
  // Holds characters that would break a query if sent raw. In the expected path the space becomes
  // "+", a real "+" becomes %2B, and the accented letter becomes its two UTF-8 bytes, %C3%A9.
  ticket_ = "t +&=%/\xC3\xA9";
  DeskLive& live = DeskLive::of(*app_);
  EXPECT_EQ(&live, &DeskLive::of(*app_));
  live.start();
  EXPECT_EQ(live.state(), StreamState::connecting);
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live; }, 10000));
  // Starting loads these four sections once each; others, such as orders, wait until something
  // asks for them.
  for (const char* s : {"summary", "pnl", "positions", "alerts"}) EXPECT_EQ(count(std::string("/desk/") + s), 1) << s;
  EXPECT_EQ(count("/desk/orders"), 0);
  const auto posts = console_.requestsTo("/desk/stream");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].body, "{}");
  ASSERT_EQ(stream_.requests().size(), 1u);
  const HttpRequest& first = stream_.requests()[0];
  EXPECT_EQ(first.path, "/events?ticket=t+%2B%26%3D%25%2F%C3%A9");
  // The ticket in the address is the stream's only credential, so the user's authorization header
  // must not go to that server.
  EXPECT_EQ(first.headers.count("authorization"), 0u);
  EXPECT_EQ(first.headers.at("accept"), "text/event-stream");
  // The summary has to be loaded before the ticks arrive, because events reload only sections that
  // are already loaded.
  ASSERT_TRUE(spinUntil([&] { return live.model().loaded("summary") && live.model().loaded("alerts"); }));

  // Ten P&L ticks within the debounce give one reload of the summary.
  for (int i = 0; i < 10; ++i) open_->write("id: 7\nevent: pnl\ndata: {\"v\":" + std::to_string(i) + "}\n\n");
  ASSERT_TRUE(spinUntil([&] { return live.model().eventCount() == 10; }));
  EXPECT_EQ(live.model().lastId(), "7");
  EXPECT_EQ(live.model().ticks().size(), 10u);
  // The ticks set a 4000 ms wait for the summary, so nothing may be asked at 3999 ms and exactly
  // one request follows at 4000 ms.
  advance(3999);
  EXPECT_EQ(count("/desk/summary"), 1);
  advance(1);
  ASSERT_TRUE(spinUntil([&] { return count("/desk/summary") == 2; }));

  // A dropped stream backs off 2 s, then resumes from the last id.
  open_->reset();
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::retrying; }));
  EXPECT_EQ(live.attempts(), 1);
  advance(1999);
  EXPECT_EQ(count("/desk/stream"), 1);
  advance(1);
  // The state alone is not enough here: the request count confirms that live refers to the second
  // connection.
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live && stream_.requests().size() == 2; }));
  EXPECT_EQ(stream_.requests()[1].path, "/events?ticket=t+%2B%26%3D%25%2F%C3%A9&since=7");
  // Going live resets the count, so the next failure starts again at the shortest back-off.
  EXPECT_EQ(live.attempts(), 0);

  // A goodbye reconnects after 200 ms without counting as a failure.
  open_->write("event: bye\n\n");
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::retrying; }));
  EXPECT_EQ(live.attempts(), 0);
  advance(200);
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live && stream_.requests().size() == 3; }));
  // The desk closes its side after a goodbye, so the streams it left do not pile up on the server.
  EXPECT_EQ(stream_.openStreams(), 1);
}

TEST_F(DeskLiveTest, FailuresBackOffTwoFourEightSixteenThenThirtySeconds) {
  stream_.onStream("/events", [](const HttpRequest&, std::shared_ptr<HttpStream> s) { s->head(503, {{"Content-Length", "0"}}); });
  DeskLive live(*app_);
  live.start();
  int attempt = 1;
  // The failure is counted before the delay is chosen, so the first wait is 2000 ms and not 1000.
  // The fifth would be 32000 ms and is held at 30000.
  for (int wait : {2000, 4000, 8000, 16000, 30000, 30000}) {
    SCOPED_TRACE(attempt);
    // Waits for the failure to be counted before moving the clock; otherwise the step could pass
    // before the back-off timer is set.
    ASSERT_TRUE(spinUntil([&] { return live.attempts() == attempt; }));
    EXPECT_EQ(live.lastStreamFailure(), "stream refused (503)");
    advance(wait - 1);
    EXPECT_EQ(count("/desk/stream"), attempt);
    advance(1);
    ASSERT_TRUE(spinUntil([&] { return count("/desk/stream") == attempt + 1; }));
    ++attempt;
  }
  live.stop();
  tn::testing::spin(100ms);
  // A closed connection is deleted later from the event loop, so one may still be alive at this
  // point.
  EXPECT_LE(SseConnection::liveCount(), 1);
}

// A refusal is never final: a refused ticket stays "Refused" with the service's reason while it is asked
// again after the back-off, and start() asks at once; the service taking it again ends the refusal.
TEST_F(DeskLiveTest, ARefusedTicketIsAskedAgainUntilTheServiceAcceptsIt) {
  ticketStatus_ = 403;
  DeskLive live(*app_);
  live.start();
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::refused; }));
  EXPECT_EQ(live.lastStreamFailure(), "No.");
  EXPECT_TRUE(live.running());
  advance(1999);
  EXPECT_EQ(count("/desk/stream"), 1);
  advance(1);
  ASSERT_TRUE(spinUntil([&] { return count("/desk/stream") == 2 && live.attempts() == 2; }));
  EXPECT_EQ(live.state(), StreamState::refused) << "still refused, and shown so while it is asked again";
  // Without a ticket there is no address to open, so the stream server must have seen nothing.
  EXPECT_TRUE(stream_.requests().empty());

  // The service accepts again: the next ask (4 s later) goes live and forgets the failure.
  ticketStatus_ = 200;
  advance(4000);
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live; }))
      << toString(live.state()) << " " << live.lastStreamFailure() << " " << count("/desk/stream");
  EXPECT_TRUE(live.lastStreamFailure().empty());
  EXPECT_EQ(live.attempts(), 0);

  // Refused again, then start() (a Refresh, a desk page opened anew) asks at once, without the back-off.
  ticketStatus_ = 403;
  open_->reset();
  // Losing a stream that was live shows as retrying. The state turns to refused only when the
  // ticket request after the 2000 ms wait is answered with 403.
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::retrying; }));
  advance(2000);
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::refused; }));
  const int asked = count("/desk/stream");
  ticketStatus_ = 200;
  live.start();
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live; }));
  // The clock was not moved after start(), so this one extra request cannot have come from the
  // back-off timer.
  EXPECT_EQ(count("/desk/stream"), asked + 1);
  EXPECT_EQ(stream_.openStreams(), 1);
}

// A section refused with 403 stops the desk (stream closed, state off, what was shown stays); after the
// back-off the desk starts again by itself, and once the service accepts, everything is back.
TEST_F(DeskLiveTest, ARefusedSectionStopsTheDeskUntilTheServiceAcceptsAgain) {
  DeskLive live(*app_);
  live.start();
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live && live.model().loaded("alerts"); }));
  // All four sections of the starting set are refused, so the restart below is turned away as
  // well.
  for (const char* s : {"summary", "pnl", "positions", "alerts"}) sectionStatus_[s] = 403;
  live.refresh("alerts");
  ASSERT_TRUE(spinUntil([&] { return !live.running(); }));
  // For a 403 the desk shows its own sentence and not the "No." that the service sent.
  EXPECT_EQ(live.model().errors().at("alerts"), "The Fenwold Desk is for the internal firm only.");
  EXPECT_EQ(live.state(), StreamState::off);
  ASSERT_TRUE(spinUntil([&] { return stream_.openStreams() == 0; }));
  EXPECT_TRUE(live.model().loaded("summary"));

  // Still refused at the restart: stopped again, and asked again after a longer wait.
  const int before = count("/desk/summary");
  advance(2000);
  // The restart asks for the summary once more and is stopped again by the refusal. That is the
  // second failure, so the next wait is 4000 ms.
  ASSERT_TRUE(spinUntil([&] { return count("/desk/summary") == before + 1 && !live.running(); }));
  sectionStatus_.clear();
  advance(4000);
  ASSERT_TRUE(spinUntil([&] { return live.running() && live.state() == StreamState::live; }));
  // An error goes away only when its section is stored again, so this waits for the reload and not
  // just for the live state.
  ASSERT_TRUE(spinUntil([&] { return !live.model().errors().count("alerts"); }));
  EXPECT_FALSE(live.model().errors().count("summary"));
}

// The answer to the first start's ticket request can arrive while the second start is running. It
// must be dropped, or two streams would open; the count of 1 shows that only the current start
// opened one. In the second half stop comes last, so no stream is added.
TEST_F(DeskLiveTest, StopWhileTheTicketIsOnItsWayOpensNoStream) {
  DeskLive live(*app_);
  live.start();
  live.stop();
  live.start();
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live; }));
  tn::testing::spin(300ms);
  EXPECT_EQ(stream_.requests().size(), 1u);
  live.stop();
  live.start();
  live.stop();
  tn::testing::spin(300ms);
  EXPECT_EQ(stream_.requests().size(), 1u);
}

TEST_F(DeskLiveTest, SignOutForgetsTheDeskAndDropsLateAnswers) {
  DeskLive live(*app_);
  live.start();
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live && live.model().loaded("pnl"); }));
  // Besides being listed, this event sets a 3000 ms wait for a reload of positions, which the last
  // check depends on.
  open_->write("id: 3\nevent: fill\ndata: {}\n\n");
  ASSERT_TRUE(spinUntil([&] { return live.model().eventCount() == 1; }));
  const int positions = count("/desk/positions");
  live.refresh("summary");  // answered after the sign-out
  emit app_->signingOut();
  EXPECT_FALSE(live.running());
  // Gives the summary's answer real time to arrive; if it were still stored, the sections would
  // not be empty.
  tn::testing::spin(300ms);
  EXPECT_TRUE(live.model().sections().empty());
  EXPECT_TRUE(live.model().events().empty());
  EXPECT_EQ(live.model().lastId(), "");
  // Goes well past the 3000 ms that the fill event had set.
  advance(5000);
  EXPECT_EQ(count("/desk/positions"), positions);  // the debounced reload was cancelled
}

TEST_F(DeskLiveTest, EventsAndTheMinuteReloadOnlyTouchLoadedSections) {
  DeskLive live(*app_);
  live.start();
  ASSERT_TRUE(spinUntil([&] {
    // Waits until all four first loads are stored and none is under way, so that later requests
    // can only come from events or the minute reload.
    return live.state() == StreamState::live && live.model().sections().size() == 4 && !live.busy();
  }));
  open_->write("event: fill\ndata: {}\n\nevent: futures\ndata: {}\n\nevent: account\ndata: {}\n\n");
  ASSERT_TRUE(spinUntil([&] { return live.model().eventCount() == 3; }));
  // "account" restarted the wait that "fill" set for positions: one reload at 1.5 s; fills, futures and
  // orders were never loaded.
  advance(1500);
  ASSERT_TRUE(spinUntil([&] { return count("/desk/positions") == 2; }));
  // Brings the clock to 3000 ms, when the wait first set by "fill" would have ended, to show that
  // it does not fire as well.
  advance(1500);
  EXPECT_EQ(count("/desk/positions"), 2);
  for (const char* s : {"fills", "futures", "orders"}) EXPECT_EQ(count(std::string("/desk/") + s), 0) << s;
  ASSERT_TRUE(spinUntil([&] { return !live.busy(); }));
  // The clock already stands at 3000 ms, so this step lands exactly on the first minute.
  advance(60000 - 3000);
  ASSERT_TRUE(spinUntil([&] { return count("/desk/alerts") == 2; }));
  EXPECT_EQ(count("/desk/summary"), 2);
  EXPECT_EQ(count("/desk/pnl"), 2);
  EXPECT_EQ(count("/desk/orders"), 0);
  // The user changes while the desk is running. After the next minute it has stopped by itself and
  // asked for nothing more.
  app_->setMe(userOf(R"({"name":"Other"})"));
  advance(60000);
  EXPECT_FALSE(live.running());
  EXPECT_EQ(live.state(), StreamState::off);
  EXPECT_EQ(count("/desk/alerts"), 2);
}

// Every way an attempt fails backs off the same way: the failure named (never with the ticket), no ticket
// request at 1,999 ms, the next at 2,000 ms, and that attempt, answered normally again, goes live.
TEST_F(DeskLiveTest, EachKindOfStreamOrTicketFailureWaitsTwoSecondsThenRecovers) {
  HttpDouble elsewhere;  // where a redirect points; it must never be asked
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string failure;  // empty: a transport text
  };
  // Turns a way of answering into an arrange step. The function is captured by value because the
  // step runs later, from the table, and the route keeps it after that.
  auto answer = [this](std::function<void(HttpStream&)> f) {
    return [this, f] {
      stream_.onStream("/events", [f](const HttpRequest&, std::shared_ptr<HttpStream> s) { f(*s); });
    };
  };
  // Sends the bytes after a good hello, so the failure hits a stream that was already accepted.
  // The flag tells errors noticed at once from those that show only when the stream ends: a
  // cut-off character is invalid only once no more bytes can follow.
  auto afterHello = [&answer](std::string bytes, bool endIt) {
    return answer([bytes, endIt](HttpStream& s) {
      s.head();
      s.write("event: hello\ndata: {}\n\n");
      s.write(bytes);
      if (endIt) s.end();
    });
  };
  const std::vector<Case> cases = {
      {"stream 401", answer([](HttpStream& s) { s.head(401, {{"Content-Length", "0"}}); }), "stream refused (401)"},
      {"stream 404", answer([](HttpStream& s) { s.head(404, {{"Content-Length", "0"}}); }), "stream refused (404)"},
      {"stream 302",
       answer([&elsewhere](HttpStream& s) {
         s.head(302, {{"Location", elsewhere.url("/events").toString().toStdString()}, {"Content-Length", "0"}});
       }),
       "stream refused (302)"},
      {"ticket 500", [this] { ticketStatus_ = 500; }, "No."},
      {"no url", [this] { ticketBody_ = Json{{"ticket", "t1"}}; }, "the stream address must use https"},
      {"relative url", [this] { ticketBody_ = Json{{"url", "/events"}, {"ticket", "t1"}}; }, "the stream address must use https"},
      {"http off this machine", [this] { ticketBody_ = Json{{"url", "http://192.0.2.1/events"}, {"ticket", "t1"}}; },
       "the stream address must use https"},
      {"nothing listens", [this] { ticketBody_ = Json{{"url", "http://127.0.0.1:1/events"}, {"ticket", "t1"}}; }, ""},
      {"invalid UTF-8", afterHello("data: \xED\xA0\x80\n\n", false), "stream sent invalid UTF-8"},
      {"an unfinished character at the end", afterHello("data: \xE2\x82", true), "stream sent invalid UTF-8"},
      {"ended mid-event", afterHello("event: pnl\ndata: {}\n", true), "stream ended"},
      {"a 2 MiB line", afterHello(std::string(2 << 20, 'x'), false), "stream line longer than 1 MiB"},
      {"reset while data flows", answer([](HttpStream& s) {
         s.head();
         s.write("event: hello\ndata: {}\n\nevent: pnl\ndata: {\"v\":");
         s.reset();
       }),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both servers keep counting across the cases, so each case compares against the totals at its
    // start.
    const int posts = count("/desk/stream");
    const std::size_t streams = stream_.requests().size();
    c.arrange();
    DeskLive live(*app_);
    live.start();
    ASSERT_TRUE(spinUntil([&] { return live.attempts() == 1; }, 10000)) << live.lastStreamFailure();
    EXPECT_EQ(live.state(), StreamState::retrying);
    // Transport errors carry wording from the network library that may vary, so the test asks only
    // for some text.
    if (c.failure.empty()) {
      EXPECT_FALSE(live.lastStreamFailure().empty());
    } else {
      EXPECT_EQ(live.lastStreamFailure(), c.failure);
    }
    EXPECT_EQ(live.lastStreamFailure().find("ticket"), std::string::npos);
    // An unusable address has to be refused before anything is sent, so the stream server's count
    // stays the same.
    if (c.failure == "the stream address must use https") {
      EXPECT_EQ(stream_.requests().size(), streams);
    }
    // The normal answers are put back before the clock moves, so the retry at 2000 ms meets a
    // healthy service.
    ticketStatus_ = 200;
    ticketBody_.reset();
    answerStreams();
    advance(1999);
    EXPECT_EQ(count("/desk/stream"), posts + 1);
    advance(1);
    ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live; }, 10000)) << live.lastStreamFailure();
    EXPECT_EQ(count("/desk/stream"), posts + 2);
    EXPECT_EQ(live.attempts(), 0);
    // Being live is not taken as proof enough: an event also has to get through to the model.
    open_->write("event: pnl\ndata: {\"v\":1}\n\n");
    ASSERT_TRUE(spinUntil([&] { return live.model().eventCount() == 1; }));
    live.stop();
    // Lets the closing of the stream go through the event loop before the next case takes its
    // counts.
    tn::testing::spin(20ms);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

// A goodbye, with data or without, reconnects after 200 ms from the last id and counts no failure.
TEST_F(DeskLiveTest, ByeWithOrWithoutDataReconnectsAfter200ms) {
  for (const char* bye : {"event: bye\n\n", "event: bye\ndata: {}\n\n"}) {
    SCOPED_TRACE(bye);
    const std::size_t streams = stream_.requests().size();
    DeskLive live(*app_);
    live.start();
    ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live; }, 10000));
    // The event and the goodbye arrive in one write, so the id has to be taken before the goodbye
    // ends the stream; the since=5 below checks that.
    open_->write(std::string("id: 5\nevent: pnl\ndata: {}\n\n") + bye);
    ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::retrying; }));
    EXPECT_EQ(live.attempts(), 0);
    advance(199);
    EXPECT_EQ(stream_.requests().size(), streams + 1);
    advance(1);
    ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live && stream_.requests().size() == streams + 2; }, 10000));
    EXPECT_EQ(stream_.requests().back().path, "/events?ticket=t1&since=5");
    live.stop();
  }
}

// Two loads of one section overlap: the answer that arrives last is the one kept.
TEST_F(DeskLiveTest, OfTwoOverlappingLoadsTheLaterArrivalIsStored) {
  int n = 0;
  console_.on("/desk/orders", [&n](const HttpRequest&) {
    const int k = ++n;
    HttpResponse r = HttpResponse::json(200, Json{{"answer", k}});
    if (k == 1) r.delay = 300ms;  // the first request answers last
    return r;
  });
  DeskLive live(*app_);
  live.refresh("orders");
  // Waits until the first request has reached the server, so that it is the one answered with the
  // 300 ms delay.
  ASSERT_TRUE(spinUntil([&] { return n == 1; }));
  live.refresh("orders");
  EXPECT_TRUE(live.loadInFlight("orders"));
  ASSERT_TRUE(spinUntil([&] { return live.model().loaded("orders"); }));
  // The second request answers first, so 2 is stored. When the delayed first answer comes in, it
  // replaces it with 1. The section counts as in flight until both have arrived.
  EXPECT_EQ((*live.model().section("orders"))["answer"], 2);
  ASSERT_TRUE(spinUntil([&] { return !live.loadInFlight("orders"); }));
  EXPECT_EQ((*live.model().section("orders"))["answer"], 1);
}

// Fifty failed attempts leave at most one connection and no descriptors behind.
TEST_F(DeskLiveTest, FiftyFailedAttemptsLeakNoConnections) {
  // Counts the entries the system lists for this process. Reading the directory takes a descriptor
  // of its own, but it is there in both counts and cancels out.
  auto openFds = [] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.is_symlink() ? 1 : 0;
    return n;
  };
  stream_.onStream("/events", [](const HttpRequest&, std::shared_ptr<HttpStream> s) { s->head(503, {{"Content-Length", "0"}}); });
  DeskLive live(*app_);
  live.start();
  ASSERT_TRUE(spinUntil([&] { return live.attempts() == 1; }));
  // Measured after one full attempt, so that sockets and helpers opened once and kept are already
  // part of the baseline.
  const int before = openFds();
  for (int attempt = 1; attempt <= 50; ++attempt) {
    ASSERT_TRUE(spinUntil([&] { return live.attempts() == attempt; })) << attempt;
    // The longest back-off is 30000 ms, so one step is enough to make the next attempt due,
    // whatever the count.
    TnTestClock::advance(30000);
  }
  EXPECT_LE(SseConnection::liveCount(), 1);
  // The last attempts' sockets (both ends live in this process) close a moment after the attempt is counted, so
  // the count is given time to settle; fifty leaked attempts would never come down to it.
  EXPECT_TRUE(spinUntil([&] { return openFds() <= before + 4; }, 5000)) << openFds() << " open, " << before << " before";
  live.stop();
}

TEST(DeskStreamAddress, OnlySafeAddressesAndWellFormedQueries) {
  struct Case {
    const char* url;
    const char* lastId;
    const char* want;  // empty: refused
  };
  // Plain http is accepted only for this machine, and an address without a scheme is refused. The
  // ticket joins an existing query with "&" and goes before a fragment, while an empty last id
  // adds no "since".
  const std::vector<Case> cases = {
      {"https://s.example/events", "", "https://s.example/events?ticket=a+b"},
      {"https://s.example/events?x=1", "9 9", "https://s.example/events?x=1&ticket=a+b&since=9+9"},
      {"https://s.example/events#f", "", "https://s.example/events?ticket=a+b#f"},
      {"http://127.0.0.1:9/e", "", "http://127.0.0.1:9/e?ticket=a+b"},
      {"http://localhost/e", "", "http://localhost/e?ticket=a+b"},
      {"http://192.0.2.1/e", "", ""},
      {"ftp://s.example/e", "", ""},
      {"/events", "", ""},
      {"null", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto got = deskStreamAddress(c.url, "a b", c.lastId);
    if (!*c.want) {
      EXPECT_FALSE(got);
    } else {
      ASSERT_TRUE(got);
      // Compares the fully encoded form, since the default text form may decode some escapes and
      // hide a difference.
      EXPECT_EQ(got->toString(QUrl::FullyEncoded).toStdString(), c.want);
    }
  }
}

}  // namespace
}  // namespace tn::fenwold
