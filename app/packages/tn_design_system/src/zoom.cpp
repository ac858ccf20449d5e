#include "tn_design_system/zoom.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QWheelEvent>
#include <cmath>
#include <set>
#include <vector>

#include "tn_design_system/callbacks.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/format.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"

namespace {
constexpr double kSteps[] = {0.9, 1.0, 1.15, 1.3, 1.5, 1.75, 2.0};
}

double tnUiScaleStep(int delta, double value) {
  int pos = -1;
  for (int i = 0; i < 7; ++i) {
    if (std::fabs(kSteps[i] - value) < 0.001) {
      pos = i;
      break;
    }
  }
  if (pos < 0) {
    for (int i = 0; i < 7; ++i) {
      if (kSteps[i] > value) {
        pos = i;
        break;
      }
    }
    if (pos < 0) pos = 0;
  }
  return kSteps[std::clamp(pos + delta, 0, 6)];
}

QPointF tnScrollDelta(const QWheelEvent* e) {
  if (!e->pixelDelta().isNull()) return -QPointF(e->pixelDelta());
  return -QPointF(e->angleDelta()) / 120.0 * 50.0;
}

double tnDeviceScale(const QWidget* w) {
  if (w == nullptr) return 1.0;
  double f = 1.0;
  const QWidget* top = w;
  for (const QWidget* p = w; p != nullptr; p = tnOuter(p)) {
    // A host is reached only from inside its content, so its factor applies to w.
    if (auto* h = dynamic_cast<const tn::detail::ScaledHost*>(p)) f *= h->factor();
    top = p;
  }
  return f * top->devicePixelRatioF();
}

namespace tn::detail {

double ZoomMath::upper() const {
  return std::isfinite(maxScale) && maxScale >= 1 ? maxScale : 1.0;
}

QPointF ZoomMath::clamp(QPointF o, double s) const {
  const double w = size.width(), h = size.height();
  return {std::clamp(o.x(), 0.0, std::max(0.0, w - w / s)), std::clamp(o.y(), 0.0, std::max(0.0, h - h / s))};
}

void ZoomMath::set(QPointF focal, double value) {
  if (!std::isfinite(value) || !std::isfinite(focal.x()) || !std::isfinite(focal.y())) return;
  const double ns = std::clamp(value, 1.0, upper());
  offset = clamp(offset + focal / scale - focal / ns, ns);
  scale = ns;
}

void ZoomMath::pan(QPointF delta) {
  if (scale <= 1) return;
  offset = clamp(offset - delta / scale, scale);
}

bool badgeVisible(double scale) {
  return scale > 1.001;
}

QString badgeText(double scale) {
  return QString::fromStdString(tn::tnFixed(scale * 100, 0)) + QStringLiteral("%  \u00b7  reset");
}

std::optional<double> uiScaleForKey(int key, Qt::KeyboardModifiers mods, double scale) {
  if (!(mods & (Qt::ControlModifier | Qt::MetaModifier)) || (mods & Qt::AltModifier)) return std::nullopt;
  switch (key) {
    case Qt::Key_Equal:
    case Qt::Key_Plus:
      return tnUiScaleStep(+1, scale);
    case Qt::Key_Minus:
      return tnUiScaleStep(-1, scale);
    case Qt::Key_0:
      return 1.0;
    default:
      return std::nullopt;
  }
}

namespace {
class HostView : public QGraphicsView {
 public:
  using QGraphicsView::QGraphicsView;
  QGraphicsProxyWidget* proxy = nullptr;

