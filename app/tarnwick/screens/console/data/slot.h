// A place in a wizard whose content is made again on each redraw while the widgets around it stay.
#pragma once

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace tn::console {

inline QWidget* makeSlot(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  return w;
}

// Replaces the slot's content (none hides the slot). The old content goes once the current event is done,
// so a control may replace the slot it sits in.
inline void fillSlot(QWidget* slot, QWidget* content) {
  QLayout* l = slot->layout();
  while (QLayoutItem* it = l->takeAt(0)) {
    if (QWidget* w = it->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete it;
  }
  if (content) l->addWidget(content);
  slot->setVisible(content != nullptr);
}

}  // namespace tn::console
