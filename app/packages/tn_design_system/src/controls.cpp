/*
 * Implements the toolkit's interactive widgets: buttons, tick boxes, text inputs, pop-up menus,
 * selects and tab rows. TnHover turns mouse, key and focus events into one state and a tap
 * callback; the clickable widgets build on it, hand it their handler through configureHover and
 * animate their colours from hoverStateChanged. The text inputs wrap Qt's editors in a painted
 * frame and draw their own blinking cursor. SelectCore opens its list through showMenu, which puts
 * a card on the overlay. Colours are looked up from TnTokens while painting, so most painting code
 * holds none of its own.
 */
#include "tn_design_system/controls.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "tn_design_system/format.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/views.h"

using tn::detail::invoke;

bool tnIsZoomWheel(const QWheelEvent* e) {
  // Either key is enough; on macOS Qt reports Command as Control and Control as Meta.
  return e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
}

TnScrollArea::TnScrollArea(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
}

void TnScrollArea::setContent(QWidget* w) {
  setWidget(w);
  w->setAutoFillBackground(false);  // QScrollArea turns it on
}

void TnScrollArea::wheelEvent(QWheelEvent* e) {
  if (tnIsZoomWheel(e)) {
    // Ignoring the event lets it travel up to a parent that handles zooming.
    e->ignore();
    return;
  }
  QScrollArea::wheelEvent(e);
}

// ---- TnHover
// ---------------------------------------------------------------------------------------------------

TnHover::TnHover(QWidget* parent) : TnHover(Props{}, parent) {}

TnHover::TnHover(Props props, QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  // While the base constructor runs, the virtual hoverStateChanged resolves to this class, so a
  // subclass's tweens, which don't exist yet, are not touched.
  setProps(std::move(props));
}

void TnHover::setProps(Props props) {
  builder_ = std::move(props.builder);
  configureHover(std::move(props.onTap), std::move(props.tooltip), props.focusable);
  changed();
}

// The part of setProps that subclasses use: it leaves the builder alone and announces no change,
// so the caller repaints. The tooltip is overwritten on each call, even with an empty string.
void TnHover::configureHover(std::function<void()> onTap, QString tooltip, bool focusable) {
  onTap_ = std::move(onTap);
  focusable_ = focusable;
  setToolTip(tooltip);
  applyPolicy();
}

void TnHover::applyPolicy() {
  const bool canFocus = focusable_ && enabled();
  // Tab focus only: a click does not move the focus here.
  setFocusPolicy(canFocus ? Qt::TabFocus : Qt::NoFocus);
  // A widget that can no longer be focused must not go on holding the focus.
  if (!canFocus && hasFocus()) clearFocus();
  setCursor(enabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool TnHover::hovered() const {
  // An override replaces all three flags together. live_ is still tracked underneath, so removing
  // the override brings back the real state.
  return override_ ? override_->hovered : live_.hovered;
}
bool TnHover::pressed() const {
  return override_ ? override_->pressed : live_.pressed;
}
bool TnHover::focused() const {
  return override_ ? override_->focused : live_.focused;
}

void TnHover::setStateOverride(std::optional<TnHoverState> s) {
  override_ = s;
  changed();
}

void TnHover::setContent(QWidget* content) {
  // A widget set earlier is neither hidden nor deleted here.
  content_ = content;
  if (content_ != nullptr) {
    content_->setParent(this);
    content_->setGeometry(rect());
    // setParent hides a widget, so it has to be shown again.
    content_->show();
  }
}

void TnHover::resizeEvent(QResizeEvent* e) {
  if (content_ != nullptr) content_->setGeometry(rect());
  QWidget::resizeEvent(e);
}

void TnHover::changed() {
  // The builder runs first, then the subclass hook, then the signal, so listeners see content that
  // is already up to date. A press is passed on only while the widget is enabled.
  if (builder_) invoke(builder_, *this, h(), enabled() && pressed());
  hoverStateChanged();
  emit stateChanged();
  update();
}

void TnHover::enterEvent(QEnterEvent*) {
  live_.hovered = true;
  changed();
}

void TnHover::leaveEvent(QEvent*) {
  live_.hovered = false;
  // Leaving also drops a press, so a later release is not a tap.
  live_.pressed = false;
  changed();
}

void TnHover::mousePressEvent(QMouseEvent* e) {
  // Accepted even when disabled, so that the press does not fall through to the parent.
  e->accept();
  if (!enabled() || e->button() != Qt::LeftButton) return;
  live_.pressed = true;
  // A press means the pointer is inside, even if no enter event came first.
  live_.hovered = true;
  changed();
}

void TnHover::mouseMoveEvent(QMouseEvent* e) {
  const bool inside = rect().contains(e->position().toPoint());
  if (live_.pressed && !inside) {
    // Qt's implicit grab delays the leave event: the tap is cancelled here.
    live_.pressed = false;
    live_.hovered = false;
    changed();
  } else if (!(e->buttons() & Qt::LeftButton) && inside != live_.hovered) {
    live_.hovered = inside;
    changed();
  }
  e->accept();
}

void TnHover::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() != Qt::LeftButton) return;
  // Read before the flag is cleared. A tap needs both a press that was not cancelled and a release
  // inside the widget.
  const bool tap = live_.pressed && rect().contains(e->position().toPoint());
  live_.pressed = false;
  changed();
  if (tap && enabled()) {
    // Copied first, because the callback may call setProps and replace onTap_ while it is running.
    auto fn = onTap_;
    invoke(fn);
  }
}

void TnHover::keyPressEvent(QKeyEvent* e) {
  const int k = e->key();
  if (enabled() && focusable_ && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space)) {
    e->accept();
    // A held key is swallowed without firing again.
    if (!e->isAutoRepeat()) {
      auto fn = onTap_;
      invoke(fn);
    }
    return;
  }
  QWidget::keyPressEvent(e);
}

void TnHover::focusInEvent(QFocusEvent* e) {
  const auto r = e->reason();
  // Only focus that arrived by keyboard counts as focused; a mouse click or a setFocus with
  // another reason does not show the focus look.
  live_.focused = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason;
  changed();
  QWidget::focusInEvent(e);
}

