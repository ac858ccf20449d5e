// Keyboard, mouse, wheel, touch and timer behaviour driven through QTest and synthesised events.
#include <QtTest/qtestspontaneevent.h>

#include <QClipboard>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>
#include <numeric>
#include <set>

#include "input_testing.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/check.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/code_block.h"
#include "tn_design_system/confirm.h"
#include "tn_design_system/copy_button.h"
#include "tn_design_system/field.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/page.h"
#include "tn_design_system/palette.h"
#include "tn_design_system/panes.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/select.h"
#include "tn_design_system/shell.h"
#include "tn_design_system/table.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/tooltip.h"
#include "tn_design_system/transitions.h"
#include "tn_design_system/zoom.h"
#include "ui_testing.h"

namespace {

using tnt::Stage;

using tnt::centre;
using tnt::click;
using tnt::inWin;
using tnt::Live;
using tnt::move;
using tnt::press;
using tnt::release;
using tnt::wheel;
using tnt::win;

// ---- focus and activation
// ----------------------------------------------------------------------------------------

TEST(Focus, TabVisitsControlsAndSkipsDenseRowsPaneTabsAndInertButtons) {
  // Puts each kind of control on one stage, walks the focus through it with Tab and then asks
  // which widgets turned up. The test looks at membership and not at order, so moving a control on
  // the stage does not disturb it.
  Live stage({1000, 600});
  int taps = 0;
  auto tap = [&taps] { ++taps; };
  auto* first = stage.put(new TnButton({.label = "First", .onPressed = tap}), {10, 10});
  // Without an onPressed handler the button has nothing to do, and the test expects Tab to pass it
  // by. The busy button beside it does have a handler, so the two cover separate reasons for being
  // skipped.
  auto* inert = stage.put(new TnButton({.label = "No handler"}), {100, 10});
  auto* busy = stage.put(new TnButton({.label = "Busy", .onPressed = tap, .busy = true}), {220, 10});
  auto* check =
      stage.put(new TnCheck({.value = false, .onChanged = [](bool) {}, .label = "Check"}), {320, 10});
  auto* seg = stage.put(
      new TnSegmented<int>({.options = {{0, "A"}, {1, "B"}}, .value = 0, .onChanged = [](const int&) {}}),
      {420, 10});
  auto* tabs = stage.put(
      new TnTabs<int>({.tabs = {{0, "One"}, {1, "Two"}}, .value = 0, .onChanged = [](const int&) {}}),
      {520, 10}, {200, 30});
  auto* pane = stage.put(new TnPane<QString>({.tabs = {{"a", "A", TnIcons::data}, {"b", "B", TnIcons::jobs}},
                                              .selected = QString("a"),
                                              .onTab = [](const QString&) {},
                                              .child = new QWidget,
                                              .animate = false}),
                         {10, 60}, {300, 120});
  auto* shell = stage.put(new TnShell({.groups = {{QString("Desk"), {{"data", "Data", TnIcons::data}}}},
                                       .active = "data",
                                       .onGo = [](const QString&) {},
                                       .child = new QWidget,
                                       .onSidebar = [](bool) {},
                                       .onGroups = [](const QSet<QString>&) {}}),
                          {0, 200}, {950, 380});
  stage.start();
  first->setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> visited;
  // The focus holder is recorded before each Tab, so the first entry is the First button itself
  // and the widget reached by the thirtieth press is not recorded. Thirty presses have to be
  // enough to reach each control checked below; a stage with many more controls would need a
  // higher count.
  for (int i = 0; i < 30; ++i) {
    visited.push_back(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  auto seen = [&](QWidget* w) { return std::find(visited.begin(), visited.end(), w) != visited.end(); };
  EXPECT_TRUE(seen(first));
  EXPECT_TRUE(seen(check));
  EXPECT_TRUE(seen(seg->segment(0)));
  EXPECT_TRUE(seen(seg->segment(1)));
  EXPECT_TRUE(seen(tabs->segment(1)));
  ASSERT_FALSE(shell->navRows().empty());
  EXPECT_TRUE(seen(shell->navRows().front())) << "navigation rows take focus";
  EXPECT_FALSE(seen(inert));
  EXPECT_FALSE(seen(busy));
  for (TnHover* t : pane->tabViews()) EXPECT_FALSE(seen(t)) << "pane tabs take no focus";
  for (QWidget* w : visited) {
    // Catches a hover control that was given the focus although its own policy refuses it. Widgets
    // that are not a TnHover make the left side false and pass.
    EXPECT_EQ(dynamic_cast<TnHover*>(w) != nullptr && w->focusPolicy() == Qt::NoFocus, false);
    EXPECT_NE(w->metaObject()->className(), QString("GroupHeader")) << "dense rows are skipped";
  }
  // The focused control shows its hover look.
  check->setFocus(Qt::TabFocusReason);
  // The control has the focus through the Tab reason while no pointer is over it, so h() being
  // true here comes from the focus and not from a hover.
  EXPECT_TRUE(check->focused());
  EXPECT_TRUE(check->h());
  check->setFocus(Qt::MouseFocusReason);
  (void)taps;
}

TEST(Activation, KeysClicksCancelledTapsAndInertButtons) {
  Live stage;
  int taps = 0;
  auto tap = [&taps] { ++taps; };
  auto* b = stage.put(new TnButton({.label = "Export", .onPressed = tap}), {10, 10});
  auto* inert = stage.put(new TnButton({.label = "No handler"}), {120, 10});
  auto* busy = stage.put(new TnButton({.label = "Busy", .onPressed = tap, .busy = true}), {260, 10});
  stage.start();
  // Starting may have left the focus on a control. Clearing it first makes the check after the
  // click meaningful: if the button held the focus then, the click would be the thing that gave
  // it.
  if (QApplication::focusWidget() != nullptr) QApplication::focusWidget()->clearFocus();
  click(b, centre(b));
  EXPECT_EQ(taps, 1);
  EXPECT_NE(QApplication::focusWidget(), b) << "a click does not take the focus";
  b->setFocus(Qt::TabFocusReason);
  // Return, Enter and Space each count as one activation, which takes the counter from the 1 of
  // the click to 4.
  QTest::keyClick(b, Qt::Key_Return);
  QTest::keyClick(b, Qt::Key_Enter);
  QTest::keyClick(b, Qt::Key_Space);
  EXPECT_EQ(taps, 4);
  // The last argument marks the event as auto-repeat, which QTest::keyClick does not send, so the
  // event is built by hand. A key held down must not press the button over and over.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(b, &repeat);
  EXPECT_EQ(taps, 4) << "auto-repeat does not activate";
  // The busy button shares the counting callback, so the counter staying at 4 shows that both its
  // click and its Return were swallowed. The inert one has no callback to count, and for it the
  // arrow cursor is the visible result.
  for (TnButton* w : {inert, busy}) {
    click(w, centre(w));
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
  }
  EXPECT_EQ(taps, 4);
  // Press inside, leave with the button held: the press look goes and the release outside does nothing.
  press(b, centre(b));
  EXPECT_TRUE(b->pressed());
  // The point lies 30 pixels beyond the right edge while the press is still open. The press look
  // has to go at this move already, before the release that follows at the same point.
  move(b, QPoint(b->width() + 30, 5));
  EXPECT_FALSE(b->pressed());
  release(b, QPoint(b->width() + 30, 5));
  EXPECT_EQ(taps, 4);
}

// ---- select
// ------------------------------------------------------------------------------------------------------

TEST(Select, MenuPlacementChoosingAndDismissal) {
  Live stage({900, 700});
  std::vector<QString> chosen;
  int under = 0;
  const std::vector<std::pair<QString, QString>> items = {{"1m", "1 minute"}, {"5m", "5 minutes"}};
  auto* sel = stage.put(
      new TnSelect<QString>(
          {.items = items, .value = "5m", .onChanged = [&](const QString& v) { chosen.push_back(v); }}),
      {40, 40});
  auto* button = stage.put(new TnButton({.label = "Under", .onPressed = [&] { ++under; }}), {400, 300});
  auto* empty = stage.put(
      new TnSelect<QString>({.onChanged = [&](const QString& v) { chosen.push_back(v); }}), {40, 200});
  stage.start();
  click(sel, centre(sel));
  QWidget* menu = sel->menu();
  ASSERT_NE(menu, nullptr);
  // The control sits at y = 40 and is 26 high, so the menu starts at 66 with no gap.
  EXPECT_EQ(menu->geometry().top(), 40 + 26) << "directly under the control";
  EXPECT_EQ(menu->geometry().left(), 40);
  EXPECT_GE(menu->width(), 160);
  // The second entry is the current one; choosing it reports the same value again.
  QWidget* list = menu->findChild<QWidget*>("tnMenuList");
  // Entries are 26 high, so y = 26 + 13 = 39 is the middle of the second one.
  click(list, QPoint(20, 26 + 13));
  tnt::settle(20);
  // The current value was already 5m, so this one entry shows that a choice is reported even when
  // it changes nothing. An owner that must react to real changes has to compare for itself.
  EXPECT_EQ(chosen, std::vector<QString>{"5m"});
  // Escape closes without a callback; so does a click outside, which does not reach the button under it.
  click(sel, centre(sel));
  ASSERT_NE(sel->menu(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  tnt::settle(20);
  EXPECT_EQ(sel->menu(), nullptr);
  click(sel, centre(sel));
  ASSERT_NE(sel->menu(), nullptr);
  // The menu's parent is the layer that catches clicks outside it. The button's centre is in stage
  // coordinates and is handed to that layer as it stands, which counts on both having the same
  // origin.
  QWidget* barrier = sel->menu()->parentWidget();
  click(barrier, button->geometry().center());
  tnt::settle(20);
  EXPECT_EQ(sel->menu(), nullptr);
  // The button lies exactly under the click, so a zero here means that the layer took the click
  // for closing the menu and passed nothing on.
  EXPECT_EQ(under, 0);
  EXPECT_EQ(chosen.size(), 1u);
  // No items: it does not open.
  click(empty, centre(empty));
  EXPECT_EQ(empty->menu(), nullptr);
  // The call from code is checked beside the click, as both ways of opening must refuse an empty
  // list. Callers of openMenu() therefore have to expect a null result.
  EXPECT_EQ(empty->openMenu(), nullptr);
}

// An owner sets a control again from inside its own callback (to show the choice): the callback that is
// running must outlive that, captures included (AddressSanitizer reports the read of a freed capture).
TEST(Select, OwnerSetsItAgainFromItsCallback) {
  Live stage({900, 700});
  const std::vector<std::pair<int, QString>> items = {{0, "Zero"}, {1, "One"}};
  std::vector<std::string> seen;
  auto* sel = stage.put(new TnSelect<int>({.items = items, .value = 0}), {40, 40});
  auto* seg = stage.put(new TnSegmented<int>({.options = items, .value = 0}), {40, 200});
  // Held in a std::function because the callbacks it installs call it again by name, which a
  // lambda stored with auto could not do from its own initializer.
  std::function<void(int)> setBoth = [&](int v) {
    // Captures long enough to live on the heap, read after the control was set again.
    const std::string tag(64, static_cast<char>('a' + v));
    // The tag is captured by copy and so lives inside the callback object. setBoth(c) replaces the
    // props that hold this callback while it is still running, and the next line then reads the
    // tag. This works when the control keeps the running callback alive until it returns.
    sel->setProps({.items = items, .value = v, .onChanged = [&, tag](const int& c) {
                     setBoth(c);
                     seen.push_back(tag);
                   }});
    seg->setProps({.options = items, .value = v, .onChanged = [&, tag](const int& c) {
                     setBoth(c);
                     seen.push_back(tag);
                   }});
  };
  setBoth(0);
  stage.start();
  // The callbacks running now were made by setBoth(0) and carry the tag of 64 letters a. Choosing
  // 1 runs setBoth(1), which gives both controls new callbacks tagged b, and then the old callback
  // pushes its own a tag.
  tnt::choose(sel, 1);
  EXPECT_EQ(sel->props().value, 1);
  // The segmented control was set to 1 along with the select, so segment 0 is a real change. Its
  // callback carries the b tag, which makes the expected list the a tag followed by the b tag;
  // reading the new capture instead of the old would show up as a wrong letter.
  click(seg->segment(0));
  EXPECT_EQ(seg->props().value, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{std::string(64, 'a'), std::string(64, 'b')}));
}

TEST(Select, LongMenusScrollPast420) {
  Live stage({900, 700});
  std::vector<std::pair<int, QString>> items;
  // Thirty entries of 26 pixels need 780, well above the cap of 420.
  for (int i = 0; i < 30; ++i) items.push_back({i, QStringLiteral("Item %1").arg(i)});
  auto* sel =
      stage.put(new TnSelect<int>({.items = items, .value = 3, .onChanged = [](const int&) {}}), {40, 40});
  stage.start();
  QWidget* menu = sel->openMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->height(), 420);
  auto* scroll = menu->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // The content keeps its full height of 780 inside the scroll area. The cap shortens the menu
  // around the list and leaves the entries as they are.
  EXPECT_EQ(scroll->widget()->height(), 30 * 26);
}

// ---- fields
// ------------------------------------------------------------------------------------------------------

TEST(Fields, MaxLengthObscureSubmitAndTheTextArea) {
  Live stage;
  QStringList submitted;
  auto* code = stage.put(
      new TnField(
          {.label = "Code", .onSubmitted = [&](const QString& s) { submitted << s; }, .maxLength = 6}),
      {10, 10}, {200, 60});
  auto* pw = stage.put(new TnField({.label = "Password", .obscure = true}), {220, 10}, {200, 60});
  auto* area = stage.put(new TnTextArea({.minLines = 8, .maxLines = 14}), {10, 100}, {400, 300});
  stage.start();
  code->lineEdit()->setFocus();
  // Seven keys against a limit of six: the seventh is dropped and the first six stay as typed.
  // Return then submits that shortened text.
  QTest::keyClicks(code->lineEdit(), "1234567");
  EXPECT_EQ(code->text(), "123456");
  for (QLabel* l : code->findChildren<QLabel*>()) EXPECT_FALSE(l->text().contains("6/6")) << "no counter";
  QTest::keyClick(code->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(submitted, QStringList{"123456"});
  pw->setText("abcd");
  // Compares what is displayed and not the stored text: four typed characters show as four
  // bullets.
  EXPECT_EQ(pw->lineEdit()->displayText(), QString(4, QChar(0x2022)));
  // The empty area is as high as its minimum of 8 lines and does not stretch to the 300 pixels it
  // was given on the stage.
  EXPECT_EQ(area->boxHeight(), 158);
  // Thirteen lines ending in a break plus a last one without make exactly 14 lines, which is
  // maxLines. The box grows from 158 to 262 for the six extra lines.
  area->setText(QString("x\n").repeated(13) + "x");
  tnt::settle(20);
  EXPECT_EQ(area->boxHeight(), 262);
  // Thirty breaks make 31 lines, counting the empty last one. The box stays at its 14-line height
  // of 262 and the editor's scroll range opens instead.
  area->setText(QString("x\n").repeated(30));
  tnt::settle(20);
  EXPECT_EQ(area->boxHeight(), 262);
  EXPECT_GT(area->editor()->verticalScrollBar()->maximum(), 0) << "beyond 14 lines it scrolls";
}

// Two areas edited in turn each keep their own line height (one guard per area), a typed line break gets it
// too, and a long text stops growing the box at maxLines.
TEST(Fields, TextAreasFormatOnlyWhatChanged) {
  Live stage;
  auto* a = stage.put(new TnTextArea({.minLines = 2, .maxLines = 4}), {10, 10}, {300, 200});
  auto* b = stage.put(new TnTextArea({.minLines = 2, .maxLines = 4}), {320, 10}, {300, 200});
  stage.start();
  // Walks every block of the document, since a single block without the fixed height would give
  // that line a different spacing. An empty document still has one block, so the loop has
  // something to look at there too.
  const auto fixed = [](TnTextArea* area) {
    for (QTextBlock k = area->editor()->document()->begin(); k.isValid(); k = k.next())
      if (k.blockFormat().lineHeightType() != QTextBlockFormat::FixedHeight) return false;
    return true;
  };
  a->setText("one\ntwo");
  b->setText("x");
  a->editor()->setFocus();
  // The typing has to go after the second line. Return and the word then make the third block that
  // the count below expects.
  a->editor()->moveCursor(QTextCursor::End);
  QTest::keyClick(a->editor(), Qt::Key_Return);
  QTest::keyClicks(a->editor(), "three");
  // The editing moves to the other area while the first keeps its text. Formatting in one area
  // must not switch off or disturb the formatting in the other.
  b->editor()->setFocus();
  QTest::keyClick(b->editor(), Qt::Key_Return);
  tnt::settle(20);
  EXPECT_TRUE(fixed(a));
  EXPECT_TRUE(fixed(b));
  EXPECT_EQ(a->editor()->document()->blockCount(), 3);
  // The first area now has three lines, one below its maximum of four. Its height is kept so that
  // the step to four lines can be measured afterwards.
  const int three = a->boxHeight();
  // Far beyond maxLines, so the box stops at four lines. All of the 20001 blocks still need the
  // fixed line height, which the helper checks one by one.
  a->setText(QString("x\n").repeated(20000));
  tnt::settle(20);
  EXPECT_TRUE(fixed(a));
  EXPECT_GT(a->boxHeight(), three);
  // The growth from three to four lines is the height of one line. The other area has two lines,
  // so the capped box must exceed it by two such steps, which ties the heights together without
  // naming a pixel value.
  EXPECT_EQ(a->boxHeight(), b->boxHeight() + 2 * (a->boxHeight() - three));  // 4 lines against 2
}

// An area above its display limit shows the text up to its last line break within the limit and keeps the
// rest: text() is whole after edits in the shown part, a line says how much is shown, and an edit that
// replaces everything shown drops the rest.
TEST(Fields, TextAreaKeepsWhatItsLimitLeavesUnshown) {
  Live stage;
  auto* area = stage.put(new TnTextArea({.minLines = 2, .maxLines = 4, .shownLimit = 10}), {10, 10}, {300, 200});
  stage.start();
  // Finds the line by the start of its accessible name and yields null when there is none. The
  // cast on the last return is needed because a lambda deduces one return type, and a bare nullptr
  // would not match QWidget*.
  const auto restLine = [&] {
    for (QWidget* w : area->findChildren<QWidget*>())
      if (w->accessibleName().startsWith("Lines 1 to")) return w;
    return static_cast<QWidget*>(nullptr);
  };
  area->setText("abc\ndef\nghi\njkl\nmno");  // the limit falls inside "ghi"
  EXPECT_EQ(area->editor()->toPlainText(), "abc\ndef");
  // The first ten characters end after "gh", and the last break within them is the one after
  // "def". The view is cut before that break, so the hidden part begins with it and shown plus
  // hidden gives the text back without adding anything.
  EXPECT_EQ(area->hiddenText(), "\nghi\njkl\nmno");
  EXPECT_EQ(area->text(), "abc\ndef\nghi\njkl\nmno");
  ASSERT_NE(restLine(), nullptr);
  EXPECT_TRUE(restLine()->isVisible());
  EXPECT_EQ(restLine()->accessibleName(),
            "Lines 1 to 2 of 5 shown; the rest is kept as it stands and goes with the text.");
  area->editor()->setFocus();
  area->editor()->moveCursor(QTextCursor::Start);
  // One edit at the start and one at the end of the shown part. The Backspace takes the f before
  // the cut and not the hidden line break behind it, so "abc\ndef" becomes "xabc\nde" and the rest
  // follows unchanged.
  QTest::keyClicks(area->editor(), "x");
  area->editor()->moveCursor(QTextCursor::End);
  QTest::keyClick(area->editor(), Qt::Key_Backspace);
  EXPECT_EQ(area->text(), "xabc\nde\nghi\njkl\nmno");
  // Select all reaches the shown part, as the rest is not in the editor. Typing over it counts as
  // replacing the whole text; keeping the hidden lines here would leave an unseen tail after the
  // new text.
  area->editor()->selectAll();
  QTest::keyClicks(area->editor(), "{}");
  EXPECT_EQ(area->text(), "{}");
  // The helper's result is used without a null check, so the line must still exist under its old
  // accessible name and merely be hidden. Deleting it when the rest is dropped would break this
  // test.
  EXPECT_FALSE(restLine()->isVisible());
  // One long line without a break is cut at the limit itself; a short text shows whole.
  area->setText(QString(25, 'y'));
  EXPECT_EQ(area->editor()->toPlainText(), QString(10, 'y'));
  // Fifteen characters stay out of sight but text() gives all 25. Cutting in the middle of a line
  // must not add a break at the cut.
  EXPECT_EQ(area->text(), QString(25, 'y'));
  area->setText("short");
  EXPECT_TRUE(area->hiddenText().isEmpty());
  EXPECT_FALSE(restLine()->isVisible());
}

// A code view above its limit shows the cut text and says how much more Copy takes; setText changes both.
TEST(CopyButton, CodeViewCutAtItsLimit) {
  Live stage;
  // The limit of 21 counts UTF-8 bytes while the message counts characters. Ten é take 20 bytes
  // and one a fills the last, so 11 of 2010 characters are shown and 1,999 remain.
  const QString text = QString("é").repeated(10) + QString("a").repeated(2000);
  auto* code = stage.put(new TnCode({.text = text, .maxHeight = 120, .shownLimit = 21}), {10, 10}, {400, 130});
  stage.start();
  EXPECT_EQ(code->shownText(), QString("é").repeated(10) + "a\n… 1,999 more characters; Copy takes all of it.");
  click(code->copyButton(), centre(code->copyButton()));
  // The cut applies to the view alone; the clipboard gets the whole text, without the added
  // message line.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
  code->setText("short");
  EXPECT_EQ(code->shownText(), "short");
  click(code->copyButton(), centre(code->copyButton()));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "short");
  // A cut inside a two-byte character drops its half.
  code->setText(QString("é").repeated(20));
  // Twenty é are 40 bytes, so byte 21 falls inside the eleventh. Ten whole characters stay, and
  // the eleventh counts among the 10 that remain.
  EXPECT_TRUE(code->shownText().startsWith(QString("é").repeated(10) + "\n… 10 more"));
}

// A code view may hold only the beginning of a long text: it shows that beginning cut at its limit, counts
// the rest from the whole length, and Copy takes the whole text from its source at the press; a plain text
// set afterwards drops the source.
TEST(CopyButton, CodeViewOfATextItHoldsOnlyTheBeginningOf) {
  Live stage;
  const QString whole = QString("é").repeated(10) + QString("a").repeated(2000);
  int built = 0;
  // Counts its calls, so the test can tell when the whole text is built and how often.
  const auto source = [&] {
    ++built;
    return whole;
  };
  // The view holds the first 30 characters, which are 40 bytes and so still above the limit of 21.
  // The remainder must come from wholeLength: 2010 - 11 = 1,999, whereas the held text alone would
  // give 19.
  auto* code = stage.put(new TnCode({.text = whole.left(30), .maxHeight = 120, .shownLimit = 21, .whole = source,
                                     .wholeLength = whole.size()}),
                         {10, 10}, {400, 130});
  stage.start();
  EXPECT_EQ(code->shownText(), QString("é").repeated(10) + "a\n… 1,999 more characters; Copy takes all of it.");
  EXPECT_EQ(built, 0) << "the whole text is made only for Copy";
  click(code->copyButton(), centre(code->copyButton()));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), whole);
  EXPECT_EQ(built, 1);
  // The same beginning of a longer text: the count follows the whole length.
  code->setText(whole.left(30), source, whole.size() + 1000);
  EXPECT_TRUE(code->shownText().endsWith("\n… 2,999 more characters; Copy takes all of it.")) << code->shownText().toStdString();
  code->setText("short");
  EXPECT_EQ(code->shownText(), "short");
  click(code->copyButton(), centre(code->copyButton()));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "short");
  // The second Copy took the plain text. The counter staying at 1 shows that the old source was
  // dropped with the old text and not asked again.
  EXPECT_EQ(built, 1);
}

