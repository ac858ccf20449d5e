#include "tn_design_system/overlay.h"

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGraphicsWidget>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "tn_design_system/tokens.h"

// ---- clock
// -----------------------------------------------------------------------------------------------------

namespace {

class ManualDriver : public QAnimationDriver {
 public:
  qint64 now = 0;
  qint64 elapsed() const override { return now; }
  void stepTo(qint64 t) {
    now = t;
    advance();
  }
};

struct PendingTimer {
  qint64 due;
  quint64 seq;
  QPointer<QObject> context;
  bool hadContext;
  std::function<void()> fn;
};

struct TestClockState {
  ManualDriver* driver = nullptr;
  qint64 now = 0;
  quint64 seq = 0;
  std::vector<PendingTimer> timers;
};

TestClockState* g_test = nullptr;

QElapsedTimer& realClock() {
  static QElapsedTimer t = [] {
    QElapsedTimer e;
    e.start();
    return e;
  }();
  return t;
}

}  // namespace

qint64 TnClock::nowMs() {
  return g_test != nullptr ? g_test->now : realClock().elapsed();
}

qint64 TnClock::nowUs() {
  return g_test != nullptr ? g_test->now * 1000 : realClock().nsecsElapsed() / 1000;
}

void TnClock::singleShot(int ms, QObject* context, std::function<void()> fn) {
  if (g_test != nullptr) {
    g_test->timers.push_back(
        {g_test->now + std::max(ms, 0), g_test->seq++, context, context != nullptr, std::move(fn)});
    return;
  }
  QObject* ctx = context != nullptr ? context : QCoreApplication::instance();
  QTimer::singleShot(ms, ctx, [fn = std::move(fn)] { tn::detail::invoke(fn); });
}

void TnTestClock::install(qint64 startMs) {
  uninstall();
  g_test = new TestClockState;
  g_test->now = startMs;
  g_test->driver = new ManualDriver;
  g_test->driver->now = startMs;
  g_test->driver->install();
}

void TnTestClock::uninstall() {
  if (g_test == nullptr) return;
  g_test->driver->uninstall();
  delete g_test->driver;
  delete g_test;
  g_test = nullptr;
}

bool TnTestClock::installed() {
  return g_test != nullptr;
}

void TnTestClock::advance(qint64 ms) {
  if (g_test == nullptr) return;
  const qint64 end = g_test->now + ms;
  auto stepAnimations = [](qint64 to) {
    qint64 t = g_test->driver->now;
    while (t < to) {
      t = std::min(to, t + 16);
      g_test->driver->stepTo(t);
    }
    g_test->driver->stepTo(to);
  };
  while (true) {
    auto it = std::min_element(
        g_test->timers.begin(), g_test->timers.end(),
        [](const auto& a, const auto& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; });
    if (it == g_test->timers.end() || it->due > end) break;
    PendingTimer t = std::move(*it);
    g_test->timers.erase(it);
    stepAnimations(t.due);
    g_test->now = t.due;
    if (!t.hadContext || t.context != nullptr) tn::detail::invoke(t.fn);
  }
  stepAnimations(end);
  g_test->now = end;
  QCoreApplication::processEvents();
}

// ---- easing
// ----------------------------------------------------------------------------------------------------

namespace {
QEasingCurve bezierCurve(double x1, double y1, double x2, double y2) {
  QEasingCurve c(QEasingCurve::BezierSpline);
  c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return c;
}
}  // namespace

QEasingCurve TnEase::outCubic() {
  return bezierCurve(0.215, 0.61, 0.355, 1.0);
}
QEasingCurve TnEase::inCubic() {
  return bezierCurve(0.42, 0, 1.0, 1.0);
}
QEasingCurve TnEase::rail() {
  return bezierCurve(0, 0, 0.58, 1.0);
}

