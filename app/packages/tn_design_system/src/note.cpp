/*
 * A one-row note: a paragraph that takes the free width, an optional trailing widget, and a box in
 * the note's tone painted behind them.
 */
#include "tn_design_system/note.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QRectF>
#include <QWidget>

#include "text_widgets.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/tokens.h"

using tn::detail::Paragraph;

// ---- note, badge, empty, loading, steps
// ------------------------------------------------------------------------

TnNote::TnNote(Props props, QWidget* parent) : QWidget(parent), props_(props) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(10, 7, 10, 7);
  l->setSpacing(10);
  const TnTone tone = props_.tone;
  l->addWidget(new Paragraph(this, props_.text,
                             [tone](const TnTokens& k) {
                               // The neutral tone takes ink2 here and its own fill and outline in
                               // paintEvent, so the two places have to treat it alike.
                               return k.text(12, {.color = tone == TnTone::neutral ? k.ink2 : k.tone(tone)});
                             }),
               1);
  // A null trailing widget leaves the row to the paragraph; otherwise the layout makes it a child
  // of the note.
  if (props_.trailing != nullptr) l->addWidget(props_.trailing, 0, Qt::AlignVCenter);
}

void TnNote::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  if (props_.tone == TnTone::neutral)
    tnPaintBox(p, QRectF(rect()), 3, t.hoverBg, t.line2);
  else
    tnPaintBox(p, QRectF(rect()), 3, t.toneSoft(props_.tone), TnTokens::alpha(t.tone(props_.tone), 0.35));
}