void TnHover::focusOutEvent(QFocusEvent* e) {
  live_.focused = false;
  changed();
  QWidget::focusOutEvent(e);
}

// ---- TnButton
// --------------------------------------------------------------------------------------------------

TnButton::TnButton(Props props, QWidget* parent) : TnHover({}, parent) {
  // Must exist before setProps, which reaches hoverStateChanged through apply.
  hoverT_ = new TnTween(this, 90, [this] { update(); });
  setProps(std::move(props));
}

void TnButton::setProps(Props props) {
  props_ = std::move(props);
  apply();
}

void TnButton::apply() {
  // A busy button keeps its callback in props_ but hands the base an empty one, so taps do nothing
  // until busy is cleared.
  const bool enabledNow = props_.onPressed && !props_.busy;
  // The present tooltip is passed back in because configureHover would otherwise erase it.
  configureHover(enabledNow ? props_.onPressed : std::function<void()>{}, toolTip(), true);
  setSizePolicy(props_.expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedHeight(props_.small ? 22 : 26);
  if (!props_.expand)
    setFixedWidth(sizeHint().width());
  else {
    setMinimumWidth(sizeHint().width());
    // Lifts the cap left by setFixedWidth if the button was not expanding before.
    setMaximumWidth(QWIDGETSIZE_MAX);
  }
  if (props_.busy && spinner_ == nullptr) {
    spinner_ = new TnSpinner({.size = 13}, this);
    // The mouse must reach the button through the spinner lying on top of it.
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->show();
  } else if (!props_.busy && spinner_ != nullptr) {
    delete spinner_;
    spinner_ = nullptr;
  }
  hoverStateChanged();
  updateGeometry();
  update();
}

QSize TnButton::sizeHint() const {
  const TnTokens& t = TnTokens::of(this);
  const double pad = props_.small ? 7 : 10;
  const auto style = t.text(props_.small ? 11.5 : 12.5, {.height = 1.0, .w = 500});
  // A label 40 wide with an icon needs 20 + 40 + 19 = 79 at normal size. paintEvent uses the same
  // padding and the same 13 + 6 for the icon, so the two must change together.
  double w = 2 * pad + tnTextWidth(style, props_.label);
  if (props_.busy || props_.icon) w += 13 + 6;
  return {static_cast<int>(std::ceil(w)), props_.small ? 22 : 26};
}

void TnButton::hoverStateChanged() {
  hoverT_->setTarget(h() ? 1 : 0, isVisible());
  update();
}

void TnButton::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  const double k = hoverT_->value();
  QColor fill, outline, label;
  switch (props_.kind) {
    case TnButtonKind::primary:
      fill = outline = tnMix(t.primary, t.primaryHover, k);
      label = t.onPrimary;
      break;
    case TnButtonKind::secondary:
      fill = tnMix(t.surface, t.hoverBg, k);
      outline = tnMix(t.line2, t.ink4, k);
      label = t.ink;
      break;
    case TnButtonKind::ghost:
      fill = tnMix(QColor(0, 0, 0, 0), t.hoverBg, k);
      outline = tnMix(QColor(0, 0, 0, 0), t.line, k);
      // At both ends of the blend the exact colours are used instead of the mixed ones.
      if (k == 0) fill = outline = QColor(0, 0, 0, 0);
      if (k == 1) {
        fill = t.hoverBg;
        outline = t.line;
      }
      label = t.ink2;
      break;
    case TnButtonKind::danger:
      fill = tnMix(t.surface, t.badSoft(), k);
      outline = TnTokens::alpha(t.bad, 0.45);
      label = t.bad;
      break;
  }
  QPainter p(this);
  // A button without a handler is dimmed, but a busy one keeps full strength.
  if (!props_.onPressed && !props_.busy) p.setOpacity(0.45);
  // A pressed button sits half a pixel lower.
  const double dy = enabled() && pressed() ? 0.5 : 0;
  const double bodyH = props_.small ? 22 : 26;
  const QRectF body(0, dy, width(), bodyH);
  tnPaintBox(p, body, 3, fill, outline);
  const double pad = props_.small ? 7 : 10;
  const auto style = t.text(props_.small ? 11.5 : 12.5, {.color = label, .height = 1.0, .w = 500});
  double contentW = tnTextWidth(style, props_.label) + ((props_.busy || props_.icon) ? 19 : 0);
  // An expanded button centres its content in the full width; a fixed one was sized to fit and
  // starts at the padding.
  double x = props_.expand ? (width() - contentW) / 2 : pad;
  if (props_.busy || props_.icon) {
    const QRectF iconBox(x, body.top() + (bodyH - 13) / 2, 13, 13);
    if (props_.busy && spinner_ != nullptr) {
      // The spinner takes the label colour of the tokens in force now (the theme can change after
      // construction).
      auto* sp = static_cast<TnSpinner*>(spinner_);
      // Compared first so that setProps is not called on every paint.
      if (sp->color() != label) sp->setProps({.size = 13, .color = label});
      spinner_->move(static_cast<int>(std::round(iconBox.left())),
                     static_cast<int>(std::round(iconBox.top())));
    } else if (props_.icon) {
      tnPaintIcon(p, *props_.icon, iconBox, label, 1.8);
    }
    x += 19;
  }
  tnDrawText(p, style, QRectF(x, body.top(), width() - x, bodyH), props_.label,
             Qt::AlignLeft | Qt::AlignVCenter);
}

// ---- TnIconButton
// ----------------------------------------------------------------------------------------------

TnIconButton::TnIconButton(Props props, QWidget* parent) : TnHover({}, parent) {
  setProps(std::move(props));
}

void TnIconButton::setProps(Props props) {
  props_ = std::move(props);
  configureHover(props_.onPressed, props_.tooltip, true);
  // Rounded up so that a fractional size still fits: 22.5 gives a 23 pixel square.
  const int s = static_cast<int>(std::ceil(props_.size));
  setFixedSize(s, s);
  update();
}

QSize TnIconButton::sizeHint() const {
  const int s = static_cast<int>(std::ceil(props_.size));
  return {s, s};
}

