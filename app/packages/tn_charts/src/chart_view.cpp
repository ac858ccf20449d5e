/*
 * Turns mouse, wheel, trackpad, touch and key events into view changes on a shared controller, and
 * passes painting on to that controller's renderer. A press picks one drag mode, which later moves
 * and the release read back; chart layers are offered a press first, before the separators, axes
 * and panning. Horizontal pans also leave timed samples, from which the end of a gesture works out
 * a speed for the ticker to play on as a fling. Hiding the widget or swapping the controller drops
 * all gesture state at once, since no end event can be relied on then.
 */
#include "tn_charts/chart_view.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QShowEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "pointer_input.h"
#include "tn_charts/render.h"
#include "tn_design_system/clock.h"

namespace {
using tn::charts::deviceId;
using tn::charts::distance;
using tn::charts::fromTouch;
// Qt reports the Command key as Control and the Control key as Meta on macOS, so testing both
// accepts either key there.
bool ctrlOrMeta(Qt::KeyboardModifiers m) { return m & (Qt::ControlModifier | Qt::MetaModifier); }
}  // namespace

TnChart::TnChart(std::shared_ptr<TnChartController> controller, Props props, QWidget* parent)
    : TnLayeredSurface(parent), props_(std::move(props)) {
  // Must exist before setController below, which reaches stopFling through endGesture and uses
  // ticker_ unchecked.
  ticker_ = new TnTicker([this](int t) { tick(t); }, this);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking Qt sends moves only while a button is held, and hover would never run.
  setMouseTracking(true);
  setAttribute(Qt::WA_AcceptTouchEvents);
  setCursor(Qt::CrossCursor);
  setProps(props_);
  setController(std::move(controller));
}

TnChart::~TnChart() { ticker_->stop(); }

void TnChart::setProps(Props props) {
  props_ = std::move(props);
  setAccessibleName(props_.semanticLabel);
  onPainted = props_.onPainted;
}

// Accepts null, which leaves the chart without a controller. The old connections go first, so the
// previous controller can no longer trigger repaints here, and any gesture is ended before c_
// changes because its pane and bar numbers belong to the old controller.
void TnChart::setController(std::shared_ptr<TnChartController> controller) {
  disconnect(base_);
  disconnect(overlay_);
  endGesture();
  c_ = std::move(controller);
  if (c_) {
    // A base change invalidates the cached base layer, while an overlay change such as a crosshair
    // move only asks for an update.
    base_ = connect(c_.get(), &TnChartController::baseRepaint, this, [this] { markBaseDirty(); });
    overlay_ = connect(c_.get(), &TnChartController::overlayRepaint, this, [this] { update(); });
    // The buffer holds another controller's image (or none): the first paint must be whole.
    c_->renderer().forgetKept();
  }
  markBaseDirty();
}

void TnChart::paintBaseLayer(QPainter& p, QSizeF s, const TnChartTheme& t, double dpr) {
  c_->renderer().paintBase(p, s, t, dpr, paintingBuffer());
}

bool TnChart::paintBaseLayerPart(QPainter& p, QSizeF s, const TnChartTheme& t, double dpr) {
  return c_->renderer().paintBasePart(p, s, t, dpr);
}

void TnChart::paintOverlayLayer(QPainter& p, QSizeF s, const TnChartTheme& t) {
  c_->renderer().paintOverlay(p, s, t);
}

// ---- helpers ----

int TnChart::paneAt(double y) const {
  const auto& ps = c_->panes();
  // Top is inclusive and bottom exclusive, so a shared edge belongs to the lower pane. With panes
  // at 0 to 300 and 300 to 400, y = 300 gives 1 and y = 400 gives -1.
  for (size_t i = 0; i < ps.size(); ++i)
    if (ps[i]->rect.top() <= y && y < ps[i]->rect.bottom()) return static_cast<int>(i);
  return -1;
}

