// The indicators screen: its export table and the exact-against-float64 card checked against exact integer
// arithmetic, and the screen over the build tree's engine (bars, default studies, file refusals, the card)
// and over an engine without a catalogue.
#include <QDir>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "app/scope.h"
#include "app_fixture.h"
#include "desktop/app/state.h"
#include "desktop/screens/indicators/indicators_model.h"
#include "desktop/screens/indicators/indicators_screen.h"
#include "engine_test_support.h"
#include "http_double.h"
#include "input_testing.h"
#include "scripted_engine.h"
#include "test_tls.h"
#include "tn_charts_finance/picker.h"
#include "tn_charts_finance/study_bar.h"
#include "tn_core/float_variance.h"
#include "tn_data/synthetic_chain.h"
#include "tn_design_system/button.h"
#include "tn_design_system/field.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"
#include "ui_testing.h"

namespace tn::testing {
namespace {

// The sums need more than 64 bits. Shifted closes near 2,000,000 are 2e8 ticks, their squares
// 4e16, and 20 times the sum of 20 squares is 1.6e19, above the 9.2e18 a signed 64-bit integer can
// hold. The __extension__ mark keeps pedantic builds from warning about the non-standard type.
__extension__ using Int128 = __int128;

// The population variance of the last 20 ticks, in exact integer arithmetic, as a double (one rounding).
std::vector<double> exactVariance(const std::vector<double>& x) {
  // Rows before the first full window stay NaN; with 20 values per window the first result is at
  // index 19.
  std::vector<double> out(x.size(), std::nan(""));
  for (std::size_t i = 19; i < x.size(); ++i) {
    Int128 s = 0, q = 0;
    for (std::size_t j = i - 19; j <= i; ++j) {
      // Rounding to the nearest integer matters because a price in cents has no exact double;
      // truncating a product just below a whole tick would lose that tick.
      const auto t = static_cast<Int128>(std::llround(x[j] * 100));
      s += t;
      q += t * t;
    }
    // (20·Σt² − (Σt)²) / 400 ticks², then / 10^4 for price units; exact up to the final division.
    const Int128 num = 20 * q - s * s;
    // For example, ten closes of 0 and ten of 2 ticks have a sum of 20 and a sum of squares of 40,
    // so num is 20 × 40 − 20 × 20 = 400 and the result 400 / 4,000,000 = 0.0001, which is one tick
    // squared in price units.
    out[i] = static_cast<double>(static_cast<long double>(num) / 4'000'000.0L);
  }
  return out;
}

// Flat daily bars: all four prices are the close, and the times are milliseconds one day
// (86,400,000) apart. The table test expects the first two as 1 and 2 December 2025.
Bars barsOfCloses(const std::vector<double>& closes) {
  Bars b;
  for (std::size_t i = 0; i < closes.size(); ++i) {
    b.time.push_back(1'764'547'200'000.0 + static_cast<double>(i) * 86'400'000.0);
    b.open.push_back(closes[i]);
    b.high.push_back(closes[i]);
    b.low.push_back(closes[i]);
    b.close.push_back(closes[i]);
    b.volume.push_back(1000);
  }
  return b;
}

TEST(IndicatorsCompare, CancellingSeriesShortSeriesAndClosesTheEngineCannotTake) {
  // Closes near a million with cent moves: after the shift the running sums cancel badly.
  std::vector<double> closes;
  // The offsets run through 0, 2, 4, 1 and 3 cents, so any 20 closes in a row hold four full
  // cycles. Their exact variance is the same in all windows: 2 ticks squared, or 0.0002. Whatever
  // the float64 result shows beyond that is its own error.
  for (int i = 0; i < 400; ++i) closes.push_back(1e6 + 0.01 * ((i * 7) % 5));
  // The exact side is passed in as a function, which lets this test run on integer arithmetic
  // without an engine.
  const desk::IndicatorsCompare c = desk::compareVariance(barsOfCloses(closes), exactVariance);
  ASSERT_FALSE(c.problem);
  ASSERT_EQ(c.diffs.size(), 400u);
  // compareVariance adds 1e6 to the closes before both computations. The reference has to add the
  // same shift in the same way, or the equality checks below would fail.
  const std::vector<double> f = float64RollingVariance([&] {
    std::vector<double> x;
    for (double v : closes) x.push_back(v + 1e6);
    return x;
  }());
  const std::vector<double> e = exactVariance([&] {
    std::vector<double> x;
    for (double v : closes) x.push_back(v + 1e6);
    return x;
  }());
  double maxAbs = 0;
  int64_t negatives = 0;
  for (std::size_t i = 19; i < 400; ++i) {
    // Plain equality is right here: the reference repeats the same operations on the same doubles,
    // so no tolerance is needed.
    EXPECT_EQ(c.diffs[i], f[i] - e[i]) << i;
    maxAbs = std::max(maxAbs, std::fabs(f[i] - e[i]));
    negatives += f[i] < 0;
  }
  // Index 18 is the last row without a full window and has no difference.
  EXPECT_TRUE(std::isnan(c.diffs[18]));
  EXPECT_EQ(c.maxAbs, maxAbs);
  EXPECT_GT(c.maxAbs, 1e-4) << "float64 running sums drift by more than the exact variance itself";
  EXPECT_EQ(c.negatives, negatives);
  // A true variance can't be below zero, so a negative value is plain proof of cancellation in the
  // running sums.
  EXPECT_GT(c.negatives, 0);
  EXPECT_GT(c.maxRel, 1.0);

  // Five closes never fill a window. All differences are NaN, but the summary figures must stay at
  // zero and not turn into NaN.
  const desk::IndicatorsCompare few = desk::compareVariance(barsOfCloses({1, 2, 3, 4, 5}), exactVariance);
  EXPECT_EQ(few.maxAbs, 0);
  EXPECT_EQ(few.maxRel, 0);
  EXPECT_EQ(few.negatives, 0);
  for (double d : few.diffs) EXPECT_TRUE(std::isnan(d));

  int calls = 0;
  // This wrapper counts the calls to the exact side, so the test can tell a refusal made
  // beforehand from one made after computing.
  const desk::ExactVariance counted = [&](const std::vector<double>& x) {
    ++calls;
    return exactVariance(x);
  };
  // The three values stand for not a number, too large, and infinite (HUGE_VAL is infinity for
  // IEEE doubles). Bars are counted from 1 in the message, so the bad close at index 2 is bar 3.
  for (const auto& [bad, bar] : {std::pair{std::nan(""), 3}, std::pair{7.1e11, 3}, std::pair{-HUGE_VAL, 3}}) {
    std::vector<double> cl{10, 11, bad, 12};
    const desk::IndicatorsCompare p = desk::compareVariance(barsOfCloses(cl), counted);
    ASSERT_TRUE(p.problem);
    EXPECT_EQ(*p.problem, "The exact engine needs every close to be a number below about 7.0e11; bar " +
                              std::to_string(bar) + " is not.");
  }
  EXPECT_EQ(calls, 0) << "a close the engine cannot take makes no call";
  // The limit applies after the shift: 700,001,000,000 × 100 is 7.00001e13 ticks, below 2^46
  // (about 7.0369e13). The 7.1e11 refused above gives about 7.1e13 and is over it.
  EXPECT_FALSE(desk::compareVariance(barsOfCloses({7.0e11, 1}), counted).problem) << "7.0e11 + 1e6 is below 2^46 ticks";
}

TEST(IndicatorsTable, BarColumnsTimesAndNoStudies) {
  Bars b = barsOfCloses({10, 11});
  // A missing volume must pass through to the table as NaN; it must not become zero or drop the
  // row.
  b.volume[1] = std::nan("");
  const desk::IndicatorsTable t = desk::indicatorsTable(b, {});
  EXPECT_EQ(t.header, (std::vector<std::string>{"time", "open", "high", "low", "close", "volume"}));
  ASSERT_EQ(t.rows.size(), 2u);
  // A cell holds either text or a number: the time is an ISO string in UTC, the other bar columns
  // are doubles.
  EXPECT_EQ(std::get<std::string>(t.rows[0][0]), "2025-12-01T00:00:00.000Z");
  EXPECT_EQ(std::get<std::string>(t.rows[1][0]), "2025-12-02T00:00:00.000Z");
  EXPECT_EQ(std::get<double>(t.rows[1][4]), 11);
  EXPECT_TRUE(std::isnan(std::get<double>(t.rows[1][5])));
}

class IndicatorsScreenTest : public AppFixture {
 protected:
  // A null engine leaves the screen with the one the desk has started. A given engine is set
  // before the screen is shown, so the first load already uses it. The root owns the screen, and
  // the caller keeps the engine.
  desk::IndicatorsScreen* open(TnEngine* engine) {
    tnt::prepareDesignSystem();
    setenv("TN_OFFLINE", "1", 1);
    setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
    app::AppController& app = makeApp();
    app.start();
    QFuture<void> started = app.startDesk();
    EXPECT_TRUE(spinUntil([&] { return started.isFinished(); }, 60000));
    root_ = std::make_unique<app::AppRoot>(app);
    TnTokens::setOverride(root_.get(), &TnTokens::darkSet());
    TnOverlay::install(root_.get());
    root_->setAttribute(Qt::WA_DontShowOnScreen);
    root_->resize(1400, 1000);
    auto* l = new QVBoxLayout(root_.get());
    l->setContentsMargins(0, 0, 0, 0);
    auto* s = new desk::IndicatorsScreen;
    if (engine != nullptr) s->setEngine(engine);
    l->addWidget(s);
    root_->show();
    tnt::settle();
    return s;
  }
  // Matching the whole accessible name checks the exact sentence, and the visibility test rules
  // out a note that is in the tree but hidden.
  bool noteShown(const QString& text) const {
    for (QWidget* w : root_->findChildren<QWidget*>())
      if (w->accessibleName() == text && w->isVisible()) return true;
    return false;
  }
  void TearDown() override {
    root_.reset();
    AppFixture::TearDown();
  }
  std::unique_ptr<app::AppRoot> root_;
};

TEST_F(IndicatorsScreenTest, LocalEngineBarsStudiesRefusalsExportAndTheCard) {
  desk::IndicatorsScreen* s = open(nullptr);
  // The backend becomes available some time after the screen opens, so the test waits for it; the
  // default studies can't be checked earlier.
  ASSERT_TRUE(spinUntil([&] { return s->hasBackend(); }, 20000)) << "the build tree's engine has the catalogue";
  tnt::settle();
  EXPECT_EQ(s->bars()->size(), 260u);
  // The screen's bars and the chart's are counted separately, here and after each load, to show
  // that the chart follows.
  EXPECT_EQ(s->chart().bars()->count(), 260);
  EXPECT_EQ(s->sourceLabel(), "Synthetic series (not market data)");
  std::vector<std::string> names;
  for (const TnStudy* st : s->studies()) names.push_back(studyLabel(st->function(), st->params()));
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "SMA 20");
  EXPECT_EQ(names[1], "EMA 50");
  // A result of 0 means the label begins with this name; the parameters that follow are left open.
  EXPECT_EQ(names[2].rfind("BBANDS", 0), 0u);
  EXPECT_EQ(names[3].rfind("RSI", 0), 0u);

