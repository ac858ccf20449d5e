/*
 * Asks a yes or no question in a card over a barrier on the overlay that belongs to the given
 * widget. The cancel button, the action button and the barrier's callback all lead to one finish
 * closure, which takes the barrier down and passes on the answer.
 */
#include "tn_design_system/confirm.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "text_widgets.h"
#include "tn_design_system/button.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"

using tn::detail::invoke;
using tn::detail::Paragraph;
using tn::detail::TextLine;

// ---- confirmation dialog
// ---------------------------------------------------------------------------------------

QWidget* tnConfirm(QWidget* context, const QString& title, const QString& text, const QString& action,
                   std::function<void(bool)> done) {
  TnOverlay* ov = context != nullptr ? TnOverlay::find(context) : nullptr;
  QPointer<QWidget> ctx(context);
  if (ov == nullptr) {
    // With no overlay to show the card on, the answer is no, and it is given before this function
    // returns.
    invoke(done, false);
    return nullptr;
  }
  const TnTokens& t = TnTokens::of(context);
  // Shared storage, because finish has to exist before the barrier it closes.
  auto state = std::make_shared<QPointer<QWidget>>();
  auto finish = [state, ctx, done](bool result) {
    // The first answer empties the pointer, so a second one does nothing.
    if (*state == nullptr) return;
    QWidget* b = *state;
    *state = nullptr;
    b->hide();
    // Deferred, because finish can run inside a handler of a button that lives on this barrier.
    b->deleteLater();
    // If the asking widget is gone, nobody is told.
    if (ctx != nullptr) invoke(done, result);
  };
  QWidget* barrier = ov->addBarrier(t.scrim, true, [finish] { finish(false); });
  *state = barrier;
  TnTokens::setOverride(barrier, &t);
  auto* card = new TnOverlayCard(barrier);
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(20, 20, 20, 20);
  l->setSpacing(0);
  auto* titleL = new TextLine(card, title, [s = t.h2()](const TnTokens&) { return s; });
  l->addWidget(titleL);
  l->addSpacing(8);
  l->addWidget(new Paragraph(card, text, [s = t.text(13, {.color = t.ink2})](const TnTokens&) { return s; }));
  l->addSpacing(18);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  auto* cancel = new TnButton({.label = QStringLiteral("Cancel"),
                               .onPressed = [finish] { finish(false); },
                               .kind = TnButtonKind::ghost},
                              card);
  cancel->setObjectName(QStringLiteral("tnConfirmCancel"));
  auto* act = new TnButton(
      {.label = action, .onPressed = [finish] { finish(true); }, .kind = TnButtonKind::danger}, card);
  act->setObjectName(QStringLiteral("tnConfirmAction"));
  row->addWidget(cancel);
  row->addWidget(act);
  l->addLayout(row);
  const QSize layer = ov->layerSize().toSize();
  // A layer 1000 wide gives 440, one of 300 gives 252, and one of 220 gives the floor of 200.
  const int w = std::min(440, std::max(200, layer.width() - 48));
  card->setFixedWidth(w);
  const int h = l->heightForWidth(w) > 0 ? l->heightForWidth(w) : card->sizeHint().height();
  card->setFixedHeight(h);
  auto placeCard = [card, layer] {
    card->move((layer.width() - card->width()) / 2, (layer.height() - card->height()) / 2);
  };
  placeCard();
  card->show();
  // Return or Space now triggers the action. This focus reason does not turn on the keyboard focus
  // look in TnHover.
  act->setFocus(Qt::OtherFocusReason);
  return barrier;
}
