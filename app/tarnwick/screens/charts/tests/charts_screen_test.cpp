// The charts screen's start option, synthetic feed and the screen itself over the build tree's engine.
#include "screens/charts/charts_screen.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/scope.h"
#include "app_fixture.h"
#include "engine_test_support.h"
#include "input_testing.h"
#include "screens/charts/charts_options.h"
#include "screens/charts/charts_settings.h"
#include "screens/charts/indicators_io.h"
#include "screens/charts/synthetic_feed.h"
#include "tn_charts_finance/drawing_toolbar.h"
#include "tn_charts_finance/picker.h"
#include "tn_charts_finance/study_bar.h"
#include "tn_charts_finance/ta_ffi.h"
#include "tn_core/time.h"
#include "tn_design_system/button.h"
#include "tn_design_system/check.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/field.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/select.h"
#include "tn_design_system/tokens.h"
#include "tn_engine/engine.h"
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
  EXPECT_TRUE(screen->status().startsWith("3.90k bars loaded in ")) << screen->status().toStdString();
  EXPECT_EQ(screen->studies()[0]->outputs()[0]->length(), 3900);
  stage.shot(1).save(QStringLiteral("charts-heikin-ashi.png"));
}

// The screen under an application root, as the shell shows it (overlay, tokens, scopes).
struct Shown {
  Shown(app::AppController& app, PlatformServices& services, QSize size = {1200, 760}) {
    tnt::prepareDesignSystem();
    root = std::make_unique<app::AppRoot>(app);
    TnTokens::setOverride(root.get(), &TnTokens::darkSet());
    TnOverlay::install(root.get());
    root->setAttribute(Qt::WA_DontShowOnScreen);
    root->resize(size);
    auto* l = new QVBoxLayout(root.get());
    l->setContentsMargins(0, 0, 0, 0);
    app::ScreenContext ctx{app, app.desk(), services, app.config(), "charts", {}};
    screen = new ChartsScreen(ctx, root.get());
    l->addWidget(screen);
    root->show();
    tnt::settle();
  }
  QImage shot(double dpr = 1) {
    tnt::settle();
    QImage img(root->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(TnTokens::darkSet().bg);
    root->render(&img);
    return img;
  }
  std::unique_ptr<app::AppRoot> root;
  ChartsScreen* screen;
};

TEST_F(ChartsScreenTest, PanesFillsDrawingsAndSnapshot) {
  setenv("TARNWICK_LIB", testing::kRealLibrary.c_str(), 1);
  setenv("TN_CHARTS", "set=daily,studies=rsi:9+sma:50", 1);
  auto& app = makeApp();
  auto shown = std::make_unique<Shown>(app, services_);
  ChartsScreen* screen = shown->screen;
  ASSERT_TRUE(testing::spinUntil([&] { return screen->studies().size() == 2; }));
  EXPECT_EQ(screen->studies()[0]->function().name, "RSI");
  EXPECT_EQ(screen->studies()[0]->params().at("timeperiod"), 9);
  EXPECT_EQ(screen->studies()[1]->function().name, "SMA");
  EXPECT_EQ(screen->studies()[1]->params().at("timeperiod"), 50);

  // Fills and their P&L pane, which stays last when a study brings its own pane.
  EXPECT_FALSE(screen->fills()->markers().empty());
  EXPECT_EQ(screen->pnl()->length(), 504);
  ASSERT_NE(screen->addStudy(StudyChoice{"STOCH", {{"fastk_period", 9}}, StudyPlace::pane}), nullptr);
  const auto& panes = screen->chart().panes();
  EXPECT_EQ(panes.back()->id, "pnl");
  EXPECT_EQ(panes.front()->id, "price");
  EXPECT_EQ(panes.size(), 4u);
  // A failing add leaves nothing behind and says why.
  const size_t paneCount = panes.size(), priceSeries = screen->chart().paneById(u"price")->series.size();
  EXPECT_EQ(screen->addStudy(StudyChoice{"NOSUCH", {}, StudyPlace::pane}), nullptr);
  EXPECT_EQ(screen->studies().size(), 3u);
  EXPECT_EQ(screen->status(), "This engine has no NOSUCH");
  EXPECT_EQ(screen->chart().panes().size(), paneCount);
  EXPECT_EQ(screen->chart().paneById(u"price")->series.size(), priceSeries);

  // Draw shows the toolbar; a level drawn on the set is stored under the set's id and is back after a restart.
  EXPECT_FALSE(screen->drawingToolbar()->isVisible());
  screen->setDraw(true);
  EXPECT_TRUE(screen->drawingToolbar()->isVisible());
  EXPECT_EQ(screen->drawingLayer()->chartId(), "charts/XYZ/daily");
  screen->drawingLayer()->setTool(TnDrawKind::hline);
  TnChartPane* price = screen->chart().paneById(u"price");
  const QPointF at(price->plotRect.center());
  TnChartPointer e{.phase = TnPointerPhase::down, .position = at,
                   .index = screen->chart().timeScale().rightIndex -
                            (screen->chart().timeScale().width - at.x()) / screen->chart().timeScale().spacing,
                   .price = price->priceScale.valueAt(at.y() - price->rect.top())};
  ASSERT_TRUE(screen->drawingLayer()->pointer(screen->chart(), e));
  EXPECT_TRUE(prefs_.values.contains("tn-drawings/charts/XYZ/daily"));
  screen->setDraw(false);
  EXPECT_FALSE(screen->drawingToolbar()->isVisible());
  shown->shot();  // laid out again without the toolbar

  // Snapshot: a PNG of twice the chart's laid-out size, offered as "tarnwick-chart.png".
  const QString target = home_.path() + "/chart.png";
  files_.saveAnswers.push_back(target);
  screen->snapshot();
  ASSERT_TRUE(testing::spinUntil([&] { return screen->status().startsWith("Saved "); }));
  EXPECT_EQ(files_.saveRequests.back().suggestedName, "tarnwick-chart.png");
  QImage png(target);
  const QSizeF laid = screen->chart().size();
  EXPECT_EQ(png.size(), QSize(static_cast<int>(std::ceil(laid.width() * 2)), static_cast<int>(std::ceil(laid.height() * 2))));
  EXPECT_EQ(screen->status(), QStringLiteral("Saved %1 (%2 KB)").arg(target).arg(QFile(target).size() / 1024));
  // The last bar's candle body in its colour.
  const int64_t last = screen->bars()->count() - 1;
  const double o = screen->bars()->open().data()[last], c = screen->bars()->close().data()[last];
  const double x = screen->chart().timeScale().xOf(static_cast<double>(last));
  const double y = price->rect.top() + price->priceScale.yOf((o + c) / 2);
  const TnChartTheme& theme = TnChartTheme::of(screen);
  EXPECT_TRUE(tnt::near(png.pixelColor(static_cast<int>(x * 2), static_cast<int>(y * 2)), c >= o ? theme.up : theme.down, 8));
  // A cancelled save leaves the status as it was.
  const QString before = screen->status();
  screen->snapshot();
  testing::spinUntil([] { return false; }, 200);
  EXPECT_EQ(screen->status(), before);
  shown->shot(2).save(QDir::temp().filePath("charts-screen-full.png"));

  // Closing removes every study from the chart; the drawing comes back with the set.
  const std::weak_ptr<TnBars> bars = screen->bars();
  shown.reset();
  EXPECT_TRUE(bars.expired());
  Shown again(app, services_);
  ASSERT_TRUE(testing::spinUntil([&] { return !again.screen->drawingLayer()->drawings.empty(); }));
  EXPECT_EQ(again.screen->drawingLayer()->drawings[0]->kind, TnDrawKind::hline);
  unsetenv("TN_CHARTS");
}

// Every control of the row shows the setting the user chose, as the chart takes it: a choice only reports
// itself, so the screen has to set each control again (the chart followed while the controls stayed put).
TEST_F(ChartsScreenTest, EveryControlShowsTheChosenSetting) {
  setenv("TARNWICK_LIB", testing::kRealLibrary.c_str(), 1);
  setenv("TN_CHARTS", "set=daily,studies=", 1);
  auto& app = makeApp();
  Shown shown(app, services_);
  unsetenv("TN_CHARTS");
  ChartsScreen* screen = shown.screen;
  auto find = [&]<typename W>(W*) {
    for (auto* w : screen->findChildren<QWidget*>())
      if (auto* c = dynamic_cast<W*>(w)) return c;
    return static_cast<W*>(nullptr);
  };
  auto* style = find(static_cast<TnSegmented<TnCandleStyle>*>(nullptr));
  auto* scale = find(static_cast<TnSegmented<TnScaleMode>*>(nullptr));
  auto* set = find(static_cast<TnSelect<DemoSet>*>(nullptr));
  ASSERT_TRUE(style && scale && set);
  std::map<QString, TnCheck*> checks;
  for (auto* c : screen->findChildren<TnCheck*>()) checks[c->props().label] = c;
  for (const char* label : {"Volume", "Bid / ask", "Fills", "Stream", "Draw"})
    ASSERT_TRUE(checks.count(label)) << label;
  const TnChartPane& price = *screen->chart().paneById(u"price");

  tnt::click(style->segment(4));  // "Line"
  EXPECT_EQ(style->props().value, TnCandleStyle::line);
  tnt::click(scale->segment(1));  // "Log"
  EXPECT_EQ(price.priceScale.mode, TnScaleMode::log);
  EXPECT_EQ(scale->props().value, TnScaleMode::log);
  // The chart view's own key switches the scale back; the segments follow it too.
  screen->view()->setFocus();
  QTest::keyClick(screen->view(), Qt::Key_L);
  tnt::settle();
  EXPECT_EQ(price.priceScale.mode, TnScaleMode::linear);
  EXPECT_EQ(scale->props().value, TnScaleMode::linear);

  // The data set from the select's menu: its second entry.
  tnt::choose(set, 1);
  EXPECT_EQ(screen->bars()->count(), 3900);
  EXPECT_EQ(set->props().value, DemoSet::minutes);

  // Each check turns over and shows it; a second click turns it back.
  for (const char* label : {"Volume", "Bid / ask", "Fills", "Stream", "Draw"}) {
    TnCheck* check = checks[label];
    const bool was = check->props().value;
    tnt::click(check);
    EXPECT_EQ(check->props().value, !was) << label;
    tnt::click(check);
    EXPECT_EQ(check->props().value, was) << label;
  }
  EXPECT_FALSE(screen->streaming());
  EXPECT_FALSE(screen->drawOn());
}

// As a user does it: "Indicators" opens the picker with the search focused, STOCH with a changed period goes
// into its own pane above the P&L pane, and its chip opens the picker on it again to replace it.
TEST_F(ChartsScreenTest, StochThroughThePickerAndEditedFromItsChip) {
  setenv("TARNWICK_LIB", testing::kRealLibrary.c_str(), 1);
  setenv("TN_CHARTS", "set=daily,studies=", 1);
  auto& app = makeApp();
  Shown shown(app, services_, {1400, 900});
  ChartsScreen* screen = shown.screen;
  auto indicators = [&]() -> QWidget* {
    for (auto* b : screen->studyBar()->findChildren<TnButton*>())
      if (b->props().label == "Indicators") return b;
    return nullptr;
  };
  // The bar is made anew once the engine is known, and shown on the next turn of the event loop.
  ASSERT_TRUE(testing::spinUntil(
      [&] {
        return screen->note().startsWith("Engine ") && indicators() != nullptr && indicators()->isVisible();
      },
      20000));
  const size_t panes = screen->chart().panes().size();
  tnt::click(indicators());
  tnt::settle();
  auto* card = shown.root->findChild<QWidget*>("tnPickerCard");
  ASSERT_NE(card, nullptr);
  auto* search = card->findChild<TnField*>("tnPickerSearch");
  EXPECT_EQ(shown.root->focusWidget(), search->lineEdit());  // the window's focus (it is not shown on screen)
  QTest::keyClicks(search->lineEdit(), "stoch");
  auto* picker = card->findChild<IndicatorPicker*>();
  ASSERT_TRUE(picker->pickFunction("STOCH"));
  picker->field("fastk_period")->setText("9");
  tnt::click(picker->findChild<QWidget*>("tnPickerConfirm"));
  tnt::settle();
  EXPECT_EQ(shown.root->findChild<QWidget*>("tnPickerCard"), nullptr);
  ASSERT_EQ(screen->studies().size(), 1u);
  const TnStudy* stoch = screen->studies()[0].get();
  EXPECT_EQ(stoch->function().name, "STOCH");
  EXPECT_EQ(stoch->params(), (TaParams{{"fastk_period", 9}}));
  EXPECT_FALSE(stoch->error()) << *stoch->error();
  ASSERT_EQ(stoch->place(), StudyPlace::pane);
  const QString firstPane = stoch->pane()->id;
  EXPECT_TRUE(firstPane.startsWith("study:STOCH:"));
  EXPECT_EQ(screen->chart().panes().size(), panes + 1);
  EXPECT_EQ(screen->chart().panes()[panes - 1]->id, firstPane);
  EXPECT_EQ(screen->chart().panes().back()->id, "pnl");
  shown.shot(1).save(QDir::temp().filePath("charts-stoch.png"));

  // Its chip opens the picker on the study; Apply replaces it.
  QWidget* chip = nullptr;
  for (auto* w : screen->studyBar()->findChildren<QWidget*>())
    if (w->accessibleName() == "STOCH 9 3 3") chip = w;
  ASSERT_NE(chip, nullptr);
  tnt::click(chip->findChild<TnHover*>());
  tnt::settle();
  card = shown.root->findChild<QWidget*>("tnPickerCard");
  ASSERT_NE(card, nullptr);
  picker = card->findChild<IndicatorPicker*>();
  EXPECT_EQ(picker->title(), "Edit indicator");
  EXPECT_EQ(picker->field("fastk_period")->text(), "9");
  picker->field("slowk_period")->setText("4");
  tnt::click(picker->findChild<QWidget*>("tnPickerConfirm"));
  tnt::settle();
  ASSERT_EQ(screen->studies().size(), 1u);
  EXPECT_EQ(screen->studies()[0]->params(), (TaParams{{"fastk_period", 9}, {"slowk_period", 4}}));
  EXPECT_EQ(screen->chart().paneById(firstPane), nullptr);
  EXPECT_EQ(screen->chart().panes().size(), panes + 1);
  EXPECT_EQ(screen->chart().panes().back()->id, "pnl");
  unsetenv("TN_CHARTS");
}

TEST_F(ChartsScreenTest, DemoDrawingsLiveUnderTheirOwnId) {
  setenv("TARNWICK_LIB", "/nonexistent", 1);
  setenv("TN_CHARTS", "set=daily,draw=1,studies=", 1);
  const QString mine = R"([{"k":"hline","a":{"t":1.7e12,"p":420},"c":0,"pn":"price"}])";
  prefs_.values.insert("tn-drawings/charts/XYZ/daily", mine);
  auto& app = makeApp();
  Shown shown(app, services_);
  ChartsScreen* screen = shown.screen;
  EXPECT_TRUE(screen->drawOn());
  EXPECT_TRUE(screen->drawingToolbar()->isVisible());
  EXPECT_EQ(screen->drawingLayer()->chartId(), "charts/XYZ/daily/demo");
  ASSERT_TRUE(testing::spinUntil([&] { return screen->drawingLayer()->drawings.size() == 5; }));
  EXPECT_EQ(std::get<QString>(prefs_.values.value("tn-drawings/charts/XYZ/daily")), mine);
  EXPECT_FALSE(prefs_.values.contains("tn-drawings/charts/XYZ/daily/demo"));  // not saved
  EXPECT_EQ(screen->note(), "Indicators need the engine (starting\u2026)");
  shown.shot(2).save(QDir::temp().filePath("charts-demo-drawings.png"));
  unsetenv("TN_CHARTS");
}

TEST_F(ChartsScreenTest, BenchmarkPrintsTwentyNineLinesAndCrosshairComesLate) {
  setenv("TARNWICK_LIB", "/nonexistent", 1);
  setenv("TN_CHARTS", "set=daily,bench=1,studies=,cross=0.25", 1);
  TnTestClock::install(1000);
  auto& app = makeApp();
  auto shown = std::make_unique<Shown>(app, services_);
  ChartsScreen* screen = shown->screen;
  std::vector<std::string> lines;
  screen->setBenchOutput([&](const std::string& l) { lines.push_back(l); });
  const qint64 started = TnClock::nowMs() - 400;  // the stage settled for about 400 ms after the screen was made
  QImage sink(shown->root->size(), QImage::Format_ARGB32_Premultiplied);
  shown->root->render(&sink);  // the first frame
  QCoreApplication::processEvents();
  EXPECT_TRUE(screen->streaming());
  EXPECT_FALSE(screen->chart().crosshair().visible());
  TnTestClock::advance(450);
  ASSERT_TRUE(screen->chart().crosshair().visible());
  const auto& ts = screen->chart().timeScale();
  EXPECT_EQ(screen->chart().crosshair().index,
            std::llround(ts.rightIndex - (ts.width - ts.width * 0.25) / ts.spacing));
  const std::regex line(
      "tnbench bars=[0-9]+ frames=[0-9]+ paint_p50_ms=[0-9]+\\.[0-9]{3} paint_p95_ms=[0-9]+\\.[0-9]{3} "
      "paint_p99_ms=[0-9]+\\.[0-9]{3} build_p95_ms=[0-9]+\\.[0-9]{3} raster_p50_ms=[0-9]+\\.[0-9]{3} "
      "raster_p95_ms=[0-9]+\\.[0-9]{3} reallocations=[0-9]+\n");
  qint64 firstAt = -1;
  while (TnClock::nowMs() - started < 62000) {
    TnTestClock::advance(100);
    shown->root->render(&sink);
    if (firstAt < 0 && !lines.empty()) firstAt = TnClock::nowMs() - started;
  }
  // Warm-up at 2 s, the first line at 4 s, the last at 60 s.
  EXPECT_GE(firstAt, 3600);
  EXPECT_LE(firstAt, 4500);
  ASSERT_EQ(lines.size(), 29u);
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_GE(std::stoll(lines[0].substr(std::string("tnbench bars=").size())), 504);
  shown.reset();
  TnTestClock::advance(10000);
  EXPECT_EQ(lines.size(), 29u);
  unsetenv("TN_CHARTS");
}

TEST_F(ChartsScreenTest, StatisticsStripFigures) {
  setenv("TARNWICK_LIB", "/nonexistent", 1);
  setenv("TN_CHARTS", "set=minutes,studies=", 1);
  auto& app = makeApp();
  Shown shown(app, services_);
  ChartsStats* stats = shown.screen->statsStrip();
  shown.screen->chart().stats().reset();
  shown.screen->timings().clear();
  stats->refresh();
  const auto f = stats->figures();
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0], (std::pair<QString, QString>{"Bars", "3900"}));  // separators from five digits on
  EXPECT_EQ(f[1], (std::pair<QString, QString>{"Paint p50 / p95", "0.00 / 0.00 ms"}));
  EXPECT_EQ(f[2], (std::pair<QString, QString>{"Frame build p95", "0.00 ms"}));
  EXPECT_EQ(f[3], (std::pair<QString, QString>{"Frame raster p95", "0.00 ms"}));
  EXPECT_EQ(f[4].first, "Reallocations");
  EXPECT_EQ(f[5], (std::pair<QString, QString>{"Frames", "0"}));
  shown.screen->timings().add(1, 12.34);
  stats->refresh();
  EXPECT_EQ(stats->figures()[3].second, "12.3 ms");
  unsetenv("TN_CHARTS");
}

