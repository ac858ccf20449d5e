// The desk page frame and its panes as a person sees them, against the loopback desk world.
#include "fenwold_desk/screens.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <functional>

#include "app/scope.h"
#include "desk_world.h"
#include "fenwold_desk/blocks.h"
#include "fenwold_desk/live.h"
#include "fenwold_desk/scaling.h"
#include "page_fixture.h"
#include "tn_charts/chart_surface.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/tooltip.h"

namespace tn::fenwold {
namespace {

using namespace std::chrono_literals;
using tn::testing::DeskWorld;
using tn::testing::internalUser;
using tn::testing::shows;
using tn::testing::shownTexts;
using tn::testing::spinUntil;

// What a person reads on the page, the tables' painted cells included.
QStringList readable(QWidget* root) {
  // The shown texts of the ordinary widgets come first, then every visible table cell row by row.
  // Tables paint their cells, so a search of the texts alone would miss them; tests that look for
  // a cell use this list and not shows().
  QStringList out = shownTexts(root);
  for (QWidget* w : root->findChildren<QWidget*>()) {
    auto* t = dynamic_cast<tn::detail::TableCore*>(w);
    // isVisibleTo(root) asks whether the table would show if root did, so the answer does not
    // depend on the window being on a real screen. A table hidden inside the page adds nothing.
    if (!t || !t->isVisibleTo(root)) continue;
    for (int i = 0; i < static_cast<int>(t->shown().size()); ++i)
      for (int c = 0; c < t->columnCount(); ++c) out << t->shownText(i, c);
  }
  return out;
}
// The match is on a whole text or a whole cell, not on a part of one: "ESZ6" does not match a cell
// that reads "ESZ6  roll R".
bool reads(QWidget* root, const QString& text) { return readable(root).contains(text); }
// The figures of every metric strip on the page, "label: value (sub)", strip by strip.
QString metricsOf(QWidget* root) {
  // The figures are taken from each strip's accessible description. With no visible strip the
  // result is an empty string, which still "contains" an empty figure; the analytics edge cases
  // use this for their rows without a strip.
  QStringList out;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (dynamic_cast<TnMetricStrip*>(w) && w->isVisibleTo(root)) out << w->accessibleDescription();
  return out.join(QStringLiteral("; "));
}
// The cells of the shown row whose column `col` reads `key`, in any table of the page.
QStringList rowWith(QWidget* root, int col, const QString& key) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    auto* t = dynamic_cast<tn::detail::TableCore*>(w);
    // Tables of several shapes can stand on one page, so one with too few columns is passed over
    // before its cells are asked for.
    if (!t || !t->isVisibleTo(root) || col >= t->columnCount()) continue;
    for (int i = 0; i < static_cast<int>(t->shown().size()); ++i) {
      // The first match wins, in the order of the tables and then of the shown rows, and the
      // comparison minds case: "es" and "ES" are two rows. With no match the list is empty, so
      // callers check its size before they index it.
      if (t->shownText(i, col) != key) continue;
      QStringList cells;
      for (int c = 0; c < t->columnCount(); ++c) cells << t->shownText(i, c);
      return cells;
    }
  }
  return {};
}

// Each test gets its own desk world, an app whose config points at that world, and at most one
// open page. A test usually sets the user and the world's answers first, opens a route, waits for
// a text, and then counts requests or compares widgets.
class DeskPages : public tn::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    makeApp(std::make_unique<tn::testing::TestSignIn>(), world_.config());
  }
  void TearDown() override {
    // The page was built on a reference to the app, so the widgets go before the base class takes
    // its part of the fixture down.
    root_.reset();
    AppFixture::TearDown();
  }
  // The returned page belongs to root_, through the layout, and dies with it: the pointer is good
  // until the next open() or root_.reset(). A second open() drops the earlier page but keeps the
  // app, so the desk's live state carries over from page to page.
  FenwoldDeskScreen* open(const std::string& route, int width = 1280, int height = 900) {
    root_ = std::make_unique<app::AppRoot>(*app_);
    // The root is a plain container here, so the dark palette and the filled background give the
    // saved pictures the ground the page is drawn for.
    root_->setPalette(TnTokens::darkSet().palette());
    root_->setAutoFillBackground(true);
    auto* l = new QVBoxLayout(root_.get());
    l->setContentsMargins(0, 0, 0, 0);
    auto* page = new FenwoldDeskScreen(route, *app_);
    l->addWidget(page);
    // The size is set before the first show, so the first layout already has the test's width. The
    // default of 1280 lies above 1100, the width below which the book panes stack.
    root_->resize(width, height);
    root_->show();
    return page;
  }
  // The predicate is never true, so this spins for the whole time given while events, replies and
  // timers run. It suits checks that something did not happen; for something that must happen,
  // waitFor() or spinUntil() returns as soon as it does.
  void settle(int ms = 150) { spinUntil([] { return false; }, ms); }
  // Returns as soon as the text shows and gives up after 10 s with false, so the result has to be
  // asserted. It goes by shows(); for a table cell, spin on reads() instead.
  bool waitFor(const QString& text) {
    return spinUntil([&] { return shows(root_.get(), text); }, 10000);
  }
  // The pictures go to "fenwold_pages" under the directory the tests run in, one PNG per name, and
  // a later run writes over them. They are for looking at: no test compares them.
  void shot(const QString& name) {
    const QString dir = QDir::current().absoluteFilePath("fenwold_pages");
    QDir().mkpath(dir);
    root_->grab().toImage().save(dir + "/" + name + ".png");
  }
  // Sums the requests for every section and those for the stream, counted since the world was
  // made. One zero therefore covers all that the test has done so far.
  int deskRequests() const {
    int n = 0;
    for (const char* s : DeskWorld::kSections) n += world_.requests(s);
    return n + static_cast<int>(world_.console.requestsTo("/desk/stream").size());
  }

  DeskWorld world_;
  std::unique_ptr<app::AppRoot> root_;
};

// Three users must be turned away: one from a firm that is not internal, one from an internal firm
// that is also a demo, and nobody at all. The world is shared by the three rounds, so the zero
// count in the last one speaks for all of them.
TEST_F(DeskPages, NobodyOutsideTheInternalFirmSeesTheDesk) {
  for (int who = 0; who < 3; ++who) {
    SCOPED_TRACE(who);
    if (who == 0) app_->setMe(internalUser(false));
    // "internal" is true here, so this round shows that the demo flag alone is enough to shut the
    // desk.
    if (who == 1)
      app_->setMe(console::Me(Json::parse(R"({"email":"a@b.example","firm":{"name":"Demo","internal":true,"demo":true}})")));
    if (who == 2) app_->setMe(std::nullopt);
    open("fd-pnl");
    // A request sent by mistake needs time to arrive; without this pause the zero below would hold
    // even for a page that had just asked.
    settle(300);
    EXPECT_TRUE(shows(root_.get(), QStringLiteral("This screen is not available.")));
    EXPECT_EQ(deskRequests(), 0);
    EXPECT_EQ(DeskLive::of(*app_).state(), StreamState::off);
  }
}