// A long code text is laid out in pieces of whole lines: together they read the shown text, and a new text
// that differs in one line changes only the piece holding it.
TEST(CopyButton, LongCodeTextChangesOnlyThePieceThatDiffers) {
  Live stage;
  QStringList lines;
  for (int i = 0; i < 1000; ++i) lines << QString("  \"v%1\": %2,").arg(i).arg(i * 7);
  auto* code = stage.put(new TnCode({.text = lines.join('\n'), .maxHeight = 260}), {10, 10}, {500, 270});
  stage.start();
  // Recognises the text pieces by being selectable with the mouse, which sets them apart from
  // other labels in the view. findChildren gives them in child order, so they are sorted by their
  // vertical position to read from top to bottom.
  const auto pieces = [&] {
    std::vector<QLabel*> out;
    for (QLabel* l : code->findChildren<QLabel*>())
      if (l->textInteractionFlags() & Qt::TextSelectableByMouse) out.push_back(l);
    std::sort(out.begin(), out.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    return out;
  };
  // The pieces are joined with a line break because they split between lines, and the break at
  // such a split belongs to neither piece.
  const auto joined = [](const std::vector<QLabel*>& ps) {
    QStringList t;
    for (QLabel* l : ps) t << l->text();
    return t.join('\n');
  };
  const std::vector<QLabel*> before = pieces();
  ASSERT_GT(before.size(), 2u);
  EXPECT_EQ(joined(before), code->shownText());
  // The texts are copied before the change because the labels are expected to be kept and
  // rewritten in place. Reading them afterwards through the old pointers would give the new text.
  QStringList texts;
  for (QLabel* l : before) texts << l->text();
  // Only the number in this line changes, and the count of lines stays the same. The pieces before
  // and after can therefore be compared one to one.
  lines[500] = "  \"v500\": 9,";
  code->setText(lines.join('\n'));
  const std::vector<QLabel*> after = pieces();
  ASSERT_EQ(after.size(), before.size());
  int changed = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i], before[i]) << "the labels stay";
    // The comparison adds 1 for each piece whose text differs. A total of 1 means that the other
    // labels kept the text they had, so editing one line leaves the rest of a long document alone.
    changed += after[i]->text() != texts[static_cast<qsizetype>(i)];
  }
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(joined(after), lines.join('\n'));
  // Stacked pieces read as one text: each starts where the one before it ends.
  for (std::size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i]->y(), after[i - 1]->y() + after[i - 1]->height());
  code->setText("short");
  // findChildren also returns hidden labels, so hiding the surplus pieces would not be enough.
  // They must have left the search by the time setText() returns, as no events are processed in
  // between.
  EXPECT_EQ(pieces().size(), 1u);
  EXPECT_EQ(pieces()[0]->text(), "short");
}

