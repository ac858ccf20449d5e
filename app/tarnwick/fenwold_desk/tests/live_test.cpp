#include "fenwold_desk/live.h"

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "http_double.h"


namespace tn::fenwold {
namespace {

using namespace std::chrono_literals;
using tn::testing::HttpDouble;
using tn::testing::HttpRequest;
using tn::testing::HttpResponse;


using tn::testing::HttpStream;
using tn::testing::spinUntil;

const char* const kSections[] = {"summary", "pnl",  "positions", "orders",    "fills",
                                 "strategy", "data", "futures",   "analytics", "alerts"};

console::Me userOf(const char* firm) {
  return console::Me(Json::parse(std::string(R"({"email":"a@b.example","role":"admin","firm":)") + firm + "}"));
}

// The console on one loopback double, the stream on a second server; the test clock drives every desk timer.
class DeskLiveTest : public tn::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    TnTestClock::install(0);
    console_.allowOverlap(true);
    for (const char* s : kSections) {
      console_.on(std::string("/desk/") + s, [this, s](const HttpRequest&) {
        if (auto it = sectionStatus_.find(s); it != sectionStatus_.end())
          return HttpResponse::json(it->second, Json{{"error", "No."}});
        return HttpResponse::json(200, Json{{"section", s}});
      });
    }
    console_.on("/desk/stream", [this](const HttpRequest&) {
      if (ticketStatus_ != 200) return HttpResponse::json(ticketStatus_, Json{{"error", "No."}});
      return HttpResponse::json(200, Json{{"url", streamUrl_}, {"ticket", ticket_}});
    });
    streamUrl_ = stream_.url("/events").toString().toStdString();
    stream_.onStream("/events", [this](const HttpRequest&, std::shared_ptr<HttpStream> s) {
      s->head();
      s->write("event: hello\ndata: {}\n\n");
      open_ = s;
    });
    app::AppConfig config = app::AppConfig::builtIn();
    config.consoleUrl = console_.baseUrl().toString().toStdString();
    auto signIn = std::make_unique<tn::testing::TestSignIn>();
    makeApp(std::move(signIn), config);
    app_->setMe(userOf(R"({"name":"Fenwold","internal":true})"));
  }
  void TearDown() override {
    AppFixture::TearDown();
  }
  int count(const std::string& path) const { return int(console_.requestsTo(path).size()); }
  void advance(qint64 ms) {
    TnTestClock::advance(ms);
    tn::testing::spin(50ms);
  }

  HttpDouble console_;
  HttpDouble stream_;
  std::string streamUrl_, ticket_ = "t1";
  int ticketStatus_ = 200;
  std::map<std::string, int> sectionStatus_;
  std::shared_ptr<HttpStream> open_;
};

TEST_F(DeskLiveTest, NobodyOutsideTheInternalFirmCausesARequest) {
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
    ASSERT_TRUE(f.isFinished());
    EXPECT_EQ(f.result(), nullptr);
    tn::testing::spin(100ms);
    EXPECT_FALSE(live.running());
    EXPECT_EQ(live.state(), StreamState::off);
  }
  EXPECT_TRUE(console_.requests().empty());
}

TEST_F(DeskLiveTest, StartsLoadsGoesLiveAndResumesAfterADrop) {
  ticket_ = "t +&=%/\xC3\xA9";
  DeskLive& live = DeskLive::of(*app_);
  EXPECT_EQ(&live, &DeskLive::of(*app_));
  live.start();
  EXPECT_EQ(live.state(), StreamState::connecting);
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live; }, 10000));
  for (const char* s : {"summary", "pnl", "positions", "alerts"}) EXPECT_EQ(count(std::string("/desk/") + s), 1) << s;
  EXPECT_EQ(count("/desk/orders"), 0);
  const auto posts = console_.requestsTo("/desk/stream");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].body, "{}");
  ASSERT_EQ(stream_.requests().size(), 1u);
  const HttpRequest& first = stream_.requests()[0];
  EXPECT_EQ(first.path, "/events?ticket=t+%2B%26%3D%25%2F%C3%A9");
  EXPECT_EQ(first.headers.count("authorization"), 0u);
  EXPECT_EQ(first.headers.at("accept"), "text/event-stream");
  ASSERT_TRUE(spinUntil([&] { return live.model().loaded("summary") && live.model().loaded("alerts"); }));

  // Ten P&L ticks within the debounce give one reload of the summary.
  for (int i = 0; i < 10; ++i) open_->write("id: 7\nevent: pnl\ndata: {\"v\":" + std::to_string(i) + "}\n\n");
  ASSERT_TRUE(spinUntil([&] { return live.model().eventCount() == 10; }));
  EXPECT_EQ(live.model().lastId(), "7");
  EXPECT_EQ(live.model().ticks().size(), 10u);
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
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live && stream_.requests().size() == 2; }));
  EXPECT_EQ(stream_.requests()[1].path, "/events?ticket=t+%2B%26%3D%25%2F%C3%A9&since=7");
  EXPECT_EQ(live.attempts(), 0);

  // A goodbye reconnects after 200 ms without counting as a failure.
  open_->write("event: bye\n\n");
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::retrying; }));
  EXPECT_EQ(live.attempts(), 0);
  advance(200);
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live && stream_.requests().size() == 3; }));
  EXPECT_EQ(stream_.openStreams(), 1);
}

