// The charts screen's frame figures: the build and raster samples of its frames, their percentiles, the
// strip under the chart and the line the benchmark prints.
#pragma once

#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tn_charts/controller.h"

class QLabel;

namespace tn {

// The element at round((m − 1) × p) of the sorted samples, halves away from zero; 0 for none.
double chartsPct(const std::deque<double>& samples, double p);
// Two decimals below 10, one from 10 on.
std::string chartsMs(double ms);

// Frame build and raster durations in milliseconds, the last 600 of each.
struct ChartsTimings {
  static constexpr size_t kKeep = 600;
  std::deque<double> build, raster;
  void add(double buildMs, double rasterMs);
  void clear() {
    build.clear();
    raster.clear();
  }
};

// "tnbench bars=… frames=… paint_p50_ms=… … reallocations=…" with three decimals, and a newline.
std::string benchLine(int64_t bars, TnChartController& chart, const ChartsTimings& timings);

// The six figures under the chart and the status line; refreshed every 500 ms while shown.
class ChartsStats : public QWidget {
  Q_OBJECT
 public:
  ChartsStats(std::shared_ptr<TnChartController> chart, const ChartsTimings* timings, QWidget* parent = nullptr);
  void setStatus(const QString& text);
  QString status() const;
  // "Bars", "Paint p50 / p95", … with their values as shown.
  std::vector<std::pair<QString, QString>> figures() const;
  void refresh();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void schedule();
  std::shared_ptr<TnChartController> chart_;
  const ChartsTimings* timings_;
  std::vector<std::pair<QLabel*, QLabel*>> labels_;
  QLabel* status_ = nullptr;
  bool ticking_ = false;
};

}  // namespace tn
