// Studies with the build tree's engine library over real chart objects (no window).
#include "tn_charts_finance/studies.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "engine_test_support.h"
#include "tn_charts/testing/chart_data.h"
#include "tn_charts_finance/ta_ffi.h"
#include "tn_design_system/clock.h"
#include "tn_engine/engine.h"

namespace tn {
namespace {

// Checks that studies take the right place on a chart, leave no trace when an add fails, and give
// streamed results with the bits of a fresh batch. backend() opens the engine once and shares one
// binding between the tests; the engine is constructed before the binding, so it is destroyed
// after it. A test loads generated bars into a Chart, adds studies through its controller, then
// changes the bars and lets the studies follow by themselves. Expected values mostly come from a
// second Chart over the same bars. The two streaming tests install the test clock first and drop
// their studies before uninstalling it.
std::shared_ptr<TaBackend> backend() {
  static std::unique_ptr<Engine> engine = Engine::open(testing::kRealLibrary);
  static std::shared_ptr<TaBackend> ta = TaFfi::fromLibrary(engine->handle(), engine->version());
  return ta;
}

// A function the engine lists but was built without still yields a study, which carries this text
// as its error; an unknown name makes add throw instead. The tests skip the first kind, so they
// run on partial builds too.
bool notBuilt(const TnStudy& s) {
  return s.error() && s.error()->find("not available in this build") != std::string::npos;
}

// Member order matters: bars is declared before controller, so it is already set when the
// controller is constructed from it. price points at the pane that addPane returned and is the
// pane each study is offered when it is added.
struct Chart {
  explicit Chart(std::shared_ptr<TnBars> b) : bars(std::move(b)), controller(bars) {
    price = &controller.addPane(TnPriceScale(), "Price", {.id = "price", .weight = 3});
  }
  std::shared_ptr<TnBars> bars;
  TnChartController controller;
  TnChartPane* price;
};

std::shared_ptr<TnBars> minutes(int64_t n, uint64_t seed = 1) {
  auto d = testing::minuteBars(n, seed);
  return testing::loadBars(d);
}

// Comparing bit patterns lets equal NaNs from the warm-up bars match, which == on doubles would
// refuse, and tells 0.0 from -0.0.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

TEST(Studies, Layout) {
  Chart c(minutes(300));
  // The lower-case name still finds RSI; the pane id and title below carry the catalogue's
  // spelling.
  auto rsi = TnStudy::add(backend(), c.controller, c.bars, "rsi", {}, *c.price);
  EXPECT_EQ(rsi->place(), StudyPlace::pane);
  ASSERT_NE(rsi->pane(), c.price);
  EXPECT_TRUE(rsi->pane()->id.startsWith("study:RSI:"));
  EXPECT_EQ(rsi->pane()->priceScale.fixedMin, 0.0);
  EXPECT_EQ(rsi->pane()->priceScale.fixedMax, 100.0);
  ASSERT_EQ(rsi->pane()->lines.size(), 2u);
  EXPECT_EQ(rsi->pane()->lines[0].price, 30);
  EXPECT_TRUE(rsi->pane()->lines[0].dashed);
  EXPECT_EQ(rsi->pane()->lines[1].price, 70);
  EXPECT_EQ(rsi->pane()->title, "RSI 14");

  auto macd = TnStudy::add(backend(), c.controller, c.bars, "MACD", {}, *c.price);
  ASSERT_EQ(macd->series().size(), 3u);
  EXPECT_EQ(macd->series()[0]->kind(), TnSeriesKind::line);
  EXPECT_EQ(macd->series()[1]->kind(), TnSeriesKind::line);
  EXPECT_EQ(macd->series()[2]->kind(), TnSeriesKind::histogram);
  ASSERT_EQ(macd->pane()->lines.size(), 1u);
  EXPECT_EQ(macd->pane()->lines[0].price, 0);
  EXPECT_FALSE(macd->pane()->lines[0].dashed);
  EXPECT_EQ(macd->series()[1]->name, "Signal");

  // The same function with another period must open a pane of its own, so the id has to differ
  // between two studies of one name.
  auto rsi2 = TnStudy::add(backend(), c.controller, c.bars, "RSI", {{"timeperiod", 9}}, *c.price);
  EXPECT_NE(rsi2->pane()->id, rsi->pane()->id);

  auto bb = TnStudy::add(backend(), c.controller, c.bars, "BBANDS", {}, *c.price);
  EXPECT_EQ(bb->place(), StudyPlace::overlay);
  EXPECT_EQ(bb->pane(), c.price);
  ASSERT_EQ(bb->series().size(), 2u);
  EXPECT_EQ(bb->series()[0]->kind(), TnSeriesKind::band);
  EXPECT_EQ(bb->series()[1]->kind(), TnSeriesKind::line);
  EXPECT_EQ(bb->series()[1]->name, "Middle");
  EXPECT_FALSE(bb->error()) << *bb->error();
  // An output has one value per bar, warm-up included, so its length equals the bar count.
  EXPECT_EQ(bb->outputs()[0]->length(), 300);

  auto ema = TnStudy::add(backend(), c.controller, c.bars, "EMA", {{"timeperiod", 20}}, *c.price);
  ASSERT_EQ(ema->series().size(), 1u);
  EXPECT_EQ(ema->series()[0]->name, "EMA 20");

  try {
    TnStudy::add(backend(), c.controller, c.bars, "Nosuch", {}, *c.price);
    ADD_FAILURE();
  } catch (const TaException& e) {
    EXPECT_EQ(e.message(), "This engine has no Nosuch");
  }

  // Removing an overlay study takes only its own series; a pane study takes its pane.
  const size_t priceSeries = c.price->series.size();
  // The price pane holds three series here, two from BBANDS and one from EMA. Removing EMA must
  // leave two, with the band still first.
  ema->remove();
  EXPECT_EQ(c.price->series.size(), priceSeries - 1);
  EXPECT_EQ(bb->series()[0], c.price->series[0]);
  // The id is copied first because the pane goes away with its study. Destroying the study is
  // enough; remove() need not be called.
  const QString id = rsi->pane()->id;
  rsi.reset();
  EXPECT_EQ(c.controller.paneById(id), nullptr);

  bb->setVisible(false);
  for (const auto& s : bb->series()) EXPECT_FALSE(s->visible);
}

// A throw from the chart's signals at any point of an add (from the k-th signal on, so that taking back the
// study meets throwing signals too) leaves the chart, the bars' listeners and the series' subscriptions as they
// were; with no throw the same add succeeds.
TEST(Studies, FailedAddLeavesNothingBehind) {
  Chart c(minutes(300));
  // This study stays on the chart through all the failures and is used at the end to show that
  // they did not disturb it.
  auto ema = TnStudy::add(backend(), c.controller, c.bars, "EMA", {}, *c.price);
  std::string pattern;
  // The pattern's name is taken from the catalogue, so the test depends on there being some
  // pattern but not on a certain one.
  for (const auto& f : backend()->functions())
    if (f.group == "Pattern Recognition") {
      pattern = f.name;
      break;
    }
  ASSERT_FALSE(pattern.empty());
  struct Case {
    std::string name;
    bool structure;  // trap structureChanged, else baseRepaint
  };
  // The cases cover each kind of placement: a pane with one series, a pane with three, an overlay
  // and markers on the price pane.
  const std::vector<Case> cases = {{"RSI", true}, {"MACD", true}, {"BBANDS", true}, {pattern, true},
                                   {"RSI", false}, {"BBANDS", false}, {pattern, false}};
  for (const Case& k : cases) {
    // The baselines are taken anew for each case and already include the EMA study, so the checks
    // compare against the state just before the add.
    const size_t panes = c.controller.panes().size(), series = c.price->series.size();
    const size_t listeners = c.bars->listenerCount();
    int fired = 0, from = 1, failures = 0;
    auto trap = [&] {
      if (++fired >= from) throw std::runtime_error("a forced signal failure");
    };
    // Each round moves the first throwing signal one further. If an add sends three signals, from
    // = 1, 2 and 3 make it fail and from = 4 lets it through, which ends the loop after the
    // removal check.
    for (;; ++from) {
      fired = 0;
      auto conn = k.structure ? QObject::connect(&c.controller, &TnChartController::structureChanged, trap)
                              : QObject::connect(&c.controller, &TnChartController::baseRepaint, trap);
      std::unique_ptr<TnStudy> s;
      try {
        s = TnStudy::add(backend(), c.controller, c.bars, k.name, {}, *c.price);
      } catch (const std::runtime_error& e) {
        // The text is compared so that an unrelated runtime_error is not taken for the forced one.
        EXPECT_STREQ(e.what(), "a forced signal failure");
      }
      // The trap is taken off before the checks, so it can't fire in the next round, which
      // connects a new one.
      QObject::disconnect(conn);
      if (s) {
        // Removing it while every signal throws takes it off completely as well.
        from = fired = 0;
        // With from at 0 the condition in trap holds on the first signal and on each later one.
        // structureChanged is used here even for the cases that trapped baseRepaint during the
        // add.
        conn = QObject::connect(&c.controller, &TnChartController::structureChanged, trap);
        s->remove();
        QObject::disconnect(conn);
        EXPECT_GT(fired, 0);
        EXPECT_EQ(c.controller.panes().size(), panes) << k.name;
        EXPECT_EQ(c.price->series.size(), series) << k.name;
        EXPECT_EQ(c.bars->listenerCount(), listeners) << k.name;
        break;
      }
      ++failures;
      ASSERT_EQ(c.controller.panes().size(), panes) << k.name << " from signal " << from;
      ASSERT_EQ(c.price->series.size(), series) << k.name << " from signal " << from;
      ASSERT_EQ(c.bars->listenerCount(), listeners) << k.name << " from signal " << from;
      // The series that were there before, EMA's among them, must still be subscribed after the
      // rollback.
      for (const auto& x : c.price->series) EXPECT_TRUE(x->subscribed());
      // Bounds the search, so an add that never succeeds ends the test instead of looping forever.
      ASSERT_LT(from, 50);
    }
    // Shows that the add really sends the trapped signal; without a single failure the case would
    // have tested nothing.
    EXPECT_GT(failures, 0) << k.name;
  }
  // The chart still follows its bars and the first study still works.
  TnTestClock::install(1000);
  TnTestClock::advance(100);  // past the forming bar's throttle
  // A time one minute after the last bar's opens a new bar, so the study has to append a value and
  // not just refresh its last one.
  c.bars->tick(c.bars->time(c.bars->count() - 1) + 60000.0, 101, 5);
  TnTestClock::uninstall();
  EXPECT_FALSE(ema->error()) << *ema->error();
  EXPECT_TRUE(ema->streaming());
  EXPECT_EQ(ema->outputs()[0]->length(), c.bars->count());
}

TEST(Studies, PatternsDrawMarkers) {
  Chart c(minutes(600, 3));
  for (const auto& f : backend()->functions()) {
    if (f.group != "Pattern Recognition") continue;
    auto s = TnStudy::add(backend(), c.controller, c.bars, f.name, {}, *c.price);
    ASSERT_EQ(s->place(), StudyPlace::markers);
    ASSERT_TRUE(s->markers());
    if (notBuilt(*s)) continue;
    const auto& v = s->outputs()[0];
    size_t expected = 0;
    // A bar counts when its value is finite and not zero; the comparison adds 0 or 1 to the sum.
    for (int64_t i = 0; i < v->length(); ++i) expected += std::isfinite(v->at(i)) && v->at(i) != 0;
    ASSERT_EQ(s->markers()->markers().size(), expected) << f.name;
    for (const auto& m : s->markers()->markers()) {
      // The marker's time is mapped back to its bar, so the sign is read from the very value that
      // should have produced the marker.
      const double x = v->at(c.bars->indexOf(m.time));
      EXPECT_EQ(m.kind, x > 0 ? TnMarkerKind::buy : TnMarkerKind::sell);
      EXPECT_EQ(m.place, x > 0 ? TnMarkerPlace::belowBar : TnMarkerPlace::aboveBar);
    }
    // One pattern with markers is enough. Patterns that find nothing in these bars have still been
    // checked to draw none, and the loop goes on to the next.
    if (expected > 0) return;
  }
}

// Bars arriving one by one give, at every completed bar, the bits of a fresh batch over the same bars.
TEST(Studies, StreamingEqualsBatch) {
  TnTestClock::install(1000);
  auto all = testing::minuteBars(500, 7);
  auto head = all;
  // The first 400 bars are loaded at once and the other 100 arrive one by one, so each study
  // begins with a batch and continues as a stream.
  for (auto* v : {&head.time, &head.open, &head.high, &head.low, &head.close, &head.volume}) v->resize(400);
  Chart c(testing::loadBars(head));
  const char* names[] = {"EMA", "RSI", "MACD", "BBANDS", "VWAP", "SMA"};
  std::vector<std::unique_ptr<TnStudy>> studies;
  for (const char* n : names) studies.push_back(TnStudy::add(backend(), c.controller, c.bars, n, {}, *c.price));
  for (int i = 400; i < 500; ++i) {
    c.bars->put(all.time[i], all.open[i], all.high[i], all.low[i], all.close[i], all.volume[i]);
    TnTestClock::advance(10);
  }
  // A second controller over the same bars keeps the reference studies off the first chart. They
  // are added after the last put, so they compute all 500 bars in one go.
  Chart fresh(c.bars);
  int compared = 0;
  for (size_t k = 0; k < studies.size(); ++k) {
    auto ref = TnStudy::add(backend(), fresh.controller, c.bars, names[k], {}, *fresh.price);
    if (notBuilt(*ref)) {
      std::printf("skipped (not available in this build): %s\n", names[k]);
      continue;
    }
    ASSERT_FALSE(studies[k]->error()) << names[k] << ": " << *studies[k]->error();
    EXPECT_TRUE(studies[k]->streaming()) << names[k];
    // Bars 0 to 498 are compared. Bar 499 is still forming and its refresh may be waiting for the
    // throttle, so it is left out.
    for (size_t o = 0; o < ref->outputs().size(); ++o)
      for (int64_t i = 0; i < 499; ++i)
        ASSERT_EQ(bits(studies[k]->outputs()[o]->at(i)), bits(ref->outputs()[o]->at(i)))
            << names[k] << " output " << o << " bar " << i;
    ++compared;
  }
  // Skipped functions must not empty the test: at least three of the six have to be there.
  EXPECT_GE(compared, 3);
  // The studies are destroyed while the test clock is still installed; leaving it to the end of
  // the scope would do so after uninstall.
  studies.clear();
  TnTestClock::uninstall();
}

// The forming bar, refreshed once the throttle has passed, holds a fresh batch's bits for its bar: when it is
// a new bar, when it opens a session and when a tick moves it.
TEST(Studies, FormingBarEqualsBatch) {
  TnTestClock::install(1000);
  auto all = testing::minuteBars(460, 7);
  auto head = all;
  for (auto* v : {&head.time, &head.open, &head.high, &head.low, &head.close, &head.volume}) v->resize(370);
  Chart c(testing::loadBars(head));
  const char* names[] = {"EMA", "RSI", "MACD", "BBANDS", "VWAP", "TWAP"};  // TWAP restarts at a session
  std::vector<std::unique_ptr<TnStudy>> studies;
  for (const char* n : names) studies.push_back(TnStudy::add(backend(), c.controller, c.bars, n, {}, *c.price));
  // Session numbers are taken over all 460 bars, so they are known before the bars arrive. The
  // mutable lambda hands loadBars a copy, and all stays as it is for the loop below.
  const auto sessions = [copy = all]() mutable { return sessionsOf(*testing::loadBars(copy)); }();
  EngineHeikinAshi ha(backend(), c.bars);
  int opened = 0, compared = 0;
  // Compares the last bar only. The reference is computed from c.bars and not from all, because
  // the ticks below have moved some bars away from it. A failed ASSERT in here leaves the lambda,
  // not the whole test.
  auto check = [&](const char* what) {
    const int64_t last = c.bars->count() - 1;
    Chart fresh(c.bars);
    for (size_t k = 0; k < studies.size(); ++k) {
      auto ref = TnStudy::add(backend(), fresh.controller, c.bars, names[k], {}, *fresh.price);
      if (notBuilt(*ref)) continue;
      ASSERT_FALSE(studies[k]->error()) << names[k] << ": " << *studies[k]->error();
      ASSERT_TRUE(studies[k]->streaming()) << names[k];
      for (size_t o = 0; o < ref->outputs().size(); ++o)
        ASSERT_EQ(bits(studies[k]->outputs()[o]->at(last)), bits(ref->outputs()[o]->at(last)))
            << names[k] << " output " << o << " bar " << last << " (" << what << ")";
      ++compared;
    }
    if (ha.error()) return;
    EngineHeikinAshi ref(backend(), c.bars);
    ASSERT_EQ(ha.out()->count(), last + 1);
    const double got[] = {ha.out()->open().data()[last], ha.out()->high().data()[last], ha.out()->low().data()[last],
                          ha.out()->close().data()[last]};
    const double want[] = {ref.out()->open().data()[last], ref.out()->high().data()[last], ref.out()->low().data()[last],
                           ref.out()->close().data()[last]};
    for (int k = 0; k < 4; ++k) ASSERT_EQ(bits(got[k]), bits(want[k])) << "Heikin-Ashi " << k << " (" << what << ")";
    ++compared;
  };
  for (size_t i = 370; i < all.time.size(); ++i) {
    // The clock moves on before each change, so the throttle of the previous refresh has passed
    // when the new value arrives.
    TnTestClock::advance(60);
    c.bars->put(all.time[i], all.open[i], all.high[i], all.low[i], all.close[i], all.volume[i]);
    const bool opens = sessions[i] != sessions[i - 1];
    opened += opens;
    // Building the references at each bar would be slow, so only some are checked. With a session
    // opening at bar 390 these are 377, 390, 406, 435 and 459.
    if (opens || i % 29 == 0 || i + 1 == all.time.size()) {
      check(opens ? "opens a session" : "new bar");
      TnTestClock::advance(60);
      // The bar's own time is used, so the tick moves its close and opens no new bar.
      c.bars->tick(all.time[i], all.close[i] + 0.37, 40);
      check("moved by a tick");
    }
  }
  EXPECT_GE(opened, 1);
  // Five checked bars, each checked before and after a tick, make ten checks, so this asks for two
  // comparisons per check on average.
  EXPECT_GE(compared, 20);
  studies.clear();
  TnTestClock::uninstall();
}

TEST(Studies, ReplacedAndClearedBarsRecompute) {
  Chart c(minutes(400, 1));
  auto ema = TnStudy::add(backend(), c.controller, c.bars, "EMA", {}, *c.price);
  auto ha = std::make_unique<EngineHeikinAshi>(backend(), c.bars);
  // The first load keeps the count at 400 and changes only the values, which a study watching just
  // the count would miss; the second also changes the length.
  for (int64_t n : {400, 450}) {
    auto d = testing::minuteBars(n, 99);
    c.bars->load(d.time, d.open, d.high, d.low, d.close, std::span<const double>(d.volume));
    Chart fresh(c.bars);
    auto ref = TnStudy::add(backend(), fresh.controller, c.bars, "EMA", {}, *fresh.price);
    ASSERT_EQ(ema->outputs()[0]->length(), n);
    for (int64_t i = 0; i < n; ++i) ASSERT_EQ(bits(ema->outputs()[0]->at(i)), bits(ref->outputs()[0]->at(i)));
    if (!ha->error()) {
      ASSERT_EQ(ha->out()->count(), n);
      EXPECT_EQ(ha->out()->time(n - 1), c.bars->time(n - 1));
    }
  }
  c.bars->clear();
  // No bars is a valid state: the output becomes empty and no error is set.
  EXPECT_EQ(ema->outputs()[0]->length(), 0);
  EXPECT_FALSE(ema->error());
}

TEST(Studies, Helpers) {
  TaFunctionInfo bb = *backend()->find("BBANDS");
  // matype is given but does not appear in the label, while the other three values follow the name
  // in order.
  EXPECT_EQ(studyLabel(bb, {{"timeperiod", 20}, {"nbdevup", 2}, {"nbdevdn", 2}, {"matype", 1}}), "BBANDS 20 2 2");
  TaFunctionInfo f;
  f.name = "X";
  EXPECT_EQ(studyLabel(f, {}), "X");
  struct Case {
    double v;
    const char* text;
  } texts[] = {{20, "20"}, {2.5, "2.5"}, {0.02, "0.02"}, {1e-7, "1e-7"}, {2.5e20, "2.5e20"}, {-3, "-3"}};
  // Exponents are written without padding or a plus sign: 1e-7, not 1e-07, and 2.5e20, not
  // 2.5e+20.
  for (const auto& t : texts) EXPECT_EQ(shortestText(t.v), t.text);
  f.inputs = {"close", "x1"};
  // A second series, x1, rules a function out even with the flag on, whereas bid and ask below
  // depend on that flag.
  EXPECT_FALSE(chartable(f, true));
  f.inputs = {"bid", "ask"};
  EXPECT_FALSE(chartable(f, false));
  EXPECT_TRUE(chartable(f, true));
  f.group = "Math Operators";
  EXPECT_EQ(defaultPlace(f), StudyPlace::pane);
  f.group = "Overlap Studies";
  EXPECT_EQ(defaultPlace(f), StudyPlace::overlay);
  const std::vector<double> v = {1.005, -2.5, NAN, INFINITY, 0.125};
  // 1.005 * 100 falls just under 100.5 in binary and gives 100, while 0.125 * 100 is exactly 12.5
  // and goes up to 13. NaN and infinity become 0, and the sixth place, past the end of v, is
  // filled with 0.
  EXPECT_EQ(ticksOf(v, 100, 6), (std::vector<double>{100, -250, 0, 0, 13, 0}));
  auto bars = minutes(800);
  // A session has 390 bars here: 0 to 389 are session 0, 390 to 779 session 1, and the last twenty
  // session 2.
  const auto s = sessionsOf(*bars);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[389], 0);
  EXPECT_EQ(s[390], 1);
  EXPECT_EQ(s[799], 2);
}

}  // namespace
}  // namespace tn
