// The outlined card fill of the package's strips and pop-ups: a 1 px outline round a 4 px-radius surface.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace tn::detail {

inline void paintOutlinedCard(QPainter& p, const QRectF& r, QColor outline, QColor fill) {
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath outer;
  outer.addRoundedRect(r, 4, 4);
  QPainterPath inner;
  inner.addRoundedRect(r.adjusted(1, 1, -1, -1), 3, 3);
  p.fillPath(outer, outline);
  p.fillPath(inner, fill);
}

}  // namespace tn::detail
