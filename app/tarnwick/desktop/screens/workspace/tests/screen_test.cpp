// The workspace screen offscreen over a real desk state and the real engine: its empty state, default sizes,
// splitters, legs from the chain, keys, the chain's cells and flashes, the rail and the price chart.
#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "analysis_view.h"
#include "app/scope.h"
#include "app_fixture.h"
#include "chain_view.h"
#include "desk_bar.h"
#include "desktop/app/desk_files.h"
#include "desktop/app/desk_kit.h"
#include "desktop/screens/exposure/pressure_map.h"
#include "desktop/screens/exposure/strike_plot.h"
#include "engine_test_support.h"
#include "greek_profile.h"
#include "http_double.h"
#include "layouts.h"
#include "pane_stats.h"
#include "position_code.h"
#include "price_chart_pane.h"
#include "quote_pane.h"
#include "screens/charts/drawing_store.h"
#include "smile_term.h"
#include "tn_api/console_api.h"
#include "tn_charts/controller.h"
#include "tn_charts/plot_view.h"
#include "tn_charts_finance/cone.h"
#include "tn_charts_finance/drawing_layer.h"
#include "tn_charts_finance/drawing_toolbar.h"
#include "tn_charts_finance/studies.h"
#include "tn_design_system/button.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/field.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/panes.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/transitions.h"
#include "tn_desk_io/recording.h"
#include "tn_engine/hosted_engine.h"
#include "ui_testing.h"
#include "watchlist.h"
#include "workspace_fit.h"
#include "workspace_screen.h"

namespace tn::testing {
namespace {

using workspace::ChainTable;
using workspace::Leg;
using workspace::WorkspaceScreen;

// The price is the intrinsic value, floored at 0.5, plus 1, so an out-of-the-money contract still
// has a positive price, bid and ask. With spot 101 the 100 call gets max(0.5, 1) + 1 = 2, quoted
// 1.9 to 2.1; the 105 call gets max(0.5, -4) + 1 = 1.5. Implied volatility is not set here: it
// comes later through setSeries.
Quote quote(const std::string& u, const std::string& expiry, double T, double K, bool call, double spot) {
  Quote q;
  q.underlying = u;
  q.expiry = expiry;
  q.T = T;
  q.strike = K;
  q.call = call;
  q.spot = spot;
  q.r = 0.03;
  q.price = std::max(0.5, call ? spot - K : K - spot) + 1;
  q.bid = q.price - 0.1;
  q.ask = q.price + 0.1;
  q.oi = 100;
  return q;
}

// Two symbols; AAA has two expiries of strikes 90..110 around a spot of 101.
std::shared_ptr<Dataset> makeBook(double bidBump = 0) {
  // Row order matters because legs are indexes into these rows. AAA fills rows 0 to 19 (two
  // expiries, five strikes, call before put) and BBB rows 20 to 25, 26 in all. In the first expiry
  // the 90 call is row 0, the 95 call row 2 and the 100 call row 4.
  std::vector<Quote> qs;
  for (const auto& [e, T] :
       std::vector<std::pair<std::string, double>>{{"2027-02-19", 0.15}, {"2027-03-19", 0.23}})
    for (double K = 90; K <= 110; K += 5)
      for (bool call : {true, false}) qs.push_back(quote("AAA", e, T, K, call, 101));
  for (double K = 45; K <= 55; K += 5)
    for (bool call : {true, false}) qs.push_back(quote("BBB", "2027-02-19", 0.15, K, call, 50));
  // The bump touches the bid alone, so a bumped book differs from a plain one in a single column
  // and a test can tell which cell has to react. The dereference relies on quote() having set a
  // bid on each row.
  for (Quote& q : qs) *q.bid += bidBump;
  auto d = std::make_shared<Dataset>("book.csv", qs, "file");
  Dataset::Series s;
  for (const Quote& q : qs) {
    // Calls and puts tilt in opposite directions, so the two sides of a strike differ: at spot 101
    // the 90 call gets 0.2 - 0.011 = 0.189 and the 90 put 0.211. The values are pushed in row
    // order, one per quote, which keeps each series aligned with the rows.
    s["iv"].push_back(0.2 + 0.001 * (q.strike - q.spot) * (q.call ? 1 : -1));
    s["delta"].push_back(q.call ? 0.5 : -0.5);
    s["gamma"].push_back(0.02);
    // Theta is per year; divided by 365 it gives a round -0.01 per day.
    s["theta"].push_back(-3.65);
    s["vega"].push_back(20);
  }
  d->setSeries(s, 1);
  return d;
}

// Fixture for the whole screen: open() starts the application and its desk, adds the book and
// builds the screen inside an offscreen root. Tests then act through clicks, keys or direct calls,
// run settle() and read widgets, desk state or pixels. The root owns the widgets, so pointers
// taken from them end with it.
class WorkspaceTest : public AppFixture {
 protected:
  // The steps depend on each other: the environment is set before the application exists, the desk
  // runs before data is added, and the data is there before the screen is built, so the first
  // build already sees it. The center argument names the tab the screen starts on.
  void open(bool withData = true, const char* center = "chain", std::function<void()> beforeScreen = {}) {
    setenv("TN_OFFLINE", "1", 1);
    setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
    app::AppController& app = makeApp();
    app.start();
    ASSERT_TRUE(waitFor(app.startDesk()));
    // The hook runs between the desk's start and the adding of the book. Recordings written here
    // are on disk before the chain is first built, and a data set added here is older than the
    // book, which therefore ends up as the current one.
    if (beforeScreen) beforeScreen();
    if (withData) app.desk().addDataset(makeBook());
    tnt::prepareDesignSystem();
    // The test clock is shared by the whole process, so it is installed once and later tests go on
    // from wherever it stands. Tests must therefore count in advances, not in absolute times.
    if (!TnTestClock::installed()) TnTestClock::install(1'000'000);
    root_ = std::make_unique<app::AppRoot>(app);
    // Pins the dark tokens on this root, because the pixel checks compare with TnTokens::darkSet()
    // and must not depend on the theme of the machine.
    TnTokens::setOverride(root_.get(), &TnTokens::darkSet());
    TnOverlay::install(root_.get());
    // Qt treats the root as shown, with layout, visibility and painting working as usual, but puts
    // no window on the screen. Checks with isVisible() depend on the show() below.
    root_->setAttribute(Qt::WA_DontShowOnScreen);
    root_->resize(1440, 900);
    auto* l = new QVBoxLayout(root_.get());
    // Without margins the screen fills the root exactly, so the sizes the tests expect are those
    // of a 1440 × 900 screen.
    l->setContentsMargins(0, 0, 0, 0);
    app::ScreenContext ctx{app, app.desk(), services_, app.config(), "workspace", {}};
    screen_ = new WorkspaceScreen(ctx, center, root_.get());
    l->addWidget(screen_);
    root_->show();
    settle();
  }
  // Several rounds, because work done in one round can queue more for the next: a key changes the
  // state, the state queues a rebuild, and the rebuild lays out new widgets. Settling also moves
  // the test clock, so a test that looks into the middle of an animation must not call it.
  void settle() {
    for (int i = 0; i < 4; ++i) tnt::settle(60);
  }
  desk::AppState& desk() { return app_->desk(); }
  // Gives null when no such widget exists. The tests use that as the sign that a pane is folded or
  // closed, so a pane that is merely hidden would not pass for a closed one.
  QWidget* named(const char* name) { return screen_->findChild<QWidget*>(name); }
  // The workspace's widgets carry no meta-object of their own, so they are found by their C++ type.
  template <class W>
  std::vector<W*> all() {
    // The list is a snapshot of plain pointers. A rebuild may delete widgets, so it is taken again
    // after each change unless the test is checking that a widget survives.
    std::vector<W*> out;
    for (QWidget* w : screen_->findChildren<QWidget*>())
      if (auto* x = dynamic_cast<W*>(w)) out.push_back(x);
    return out;
  }
  // Settles first, so the picture shows the state after running animations have had time to
  // finish. The image has a device ratio of 1, which makes its pixel coordinates the same as the
  // root's widget coordinates; the probes below count on that.
  QImage shot() {
    settle();
    QImage img(root_->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(TnTokens::darkSet().bg);
    root_->render(&img);
    return img;
  }
  // The screen was built on references to the application and the desk, so the widgets have to go
  // before the base fixture takes down what they refer to.
  void TearDown() override {
    root_.reset();
    AppFixture::TearDown();
  }
  std::unique_ptr<app::AppRoot> root_;
  // Not owned here: the root deletes it as its child, so the pointer is not valid after the root
  // is reset.
  WorkspaceScreen* screen_ = nullptr;
};

TEST_F(WorkspaceTest, WithoutDataOnlyTheNoteAndTwoButtonsShow) {
  open(false);
  QStringList buttons;
  for (auto* b : screen_->findChildren<TnButton*>()) buttons << b->props().label;
  EXPECT_EQ(buttons, (QStringList{"Open the synthetic sample", "Go to Data"}));
  // The empty state only offers the sample; no data set is loaded until the user asks for one.
  EXPECT_EQ(desk().datasets().size(), 0u);
  EXPECT_TRUE(all<workspace::ChainView>().empty());
  for (auto* b : screen_->findChildren<TnButton*>())
    if (b->props().label == "Go to Data") b->props().onPressed();
  // The button's handler is called directly, without a click, and the route shows that it leads
  // away from the workspace.
  EXPECT_EQ(app_->route(), "desk-data");
}

TEST_F(WorkspaceTest, DefaultsSizesLinksAndTheSplitters) {
  open();
  EXPECT_EQ(screen_->underlying(), "AAA");
  ASSERT_NE(named("tnWatchlistPane"), nullptr);
  EXPECT_EQ(named("tnWatchlistPane")->height(), 46 * 2 + 92);
  EXPECT_EQ(named("tnWatchlistPane")->parentWidget()->width(), 228);
  EXPECT_EQ(named("tnLowerPane")->height(), 236);
  // With no legs and no stored choice the analysis pane is absent, not hidden, and its narrow rail
  // stands in its place.
  EXPECT_EQ(named("tnAnalysisPane"), nullptr);
  ASSERT_EQ(all<workspace::AnalysisRail>().size(), 1u);
  EXPECT_EQ(all<workspace::AnalysisRail>()[0]->width(), 28);
  EXPECT_EQ(desk().paneLink("chain"), 0);
  EXPECT_EQ(*screen_->expiry(), "2027-02-19");

  // The watchlist splitter: dragged far left and far right it stores its limits, and survives the rebuilds.
  TnSplitter* split = nullptr;
  // Picks the splitter by shape and place: taller than wide means it moves sideways, and a left
  // edge below 300 fits the one beside the 228 px watchlist.
  for (auto* s : screen_->findChildren<TnSplitter*>())
    if (s->height() > s->width() && s->mapTo(screen_, QPoint(0, 0)).x() < 300) split = s;
  ASSERT_NE(split, nullptr);
  const QPoint c = split->rect().center();
  QTest::mousePress(split, Qt::LeftButton, {}, c);
  // Each move is followed by settle() while the button is still down, so the rebuilds it causes
  // run in the middle of the drag. From 228 px, 40 px to the left would leave 188, still allowed;
  // the next step would leave 108 and has to stop at 180.
  for (int x : {-40, -120, -400}) {
    QTest::mouseMove(split, c + QPoint(x, 0));
    settle();
  }
  EXPECT_EQ(desk().pane("workspace.watchlist", 0), 180);
  for (int x : {100, 400, 800}) {
    QTest::mouseMove(split, c + QPoint(x, 0));
    settle();
  }
  QTest::mouseRelease(split, Qt::LeftButton, {}, c + QPoint(800, 0));
  EXPECT_EQ(desk().pane("workspace.watchlist", 0), 420);
  settle();
  EXPECT_EQ(named("tnWatchlistPane")->parentWidget()->width(), 420);
  // Out-of-range sizes from a layout are used but converted safely.
  EXPECT_EQ(workspace::toPixels(1e30), QWIDGETSIZE_MAX);
  // A double such as 1e30 does not fit an int, and converting it directly is undefined in C++. The
  // helper therefore has to bound the value first: QWIDGETSIZE_MAX, Qt's largest widget size, at
  // the top and 0 for a negative size.
  EXPECT_EQ(workspace::toPixels(-5), 0);
}

TEST_F(WorkspaceTest, ChainClicksBuildLegsAndCollapseClearsThem) {
  open();
  // The same table pointer is used after settle() below, so the rebuild that a new leg causes has
  // to keep the chain's table rather than replace it.
  ChainTable* table = screen_->chain()->table();
  // Row 2 is the 100 strike; its call bid sells one contract, twice gives two legs.
  const QRectF bid = table->cellRect(2, true, "bid");
  ASSERT_FALSE(bid.isEmpty());
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, bid.center().toPoint());
  settle();
  ASSERT_EQ(screen_->legs().size(), 1u);
  // A click on a bid sells, so the quantity is negative; the ask click further down buys and gives
  // +1.
  EXPECT_EQ(screen_->legs()[0].qty, -1);
  const Quote& q = desk().current()->quotes()[screen_->legs()[0].index];
  EXPECT_EQ(q.strike, 100);
  EXPECT_TRUE(q.call);
  EXPECT_NE(named("tnAnalysisPane"), nullptr) << "the first leg opens the pane";
  // Opening the pane because a leg arrived is not recorded as the user's choice, so no preference
  // is written. Collapsing it by hand is such a choice, and at the end of the test the preference
  // holds false.
  EXPECT_FALSE(desk().prefs().contains("workspace.analysisOn"));
  // The cell rectangles are asked for again before each click: the analysis pane has opened since
  // the first one and taken width from the chain, so the old rectangle may no longer lie over the
  // bid.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->cellRect(2, true, "bid").center().toPoint());
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->cellRect(3, false, "ask").center().toPoint());
  settle();
  ASSERT_EQ(screen_->legs().size(), 3u);
  EXPECT_EQ(screen_->legs()[2].qty, 1);