double TnEase::bezier(double x1, double y1, double x2, double y2, double t) {
  auto coord = [](double a, double b, double s) {
    const double u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
  };
  double lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (coord(x1, x2, mid) < t ? lo : hi) = mid;
  }
  return coord(y1, y2, (lo + hi) / 2);
}

// ---- tween
// -----------------------------------------------------------------------------------------------------

TnTween::TnTween(QObject* parent, int ms, std::function<void()> onStep, QEasingCurve curve)
    : QObject(parent), onStep_(std::move(onStep)) {
  anim_.setDuration(ms);
  anim_.setEasingCurve(curve);
  QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    value_ = v.toDouble();
    if (onStep_) onStep_();
  });
}

void TnTween::setTarget(double v, bool animate) {
  if (v == target_ && (anim_.state() == QAbstractAnimation::Running || value_ == v)) return;
  target_ = v;
  if (!animate) {
    jump(v);
    return;
  }
  anim_.stop();
  anim_.setStartValue(value_);
  anim_.setEndValue(v);
  anim_.start();
}

void TnTween::jump(double v) {
  anim_.stop();
  target_ = v;
  value_ = v;
  if (onStep_) onStep_();
}

// ---- overlay
// ---------------------------------------------------------------------------------------------------

namespace {

std::vector<QPointer<QWidget>>& modalStack() {
  static std::vector<QPointer<QWidget>> stack;
  return stack;
}

bool isUiScaleKey(const QKeyEvent* k) {
  const auto m = k->modifiers();
  if (!(m & (Qt::ControlModifier | Qt::MetaModifier)) || (m & Qt::AltModifier)) return false;
  switch (k->key()) {
    case Qt::Key_Equal:
    case Qt::Key_Plus:
    case Qt::Key_Minus:
    case Qt::Key_0:
      return true;
    default:
      return false;
  }
}

// An overlay entry shown at the UI scale: a transparent graphics view in the root that shows the entry, laid
// out at its logical size, magnified by the scale. It follows the entry's geometry, visibility and life.
class LayerView : public QGraphicsView {
 public:
  LayerView(QWidget* root, QWidget* entry, double scale) : QGraphicsView(root), entry_(entry), scale_(scale) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setBackgroundBrush(Qt::NoBrush);
    setStyleSheet(QStringLiteral("background: transparent"));
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setTransform(QTransform::fromScale(scale, scale));
    if (entry->testAttribute(Qt::WA_TransparentForMouseEvents))
      setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* scene = new QGraphicsScene(this);
    setScene(scene);
    const QRect g = entry->geometry();
    const QRegion mask = entry->mask();
    entry->setParent(nullptr);
    proxy_ = scene->addWidget(entry);
    proxy_->setPos(g.topLeft());
    entry->resize(g.size());
    mask_ = mask;
    QObject::connect(proxy_, &QGraphicsWidget::geometryChanged, this, [this] { sync(); });
    QObject::connect(entry, &QObject::destroyed, this, [this] { deleteLater(); });
    entry->installEventFilter(this);
    sync();
  }
  QWidget* entry() const { return entry_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == entry_ && (e->type() == QEvent::Hide || e->type() == QEvent::Show))
      setVisible(e->type() == QEvent::Show);
    return QGraphicsView::eventFilter(o, e);
  }
  // Wheels over an overlay stay with it (a barrier takes them; a menu scrolls).
  void wheelEvent(QWheelEvent* e) override {
    QGraphicsView::wheelEvent(e);
    e->accept();
  }

 private:
  void sync() {
    const QRectF g = proxy_->geometry();
    setSceneRect(g);
    setGeometry(QRectF(g.topLeft() * scale_, g.size() * scale_).toAlignedRect());
    if (!mask_.isEmpty()) {
      const QRegion m = QTransform::fromScale(scale_, scale_).map(mask_);
      setMask(m);
    }
  }
  QPointer<QWidget> entry_;
  QGraphicsProxyWidget* proxy_ = nullptr;
  double scale_;
  QRegion mask_;
};