void TnIconButton::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool on = h();
  if (on) {
    p.setPen(Qt::NoPen);
    p.setBrush(t.hoverBg);
    p.drawRoundedRect(QRectF(0, 0, props_.size, props_.size), 3, 3);
  }
  // Centres the 15 pixel icon: a size of 26 leaves 5.5 on each side.
  const double o = (props_.size - 15) / 2;
  tnPaintIcon(p, props_.icon, QRectF(o, o, 15, 15), on ? t.ink : t.ink3, 1.8);
}

// ---- TnCheck
// ---------------------------------------------------------------------------------------------------

TnCheck::TnCheck(Props props, QWidget* parent) : TnHover({}, parent) {
  // Both tweens are needed by the time setProps runs, since it sets a target on checkT_ straight
  // away.
  hoverT_ = new TnTween(this, 90, [this] { update(); });
  checkT_ = new TnTween(this, 90, [this] { update(); });
  setProps(std::move(props));
  checkT_->jump(props_.value ? 1 : 0);
}

void TnCheck::setProps(Props props) {
  props_ = std::move(props);
  const bool v = props_.value;
  auto cb = props_.onChanged;
  // v is the value now shown, so a tap asks for its opposite and leaves this widget as it is until
  // setProps is called again.
  configureHover(cb ? std::function<void()>([cb, v] { cb(!v); }) : std::function<void()>{}, QString(), true);
  checkT_->setTarget(v ? 1 : 0, isVisible());
  setFixedSize(sizeHint());
  update();
}

QSize TnCheck::sizeHint() const {
  const TnTokens& t = TnTokens::of(this);
  const auto style = t.text(12.5, {.color = t.ink2});
  // The height is at least that of the box, even where the caption's line is lower.
  return {static_cast<int>(std::ceil(15 + 8 + tnTextWidth(style, props_.label))),
          static_cast<int>(std::ceil(std::max(15.0, tnLineBox(style).height)))};
}

void TnCheck::hoverStateChanged() {
  hoverT_->setTarget(h() ? 1 : 0, isVisible());
}

void TnCheck::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  const double c = checkT_->value();
  const QRectF box(0, std::round((height() - 15) / 2.0), 15, 15);
  const QColor fill = tnMix(t.fieldBg, t.primary, c);
  // The hover tint is mixed in first, so it fades out as the tick comes in and has no effect at c
  // = 1.
  const QColor outline = tnMix(tnMix(t.line2, t.ink4, hoverT_->value()), t.primary, c);
  tnPaintBox(p, box, 3, fill, outline);
  if (c > 0) {
    p.save();
    p.setOpacity(c);
    tnPaintIcon(p, TnIcons::check, QRectF(box.left() + 2, box.top() + 2, 11, 11), QColor(255, 255, 255), 2.4);
    p.restore();
  }
  tnDrawText(p, t.text(12.5, {.color = t.ink2}), QRectF(23, 0, width() - 23, height()), props_.label);
}

// ---- TnKbd
// -----------------------------------------------------------------------------------------------------

TnKbd::TnKbd(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  // Clicks pass through to whatever lies beneath the key label.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
}

void TnKbd::setText(QString t) {
  text_ = std::move(t);
  setFixedSize(sizeHint());
  update();
}

QSize TnKbd::sizeHint() const {
  const TnTokens& t = TnTokens::of(this);
  const auto style = t.mono(10.5, t.ink3, 1.0, 500);
  // A border of 1 and a padding of 4 on each side; paintEvent insets the text by the same 5.
  return {static_cast<int>(std::ceil(1 + 4 + tnTextWidth(style, text_) + 4 + 1)), 18};
}

void TnKbd::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect());
  QPainterPath outer;
  outer.addRoundedRect(r, 3, 3);
  QPainterPath inner;
  // The inner shape stops two pixels above the bottom but one from the other edges, which leaves a
  // thicker lower edge.
  inner.addRoundedRect(r.adjusted(1, 1, -1, -2), 2, 2);
  p.fillPath(outer, t.line2);
  p.fillPath(inner, t.surface);
  tnDrawText(p, t.mono(10.5, t.ink3, 1.0, 500), r.adjusted(5, 1, -5, -2), text_, Qt::AlignCenter, false);
}

// ---- TnLabelled
// ------------------------------------------------------------------------------------------------

namespace {
class Caption : public QWidget {
 public:
  Caption(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    const TnTokens& t = TnTokens::of(this);
    // Measured once here, while the colour is looked up on each paint.
    setFixedHeight(static_cast<int>(std::ceil(tnLineBox(style(t)).height)));
    setMinimumWidth(static_cast<int>(std::ceil(tnTextWidth(style(t), text_))));
  }
  TnTextStyle style(const TnTokens& t) const { return t.text(12, {.color = t.ink2, .w = 500}); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    tnDrawText(p, style(TnTokens::of(this)), QRectF(rect()), text_);
  }

 private:
  QString text_;
};
}  // namespace

TnLabelled::TnLabelled(QString label, QWidget* child, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  l->addWidget(new Caption(std::move(label), this), 0, Qt::AlignLeft);
  l->addWidget(child, 0, Qt::AlignLeft);
}

// ---- text inputs
// -----------------------------------------------------------------------------------------------

