/*
 * Turns mouse, touch, wheel, key and native gesture input into calls on a shared controller, which
 * holds the scales and the crosshair. The controller answers with two signals: one marks the base
 * layer dirty, the other only asks for an update of the widget. Mouse and touch share the same
 * down, move and up path, where the distance from the press point separates a tap from a drag.
 * Touches and native pinches also take a zoom claim, which has to be released however the gesture
 * ends. The view around the chart creates the controller, passes new props on to it and disposes
 * of it.
 */
#include "tn_charts/plot_view.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "pointer_input.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/clock.h"

namespace {
using tn::charts::deviceId;
using tn::charts::distance;
using tn::charts::fromTouch;
}  // namespace

TnPlotChart::TnPlotChart(std::shared_ptr<TnPlotController> controller, QString semanticLabel, QWidget* parent)
    : TnLayeredSurface(parent), c_(std::move(controller)) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends move events only while a button is held, and hovering would show no
  // crosshair.
  setMouseTracking(true);
  setAttribute(Qt::WA_AcceptTouchEvents);
  setCursor(Qt::CrossCursor);
  setAccessibleName(semanticLabel);
  // With this as context the connections end with the widget, even if the shared controller lives
  // on.
  connect(c_.get(), &TnPlotController::baseRepaint, this, [this] { markBaseDirty(); });
  connect(c_.get(), &TnPlotController::overlayRepaint, this, [this] { update(); });
}

TnPlotChart::~TnPlotChart() = default;

QPointF TnPlotChart::plotCentre() const { return c_->plotRect.center(); }

void TnPlotChart::setDragging(bool on) {
  if (dragging_ == on) return;
  dragging_ = on;
  setCursor(on ? Qt::ClosedHandCursor : Qt::CrossCursor);
}

void TnPlotChart::down(QPointF p, std::optional<TnZoomClaims::Key> touch) {
  setFocus(Qt::MouseFocusReason);
  last_ = down_ = p;
  if (!touch) return;
  touches_[*touch] = p;
  claim(*touch);
  if (touches_.size() == 2) {
    const QPointF a = touches_.begin()->second, b = std::next(touches_.begin())->second;
    // The added 1 keeps the later division defined when both fingers have the same x. Only the
    // horizontal distance counts.
    pinch_ = std::fabs(a.x() - b.x()) + 1;
  }
}

void TnPlotChart::move(QPointF p, std::optional<TnZoomClaims::Key> touch) {
  if (touch) {
    auto it = touches_.find(*touch);
    if (it == touches_.end()) return;
    it->second = p;
    if (touches_.size() == 2 && pinch_) {
      const QPointF a = touches_.begin()->second, b = std::next(touches_.begin())->second;
      const double d = std::fabs(a.x() - b.x()) + 1;
      // Fingers going from 100 to 120 px apart zoom by 121 / 101, about 1.2. Storing d afterwards
      // makes each step relative to the last one.
      c_->zoom(QPointF((a.x() + b.x()) / 2, plotCentre().y()), d / *pinch_);
      pinch_ = d;
      return;
    }
  }
  const QPointF delta = p - last_;
  // Updated below the threshold too, so the drag does not jump when it starts: pressed at 100 and
  // moved to 103 and then 106, only the last 3 px are panned.
  last_ = p;
  if (distance(p, down_) > 4) {
    setDragging(true);
    c_->pan(delta);
  }
  c_->hover(p);
}

void TnPlotChart::up(QPointF p, std::optional<TnZoomClaims::Key> touch) {
  if (touch) {
    // A touch no longer in the map, for example after hideEvent cleared it, must not count as a
    // tap.
    if (!touches_.erase(*touch)) return;
    release(*touch);
    if (touches_.size() < 2) pinch_.reset();
  }
  setDragging(false);
  if (distance(p, down_) > 4) return;
  const qint64 now = TnClock::nowMs();
  // A second tap within 320 ms resets the view instead of picking. The first has already picked by
  // then, as nothing waits to see whether another follows.
  if (lastTap_ && now - *lastTap_ < 320) {
    c_->reset();
  } else if (c_->plotRect.contains(p)) {
    c_->hover(p);
    if (c_->crossX && c_->onPick) tn::detail::invoke(c_->onPick, *c_->crossX);
  }
  lastTap_ = now;
}