// The widget an entry occupies among the root's children: its layer view when scaled, else itself.
QWidget* hostOf(QWidget* entry) {
  if (QGraphicsProxyWidget* p = entry->graphicsProxyWidget()) {
    if (p->scene() != nullptr && !p->scene()->views().isEmpty()) return p->scene()->views().first();
  }
  return entry;
}

class Barrier : public QWidget {
 public:
  Barrier(QWidget* root, QRect layer, QColor fill, bool modal, std::function<void()> onDismiss)
      : QWidget(root),
        root_(root),
        fill_(fill),
        modal_(modal),
        order_(++opened()),
        onDismiss_(std::move(onDismiss)) {
    setGeometry(layer);
    setFocusPolicy(Qt::NoFocus);
    if (modal_) {
      modalStack().push_back(this);
      qApp->installEventFilter(this);
    }
  }
  ~Barrier() override {
    auto& s = modalStack();
    s.erase(std::remove(s.begin(), s.end(), QPointer<QWidget>(this)), s.end());
    s.erase(std::remove_if(s.begin(), s.end(), [](const QPointer<QWidget>& p) { return p.isNull(); }),
            s.end());
  }
  void dismiss() {
    if (dismissed_) return;
    dismissed_ = true;
    auto fn = onDismiss_;
    tn::detail::invoke(fn);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (fill_.alpha() == 0) return;
    QPainter p(this);
    p.fillRect(rect(), fill_);
  }
  void mousePressEvent(QMouseEvent* e) override {
    e->accept();
    dismiss();
  }
  void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
  void wheelEvent(QWheelEvent* e) override { e->accept(); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (!modal_ || modalStack().empty() || modalStack().back() != this) return false;
    auto* w = qobject_cast<QWidget*>(o);
    // A menu opened from inside the dialog sits on a barrier of its own above this one: its keys and its
    // focus are its own (Escape closes the menu, not the dialog).
    if (w != nullptr && openedAbove(w)) return false;
    // Inside: the barrier, its children, or the view that shows it at the UI scale.
    QWidget* host = hostOf(this);
    const bool inside = w != nullptr && (w == this || isAncestorOf(w) ||
                                         (host != this && (w == host || host->isAncestorOf(w))));
    const QWidget* rootWindow = root_ != nullptr ? root_->window() : nullptr;
    switch (e->type()) {
      case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape) {
          dismiss();
          return true;
        }
        if (isUiScaleKey(k)) return false;
        return !inside && w != nullptr && w->window() == rootWindow;
      }
      case QEvent::FocusIn:
        if (!inside && w != nullptr && w->window() == rootWindow) {
          QWidget* first = firstFocusable();
          if (first != nullptr)
            QTimer::singleShot(0, first, [first] { first->setFocus(Qt::TabFocusReason); });
        }
        return false;
      default:
        return false;
    }
  }

 private:
  QWidget* firstFocusable() const {
    for (QWidget* c : findChildren<QWidget*>()) {
      if (c->isVisibleTo(this) && c->isEnabled() && (c->focusPolicy() & Qt::TabFocus)) return c;
    }
    return nullptr;
  }
  // Barriers in the order they were opened, so that one knows the ones above it.
  static std::uint64_t& opened() {
    static std::uint64_t count = 0;
    return count;
  }
  // The widget lies on a barrier opened after this one (itself, its children, or their view at the UI scale).
  bool openedAbove(QWidget* w) const;

  QPointer<QWidget> root_;
  QColor fill_;
  bool modal_;
  std::uint64_t order_;
  bool dismissed_ = false;
  std::function<void()> onDismiss_;
};

