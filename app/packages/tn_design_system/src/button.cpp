/*
 * Draws a labelled push button and a square icon button on top of a shared hover base class, which
 * supplies the hover and pressed states. New props go through setProps, which stores them, passes
 * the press handler to configureHover and sizes the widget; painting then reads the stored props
 * and the current tokens. The labelled button also blends its colours by a hover tween and owns a
 * spinner child that exists only while it is busy.
 */
#include "tn_design_system/button.h"

#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QWidget>
#include <cmath>
#include <functional>
#include <utility>

#include "tn_design_system/boxes.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/tween.h"

// ---- TnButton
// --------------------------------------------------------------------------------------------------

TnButton::TnButton(Props props, QWidget* parent) : TnHover({}, parent) {
  // The tween has to exist before setProps runs, because apply ends in hoverStateChanged, which
  // uses hoverT_ without a null check.
  hoverT_ = new TnTween(this, 90, [this] { update(); });
  setProps(std::move(props));
}

void TnButton::setProps(Props props) {
  props_ = std::move(props);
  apply();
}

void TnButton::apply() {
  const bool enabledNow = props_.onPressed && !props_.busy;
  // While busy, an empty handler is handed over in place of the caller's, so presses don't reach
  // onPressed until setProps clears the flag.
  configureHover(enabledNow ? props_.onPressed : std::function<void()>{}, toolTip(), true);
  setSizePolicy(props_.expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedHeight(props_.small ? 22 : 26);
  if (!props_.expand)
    setFixedWidth(sizeHint().width());
  else {
    setMinimumWidth(sizeHint().width());
    // setFixedWidth pins both limits, so a button that was fixed before needs its maximum lifted
    // again before it can expand.
    setMaximumWidth(QWIDGETSIZE_MAX);
  }
  if (props_.busy && spinner_ == nullptr) {
    spinner_ = new TnSpinner({.size = 13}, this);
    // Mouse events pass through the spinner to the button beneath, and show() is needed because a
    // child added to a visible parent stays hidden.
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
  double w = 2 * pad + tnTextWidth(style, props_.label);
  // The 13 pixel icon and 6 pixel gap are the 19 that paintEvent adds. A small button with an icon
  // and a 40.2 wide label needs 14 + 40.2 + 19 = 73.2, rounded up to 74.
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
      // At both ends of the tween exact colours replace the blend: fully transparent at rest, the
      // plain tokens at full hover.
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
  // Only a button without a handler is dimmed; a busy one keeps its full strength.
  if (!props_.onPressed && !props_.busy) p.setOpacity(0.45);
  const double dy = enabled() && pressed() ? 0.5 : 0;
  const double bodyH = props_.small ? 22 : 26;
  const QRectF body(0, dy, width(), bodyH);
  tnPaintBox(p, body, 3, fill, outline);
  const double pad = props_.small ? 7 : 10;
  const auto style = t.text(props_.small ? 11.5 : 12.5, {.color = label, .height = 1.0, .w = 500});
  double contentW = tnTextWidth(style, props_.label) + ((props_.busy || props_.icon) ? 19 : 0);
  double x = props_.expand ? (width() - contentW) / 2 : pad;
  if (props_.busy || props_.icon) {
    const QRectF iconBox(x, body.top() + (bodyH - 13) / 2, 13, 13);
    if (props_.busy && spinner_ != nullptr) {
      // The spinner takes the label colour of the tokens in force now (the theme can change after
      // construction).
      auto* sp = static_cast<TnSpinner*>(spinner_);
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
  // Widgets have whole pixel sizes, so a fractional size is rounded up and the hover square, drawn
  // at the exact size, still fits.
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
  const double o = (props_.size - 15) / 2;
  tnPaintIcon(p, props_.icon, QRectF(o, o, 15, 15), on ? t.ink : t.ink3, 1.8);
}
