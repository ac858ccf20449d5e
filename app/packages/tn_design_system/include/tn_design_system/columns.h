// Blocks side by side: a main column with a side column, and a grid of cells.
#pragma once

#include <QWidget>
#include <vector>

namespace tn::detail {
// Column of each child index for a split: stacked when one column.
struct SplitPlan {
  bool twoColumns;
  double mainWidth;
};
SplitPlan splitPlan(double width, double sideWidth, double stackBelow);
struct GridPlan {
  int perRow;
  double cellWidth;
};
GridPlan gridPlan(double width, double minCellWidth);
}  // namespace tn::detail

class TnSplit : public QWidget {
 public:
  struct Props {
    std::vector<QWidget*> mainChildren = {};
    std::vector<QWidget*> sideChildren = {};
    double sideWidth = 360;
    double stackBelow = 1000;
  };
  explicit TnSplit(Props props, QWidget* parent = nullptr);
};

class TnGrid : public QWidget {
 public:
  TnGrid(std::vector<QWidget*> children, double minCellWidth, QWidget* parent = nullptr);
};
