// Scrolling inside the design system: Ctrl/Meta wheels are left to the zoom.
#pragma once

#include <QScrollArea>
#include <QWidget>

class QWheelEvent;

// True when a wheel event carries Ctrl or Meta: design-system scroll views leave those to the zoom.
bool tnIsZoomWheel(const QWheelEvent* e);

// A scroll area that leaves Ctrl/Meta wheels to the zoom and paints no fill of its own (nor lets its content
// fill with the window colour).
class TnScrollArea : public QScrollArea {
 public:
  explicit TnScrollArea(QWidget* parent = nullptr);
  void setContent(QWidget* w);

 protected:
  void wheelEvent(QWheelEvent* e) override;
};
