// The brand mark and the lockup of mark, product name and caption.
#pragma once

#include <QWidget>

// Two widgets that paint themselves: the mark takes its size at construction and has no setter,
// while the lockup's Props can be replaced whole. The static paint draws the mark with a caller's
// painter, without a TnMark widget.
class TnMark : public QWidget {
 public:
  explicit TnMark(double size, QWidget* parent = nullptr);
  static void paint(QPainter& p, const QPointF& at, double size);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double size_;
};

class TnLockup : public QWidget {
 public:
  struct Props {
    QString caption = {};
    bool compact = false;
    double scale = 1.0;
  };
  explicit TnLockup(Props props, QWidget* parent = nullptr);
  void setProps(Props props);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Props props_;
};