// The index is fractional and is not limited to existing bars. With rightIndex 100, width 800 and
// spacing 8, x = 720 gives 100 - 80 / 8 = 90. The price stays NaN when the point is in no pane, so
// a layer must test for that.
TnChartPointer TnChart::pointerAt(TnPointerPhase phase, QPointF p) const {
  const TnTimeScale& ts = c_->timeScale();
  TnChartPointer ptr{.phase = phase, .position = p, .index = ts.rightIndex - (ts.width - p.x()) / ts.spacing,
                     .price = std::numeric_limits<double>::quiet_NaN()};
  const int i = paneAt(p.y());
  if (i >= 0) {
    const TnChartPane& pane = *c_->panes()[static_cast<size_t>(i)];
    ptr.price = pane.priceScale.valueAt(p.y() - pane.rect.top());
  }
  return ptr;
}

// Asks layers from the last added to the first and stops at the one that returns true. A layer
// that throws a std::exception counts as not having handled the event, so the next one is still
// asked and the exception does not escape into Qt's event delivery.
bool TnChart::offer(TnPointerPhase phase, QPointF p) {
  const TnChartPointer ptr = pointerAt(phase, p);
  const auto layers = c_->layers();  // a layer may add or remove layers while handling
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    try {
      if ((*it)->pointer(*c_, ptr)) return true;
    } catch (const std::exception& e) {
      qCritical("Chart layer failed: %s", e.what());
    }
  }
  return false;
}

void TnChart::setCursorAt(QPointF p) {
  std::optional<Qt::CursorShape> shape;
  const auto layers = c_->layers();
  for (auto it = layers.rbegin(); it != layers.rend() && !shape; ++it) {
    try {
      shape = (*it)->cursorAt(*c_, p);
    } catch (const std::exception& e) {
      qCritical("Chart layer failed: %s", e.what());
    }
  }
  if (!shape) {
    // Tested before the regions, so the closed hand stays while a pan is dragged across an axis or
    // a separator.
    if (drag_ == Drag::pan)
      shape = Qt::ClosedHandCursor;
    else if (c_->separatorAt(p.y()) >= 0)
      shape = Qt::SplitVCursor;
    else if (c_->inPriceAxis(p))
      shape = Qt::SizeVerCursor;
    else if (c_->inTimeAxis(p))
      shape = Qt::SizeHorCursor;
    else
      shape = Qt::CrossCursor;
  }
  // This runs on each hover move, so the widget cursor is set only when the shape differs.
  if (*shape != cursor_) {
    cursor_ = *shape;
    setCursor(cursor_);
  }
}

// Returns end() for a finger that is not tracked; callers must compare before using the result.
std::vector<std::pair<TnZoomClaims::Key, QPointF>>::iterator TnChart::touch(Key k) {
  return std::find_if(touches_.begin(), touches_.end(), [&](const auto& t) { return t.first == k; });
}

// ---- mouse ----

void TnChart::hover(QPointF p) {
  setCursorAt(p);
  // A layer that takes the hover also keeps the crosshair from being moved or cleared.
  if (offer(TnPointerPhase::hover, p)) {
    c_->layerRepaint();
    return;
  }
  // The 22 has to match kTimeAxis in the controller, or the crosshair would stop short of the time
  // axis or run into it.
  if (p.x() < plotWidth() && p.y() < height() - 22)
    c_->setCrosshair(p);
  else
    c_->clearCrosshair();
}

// Shared by mouse and touch. On the price axis it turns automatic fitting back on for the pane
// under the pointer alone; elsewhere it resets the time range and every pane.
void TnChart::doubleTap(QPointF p) {
  if (offer(TnPointerPhase::doubleTap, p)) {
    c_->layerRepaint();
    return;
  }
  if (c_->inPriceAxis(p)) {
    const int i = paneAt(p.y());
    if (i >= 0) {
      c_->panes()[static_cast<size_t>(i)]->priceScale.autoFit = true;
      c_->repaint();
    }
    return;
  }
  c_->reset();
}

