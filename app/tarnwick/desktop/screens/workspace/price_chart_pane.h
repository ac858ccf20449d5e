// The lower pane's daily price chart: candles and volume of one symbol over the chart engine, with its
// header line. It owns its chart controller for as long as the "chart" tab shows.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "tn_core/src/models.h"

class TnBars;
class TnChart;
class TnChartController;

namespace tn::workspace {

class PriceChartPane : public QWidget {
 public:
  struct Props {
    std::string symbol;
    BarsPtr bars;        // the desk's bars of the symbol (none: the empty text)
    bool synthetic = false;
  };
  explicit PriceChartPane(QWidget* parent = nullptr);
  ~PriceChartPane() override;
  void setProps(Props props);
  // The note shown in place of the chart, or empty while the chart shows.
  QString emptyText() const { return emptyText_; }
  TnChartController* controller() const { return chart_.get(); }
  TnChart* view() const { return view_; }

 private:
  Props props_;
  std::shared_ptr<TnBars> store_;
  std::shared_ptr<TnChartController> chart_;
  TnChart* view_ = nullptr;
  QWidget* header_;
  QWidget* empty_ = nullptr;
  QString emptyText_;
  const Bars* loadedBars_ = nullptr;
  std::size_t loadedCount_ = 0;
  double rightPadding_ = -1;
};

}  // namespace tn::workspace