  // The rail shows the figures of the structure; copy puts exactly the position code on the clipboard.
  auto* analysis = screen_->analysis();
  ASSERT_NE(analysis, nullptr);
  // Exactly one of the two is set: a result to plot or an error message. The test with failing
  // computations expects the opposite pair.
  ASSERT_TRUE(analysis->props().pl);
  EXPECT_FALSE(analysis->props().error);
  EXPECT_NE(analysis->plot(), nullptr);
  analysis->props().onCopy();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            workspace::positionCode(*desk().current(), screen_->legs()));

  // A slider move of the spot recomputes nothing; the rail keeps its plot view.
  auto* plot = analysis->plot();
  // The address of the result serves as proof: a new computation would put a different object into
  // the props, while a mere slider move leaves the same one there.
  const auto* pl = analysis->props().pl.get();
  screen_->setSpotShift(0.05);
  settle();
  EXPECT_EQ(screen_->analysis()->props().pl.get(), pl);
  EXPECT_EQ(screen_->analysis()->plot(), plot);
  for (auto* sl : all<workspace::WorkspaceSlider>())
    if (sl->props().label == "Spot") {
      // The shift is a fraction of the spot: 101 × 1.05 = 106.05.
      EXPECT_EQ(sl->props().valueText, "+5.0%  106.05");
    }

  // "Collapse (a)" clears the legs and closes the pane.
  for (auto* b : screen_->findChildren<TnIconButton*>())
    if (b->accessibleName() == "Collapse (a)") QTest::mouseClick(b, Qt::LeftButton);
  settle();
  EXPECT_TRUE(screen_->legs().empty());
  EXPECT_EQ(named("tnAnalysisPane"), nullptr);
  // The preference is now written as false rather than left out, which keeps the user's closing of
  // the pane apart from the untouched default.
  EXPECT_EQ(desk().prefs()["workspace.analysisOn"], false);
}

// At the logical size of a 1440 × 900 window at text size 1.75 the chain keeps its room: the analysis pane
// folds into a rail that says why, the lower chart gives height, and back at the full size all returns. With
// legs the pane stays and the watchlist folds instead; the legs badge is never laid over the spot.
TEST_F(WorkspaceTest, AtALargerTextSizeTheChainKeepsItsRoomAndNoBadgeCoversTheSpot) {
  open();
  screen_->setPref("workspace.analysisOn", true);
  settle();
  ASSERT_NE(named("tnAnalysisPane"), nullptr);
  const auto centreWidth = [&] { return named("tnCentrePane")->width(); };
  // 1440 / 1.75 ≈ 823 and 900 / 1.75 ≈ 514. Shrinking the root to that size reproduces the room a
  // larger text size leaves, without scaling any text.
  root_->resize(823, 514);
  settle();
  EXPECT_GE(centreWidth(), workspace::kChainMinWidth);
  EXPECT_EQ(named("tnAnalysisPane"), nullptr) << "folded into its rail";
  ASSERT_EQ(all<workspace::AnalysisRail>().size(), 1u);
  EXPECT_TRUE(all<workspace::AnalysisRail>()[0]->toolTip().startsWith("Analysis needs more room"));
  // Folding for lack of room is a matter of layout and must leave the preference alone; otherwise
  // the pane would stay closed once the window is large again, which is checked below.
  EXPECT_EQ(desk().prefs()["workspace.analysisOn"], true) << "the user's choice is kept";
  EXPECT_EQ(named("tnLowerPane")->height(), 223);
  EXPECT_GT(screen_->chain()->table()->height(), 60) << "rows of the chain show";
  root_->resize(1440, 900);
  settle();
  EXPECT_NE(named("tnAnalysisPane"), nullptr);
  EXPECT_EQ(named("tnWatchlistPane")->parentWidget()->width(), 228);
  EXPECT_EQ(named("tnLowerPane")->height(), 236);

  // There are no legs yet, so this buys row 0, the 90 call of the first expiry, and the next line
  // sells row 2, the 95 call. Any legs would do: their presence is what changes which side pane
  // gives way.
  screen_->addLeg(screen_->legs().empty() ? 0 : 1, 1);
  screen_->addLeg(2, -1);
  settle();
  ASSERT_EQ(screen_->legs().size(), 2u);
  root_->resize(823, 514);
  settle();
  EXPECT_NE(named("tnAnalysisPane"), nullptr) << "legs keep the pane";
  EXPECT_EQ(named("tnWatchlistPane"), nullptr) << "the watchlist folds instead";
  shot();  // the chain header painted at this width
  // An empty rectangle is accepted here, as the header may leave the badge out when there is no
  // room for it.
  const QRectF badge = screen_->chain()->legsBadge();
  EXPECT_TRUE(badge.isEmpty() || badge.left() > screen_->chain()->spotTextRight())
      << "the badge beside the spot";
  root_->resize(1440, 900);
  shot();
  // Without this check the narrow case would also pass if the badge were never drawn at all.
  EXPECT_FALSE(screen_->chain()->legsBadge().isEmpty()) << "with room the badge shows";
  EXPECT_GT(screen_->chain()->legsBadge().left(), screen_->chain()->spotTextRight());
}

// The exposure tabs hold the analysis screens' views; the strike plot's pick opens the chain at the first
// expiry quoting that strike, and keeps the expiry for a strike none quotes.
TEST_F(WorkspaceTest, TheExposureTabsHoldTheirViewsAndTheStrikePickOpensTheChain) {
  open(true, "strike");
  ASSERT_EQ(all<desk::StrikePlot>().size(), 1u);
  // Only the view of the open tab exists, so a tab that is not shown does no work for its plot.
  EXPECT_TRUE(all<desk::PressureMap>().empty());
  screen_->openAtStrike(95);
  settle();
  ASSERT_NE(screen_->chain(), nullptr);
  // Strike 95 is quoted in both expiries, so the earlier one wins.
  EXPECT_EQ(screen_->chain()->props().expiry, "2027-02-19");
  EXPECT_TRUE(all<desk::StrikePlot>().empty()) << "the view left with its tab";
  screen_->chain()->props().onExpiry("2027-03-19");
  settle();
  // The book quotes 90, 95, 100, 105 and 110, so no expiry holds 101. The chain still opens, but
  // stays on the March expiry chosen just before rather than going back to the first.
  screen_->openAtStrike(101);
  settle();
  EXPECT_EQ(screen_->chain()->props().expiry, "2027-03-19");
}