void TnChart::mouseDown(QPointF p) {
  setFocus(Qt::MouseFocusReason);
  last_ = start_ = p;
  const qint64 now = TnClock::nowMs();
  if (lastTapAt_ && now - *lastTapAt_ < 320 && distance(p, lastTapPos_) < 6) {
    // Forgetting the first tap keeps a third press from forming another pair. Presses at 0, 200
    // and 400 ms give one double tap, and the third counts as a new first press.
    lastTapAt_.reset();
    doubleTap(p);
    // With no drag mode, moves before the release do nothing and the release starts no fling.
    drag_ = Drag::none;
    return;
  }
  lastTapAt_ = now;
  lastTapPos_ = p;
  if (offer(TnPointerPhase::down, p)) {
    drag_ = Drag::layer;
    return;
  }
  dragPane_ = -1;
  // Separators come before the axes because a separator is matched by y alone and so reaches
  // across the price axis too.
  if (const int s = c_->separatorAt(p.y()); s >= 0) {
    drag_ = Drag::separator;
    separator_ = s;
  } else if (c_->inPriceAxis(p)) {
    // The pane is fixed at the press, so the drag keeps scaling it after the pointer has left its
    // rectangle.
    drag_ = Drag::priceAxis;
    dragPane_ = paneAt(p.y());
  } else if (c_->inTimeAxis(p)) {
    drag_ = Drag::timeAxis;
  } else {
    drag_ = Drag::pan;
    dragPane_ = paneAt(p.y());
  }
  setCursorAt(p);
}

void TnChart::mouseMove(QPointF p) {
  const QPointF d = p - last_;
  last_ = p;
  // Looked up again on each move, since panes can be removed during a drag and the stored index
  // may then be past the end.
  TnChartPane* pane =
      dragPane_ >= 0 && static_cast<size_t>(dragPane_) < c_->panes().size() ? c_->panes()[dragPane_].get() : nullptr;
  switch (drag_) {
    case Drag::pan:
      c_->pan(d.x());
      sample(d.x());
      // Prices move only while the pointer is more than 12 pixels above or below the press point,
      // so a slightly slanted sideways drag leaves them alone. Coming back within that distance
      // pauses the vertical pan again.
      if (pane && d.y() != 0 && std::fabs(p.y() - start_.y()) > 12) {
        pane->priceScale.pan(d.y());
        c_->repaint();
      }
      c_->setCrosshair(p);
      break;
    case Drag::priceAxis:
      if (pane) {
        // An exponential makes steps multiply up evenly: two moves of 30 pixels up give the same
        // factor as one of 60, exp(0.5) or about 1.65.
        pane->priceScale.zoom(std::exp(d.y() / -120));
        c_->repaint();
      }
      break;
    case Drag::timeAxis:
      // Zooms about the right edge of the plot; dragging 80 pixels to the right gives exp(0.5),
      // about 1.65.
      c_->zoom(std::exp(d.x() / 160), plotWidth());
      break;
    case Drag::separator:
      c_->dragSeparator(separator_, d.y());
      break;
    case Drag::layer:
      offer(TnPointerPhase::move, p);
      c_->layerRepaint();
      break;
    case Drag::none:
    case Drag::crosshair:
      break;
  }
}

void TnChart::mouseUp(QPointF p) {
  if (drag_ == Drag::layer) {
    offer(TnPointerPhase::up, p);
    c_->layerRepaint();
  } else if (drag_ == Drag::pan) {
    fling();
  }
  // Cleared before setCursorAt, which would otherwise still see a pan and keep the closed hand.
  drag_ = Drag::none;
  setCursorAt(p);
}

// Mouse events that come from touch are refused because touchEvent handles the fingers itself. A
// press of any other button still halts a running fling before it is ignored.
void TnChart::mousePressEvent(QMouseEvent* e) {
  if (!live() || fromTouch(e)) return e->ignore();
  stopFling();
  if (e->button() != Qt::LeftButton) return e->ignore();
  mouseDown(e->position());
}

