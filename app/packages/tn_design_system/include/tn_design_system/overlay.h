// Time, animation, overlays and painting utilities shared by every design-system view.
#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <cmath>
#include <exception>
#include <functional>
#include <utility>

class QPainter;
class QPainterPath;

namespace tn::detail {

// Runs a caller's callback; an exception is logged and never reaches Qt.
template <typename F, typename... A>
void invoke(const F& f, A&&... args) {
  if (!f) return;
  try {
    f(std::forward<A>(args)...);
  } catch (const std::exception& e) {
    qCritical("Callback failed: %s", e.what());
  } catch (...) {
    qCritical("Callback failed with an unknown exception");
  }
}

// The same on a copy of the callback, for a control whose owner may set it again from inside the call, which
// replaces the callback that is running.
template <typename F, typename... A>
void invokeCopy(F f, A&&... args) {
  invoke(f, std::forward<A>(args)...);
}

// Runs a caller's callback and returns its result; an empty callback or an exception (logged) gives fallback.
template <typename R, typename F, typename... A>
R invokeOr(R fallback, const F& f, A&&... args) {
  if (!f) return fallback;
  try {
    return f(std::forward<A>(args)...);
  } catch (const std::exception& e) {
    qCritical("Callback failed: %s", e.what());
  } catch (...) {
    qCritical("Callback failed with an unknown exception");
  }
  return fallback;
}

}  // namespace tn::detail

// The clock of every design-system timer. Tests replace it with TnTestClock.
class TnClock {
 public:
  static qint64 nowMs();
  // Microseconds on the same clock (the test clock's milliseconds × 1000).
  static qint64 nowUs();
  // Calls fn after ms unless context has been destroyed meanwhile.
  static void singleShot(int ms, QObject* context, std::function<void()> fn);
};

// A manual clock: nothing happens until advance(). Also drives every QAbstractAnimation.
class TnTestClock {
 public:
  static void install(qint64 startMs = 0);
  static void uninstall();
  static bool installed();
  static void advance(qint64 ms);  // fires due timers in time order and steps the animations
  static void resetForTests() { uninstall(); }
};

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

// The floating layer of a window root: tooltips, menus, toasts, dialogs, the palette and the zoom badge are
// child widgets of the root kept on top by it.
class TnOverlay : public QObject {
  Q_OBJECT
 public:
  static TnOverlay* install(QWidget* root);
  // The overlay of the nearest ancestor root that has one; none when there is none.
  static TnOverlay* find(const QWidget* w);
  QWidget* root() const { return root_; }

  // Adds a floating entry on top of everything. Entries are laid out in layer coordinates (the root's size
  // divided by the UI scale) and shown at the UI scale, outside any zoom.
  void add(QWidget* entry);
  void raiseAll();
  QSizeF layerSize() const;
  QRect layerRect() const { return QRect(QPoint(0, 0), layerSize().toSize()); }
  // A point of the root in layer coordinates.
  QPoint toLayer(QPoint rootPoint) const;

  // A barrier over the whole root. modal: scrim-coloured, keeps keyboard focus inside, Escape and a click
  // call onDismiss. Not modal: transparent, a click calls onDismiss and is not passed on.
  QWidget* addBarrier(QColor fill, bool modal, std::function<void()> onDismiss);
  // True while any barrier made by addBarrier exists (a dialog, menu or the palette is open).
  bool barrierOpen() const;

  // The UI scale that overlays follow (set by TnUiScale). Entries already shown keep theirs.
  double uiScale() const { return uiScale_; }
  void setUiScale(double s) { uiScale_ = std::isfinite(s) && s > 0 ? s : 1.0; }
  bool scaled() const { return std::fabs(uiScale_ - 1.0) >= 0.001; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  explicit TnOverlay(QWidget* root);
  QWidget* root_;
  QList<QPointer<QWidget>> entries_;
  QList<QPointer<QWidget>> barriers_;
  double uiScale_ = 1.0;
};

// Maps a point of w into root's coordinates, also through a scaled page's graphics view.
QPoint tnMapToRoot(const QWidget* w, QPoint p, const QWidget* root);

// A rounded rectangle with an outline ring of the given width and an inner fill; opaque colours stay exact.
void tnPaintBox(QPainter& p, const QRectF& r, double radius, QColor fill, QColor outline, double width = 1);

// The card of a menu or dialog on the overlay: a surface box with an outline, which keeps clicks from
// reaching the barrier behind it.
class TnOverlayCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
};

// Blurred shadow (or glow) of a rounded rectangle, cached per size, radius, blur and device pixel ratio.
void tnPaintShadow(QPainter& p, const QRectF& rect, double radius, QColor color, double blur,
                   double spread = 0, QPointF offset = {});
void tnShadowCacheResetForTests();

// Anti-aliased rounded clipping of a container's children: a mouse-transparent cover raised above them that
// paints the backdrop outside the rounded rectangle and the border on it.
class TnCornerCover : public QWidget {
 public:
  TnCornerCover(QWidget* container, double radius, std::function<QColor()> border);
  void sync();

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  double radius_;
  std::function<QColor()> border_;
};

// The fill that a design-system container declares for its children's corner covers.
void tnSetBackdrop(QWidget* w, std::function<QColor()> fill);
QColor tnBackdropOf(const QWidget* w);

// The themed tooltip shown for any widget with a toolTip(); installed once per application.
void tnInstallTooltips();
// The same tooltip for a rectangle of w (a table cell), placed as for a widget of that box; false when w is
// outside any overlay root (the caller may fall back to QToolTip). Hidden when the pointer leaves w.
bool tnShowTooltipAt(QWidget* w, QRect box, const QString& text);
void tnHideTooltip();
QWidget* tnCurrentTooltip();
// A tooltip of its own timing and width: shown after delayMs of hover (dropped on leave or press), wrapped at
// maxWidth instead of 360.
struct TnTipOptions {
  int delayMs = 250;
  double maxWidth = 460;
};
void tnSetTip(QWidget* w, const QString& text, TnTipOptions options = {});
