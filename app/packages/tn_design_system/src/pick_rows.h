// A list of rows that the pointer hovers and picks: the row under the pointer is kept for painting, a release
// picks the row under it, and presses never reach what lies behind the list.
#pragma once

#include <QMouseEvent>
#include <QWidget>

namespace tn::detail {

class PickRows : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The row at a height in the list (what a row outside the list does is pickRow's to decide).
  virtual int rowAt(double y) const = 0;
  virtual void pickRow(int row) = 0;

  void mouseMoveEvent(QMouseEvent* e) override {
    const int r = rowAt(e->position().y());
    if (r != hover_) {
      hover_ = r;
      update();
    }
  }
  void leaveEvent(QEvent*) override {
    hover_ = -1;
    update();
  }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override { pickRow(rowAt(e->position().y())); }

  int hover_ = -1;  // the row under the pointer
};

}  // namespace tn::detail