bool Barrier::openedAbove(QWidget* w) const {
  for (QWidget* p = w; p != nullptr;) {
    const Barrier* b = dynamic_cast<const Barrier*>(p);
    if (b == nullptr)
      if (auto* view = dynamic_cast<LayerView*>(p)) b = dynamic_cast<const Barrier*>(view->entry());
    if (b != nullptr) return b != this && b->order_ > order_;
    if (p->parentWidget() != nullptr) {
      p = p->parentWidget();
    } else if (QGraphicsProxyWidget* proxy = p->graphicsProxyWidget();
               proxy != nullptr && proxy->scene() != nullptr && !proxy->scene()->views().isEmpty()) {
      p = proxy->scene()->views().first();
    } else {
      p = nullptr;
    }
  }
  return false;
}

}  // namespace

TnOverlay::TnOverlay(QWidget* root) : QObject(root), root_(root) {
  setObjectName(QStringLiteral("_tn_overlay"));
  root->installEventFilter(this);
}

TnOverlay* TnOverlay::install(QWidget* root) {
  if (auto* existing = root->findChild<TnOverlay*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
  return new TnOverlay(root);
}

TnOverlay* TnOverlay::find(const QWidget* w) {
  for (const QWidget* p = w; p != nullptr; p = tnOuter(p)) {
    if (auto* o = p->findChild<TnOverlay*>(QString(), Qt::FindDirectChildrenOnly)) return o;
  }
  return nullptr;
}

QPoint tnMapToRoot(const QWidget* w, QPoint pt, const QWidget* root) {
  QPointF p(pt);
  const QWidget* cur = w;
  while (cur != nullptr && cur != root) {
    if (cur->parentWidget() != nullptr) {
      p = cur->mapToParent(p);
      cur = cur->parentWidget();
      continue;
    }
    QGraphicsProxyWidget* proxy = cur->graphicsProxyWidget();
    if (proxy == nullptr || proxy->scene() == nullptr || proxy->scene()->views().isEmpty()) break;
    QGraphicsView* view = proxy->scene()->views().first();
    p = view->mapFromScene(proxy->mapToScene(p));
    p = view->viewport()->mapTo(view, p);
    cur = view;
  }
  return p.toPoint();
}

QSizeF TnOverlay::layerSize() const {
  return QSizeF(root_->size()) / uiScale_;
}

QPoint TnOverlay::toLayer(QPoint rootPoint) const {
  return scaled() ? (QPointF(rootPoint) / uiScale_).toPoint() : rootPoint;
}

void TnOverlay::add(QWidget* entry) {
  if (entry->parentWidget() != root_) entry->setParent(root_);
  QWidget* host = entry;
  if (scaled()) {
    host = new LayerView(root_, entry, uiScale_);
    entry->show();
  }
  entries_.append(host);
  host->show();
  host->raise();
  if (host != entry) host->setFocus(Qt::OtherFocusReason);  // so that the entry's own focus reaches it
}

void TnOverlay::raiseAll() {
  entries_.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
  for (auto& e : entries_) e->raise();
}

QWidget* TnOverlay::addBarrier(QColor fill, bool modal, std::function<void()> onDismiss) {
  auto* b = new Barrier(root_, layerRect(), fill, modal, std::move(onDismiss));
  b->setProperty("_tn_fill_root", true);
  add(b);
  barriers_.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
  barriers_.append(b);
  return b;
}

bool TnOverlay::barrierOpen() const {
  for (const auto& b : barriers_)
    if (!b.isNull() && !b->isHidden()) return true;  // a closing barrier hides before it goes
  return false;
}

bool TnOverlay::eventFilter(QObject* o, QEvent* e) {
  if (o == root_) {
    if (e->type() == QEvent::Resize) {
      entries_.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
      for (auto& w : entries_) {
        QWidget* entry = w;
        if (auto* lv = dynamic_cast<LayerView*>(entry)) entry = lv->entry();
        if (entry != nullptr && entry->property("_tn_fill_root").toBool()) entry->setGeometry(layerRect());
      }
    } else if (e->type() == QEvent::ChildAdded) {
      auto* ce = static_cast<QChildEvent*>(e);
      if (ce->child()->isWidgetType() && !entries_.contains(static_cast<QWidget*>(ce->child()))) {
        QTimer::singleShot(0, this, [this] { raiseAll(); });
      }
    }
  }
  return false;
}

// ---- shadows
// ---------------------------------------------------------------------------------------------------

namespace {

struct ShadowKey {
  int w, h;
  double radius, blur, spread, dpr;
  QRgb color;
  bool operator<(const ShadowKey& o) const {
    return std::tie(w, h, radius, blur, spread, dpr, color) <
           std::tie(o.w, o.h, o.radius, o.blur, o.spread, o.dpr, o.color);
  }
};

std::map<ShadowKey, QImage>& shadowCache() {
  static std::map<ShadowKey, QImage> c;
  return c;
}

void blurAlpha(std::vector<float>& a, int w, int h, double sigma) {
  const int r = std::max(1, static_cast<int>(std::ceil(sigma * 3)));
  std::vector<float> k(2 * r + 1);
  float sum = 0;
  for (int i = -r; i <= r; ++i)
    sum += k[i + r] = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
  for (float& v : k) v /= sum;
  std::vector<float> tmp(a.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int i = -r; i <= r; ++i) {
        const int xx = x + i;
        if (xx >= 0 && xx < w) s += a[y * w + xx] * k[i + r];
      }
      tmp[y * w + x] = s;
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int i = -r; i <= r; ++i) {
        const int yy = y + i;
        if (yy >= 0 && yy < h) s += tmp[yy * w + x] * k[i + r];
      }
      a[y * w + x] = s;
    }
  }
}

}  // namespace

