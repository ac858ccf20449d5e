/*
 * Turns mouse, key and focus events into hover, press and focus states and into taps. The handlers
 * write live_ and then call changed(), which runs the builder, the hook, the signal and the
 * repaint in that order. The getters prefer override_ when it is set, while live_ goes on
 * following the events underneath.
 */
#include "tn_design_system/hover.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "tn_design_system/callbacks.h"

using tn::detail::invoke;

// ---- TnHover
// ---------------------------------------------------------------------------------------------------

TnHover::TnHover(QWidget* parent) : TnHover(Props{}, parent) {}

TnHover::TnHover(Props props, QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setProps(std::move(props));
}

void TnHover::setProps(Props props) {
  builder_ = std::move(props.builder);
  configureHover(std::move(props.onTap), std::move(props.tooltip), props.focusable);
  changed();
}

void TnHover::configureHover(std::function<void()> onTap, QString tooltip, bool focusable) {
  onTap_ = std::move(onTap);
  focusable_ = focusable;
  setToolTip(tooltip);
  applyPolicy();
}

void TnHover::applyPolicy() {
  const bool canFocus = focusable_ && enabled();
  setFocusPolicy(canFocus ? Qt::TabFocus : Qt::NoFocus);
  // A new policy does not take away focus the widget already holds, so it is given up here.
  if (!canFocus && hasFocus()) clearFocus();
  setCursor(enabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool TnHover::hovered() const {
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
  content_ = content;
  if (content_ != nullptr) {
    content_->setParent(this);
    content_->setGeometry(rect());
    // Qt hides a widget when its parent changes, so it has to be shown again.
    content_->show();
  }
}

void TnHover::resizeEvent(QResizeEvent* e) {
  if (content_ != nullptr) content_->setGeometry(rect());
  QWidget::resizeEvent(e);
}

void TnHover::changed() {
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
  live_.pressed = false;
  changed();
}

void TnHover::mousePressEvent(QMouseEvent* e) {
  e->accept();
  if (!enabled() || e->button() != Qt::LeftButton) return;
  live_.pressed = true;
  // A press proves that the pointer is here, even if no enter event came first.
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
    // With the left button up, the position itself corrects a hover state that missed its enter or
    // leave.
    live_.hovered = inside;
    changed();
  }
  e->accept();
}

void TnHover::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() != Qt::LeftButton) return;
  // Taken before the flag is cleared. Dragging outside has already reset it in mouseMoveEvent(),
  // so coming back in before the release makes no tap.
  const bool tap = live_.pressed && rect().contains(e->position().toPoint());
  live_.pressed = false;
  changed();
  if (tap && enabled()) {
    // The handler may set new props or delete this widget, which would destroy onTap_ while it
    // runs; the local copy survives that.
    auto fn = onTap_;
    invoke(fn);
  }
}

void TnHover::keyPressEvent(QKeyEvent* e) {
  const int k = e->key();
  if (enabled() && focusable_ && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space)) {
    e->accept();
    // A held key is still consumed, but only its first press counts as a tap.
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
  // Only focus that arrives by keyboard sets the flag, so a click or a call from code gives no
  // focus look.
  live_.focused = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason;
  changed();
  QWidget::focusInEvent(e);
}

void TnHover::focusOutEvent(QFocusEvent* e) {
  live_.focused = false;
  changed();
  QWidget::focusOutEvent(e);
}
