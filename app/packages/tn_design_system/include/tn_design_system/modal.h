// The frame every modal dialog on a window's overlay shares: a scrim barrier, a click on which closes it,
// the card on that barrier, and the one finish that closes the dialog and then hands its answer on.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "tn_design_system/callbacks.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"

template <class R>
struct TnModal {
  TnOverlay* overlay;
  QWidget* barrier;
  TnOverlayCard* card;
  // Closes the dialog, then gives result to done: once, and not at all when the context was destroyed.
  std::function<void(std::optional<R>)> finish;
};

// Opens the barrier and an empty card in the context's tokens. Without an overlay, done gets none at once and
// nothing is opened.
template <class R>
std::optional<TnModal<R>> tnOpenModal(QWidget* context, std::function<void(std::optional<R>)> done) {
  TnOverlay* ov = context != nullptr ? TnOverlay::find(context) : nullptr;
  if (ov == nullptr) {
    tn::detail::invoke(done, std::optional<R>());
    return std::nullopt;
  }
  QPointer<QWidget> ctx(context);
  const TnTokens& t = TnTokens::of(context);
  auto state = std::make_shared<QPointer<QWidget>>();
  std::function<void(std::optional<R>)> finish = [state, ctx, done](std::optional<R> result) {
    if (*state == nullptr) return;
    QWidget* b = *state;
    *state = nullptr;
    b->hide();
    b->deleteLater();
    if (ctx != nullptr) tn::detail::invoke(done, std::move(result));
  };
  QWidget* barrier = ov->addBarrier(t.scrim, true, [finish] { finish(std::nullopt); });
  *state = barrier;
  TnTokens::setOverride(barrier, &t);
  return TnModal<R>{ov, barrier, new TnOverlayCard(barrier), finish};
}