namespace {

// Fusion without Qt's text cursor (the inputs paint their own 2-px accent cursor) and with the bullet.
class InputStyle : public QProxyStyle {
 public:
  // QProxyStyle takes ownership of the style it wraps.
  InputStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  int pixelMetric(PixelMetric m, const QStyleOption* o, const QWidget* w) const override {
    if (m == PM_TextCursorWidth) return 0;
    if (m == PM_DefaultFrameWidth) return 0;
    return QProxyStyle::pixelMetric(m, o, w);
  }
  int styleHint(StyleHint h, const QStyleOption* o, const QWidget* w, QStyleHintReturn* r) const override {
    if (h == SH_LineEdit_PasswordCharacter) return 0x2022;
    return QProxyStyle::styleHint(h, o, w, r);
  }
};

QStyle* inputStyle() {
  static QPointer<QStyle> s;
  if (s == nullptr) {
    s = new InputStyle;
    // setStyle does not take ownership, so the application owns the one shared style. The QPointer
    // turns null when the application deletes it, and the next call builds another.
    s->setParent(qApp);
  }
  return s;
}

class Blink : public QObject {
 public:
  Blink(QWidget* w) : QObject(w), w_(w) {
    // Half the flash time is one on or off phase: 1000 gives 500. The floor also gives the timer a
    // usable interval when the flash time is 0.
    timer_.setInterval(std::max(100, QGuiApplication::styleHints()->cursorFlashTime() / 2));
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      on_ = !on_;
      w_->update();
    });
  }
  void restart() {
    on_ = true;
    // A flash time of 0 means no blinking; the timer is then not started and the cursor stays on.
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
    // The comparison limits this to a real colour change, since setting a palette while painting
    // asks for another paint.
    if (palette().color(QPalette::Text) != t.ink) transparentInput(this, t);
    QLineEdit::paintEvent(e);
    if (hasFocus() && blink_->on() && !isReadOnly()) {
      QPainter p(this);
      const QRect c = cursorRect();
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
    // Restarted after each key, so the cursor stays visible while typing.
    blink_->restart();
  }

 private:
  Blink* blink_;
};

class PlainEdit : public QPlainTextEdit {
 public:
  // The text is painted on the viewport, so that is the widget the blink has to update.
  explicit PlainEdit(QWidget* parent) : QPlainTextEdit(parent), blink_(new Blink(viewport())) {
    setStyle(inputStyle());
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Hides Qt's own cursor; paintEvent draws the replacement.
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
  void wheelEvent(QWheelEvent* e) override {
    if (tnIsZoomWheel(e)) {
      // Left to the parents, so zooming also works with the pointer over the text.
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
  FieldFrame(QWidget* parent, std::function<bool()> focused)
      : QWidget(parent), focused_(std::move(focused)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    // Asked on each paint and not stored, so the owner must call update when the focus changes;
    // the event filters of TnField and TnTextArea do so.
    const bool f = focused_();
    tnPaintBox(p, QRectF(rect()), 3, t.fieldBg, f ? t.accent : t.line2, f ? 1.5 : 1);
  }

 private:
  std::function<bool()> focused_;
};

void transparentInput(QWidget* w, const TnTokens& t) {
  QPalette pal = w->palette();
  // A transparent base lets the fill of FieldFrame show through.
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Text, t.ink);
  pal.setColor(QPalette::PlaceholderText, t.ink4);
  pal.setColor(QPalette::Highlight, TnTokens::alpha(t.accent, 0.35));
  pal.setColor(QPalette::HighlightedText, t.ink);
  w->setPalette(pal);
}

}  // namespace

TnField::TnField(Props props, QWidget* parent) : QWidget(parent) {
  // edit_ is assigned on the next line; the closure is called only when the frame paints, which is
  // after that.
  frame_ = new FieldFrame(this, [this] { return focusLook_ || edit_->hasFocus(); });
  edit_ = new LineEdit(frame_);
  edit_->installEventFilter(this);
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    // Qualified: with a std::function argument, unqualified lookup would find std::invoke, which throws when empty.
    tn::detail::invoke(props_.onSubmitted, edit_->text());
  });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setProps(std::move(props));
  // Put off until the event loop runs. With edit_ as context, nothing happens if the field is
  // destroyed first.
  if (props_.autofocus) QTimer::singleShot(0, edit_, [e = edit_] { e->setFocus(Qt::OtherFocusReason); });
}

void TnField::setProps(Props props) {
  props_ = std::move(props);
  const TnTokens& t = TnTokens::of(this);
  edit_->setFont(props_.mono ? t.mono(12.5).font() : t.text(12.5).font());
  transparentInput(edit_, t);
  edit_->setPlaceholderText(props_.hint.value_or(QString()));
  edit_->setEchoMode(props_.obscure ? QLineEdit::Password : QLineEdit::Normal);
  // 32767 is QLineEdit's own default limit.
  edit_->setMaxLength(props_.maxLength.value_or(32767));
  edit_->setEnabled(props_.enabled);
  edit_->setInputMethodHints(props_.keyboardType == TnKeyboard::email    ? Qt::ImhEmailCharactersOnly
                             : props_.keyboardType == TnKeyboard::digits ? Qt::ImhDigitsOnly
                                                                         : Qt::ImhNone);
  edit_->setAccessibleName(props_.label);
  const int labelH = static_cast<int>(std::ceil(tnLineBox(t.text(11.5, {.w = 500})).height));
  // Label line, gap of 5 and frame of 32: a line height of 14 gives 51.
  setFixedHeight(labelH + 5 + 32);
  update();
  // The geometry code sits in the resize branch of eventFilter, so it is run here with a made-up
  // event, even if the size did not change.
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

bool TnField::eventFilter(QObject* o, QEvent* e) {
  if (o == edit_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) frame_->update();
  if (o == this && e->type() == QEvent::Resize) {
    const int top = height() - 32;
    frame_->setGeometry(0, top, width(), 32);
    edit_->setGeometry(9, 7, std::max(0, width() - 18), 18);
  }
  // Never consumes an event: the filter only watches, and edit_ still gets its focus events.
  return false;
}

void TnField::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  // Brings the frame and the input back in line when the field's width has changed since they were
  // placed.
  if (frame_->geometry().width() != width()) {
    frame_->setGeometry(0, height() - 32, width(), 32);
    edit_->setGeometry(9, 7, std::max(0, width() - 18), 18);
  }
  const auto ls = t.text(11.5, {.color = t.ink2, .w = 500});
  const double rowH = height() - 32 - 5;
  // A label wider than the field is limited to the field's width, and the help text then gets no
  // room.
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
    // The accessible name holds the full sentence, while the painted one may be shortened to fit.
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
  // As in TnField, edit_ is set before the first paint asks for it.
  frame_ = new FieldFrame(this, [this] { return edit_->hasFocus(); });
  edit_ = new PlainEdit(frame_);
  edit_->installEventFilter(this);
  // The padding comes from the 10 pixels relayout leaves around the input, so the document adds
  // none.
  edit_->document()->setDocumentMargin(0);
  const TnTokens& t = TnTokens::of(this);
  edit_->setFont(t.mono(11.5).font());
  transparentInput(edit_, t);
  transparentInput(edit_->viewport(), t);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (props_.label) l->addWidget(new Caption(*props_.label, this), 0, Qt::AlignLeft);
  l->addWidget(frame_);
  if (props_.shownLimit > 0) {
    // Made only when a limit is set; showRest returns at once without it.
    rest_ = new RestLine(this);
    rest_->hide();
    l->addWidget(rest_);
  }
  frame_->installEventFilter(this);
  // Only the changed characters get the line height; the layout follows once the edit is done.
  connect(edit_->document(), &QTextDocument::contentsChange, this, [this](int pos, int removed, int added) {
    // Applying the line height changes the document too, and would otherwise be recorded as
    // another edit.
    if (formatting_) return;
    // An edit that replaces everything shown (select all, then type or paste) replaces the kept rest too.
    if (!replacing_ && !tail_.isEmpty() && pos == 0 && removed > 0 &&
        edit_->document()->characterCount() - 1 == added) {
      // characterCount includes the closing paragraph mark, so the test holds when the added text
      // is all there is. Typing one letter over a full selection gives a count of 2 with 1 added.
      tail_.clear();
      showRest();
    }
    // An upper end below the lower one means nothing is pending. Otherwise the range grows to
    // cover both edits: 5 to 8 and 20 to 25 become 5 to 25.
    const bool clean = dirtyTo_ < dirtyFrom_;
    dirtyFrom_ = clean ? pos : std::min(dirtyFrom_, pos);
    dirtyTo_ = clean ? pos + added : std::max(dirtyTo_, pos + added);
  });
  // Qt emits contentsChanged after contentsChange, so the range is up to date when relayout reads
  // it.
  connect(edit_->document(), &QTextDocument::contentsChanged, this, [this] { relayout(); });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  relayout();
}

