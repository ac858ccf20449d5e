// The Greeks screen: the ladder model, the partials as columns, and the screen over the desk with the build
// tree's engine (55 partial columns per side) and with a scripted engine (failure, a new dataset).
#include <QDir>
#include <QVBoxLayout>

#include "app/scope.h"
#include "app_fixture.h"
#include "desktop/app/state.h"
#include "desktop/screens/greeks/greeks_screen.h"
#include "desktop/screens/greeks/labels.h"
#include "desktop/screens/greeks/ladder_model.h"
#include "desktop/screens/greeks/ladder_table.h"
#include "engine_test_support.h"
#include "platform/export.h"
#include "scripted_engine.h"
#include "tn_data/synthetic_chain.h"
#include "tn_design_system/note.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"
#include "ui_testing.h"

namespace tn::testing {
namespace {

using desk::LadderModel;

// The spot is fixed at 100, so a strike's side of 100 decides whether a call or a put is in the
// money. The price is a tenth of the strike (95 gives 9.5), which lets the text of a price cell be
// traced back to its row.
Quote quote(double strike, bool call, std::string expiry, double T = 0.1, std::string und = "SPY") {
  Quote q;
  q.underlying = std::move(und);
  q.expiry = std::move(expiry);
  q.strike = strike;
  q.call = call;
  q.spot = 100;
  q.T = T;
  q.price = strike / 10;
  return q;
}

// The ladder tests name rows by their index here: 0 to 4 are SPY with a dated expiry, 5 and 6 are
// SPY with an empty one, 7 is QQQ. QQQ comes last so that the first underlying in text order
// differs from the first in row order. The series hold one value per row, in the same order, so
// adding or moving a row means changing both series and the expected indexes.
std::shared_ptr<Dataset> ladderData() {
  std::vector<Quote> rows{quote(100, true, "2026-02-20"), quote(95, true, "2026-02-20"),
                          quote(105, false, "2026-02-20"), quote(100, false, "2026-02-20"),
                          quote(100, true, "2026-02-20"),  // a duplicate: the last wins
                          quote(90, true, "", 0.25),       quote(90, false, "", 0.25000001),
                          quote(80, true, "2026-03-20", 0.2, "QQQ")};
  // Row 0 is the same contract at price 10; a price of 7.5 here makes the price cell show which of
  // the two was taken.
  rows[4].price = 7.5;
  auto d = std::make_shared<Dataset>("ladder", rows, "file");
  Dataset::Series s;
  // Rows 2 and 3 carry two forms of a missing volatility, a zero and a NaN, so that both can be
  // checked against rowsWithIv.
  s["iv"] = {0.2, 0.21, 0, kNaN, 0.19, 0.3, 0.31, 0.4};
  s["delta"] = {0.5, 0.7, -0.6, -0.5, 0.51, 0.9, -0.1, 0.5};
  d->setSeries(s, 12);
  return d;
}

TEST(GreekLabels, HeadingsAndSets) {
  EXPECT_EQ(desk::greekLabel("phi"), "Epsilon");
  EXPECT_EQ(desk::greekLabel("volga"), "Vomma");
  EXPECT_EQ(desk::greekLabel("vanna_vol"), "DvannaDvol");
  // A key without a heading of its own comes back unchanged.
  EXPECT_EQ(desk::greekLabel("unknown_key"), "unknown_key");
  ASSERT_EQ(desk::greekSets().size(), 5u);
  EXPECT_EQ(desk::greekSet("second").keys.size(), 9u);
  // An unknown set name falls back to the core set instead of failing.
  EXPECT_EQ(desk::greekSet("nope").key, "core");
}

TEST(LadderModelBuild, RowsStrikesColumnsAndCells) {
  auto d = ladderData();
  const LadderModel m = LadderModel::build(*d, std::nullopt, std::nullopt, "core", "both", nullptr);
  EXPECT_EQ(m.underlying, "QQQ") << "the first underlying in text order";
  const LadderModel spy = LadderModel::build(*d, std::string("SPY"), std::nullopt, "core", "both", nullptr);
  EXPECT_EQ(spy.expiry, "2026-02-20");
  // The row list keeps both copies of the duplicate call, in dataset order, while the strikes are
  // sorted and hold 100 once. The duplicate is settled in bySide, whose key is (is a call,
  // strike).
  EXPECT_EQ(spy.rows, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(spy.strikes, (std::vector<double>{95, 100, 105}));
  EXPECT_EQ(spy.bySide.at({true, 100}), 4u);
  // Only "price" and the series that exist: price, iv, delta.
  ASSERT_EQ(spy.columns.size(), 3u);
  EXPECT_EQ(spy.columns[0].second, "Market");
  // Three call columns, the strike, three put columns: 3 + 1 + 3 = 7. The cell indexes below
  // follow from this layout: 0 to 2 are the call's price, iv and delta, 3 is the strike, 4 to 6
  // are the put's.
  ASSERT_EQ(spy.header.size(), 7u);
  EXPECT_EQ(spy.header[0].text, "C MARKET");
  EXPECT_EQ(spy.header[3].text, "STRIKE");
  EXPECT_EQ(spy.header[6].text, "P DELTA");
  // Row 100 (index 1): call from row 4, ATM strike in the accent, puts from row 3.
  const auto& line = spy.cells[1];
  EXPECT_EQ(line[0].text, "7.5000");
  EXPECT_EQ(line[1].text, "19.00%");
  EXPECT_EQ(line[2].text, "0.51000");
  EXPECT_TRUE(line[3].atm);
  EXPECT_EQ(line[5].text, "") << "a NaN iv is an empty cell";
  // 105 has only a put: the call cells are empty and tinted? S = 100 < 105, so the calls are out of the money.
  EXPECT_EQ(spy.cells[2][0].text, "");
  EXPECT_FALSE(spy.cells[2][0].tint);
  EXPECT_FALSE(spy.cells[2][4].tint == false && spy.cells[2][4].text.empty()) << "the put at 105 is there";
  // A put is in the money when its strike is above the spot, here 105 > 100, and that is what the
  // tint marks.
  EXPECT_TRUE(spy.cells[2][4].tint);
  // 95 has only a call, in the money; the empty put cell is not tinted (S > 95).
  EXPECT_TRUE(spy.cells[0][0].tint);
  EXPECT_FALSE(spy.cells[0][4].tint);
  EXPECT_EQ(spy.cells[0][4].text, "");

  // With one side left out the strike column moves to the edge: last when just the calls are
  // shown, first when just the puts are.
  const LadderModel calls = LadderModel::build(*d, std::string("SPY"), std::nullopt, "core", "calls", nullptr);
  EXPECT_EQ(calls.header.back().text, "STRIKE");
  const LadderModel puts = LadderModel::build(*d, std::string("SPY"), std::nullopt, "core", "puts", nullptr);
  EXPECT_EQ(puts.header.front().text, "STRIKE");
  // "T=" keys: the two empty-expiry rows share one when equal to 4 decimals.
  const LadderModel t = LadderModel::build(*d, std::string("SPY"), std::string("T=0.2500"), "core", "both", nullptr);
  // The expiry times 0.25 and 0.25000001 both print as 0.2500, so the call and the put meet in one
  // ladder although their T values differ.
  EXPECT_EQ(t.rows, (std::vector<std::size_t>{5, 6}));
  // An underlying that disappears falls back to the first one and its first expiry.
  const LadderModel gone = LadderModel::build(*d, std::string("IWM"), std::string("x"), "core", "both", nullptr);
  // Neither the underlying nor the expiry asked for exists, so both are chosen afresh; keeping "x"
  // as the expiry would leave the ladder without rows.
  EXPECT_EQ(gone.underlying, "QQQ");
  EXPECT_EQ(gone.expiry, "2026-03-20");
  // Rows 2 (iv of zero) and 3 (NaN) are missing, and the rows of all underlyings and expiries are
  // taken together.
  EXPECT_EQ(desk::rowsWithIv(*d), (std::vector<std::size_t>{0, 1, 4, 5, 6, 7}));
}

// An engine answer over (S, σ, T, r, q): the screen's keys over (S, σ, r, q, T), time-odd negated.
TEST(PartialColumns, ReorderKeysAndSigns) {
  Partials p;
  p.exponents = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {1, 0, 1, 0, 0},
                 {2, 0, 1, 0, 0}, {0, 0, 2, 0, 0}, {0, 0, 0, 1, 0}};
  // One inner list per contract, with its entries in the order of the exponents. The 9 belongs to
  // the all-zero exponents, the undifferentiated value, which gets no column: seven exponents give
  // six columns.
  p.values = {{9, 1, 2, 3, 4, 5, 6}, {9, 10, 20, 30, 40, 50, 60}};
  // 3 and 7 are the dataset rows of the two contracts. The resulting values are keyed by these
  // numbers, not by position 0 and 1.
  const desk::PartialColumns c = desk::partialColumns(p, {3, 7});
  ASSERT_EQ(c.columns.size(), 6u);
  EXPECT_EQ(c.columns[0], (std::pair<std::string, std::string>{"d_10000", "Delta"}));
  // The engine has T in third place and the key has it last, so the exponents {0, 0, 1, 0, 0}
  // become d_00001. In the same way the derivative in r, fourth for the engine, becomes d_00100.
  EXPECT_EQ(c.columns[1], (std::pair<std::string, std::string>{"d_00001", "Theta"}));
  EXPECT_EQ(c.columns[2].first, "d_00100") << "orders ascending, the engine's order kept among equals";
  EXPECT_EQ(c.columns[3].first, "d_10001");
  EXPECT_EQ(c.columns[4].first, "d_00002");
  EXPECT_EQ(c.columns[5].first, "d_20001");
  EXPECT_EQ(c.values.at("d_10000").at(3), 1);
  // One derivative in T is odd, so the engine's 20 changes sign. Two are even: d_00002 below keeps
  // its 5.
  EXPECT_EQ(c.values.at("d_00001").at(7), -20);
  EXPECT_EQ(c.values.at("d_10001").at(3), -3);
  EXPECT_EQ(c.values.at("d_20001").at(7), -40);
  EXPECT_EQ(c.values.at("d_00002").at(3), 5);
  EXPECT_EQ(c.values.at("d_00100").at(7), 60);
  // There are two lists of values but one row number, so the values could not be matched to rows
  // and the call throws.
  EXPECT_THROW(desk::partialColumns(p, {1}), std::invalid_argument);
}

class GreeksScreenTest : public AppFixture {
 protected:
  // The environment is set before the app is made and started, so the desk comes up offline and
  // with the library under test. The wait is checked with EXPECT because ASSERT can't be used in a
  // function that returns a value.
  app::AppController& startDesk() {
    tnt::prepareDesignSystem();
    setenv("TN_OFFLINE", "1", 1);
    setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
    app::AppController& app = makeApp();
    app.start();
    QFuture<void> started = app.startDesk();
    EXPECT_TRUE(spinUntil([&] { return started.isFinished(); }, 60000));
    return app;
  }
  // The run is waited for before the dataset is selected, so the screen finds the computed series
  // in place when the dataset becomes current. The nine strikes lie around the given spot, and a
  // different spot makes two datasets easy to tell apart.
  std::shared_ptr<Dataset> computed(app::AppController& app, const std::string& name, double spot) {
    ChainSpec spec;
    spec.valuation = systemNow();
    spec.underlyings = {{"SPY", spot, 0.01, false, 5}};
    spec.expiryDays = {10, 31};
    spec.strikes = 9;
    spec.moneynessLo = 0.9;
    spec.moneynessHi = 1.1;
    auto ds = std::make_shared<Dataset>(name, syntheticChain(spec), "file");
    auto job = app.desk().run(ds);
    EXPECT_TRUE(spinUntil([&] { return job.isFinished(); }, 60000));
    app.desk().select(ds);
    return ds;
  }
  // The layout hands the screen over to the root widget, so the returned pointer is good until
  // root_ is reset or replaced. The token set is overridden before the screen is built and shown.
  desk::GreeksScreen* open(app::AppController& app, bool dark = true) {
    root_ = std::make_unique<app::AppRoot>(app);
    TnTokens::setOverride(root_.get(), dark ? &TnTokens::darkSet() : &TnTokens::lightSet());
    TnOverlay::install(root_.get());
    // The widgets are laid out and can be grabbed as if shown, but no window appears on the
    // display.
    root_->setAttribute(Qt::WA_DontShowOnScreen);
    root_->resize(1300, 760);
    auto* l = new QVBoxLayout(root_.get());
    l->setContentsMargins(0, 0, 0, 0);
    auto* s = new desk::GreeksScreen;
    l->addWidget(s);
    root_->show();
    tnt::settle();
    return s;
  }
  // The widget tree was built over the app controller, so it is destroyed before the base fixture
  // tears down.
  void TearDown() override {
    root_.reset();
    AppFixture::TearDown();
  }
  std::unique_ptr<app::AppRoot> root_;
};

TEST_F(GreeksScreenTest, CoreAndAllPartialsOnTheEngine) {
  app::AppController& app = startDesk();
  auto ds = computed(app, "book.csv", 500);
  for (const bool dark : {true, false}) {
    desk::GreeksScreen* s = open(app, dark);
    EXPECT_EQ(s->model().underlying, "SPY");
    EXPECT_EQ(s->model().strikes.size(), 9u);
    EXPECT_EQ(s->model().columns.front().first, "price");
    root_->grab().save(QDir::tempPath() + (dark ? "/tn_greeks_core_dark.png" : "/tn_greeks_core_light.png"));
    s->setSet("full");
    tnt::settle();
    ASSERT_TRUE(spinUntil([&] { return s->partials().has_value(); }, 60000));
    tnt::settle();
    // Switching to the full set asks the engine once; the refresh that follows the answer must not
    // ask again.
    EXPECT_EQ(s->partialRequests(), 1);
    ASSERT_EQ(s->model().columns.size(), 55u);
    // 55 partials on each side and the strike between them: 2 × 55 + 1 = 111.
    EXPECT_EQ(s->model().header.size(), 111u);
    // A partial's key is "d_" and five digits, seven characters, so this tells that the first
    // column is no longer "price".
    EXPECT_EQ(s->model().columns.front().first.size(), 7u);
    // Delta of the partials equals the book run's delta (the same European model at the same iv).
    const std::size_t row = s->model().rows.front();
    // The model's rows are dataset rows, so one number indexes the partials, the quotes and the
    // stored series alike.
    const double delta = s->partials()->values.at("d_10000").at(row);
    if (!ds->quotes()[row].american) {
      EXPECT_NEAR(delta, ds->seriesOf("delta")->at(row), 1e-9);
    }
    root_->grab().save(QDir::tempPath() + (dark ? "/tn_greeks_full_dark.png" : "/tn_greeks_full_light.png"));
    // The export table: 14 contract columns then 55 partials; core repeats neither price nor iv.
    std::vector<std::string> keys;
    for (const auto& [k, h] : s->model().columns) keys.push_back(k);
    const auto t = app::exportRowsTable(*ds, s->model().rows, keys, &s->partials()->values);
    EXPECT_EQ(t.header.size(), 14u + 55u);
    EXPECT_EQ(t.rows.size(), s->model().rows.size());
    s->setSet("core");
    tnt::settle();
    std::vector<std::string> coreKeys;
    for (const auto& [k, h] : s->model().columns) coreKeys.push_back(k);
    const auto core = app::exportRowsTable(*ds, s->model().rows, coreKeys);
    EXPECT_EQ(std::count(core.header.begin(), core.header.end(), "price"), 1);
    EXPECT_EQ(std::count(core.header.begin(), core.header.end(), "iv"), 1);
    // Closing the screen here gives the second theme a new one, whose request count starts again.
    root_.reset();
  }
}

TEST_F(GreeksScreenTest, AFailureOffersTryAgainAndANewDatasetIsComputedAnew) {
  app::AppController& app = startDesk();
  auto first = computed(app, "first.csv", 500);
  ScriptedEngine engine;
  desk::GreeksScreen* s = open(app);
  // The engine is replaced before the full set is chosen, so the request for partials goes to the
  // scripted one and waits there until the test answers it.
  s->setEngine(&engine);
  s->setSet("full");
  tnt::settle();
  ASSERT_EQ(engine.partialCalls.size(), 1u);
  EXPECT_TRUE(s->computing());
  engine.failPartials(0, "partials: out of memory");
  tnt::settle();
  EXPECT_FALSE(s->computing());
  bool shown = false;
  for (auto* n : s->findChildren<TnNote*>())
    shown |= n->isVisibleTo(s) &&
             n->accessibleName() == "The partial derivatives could not be computed: partials: out of memory";
  EXPECT_TRUE(shown);
  EXPECT_EQ(engine.partialCalls.size(), 1u) << "no retry loop";
  // A retry is a new request with index 1; the failed one keeps index 0.
  s->retry();
  tnt::settle();
  ASSERT_EQ(engine.partialCalls.size(), 2u);

  // Another dataset becomes current while the request runs: its answer is dropped, the new rows asked for.
  auto second = computed(app, "second.csv", 200);
  tnt::settle();
  // The answer reports the contract's spot as its Delta, so a value shows which dataset it was
  // computed for: 500 for the first, 200 for the second.
  const auto answerFor = [](const std::vector<Quote>& quotes) {
    Partials p;
    p.exponents = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}};
    for (const Quote& q : quotes) p.values.push_back({0, q.spot});
    return p;
  };
  // This answers the request made for the first dataset, which is no longer current. The screen
  // must not show it, and must by then have made a third request with the new quotes.
  engine.answerPartials(1, answerFor(engine.partialCalls[1].quotes));
  tnt::settle();
  ASSERT_EQ(engine.partialCalls.size(), 3u);
  EXPECT_FALSE(s->partials().has_value());
  EXPECT_EQ(engine.partialCalls[2].quotes.front().spot, 200);
  engine.answerPartials(2, answerFor(engine.partialCalls[2].quotes));
  tnt::settle();
  ASSERT_TRUE(s->partials().has_value());
  EXPECT_EQ(s->partials()->values.at("d_10000").begin()->second, 200);
}

}  // namespace
}  // namespace tn::testing