TEST_F(WorkspaceTest, ThePressureTabHoldsThePressureMap) {
  open(true, "pressure");
  EXPECT_EQ(all<desk::PressureMap>().size(), 1u);
  // The counterpart of the strike tab's check: the two exposure views do not exist at the same
  // time.
  EXPECT_TRUE(all<desk::StrikePlot>().empty());
}

TEST_F(WorkspaceTest, KeysActOnlyWhenNothingElseWantsThem) {
  open();
  // The event carries key code 0 and only a text, so the screen has to match by the typed text. It
  // is sent to the table's viewport, where focus would be, and reaches the screen because Qt
  // passes an unaccepted key event on to the parents.
  auto key = [&](const char* text, Qt::KeyboardModifiers mods = {}, bool repeat = false) {
    QKeyEvent e(QEvent::KeyPress, 0, mods, QString::fromUtf8(text), repeat);
    QApplication::sendEvent(screen_->chain()->table()->viewport(), &e);
    settle();
  };
  key("]");
  EXPECT_EQ(*screen_->expiry(), "2027-03-19");
  key("]");
  EXPECT_EQ(*screen_->expiry(), "2027-03-19") << "the last expiry stays";
  key("[", {}, true);
  EXPECT_EQ(*screen_->expiry(), "2027-03-19") << "auto-repeat is not handled";
  key("[");
  key("[");
  EXPECT_EQ(*screen_->expiry(), "2027-02-19");
  // With Control held these are shortcuts for something else. A handler that ignored the modifier
  // would take the second for a plain "s" and leave the chain for the strike plot.
  key("c", Qt::ControlModifier);
  key("s", Qt::ControlModifier);
  EXPECT_EQ(screen_->center(), "chain");
  key("2");
  EXPECT_EQ(screen_->greekSet(), "second");
  key("C");
  EXPECT_EQ(screen_->center(), "chain") << "a shifted letter matches nothing";
  key("l");
  EXPECT_EQ(desk().prefs()["workspace.chartOn"], false);
  EXPECT_EQ(named("tnLowerPane"), nullptr);
  key("w");
  EXPECT_EQ(desk().prefs()["workspace.watchOn"], false);
  key("a");
  EXPECT_EQ(desk().prefs()["workspace.analysisOn"], true);
  EXPECT_NE(named("tnAnalysisPane"), nullptr);

  // Typed into a text field, nothing acts; nor with a dialog open.
  auto* field = new TnField({.label = "x"}, root_.get());
  field->show();
  // With focus in a text field the digit belongs to the text: the field receives it and the greek
  // set stays as it was.
  field->lineEdit()->setFocus();
  QTest::keyClick(field->lineEdit(), '1');
  settle();
  EXPECT_EQ(screen_->greekSet(), "second");
  EXPECT_EQ(field->text(), "1");
  // The field goes first, so that in the next check the open dialog is the only thing left that
  // can hold the key back.
  delete field;
  workspace::askLayoutName(screen_, "", [](std::optional<QString>) {});
  settle();
  key("3");
  EXPECT_EQ(screen_->greekSet(), "second");
}

TEST_F(WorkspaceTest, ChainCellsAndAFlashAsAPersonSeesThem) {
  open();
  ChainTable* table = screen_->chain()->table();
  const TnTokens& t = TnTokens::darkSet();
  // Cell rectangles are in viewport coordinates, while the images show the whole root. Adding this
  // origin turns one into the other.
  const QPoint origin = table->viewport()->mapTo(root_.get(), QPoint(0, 0));
  // Reads a pixel 2 px inside the cell's corner by default, where the background shows and not the
  // text.
  auto probe = [&](const QImage& img, QRectF r, double dx = 2, double dy = 2) {
    return tnt::at(img, origin.x() + r.left() + dx, origin.y() + r.top() + dy);
  };
  QImage img = shot();
  img.save("/tmp/workspace_chain_dark.png");
  // A call below the spot (90) sits on the ITM tint; the 100 strike (nearest 101) is the ATM cell.
  EXPECT_TRUE(tnt::near(probe(img, table->cellRect(0, true, "mid")), tnt::over(t.itm(), t.surface), 2));
  EXPECT_TRUE(tnt::near(probe(img, table->cellRect(2, true, "strike")),
                        tnt::over(TnTokens::alpha(t.accent, 0.22), t.surface), 2));
  // The spot line under the 100 row (100 ≤ 101 < 105).
  const QRectF row2 = table->cellRect(2, true, "strike");
  // The line is drawn at the lower edge of the row, so the pixel is read half a pixel above that
  // edge.
  EXPECT_TRUE(tnt::near(probe(img, row2, 2, ChainTable::kRow - 0.5), t.accent, 40));
  // A bid text pixel in the bid colour.
  const QRectF bidCell = table->cellRect(2, true, "bid").translated(origin);
  EXPECT_TRUE(tnt::near(tnt::strongest(img, bidCell.adjusted(4, 3, -4, -3), tnt::over(t.itm(), t.surface)),
                        t.bid(), 60));

  // New quotes with a higher bid flash the bid cell up, then it returns to its own background.
  auto ds = desk().current();
  // A second book with bids 0.5 higher supplies the new rows. They go into the same data set
  // object, as a refresh would do it, so the chain can compare each contract with what it showed
  // before.
  auto fresh = makeBook(0.5);
  ds->setQuotes(fresh->quotes(), ds->loadTime());
  ds->setSeries(fresh->series(), 1);
  emit desk().changed();
  // Paints without settling, unlike shot(). Settling would move the clock and the flash would be
  // over before it could be read.
  auto quick = [&] {
    QCoreApplication::processEvents();
    QImage i(root_->size(), QImage::Format_ARGB32_Premultiplied);
    root_->render(&i);
    return i;
  };
  // Small steps with event turns between them let the queued rebuild run and the flash start while
  // the clock has barely moved.
  for (int i = 0; i < 3; ++i) {
    TnTestClock::advance(1);
    QCoreApplication::processEvents();
  }
  // 3 + 597 puts the clock 600 ms after the change, where the flash still shows; the 700 ms added
  // below bring it to 1300 ms, when it has to be gone.
  TnTestClock::advance(597);
  QImage flashed = quick();
  // Row 4 is the 110 strike. Its call is out of the money at a spot of 101, so the cell has no ITM
  // tint and the flash lies over the plain surface colour.
  const QRectF bid4 = table->cellRect(4, true, "bid");
  const QColor up = tnt::over(t.flash(true), t.surface);
  EXPECT_TRUE(tnt::near(probe(flashed, bid4), up, 24)) << tnt::name(probe(flashed, bid4));
  TnTestClock::advance(700);
  QImage after = quick();
  EXPECT_TRUE(tnt::near(probe(after, bid4), t.surface, 2)) << tnt::name(probe(after, bid4));
}

// Five recordings of the book with every iv at 0.8, 0.9, 1, 1.1 and 1.2 times today's, in the desk folder;
// damaged: every chain file overwritten.
void recordBook(bool damaged) {
  const std::filesystem::path root = desk::deskPath("recordings");
  // The recorder's start time and the times given to add() are on the same day, the first of them
  // equal to the start. The recording is written from whole books, so it also holds the BBB
  // contracts.
  recording::Recorder rec(root, "file_AAA", *parseIso("2026-12-01T15:00:00Z"));
  int minute = 0;
  for (const double f : {0.8, 0.9, 1.0, 1.1, 1.2}) {
    auto book = makeBook();
    Dataset::Series s = book->series();
    // A contract at 0.2 today is recorded at 0.16, 0.18, 0.2, 0.22 and 0.24. Today's value then
    // has the rank (0.2 - 0.16) / (0.24 - 0.16) = 0.5, whatever the contract's own level.
    for (double& v : s["iv"]) v *= f;
    book->setSeries(s, 1);
    // One minute between the entries gives each a time of its own, in rising order: 15:00 to
    // 15:04.
    rec.add(*book, *parseIso("2026-12-01T15:00:00Z") + std::chrono::minutes(minute++));
  }
  // The files stay in place under their names and only their content is spoiled, so the reader
  // does find a recording and has to cope with not being able to read it.
  if (damaged)
    for (const auto& e : std::filesystem::directory_iterator(rec.folder())) {
      std::ofstream out(e.path(), std::ios::binary | std::ios::trunc);
      out << "not a chain file";
    }
}

QColor rankMiddle() {
  const TnTokens& t = TnTokens::darkSet();
  // The colour scale runs from a faint ok tint at rank 0 to a stronger bad tint at rank 1. Mixing
  // both at 0.5 and laying the result over the surface gives the opaque colour a screenshot shows.
  return tnt::over(tnMix(TnTokens::alpha(t.ok, 0.12), TnTokens::alpha(t.bad, 0.22), 0.5), t.surface);
}

// Today's iv sits half-way up each contract's recorded range: the iv cells take the middle rank colour.
TEST_F(WorkspaceTest, RecordedVolatilitiesShadeTheIvCellsByRank) {
  open(true, "chain", [] { recordBook(false); });
  ASSERT_NE(screen_->chain()->props().ivHist, nullptr);
  // 20 AAA and 6 BBB contracts: the history covers the whole book, not just the symbol and expiry
  // on show.
  EXPECT_EQ(screen_->chain()->props().ivHist->size(), 26u) << "every contract the recording holds";
  ChainTable* table = screen_->chain()->table();
  const QPoint origin = table->viewport()->mapTo(root_.get(), QPoint(0, 0));
  const QImage img = shot();
  img.save("/tmp/workspace_chain_rank.png");
  // The three cells differ in moneyness: the 90 put is out of the money, the 100 call and the 110
  // put are in it. All expect the rank colour over the plain surface, so the rank shade takes the
  // place of the ITM tint in an iv cell.
  for (const auto& [row, call] : {std::pair{0, false}, std::pair{2, true}, std::pair{4, false}}) {
    const QRectF r = table->cellRect(row, call, "iv");
    const QColor c = tnt::at(img, origin.x() + r.left() + 2, origin.y() + r.top() + 2);
    EXPECT_TRUE(tnt::near(c, rankMiddle(), 3)) << row << " " << call << " " << tnt::name(c);
  }
}

