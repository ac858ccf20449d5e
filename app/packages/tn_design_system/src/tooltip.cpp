/*
 * Shows tooltips as cards in the overlay layer, one at a time. An event filter on the application
 * handles both kinds: widgets with a plain tooltip follow Qt's own tooltip event, while those set
 * up through tnSetTip are timed here from the moment the pointer enters. Both end in showFor,
 * which replaces the current card. Leaving the owner, a mouse press or the wheel takes the card
 * away and drops a pending one.
 */
#include "tn_design_system/tooltip.h"

#include <QApplication>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "tn_design_system/clock.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"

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
    // The extra 1 keeps rounding from wrapping a text that fits. A natural width of 100.4 gives
    // 102, and with 8 of padding on each side a card 118 wide.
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

// The property only has to exist; a delay of 0 counts as well.
bool ownTiming(const QObject* o) {
  return o->property("tnTipDelay").isValid();
}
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
        // Reports the event as handled, so that Qt does not show its own tooltip beside ours.
        if (ownTiming(w)) return true;  // shown by its own timer
        TnOverlay* ov = TnOverlay::find(w);
        // With no overlay to draw in, the event goes on and Qt shows its standard tooltip.
        if (ov == nullptr) return false;
        show(w, ov);
        return true;
      }
      case QEvent::Enter: {
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr || !ownTiming(w) || w->toolTip().isEmpty()) return false;
        cancelPending();
        // A child of the widget, so it goes when the widget does and the timer has nothing left to
        // show.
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
        // Leave events of other widgets pass through this filter too; only the owner's may hide
        // the card.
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
    // Built from the size because QRect's bottomRight() lies one pixel inside: for a box of 20 by
    // 10 at the origin it is (19, 9).
    const QPoint br = ov->toLayer(tnMapToRoot(w, box.topLeft() + QPoint(box.width(), box.height()), root));
    const QRect wr(tl, QSize(br.x() - tl.x(), br.y() - tl.y()));
    const QSize layer = ov->layerSize().toSize();
    int x = wr.center().x() - card->width() / 2;
    int y = wr.bottom() + 1 + 6;
    // No room below, so the card goes above with the same gap of 6. In a layer 600 high, a box
    // from 570 to 590 and a card of 26 would end at 622, so y becomes 570 - 6 - 26 = 538.
    if (y + card->height() > layer.height()) y = wr.top() - 6 - card->height();
    // The inner max keeps the clamp's bounds in order when the card is larger than the layer; it
    // then starts at 0.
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
  // Safe to repeat, and does nothing before the application exists. The filter belongs to the
  // application, so the pointer turns null with it and a later application gets a new filter.
  if (filter != nullptr || qApp == nullptr) return;
  filter = new TooltipFilter(qApp);
  qApp->installEventFilter(filter);
}

void tnSetTip(QWidget* w, const QString& text, TnTipOptions options) {
  w->setProperty("tnTipDelay", options.delayMs);
  w->setProperty("tnTipWidth", options.maxWidth);
  w->setToolTip(text);
}

// Shows a tip at once for a part of a widget, with the box in the widget's own coordinates. False
// means nothing was shown and a current tip was left alone.
bool tnShowTooltipAt(QWidget* w, QRect box, const QString& text) {
  if (w == nullptr || text.isEmpty()) return false;
  TnOverlay* ov = TnOverlay::find(w);
  if (ov == nullptr) return false;
  TooltipFilter::showFor(w, box, text, ov);
  return true;
}

// Deletion is put off because this runs from inside event handling, so the card is hidden to
// vanish at once. Clearing both pointers makes a repeated call harmless.
void tnHideTooltip() {
  if (g_tipCard != nullptr) g_tipCard->deleteLater();
  if (g_tipCard != nullptr) g_tipCard->hide();
  g_tipCard = nullptr;
  g_tipOwner = nullptr;
}

QWidget* tnCurrentTooltip() {
  return g_tipCard;
}
