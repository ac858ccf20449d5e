/*
 * Animates widget changes with pictures instead of the live widgets. A SnapshotLayer lies over its
 * parent's content, fills itself with the backdrop and draws grabbed pixmaps whose opacity and
 * vertical offset follow their animations. TnRise creates such a layer for one entrance after its
 * first show; TnStateSwitch keeps one for its whole life and cross-fades when its key changes. The
 * live child is already in place underneath, so a layer that runs out of pictures just hides.
 */
#include "tn_design_system/transitions.h"

#include <QAbstractAnimation>
#include <QEasingCurve>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

#include "tn_design_system/boxes.h"
#include "tn_design_system/tween.h"

// ---- transitions
// -----------------------------------------------------------------------------------------------

namespace {

// The animation has no QObject parent, so prune() or the layer's destructor must delete it. A shot
// with leaving set is already fading to 0 and is passed over by turnArrivingToLeaving().
struct Snapshot {
  QPixmap pixmap;
  QVariantAnimation* anim;
  bool leaving;
};

// Paints the backdrop and snapshots over a live content while a transition runs.
class SnapshotLayer : public QWidget {
 public:
  SnapshotLayer(QWidget* parent, double shift) : QWidget(parent), shift_(shift) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  ~SnapshotLayer() override {
    for (auto& s : shots_) delete s.anim;
  }
  void addShot(QPixmap pm, bool leaving, double from, double to, const QEasingCurve& curve, int ms) {
    auto* a = new QVariantAnimation;
    a->setStartValue(from);
    a->setEndValue(to);
    a->setDuration(ms);
    a->setEasingCurve(curve);
    QObject::connect(a, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Pruning deletes the finished animation, so it waits for the event loop instead of deleting
    // the sender inside its own signal. The wait also keeps shots_ unchanged while
    // turnArrivingToLeaving() iterates over it.
    QObject::connect(a, &QVariantAnimation::finished, this,
                     [this] { QTimer::singleShot(0, this, [this] { prune(); }); });
    shots_.push_back({std::move(pm), a, leaving});
    a->start();
    show();
    raise();
  }
  // The arriving snapshot becomes a leaving one from its current value.
  void turnArrivingToLeaving(int ms) {
    for (auto& s : shots_) {
      if (!s.leaving) {
        const double v = s.anim->currentValue().toDouble();
        s.anim->stop();
        s.anim->setStartValue(v);
        s.anim->setEndValue(0.0);
        s.anim->setEasingCurve(TnEase::inCubic());
        // The time shrinks with the opacity left: a picture caught at v = 0.5 with ms = 200 fades
        // out in 100 ms.
        s.anim->setDuration(static_cast<int>(ms * v));
        s.leaving = true;
        s.anim->start();
      }
    }
  }
  int count() const { return static_cast<int>(shots_.size()); }
  bool idle() const { return shots_.empty(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (shots_.empty()) return;
    QPainter p(this);
    p.fillRect(rect(), tnBackdropOf(parentWidget()));
    for (const auto& s : shots_) {
      const double v = s.anim->currentValue().toDouble();
      p.setOpacity(std::clamp(v, 0.0, 1.0));
      // With a shift of 8, v = 0.25 draws the picture 6 px low at a quarter opacity; at v = 1 it
      // sits exactly over the live child.
      p.drawPixmap(QPointF(0, (1 - v) * shift_), s.pixmap);
    }
  }

 private:
  void prune() {
    for (auto it = shots_.begin(); it != shots_.end();) {
      if (it->anim->state() == QAbstractAnimation::Stopped) {
        delete it->anim;
        it = shots_.erase(it);
      } else {
        ++it;
      }
    }
    if (shots_.empty()) hide();
    update();
  }
  double shift_;
  std::vector<Snapshot> shots_;
};

}  // namespace

TnRise::TnRise(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(child_);
}

void TnRise::setChild(QWidget* child) {
  layout()->replaceWidget(child_, child);
  delete child_;
  child_ = child;
}

bool TnRise::running() const {
  return layer_ != nullptr && !static_cast<SnapshotLayer*>(layer_.data())->idle();
}

void TnRise::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The entrance gets one attempt: the flag stays set even when the deferred step finds nothing on
  // screen.
  if (started_) return;
  started_ = true;
  QTimer::singleShot(0, this, [this] {
    // Only the part on screen rises: a long page (a table of thousands of rows) grabbed whole would take
    // a picture of hundreds of megabytes.
    const QRect shown = visibleRegion().boundingRect() & rect();
    if (shown.isEmpty()) return;
    auto* layer = new SnapshotLayer(this, 8);
    layer->setGeometry(shown);
    layer_ = layer;
    // Later rebuilds keep the live child in place; the layer only covers it while the entrance runs.
    layer->addShot(child_->grab(QRect(child_->mapFrom(this, shown.topLeft()), shown.size())), false, 0.0, 1.0,
                   TnEase::outCubic(), 240);
  });
}

TnStateSwitch::TnStateSwitch(QVariant key, QWidget* child, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), child_(child) {
  child_->setParent(this);
  layer_ = new SnapshotLayer(this, 6);
  layer_->hide();
  child_->show();
}

void TnStateSwitch::setChild(QVariant key, QWidget* child) {
  auto* layer = static_cast<SnapshotLayer*>(layer_);
  if (key == key_) {
    if (child != child_) {
      child->setParent(this);
      child->setGeometry(rect());
      child->show();
      delete child_;
      child_ = child;
      // The new child was parented last and therefore lies above the layer; a fade still running
      // would be covered without this.
      layer_->raise();
    }
    return;
  }
  key_ = std::move(key);
  // The picture must be taken before the old child is deleted, and the arriving shot must be
  // turned before addShot() adds the next arriving one.
  QPixmap old = child_->grab();
  layer->turnArrivingToLeaving(200);
  if (child != child_) {
    delete child_;
    child->setParent(this);
  }
  child_ = child;
  child_->setGeometry(rect());
  child_->show();
  layer->setGeometry(rect());
  layer->addShot(old, true, 1.0, 0.0, TnEase::inCubic(), 200);
  layer->addShot(child_->grab(), false, 0.0, 1.0, TnEase::outCubic(), 200);
}

// One key change gives 2; a second one before anything is pruned gives 4.
int TnStateSwitch::transitionsShown() const {
  return static_cast<SnapshotLayer*>(layer_)->count();
}

void TnStateSwitch::resizeEvent(QResizeEvent*) {
  child_->setGeometry(rect());
  layer_->setGeometry(rect());
}