namespace {

// A box's outer and inner outlines and the ring between them. The ring is a path subtraction, far dearer than
// its fill, and the same few boxes (badges, cards, rows) repaint on every frame, so the paths are kept by
// geometry and built once.
struct BoxPaths {
  QPainterPath outer, inner, ring;
};

struct BoxKey {
  double x, y, w, h, radius, width;
  bool operator<(const BoxKey& o) const {
    return std::tie(x, y, w, h, radius, width) < std::tie(o.x, o.y, o.w, o.h, o.radius, o.width);
  }
};

const BoxPaths& boxPaths(const QRectF& r, double radius, double width) {
  thread_local std::map<BoxKey, BoxPaths> cache;  // a picture may be drawn off the UI thread
  const BoxKey key{r.x(), r.y(), r.width(), r.height(), radius, width};
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  if (cache.size() >= 512) cache.clear();  // many distinct sizes (a resize drag): start over, stay small
  BoxPaths b;
  b.outer.addRoundedRect(r, radius, radius);
  const QRectF ir = r.adjusted(width, width, -width, -width);
  b.inner.addRoundedRect(ir, std::max(0.0, radius - width), std::max(0.0, radius - width));
  b.ring = b.outer.subtracted(b.inner);
  return cache.emplace(key, std::move(b)).first->second;
}

}  // namespace

void tnPaintBox(QPainter& p, const QRectF& r, double radius, QColor fill, QColor outline, double width) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const BoxPaths& b = boxPaths(r, radius, width);
  if (fill.alpha() == 255 && p.opacity() >= 1.0) {
    // An opaque fill covers the outline's inner edge: no anti-aliasing seam where the two meet.
    if (outline.alpha() > 0) p.fillPath(b.outer, outline);
    p.fillPath(b.inner, fill);
  } else {
    if (outline.alpha() > 0) p.fillPath(b.ring, outline);
    if (fill.alpha() > 0) p.fillPath(b.inner, fill);
  }
  p.restore();
}

void TnOverlayCard::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  tnPaintBox(p, QRectF(rect()), 4, t.surface, t.line2);
}

void TnOverlayCard::mousePressEvent(QMouseEvent* e) {
  e->accept();
}