 protected:
  // A trackpad gesture goes to the embedded widget under it, at its position in that widget, and on to its
  // parents inside the page; what none of them takes goes on to the zoom around the view. Qt itself would hand
  // it to the viewport only, so a view that handles its own pinch would never see it.
  bool viewportEvent(QEvent* e) override {
    if (e->type() != QEvent::NativeGesture) return QGraphicsView::viewportEvent(e);
    auto* g = static_cast<QNativeGestureEvent*>(e);
    QWidget* frame = proxy != nullptr ? proxy->widget() : nullptr;
    if (frame == nullptr) {
      e->ignore();
      return false;
    }
    const QPointF scenePos = viewportTransform().inverted().map(g->position());
    const QPointF inFrame = proxy->mapFromScene(scenePos);
    QWidget* target = frame->childAt(inFrame.toPoint());
    if (target == nullptr) target = frame;
    // Qt passes an ignored gesture on to the parents inside the page itself, up to the embedded top.
    QNativeGestureEvent inner(g->gestureType(), g->pointingDevice(), g->fingerCount(),
                              QPointF(target->mapFrom(frame, inFrame)), scenePos, g->globalPosition(), g->value(),
                              g->delta());
    inner.setTimestamp(g->timestamp());
    QCoreApplication::sendEvent(target, &inner);
    if (inner.isAccepted()) {
      e->accept();
      return true;
    }
    e->ignore();
    return false;
  }

  // The scene (the embedded page) gets the wheel first; what it leaves goes on to the zoom around the view,
  // never to the view's own scrolling.
  void wheelEvent(QWheelEvent* e) override {
    if (scene() == nullptr) {
      e->ignore();
      return;
    }
    QGraphicsSceneWheelEvent we(QEvent::GraphicsSceneWheel);
    we.setWidget(viewport());
    we.setScenePos(mapToScene(e->position().toPoint()));
    we.setScreenPos(e->globalPosition().toPoint());
    we.setButtons(e->buttons());
    we.setModifiers(e->modifiers());
    const bool horizontal = std::abs(e->angleDelta().x()) > std::abs(e->angleDelta().y());
    we.setDelta(horizontal ? e->angleDelta().x() : e->angleDelta().y());
    we.setOrientation(horizontal ? Qt::Horizontal : Qt::Vertical);
    we.setPixelDelta(e->pixelDelta());
    we.setPhase(e->phase());
    we.setInverted(e->isInverted());
    we.setAccepted(false);
    QCoreApplication::sendEvent(scene(), &we);
    e->setAccepted(we.isAccepted());
  }
};
}  // namespace

namespace {
// The widget that is shown plain or through the graphics view; the caller's child fills it. A plain widget as
// the embedded top ends the propagation of ignored wheel events correctly (a scroll area on top would leave
// them marked accepted, and the zoom around the view would never see them).
//
// Embedded, it is the top of the page's own touch delivery: a sequence that no widget inside takes ends here,
// and goes on to the widgets around the host (the zoom), from begin to end. Left to Qt, its points would stay
// with a widget inside that refused them, and the zoom would see the begin but nothing after.
class HostFrame : public QWidget {
 public:
  QWidget* child = nullptr;
  QWidget* host = nullptr;
  bool forwarding = false;

 protected:
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel: {
        // A sequence taken while embedded stays forwarded to its end, even when the zoom that it drives
        // brings the page back to plain (and this frame back in place) half-way.
        QWidget* outer = host != nullptr ? host->parentWidget() : nullptr;
        if (e->type() == QEvent::TouchBegin) forwarding = isWindow() && outer != nullptr;
        if (!forwarding || outer == nullptr) break;
        e->ignore();
        QCoreApplication::sendEvent(outer, e);
        if (e->type() == QEvent::TouchBegin) return forwarding = e->isAccepted();
        if (e->type() == QEvent::TouchEnd || e->type() == QEvent::TouchCancel) forwarding = false;
        e->accept();
        return true;
      }
      default:
        break;
    }
    return QWidget::event(e);
  }
  void resizeEvent(QResizeEvent*) override {
    if (child != nullptr) child->setGeometry(rect());
  }
};
}  // namespace

ScaledHost::ScaledHost(QWidget* parent) : QWidget(parent) {
  auto* frame = new HostFrame;
  frame->host = this;
  frame->setAttribute(Qt::WA_AcceptTouchEvents);
  frame_ = frame;
  frame_->setParent(this);
  frame_->setAttribute(Qt::WA_TranslucentBackground);
}

