// The charts screen's start option, synthetic feed and the screen itself over the build tree's engine.
#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.h"
#include "engine_test_support.h"
#include "screens/charts/charts_options.h"
#include "screens/charts/charts_screen.h"
#include "screens/charts/indicators_io.h"
#include "screens/charts/synthetic_feed.h"
#include "tn_charts_finance/src/study_bar.h"
#include "tn_core/src/time.h"
#include "ui_testing.h"

namespace tn {
namespace {

TEST(ChartsOptions, Table) {
  const ChartsOptions d = parseChartsOption(std::nullopt);
  EXPECT_EQ(d.set, DemoSet::minutes);
  EXPECT_EQ(d.studies, "EMA:20,BBANDS,RSI,MACD");
  EXPECT_FALSE(d.cross);
  EXPECT_EQ(parseChartsOption("set=Daily").set, DemoSet::minutes);
  EXPECT_EQ(parseChartsOption("set=daily,style=heikinAshi").style, TnCandleStyle::heikinAshi);
  EXPECT_FALSE(parseChartsOption("band=true").band);
  EXPECT_TRUE(parseChartsOption("band=1").band);
  EXPECT_EQ(parseChartsOption("studies=").studies, "");
  EXPECT_EQ(parseChartsOption("studies=rsi:9+sma:50").studies, "rsi:9+sma:50");
  EXPECT_EQ(parseChartsOption("set=daily,set=million").set, DemoSet::million);
  EXPECT_EQ(parseChartsOption("cross=0.25").cross, 0.25);
  EXPECT_EQ(parseChartsOption("cross=1.2.3").cross, 0.6);
  EXPECT_FALSE(parseChartsOption("cross=abc").cross);
  EXPECT_FALSE(parseChartsOption("a=b=c,draw").draw);
}

double utc(int y, unsigned m, unsigned d, int h, int min) {
  return static_cast<double>(daysFromCivil(y, m, d) * 86400000 + h * 3600000 + min * 60000);
}

TEST(SyntheticFeed, SetsStartAndEndWhereTheyShould) {
  SyntheticFeed feed(11);
  const FeedColumns daily = feed.fill(DemoSet::daily);
  ASSERT_EQ(daily.time.size(), 504u);
  EXPECT_EQ(daily.time.front(), utc(2024, 12, 2, 21, 0));
  EXPECT_EQ(daily.open.front(), 412.5);
  EXPECT_EQ(std::floor(daily.time.back() / 86400000), static_cast<double>(daysFromCivil(2026, 11, 5)));
  const FeedColumns minutes = feed.fill(DemoSet::minutes);
  ASSERT_EQ(minutes.time.size(), 3900u);
  EXPECT_EQ(minutes.time.front(), utc(2026, 11, 17, 14, 30));
  EXPECT_EQ(minutes.time.back(), utc(2026, 11, 30, 20, 59));
  const FeedColumns again = feed.fill(DemoSet::minutes);
  EXPECT_EQ(again.close, minutes.close);
  EXPECT_EQ(again.bid, minutes.bid);
  for (size_t i = 0; i < minutes.close.size(); ++i) ASSERT_GE(minutes.ask[i] - minutes.close[i], 0.01 - 1e-9);
  // Friday 2026-11-20 minute 389, then Monday minute 0.
  const size_t fri = 3 * 390 + 389;
  EXPECT_EQ(minutes.time[fri], utc(2026, 11, 20, 20, 59));
  EXPECT_EQ(minutes.time[fri + 1], utc(2026, 11, 23, 14, 30));
  const FeedColumns million = feed.fill(DemoSet::million);
  ASSERT_EQ(million.time.size(), 1000000u);
  EXPECT_EQ(million.time.front(), utc(2016, 6, 6, 13, 30));
  EXPECT_EQ(million.close.front(), minutes.close.front());
  EXPECT_EQ(million.volume.front(), minutes.volume.front());
  EXPECT_EQ(million.time.back(), utc(2026, 4, 3, 14, 9));
}

class ChartsScreenTest : public testing::AppFixture {};

TEST_F(ChartsScreenTest, OneBackendPerEngineAndNoneWithoutOne) {
  setenv("TARNWICK_LIB", "/nonexistent", 1);
  auto& broken = makeApp();
  auto none = openIndicators(broken);
  ASSERT_TRUE(testing::spinUntil([&] { return none.isFinished(); }));
  EXPECT_EQ(none.result(), nullptr);

  setenv("TARNWICK_LIB", testing::kRealLibrary.c_str(), 1);
  auto& app = makeApp();
  auto first = openIndicators(app);
  ASSERT_TRUE(testing::spinUntil([&] { return first.isFinished(); }));
  ASSERT_NE(first.result(), nullptr);
  auto again = indicatorsFor(app.desk());
  ASSERT_TRUE(again.isFinished());
  EXPECT_EQ(again.result(), first.result());
  EXPECT_EQ(first.result()->functions().size(), 265u);
}

TEST_F(ChartsScreenTest, DefaultStudiesOverTheEngine) {
  setenv("TARNWICK_LIB", testing::kRealLibrary.c_str(), 1);
  setenv("TN_CHARTS", "set=daily,band=1", 1);
  auto& app = makeApp();
  tn::app::ScreenContext ctx{app, app.desk(), services_, app.config(), "charts", {}};
  tnt::Stage stage(TnTokens::darkSet(), QSize(1200, 760));
  auto* screen = stage.put(new ChartsScreen(ctx), QPoint(0, 0), QSize(1200, 760));
  stage.open();
  ASSERT_TRUE(testing::spinUntil([&] { return screen->studies().size() == 4; }, 20000)) << screen->note().toStdString();
  unsetenv("TN_CHARTS");
  const char* names[] = {"EMA", "BBANDS", "RSI", "MACD"};
  for (size_t i = 0; i < 4; ++i) {
    const TnStudy& s = *screen->studies()[i];
    EXPECT_EQ(s.function().name, names[i]);
    if (s.error()) {
      EXPECT_NE(s.error()->find("not available in this build"), std::string::npos) << *s.error();
    } else {
      EXPECT_EQ(s.outputs()[0]->length(), 504);
    }
  }
  EXPECT_EQ(screen->studies()[0]->params().at("timeperiod"), 20);
  // One chip per study, labelled by the study; a failed study's badge reads "Error".
  QStringList chips;
  for (auto* w : screen->studyBar()->findChildren<QWidget*>())
    if (!w->accessibleName().isEmpty() && w->parentWidget() == screen->studyBar()) chips << w->accessibleName();
  EXPECT_EQ(chips, (QStringList{"EMA 20", "BBANDS 20 2 2", "RSI 14", "MACD 12 26 9"}));
  for (const auto& s : screen->studies())
    EXPECT_EQ(studyBadgeText(*s), s->error() ? "Error"
                                  : s->function().exactness == TaExactness::doubleDouble ? "Exact to rounding"
                                                                                          : "Exact");
  EXPECT_EQ(exactnessTooltip(TaExactness::integer), "Exact values (whole numbers and exact comparisons).");
  EXPECT_TRUE(screen->note().startsWith("Engine "));
  EXPECT_EQ(screen->bars()->count(), 504);
  QImage img = stage.shot(2);
  img.save(QStringLiteral("charts-screen.png"));

  // Removing a study from its chip's button takes its series off the chart.
  TnStudy* ema = screen->studies()[0].get();
  const auto emaLine = ema->series()[0];
  screen->removeStudy(*ema);
  EXPECT_EQ(screen->studies().size(), 3u);
  const auto& priceSeries = screen->chart().paneById(u"price")->series;
  EXPECT_EQ(std::find(priceSeries.begin(), priceSeries.end(), emaLine), priceSeries.end());

  // Streaming: every 60th frame appends one bar a step after the last; the studies follow.
  TnTestClock::install(1000);
  // The frames are driven here, not by the screen's ticker (which the test clock would also step).
  screen->setStreaming(true);
  screen->setStreaming(false);
  const int64_t before = screen->bars()->count();
  const double lastTime = screen->bars()->time(before - 1);
  for (int f = 0; f < 121; ++f) {
    TnTestClock::advance(f == 120 ? 60 : 1);  // the forming bar's batch is throttled to one per 50 ms
    screen->onFrame();
  }
  EXPECT_EQ(screen->bars()->count(), before + 2);
  EXPECT_EQ(screen->bars()->time(before), lastTime + screen->bars()->minGap());
  const TnStudy& bb = *screen->studies()[0];
  EXPECT_EQ(bb.function().name, "BBANDS");
  EXPECT_EQ(bb.outputs()[0]->length(), before + 2);
  EXPECT_TRUE(std::isfinite(bb.outputs()[1]->at(before)));
  screen->setStreaming(true);
  screen->load(DemoSet::daily);
  EXPECT_FALSE(screen->streaming());

  screen->setStyle(TnCandleStyle::heikinAshi);
  screen->load(DemoSet::minutes);
  EXPECT_EQ(screen->bars()->count(), 3900);
  EXPECT_TRUE(screen->status().startsWith("Loaded 3900 bars in "));
  EXPECT_EQ(screen->studies()[0]->outputs()[0]->length(), 3900);
  stage.shot(1).save(QStringLiteral("charts-heikin-ashi.png"));
}

}  // namespace
}  // namespace tn
