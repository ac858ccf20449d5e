// The drawing of a study's data: the sortable research table, the chart on the XY plot and the sparkline.
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "fenwold_desk/model/research_data.h"

class TnPlotView;

namespace tn::fenwold {

class ResearchTable : public QWidget {
 public:
  ResearchTable();
  // A rebuild with the same identity: the sort and show-all choice stay.
  void setTable(const Json& table);
  void pressHeader(std::size_t column);
  void toggleShowAll();
  const std::vector<std::size_t>& shownRows() const { return shown_; }
  bool showAll() const { return showAll_; }
  std::optional<std::size_t> sortColumn() const { return sortColumn_; }
  bool ascending() const { return ascending_; }
  const ResearchTableData& data() const { return data_; }
  QWidget* grid() const { return grid_.data(); }  // the painted header and rows; it takes the keyboard focus

 private:
  void redraw();
  Json table_;
  ResearchTableData data_;
  std::optional<std::size_t> sortColumn_;
  bool ascending_ = true, showAll_ = false;
  std::vector<std::size_t> shown_;
  QWidget* body_ = nullptr;
  QPointer<QWidget> grid_;
  std::size_t focusColumn_ = 0;
  bool keyFocus_ = false;
};

// The props of a chart record's plot (bars, dots or lines; category, date or number labels).
struct ResearchPlot;
class ResearchChart : public QWidget {
 public:
  ResearchChart();
  void setChart(const Json& chart);
  TnPlotView* plot() const { return plot_; }

 private:
  QWidget* header_ = nullptr;
  QWidget* footer_ = nullptr;
  TnPlotView* plot_ = nullptr;
};

class ResearchSpark : public QWidget {
 public:
  explicit ResearchSpark(const Json& spark);
  bool shown() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Json spark_;
  bool shown_;
};

}  // namespace tn::fenwold
