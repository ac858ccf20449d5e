// The design system's easing curves and the number that animates towards a target.
#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>
#include <functional>

// The easing curves of the design system.
namespace TnEase {
QEasingCurve outCubic();  // (0.215, 0.61, 0.355, 1)
QEasingCurve inCubic();   // (0.42, 0, 1, 1)
QEasingCurve rail();      // (0, 0, 0.58, 1)
// The value of a cubic Bézier easing with control points (x1, y1), (x2, y2) at t.
double bezier(double x1, double y1, double x2, double y2, double t);
}  // namespace TnEase

// A number animated towards a target over a fixed duration; calls onStep on every change.
class TnTween : public QObject {
 public:
  TnTween(QObject* parent, int ms, std::function<void()> onStep, QEasingCurve curve = QEasingCurve::Linear);
  void setTarget(double v, bool animate = true);
  void jump(double v);
  double value() const { return value_; }
  double target() const { return target_; }

 private:
  QVariantAnimation anim_;
  double value_ = 0, target_ = 0;
  std::function<void()> onStep_;
};