TEST_F(WorkspaceTest, ADamagedRecordingLeavesTheChainUnshaded) {
  open(true, "chain", [] { recordBook(true); });
  // Unreadable files give no history at all rather than an empty or partial one, so the chain has
  // a single state to test for.
  EXPECT_EQ(screen_->chain()->props().ivHist, nullptr);
  ChainTable* table = screen_->chain()->table();
  const QPoint origin = table->viewport()->mapTo(root_.get(), QPoint(0, 0));
  const QRectF r = table->cellRect(0, false, "iv");
  EXPECT_FALSE(tnt::near(tnt::at(shot(), origin.x() + r.left() + 2, origin.y() + r.top() + 2), rankMiddle(), 3));
}

TEST_F(WorkspaceTest, AStartStructurePlacesAFlyOnceAndTheGreekProfileArrives) {
  setenv("TN_STRUCTURE", "fly", 1);
  setenv("TN_PLVIEW", "greeks", 1);
  open();
  // Environment variables outlive the test within the process. They are removed as soon as the
  // screen has read them, or later tests would start with a fly as well.
  unsetenv("TN_STRUCTURE");
  unsetenv("TN_PLVIEW");
  ASSERT_EQ(screen_->legs().size(), 3u);
  // A fly is one, minus two and one contract, with the double short leg in the middle.
  EXPECT_EQ(screen_->legs()[1].qty, -2);
  // The start structure belongs to the first build. Placing it again on each rebuild would add
  // legs without end or undo what the user changed.
  screen_->rebuild();
  EXPECT_EQ(screen_->legs().size(), 3u);
  // The engine answers the profile request in its own time, so the test waits for the four charts
  // rather than for a fixed number of event rounds.
  ASSERT_TRUE(spinUntil([&] {
    settle();
    return screen_->greekProfile() != nullptr && screen_->greekProfile()->chartCount() == 4;
  }));
  EXPECT_FALSE(screen_->greekProfile()->errorText());
  QImage img = shot();
  img.save("/tmp/workspace_fly_greeks.png");
}

TEST_F(WorkspaceTest, PriceChartNeedsTenGoodBars) {
  open();
  workspace::PriceChartPane pane;
  auto bars = std::make_shared<Bars>();
  for (int i = 0; i < 9; ++i) {
    // Bar times are milliseconds since the epoch, and 86,400,000 ms make one day.
    bars->time.push_back(1.7e12 + i * 86400000.0);
    for (auto* c : {&bars->open, &bars->high, &bars->low, &bars->close}) c->push_back(100 + i);
    bars->volume.push_back(1000);
  }
  pane.setProps({.symbol = "AAA", .bars = bars});
  EXPECT_TRUE(pane.emptyText().startsWith("Only 9 daily bars were loaded for AAA; the chart needs 10."))
      << pane.emptyText().toStdString();
  // A copy is extended instead of the bars the pane already holds through its shared pointer, so
  // the pane gets a new object and is not changed behind its back.
  auto ten = std::make_shared<Bars>(*bars);
  ten->time.push_back(1.7e12 + 9 * 86400000.0);
  for (auto* c : {&ten->open, &ten->high, &ten->low, &ten->close}) c->push_back(110);
  ten->volume.push_back(1000);
  pane.setProps({.symbol = "AAA", .bars = ten});
  EXPECT_TRUE(pane.emptyText().isEmpty());
  auto repeated = std::make_shared<Bars>(*ten);
  // Two bars now share one time. The count still suffices, so the refusal comes from the check of
  // the bars themselves and names the symbol.
  repeated->time[5] = repeated->time[4];
  pane.setProps({.symbol = "AAA", .bars = repeated});
  EXPECT_TRUE(pane.emptyText().startsWith("The daily bars of AAA cannot be drawn: "))
      << pane.emptyText().toStdString();
}

// The user's chain has no bars: nothing stands in for them. No chart, sparkline, change, HV or range; the
// panes say that no bars were loaded and how to load them, and a bars file opened from the chart pane fills
// them.
TEST_F(WorkspaceTest, AnUnderlyingWithoutBarsShowsNoInventedHistory) {
  open();
  ASSERT_EQ(desk().current()->name(), "book.csv");
  EXPECT_TRUE(desk().bars().empty()) << "no generated series for the user's underlyings";
  ASSERT_NE(screen_->priceChart(), nullptr);
  EXPECT_TRUE(
      screen_->priceChart()->emptyText().startsWith("No daily bars were loaded for AAA. Open a bars file"))
      << screen_->priceChart()->emptyText().toStdString();
  EXPECT_EQ(screen_->priceChart()->view(), nullptr) << "no chart is drawn";
  const auto quotes = all<workspace::QuotePane>();
  ASSERT_EQ(quotes.size(), 1u);
  for (const workspace::QuoteRow& r : quotes[0]->rows()) {
    if (r.label == "Change" || r.label == "HV 20d" || r.label == "Range (bars)" || r.label == "σ / HV") {
      // The dash stands for an unknown value. A zero would read as a measured one, such as a day
      // without any change.
      EXPECT_EQ(r.value, "\u2013") << r.label;
    }
  }
  QWidget* note = screen_->findChild<QWidget*>("tnNoBarsNote");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  for (auto* w : all<workspace::WatchlistView>())
    for (const workspace::WatchlistItem& item : w->props().items) {
      // The same rule inside the data: no closes is a null pointer and an unknown change is NaN,
      // so neither can be mistaken for a flat history.
      EXPECT_EQ(item.closes, nullptr) << item.row.symbol << ": no sparkline";
      EXPECT_TRUE(std::isnan(item.row.change)) << item.row.symbol;
    }
  QImage img = shot();
  img.save("/tmp/workspace_no_bars.png");

  // "Open bars…" reads a bars file into the desk: the chart, change and HV come from it.
  QTemporaryDir dir;
  const QString file = dir.path() + "/aaa_daily.csv";
  {
    // The braces around this stream matter: leaving them closes the file and writes out its buffer
    // before the pane reads it.
    std::ofstream out(file.toStdString());
    out << "date,open,high,low,close,volume\n";
    for (int i = 0; i < 40; ++i) {
      const double c = 100 + 0.4 * i + 1.5 * std::sin(i * 0.9);
      // The days stop at 28, so each date exists in its month. The 40 bars run from 2026-09-01 to
      // 2026-09-28 and then from 2026-10-01 to 2026-10-12.
      const int day = 1 + i % 28, month = 9 + i / 28;
      out << "2026-" << (month < 10 ? "0" : "") << month << "-" << (day < 10 ? "0" : "") << day << ","
          << c - 0.3 << "," << c + 1 << "," << c - 1 << "," << c << ",1000\n";
    }
  }
  // The answer for the file picker is queued before the button is pressed, because the press asks
  // for a file at once.
  files_.openAnswers.push_back(file);
  bool pressed = false;
  for (auto* b : screen_->priceChart()->findChildren<TnButton*>())
    if (b->accessibleName() == "Open bars\u2026" && b->isVisible()) {
      b->props().onPressed();
      pressed = true;
    }
  // Without this the test would go on to wait for bars that nothing had requested, and fail with a
  // less useful message.
  ASSERT_TRUE(pressed);
  // Loading and the rebuild after it take several event turns. Both conditions are needed: the
  // desk holding the bars does not yet mean that the pane has drawn them.
  ASSERT_TRUE(spinUntil([&] {
    settle();
    return desk().barsOf("AAA", *desk().current()) != nullptr && screen_->priceChart()->emptyText().isEmpty();
  }));
  EXPECT_EQ(desk().bars().at("AAA")->size(), 40u);
  EXPECT_FALSE(desk().generatedBars("AAA"));
  EXPECT_EQ(screen_->findChild<QWidget*>("tnNoBarsNote"), nullptr);
  const auto filled = all<workspace::QuotePane>();
  ASSERT_EQ(filled.size(), 1u);
  for (const workspace::QuoteRow& r : filled[0]->rows()) {
    if (r.label == "HV 20d") {
      EXPECT_NE(r.value, "\u2013") << "from the loaded bars";
    }
  }
}

// Generated bars belong to the sample that made them: a user's chain of the same symbol shows none, and the
// sample's chart says its bars are synthetic.
TEST_F(WorkspaceTest, GeneratedBarsNeverStandBesideTheUsersData) {
  // The sample is added in the hook, hence before book.csv. It has the same quotes and symbols, so
  // the difference in bars can only come from the data set selected.
  open(true, "chain", [this] {
    auto book = makeBook();
    auto sample = std::make_shared<Dataset>("sample.csv", book->quotes(), "sample", "", true);
    sample->setSeries(book->series(), 1);
    desk().addDataset(sample);
  });
  ASSERT_TRUE(desk().generatedBars("AAA"));
  ASSERT_EQ(desk().current()->name(), "book.csv");
  ASSERT_NE(screen_->priceChart(), nullptr);
  EXPECT_TRUE(screen_->priceChart()->emptyText().startsWith("No daily bars were loaded for AAA."));
  for (auto* w : all<workspace::WatchlistView>())
    for (const workspace::WatchlistItem& item : w->props().items)
      EXPECT_EQ(item.closes, nullptr) << item.row.symbol;
  EXPECT_TRUE(screen_->priceChart()->badgeText().isEmpty());

  // Beside the sample they are drawn, and say that they are synthetic.
  desk().select(desk().datasets().back());
  // The sample was added first and was found at the end of the list, so newer data sets stand
  // before older ones.
  ASSERT_TRUE(desk().current()->synthetic());
  settle();
  ASSERT_NE(screen_->priceChart(), nullptr);
  EXPECT_TRUE(screen_->priceChart()->emptyText().isEmpty());
  EXPECT_EQ(screen_->priceChart()->badgeText(), "Synthetic data");
}