// The fake catalogue's call log: what reached the library, one entry per call.
nlohmann::json fakeLog(Engine& fake) {
  auto log = reinterpret_cast<const char* (*)()>(dlsym(fake.handle(), "tn_fake_ta_log"));
  return nlohmann::json::parse(log());
}

int opsIn(const nlohmann::json& log, const char* op) {
  int k = 0;
  for (const auto& e : log) k += e["op"] == op;
  return k;
}

TEST_F(ChartsScreenTest, FakeCatalogueStudiesLeaveNothingBehind) {
  setenv("TARNWICK_LIB", "/nonexistent", 1);
  setenv("TN_CHARTS", "set=minutes", 1);
  auto& app = makeApp();
  auto fake = Engine::open(TN_FAKE_TA_LIBRARY);
  ASSERT_NE(fake, nullptr);
  fakeLog(*fake);
  TnTestClock::install(1000);
  auto shown = std::make_unique<Shown>(app, services_);
  ChartsScreen* screen = shown->screen;
  screen->setBackend(TaFfi::fromLibrary(fake->handle(), fake->version()));
  ASSERT_TRUE(screen->studies().empty());  // the default studies are not in the fake catalogue
  TnChartPane& price = *screen->chart().panes().front();
  const size_t series = price.series.size(), panes = screen->chart().panes().size();

  // A failure after the study is made (in the screen's own repaint, the last repaint of an add) leaves
  // nothing attached and shows.
  int repaints = 0, throwAt = -1;
  auto trap = QObject::connect(&screen->chart(), &TnChartController::baseRepaint, [&] {
    if (++repaints == throwAt) throw std::runtime_error("a forced repaint failure");
  });
  TnStudy* probe = screen->addStudy("T1SUM", {});
  ASSERT_NE(probe, nullptr);
  const int perAdd = repaints;
  screen->removeStudy(*probe);
  ASSERT_EQ(price.series.size(), series);
  throwAt = perAdd;
  repaints = 0;
  EXPECT_EQ(screen->addStudy("T1SUM", {}), nullptr);
  QObject::disconnect(trap);
  EXPECT_GE(repaints, throwAt);  // the trap fired (removing the study repaints again)
  EXPECT_EQ(screen->status(), "a forced repaint failure");
  EXPECT_TRUE(screen->studies().empty());
  EXPECT_EQ(price.series.size(), series);
  EXPECT_EQ(screen->chart().panes().size(), panes);

  // Studies that stream: growth opens their streams; closing the screen removes them and frees each one.
  ASSERT_NE(screen->addStudy("T1SUM", {}), nullptr);
  ASSERT_NE(screen->addStudy("HISTY", {}), nullptr);
  ASSERT_EQ(screen->studies().size(), 2u);
  const auto& bars = screen->bars();
  double t = bars->time(bars->count() - 1);
  for (int i = 1; i <= 3; ++i) {
    TnTestClock::advance(100);
    bars->tick(t + 60000.0 * i, 100 + i, 10);
  }
  for (const auto& s : screen->studies()) EXPECT_TRUE(s->streaming()) << s->function().name;
  const nlohmann::json open = fakeLog(*fake);
  const int created = opsIn(open, "create");
  EXPECT_EQ(created, 2);
  EXPECT_EQ(opsIn(open, "free"), 0);
  EXPECT_GT(price.series.size(), series);
  shown.reset();
  EXPECT_EQ(opsIn(fakeLog(*fake), "free"), created);
  TnTestClock::uninstall();
  unsetenv("TN_CHARTS");
}

