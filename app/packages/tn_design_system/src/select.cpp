/*
 * A field that shows the current choice beside a chevron and opens a menu of the labels under it.
 * setCore stores the state and fixes the size; sizeHint, boxRect and paintEvent each derive the
 * geometry from that state, so a change to a padding or to the caption's height must be made in
 * all of them. A pick only passes its index to onChosen_; current_ changes with the next setCore.
 */
#include "tn_design_system/select.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tn_design_system/boxes.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/menu.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"

namespace tn::detail {

// ---- select
// ----------------------------------------------------------------------------------------------------

SelectCore::SelectCore(QWidget* parent) : TnHover({}, parent) {}

void SelectCore::setCore(QStringList labels, int current, std::optional<QString> caption,
                         std::optional<double> width, bool mono, std::function<void(int)> onChosen) {
  labels_ = std::move(labels);
  current_ = current;
  caption_ = std::move(caption);
  width_ = width;
  mono_ = mono;
  onChosen_ = std::move(onChosen);
  configureHover(labels_.isEmpty() ? std::function<void()>{} : std::function<void()>([this] { openMenu(); }),
                 QString(), true);
  setFixedSize(sizeHint());
  update();
}

QSize SelectCore::sizeHint() const {
  const TnTokens& t = TnTokens::of(this);
  const TnTextStyle s = mono_ ? t.mono(11.5) : t.text(12.5);
  // A negative index means no choice and gives an empty text; any other must be below the number
  // of labels.
  const QString shown = current_ >= 0 ? labels_[current_] : QString();
  // Without a given width this adds left pad 8, text, gap 8, chevron 12 and right pad 7: a text of
  // 60 makes 95.
  double w = width_.value_or(8 + tnTextWidth(s, shown) + 8 + 12 + 7);
  double h = 26;
  if (caption_) {
    h += std::ceil(tnLineBox(t.text(12, {.w = 500})).height) + 6;
    w = std::max(w, tnTextWidth(t.text(12, {.w = 500}), *caption_));
  }
  return {static_cast<int>(std::ceil(w)), static_cast<int>(h)};
}

QRectF SelectCore::boxRect() const {
  const TnTokens& t = TnTokens::of(this);
  const double top = caption_ ? std::ceil(tnLineBox(t.text(12, {.w = 500})).height) + 6 : 0;
  const TnTextStyle s = mono_ ? t.mono(11.5) : t.text(12.5);
  const QString shown = current_ >= 0 ? labels_[current_] : QString();
  const double w = width_.value_or(std::ceil(8 + tnTextWidth(s, shown) + 8 + 12 + 7));
  return {0, top, w, 26};
}

void SelectCore::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  if (caption_)
    tnDrawText(p, t.text(12, {.color = t.ink2, .w = 500}), QRectF(0, 0, width(), boxRect().top() - 6),
               *caption_);
  const QRectF box = boxRect();
  tnPaintBox(p, box, 3, t.fieldBg, t.line2);
  const TnTextStyle s = mono_ ? t.mono(11.5, t.ink) : t.text(12.5, {.color = t.ink});
  const QString shown = current_ >= 0 ? labels_[current_] : QString();
  // A box of 120 leaves 85 for the text. The chevron follows the text instead of sitting at the
  // right edge, until the text fills that space.
  const double avail = box.width() - 8 - 7 - 12 - 8;
  const double tw = std::min(avail, tnTextWidth(s, shown));
  tnDrawText(p, s, QRectF(box.left() + 8, box.top(), std::max(0.0, avail), 26), shown);
  tnPaintIcon(p, TnIcons::chevd, QRectF(box.left() + 8 + tw + 8, box.top() + 7, 12, 12), t.ink3, 1.8);
}

QWidget* SelectCore::openMenu() {
  if (labels_.isEmpty()) return nullptr;
  TnOverlay* ov = TnOverlay::find(this);
  if (ov == nullptr) return nullptr;
  const TnTokens& t = TnTokens::of(this);
  std::vector<MenuRow> rows;
  for (int i = 0; i < labels_.size(); ++i)
    rows.push_back({labels_[i], i == current_ ? t.accent : t.ink, {}, mono_});
  const QRectF box = boxRect();
  // The menu's position is the lower left corner of the box, in the coordinates of the overlay's
  // root.
  const QPoint at =
      tnMapToRoot(this, QPoint(static_cast<int>(box.left()), static_cast<int>(box.bottom())), ov->root());
  // The menu's callback may run after this widget is gone; the QPointer is null by then and the
  // pick is dropped.
  QPointer<SelectCore> self(this);
  menu_ =
      showMenu(this, at, std::max(160.0, box.width()), std::move(rows), std::max(0, current_), [self](int i) {
        if (self != nullptr) invokeCopy(self->onChosen_, i);
      });
  return menu_;
}

}  // namespace tn::detail
