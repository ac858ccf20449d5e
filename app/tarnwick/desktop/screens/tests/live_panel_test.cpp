// The live panel against the loopback broker doubles (Alpaca over HTTPS, a TWS socket, a Client Portal
// gateway), the real engine, the in-process keychain and a temporary recordings folder: the field rules,
// Connect with its keys, the refresh timer with its recording and back-off, and the IBKR loads.
#include "desktop/live/live_panel.h"

#include <QTest>
#include <QVBoxLayout>
#include <filesystem>

#include "app/scope.h"
#include "app_fixture.h"
#include "desktop/app/desk_kit.h"
#include "desktop/live/tools/broker_world.h"
#include "engine_test_support.h"
#include "http_double.h"
#include "tn_design_system/button.h"
#include "tn_design_system/check.h"
#include "tn_design_system/field.h"
#include "tn_design_system/note.h"
#include "tn_design_system/segmented.h"
#include "tn_desk_io/recording.h"

namespace tn::testing {
namespace {

using namespace std::chrono_literals;
using live::LivePanel;

// The first child of `root` of type W that is shown and matches.
template <class W, class Match>
W* shownChild(QWidget* root, Match match) {
  for (QWidget* w : root->findChildren<QWidget*>())
    if (auto* c = dynamic_cast<W*>(w); c != nullptr && c->isVisibleTo(root) && match(c)) return c;
  return nullptr;
}

class LivePanelTest : public AppFixture {
 protected:
  LivePanelTest() : tls(makeTestTls()), alpaca(tls, market), portal(tls, market), tws(market) {}
  void SetUp() override {
    AppFixture::SetUp();
    setenv("TN_OFFLINE", "1", 1);
    setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
    app::AppController& a = makeApp();
    a.start();
    ASSERT_TRUE(waitFor(a.startDesk()));
  }
  void TearDown() override {
    root_.reset();
    AppFixture::TearDown();
  }
  live::LiveServices services() {
    live::LiveServices s{app_->desk(), &secrets_, {}};
    s.endpoints.marketData = live::doubles::AlpacaWorld::authority(alpaca.market);
    s.endpoints.liveTrading = live::doubles::AlpacaWorld::authority(alpaca.live);
    s.endpoints.paperTrading = live::doubles::AlpacaWorld::authority(alpaca.paper);
    s.endpoints.extraCa = {tls.ca};
    s.recordingsRoot = std::filesystem::path(deskDir()) / "recordings";
    s.timings.second = second;
    s.timings.portal.snapshotPause = 5ms;
    s.timings.tws.batch = 1s;
    s.endpoints.timings.whole = wholeLimit;
    return s;
  }
  LivePanel& open() {
    root_ = std::make_unique<app::AppRoot>(*app_);
    root_->resize(1240, 900);
    auto* l = new QVBoxLayout(root_.get());
    desk::AppState* desk = &app_->desk();
    panel_ = new LivePanel(
        [this, desk](std::shared_ptr<Dataset> ds) {
          ++handed;
          desk->addDataset(ds);
          return desk->run(ds).then([](std::shared_ptr<desk::DeskJob>) {});
        },
        services(), root_.get());
    l->addWidget(panel_);
    l->addStretch(1);
    root_->show();
    EXPECT_TRUE(spinUntil([&] { return panel_->keysLoaded() || secrets_.mode != SecretStatus::Ok; }, 2000));
    return *panel_;
  }
  void type(const QString& label, const QString& text) {
    ASSERT_NE(panel_->field(label), nullptr) << label.toStdString();
    panel_->field(label)->setText(text);
  }
  void connectWith(QString keyId) {
    type("API key id", keyId);
    type("Secret key", "any");
    ASSERT_TRUE(waitFor(panel_->connectAlpaca()));
  }
  std::shared_ptr<Dataset> named(const std::string& name) {
    for (const auto& d : app_->desk().datasets())
      if (d->name() == name) return d;
    return nullptr;
  }
  QStringList texts() {
    QStringList out;
    for (QWidget* w : panel_->findChildren<QWidget*>())
      if (auto* l = dynamic_cast<desk::Label*>(w); l != nullptr && l->isVisible()) out << l->text();
    return out;
  }
  bool shows(const QString& label) {
    spinUntil([] { return false; }, 30);  // new children are shown from the event loop
    for (auto* b : panel_->findChildren<TnButton*>())
      if (b->accessibleName() == label && b->isVisible()) return true;
    return false;
  }
  void shot(const char* name) {
    spinUntil([] { return false; }, 300);
    if (const char* dir = std::getenv("TN_TEST_PNG_DIR"))
      root_->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
  }