// The million-bar set is made on a worker and its studies computed on workers: load returns at once, the
// screen shows a spinner meanwhile, and the values it ends with are those the studies compute in place.
TEST_F(ChartsScreenTest, TheMillionBarSetIsMadeOffTheWindowsThread) {
  setenv("TARNWICK_LIB", testing::kRealLibrary.c_str(), 1);
  setenv("TN_CHARTS", "set=daily", 1);
  auto& app = makeApp();
  tn::app::ScreenContext ctx{app, app.desk(), services_, app.config(), "charts", {}};
  tnt::Stage stage(TnTokens::darkSet(), QSize(1200, 760));
  auto* screen = stage.put(new ChartsScreen(ctx), QPoint(0, 0), QSize(1200, 760));
  stage.open();
  unsetenv("TN_CHARTS");
  ASSERT_TRUE(testing::spinUntil([&] { return screen->studies().size() == 4; }, 20000));
  const auto busyRow = [&] { return screen->findChild<QWidget*>(QStringLiteral("tnChartsBusy")); };
  ASSERT_NE(busyRow(), nullptr);
  EXPECT_FALSE(busyRow()->isVisibleTo(screen));

  screen->setStyle(TnCandleStyle::heikinAshi);  // its bars are computed on a worker too
  screen->load(DemoSet::million);
  EXPECT_EQ(screen->bars()->count(), 504) << "the daily bars stay until the million are made";
  EXPECT_TRUE(screen->busy());
  EXPECT_TRUE(busyRow()->isVisibleTo(screen));
  EXPECT_TRUE(busyRow()->findChild<TnSpinner*>() != nullptr);
  EXPECT_EQ(screen->status(), "Making 1.00M bars\u2026");
  ASSERT_TRUE(testing::spinUntil([&] { return !screen->busy(); }, 120000));
  ASSERT_EQ(screen->bars()->count(), 1000000);
  EXPECT_FALSE(busyRow()->isVisibleTo(screen));
  EXPECT_TRUE(screen->status().startsWith("1.00M bars loaded in ")) << screen->status().toStdString();
  for (const auto& study : screen->studies()) {
    SCOPED_TRACE(study->function().name);
    ASSERT_FALSE(study->error()) << *study->error();
    std::vector<std::vector<double>> made;
    for (const auto& o : study->outputs()) {
      ASSERT_EQ(o->length(), 1000000);
      made.emplace_back(o->data().data(), o->data().data() + o->length());
    }
    EXPECT_TRUE(std::isfinite(made[0].back()));
    study->recompute();  // the same batch on this thread
    for (std::size_t i = 0; i < made.size(); ++i)
      EXPECT_EQ(
          std::memcmp(made[i].data(), study->outputs()[i]->data().data(), made[i].size() * sizeof(double)),
          0);
  }

  // A set chosen while the million are still being made wins; the million, when they arrive, are dropped.
  screen->load(DemoSet::million);
  screen->load(DemoSet::daily);
  EXPECT_EQ(screen->bars()->count(), 504);
  QThreadPool::globalInstance()->waitForDone();
  ASSERT_TRUE(testing::spinUntil([&] { return !screen->busy(); }, 120000));
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->bars()->count(), 504);
  EXPECT_EQ(screen->studies()[0]->outputs()[0]->length(), 504);
}

