/*
 * Shows a short message card in the lower right corner of the overlay layer a widget belongs to.
 * tnToast finds the overlay, builds the card on its root, masks and adds it, then starts the timer
 * that deletes it. The card measures its text once, in its constructor, so its size stays fixed
 * and only its position follows the root's size.
 */
#include "tn_design_system/toast.h"

#include <QMouseEvent>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>

#include "text_widgets.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"

using tn::detail::Paragraph;

// ---- toasts
// ----------------------------------------------------------------------------------------------------

namespace tn::detail {
// Text, 14 of padding on each side, the left border and 1 for the right border, capped at 520.
// Text 200.3 wide with a left border of 1 gives 201 + 28 + 1 + 1 = 231.
double toastWidth(double textWidth, double leftBorder) {
  return std::min(520.0, std::ceil(textWidth) + 14 + 14 + leftBorder + 1);
}
int toastLifetimeMs(TnTone tone) {
  return tone == TnTone::bad ? 7000 : 3500;
}
}  // namespace tn::detail

namespace {

class ToastCard : public QWidget {
 public:
  ToastCard(QWidget* root, const QString& text, TnTone tone, const TnTokens& t)
      : QWidget(root), tokens_(t), bad_(tone == TnTone::bad) {
    setObjectName(QStringLiteral("tnToast"));
    setProperty("tnToastText", text);
    TnTokens::setOverride(this, &t);
    const auto style = t.text(13, {.color = t.ink});
    // The card keeps the colours of the call for its whole life.
    label_ = new Paragraph(this, text, [style](const TnTokens&) { return style; });
    const double left = bad_ ? 3 : 1;
    cardW_ = tn::detail::toastWidth(tnNaturalWidth(style, text), left);
    // Undoes the sum in toastWidth: 231 gives back 201. At the cap a bad toast leaves 520 - 28 - 3
    // - 1 = 488, and longer text wraps.
    const int textW = static_cast<int>(std::floor(cardW_ - 28 - left - 1));
    const int textH = label_->heightForWidth(textW);
    // 10 of padding and 1 of border, both above and below; the label's offset in setGeometry has
    // to match.
    cardH_ = textH + 20 + 2;
    margin_ = 40;  // room for the shadow
    resize(static_cast<int>(cardW_ + 2 * margin_), static_cast<int>(cardH_ + 2 * margin_));
    label_->setGeometry(static_cast<int>(margin_ + left + 14), static_cast<int>(margin_ + 1 + 10), textW,
                        textH);
    overlay_ = TnOverlay::find(root);
    root_ = root;
    root->installEventFilter(this);
    place();
  }
  QRectF card() const { return {margin_, margin_, cardW_, cardH_}; }
  // Takes the shadow margin off as well, so the visible card ends 20 from the layer's edges. In a
  // layer 1000 wide, a card of 231 puts the widget at 709 and the card from 749 to 980.
  void place() {
    if (overlay_ == nullptr) return;
    const QSizeF layer = overlay_->layerSize();
    move(static_cast<int>(layer.width() - 20 - cardW_ - margin_),
         static_cast<int>(layer.height() - 20 - cardH_ - margin_));
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == root_ && e->type() == QEvent::Resize) place();
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRectF c = card();
    tnPaintShadow(p, c, 4, tokens_.shadow, 24, 0, QPointF(0, 8));
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outer;
    outer.addRoundedRect(c, 4, 4);
    QPainterPath inner;
    const double left = bad_ ? 3 : 1;
    inner.addRoundedRect(c.adjusted(left, 1, -1, -1), 3, 3);
    // The border is what remains of this fill once the smaller inner shape is painted over it, so
    // the inner fill has to come last.
    p.fillPath(outer, tokens_.line2);
    if (bad_) {
      QPainterPath edge;
      edge.addRect(QRectF(c.left(), c.top(), 3, c.height()));
      p.fillPath(outer.intersected(edge), tokens_.bad);
    }
    p.fillPath(inner, tokens_.raisedBg);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (card().contains(e->position()))
      e->accept();
    else
      e->ignore();
  }
  void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }

 private:
  // A reference, so the set has to outlive the card.
  const TnTokens& tokens_;
  bool bad_;
  QWidget* label_;
  QPointer<TnOverlay> overlay_;
  QPointer<QWidget> root_;
  double cardW_ = 0, cardH_ = 0, margin_ = 0;
};

}  // namespace

void tnToast(QWidget* context, const QString& text, TnTone tone, std::optional<int> lifetimeMs) {
  TnOverlay* ov = context != nullptr ? TnOverlay::find(context) : nullptr;
  if (ov == nullptr) return;
  const TnTokens& t = TnTokens::of(context);
  auto* card = new ToastCard(ov->root(), text, tone, t);
  // The shadow margin must not swallow clicks meant for what lies under it.
  card->setMask(QRegion(card->card().toAlignedRect()));
  ov->add(card);
  QPointer<QWidget> self(card);
  // The card can be destroyed with its root before the time is up; the guarded pointer is then
  // null.
  TnClock::singleShot(lifetimeMs.value_or(tn::detail::toastLifetimeMs(tone)), card, [self] {
    if (self != nullptr) self->deleteLater();
  });
}
