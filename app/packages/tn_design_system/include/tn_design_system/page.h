// The page: the scrolling column that holds a screen's blocks.
#pragma once

#include <QScrollArea>
#include <QWidget>
#include <vector>

#include "tn_design_system/padding.h"

class TnRise;

class QWheelEvent;

namespace tn::detail {
Padding pagePadding(double width);
}  // namespace tn::detail

class TnPage : public QScrollArea {
 public:
  explicit TnPage(std::vector<QWidget*> children = {}, QWidget* parent = nullptr);
  void setChildren(std::vector<QWidget*> children);
  void ensureVisible(QWidget* w);
  void scrollToTop();
  // Scrolls so that the child's top stands at alignment × the viewport height from the top (clamped).
  void scrollTo(QWidget* child, double alignment);
  QWidget* column() const { return column_; }

 protected:
  void wheelEvent(QWheelEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void relayout();
  QWidget* content_;
  QWidget* column_;
  TnRise* rise_;
};