// ---- copy button
// -------------------------------------------------------------------------------------------------

TEST(CopyButton, ClipboardAndTheIdleTimer) {
  Live stage;
  auto* b = stage.put(new TnCopyButton({.text = "tn_iv_european(...)", .label = "Copy"}), {10, 10});
  stage.start();
  click(b, centre(b));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "tn_iv_european(...)");
  EXPECT_TRUE(b->copied());
  EXPECT_EQ(b->toolTip(), "Copied");
  TnTestClock::advance(1000);
  // The second press comes at 1000 ms and must not extend the first one's time. The two steps
  // after it reach 1399 ms, where the button still says Copied, and 1400 ms, where it is idle.
  click(b, centre(b));
  TnTestClock::advance(399);
  EXPECT_TRUE(b->copied());
  TnTestClock::advance(1);
  EXPECT_FALSE(b->copied()) << "idle 1.4 s after the first of two presses";
  EXPECT_EQ(b->toolTip(), "Copy");
  // Moves on to 3400 ms, past the 2400 ms at which a timer of the second press would run out, so
  // that none is left pending when the stage goes.
  TnTestClock::advance(2000);
}

// ---- toasts and confirm
// ------------------------------------------------------------------------------------------

TEST(Toasts, LifetimesOrderClicksAndNoOverlay) {
  Live stage;
  int under = 0;
  // Placed near the bottom right corner, where the toasts appear, so that a toast covers it.
  auto* b = stage.put(new TnButton({.label = "Under", .onPressed = [&] { ++under; }}), {900 - 120, 600 - 50});
  stage.start();
  tnToast(&stage, "Exported.");
  TnTestClock::advance(500);
  tnToast(&stage, "Failed.", TnTone::bad);
  TnTestClock::advance(500);
  tnToast(&stage, "Key revoked.", TnTone::ok);
  QCoreApplication::processEvents();
  // Counts toasts as direct children of the stage with this object name. At UI scale 1 they sit
  // there plain; at another scale they are shown through a view, and this count would miss them.
  auto count = [&] { return stage.findChildren<QWidget*>("tnToast", Qt::FindDirectChildrenOnly).size(); };
  EXPECT_EQ(count(), 3);
  click(&stage, b->geometry().center());
  EXPECT_EQ(under, 0) << "a toast absorbs clicks";
  // The three toasts start at 0, 500 and 1000 ms. This step ends 2 ms before the first one's 3.5
  // seconds are over, and the next ends exactly on them.
  TnTestClock::advance(3500 - 1000 - 2);  // t = 3498
  QCoreApplication::processEvents();
  EXPECT_EQ(count(), 3);
  TnTestClock::advance(2);  // t = 3500: the first (neutral) goes
  // A toast that has run out stays a child until its deferred deletion is carried out. The test
  // does not return to an event loop, so it delivers those deletions itself before each count.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(count(), 2);
  TnTestClock::advance(999);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(count(), 2) << "t = 4499";
  TnTestClock::advance(1);  // t = 4500: the ok toast (3.5 s from 1000) goes
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(count(), 1);
  // Lands on 7499 ms, one before the end of the bad toast. It outlives the ok toast although it
  // was raised earlier, so the order of leaving follows the lifetimes and not the order of
  // arrival.
  TnTestClock::advance(7500 - 4500 - 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(count(), 1);
  TnTestClock::advance(1);  // t = 7500: the bad toast, 7 s from 500
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(count(), 0);
  // The same spot as before, now uncovered: the click reaches the button, which shows that the
  // earlier zero was the toast's doing.
  click(b, centre(b));
  EXPECT_EQ(under, 1);
  QWidget orphan;
  tnToast(&orphan, "Nowhere");  // no overlay: nothing, no error
  tnToast(nullptr, "Nowhere");
  EXPECT_TRUE(orphan.findChildren<QWidget*>().isEmpty());
}

// A drop-down inside a modal dialog: its menu takes the keys (the dialog's barrier lets them through), and
// Escape closes the menu only; the next Escape closes the dialog.
TEST(Select, AMenuInAModalDialogKeepsItsKeysAndItsEscape) {
  Live stage({900, 700});
  stage.start();
  TnOverlay* ov = TnOverlay::find(&stage);
  ASSERT_NE(ov, nullptr);
  int dismissed = 0;
  QWidget* dialog = ov->addBarrier(QColor(0, 0, 0, 80), true, [&] { ++dismissed; });
  std::vector<QString> chosen;
  // The select is a child of the dialog's own layer and not of the page, so its menu has to open
  // above a layer that already guards the keyboard focus.
  auto* sel = new TnSelect<QString>({.items = {{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}},
                                     .value = "a",
                                     .onChanged = [&](const QString& v) { chosen.push_back(v); }},
                                    dialog);
  sel->move(100, 100);
  sel->show();
  tnt::settle(20);
  click(sel, centre(sel));
  tnt::settle(20);
  ASSERT_NE(sel->menu(), nullptr);
  // The key goes to whatever holds the focus, as a real one would. If the dialog had pulled the
  // focus back from the menu, this Escape would reach the dialog and the dismissed counter would
  // show it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  tnt::settle(20);
  EXPECT_EQ(sel->menu(), nullptr) << "the menu closed";
  EXPECT_EQ(dismissed, 0) << "the dialog stays";
  EXPECT_TRUE(dialog->isVisible());

  click(sel, centre(sel));
  tnt::settle(20);
  ASSERT_NE(sel->menu(), nullptr);
  QWidget* list = sel->menu()->findChild<QWidget*>("tnMenuList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), list) << "the dialog does not take the focus back from its menu";
  // The current entry is the first, so one step down and Return choose the second, which is b.
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Return);
  tnt::settle(20);
  EXPECT_EQ(chosen, std::vector<QString>{"b"}) << "the arrow keys and Enter reach the menu";
  EXPECT_EQ(dismissed, 0);

  // Closing the menu may leave no widget with the focus. The stage then receives the key, so the
  // test does not depend on where the focus went.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &stage, Qt::Key_Escape);
  tnt::settle(20);
  EXPECT_EQ(dismissed, 1) << "with no menu open, Escape closes the dialog";
}

TEST(Confirm, EscapeBarrierCancelAndTheActionButton) {
  // One row for each way of answering: what to do with the open dialog and the answer it must
  // report. The name goes into the failure message to tell the rows apart.
  struct Way {
    const char* name;
    std::function<void(QWidget* barrier)> act;
    bool result;
  } ways[] = {
      {"escape", [](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, false},
      {"barrier", [](QWidget* b) { click(b, QPoint(5, 5)); }, false},
      {"cancel",
       [](QWidget* b) {
         // The two buttons are found by object name, so these names are part of what the dialog
         // must keep; renaming one makes the lookup null.
         auto* c = b->findChild<TnButton*>("tnConfirmCancel");
         click(c, centre(c));
       },
       false},
      {"action",
       [](QWidget* b) {
         auto* a = b->findChild<TnButton*>("tnConfirmAction");
         EXPECT_EQ(a->props().label, "Revoke");
         EXPECT_EQ(a->props().kind, TnButtonKind::danger);
         click(a, centre(a));
       },
       true},
  };
  for (const Way& w : ways) {
    Live stage;
    stage.start();
    // A list and not a single bool, because the comparison below then also fails when the callback
    // runs twice or not at all.
    std::vector<bool> results;
    QWidget* barrier = tnConfirm(&stage, "Revoke key?", "Scripts stop working.", "Revoke",
                                 [&](bool r) { results.push_back(r); });
    ASSERT_NE(barrier, nullptr);
    tnt::settle(20);
    w.act(barrier);
    tnt::settle(20);
    EXPECT_EQ(results, std::vector<bool>{w.result}) << w.name;
  }
  // A context that goes away first: no callback.
  bool called = false;
  {
    // The inner block ends before the check, so the check also covers a callback made while the
    // stage is being taken down.
    Live stage;
    stage.start();
    auto* ctx = stage.put(new QWidget, {0, 0}, {10, 10});
    QWidget* barrier = tnConfirm(ctx, "T", "X", "Delete", [&](bool) { called = true; });
    // Deleted while the dialog is open. The action button is then pressed, so the dialog must
    // notice that its context is gone and drop the answer, although the press itself is a valid
    // confirmation.
    delete ctx;
    click(barrier->findChild<TnButton*>("tnConfirmAction"));
  }
  EXPECT_FALSE(called);
}

// ---- palette
// -----------------------------------------------------------------------------------------------------

TEST(PaletteInput, FilterMoveRunAndClose) {
  Live stage({1000, 700});
  stage.start();
  std::vector<QString> ran;
  bool paletteGoneWhenRun = false;
  std::vector<TnCommand> cmds;
  for (const char* t : {"Go to Data", "Go to Greeks", "Go to Jobs", "Toggle theme"}) {
    // Each command keeps its own copy of the title, since the loop variable is gone when the
    // command runs. The other captures are references to locals that outlive the palette.
    const QString title = t;
    cmds.push_back({title, std::nullopt, TnIcons::data, "", [&, title] {
                      ran.push_back(title);
                      // Looks for the query field at the moment the action runs. A field that is
                      // gone and one that is merely hidden both count as closed, so deletion may
                      // still be pending.
                      paletteGoneWhenRun = stage.findChild<QLineEdit*>("tnPaletteQuery") == nullptr ||
                                           !stage.findChild<QLineEdit*>("tnPaletteQuery")->isVisible();
                    }});
  }
  int closed = 0;
  QWidget* barrier = showTnPalette(&stage, cmds, [&] { ++closed; });
  ASSERT_NE(barrier, nullptr);
  auto* q = barrier->findChild<QLineEdit*>("tnPaletteQuery");
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(q->hasFocus());
  // Three titles contain "go"; "Toggle theme" does not. The selection starts at the first hit, and
  // the three steps down go to the second, the third and then nowhere, which leaves Go to Jobs
  // selected.
  QTest::keyClicks(q, "go");
  QTest::keyClick(q, Qt::Key_Down);
  QTest::keyClick(q, Qt::Key_Down);
  QTest::keyClick(q, Qt::Key_Down);  // stops at the last of three hits
  QTest::keyClick(q, Qt::Key_Return);
  tnt::settle(20);
  EXPECT_EQ(ran, std::vector<QString>{"Go to Jobs"});
  EXPECT_TRUE(paletteGoneWhenRun) << "the action runs after the palette has gone";
  EXPECT_EQ(closed, 1);
  // Typing puts the selection back on the first hit; Up stops at the first.
  barrier = showTnPalette(&stage, cmds, [&] { ++closed; });
  q = barrier->findChild<QLineEdit*>("tnPaletteQuery");
  // Moves to the second entry before typing. If typing kept that selection, Up would be needed to
  // reach the first; with the reset, Up finds nothing above, and both rules together lead to Go to
  // Data.
  QTest::keyClick(q, Qt::Key_Down);
  QTest::keyClicks(q, "go");
  QTest::keyClick(q, Qt::Key_Up);
  QTest::keyClick(q, Qt::Key_Return);
  tnt::settle(20);
  EXPECT_EQ(ran.back(), "Go to Data");
  // No match: the empty text, and Enter does nothing; Escape closes.
  barrier = showTnPalette(&stage, cmds, [&] { ++closed; });
  q = barrier->findChild<QLineEdit*>("tnPaletteQuery");
  QTest::keyClicks(q, "zzz");
  bool emptyShown = false;
  // The empty text is recognised by its type and must be visible as well, since the palette may
  // hold it hidden while there are hits.
  for (QWidget* w : barrier->findChildren<QWidget*>())
    if (dynamic_cast<TnEmpty*>(w) != nullptr && w->isVisible()) emptyShown = true;
  EXPECT_TRUE(emptyShown) << "\"No command matches.\"";
  QTest::keyClick(q, Qt::Key_Return);
  EXPECT_EQ(ran.size(), 2u);
  QTest::keyClick(q, Qt::Key_Escape);
  tnt::settle(20);
  // Each of the three palettes reported its closing once, whether a command was run or Escape was
  // pressed. Enter without a hit added neither a run nor a closing.
  EXPECT_EQ(closed, 3);
  EXPECT_EQ(ran.size(), 2u);
}

// ---- UI scale keys
// -----------------------------------------------------------------------------------------------

TEST(UiScaleKeys, StepsResetsRepeatsAndWorksInAField) {
  Live stage;
  std::vector<double> reported;
  auto* field = new TnField({.label = "Symbol"});
  auto* ui = stage.put(
      new TnUiScale({.scale = 1.0, .child = field, .onScale = [&](double s) { reported.push_back(s); }}),
      {0, 0}, {900, 600});
  stage.start();
  field->lineEdit()->setFocus();
  QWidget* f = field->lineEdit();
  QTest::keyClick(f, Qt::Key_Equal, Qt::ControlModifier);
  QTest::keyClick(f, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
  QTest::keyClick(f, Qt::Key_Minus, Qt::ControlModifier);
  QTest::keyClick(f, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(reported, (std::vector<double>{1.15, 1.15, 0.9, 1.0}));
  // The application-wide filter returns true for the key presses it uses, so they stop before the
  // line edit sees them.
  EXPECT_EQ(field->text(), "") << "the keys do not reach the field";
  QTest::keyClick(f, Qt::Key_Equal, Qt::ControlModifier | Qt::AltModifier);
  QTest::keyClick(f, Qt::Key_Equal);
  EXPECT_EQ(reported.size(), 4u) << "Ctrl+Alt+= and a bare = are left alone";
  EXPECT_EQ(field->text(), "==") << "both reach the field (Ctrl+Alt types like AltGr)";
  // The filter does not look at the auto-repeat flag, so a held key reports again at each repeat.
  // Button activation follows the opposite rule.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Equal, Qt::ControlModifier, "=", true);
  QApplication::sendEvent(f, &repeat);
  EXPECT_EQ(reported.size(), 5u) << "auto-repeat keeps stepping";
  // No child is given here, which leaves the present one in place. So the field, and the pointer
  // to its line edit, stay valid across the change of scale.
  ui->setProps({.scale = 2.0, .onScale = [&](double s) { reported.push_back(s); }});
  QTest::keyClick(f, Qt::Key_Equal, Qt::ControlModifier);
  // 2.0 is the last step, and the index is clamped there. The key is still taken and reported with
  // the unchanged value, so an owner must accept a report that repeats the current scale.
  EXPECT_EQ(reported.back(), 2.0);
}

// ---- zoom
// --------------------------------------------------------------------------------------------------------

class WheelEater : public QWidget {
 public:
  int wheels = 0;

 protected:
  void wheelEvent(QWheelEvent* e) override {
    ++wheels;
    // Accepting stops Qt from passing the wheel to the parents, so the zoom around this widget
    // does not get to see it.
    e->accept();
  }
};

TEST(ZoomInput, ModifiedWheelZoomsPlainWheelScrollsAndChildrenKeepTheirs) {
  Live stage({800, 600});
  auto* tall = new QWidget;
  // Much higher than the 600 pixels of the stage, so the page has a scroll range for the plain
  // wheel to use.
  tall->setFixedHeight(3000);
  auto* code = new TnCode({.text = QString("line\n").repeated(80), .maxHeight = 120});
  auto* area = new TnTextArea({.minLines = 8, .maxLines = 8});
  auto* eater = new WheelEater;
  eater->setFixedHeight(100);
  auto* page = new TnPage({code, area, eater, tall});
  auto* zoom = stage.put(new TnZoom({.child = page}), {0, 0}, {800, 600});
  stage.start();
  // A notch of 120 becomes a scroll of 50 pixels, and wheel zoom multiplies the scale by exp(50 /
  // 300), about 1.181. Deriving the factor here keeps the comparison within 1e-9.
  const double e = std::exp(50.0 / 300.0);  // one notch
  for (QWidget* target : std::initializer_list<QWidget*>{page->viewport(), code->scroller()->viewport(),
                                                         area->editor()->viewport()}) {
    // Each pass starts from scale 1, as the factor would multiply up otherwise. The reset also
    // takes the page out of the graphics view, whose deletion is deferred, so the short wait lets
    // that happen before the next wheel is sent.
    zoom->reset();
    tnt::settle(10);
    wheel(target, QPoint(20, 20), 120, Qt::ControlModifier);  // away from the user: zoom in
    EXPECT_NEAR(zoom->scale(), e, 1e-9) << target->metaObject()->className();
  }
  // Zoomed, the page is shown through a graphics view: the wheel arrives at the view and still zooms.
  QWidget* shown = stage.childAt(QPoint(400, 300));
  ASSERT_NE(shown, nullptr);
  // The view offers the wheel to the scene first and ignores it when nothing there accepts. It
  // then rises to the zoom, which multiplies by the same factor again, giving about 1.396.
  wheel(shown, shown->mapFrom(&stage, QPoint(400, 300)), 120, Qt::ControlModifier);
  EXPECT_NEAR(zoom->scale(), e * e, 1e-9)
      << shown->metaObject()->className() << " " << shown->parentWidget()->metaObject()->className();
  zoom->reset();
  tnt::settle(10);
  wheel(page->viewport(), QPoint(20, 20), -120);
  EXPECT_GT(page->verticalScrollBar()->value(), 0) << "a plain wheel scrolls the page";
  EXPECT_EQ(zoom->scale(), 1.0);
  page->verticalScrollBar()->setValue(0);
  tnt::settle(10);
  // The point goes into the viewport's coordinates and back. Its y ends as 50, the middle of the
  // widget's height of 100, and its x is 20 pixels from the viewport's left edge even if the page
  // indents its blocks.
  const QPoint inEater =
      eater->mapFrom(page->viewport(), QPoint(20, eater->mapTo(page->viewport(), QPoint(0, 50)).y()));
  wheel(eater, inEater, 120, Qt::ControlModifier);
  EXPECT_EQ(eater->wheels, 1);
  EXPECT_EQ(zoom->scale(), 1.0) << "a child that takes the wheel keeps it";
}

QPointingDevice* touchScreen() {
  // One device serves all the touch tests. Claims are keyed by the device's system id, so a claim
  // left by one test would apply to the next one as well.
  static QPointingDevice* d = QTest::createTouchDevice();
  return d;
}

TEST(ZoomInput, TouchPinchTwoFingerTapsAndClaims) {
  Live stage({800, 600});
  auto* zoom = stage.put(new TnZoom({.child = new QWidget}), {0, 0}, {800, 600});
  stage.start();
  // Two fingers 100 apart about (300, 200) move to 200 apart about the same midpoint: scale 2 about it.
  QTest::touchEvent(zoom, touchScreen()).press(0, QPoint(250, 200)).press(1, QPoint(350, 200));
  // The distance doubles from 100 to 200, and the scale with it. The content point under the
  // midpoint is (300, 200), and the offset is that point less the midpoint divided by 2, hence
  // (150, 100), well inside the allowed range.
  QTest::touchEvent(zoom, touchScreen()).move(0, QPoint(200, 200)).move(1, QPoint(400, 200));
  EXPECT_NEAR(zoom->scale(), 2.0, 1e-9);
  EXPECT_NEAR(zoom->offset().x(), 150, 1e-9);
  EXPECT_NEAR(zoom->offset().y(), 100, 1e-9);
  QTest::touchEvent(zoom, touchScreen()).release(0, QPoint(200, 200)).release(1, QPoint(400, 200));
  // A second two-finger start 349 ms after the first resets; 350 ms does not.
  TnTestClock::advance(349);
  // The start of this pair is 349 ms after the start of the last one, which is below 350 and so
  // counts as a double tap. The time compared is when the second finger goes down, not when the
  // fingers lift.
  QTest::touchEvent(zoom, touchScreen()).press(0, QPoint(250, 200)).press(1, QPoint(350, 200));
  QTest::touchEvent(zoom, touchScreen()).release(0, QPoint(250, 200)).release(1, QPoint(350, 200));
  EXPECT_EQ(zoom->scale(), 1.0);
  // No time has passed since the pair above, so this start resets once more, which changes nothing
  // at scale 1. The pinch that follows must still work from there, so a double tap does not block
  // the gesture it begins.
  QTest::touchEvent(zoom, touchScreen()).press(0, QPoint(250, 200)).press(1, QPoint(350, 200));
  QTest::touchEvent(zoom, touchScreen()).move(0, QPoint(200, 200)).move(1, QPoint(400, 200));
  QTest::touchEvent(zoom, touchScreen()).release(0, QPoint(200, 200)).release(1, QPoint(400, 200));
  EXPECT_NEAR(zoom->scale(), 2.0, 1e-9);
  TnTestClock::advance(350);
  QTest::touchEvent(zoom, touchScreen()).press(0, QPoint(250, 200)).press(1, QPoint(350, 200));
  QTest::touchEvent(zoom, touchScreen()).release(0, QPoint(250, 200)).release(1, QPoint(350, 200));
  EXPECT_NEAR(zoom->scale(), 2.0, 1e-9) << "350 ms apart: no reset";
  // Claimed touch points are not tracked.
  zoom->reset();
  // Long enough that the next two-finger start cannot pass for a double tap. Otherwise a reset
  // could explain a scale of 1 just as well as the claim does.
  TnTestClock::advance(1000);
  // Claims one of the two fingers. The zoom then tracks the other alone and never holds the two
  // points a pinch needs, so one claimed finger is enough to stop it.
  TnZoomClaims::claim({touchScreen()->systemId(), 1});
  QTest::touchEvent(zoom, touchScreen()).press(0, QPoint(250, 200)).press(1, QPoint(350, 200));
  QTest::touchEvent(zoom, touchScreen()).move(0, QPoint(200, 200)).move(1, QPoint(400, 200));
  QTest::touchEvent(zoom, touchScreen()).release(0, QPoint(200, 200)).release(1, QPoint(400, 200));
  EXPECT_EQ(zoom->scale(), 1.0);
  // Claims live in storage shared by the whole process and not in the zoom, so they would outlast
  // this stage and make later tests ignore finger 1.
  TnZoomClaims::resetForTests();
}

// Zoomed, the page is shown through the graphics view: a pinch there that brings the zoom back to 1 puts the
// page back in place half-way, and still ends cleanly, so the next pinch zooms by its own factor.
TEST(ZoomInput, APinchThroughTheScaledPageEndsCleanlyWhenItBringsThePageBack) {
  Live stage({800, 600});
  auto* zoom = stage.put(new TnZoom({.child = new QWidget}), {0, 0}, {800, 600});
  stage.start();
  zoom->setZoomForGallery(2, {100, 50});
  tnt::settle(10);
  // Makes sure that the pinch really starts inside the graphics view. With the page shown plain
  // the test would pass without touching the case it is about.
  ASSERT_TRUE(zoom->host()->scaled());
  TnTestClock::advance(1000);
  QTest::touchEvent(zoom, touchScreen()).press(0, QPoint(250, 200)).press(1, QPoint(450, 200));
  // The distance halves from 200 to 100, so the scale goes from 2 to exactly 1. At that moment the
  // host takes the page out of the view, while the view is still delivering this very touch.
  QTest::touchEvent(zoom, touchScreen()).move(0, QPoint(300, 200)).move(1, QPoint(400, 200));
  EXPECT_EQ(zoom->scale(), 1.0);
  EXPECT_FALSE(zoom->host()->scaled());
  // The fingers keep closing after the page is back in place: 2 × 80 / 200 is 0.8, held at the
  // lower bound of 1. These moves must still reach the zoom although the widget that took the
  // first touch has been moved.
  QTest::touchEvent(zoom, touchScreen()).move(0, QPoint(310, 200)).move(1, QPoint(390, 200));
  QTest::touchEvent(zoom, touchScreen()).release(0, QPoint(310, 200)).release(1, QPoint(390, 200));
  EXPECT_EQ(zoom->scale(), 1.0);
  tnt::settle(10);
  TnTestClock::advance(1000);
  // New fingers, new ids: a zoom that still held the first two would see four fingers and no pinch.
  QTest::touchEvent(zoom, touchScreen()).press(2, QPoint(250, 200)).press(3, QPoint(350, 200));
  QTest::touchEvent(zoom, touchScreen()).move(2, QPoint(200, 200)).move(3, QPoint(400, 200));
  QTest::touchEvent(zoom, touchScreen()).release(2, QPoint(200, 200)).release(3, QPoint(400, 200));
  EXPECT_NEAR(zoom->scale(), 2.0, 1e-9);
}

TEST(ZoomInput, NativePinchClaimsAndTheBadge) {
  Live stage({800, 600});
  auto* zoom = stage.put(new TnZoom({.child = new QWidget}), {0, 0}, {800, 600});
  stage.start();
  // The id set here becomes the device part of the claim below. The zoom handles the device's
  // gesture events under the point number -1, since they carry no finger ids.
  static QPointingDevice pad("pad", 4242, QInputDevice::DeviceType::TouchPad,
                             QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 2, 0);
  auto gesture = [&](Qt::NativeGestureType type, double value) {
    QNativeGestureEvent e(type, &pad, 2, QPointF(400, 300), QPointF(400, 300), QPointF(400, 300), value,
                          QPointF());
    // Sent straight to the zoom, so this test covers its own handling and leaves out the path
    // through the embedded page.
    QApplication::sendEvent(zoom, &e);
  };
  gesture(Qt::BeginNativeGesture, 0);
  // Values are relative changes: 0.25 stands for a factor of 1.25. The begin event resets the
  // running product to 1 and remembers the scale to multiply; without it a factor from an earlier
  // gesture would carry over.
  gesture(Qt::ZoomNativeGesture, 0.25);
  gesture(Qt::ZoomNativeGesture, 0.2);  // the gesture's scale is the product: 1.25 × 1.2
  gesture(Qt::EndNativeGesture, 0);
  EXPECT_NEAR(zoom->scale(), 1.5, 1e-9);
  ASSERT_TRUE(zoom->badge()->isVisible());
  click(zoom->badge(), centre(zoom->badge()));
  EXPECT_EQ(zoom->scale(), 1.0) << "a badge click resets";
  EXPECT_FALSE(zoom->badge()->isVisible());
  TnZoomClaims::claim({pad.systemId(), -1});
  // The claim is looked up before the gesture type, so none of these three events changes the
  // remembered scale or the running product.
  gesture(Qt::BeginNativeGesture, 0);
  gesture(Qt::ZoomNativeGesture, 0.5);
  gesture(Qt::EndNativeGesture, 0);
  EXPECT_EQ(zoom->scale(), 1.0) << "a claimed trackpad leaves the zoom alone";
  TnZoomClaims::resetForTests();
}

// ---- panes and splitter
// ------------------------------------------------------------------------------------------

TEST(PanesInput, TabsLinkMenuAndSplitter) {
  Live stage({900, 600});
  std::vector<QString> tabs;
  std::vector<std::optional<int>> links;
  auto* pane = stage.put(
      new TnPane<QString>({.tabs = {{"chain", "Chain", TnIcons::ladder}, {"smile", "Smile", TnIcons::tvi}},
                           .selected = QString("chain"),
                           .onTab = [&](const QString& v) { tabs.push_back(v); },
                           .link = 7,
                           .onLink = [&](std::optional<int> l) { links.push_back(l); },
                           .child = new QWidget,
                           .animate = false}),
      {10, 10}, {500, 300});
  std::vector<double> drags;
  auto* sp = stage.put(new TnSplitter({.vertical = false, .onDrag = [&](double d) { drags.push_back(d); }}),
                       {600, 10}, {5, 300});
  auto* vsp = stage.put(new TnSplitter({.vertical = true, .onDrag = [&](double d) { drags.push_back(d); }}),
                        {600, 400}, {200, 5});
  stage.start();
  const auto views = pane->tabViews();
  ASSERT_EQ(views.size(), 2u);
  click(views[0], centre(views[0]));
  EXPECT_EQ(tabs, std::vector<QString>{"chain"}) << "the selected tab reports again";
  auto* chip = dynamic_cast<TnLinkChip*>(pane->chip());
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->toolTip(), "Linked: Green panes follow the same symbol");
  QWidget* menu = chip->openMenu();
  ASSERT_NE(menu, nullptr);
  QWidget* list = menu->findChild<QWidget*>("tnMenuList");
  // Rows are 26 high, so this is the middle of row 6 counted from 0, the seventh entry.
  click(list, QPoint(20, 6 * 26 + 13));  // "Not linked"
  tnt::settle(20);
  click(chip, centre(chip));
  ASSERT_NE(stage.findChildren<QScrollArea*>().size(), 0);
  QWidget* again = nullptr;
  // The reopened menu is reached without its chip: the layer behind it is the visible direct child
  // that fills the whole stage. The pane is left out by name, though its 500 by 300 would not
  // match either.
  for (QWidget* w : stage.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (w->isVisible() && w->geometry() == stage.rect() && w != pane) again = w;
  ASSERT_NE(again, nullptr);
  QWidget* list2 = again->findChild<QWidget*>("tnMenuList");
  click(list2, QPoint(20, 2 * 26 + 13));  // "Amber link"
  tnt::settle(20);
  // Unlinking is reported as an empty optional and not as a special number. The second pick
  // reports 2, the same as its row, and both come from a pane whose own link parameter is still 7.
  EXPECT_EQ(links, (std::vector<std::optional<int>>{std::nullopt, 2}));
  // Splitter: cursors, a drag along the axis reports x movement; a drag across is ignored.
  EXPECT_EQ(sp->cursor().shape(), Qt::SplitHCursor);
  EXPECT_EQ(vsp->cursor().shape(), Qt::SplitVCursor);
  EXPECT_FALSE(sp->active());
  move(sp, QPoint(2, 100));
  tnt::settle(20);
  EXPECT_TRUE(sp->active()) << "lit while hovered";
  press(sp, QPoint(2, 100));
  // Movement is counted from the press at x = 2, so this reports 10 and the next move 8. The
  // values are steps since the last report, and an owner has to add them up.
  move(sp, QPoint(12, 101));
  move(sp, QPoint(20, 101));
  EXPECT_TRUE(sp->active());
  release(sp, QPoint(20, 101));
  EXPECT_EQ(drags, (std::vector<double>{10, 8}));
  press(sp, QPoint(2, 100));
  // The first move goes 1 along the axis and 20 across it, which rejects the whole drag. The next
  // one goes 27 along the axis and is still ignored, as the decision holds until the button is
  // released.
  move(sp, QPoint(3, 120));
  move(sp, QPoint(30, 130));
  release(sp, QPoint(30, 130));
  EXPECT_EQ(drags.size(), 2u) << "a drag across the axis is ignored until release";
  press(vsp, QPoint(100, 2));
  move(vsp, QPoint(101, -10));
  // The vertical splitter reports the y movement: from 2 to -10 is -12. Negative values mean up,
  // and the 1 pixel sideways is dropped.
  release(vsp, QPoint(101, -10));
  EXPECT_EQ(drags.back(), -12);
}

// ---- shell
// -------------------------------------------------------------------------------------------------------

TEST(ShellInput, CompactToggleOverlayPicksAndGroups) {
  std::vector<bool> toggles;
  std::vector<QString> goes;
  std::vector<QSet<QString>> groups;
  TnShell::Props props{
      .groups = {{QString("Desk"), {{"data", "Data", TnIcons::data}, {"greeks", "Greeks", TnIcons::greeks}}}},
      .active = "data",
      .onGo = [&](const QString& id) { goes.push_back(id); },
      .child = nullptr,
      .collapsed = false,
      .onSidebar = [&](bool c) { toggles.push_back(c); },
      .closedGroups = {"Console"},
      .onGroups = [&](const QSet<QString>& s) { groups.push_back(s); }};
  {
    Live stage({700, 500});
    // The props are shared by the three blocks, but each needs a fresh child, as the one before
    // was handed to a shell whose stage has since been destroyed.
    props.child = new QWidget;
    auto* shell = stage.put(new TnShell(props), {0, 0}, {700, 500});
    stage.start();
    shell->toggle();
    EXPECT_EQ(toggles, std::vector<bool>{true}) << "compact mode reports !collapsed";
  }
  {
    Live stage({500, 500});
    props.child = new QWidget;
    auto* shell = stage.put(new TnShell(props), {0, 0}, {500, 500});
    stage.start();
    ASSERT_NE(shell->menuButton(), nullptr);
    // At 500 wide the rows are behind a menu button, so the overlay has to be opened before a row
    // can be picked.
    click(shell->menuButton(), centre(shell->menuButton()));
    EXPECT_TRUE(shell->overlayOpen());
    const auto rows = shell->navRows();
    ASSERT_EQ(rows.size(), 2u);
    click(rows[1], centre(rows[1]));
    EXPECT_EQ(goes, std::vector<QString>{"greeks"});
    EXPECT_FALSE(shell->overlayOpen()) << "a pick in the overlay closes it";
  }
  {
    Live stage({1000, 500});
    props.child = new QWidget;
    auto* shell = stage.put(new TnShell(props), {0, 0}, {1000, 500});
    stage.start();
    shell->toggleGroup("Desk");
    // The report holds the complete new set. Console is not among the groups of this shell, yet it
    // is kept, so state for groups that are absent at the moment survives a toggle.
    EXPECT_EQ(groups.back(), (QSet<QString>{"Console", "Desk"}));
    // The shell reports the wish and leaves its props alone; the group's state changes when the
    // owner sets them again.
    EXPECT_EQ(shell->props().closedGroups, QSet<QString>{"Console"}) << "the parameter is never changed";
  }
}

// ---- table
// -------------------------------------------------------------------------------------------------------

struct Job {
  QString name;
  double secs;
};

TEST(TableInput, HeaderClicksKeyboardSortHoverAndSidewaysScroll) {
  Live stage({900, 600});
  std::vector<Job> rows = {{"b", 3}, {"a", 1}, {"c", 2}};
  std::vector<TnColumn<Job>> cols = {{.title = "Name", .text = [](const Job& j) { return j.name; }},
                                     {.title = "Seconds",
                                      .text = [](const Job& j) { return QString::number(j.secs); },
                                      .sortKey = [](const Job& j) { return TnSortKey(j.secs); },
                                      .numeric = true},
                                     {.title = "", .cell = [](const Job&) { return new QWidget; }}};
  auto* table = stage.put(new TnTable<Job>({.columns = cols, .rows = rows}), {10, 10}, {600, 24 + 3 * 24});
  auto* wide = stage.put(new TnTable<Job>({.columns = cols, .rows = rows, .minWidth = 980}), {10, 200},
                         {500, 24 + 3 * 24});
  stage.start();
  auto order = [&] {
    std::vector<int> o = table->shown();
    return o;
  };
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));
  // The keys are 3, 1 and 2 for rows 0, 1 and 2, so largest first gives 0, 2, 1. The result lists
  // indices into the rows passed in, which are themselves not reordered.
  click(table->headerCell(1), centre(table->headerCell(1)));
  EXPECT_EQ(order(), (std::vector<int>{0, 2, 1})) << "numeric: largest first";
  table->headerCell(1)->setFocus(Qt::TabFocusReason);
  QTest::keyClick(table->headerCell(1), Qt::Key_Space);
  EXPECT_EQ(order(), (std::vector<int>{1, 2, 0})) << "keyboard activation reverses";
  EXPECT_EQ(table->headerCell(2)->focusPolicy(), Qt::NoFocus) << "a cell-only column cannot be sorted";
  click(table->headerCell(2), centre(table->headerCell(2)));
  EXPECT_EQ(order(), (std::vector<int>{1, 2, 0}));
  // Hover marks a position; after a re-sort it stays at that position.
  QMouseEvent over(QEvent::MouseMove, QPointF(50, 24 + 24 + 5),
                   QPointF(table->body()->mapToGlobal(QPoint(50, 53))), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  // The y of 53 includes the header of 24, so (53 - 24) / 24 gives position 1.
  QApplication::sendEvent(table->body(), &over);
  EXPECT_EQ(table->hover(), 1);
  table->headerCell(0)->setFocus(Qt::TabFocusReason);
  QTest::keyClick(table->headerCell(0), Qt::Key_Return);  // re-sorted while the pointer stays on the row
  // A text column starts in ascending order, unlike the numeric one: a, b, c are rows 1, 0, 2.
  EXPECT_EQ(order(), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(table->hover(), 1);
  // Below minWidth header and rows scroll together in one body.
  EXPECT_EQ(wide->body()->width(), 980);
  EXPECT_EQ(wide->scroller()->width(), 500);
  wide->scroller()->horizontalScrollBar()->setValue(200);
  EXPECT_EQ(wide->headerCell(0)->parentWidget(), wide->body());
  EXPECT_EQ(wide->body()->x(), -200);
}

TEST(LineChartInput, ReadoutFollowsHoverAndGoesOnLeave) {
  Live stage({600, 300});
  auto* chart = stage.put(
      new TnLineChart(
          {.series = {{"Usage", {1, 2, 3, 4, 5}}}, .labels = {"a", "b", "c", "d", "e"}, .height = 190}),
      {0, 0}, {452, 190});
  stage.start();
  move(chart, QPoint(150, 50));
  EXPECT_EQ(chart->hover(), 1);
  move(chart, QPoint(440, 50));
  EXPECT_EQ(chart->hover(), 4) << "right of the last position: the last label";
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(chart, &leave);
  // Leaving empties the position. It does not fall back to 0, which is a valid label and would
  // keep a readout on the chart.
  EXPECT_EQ(chart->hover(), std::nullopt);
}

}  // namespace

namespace {

TEST(Tooltips, PlacementWrappingAndHiding) {
  Live stage({900, 600});
  auto* b = stage.put(
      new TnIconButton({.icon = TnIcons::refresh, .tooltip = "Refresh", .onPressed = [] {}, .size = 24}),
      {100, 100});
  auto* low = stage.put(new TnIconButton({.icon = TnIcons::refresh,
                                          .tooltip = QString("word ").repeated(40).trimmed(),
                                          .onPressed = [] {},
                                          .size = 24}),
                        {880, 580});
  stage.start();
  // Sends the tooltip request directly, so there is no hover delay to wait for, and returns the
  // card shown at that moment, or null.
  auto ask = [](QWidget* w) {
    QHelpEvent e(QEvent::ToolTip, centre(w), w->mapToGlobal(centre(w)));
    QApplication::sendEvent(w, &e);
    QCoreApplication::processEvents();
    return tnCurrentTooltip();
  };
  QWidget* tip = ask(b);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->geometry().top(), 100 + 24 + 6) << "6 below the widget";
  EXPECT_NEAR(tip->geometry().center().x(), 100 + 12, 1) << "centred under it";
  const double lineH = tnLineBox(TnTokens::darkSet().text(11.5)).height;
  // One text line plus 8 pixels of padding, rounded up to whole pixels. The line height is taken
  // from the same token so that the check follows a change of font.
  EXPECT_EQ(tip->height(), static_cast<int>(std::ceil(lineH + 8)));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(b, &leave);
  EXPECT_EQ(tnCurrentTooltip(), nullptr) << "it hides when the pointer leaves";
  tip = ask(low);
  ASSERT_NE(tip, nullptr);
  EXPECT_LE(tip->width(), 360 + 16) << "wrapped at 360";
  EXPECT_GT(tip->height(), 2 * lineH) << "on several lines";
  // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge. The edge
  // lies at 574, which keeps the gap of 6 on the upper side too.
  EXPECT_EQ(tip->geometry().bottom() + 1, 580 - 6) << "above the widget when there is no room below";
  EXPECT_GE(tip->geometry().left(), 0);
  EXPECT_LE(tip->geometry().right(), 899) << "kept inside the window";
  tnHideTooltip();

  // A rectangle of a widget (a table cell) gets the same card under that rectangle, not under the widget.
  auto* table = stage.put(new QWidget, {200, 200});
  table->resize(400, 200);
  table->show();
  ASSERT_TRUE(tnShowTooltipAt(table, QRect(100, 40, 60, 20), "Buy at the ask"));
  tip = tnCurrentTooltip();
  ASSERT_NE(tip, nullptr);
  // The rectangle is relative to the widget at (200, 200): its lower edge is at 200 + 40 + 20 =
  // 260, and the gap of 6 gives 266. Its centre is 30 to the right of x = 300.
  EXPECT_EQ(tip->geometry().top(), 200 + 40 + 20 + 6);
  EXPECT_NEAR(tip->geometry().center().x(), 200 + 100 + 30, 1);
  QApplication::sendEvent(table, &leave);
  EXPECT_EQ(tnCurrentTooltip(), nullptr) << "it hides when the pointer leaves the widget";
  EXPECT_FALSE(tnShowTooltipAt(table, QRect(0, 0, 10, 10), QString())) << "no text, no card";
  QWidget loose;
  EXPECT_FALSE(tnShowTooltipAt(&loose, QRect(0, 0, 10, 10), "x")) << "outside an overlay root";
}

// A delayed tip waits in a small object under its owner. Hiding the owner's parent makes Qt walk the owner's
// children while it sends the Leave that cancels the wait (the pointer was over a block the page parks): the
// walk must not meet the wait's object freed under it. A cancelled wait shows nothing; one left alone shows.
TEST(Tooltips, ADelayedTipCancelledWhileItsOwnerHidesFreesNothingUnderQt) {
  TnTestClock::install();
  Live stage({600, 400});
  auto* box = stage.put(new QWidget, {40, 40});
  box->resize(200, 100);
  auto* owner = new QWidget(box);
  owner->resize(120, 60);
  tnSetTip(owner, "Counted from the first full day");
  // Its place in the child list matters: Qt hides the children in order, so this one is hidden
  // while the wait's object is still ahead in the walk.
  auto* first = new QWidget(owner);  // before the wait's object in the owner's children
  struct LeaveOnHide : QObject {
    QWidget* owner;
    explicit LeaveOnHide(QWidget* o) : owner(o) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Hide) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(owner, &leave);
      }
      // The event is watched and passed on, so the hiding itself goes through as usual.
      return false;
    }
  } leaveOnHide(owner);
  first->installEventFilter(&leaveOnHide);
  stage.start();
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(owner, &enter);
  // Confirms the arrangement before the real step: the first child and the waiting object are both
  // there. Without this the test could pass with no wait under way.
  ASSERT_EQ(owner->children().size(), 2) << "the wait's object sits after the first child";
  box->hide();  // the Leave comes while Qt hides the owner's children
  // Taken off again so that hiding the box later, when the stage closes, does not send another
  // Leave.
  first->removeEventFilter(&leaveOnHide);
  // Longer than the 300 ms after which an uncancelled wait shows its tip further down, so a wait
  // that had survived the Leave would show itself here.
  TnTestClock::advance(400);
  // The cancelled object is released by deferred deletion, which is what keeps it valid during
  // Qt's walk. It is carried out here, and the child count then falls back to 1.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(tnCurrentTooltip(), nullptr) << "a cancelled wait shows nothing";
  EXPECT_EQ(owner->children().size(), 1) << "and its object is gone";

  box->show();
  QApplication::sendEvent(owner, &enter);
  TnTestClock::advance(300);
  EXPECT_NE(tnCurrentTooltip(), nullptr) << "a wait left alone shows its tip";
  tnHideTooltip();
  TnTestClock::uninstall();
}

}  // namespace