void tnPaintShadow(QPainter& p, const QRectF& rect, double radius, QColor color, double blur, double spread,
                   QPointF offset) {
  const double dpr = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
  const double sigma = blur > 0 ? 0.57735 * blur + 0.5 : 0;
  const double margin = std::ceil(sigma * 3 + spread + 1);
  const QRectF shape = rect.adjusted(-spread, -spread, spread, spread);
  ShadowKey key{static_cast<int>(std::round(shape.width() * 100)),
                static_cast<int>(std::round(shape.height() * 100)),
                radius,
                blur,
                spread,
                dpr,
                color.rgba()};
  auto& cache = shadowCache();
  auto it = cache.find(key);
  if (it == cache.end()) {
    const int W = static_cast<int>(std::ceil((shape.width() + 2 * margin) * dpr));
    const int H = static_cast<int>(std::ceil((shape.height() + 2 * margin) * dpr));
    QImage mask(W, H, QImage::Format_Alpha8);
    mask.fill(0);
    {
      QPainter mp(&mask);
      mp.setRenderHint(QPainter::Antialiasing);
      mp.scale(dpr, dpr);
      mp.setPen(Qt::NoPen);
      mp.setBrush(Qt::black);
      mp.drawRoundedRect(QRectF(margin, margin, shape.width(), shape.height()), radius + spread,
                         radius + spread);
    }
    std::vector<float> a(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y) {
      const uchar* row = mask.constScanLine(y);
      for (int x = 0; x < W; ++x) a[y * W + x] = row[x] / 255.0f;
    }
    if (sigma > 0) blurAlpha(a, W, H, sigma * dpr);
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    const float ca = color.alphaF();
    for (int y = 0; y < H; ++y) {
      auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < W; ++x) {
        const float al = std::clamp(a[y * W + x] * ca, 0.0f, 1.0f);
        row[x] =
            qPremultiply(qRgba(color.red(), color.green(), color.blue(), static_cast<int>(al * 255 + 0.5f)));
      }
    }
    img.setDevicePixelRatio(dpr);
    it = cache.emplace(key, img).first;
  }
  p.drawImage(QPointF(shape.left() - margin + offset.x(), shape.top() - margin + offset.y()), it->second);
}

void tnShadowCacheResetForTests() {
  shadowCache().clear();
}

// ---- backdrops and corner covers
// -------------------------------------------------------------------------------

namespace {
class BackdropHolder : public QObject {
 public:
  BackdropHolder(QObject* parent, std::function<QColor()> f) : QObject(parent), fill(std::move(f)) {
    setObjectName(QStringLiteral("_tn_backdrop"));
  }
  std::function<QColor()> fill;
};
}  // namespace

void tnSetBackdrop(QWidget* w, std::function<QColor()> fill) {
  for (QObject* c : w->children()) {
    if (c->objectName() == QStringLiteral("_tn_backdrop")) delete c;
  }
  new BackdropHolder(w, std::move(fill));
}

QColor tnBackdropOf(const QWidget* w) {
  for (const QWidget* p = w; p != nullptr; p = tnOuter(p)) {
    for (QObject* c : p->children()) {
      if (c->objectName() == QStringLiteral("_tn_backdrop")) return static_cast<BackdropHolder*>(c)->fill();
    }
  }
  return TnTokens::of(w).bg;
}

TnCornerCover::TnCornerCover(QWidget* container, double radius, std::function<QColor()> border)
    : QWidget(container), radius_(radius), border_(std::move(border)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  container->installEventFilter(this);
  sync();
}

void TnCornerCover::sync() {
  setGeometry(parentWidget()->rect());
  raise();
}

bool TnCornerCover::eventFilter(QObject* o, QEvent* e) {
  if (o == parentWidget()) {
    if (e->type() == QEvent::Resize) sync();
    if (e->type() == QEvent::ChildAdded) QTimer::singleShot(0, this, [this] { raise(); });
  }
  return false;
}

