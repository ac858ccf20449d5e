// A ready-made chart of one value over time that grows while samples arrive (the day's running P&L): the
// whole sample list is handed over on every rebuild and applied incrementally.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <span>

#include "tn_charts/chart_view.h"
#include "tn_charts/markers.h"

struct TnPnlPoint {
  double time, value;
};

class TnLivePnlChart : public QWidget {
 public:
  // The lists are read during setProps only, never stored.
  struct Props {
    std::span<const TnPnlPoint> points;
    QString title = "Day P&L";
    double height = 170;
    int decimals = 0;
    std::span<const TnMarker> fills;
  };
  explicit TnLivePnlChart(Props props, QWidget* parent = nullptr);
  ~TnLivePnlChart() override;
  // A rebuild: appends new samples, rewrites the last one, reloads a shorter or replaced list.
  void setProps(Props props);

  TnChartController& controller() const { return *chart_; }
  TnChart* view() const { return view_; }
  const std::shared_ptr<TnBars>& bars() const { return bars_; }
  const std::shared_ptr<TnValues>& values() const { return values_; }
  const std::shared_ptr<TnMarkers>& marks() const { return marks_; }
  int64_t skipped() const { return skipped_; }

 private:
  void sync(const Props& p);
  void skip(double t, double last);

  std::shared_ptr<TnBars> bars_ = std::make_shared<TnBars>();
  std::shared_ptr<TnChartController> chart_;
  std::shared_ptr<TnValues> values_;
  std::shared_ptr<TnMarkers> marks_;
  TnChart* view_ = nullptr;
  QString title_;
  int64_t taken_ = 0;  // input points already looked at
  double firstTime_ = 0;
  int64_t skipped_ = 0;
};
