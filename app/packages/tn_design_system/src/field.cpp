/*
 * Builds a labelled single-line field and a growing text area from Qt's editors, with a frame,
 * label and caret painted here. Both editors share one style that hides Qt's caret, and each owns
 * a Blink that toggles the painted one while it has focus. The containers watch their editor
 * through an event filter, so that the frame is repainted when focus changes. The text area can
 * show just the head of a long text and keep the tail aside. Its document changes widen a dirty
 * range, which relayout() formats before it fits the height of the box.
 */
#include "tn_design_system/field.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QRect>
#include <QRectF>
#include <QResizeEvent>
#include <QString>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "text_widgets.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/format.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/tokens.h"

using tn::detail::Caption;

// ---- text inputs
// -----------------------------------------------------------------------------------------------

namespace {

// Fusion without Qt's text cursor (the inputs paint their own 2-px accent cursor) and with the bullet.
class InputStyle : public QProxyStyle {
 public:
  InputStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  int pixelMetric(PixelMetric m, const QStyleOption* o, const QWidget* w) const override {
    if (m == PM_TextCursorWidth) return 0;
    // FieldFrame paints the border, so the editors reserve no room for one of their own.
    if (m == PM_DefaultFrameWidth) return 0;
    return QProxyStyle::pixelMetric(m, o, w);
  }
  int styleHint(StyleHint h, const QStyleOption* o, const QWidget* w, QStyleHintReturn* r) const override {
    if (h == SH_LineEdit_PasswordCharacter) return 0x2022;
    return QProxyStyle::styleHint(h, o, w, r);
  }
};

// One instance serves the inputs, because QWidget::setStyle() does not take ownership. The
// application object owns it; the QPointer turns null when that deletes it, and the next call then
// builds a new one.
QStyle* inputStyle() {
  static QPointer<QStyle> s;
  if (s == nullptr) {
    s = new InputStyle;
    s->setParent(qApp);
  }
  return s;
}

// Drives the caret of one widget: it flips on_ on a timer and asks the widget to repaint. It is a
// child of that widget, so w_ stays valid for as long as the timer can fire.
class Blink : public QObject {
 public:
  Blink(QWidget* w) : QObject(w), w_(w) {
    // The flash time covers one on and one off phase, so 1000 ms flips every 500 ms. The floor of
    // 100 ms bounds the repaint rate.
    timer_.setInterval(std::max(100, QGuiApplication::styleHints()->cursorFlashTime() / 2));
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      on_ = !on_;
      w_->update();
    });
  }
  // Shows the caret at once and starts the interval afresh, so it stays solid while keys keep
  // coming. With a flash time of zero the timer is not started and the caret stays on.
  void restart() {
    on_ = true;
    if (QGuiApplication::styleHints()->cursorFlashTime() > 0) timer_.start();
    w_->update();
  }
  void stop() {
    timer_.stop();
    on_ = false;
    w_->update();
  }
  bool on() const { return on_; }

 private:
  QWidget* w_;
  QTimer timer_;
  bool on_ = false;
};

// Declared ahead of its definition because LineEdit::paintEvent() calls it.
void transparentInput(QWidget* w, const TnTokens& t);

class LineEdit : public QLineEdit {
 public:
  explicit LineEdit(QWidget* parent) : QLineEdit(parent), blink_(new Blink(this)) {
    setStyle(inputStyle());
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setAutoFillBackground(false);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    // The inks follow the token set in force: a field built before the run's theme was applied, or shown
    // across a theme change, would otherwise keep the other theme's text colour.
    const TnTokens& t = TnTokens::of(this);
    // The text colour stands for the whole palette in this test. Without the test, setPalette()
    // would run on every paint and could ask for yet another one.
    if (palette().color(QPalette::Text) != t.ink) transparentInput(this, t);
    QLineEdit::paintEvent(e);
    if (hasFocus() && blink_->on() && !isReadOnly()) {
      QPainter p(this);
      const QRect c = cursorRect();
      // QLineEdit pads this rectangle around the insertion point, so the bar is placed from its
      // centre and not from its left edge.
      p.fillRect(QRectF(c.center().x() - 0.5, c.top(), 2, c.height()), TnTokens::of(this).accent);
    }
  }
  void focusInEvent(QFocusEvent* e) override {
    QLineEdit::focusInEvent(e);
    blink_->restart();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    blink_->stop();
  }
  void keyPressEvent(QKeyEvent* e) override {
    QLineEdit::keyPressEvent(e);
    blink_->restart();
  }

