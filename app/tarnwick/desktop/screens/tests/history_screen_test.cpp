// The history screen over recordings written by the recorder into the desk folder, and over the current
// dataset: the middle contract, the chips and charts, failures that keep what is shown, the latest open
// winning, and the desk-state readers.
#include "desktop/screens/history/history_screen.h"

#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "app_fixture.h"
#include "desktop/app/desk_files.h"
#include "desktop/app/desk_kit.h"
#include "desktop/screens/history/desk_chip.h"
#include "engine_test_support.h"
#include "http_double.h"
#include "tn_data/parquet/writer.h"
#include "tn_design_system/button.h"
#include "tn_design_system/overlay.h"

namespace tn::testing {
namespace {

using desk::HistoryScreen;

// The quotes differ in nothing but the contract name, so tests can choose the middle contract by
// name alone. Bid and ask lie 0.05 on either side of the mid.
std::shared_ptr<Dataset> chainOf(std::vector<std::string> contracts, double mid) {
  std::vector<Quote> quotes;
  for (const std::string& c : contracts) {
    Quote q;
    q.underlying = "SPY";
    q.expiry = "2027-01-15";
    q.strike = 100;
    q.bid = mid - 0.05;
    q.ask = mid + 0.05;
    q.price = mid;
    q.spot = 100;
    q.T = 0.05;
    q.contract = c;
    quotes.push_back(q);
  }
  return std::make_shared<Dataset>("SPY live", std::move(quotes), "alpaca");
}

class HistoryScreenTest : public AppFixture {
 protected:
  // ASSERT works here because SetUp returns nothing; if the desk does not start, the test body is
  // not run.
  void SetUp() override {
    AppFixture::SetUp();
    setenv("TN_OFFLINE", "1", 1);
    setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
    app::AppController& a = makeApp();
    a.start();
    ASSERT_TRUE(waitFor(a.startDesk()));
  }
  // Resetting the root also deletes the screen, which is its child, and leaves screen_ dangling;
  // nothing may use it after this.
  void TearDown() override {
    root_.reset();
    AppFixture::TearDown();
  }
  // A second call replaces the root and with it the earlier screen, so a reference from the first
  // call must not be kept.
  HistoryScreen& open() {
    root_ = std::make_unique<app::AppRoot>(*app_);
    root_->resize(1200, 900);
    TnOverlay::install(root_.get());
    auto* l = new QVBoxLayout(root_.get());
    l->setContentsMargins(0, 0, 0, 0);
    app::ScreenContext ctx{*app_, app_->desk(), services_, app_->config(), "desk-history", {}};
    screen_ = new HistoryScreen(ctx, root_.get());
    l->addWidget(screen_);
    root_->show();
    return *screen_;
  }
  // One recording of the given frames (each a chain of those contracts), written by the recorder.
  std::filesystem::path record(const std::vector<std::vector<std::string>>& frames, Time start) {
    recording::Recorder r(desk::deskPath("recordings"), "alpaca_SPY", start);
    Time at = start;
    for (const auto& contracts : frames) {
      // The time moves on before the frame is added, so the first frame is 30 seconds after the
      // start. With a start of 15:00:00 the files are named 150030 and 150100, and the test of
      // frames out of order relies on those names.
      at += std::chrono::seconds(30);
      // The mid rises with the recorder's count, so successive frames carry different prices.
      r.add(*chainOf(contracts, 1.0 + r.count() * 0.1), at);
    }
    return r.folder();
  }
  // A condition that is never true makes spinUntil run the event loop for its whole time, which
  // lets pending updates reach the widgets before they are read. The other readers below wait in
  // the same way.
  QStringList texts() {
    spinUntil([] { return false; }, 30);
    QStringList out;
    for (QWidget* w : screen_->findChildren<QWidget*>())
      if (auto* l = dynamic_cast<desk::Label*>(w); l != nullptr && l->isVisible()) out << l->text();
    return out;
  }
  std::vector<desk::DeskChip*> chips() {
    std::vector<desk::DeskChip*> out;
    for (QWidget* w : screen_->findChildren<QWidget*>())  // DeskChip has no meta-object of its own
      if (auto* c = dynamic_cast<desk::DeskChip*>(w); c != nullptr && c->isVisible()) out.push_back(c);
    return out;
  }
  // Hidden buttons don't count: a button may exist in the tree while the screen is not offering
  // it.
  bool shows(const QString& label) {
    spinUntil([] { return false; }, 30);
    for (auto* b : screen_->findChildren<TnButton*>())
      if (b->accessibleName() == label && b->isVisible()) return true;
    return false;
  }
  // Charts are counted by their titles, the series labels in upper case among the visible texts.
  // Changing how a chart writes its title changes this count.
  int charts() {
    spinUntil([] { return false; }, 30);
    int n = 0;
    const QStringList shown = texts();
    for (const desk::HistorySeries& s : desk::kHistorySeries)
      n += static_cast<int>(std::count(shown.begin(), shown.end(), QString::fromUtf8(s.label).toUpper()));
    return n;
  }
  // The longer wait comes before the grab, and a picture is written just when the environment
  // names a folder for it.
  void shot(const char* name) {
    spinUntil([] { return false; }, 700);
    if (const char* dir = std::getenv("TN_TEST_PNG_DIR"))
      root_->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
  }

