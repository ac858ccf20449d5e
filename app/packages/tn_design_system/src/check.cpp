/*
 * Draws a tick box with a caption and reports taps through the hover base class. setProps turns
 * the change callback into the tap handler and sizes the widget, and two tweens hold the hover and
 * tick blends that paintEvent mixes into colours. A tap only reports the wanted value; the mark
 * moves once the owner passes that value back through setProps.
 */
#include "tn_design_system/check.h"

#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "tn_design_system/boxes.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/tween.h"

// ---- TnCheck
// ---------------------------------------------------------------------------------------------------

TnCheck::TnCheck(Props props, QWidget* parent) : TnHover({}, parent) {
  hoverT_ = new TnTween(this, 90, [this] { update(); });
  checkT_ = new TnTween(this, 90, [this] { update(); });
  setProps(std::move(props));
  // A box built already ticked starts at its final blend instead of fading in.
  checkT_->jump(props_.value ? 1 : 0);
}

void TnCheck::setProps(Props props) {
  props_ = std::move(props);
  const bool v = props_.value;
  auto cb = props_.onChanged;
  // The handler keeps the value of this call, so it must be rebuilt whenever the value changes.
  configureHover(cb ? std::function<void()>([cb, v] { cb(!v); }) : std::function<void()>{}, QString(), true);
  checkT_->setTarget(v ? 1 : 0, isVisible());
  setFixedSize(sizeHint());
  update();
}

QSize TnCheck::sizeHint() const {
  const TnTokens& t = TnTokens::of(this);
  const auto style = t.text(12.5, {.color = t.ink2});
  // 15 for the box and 8 for the gap: the caption starts at 23 in paintEvent.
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
  // Rounding keeps the box on whole pixels: height 18 gives 1.5, drawn at 2.
  const QRectF box(0, std::round((height() - 15) / 2.0), 15, 15);
  const QColor fill = tnMix(t.fieldBg, t.primary, c);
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
