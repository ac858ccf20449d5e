/*
 * Keeps pop-ups and dialogs above the other children of a root widget and magnifies them by the UI
 * scale. TnOverlay::add puts an entry straight into the root or, when scaled, into a LayerView;
 * entries_ holds whichever of the two is the root's child, and the root's event filter raises and
 * resizes through that list. addBarrier adds a Barrier, which takes mouse input and reports a
 * dismissal through its callback, leaving its own removal to that callback. Modal barriers also
 * share modalStack and filter the application's events, where only the topmost acts.
 */
#include "tn_design_system/overlay.h"

#include <QApplication>
#include <QColor>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGraphicsWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "tn_design_system/boxes.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/tokens.h"

// ---- overlay
// ---------------------------------------------------------------------------------------------------

namespace {

// In order of opening, so back() is the topmost modal barrier.
std::vector<QPointer<QWidget>>& modalStack() {
  static std::vector<QPointer<QWidget>> stack;
  return stack;
}

// Ctrl or Meta with these keys, but not with Alt. The modal filter lets them through, so the scale
// keys still work while a dialog is open.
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
    // Geometry and mask are read before the entry leaves its parent. It has to be parentless for
    // addWidget to embed it, and its position then lives in the proxy.
    const QRect g = entry->geometry();
    const QRegion mask = entry->mask();
    entry->setParent(nullptr);
    proxy_ = scene->addWidget(entry);
    proxy_->setPos(g.topLeft());
    entry->resize(g.size());
    mask_ = mask;
    QObject::connect(proxy_, &QGraphicsWidget::geometryChanged, this, [this] { sync(); });
    // The view has no purpose without its entry, so it goes when the entry is deleted; callers
    // delete only the entry.
    QObject::connect(entry, &QObject::destroyed, this, [this] { deleteLater(); });
    entry->installEventFilter(this);
    sync();
  }
  QWidget* entry() const { return entry_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // Hiding the entry also hides the view, so a closing barrier vanishes at once at any scale.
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
    // An entry at (100, 50) sized 200 by 40 covers (150, 75) and 300 by 60 at scale 1.5. Fractions
    // round outwards so that no edge is cut.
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
  // An embedded entry has no parent in the root, so its view is found through the proxy's scene.
  if (QGraphicsProxyWidget* p = entry->graphicsProxyWidget()) {
    if (p->scene() != nullptr && !p->scene()->views().isEmpty()) return p->scene()->views().first();
  }
  return entry;
}

// A sheet over the whole layer that stops mouse input from reaching what lies below. A modal one
// also holds back keys and focus from the rest of the root's window.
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
    // Null entries go too: the filter compares only back() with itself, so a dead one on top would
    // leave the modal barrier below it inactive.
    s.erase(std::remove(s.begin(), s.end(), QPointer<QWidget>(this)), s.end());
    s.erase(std::remove_if(s.begin(), s.end(), [](const QPointer<QWidget>& p) { return p.isNull(); }),
            s.end());
  }
  void dismiss() {
    // The callback runs at most once, however many presses or Escapes follow.
    if (dismissed_) return;
    dismissed_ = true;
    // Runs a copy, since the callback may delete this barrier and onDismiss_ with it.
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
    // The parent chain of an embedded barrier ends at the barrier, so isAncestorOf alone would
    // count its own view as outside.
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
        // Swallows keys bound for the root's window outside the dialog; other windows keep theirs.
        return !inside && w != nullptr && w->window() == rootWindow;
      }
      case QEvent::FocusIn:
        if (!inside && w != nullptr && w->window() == rootWindow) {
          QWidget* first = firstFocusable();
          // Moving the focus waits until the current focus change is over. With first as the
          // context, the call is dropped if that widget is deleted before then.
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
    // The order is that of the child tree, not of the tab chain.
    for (QWidget* c : findChildren<QWidget*>()) {
      if (c->isVisibleTo(this) && c->isEnabled() && (c->focusPolicy() & Qt::TabFocus)) return c;
    }
    return nullptr;
  }
  // Barriers in the order they were opened, so that one knows the ones above it.
  static std::uint64_t& opened() {
    // The count never goes down, so a later barrier has the higher number even after earlier ones
    // have closed.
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

// Climbs from w to the nearest barrier and compares its number with this one's. Where the parent
// chain ends at an embedded widget, the climb goes on from the view that shows it.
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
  // Makes install repeatable: a root keeps one overlay. Only direct children count, so an overlay
  // of a nested root is not mistaken for this one's.
  if (auto* existing = root->findChild<TnOverlay*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
  return new TnOverlay(root);
}

// The search goes outwards from w, so the innermost root with an overlay wins.
TnOverlay* TnOverlay::find(const QWidget* w) {
  for (const QWidget* p = w; p != nullptr; p = tnOuter(p)) {
    if (auto* o = p->findChild<TnOverlay*>(QString(), Qt::FindDirectChildrenOnly)) return o;
  }
  return nullptr;
}

// Maps up one parent at a time and crosses from an embedded widget into its view, which applies
// the view's scale. If the climb ends without meeting root, the result is in the coordinates of
// the last widget reached.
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
    // mapFromScene answers in viewport coordinates, so the viewport's offset within the view is
    // still to be added.
    p = view->viewport()->mapTo(view, p);
    cur = view;
  }
  return p.toPoint();
}

// The logical size that entries are laid out in: a root of 1200 by 900 at scale 1.5 gives 800 by
// 600.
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
    // LayerView's change of parent hid the entry, so it has to be shown again.
    entry->show();
  }
  entries_.append(host);
  host->show();
  host->raise();
  if (host != entry) host->setFocus(Qt::OtherFocusReason);  // so that the entry's own focus reaches it
}

void TnOverlay::raiseAll() {
  entries_.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
  // Raising in list order keeps the entries' own stacking, with the newest on top.
  for (auto& e : entries_) e->raise();
}

QWidget* TnOverlay::addBarrier(QColor fill, bool modal, std::function<void()> onDismiss) {
  auto* b = new Barrier(root_, layerRect(), fill, modal, std::move(onDismiss));
  // Marks the barrier for the Resize branch of eventFilter, which refits it to the layer; entries
  // without the mark keep their geometry.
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
        // The list holds hosts, so a view is unwrapped first. Resizing its entry makes the view
        // follow through sync().
        if (auto* lv = dynamic_cast<LayerView*>(entry)) entry = lv->entry();
        if (entry != nullptr && entry->property("_tn_fill_root").toBool()) entry->setGeometry(layerRect());
      }
    } else if (e->type() == QEvent::ChildAdded) {
      auto* ce = static_cast<QChildEvent*>(e);
      if (ce->child()->isWidgetType() && !entries_.contains(static_cast<QWidget*>(ce->child()))) {
        // A new child of the root is stacked above the entries. The raise waits for the event loop
        // because ChildAdded can arrive while the child is still being constructed.
        QTimer::singleShot(0, this, [this] { raiseAll(); });
      }
    }
  }
  return false;
}

void TnOverlayCard::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  tnPaintBox(p, QRectF(rect()), 4, t.surface, t.line2);
}

void TnOverlayCard::mousePressEvent(QMouseEvent* e) {
  // An ignored press would pass on to the barrier behind the card and dismiss it.
  e->accept();
}
