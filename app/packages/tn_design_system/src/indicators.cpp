/*
 * Two endlessly looping indicators, a spinner of eight spokes and a dot with a swelling, fading
 * halo, each driven by its own animation from 0 to 1. The animation callback stores the current
 * step or phase and asks for a repaint; paintEvent then turns that stored value into alphas and
 * radii through the pure functions in tn::detail. The gallery setters stop the animation and pin
 * the value, which holds a still frame, and nothing here starts it again.
 */
#include "tn_design_system/indicators.h"

#include <QColor>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "tn_design_system/tokens.h"

// ---- indicators
// ------------------------------------------------------------------------------------------------

namespace tn::detail {

// v = 0.3 gives floor(2.4) = 2. The end value 1.0 would give 8, which the clamp folds back to 7.
int spinnerStep(double v) {
  return std::clamp(static_cast<int>(std::floor(v * 8)), 0, 7);
}

// The spoke at step is the faintest (1 * 0.75 / 8 + 0.25, about 0.34) and the one just behind it
// is at 1.0. The second modulo is needed because % keeps the sign: for i - step = -1 it turns -1
// into 7.
double spokeAlpha(int i, int step) {
  return (((i - step) % 8 + 8) % 8 + 1) * 0.75 / 8 + 0.25;
}

// The halo stays under the 6 px dot until v passes 1/3; at v = 1 it fills the 10 px widget with
// alpha 0, so the jump back to 0 is not seen.
Halo liveDotHalo(double v) {
  return {4 + 6 * v, (1 - v) * 0.45};
}

}  // namespace tn::detail

TnSpinner::TnSpinner(Props props, QWidget* parent) : QWidget(parent), props_(props) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  const int s = static_cast<int>(std::ceil(props_.size));
  setFixedSize(s, s);
  anim_.setStartValue(0.0);
  anim_.setEndValue(1.0);
  anim_.setDuration(800);
  anim_.setLoopCount(-1);
  QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    const int s = tn::detail::spinnerStep(v.toDouble());
    if (s != step_) {  // only 8 repaints per cycle
      step_ = s;
      update();
    }
  });
  anim_.start();
}

void TnSpinner::setProps(Props props) {
  props_ = props;
  const int s = static_cast<int>(std::ceil(props_.size));
  setFixedSize(s, s);
  update();
}

void TnSpinner::setStepForGallery(int step) {
  anim_.stop();
  step_ = std::clamp(step, 0, 7);
  update();
}

void TnLiveDot::setPhaseForGallery(double v) {
  anim_.stop();
  v_ = std::clamp(v, 0.0, 1.0);
  update();
}

void TnSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The spokes are laid out in a 24 by 24 box, whatever the requested size.
  p.scale(props_.size / 24.0, props_.size / 24.0);
  const QColor base = props_.color.value_or(TnTokens::of(this).ink3);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 8; ++i) {
    p.save();
    p.translate(12, 12);
    p.rotate(i * 45.0);
    QColor c = base;
    c.setAlphaF(static_cast<float>(tn::detail::spokeAlpha(i, step_)));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(-1, -10, 2, 6), 1, 1);
    p.restore();
  }
}

TnLiveDot::TnLiveDot(TnTone tone, QWidget* parent) : QWidget(parent), tone_(tone) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(10, 10);
  anim_.setStartValue(0.0);
  anim_.setEndValue(1.0);
  anim_.setDuration(1800);
  anim_.setLoopCount(-1);
  QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    v_ = v.toDouble();
    update();
  });
  anim_.start();
}

void TnLiveDot::setTone(TnTone t) {
  tone_ = t;
  update();
}

void TnLiveDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = TnTokens::of(this).tone(tone_);
  const auto halo = tn::detail::liveDotHalo(v_);
  p.setPen(Qt::NoPen);
  p.setBrush(TnTokens::alpha(c, halo.alpha));
  p.drawEllipse(QPointF(5, 5), halo.diameter / 2, halo.diameter / 2);
  p.setBrush(c);
  p.drawEllipse(QPointF(5, 5), 3, 3);
}