TEST_F(DeskPages, PnlPageGoesLiveAndShowsTheFixtures) {
  app_->setMe(internalUser());
  open("fd-pnl", 1280, 2600);
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  ASSERT_TRUE(waitFor(QStringLiteral("Trade log (newest first)")));
  // One snapshot serves the whole list, so it is taken only after both the stream and the trade
  // log have shown. Each entry must equal a complete text on the page.
  const QStringList texts = shownTexts(root_.get());
  for (const char* t : {"Live P&L", "Refresh", "Market: Open", "IBKR paper: Delayed 15 min",
                        "Alpaca quotes (signals): Indicative", "Open positions now (IBKR paper)",
                        "Cumulative P&L by book (closed E2 trades)", "P&L by underlying (all E2 signals, our marks)",
                        "Shadow vs paper: what reaches the broker", "Show the 3 test fills", "1 h 15 min", "59 min",
                        "Stage 1 of 3 \u00b7 Learning", "E2 is trading normally", "$375 of $1,500"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
  // Exact counts catch a section that is asked for twice while the page starts. The fills belong
  // to another route, so opening P&L must not load them.
  EXPECT_EQ(world_.requests("summary"), 1);
  EXPECT_EQ(world_.requests("pnl"), 1);
  EXPECT_EQ(world_.requests("fills"), 0);
  settle(300);
  shot("pnl");
}

// Both sections of the alerts route fail. The notes must stand in a fixed order, alerts before
// summary, whichever answer came first, and each must go once its section loads.
TEST_F(DeskPages, ErrorsOfTheRouteSectionsShowInOrderAndClearOnSuccess) {
  app_->setMe(internalUser());
  world_.desk.status["alerts"] = 500;
  world_.desk.status["summary"] = 500;
  open("fd-alerts");
  ASSERT_TRUE(waitFor(QStringLiteral("The summary section is not available.")));
  // The two sections answer on their own; under load the alerts note can come after the summary's.
  ASSERT_TRUE(spinUntil([&] { return root_->findChildren<QWidget*>(QStringLiteral("fdError")).size() >= 2; }, 10000));
  QStringList notes;
  for (QWidget* w : root_->findChildren<QWidget*>(QStringLiteral("fdError"))) notes << w->accessibleName();
  EXPECT_EQ(notes, (QStringList{"The alerts section is not available.", "The summary section is not available."}));
  // With the statuses cleared the world answers with its normal bodies again. The list of notes
  // becomes empty only when both sections have loaded, so a Refresh that asked for one of them
  // would time out below.
  world_.desk.status.clear();
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
  ASSERT_TRUE(spinUntil([&] { return root_->findChildren<QWidget*>(QStringLiteral("fdError")).isEmpty(); }, 10000));
}

// A route the page does not know falls back to the view of Live P&L, but it has no sections of its
// own, so neither opening it nor pressing Refresh may cause a section request.
TEST_F(DeskPages, AnUnknownRouteShowsLivePnlLoadsNothingAndRefreshDoesNothing) {
  app_->setMe(internalUser());
  open("fd-elsewhere");
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("Live P&L")));
  settle(300);
  // Only what the desk loads when it starts; the page asks for nothing, before or after Refresh.
  std::map<std::string, int> before;
  for (const char* s : DeskWorld::kSections) before[s] = world_.requests(s);
  // The five sections summed here must not be loaded by the start of the desk. The others may have
  // been, so they are only compared with their own earlier counts after the press.
  EXPECT_EQ(before["fills"] + before["strategy"] + before["data"] + before["futures"] + before["analytics"], 0);
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
  settle(300);
  for (const char* s : DeskWorld::kSections) EXPECT_EQ(world_.requests(s), before[s]) << s;
}

// The page exists before there is a user and is not opened again. It has to notice the new user by
// itself, swap the refusal for the desk and start the stream.
TEST_F(DeskPages, APageBuiltBeforeTheUserArrivesStartsTheDeskWhenItDoes) {
  auto* page = open("fd-fills");
  settle(200);
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("This screen is not available.")));
  app_->setMe(internalUser());
  ASSERT_TRUE(waitFor(QStringLiteral("Alpaca paper fills")));
  EXPECT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  // The same page on another route loads only that route's missing sections.
  page->setRoute("fd-positions");
  ASSERT_TRUE(waitFor(QStringLiteral("Order journal today (what the strategy sent)")));
  // The fills were loaded on the first route and must not be asked for again after the change of
  // route, while the positions are asked for once. The stream is likewise one connection for the
  // whole desk, not one per route.
  EXPECT_EQ(world_.requests("fills"), 1);
  EXPECT_EQ(world_.requests("positions"), 1);
  EXPECT_EQ(world_.console.requestsTo("/desk/stream").size(), 1u);
}

TEST_F(DeskPages, ATableSortAndTheTradeLogFlagsSurviveEventsAndReloads) {
  app_->setMe(internalUser());
  open("fd-pnl");
  ASSERT_TRUE(waitFor(QStringLiteral("Show the 3 test fills")));
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  auto* log = tn::testing::firstOf<TradeLog>(root_.get());
  ASSERT_NE(log, nullptr);
  // The test fills start hidden, as the button "Show the 3 test fills" waited for above tells.
  // Flipping the flag on the widget itself gives the log a state that a newly built one would not
  // have.
  log->toggleTests();
  settle(50);
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("09:41 BUY 1 SPY @ 512.31")));
  // Five events with the ids e0 to e4. Every event is an input of the P&L route, so the pane is
  // rebuilt around the log, and "Events: 5" shows that all of them arrived.
  for (int i = 0; i < 5; ++i) world_.push("pnl", R"({"broker":"ibkr","day_pnl":420})", "e" + std::to_string(i));
  ASSERT_TRUE(waitFor(QStringLiteral("Events: 5")));
  ASSERT_TRUE(spinUntil([&] { return world_.requests("pnl") >= 1; }));
  // The log is looked up afresh and must be the very same widget. The flag lives in it, so a
  // rebuild that made a new log would hide the test fills the person had opened.
  auto* again = tn::testing::firstOf<TradeLog>(root_.get());
  EXPECT_EQ(again, log);
  EXPECT_TRUE(again->showTests());
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("Hide the 3 test fills")));
}

// A pane is compared by its address: the same pointer means that it was kept, another one that it
// was built anew. On the fills route only the fills count as input; on the P&L route stream events
// do as well.
TEST_F(DeskPages, APaneIsRebuiltOnlyWhenWhatItReadsChanged) {
  app_->setMe(internalUser());
  auto* page = open("fd-fills");
  ASSERT_TRUE(waitFor(QStringLiteral("Alpaca paper fills")));
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  settle(200);
  // A QPointer turns null when its widget is deleted, so the same variable shows first that the
  // pane was kept and later that the old one is really gone.
  const QPointer<QWidget> pane = page->pane();
  ASSERT_NE(pane, nullptr);
  // P&L ticks redraw the stream bar but not the fills pane.
  for (int i = 0; i < 3; ++i) world_.push("pnl", R"({"broker":"ibkr","day_pnl":420})", "k" + std::to_string(i));
  ASSERT_TRUE(waitFor(QStringLiteral("Events: 3")));
  settle(100);
  // The bar already reads "Events: 3", so the page did redraw; the pane below it must still be the
  // one from before the events.
  EXPECT_EQ(page->pane(), pane.data());
  EXPECT_TRUE(pane->isVisibleTo(root_.get()));
  // A reload of the fills section is a new input: the pane is built anew.
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
  // Both parts are needed: the count of 2 is the first load plus this Refresh, and the other
  // pointer shows that the answer has reached the page and not just been asked for.
  ASSERT_TRUE(spinUntil([&] { return world_.requests("fills") == 2 && page->pane() != pane.data(); }, 10000));
  EXPECT_TRUE(pane.isNull());
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("Alpaca paper fills")));

  // On the P&L route every event is an input.
  page->setRoute("fd-pnl");
  ASSERT_TRUE(waitFor(QStringLiteral("Trade log (newest first)")));
  settle(200);
  // This pointer is only compared and never followed, since the pane it names is expected to be
  // replaced.
  const QWidget* pnl = page->pane();
  world_.push("pnl", R"({"broker":"ibkr","day_pnl":421})", "k9");
  // The three events from the fills route plus this one make 4: the count belongs to the live desk
  // and carries on through the change of route.
  ASSERT_TRUE(waitFor(QStringLiteral("Events: 4")));
  EXPECT_NE(page->pane(), pnl);
}

// After a break the desk must connect again by itself with a new ticket, and name the last event
// it saw so that the service can go on from there.
TEST_F(DeskPages, ADroppedStreamComesBackWithAFreshTicketAndTheLastId) {
  app_->setMe(internalUser());
  open("fd-pnl");
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  world_.push("pnl", R"({"broker":"ibkr","day_pnl":420})", "e41");
  ASSERT_TRUE(waitFor(QStringLiteral("Events: 1")));
  world_.desk.dropStreams();
  // The world keeps dropped streams in its list, so a size of 2 means one reconnection. The check
  // on closed() makes sure that the second one is still open and was not refused or dropped too.
  ASSERT_TRUE(spinUntil([&] { return world_.desk.streams.size() == 2 && !world_.desk.streams[1]->closed(); }, 10000));
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  const auto& first = *world_.desk.streams[0];
  const auto& second = *world_.desk.streams[1];
  EXPECT_EQ(first.ticket, "t1");
  // The first connection had seen no event and so names none. The second names "e41", the id of
  // the single event pushed before the drop.
  EXPECT_EQ(first.since, std::nullopt);
  EXPECT_EQ(second.ticket, "t2");
  EXPECT_EQ(second.since, std::optional<std::string>("e41"));
  EXPECT_EQ(world_.desk.tickets(), 2);
  // Nothing already shown was lost.
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("Events: 1")));
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("Trade log (newest first)")));
}

