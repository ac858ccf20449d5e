/*
 * A frameless, vertical scroll area without a background of its own, which leaves zoom gestures to
 * others.
 */
#include "tn_design_system/scroll_area.h"

#include <QScrollArea>
#include <QWheelEvent>
#include <QWidget>

bool tnIsZoomWheel(const QWheelEvent* e) {
  return e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
}

TnScrollArea::TnScrollArea(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
}

void TnScrollArea::setContent(QWidget* w) {
  setWidget(w);
  w->setAutoFillBackground(false);  // QScrollArea turns it on
}

void TnScrollArea::wheelEvent(QWheelEvent* e) {
  if (tnIsZoomWheel(e)) {
    // An ignored wheel event travels on to the parent, where a zoom handler can take it.
    e->ignore();
    return;
  }
  QScrollArea::wheelEvent(e);
}
