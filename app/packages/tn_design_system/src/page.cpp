/*
 * Builds a vertically scrolling page that stacks its child widgets in one column. The widgets nest
 * as scroll area, content_, rise_, column_ and then the children; content_ carries the page
 * padding, while column_ keeps its children to at most 1760 pixels wide. Replacing the children or
 * resizing the page ends in relayout(), which derives the padding from the viewport width.
 */
#include "tn_design_system/page.h"

#include <QLayout>
#include <QPoint>
#include <QRect>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSize>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "item_layouts.h"
#include "tn_design_system/padding.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/transitions.h"

using tn::detail::childHeight;
using tn::detail::ItemListLayout;

namespace tn::detail {

Padding pagePadding(double width) {
  return width < 600 ? Padding{12, 12, 12, 32} : Padding{16, 14, 16, 32};
}

}  // namespace tn::detail
// ---- page
// ------------------------------------------------------------------------------------------------------

namespace {
class ColumnLayout : public ItemListLayout {
 public:
  explicit ColumnLayout(QWidget* w, double gap = 0, double maxWidth = 1e9)
      : ItemListLayout(w), gap_(gap), max_(maxWidth) {}
  QSize sizeHint() const override { return {std::min(600, static_cast<int>(max_)), heightForWidth(600)}; }

 private:
  // With apply false this only measures, with apply true it also places, so height and placement
  // come from the same arithmetic. Items are left-aligned: in a 2000-pixel rect without margins, a
  // max_ of 1760 leaves 240 pixels free on the right.
  int run(const QRect& rect, bool apply) const override {
    const QMargins m = contentsMargins();
    const int w = static_cast<int>(std::min<double>(max_, rect.width() - m.left() - m.right()));
    int y = rect.top() + m.top();
    bool first = true;
    for (auto* it : items_) {
      // Empty items, such as hidden widgets, take neither height nor gap; first stays true until
      // an item counts, so no gap leads the column.
      if (it->isEmpty()) continue;
      if (!first) y += static_cast<int>(gap_);
      first = false;
      const int h = childHeight(it, w);
      if (apply) it->setGeometry(QRect(rect.left() + m.left(), y, w, h));
      y += h;
    }
    return y - rect.top() + m.bottom();
  }
  double gap_, max_;
};
}  // namespace

TnPage::TnPage(std::vector<QWidget*> children, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_ = new QWidget;
  column_ = new QWidget;
  new ColumnLayout(column_, 0, 1760);
  rise_ = new TnRise(column_, content_);
  auto* cl = new ColumnLayout(content_);
  cl->addWidget(rise_);
  setWidget(content_);
  viewport()->setAutoFillBackground(false);
  // setWidget() turns on the background fill of its widget, so this has to come after it.
  content_->setAutoFillBackground(false);
  setChildren(std::move(children));
}

// The previous children are deleted here, so the new list must not contain any of them.
void TnPage::setChildren(std::vector<QWidget*> children) {
  QLayout* l = column_->layout();
  while (QLayoutItem* it = l->takeAt(0)) {
    delete it->widget();
    delete it;
  }
  for (QWidget* c : children) l->addWidget(c);
  // The layout would show the new children only on a later turn of the event loop: the page would first
  // lay out without them, drop its scroll bar and paint once at the wider width. Shown now (unless hidden on
  // purpose), they are laid out with the page in one pass.
  if (column_->isVisible())
    for (QWidget* c : children)
      if (c && !(c->isHidden() && c->testAttribute(Qt::WA_WState_ExplicitShowHide))) c->show();
  relayout();
}

void TnPage::ensureVisible(QWidget* w) {
  ensureWidgetVisible(w, 0, 0);
}

void TnPage::scrollToTop() {
  verticalScrollBar()->setValue(0);
}

// alignment is the share of the viewport height left above the child: with its top at 900, a
// viewport height of 600 and 0.25, the target is 900 - 150 = 750. A child outside content_ is
// ignored, because mapTo() needs an ancestor.
void TnPage::scrollTo(QWidget* child, double alignment) {
  if (child == nullptr || !content_->isAncestorOf(child)) return;
  const int top = child->mapTo(content_, QPoint(0, 0)).y();
  const int target = top - static_cast<int>(alignment * viewport()->height());
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(std::clamp(target, bar->minimum(), bar->maximum()));
}

void TnPage::relayout() {
  const auto pad = tn::detail::pagePadding(viewport()->width());
  content_->layout()->setContentsMargins(static_cast<int>(pad.left), static_cast<int>(pad.top),
                                         static_cast<int>(pad.right), static_cast<int>(pad.bottom));
}

void TnPage::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  relayout();
}

void TnPage::wheelEvent(QWheelEvent* e) {
  if (tnIsZoomWheel(e)) {
    e->ignore();
    return;
  }
  QScrollArea::wheelEvent(e);
}