TEST_F(DeskPages, PositionsJournalKeepsItsSortAndShowsSixtyRows) {
  app_->setMe(internalUser());
  open("fd-positions", 1280, 1800);
  ASSERT_TRUE(waitFor(QStringLiteral("Order journal today (what the strategy sent)")));
  settle(300);
  // Tables are found by their object name, since a page can hold several of the same class.
  auto* journal = tn::testing::firstOf<TnTable<const Json*>>(root_.get(), QStringLiteral("positions/journal"));
  ASSERT_NE(journal, nullptr);
  EXPECT_EQ(journal->shown().size(), 60u);
  world_.push("order", R"({"broker":"ibkr"})", "o1");
  settle(300);
  // The sort is tested through identity: an order event must leave the same table in place, and a
  // table that stays keeps the sort it has. A new table with equal rows would fail here.
  EXPECT_EQ(tn::testing::firstOf<TnTable<const Json*>>(root_.get(), QStringLiteral("positions/journal")), journal);
  shot("positions");
}

TEST_F(DeskPages, AStreamAlertShowsAtOnceAndOnceTheSectionHasIt) {
  app_->setMe(internalUser());
  open("fd-alerts", 1280, 1400);
  ASSERT_TRUE(waitFor(QStringLiteral("Alerts (newest first)")));
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  // A missing table gives -1, so it cannot pass for a table without rows.
  auto rows = [&] {
    auto* t = tn::testing::firstOf<TnTable<const Json*>>(root_.get(), QStringLiteral("alerts/list"));
    return t ? static_cast<int>(t->shown().size()) : -1;
  };
  EXPECT_EQ(rows(), 5);
  EXPECT_TRUE(reads(root_.get(), QStringLiteral("Recorder late")));
  EXPECT_TRUE(reads(root_.get(), QStringLiteral("Disconnected")));
  // The present time makes the alert newer than the ones already there. The same string goes into
  // the section and the event, so the two copies can be told to be one alert.
  const std::string ts = isoUtc(systemNow());
  const Json alert{{"kind", "gateway_down"}, {"ts", ts}, {"level", "error"}, {"broker", "ibkr"},
                   {"text", "<b>x</b> stopped answering"}};
  // The alert goes into the section's body before the event is pushed, so whenever the reload
  // comes, its answer already holds the alert.
  world_.desk.bodies["alerts"]["alerts"].insert(world_.desk.bodies["alerts"]["alerts"].begin(), alert);
  world_.push("alert", alert.dump(), "a1");
  ASSERT_TRUE(spinUntil([&] { return rows() == 6; }));
  // The same alert in the reloaded section replaces the stream's copy.
  ASSERT_TRUE(spinUntil([&] { return world_.requests("alerts") >= 2; }, 10000));
  settle(300);
  // Five alerts from the start plus the new one make 6. If the reloaded section and the stream's
  // copy were both listed, the count would be 7.
  EXPECT_EQ(rows(), 6);
  // The tags must be readable as typed. Text from the service is shown as plain text, so the
  // markup must not turn into a bold x.
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("<b>x</b> stopped answering")));
  shot("alerts");
}

TEST_F(DeskPages, FuturesAndAnalyticsPanesShowTheReports) {
  app_->setMe(internalUser());
  open("fd-futures", 1280, 1200);
  ASSERT_TRUE(waitFor(QStringLiteral("Overnight futures and the ETFs (vs the previous close)")));
  settle(300);
  for (const char* t : {"ESZ6  roll to ESH7 on Dec 18", "+0.41%", "-0.30%", "0.00%", "1.23M", "980", "100k",
                        "Overnight vs the open (study)"})
    EXPECT_TRUE(reads(root_.get(), QString::fromUtf8(t))) << t;
  shot("futures");
  // The second page replaces the first under the same app, so the desk is already running when the
  // analytics route asks for its own section.
  open("fd-analytics", 1280, 1600);
  ASSERT_TRUE(waitFor(QStringLiteral("Largest differences (top 25) and the main cause")));
  settle(300);
  auto* sus = tn::testing::firstOf<TnTable<const Json*>>(root_.get(), QStringLiteral("analytics/suspects"));
  ASSERT_NE(sus, nullptr);
  // The table is capped at the 25 rows its heading promises.
  EXPECT_EQ(sus->shown().size(), 25u);
  shot("analytics");
}

TEST_F(DeskPages, DataPaneOrdersTheChainsAndReadsTheRecorders) {
  app_->setMe(internalUser());
  open("fd-data", 1280, 2400);
  ASSERT_TRUE(waitFor(QStringLiteral("Recorder health (last object per source)")));
  settle(300);
  QStringList chains;
  for (QWidget* w : root_->findChildren<QWidget*>())
    if (w->accessibleName().contains(QStringLiteral(" chain \u00b7 ")) && w->isVisibleTo(root_.get()))
      chains << w->accessibleName().section(' ', 0, 0);
  EXPECT_EQ(chains, (QStringList{"IWM", "QQQ", "SPY"}));
  for (const char* t : {"market closed", "late", "stalled", "13 s", "12 s", "20.00%", "0.12%", "0.0123"})
    EXPECT_TRUE(reads(root_.get(), QString::fromUtf8(t))) << t;
  shot("data");
}

TEST_F(DeskPages, StrategyPaneShowsTheCardTheDecisionsAndTheAlpacaHistory) {
  app_->setMe(internalUser());
  open("fd-strategy", 1280, 4200);
  ASSERT_TRUE(waitFor(QStringLiteral("E2 decisions on IBKR (newest first)")));
  settle(300);
  for (const char* t : {"Stage 1 of 3", "What stage 2 needs", "Edge decay: made vs expected by how long the trade was held",
                        "Made vs expected by entry hour", "IBKR loop decisions", "17:13:20 ET",
                        "12 candidates \u00b7 SPY C520 2.4, QQQ P430 2.0, IWM P200 1.2",
                        "Research history (Alpaca, retired 2026-12-03)", "E2 signals and decisions on Alpaca",
                        "Closed on Alpaca (paper and shadow books)"})
    // Each section loads on its own: under load some answer after any fixed pause.
    EXPECT_TRUE(spinUntil([&] { return reads(root_.get(), QString::fromUtf8(t)); }, 10000)) << t;
  // A stream decision from Alpaca with the research row's key replaces it, at the top.
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  // The event has the same id as the row from the research section, so it must take that row's
  // place.
  world_.push("decision", R"({"broker":"alpaca","type":"enter","ts":"2026-12-03T15:01:00Z","id":"s1","why":"from the stream"})", "d1");
  ASSERT_TRUE(spinUntil([&] {
    auto* t = tn::testing::firstOf<TnTable<const Json*>>(root_.get(), QStringLiteral("strategy/alpaca-signals"));
    // The size of 1 is the point: had the event been added and not put in place of the old row,
    // there would be two rows, even with the new one on top.
    return t && t->shown().size() == 1 && t->shownText(0, 3).endsWith(QStringLiteral("from the stream"));
  }));
  shot("strategy");
}

TEST_F(DeskPages, ControllerNotificationsDuringAFirstLoadSendOneRequest) {
  app_->setMe(internalUser());
  // The answer is held back for 800 ms. The pause of 100 ms and the five notices 20 ms apart take
  // about 200 ms, so all the notices fall while the first load is still on its way.
  world_.console.on("/desk/fills", [this](const tn::testing::HttpRequest&) {
    return tn::testing::HttpResponse::json(200, world_.desk.bodies["fills"], std::chrono::milliseconds(800));
  });
  open("fd-fills");
  settle(100);
  for (int i = 0; i < 5; ++i) {
    emit app_->changed();
    settle(20);
  }
  ASSERT_TRUE(waitFor(QStringLiteral("Alpaca paper fills")));
  // Each notice makes the page look at what it lacks, and the fills are still missing at that
  // time. Only the knowledge that a load is in flight keeps the count at 1 and not at 6.
  EXPECT_EQ(world_.requests("fills"), 1);
}