namespace {

// The entries shown at the UI scale: the views in the root and the widgets they show.
std::vector<std::pair<QGraphicsView*, QWidget*>> scaledEntries(QWidget* root) {
  std::vector<std::pair<QGraphicsView*, QWidget*>> out;
  for (auto* v : root->findChildren<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Each view is paired with the widget inside its proxy, since the widget is no longer
    // reachable as a child of the root once it is embedded.
    for (QGraphicsItem* it : v->scene()->items())
      if (auto* p = dynamic_cast<QGraphicsProxyWidget*>(it)) out.push_back({v, p->widget()});
  }
  return out;
}

TEST(ScaledOverlays, MenusToastsAndThePaletteFollowTheUiScale) {
  Live stage({900, 600});
  auto* page = new QWidget;
  auto* sel = new TnSelect<int>(
      {.items = {{0, "One"}, {1, "Two"}}, .value = 0, .onChanged = [](const int&) {}}, page);
  sel->move(20, 20);
  // The zoom finds that its child is already a scaling host and uses it directly. UI scale and
  // zoom then multiply in one view instead of nesting two.
  auto* zoom =
      stage.put(new TnZoom({.child = new TnUiScale({.scale = 1.5, .child = page, .onScale = [](double) {}})}),
                {0, 0}, {900, 600});
  stage.start();
  TnOverlay* ov = TnOverlay::find(&stage);
  ASSERT_NE(ov, nullptr);
  EXPECT_EQ(ov->uiScale(), 1.5);
  // The layer is measured in logical pixels: 900 / 1.5 = 600 and 600 / 1.5 = 400. Things placed in
  // it are laid out for that size and magnified afterwards.
  EXPECT_EQ(ov->layerSize(), QSizeF(600, 400));

  QWidget* menu = sel->openMenu();
  ASSERT_NE(menu, nullptr);
  QGraphicsView* menuView = nullptr;
  for (auto [v, w] : scaledEntries(&stage))
    if (w->isAncestorOf(menu)) menuView = v;
  ASSERT_NE(menuView, nullptr) << "the menu is shown at the UI scale";
  // The control is at (20, 20) and 26 high, all in unscaled units. On screen the menu therefore
  // starts at (30, 69).
  EXPECT_EQ(menu->geometry().topLeft(), QPoint(20, 46)) << "under the control, in layer coordinates";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  tnt::settle(20);

  // A toast: the card's right edge 20 layer pixels (30 on screen) from the right, and the same size when
  // zoomed.
  tnToast(&stage, "Key revoked.");
  tnt::settle(20);
  QImage img = stage.shot(1);
  // The margin of 20 layer pixels becomes 30 on screen. One sample just inside this edge and one
  // just outside pin it down to a few pixels, both taken 10 above the card's lower edge.
  const double edge = 900 - 30;
  EXPECT_TRUE(tnt::exact(tnt::at(img, edge - 5, 600 - 30 - 10), TnTokens::darkSet().raisedBg));
  EXPECT_FALSE(tnt::exact(tnt::at(img, edge + 2, 600 - 30 - 10), TnTokens::darkSet().raisedBg));
  QWidget* toastView = nullptr;
  for (auto [v, w] : scaledEntries(&stage))
    if (w->objectName() == "tnToast") toastView = v;
  ASSERT_NE(toastView, nullptr);
  const QSize before = toastView->size();
  zoom->setZoomForGallery(2.0, QPointF(0, 0));
  tnToast(&stage, "Key revoked.");
  tnt::settle(20);
  int sameSize = 0;
  for (auto [v, w] : scaledEntries(&stage))
    if (w->objectName() == "tnToast" && v->size() == before) ++sameSize;
  // Both toasts are counted, the one raised before zooming and the one raised at zoom 2. Overlays
  // are told the UI scale without the zoom factor, so neither differs from the size noted before.
  EXPECT_EQ(sameSize, 2) << "the zoom does not magnify overlays";
  zoom->reset();
  // Outlasts the 3.5 seconds of the toasts, so the palette opens on a stage without them.
  TnTestClock::advance(4000);
  tnt::settle(20);

  // The palette: its box laid out in the layer, keys reach its field through the view.
  bool ran = false;
  QWidget* barrier =
      showTnPalette(&stage, {{"Go to Data", std::nullopt, TnIcons::data, "", [&] { ran = true; }}});
  ASSERT_NE(barrier, nullptr);
  tnt::settle(20);
  EXPECT_EQ(barrier->size(), QSize(600, 400));
  auto* card = barrier->findChild<QWidget*>("tnPalette");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->geometry(), tn::detail::paletteGeometry(600, 400).toAlignedRect());
  QTest::keyClicks(QApplication::focusWidget(), "data");
  EXPECT_EQ(barrier->findChild<QLineEdit*>("tnPaletteQuery")->text(), "data");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  tnt::settle(20);
  EXPECT_TRUE(ran);
}

}  // namespace

