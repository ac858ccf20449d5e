/*
 * Builds the small container widgets that pages are put together from and empties layouts for
 * rebuilding. The builders return a widget without a parent, so the caller must place it in a
 * layout or give it one.
 */
#include "app/stacks.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <utility>

namespace tn::app {

namespace {

template <class Box>
std::pair<QWidget*, Box*> boxOf(const std::vector<QWidget*>& children, int spacing) {
  auto* w = new QWidget;
  auto* l = new Box(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* c : children)
    if (c) l->addWidget(c);
  return {w, l};
}

}  // namespace

QWidget* column(std::vector<QWidget*> children, int spacing) {
  return boxOf<QVBoxLayout>(children, spacing).first;
}

QWidget* row(std::vector<QWidget*> children, int spacing, bool stretch) {
  auto [w, l] = boxOf<QHBoxLayout>(children, spacing);
  if (stretch) l->addStretch(1);
  return w;
}

QWidget* gap(int height) {
  auto* w = new QWidget;
  w->setFixedHeight(height);
  return w;
}

QWidget* centred(QWidget* w) {
  auto* box = new QWidget;
  // Equal stretches on both sides share the spare space: with 100 spare pixels across, 50 go to
  // the left of w and 50 to the right.
  auto* l = new QVBoxLayout(box);
  l->addStretch(1);
  auto* line = new QHBoxLayout;
  line->addStretch(1);
  line->addWidget(w);
  line->addStretch(1);
  l->addLayout(line);
  l->addStretch(1);
  return box;
}

void clearLayout(QLayout* l) {
  // takeAt hands the item over to the caller, so it is deleted here; deleting a widget's item
  // leaves the widget itself alone.
  while (QLayoutItem* it = l->takeAt(0)) {
    if (it->widget()) it->widget()->deleteLater();
    delete it;
  }
}

}  // namespace tn::app
