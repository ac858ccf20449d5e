// The stored JSON form of drawings and the preferences store.
#include "screens/charts/drawing_store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <nlohmann/json.hpp>

#include "input_testing.h"
#include "platform_testing.h"
#include "tn_design_system/field.h"

namespace tn {
namespace {

// Fills only the fields passed in; color and pane keep what TnDrawing starts with. The key lists
// below show that both are still written, as "c" and "pn".
std::shared_ptr<TnDrawing> make(TnDrawKind k, TnAnchor a, std::optional<TnAnchor> b = {}, std::string text = {},
                                bool extend = false) {
  auto d = std::make_shared<TnDrawing>();
  d->kind = k;
  d->a = a;
  d->b = b;
  d->text = std::move(text);
  d->extend = extend;
  return d;
}

// Needs ordered_json: plain nlohmann::json sorts its keys, so the order in which they were written
// would be lost.
std::vector<std::string> keysOf(const nlohmann::ordered_json& o) {
  std::vector<std::string> k;
  for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
  return k;
}

// Four drawings go in and three come out. The last has NAN as its time, which JSON cannot express,
// so the writer has to leave that drawing out and keep the rest.
TEST(Drawings, WritesKeysInOrder) {
  const auto text = writeDrawings({make(TnDrawKind::trend, {1000, 10.5}, TnAnchor{2000, 11}, "", true),
                                   make(TnDrawKind::hline, {1000, 12}),
                                   make(TnDrawKind::text, {1500, 9}, {}, "Range before the break"),
                                   make(TnDrawKind::hline, {NAN, 12})});
  const auto j = nlohmann::ordered_json::parse(text);
  ASSERT_EQ(j.size(), 3u);
  // Optional keys appear only when they carry something: "b" for a second anchor, "e" for an
  // extended line, "x" for text. The trend has empty text and so no "x".
  EXPECT_EQ(keysOf(j[0]), (std::vector<std::string>{"k", "a", "b", "c", "e", "pn"}));
  EXPECT_EQ(keysOf(j[1]), (std::vector<std::string>{"k", "a", "c", "pn"}));
  EXPECT_EQ(keysOf(j[2]), (std::vector<std::string>{"k", "a", "x", "c", "pn"}));
  EXPECT_EQ(keysOf(j[0]["a"]), (std::vector<std::string>{"t", "p"}));
  const auto back = readDrawings(text);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_TRUE(back[0]->extend);
  EXPECT_EQ(back[0]->b->p, 11);
  EXPECT_EQ(back[2]->text, "Range before the break");
}

// Damage inside one entry costs that entry alone: an unknown kind, an anchor without "p", a trend
// without "b", or a "c" or "pn" of the wrong type. Text that does not parse, or whose top level is
// not an array, gives an empty list. The 100000 nested brackets check that depth alone cannot
// bring the reader down.
TEST(Drawings, ReadingTable) {
  const auto a = R"("a":{"t":1,"p":2})";
  struct Case {
    std::string json;
    size_t count;
  } cases[] = {
      {std::string("[{\"k\":\"nope\",") + a + "},{\"k\":\"hline\"," + a + "}]", 1},
      {std::string("{\"k\":\"hline\",") + a + "}", 0},
      {std::string("[{\"k\":\"hline\",") + a + "},{\"k\":\"hline\",\"a\":{\"t\":1}},{\"k\":\"hline\"," + a + "}]", 2},
      {std::string("[{\"k\":\"hline\",") + a + "},{\"k\":\"hline\"," + a + "},{\"k\":\"hline\",\"a\":{\"t\":1}}]", 2},
      {std::string("[{\"k\":\"trend\",") + a + "}]", 0},
      {std::string("[{\"k\":\"hline\",") + a + ",\"c\":\"red\"}]", 0},
      {std::string("[{\"k\":\"hline\",") + a + ",\"pn\":3}]", 0},
      {std::string("[{\"k\":\"hline\",") + a + ",\"c\":1e300}]", 0},
      {"[{\"k\":\"hline\",\"a\":", 0},
      {std::string(100000, '[') + std::string(100000, ']'), 0},
      {"not json", 0},
      {"", 0},
  };
  // The message is cut to 80 characters because the nested case is 200000 long.
  for (const auto& c : cases) EXPECT_EQ(readDrawings(c.json).size(), c.count) << c.json.substr(0, 80);
  // A fractional color is truncated, so 2.9 reads as 2. An "e" that is not a boolean reads as
  // false and keeps the drawing, unlike a "c" of the wrong type. A missing "pn" means the price
  // pane.
  const auto d = readDrawings(std::string("[{\"k\":\"hline\",") + a + ",\"c\":2.9,\"e\":\"yes\"}]");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]->color, 2);
  EXPECT_FALSE(d[0]->extend);
  EXPECT_EQ(d[0]->pane, "price");
  EXPECT_EQ(readDrawings(std::string("[{\"k\":\"hline\",") + a + "}]")[0]->color, 0);
  // The index wraps in both directions: 7 in a palette of 5 gives 2, and -1 gives 4, where the
  // plain % operator would give -1.
  EXPECT_EQ(paletteIndex(7, 5), 2);
  EXPECT_EQ(paletteIndex(-1, 5), 4);
}

