// The item list and height-for-width plumbing that the block layouts share.
#pragma once

#include <QLayout>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

namespace tn::detail {

inline int childHeight(QLayoutItem* it, int w) {
  if (it->hasHeightForWidth()) return it->heightForWidth(w);
  if (QWidget* wd = it->widget(); wd != nullptr && wd->hasHeightForWidth()) return wd->heightForWidth(w);
  return it->sizeHint().height();
}

// The item list and height-for-width plumbing of the page's own layouts; each lays its items out in run(),
// which measures only (apply false) or also places them.
class ItemListLayout : public QLayout {
 public:
  explicit ItemListLayout(QWidget* w) : QLayout(w) { setContentsMargins(0, 0, 0, 0); }
  ~ItemListLayout() override {
    for (auto* i : items_) delete i;
  }
  void addItem(QLayoutItem* i) override { items_.push_back(i); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? items_[i] : nullptr; }
  QLayoutItem* takeAt(int i) override {
    if (i < 0 || i >= count()) return nullptr;
    auto* it = items_[i];
    items_.erase(items_.begin() + i);
    return it;
  }
  QSize minimumSize() const override { return {0, 0}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return run(QRect(0, 0, w, 0), false); }
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    run(r, true);
  }

 protected:
  virtual int run(const QRect& r, bool apply) const = 0;
  std::vector<QLayoutItem*> items_;
};

}  // namespace tn::detail