// Two files hold AAA: the workspace shows the one the user selected, and a symbol only the other holds makes
// that one current with a notice, never silently.
TEST_F(WorkspaceTest, TwoDatasetsWithOneSymbolShowTheSelectedOne) {
  open();
  std::shared_ptr<Dataset> first = desk().current();
  // This file quotes AAA around a spot of 120 instead of 101, so the quote pane's first value
  // tells which file is on show. CCC exists here alone and forces the switch tested below.
  std::vector<Quote> rows;
  for (double K = 110; K <= 130; K += 5)
    for (bool call : {true, false}) rows.push_back(quote("AAA", "2027-02-19", 0.15, K, call, 120));
  for (bool call : {true, false}) rows.push_back(quote("CCC", "2027-02-19", 0.15, 30, call, 31));
  auto second = std::make_shared<Dataset>("later.csv", rows, "file");
  Dataset::Series s;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    s["iv"].push_back(0.3);
    s["delta"].push_back(0.5);
    s["gamma"].push_back(0.02);
    s["theta"].push_back(-1);
    s["vega"].push_back(10);
  }
  second->setSeries(s, 1);
  // Adding a data set makes it current, so the first one has to be selected again to set up the
  // case: the file on show is not the newest.
  desk().addDataset(second);
  desk().select(first);
  settle();
  ASSERT_EQ(screen_->underlying(), "AAA");
  ASSERT_NE(screen_->chain(), nullptr);
  EXPECT_EQ(screen_->chain()->props().dataset, first) << "the selected file, not the one loaded after it";
  // From here on this local name hides the quote() helper, so rows have to be built above it.
  const auto quote = all<workspace::QuotePane>();
  ASSERT_EQ(quote.size(), 1u);
  EXPECT_EQ(quote[0]->rows().front().value, "101.00");

  // The spy is connected only after the setup, so the count covers the two picks and nothing that
  // loading the files may have announced.
  QSignalSpy notices(&desk(), &desk::AppState::notice);
  screen_->pick("CCC");
  settle();
  EXPECT_EQ(desk().current(), second);
  ASSERT_EQ(notices.count(), 1);
  EXPECT_EQ(notices[0][0].toString(),
            "CCC is not in book.csv: showing it from later.csv, which is now the selected data.");
  EXPECT_EQ(screen_->chain()->props().dataset, second);
  screen_->pick("AAA");
  settle();
  EXPECT_EQ(desk().current(), second) << "later.csv holds AAA too: picking it keeps the selection";
  EXPECT_EQ(screen_->chain()->props().dataset, second);
  EXPECT_EQ(notices.count(), 1);
}

// Sixty daily closes drifting up from 100, all bars valid.
BarsPtr dailyBars(int n = 60) {
  // The sine keeps the closes from forming a straight line, which gives the averages and bands
  // some shape. Open lies 0.5 below the close, with high and low 1 on either side, so each bar is
  // consistent.
  auto bars = std::make_shared<Bars>();
  for (int i = 0; i < n; ++i) {
    const double c = 100 + 0.3 * i + 2 * std::sin(i * 0.7);
    bars->time.push_back(1.7e12 + i * 86400000.0);
    bars->open.push_back(c - 0.5);
    bars->high.push_back(c + 1);
    bars->low.push_back(c - 1);
    bars->close.push_back(c);
    bars->volume.push_back(1000 + 10 * i);
  }
  return bars;
}

TEST_F(WorkspaceTest, PriceChartStudiesConeChipAndPadding) {
  open();
  workspace::PriceChartPane pane(&desk(), &prefs_);
  pane.resize(900, 240);
  std::shared_ptr<Dataset> book = desk().datasetFor("AAA");
  ASSERT_TRUE(book);
  // The cone's σ as the test computes it: the four quotes nearest by |K − S| + 50·T (T ≥ 6 days).
  const double sigma = workspace::coneSigma(*book, "AAA");
  ASSERT_TRUE(std::isfinite(sigma));
  pane.setProps({.symbol = "AAA", .bars = dailyBars(), .coneSigma = sigma, .expiryYears = 0.15});
  pane.show();
  settle();
  ASSERT_NE(pane.emaStudy(), nullptr);
  ASSERT_NE(pane.bandsStudy(), nullptr);
  EXPECT_EQ(pane.emaStudy()->function().name, "EMA");
  EXPECT_EQ(pane.bandsStudy()->function().name, "BBANDS");
  for (TnStudy* st : {pane.emaStudy(), pane.bandsStudy()}) EXPECT_EQ(st->params().at("timeperiod"), 20);
  // 365 × 0.15 = 54.75 days, inside the bounds of 3 and 60. The chip shows it rounded, as 55d,
  // while the padding uses the unrounded value.
  const double days = std::clamp(365 * 0.15, 3.0, 60.0);
  const QString cone = "±1σ cone " + QString::number(std::lround(days)) + "d · " +
                       QString::number(sigma * 100, 'f', 1) + "%";
  EXPECT_EQ(pane.chipTexts(), (QStringList{"EMA 20", "Bands 20 · 2σ", cone, "Draw"}));
  EXPECT_EQ(pane.statusText(), "Engine exact indicators");
  // Calendar days become bars at 252 trading days a year: 54.75 × 252 / 365 = 37.8, plus 1, makes
  // 38.8 bars of room for the cone to the right of the last price.
  EXPECT_NEAR(pane.rightPadding(), days * 252 / 365 + 1, 1e-12);
  EXPECT_TRUE(pane.coneLayer()->visible);
  // The study lines hide and show with their chips; the studies stay.
  TnStudy* ema = pane.emaStudy();
  ASSERT_TRUE(pane.tapChip("EMA"));
  // Hiding keeps the study object, so showing its lines again needs no new computation.
  EXPECT_EQ(pane.emaStudy(), ema);
  for (const auto& series : ema->series()) EXPECT_FALSE(series->visible);
  // A click on the chip (the chips are replaced from inside its handler) shows the lines again.
  TnHover* emaChip = nullptr;
  // The chip is looked up afresh because a tap replaces the chips. The visibility test passes over
  // replaced ones that have not been deleted yet.
  for (TnHover* h : pane.findChildren<TnHover*>())
    if (h->accessibleName() == "EMA 20" && h->isVisible()) emaChip = h;
  ASSERT_NE(emaChip, nullptr);
  QTest::mouseClick(emaChip, Qt::LeftButton, {}, QPoint(10, 10));
  settle();
  for (const auto& series : ema->series()) EXPECT_TRUE(series->visible);
  ASSERT_TRUE(pane.tapChip("EMA"));
  // The cone off: three bars of padding and the view at the latest bar.
  pane.controller()->timeScale().rightIndex -= 30;
  // The view was scrolled 30 bars back just before, so the position checked below shows that
  // switching the cone off brings it back: the last of 60 bars has index 59, plus 3 of padding.
  ASSERT_TRUE(pane.tapChip("±1σ"));
  EXPECT_FALSE(pane.coneLayer()->visible);
  EXPECT_EQ(pane.rightPadding(), 3);
  EXPECT_DOUBLE_EQ(pane.controller()->timeScale().rightIndex, 59 + 3.0);
  // Draw shows the toolbar; off clears the tool.
  ASSERT_TRUE(pane.tapChip("Draw"));
  EXPECT_TRUE(pane.drawingToolbar()->isVisibleTo(&pane));
  // A tool is picked so that closing the toolbar has something to clear. A tool left active with
  // no toolbar in sight would turn the next click on the chart into a drawing.
  pane.drawings()->setTool(TnDrawKind::hline);
  ASSERT_TRUE(pane.tapChip("Draw"));
  EXPECT_FALSE(pane.drawingToolbar()->isVisibleTo(&pane));
  EXPECT_FALSE(pane.drawings()->tool());
  // Without σ: no cone chip and the small padding.
  pane.setProps({.symbol = "AAA", .bars = dailyBars(), .synthetic = true});
  // The EMA chip is listed although its lines are hidden at this point: a chip stands for an
  // available study, not for a visible one.
  EXPECT_EQ(pane.chipTexts(), (QStringList{"EMA 20", "Bands 20 · 2σ", "Draw"}));
  EXPECT_EQ(pane.statusText(), "Engine exact indicators · synthetic bars");
  QImage img(pane.size(), QImage::Format_ARGB32_Premultiplied);
  pane.render(&img);
  img.save("/tmp/workspace_price_pane.png");
}

TEST_F(WorkspaceTest, PriceChartWithoutAnEngineHasNoStudyChips) {
  open();
  // Without a desk the pane has no engine to compute studies with. The cone needs only the σ
  // handed in, so its chip stays.
  workspace::PriceChartPane pane(nullptr, &prefs_);
  pane.setProps({.symbol = "AAA", .bars = dailyBars(), .coneSigma = 0.2});
  settle();
  EXPECT_EQ(pane.emaStudy(), nullptr);
  EXPECT_EQ(pane.chipTexts(), (QStringList{"±1σ cone 30d · 20.0%", "Draw"}));
  EXPECT_EQ(pane.statusText(), "Indicators need the engine");
  // No expiry is given, so the cone falls back to 30 days: 30 × 252 / 365 + 1 ≈ 21.71 bars.
  EXPECT_NEAR(pane.rightPadding(), 30.0 * 252 / 365 + 1, 1e-12);
}

