/*
 * Arranges child widgets either as a main and a side column or as a grid of equal cells. The plan
 * functions work out the column widths from the space available, and each layout's run walks its
 * items with that plan, placing them when apply is set and otherwise only measuring, so both
 * passes arrive at the same height. Gaps are 8 pixels throughout.
 */
#include "tn_design_system/columns.h"

#include <QRect>
#include <QSize>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "item_layouts.h"
#include "tn_design_system/format.h"

using tn::detail::childHeight;
using tn::detail::ItemListLayout;

namespace tn::detail {

SplitPlan splitPlan(double width, double sideWidth, double stackBelow) {
  // At exactly stackBelow the columns still stand side by side. A width of 800 with a side of 240
  // leaves 800 - 8 - 240 = 552 for the main column.
  if (width < stackBelow) return {false, width};
  return {true, std::max(0.0, width - 8 - sideWidth)};
}

GridPlan gridPlan(double width, double minCellWidth) {
  int n = 6;
  if (minCellWidth > 0 && std::isfinite(width)) {
    // The count ignores the gaps, which come out of the cells afterwards: 800 with a minimum of
    // 200 gives 4 cells of (800 - 24) / 4 = 194.
    const auto k = tnCheckedInt(std::floor(width / minCellWidth), -1000000, 1000000);
    n = k ? static_cast<int>(std::clamp<long long>(*k, 1, 6)) : 6;
  }
  return {n, std::max(0.0, (width - (n - 1) * 8.0) / n)};
}

}  // namespace tn::detail
namespace {

class SplitLayout : public ItemListLayout {
 public:
  SplitLayout(QWidget* w, int mainCount, double side, double stackBelow)
      : ItemListLayout(w), main_(mainCount), side_(side), stack_(stackBelow) {}
  QSize sizeHint() const override { return {800, heightForWidth(800)}; }

 private:
  int column(int from, int to, int x, int w, int y0, bool apply) const {
    int y = y0;
    for (int i = from; i < to; ++i) {
      if (i > from) y += 8;
      const int h = childHeight(items_[i], w);
      if (apply) items_[i]->setGeometry(QRect(x, y, w, h));
      y += h;
    }
    return y - y0;
  }
  int run(const QRect& r, bool apply) const override {
    const auto plan = tn::detail::splitPlan(r.width(), side_, stack_);
    if (!plan.twoColumns) return column(0, count(), r.left(), r.width(), r.top(), apply);
    const int mw = static_cast<int>(plan.mainWidth);
    // The first main_ items form the main column and the others the side column, so TnSplit must
    // add its main children first.
    const int a = column(0, main_, r.left(), mw, r.top(), apply);
    const int b = column(main_, count(), r.left() + mw + 8, static_cast<int>(side_), r.top(), apply);
    return std::max(a, b);
  }
  int main_;
  double side_, stack_;
};

class GridLayout : public ItemListLayout {
 public:
  GridLayout(QWidget* w, double minCell) : ItemListLayout(w), min_(minCell) {}
  QSize sizeHint() const override { return {800, heightForWidth(800)}; }

 private:
  int run(const QRect& r, bool apply) const override {
    const auto plan = tn::detail::gridPlan(r.width(), min_);
    const int cw = static_cast<int>(plan.cellWidth);
    int y = r.top();
    for (int i = 0; i < count(); i += plan.perRow) {
      int rh = 0;
      // The tallest cell sets the row height; each item still keeps its own height.
      for (int j = i; j < std::min(count(), i + plan.perRow); ++j)
        rh = std::max(rh, childHeight(items_[j], cw));
      for (int j = i; j < std::min(count(), i + plan.perRow); ++j) {
        // Worked out from the unrounded cell width so that rounding doesn't add up along the row:
        // 500 in three cells gives 0, 169 and 339.
        const double x = r.left() + (j - i) * (plan.cellWidth + 8);
        if (apply)
          items_[j]->setGeometry(QRect(static_cast<int>(std::round(x)), y, cw, childHeight(items_[j], cw)));
      }
      y += rh + (i + plan.perRow < count() ? 8 : 0);
    }
    return y - r.top();
  }
  double min_;
};

}  // namespace

TnSplit::TnSplit(Props props, QWidget* parent) : QWidget(parent) {
  auto* l =
      new SplitLayout(this, static_cast<int>(props.mainChildren.size()), props.sideWidth, props.stackBelow);
  for (QWidget* w : props.mainChildren) l->addWidget(w);
  for (QWidget* w : props.sideChildren) l->addWidget(w);
}

TnGrid::TnGrid(std::vector<QWidget*> children, double minCellWidth, QWidget* parent) : QWidget(parent) {
  auto* l = new GridLayout(this, minCellWidth);
  for (QWidget* w : children) l->addWidget(w);
}
