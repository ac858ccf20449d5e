// A key cap: a keyboard key drawn as a small boxed label.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

class TnKbd : public QWidget {
 public:
  explicit TnKbd(QString text, QWidget* parent = nullptr);
  void setText(QString t);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
};
