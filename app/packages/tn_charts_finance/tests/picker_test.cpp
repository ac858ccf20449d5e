// The indicator picker over the real catalogue and over a small catalogue of odd entries; shown in a stage
// and, for the dialog, on a window's overlay.
#include "tn_charts_finance/picker.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTest>

#include "engine_test_support.h"
#include "input_testing.h"
#include "tn_charts_finance/ta_ffi.h"
#include "tn_design_system/button.h"
#include "tn_design_system/field.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/tokens.h"
#include "tn_engine/engine.h"
#include "ui_testing.h"

namespace tn {
namespace {

// The library is opened once and shared by the tests. The engine is declared first because the
// backend is built on its handle, and statics are destroyed in reverse order, so the engine goes
// last.
std::shared_ptr<TaBackend> real() {
  static std::unique_ptr<Engine> engine = Engine::open(testing::kRealLibrary);
  static std::shared_ptr<TaBackend> ta = TaFfi::fromLibrary(engine->handle(), engine->version());
  return ta;
}

// A catalogue of odd entries; lookback fails for "BROKEN".
class OddBackend : public TaBackend {
 public:
  OddBackend() {
    auto fn = [&](std::string name, std::string group, std::string hint, std::vector<std::string> inputs,
                  std::vector<TaParamInfo> params, int flags = 1) {
      TaFunctionInfo f;
      // The index is the position in the list, so the order of the calls below matters: tests
      // reach SAR as functions()[5]. Add new entries at the end.
      f.index = static_cast<int32_t>(fns_.size());
      f.name = std::move(name);
      f.group = std::move(group);
      f.hint = std::move(hint);
      f.inputs = std::move(inputs);
      f.params = std::move(params);
      f.outputs = {{"real"}};
      f.flags = flags;
      fns_.push_back(std::move(f));
    };
    // The three numbers of a parameter are its default, minimum and maximum: 30, from 2 to 100000.
    fn("SMA", "Overlap Studies", "Simple moving average", {"close"}, {{"timeperiod", "int", 30, 2, 100000}});
    fn("ADD", "Math Operators", "Vector addition", {"real0", "real1"}, {});
    fn("XSIN", "Math Transform", "Sine of the price", {"close"}, {});
    // Bid and ask inputs make this entry depend on quotes, which lets the tests switch it on and
    // off with the picker's quotes argument.
    fn("SPREADX", "Volatility Indicators", "Quoted spread width", {"bid", "ask"}, {}, 0);
    fn("BETAX", "Statistic Functions", "Beta against a second series", {"x0", "x1"}, {});
    // The upper bound of 1e9 counts as no bound, so the help for acceleration reads "at least 0",
    // while maximum reads "0 to 1".
    fn("SAR", "Overlap Studies", "Parabolic stop and reverse", {"high", "low"},
       {{"acceleration", "real", 0.02, 0, 1e9}, {"maximum", "real", 0.2, 0, 1}});
    fn("CDLX", "Pattern Recognition", "A candle pattern", {"open", "high", "low", "close"}, {});
    fn("BROKEN", "Momentum Indicators", "average of something", {"close"}, {{"look_back_len", "int", 5, 1, 9}});
    fn("RSI", "Momentum Indicators", "Relative strength index", {"close"}, {{"timeperiod", "int", 14, 2, 100000}});
  }
  const std::vector<TaFunctionInfo>& functions() override { return fns_; }
  // The wanted name is put in upper case first, so the stored names must be upper case to be
  // found. The pointer leads into fns_, which does not change after the constructor. The cast to
  // unsigned char is needed because toupper is undefined for negative values.
  const TaFunctionInfo* find(std::string_view name) override {
    for (auto& f : fns_) {
      std::string up(name);
      for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (f.name == up) return &f;
    }
    return nullptr;
  }
  std::vector<std::vector<double>> computeSync(std::string_view, const TaInputs&, const TaParams&) override {
    return {};
  }
  int32_t lookback(std::string_view name, const TaParams&) override {
    // Counted before the throw, so that failed calls are seen by the test that checks how often
    // the picker asks.
    ++lookbacks;
    if (name == "BROKEN") throw TaException(-2, "BROKEN: no lookback");
    return 13;
  }
  std::unique_ptr<TaStreamHandle> stream(std::string_view, int64_t, const TaParams&) override { return nullptr; }
  std::string label() const override { return "Engine 9.9 on this machine"; }
  int lookbacks = 0;

