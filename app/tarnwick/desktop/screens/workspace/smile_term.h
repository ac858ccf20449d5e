// The lower pane's "smile" and "term" tabs: a caption above the chart engine's XY plot, or the empty text.
#pragma once

#include <QPointer>
#include <QWidget>

#include "smile_model.h"

class TnPlotView;

namespace tn::workspace {

class SmileTermView : public QWidget {
 public:
  explicit SmileTermView(QWidget* parent = nullptr);
  void showSmile(const std::string& symbol, const Smile& smile);
  void showTerm(const std::string& symbol, const Term& term);
  QString emptyText() const { return empty_; }
  TnPlotView* plot() const { return plot_; }

 private:
  void clear();
  QWidget* caption_ = nullptr;
  QWidget* emptyView_ = nullptr;
  QPointer<TnPlotView> plot_;
  QString empty_;
};

}  // namespace tn::workspace