 private:
  Blink* blink_;
};

class PlainEdit : public QPlainTextEdit {
 public:
  // The blinker gets the viewport, since that is the widget the text is painted on; an update of
  // the editor itself would not redraw the caret.
  explicit PlainEdit(QWidget* parent) : QPlainTextEdit(parent), blink_(new Blink(viewport())) {
    setStyle(inputStyle());
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Switches off the editor's own caret, so only the one painted in paintEvent() shows.
    setCursorWidth(0);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPlainTextEdit::paintEvent(e);
    if (hasFocus() && blink_->on()) {
      QPainter p(viewport());
      const QRect c = cursorRect();
      p.fillRect(QRectF(c.left(), c.top(), 2, c.height()), TnTokens::of(this).accent);
    }
  }
  void focusInEvent(QFocusEvent* e) override {
    QPlainTextEdit::focusInEvent(e);
    blink_->restart();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QPlainTextEdit::focusOutEvent(e);
    blink_->stop();
  }
  void keyPressEvent(QKeyEvent* e) override {
    QPlainTextEdit::keyPressEvent(e);
    blink_->restart();
  }
  // A zoom wheel is ignored, not just skipped, so that Qt offers it to the parent widget instead
  // of scrolling the text.
  void wheelEvent(QWheelEvent* e) override {
    if (tnIsZoomWheel(e)) {
      e->ignore();
      return;
    }
    QPlainTextEdit::wheelEvent(e);
  }

 private:
  Blink* blink_;
};

class FieldFrame : public QWidget {
 public:
  // The frame stores no focus state: it asks the callback each time it paints. Its owner must
  // therefore call update() whenever the answer may have changed.
  FieldFrame(QWidget* parent, std::function<bool()> focused)
      : QWidget(parent), focused_(std::move(focused)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    const bool f = focused_();
    tnPaintBox(p, QRectF(rect()), 3, t.fieldBg, f ? t.accent : t.line2, f ? 1.5 : 1);
  }

 private:
  std::function<bool()> focused_;
};

// Makes the base colour see-through so that the fill of the frame shows behind the text. Selected
// text keeps the normal ink, over the accent at 35 % opacity.
void transparentInput(QWidget* w, const TnTokens& t) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Text, t.ink);
  pal.setColor(QPalette::PlaceholderText, t.ink4);
  pal.setColor(QPalette::Highlight, TnTokens::alpha(t.accent, 0.35));
  pal.setColor(QPalette::HighlightedText, t.ink);
  w->setPalette(pal);
}

}  // namespace

TnField::TnField(Props props, QWidget* parent) : QWidget(parent) {
  // The callback reads edit_, which is created on the next line. It is called only when the frame
  // paints, and by then the constructor has set the pointer.
  frame_ = new FieldFrame(this, [this] { return focusLook_ || edit_->hasFocus(); });
  edit_ = new LineEdit(frame_);
  edit_->installEventFilter(this);
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    // Qualified: with a std::function argument, unqualified lookup would find std::invoke, which throws when
    // empty.
    tn::detail::invoke(props_.onSubmitted, edit_->text());
  });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setProps(std::move(props));
  // Read from props_, since props was moved from above. Focus is requested from the event loop,
  // when the caller has had a chance to place the field in a window. With edit_ as context the
  // call is dropped if the editor dies first.
  if (props_.autofocus) QTimer::singleShot(0, edit_, [e = edit_] { e->setFocus(Qt::OtherFocusReason); });
}