// Qt sends this in place of the second press. Treating it as a press lets mouseDown decide by its
// own time and distance limits.
void TnChart::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void TnChart::mouseMoveEvent(QMouseEvent* e) {
  if (!live() || fromTouch(e)) return e->ignore();
  if (e->buttons() & Qt::LeftButton)
    mouseMove(e->position());
  else if (e->buttons() == Qt::NoButton)
    hover(e->position());
  else
    e->ignore();
}

void TnChart::mouseReleaseEvent(QMouseEvent* e) {
  if (!live() || fromTouch(e) || e->button() != Qt::LeftButton) return e->ignore();
  mouseUp(e->position());
}

void TnChart::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  // A crosshair placed with the keyboard does not depend on the pointer, so it stays when the
  // mouse leaves.
  if (live() && !c_->crosshair().keyboard) c_->clearCrosshair();
}

// ---- wheel and trackpad ----

void TnChart::wheelEvent(QWheelEvent* e) {
  if (!live()) return e->ignore();
  const Qt::ScrollPhase phase = e->phase();
  if (phase == Qt::ScrollMomentum) return e->accept();  // the chart runs its own fling
  if (phase == Qt::ScrollEnd) {
    // Only a trackpad sequence seen by this chart may end in a fling.
    if (!wheelSequence_) return e->ignore();
    wheelSequence_ = false;
    e->accept();
    fling();
    return;
  }
  const QPointF d = tnScrollDelta(e);
  const double dx = d.x(), dy = d.y();
  if (!std::isfinite(dx) || !std::isfinite(dy)) return e->ignore();
  const bool mod = ctrlOrMeta(e->modifiers()), shift = e->modifiers() & Qt::ShiftModifier;
  // With wheel zoom off, a plain vertical scroll is ignored so that Qt offers it to the parent,
  // for example a scroll area. Control, Meta, Shift or any sideways movement is still handled
  // here.
  if (!c_->wheelZoom && !mod && std::fabs(dx) < 1e-9 && !shift) return e->ignore();
  e->accept();
  const bool padSequence = e->pointingDevice() &&
                           e->pointingDevice()->type() == QInputDevice::DeviceType::TouchPad &&
                           phase != Qt::NoScrollPhase;
  // Within one trackpad sequence this must not run again, as it would clear the samples that the
  // fling at ScrollEnd needs. A plain wheel event stops the fling each time.
  if (!padSequence || !wheelSequence_) stopFling();
  wheelSequence_ = padSequence;
  const QPointF at = e->position();
  if (shift) {
    // Takes the larger axis, so Shift scrolling works whether the delta arrives on x or on y.
    const double amount = std::fabs(dx) > std::fabs(dy) ? dx : dy;
    c_->pan(-amount);
    // Records the same signed amount that was panned, so a fling carries on in that direction.
    sample(-amount);
  } else if (std::fabs(dx) > std::fabs(dy)) {
    c_->pan(-dx);
    sample(-dx);
  } else if (c_->inPriceAxis(at)) {
    const int i = paneAt(at.y());
    if (i < 0) return;
    TnChartPane& pane = *c_->panes()[static_cast<size_t>(i)];
    // The anchor is measured from the top of the pane, as the price scale knows nothing of the
    // widget's coordinates.
    pane.priceScale.zoom(std::exp(dy / -400), at.y() - pane.rect.top());
    c_->repaint();
  } else {
    // A dy of -120 gives exp(0.4), about 1.49. The clamp matters in the bottom right corner, which
    // lies in neither axis and has an x beyond the plot.
    c_->zoom(std::exp(dy / -300), std::clamp(at.x(), 0.0, plotWidth()));
  }
}

// Claims the gesture, halts any fling and sets both scales to 1, so the first zoom step is
// measured against 1.
void TnChart::pzStart(Key k) {
  claim(k);
  stopFling();
  pinching_ = true;
  gestureScale_ = lastScale_ = 1;
}