  std::unique_ptr<app::AppRoot> root_;
  HistoryScreen* screen_ = nullptr;
  // Fixed, so that the file names, days and note texts the tests expect can be written out as
  // constants.
  const Time t0 = *parseIso("2027-01-04T15:00:00Z");
};

TEST_F(HistoryScreenTest, FreshScreenOffersTheRecordingsAndTheFourFirstSeries) {
  HistoryScreen& s = open();
  EXPECT_TRUE(texts().contains("Choose a recording or use the current data."));
  ASSERT_EQ(chips().size(), 13u);
  QStringList selected;
  for (auto* c : chips())
    if (c->selected()) selected << c->label();
  // The order is that of the chips on the screen. None of this needs a recording: the choice of
  // series exists before there is a table.
  EXPECT_EQ(selected, (QStringList{"Mid price", "Implied volatility", "Delta", "Gamma"}));
  // Without a table there is nothing to export.
  EXPECT_FALSE(shows("Export…"));
  EXPECT_FALSE(s.table());
}

TEST_F(HistoryScreenTest, OpeningChoosesTheMiddleContractAndChartsItsRows) {
  // The middle is the entry at size / 2: for three contracts 3 / 2 = 1, which is B.
  const auto three = record({{"A", "B", "C"}, {"A", "B", "C"}}, t0);
  // Four contracts given in reverse. Sorted they are A, B, C, D and entry 4 / 2 = 2 is C; in the
  // order given it would be B, so the result expected below also proves the sorting. The later
  // start gives this recording a folder of its own.
  const auto four = record({{"D", "C", "B", "A"}}, t0 + std::chrono::hours(1));
  HistoryScreen& s = open();
  ASSERT_EQ(desk::recordings(app_->desk()).size(), 2u);

  ASSERT_TRUE(waitFor(s.open(three)));
  EXPECT_EQ(s.contract().value_or(""), "B");
  EXPECT_EQ(s.contractRows().size(), 2u) << "one row per frame";
  EXPECT_TRUE(shows("Export…"));
  EXPECT_EQ(charts(), 1) << "of the four shown series only the mid is recorded before any computation";
  shot("desk-history-recording");

  ASSERT_TRUE(waitFor(s.open(four)));
  EXPECT_EQ(s.contract().value_or(""), "C");

  // Deselecting every chip leaves no chart but keeps the controls.
  for (const char* key : {"mid", "iv", "delta", "gamma"}) s.toggle(key);
  EXPECT_TRUE(s.shown().empty());
  EXPECT_EQ(charts(), 0);
  EXPECT_TRUE(shows("Export…"));
  EXPECT_TRUE(shows("Use the current data"));

  // A contract without rows: no export, the text.
  s.choose("Z");
  EXPECT_FALSE(shows("Export…"));
  EXPECT_TRUE(texts().contains("No rows for this contract."));
}

// A frame that goes back in time is left out of the charts and said in a note above them.
TEST_F(HistoryScreenTest, AFrameOutOfTimeOrderIsLeftOutAndSaid) {
  const auto folder = record({{"A", "B", "C"}, {"A", "B", "C"}}, t0);
  HistoryScreen& s = open();
  ASSERT_TRUE(waitFor(s.open(folder)));
  // Notes are recognised by their tone property and read through their accessible name, which
  // holds the full sentence.
  const auto notes = [&] {
    spinUntil([] { return false; }, 30);
    QStringList out;
    for (QWidget* w : screen_->findChildren<QWidget*>())
      if (w->property("tnTone").toString() == "warn" && w->isVisible()) out << w->accessibleName();
    return out;
  };
  EXPECT_TRUE(notes().isEmpty()) << "a recording in order says nothing";
  // The first frame again, under a name that sorts after the second.
  std::filesystem::copy_file(folder / "20270104T150030Z.parquet", folder / "20270104T150130Z.parquet");
  // The folder is opened again because the file was added after the first open. The copy still
  // holds the time 15:00:30 inside, whatever its name says.
  ASSERT_TRUE(waitFor(s.open(folder)));
  EXPECT_EQ(s.contractRows().size(), 2u) << "the frame out of order is not charted";
  EXPECT_EQ(notes(), QStringList{"1 frame left out of the history. First: 20270104T150130Z.parquet is timed "
                                 "2027-01-04T15:00:30Z, before the frame before it (2027-01-04T15:01:00Z)."});
  shot("desk-history-frame-left-out");
}

TEST_F(HistoryScreenTest, AFailedOpenKeepsTheTableAndOnlyTheLatestOpenIsShown) {
  const auto good = record({{"A", "B", "C"}}, t0);
  HistoryScreen& s = open();
  ASSERT_TRUE(waitFor(s.open(good)));

  // A folder whose chain file has no contract column.
  const std::filesystem::path bare = desk::deskPath("recordings") / "alpaca_QQQ_20270104T160000Z";
  std::filesystem::create_directories(bare);
  // A valid file with a single time column, so the open gets past the reader and fails on the
  // missing contract column.
  const auto bytes = writeParquetColumns({{"ts", "string", {std::string("2027-01-04T16:00:00Z")}}}, "test");
  {
    // The stream lives in a block of its own: its end closes the file, so all bytes are written
    // before the screen reads it.
    std::ofstream f(bare / "20270104T160000Z.parquet", std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A failed open still finishes its future normally. The failure shows in error(), not in the
  // wait.
  ASSERT_TRUE(waitFor(s.open(bare)));
  EXPECT_EQ(s.error().value_or(""), "This recording has no contract column.");
  EXPECT_EQ(s.contract().value_or(""), "B") << "the previous table stays";

  // A damaged chain file: the reader's text.
  const std::filesystem::path damaged = desk::deskPath("recordings") / "alpaca_IWM_20270104T160000Z";
  std::filesystem::create_directories(damaged);
  // The temporary stream is closed at the end of this statement, before the open.
  std::ofstream(damaged / "20270104T160000Z.parquet") << "not parquet";
  ASSERT_TRUE(waitFor(s.open(damaged)));
  // The wording belongs to the reader, so the test asks just for some text.
  EXPECT_FALSE(s.error().value_or("").isEmpty());
  EXPECT_EQ(s.contract().value_or(""), "B");

  // Two opens: only the later is applied.
  const auto later = record({{"P", "Q", "R", "S", "T"}}, t0 + std::chrono::hours(2));
  // Both opens are started before either is waited for. If the first were applied, it would leave
  // its error on the screen.
  QFuture<void> first = s.open(bare);
  QFuture<void> second = s.open(later);
  ASSERT_TRUE(waitFor(first));
  ASSERT_TRUE(waitFor(second));
  // Five contracts: entry 5 / 2 = 2 of P, Q, R, S, T.
  EXPECT_EQ(s.contract().value_or(""), "R");
  EXPECT_FALSE(s.error()) << "the earlier, failing open was dropped";
}

TEST_F(HistoryScreenTest, TheCurrentDataNeedsComputedValues) {
  HistoryScreen& s = open();
  auto ds = chainOf({"A", "B", "C"}, 1.0);
  // This dataset has quotes but no computed series, and it is in the desk when the current data is
  // asked for.
  app_->desk().addDataset(ds);
  s.openFile();
  EXPECT_FALSE(s.table()) << "not computed: nothing happens";
  // The demo arrives with computed values, so the same call now builds a table.
  ASSERT_TRUE(waitFor(app_->desk().openDemo()));
  s.openFile();
  ASSERT_TRUE(s.table());
  const auto cur = app_->desk().current();
  EXPECT_EQ(s.table()->rowCount(), cur->quotes().size());
  EXPECT_NE(s.table()->columnIndex("iv"), recording::RecordingTable::npos);
  const std::size_t source = s.table()->columnIndex("source");
  EXPECT_EQ(std::string(s.table()->text(0, source)), cur->source()) << "the source alone";
  const auto all = s.contracts();
  // The rule for the middle contract is the one used for recordings, with the screen's own
  // contract list as the reference.
  EXPECT_EQ(s.contract().value_or(""), all[all.size() / 2]);
  // All four series selected at the start have values here, whereas a plain recording gave one
  // chart.
  EXPECT_EQ(charts(), 4);
  shot("desk-history-current");
}

TEST_F(HistoryScreenTest, DeskStateReadersUseTheDeskFoldersRecordings) {
  // The older day is recorded first, yet the list below has the newer day first, so the order
  // comes from the days and not from the sequence of writing.
  record({{"SPY270115C00100000"}}, t0 - std::chrono::hours(48));
  record({{"SPY270115C00100000"}}, t0 - std::chrono::hours(24));
  const auto days = desk::previousDays(app_->desk(), "SPY", t0);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].day, "2027-01-03");
  EXPECT_EQ(days[1].day, "2027-01-02");
  // The underlying must match as a whole; "SP" is a prefix of "SPY" and must not find its
  // recordings.
  EXPECT_TRUE(desk::previousDays(app_->desk(), "SP", t0).empty());
  EXPECT_TRUE(desk::ivHistory(app_->desk(), "SPY").empty()) << "nothing computed, no iv column";
}

}  // namespace
}  // namespace tn::testing