  // The export: six bar columns, one per single output, three for the bands.
  const desk::IndicatorsTable t = s->table();
  // Six bar columns, then SMA in 6, EMA in 7, the three bands in 8 to 10 and RSI in 11: twelve in
  // all. The column numbers used below come from this.
  ASSERT_EQ(t.header.size(), 6u + 1 + 1 + 3 + 1);
  EXPECT_EQ(t.header[6], "SMA 20");
  // A study with several outputs gets one column per output, headed by the study's label and the
  // output's name.
  EXPECT_EQ(t.header[8], names[2] + " " + s->studies()[2]->function().outputs[0].name);
  EXPECT_EQ(t.rows.size(), 260u);
  EXPECT_TRUE(std::isnan(std::get<double>(t.rows[18][6])));
  double sma = 0;
  for (int i = 0; i < 20; ++i) sma += s->bars()->close[static_cast<std::size_t>(i)];
  // The first full window ends at row 19, so its value is the plain mean of closes 0 to 19.
  EXPECT_NEAR(std::get<double>(t.rows[19][6]), sma / 20, 1e-9);

  // Refusals keep the bars and the label; a good file replaces both and clears the note.
  const BarsPtr before = s->bars();
  // The second date is before the first, so the whole file is refused.
  s->loadFile("wrong.csv", "date,close\n2026-01-02,10\n2026-01-01,11\n");
  // This compares pointers, not contents: after a refusal the screen must hold the very same bars
  // object.
  EXPECT_EQ(s->bars(), before);
  EXPECT_EQ(s->errorText(), "Bar times must increase: bar 2 is not after bar 1.");
  EXPECT_TRUE(noteShown(s->errorText()));
  s->loadFile("none.csv", "date,open\n2026-01-02,10\n");
  EXPECT_EQ(s->errorText(), "no close column");
  EXPECT_EQ(s->bars(), before);
  std::string csv = "Date,Open,High,Low,Close,Volume\n";
  // Closes run from 11 to 35 over 25 days, with the day padded to two digits to keep the dates
  // valid.
  for (int i = 1; i <= 25; ++i)
    csv += "2026-01-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ",10,12,9," + std::to_string(10 + i) + ",500\n";
  // The upper-case extension is deliberate in the check: the file must be read all the same and
  // its name shown as given.
  s->loadFile("bars.CSV", QByteArray::fromStdString(csv));
  tnt::settle();
  EXPECT_TRUE(s->errorText().isEmpty());
  EXPECT_EQ(s->sourceLabel(), "bars.CSV");
  ASSERT_EQ(s->bars()->size(), 25u);
  EXPECT_EQ(s->chart().bars()->count(), 25);
  EXPECT_EQ(s->studies().size(), 4u) << "the studies follow the new bars";
  // Row 24 covers rows 5 to 24, whose closes are 16 to 35; the mean of an even run is the mean of
  // its ends, 25.5.
  EXPECT_NEAR(std::get<double>(s->table().rows[24][6]), (16.0 + 35) / 2, 1e-9) << "SMA 20 of closes 16..35";

