// The charts screen (route "charts"): the synthetic XYZ bars in the chart engine with chart styles, scale
// modes, three data sets, volume, the bid/ask band and the engine's studies.
#pragma once

#include <QLabel>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/screen_context.h"
#include "charts_options.h"
#include "synthetic_feed.h"
#include "tn_charts/src/chart_view.h"
#include "tn_charts/src/controller.h"
#include "tn_charts_finance/src/studies.h"

namespace tn {

class ChartsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ChartsScreen(tn::app::ScreenContext& ctx, QWidget* parent = nullptr);
  ~ChartsScreen() override;

  // For the screen's callers and tests.
  void setBackend(std::shared_ptr<TaBackend> backend);
  void load(DemoSet set);
  void setStyle(TnCandleStyle style);
  void setBand(bool on);
  // Adds a study; failures go to the status line.
  TnStudy* addStudy(const std::string& name, TaParams params);
  const std::vector<std::unique_ptr<TnStudy>>& studies() const { return studies_; }
  TnChartController& chart() { return *chart_; }
  const std::shared_ptr<TnBars>& bars() const { return bars_; }
  QString status() const { return status_->text(); }
  QString note() const { return note_; }
  void removeStudy(TnStudy& study);
  // Streaming: the ticker calls onFrame once per displayed frame; every 60th frame appends a bar.
  void setStreaming(bool on);
  bool streaming() const { return streaming_; }
  void onFrame();
  QWidget* studyBar() const { return bar_; }

 private:
  void addStartStudies();
  void setStatus(const QString& text);
  void rebuildBar();

  ChartsOptions options_;
  SyntheticFeed feed_{11};
  DemoSet set_ = DemoSet::minutes;
  std::shared_ptr<TnBars> bars_ = std::make_shared<TnBars>();
  std::shared_ptr<TnValues> bid_ = std::make_shared<TnValues>(), ask_ = std::make_shared<TnValues>();
  std::shared_ptr<TnChartController> chart_;
  TnChartPane* price_ = nullptr;
  std::shared_ptr<TnCandles> candles_;
  std::shared_ptr<TnVolume> volume_;
  std::shared_ptr<TnBand> band_;
  std::shared_ptr<TaBackend> backend_;
  std::unique_ptr<EngineHeikinAshi> ha_;
  std::vector<std::unique_ptr<TnStudy>> studies_;
  TnChart* view_ = nullptr;
  bool streaming_ = false;
  int frames_ = 0;
  TnTicker* ticker_ = nullptr;
  QString note_ = QStringLiteral("Indicators need the engine (starting\u2026)");
  QWidget* barHost_ = nullptr;
  QWidget* bar_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace tn