void TnTextArea::setText(const QString& t) {
  qsizetype cut = t.size();
  if (props_.shownLimit > 0 && t.size() > props_.shownLimit) {
    // Cuts at the last line break at or before the limit. With a limit of 10, "abc\ndefghijkl"
    // shows "abc" and keeps "\ndefghijkl", so the two parts joined give the original again.
    cut = t.lastIndexOf(QLatin1Char('\n'), props_.shownLimit);
    // Without such a break, or with one only at the very start, the cut falls exactly on the
    // limit.
    if (cut <= 0) cut = props_.shownLimit;
  }
  tail_ = cut < t.size() ? t.mid(cut) : QString();
  // Tells the change handler that this replacement is not the user's, so the tail just stored is
  // not thrown away.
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
  // Each line break in the tail starts one more line: 3 shown blocks and a tail of "\nd\ne" make
  // 5.
  const auto all = shown + static_cast<double>(tail_.count(QLatin1Char('\n')));
  line->setText(QStringLiteral("Lines 1 to ") + QString::fromStdString(tn::tnInt(shown)) + QStringLiteral(" of ") +
                QString::fromStdString(tn::tnInt(all)) +
                QStringLiteral(" shown; the rest is kept as it stands and goes with the text."));
  line->show();
}

int TnTextArea::boxHeight() const {
  return frame_->height();
}

void TnTextArea::formatBlocks(int from, int to) {
  QTextDocument* d = edit_->document();
  QTextBlock first = d->findBlock(std::max(0, from)), last = d->findBlock(std::max(0, to));
  // A position outside the document finds no block, so the range falls back to the document's
  // first or last one.
  if (!first.isValid()) first = d->begin();
  if (!last.isValid()) last = d->lastBlock();
  bool needed = false;
  for (QTextBlock b = first; b.isValid() && !needed; b = b.next()) {
    const QTextBlockFormat f = b.blockFormat();
    needed = f.lineHeightType() != QTextBlockFormat::FixedHeight || f.lineHeight() != kAreaLine;
    if (b == last) break;
  }
  // Stops here when each block in the range already has the line height, so typing within a line
  // makes no further change to the document.
  if (!needed) return;
  formatting_ = true;
  QTextCursor c(d);
  c.setPosition(first.position());
  // A block's length includes its separator; taking one off keeps the selection from reaching into
  // the next block.
  c.setPosition(last.position() + std::max(0, last.length() - 1), QTextCursor::KeepAnchor);
  QTextBlockFormat f;
  f.setLineHeight(kAreaLine, QTextBlockFormat::FixedHeight);
  // Merging sets only the line height and keeps the blocks' other properties.
  c.mergeBlockFormat(f);
  formatting_ = false;
}

void TnTextArea::relayout() {
  if (formatting_) return;
  if (dirtyTo_ >= dirtyFrom_) {
    formatBlocks(dirtyFrom_, dirtyTo_);
    // Marks the range as empty again.
    dirtyTo_ = dirtyFrom_ - 1;
  }
  // The box grows to maxLines at most, so counting stops there.
  const int cap = std::max(props_.minLines, props_.maxLines);
  int lines = 0;
  for (QTextBlock b = edit_->document()->begin(); b.isValid() && lines < cap; b = b.next()) {
    // A wrapped block counts each of its lines, and one not laid out yet counts as one.
    lines += std::max(1, b.layout() != nullptr && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1);
  }
  // Clamped again because the last block counted can carry the sum past the limit.
  const int shown = std::clamp(lines, props_.minLines, std::max(props_.minLines, props_.maxLines));
  // Ten pixels of padding above and below, rounded to a whole pixel: 3 lines give 51.75 + 20,
  // which becomes 72.
  const int h = static_cast<int>(std::floor(shown * kAreaLine + 20 + 0.5));
  frame_->setFixedHeight(h);
  edit_->setGeometry(10, 10, std::max(0, frame_->width() - 20), h - 20);
}

bool TnTextArea::eventFilter(QObject* o, QEvent* e) {
  if (o == edit_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) frame_->update();
  if (o == frame_ && e->type() == QEvent::Resize) {
    edit_->setGeometry(10, 10, std::max(0, frame_->width() - 20), std::max(0, frame_->height() - 20));
    // A new width changes the wrapping and so the line count. The recount waits for the event
    // loop, and it settles once the height stays the same.
    QTimer::singleShot(0, this, [this] { relayout(); });
  }
  return false;
}