  TlsIdentity tls;
  live::doubles::MovingMarket market;
  live::doubles::AlpacaWorld alpaca;
  live::doubles::PortalWorld portal;
  live::doubles::TwsWorld tws;
  std::unique_ptr<app::AppRoot> root_;
  LivePanel* panel_ = nullptr;
  int handed = 0;
  std::chrono::milliseconds wholeLimit = 120s;  // the client's own limit on a whole answer
  std::chrono::milliseconds second = 20ms;      // the shortest period (5 s) runs in 100 ms
};

TEST_F(LivePanelTest, FieldsFallBackAndTheRefreshPeriodIsClamped) {
  LivePanel& p = open();
  const struct {
    const char* text;
    int seconds;
  } periods[] = {{"1", 5}, {"99999", 3600}, {"", 30}, {"soon", 30}, {" 60 ", 60}};
  for (const auto& c : periods) {
    type("Refresh (s)", c.text);
    EXPECT_EQ(p.periodSeconds(), c.seconds) << c.text;
  }
  type("Days to expiry", "many");
  type("Rate", "");
  type("Symbol", "  qqq ");
  EXPECT_EQ(p.days(), 45);
  EXPECT_DOUBLE_EQ(p.rate(), 0.04);
  EXPECT_EQ(p.symbol(), "QQQ");
}

TEST_F(LivePanelTest, ConnectStoresTheKeysRefreshesRecordsAndRunsJobsOnEveryTick) {
  // A period long enough that the first refresh's results are read before the next tick replaces them
  // (new quotes clear the computed values until their job has run).
  second = scaledWait(200ms);
  LivePanel& p = open();
  type("Refresh (s)", "5");
  connectWith("demo");
  EXPECT_FALSE(p.error()) << p.error()->toStdString();
  EXPECT_EQ(secrets_.items.value("alpaca.key_id"), "demo");
  EXPECT_EQ(secrets_.items.value("alpaca.secret"), "any");
  EXPECT_EQ(secrets_.items.value("alpaca.paper"), "true");
  EXPECT_TRUE(p.live());
  EXPECT_TRUE(shows("Reconnect") && shows("Stop") && shows("Forget keys"));
  EXPECT_TRUE(app_->desk().recentCloses().contains("SPY")) << "the daily closes of the symbol";

  auto ds = named("SPY live");
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(handed, 1) << "the first refresh hands the dataset to the host";
  EXPECT_EQ(ds->source(), "alpaca");
  EXPECT_EQ(ds->delay(), "Alpaca indicative, about 15 min delayed");
  EXPECT_FALSE(ds->series().empty()) << "computed by the desk job";
  ASSERT_NE(p.recorder(), nullptr);
  EXPECT_EQ(p.recorder()->count(), 1);
  const QString status = p.status().value_or("");
  EXPECT_TRUE(status.startsWith("SPY: ")) << status.toStdString();
  EXPECT_TRUE(status.endsWith(" · Alpaca indicative, about 15 min delayed · recording (1 frame)"))
      << status.toStdString();
  shot("live-panel-connected");

  // The timer: later refreshes run a job on the same dataset and add a frame each.
  ASSERT_TRUE(spinUntil([&] { return p.recorder() && p.recorder()->count() >= 3; }, 5000));
  EXPECT_EQ(handed, 1);
  EXPECT_EQ(named("SPY live"), ds);
  const auto jobs = app_->desk().jobs();
  EXPECT_GE(
      std::count_if(jobs.begin(), jobs.end(), [](const auto& j) { return j->datasetName == "SPY live"; }), 3)
      << "a desk job for each refresh";
  const std::filesystem::path first = p.recorder()->folder();
  EXPECT_EQ(recording::recordings(services().recordingsRoot).size(), 1u);

  // A new symbol while live: its own dataset and its own recording.
  type("Symbol", "qqq");
  ASSERT_TRUE(spinUntil(
      [&] {
        return named("QQQ live") != nullptr && p.recorder()->count() >= 1 && p.recorder()->folder() != first;
      },
      5000));
  EXPECT_TRUE(p.recorder()->folder().filename().string().starts_with("alpaca_QQQ_"));

  // Stop, then Connect: a new folder.
  ASSERT_TRUE(spinUntil([&] { return !p.refreshing(); }, 5000));
  p.stop();
  EXPECT_EQ(p.status().value_or(""), "Stopped.");
  EXPECT_FALSE(p.live());
  EXPECT_FALSE(shows("Stop"));
  spinUntil([] { return false; }, 1100);  // the recording folders are named to the second
  ASSERT_TRUE(waitFor(p.connectAlpaca()));
  EXPECT_EQ(recording::recordings(services().recordingsRoot).size(), 3u);
  p.stop();
}

// The data screen hands its panel back to the desk when the user navigates away (the panel is hidden and has
// no parent then): the feed goes on refreshing, computing and recording, and the panel shows it on return.
TEST_F(LivePanelTest, AFeedGoesOnWhileThePanelIsShownNowhere) {
  LivePanel& p = open();
  type("Refresh (s)", "5");
  connectWith("demo");
  ASSERT_TRUE(p.live());
  ASSERT_NE(p.recorder(), nullptr);
  const int before = p.recorder()->count();
  p.hide();
  p.setParent(nullptr);
  ASSERT_TRUE(spinUntil([&] { return p.recorder() && p.recorder()->count() >= before + 2; }, 5000));
  EXPECT_TRUE(p.live());
  const auto jobs = app_->desk().jobs();
  EXPECT_GE(
      std::count_if(jobs.begin(), jobs.end(), [](const auto& j) { return j->datasetName == "SPY live"; }),
      before + 2)
      << "each refresh while away is a desk job";
  root_->layout()->addWidget(&p);
  p.show();
  EXPECT_TRUE(shows("Stop"));
  ASSERT_TRUE(spinUntil([&] { return !p.refreshing(); }, 5000));
  p.stop();
}

TEST_F(LivePanelTest, AFailingRefreshKeepsTheQuotesBacksOffAndRecovers) {
  // The back-off is told from the tick by time: a longer period (more so under a sanitizer) leaves a busy
  // machine room for the delay between the panel's start of an attempt and its request's arrival.
  second = std::chrono::milliseconds(40 * kWaitScale);
  const auto period = 5 * second;
  LivePanel& p = open();
  type("Refresh (s)", "5");
  connectWith("demo");
  auto ds = named("SPY live");
  ASSERT_NE(ds, nullptr);
  const std::size_t quotes = ds->quotes().size();
  ASSERT_GT(quotes, 0u);

  // Down between two refreshes, so that the next attempt's first request is the one that fails: the panel
  // counts its back-off from that attempt's start. Without back-off the next attempt would come one period
  // later, with it two periods later; the times are the ones at which the requests reached the broker.
  ASSERT_TRUE(spinUntil([&] { return !p.refreshing(); }));
  const std::size_t before = alpaca.market.requests().size();
  alpaca.down = true;
  ASSERT_TRUE(spinUntil([&] { return p.failuresInARow() == 1; }, 3000));
  ASSERT_GT(alpaca.market.requests().size(), before);
  const auto failedAt = alpaca.market.requests()[before].arrived;
  const std::size_t afterFirst = alpaca.market.requests().size();
  const std::optional<QString> retry = p.retryLine();
  ASSERT_TRUE(spinUntil([&] { return alpaca.market.requests().size() > afterFirst; }, 3000));
  EXPECT_GE(alpaca.market.requests()[afterFirst].arrived - failedAt, period * 3 / 2) << "not the next tick";
  EXPECT_EQ(p.error().value_or(""), "The connection to 127.0.0.1 was closed before the answer was complete.");
  EXPECT_EQ(ds->quotes().size(), quotes) << "the previous quotes stay";
  EXPECT_TRUE(p.live()) << "the timer goes on";
  EXPECT_TRUE(retry.value_or("").endsWith(" (1 failed in a row).")) << retry.value_or("").toStdString();
  EXPECT_TRUE(retry.value_or("").startsWith("Next try at "));
  const QStringList shown = texts();
  EXPECT_TRUE(
      std::any_of(shown.begin(), shown.end(), [](const QString& t) { return t.startsWith("Next try at "); }));
  shot("live-panel-retrying");

  alpaca.down = false;
  ASSERT_TRUE(spinUntil([&] { return p.failuresInARow() == 0; }, 5000));
  EXPECT_FALSE(p.retryLine());
  // The feed is back: the failure's note leaves the card with the next success.
  EXPECT_FALSE(p.error()) << p.error().value_or("").toStdString();
  EXPECT_TRUE(spinUntil([&] {
    return !shownChild<TnNote>(panel_, [](TnNote* n) { return n->property("tnTone").toString() == "bad"; });
  }));
  EXPECT_TRUE(p.live());
  p.stop();
}

// An answer that trickles a byte at a time never lets the idle limit run out; the limit on the whole answer
// ends the refresh with its sentence on the card.
TEST_F(LivePanelTest, ATricklingAnswerEndsWithAnErrorOnTheCard) {
  wholeLimit = 2s;
  LivePanel& p = open();
  type("Refresh (s)", "5");
  connectWith("demo");
  ASSERT_FALSE(p.error());
  alpaca.trickle(40ms);
  ASSERT_TRUE(spinUntil([&] { return p.failuresInARow() >= 1; }, 20000));
  const QString text = p.error().value_or("");
  EXPECT_TRUE(text.endsWith(" did not send its whole answer within 2 seconds. Try again."))
      << text.toStdString();
  EXPECT_TRUE(spinUntil(
      [&] { return shownChild<TnNote>(panel_, [&](TnNote* n) { return n->accessibleName() == text; }); }));
  shot("live-panel-trickle");
  alpaca.trickle(0ms);
  p.stop();
}

TEST_F(LivePanelTest, KeysInTheKeychain) {
  // Both stored: filled, and "Forget keys" shows; paper follows the stored text.
  secrets_.items = {{"alpaca.key_id", "K1"}, {"alpaca.secret", "S1"}, {"alpaca.paper", "false"}};
  {
    LivePanel& p = open();
    EXPECT_EQ(p.field("API key id")->text(), "K1");
    EXPECT_EQ(p.field("Secret key")->text(), "S1");
    EXPECT_TRUE(p.keysSaved());
    EXPECT_FALSE(p.paper());
    EXPECT_TRUE(shows("Forget keys"));
    ASSERT_TRUE(waitFor(p.forget()));
    EXPECT_EQ(p.status().value_or(""), "Keys removed from the keychain.");
    EXPECT_EQ(secrets_.items.keys(), QStringList{"alpaca.paper"}) << "the paper entry stays";
    EXPECT_TRUE(p.field("API key id")->text().isEmpty());
    EXPECT_FALSE(shows("Forget keys"));
  }
  // Only one stored: nothing filled.
  secrets_.items = {{"alpaca.key_id", "K1"}};
  {
    LivePanel& p = open();
    EXPECT_TRUE(p.field("API key id")->text().isEmpty());
    EXPECT_FALSE(p.keysSaved());
    // Empty fields: nothing written or sent.
    ASSERT_TRUE(waitFor(p.connectAlpaca()));
    EXPECT_EQ(p.error().value_or(""), "Enter the API key id and the secret key.");
    EXPECT_EQ(secrets_.items.size(), 1);
    // Refused keys are never stored: the keychain holds what it held.
    connectWith("refused");
    EXPECT_EQ(p.error().value_or(""), "Alpaca refused the keys or the feed (401): request is not authorized");
    EXPECT_FALSE(p.status());
    EXPECT_FALSE(p.live());
    EXPECT_FALSE(p.keysSaved());
    EXPECT_FALSE(shows("Forget keys"));
    EXPECT_EQ(secrets_.items, (QMap<QString, QString>{{"alpaca.key_id", "K1"}}));
    // Accepted keys are stored once the broker has said so.
    connectWith("demo");
    EXPECT_FALSE(p.error()) << p.error().value_or("").toStdString();
    EXPECT_EQ(secrets_.items.value("alpaca.key_id"), "demo");
    EXPECT_TRUE(p.keysSaved());
    p.stop();
  }
  // No keychain: the broker accepts the keys, their saving fails, and Connect ends there.
  secrets_.mode = SecretStatus::Unavailable;
  {
    LivePanel& p = open();
    const std::size_t sent = alpaca.paper.requests().size();
    connectWith("demo");
    EXPECT_EQ(p.error().value_or(""),
              "The keys could not be saved in the system keychain (No keychain available).");
    EXPECT_FALSE(p.keysSaved());
    EXPECT_FALSE(p.live());
    EXPECT_EQ(alpaca.paper.requests().size(), sent + 1) << "the check only";
    ASSERT_TRUE(waitFor(p.forget()));
    EXPECT_EQ(p.error().value_or(""),
              "The keys could not be removed from the system keychain (No keychain available).");
  }
}

TEST_F(LivePanelTest, LoadChainOverTwsThenTheClientPortal) {
  LivePanel& p = open();
  type("API port (4002 paper)", QString::number(tws.port()));
  // The card loads with its own symbol, days and rate, whatever the Alpaca card holds.
  type("Symbol", "XYZ");
  type("Days to expiry", "3");
  type("Rate", "0.09");
  type("IBKR rate", "0.031");
  EXPECT_EQ(p.ibkrSymbol(), "SPY");
  EXPECT_EQ(p.ibkrDays(), 45);
  ASSERT_TRUE(waitFor(p.loadIbkr(), 20s));
  ASSERT_NE(named("SPY IBKR"), nullptr) << p.ibkrStatus().value_or("").toStdString();
  for (const Quote& q : named("SPY IBKR")->quotes()) ASSERT_EQ(q.r, 0.031);
  const QString status = p.ibkrStatus().value_or("");
  EXPECT_TRUE(status.startsWith("IBKR DU1234567 (paper) on 127.0.0.1:")) << status.toStdString();
  EXPECT_TRUE(status.endsWith(" contracts")) << status.toStdString();
  EXPECT_EQ(p.delayBadge().value_or(""), "Delayed 15 min (IBKR)");
  auto ds = named("SPY IBKR");
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->source(), "ibkr");
  EXPECT_EQ(ds->delay(), "Delayed 15 min (IBKR)");
  EXPECT_FALSE(ds->quotes().empty());
  for (int id : tws.ids())
    EXPECT_TRUE(id == 1 || id == 2 || id == 9 || id == 59 || id == 71 || id == 78) << id;
  shot("live-panel-ibkr");