 private:
  std::vector<TaFunctionInfo> fns_;
};

// Shows a picker in a stage and records its answers. A cancel answers with no choice, which looks
// the same as no answer yet, so tests read calls as well as result. The callback captures this, so
// an Open must stay where it was built.
struct Open {
  Open(std::shared_ptr<TaBackend> b, std::optional<StudyChoice> initial = {}, bool quotes = false)
      : stage(TnTokens::darkSet(), {980, 640}) {
    picker = stage.put(new IndicatorPicker(
                           std::move(b), std::move(initial), quotes,
                           [this](std::optional<StudyChoice> c) {
                             ++calls;
                             result = std::move(c);
                           }),
                       {0, 0}, {980, 640});
    stage.open();
  }
  std::vector<std::string> listed() const {
    std::vector<std::string> n;
    for (auto* f : picker->listed()) n.push_back(f->name);
    return n;
  }
  tnt::Stage stage;
  IndicatorPicker* picker;
  int calls = 0;
  std::optional<StudyChoice> result;
};

TEST(Picker, GroupsAndPopularOverTheRealCatalogue) {
  Open o(real());
  const auto rows = o.picker->groupRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].name, "Popular");
  EXPECT_EQ(rows[0].count, 16);
  EXPECT_TRUE(rows[0].highlighted);
  int total = 0;
  for (const auto& r : rows) {
    EXPECT_NE(r.name, "Math Transform");
    EXPECT_NE(r.name, "Math Operators");
    // Popular is left out of the sum because its functions are counted in their own groups too.
    // The other rows plus the hidden math functions must then add up to the whole catalogue.
    if (r.name != "Popular") total += r.count;
  }
  int math = 0;
  for (const auto& f : real()->functions()) math += f.group == "Math Transform" || f.group == "Math Operators";
  EXPECT_EQ(total + math, static_cast<int>(real()->functions().size()));
  EXPECT_EQ(o.listed(), (std::vector<std::string>(std::begin(IndicatorPicker::kPopular),
                                                  std::end(IndicatorPicker::kPopular))));
  EXPECT_EQ(o.picker->title(), "Add an indicator");
  EXPECT_EQ(o.picker->subtitle(),
            QStringLiteral("%1 functions \u00b7 %2").arg(real()->functions().size()).arg(QString::fromStdString(real()->label())));
  ASSERT_NE(o.picker->selected(), nullptr);
  // Without an initial study the picker opens on RSI, which later tests rely on.
  EXPECT_EQ(o.picker->selected()->name, "RSI");
  EXPECT_EQ(o.picker->facts(),
            "Inputs: price. First value after 14 bars (default parameters). Updates bar by bar on live data.");

  // Searching trims and ignores case, spans every group, never the math groups, and highlights no group.
  o.picker->setSearch("  Moving AVERAGE ");
  EXPECT_FALSE(o.picker->listed().empty());
  std::set<std::string> groups;
  for (auto* f : o.picker->listed()) groups.insert(f->group);
  // More than one group among the matches shows that the search is not limited to the group picked
  // before.
  EXPECT_GT(groups.size(), 1u);
  EXPECT_EQ(groups.count("Math Operators") + groups.count("Math Transform"), 0u);
  for (const auto& r : o.picker->groupRows()) EXPECT_FALSE(r.highlighted);
  // Spaces alone trim to an empty search, which brings back the Popular list.
  o.picker->setSearch("   ");
  EXPECT_EQ(o.listed().size(), 16u);
  o.picker->pickGroup("Momentum Indicators");
  // The functions of a group are ordered by their hint, the text the reader sees, and not by name.
  EXPECT_TRUE(std::is_sorted(o.picker->listed().begin(), o.picker->listed().end(),
                             [](auto* a, auto* b) { return a->hint < b->hint; }));
  o.picker->setSearch("zzzz-nothing");
  EXPECT_TRUE(o.picker->listed().empty());
  EXPECT_NE(o.picker->findChild<QLabel*>("tnPickerEmpty"), nullptr);
}

