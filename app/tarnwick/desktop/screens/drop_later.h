// Takes a child out of its layout now and deletes it after the event: a screen rebuilt from a control's
// own callback must not delete that control while it is still handling its event.
#pragma once

#include <QLayout>
#include <QWidget>

namespace tn::desk {

inline void dropLater(QLayout* layout, QWidget*& w) {
  if (w == nullptr) return;
  if (layout != nullptr) layout->removeWidget(w);
  w->hide();
  w->deleteLater();
  w = nullptr;
}

}  // namespace tn::desk