// Applies the whole set at once, so an omitted value falls back to its default and does not keep
// the old one. A text longer than a new maximum length is cut by Qt.
void TnField::setProps(Props props) {
  props_ = std::move(props);
  const TnTokens& t = TnTokens::of(this);
  edit_->setFont(props_.mono ? t.mono(12.5).font() : t.text(12.5).font());
  transparentInput(edit_, t);
  edit_->setPlaceholderText(props_.hint.value_or(QString()));
  edit_->setEchoMode(props_.obscure ? QLineEdit::Password : QLineEdit::Normal);
  edit_->setMaxLength(props_.maxLength.value_or(32767));
  edit_->setEnabled(props_.enabled);
  edit_->setInputMethodHints(props_.keyboardType == TnKeyboard::email    ? Qt::ImhEmailCharactersOnly
                             : props_.keyboardType == TnKeyboard::digits ? Qt::ImhDigitsOnly
                                                                         : Qt::ImhNone);
  edit_->setAccessibleName(props_.label);
  const int labelH = static_cast<int>(std::ceil(tnLineBox(t.text(11.5, {.w = 500})).height));
  // Label row, a gap of 5 and a frame of 32: a label 17 px high gives 17 + 5 + 32 = 54.
  // eventFilter() and paintEvent() work back from height() with the same numbers, so these change
  // together.
  setFixedHeight(labelH + 5 + 32);
  update();
  // Qt sends no resize event when the size stays the same, and may send it late otherwise. This
  // hand-made one lets eventFilter() place the frame and editor right away.
  QResizeEvent ev(size(), size());
  eventFilter(this, &ev);
}

void TnField::setFocusLookForGallery(bool on) {
  focusLook_ = on;
  frame_->update();
}

QString TnField::text() const {
  return edit_->text();
}
void TnField::setText(const QString& t) {
  edit_->setText(t);
}

// Qt calls this for edit_, and setProps() calls it directly with the field itself as the object.
// Returning false leaves the event to the editor as usual.
bool TnField::eventFilter(QObject* o, QEvent* e) {
  if (o == edit_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) frame_->update();
  if (o == this && e->type() == QEvent::Resize) {
    const int top = height() - 32;
    frame_->setGeometry(0, top, width(), 32);
    // Coordinates are relative to the frame: 7 above, 18 of editor and 7 below fill its 32. A
    // field 300 wide leaves 282 for the text.
    edit_->setGeometry(9, 7, std::max(0, width() - 18), 18);
  }
  return false;
}

void TnField::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  // A width changed since setProps() reaches the children here.
  if (frame_->geometry().width() != width()) {
    frame_->setGeometry(0, height() - 32, width(), 32);
    edit_->setGeometry(9, 7, std::max(0, width() - 18), 18);
  }
  const auto ls = t.text(11.5, {.color = t.ink2, .w = 500});
  const double rowH = height() - 32 - 5;
  // The label is cut at the width of the field. In a field 300 wide, a label of 120 puts the help
  // at 126 with 174 left; a label that fills the row leaves the help a width of 0.
  const double lw = std::min<double>(tnTextWidth(ls, props_.label), width());
  tnDrawText(p, ls, QRectF(0, 0, lw + 1, rowH), props_.label);
  if (props_.help) {
    tnDrawText(p, t.text(11.5, {.color = t.ink3}), QRectF(lw + 6, 0, std::max(0.0, width() - lw - 6), rowH),
               *props_.help);
  }
}

