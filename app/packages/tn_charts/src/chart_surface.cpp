/*
 * Keeps a chart's base layer in an image and draws the overlay fresh on top at each paint, so a
 * moving crosshair need not repaint the series. markBaseDirty asks for new base content;
 * paintEvent then patches the image if size, scale and theme still match, and otherwise makes a
 * new one. Subclasses supply layout, painting and gesture handling, and the zoom claims they take
 * are recorded here for release.
 */
#include "tn_charts/chart_surface.h"

#include <QElapsedTimer>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTouchEvent>
#include <cmath>

#include "tn_charts/render.h"
#include "tn_design_system/callbacks.h"

TnLayeredSurface::TnLayeredSurface(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the widget before a paint, so paintEvent has to cover all of it itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TnLayeredSurface::~TnLayeredSurface() { releaseClaims(); }

void TnLayeredSurface::markBaseDirty() {
  dirty_ = true;
  update();
}

bool TnLayeredSurface::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      if (touchEvent(static_cast<QTouchEvent*>(e))) {
        e->accept();
        return true;
      }
      break;
    case QEvent::NativeGesture:
      if (gestureEvent(static_cast<QNativeGestureEvent*>(e))) {
        e->accept();
        return true;
      }
      e->ignore();
      return false;
    default:
      break;
  }
  return QWidget::event(e);
}

void TnLayeredSurface::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Input between a resize and the next paint hit-tests the new layout.
  if (live() && laidOut() != QSizeF(size())) layoutTo(QSizeF(size()));
}

void TnLayeredSurface::paintEvent(QPaintEvent*) {
  QElapsedTimer timer;
  timer.start();
  QPainter p(this);
  const TnChartTheme& th = TnChartTheme::of(this);
  const QSizeF sz(size());
  try {
    if (!live()) {
      p.fillRect(rect(), th.bg);
    } else {
      if (laidOut() != sz) layoutTo(sz);
      // Device pixels per logical pixel at this paint: the painter's own scale when it is a plain one (so a
      // render into a 2× image gets a 2× buffer), else the widget's screen, UI scale and zoom.
      const QTransform dt = p.deviceTransform();
      double dpr = dt.type() <= QTransform::TxScale && dt.m11() > 0 && dt.m11() == dt.m22() ? dt.m11()
                                                                                            : tnDeviceScale(this);
      // Written as a negation so that NaN fails it along with zero and negative scales.
      if (!(dpr > 0) || !std::isfinite(dpr)) dpr = 1;
      const bool same = !buffer_.isNull() && bufferSize_ == sz && bufferDpr_ == dpr && bufferTheme_ == &th;
      bool patched = false;
      if (dirty_ && same) {
        // The same buffer brought up to date where it can be; else painted whole below.
        QPainter bp(&buffer_);
        patched = paintBaseLayerPart(bp, sz, th, dpr);
      }
      if (patched) {
        dirty_ = false;
        ++basePaints_;
      } else if (dirty_ || !same) {
        buffer_ = tnChartImage(sz, dpr);
        bufferSize_ = sz;
        bufferDpr_ = dpr;
        bufferTheme_ = &th;
        // Cleared before painting, so a markBaseDirty call made during the paint still counts for
        // the next one.
        dirty_ = false;
        ++basePaints_;
        if (!buffer_.isNull()) {
          QPainter bp(&buffer_);
          paintingBuffer_ = true;
          try {
            paintBaseLayer(bp, sz, th, dpr);
          } catch (...) {
            paintingBuffer_ = false;
            throw;
          }
          paintingBuffer_ = false;
        }
      }
      // Without an image the base goes straight to the widget, and the next paint tries to
      // allocate again.
      if (buffer_.isNull())
        paintBaseLayer(p, sz, th, dpr);
      else
        p.drawImage(QPointF(0, 0), buffer_);
      paintOverlayLayer(p, sz, th);
    }
  } catch (const std::exception& e) {
    qCritical("Chart paint failed: %s", e.what());
  }
  // Ends the painter before the callback runs, so onPainted never meets an active painter on this
  // widget.
  p.end();
  tn::detail::invoke(onPainted, static_cast<double>(timer.nsecsElapsed()) / 1e6);
}

void TnLayeredSurface::claim(TnZoomClaims::Key key) {
  TnZoomClaims::claim(key, this);
  claims_.insert(key);
}

void TnLayeredSurface::release(TnZoomClaims::Key key) {
  // Only a key this surface recorded is released, which leaves another surface's claim alone.
  if (claims_.erase(key)) TnZoomClaims::release(key);
}

void TnLayeredSurface::releaseClaims() {
  // Calls the registry directly, since release(k) would erase from claims_ during the loop.
  for (const auto& k : claims_) TnZoomClaims::release(k);
  claims_.clear();
}