TEST(Drawings, TimeAndIndexRoundTrip) {
  const double day = 86400000, fri = 1.7e12;
  // Thursday, Friday, then Monday and Tuesday: a weekend gap between indices 1 and 2.
  const std::vector<double> t = {fri - day, fri, fri + 3 * day, fri + 4 * day};
  // Between bars the time is interpolated: 1.5 is halfway through the three-day gap, so Friday
  // plus 1.5 days. Outside the data the step of one day carries on: 4.5 is 1.5 bars after the
  // last, so 4 + 1.5 = 5.5 days after Friday.
  struct Case {
    double x;
    double time;
  } cases[] = {{0, fri - day}, {1, fri}, {1.5, fri + 1.5 * day}, {2, fri + 3 * day},
               {3, fri + 4 * day}, {4.5, fri + 5.5 * day}, {-2, fri - 3 * day}};
  // Compared without a tolerance: these times are whole milliseconds far below 2^53, so a double
  // holds them exactly.
  for (const auto& c : cases) {
    EXPECT_EQ(drawTimeOf(t, day, c.x), c.time) << c.x;
    EXPECT_EQ(drawIndexOf(t, day, c.time), c.x) << c.x;
  }
  // A trend across the weekend moved by one bar keeps its length in bars.
  const double a = drawIndexOf(t, day, fri), b = drawIndexOf(t, day, fri + 3 * day);
  EXPECT_EQ(drawIndexOf(t, day, drawTimeOf(t, day, b + 1)) - drawIndexOf(t, day, drawTimeOf(t, day, a + 1)), b - a);
  // One bar gives no spacing to measure, and the step is infinite. One minute per bar is expected
  // instead: two bars on is 2 * 60000 = 120000 ms.
  const std::vector<double> one = {5e11};
  EXPECT_EQ(drawTimeOf(one, INFINITY, 2), 5e11 + 120000);
  EXPECT_EQ(drawIndexOf(one, INFINITY, 5e11 - 60000), -1);
  EXPECT_EQ(drawIndexOf({}, 0, 5), 0);
}