// ---- menus
// -----------------------------------------------------------------------------------------------------

namespace tn::detail {

namespace {

class MenuList : public QWidget {
 public:
  MenuList(QWidget* parent, std::vector<MenuRow> rows, int current, double width,
           std::function<void(int)> pick)
      : QWidget(parent), rows_(std::move(rows)), sel_(current), pick_(std::move(pick)) {
    setObjectName(QStringLiteral("tnMenuList"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Each row is 26 high; painting and hit testing divide by the same number.
    setFixedSize(static_cast<int>(width), static_cast<int>(rows_.size()) * 26);
    setCursor(Qt::PointingHandCursor);
  }
  int selected() const { return sel_; }

 protected:
  void paintEvent(QPaintEvent* e) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    // Only rows touching the exposed area are painted: from 60 to 129 these are rows 2 to 4.
    const int first = std::max(0, e->rect().top() / 26);
    const int last = std::min(static_cast<int>(rows_.size()) - 1, e->rect().bottom() / 26);
    for (int i = first; i <= last; ++i) {
      const QRectF r(0, i * 26, width(), 26);
      // The current row is marked only after an arrow key was used and while the mouse points at
      // no row.
      if (i == hover_ || (hover_ < 0 && i == sel_ && keyed_)) p.fillRect(r, t.hoverBg);
      double x = 10;
      const MenuRow& row = rows_[static_cast<size_t>(i)];
      if (row.swatch) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(*row.swatch);
        p.drawRoundedRect(QRectF(x, r.top() + 8, 10, 10), 2, 2);
        p.restore();
        x += 18;
      }
      const TnTextStyle s = row.mono ? t.mono(11.5, row.color) : t.text(row.size, {.color = row.color});
      tnDrawText(p, s, QRectF(x, r.top(), width() - x - 10, 26), row.label);
    }
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const int i = static_cast<int>(e->position().y()) / 26;
    if (i != hover_) {
      hover_ = i;
      update();
    }
  }
  void leaveEvent(QEvent*) override {
    hover_ = -1;
    update();
  }
  // Keeps the press from travelling up to the widgets behind the list.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const int i = static_cast<int>(e->position().y()) / 26;
    // The release can land outside the list after a drag, so the row is checked.
    if (i >= 0 && i < static_cast<int>(rows_.size())) pick_(i);
  }
  void keyPressEvent(QKeyEvent* e) override {
    const int n = static_cast<int>(rows_.size());
    switch (e->key()) {
      case Qt::Key_Down:
        sel_ = std::min(n - 1, sel_ + 1);
        keyed_ = true;
        // Hands the highlight over to the keyboard until the mouse reaches a row again.
        hover_ = -1;
        update();
        break;
      case Qt::Key_Up:
        sel_ = std::max(0, sel_ - 1);
        keyed_ = true;
        hover_ = -1;
        update();
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (sel_ >= 0 && sel_ < n) pick_(sel_);
        break;
      case Qt::Key_Escape:
        // -1 stands for closing without a choice; showMenu then does not call onPick.
        pick_(-1);
        break;
      default:
        break;
    }
    // Other keys are swallowed as well, so they don't reach the widgets behind the menu.
    e->accept();
  }

 private:
  std::vector<MenuRow> rows_;
  int sel_;
  int hover_ = -1;
  bool keyed_ = false;
  std::function<void(int)> pick_;
};

class MenuScroll : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  void wheelEvent(QWheelEvent* e) override {
    if (tnIsZoomWheel(e)) {
      e->ignore();
      return;
    }
    QScrollArea::wheelEvent(e);
  }
};

}  // namespace

// Opens a list of rows at a point given in the coordinates of the overlay's root and returns the
// card. Without an overlay or rows it returns null and onPick is not called.
QWidget* showMenu(QWidget* anchor, QPoint at, double minWidth, std::vector<MenuRow> rows, int current,
                  std::function<void(int)> onPick) {
  TnOverlay* ov = TnOverlay::find(anchor);
  if (ov == nullptr || rows.empty()) return nullptr;
  const TnTokens& t = TnTokens::of(anchor);
  double width = minWidth;
  for (const MenuRow& r : rows) {
    const TnTextStyle s = r.mono ? t.mono(11.5) : t.text(r.size);
    // Matches what MenuList paints: 10 on each side, 18 for a swatch, and 2 for the card's border.
    // A label of 100 with a swatch needs 140.
    width = std::max(width, tnTextWidth(s, r.label) + 20 + (r.swatch ? 18 : 0) + 2);
  }
  width = std::ceil(width);
  // Filled once the barrier exists, as the close callback must be made before it.
  auto holder = std::make_shared<QPointer<QWidget>>();
  auto close = [holder] {
    if (*holder != nullptr) {
      (*holder)->hide();
      (*holder)->deleteLater();
    }
  };
  QWidget* barrier = ov->addBarrier(QColor(0, 0, 0, 0), false, close);
  *holder = barrier;
  TnTokens::setOverride(barrier, &t);
  auto* card = new TnOverlayCard(barrier);
  // Counted here because rows is moved into the list further down.
  const int n = static_cast<int>(rows.size());
  const int listH = n * 26;
  // 16 rows take 418 and fit; 17 would need 444, so the card stops at 420 and scrolls.
  const int cardH = std::min(listH + 2, 420);
  card->resize(static_cast<int>(width), cardH);
  auto* scroll = new MenuScroll(card);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setGeometry(1, 1, card->width() - 2, cardH - 2);
  scroll->viewport()->setAutoFillBackground(false);
  auto* list = new MenuList(nullptr, std::move(rows), current, width - 2, [close, onPick](int i) {
    // Closed before the choice is reported. The list survives this call because the barrier is
    // deleted later, from the event loop.
    close();
    if (i >= 0) invoke(onPick, i);
  });
  scroll->setWidget(list);
  list->setAutoFillBackground(false);  // QScrollArea turns it on; the card paints the fill
  const QPoint la = ov->toLayer(at);
  const QSize layer = ov->layerSize().toSize();
  // Pushes the card back inside the layer. The inner max keeps the bounds in order when the card
  // is wider than the layer; it then starts at 0.
  const int x = std::clamp(la.x(), 0, std::max(0, layer.width() - card->width()));
  const int y = std::clamp(la.y(), 0, std::max(0, layer.height() - card->height()));
  card->move(x, y);
  card->show();
  // The list needs the focus for its arrow, Return and Escape keys.
  list->setFocus(Qt::PopupFocusReason);
  return card;
}

