/*
 * A bar that wraps its children onto further rows and draws a line along its bottom edge, and a
 * small uppercase label to go in it.
 */
#include "tn_design_system/toolbar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cmath>
#include <vector>

#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

TnToolbar::TnToolbar(std::vector<QWidget*> children, QWidget* parent) : QWidget(parent) {
  auto* l = new TnWrap(this, 6, 4);
  // The bottom margin is 1 larger than the top one, leaving room for the line paintEvent draws.
  l->setContentsMargins(8, 4, 8, 5);
  for (QWidget* w : children) l->addWidget(w);
  setMinimumHeight(34);
}

void TnToolbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRectF(0, height() - 1, width(), 1), TnTokens::of(this).line);
}

TnToolLabel::TnToolLabel(QString text, QWidget* parent) : QWidget(parent), text_(tnAsciiUpper(text)) {
  // Measures text_, so it has to be set by now.
  setFixedSize(sizeHint());
}

QSize TnToolLabel::sizeHint() const {
  const TnTokens& t = TnTokens::of(this);
  // paintEvent builds the same style again; if the two differ, the text no longer fits the fixed
  // size.
  const auto s = t.text(10, {.color = t.ink3, .height = 1.0, .spacing = 0.7, .w = 600});
  return {static_cast<int>(std::ceil(tnTextWidth(s, text_))), 10};
}

void TnToolLabel::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  tnDrawText(p, t.text(10, {.color = t.ink3, .height = 1.0, .spacing = 0.7, .w = 600}), QRectF(rect()), text_,
             Qt::AlignLeft | Qt::AlignVCenter, false);
}