TEST(Drawings, PreferencesStore) {
  testing::InMemoryPreferences prefs;
  PrefsDrawingStore store(&prefs);
  store.save("charts/XYZ/daily", "[]");
  ASSERT_TRUE(prefs.get("tn-drawings/charts/XYZ/daily").has_value());
  // An empty key must store nothing, so the count stays at the one entry saved above.
  store.save("", "[1]");
  EXPECT_EQ(prefs.keys().size(), 1);
  std::optional<std::string> got;
  bool called = false;
  store.load("charts/XYZ/daily", [&](std::optional<std::string> t) {
    called = true;
    got = t;
  });
  EXPECT_FALSE(called);  // a later turn
  QCoreApplication::processEvents();
  EXPECT_TRUE(called);
  EXPECT_EQ(got, "[]");
  // Loading with an empty key, or from a store without preferences, must still answer, with no
  // value; a caller that waits for the callback would otherwise wait forever.
  bool emptyCalled = false;
  store.load("", [&](std::optional<std::string> t) {
    emptyCalled = true;
    EXPECT_FALSE(t);
  });
  PrefsDrawingStore none(nullptr);
  none.save("x", "[]");
  bool noneCalled = false;
  none.load("x", [&](std::optional<std::string> t) {
    noneCalled = true;
    EXPECT_FALSE(t);
  });
  // The callbacks write to locals by reference, so they have to run before the test returns.
  QCoreApplication::processEvents();
  EXPECT_TRUE(emptyCalled && noneCalled);
}

// The note prompt as a user meets it: typed text and Enter, Escape, the Cancel button; done runs once.
TEST(AskNoteText, AnswersOnceAfterClosing) {
  struct Case {
    const char* name;
    QString typed;
    std::function<void(QWidget* card)> act;
    std::optional<QString> want;
  };
  // Text comes back untrimmed, as the spaces around "Gap" show. Escape and Cancel give no value
  // even though something was typed, which keeps them apart from an empty note.
  const Case cases[] = {
      {"Enter", QStringLiteral("Breakout"), [](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); },
       QStringLiteral("Breakout")},
      {"Add", QStringLiteral("  Gap  "), [](QWidget* card) { tnt::click(card->findChild<QWidget*>("tnPromptOk")); },
       QStringLiteral("  Gap  ")},
      {"Escape", QStringLiteral("x"), [](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
       std::nullopt},
      {"Cancel", QStringLiteral("x"),
       [](QWidget* card) { tnt::click(card->findChild<QWidget*>("tnPromptCancel")); }, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    tnt::Live stage({640, 400});
    stage.start();
    int calls = 0;
    std::optional<QString> got;
    askNoteText(&stage, [&](std::optional<QString> t) {
      ++calls;
      got = t;
    });
    tnt::settle();
    auto* card = stage.findChild<QWidget*>("tnPrompt");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), 360);
    EXPECT_EQ(card->findChild<QLabel*>("tnPromptTitle")->text(), QStringLiteral("Note on the chart"));
    auto* field = card->findChild<TnField*>("tnPromptField");
    EXPECT_TRUE(field->text().isEmpty());
    // The field must have the focus without a click: the Enter and Escape cases send their key to
    // whatever widget holds it.
    EXPECT_EQ(QApplication::focusWidget(), field->lineEdit());
    QTest::keyClicks(field->lineEdit(), k.typed);
    // The picture is for people to look at; nothing compares it.
    if (std::string(k.name) == "Enter") stage.shot(2).save(QDir::temp().filePath("note-prompt.png"));
    EXPECT_EQ(calls, 0);
    k.act(card);
    tnt::settle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, k.want);
    EXPECT_EQ(stage.findChild<QWidget*>("tnPrompt"), nullptr);
  }
  // A context that is gone gets no answer.
  int late = 0;
  {
    // The widget the prompt was opened for is deleted while the stage around it lives on. The
    // Escape that follows must not reach the callback.
    tnt::Live stage({640, 400});
    stage.start();
    auto* inner = stage.put(new QWidget, {0, 0}, {10, 10});
    askNoteText(inner, [&](std::optional<QString>) { ++late; });
    tnt::settle();
    delete inner;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    tnt::settle();
  }
  EXPECT_EQ(late, 0);
}

}  // namespace
}  // namespace tn
