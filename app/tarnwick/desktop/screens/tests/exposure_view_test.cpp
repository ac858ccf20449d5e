// The strike plot and the pressure map as widgets: request ordering and failures against a scripted engine,
// and both views drawn over a book computed by the build tree's engine (PNGs kept for a look).
#include <QDir>
#include <QSlider>
#include <QVBoxLayout>

#include "app/scope.h"
#include "app_fixture.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/state.h"
#include "desktop/screens/exposure/pressure_map.h"
#include "desktop/screens/exposure/strike_plot.h"
#include "desktop/screens/exposure/zero_gamma.h"
#include "engine_test_support.h"
#include "scripted_engine.h"
#include "tn_charts/plot_view.h"
#include "tn_core/format.h"
#include "tn_data/synthetic_chain.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/note.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"
#include "ui_testing.h"

namespace tn::testing {
namespace {

using desk::Positioning;

// A SPY book with made-up greeks, for tests that look at which requests are sent and not at the
// numbers. The first expiry, 7 days after the valuation, is the 2026-01-12 that the flip test
// selects.
std::shared_ptr<Dataset> chainWithGreeks(const std::string& name = "book.csv") {
  ChainSpec spec;
  spec.valuation = *parseIso("2026-01-05T15:00:00Z");
  spec.underlyings = {{"SPY", 500, 0, false, 5}};
  spec.expiryDays = {7, 14, 30, 60};
  spec.strikes = 15;
  spec.moneynessLo = 0.85;
  spec.moneynessHi = 1.15;
  std::vector<Quote> rows = syntheticChain(spec);
  // Open interest has to be positive, or the quotes would be left out of the exposure selection.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].oi = 100.0 + static_cast<double>(i);
  auto d = std::make_shared<Dataset>(name, rows, "file", "", false, spec.valuation);
  Dataset::Series s;
  // The column iv is included because the pressure map sends nothing without it.
  for (const char* n : {"gamma", "delta", "vanna", "charm", "speed", "iv"}) s[n] = std::vector<double>(rows.size(), 0.01);
  d->setSeries(std::move(s), 1);
  return d;
}

// Matches only the beginning of the text, so a caller can leave out the details. A note that
// exists but is hidden within w does not count.
bool noteShows(QWidget* w, const QString& start) {
  for (auto* n : w->findChildren<TnNote*>())
    if (n->isVisibleTo(w) && n->accessibleName().startsWith(start)) return true;
  return false;
}

// The engine is a member, so it outlives the stage each test creates and the address given to the
// views stays valid. It records each grid request in order, and a test answers or fails them by
// index whenever it likes.
class ExposureViews : public ::testing::Test {
 protected:
  void SetUp() override { tnt::prepareDesignSystem(); }
  ScriptedEngine engine;
};

// Two requests are left open and answered in reverse order. The plot must keep the answer that
// belongs to its current inputs, not the one that arrived last.
TEST_F(ExposureViews, AStaleFlipAnswerIsNeverShown) {
  tnt::Stage stage(TnTokens::darkSet(), {1100, 700});
  auto* plot = new desk::StrikePlot(chainWithGreeks(), "SPY", {});
  plot->setEngine(&engine);
  // Points the plot at a path of its own, so recordings on the machine cannot add earlier days to
  // the view.
  plot->setRecordingsRoot(QDir::tempPath().toStdString() + "/tn_no_recordings");
  stage.put(plot, {0, 0}, {1100, 700});
  tnt::settle();
  ASSERT_EQ(engine.grids.size(), 1u);
  EXPECT_EQ(engine.grids[0].spec.spots.size(), 41u);
  EXPECT_EQ(engine.grids[0].spec.positioning, 0);

  plot->setLens("oi");
  tnt::settle();
  EXPECT_EQ(engine.grids.size(), 1u) << "a lens change starts no request";
  // The first request is still unanswered here. The plot does not wait for it, unlike the pressure
  // map, and that is what makes a late answer possible.
  plot->setPositioning(Positioning::customerLong);
  tnt::settle();
  ASSERT_EQ(engine.grids.size(), 2u) << "a positioning change does";
  EXPECT_EQ(engine.grids[1].spec.positioning, 1);

  const auto spots = engine.grids[1].spec.spots;
  std::vector<double> g(41, 1.0);
  for (int i = 0; i < 20; ++i) g[static_cast<std::size_t>(i)] = -1.0;  // changes sign between 19 and 20
  engine.answer(1, flatGrid(1, 41, g));
  tnt::settle();
  ASSERT_TRUE(plot->flip());
  // The values go from -1 to 1 between neighbours 19 and 20, so the flip lies exactly halfway.
  EXPECT_DOUBLE_EQ(*plot->flip(), spots[19] + (spots[20] - spots[19]) * 0.5);
  // The flip says which zero-gamma it is: a spot level, not the dealer exposure view's strike.
  QString metrics;
  for (QWidget* w : plot->findChildren<QWidget*>())
    if (dynamic_cast<TnMetricStrip*>(w) != nullptr) metrics += w->accessibleDescription();
  // The expected text is put together from the plot's own flip and the shared definition, so it
  // follows a change in either.
  EXPECT_TRUE(metrics.contains(QString::fromUtf8("Zero-gamma flip: ") +
                               QString::fromStdString(fmtNum(*plot->flip(), 2)) + " (" +
                               desk::kFlipDefinition + ")"))
      << metrics.toStdString();
  std::vector<double> other(41, -1.0);
  // This sign change sits between 39 and 40, far from the first, so a plot that took the stale
  // answer would visibly move its flip.
  other[40] = 1.0;
  engine.answer(0, flatGrid(1, 41, other));  // the standard answer, arriving last
  tnt::settle();
  EXPECT_DOUBLE_EQ(*plot->flip(), spots[19] + (spots[20] - spots[19]) * 0.5);

  // A failed request leaves "…" until the key changes.
  plot->setExpiry(std::string("2026-01-12"));
  tnt::settle();
  ASSERT_EQ(engine.grids.size(), 3u);
  engine.fail(2, "grid: refused");
  tnt::settle();
  // The old flip belonged to another expiry and must not stay on screen; the failure does not
  // start another request by itself either.
  EXPECT_FALSE(plot->flip());
  EXPECT_EQ(engine.grids.size(), 3u);
}

// The book holds only SPY, so nothing is selected for QQQ. The note replaces the plot, and the
// engine is not asked for a flip that could not exist.
TEST_F(ExposureViews, EmptySelectionShowsOnlyTheNote) {
  tnt::Stage stage(TnTokens::darkSet(), {900, 500});
  auto* plot = new desk::StrikePlot(chainWithGreeks(), "QQQ", {});
  plot->setEngine(&engine);
  stage.put(plot, {0, 0}, {900, 500});
  tnt::settle();
  EXPECT_TRUE(noteShows(plot, "No open interest for this underlying"));
  EXPECT_FALSE(plot->plot()->isVisibleTo(plot));
  EXPECT_TRUE(engine.grids.empty());
}

// Changes made while a request runs are not queued one by one. When it ends, a single further
// request goes out with whatever the inputs are then.
TEST_F(ExposureViews, PressureMapRunsOneRequestAtATimeAndTheLastInputsWin) {
  tnt::Stage stage(TnTokens::darkSet(), {1100, 700});
  auto* map = new desk::PressureMap(chainWithGreeks(), "SPY");
  map->setEngine(&engine);
  stage.put(map, {0, 0}, {1100, 700});
  tnt::settle();
  ASSERT_EQ(engine.grids.size(), 1u);
  EXPECT_TRUE(map->busy());
  EXPECT_EQ(engine.grids[0].spec.hours.size(), 7u);
  map->slider()->setValue(12);
  map->slider()->setValue(14);
  // The last position is 15, five points above the middle, which is the 0.05 expected in the
  // second request; 12 and 14 are never sent.
  map->slider()->setValue(15);
  tnt::settle();
  EXPECT_EQ(engine.grids.size(), 1u) << "nothing more while one runs";
  // Answering is enough to start the follow-up; the test does nothing else in between.
  engine.answer(0, flatGrid(7, 21, {}));
  tnt::settle();
  ASSERT_EQ(engine.grids.size(), 2u) << "exactly one further request";
  EXPECT_EQ(engine.grids[1].spec.volShift, 0.05);
  EXPECT_TRUE(map->result().has_value()) << "the earlier answer stays drawn meanwhile";

  engine.fail(1, "grid: the engine is busy");
  tnt::settle();
  EXPECT_FALSE(map->busy());
  EXPECT_TRUE(noteShows(map, "The pressure map could not be computed: grid: the engine is busy"));
  // A failure is not retried on its own, otherwise a busy engine would be asked again and again.
  EXPECT_EQ(engine.grids.size(), 2u);
  // Calls the button's handler directly instead of sending a mouse click. The visibility check
  // skips a button that the user could not press.
  for (auto* b : map->findChildren<TnButton*>())
    if (b->accessibleName() == "Try again" && b->isVisibleTo(map)) b->props().onPressed();
  tnt::settle();
  ASSERT_EQ(engine.grids.size(), 3u);
  EXPECT_FALSE(noteShows(map, "The pressure map could not be computed"));
  engine.answer(2, flatGrid(7, 21, {}));
  tnt::settle();
  // The last answer matches the current inputs, so the map comes to rest.
  EXPECT_EQ(engine.grids.size(), 3u);
}

TEST_F(ExposureViews, PressureMapWithoutImpliedVolatilitiesAsksNothing) {
  auto d = chainWithGreeks();
  // Works on a copy: one column is removed and the rest put back, so the missing volatilities are
  // the only difference from a book that would be sent.
  Dataset::Series s = d->series();
  s.erase("iv");
  d->setSeries(s, 1);
  tnt::Stage stage(TnTokens::darkSet(), {900, 500});
  auto* map = new desk::PressureMap(d, "SPY");
  map->setEngine(&engine);
  stage.put(map, {0, 0}, {900, 500});
  tnt::settle();
  EXPECT_TRUE(engine.grids.empty());
  EXPECT_TRUE(noteShows(map, "The pressure map needs the implied volatilities of the book run."));
}

// The real engine: a computed book, both views in both themes.
class ExposureOnTheEngine : public AppFixture {};

TEST_F(ExposureOnTheEngine, BothViewsDrawTheComputedBook) {
  tnt::prepareDesignSystem();
  // Both variables are set before the app is made, so they are in place by the time the desk
  // starts and looks for its engine.
  setenv("TN_OFFLINE", "1", 1);
  setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
  app::AppController& app = makeApp();
  app.start();
  QFuture<void> started = app.startDesk();
  ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }, 60000));
  ASSERT_NE(app.desk().engine(), nullptr);
  ChainSpec spec;
  // Uses the present time, so the flip and the pressure values differ between runs; the checks
  // below are about shapes and signs only.
  spec.valuation = systemNow();
  spec.underlyings = {{"SPY", 500, 0.01, false, 5}};
  spec.expiryDays = {3, 10, 31};
  spec.strikes = 21;
  spec.moneynessLo = 0.9;
  spec.moneynessHi = 1.1;
  std::vector<Quote> rows = syntheticChain(spec);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double x = rows[i].strike / 500 - 1;
    // A bell around the spot of 500, tilted towards calls above and puts below. At strike 550, x
    // is 0.1 and the bell gives about 893, so the call gets 1607 and the put 446.
    rows[i].oi = std::round(4000 * std::exp(-x * x * 150) * (rows[i].call ? (x > 0 ? 1.8 : 0.6) : (x < 0 ? 1.6 : 0.5)));
  }
  auto ds = std::make_shared<Dataset>("book.csv", rows, "file");
  // The run fills in the series of this same shared dataset, which both views then draw.
  auto job = app.desk().run(ds);
  ASSERT_TRUE(spinUntil([&] { return job.isFinished(); }, 60000));
  ASSERT_FALSE(ds->series().empty());

  for (const bool dark : {true, false}) {
    app::AppRoot root(app);
    // The theme is set before the views are built, and each pass has its own root, so nothing
    // drawn in dark carries over to light.
    TnTokens::setOverride(&root, dark ? &TnTokens::darkSet() : &TnTokens::lightSet());
    TnOverlay::install(&root);
    // Lets show() do the layout and painting without a window appearing on the screen.
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.resize(1200, 1300);
    auto* l = new QVBoxLayout(&root);
    auto* plot = new desk::StrikePlot(ds, "SPY", {});
    plot->setRecordingsRoot(QDir::tempPath().toStdString() + "/tn_no_recordings");
    // There is no setEngine call here: the root above the views is their only link to the app and
    // its engine.
    auto* map = new desk::PressureMap(ds, "SPY");
    l->addWidget(plot, 1);
    l->addWidget(map, 1);
    root.show();
    ASSERT_TRUE(spinUntil([&] { return plot->flipRequests() == 1 && map->result().has_value(); }, 60000));
    // The result is ignored on purpose. A book may have no sign change in the range, so a missing
    // flip is printed as "none" and does not fail the test.
    spinUntil([&] { return plot->flip().has_value(); }, 3000);
    tnt::settle();
    EXPECT_FALSE(map->busy());
    // The outer list is the hours and the inner one the spots, the same 7 by 21 grid that the
    // request describes.
    EXPECT_EQ(map->result()->at("gex").size(), 7u);
    EXPECT_EQ(map->result()->at("gex").front().size(), 21u);
    EXPECT_GT(plot->model().total, 0) << "calls above spot carry more open interest";
    const QString file = QDir::tempPath() + (dark ? "/tn_exposure_dark.png" : "/tn_exposure_light.png");
    root.grab().save(file);
    std::printf("exposure views: %s (flip %s)\n", file.toUtf8().constData(),
                plot->flip() ? std::to_string(*plot->flip()).c_str() : "none");
  }
}

}  // namespace
}  // namespace tn::testing