bool TnChart::gestureEvent(QNativeGestureEvent* g) {
  if (!live()) return false;
  // The whole trackpad shares one key per device, where touches carry a point id instead of -1.
  const Key key{deviceId(g), -1};
  // From the screen position: the window hands trackpad gestures on in its own coordinates.
  const double x = std::clamp(mapFromGlobal(g->globalPosition()).x(), 0.0, plotWidth());
  switch (g->gestureType()) {
    case Qt::BeginNativeGesture:
      pzStart(key);
      return true;
    case Qt::ZoomNativeGesture: {
      // A zoom or pan may arrive with no begin event before it, so the gesture is started here if
      // needed.
      if (!pinching_) pzStart(key);
      // The value is an increment: 0.05 means a factor of 1.05. A result of zero or less would
      // ruin the running scale, so the step is consumed without effect.
      const double f = 1 + g->value();
      if (!std::isfinite(f) || f <= 0) return true;
      gestureScale_ *= f;
      const double ratio = gestureScale_ / lastScale_;
      lastScale_ = gestureScale_;
      if (std::fabs(ratio - 1) > 1e-4) c_->zoom(ratio, x);
      return true;
    }
    case Qt::PanNativeGesture: {
      if (!pinching_) pzStart(key);
      const QPointF d = g->delta();
      if (!std::isfinite(d.x()) || !std::isfinite(d.y())) return true;
      if (d.x() != 0) {
        c_->pan(d.x());
        sample(d.x());
      }
      // Zooming needs a clearly vertical movement and comes on top of the pan above. A delta of
      // (10, 20) pans by 10 and also zooms by exp(20 / 300), about 1.07.
      if (c_->wheelZoom && std::fabs(d.y()) > 1.5 * std::fabs(d.x())) c_->zoom(std::exp(d.y() / 300), x);
      return true;
    }
    case Qt::EndNativeGesture:
      release(key);
      pinching_ = false;
      fling();
      return true;
    default:
      return false;
  }
}

// ---- touch ----

void TnChart::touchDown(Key k, QPointF p) {
  stopFling();
  touches_.emplace_back(k, p);
  claim(k);
  // The first finger becomes the primary one, which alone drives dragging, taps and the long press
  // until all fingers are lifted.
  if (touches_.size() == 1) {
    setFocus(Qt::MouseFocusReason);
    primary_ = k;
    last_ = start_ = p;
    touchDownAt_ = TnClock::nowMs();
    longPress_ = false;
    if (offer(TnPointerPhase::down, p)) {
      drag_ = Drag::layer;
      return;
    }
    // Uses a reach of 10 pixels, to suit a finger. Touch has no axis drags, so a finger on an axis
    // pans.
    if (const int s = c_->separatorAt(p.y(), 10); s >= 0) {
      drag_ = Drag::separator;
      separator_ = s;
    } else {
      drag_ = Drag::pan;
    }
    // Each new touch raises the token, and so does endGesture, which turns timers still pending
    // from earlier touches into no-ops.
    const int token = ++longPressToken_;
    TnClock::singleShot(380, this, [this, token, k] {
      if (token != longPressToken_ || !isVisible() || !live()) return;
      // The long press counts only if the same single finger is still panning and lies less than 8
      // pixels from where it came down. From then on its moves drive the crosshair instead of the
      // view.
      if (primary_ == k && touches_.size() == 1 && drag_ == Drag::pan && distance(last_, start_) < 8) {
        longPress_ = true;
        drag_ = Drag::crosshair;
        tnSelectionHaptic();
        c_->setCrosshair(last_);
      }
    });
  } else if (touches_.size() == 2) {
    // Stores the state at the start of the pinch: finger distance, spacing and the bar index under
    // the midpoint. For a plot 800 wide with rightIndex 100, spacing 8 and fingers at x = 300 and
    // 500, that is 201, 8 and 100 - 400 / 8 = 50. The added 1 prevents division by zero when both
    // fingers share an x.
    const double x1 = touches_[0].second.x(), x2 = touches_[1].second.x();
    const TnTimeScale& ts = c_->timeScale();
    pinchDistance_ = std::fabs(x1 - x2) + 1;
    pinchSpacing_ = ts.spacing;
    pinchAnchor_ = ts.rightIndex - (plotWidth() - (x1 + x2) / 2) / ts.spacing;
    // Also means that the finger left over after a pinch does not go back to panning.
    drag_ = Drag::none;
  }
}