// Ends a touch without the tap handling of up(), so a cancelled touch neither picks nor resets.
void TnPlotChart::cancel(TnZoomClaims::Key touch) {
  if (!touches_.erase(touch)) return;
  release(touch);
  if (touches_.size() < 2) pinch_.reset();
}

void TnPlotChart::mousePressEvent(QMouseEvent* e) {
  if (!live() || fromTouch(e) || e->button() != Qt::LeftButton) return e->ignore();
  down(e->position(), std::nullopt);
}

// Qt sends this in place of the second press, so it must set down_ as a press does for the
// following release to be judged correctly.
void TnPlotChart::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void TnPlotChart::mouseMoveEvent(QMouseEvent* e) {
  if (!live() || fromTouch(e)) return e->ignore();
  if (e->buttons() & Qt::LeftButton)
    move(e->position(), std::nullopt);
  else if (e->buttons() == Qt::NoButton)
    c_->hover(e->position());
  else
    e->ignore();
}

void TnPlotChart::mouseReleaseEvent(QMouseEvent* e) {
  if (!live() || fromTouch(e) || e->button() != Qt::LeftButton) return e->ignore();
  up(e->position(), std::nullopt);
}

void TnPlotChart::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  // A crosshair set from the keyboard stays when the pointer leaves.
  if (live() && !c_->crossByKey) c_->clearCross();
}

void TnPlotChart::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // A hidden widget gets no end events: end the gesture here and give back every claim.
  releaseClaims();
  touches_.clear();
  pinch_.reset();
  pinching_ = false;
  setDragging(false);
}

void TnPlotChart::wheelEvent(QWheelEvent* e) {
  // A plain wheel turn is ignored so that it can reach a parent that scrolls.
  if (!live() || !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) return e->ignore();
  e->accept();
  const QPointF d = tnScrollDelta(e);
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  // With Shift held, some platforms report the wheel as horizontal, so the larger axis is used.
  const double dy = shift ? (std::fabs(d.x()) > std::fabs(d.y()) ? d.x() : d.y()) : d.y();
  if (!std::isfinite(dy) || dy == 0) return;
  // The exponential makes equal turns cancel out: -120 gives about 1.49, 120 gives about 0.67, and
  // their product is 1.
  c_->zoom(e->position(), std::exp(-dy / 300), shift);
}

void TnPlotChart::keyPressEvent(QKeyEvent* e) {
  if (!live() || (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) return e->ignore();
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const QRectF P = c_->plotRect;
  switch (e->key()) {
    case Qt::Key_Left:
      c_->step(shift ? -5 : -1);
      break;
    case Qt::Key_Right:
      c_->step(shift ? 5 : 1);
      break;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
    case Qt::Key_Up: {
      // Zooms in around the crosshair if there is one, so the inspected value stays in view.
      const QPointF at = c_->crossX ? QPointF(P.left() + tn::detail::xp(c_->xScale, *c_->crossX), P.center().y())
                                    : P.center();
      c_->zoom(at, 1.25);
      break;
    }
    case Qt::Key_Minus:
    case Qt::Key_Down:
      // 0.8 is the inverse of 1.25, so one step out undoes the scale of one step in.
      c_->zoom(P.center(), 0.8);
      break;
    case Qt::Key_0:
      c_->reset();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!c_->crossX) return e->ignore();
      tn::detail::invoke(c_->onPick, *c_->crossX);
      break;
    case Qt::Key_Escape:
      // With no crosshair to clear, Escape is passed on, for instance to an enclosing dialog.
      if (!c_->crossX) return e->ignore();
      c_->clearCross();
      break;
    default:
      return e->ignore();
  }
  e->accept();
}