TEST_F(DeskPages, RefreshReloadsEverySectionOfTheRouteAndLeavesTheStreamAlone) {
  app_->setMe(internalUser());
  open("fd-alerts");
  ASSERT_TRUE(waitFor(QStringLiteral("Alerts (newest first)")));
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  // The counts are read once the page has settled, so the test does not depend on how many loads
  // the start took. Refresh must add exactly one to each.
  const int alerts = world_.requests("alerts"), summary = world_.requests("summary");
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
  ASSERT_TRUE(spinUntil([&] { return world_.requests("alerts") == alerts + 1 && world_.requests("summary") == summary + 1; }));
  settle(200);
  // A healthy stream is left as it is by Refresh: one connection in all and still open, not closed
  // and opened again.
  EXPECT_EQ(world_.console.requestsTo("/desk/stream").size(), 1u);
  EXPECT_EQ(world_.desk.openStreams(), 1);
}

// A refused stream says why on the page, in the service's words; once the service takes it again, Refresh
// brings the stream back and the note goes.
TEST_F(DeskPages, ARefusedStreamSaysWhyAndRefreshTakesItBackOnceAccepted) {
  app_->setMe(internalUser());
  // The status is set before the page opens, so the very first ticket is refused and the stream
  // never becomes live in this part.
  world_.desk.ticketStatus = 403;
  open("fd-pnl");
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Refused")));
  ASSERT_TRUE(waitFor(QStringLiteral("Live stream: The stream is not available to this firm.")));
  settle(300);
  shot(QStringLiteral("stream-refused"));
  world_.desk.ticketStatus = 200;
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  EXPECT_TRUE(
      spinUntil([&] { return root_->findChild<QWidget*>(QStringLiteral("fdStreamFailure")) == nullptr; }));
  // Re-entering the desk while refused asks again too.
  world_.desk.ticketStatus = 403;
  // The open stream is cut while tickets are refused. The desk first tries to reconnect and learns
  // of the refusal only from that try, hence the two states in turn and the longer wait of 20 s.
  world_.desk.dropStreams();
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Reconnecting")));
  ASSERT_TRUE(spinUntil([&] { return shows(root_.get(), QStringLiteral("Stream: Refused")); }, 20000));
  world_.desk.ticketStatus = 200;
  // The page is taken away and another is opened under the same app, with no press on Refresh:
  // entering the desk must be enough to ask for a ticket again.
  root_.reset();
  open("fd-fills");
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
}

// A desk the service denies shows the refusal once, not once per section, and is Off; Refresh starts it
// again once the service accepts.
TEST_F(DeskPages, ADeniedDeskShowsOneNoteAndRefreshStartsItAgain) {
  app_->setMe(internalUser());
  open("fd-pnl");
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  // From here on every section answers 403, after the desk has been live. This is a denial of the
  // whole desk and differs from one section that fails, which gets a note of its own.
  world_.desk.sectionsStatus = 403;
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Off")));
  ASSERT_TRUE(waitFor(QStringLiteral("The Fenwold Desk is for the internal firm only.")));
  settle(300);
  // The P&L route reads more than one section and each of them is refused, yet the person sees a
  // single note.
  EXPECT_EQ(root_->findChildren<QWidget*>(QStringLiteral("fdError")).size(), 1);
  world_.desk.sectionsStatus.reset();
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  EXPECT_TRUE(spinUntil([&] { return root_->findChildren<QWidget*>(QStringLiteral("fdError")).isEmpty(); }));
}

// "Last event" follows the clock while no event comes, not only when the page redraws for another reason.
TEST_F(DeskPages, TheLastEventAgeFollowsTheClock) {
  // The test clock goes in before the page is built, so that the page's tick for the age runs on
  // it and fires only when the test moves it.
  TnTestClock::install(0);
  Time now = systemNow();
  // Two clocks are at work: this one tells the desk what time it is, while the test clock drives
  // the timers. The age changes on screen only when both have moved.
  app_->extension<DeskEnv>().now = [&now] { return now; };
  app_->setMe(internalUser());
  open("fd-fills");
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  world_.push("pnl", R"({"broker":"ibkr","day_pnl":420})", "e1");
  ASSERT_TRUE(waitFor(QStringLiteral("Last event: just now")));
  // Moving the time alone redraws nothing; one tick of the page's timer then makes it work out the
  // age again. No event is pushed in between, so only the tick can turn "just now" into "2 min
  // ago".
  now += std::chrono::minutes(2);
  TnTestClock::advance(FenwoldDeskScreen::kAgeTickMs);
  EXPECT_TRUE(waitFor(QStringLiteral("Last event: 2 min ago")));
}

// The delay is tested on both sides of its limit, at 249 and 250 ms, and the width from both sides
// too, so a tip with another delay or a narrower limit fails.
TEST_F(DeskPages, TheScalingHoverShowsAfter250msAndWrapsAt460) {
  app_->setMe(internalUser());
  open("fd-pnl");
  TnOverlay::install(root_.get());
  tnInstallTooltips();
  ASSERT_TRUE(waitFor(QStringLiteral("Stage 1 of 3 \u00b7 Learning")));
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  settle(300);
  // A rebuild of the page can delete this line, so it is held by a QPointer and checked again
  // before each event is sent to it.
  QPointer<QWidget> stage = root_->findChild<QWidget*>(QStringLiteral("fdStageLine"));
  ASSERT_NE(stage, nullptr);
  // The text is 600 characters with one space at index 100, far wider than the tip may be, so the
  // tip is pushed to its full width. It is set after the page has settled, since a rebuild would
  // put the normal tip back.
  stage->setToolTip(QString(600, QLatin1Char('w')).replace(100, 1, QLatin1Char(' ')));
  // The test clock is installed only now: the page had to load in real time, while the hover delay
  // must move in exact steps.
  TnTestClock::install(0);
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QCoreApplication::sendEvent(stage, &enter);
  TnTestClock::advance(249);
  settle(20);
  ASSERT_TRUE(stage);
  EXPECT_EQ(tnCurrentTooltip(), nullptr);
  TnTestClock::advance(1);
  settle(20);
  ASSERT_NE(tnCurrentTooltip(), nullptr);
  EXPECT_LE(tnCurrentTooltip()->width(), 460 + 16);
  // The lower bound shows that this tip really uses the wider limit of 460; one held to 360 would
  // also pass the upper bound.
  EXPECT_GT(tnCurrentTooltip()->width(), 360 + 16);
  ASSERT_TRUE(stage);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(stage, &leave);
  settle(20);
  EXPECT_EQ(tnCurrentTooltip(), nullptr);
}

TEST_F(DeskPages, FillsPaneEdgeCases) {
  // No stats, a hedge fill, and IBKR executions with a "date time", a missing time and one that is no object.
  world_.desk.bodies["fills"] = Json::parse(R"({"fills":[{"symbol":"X","hedge":true,"qty":2}],
      "ibkr_executions":[{"time":"2024-03-20 12:00:00","symbol":"IB1"},7,{"symbol":"IB2"}]})");
  app_->setMe(internalUser());
  open("fd-fills", 1280, 1400);
  ASSERT_TRUE(waitFor(QStringLiteral("IBKR paper executions")));
  settle(300);
  // Without stats the figures fall back to 0 or a dash; they are not worked out from the rows, so
  // one fill in the list still reads "Fills today: 0". The executions are counted by entry, and
  // the 7 that is no object makes the third.
  const QString metrics = metricsOf(root_.get());
  for (const char* m : {"Fills today: 0 (0 option fills with a mid)", "Mean slippage: \u2014", "Slippage: \u2014",
                        "Median time to fill: \u2014", "IBKR executions: 3"})
    EXPECT_TRUE(metrics.contains(QString::fromUtf8(m))) << m << "\n" << metrics.toStdString();
  // A row is found by the text `key` in column `col`, and then its cell number `cell` must read
  // `shown`.
  struct RowCase {
    int col;
    const char* key;
    int cell;
    const char* shown;
  };
  for (const RowCase& c : std::initializer_list<RowCase>{{1, "X  hedge", 3, "2"},
                                                         {1, "IB1", 0, "12:00:00 ET"},  // the machine's time
                                                         {1, "IB2", 0, ""}}) {
    SCOPED_TRACE(c.key);
    // A hedge is marked in the symbol's own cell, after two spaces, so the key for that row is the
    // whole "X  hedge". An execution without a time leaves its time cell empty but keeps its row.
    const QStringList row = rowWith(root_.get(), c.col, QString::fromUtf8(c.key));
    ASSERT_GT(row.size(), c.cell);
    EXPECT_EQ(row[c.cell], QString::fromUtf8(c.shown));
  }
  shot("fills_edges");
}