// ---- select
// ----------------------------------------------------------------------------------------------------

SelectCore::SelectCore(QWidget* parent) : TnHover({}, parent) {}

void SelectCore::setCore(QStringList labels, int current, std::optional<QString> caption,
                         std::optional<double> width, bool mono, std::function<void(int)> onChosen) {
  labels_ = std::move(labels);
  current_ = current;
  caption_ = std::move(caption);
  width_ = width;
  mono_ = mono;
  onChosen_ = std::move(onChosen);
  // With no labels there is nothing to open, so the tap handler stays empty.
  configureHover(labels_.isEmpty() ? std::function<void()>{} : std::function<void()>([this] { openMenu(); }),
                 QString(), true);
  setFixedSize(sizeHint());
  update();
}

QSize SelectCore::sizeHint() const {
  const TnTokens& t = TnTokens::of(this);
  const TnTextStyle s = mono_ ? t.mono(11.5) : t.text(12.5);
  // A negative index means no choice and shows an empty box; any other must be a valid position in
  // labels_.
  const QString shown = current_ >= 0 ? labels_[current_] : QString();
  // Padding of 8, the text, a gap of 8, the 12 pixel arrow and padding of 7. paintEvent subtracts
  // the same numbers.
  double w = width_.value_or(8 + tnTextWidth(s, shown) + 8 + 12 + 7);
  double h = 26;
  if (caption_) {
    h += std::ceil(tnLineBox(t.text(12, {.w = 500})).height) + 6;
    w = std::max(w, tnTextWidth(t.text(12, {.w = 500}), *caption_));
  }
  return {static_cast<int>(std::ceil(w)), static_cast<int>(h)};
}

QRectF SelectCore::boxRect() const {
  const TnTokens& t = TnTokens::of(this);
  // Must reserve the same caption height and gap of 6 as sizeHint, or the box would not end at the
  // widget's bottom.
  const double top = caption_ ? std::ceil(tnLineBox(t.text(12, {.w = 500})).height) + 6 : 0;
  const TnTextStyle s = mono_ ? t.mono(11.5) : t.text(12.5);
  const QString shown = current_ >= 0 ? labels_[current_] : QString();
  const double w = width_.value_or(std::ceil(8 + tnTextWidth(s, shown) + 8 + 12 + 7));
  return {0, top, w, 26};
}

void SelectCore::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  if (caption_)
    tnDrawText(p, t.text(12, {.color = t.ink2, .w = 500}), QRectF(0, 0, width(), boxRect().top() - 6),
               *caption_);
  const QRectF box = boxRect();
  tnPaintBox(p, box, 3, t.fieldBg, t.line2);
  const TnTextStyle s = mono_ ? t.mono(11.5, t.ink) : t.text(12.5, {.color = t.ink});
  const QString shown = current_ >= 0 ? labels_[current_] : QString();
  const double avail = box.width() - 8 - 7 - 12 - 8;
  // The arrow follows the text, not the right edge. A long label is held to the free width, so
  // that the arrow stays inside: a box of 100 leaves 65.
  const double tw = std::min(avail, tnTextWidth(s, shown));
  tnDrawText(p, s, QRectF(box.left() + 8, box.top(), std::max(0.0, avail), 26), shown);
  tnPaintIcon(p, TnIcons::chevd, QRectF(box.left() + 8 + tw + 8, box.top() + 7, 12, 12), t.ink3, 1.8);
}

QWidget* SelectCore::openMenu() {
  if (labels_.isEmpty()) return nullptr;
  TnOverlay* ov = TnOverlay::find(this);
  if (ov == nullptr) return nullptr;
  const TnTokens& t = TnTokens::of(this);
  std::vector<MenuRow> rows;
  for (int i = 0; i < labels_.size(); ++i)
    rows.push_back({labels_[i], i == current_ ? t.accent : t.ink, {}, mono_});
  const QRectF box = boxRect();
  const QPoint at =
      tnMapToRoot(this, QPoint(static_cast<int>(box.left()), static_cast<int>(box.bottom())), ov->root());
  // The select can be destroyed while its menu is open; the choice is then dropped.
  QPointer<SelectCore> self(this);
  // With nothing chosen, the arrow keys start from the first row.
  menu_ =
      showMenu(this, at, std::max(160.0, box.width()), std::move(rows), std::max(0, current_), [self](int i) {
        if (self != nullptr) invokeCopy(self->onChosen_, i);
      });
  return menu_;
}

// ---- segments and tabs
// -----------------------------------------------------------------------------------------

Segment::Segment(QWidget* parent, bool tab) : TnHover({}, parent), tab_(tab) {
  hoverT_ = new TnTween(this, 120, [this] { update(); });
  selT_ = new TnTween(this, 120, [this] { update(); });
}

void Segment::setSegment(QString label, bool selected, std::function<void()> onTap) {
  // A null label marks a segment that has not been filled yet: its first state is set at once, and
  // later ones are animated.
  const bool first = label_.isNull();
  label_ = std::move(label);
  selected_ = selected;
  configureHover(std::move(onTap), QString(), true);
  if (first)
    selT_->jump(selected ? 1 : 0);
  else
    selT_->setTarget(selected ? 1 : 0, isVisible());
  setFixedSize(sizeHint());
  update();
}

QSize Segment::sizeHint() const {
  const TnTokens& t = TnTokens::of(this);
  if (tab_) {
    // The selected tab is set in a heavier weight, so its width can change with the selection;
    // setSegment fixes the size again and the row must be laid out after it.
    const auto s = t.text(12.5, {.height = 1.0, .w = selected_ ? 500 : 400});
    return {static_cast<int>(std::ceil(22 + tnTextWidth(s, label_))), 30};
  }
  const auto s = t.text(11.5, {.height = 1.0, .w = 500});
  return {static_cast<int>(std::ceil(16 + tnTextWidth(s, label_))), 20};
}