TEST_F(WorkspaceTest, PriceChartDrawingsBelongToTheLayoutAndTheSymbol) {
  open();
  auto level = std::make_shared<TnDrawing>();
  level->kind = TnDrawKind::hline;
  level->a = {1.7e12 + 10 * 86400000.0, 105};
  // Written to the store before the pane exists, under the key the pane has to build itself:
  // "workspace", the layout's name, then the symbol.
  PrefsDrawingStore(&prefs_).save("workspace/Trader/AAA", writeDrawings({level}));
  workspace::PriceChartPane pane(&desk(), &prefs_);
  const BarsPtr bars = dailyBars();
  auto shown = [&](const std::string& layout, const std::string& symbol) {
    pane.setProps({.symbol = symbol, .bars = bars, .layoutName = layout});
    settle();
    return pane.drawings()->drawings.size();
  };
  EXPECT_EQ(shown("Trader", "AAA"), 1u);
  EXPECT_EQ(pane.drawKey(), "workspace/Trader/AAA");
  EXPECT_EQ(shown("Analytics", "AAA"), 0u);
  EXPECT_EQ(shown("Trader", "BBB"), 0u);
  // Coming back finds the line again, so passing through keys without drawings did not overwrite
  // the saved one with an empty list.
  EXPECT_EQ(shown("Trader", "AAA"), 1u);
  EXPECT_DOUBLE_EQ(pane.drawings()->drawings.front()->a.p, 105);
}

// The switch that holds a pane's content (the design system's cross-fade).
TnStateSwitch* switchOf(QWidget* pane) {
  // Returns the first switch found below the pane, or null when there is none; the widgets are
  // matched by C++ type, as in the fixture's all().
  for (QWidget* w : pane->findChildren<QWidget*>())
    if (auto* s = dynamic_cast<TnStateSwitch*>(w)) return s;
  return nullptr;
}

TEST_F(WorkspaceTest, TabChangesCrossFadeTheKeptPanesAndExpiryChipsEase) {
  open();
  QWidget* centre = named("tnCentrePane");
  QWidget* lower = named("tnLowerPane");
  ASSERT_NE(centre, nullptr);
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(switchOf(centre), nullptr);
  EXPECT_EQ(switchOf(centre)->transitionsShown(), 0);
  // A rebuild that changes no tab keeps both panes and runs no fade.
  screen_->rebuild();
  // A plain event turn instead of settle(), here and after the key below: settle() moves the clock
  // and could carry a fade to its end before it is counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(named("tnCentrePane"), centre);
  EXPECT_EQ(named("tnLowerPane"), lower);
  EXPECT_EQ(switchOf(centre)->transitionsShown(), 0);
  // "s" shows the strike plot: the chain fades out and the plot in, over 200 ms.
  ASSERT_TRUE(screen_->handleKey("s"));
  QCoreApplication::processEvents();
  EXPECT_EQ(named("tnCentrePane"), centre);
  EXPECT_GT(switchOf(centre)->transitionsShown(), 0);
  // The accessor follows the chosen tab at once, even though the chain may still be on its way out
  // in the fade.
  EXPECT_EQ(screen_->chain(), nullptr);
  // Two steps of 120 ms bracket the 200 ms fade: at 120 it must still run, at 240 it must be over.
  TnTestClock::advance(120);
  QCoreApplication::processEvents();
  EXPECT_GT(switchOf(centre)->transitionsShown(), 0);
  TnTestClock::advance(120);
  QCoreApplication::processEvents();
  EXPECT_EQ(switchOf(centre)->transitionsShown(), 0);
  ASSERT_NE(dynamic_cast<desk::StrikePlot*>(switchOf(centre)->child()), nullptr);

  // Back on the chain: "]" eases the chips over 120 ms.
  ASSERT_TRUE(screen_->handleKey("c"));
  settle();
  workspace::ChainView* chain = screen_->chain();
  ASSERT_NE(chain, nullptr);
  const std::string first = *screen_->expiry();
  EXPECT_EQ(chain->chipSelection(first), 1);
  ASSERT_TRUE(screen_->handleKey("]"));
  TnTestClock::advance(1);  // the queued rebuild
  const std::string second = *screen_->expiry();
  ASSERT_NE(second, first);
  // The chain view is the same object across the rebuild. A new one would have no old look for the
  // chips to ease from.
  EXPECT_EQ(screen_->chain(), chain);
  // The new chip starts from its old look and the old one keeps its look until the clock moves (no jump).
  EXPECT_EQ(chain->chipSelection(second), 0);
  EXPECT_EQ(chain->chipSelection(first), 1);
  QCoreApplication::processEvents();  // the chips' animations start on this turn
  TnTestClock::advance(60);
  // 60 + 80 = 140 ms, past the 120 ms the chips take.
  TnTestClock::advance(80);
  EXPECT_EQ(chain->chipSelection(second), 1);
  EXPECT_EQ(chain->chipSelection(first), 0);
}

TEST_F(WorkspaceTest, SaveLayoutRefusesBuiltInNamesAndStoresTheSnapshot) {
  open();
  // The one preference changed here, which makes the stored snapshot below short enough to compare
  // as text.
  desk().setPane("workspace.chart", 300);
  std::optional<QString> got;
  int calls = 0;
  // The callback gets the name once the dialog accepts it. Counting the calls shows that a refused
  // name does not reach it, not even as an empty value.
  QWidget* dialog = workspace::askLayoutName(screen_, "", [&](std::optional<QString> n) {
    got = n;
    ++calls;
  });
  ASSERT_NE(dialog, nullptr);
  settle();
  auto* field = dialog->findChild<TnField*>();
  ASSERT_NE(field, nullptr);
  TnButton* save = nullptr;
  for (auto* b : dialog->findChildren<TnButton*>())
    if (b->props().label == "Save") save = b;
  ASSERT_NE(save, nullptr);
  field->setText("Analytics");
  save->props().onPressed();
  settle();
  EXPECT_EQ(calls, 0) << "a built-in name keeps the dialog open";
  bool refused = false;
  // The message has to be visible: a label with the right text that stays hidden would not tell
  // the user anything.
  for (auto* l : dialog->findChildren<QWidget*>())
    if (auto* label = dynamic_cast<desk::Label*>(l);
        label && label->text() == "Analytics is a built-in layout. Choose another name.")
      refused = label->isVisible();
  EXPECT_TRUE(refused);
  field->setText("  Mine  ");
  save->props().onPressed();
  settle();
  ASSERT_EQ(calls, 1);
  // Spaces around the name are dropped, so the same name typed with stray blanks does not make a
  // second layout.
  EXPECT_EQ(*got, "Mine");
  desk().saveLayout("Mine", workspace::layoutSnapshot(desk().prefs()));
  EXPECT_EQ(desk().layout("Mine")->dump(), R"({"workspace.chart":300.0})");
  // Saving also makes the new layout the current one.
  EXPECT_EQ(desk().layoutName(), "Mine");
}

TEST_F(WorkspaceTest, LegsFollowTheirContractsWhenTheRowsChange) {
  open();
  screen_->placeQuick(workspace::QuickStructure::vertical, false);
  settle();
  ASSERT_EQ(screen_->legs().size(), 2u);
  auto ds = desk().current();
  // Legs hold row numbers, which mean nothing once the rows move. The labels identify the
  // contracts, so they are copied before the rows are replaced.
  const std::string first = ds->quotes()[screen_->legs()[0].index].label();
  const std::string second = ds->quotes()[screen_->legs()[1].index].label();
  // The same contracts in reverse order, without the short leg's contract.
  std::vector<Quote> rows(ds->quotes().rbegin(), ds->quotes().rend());
  std::erase_if(rows, [&](const Quote& q) { return q.label() == second; });
  auto series = ds->series();
  for (auto& [name, values] : series) {
    std::vector<double> v(values.rbegin(), values.rend());
    // Each series has to be as long as the rows. Its values do not matter here: the test compares
    // contract labels and nothing else.
    v.resize(rows.size());
    values = v;
  }
  ds->setQuotes(rows, ds->loadTime());
  ds->setSeries(series, 1);
  emit desk().changed();
  settle();
  // A leg whose contract is gone is dropped. Keeping its old row number would silently turn it
  // into a position in some other contract.
  ASSERT_EQ(screen_->legs().size(), 1u) << "the short leg's contract left the rows";
  EXPECT_EQ(ds->quotes()[screen_->legs()[0].index].label(), first);

  // Another data set object of the same book, its rows in another order: the legs follow their contracts.
  screen_->placeQuick(workspace::QuickStructure::vertical, false);
  settle();
  auto before = desk().current();
  // The labels are read anew, because the rows lack the earlier short contract and the structure
  // placed now may consist of different ones. The full book built below holds all of them.
  const std::string longLeg = before->quotes()[screen_->legs()[0].index].label();
  auto other = makeBook();
  std::vector<Quote> reordered(other->quotes().rbegin(), other->quotes().rend());
  const std::string shortLeg = before->quotes()[screen_->legs()[1].index].label();
  auto replacement = std::make_shared<Dataset>("book2.csv", reordered, "file");
  Dataset::Series s2;
  for (std::size_t i = 0; i < reordered.size(); ++i) s2["iv"].push_back(0.2);
  replacement->setSeries(s2, 1);
  // The added set becomes current under a different name and with a different object, so the legs
  // have to be matched by contract and not by data set or row.
  desk().addDataset(replacement);
  settle();
  ASSERT_EQ(screen_->legs().size(), 2u);
  EXPECT_EQ(replacement->quotes()[screen_->legs()[0].index].label(), longLeg);
  EXPECT_EQ(replacement->quotes()[screen_->legs()[1].index].label(), shortLeg);
}