  // The card, when the library has the exact variance.
  if (s->compareOffered()) {
    // The card stays switched on from here, and the check of the too-large close further down
    // depends on that.
    s->setCompare(true);
    tnt::settle();
    ASSERT_TRUE(s->compareResult().has_value());
    EXPECT_FALSE(s->compareResult()->problem);
    EXPECT_EQ(s->compareResult()->diffs.size(), 25u);
    root_->grab().save(QDir::tempPath() + "/tn_indicators_compare.png");
  }
  // A close that is no number is the file's refusal; one beyond the exact engine's range is the card's.
  const BarsPtr loaded = s->bars();
  s->loadFile("nan.csv", "time,close\n2026-01-01,1\n2026-01-02,abc\n");
  tnt::settle();
  EXPECT_EQ(s->errorText(), "row 2: the close \"abc\" is not a number");
  EXPECT_EQ(s->bars(), loaded);
  // 1e12 is a proper number, so the file loads and its bars are shown. The refusal comes from the
  // card, which is still on, and not from the file reader.
  s->loadFile("huge.csv", "time,close\n2026-01-01,1\n2026-01-02,1e12\n");
  tnt::settle();
  if (s->compareOffered()) {
    EXPECT_TRUE(noteShown("The exact engine needs every close to be a number below about 7.0e11; bar 2 is not."));
  }
  root_->grab().save(QDir::tempPath() + "/tn_indicators_local.png");
}

// The label of each study on the screen, in list order.
std::vector<std::string> studyNames(const desk::IndicatorsScreen& s) {
  std::vector<std::string> out;
  for (const TnStudy* st : s.studies()) out.push_back(studyLabel(st->function(), st->params()));
  return out;
}

TEST_F(IndicatorsScreenTest, StudiesAreAddedAndEditedThroughThePicker) {
  desk::IndicatorsScreen* s = open(nullptr);
  // Both conditions are needed: the studies are added after the backend is there, and the test
  // counts from those four.
  ASSERT_TRUE(spinUntil([&] { return s->hasBackend() && s->studies().size() == 4; }, 20000));
  tnt::settle();
  // The picker exists only while it is open, so it is looked up anew at each use; a stored pointer
  // would dangle after cancel or confirm.
  const auto picker = [&] { return root_->findChild<IndicatorPicker*>(); };
  const auto bar = [&] { return root_->findChild<TnStudyBar*>(QStringLiteral("tnStudyBar")); };

  // "Indicators" opens the picker for a new study; Cancel changes nothing.
  TnButton* add = nullptr;
  for (TnButton* b : bar()->findChildren<TnButton*>())
    if (b->props().label == "Indicators") add = b;
  ASSERT_NE(add, nullptr);
  tnt::click(add);
  tnt::settle();
  ASSERT_NE(picker(), nullptr);
  EXPECT_EQ(picker()->title(), "Add an indicator");
  picker()->cancel();
  tnt::settle();
  EXPECT_EQ(picker(), nullptr);
  EXPECT_EQ(s->studies().size(), 4u);

  tnt::click(add);
  tnt::settle();
  ASSERT_NE(picker(), nullptr);
  ASSERT_TRUE(picker()->pickFunction("MACD"));
  picker()->confirm();
  tnt::settle();
  // A new study goes to the end of the list, hence index 4.
  ASSERT_EQ(s->studies().size(), 5u);
  EXPECT_EQ(s->studies()[4]->function().name, "MACD");
  EXPECT_EQ(s->studies()[4]->place(), defaultPlace(s->studies()[4]->function()));
  // The twelve columns of the default studies, and one more for each output of the new study.
  EXPECT_EQ(s->table().header.size(), 6u + 1 + 1 + 3 + 1 + s->studies()[4]->function().outputs.size());

  // A chip opens the picker on its study; the choice replaces it at the end of the list.
  QWidget* chip = nullptr;
  for (QWidget* w : bar()->findChildren<QWidget*>())
    if (w->accessibleName() == "SMA 20") chip = w;
  ASSERT_NE(chip, nullptr);
  // The hover child is what takes the mouse inside the chip, so the click goes there and not to
  // the chip itself.
  tnt::click(chip->findChild<TnHover*>());
  tnt::settle();
  ASSERT_NE(picker(), nullptr);
  // Opened from a chip, the picker already has the study's function selected and its parameters
  // filled in, unlike the one opened for a new study.
  ASSERT_NE(picker()->selected(), nullptr);
  EXPECT_EQ(picker()->title(), "Edit indicator");
  EXPECT_EQ(picker()->selected()->name, "SMA");
  EXPECT_EQ(picker()->field("timeperiod")->text(), "20");
  picker()->field("timeperiod")->setText("30");
  picker()->confirm();
  tnt::settle();
  const std::vector<std::string> names = studyNames(*s);
  // Still five: the edited study was replaced, not added beside the old one.
  ASSERT_EQ(names.size(), 5u);
  // SMA 20 was first; with it gone the others move up by one and its replacement stands last.
  EXPECT_EQ(names[0], "EMA 50");
  EXPECT_EQ(names[4], "SMA 30");
  double sma = 0;
  for (int i = 0; i < 30; ++i) sma += s->bars()->close[static_cast<std::size_t>(i)];
  const desk::IndicatorsTable t = s->table();
  const auto col = t.header.size() - 1;
  EXPECT_EQ(t.header[col], "SMA 30");
  // With a period of 30 the first value is at row 29, and row 28 is still NaN. That proves the new
  // period reached the calculation and not just the label.
  EXPECT_NEAR(std::get<double>(t.rows[29][col]), sma / 30, 1e-9);
  EXPECT_TRUE(std::isnan(std::get<double>(t.rows[28][col])));
  EXPECT_TRUE(s->errorText().isEmpty());

  // Editing and cancelling leaves the study where it was.
  chip = nullptr;
  for (QWidget* w : bar()->findChildren<QWidget*>())
    if (w->accessibleName() == "EMA 50") chip = w;
  ASSERT_NE(chip, nullptr);
  tnt::click(chip->findChild<TnHover*>());
  tnt::settle();
  ASSERT_NE(picker(), nullptr);
  picker()->cancel();
  tnt::settle();
  EXPECT_EQ(studyNames(*s), names);
  root_->grab().save(QDir::tempPath() + "/tn_indicators_picked.png");
}

TEST_F(IndicatorsScreenTest, AReplacementThatFailsToAddLeavesTheEditedStudyAsItWas) {
  desk::IndicatorsScreen* s = open(nullptr);
  ASSERT_TRUE(spinUntil([&] { return s->hasBackend() && s->studies().size() == 4; }, 20000));
  tnt::settle();
  const auto picker = [&] { return root_->findChild<IndicatorPicker*>(); };
  const auto bar = [&] { return root_->findChild<TnStudyBar*>(QStringLiteral("tnStudyBar")); };
  const std::vector<std::string> names = studyNames(*s);
  // The pointers are kept besides the names: a study removed and rebuilt would have the same label
  // but a different address.
  const std::vector<const TnStudy*> studies = s->studies();
  const desk::IndicatorsTable before = s->table();
  // Counted before the edit, to find a series or pane that a half-finished add would leave on the
  // chart.
  const std::size_t series = s->chart().panes().front()->series.size(), panes = s->chart().panes().size();
  ASSERT_TRUE(s->errorText().isEmpty());

  // Edit SMA 20 to 30; the replacement's first change to the chart throws (as a failing chart signal or
  // allocation would), so the add fails part-way and takes back what it made.
  QWidget* chip = nullptr;
  for (QWidget* w : bar()->findChildren<QWidget*>())
    if (w->accessibleName() == "SMA 20") chip = w;
  ASSERT_NE(chip, nullptr);
  tnt::click(chip->findChild<TnHover*>());
  tnt::settle();
  ASSERT_NE(picker(), nullptr);
  picker()->field("timeperiod")->setText("30");
  bool armed = true;
  // The flag is cleared before the throw, so just the first signal fails. The signals sent while
  // the change is taken back pass, and the undo can finish.
  auto trap = QObject::connect(&s->chart(), &TnChartController::structureChanged, [&] {
    if (std::exchange(armed, false)) throw std::runtime_error("a forced chart failure");
  });
  picker()->confirm();
  // The lambda holds a reference to the local flag, so it is disconnected as soon as the edit is
  // over.
  QObject::disconnect(trap);
  tnt::settle();
  // Without this check the test could pass although the edit never touched the chart.
  EXPECT_FALSE(armed) << "the add reached the chart";
  EXPECT_EQ(s->errorText(), "a forced chart failure");
  EXPECT_TRUE(noteShown(s->errorText()));
  EXPECT_EQ(s->studies(), studies) << "the edited study stays where it was, not a copy";
  EXPECT_EQ(studyNames(*s), names);
  EXPECT_EQ(s->chart().panes().front()->series.size(), series);
  EXPECT_EQ(s->chart().panes().size(), panes);
  const desk::IndicatorsTable after = s->table();
  ASSERT_EQ(after.header, before.header);
  ASSERT_EQ(after.rows.size(), before.rows.size());
  for (std::size_t i = 0; i < after.rows.size(); ++i) {
    const double a = std::get<double>(after.rows[i][6]), b = std::get<double>(before.rows[i][6]);
    // NaN is not equal to itself, so rows before the first full window need the second condition.
    ASSERT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << "SMA 20, row " << i;
  }
  root_->grab().save(QDir::tempPath() + "/tn_indicators_failed_edit.png");
}

TEST_F(IndicatorsScreenTest, WithoutACatalogueTheBarsOnlyAndNoKeysNoBrokerCall) {
  ScriptedEngine engine;
  desk::IndicatorsScreen* s = open(&engine);
  tnt::settle();
  EXPECT_EQ(s->bars()->size(), 260u);
  EXPECT_FALSE(s->compareOffered());
  EXPECT_TRUE(noteShown("This engine build (0) has no indicators table. The chart shows the bars only."));
  EXPECT_TRUE(s->table().header.size() == 6u);
  // No keys are stored in this test, so the request ends in a message and the synthetic bars stay.
  s->fromAlpaca();
  ASSERT_TRUE(spinUntil([&] { return !s->errorText().isEmpty(); }, 5000));
  EXPECT_EQ(s->errorText(), "Connect Alpaca on the Data screen first.");
  EXPECT_EQ(s->bars()->size(), 260u);
  root_->grab().save(QDir::tempPath() + "/tn_indicators_hosted.png");
}

TEST_F(IndicatorsScreenTest, BrokerBarsFromALoopbackAlpacaAndItsRefusals) {
  // The market-data host over real HTTPS on 127.0.0.1, trusted through the client's extra CA only.
  const TlsIdentity tls = makeTestTls();
  HttpDouble market(tls);
  // All prices derive from the close: open 1 below, high 2 above, low 2 below. A mix-up of columns
  // would show in the checks of open, high and close.
  const auto bar = [](std::string t, double c) {
    return Json{{"t", t}, {"o", c - 1}, {"h", c + 2}, {"l", c - 2}, {"c", c}, {"v", 1500}};
  };
  // The third time has a fraction of 0.0009 seconds, which is 0.9 milliseconds and has to be cut
  // off, not rounded up. The null page token says that there are no further pages.
  market.on("/v2/stocks/SPY/bars", [&](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"bars",
                                         {bar("2026-06-29T04:00:00Z", 600.5), bar("2026-06-30T04:00:00Z", 601.25),
                                          bar("2026-07-01T04:00:00.0009Z", 602)}},
                                        {"next_page_token", nullptr}});
  });
  // Two bars with the same time: equal is refused just like earlier, because times must strictly
  // increase.
  market.on("/v2/stocks/QQQ/bars", [&](const HttpRequest&) {
    return HttpResponse::json(
        200, Json{{"bars", {bar("2026-06-30T04:00:00Z", 10), bar("2026-06-30T04:00:00Z", 20)}}});
  });
  market.on("/v2/stocks/IWM/bars", [&](const HttpRequest&) {
    return HttpResponse::json(403, Json{{"message", "forbidden"}});
  });
  ScriptedEngine engine;
  desk::IndicatorsScreen* s = open(&engine);
  live::AlpacaEndpoints e;
  const QString authority = "127.0.0.1:" + QString::number(market.port());
  // All three hosts point to the local server, so whichever one the screen picks, the request
  // arrives there.
  e.marketData = e.liveTrading = e.paperTrading = authority;
  e.extraCa = {tls.ca};
  s->setAlpacaEndpoints(e);
  // The symbol field is recognised by its initial text, so it has to be found before the test
  // writes to it.
  TnField* symbol = nullptr;
  for (TnField* f : s->findChildren<TnField*>())
    if (f->text() == "SPY") symbol = f;
  ASSERT_NE(symbol, nullptr);

  // A key without its secret is as good as none: no request.
  secrets_.items.insert("alpaca.key_id", "AKLOOP");
  s->fromAlpaca();
  ASSERT_TRUE(spinUntil([&] { return !s->errorText().isEmpty(); }, 5000));
  EXPECT_EQ(s->errorText(), "Connect Alpaca on the Data screen first.");
  EXPECT_TRUE(market.requests().empty());

  secrets_.items.insert("alpaca.secret", "loop-secret");
  // The blanks and lower case must be tidied before the request: the server answers just for the
  // path with SPY in capitals.
  symbol->setText(" spy ");
  s->fromAlpaca();
  // The label changes when the broker's bars are taken over, so it marks success. If it never
  // does, the error text is printed to say why.
  ASSERT_TRUE(spinUntil([&] { return s->sourceLabel() != "Synthetic series (not market data)"; }, 20000))
      << s->errorText().toStdString();
  tnt::settle();
  EXPECT_EQ(s->sourceLabel(), "SPY \u00b7 Alpaca IEX daily bars");
  EXPECT_TRUE(s->errorText().isEmpty());
  ASSERT_EQ(s->bars()->size(), 3u);
  EXPECT_EQ(s->bars()->time[0], 1'782'705'600'000.0);
  EXPECT_EQ(s->bars()->time[2], 1'782'878'400'000.0) << "whole milliseconds, rounded down";
  EXPECT_EQ(s->bars()->close[1], 601.25);
  EXPECT_EQ(s->bars()->open[1], 600.25);
  EXPECT_EQ(s->bars()->high[2], 604.0);
  EXPECT_EQ(s->bars()->volume[0], 1500.0);
  EXPECT_EQ(s->chart().bars()->count(), 3);
  // One request in all: the earlier try without a secret sent nothing, and the null token ended
  // the paging.
  ASSERT_EQ(market.requests().size(), 1u);
  const HttpRequest& r = market.requests()[0];
  // The path is compared without its query, and the parameters are searched one by one, so their
  // order is free.
  EXPECT_EQ(r.path.substr(0, r.path.find('?')), "/v2/stocks/SPY/bars");
  EXPECT_NE(r.path.find("feed=iex"), std::string::npos);
  EXPECT_NE(r.path.find("timeframe=1Day"), std::string::npos);
  EXPECT_EQ(r.headers.at("apca-api-key-id"), "AKLOOP");
  EXPECT_EQ(r.headers.at("apca-api-secret-key"), "loop-secret");
  const BarsPtr broker = s->bars();

  // Bars that break the time order, and a refusal of the keys: the sentence, the broker's bars kept.
  symbol->setText("QQQ");
  s->fromAlpaca();
  // The error was empty after the successful load, so any text now belongs to the QQQ request.
  ASSERT_TRUE(spinUntil([&] { return !s->errorText().isEmpty(); }, 20000));
  EXPECT_EQ(s->errorText(), "Bar times must increase: bar 2 is not after bar 1.");
  EXPECT_EQ(s->bars(), broker);
  symbol->setText("IWM");
  s->fromAlpaca();
  // Waiting for a non-empty error would not do here, since the QQQ message may still be showing;
  // "403" appears just in the new one.
  ASSERT_TRUE(spinUntil([&] { return s->errorText().contains("403"); }, 20000));
  EXPECT_EQ(s->errorText(), "Alpaca refused the keys or the feed (403): forbidden");
  EXPECT_TRUE(noteShown(s->errorText()));
  EXPECT_EQ(s->bars(), broker);
  // The label must stay with the bars it describes, although the symbol field now says IWM.
  EXPECT_EQ(s->sourceLabel(), "SPY \u00b7 Alpaca IEX daily bars");
  // SPY, QQQ and IWM made one request each; neither refusal was tried again.
  EXPECT_EQ(market.requests().size(), 3u);
}

}  // namespace
}  // namespace tn::testing