TEST(Picker, ValidationAndTheChoice) {
  struct Case {
    const char* text;
    std::optional<double> value;  // none: rejected
  };
  // The parameter is a whole number from 2 to 100000. Other spellings of 20 are accepted,
  // including 2e1, but 0x14 is not, although it is 20 in hexadecimal. 1 and 100001 lie just
  // outside the bounds.
  const Case cases[] = {{" 20 ", 20}, {"20.0", 20}, {"2e1", 20}, {"+20", 20}, {"14", 14},
                        {"20.5", {}}, {"", {}},     {"1", {}},   {"100001", {}}, {"inf", {}}, {"0x14", {}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    // Each text gets a new picker, since a picker answers only once.
    Open o(real());
    o.picker->field("timeperiod")->setText(k.text);
    o.picker->confirm();
    if (!k.value) {
      EXPECT_EQ(o.calls, 0);
      EXPECT_EQ(o.picker->error(), QStringLiteral("Period: a whole number from 2 to 100000"));
      EXPECT_EQ(o.picker->field("timeperiod")->text(), k.text);  // kept as typed
      continue;
    }
    ASSERT_EQ(o.calls, 1);
    EXPECT_EQ(o.result->function, "RSI");
    EXPECT_EQ(o.result->place, StudyPlace::pane);
    if (*k.value == 14)
      EXPECT_TRUE(o.result->params.empty());  // the default is left out
    else
      EXPECT_EQ(o.result->params.at("timeperiod"), *k.value);
    o.picker->cancel();
    EXPECT_EQ(o.calls, 1);  // done once
  }

  // Real parameters, and bounds of 0 and 1e9 as written.
  auto odd = std::make_shared<OddBackend>();
  Open o(odd);
  ASSERT_TRUE(o.picker->pickFunction("SAR"));
  EXPECT_EQ(o.picker->place(), StudyPlace::overlay);
  o.picker->field("acceleration")->setText("0.5");
  // Just above the maximum of 1: the bound has no tolerance. Acceleration is valid here, so the
  // error has to be about this field.
  o.picker->field("maximum")->setText("1.0000001");
  o.picker->confirm();
  EXPECT_EQ(o.picker->error(), QStringLiteral("Maximum: a number from 0 to 1"));
  // Both fields are now out of range, and the error names acceleration, the first in parameter
  // order.
  o.picker->field("maximum")->setText("-1e20");
  o.picker->field("acceleration")->setText("-0.1");
  o.picker->confirm();
  EXPECT_EQ(o.picker->error(), QStringLiteral("Acceleration: a number of at least 0")) << "not \"0 to any\"";
  // Bounds of 1e9 in size or beyond count as open. free is open on both sides and capped only
  // below, so their texts mention no such bound.
  const TaParamInfo free{"shift", "real", 0, -1e9, 1e9}, capped{"cap", "int", 5, -1e12, 10};
  double v = 0;
  EXPECT_EQ(detail::rangeText(free), "any value");
  EXPECT_EQ(detail::rangeText(odd->functions()[5].params[0]), "at least 0")
      << "the help under SAR's acceleration";
  EXPECT_EQ(detail::rangeText(odd->functions()[5].params[1]), "0 to 1");
  EXPECT_EQ(detail::checkParam(free, "x", &v).value_or(""), "Shift: a number");
  EXPECT_EQ(detail::checkParam(capped, "11", &v).value_or(""), "Cap: a whole number of at most 10");
  o.picker->field("acceleration")->setText("0.5");
  o.picker->field("maximum")->setText("0.2");
  o.picker->confirm();
  ASSERT_EQ(o.calls, 1);
  // The rejected attempts left the picker usable. Maximum equals its default of 0.2 and is left
  // out, so only acceleration is in the result.
  EXPECT_EQ(o.result->params, (TaParams{{"acceleration", 0.5}}));
}

// The detail follows the search, so that Enter in the search adds the function shown: the selection while the
// list holds it, else the first match the chart can draw, else nothing at all.
TEST(Picker, TheDetailFollowsTheSearchAndEnterAddsWhatItShows) {
  auto odd = std::make_shared<OddBackend>();
  Open o(odd);
  // RSI is the starting selection; "relative" matches its hint, so the first search has no reason
  // to move it.
  ASSERT_EQ(o.picker->selected()->name, "RSI");
  auto* search = o.stage.findChild<TnField*>("tnPickerSearch");
  ASSERT_NE(search, nullptr);
  o.picker->setSearch("relative");
  EXPECT_EQ(o.picker->selected()->name, "RSI") << "the list still holds it";
  o.picker->setSearch("spread");
  EXPECT_EQ(o.listed(), (std::vector<std::string>{"SPREADX"}));
  ASSERT_NE(o.picker->selected(), nullptr);
  EXPECT_EQ(o.picker->selected()->name, "SPREADX")
      << "shown with what it needs, though the chart cannot draw it";
  EXPECT_TRUE(o.picker->facts().contains("Needs data this chart does not have"));
  // The detail shows SPREADX, but this picker was opened without quotes, so Enter must not add it.
  QTest::keyClick(search->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(o.calls, 0);
  // Part of SAR's hint, "Parabolic stop and reverse". The list no longer holds SPREADX, so the
  // selection has to move.
  o.picker->setSearch("stop and");
  ASSERT_NE(o.picker->selected(), nullptr);
  EXPECT_EQ(o.picker->selected()->name, "SAR");
  EXPECT_NE(o.picker->field("acceleration"), nullptr) << "the detail shows SAR's parameters";
  QTest::keyClick(search->lineEdit(), Qt::Key_Return);
  ASSERT_EQ(o.calls, 1);
  EXPECT_EQ(o.result->function, "SAR");

  // A second picker is needed because the first has already given its answer.
  Open none(odd);
  none.picker->setSearch("zzzz-nothing");
  EXPECT_EQ(none.picker->selected(), nullptr);
  // With nothing selected there is no confirm button at all, so code that uses it has to allow for
  // null.
  EXPECT_EQ(none.picker->confirmButton(), nullptr);
  QTest::keyClick(none.stage.findChild<TnField*>("tnPickerSearch")->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(none.calls, 0) << "Enter adds nothing the list does not show";
}

// The place segments are a controlled view: a click must leave them showing the place it chose.
TEST(Picker, ThePlaceSegmentsShowTheClickedPlace) {
  Open o(real());
  ASSERT_EQ(o.picker->place(), StudyPlace::pane);  // RSI draws in its own pane
  auto* seg = o.picker->findChild<TnSegmented<StudyPlace>*>("tnPickerPlace");
  ASSERT_NE(seg, nullptr);
  ASSERT_EQ(seg->count(), 2);
  // Overlay comes first because the picker starts on pane: both clicks then change the place, and
  // the last one leaves it on pane for the check of the result.
  for (const auto& [index, want] : {std::pair{0, StudyPlace::overlay}, std::pair{1, StudyPlace::pane}}) {
    tnt::click(seg->segment(index));
    tnt::settle();
    // The picker's own state and the value shown by the segments are checked apart, since one
    // could change without the other.
    EXPECT_EQ(o.picker->place(), want);
    EXPECT_EQ(seg->props().value, want) << "segment " << index;
  }
  o.picker->confirm();
  ASSERT_EQ(o.calls, 1);
  EXPECT_EQ(o.result->place, StudyPlace::pane);
}

TEST(Picker, OddCatalogueRowsPlacesAndLookback) {
  auto odd = std::make_shared<OddBackend>();
  {
    Open o(odd);
    std::vector<QString> names;
    for (const auto& r : o.picker->groupRows()) names.push_back(r.name);
    // No cycle or volume functions: those groups are absent; the math groups never show.
    EXPECT_EQ(names, (std::vector<QString>{"Popular", "Overlap Studies", "Momentum Indicators",
                                           "Volatility Indicators", "Statistic Functions", "Pattern Recognition"}));
    // The count stays at 16 although the list holds three names: the row counts the fixed popular
    // names, not those found in this catalogue.
    EXPECT_EQ(o.picker->groupRows()[0].count, 16);
    // Popular lists only the names the catalogue has.
    EXPECT_EQ(o.listed(), (std::vector<std::string>{"SMA", "RSI", "SAR"}));
    // Without quotes the spread is greyed and cannot be picked; a second series never can be.
    EXPECT_FALSE(o.picker->pickFunction("SPREADX"));
    // The inputs x0 and x1 stand for two series, and the chart has one.
    EXPECT_FALSE(o.picker->pickFunction("BETAX"));
    EXPECT_FALSE(o.picker->pickFunction("ADD"));
    // A pattern offers only markers.
    ASSERT_TRUE(o.picker->pickFunction("CDLX"));
    EXPECT_EQ(o.picker->place(), StudyPlace::markers);
    auto* seg = o.picker->findChild<tn::detail::SegmentedCore*>("tnPickerPlace");
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->count(), 1);
    // A failing lookback drops only its sentence.
    const int before = odd->lookbacks;
    // Its lookback throws. The function can still be picked and confirmed, and the facts merely
    // lack the sentence about the first value.
    ASSERT_TRUE(o.picker->pickFunction("BROKEN"));
    EXPECT_EQ(o.picker->facts(), "Inputs: close. Updates bar by bar on live data.");
    o.picker->field("look_back_len")->setText("7");
    o.picker->confirm();
    EXPECT_EQ(odd->lookbacks, before + 1);  // once per selection, not per redraw
    EXPECT_EQ(o.result->params.at("look_back_len"), 7);
    // Underscores become spaces and the first letter a capital. Some names have a label of their
    // own, such as "Period" for timeperiod.
    EXPECT_EQ(tn::detail::paramLabel("look_back_len"), "Look back len");
  }
  {
    Open o(odd, StudyChoice{"SPREADX", {}, StudyPlace::pane}, /*quotes=*/true);
    // Both the widget's enabled state and the button's own flag have to be on; the disabled case
    // below shows in the flag.
    EXPECT_TRUE(o.picker->confirmButton()->isEnabled() && static_cast<TnHover*>(o.picker->confirmButton())->enabled());
  }
  {
    // Editing a study whose data this chart lacks: its group, its facts, a disabled "Apply".
    Open o(odd, StudyChoice{"SPREADX", {}, StudyPlace::pane});
    EXPECT_EQ(o.picker->title(), "Edit indicator");
    for (const auto& r : o.picker->groupRows()) EXPECT_EQ(r.highlighted, r.name == "Volatility Indicators");
    EXPECT_TRUE(o.picker->facts().endsWith("Needs data this chart does not have (a second series or quotes)."));
    EXPECT_FALSE(static_cast<TnHover*>(o.picker->confirmButton())->enabled());
    // confirm() is called directly, past the disabled button, and must still refuse. Cancelling
    // afterwards gives the one answer, without a choice.
    o.picker->confirm();
    EXPECT_EQ(o.calls, 0);
    o.picker->cancel();
    EXPECT_EQ(o.calls, 1);
    EXPECT_FALSE(o.result);
  }
}

TEST(Picker, EditsOpenOnTheStudyAndTheDialogAnswersOnce) {
  // Overlay is not where STOCH goes by default: the dialog below, opened without a study, returns
  // pane. Seeing overlay here shows that the place came from the study being edited.
  Open edit(real(), StudyChoice{"STOCH", {{"fastk_period", 9}}, StudyPlace::overlay});
  EXPECT_EQ(edit.picker->title(), "Edit indicator");
  ASSERT_NE(edit.picker->selected(), nullptr);
  EXPECT_EQ(edit.picker->selected()->name, "STOCH");
  EXPECT_EQ(edit.picker->field("fastk_period")->text(), "9");
  EXPECT_EQ(edit.picker->place(), StudyPlace::overlay);
  auto* apply = edit.picker->findChild<TnButton*>("tnPickerConfirm");
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(apply->props().label, "Apply");
  const QImage shot = edit.stage.shot(1);
  // The picture is written for a person to look at; nothing in the test depends on it.
  shot.save(QDir::temp().filePath("picker-edit.png"));

  tnt::Live stage({1200, 800});
  stage.start();
  int calls = 0;
  std::optional<StudyChoice> got;
  // The callback writes to calls and got by reference, so both have to outlive the dialog.
  showIndicatorPicker(&stage, real(), std::nullopt, false, [&](std::optional<StudyChoice> c) {
    ++calls;
    got = std::move(c);
  });
  tnt::settle();
  auto* card = stage.findChild<QWidget*>("tnPickerCard");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->size(), QSize(980, 640));
  auto* search = card->findChild<TnField*>("tnPickerSearch");
  // The search has the focus as soon as the dialog opens, without a click.
  EXPECT_EQ(QApplication::focusWidget(), search->lineEdit());
  QTest::keyClicks(search->lineEdit(), "stoch");
  tnt::settle();
  stage.shot(1).save(QDir::temp().filePath("picker-dialog.png"));
  auto* picker = card->findChild<IndicatorPicker*>();
  ASSERT_TRUE(picker->pickFunction("STOCH"));
  picker->field("fastk_period")->setText("9");
  tnt::click(picker->findChild<QWidget*>("tnPickerConfirm"));
  tnt::settle();
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->function, "STOCH");
  EXPECT_EQ(got->params, (TaParams{{"fastk_period", 9}}));
  EXPECT_EQ(got->place, StudyPlace::pane);
  // The card has to be gone once the events after the click have been handled.
  EXPECT_EQ(stage.findChild<QWidget*>("tnPickerCard"), nullptr);

  // Escape closes with none.
  showIndicatorPicker(&stage, real(), std::nullopt, false, [&](std::optional<StudyChoice> c) {
    ++calls;
    got = std::move(c);
  });
  tnt::settle();
  // Sent to whichever widget has the focus, as a real key press would be, so the dialog must react
  // to Escape from there.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  tnt::settle();
  EXPECT_EQ(calls, 2);
  // got still held STOCH from the first dialog, so it is empty only if the callback ran with no
  // choice.
  EXPECT_FALSE(got);
}

