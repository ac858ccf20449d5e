/*
 * Paints a small key cap around a mono text; the widget is fixed to the size its text needs, so
 * every text change has to set that size again.
 */
#include "tn_design_system/key_cap.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cmath>
#include <utility>

#include "tn_design_system/tokens.h"

// ---- TnKbd
// -----------------------------------------------------------------------------------------------------

TnKbd::TnKbd(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
}

void TnKbd::setText(QString t) {
  text_ = std::move(t);
  setFixedSize(sizeHint());
  update();
}

QSize TnKbd::sizeHint() const {
  const TnTokens& t = TnTokens::of(this);
  const auto style = t.mono(10.5, t.ink3, 1.0, 500);
  // A 1 px edge and 4 px of padding on each side: a text 12.3 px wide gives 22.3, rounded up to 23
  // so that the last glyph is not cut.
  return {static_cast<int>(std::ceil(1 + 4 + tnTextWidth(style, text_) + 4 + 1)), 18};
}

void TnKbd::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect());
  QPainterPath outer;
  outer.addRoundedRect(r, 3, 3);
  QPainterPath inner;
  // The inner shape stops 2 px above the bottom but 1 px from the other sides, which leaves a
  // thicker lower edge.
  inner.addRoundedRect(r.adjusted(1, 1, -1, -2), 2, 2);
  p.fillPath(outer, t.line2);
  p.fillPath(inner, t.surface);
  tnDrawText(p, t.mono(10.5, t.ink3, 1.0, 500), r.adjusted(5, 1, -5, -2), text_, Qt::AlignCenter, false);
}