void TnCornerCover::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor backdrop = tnBackdropOf(parentWidget()->parentWidget());
  const QColor border = border_();
  auto outsideOf = [this](const QRectF& r) {
    QPainterPath outside;
    outside.addRect(r);
    QPainterPath inner;
    inner.addRoundedRect(r, radius_, radius_);
    return outside.subtracted(inner);
  };
  auto cover = [&](const QRectF& r, const QPainterPath& outside) {
    p.fillPath(outside, backdrop);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5, radius_ - 0.5);
  };
  // Away from its corners the cover is a plain one-pixel frame. Rasterised whole, its antialiased paths cost
  // as much as the panel below them, so each corner is drawn from a small square of the same radius, clipped
  // to the corner, and the straight sides are filled as lines.
  const int k = static_cast<int>(std::ceil(std::max(0.0, radius_))) + 2;
  const int w = width(), h = height();
  if (w <= 2 * k || h <= 2 * k) {
    cover(QRectF(rect()), outsideOf(QRectF(rect())));
    return;
  }
  const QRectF square(0, 0, 2 * k, 2 * k);
  // The square's outside of its rounded shape, by radius: subtracting the paths is most of a corner's cost.
  static std::map<double, QPainterPath> outsides;
  auto found = outsides.find(radius_);
  if (found == outsides.end()) found = outsides.emplace(radius_, outsideOf(square)).first;
  const std::pair<QPoint, QPoint> corners[] = {{{0, 0}, {0, 0}},
                                               {{w - k, 0}, {w - 2 * k, 0}},
                                               {{0, h - k}, {0, h - 2 * k}},
                                               {{w - k, h - k}, {w - 2 * k, h - 2 * k}}};
  for (const auto& [corner, origin] : corners) {
    p.setClipRect(QRect(corner, QSize(k, k)));
    cover(square.translated(origin), found->second.translated(origin));
  }
  p.setClipping(false);
  p.fillRect(QRect(k, 0, w - 2 * k, 1), border);
  p.fillRect(QRect(k, h - 1, w - 2 * k, 1), border);
  p.fillRect(QRect(0, k, 1, h - 2 * k), border);
  p.fillRect(QRect(w - 1, k, 1, h - 2 * k), border);
}

// ---- tooltips
// --------------------------------------------------------------------------------------------------

namespace {

// The themed tooltip: text 11.5 in #F2F4F7 wrapped at 360, padding 8 across and 4 down, radius 3.
class TooltipCard : public QWidget {
 public:
  TooltipCard(QWidget* root, const QString& text, const TnTokens& t, double maxWidth = 360)
      : QWidget(root), tokens_(t), style_(t.text(11.5, {.color = TnTokens::tooltipInk()})) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("tnTooltip"));
    const double textW = std::min(std::ceil(tnNaturalWidth(style_, text)) + 1, maxWidth);
    lines_ = tnWrapLines(style_, text, textW);
    lineH_ = tnLineBox(style_).height;
    resize(static_cast<int>(std::ceil(textW + 16)), static_cast<int>(std::ceil(lines_.size() * lineH_ + 8)));
  }
  const QStringList& lines() const { return lines_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tokens_.tooltipBg());
    p.drawRoundedRect(QRectF(rect()), 3, 3);
    for (int i = 0; i < lines_.size(); ++i)
      tnDrawText(p, style_, QRectF(8, 4 + i * lineH_, width() - 16, lineH_), lines_[i],
                 Qt::AlignLeft | Qt::AlignVCenter, false);
  }

 private:
  const TnTokens& tokens_;
  TnTextStyle style_;
  QStringList lines_;
  double lineH_ = 0;
};

QPointer<QWidget> g_tipCard;
QPointer<QWidget> g_tipOwner;
// The pending show of a widget with its own delay (deleting it cancels the timer).
QPointer<QObject> g_tipPending;

bool ownTiming(const QObject* o) { return o->property("tnTipDelay").isValid(); }
// Later, not now: a Leave can arrive while Qt walks the owner's children (hiding it sends one), and the
// pending object is one of them.
void cancelPending() {
  if (g_tipPending) g_tipPending->deleteLater();
  g_tipPending = nullptr;
}

class TooltipFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::ToolTip: {
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr || w->toolTip().isEmpty()) return false;
        if (ownTiming(w)) return true;  // shown by its own timer
        TnOverlay* ov = TnOverlay::find(w);
        if (ov == nullptr) return false;
        show(w, ov);
        return true;
      }
      case QEvent::Enter: {
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr || !ownTiming(w) || w->toolTip().isEmpty()) return false;
        cancelPending();
        auto* pending = new QObject(w);
        g_tipPending = pending;
        QPointer<QWidget> target(w);
        TnClock::singleShot(w->property("tnTipDelay").toInt(), pending, [target, pending] {
          if (g_tipPending.data() != pending) return;  // cancelled, its deletion still to come
          g_tipPending = nullptr;
          if (target) {
            if (TnOverlay* ov = TnOverlay::find(target)) show(target, ov);
          }
          pending->deleteLater();
        });
        return false;
      }
      case QEvent::Leave:
        if (ownTiming(o)) cancelPending();
        if (o == g_tipOwner) tnHideTooltip();
        return false;
      case QEvent::MouseButtonPress:
      case QEvent::Wheel:
        cancelPending();
        tnHideTooltip();
        return false;
      default:
        return false;
    }
  }

 private:
  static void show(QWidget* w, TnOverlay* ov) { showFor(w, w->rect(), w->toolTip(), ov); }

 public:
  static void showFor(QWidget* w, QRect box, const QString& text, TnOverlay* ov) {
    tnHideTooltip();
    QWidget* root = ov->root();
    const QVariant width = w->property("tnTipWidth");
    auto* card = new TooltipCard(root, text, TnTokens::of(w), width.isValid() ? width.toDouble() : 360.0);
    // The box in layer coordinates (the widget may itself be scaled or zoomed).
    const QPoint tl = ov->toLayer(tnMapToRoot(w, box.topLeft(), root));
    const QPoint br = ov->toLayer(tnMapToRoot(w, box.topLeft() + QPoint(box.width(), box.height()), root));
    const QRect wr(tl, QSize(br.x() - tl.x(), br.y() - tl.y()));
    const QSize layer = ov->layerSize().toSize();
    int x = wr.center().x() - card->width() / 2;
    int y = wr.bottom() + 1 + 6;
    if (y + card->height() > layer.height()) y = wr.top() - 6 - card->height();
    x = std::clamp(x, 0, std::max(0, layer.width() - card->width()));
    y = std::clamp(y, 0, std::max(0, layer.height() - card->height()));
    card->move(x, y);
    ov->add(card);
    g_tipCard = card;
    g_tipOwner = w;
  }
};

}  // namespace

void tnInstallTooltips() {
  static QPointer<QObject> filter;
  if (filter != nullptr || qApp == nullptr) return;
  filter = new TooltipFilter(qApp);
  qApp->installEventFilter(filter);
}

void tnSetTip(QWidget* w, const QString& text, TnTipOptions options) {
  w->setProperty("tnTipDelay", options.delayMs);
  w->setProperty("tnTipWidth", options.maxWidth);
  w->setToolTip(text);
}

bool tnShowTooltipAt(QWidget* w, QRect box, const QString& text) {
  if (w == nullptr || text.isEmpty()) return false;
  TnOverlay* ov = TnOverlay::find(w);
  if (ov == nullptr) return false;
  TooltipFilter::showFor(w, box, text, ov);
  return true;
}

void tnHideTooltip() {
  if (g_tipCard != nullptr) g_tipCard->deleteLater();
  if (g_tipCard != nullptr) g_tipCard->hide();
  g_tipCard = nullptr;
  g_tipOwner = nullptr;
}

QWidget* tnCurrentTooltip() {
  return g_tipCard;
}
