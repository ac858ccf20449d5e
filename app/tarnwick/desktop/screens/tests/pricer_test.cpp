// The option pricer: the batch reader and merge, and the screen on the build tree's engine (the default
// call's value against Black–Scholes–Merton computed here) and on a scripted engine (ordering).
#include <QDir>
#include <QVBoxLayout>
#include <cmath>

#include "app/scope.h"
#include "app_fixture.h"
#include "desktop/app/state.h"
#include "desktop/screens/pricer/pricer_batch.h"
#include "desktop/screens/pricer/pricer_screen.h"
#include "engine_test_support.h"
#include "scripted_engine.h"
#include "ui_testing.h"
#include "views.h"

namespace tn::testing {
namespace {

using desk::PricerBatch;

std::string errorOf(const std::string& text) {
  try {
    PricerBatch::parse(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<none>";
}

TEST(PricerBatchParse, ColumnsGroupsAndRefusals) {
  const PricerBatch b = PricerBatch::parse(
      "s,K,T,R,q,SIGMA,Type,style,note\n"
      "100,90,0.25,0.04,0.01,0.24, p ,American,x,extra\n"
      "100,95,0.25,0.04,0.01,0.23,C,,y\n"
      "100,100,0.25,0.04,0.01,0.22,c,a,z\n"
      "100,105,0.25,0.04,0.01,0.21,P,euro,w\n");
  EXPECT_EQ(b.american, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(b.european, (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(b.americanColumns.call, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(b.europeanColumns.call, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(b.europeanColumns.K, (std::vector<double>{95, 105}));
  EXPECT_EQ(b.rows[0].size(), 9u) << "cells beyond the header are dropped";

  // No type: calls; no style: European.
  const PricerBatch plain = PricerBatch::parse("S,K,T,r,q,sigma\n100,100,1,0,0,0.2\n");
  EXPECT_EQ(plain.europeanColumns.call, (std::vector<int32_t>{1}));
  EXPECT_TRUE(plain.american.empty());
  EXPECT_TRUE(PricerBatch::parse("S,K,T,r,q,sigma\n").rows.empty());

  EXPECT_EQ(errorOf("S,K,T,r,q,vol\n1,1,1,1,1,1\n"), "missing column sigma");
  EXPECT_EQ(errorOf("K,T,q,sigma\n"), "missing column S");
  EXPECT_EQ(errorOf("S,K,T,r,q,sigma\n100,90,0.25,0.04,0.01,0.2\n100,abc,0.25,0.04,0.01,0.2\n"),
            "row 2: K \"abc\" is not a number");
  EXPECT_EQ(errorOf("S,K,T,r,q,sigma\n100,90,0.25,0.04\n"), "row 1 has no q cell");
  EXPECT_EQ(errorOf("S,K,T,r,q,sigma,type\n100,90,0.25,0.04,0.01,0.2,\"P\n100,95,0.25,0.04,0.01,0.2,C\n"),
            "row 1: a quoted cell is not closed; the rest of the text was not read");
}

TEST(PricerBatchMerge, InputOrderExtraColumnsAndMissingNames) {
  const PricerBatch b = PricerBatch::parse(
      "S,K,T,r,q,sigma,type,style,note\n"
      "100,90,0.25,0.04,0.01,0.24,C,american,first\n"
      "100,95,0.25,0.04,0.01,0.23,C,european,second\n"
      "100,96,0.25,0.04,0.01,0.23,C\n");
  NamedSeries eu, am;
  eu.names = {"price", "vera"};
  eu.values = {{1.5, 9.0}, {0.1, 0.2}};
  am.names = {"price", "ultima"};
  am.values = {{2.5}, {7}};
  const PricerBatch::Table t = b.merge(&eu, &am);
  EXPECT_EQ(t.header, (std::vector<std::string>{"S", "K", "T", "r", "q", "sigma", "type", "style", "note", "price",
                                                "vera", "ultima"}));
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(std::get<std::string>(t.rows[0][8]), "first");
  EXPECT_EQ(std::get<double>(t.rows[0][9]), 2.5);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t.rows[0][10])) << "American rows lack vera";
  EXPECT_EQ(std::get<double>(t.rows[0][11]), 7);
  EXPECT_EQ(std::get<double>(t.rows[1][9]), 1.5);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t.rows[1][11]));
  ASSERT_EQ(t.rows[2].size(), 12u) << "a short row is padded so its values stay under their headings";
  EXPECT_EQ(std::get<double>(t.rows[2][9]), 9.0);
}

TEST(PricerFields, NumbersOrTheKeysSentence) {
  EXPECT_EQ(desk::fieldNumber("S", " 100.5 "), 100.5);
  for (const char* bad : {"abc", "", "  "}) {
    try {
      desk::fieldNumber("sigma", bad);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "sigma must be a number");
    }
  }
}

// Black–Scholes–Merton in long double.
long double bsmCall(long double S, long double K, long double T, long double r, long double q, long double s) {
  const long double d1 = (std::log(S / K) + (r - q + s * s / 2) * T) / (s * std::sqrt(T));
  const long double d2 = d1 - s * std::sqrt(T);
  const auto N = [](long double x) { return 0.5L * std::erfc(-x / std::sqrt(2.0L)); };
  return S * std::exp(-q * T) * N(d1) - K * std::exp(-r * T) * N(d2);
}

class PricerScreenTest : public AppFixture {
 protected:
  desk::PricerScreen* open(bool dark = true) {
    tnt::prepareDesignSystem();
    setenv("TN_OFFLINE", "1", 1);
    setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
    app::AppController& app = makeApp();
    app.start();
    QFuture<void> started = app.startDesk();
    EXPECT_TRUE(spinUntil([&] { return started.isFinished(); }, 60000));
    root_ = std::make_unique<app::AppRoot>(app);
    TnTokens::setOverride(root_.get(), dark ? &TnTokens::darkSet() : &TnTokens::lightSet());
    TnOverlay::install(root_.get());
    root_->setAttribute(Qt::WA_DontShowOnScreen);
    root_->resize(1100, 900);
    auto* l = new QVBoxLayout(root_.get());
    l->setContentsMargins(0, 0, 0, 0);
    auto* s = new desk::PricerScreen;
    l->addWidget(s);
    root_->show();
    tnt::settle();
    return s;
  }
  int lines(QWidget* s) {
    int n = 0;
    for (auto* w : s->findChildren<QWidget*>(QStringLiteral("tnPricerLine")))
      if (w->isVisibleTo(s)) ++n;
    return n;
  }
  void TearDown() override {
    root_.reset();
    AppFixture::TearDown();
  }
  std::unique_ptr<app::AppRoot> root_;
};

TEST_F(PricerScreenTest, TheDefaultCallBatchAndSolvedVolatilityOnTheEngine) {
  desk::PricerScreen* s = open();
  s->price();
  ASSERT_TRUE(spinUntil([&] { return s->result().has_value() || !s->error().isEmpty(); }, 30000));
  tnt::settle();
  ASSERT_TRUE(s->result().has_value()) << s->error().toStdString();
  double theo = 0;
  for (const auto& [k, v] : s->result()->values)
    if (k == "price") theo = v;
  const long double want = bsmCall(100, 100, 0.25, 0.04, 0.01, 0.22);
  EXPECT_NEAR(theo, static_cast<double>(want), 1e-9);
  EXPECT_NEAR(theo, 4.7416, 5e-5);
  EXPECT_EQ(lines(s), 19);
  root_->grab().save(QDir::tempPath() + "/tn_pricer_single.png");

  // A toggle changes no subtitle: it names what was computed.
  s->setCall(false);
  EXPECT_TRUE(s->resultSubtitle().startsWith("Call \u00B7 European \u00B7 \u03C3 22.000%")) << s->resultSubtitle().toStdString();
  s->setCall(true);
  s->setAmerican(true);
  s->price();
  ASSERT_TRUE(spinUntil([&] { return s->result() && s->result()->american; }, 30000));
  tnt::settle();
  EXPECT_EQ(lines(s), 16);

  // Implied volatility of the European value gives the volatility back.
  s->setAmerican(false);
  s->setSolve(true);
  s->setField("price", QString::number(theo, 'g', 17));
  s->price();
  ASSERT_TRUE(spinUntil([&] { return s->result() && !s->result()->american; }, 30000));
  EXPECT_NEAR(s->result()->vol, 0.22, 1e-7);
  s->setField("price", "0.0001");
  s->setField("K", "50");
  s->price();
  ASSERT_TRUE(spinUntil([&] { return !s->error().isEmpty(); }, 30000));
  EXPECT_EQ(s->error(), "No implied volatility for that price (below intrinsic value or above the upper bound).");
  s->setField("K", "abc");
  s->price();
  EXPECT_EQ(s->error(), "K must be a number");

  s->setBatchMode(true);
  s->priceBatch();
  ASSERT_TRUE(spinUntil([&] { return s->batch().has_value(); }, 30000));
  tnt::settle();
  EXPECT_EQ(s->batch()->rows.size(), 6u);
  EXPECT_EQ(s->batch()->header[8], "price");
  root_->grab().save(QDir::tempPath() + "/tn_pricer_batch.png");
}

TEST_F(PricerScreenTest, TheLaterStartedCalculationWins) {
  desk::PricerScreen* s = open();
  ScriptedEngine engine;
  s->setEngine(&engine);
  s->price();
  s->setField("sigma", "0.3");
  s->price();
  ASSERT_EQ(engine.greekCalls.size(), 2u);
  const auto answer = [](double v) {
    NamedSeries n;
    n.names = {"price", "delta"};
    n.values = {{v}, {0.5}};
    return n;
  };
  engine.answerGreeks(1, answer(2.0));
  tnt::settle();
  engine.answerGreeks(0, answer(1.0));
  tnt::settle();
  ASSERT_TRUE(s->result().has_value());
  EXPECT_EQ(s->result()->values.front().second, 2.0);
  EXPECT_EQ(s->result()->vol, 0.3);

  // Only American rows: one call, with american set.
  s->setBatchText("S,K,T,r,q,sigma,type,style\n100,90,0.25,0.04,0.01,0.24,P,american\n");
  s->priceBatch();
  ASSERT_EQ(engine.greekCalls.size(), 3u);
  EXPECT_TRUE(engine.greekCalls[2].american);
}

}  // namespace
}  // namespace tn::testing
