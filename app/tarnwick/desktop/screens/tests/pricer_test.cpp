// The option pricer: the batch reader and merge, and the screen on the build tree's engine (the default
// call's value against Black–Scholes–Merton computed here) and on a scripted engine (ordering).
#include <QDir>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "app/scope.h"
#include "app_fixture.h"
#include "desktop/app/state.h"
#include "desktop/screens/pricer/pricer_batch.h"
#include "desktop/screens/pricer/pricer_inputs.h"
#include "desktop/screens/pricer/pricer_screen.h"
#include "engine_test_support.h"
#include "scripted_engine.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"
#include "ui_testing.h"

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
  // The header mixes cases and the first type cell has spaces round it, so names and words must
  // match without regard to case or padding. Styles are American, blank, a and eu, which send rows
  // 0 and 2 to one group and rows 1 and 3 to the other.
  const PricerBatch b = PricerBatch::parse(
      "s,K,T,R,q,SIGMA,Type,style,note\n"
      "100,90,0.25,0.04,0.01,0.24, p ,American,x,extra\n"
      "100,95,0.25,0.04,0.01,0.23,C,,y\n"
      "100,100,0.25,0.04,0.01,0.22,c,a,z\n"
      "100,105,0.25,0.04,0.01,0.21,P,eu,w\n");
  // Both lists hold indexes into rows, counted from 0. merge needs them to put each group's
  // answers back on the right input line.
  EXPECT_EQ(b.american, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(b.european, (std::vector<std::size_t>{1, 3}));
  // Flags follow the order within the group, 1 for a call and 0 for a put: row 0 is a put and row
  // 2 a call, hence 0, 1.
  EXPECT_EQ(b.americanColumns.call, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(b.europeanColumns.call, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(b.europeanColumns.K, (std::vector<double>{95, 105}));
  // The first row has ten cells under nine headings, so "extra" goes.
  EXPECT_EQ(b.rows[0].size(), 9u) << "cells beyond the header are dropped";

  // No type: calls; no style: European.
  const PricerBatch plain = PricerBatch::parse("S,K,T,r,q,sigma\n100,100,1,0,0,0.2\n");
  EXPECT_EQ(plain.europeanColumns.call, (std::vector<int32_t>{1}));
  EXPECT_TRUE(plain.american.empty());
  EXPECT_TRUE(PricerBatch::parse("S,K,T,r,q,sigma\n").rows.empty());

  // A heading outside the accepted names is not guessed at: vol does not stand in for sigma.
  EXPECT_EQ(errorOf("S,K,T,r,q,vol\n1,1,1,1,1,1\n"), "missing column sigma");
  // Both S and r are absent here. Only the first in the order S, K, T, r, q, sigma is named.
  EXPECT_EQ(errorOf("K,T,q,sigma\n"), "missing column S");
  // Messages count data rows from 1 and leave the header out, so the second line of numbers is Row
  // 2.
  EXPECT_EQ(errorOf("S,K,T,r,q,sigma\n100,90,0.25,0.04,0.01,0.2\n100,abc,0.25,0.04,0.01,0.2\n"),
            "Row 2: K \"abc\" is not a number. Correct that cell and press Price batch again.");
  // Four cells fill S, K, T and r, so q is the first one without a value.
  EXPECT_EQ(errorOf("S,K,T,r,q,sigma\n100,90,0.25,0.04\n"),
            "Row 1 has no q cell. Give every row a value for each of S, K, T, r, q and sigma.");
  // The open quote takes in the line break and the whole next line, so the second row is never
  // seen as a row. The message names the row where the quote began.
  EXPECT_EQ(
      errorOf("S,K,T,r,q,sigma,type\n100,90,0.25,0.04,0.01,0.2,\"P\n100,95,0.25,0.04,0.01,0.2,C\n"),
      "Row 1: a quoted cell is not closed, so the rest of the text was not read. Close the quote and press "
      "Price batch again.");
}

// The columns and words of the chain loader: a chain exported from the desk (right, exercise; P, American)
// prices as it loaded; a word neither reader knows, and a number that is not finite, stop the batch at
// their row.
TEST(PricerBatchParse, TheLoadersColumnNamesAndWords) {
  struct Case {
    const char* header;
    const char* typeCell;
    const char* styleCell;
    bool american, call;
  };
  // Each case pairs a header with two cells and the group and side expected of them. A blank
  // exercise cell means European, and is_call takes 0 or true in place of a word.
  const Case read[] = {
      {"right,exercise", "P", "American", true, false},
      {"right,exercise", "call", "european", false, true},
      {"option_type,exercise_style", " put ", "am", true, false},
      {"Put_Call,Style", "c", "E", false, true},
      {"is_call,exercise", "0", "", false, false},
      {"is_call,exercise", "true", "a", true, true},
      {"cp_flag,type", "p", "x", false, false},  // "type" names the option type first: cp_flag is not read
  };
  for (const Case& c : read) {
    SCOPED_TRACE(std::string(c.header) + " " + c.typeCell + " " + c.styleCell);
    const bool typeFirst = std::string(c.header) == "cp_flag,type";
    // The contract numbers are the same in every case, so only the two last columns can change the
    // outcome. The first case reads "100,110,0.25,0.04,0.01,0.21,P,American".
    const std::string text = std::string("S,K,T,r,q,sigma,") + c.header + "\n100,110,0.25,0.04,0.01,0.21," +
                             (typeFirst ? "x,C" : std::string(c.typeCell) + "," + c.styleCell) + "\n";
    const PricerBatch b = PricerBatch::parse(text);
    // This row has x under cp_flag and C under type. A call flag of 1 can therefore only have come
    // from the type column.
    if (typeFirst) {
      EXPECT_EQ(b.european, (std::vector<std::size_t>{0}));
      EXPECT_EQ(b.europeanColumns.call, (std::vector<int32_t>{1}));
      continue;
    }
    // One row went in, so the American group holds it or is empty. The size check catches a wrong
    // style, and the flag check below also fails if the chosen group is empty.
    EXPECT_EQ(b.american.size(), c.american ? 1u : 0u);
    const OptionColumns& cols = c.american ? b.americanColumns : b.europeanColumns;
    EXPECT_EQ(cols.call, (std::vector<int32_t>{c.call ? 1 : 0}));
  }

  // A good first row precedes each bad one, so the messages must say Row 2, and one bad row is
  // seen to refuse the whole batch.
  const std::string head = "S,K,T,r,q,sigma,right,exercise\n100,110,0.25,0.04,0.01,0.21,P,American\n";
  // Two kinds of bad number are kept apart. 1e400 and -1e999 are written as numbers but overflow a
  // double, so they are "not a finite number"; the words nan and inf are "not a number". A blank
  // right is refused too, because once the column exists a missing side is not taken for a call.
  const std::pair<std::string, std::string> refused[] = {
      {head + "100,110,0.25,0.04,0.01,0.21,X,American\n",
       "Row 2: right \"X\" is neither a call nor a put. Write C or P there."},
      {head + "100,110,0.25,0.04,0.01,0.21,,American\n",
       "Row 2 has no right. Write C for a call or P for a put there."},
      {head + "100,110,0.25,0.04,0.01,0.21,C,Bermudan\n",
       "Row 2: exercise \"Bermudan\" is neither American nor European. Write american or european there."},
      {head + "100,110,0.25,0.04,0.01,1e400,C,European\n",
       "Row 2: sigma \"1e400\" is not a finite number. Correct that cell and press Price batch again."},
      {head + "100,110,-1e999,0.04,0.01,0.2,C,European\n",
       "Row 2: T \"-1e999\" is not a finite number. Correct that cell and press Price batch again."},
      {head + "100,110,0.25,nan,0.01,0.2,C,European\n",
       "Row 2: r \"nan\" is not a number. Correct that cell and press Price batch again."},
      {head + "inf,110,0.25,0.04,0.01,0.2,C,European\n",
       "Row 2: S \"inf\" is not a number. Correct that cell and press Price batch again."},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(errorOf(text), message) << text;
}

TEST(PricerBatchMerge, InputOrderExtraColumnsAndMissingNames) {
  // The last row stops after its type cell. With no style it counts as European, so the European
  // group is rows 1 and 2 and the American group is row 0.
  const PricerBatch b = PricerBatch::parse(
      "S,K,T,r,q,sigma,type,style,note\n"
      "100,90,0.25,0.04,0.01,0.24,C,american,first\n"
      "100,95,0.25,0.04,0.01,0.23,C,european,second\n"
      "100,96,0.25,0.04,0.01,0.23,C\n");
  // Values are indexed by series and then by place in the group: the European price 1.5 belongs to
  // input row 1 and 9.0 to input row 2.
  NamedSeries eu, am;
  eu.names = {"price", "vera"};
  eu.values = {{1.5, 9.0}, {0.1, 0.2}};
  am.names = {"price", "ultima"};
  am.values = {{2.5}, {7}};
  const PricerBatch::Table t = b.merge(&eu, &am);
  // Input columns come first with their spelling kept. Result names follow, European before
  // American, and price appears once although both groups return it.
  EXPECT_EQ(t.header, (std::vector<std::string>{"S", "K", "T", "r", "q", "sigma", "type", "style", "note",
                                                "price", "vera", "ultima"}));
  ASSERT_EQ(t.rows.size(), 3u);
  // A merged cell holds text, a number or nothing: an input note stays a string, a result is a
  // double, and a series the row's model does not give is monostate.
  EXPECT_EQ(std::get<std::string>(t.rows[0][8]), "first");
  EXPECT_EQ(std::get<double>(t.rows[0][9]), 2.5);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t.rows[0][10])) << "American rows lack vera";
  EXPECT_EQ(std::get<double>(t.rows[0][11]), 7);
  EXPECT_EQ(std::get<double>(t.rows[1][9]), 1.5);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t.rows[1][11]));
  // Nine input columns and three result columns make twelve. Without padding, this row's price
  // would land at index 7, under style.
  ASSERT_EQ(t.rows[2].size(), 12u) << "a short row is padded so its values stay under their headings";
  EXPECT_EQ(std::get<double>(t.rows[2][9]), 9.0);
}

