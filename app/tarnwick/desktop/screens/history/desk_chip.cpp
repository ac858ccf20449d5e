/*
 * Draws one filter chip and sizes it to its label. The selected flag is fixed at construction, so
 * the owner shows a toggle by building a new chip; only the hover fill changes during a chip's
 * life.
 */
#include "desktop/screens/history/desk_chip.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "tn_design_system/tokens.h"

namespace tn::desk {

namespace {
TnTextStyle chipText(const TnTokens& k, bool selected) {
  return k.text(TnThemeMetrics::chipLabelSize, {.color = selected ? k.ink : k.ink2, .w = selected ? 500 : 400});
}
constexpr double kHeight = 24, kInnerPad = 6;
}  // namespace

DeskChip::DeskChip(QString label, bool selected, std::function<void()> onTap, QWidget* parent)
    : TnHover(parent), label_(std::move(label)), selected_(selected) {
  setProps({.onTap = std::move(onTap)});
  setAccessibleName(label_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize DeskChip::sizeHint() const {
  const TnTokens& k = TnTokens::of(this);
  // Measured in the same style as it is painted, where selected text is heavier, so the width can
  // differ between the two states.
  const double w = tnTextWidth(chipText(k, selected_), label_) + 2 * (TnThemeMetrics::chipPaddingH + kInnerPad);
  return {static_cast<int>(std::ceil(w)), static_cast<int>(kHeight)};
}

void DeskChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const TnTokens& k = TnTokens::of(this);
  // Inset by half the pen width so that the border stays inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(box, TnThemeMetrics::chipRadius, TnThemeMetrics::chipRadius);
  // Selection wins over hover; a chip that is neither gets no fill.
  if (selected_)
    p.fillPath(path, k.selectedChip());
  else if (h())
    p.fillPath(path, k.hoverBg);
  p.setPen(QPen(selected_ ? k.accent : k.line, 1));
  p.drawPath(path);
  tnDrawText(p, chipText(k, selected_), box.adjusted(TnThemeMetrics::chipPaddingH + kInnerPad, 0, 0, 0), label_);
}

}  // namespace tn::desk