TEST_F(DeskLiveTest, FailuresBackOffTwoFourEightSixteenThenThirtySeconds) {
  stream_.onStream("/events", [](const HttpRequest&, std::shared_ptr<HttpStream> s) { s->head(503, {{"Content-Length", "0"}}); });
  DeskLive live(*app_);
  live.start();
  int attempt = 1;
  for (int wait : {2000, 4000, 8000, 16000, 30000, 30000}) {
    SCOPED_TRACE(attempt);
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
  EXPECT_LE(SseConnection::liveCount(), 1);
}

TEST_F(DeskLiveTest, ARefusedTicketStopsTryingAndARefusedSectionStopsTheDesk) {
  ticketStatus_ = 403;
  DeskLive live(*app_);
  live.start();
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::refused; }));
  advance(10 * 60 * 1000);
  EXPECT_EQ(count("/desk/stream"), 1);
  EXPECT_TRUE(stream_.requests().empty());
  live.stop();
  ticketStatus_ = 200;
  live.start();
  // The console client may pace a call after a refusal on the desk clock.
  for (int i = 0; i < 40 && live.state() != StreamState::live; ++i) advance(1000);
  ASSERT_TRUE(spinUntil([&] { return live.state() == StreamState::live; }))
      << toString(live.state()) << " " << live.lastStreamFailure() << " " << count("/desk/stream");

  sectionStatus_["alerts"] = 403;
  live.refresh("alerts");
  ASSERT_TRUE(spinUntil([&] { return !live.running(); }));
  EXPECT_EQ(live.model().errors().at("alerts"), "The Fenwold Desk is for the internal firm only.");
  EXPECT_EQ(live.state(), StreamState::off);
  ASSERT_TRUE(spinUntil([&] { return stream_.openStreams() == 0; }));
  EXPECT_TRUE(live.model().loaded("summary"));  // what was shown stays
}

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
  open_->write("id: 3\nevent: fill\ndata: {}\n\n");
  ASSERT_TRUE(spinUntil([&] { return live.model().eventCount() == 1; }));
  const int positions = count("/desk/positions");
  live.refresh("summary");  // answered after the sign-out
  emit app_->signingOut();
  EXPECT_FALSE(live.running());
  tn::testing::spin(300ms);
  EXPECT_TRUE(live.model().sections().empty());
  EXPECT_TRUE(live.model().events().empty());
  EXPECT_EQ(live.model().lastId(), "");
  advance(5000);
  EXPECT_EQ(count("/desk/positions"), positions);  // the debounced reload was cancelled
}

TEST_F(DeskLiveTest, EventsAndTheMinuteReloadOnlyTouchLoadedSections) {
  DeskLive live(*app_);
  live.start();
  ASSERT_TRUE(spinUntil([&] {
    return live.state() == StreamState::live && live.model().sections().size() == 4 && !live.busy();
  }));
  open_->write("event: fill\ndata: {}\n\nevent: futures\ndata: {}\n\nevent: account\ndata: {}\n\n");
  ASSERT_TRUE(spinUntil([&] { return live.model().eventCount() == 3; }));
  // "account" restarted the wait that "fill" set for positions: one reload at 1.5 s; fills, futures and
  // orders were never loaded.
  advance(1500);
  ASSERT_TRUE(spinUntil([&] { return count("/desk/positions") == 2; }));
  advance(1500);
  EXPECT_EQ(count("/desk/positions"), 2);
  for (const char* s : {"fills", "futures", "orders"}) EXPECT_EQ(count(std::string("/desk/") + s), 0) << s;
  ASSERT_TRUE(spinUntil([&] { return !live.busy(); }));
  advance(60000 - 3000);
  ASSERT_TRUE(spinUntil([&] { return count("/desk/alerts") == 2; }));
  EXPECT_EQ(count("/desk/summary"), 2);
  EXPECT_EQ(count("/desk/pnl"), 2);
  EXPECT_EQ(count("/desk/orders"), 0);
  app_->setMe(userOf(R"({"name":"Other"})"));
  advance(60000);
  EXPECT_FALSE(live.running());
  EXPECT_EQ(live.state(), StreamState::off);
  EXPECT_EQ(count("/desk/alerts"), 2);
}

TEST(DeskStreamAddress, OnlySafeAddressesAndWellFormedQueries) {
  struct Case {
    const char* url;
    const char* lastId;
    const char* want;  // empty: refused
  };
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
      EXPECT_EQ(got->toString(QUrl::FullyEncoded).toStdString(), c.want);
    }
  }
}

}  // namespace
}  // namespace tn::fenwold