TEST(PricerFields, NumbersAndRangesNamedByTheirLabels) {
  // Spaces round the number are ignored.
  EXPECT_EQ(desk::fieldNumber("S", " 100.5 "), 100.5);
  // Blank text counts as no number, and 1e400 gets its own message because it is a number that
  // overflows a double.
  const std::tuple<const char*, const char*, const char*> bad[] = {
      {"sigma", "abc", "Volatility must be a number, for example 0.22."},
      {"K", "", "Strike (K) must be a number, for example 100."},
      {"T", "  ", "Years to expiry must be a number, for example 0.25."},
      {"price", "1e400", "Market price is too large to price."},
  };
  for (const auto& [key, text, message] : bad) {
    try {
      desk::fieldNumber(key, text);
      // Returning at all is the failure here, since each of these texts must throw.
      ADD_FAILURE() << key << " " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }

  using desk::PricerContract;
  // The base contract carries a volatility and no market price. Each case below copies it and
  // alters only what it names.
  const PricerContract ok{100, 100, 0.25, 0.04, 0.01, 0.22, std::nullopt};
  EXPECT_EQ(desk::contractProblem(ok), std::nullopt);
  const auto with = [&](auto change) {
    PricerContract c = ok;
    change(c);
    return desk::contractProblem(c).value_or("<none>");
  };
  EXPECT_EQ(with([](PricerContract& c) { c.sigma = -0.2; }), "Volatility must be above 0 (0.22 is 22%).");
  EXPECT_EQ(with([](PricerContract& c) { c.sigma = 0; }), "Volatility must be above 0 (0.22 is 22%).");
  // rfind with position 0 matches only at the start, so this compares the beginning of the message
  // and leaves the rest free.
  EXPECT_EQ(with([](PricerContract& c) { c.T = 0; }).rfind("Years to expiry must be above 0", 0), 0u);
  EXPECT_EQ(with([](PricerContract& c) { c.S = 0; }), "Underlying (S) must be above 0.");
  EXPECT_EQ(with([](PricerContract& c) { c.K = -5; }), "Strike (K) must be above 0.");
  // With the volatility taken out, the market price is the input to solve from, so it must pass
  // the same above-zero rule.
  EXPECT_EQ(with([](PricerContract& c) {
              c.sigma.reset();
              c.price = 0;
            }),
            "Market price must be above 0.");
  EXPECT_EQ(with([](PricerContract& c) {
              c.r = -0.01;
              c.q = 0.2;
            }),
            "<none>")
      << "rates of any sign";
  EXPECT_EQ(with([](PricerContract& c) {
              c.S = 0;
              c.sigma = 0;
            }),
            "Underlying (S) must be above 0.")
      << "the first field in reading order";
}

// Black–Scholes–Merton in long double.
long double bsmCall(long double S, long double K, long double T, long double r, long double q,
                    long double s) {
  // T and s must be above 0, as both are in the divisor. For the default call the log is 0, so d1
  // = (0.03 + 0.0242) · 0.25 / 0.11 = 0.1232 and d2 = 0.1232 − 0.11 = 0.0132.
  const long double d1 = (std::log(S / K) + (r - q + s * s / 2) * T) / (s * std::sqrt(T));
  const long double d2 = d1 - s * std::sqrt(T);
  // The normal distribution through erfc, which keeps its digits far in the lower tail where 1 +
  // erf would cancel to almost nothing.
  const auto N = [](long double x) { return 0.5L * std::erfc(-x / std::sqrt(2.0L)); };
  // Both rates compound continuously. For the default call this is 99.7503 · 0.5490 − 99.0050 ·
  // 0.5053, about 4.7416.
  return S * std::exp(-q * T) * N(d1) - K * std::exp(-r * T) * N(d2);
}

// Runs the pricer screen inside a started application. root_ owns the widgets, so the pointer
// open() returns is good until TearDown.
class PricerScreenTest : public AppFixture {
 protected:
  // Builds the application, waits for its desk to start, then puts a new pricer screen in a root
  // widget. The environment is set first so its values are in place when the controller is made
  // and started.
  desk::PricerScreen* open(bool dark = true) {
    tnt::prepareDesignSystem();
    setenv("TN_OFFLINE", "1", 1);
    setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
    app::AppController& app = makeApp();
    app.start();
    QFuture<void> started = app.startDesk();
    // An EXPECT, since the ASSERT macros need a function that returns void. A desk that does not
    // start is reported but does not end the test here.
    EXPECT_TRUE(spinUntil([&] { return started.isFinished(); }, 60000));
    root_ = std::make_unique<app::AppRoot>(app);
    TnTokens::setOverride(root_.get(), dark ? &TnTokens::darkSet() : &TnTokens::lightSet());
    TnOverlay::install(root_.get());
    // Qt lays the widgets out and treats them as shown without opening a window, so visibility
    // checks and grab() work.
    root_->setAttribute(Qt::WA_DontShowOnScreen);
    root_->resize(1100, 900);
    auto* l = new QVBoxLayout(root_.get());
    l->setContentsMargins(0, 0, 0, 0);
    auto* s = new desk::PricerScreen;
    // The layout makes root_ the parent, which deletes the screen with it.
    l->addWidget(s);
    root_->show();
    tnt::settle();
    return s;
  }
  // Counts the result lines in view. isVisibleTo leaves out lines that exist but are hidden, which
  // a count of children alone would include.
  int lines(QWidget* s) {
    int n = 0;
    for (auto* w : s->findChildren<QWidget*>(QStringLiteral("tnPricerLine")))
      if (w->isVisibleTo(s)) ++n;
    return n;
  }
  // The root was built on the fixture's application, so it goes first, before the base class takes
  // down its part.
  void TearDown() override {
    root_.reset();
    AppFixture::TearDown();
  }
  std::unique_ptr<app::AppRoot> root_;
};

TEST_F(PricerScreenTest, TheDefaultCallBatchAndSolvedVolatilityOnTheEngine) {
  desk::PricerScreen* s = open();
  s->price();
  // Waits for either outcome, so an error ends the wait at once and is printed below instead of
  // running into the time limit.
  ASSERT_TRUE(spinUntil([&] { return s->result().has_value() || !s->error().isEmpty(); }, 30000));
  tnt::settle();
  ASSERT_TRUE(s->result().has_value()) << s->error().toStdString();
  double theo = 0;
  // The price is looked up by name, not by place. If it were absent, theo would stay 0 and the
  // comparison below would fail.
  for (const auto& [k, v] : s->result()->values)
    if (k == "price") theo = v;
  const long double want = bsmCall(100, 100, 0.25, 0.04, 0.01, 0.22);
  // The engine must match the closed form to 1e-9. The literal beside it is a second check that
  // does not depend on the formula in this test.
  EXPECT_NEAR(theo, static_cast<double>(want), 1e-9);
  EXPECT_NEAR(theo, 4.7416, 5e-5);
  EXPECT_EQ(lines(s), 19);
  // The picture is for looking at; no check reads it.
  root_->grab().save(QDir::tempPath() + "/tn_pricer_single.png");

  // A toggle changes no subtitle: it names what was computed.
  s->setCall(false);
  EXPECT_TRUE(s->resultSubtitle().startsWith("Call \u00B7 European \u00B7 \u03C3 22.000%"))
      << s->resultSubtitle().toStdString();
  s->setCall(true);
  s->setAmerican(true);
  s->price();
  // The European result may still be present at this point, so the wait is for the American flag
  // and not merely for a result.
  ASSERT_TRUE(spinUntil([&] { return s->result() && s->result()->american; }, 30000));
  tnt::settle();
  EXPECT_EQ(lines(s), 16);

  // Implied volatility of the European value gives the volatility back.
  s->setAmerican(false);
  s->setSolve(true);
  // Seventeen digits carry a double through text unchanged. Six digits could shift the price by
  // 5e-6, which at a vega near 19.7 moves the volatility by 2.5e-7, more than the tolerance below.
  s->setField("price", QString::number(theo, 'g', 17));
  s->price();
  ASSERT_TRUE(spinUntil([&] { return s->result() && !s->result()->american; }, 30000));
  EXPECT_NEAR(s->result()->vol, 0.22, 1e-7);
  // At strike 50 the call is worth at least 99.75 − 49.50 = 50.25 whatever the volatility, so no
  // volatility can give 0.0001.
  s->setField("price", "0.0001");
  s->setField("K", "50");
  s->price();
  ASSERT_TRUE(spinUntil([&] { return !s->error().isEmpty(); }, 30000));
  EXPECT_EQ(s->error(),
            "No implied volatility for that price (below intrinsic value or above the upper bound).");
  s->setField("K", "abc");
  s->price();
  // No wait is needed: a field that is not a number is refused within price() itself, and its
  // message replaces the one before.
  EXPECT_EQ(s->error(), "Strike (K) must be a number, for example 100.");

  s->setBatchMode(true);
  // No text is set here, so this prices the batch text the screen starts with: six rows of eight
  // columns, after which the results begin at index 8.
  s->priceBatch();
  ASSERT_TRUE(spinUntil([&] { return s->batch().has_value(); }, 30000));
  tnt::settle();
  EXPECT_EQ(s->batch()->rows.size(), 6u);
  EXPECT_EQ(s->batch()->header[8], "price");
  root_->grab().save(QDir::tempPath() + "/tn_pricer_batch.png");
}

// Terms the models cannot price give a reason, never blank values, and a failure takes the last result
// away: it answered other terms.
TEST_F(PricerScreenTest, TermsWithoutAValueSayWhyAndClearTheLastResult) {
  desk::PricerScreen* s = open();
  // Waits for the outcome the terms call for: a refusal may come from the engine's answer, later.
  const auto calculate = [&](bool refused) {
    s->price();
    return spinUntil([&] { return refused ? !s->error().isEmpty() : s->result().has_value(); }, 30000);
  };
  ASSERT_TRUE(calculate(false)) << s->error().toStdString();
  struct Case {
    const char* key;
    const char* text;
    const char* starts;
  };
  // The first three break a rule on the field itself. S at 1e308 is a finite number above 0, so it
  // passes those rules, and the refusal is about the value it leads to.
  const Case cases[] = {
      {"sigma", "-0.2", "Volatility must be above 0"},
      {"sigma", "0", "Volatility must be above 0"},
      {"T", "0", "Years to expiry must be above 0"},
      {"S", "1e308", "These terms have no finite theoretical value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.text);
    // Puts back each field the cases change, so a case meets only its own bad term.
    s->setField("S", "100");
    s->setField("T", "0.25");
    s->setField("sigma", "0.22");
    // There has to be a result on the screen first, or the checks below could not show that the
    // refusal removed it.
    ASSERT_TRUE(calculate(false)) << s->error().toStdString();
    s->setField(c.key, c.text);
    ASSERT_TRUE(calculate(true));
    tnt::settle();
    EXPECT_TRUE(s->error().startsWith(QString::fromUtf8(c.starts))) << s->error().toStdString();
    EXPECT_FALSE(s->result().has_value());
    EXPECT_EQ(s->resultSubtitle(), "Enter the contract and press Calculate.") << "no σ of the refused terms";
    EXPECT_EQ(lines(s), 0);
  }

  // The batch: the engine's price is the model's value, headed so; a refused batch leaves no table.
  s->setBatchMode(true);
  s->priceBatch();
  ASSERT_TRUE(spinUntil([&] { return s->batch().has_value(); }, 30000));
  tnt::settle();
  auto* table = s->findChild<tn::detail::TableCore*>(QStringLiteral("tnPricerBatchTable"));
  ASSERT_NE(table, nullptr);
  QStringList heads;
  // Headings are read through their accessible names and compared without regard to case.
  for (int c = 0; c < table->columnCount(); ++c) heads << table->headerCell(c)->accessibleName();
  EXPECT_TRUE(heads.contains("Model", Qt::CaseInsensitive)) << heads.join(",").toStdString();
  EXPECT_FALSE(heads.contains("Market", Qt::CaseInsensitive)) << heads.join(",").toStdString();
  // The good batch above is still shown when this text is refused, so the checks below prove that
  // its data and its table widget both go.
  s->setBatchText("S,K,T,r,q,sigma,right\n100,110,0.25,0.04,0.01,0.21,X\n");
  s->priceBatch();
  tnt::settle();
  EXPECT_EQ(s->error(), "Row 1: right \"X\" is neither a call nor a put. Write C or P there.");
  EXPECT_FALSE(s->batch().has_value());
  EXPECT_EQ(s->findChild<QWidget*>(QStringLiteral("tnPricerBatchTable")), nullptr);
}

// The book: a deep put in the loader's column names is priced as the American put it is, by the
// engine's American model (the value of the single-option pricer), above the European put of the closed
// form, and not as the European call.
TEST_F(PricerScreenTest, TheLoadersColumnNamesPriceTheAmericanPut) {
  desk::PricerScreen* s = open();
  s->setBatchMode(true);
  s->setBatchText("S,K,T,r,q,sigma,right,exercise\n100,110,0.25,0.04,0.01,0.21,P,American\n");
  s->priceBatch();
  ASSERT_TRUE(spinUntil([&] { return s->batch().has_value() || !s->error().isEmpty(); }, 30000));
  ASSERT_TRUE(s->batch().has_value()) << s->error().toStdString();
  const auto& t = *s->batch();
  // Reads a result of the only row. The search starts after the eight input columns, so an input
  // heading cannot match. A missing column throws at the at() call, and a blank cell throws in
  // std::get.
  const auto col = [&](const char* name) {
    const auto it = std::find(t.header.begin() + 8, t.header.end(), name);
    EXPECT_NE(it, t.header.end()) << name;
    return std::get<double>(t.rows.at(0).at(static_cast<std::size_t>(it - t.header.begin())));
  };
  const double batchPut = col("price"), delta = col("delta");
  const long double call = bsmCall(100, 110, 0.25, 0.04, 0.01, 0.21);
  // Put–call parity turns the call into the European put: about 1.23 − 99.75 + 108.91 = 10.39. The
  // American put must beat that by 0.05.
  const long double euroPut = call - 100 * std::exp(-0.01L * 0.25L) + 110 * std::exp(-0.04L * 0.25L);
  EXPECT_GT(batchPut, static_cast<double>(euroPut) + 0.05) << "early exercise is worth something here";
  // Exercise today gives 110 − 100 = 10.
  EXPECT_GE(batchPut, 10.0) << "at least the intrinsic value";
  // A put has a negative delta. A row read as a call would give a positive one and fail here.
  EXPECT_LT(delta, -0.5);

  // The same contract by hand: the fields not set here keep their defaults, which equal the batch
  // row's S, T, r and q.
  s->setBatchMode(false);
  s->setField("K", "110");
  s->setField("sigma", "0.21");
  s->setCall(false);
  s->setAmerican(true);
  s->price();
  ASSERT_TRUE(spinUntil([&] { return s->result().has_value() || !s->error().isEmpty(); }, 30000));
  ASSERT_TRUE(s->result().has_value()) << s->error().toStdString();
  EXPECT_EQ(s->result()->values.front().first, "price");
  // Exact equality on purpose: both routes must hand the same terms to the same model, so not even
  // rounding may differ.
  EXPECT_EQ(s->result()->values.front().second, batchPut) << "one engine, one American model";
}

TEST_F(PricerScreenTest, TheLaterStartedCalculationWins) {
  desk::PricerScreen* s = open();
  ScriptedEngine engine;
  s->setEngine(&engine);
  // Neither call is answered yet, so the second starts while the first is still open: index 0 has
  // the default volatility, index 1 has 0.3.
  s->price();
  s->setField("sigma", "0.3");
  s->price();
  ASSERT_EQ(engine.greekCalls.size(), 2u);
  // A one-option answer; only the price differs, which tells the two calls apart.
  const auto answer = [](double v) {
    NamedSeries n;
    n.names = {"price", "delta"};
    n.values = {{v}, {0.5}};
    return n;
  };
  // The newer call is answered first, so the older answer arrives last. A screen that simply took
  // the latest arrival would end with 1.0.
  engine.answerGreeks(1, answer(2.0));
  tnt::settle();
  engine.answerGreeks(0, answer(1.0));
  tnt::settle();
  ASSERT_TRUE(s->result().has_value());
  EXPECT_EQ(s->result()->values.front().second, 2.0);
  // The stored volatility must come from the same call as the price, not from the first one's
  // terms.
  EXPECT_EQ(s->result()->vol, 0.3);

  // Only American rows: one call, with american set.
  s->setBatchText("S,K,T,r,q,sigma,type,style\n100,90,0.25,0.04,0.01,0.24,P,american\n");
  s->priceBatch();
  // The European group is empty and gets no call of its own, so the count rises from two to three
  // and the new call is at index 2.
  ASSERT_EQ(engine.greekCalls.size(), 3u);
  EXPECT_TRUE(engine.greekCalls[2].american);
}

}  // namespace
}  // namespace tn::testing