namespace {

// Inside a page at UI scale 1.5 shown through the graphics view: clicks, hover, Tab focus, text entry and a
// splitter drag reach the controls, in logical pixels.
TEST(ScaledPageInput, ClicksHoverFocusTextAndDrags) {
  Live stage({900, 600});
  auto* page = new QWidget;
  int taps = 0;
  auto* button = new TnButton({.label = "Export", .onPressed = [&] { ++taps; }}, page);
  button->move(20, 20);
  auto* field = new TnField({.label = "Symbol"}, page);
  field->setGeometry(20, 60, 200, field->height());
  std::vector<double> drags;
  auto* sp = new TnSplitter({.vertical = false, .onDrag = [&](double d) { drags.push_back(d); }}, page);
  sp->setGeometry(300, 20, 5, 200);
  stage.put(new TnUiScale({.scale = 1.5, .child = page, .onScale = [](double) {}}), {0, 0}, {900, 600});
  stage.start();
  // Turns a point in a control into window pixels by way of the page and the factor 1.5. Mapping
  // straight to the window would not work, as the page is embedded in a scene and has no parent
  // chain to the stage.
  auto onScreen = [&](QWidget* w, QPoint p) { return (QPointF(w->mapTo(page, p)) * 1.5).toPoint(); };
  // Events go to the native window and not to the button, so they take the whole way through the
  // view, the scene and the proxy.
  QTest::mouseMove(stage.windowHandle(), onScreen(button, centre(button)));
  EXPECT_TRUE(button->hovered());
  QTest::mouseClick(stage.windowHandle(), Qt::LeftButton, {}, onScreen(button, centre(button)));
  EXPECT_EQ(taps, 1);
  QTest::mouseClick(stage.windowHandle(), Qt::LeftButton, {},
                    onScreen(field, QPoint(50, field->height() - 10)));
  QTest::keyClicks(QApplication::focusWidget(), "SPY");
  EXPECT_EQ(field->text(), "SPY");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(button->hasFocus()) << "keyboard traversal inside the scaled page";
  EXPECT_TRUE(button->focused()) << "with the focus look";
  QTest::mousePress(stage.windowHandle(), Qt::LeftButton, {}, onScreen(sp, QPoint(2, 100)));
  QTest::mouseMove(stage.windowHandle(), onScreen(sp, QPoint(2, 100)) + QPoint(15, 0));
  QTest::mouseMove(stage.windowHandle(), onScreen(sp, QPoint(2, 100)) + QPoint(30, 0));
  QTest::mouseRelease(stage.windowHandle(), Qt::LeftButton, {}, onScreen(sp, QPoint(2, 100)) + QPoint(30, 0));
  double total = 0;
  // The steps are added up because the number of reports per move is not the point here. Two moves
  // of 15 screen pixels make 30, which is 20 at scale 1.5; the tolerance of 1 covers rounding to
  // whole pixels.
  for (double d : drags) total += d;
  EXPECT_NEAR(total, 20, 1) << "30 screen pixels are 20 logical ones";
}

// Cell widgets exist only for the rows near the visible part of the page (one screen above and below), and
// follow scrolling and sorting with the right rows.
// A page's entrance takes its picture of the part on screen only: a page many screens long was grabbed whole
// (a list of 10,000 rows made a picture of about 1.4 GB).
TEST(PageInput, EntrancePicturesOnlyWhatIsOnScreen) {
  QWidget window;
  window.resize(900, 600);
  auto* tall = new QWidget;
  tall->setFixedHeight(200000);
  auto* page = new TnPage({tall}, &window);
  page->setGeometry(0, 0, 900, 600);
  window.show();
  TnRise* rise = nullptr;
  for (QWidget* w : page->findChildren<QWidget*>())
    if (auto* r = dynamic_cast<TnRise*>(w)) rise = r;
  ASSERT_NE(rise, nullptr);
  QApplication::processEvents();  // the entrance starts once the page is shown
  ASSERT_TRUE(rise->running());
  int layers = 0;
  // The direct children of the entrance are the page content itself and the picture laid over it.
  // The content is left out, so the bound of 600, the height of the window, applies to the picture
  // alone.
  for (QWidget* w : rise->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w == rise->child()) continue;
    ++layers;
    EXPECT_GT(w->height(), 0);
    EXPECT_LE(w->height(), 600);
  }
  EXPECT_EQ(layers, 1);
}

