// The on-screen time-series chart over one TnChartController: the two-layer surface, and keys, wheel, mouse
// drags, touch, trackpad pinches and flings turned into the controller's operations, with the interactive
// layers offered every pointer and key event first.
#pragma once

#include <QAbstractAnimation>
#include <QPointF>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tn_charts/chart_surface.h"
#include "tn_charts/controller.h"

class QNativeGestureEvent;
class QTouchEvent;

// A frame clock for animations that run until stopped: passes the time since start to its callback.
class TnTicker : public QAbstractAnimation {
 public:
  explicit TnTicker(std::function<void(int elapsedMs)> tick, QObject* parent = nullptr)
      : QAbstractAnimation(parent), tick_(std::move(tick)) {}
  int duration() const override { return -1; }

 protected:
  void updateCurrentTime(int t) override { tick_(t); }

 private:
  std::function<void(int)> tick_;
};

class TnChart : public TnLayeredSurface {
 public:
  struct Props {
    bool autofocus = false;
    QString semanticLabel;
    std::function<void(double ms)> onPainted;
  };
  enum class Drag { none, pan, priceAxis, timeAxis, separator, layer, crosshair };

  TnChart(std::shared_ptr<TnChartController> controller, Props props, QWidget* parent = nullptr);
  ~TnChart() override;
  void setController(std::shared_ptr<TnChartController> controller);
  void setProps(Props props);
  TnChartController& controller() const { return *c_; }

  // Gesture state, read by tests.
  Drag drag() const { return drag_; }
  double velocity() const { return velocity_; }
  bool flinging() const { return ticker_->state() == QAbstractAnimation::Running; }

  // The label a layer gets for a key: "Escape", "Arrow Left", "L", "F5", or the key's text.
  static QString keyLabel(const QKeyEvent* e);

 protected:
  bool live() const override { return c_ && !c_->isDisposed(); }
  QSizeF laidOut() const override { return c_->size(); }
  void layoutTo(QSizeF s) override { c_->layout(s); }
  void paintBaseLayer(QPainter& p, QSizeF s, const TnChartTheme& t, double dpr) override;
  bool paintBaseLayerPart(QPainter& p, QSizeF s, const TnChartTheme& t, double dpr) override;
  void paintOverlayLayer(QPainter& p, QSizeF s, const TnChartTheme& t) override;

  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  using Key = TnZoomClaims::Key;
  TnChartPointer pointerAt(TnPointerPhase phase, QPointF p) const;
  bool offer(TnPointerPhase phase, QPointF p);
  int paneAt(double y) const;
  double plotWidth() const { return c_->timeScale().width; }
  void setCursorAt(QPointF p);
  void doubleTap(QPointF p);
  void hover(QPointF p);
  void mouseDown(QPointF p);
  void mouseMove(QPointF p);
  void mouseUp(QPointF p);
  void touchDown(Key k, QPointF p);
  void touchMove(Key k, QPointF p);
  void pinchTo();
  void touchUp(Key k, QPointF p);
  bool touchEvent(QTouchEvent* e) override;
  bool gestureEvent(QNativeGestureEvent* e) override;
  void pzStart(Key k);
  void sample(double dx);
  void fling();
  void tick(int elapsedMs);
  void stopFling();
  void endGesture();
  std::vector<std::pair<Key, QPointF>>::iterator touch(Key k);

  std::shared_ptr<TnChartController> c_;
  Props props_;
  TnTicker* ticker_;
  Drag drag_ = Drag::none;
  int dragPane_ = -1, separator_ = -1;
  QPointF last_, start_;
  Qt::CursorShape cursor_ = Qt::CrossCursor;
  double velocity_ = 0;
  std::optional<int> lastTick_;
  std::deque<std::pair<qint64, double>> samples_;
  std::vector<std::pair<Key, QPointF>> touches_;  // in the order they went down
  std::optional<Key> primary_;
  std::optional<qint64> touchDownAt_;
  bool longPress_ = false;
  std::optional<double> pinchDistance_, pinchSpacing_;
  double pinchAnchor_ = 0;
  std::optional<qint64> lastTapAt_;
  QPointF lastTapPos_;
  double lastScale_ = 1, gestureScale_ = 1;
  bool pinching_ = false, wheelSequence_ = false, shown_ = false, starting_ = false;
  int longPressToken_ = 0;
  QMetaObject::Connection base_, overlay_;
};
