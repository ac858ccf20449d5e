// The row of controls of one drawing layer: the select tool, the five drawing tools, the magnet, six colour
// swatches, "Delete" and "Clear all". It holds no state of its own and follows every change of the layer.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "tn_charts_finance/drawing_layer.h"

class TnButton;
class TnCheck;

namespace tn {

class TnDrawingToolbar : public QWidget {
  Q_OBJECT
 public:
  explicit TnDrawingToolbar(std::shared_ptr<TnDrawingLayer> layer, QWidget* parent = nullptr);
  const std::shared_ptr<TnDrawingLayer>& layer() const { return layer_; }

 private:
  // Brings every item in line with the layer; items are kept, so a click may change the layer safely.
  void refresh();

  std::shared_ptr<TnDrawingLayer> layer_;
  std::vector<QWidget*> tools_, swatches_;
  TnCheck* magnet_ = nullptr;
  TnButton* delete_ = nullptr;
  TnButton* clear_ = nullptr;
};

}  // namespace tn