// AAA has only nulls near the money and CCC has an empty list; both must go without the table. BBB
// has one real strike and no "feed", which must read as delayed and not as indicative.
TEST_F(DeskPages, DataPaneChainEdgeCases) {
  world_.desk.bodies["data"] = Json::parse(R"({"recorders":[],"chains":[
      {"underlying":"AAA","feed":"indicative","near":[null,null]},
      {"underlying":"BBB","near":[{"strike":101,"tn_iv":0.2}]},
      {"underlying":"CCC","feed":"delayed","near":[]}]})");
  app_->setMe(internalUser());
  open("fd-data", 1280, 1600);
  ASSERT_TRUE(waitFor(QStringLiteral("Recorder health (last object per source)")));
  settle(300);
  struct ChainCase {
    const char* underlying;
    const char* badge;
    int nearRows;  // -1: no near-the-money table
  };
  for (const ChainCase& c : std::initializer_list<ChainCase>{
           {"AAA", "Indicative", -1}, {"BBB", "Delayed 15 min", 1}, {"CCC", "Delayed 15 min", -1}}) {
    SCOPED_TRACE(c.underlying);
    QWidget* panel = nullptr;
    for (QWidget* w : root_->findChildren<QWidget*>())
      if (w->accessibleName().startsWith(QString::fromUtf8(c.underlying) + QStringLiteral(" chain \u00b7 "))) panel = w;
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(shows(panel, QString::fromUtf8(c.badge)));
    // The wrong badge must be absent as well as the right one present. The std::string makes this
    // a comparison of the text; two plain char pointers would be compared by address.
    EXPECT_FALSE(shows(panel, QString::fromUtf8(c.badge == std::string("Indicative") ? "Delayed 15 min" : "Indicative")));
    auto* near = tn::testing::firstOf<TnTable<const Json*>>(
        root_.get(), QStringLiteral("data/chain/") + QString::fromUtf8(c.underlying) + QStringLiteral("/near"));
    EXPECT_EQ(near ? static_cast<int>(near->shown().size()) : -1, c.nearRows);
  }
  shot("data_edges");
}

// Only a true "available" brings the report. The text "true" counts as not available, and its own
// note then stands before the fixed sentence. With a report, the strip has 3 cells plus one per
// convention: 3 + 0 = 3, and 3 + 4 = 7.
TEST_F(DeskPages, AnalyticsPaneEdgeCases) {
  struct Case {
    const char* section;
    const char* reads;  // a text on the pane
    int metrics;        // cells of the metric strip; -1: no strip
    const char* figure; // in the strip's figures
  };
  const char* absent = "Not available yet. It appears here as soon as the IBKR loop writes it.";
  const char* by = "Gap by underlying (median / p90, vol points)";
  app_->setMe(internalUser());
  open("fd-analytics", 1280, 1600);
  bool first = true;
  for (const Case& c : std::initializer_list<Case>{
           {R"({"available":false})", absent, -1, ""},
           {R"({"available":"true","note":"Soon."})", "Soon. It appears here as soon as the IBKR loop writes it.", -1, ""},
           {R"({"available":true,"key":"a/b/c","report":{"conventions":{}},"summary":{}})", by, 3, "Report:  (c)"},
           {R"({"available":true,"key":"abc","report":{"conventions":{"a":1,"b":2,"c":3,"d":4}}})", by, 7,
            "Report:  (abc)"}}) {
    SCOPED_TRACE(c.section);
    world_.desk.bodies["analytics"] = Json::parse(c.section);
    const int before = world_.requests("analytics");
    // The first row is served by the load that opening the page starts; each later row needs a
    // press to fetch its new body.
    if (!first) tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
    first = false;
    ASSERT_TRUE(spinUntil([&] { return world_.requests("analytics") > before || before == 0; }, 5000));
    // The request has only been counted so far, so this waits until the answer is on the page.
    // Rows without a strip have an empty figure, which is found in any string, so for them the
    // text alone decides.
    ASSERT_TRUE(spinUntil([&] {
      return reads(root_.get(), QString::fromUtf8(c.reads)) && metricsOf(root_.get()).contains(QString::fromUtf8(c.figure));
    }, 5000));
    settle(200);
    TnMetricStrip* strip = tn::testing::firstOf<TnMetricStrip>(root_.get());
    // A strip that is hidden counts as none, as it does for metricsOf().
    if (strip && !strip->isVisibleTo(root_.get())) strip = nullptr;
    // Only the direct children are counted, one for each cell; the labels inside the cells would
    // swell the number.
    EXPECT_EQ(strip ? static_cast<int>(strip->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size()) : -1,
              c.metrics);
    if (strip) {
      EXPECT_TRUE(strip->accessibleDescription().contains(QString::fromUtf8(c.figure)))
          << strip->accessibleDescription().toStdString();
    }
  }
}

// A rebuild that keeps the pane puts a new header above it: it is shown at once, so the page is never a turn
// without its title and its Refresh (a press right after a load found none and was lost).
TEST_F(DeskPages, AKeptPanesNewHeaderIsShownAtOnce) {
  app_->setMe(internalUser());
  FenwoldDeskScreen* page = open("fd-futures", 1280, 900);
  ASSERT_TRUE(spinUntil([&] { return tn::testing::button(root_.get(), QStringLiteral("Refresh")) != nullptr; }, 10000));
  settle(200);
  for (int i = 0; i < 3; ++i) {
    // No event loop runs between the rebuild and the check. A header that was only shown on the
    // next turn would be missing here, even though a person might hardly notice.
    page->rebuild();  // no controller notice, the same records: the pane stays
    EXPECT_NE(tn::testing::button(root_.get(), QStringLiteral("Refresh")), nullptr) << "rebuild " << i;
  }
}

TEST_F(DeskPages, FuturesPaneEdgeCases) {
  app_->setMe(internalUser());
  // An empty futures object is the feed-not-written note, not the loading view.
  world_.desk.bodies["futures"] = Json::parse(R"({"futures":{}})");
  open("fd-futures", 1280, 1200);
  ASSERT_TRUE(waitFor(QStringLiteral("The overnight futures feed has not written yet (Sunday 18:00 to Friday 20:20 ET).")));
  // The odd values each have a check below: an age that needs rounding, a study that is no object,
  // a roll for "ES" only, and a root in small letters that must not pass for "ES".
  world_.desk.bodies["futures"] = Json::parse(R"({"futures":{"age_s":12.6,"study":5,"rolls":{"ES":{"roll":"R"}},"items":[
      {"root":"CL","symbol":"CLZ6"},{"root":"es","symbol":"esz6"},
      {"root":"ES","symbol":"ESZ6","last":5000,"quote_time":"2025-06-20 03:15:00"}]}})");
  // A load still on its way would answer with the old body after the new one (the later arrival is kept).
  ASSERT_TRUE(spinUntil([&] { return !DeskLive::of(*app_).loadInFlight("futures"); }, 10000));
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
  ASSERT_TRUE(waitFor(QStringLiteral("Overnight futures and the ETFs (vs the previous close)")));
  settle(300);
  const QString metrics = metricsOf(root_.get());
  // 12.6 s is rounded to 13 and not cut to 12.
  EXPECT_TRUE(metrics.contains(QStringLiteral("(13 s ago)"))) << metrics.toStdString();
  EXPECT_TRUE(metrics.contains(QStringLiteral("ES: 5000.00"))) << metrics.toStdString();
  // CL and the small-letter "es" stay out of the strip, though the rows below show that both are
  // in the table.
  EXPECT_FALSE(metrics.contains(QStringLiteral("CL:")));
  EXPECT_FALSE(metrics.contains(QStringLiteral("es:")));
  struct RowCase {
    const char* root;
    int cell;
    const char* shown;
  };
  // The roll is added after the symbol only for the root it was given for, so "es" stays a bare
  // "esz6". Of the quote time "2025-06-20 03:15:00" the table shows just the time, with ET and
  // without a shift.
  for (const RowCase& c : std::initializer_list<RowCase>{{"ES", 1, "ESZ6  roll R"}, {"ES", 10, "03:15:00 ET"},
                                                         {"CL", 1, "CLZ6"}, {"es", 1, "esz6"}}) {
    SCOPED_TRACE(std::string(c.root) + " " + std::to_string(c.cell));
    const QStringList row = rowWith(root_.get(), 0, QString::fromUtf8(c.root));
    ASSERT_GT(row.size(), c.cell);
    EXPECT_EQ(row[c.cell], QString::fromUtf8(c.shown));
  }
  EXPECT_FALSE(shows(root_.get(), QStringLiteral("Overnight vs the open (study)")));  // a study that is no object
}

