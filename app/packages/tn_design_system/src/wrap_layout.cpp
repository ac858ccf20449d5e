/*
 * Lays out items left to right in rows, starting a new row when the next item would overflow the
 * width. Measuring and placing share one routine, doLayout, which heightForWidth runs as a dry
 * pass and setGeometry runs with placement on, so the reported height matches the rows drawn at
 * the same width. Rows are rebuilt from the item list on each pass, with nothing cached between
 * them.
 */
#include "tn_design_system/wrap_layout.h"

#include <QLayout>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "item_layouts.h"

using tn::detail::childHeight;

// ---- flow layout
// -----------------------------------------------------------------------------------------------

TnWrap::TnWrap(QWidget* parent, double spacing, double runSpacing, RunAlign align, bool spaceBetween)
    : QLayout(parent), spacing_(spacing), runSpacing_(runSpacing), align_(align), between_(spaceBetween) {
  setContentsMargins(0, 0, 0, 0);
}

TnWrap::~TnWrap() {
  // Items still in the list belong to the layout; one removed through takeAt is no longer deleted
  // here.
  for (QLayoutItem* it : items_) delete it;
}

void TnWrap::addItem(QLayoutItem* item) {
  items_.push_back(item);
}
QLayoutItem* TnWrap::itemAt(int i) const {
  return i >= 0 && i < count() ? items_[i] : nullptr;
}
QLayoutItem* TnWrap::takeAt(int i) {
  if (i < 0 || i >= count()) return nullptr;
  QLayoutItem* it = items_[i];
  items_.erase(items_.begin() + i);
  return it;
}

QSize TnWrap::sizeHint() const {
  int w = 0, h = 0;
  for (QLayoutItem* it : items_) {
    w += it->sizeHint().width() + static_cast<int>(spacing_);
    h = std::max(h, it->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

QSize TnWrap::minimumSize() const {
  int w = 0, h = 0;
  for (QLayoutItem* it : items_) {
    w = std::max(w, it->minimumSize().width());
    h = std::max(h, it->minimumSize().height());
  }
  const QMargins m = contentsMargins();
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

int TnWrap::heightForWidth(int w) const {
  // Zero height is fine because doLayout reads only the rect's left, top and width.
  return doLayout(QRect(0, 0, w, 0), false);
}

void TnWrap::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  doLayout(r, true);
}

int TnWrap::doLayout(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect r = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  std::vector<std::vector<QLayoutItem*>> runs;
  std::vector<QLayoutItem*> run;
  double x = 0;
  for (QLayoutItem* it : items_) {
    if (it->isEmpty()) continue;
    // An item wider than the row is squeezed to the row width; the floor of 1 keeps the width
    // positive when margins use up all the space.
    const int iw = std::min(it->sizeHint().width(), std::max(1, r.width()));
    // With spacing 8 and width 200, two 90-wide items reach 188, and a third would need 286, so it
    // opens a new run. The empty check stops a blank run being stored.
    if (!run.empty() && x + spacing_ + iw > r.width()) {
      runs.push_back(run);
      run.clear();
      x = 0;
    }
    x += (run.empty() ? 0 : spacing_) + iw;
    run.push_back(it);
  }
  if (!run.empty()) runs.push_back(run);
  double y = r.top();
  for (size_t ri = 0; ri < runs.size(); ++ri) {
    const auto& items = runs[ri];
    int rh = 0;
    double total = 0;
    std::vector<int> widths;
    for (QLayoutItem* it : items) {
      const int iw = std::min(it->sizeHint().width(), std::max(1, r.width()));
      widths.push_back(iw);
      rh = std::max(rh, childHeight(it, iw));
      total += iw;
    }
    double gap = spacing_;
    // Three 80-wide items in 300 leave 60, giving gaps of 30. A single item is excluded to avoid
    // dividing by zero, and stays at the left.
    if (between_ && items.size() > 1) gap = std::max(spacing_, (r.width() - total) / (items.size() - 1));
    double cx = r.left();
    for (size_t i = 0; i < items.size(); ++i) {
      const int ih = childHeight(items[i], widths[i]);
      double iy = y;
      if (align_ == RunAlign::center) iy = y + (rh - ih) / 2.0;
      if (align_ == RunAlign::end) iy = y + rh - ih;
      if (apply)
        items[i]->setGeometry(
            QRect(static_cast<int>(std::round(cx)), static_cast<int>(std::round(iy)), widths[i], ih));
      cx += widths[i] + gap;
    }
    // Run spacing goes only between runs, so no trailing gap is counted.
    y += rh + (ri + 1 < runs.size() ? runSpacing_ : 0);
  }
  // Rounded up so fractional spacing can't cut off the last run; with no visible items only the
  // vertical margins remain.
  return static_cast<int>(std::ceil(y - r.top())) + m.top() + m.bottom();
}
