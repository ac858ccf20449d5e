// A parent widget for the chart views' tests that counts the wheel and key events its child passes on
// (modifier keys alone are not counted).
#pragma once

#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

namespace tnt {

class PassOnParent : public QWidget {
 public:
  int wheels = 0, keys = 0;

 protected:
  void wheelEvent(QWheelEvent* e) override {
    ++wheels;
    e->accept();
  }
  void keyPressEvent(QKeyEvent* e) override {
    const int k = e->key();
    if (k != Qt::Key_Shift && k != Qt::Key_Control && k != Qt::Key_Meta && k != Qt::Key_Alt) ++keys;
    e->accept();
  }
};

}  // namespace tnt