void ScaledHost::setChild(QWidget* child) {
  if (child == child_) return;
  delete child_;
  child_ = child;
  static_cast<HostFrame*>(frame_)->child = child_;
  if (child_ != nullptr) {
    child_->setParent(frame_);
    child_->setGeometry(frame_->rect());
    child_->show();
  }
  apply();
}

void ScaledHost::setUiScale(double s) {
  ui_ = std::isfinite(s) && s > 0 ? s : 1.0;
  apply();
}

void ScaledHost::setZoom(double zoom, QPointF offset) {
  zoom_ = zoom;
  offset_ = offset;
  apply();
}

void ScaledHost::apply() {
  const bool plain = std::fabs(ui_ - 1.0) < 0.001 && zoom_ <= 1.0;
  if (plain && view_ != nullptr) {
    proxy_->setWidget(nullptr);
    frame_->setParent(this);
    // Later: the zoom can come back to 1 while the view is still delivering the touch that did it.
    view_->hide();
    view_->deleteLater();
    view_ = nullptr;
    proxy_ = nullptr;
  } else if (!plain && view_ == nullptr) {
    view_ = new HostView(this);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view_->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                          QPainter::SmoothPixmapTransform);
    view_->setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    view_->setBackgroundBrush(Qt::NoBrush);
    view_->viewport()->setAutoFillBackground(false);
    auto* scene = new QGraphicsScene(view_);
    view_->setScene(scene);
    proxy_ = new QGraphicsProxyWidget;
    // The proxy hands touch points on to the embedded widget under them, at their positions in it.
    proxy_->setAcceptTouchEvents(true);
    scene->addItem(proxy_);
    frame_->setParent(nullptr);
    proxy_->setWidget(frame_);
    static_cast<HostView*>(view_)->proxy = proxy_;
    view_->show();
  }
  const double W = width(), H = height();
  if (view_ == nullptr) {
    frame_->setGeometry(rect());
    frame_->show();
    return;
  }
  view_->setGeometry(rect());
  proxy_->setGeometry(QRectF(0, 0, W / ui_, H / ui_));
  const double f = ui_ * zoom_;
  view_->setTransform(QTransform::fromScale(f, f));
  view_->setSceneRect(QRectF(offset_ / ui_, QSizeF(W / f, H / f)));
}

void ScaledHost::resizeEvent(QResizeEvent*) {
  apply();
}

}  // namespace tn::detail

// ---- claims
// ----------------------------------------------------------------------------------------------------

namespace {
struct Claims {
  std::map<TnZoomClaims::Key, QPointer<QObject>> owners;
  std::set<TnZoomClaims::Key> ownerless;
};
Claims& claims() {
  static Claims c;
  return c;
}
}  // namespace

void TnZoomClaims::claim(Key key, QObject* owner) {
  auto& c = claims();
  if (owner == nullptr) {
    c.ownerless.insert(key);
    return;
  }
  c.owners[key] = owner;
}

void TnZoomClaims::release(Key key) {
  claims().owners.erase(key);
  claims().ownerless.erase(key);
}

bool TnZoomClaims::has(Key key) {
  auto& c = claims();
  if (c.ownerless.count(key) != 0) return true;
  auto it = c.owners.find(key);
  if (it == c.owners.end()) return false;
  if (it->second == nullptr) {  // the claimer went away mid-gesture
    c.owners.erase(it);
    return false;
  }
  return true;
}

void TnZoomClaims::resetForTests() {
  claims().owners.clear();
  claims().ownerless.clear();
}

// ---- UI scale keys
// ---------------------------------------------------------------------------------------------