// The first widget of a class under root (the desk's widgets have no meta-object of their own, so
// findChild would take any widget for them).
template <class W>
W* kindIn(QWidget* root) {
  // dynamic_cast goes by the real C++ type. Hidden widgets are found as well, so a test that cares
  // must ask for visibility itself; without a match the result is null.
  for (QWidget* w : root->findChildren<QWidget*>())
    if (auto* k = dynamic_cast<W*>(w)) return k;
  return nullptr;
}

// The P&L page's blocks that show nothing but their records stay through a rebuild that leaves the records
// alone, and the account curve keeps its drawn base (it is laid out at one width only); a reload with other
// figures builds the blocks anew with them.
TEST_F(DeskPages, PnlBlocksStayWhileTheirRecordsStay) {
  app_->setMe(internalUser());
  auto* page = open("fd-pnl");
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  ASSERT_TRUE(waitFor(QStringLiteral("Trade log (newest first)")));
  settle(300);
  const QPointer<RatioColumns> books = kindIn<RatioColumns>(root_.get());
  const QPointer<QWidget> limit = root_->findChild<QWidget*>(QStringLiteral("fdLimitTile"));
  const auto* chart = kindIn<TnLayeredSurface>(root_.get());
  ASSERT_TRUE(books && limit && chart);
  // The count of base paints is the measure for the chart: the same widget could still have drawn
  // its costly base again, and only an unchanged count rules that out.
  const int64_t bases = chart->basePaints();
  const QPointer<QWidget> pane = page->pane();
  for (int i = 0; i < 3; ++i) {
    // Setting the route the page already has builds a new pane while the records stay the same,
    // which is the very case in which the blocks must be carried over.
    page->setRoute("fd-pnl");
    ASSERT_TRUE(spinUntil([&] { return page->pane() != pane.data(); }, 5000));
    settle(100);
    EXPECT_EQ(kindIn<RatioColumns>(root_.get()), books.data());
    EXPECT_EQ(root_->findChild<QWidget*>(QStringLiteral("fdLimitTile")), limit.data());
    // A block that is carried over leaves the old pane and enters the new one, so being alive is
    // not enough: it must also be shown again in its new place.
    EXPECT_TRUE(books->isVisibleTo(root_.get()));
    EXPECT_EQ(kindIn<TnLayeredSurface>(root_.get()), chart);
    EXPECT_EQ(chart->basePaints(), bases) << "rebuild " << i;
  }
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("+$286.40 of +$799.15")));
  Json body = world_.desk.bodies.at("pnl");
  // One figure changes, in a part that the book panes read and the limit tile does not. The books
  // must therefore be built anew while the limit tile stays the same widget.
  body["by_book"]["paper"]["pnl"] = 300;
  world_.desk.bodies["pnl"] = body;
  // A load that is still running could bring the old body after the new one, so the press waits
  // until nothing is in flight.
  ASSERT_TRUE(spinUntil([&] { return !DeskLive::of(*app_).loadInFlight("pnl"); }, 10000));
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
  ASSERT_TRUE(waitFor(QStringLiteral("+$300.00 of +$799.15")));
  EXPECT_TRUE(books.isNull());
  EXPECT_FALSE(shows(root_.get(), QStringLiteral("+$286.40 of +$799.15")));
  EXPECT_EQ(root_->findChild<QWidget*>(QStringLiteral("fdLimitTile")), limit.data()) << "the limit did not change";
}

TEST_F(DeskPages, BookPanesStackBelow1100) {
  // The two widths stand on either side of the limit: 1099 stacks and 1100 does not.
  for (int width : {1099, 1100}) {
    SCOPED_TRACE(width);
    RatioColumns cols({new QWidget}, {new QWidget});
    cols.resize(width, 300);
    cols.show();
    settle(30);
    EXPECT_EQ(cols.stacked(), width < 1100);
  }
}

// The stream bar's Market item follows the summary: "Open" only for a true "market_open", no item for an
// empty summary. The description quotes the paper account, "—" when the setting is empty.
TEST_F(DeskPages, TheMarketItemAndTheDescriptionFollowTheSummaryAndTheSetting) {
  app_->setMe(internalUser());
  world_.desk.bodies["summary"] = Json{{"market_open", true}};
  open("fd-alerts");
  ASSERT_TRUE(waitFor(QStringLiteral("Stream: Live")));
  // All texts that start with "Market: " are collected, and the whole list is compared. That
  // catches a second item as well as a missing one, and an empty list means that no item is shown.
  auto marketItems = [&] {
    QStringList out;
    for (const QString& t : shownTexts(root_.get()))
      if (t.startsWith(QStringLiteral("Market: "))) out << t;
    return out;
  };
  // `summary` is what the service sends and `stored` what the model is to keep. They differ only
  // for an answer that is no object: [1] is kept as {"value":[1]}, which is not empty and so reads
  // "Closed", while {} gives no item at all.
  struct Case {
    const char* summary;
    const char* stored;
    QStringList want;
  };
  // Each row's section differs from the one before, so the page is seen to take the new answer.
  const std::vector<Case> cases = {{R"({"market_open":true})", R"({"market_open":true})", {"Market: Open"}},
                                   {R"({"trades":3})", R"({"trades":3})", {"Market: Closed"}},
                                   {R"({"market_open":true})", R"({"market_open":true})", {"Market: Open"}},
                                   {R"({"market_open":false})", R"({"market_open":false})", {"Market: Closed"}},
                                   {R"({"market_open":"true"})", R"({"market_open":"true"})", {"Market: Closed"}},
                                   {R"({})", R"({})", {}},
                                   {R"([1])", R"({"value":[1]})", {"Market: Closed"}}};
  const DeskLive& live = DeskLive::of(*app_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    world_.desk.bodies["summary"] = Json::parse(c.summary);
    const Json stored = Json::parse(c.stored);
    ASSERT_TRUE(spinUntil([&] { return !live.loadInFlight("summary"); }, 10000));
    tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
    ASSERT_TRUE(spinUntil([&] {
      auto section = live.model().section("summary");
      // The three conditions go together: the model has the new answer, no other load can replace
      // it, and the page has been redrawn from it. The text alone would not do, as "Market:
      // Closed" can be right for the wrong answer.
      if (section && *section == stored && !live.loadInFlight("summary") && marketItems() == c.want) return true;
      // Under a loaded sanitizer run the press was once seen to leave the earlier answer in place with nothing
      // in flight; pressing again keeps the case about what the page shows for the new answer.
      if (!live.loadInFlight("summary") && !(section && *section == stored))
        tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
      return false;
    }, 10000)) << marketItems().join(',').toStdString() << " "
               << (live.model().section("summary") ? live.model().section("summary")->dump() : std::string("none"));
  }
  const QString about = QStringLiteral(
      "Our own paper trading on IBKR paper (%1), with signals from Alpaca's live quotes, and our data collection, live. "
      "Read-only: the desk never sends an order.");
  // The description must match in full, so the account is checked in its place within the
  // sentence.
  auto describes = [&](const QString& text) {
    for (QWidget* w : root_->findChildren<QWidget*>())
      if (w->accessibleDescription() == text) return true;
    return false;
  };
  EXPECT_TRUE(describes(about.arg(QStringLiteral("DU1234567"))));  // the world's setting

  // The page refers to the app that makeApp() is about to replace, so it is dropped first. The new
  // config starts from the world's, which keeps the second app on the same loopback service, and
  // only the account is emptied.
  root_.reset();
  app::AppConfig config = world_.config();
  config.deskPaperAccount.clear();
  makeApp(std::make_unique<tn::testing::TestSignIn>(), config);
  app_->setMe(internalUser());
  open("fd-alerts");
  EXPECT_TRUE(spinUntil([&] { return describes(about.arg(QStringLiteral("\u2014"))); }, 10000));
}