// Opened while its window is not the active one (another window has the keyboard, or there is no window
// manager to activate it), the picker asks for its window, so the search shows focus and takes the keys.
TEST(Picker, OpeningActivatesItsWindowForTheSearch) {
  // Window activation arrives later through the event loop, so the condition is polled up to 100
  // times, stopping as soon as it holds. The final call decides the result.
  auto within = [](const std::function<bool()>& done) {
    for (int i = 0; i < 100 && !done(); ++i) tnt::settle(20);
    return done();
  };
  tnt::Live stage({1200, 800});
  stage.start();
  QWidget other;
  other.resize(200, 100);
  other.show();
  other.activateWindow();
  // The other window must really be active first; otherwise the picker would have nothing to take
  // back and the test would prove nothing.
  ASSERT_TRUE(within([&] { return other.isActiveWindow(); }));
  ASSERT_FALSE(stage.isActiveWindow());
  showIndicatorPicker(&stage, real(), std::nullopt, false, [](std::optional<StudyChoice>) {});
  auto* search = stage.findChild<TnField*>("tnPickerSearch");
  ASSERT_NE(search, nullptr);
  EXPECT_TRUE(within([&] { return stage.isActiveWindow(); }));
  EXPECT_EQ(QApplication::focusWidget(), search->lineEdit());
  // The keys go to the focused widget and not straight to the search, so the text arriving there
  // shows where the keyboard input ends up.
  QTest::keyClicks(QApplication::focusWidget(), "macd");
  EXPECT_EQ(search->text(), "macd");
}

}  // namespace
}  // namespace tn