namespace {

std::vector<QPointer<TnUiScale>>& liveScales() {
  static std::vector<QPointer<TnUiScale>> v;
  return v;
}

class ScaleKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
    auto& v = liveScales();
    v.erase(std::remove_if(v.begin(), v.end(), [](const QPointer<TnUiScale>& p) { return p.isNull(); }),
            v.end());
    if (v.empty()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    TnUiScale* s = v.back();
    const auto next = tn::detail::uiScaleForKey(k->key(), k->modifiers(), s->props().scale);
    if (!next) return false;
    if (e->type() == QEvent::ShortcutOverride) {
      e->accept();  // keep the key away from shortcuts and text fields
      return false;
    }
    tn::detail::invoke(s->props().onScale, *next);
    return true;
  }
};

void installScaleKeys() {
  static QPointer<QObject> filter;
  if (filter != nullptr || qApp == nullptr) return;
  filter = new ScaleKeys(qApp);
  qApp->installEventFilter(filter);
}

}  // namespace

TnUiScale::TnUiScale(Props props, QWidget* parent) : ScaledHost(parent) {
  installScaleKeys();
  liveScales().push_back(this);
  setProps(std::move(props));
}

TnUiScale::~TnUiScale() {
  auto& v = liveScales();
  v.erase(std::remove(v.begin(), v.end(), QPointer<TnUiScale>(this)), v.end());
}

void TnUiScale::setProps(Props props) {
  props_ = std::move(props);
  if (props_.child != nullptr) setChild(props_.child);
  setUiScale(props_.scale);
  tellOverlay();
}

void TnUiScale::tellOverlay() {
  // Overlays (menus, tooltips, toasts, dialogs, the palette) follow the UI scale of the page.
  if (TnOverlay* ov = TnOverlay::find(this))
    ov->setUiScale(std::fabs(props_.scale - 1.0) < 0.001 ? 1.0 : props_.scale);
}

void TnUiScale::showEvent(QShowEvent* e) {
  ScaledHost::showEvent(e);
  tellOverlay();
}

// ---- zoom
// ------------------------------------------------------------------------------------------------------

namespace {

class ZoomBadge : public QWidget {
 public:
  ZoomBadge(QWidget* parent, std::function<void()> onReset) : QWidget(parent), onReset_(std::move(onReset)) {
    setCursor(Qt::PointingHandCursor);
    hide();
  }
  void setScale(double s) {
    text_ = tn::detail::badgeText(s);
    const TnTokens& t = TnTokens::of(this);
    resize(static_cast<int>(std::ceil(tnTextWidth(t.text(12), text_) + 20)),
           static_cast<int>(std::ceil(tnLineBox(t.text(12)).height + 12)));
    setVisible(tn::detail::badgeVisible(s));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.line2, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    tnDrawText(p, t.text(12, {.color = t.ink}), QRectF(10, 6, width() - 20, height() - 12), text_,
               Qt::AlignLeft | Qt::AlignVCenter, false);
  }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    if (rect().contains(e->position().toPoint())) tn::detail::invoke(onReset_);
  }

 private:
  std::function<void()> onReset_;
  QString text_;
};

}  // namespace

TnZoom::TnZoom(Props props, QWidget* parent) : QWidget(parent), props_(props) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  if (auto* h = dynamic_cast<tn::detail::ScaledHost*>(props_.child)) {
    host_ = h;
    host_->setParent(this);
  } else {
    host_ = new tn::detail::ScaledHost(this);
    host_->setChild(props_.child);
  }
  z_.maxScale = props_.maxScale;
  badge_ = new ZoomBadge(this, [this] { reset(); });
  apply();
}

void TnZoom::reset() {
  z_.reset();
  apply();
}

void TnZoom::setZoomForGallery(double scale, QPointF offset) {
  z_.scale = scale;
  z_.offset = offset;
  apply();
}

void TnZoom::setZoom(QPointF focal, double value) {
  z_.set(focal, value);
  apply();
}

void TnZoom::apply() {
  z_.size = size();
  host_->setZoom(z_.scale, z_.offset);
  static_cast<ZoomBadge*>(badge_)->setScale(z_.scale);
  badge_->move(width() - 12 - badge_->width(), height() - 12 - badge_->height());
  badge_->raise();
}

