// The strike ladder as a painted table: only the visible cells are drawn, the header row stays on top,
// both directions scroll. Column widths fit the widest of header and cell texts.
#pragma once

#include <QAbstractScrollArea>
#include <vector>

#include "desktop/screens/greeks/ladder_model.h"

namespace tn::desk {

class LadderTable : public QAbstractScrollArea {
 public:
  static constexpr int kRowHeight = 24;
  explicit LadderTable(QWidget* parent = nullptr);
  void setModel(LadderModel model);
  const LadderModel& model() const { return model_; }
  const std::vector<double>& columnWidths() const { return widths_; }
  QSize sizeHint() const override { return {900, 480}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void updateBars();
  LadderModel model_;
  std::vector<double> widths_, lefts_;
  double totalWidth_ = 0;
};

}  // namespace tn::desk