// Without a refill a row entering the band gets new widgets; with one, the widgets of rows that left are
// pointed at it, and each cell still shows its own row.
TEST(TableInput, CellWidgetsOnlyNearTheVisibleRows) {
  // The same checks run without and with a refill function, as the visible result must be equal;
  // the two runs differ in how many widgets get made.
  for (const bool refill : {false, true}) {
    SCOPED_TRACE(refill ? "refilled" : "made anew");
    QWidget window;
    window.resize(900, 600);
    const int n = 10000;
    std::vector<int> rows(n);
    std::iota(rows.begin(), rows.end(), 0);
    int made = 0;
    std::vector<TnColumn<int>> cols = {
        {.title = "Row", .text = [](const int& r) { return QString::number(r); },
         .sortKey = [](const int& r) { return TnSortKey(double(r)); }, .numeric = true},
        {.title = "Cell", .cell = [&made](const int& r) {
           // Counts the widgets made over the whole run, which is how the test tells reuse from
           // building anew.
           ++made;
           auto* w = new QWidget;
           // The row number is stored in the accessible name, so a check can read back which row a
           // widget stands for, even after it has been refilled.
           w->setAccessibleName(QString::number(r));
           return w;
         }}};
    if (refill)
      cols[1].refill = [](QWidget* w, const int& r) {
        w->setAccessibleName(QString::number(r));
        return true;
      };
    auto* table = new TnTable<int>({.columns = cols, .rows = rows});
    auto* page = new TnPage({table}, &window);
    page->setGeometry(0, 0, 900, 600);
    window.show();
    QApplication::processEvents();
    // Live cells: those not hidden for release; each stands in the row it shows.
    auto live = [&] {
      // A widget that is waiting for its deferred deletion is hidden but still a child, so hidden
      // ones are skipped. The position comes from a property the table sets on its cell widgets.
      std::vector<std::pair<int, int>> out;  // position, row
      for (QWidget* w : table->body()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->property("_tn_pos").isValid() && !w->isHidden())
          out.push_back({w->property("_tn_pos").toInt(), w->accessibleName().toInt()});
      return out;
    };
    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      // Several turns of the event loop, since one turn may queue the work of the next. Old
      // widgets are deleted after that, before the cells are collected.
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      const auto cells = live();
      const int screenRows = 600 / 24 + 1;
      // A screen holds 600 / 24 + 1 = 26 rows. Three screens, one above, the visible one and one
      // below, plus 4 spare give at most 82 widgets for 10,000 rows.
      EXPECT_LE(static_cast<int>(cells.size()), 3 * screenRows + 4);
      // Takes the table's place in the page and the header of 24 off the scroll position and
      // divides by the row height. Near the top the difference is negative, so it is held at 0.
      const int top = std::max(0, (page->verticalScrollBar()->value() - table->mapTo(page->widget(), QPoint()).y() - 24) / 24);
      std::set<int> positions;
      for (auto [pos, row] : cells) {
        positions.insert(pos);
        // Compares the row a widget shows with the row the current order puts at its position.
        // This is what fails when a widget is reused without being refilled, or kept through a
        // sort.
        EXPECT_EQ(row, table->shown()[static_cast<size_t>(pos)]) << "position " << pos;
      }
      // Goes the other way round: each of the 25 positions on screen must have a widget. The size
      // bound above would also be met by a table that made none.
      for (int p = top; p < std::min(n, top + 600 / 24); ++p) EXPECT_TRUE(positions.count(p)) << "visible position " << p;
    };
    check("after build");
    EXPECT_LT(made, 200);
    page->verticalScrollBar()->setValue(24 * 5000);
    check("scrolled to the middle");
    QTest::keyClick(table->headerCell(0), Qt::Key_Space);  // largest first (the header is scrolled away)
    EXPECT_EQ(table->shown()[0], n - 1);
    check("sorted");
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    check("at the end");
    EXPECT_LT(made, 1000) << "never one widget per row";
    if (refill) {
      // The build, the jump to the middle, the sort and the jump to the end together stay below
      // the bound that the first build alone had to meet. Widgets leaving the band must therefore
      // serve the rows that enter it.
      EXPECT_LT(made, 200) << "the band's widgets are reused";
    }
  }
}

}  // namespace