// Works from the stored start values and not from the last step, so rounding does not build up.
// Fingers moved from 300 and 500 to 200 and 600 give a spacing of 8 * 401 / 201, about 15.96, and
// a rightIndex of 50 + 400 / 15.96, about 75.06, which keeps bar 50 under x = 400. Needs two
// touches and a stored pinch start.
void TnChart::pinchTo() {
  const double x1 = touches_[0].second.x(), x2 = touches_[1].second.x();
  TnTimeScale& ts = c_->timeScale();
  const int64_t n = c_->bars()->count();
  ts.spacing = std::clamp(*pinchSpacing_ * (std::fabs(x1 - x2) + 1) / *pinchDistance_, 0.0001, 80.0);
  ts.rightIndex = pinchAnchor_ + (plotWidth() - (x1 + x2) / 2) / ts.spacing;
  ts.clamp(n);
  // The time scale is changed directly here, so the test that the controller makes after its own
  // pan and zoom has to be repeated.
  ts.followLatest = ts.rightIndex >= static_cast<double>(n) - 1 + ts.rightPadding - 0.5;
  c_->repaint();
}

void TnChart::touchMove(Key k, QPointF p) {
  if (k != primary_) return;
  const QPointF d = p - last_;
  last_ = p;
  switch (drag_) {
    case Drag::crosshair:
      c_->setCrosshair(p);
      break;
    case Drag::layer:
      offer(TnPointerPhase::move, p);
      c_->layerRepaint();
      break;
    case Drag::pan:
      c_->pan(d.x());
      sample(d.x());
      break;
    case Drag::separator:
      c_->dragSeparator(separator_, d.y());
      break;
    default:
      break;
  }
}

void TnChart::touchUp(Key k, QPointF p) {
  auto it = touch(k);
  // Reached for fingers that were dropped by endGesture while still on the screen.
  if (it == touches_.end()) return;
  touches_.erase(it);
  release(k);
  if (touches_.size() < 2) {
    pinchDistance_.reset();
    pinchSpacing_.reset();
  }
  // After a long press the mode is crosshair, which matches neither branch, so the crosshair stays
  // visible when the finger lifts.
  if (k == primary_) {
    if (drag_ == Drag::layer) {
      offer(TnPointerPhase::up, p);
      c_->layerRepaint();
    } else if (drag_ == Drag::pan) {
      const qint64 now = TnClock::nowMs();
      const bool tap = touchDownAt_ && now - *touchDownAt_ <= 250 && distance(p, start_) < 8;
      if (tap) {
        // Double taps are timed from lift to lift and may lie up to 24 pixels apart, against 6 for
        // the mouse.
        if (lastTapAt_ && now - *lastTapAt_ < 320 && distance(p, lastTapPos_) < 24) {
          lastTapAt_.reset();
          doubleTap(p);
        } else {
          lastTapAt_ = now;
          lastTapPos_ = p;
          c_->clearCrosshair();
        }
      } else {
        fling();
      }
    }
  }
  if (touches_.empty()) {
    primary_.reset();
    drag_ = Drag::none;
    longPress_ = false;
  }
}