void TnZoom::resizeEvent(QResizeEvent*) {
  host_->setGeometry(rect());
  z_.size = size();
  z_.offset = z_.clamp(z_.offset, z_.scale);
  apply();
}

void TnZoom::wheelEvent(QWheelEvent* e) {
  // Only events that nothing below accepted arrive here.
  const QPointF d = tnScrollDelta(e);
  if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
    setZoom(e->position(), z_.scale * std::exp(-d.y() / 300.0));
    e->accept();
    return;
  }
  if (z_.scale > 1 && !e->pixelDelta().isNull()) {
    z_.pan(-d);
    apply();
    e->accept();
    return;
  }
  e->ignore();
}

bool TnZoom::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      handleTouch(static_cast<QTouchEvent*>(e));
      e->accept();
      return true;
    case QEvent::NativeGesture: {
      auto* g = static_cast<QNativeGestureEvent*>(e);
      const qint64 dev = g->device() != nullptr ? g->device()->systemId() : 0;
      if (TnZoomClaims::has({dev, -1})) return true;
      switch (g->gestureType()) {
        case Qt::BeginNativeGesture:
          panZoomBase_ = z_.scale;
          gestureScale_ = 1.0;
          return true;
        case Qt::EndNativeGesture:
          panZoomBase_.reset();
          return true;
        case Qt::ZoomNativeGesture: {
          if (!std::isfinite(g->value())) return true;
          gestureScale_ *= 1 + g->value();
          if (std::fabs(gestureScale_ - 1) > 0.002)
            setZoom(mapFromGlobal(g->globalPosition()), panZoomBase_.value_or(z_.scale) * gestureScale_);
          return true;
        }
        default:
          return QWidget::event(e);
      }
    }
    default:
      return QWidget::event(e);
  }
}

void TnZoom::handleTouch(QTouchEvent* e) {
  const qint64 dev = e->pointingDevice() != nullptr ? e->pointingDevice()->systemId() : 0;
  for (const QEventPoint& pt : e->points()) {
    const int id = pt.id();
    if (TnZoomClaims::has({dev, id})) continue;
    // From the screen position: a sequence that comes out of the scaled page starts with positions in its
    // scene and goes on in this widget's own, so position() would change its scale mid-pinch.
    const QPointF pos = mapFromGlobal(pt.globalPosition());
    if (pt.state() == QEventPoint::Pressed) {
      touches_[id] = pos;
      if (touches_.size() == 2) {
        const QPointF a = touches_.begin()->second, b = std::next(touches_.begin())->second;
        pinchDistance_ = std::hypot(a.x() - b.x(), a.y() - b.y());
        pinchScale_ = z_.scale;
        pinchFocal_ = (a + b) / 2;
        pinchOffset_ = z_.offset;
        const qint64 now = TnClock::nowMs();
        if (lastTwoFinger_ && now - *lastTwoFinger_ < 350) reset();
        lastTwoFinger_ = now;
      }
    } else if (pt.state() == QEventPoint::Updated || pt.state() == QEventPoint::Stationary) {
      if (touches_.count(id) == 0) continue;
      touches_[id] = pos;
      if (touches_.size() == 2 && pinchDistance_ && *pinchDistance_ >= 8) {
        const QPointF a = touches_.begin()->second, b = std::next(touches_.begin())->second;
        const double d = std::hypot(a.x() - b.x(), a.y() - b.y());
        const QPointF m = (a + b) / 2;
        const double ns = std::clamp(*pinchScale_ * d / *pinchDistance_, 1.0, z_.upper());
        const QPointF anchor = pinchOffset_ + pinchFocal_ / *pinchScale_;
        z_.offset = z_.clamp(anchor - m / ns, ns);
        z_.scale = ns;
        apply();
      }
    } else if (pt.state() == QEventPoint::Released) {
      touches_.erase(id);
      if (touches_.size() < 2) pinchDistance_.reset();
    }
  }
  if (e->type() == QEvent::TouchCancel) {
    touches_.clear();
    pinchDistance_.reset();
  }
}