namespace {
constexpr double kAreaLine = 17.25;  // mono 11.5 × 1.5

// The muted line under an area whose text is shown only in part.
class RestLine : public QWidget {
 public:
  explicit RestLine(QWidget* parent) : QWidget(parent) {
    setFixedHeight(static_cast<int>(std::ceil(tnLineBox(style(TnTokens::of(this))).height)));
  }
  void setText(QString text) {
    text_ = std::move(text);
    // The painted text may be elided, but the accessible name keeps the full sentence.
    setAccessibleName(text_);
    update();
  }
  TnTextStyle style(const TnTokens& t) const { return t.text(11.5, {.color = t.ink3}); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TnTextStyle s = style(TnTokens::of(this));
    tnDrawText(p, s, QRectF(rect()), QFontMetricsF(s.font()).elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
};
}  // namespace

TnTextArea::TnTextArea(Props props, QWidget* parent) : QWidget(parent), props_(props) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  frame_ = new FieldFrame(this, [this] { return edit_->hasFocus(); });
  edit_ = new PlainEdit(frame_);
  edit_->installEventFilter(this);
  // With no document margin the text height is just lines times kAreaLine, which relayout() relies
  // on.
  edit_->document()->setDocumentMargin(0);
  const TnTokens& t = TnTokens::of(this);
  edit_->setFont(t.mono(11.5).font());
  transparentInput(edit_, t);
  transparentInput(edit_->viewport(), t);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (props_.label) l->addWidget(new Caption(*props_.label, this), 0, Qt::AlignLeft);
  l->addWidget(frame_);
  // Without a positive limit rest_ is never created, and showRest() returns early.
  if (props_.shownLimit > 0) {
    rest_ = new RestLine(this);
    rest_->hide();
    l->addWidget(rest_);
  }
  frame_->installEventFilter(this);
  // Only the changed characters get the line height; the layout follows once the edit is done.
  connect(edit_->document(), &QTextDocument::contentsChange, this, [this](int pos, int removed, int added) {
    if (formatting_) return;
    // An edit that replaces everything shown (select all, then type or paste) replaces the kept rest too.
    if (!replacing_ && !tail_.isEmpty() && pos == 0 && removed > 0 &&
        edit_->document()->characterCount() - 1 == added) {
      // characterCount() includes the closing paragraph separator, hence the minus one above. A
      // change at 0 that adds 3 characters and leaves a count of 4 has replaced everything shown.
      tail_.clear();
      showRest();
    }
    // The range is empty while dirtyTo_ lies below dirtyFrom_. Changes before the next layout are
    // merged: 5 to 8 followed by 2 to 3 gives 2 to 8.
    const bool clean = dirtyTo_ < dirtyFrom_;
    dirtyFrom_ = clean ? pos : std::min(dirtyFrom_, pos);
    dirtyTo_ = clean ? pos + added : std::max(dirtyTo_, pos + added);
  });
  connect(edit_->document(), &QTextDocument::contentsChanged, this, [this] { relayout(); });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  relayout();
}

// Splits a text above shownLimit into an editable head and a kept tail. The cut falls on the last
// newline at or before the limit, and the tail then starts with that newline. With a limit of 10,
// a text of 13 characters with its newline at index 7 gives a head of 7 and a tail of 6.
void TnTextArea::setText(const QString& t) {
  qsizetype cut = t.size();
  if (props_.shownLimit > 0 && t.size() > props_.shownLimit) {
    cut = t.lastIndexOf(QLatin1Char('\n'), props_.shownLimit);
    // With no newline to cut at, or only one at index 0 that would leave the head empty, the cut
    // is made at the limit itself.
    if (cut <= 0) cut = props_.shownLimit;
  }
  tail_ = cut < t.size() ? t.mid(cut) : QString();
  // Loading replaces the whole document, which the change handler would take for a user's
  // replacement. The flag keeps it from clearing the tail set just above.
  replacing_ = true;
  edit_->setPlainText(cut < t.size() ? t.left(cut) : t);
  replacing_ = false;
  showRest();
}

void TnTextArea::showRest() {
  if (!rest_) return;
  auto* line = static_cast<RestLine*>(rest_);
  if (tail_.isEmpty()) {
    line->hide();
    return;
  }
  const auto shown = static_cast<double>(edit_->document()->blockCount());
  const auto all = shown + static_cast<double>(tail_.count(QLatin1Char('\n')));
  line->setText(QStringLiteral("Lines 1 to ") + QString::fromStdString(tn::tnInt(shown)) +
                QStringLiteral(" of ") + QString::fromStdString(tn::tnInt(all)) +
                QStringLiteral(" shown; the rest is kept as it stands and goes with the text."));
  line->show();
}

int TnTextArea::boxHeight() const {
  return frame_->height();
}

// Works on whole blocks, from the one that holds from to the one that holds to. A start that
// matches no block becomes the first block and such an end becomes the last, so a stale range is
// widened and not lost.
void TnTextArea::formatBlocks(int from, int to) {
  QTextDocument* d = edit_->document();
  QTextBlock first = d->findBlock(std::max(0, from)), last = d->findBlock(std::max(0, to));
  if (!first.isValid()) first = d->begin();
  if (!last.isValid()) last = d->lastBlock();
  bool needed = false;
  for (QTextBlock b = first; b.isValid() && !needed; b = b.next()) {
    const QTextBlockFormat f = b.blockFormat();
    needed = f.lineHeightType() != QTextBlockFormat::FixedHeight || f.lineHeight() != kAreaLine;
    if (b == last) break;
  }
  // Setting a format is itself a document change, so nothing is written when the blocks already
  // have the right height.
  if (!needed) return;
  // While this is set, the change handler and relayout() return at once. Otherwise the format
  // change would mark the text dirty again and re-enter the layout.
  formatting_ = true;
  QTextCursor c(d);
  c.setPosition(first.position());
  // length() counts the block separator, so one less ends the selection at the last character of
  // that block.
  c.setPosition(last.position() + std::max(0, last.length() - 1), QTextCursor::KeepAnchor);
  QTextBlockFormat f;
  f.setLineHeight(kAreaLine, QTextBlockFormat::FixedHeight);
  c.mergeBlockFormat(f);
  formatting_ = false;
}

// Formats the edited range first, as the line height affects the layout, then counts visual lines
// and fits the frame to them. Wrapped lines count too, so a new width also calls for this.
void TnTextArea::relayout() {
  if (formatting_) return;
  if (dirtyTo_ >= dirtyFrom_) {
    formatBlocks(dirtyFrom_, dirtyTo_);
    // Puts the end below the start, which marks the range as empty.
    dirtyTo_ = dirtyFrom_ - 1;
  }
  // The box grows to maxLines at most, so counting stops there.
  const int cap = std::max(props_.minLines, props_.maxLines);
  int lines = 0;
  for (QTextBlock b = edit_->document()->begin(); b.isValid() && lines < cap; b = b.next()) {
    // A block that has no layout yet counts as one line.
    lines += std::max(1, b.layout() != nullptr && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1);
  }
  // The upper bound is raised to minLines if maxLines is smaller, since std::clamp needs its
  // bounds in order.
  const int shown = std::clamp(lines, props_.minLines, std::max(props_.minLines, props_.maxLines));
  // Adds 10 px of padding above and below and rounds to whole pixels: 3 lines give 51.75 + 20 =
  // 71.75, so 72.
  const int h = static_cast<int>(std::floor(shown * kAreaLine + 20 + 0.5));
  frame_->setFixedHeight(h);
  edit_->setGeometry(10, 10, std::max(0, frame_->width() - 20), h - 20);
}

bool TnTextArea::eventFilter(QObject* o, QEvent* e) {
  if (o == edit_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) frame_->update();
  if (o == frame_ && e->type() == QEvent::Resize) {
    edit_->setGeometry(10, 10, std::max(0, frame_->width() - 20), std::max(0, frame_->height() - 20));
    // A new width can change the wrapping, so the lines are counted again. This waits for the
    // event loop, because relayout() sets the frame's height and would otherwise resize it inside
    // its own resize event.
    QTimer::singleShot(0, this, [this] { relayout(); });
  }
  return false;
}