bool TnPlotChart::touchEvent(QTouchEvent* e) {
  if (!live()) return false;
  const qint64 dev = deviceId(e);
  if (e->type() == QEvent::TouchCancel) {
    // The keys are copied first because cancel() erases from touches_, which would invalidate the
    // iterator of a loop over it.
    std::vector<TnZoomClaims::Key> held;
    for (const auto& [k, _] : touches_) held.push_back(k);
    for (const auto& k : held) cancel(k);
    setDragging(false);
    return true;
  }
  // One event carries every moved finger: a pinch takes all their new positions, then zooms once.
  for (const QEventPoint& pt : e->points())
    if (pt.state() == QEventPoint::Pressed) down(pt.position(), TnZoomClaims::Key{dev, pt.id()});
  bool pinched = false;
  for (const QEventPoint& pt : e->points()) {
    if (pt.state() != QEventPoint::Updated) continue;
    const TnZoomClaims::Key key{dev, pt.id()};
    if (touches_.size() == 2 && pinch_) {
      if (auto it = touches_.find(key); it != touches_.end()) {
        it->second = pt.position();
        pinched = true;
      }
    } else {
      move(pt.position(), key);
    }
  }
  if (pinched) {
    const QPointF a = touches_.begin()->second, b = std::next(touches_.begin())->second;
    const double d = std::fabs(a.x() - b.x()) + 1;
    c_->zoom(QPointF((a.x() + b.x()) / 2, plotCentre().y()), d / *pinch_);
    pinch_ = d;
  }
  for (const QEventPoint& pt : e->points())
    if (pt.state() == QEventPoint::Released) up(pt.position(), TnZoomClaims::Key{dev, pt.id()});
  return true;
}

bool TnPlotChart::gestureEvent(QNativeGestureEvent* g) {
  if (!live()) return false;
  // Id -1 marks the gesture as a whole, since it has no touch points of its own.
  const TnZoomClaims::Key key{deviceId(g), -1};
  auto start = [&] {
    claim(key);
    pinching_ = true;
    scale_ = lastScale_ = 1.0;
  };
  switch (g->gestureType()) {
    case Qt::BeginNativeGesture:
      start();
      return true;
    case Qt::ZoomNativeGesture: {
      // Covers a zoom that arrives without a begin event, so the claim is still taken.
      if (!pinching_) start();
      // Qt reports the change in scale, so 0.05 means a factor of 1.05. A factor of zero or less
      // is swallowed without zooming.
      const double f = 1 + g->value();
      if (!std::isfinite(f) || f <= 0) return true;
      scale_ *= f;
      const double ratio = scale_ / lastScale_;
      lastScale_ = scale_;
      if (std::fabs(ratio - 1) > 1e-4) c_->zoom(mapFromGlobal(g->globalPosition()), ratio);  // the window's gestures come in its coordinates
      return true;
    }
    case Qt::EndNativeGesture:
      release(key);
      pinching_ = false;
      return true;
    default:
      return false;
  }
}

// ---- the view ----

TnPlotView::TnPlotView(Props props, QWidget* parent)
    : QWidget(parent), c_(std::make_shared<TnPlotController>(props.xScale, props.yScale)) {
  chart_ = new TnPlotChart(c_, props.semanticLabel, this);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(chart_);
  apply(props);
}

// The chart is deleted only later, in the QWidget destructor, and its own share keeps the
// controller alive until then; disposing here stops the painting first.
TnPlotView::~TnPlotView() { c_->dispose(); }

void TnPlotView::setProps(Props props) { apply(props); }

// Moves out of p, which is why setProps takes its argument by value. Formats left empty keep their
// earlier setting, while the other callbacks and the ticks are replaced even by empty ones.
void TnPlotView::apply(Props& p) {
  if (p.xFormat) c_->xFormat = std::move(p.xFormat);
  if (p.yFormat) c_->yFormat = std::move(p.yFormat);
  c_->xTitle = p.xTitle;
  c_->yTitle = p.yTitle;
  c_->rowsAt = std::move(p.rowsAt);
  c_->onPick = std::move(p.onPick);
  c_->legend = p.legend;
  c_->xTicks = std::move(p.xTicks);
  c_->yTicks = std::move(p.yTicks);
  if (p.xRange) {
    const auto [lo, hi] = *p.xRange;
    const bool valid = std::isfinite(lo) && std::isfinite(hi) && lo < hi;
    // Only a changed range is applied. Sending the same props again would otherwise turn autoFit
    // back on and discard the user's zoom. A reversed, empty or non-finite range leaves the
    // present one in place.
    if (valid && (c_->xScale.fixedMin != lo || c_->xScale.fixedMax != hi)) {
      c_->xScale.fixedMin = lo;
      c_->xScale.fixedMax = hi;
      c_->xScale.autoFit = true;
    }
  }
  if (p.height) setFixedHeight(static_cast<int>(std::lround(*p.height)));
  chart_->setAccessibleName(p.semanticLabel);
  // Comes last so that the new series meet the formats, ticks and range set above.
  c_->setSeries(std::move(p.series), std::move(p.marks));
}