// The scaling tile and card as a person reads them, one row per record.
TEST(ScalingStage, EdgeCases) {
  struct Case {
    const char* record;
    std::vector<const char*> tile;  // texts the tile shows; empty: no tile at all
    std::vector<const char*> card;  // texts or figures ("label: value (sub)") the card shows
    std::vector<const char*> notCard;
  };
  // The space at the end belongs to the text: the card's texts are compared whole, so without it
  // this would never match.
  const char* costs =
      "Costs: IBKR commission assumed at $0.65 a contract per fill ($2.60 a round trip on a 1-lot credit vertical) "
      "where IBKR did not report one. ";
  // Numbers may come as text and are rounded: a stage of 1.6 reads 2 and an "of" of "3" reads 3.
  // What is not a finite number falls back, so "NaN" and "1e999" give "Stage 1 of 3". A range
  // needs exactly two values; one or three give the sentence about 2 days of fills. Whole dollars
  // of the limit are shown without cents, 1500.5 as $1,500.50.
  const std::vector<Case> cases = {
      {R"({"sentence":"s"})", {"Stage 1 of 3 \u00b7 Learning"}, {"Stage 1 of 3", "Learning", "What stage 2 needs"},
       {"Ready for stage 2: waits for the owner"}},
      {R"({"stage":1.6,"of":"3","stage_name":"Sizing"})", {"Stage 2 of 3 \u00b7 Sizing"}, {"Stage 2 of 3", "Sizing"}, {}},
      {R"({"stage":"NaN","of":"1e999"})", {"Stage 1 of 3 \u00b7 Learning"}, {"Stage 1 of 3"}, {}},
      {R"({"error":"The scaling record could not be read.","sentence":"s"})", {},
       {"SCALING STAGE", "Stage 1 of 3", "Learning", "The scaling record could not be read."},
       {"What stage 2 needs", "s"}},
      {R"({"ready_for_next":"true"})", {"Stage 1 of 3 \u00b7 Learning"}, {}, {"Ready for stage 2: waits for the owner"}},
      {R"({"ready_for_next":true})", {"Stage 1 of 3 \u00b7 Learning"}, {"Ready for stage 2: waits for the owner"}, {}},
      {R"({"ci":{"per_trade":[1]}})", {}, {"Per trade: \u2014 (95% range: needs 2 days of fills)"}, {}},
      {R"({"ci":{"per_trade":[1,2,3]}})", {}, {"Per trade: \u2014 (95% range: needs 2 days of fills)"}, {}},
      {R"({"ci":{"per_trade":[-3.1,8.25]},"totals":{"per_trade":1.5}})", {}, {"Per trade: +$1.50 (95% range -$3.10 to +$8.25)"}, {}},
      {R"({"totals":{"real_pnl":-1234.5,"typical_day":0,"stage2_limit":1500}})", {},
       {"Real P&L: -$1,234.50 (After IBKR commissions (assumed))", "Typical day: $0.00 (The middle day (median))",
        "Stage-2 loss limit: $1,500 (Needs a losing normal day)", costs},
       {}},
      {R"({"totals":{"stage2_limit":1500.5},"commission":{"label":"measured"}})", {},
       {"Stage-2 loss limit: $1,500.50 (Needs a losing normal day)", "Real P&L: $0.00 (After IBKR commissions)"}, {costs}},
      {R"({"stages":[],"conditions":[{"label":"Days","now":"3 of 10"}]})", {}, {"What stage 2 needs", "Days", "3 of 10"}, {}},
      {R"({"stage":2,"stages":[{"stage":1,"name":"Learning","size":"1 lot","limit":"$500"},{"stage":2,"name":"Sizing","size":"2 lots"}]})",
       {}, {"Loss limit: $500", "Loss limit: null", "Now", "2 lots"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const Json record = Json::parse(c.record);
    std::unique_ptr<QWidget> tile(scalingStageTile(record));
    // A record with an error must give no tile at all, while its card still stands and shows the
    // error. In the other rows an empty list only means that the tile is not checked.
    if (c.tile.empty() && jFind(record, "error")) {
      EXPECT_EQ(tile, nullptr);
    } else if (!c.tile.empty()) {
      ASSERT_NE(tile, nullptr);
      for (const char* t : c.tile) EXPECT_TRUE(shownTexts(tile.get()).contains(QString::fromUtf8(t))) << t;
    }
    std::unique_ptr<QWidget> card(scalingStageCard(record));
    ASSERT_NE(card, nullptr);
    QStringList texts = shownTexts(card.get());
    // The strips tell their figures in one description, joined by "; ". Split up, each figure is
    // an entry of its own and can be compared whole like any other text.
    for (QWidget* w : card->findChildren<QWidget*>())
      if (!w->accessibleDescription().isEmpty()) texts << w->accessibleDescription().split(QStringLiteral("; "));
    for (const char* t : c.card) EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t << "\n" << texts.join('\n').toStdString();
    for (const char* t : c.notCard) EXPECT_FALSE(texts.contains(QString::fromUtf8(t))) << t;
    // The ladder is left out without stages; the heading and the grid stay.
    EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("fdLadder")) != nullptr, !jList(record, "stages").empty());
  }
  // The progress is held between 0 and 1, so 1.7 gives 1 and -0.2 gives 0. A number given as text
  // still counts, and a null value or a null pointer gives 0.
  for (auto [v, want] : std::initializer_list<std::pair<const char*, double>>{{"1.7", 1}, {"-0.2", 0}, {"0.25", 0.25}, {"\"0.5\"", 0.5}, {"null", 0}}) {
    const Json x = Json::parse(v);
    EXPECT_EQ(progressOf(&x), want) << v;
  }
  EXPECT_EQ(progressOf(nullptr), 0);
  // Each change of columns is tested on both sides: 1 up to 559, 2 from 560 to 999, 4 from 1000.
  // It goes from 2 straight to 4.
  for (auto [w, cols] : std::initializer_list<std::pair<double, int>>{{559, 1}, {560, 2}, {999, 2}, {1000, 4}})
    EXPECT_EQ(conditionColumns(w), cols) << w;
}

// The tile's meters stand one under another below 640; a missing "profit" condition leaves its place empty.
TEST(ScalingStage, TileMetersStackBelow640) {
  const Json record = Json::parse(R"({"conditions":[{"key":"days","label":"Days"},{"key":"fill_rate","label":"Fill rate"}]})");
  for (int width : {639, 640}) {
    SCOPED_TRACE(width);
    std::unique_ptr<QWidget> tile(scalingStageTile(record));
    ASSERT_NE(tile, nullptr);
    QWidget* row = tile->findChild<QWidget*>(QStringLiteral("fdTileMeters"));
    ASSERT_NE(row, nullptr);
    // Taken out of the tile, the row gets exactly the width the test sets, with no layout of a
    // parent to change it. It then has no owner, which is why the next line takes it over.
    row->setParent(nullptr);
    std::unique_ptr<QWidget> own(row);
    row->resize(width, 400);
    row->show();
    // The layout is made to run at once, so that the positions read below belong to the new width.
    row->layout()->activate();
    QCoreApplication::processEvents();
    QList<QWidget*> meters;
    // The children include the row's layout object, which is no widget; the cast leaves it out.
    for (QObject* o : row->children())
      if (auto* w = qobject_cast<QWidget*>(o)) meters << w;
    // Three places for two conditions: the missing "profit" keeps its empty widget in the middle,
    // so the fill rate does not move up into its place.
    ASSERT_EQ(meters.size(), 3);
    EXPECT_TRUE(tn::testing::shownTexts(meters[1]).isEmpty());  // the missing "profit"
    if (width < 640) {
      EXPECT_EQ(meters[0]->x(), meters[2]->x());
      EXPECT_LT(meters[0]->y(), meters[2]->y());
    } else {
      EXPECT_EQ(meters[0]->y(), meters[2]->y());
      EXPECT_LT(meters[0]->x(), meters[1]->x());
      EXPECT_LT(meters[1]->x(), meters[2]->x());
    }
  }
}