bool TnChart::touchEvent(QTouchEvent* e) {
  if (!live()) return false;
  const qint64 dev = deviceId(e);
  if (e->type() == QEvent::TouchCancel) {
    // Iterates over a copy because touchUp erases from touches_.
    const auto held = touches_;
    for (const auto& [k, p] : held) touchUp(k, p);
    return true;
  }
  for (const QEventPoint& pt : e->points())
    if (pt.state() == QEventPoint::Pressed) touchDown({dev, pt.id()}, pt.position());
  // Every moved finger of the event first, then one pinch step or the primary finger's move.
  bool moved = false;
  std::optional<QPointF> primaryAt;
  for (const QEventPoint& pt : e->points()) {
    if (pt.state() != QEventPoint::Updated) continue;
    auto it = touch({dev, pt.id()});
    if (it == touches_.end()) continue;
    it->second = pt.position();
    moved = true;
    // Set only on a match with primary_, which is why primary_ can be dereferenced without a check
    // below.
    if (it->first == primary_) primaryAt = pt.position();
  }
  if (moved) {
    if (touches_.size() >= 2 && pinchDistance_)
      pinchTo();
    else if (primaryAt)
      touchMove(*primary_, *primaryAt);
  }
  // Releases come last, so movement reported in the same event is applied before the finger is
  // forgotten.
  for (const QEventPoint& pt : e->points())
    if (pt.state() == QEventPoint::Released) touchUp({dev, pt.id()}, pt.position());
  return true;
}

// ---- fling ----