TEST_F(WorkspaceTest, AnEngineWithoutWorkingComputationsShowsItsMessages) {
  setenv("TN_OFFLINE", "1", 1);
  // This points the engine to a library that starts but fails to compute. open() sets the same
  // variable again with overwriting on, so tests using it do not inherit this choice.
  setenv("TARNWICK_LIB", kGexFailsLibrary.c_str(), 1);
  app::AppController& app = makeApp();
  app.start();
  // The desk may report success without an engine, so both are checked; a machine where the stub
  // cannot start skips the test instead of failing it.
  if (!waitFor(app.startDesk()) || app.desk().engine() == nullptr)
    GTEST_SKIP() << "the stub library does not start";
  app.desk().addDataset(makeBook());
  tnt::prepareDesignSystem();
  root_ = std::make_unique<app::AppRoot>(app);
  TnOverlay::install(root_.get());
  root_->setAttribute(Qt::WA_DontShowOnScreen);
  root_->resize(1440, 900);
  auto* l = new QVBoxLayout(root_.get());
  app::ScreenContext ctx{app, app.desk(), services_, app.config(), "workspace", {}};
  screen_ = new WorkspaceScreen(ctx, "chain", root_.get());
  l->addWidget(screen_);
  root_->show();
  settle();
  // A reference into the chain's current props. It is read before the structure is placed, since
  // the rebuild after that may replace what it refers to.
  const auto& snap = screen_->chain()->props().snap;
  EXPECT_TRUE(snap.pItm.empty());
  ASSERT_TRUE(snap.pItmError);
  screen_->placeQuick(workspace::QuickStructure::vertical, false);
  settle();
  ASSERT_NE(screen_->analysis(), nullptr);
  EXPECT_TRUE(screen_->analysis()->props().error) << "the rail shows the engine's message";
  EXPECT_FALSE(screen_->analysis()->props().pl);
}

TEST(GreekProfile, OneRequestPerStyleMergedInLegOrder) {
  std::vector<Quote> qs{quote("AAA", "2027-02-19", 0.15, 100, true, 101),
                        quote("AAA", "2027-02-19", 0.15, 95, false, 101),
                        quote("AAA", "2027-02-19", 0.15, 105, true, 101)};
  // One American leg between two European ones forces a split into two requests, and the merge
  // then has to put the answers back on the right legs.
  qs[1].american = true;
  auto d = std::make_shared<Dataset>("b", qs, "file");
  d->setSeries({{"iv", {0.2, kNaN, 0.25}}}, 1);
  workspace::GreekProfileInput in{d, {{0, 1}, {1, -2}, {2, 1}}, {90, 100, 110}, 0.01, 0.05, 100};
  const auto reqs = workspace::profileRequests(in);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_TRUE(reqs[0].american);
  // Rows are legs times spots: one American leg at three spots gives 3, two European legs give 6.
  // The American request comes first here.
  EXPECT_EQ(reqs[0].rows.size(), 3u);
  EXPECT_EQ(reqs[1].rows.size(), 6u);
  EXPECT_EQ(reqs[0].legPositions, (std::vector<std::size_t>{1}));
  EXPECT_DOUBLE_EQ(reqs[0].rows.sigma[0], 0.25) << "a missing iv counts 0.2, plus the shift";
  // The horizon of 0.01 years is taken off the time to expiry: 0.15 - 0.01 = 0.14.
  EXPECT_DOUBLE_EQ(reqs[1].rows.T[0], 0.14);
  // Answers without "vega" give three profiles; each sums qty × 100 × the unit value over the legs.
  NamedSeries am{{"delta", "gamma", "theta"},
                 {{-0.3, -0.2, -0.1}, {0.01, 0.02, 0.03}, {-3.65, -3.65, -3.65}}};
  // The six rows are the first leg at its three spots, then the third leg at the same three.
  NamedSeries eu{{"delta", "gamma", "theta"},
                 {{0.4, 0.5, 0.6, 0.1, 0.2, 0.3}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}};
  const auto profiles = workspace::profilesOf(in, reqs, {am, eu});
  ASSERT_EQ(profiles.size(), 3u);
  EXPECT_EQ(profiles[0].first, "Δ");
  EXPECT_EQ(profiles[2].first, "Θ/day");
  // At the spot of 90 the European legs give 100 × (0.4 + 0.1) = 50 and the two short puts -2 ×
  // 100 × -0.3 = 60, so delta is 110.
  EXPECT_NEAR(profiles[0].second[0], 100 * (0.4 + 0.1) - 2 * 100 * -0.3, 1e-9);
  // Theta is turned from a year into a day: -3.65 / 365 = -0.01, and two short contracts of 100
  // make that +2. The European answers are zero here, so the value comes from the put alone.
  EXPECT_NEAR(profiles[2].second[1], -2 * 100 * -0.01, 1e-12);
}

// The Greek profile through the hosted engine against a loopback server whose answers the tests write.
class HostedProfile : public ::testing::Test {
 protected:
  // Builds the chain the tests need: a console client aimed at the local server, the engine on top
  // of it and the view on top of the engine. The view keeps a plain pointer to the engine and does
  // not own it.
  HostedProfile() {
    tnt::prepareDesignSystem();
    ConsoleConfig c;
    c.baseUrl = server.baseUrl();
    c.idToken = [] { return std::optional<std::string>("token"); };
    c.activationDelay = std::chrono::milliseconds(10);
    engine = std::make_unique<HostedEngine>(std::make_shared<ConsoleApi>(c));
    std::vector<Quote> qs{quote("AAA", "2027-02-19", 0.15, 100, true, 101),
                          quote("AAA", "2027-02-19", 0.15, 95, false, 101),
                          quote("AAA", "2027-02-19", 0.15, 105, true, 101)};
    qs[1].american = true;
    data = std::make_shared<Dataset>("b", qs, "file");
    data->setSeries({{"iv", {0.2, 0.22, 0.25}}}, 1);
    view = std::make_unique<workspace::GreekProfileView>(engine.get());
    view->resize(420, 900);
  }
  workspace::GreekProfileInput input(std::vector<Leg> legs) {
    std::vector<double> spots;
    // 61 spots from 80 to 80 + 60 × 0.7 = 122, so each leg adds 61 rows to a request.
    for (int i = 0; i < 61; ++i) spots.push_back(80 + i * 0.7);
    return {data, std::move(legs), spots, 0.01, 0, 101};
  }
  // One value per row for every name given; the row count is read from the request.
  static HttpResponse answer(const HttpRequest& req, std::vector<std::string> names,
                             std::chrono::milliseconds delay = {}) {
    // The answer has to match the request's length, which depends on the legs, so it is counted
    // from the request. Leaving a name out of the list imitates an engine that does not supply
    // that greek.
    const std::size_t n = req.json().at("S").size();
    Json g = Json::object();
    for (const std::string& name : names) g[name] = std::vector<double>(n, name == "theta" ? -3.65 : 0.5);
    return HttpResponse::json(200, Json{{"greeks", g}}, delay);
  }
  // The spinner as it stands in the view (the design system's widgets carry no meta-object of their own).
  bool spinner() const {
    // The view itself is not shown in these tests, so isVisible() would be false for all its
    // children. isVisibleTo() asks whether the spinner would show if the view did.
    for (QWidget* w : view->findChildren<QWidget*>())
      if (dynamic_cast<TnSpinner*>(w) != nullptr && w->isVisibleTo(view.get())) return true;
    return false;
  }
  void waitCharts(std::size_t n) {
    EXPECT_TRUE(spinUntil([&] { return view->chartCount() == n; }, 5000)) << view->chartCount();
  }

  // Members are destroyed in reverse order, so the view goes first, then the data and the engine,
  // and the server last. Moving this line down would let the server go while the engine can still
  // talk to it.
  HttpDouble server;
  std::unique_ptr<HostedEngine> engine;
  std::shared_ptr<Dataset> data;
  std::unique_ptr<workspace::GreekProfileView> view;
  const std::vector<std::string> all4{"delta", "gamma", "vega", "theta"};
};

TEST_F(HostedProfile, TheSpinnerThenOneChartPerProfileAndThreeWithoutVega) {
  server.on("/hosted/v1/greeks/named", [&](const HttpRequest& r) {
    // The delay leaves time to see the spinner before the answer arrives.
    return answer(r, all4, std::chrono::milliseconds(150));
  });
  view->setInput(input({{0, 1}, {2, -1}}));
  EXPECT_TRUE(spinner()) << "the spinner shows while the engine works";
  EXPECT_EQ(view->chartCount(), 0u);
  waitCharts(4);
  EXPECT_FALSE(spinner());
  EXPECT_FALSE(view->errorText());
  view->grab().save("/tmp/workspace_hosted_profile.png");

  // Registering the path again replaces the handler. The next input has a different quantity, so
  // it is a new structure and the view has to ask again.
  server.on("/hosted/v1/greeks/named", [&](const HttpRequest& r) { return answer(r, {"delta", "gamma", "theta"}); });
  view->setInput(input({{0, 2}, {2, -1}}));
  waitCharts(3);
  EXPECT_FALSE(view->errorText());
}

TEST_F(HostedProfile, AHeldBackAnswerForAnOlderStructureIsDropped) {
  // The second request must be answered while the first is still held back; a server working
  // strictly in turn would never produce the late answer this test is about.
  server.allowOverlap(true);
  struct Case {
    const char* name;
    bool firstFails;
  };
  for (const Case& c : {Case{"a late success", false}, Case{"a late failure", true}}) {
    SCOPED_TRACE(c.name);
    // Each case starts with no recorded requests, because the test later waits for exactly two.
    server.clear();
    int calls = 0;
    const bool fails = c.firstFails;
    server.on("/hosted/v1/greeks/named", [&calls, fails](const HttpRequest& r) {
      // The first request gets three greeks or an error after 300 ms, the second four at once. If
      // the late answer were taken, the view would drop from four charts to three or show a
      // message, so both mistakes are visible.
      if (calls++ == 0) {
        if (fails) return HttpResponse::json(500, Json{{"error", "worn out"}}, std::chrono::milliseconds(300));
        return answer(r, {"delta", "gamma", "theta"}, std::chrono::milliseconds(300));
      }
      return answer(r, {"delta", "gamma", "vega", "theta"});
    });
    view = std::make_unique<workspace::GreekProfileView>(engine.get());
    view->setInput(input({{0, 1}}));
    view->setInput(input({{0, -1}, {2, 1}}));
    waitCharts(4);
    // Past the held-back answer: still the newer structure's four charts and no message.
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 2; }, 5000));
    // The condition is never true, so this simply runs the event loop for 600 ms, twice the delay
    // of the held-back answer. It also keeps the handler's counter, captured by reference, alive
    // until that answer is through.
    spinUntil([] { return false; }, 600);
    EXPECT_EQ(view->chartCount(), 4u);
    EXPECT_FALSE(view->errorText());
  }
}

