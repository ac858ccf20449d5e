/*
 * Provides easing curves and a tween that moves one number towards a target, calling back on each
 * step. setTarget() runs the animation and jump() skips it; both keep target_ and value_ current,
 * so the callback can read the new value.
 */
#include "tn_design_system/tween.h"

#include <QAbstractAnimation>
#include <QEasingCurve>
#include <QObject>
#include <QPointF>
#include <QVariant>
#include <QVariantAnimation>
#include <functional>
#include <utility>

// ---- easing
// ----------------------------------------------------------------------------------------------------

namespace {
// The curve starts at (0, 0) implicitly; the single segment has to end at (1, 1) to be a complete
// easing curve.
QEasingCurve bezierCurve(double x1, double y1, double x2, double y2) {
  QEasingCurve c(QEasingCurve::BezierSpline);
  c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return c;
}
}  // namespace

QEasingCurve TnEase::outCubic() {
  return bezierCurve(0.215, 0.61, 0.355, 1.0);
}
QEasingCurve TnEase::inCubic() {
  return bezierCurve(0.42, 0, 1.0, 1.0);
}
QEasingCurve TnEase::rail() {
  return bezierCurve(0, 0, 0.58, 1.0);
}

double TnEase::bezier(double x1, double y1, double x2, double y2, double t) {
  auto coord = [](double a, double b, double s) {
    const double u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
  };
  // Bisection finds the parameter whose x equals t, which needs x1 and x2 within 0 to 1 so that x
  // only rises. With points (0, 0) and (0, 1), t = 0.125 gives parameter 0.5 and the result 0.5.
  double lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (coord(x1, x2, mid) < t ? lo : hi) = mid;
  }
  return coord(y1, y2, (lo + hi) / 2);
}

// ---- tween
// -----------------------------------------------------------------------------------------------------

TnTween::TnTween(QObject* parent, int ms, std::function<void()> onStep, QEasingCurve curve)
    : QObject(parent), onStep_(std::move(onStep)) {
  anim_.setDuration(ms);
  anim_.setEasingCurve(curve);
  QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    value_ = v.toDouble();
    if (onStep_) onStep_();
  });
}

void TnTween::setTarget(double v, bool animate) {
  // A repeated target neither restarts a running animation nor calls back, even when animate is
  // false.
  if (v == target_ && (anim_.state() == QAbstractAnimation::Running || value_ == v)) return;
  target_ = v;
  if (!animate) {
    jump(v);
    return;
  }
  anim_.stop();
  // Starting from the value now shown lets a change of target in mid-flight continue without a
  // jump.
  anim_.setStartValue(value_);
  anim_.setEndValue(v);
  anim_.start();
}

void TnTween::jump(double v) {
  anim_.stop();
  target_ = v;
  value_ = v;
  if (onStep_) onStep_();
}
