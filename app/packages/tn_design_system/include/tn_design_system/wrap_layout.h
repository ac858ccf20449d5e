// A flow layout of wrapping runs.
#pragma once

#include <QLayout>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

// A flow layout: items in runs that wrap; optional free space between the items of a run.
class TnWrap : public QLayout {
 public:
  enum class RunAlign { start, center, end };
  TnWrap(QWidget* parent, double spacing, double runSpacing, RunAlign align = RunAlign::center,
         bool spaceBetween = false);
  ~TnWrap() override;
  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override;
  QLayoutItem* takeAt(int i) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  void setGeometry(const QRect& r) override;
  Qt::Orientations expandingDirections() const override { return {}; }

 private:
  int doLayout(const QRect& r, bool apply) const;
  std::vector<QLayoutItem*> items_;
  double spacing_, runSpacing_;
  RunAlign align_;
  bool between_;
};