TEST_F(HostedProfile, AMixedStructureSendsOneRequestPerStyle) {
  server.on("/hosted/v1/greeks/named", [&](const HttpRequest& r) { return answer(r, all4); });
  view->setInput(input({{0, 1}, {1, -2}, {2, 1}}));
  waitCharts(4);
  const auto reqs = server.requestsTo("/hosted/v1/greeks/named");
  ASSERT_EQ(reqs.size(), 2u);
  // Keyed by style, because the two requests may reach the server in either order.
  std::map<bool, std::size_t> rows;
  for (const HttpRequest& r : reqs) rows[r.json().at("american").get<bool>()] = r.json().at("S").size();
  EXPECT_EQ(rows[true], 61u) << "the American put alone";
  EXPECT_EQ(rows[false], 122u) << "the two European calls";
  // The profile sums both answers: Δ = 0.5 × 100 × (1 − 2 + 1) = 0 at every spot.
  ASSERT_FALSE(view->errorText());
}

TEST_F(WorkspaceTest, ASliderDragGoesOnThroughTheRebuildsItCauses) {
  open();
  screen_->placeQuick(workspace::QuickStructure::vertical, false);
  settle();
  // The pointer is kept through the whole drag, and later moves are sent to it. If a rebuild made
  // a new slider, the drag would end and this pointer would be left behind.
  workspace::WorkspaceSlider* vol = nullptr;
  for (auto* sl : all<workspace::WorkspaceSlider>())
    if (sl->props().label == "Volatility") vol = sl;
  ASSERT_NE(vol, nullptr);
  const QRectF t = vol->track();
  const int y = vol->height() / 2;
  QTest::mousePress(vol, Qt::LeftButton, {}, QPoint(static_cast<int>(t.left() + t.width() * 0.5), y));
  settle();
  for (double f : {0.75, 1.0}) {
    // Built by hand to look like a drag: a move event names no button of its own but reports the
    // left one as held.
    QMouseEvent move(QEvent::MouseMove, QPointF(t.left() + t.width() * f, y),
                     vol->mapToGlobal(QPointF(t.left() + t.width() * f, y)), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(vol, &move);
    settle();
  }
  for (auto* sl : all<workspace::WorkspaceSlider>())
    if (sl->props().label == "Volatility") {
      EXPECT_EQ(sl, vol) << "the same slider across the rebuilds";
      // The right end of the track is the largest shift, 20 volatility points.
      EXPECT_EQ(sl->props().valueText, "+20.0 pts");
    }
  ASSERT_TRUE(screen_->analysis()->props().pl);
}

TEST(ChainView, NarrowChainsScrollSidewaysAndWideOnesCentre) {
  auto d = makeBook();
  // Values come from formulas in the process, so the chain can be drawn without a desk or an
  // engine.
  auto v = workspace::formulaValuer();
  for (const TnTokens* theme : {&TnTokens::lightSet(), &TnTokens::darkSet()})
    for (int w : {400, 900, 1440}) {
      tnt::Stage stage(*theme, QSize(w, 420));
      auto* chain = stage.put(new workspace::ChainView, QPoint(0, 0), QSize(w, 420));
      workspace::ChainProps p;
      p.dataset = d;
      p.underlying = "AAA";
      p.expiry = "2027-02-19";
      p.snap = workspace::makeChainSnapshot(*d, "AAA", p.expiry, "first", {}, nullptr, *v);
      chain->setProps(p);
      stage.open();
      const QImage img = stage.shot(1);
      img.save(QString("/tmp/workspace_chain_%1_%2.png").arg(w).arg(theme->dark ? "dark" : "light"));
      const auto cols = chain->table()->columns();
      // Of the three widths only 400 is too narrow for the columns; the scroll bar's range in the
      // next check has to agree with what the layout reports.
      EXPECT_EQ(cols.scrolls, w == 400) << w;
      EXPECT_EQ(chain->table()->horizontalScrollBar()->maximum() > 0, w == 400) << w;
      // The ATM strike cell (100, nearest the spot of 101) is drawn wherever the table sits.
      const QRectF atm = chain->table()->cellRect(2, true, "strike");
      // The table's place on the stage depends on the width and the centring, so the cell is
      // located through the viewport rather than by fixed coordinates.
      const QPoint o = chain->table()->viewport()->mapTo(&stage, QPoint(0, 0));
      EXPECT_TRUE(tnt::near(tnt::at(img, o.x() + atm.left() + 2, o.y() + atm.top() + 2),
                            tnt::over(TnTokens::alpha(theme->accent, 0.22), tnt::at(img, 1, 1)), 3))
          << w;
    }
}

// The kept row images must look exactly as painting the rows does: after a scroll step, with a framed leg,
// a hovered row, running flashes, a sideways scroll, both themes and whole and fractional device ratios.
TEST(ChainView, KeptRowImagesLookExactlyAsPaintedRows) {
  // 81 strikes with a call and a put each give 162 quotes, far more rows than fit the height, so
  // there is something to scroll. The call of strike K is at index 2 × (K - 60) and its put right
  // after it.
  std::vector<Quote> qs;
  for (double K = 60; K <= 140; K += 1)
    for (bool call : {true, false}) qs.push_back(quote("AAA", "2027-02-19", 0.15, K, call, 101.3));
  auto d = std::make_shared<Dataset>("wide.csv", qs, "file");
  // The bump changes the iv of every fifth contract only, so flashing and quiet cells stand side
  // by side, and because five is odd they fall on calls and puts in turn.
  auto series = [&](double bump) {
    Dataset::Series s;
    for (std::size_t i = 0; i < qs.size(); ++i) {
      s["iv"].push_back(0.2 + 0.001 * static_cast<double>(i % 17) + (i % 5 == 0 ? bump : 0));
      // The integer division i / 2 gives the call and the put of a strike the same step: call
      // deltas fall from 0.9 to 0.1 while put deltas go from -0.1 to -0.9.
      s["delta"].push_back(qs[i].call ? 0.9 - 0.01 * static_cast<double>(i / 2) : -0.1 - 0.01 * static_cast<double>(i / 2));
      s["gamma"].push_back(0.001 * static_cast<double>(i % 23));
    }
    return s;
  };
  d->setSeries(series(0), 1);
  auto v = workspace::formulaValuer();
  if (!TnTestClock::installed()) TnTestClock::install(1'000'000);
  for (const TnTokens* theme : {&TnTokens::darkSet(), &TnTokens::lightSet()})
    for (int w : {400, 901})
      for (double dpr : {1.0, 2.0, 1.5}) {
        SCOPED_TRACE(::testing::Message() << (theme->dark ? "dark " : "light ") << w << " dpr " << dpr);
        // The data set is shared by all passes and the one before left the bumped values in it.
        // Without this reset the later bump would change nothing and no cell would flash.
        d->setSeries(series(0), 1);
        tnt::Stage stage(*theme, QSize(w + 6, 420));
        // Placed off the corner so that the table does not start at pixel 0. At a ratio of 1.5 the
        // offset of 3 falls on device pixel 4.5, where kept images and direct painting could round
        // differently.
        auto* chain = stage.put(new workspace::ChainView, QPoint(3, 5), QSize(w, 410));
        workspace::ChainProps p;
        p.dataset = d;
        p.underlying = "AAA";
        p.expiry = "2027-02-19";
        // Index 80 is the 100 call and index 83 the 101 put, so framed cells appear on both sides
        // of the chain.
        const std::vector<Leg> legs{{80, 1}, {83, -1}};
        p.snap = workspace::makeChainSnapshot(*d, "AAA", p.expiry, "first", legs, nullptr, *v);
        chain->setProps(p);
        stage.open();
        ChainTable* table = chain->table();
        // Frames without the settling of a shot, which moves the clock and so the flashes.
        auto frame = [&] {
          QCoreApplication::processEvents();
          // Rounded up so that a fractional size loses no edge: a stage 907 wide at 1.5 needs
          // 1360.5 device pixels and gets 1361.
          QImage img(QSize(static_cast<int>(std::ceil(stage.width() * dpr)), static_cast<int>(std::ceil(stage.height() * dpr))),
                     QImage::Format_ARGB32_Premultiplied);
          img.setDevicePixelRatio(dpr);
          img.fill(theme->bg);
          stage.render(&img);
          return img;
        };
        // A third of the way leaves columns cut off on both sides. Where the chain fits its width
        // the range is 0 and nothing moves.
        table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum() / 3);
        stage.shot(dpr);  // paints and keeps the row images
        // A scroll step, a hover and new volatilities that flash every fifth contract.
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->value() + 2 * static_cast<int>(ChainTable::kRow));
        const QPointF over(w / 2, 120);
        QMouseEvent move(QEvent::MouseMove, over, table->viewport()->mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &move);
        d->setSeries(series(0.01), 1);
        p.snap = workspace::makeChainSnapshot(*d, "AAA", p.expiry, "first", legs, nullptr, *v);
        chain->setProps(p);
        // This frame is thrown away: it lets the new volatilities take effect and the flashes
        // start before the clock is moved.
        frame();
        // 300 ms lands in the middle of the flashes, so the comparison covers cells whose colour
        // is still changing.
        TnTestClock::advance(300);
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->value() + static_cast<int>(ChainTable::kRow));
        // Scrolling must not have lost the hovered row, or the comparison would no longer include
        // one.
        ASSERT_TRUE(table->hoverRow().has_value());
        const QImage kept = frame();
        // Between the two frames nothing but this switch changes, and the clock stands still, so
        // the flashes are at the same point in both.
        table->rowImagesEnabled = false;
        const QImage painted = frame();
        // Compared pixel by pixel with no tolerance: a difference of one colour step in one pixel
        // fails.
        EXPECT_TRUE(kept == painted);
        if (w == 901 && dpr == 2.0) kept.save(QString("/tmp/workspace_chain_rows_%1.png").arg(theme->dark ? "dark" : "light"));
      }
}

}  // namespace
}  // namespace tn::testing