// A desk line draws from a kept layout; it must put every pixel where the painter's own drawing of the text in
// its box does, for each alignment, an odd and an even box height, a cut text, trailing spaces and the fonts
// of the tables, and the same again from the kept layout.
TEST(DeskLine, DrawsWhereThePainterDrawsTheText) {
  const TnTokens& t = TnTokens::darkSet();
  const QFont fonts[] = {t.mono(12).font(), t.text(12, {.w = 500}).font(), t.text(11).font()};
  const QString texts[] = {QStringLiteral("SPY 2026-01-16 512.0C"), QStringLiteral("-$1,204.50"),
                           QStringLiteral("Refused  "), QStringLiteral("IBKR \u03c3 \u2014 gap\u2026"),
                           QStringLiteral("tab\there")};
  const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
  // The heights 17 and 15 are odd and 24 is even, which matters because centring halves the space
  // left over and a different rounding shifts the text by a pixel. The box 40 wide is too narrow
  // for the longer texts and cuts them.
  const QRect boxes[] = {QRect(3, 2, 180, 17), QRect(0, 5, 97, 24), QRect(10, 0, 40, 15)};
  for (const QFont& font : fonts)
    for (const QString& text : texts)
      for (Qt::Alignment align : aligns)
        for (const QRect& box : boxes) {
          SCOPED_TRACE(QStringLiteral("%1 | %2 | %3 | %4x%5").arg(font.family(), text).arg(int(align)).arg(box.width()).arg(box.height()).toStdString());
          // Both ways draw with the same font, pen and ground, so a difference can only come from
          // the drawing. drawLine() gets just the horizontal alignment, as it centres the line in
          // height by itself; the painter has to be told.
          auto draw = [&](bool ours) {
            QImage img(200, 32, QImage::Format_ARGB32_Premultiplied);
            img.fill(t.surface);
            QPainter p(&img);
            p.setFont(font);
            p.setPen(t.ink);
            if (ours)
              drawLine(p, box, align, text);
            else
              p.drawText(box, int(align | Qt::AlignVCenter), text);
            return img;
          };
          const QImage painter = draw(false);
          EXPECT_TRUE(draw(true) == painter);
          EXPECT_TRUE(draw(true) == painter);  // from the kept layout
        }
}

// A paragraph paints from a kept layout; it must match the label's own painting of the same text pixel for
// pixel: wrapped into one or several lines, in a box shorter than the text (cut and clipped), aligned three ways.
TEST(DeskParagraph, PaintsAsTheLabelPaintsTheText) {
  const QString texts[] = {QStringLiteral("Delayed 15 min"),
                           QStringLiteral("E2 is our options strategy: it looks for options whose price is out of line "
                                          "with our own model of the volatility smile, trades the gap, and hedges the "
                                          "stock risk."),
                           QStringLiteral("Paper \u00b7 DU1234567 \u2014 trailing space ")};
  // One style leaves the line height alone and the other sets it to 1.4, so the distance between
  // wrapped lines is compared too.
  const TnStyleFn styles[] = {[](const TnTokens& t) { return t.text(12.5, {.color = t.ink3}); },
                              [](const TnTokens& t) { return t.text(13, {.color = t.ink2, .height = 1.4}); }};
  const Qt::Alignment aligns[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignTop,
                                  Qt::AlignHCenter | Qt::AlignBottom};
  for (const QString& text : texts)
    for (const TnStyleFn& style : styles)
      for (Qt::Alignment align : aligns)
        for (int width : {120, 333, 600})
          for (bool shortBox : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 | %2 | %3 | %4").arg(text.left(12)).arg(int(align)).arg(width).arg(shortBox).toStdString());
            Para para(text, style);
            para.setAlignment(align);
            QLabel label;
            label.setTextFormat(Qt::PlainText);
            label.setWordWrap(true);
            // The label takes its font and palette from the paragraph, so the comparison is about
            // wrapping, placing and clipping and not about the style.
            label.setFont(para.font());
            label.setPalette(para.palette());
            label.setAlignment(align);
            label.setText(text);
            // The 7 spare pixels make top, centre and bottom alignment give different pictures. A
            // height of 20 does the opposite and cuts off text that wraps into more lines.
            const int height = shortBox ? 20 : para.heightForWidth(width) + 7;
            para.resize(width, height);
            label.resize(width, height);
            auto render = [&](QWidget& w) {
              QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
              img.fill(TnTokens::darkSet().surface);
              w.render(&img);
              return img;
            };
            const QImage expected = render(label);
            EXPECT_TRUE(render(para) == expected);
            EXPECT_TRUE(render(para) == expected);  // from the kept layout
          }
}

// A block kept by its input stays while a rebuild hands the same input under the same token set; another
// input, another set, or a rebuild that does not ask for it makes it go.
TEST(KeptBlocks, ABlockStaysOnlyWhileItsInputAndTheTokenSetStay) {
  QWidget owner;
  Kept kept(&owner);
  QWidget host;
  int made = 0;
  // One call plays one rebuild of a page, in the order that Kept needs: park() sets the kept
  // blocks aside, same() hands back or makes those still wanted, and sweep() deletes the ones
  // nobody asked for.
  auto build = [&](const Json& input) {
    kept.park();
    QWidget* w = kept.same("b", input, [&] {
      ++made;
      return new QWidget;
    });
    // A maker may return null for a block that has nothing to show; that null is passed on, and it
    // does not disturb the block kept under the other name.
    EXPECT_EQ(kept.same("none", input, [] { return static_cast<QWidget*>(nullptr); }), nullptr);
    // The block gets its new parent before the sweep, as a page would put it into its new pane.
    if (w) w->setParent(&host);
    kept.sweep();
    return QPointer<QWidget>(w);
  };
  const Json a = Json::parse(R"({"stage":1,"rows":[1,2]})");
  const QPointer<QWidget> first = build(a);
  EXPECT_EQ(build(Json::parse(R"({"stage":1,"rows":[1,2]})")), first);  // equal, not the same object
  EXPECT_EQ(made, 1);
  // One number deep in the input differs, 3 for 2. That is enough to make a new block and delete
  // the old one.
  const QPointer<QWidget> other = build(Json::parse(R"({"stage":1,"rows":[1,3]})"));
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(made, 2);
  // The input is the same as in the build before, so only the change of token set can be the
  // reason for the new block.
  TnTheme::setActive(TnTokens::lightSet());
  const QPointer<QWidget> light = build(Json::parse(R"({"stage":1,"rows":[1,3]})"));
  // The active set is shared by the whole process, so it is put back for the tests that run after
  // this one.
  TnTheme::resetForTests();
  EXPECT_TRUE(other.isNull());
  EXPECT_EQ(made, 3);
  kept.park();
  kept.sweep();  // a rebuild that no longer shows the block
  EXPECT_TRUE(light.isNull());
}

// The trade log keeps its lines while a rebuild hands it the same rows, and draws them again for other rows.
TEST(TradeLogRows, TheSameRowsKeepTheLinesAndOtherRowsRedrawThem) {
  const std::vector<Json> rows{Json::parse(R"({"stage":"filled","text":"09:41 BUY 1 SPY"})"),
                               Json::parse(R"({"stage":"sent","text":"09:50 SELL 2 QQQ"})")};
  const Json tests = Json::parse(R"({"summary":"2 test fills","lines":["a","b"]})");
  TradeLog log;
  log.setRows(rows, tests, "IBKR", 40);
  const QPointer<Para> first = tn::testing::firstOf<Para>(&log);
  ASSERT_FALSE(first.isNull());
  // Equal rows handed over again must not touch the lines: the first paragraph has to be the same
  // widget as before, and not one with the same text.
  log.setRows(rows, tests, "IBKR", 40);
  EXPECT_FALSE(first.isNull());
  EXPECT_EQ(tn::testing::firstOf<Para>(&log), first.data());
  struct Change {
    const char* what;
    // An edit gets all four inputs by reference and changes just one of them, so each row shows
    // that this input alone is enough to redraw the lines.
    std::function<void(std::vector<Json>&, Json&, std::string&, int&)> edit;
  };
  for (const Change& c : std::initializer_list<Change>{
           {"a row", [](auto& r, auto&, auto&, auto&) { r[1]["stage"] = "filled"; }},
           {"the tests", [](auto&, auto& te, auto&, auto&) { te["summary"] = "3 test fills"; }},
           {"the broker", [](auto&, auto&, auto& b, auto&) { b = "Alpaca"; }},
           {"the limit", [](auto&, auto&, auto&, auto& l) { l = 1; }}}) {
    SCOPED_TRACE(c.what);
    // Every round starts from the same base again; otherwise the log would still hold the change
    // of the round before, and two inputs would differ at once.
    log.setRows(rows, tests, "IBKR", 40);
    const QPointer<Para> before = tn::testing::firstOf<Para>(&log);
    std::vector<Json> r = rows;
    Json te = tests;
    std::string b = "IBKR";
    int l = 40;
    c.edit(r, te, b, l);
    log.setRows(r, te, b, l);
    // The old lines are removed by a deferred delete, which waits for the event loop. None runs in
    // this test, so the pending deletes are carried out here; without this the old paragraph would
    // still be alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before.isNull());
  }
}

}  // namespace
}  // namespace tn::fenwold