// The data set, the chart style and the studies are kept across a restart, as the drawings are; a start
// option that names its own wins for that run and leaves what was kept alone.
TEST_F(ChartsScreenTest, SetStyleAndStudiesAreKeptAcrossARestart) {
  setenv("TARNWICK_LIB", testing::kRealLibrary.c_str(), 1);
  auto& app = makeApp();
  tn::app::ScreenContext ctx{app, app.desk(), services_, app.config(), "charts", {}};
  const auto open = [&](tnt::Stage& stage) {
    auto* s = stage.put(new ChartsScreen(ctx), QPoint(0, 0), QSize(1200, 760));
    stage.open();
    return s;
  };
  {
    tnt::Stage stage(TnTokens::darkSet(), QSize(1200, 760));
    ChartsScreen* screen = open(stage);
    ASSERT_TRUE(testing::spinUntil([&] { return screen->studies().size() == 4; }, 20000));
    EXPECT_TRUE(prefs_.values.empty() || !prefs_.values.contains("tn-charts/studies"))
        << "what the screen starts with is not kept";
    screen->load(DemoSet::daily);
    screen->setStyle(TnCandleStyle::line);
    screen->removeStudy(*screen->studies()[2]);  // RSI
    ASSERT_NE(screen->addStudy(StudyChoice{"STOCH", {{"fastk_period", 9}}, StudyPlace::pane}), nullptr);
  }
  EXPECT_EQ(std::get<QString>(prefs_.values.value("tn-charts/set")), "daily");
  EXPECT_EQ(std::get<QString>(prefs_.values.value("tn-charts/style")), "line");
  const auto namesOf = [](const ChartsScreen& s) {
    std::vector<std::string> out;
    for (const auto& st : s.studies()) out.push_back(studyLabel(st->function(), st->params()));
    return out;
  };
  {
    tnt::Stage stage(TnTokens::darkSet(), QSize(1200, 760));
    ChartsScreen* screen = open(stage);
    ASSERT_TRUE(testing::spinUntil([&] { return screen->studies().size() == 4; }, 20000));
    EXPECT_EQ(screen->bars()->count(), 504);
    EXPECT_EQ(screen->chart().paneById(u"price")->series.front()->name, "XYZ");
    EXPECT_EQ(std::static_pointer_cast<TnCandles>(screen->chart().paneById(u"price")->series.front())->style,
              TnCandleStyle::line);
    EXPECT_EQ(namesOf(*screen),
              (std::vector<std::string>{"EMA 20", "BBANDS 20 2 2", "MACD 12 26 9", "STOCH 9 3 3"}));
    EXPECT_EQ(screen->studies()[3]->place(), StudyPlace::pane);
    // Everything removed is kept too: the next run starts without studies.
    while (!screen->studies().empty()) screen->removeStudy(*screen->studies().front());
  }
  setenv("TN_CHARTS", "set=minutes,studies=rsi", 1);
  {
    tnt::Stage stage(TnTokens::darkSet(), QSize(1200, 760));
    ChartsScreen* screen = open(stage);
    ASSERT_TRUE(testing::spinUntil([&] { return screen->studies().size() == 1; }, 20000));
    EXPECT_EQ(screen->bars()->count(), 3900) << "the option's set";
    EXPECT_EQ(screen->studies()[0]->function().name, "RSI");
  }
  unsetenv("TN_CHARTS");
  EXPECT_EQ(std::get<QString>(prefs_.values.value("tn-charts/set")), "daily") << "the option kept nothing";
  EXPECT_EQ(std::get<QString>(prefs_.values.value("tn-charts/studies")), "[]");
  EXPECT_EQ(studiesFromJson("not json"), std::nullopt);
  EXPECT_EQ(studiesFromJson(R"([{"function":"EMA","params":{"timeperiod":"x"}},7,{"place":"pane"}])")->size(),
            1u);
}

}  // namespace
}  // namespace tn
