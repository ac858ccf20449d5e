// The two-layer chart surface: a base layer drawn once into a device-scale back buffer and stamped on every
// repaint, with a cheap overlay painted over it per frame. It also keeps the zoom claims its gestures hold.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <set>

#include "tn_charts/theme.h"
#include "tn_design_system/zoom.h"

class QNativeGestureEvent;
class QTouchEvent;

// The long press's selection feedback: Linux has no facility for it.
inline void tnSelectionHaptic() {}

class TnLayeredSurface : public QWidget {
 public:
  explicit TnLayeredSurface(QWidget* parent = nullptr);
  ~TnLayeredSurface() override;

  // Called at the end of every paint event with its duration in ms.
  std::function<void(double ms)> onPainted;
  int64_t basePaints() const { return basePaints_; }
  double bufferDpr() const { return bufferDpr_; }
  const QImage& buffer() const { return buffer_; }
  bool holdsClaims() const { return !claims_.empty(); }

 protected:
  // False once the controller is gone or disposed: then only the background is painted and input is ignored.
  virtual bool live() const = 0;
  virtual QSizeF laidOut() const = 0;
  virtual void layoutTo(QSizeF size) = 0;
  virtual void paintBaseLayer(QPainter& p, QSizeF size, const TnChartTheme& theme, double dpr) = 0;
  virtual void paintOverlayLayer(QPainter& p, QSizeF size, const TnChartTheme& theme) = 0;
  // Brings the back buffer's base, painted last by paintBaseLayer at this size, scale and theme, up to date
  // in place; false, with nothing painted, when the whole base must be painted again.
  virtual bool paintBaseLayerPart(QPainter&, QSizeF, const TnChartTheme&, double) { return false; }
  // True while paintBaseLayer paints into the back buffer (which stays for paintBaseLayerPart).
  bool paintingBuffer() const { return paintingBuffer_; }

  // Touch sequences and trackpad gestures; true when handled (the event is then accepted, so nothing around
  // the view, such as the whole-interface zoom, sees it). Other native gestures are left to the parents.
  virtual bool touchEvent(QTouchEvent*) { return false; }
  virtual bool gestureEvent(QNativeGestureEvent*) { return false; }

  void markBaseDirty();
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

  void claim(TnZoomClaims::Key key);
  void release(TnZoomClaims::Key key);
  void releaseClaims();

 private:
  QImage buffer_;
  QSizeF bufferSize_;
  double bufferDpr_ = 0;
  const TnChartTheme* bufferTheme_ = nullptr;
  bool dirty_ = true;
  bool paintingBuffer_ = false;
  int64_t basePaints_ = 0;
  std::set<TnZoomClaims::Key> claims_;
};
