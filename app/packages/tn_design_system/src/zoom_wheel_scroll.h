// A bare scroll area of the package's own pop-ups and blocks that leaves Ctrl/Meta wheels to the zoom.
#pragma once

#include <QScrollArea>
#include <QWheelEvent>

#include "tn_design_system/scroll_area.h"

namespace tn::detail {

class ZoomWheelScroll : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  void wheelEvent(QWheelEvent* e) override {
    if (tnIsZoomWheel(e)) {
      e->ignore();
      return;
    }
    QScrollArea::wheelEvent(e);
  }
};

}  // namespace tn::detail