void TnChart::sample(double dx) {
  // Keeps only the samples within 80 ms of the newest one, so the fling speed reflects the end of
  // the movement and not the whole drag.
  if (!std::isfinite(dx)) return;
  const qint64 now = TnClock::nowUs();
  samples_.emplace_back(now, dx);
  while (!samples_.empty() && samples_.front().first < now - 80'000) samples_.pop_front();
}

void TnChart::fling() {
  if (samples_.size() < 2) return;
  const qint64 dt = samples_.back().first - samples_.front().first;
  if (dt <= 0) return;
  double sum = 0;
  // Starts at 1 because the first sample's distance was covered before its own timestamp. Samples
  // of 5, 12 and 12 pixels at 0, 10 and 20 ms give 24 / 0.02 = 1200 pixels per second.
  for (size_t i = 1; i < samples_.size(); ++i) sum += samples_[i].second;
  velocity_ = std::clamp(sum / (static_cast<double>(dt) / 1e6), -6000.0, 6000.0);
  samples_.clear();
  if (std::fabs(velocity_) > 120) {
    lastTick_.reset();
    if (ticker_->state() != QAbstractAnimation::Running) {
      starting_ = true;
      ticker_->start();
      starting_ = false;
    }
  }
}

void TnChart::tick(int elapsed) {
  if (!live()) return stopFling();
  if (starting_) return;  // Qt calls back once from start() itself; the first frame comes after it
  // The first frame has no earlier tick to measure from, so it counts as a sixtieth of a second.
  const double dt = lastTick_ ? (elapsed - *lastTick_) / 1000.0 : 1.0 / 60;
  lastTick_ = elapsed;
  if (std::fabs(velocity_) < 8) {
    ticker_->stop();
    lastTick_.reset();
    return;
  }
  c_->pan(velocity_ * dt);
  // Leaves 4 percent of the speed after each second whatever the frame rate, since the powers
  // multiply. A fling at 1200 is down to 48 after one second and ends below 8, after about 1.6
  // seconds.
  velocity_ *= std::pow(0.04, dt);
}

void TnChart::stopFling() {
  velocity_ = 0;
  if (ticker_->state() == QAbstractAnimation::Running) ticker_->stop();
  lastTick_.reset();
  // Old samples would otherwise count towards the speed of the next gesture.
  samples_.clear();
}

// ---- keys ----

QString TnChart::keyLabel(const QKeyEvent* e) {
  const int k = e->key();
  switch (k) {
    case Qt::Key_Escape: return QStringLiteral("Escape");
    case Qt::Key_Delete: return QStringLiteral("Delete");
    case Qt::Key_Backspace: return QStringLiteral("Backspace");
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("Enter");
    case Qt::Key_Tab: return QStringLiteral("Tab");
    case Qt::Key_Space: return QStringLiteral("Space");
    case Qt::Key_Left: return QStringLiteral("Arrow Left");
    case Qt::Key_Right: return QStringLiteral("Arrow Right");
    case Qt::Key_Up: return QStringLiteral("Arrow Up");
    case Qt::Key_Down: return QStringLiteral("Arrow Down");
    case Qt::Key_PageUp: return QStringLiteral("Page Up");
    case Qt::Key_PageDown: return QStringLiteral("Page Down");
    case Qt::Key_Home: return QStringLiteral("Home");
    case Qt::Key_End: return QStringLiteral("End");
    case Qt::Key_Insert: return QStringLiteral("Insert");
    default: break;
  }
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return QStringLiteral("F%1").arg(k - Qt::Key_F1 + 1);
  // Built from the key code, so a letter gives the same capital label with or without Shift, and
  // also with Control, where the event text is not printable.
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return QString(QChar('A' + (k - Qt::Key_A)));
  const QString text = e->text();
  if (!text.isEmpty() && text.at(0).isPrint()) return text;
  return QKeySequence(k).toString(QKeySequence::PortableText);
}

void TnChart::keyPressEvent(QKeyEvent* e) {
  if (!live()) return e->ignore();
  const QString label = keyLabel(e);
  // Layers see the key before the chart's own shortcuts and even with Control held, but the label
  // does not tell them which modifiers are down.
  const auto layers = c_->layers();
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    bool handled = false;
    try {
      handled = (*it)->key(label);
    } catch (const std::exception& ex) {
      qCritical("Chart layer failed: %s", ex.what());
    }
    if (handled) {
      c_->layerRepaint();
      return e->accept();
    }
  }
  if (ctrlOrMeta(e->modifiers())) return e->ignore();
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const double W = plotWidth();
  const TnCrosshair& ch = c_->crosshair();
  // Keyboard zoom holds the crosshair's bar in place, or the right edge when no crosshair is
  // shown.
  const double anchor = ch.visible() ? c_->timeScale().xOf(static_cast<double>(ch.index)) : W;
  switch (e->key()) {
    case Qt::Key_Left: c_->stepCrosshair(shift ? -10 : -1); break;
    case Qt::Key_Right: c_->stepCrosshair(shift ? 10 : 1); break;
    case Qt::Key_Up:
    case Qt::Key_Equal:
    case Qt::Key_Plus: c_->zoom(1.25, anchor); break;
    case Qt::Key_Down:
    case Qt::Key_Minus: c_->zoom(0.8, anchor); break;
    // A page is 90 percent of the plot: with a width of 800 it moves 720 pixels and leaves 80 of
    // the old view in sight.
    case Qt::Key_PageUp: c_->pan(0.9 * W); break;
    case Qt::Key_PageDown: c_->pan(-0.9 * W); break;
    case Qt::Key_Home: c_->goFirst(); break;
    case Qt::Key_End: c_->goLatest(); break;
    case Qt::Key_0: c_->reset(); break;
    case Qt::Key_L:
      if (c_->panes().empty()) break;
      c_->setScaleMode(c_->panes()[0]->priceScale.mode == TnScaleMode::log ? TnScaleMode::linear : TnScaleMode::log,
                       c_->panes()[0].get());
      break;
    case Qt::Key_Escape:
      // Ignored when there is nothing to hide, so that a parent such as a dialog can use Escape.
      if (!ch.visible()) return e->ignore();
      c_->clearCrosshair();
      break;
    default: return e->ignore();
  }
  e->accept();
}

// ---- visibility ----

void TnChart::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Autofocus applies to the first show only; showing the chart again later does not take the
  // focus.
  if (!shown_ && props_.autofocus) setFocus(Qt::OtherFocusReason);
  shown_ = true;
}

// Can run with no gesture in progress, as it does during construction. It gives back the claims,
// empties the touch state, disarms a pending long press through the token and stops the fling.
void TnChart::endGesture() {
  releaseClaims();
  touches_.clear();
  primary_.reset();
  pinchDistance_.reset();
  pinchSpacing_.reset();
  pinching_ = false;
  longPress_ = false;
  wheelSequence_ = false;
  drag_ = Drag::none;
  ++longPressToken_;
  stopFling();
}

void TnChart::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // A hidden widget gets no end events: end the gesture here and give back every claim.
  endGesture();
}
