// The on-screen XY plot: TnPlotView keeps one controller for its whole life and hosts TnPlotChart, the
// interactive surface turning keys, mouse, wheel, touch and trackpad pinches into crosshair, zoom, pan,
// reset and pick operations.
#pragma once

#include <QPointF>
#include <QWidget>
#include <map>

class QNativeGestureEvent;
class QTouchEvent;
#include <memory>
#include <optional>

#include "tn_charts/chart_surface.h"
#include "tn_charts/plot.h"

class TnPlotChart : public TnLayeredSurface {
 public:
  TnPlotChart(std::shared_ptr<TnPlotController> controller, QString semanticLabel, QWidget* parent = nullptr);
  ~TnPlotChart() override;
  TnPlotController& controller() const { return *c_; }
  bool dragging() const { return dragging_; }

 protected:
  bool live() const override { return c_ && !c_->disposed(); }
  QSizeF laidOut() const override { return c_->size; }
  void layoutTo(QSizeF s) override { c_->layout(s); }
  void paintBaseLayer(QPainter& p, QSizeF s, const TnChartTheme& t, double dpr) override {
    c_->paintBase(p, s, t, dpr);
  }
  void paintOverlayLayer(QPainter& p, QSizeF s, const TnChartTheme& t) override { c_->paintOverlay(p, s, t); }

  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void down(QPointF p, std::optional<TnZoomClaims::Key> touch);
  void move(QPointF p, std::optional<TnZoomClaims::Key> touch);
  void up(QPointF p, std::optional<TnZoomClaims::Key> touch);
  void cancel(TnZoomClaims::Key touch);
  void setDragging(bool on);
  bool touchEvent(QTouchEvent* e) override;
  bool gestureEvent(QNativeGestureEvent* e) override;
  QPointF plotCentre() const;

  std::shared_ptr<TnPlotController> c_;
  QPointF last_, down_;
  bool dragging_ = false;
  std::map<TnZoomClaims::Key, QPointF> touches_;
  std::optional<double> pinch_;
  bool pinching_ = false;
  double scale_ = 1.0, lastScale_ = 1.0;
  std::optional<qint64> lastTap_;
};

class TnPlotView : public QWidget {
 public:
  struct Props {
    std::vector<std::shared_ptr<TnPlotSeries>> series;
    std::vector<TnPlotMark> marks;
    TnPlotFormat xFormat, yFormat;  // empty: keep the controller's current one
    QString xTitle, yTitle;
    std::optional<std::pair<double, double>> xRange;
    std::optional<std::vector<double>> xTicks, yTicks;
    TnRowsAt rowsAt;
    std::function<void(double)> onPick;
    std::optional<double> height;
    bool legend = true;
    std::optional<TnPriceScale> xScale, yScale;  // taken once, when the controller is made
    QString semanticLabel;
  };
  explicit TnPlotView(Props props, QWidget* parent = nullptr);
  ~TnPlotView() override;
  // A rebuild: new settings and data for the same controller, so the user's zoom stays.
  void setProps(Props props);
  TnPlotController& controller() const { return *c_; }
  TnPlotChart* chart() const { return chart_; }

 private:
  void apply(Props& p);
  std::shared_ptr<TnPlotController> c_;
  TnPlotChart* chart_;
};
