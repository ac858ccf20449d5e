// The toolbar strip and its small upper-case labels.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <vector>

// Provides a strip that takes a list of child widgets, and a label that paints its own stored text
// and therefore reports its own size through sizeHint.
class TnToolbar : public QWidget {
 public:
  explicit TnToolbar(std::vector<QWidget*> children, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

class TnToolLabel : public QWidget {
 public:
  explicit TnToolLabel(QString text, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
};
