// UI scale and whole-interface zoom.
//
// Approach, chosen by a measured trial (docs/ui-scale-and-zoom.md: every p95 frame time within 1.18× of the
// unwrapped page; a private per-screen factor was slower at scale 2 and would change the window's logical
// frame): at scale 1 and zoom 1 the page is an ordinary child. Otherwise it is embedded in a QGraphicsView
// through a QGraphicsProxyWidget: the page is laid out at W/uiScale × H/uiScale and the view shows the part
// from `offset` at zoom × uiScale, so painting, hit tests and input follow one transform. The zoom badge is a
// plain child of TnZoom, outside the transform; overlays follow the UI scale through TnOverlay's own layer.
//
// Wheel deltas: tnScrollDelta gives positive dy for scrolling down, in logical pixels: -pixelDelta() when the
// device reports pixels, else -angleDelta() / 120 × 50 (50 px per notch), so one Ctrl+wheel notch away from
// the user zooms by e^(50/300).
#pragma once

#include <QGraphicsView>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <utility>

class QWheelEvent;
class QTouchEvent;
class QGraphicsProxyWidget;

double tnUiScaleStep(int delta, double value);
QPointF tnScrollDelta(const QWheelEvent* e);
// Device pixels per logical pixel of w, UI scale and zoom included.
double tnDeviceScale(const QWidget* w);

namespace tn::detail {

struct ZoomMath {
  double scale = 1.0;
  QPointF offset;
  QSizeF size;
  double maxScale = 4.0;

  double upper() const;  // maxScale, treated as 1 when below 1 or not finite
  QPointF clamp(QPointF o, double s) const;
  void set(QPointF focal, double value);
  void pan(QPointF delta);
  void reset() {
    scale = 1.0;
    offset = {};
  }
};

bool badgeVisible(double scale);
QString badgeText(double scale);

// UI-scale key handling of one key press: the new scale to report, or none when the key is not ours.
std::optional<double> uiScaleForKey(int key, Qt::KeyboardModifiers mods, double scale);

// Hosts a child directly, or scaled through a graphics view when the UI scale or the zoom is not 1.
class ScaledHost : public QWidget {
 public:
  explicit ScaledHost(QWidget* parent = nullptr);
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }
  void setUiScale(double s);
  double uiScale() const { return ui_; }
  void setZoom(double zoom, QPointF offset);
  bool scaled() const { return view_ != nullptr; }
  double factor() const { return scaled() ? ui_ * zoom_ : 1.0; }
  QGraphicsView* view() const { return view_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void apply();
  QWidget* child_ = nullptr;
  QWidget* frame_ = nullptr;
  QGraphicsView* view_ = nullptr;
  QGraphicsProxyWidget* proxy_ = nullptr;
  double ui_ = 1.0, zoom_ = 1.0;
  QPointF offset_;
};

}  // namespace tn::detail

// The process-wide set of claimed pointers: (device system id, point id); a trackpad gesture uses point id
// -1.
class TnZoomClaims {
 public:
  using Key = std::pair<qint64, int>;
  // The claim is also dropped when owner is destroyed.
  static void claim(Key key, QObject* owner = nullptr);
  static void release(Key key);
  static bool has(Key key);
  static void resetForTests();
};

class TnUiScale : public tn::detail::ScaledHost {
 public:
  struct Props {
    double scale = 1.0;
    QWidget* child = nullptr;
    std::function<void(double)> onScale = {};
  };
  explicit TnUiScale(Props props, QWidget* parent = nullptr);
  ~TnUiScale() override;
  void setProps(Props props);
  const Props& props() const { return props_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void tellOverlay();
  Props props_;
};

class TnZoom : public QWidget {
  Q_OBJECT
 public:
  struct Props {
    QWidget* child = nullptr;
    double maxScale = 4.0;
  };
  explicit TnZoom(Props props, QWidget* parent = nullptr);
  double scale() const { return z_.scale; }
  QPointF offset() const { return z_.offset; }
  void reset();
  void setZoomForGallery(double scale, QPointF offset);
  QWidget* badge() const { return badge_; }
  tn::detail::ScaledHost* host() const { return host_; }

 protected:
  bool event(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void setZoom(QPointF focal, double value);
  void apply();
  void handleTouch(QTouchEvent* e);
  Props props_;
  tn::detail::ZoomMath z_;
  tn::detail::ScaledHost* host_;
  QWidget* badge_;
  std::map<int, QPointF> touches_;
  std::optional<double> pinchDistance_, pinchScale_;
  QPointF pinchFocal_, pinchOffset_;
  std::optional<qint64> lastTwoFinger_;
  std::optional<double> panZoomBase_;
  double gestureScale_ = 1.0;
};