void Segment::hoverStateChanged() {
  hoverT_->setTarget(h() ? 1 : 0, isVisible());
}

void Segment::focusInEvent(QFocusEvent* e) {
  TnHover::focusInEvent(e);
  // A segment's parent is the row, and the row's parent is the core. Reached by Tab, a segment
  // scrolled out of sight is brought into view.
  if (auto* core =
          dynamic_cast<SegmentedCore*>(parentWidget() != nullptr ? parentWidget()->parentWidget() : nullptr))
    core->ensureVisible(this);
}

void Segment::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  const double s = selT_->value(), hv = hoverT_->value();
  const QColor clear(0, 0, 0, 0);
  if (tab_) {
    const QColor restFill = tnMix(clear, clear, hv);
    const QColor fill = tnMix(restFill, TnTokens::alpha(t.accent, 0.06), s);
    if (fill.alpha() > 0) p.fillRect(rect(), fill);
    const QColor edge = TnTokens::alpha(t.accent, s);
    // The underline fades in with the selection and takes the plain accent colour once the blend
    // is complete.
    if (s > 0) p.fillRect(QRectF(0, height() - 2, width(), 2), s >= 1 ? t.accent : edge);
    const QColor ink = tnMix(tnMix(t.ink3, t.ink, hv), t.ink, s);
    tnDrawText(p, t.text(12.5, {.color = ink, .height = 1.0, .w = selected_ ? 500 : 400}),
               QRectF(0, 0, width(), height() - 2), label_, Qt::AlignCenter, false);
    return;
  }
  const QColor selFill = t.selectedChip();
  // At full selection the exact colour is used, with no mixing.
  const QColor fill = s >= 1 ? selFill : tnMix(tnMix(clear, t.hoverBg, hv), selFill, s);
  const QColor outline = TnTokens::alpha(t.accent, 0.55 * s);
  tnPaintBox(p, QRectF(rect()), 2, fill, s > 0 ? outline : clear);
  const QColor selInk = t.dark ? t.ink : t.accent;
  const QColor ink = s >= 1 ? selInk : tnMix(tnMix(t.ink3, t.ink, hv), selInk, s);
  tnDrawText(p, t.text(11.5, {.color = ink, .height = 1.0, .w = 500}), QRectF(rect()), label_,
             Qt::AlignCenter, false);
}

SegmentedCore::SegmentedCore(QWidget* parent, bool tabs) : QWidget(parent), tabs_(tabs) {
  row_ = new QWidget(this);
  row_->setAttribute(Qt::WA_TranslucentBackground);
  if (tabs_) setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SegmentedCore::setCore(QStringList labels, int current, std::function<void(int)> onChosen) {
  // Existing segments are reused in place, so a change of selection animates and the focus stays
  // where it is.
  while (static_cast<int>(segs_.size()) > labels.size()) {
    delete segs_.back();
    segs_.pop_back();
  }
  while (static_cast<int>(segs_.size()) < labels.size()) {
    auto* s = new Segment(row_, tabs_);
    segs_.push_back(s);
    s->show();
  }
  // One callback shared by the segments. The copy TnHover takes before a tap keeps it alive even
  // if the callback calls setCore again.
  auto chosen = std::make_shared<std::function<void(int)>>(std::move(onChosen));
  for (int i = 0; i < labels.size(); ++i)
    segs_[i]->setSegment(labels[i], i == current, [chosen, i] { (*chosen)(i); });
  relayout();
  updateGeometry();
}

QSize SegmentedCore::sizeHint() const {
  int w = 0;
  for (Segment* s : segs_) w += s->sizeHint().width();
  // The plain form adds a 2 pixel rim on each side, the same offset relayout gives the row.
  return tabs_ ? QSize(w, 30) : QSize(w + 4, 24);
}

void SegmentedCore::relayout() {
  int x = 0;
  for (Segment* s : segs_) {
    s->move(x, 0);
    x += s->width();
  }
  if (tabs_) {
    // Scrolling moves the row to the left beneath the widget's edge.
    row_->setGeometry(-scroll_, 0, x, 30);
    setMinimumHeight(30);
    setMaximumHeight(30);
  } else {
    row_->setGeometry(2, 2, x, 20);
    setFixedSize(x + 4, 24);
  }
}

void SegmentedCore::resizeEvent(QResizeEvent*) {
  if (tabs_) {
    // Pulls the row back when the widget widens: a row of 600 in 400 may scroll by 200, but in 500
    // only by 100.
    scroll_ = std::clamp(scroll_, 0, std::max(0, row_->width() - width()));
    relayout();
  }
}

void SegmentedCore::ensureVisible(Segment* s) {
  if (!tabs_) return;
  const int l = s->x(), r = s->x() + s->width();
  // With a width of 400 and no scroll, a segment from 380 to 460 moves the row by 60. One wider
  // than the view ends up aligned to its right edge.
  if (l < scroll_) scroll_ = l;
  if (r > scroll_ + width()) scroll_ = r - width();
  scroll_ = std::clamp(scroll_, 0, std::max(0, row_->width() - width()));
  relayout();
}

void SegmentedCore::wheelEvent(QWheelEvent* e) {
  if (!tabs_ || tnIsZoomWheel(e)) {
    e->ignore();
    return;
  }
  // Touchpads report pixels, which are used as they are; otherwise a wheel notch of 120 moves the
  // row by 50.
  QPointF d = e->pixelDelta().isNull() ? QPointF(e->angleDelta()) / 120.0 * 50 : QPointF(e->pixelDelta());
  if (d.x() == 0 || row_->width() <= width()) {
    e->ignore();  // vertical movement belongs to the page
    return;
  }
  scroll_ = std::clamp(scroll_ - static_cast<int>(d.x()), 0, std::max(0, row_->width() - width()));
  relayout();
  e->accept();
}

void SegmentedCore::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  if (tabs_) {
    p.fillRect(QRectF(0, height() - 1, width(), 1), t.line);
    return;
  }
  tnPaintBox(p, QRectF(rect()), 3, t.fieldBg, t.line2);
}

}  // namespace tn::detail