  p.setTwsSource(false);
  p.rebuild();
  type("Gateway port (https://localhost)", QString::number(portal.http.port()));
  ASSERT_TRUE(waitFor(p.loadIbkr(), 20s));
  EXPECT_TRUE(p.ibkrStatus().value_or("").startsWith("IBKR gateway connected · "));
  EXPECT_TRUE(p.ibkrStatus().value_or("").endsWith(" contracts · IBKR delayed (your subscription)"));
  EXPECT_EQ(p.delayBadge().value_or(""), "Delayed 15 min (IBKR)") << "the Client Portal leaves the badge";
  EXPECT_EQ(handed, 2);
  EXPECT_EQ(app_->desk().datasets().size(), 1u) << "the second load replaced the first of the same name";

  type("Gateway port (https://localhost)", "1");
  ASSERT_TRUE(waitFor(p.loadIbkr(), 20s));
  EXPECT_FALSE(p.ibkrStatus().value_or("").contains(" contracts")) << "the failure's own text";
}

// The account, feed and source segments and the recording check are controlled views: after a click each
// shows the choice (the cards are drawn anew from the panel's values).
TEST_F(LivePanelTest, EveryChoiceShowsWhatWasClicked) {
  open();
  const auto segs = [this](const QString& first) {
    return shownChild<TnSegmented<bool>>(panel_, [&](TnSegmented<bool>* s) {
      return s->count() == 2 && s->segment(0)->accessibleName() == first;
    });
  };
  const struct {
    const char* first;  // the caption of the first segment
    bool before, after;
  } cases[] = {
      {"Paper account", true, false}, {"Indicative (free)", false, true}, {"TWS / IB Gateway", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    TnSegmented<bool>* s = segs(c.first);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->props().value, c.before);
    QTest::mouseClick(s->segment(s->props().options[1].first == c.after ? 1 : 0), Qt::LeftButton);
    EXPECT_TRUE(
        spinUntil([&] { return segs(c.first) != nullptr && segs(c.first)->props().value == c.after; }, 2000));
  }
  EXPECT_FALSE(panel_->paper());
  const auto record = [this] {
    return shownChild<TnCheck>(panel_, [](TnCheck* k) { return k->accessibleName() == "Record to Parquet"; });
  };
  ASSERT_NE(record(), nullptr);
  ASSERT_TRUE(record()->props().value);
  QTest::mouseClick(record(), Qt::LeftButton);
  EXPECT_TRUE(spinUntil([&] { return record() != nullptr && !record()->props().value; }, 2000));
}

TEST(TwsDelayLabel, ByMarketDataType) {
  EXPECT_EQ(live::twsDelayLabel(1), "IBKR real-time (your subscription)");
  EXPECT_EQ(live::twsDelayLabel(2), "IBKR frozen (last close)");
  EXPECT_EQ(live::twsDelayLabel(4), "Delayed 15 min (IBKR, frozen)");
  EXPECT_EQ(live::twsDelayLabel(3), "Delayed 15 min (IBKR)");
  EXPECT_EQ(live::twsDelayLabel(std::nullopt), "Delayed 15 min (IBKR)");
}

}  // namespace
}  // namespace tn::testing
