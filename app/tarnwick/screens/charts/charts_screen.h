// The charts screen (route "charts"): the synthetic XYZ bars in the chart engine with chart styles, scale
// modes, three data sets, volume, the bid/ask band, simulated fills and their P&L pane, the engine's studies,
// drawings kept per data set, streaming, a snapshot and the frame figures; TN_CHARTS presets it and can
// turn it into an unattended benchmark.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/screen_context.h"
#include "charts_model.h"
#include "charts_options.h"
#include "charts_stats.h"
#include "synthetic_feed.h"
#include "tn/platform.h"
#include "tn_charts/chart_view.h"
#include "tn_charts/controller.h"
#include "tn_charts_finance/drawing_layer.h"
#include "tn_charts_finance/picker.h"
#include "tn_charts_finance/studies.h"

class QElapsedTimer;
class QLabel;
class TnCheck;
template <typename T>
class TnSegmented;
template <typename T>
class TnSelect;

namespace tn {

class TnDrawingToolbar;

class ChartsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ChartsScreen(tn::app::ScreenContext& ctx, QWidget* parent = nullptr);
  ~ChartsScreen() override;

  // For the screen's callers and tests.
  void setBackend(std::shared_ptr<TaBackend> backend);
  // Sets of kWorkerBars bars or more are made on a worker; the chart shows them when they are ready.
  void load(DemoSet set);
  static constexpr int64_t kWorkerBars = 100000;
  // A set being made, or a study computing over a replaced series: the screen shows a spinner meanwhile.
  bool busy() const;
  void setStyle(TnCandleStyle style);
  void setBand(bool on);
  void setVolume(bool on);
  void setFills(bool on);
  void setDraw(bool on);
  // Adds a study; failures go to the status line and leave no study attached.
  TnStudy* addStudy(const StudyChoice& choice);
  TnStudy* addStudy(const std::string& name, TaParams params);
  void removeStudy(TnStudy& study);
  // Opens the picker to add a study, or to replace the given one.
  void pick(TnStudy* editing = nullptr);
  void snapshot();
  // Streaming: the ticker calls onFrame once per displayed frame; every 60th frame appends a bar.
  void setStreaming(bool on);
  void onFrame();
  // Where the benchmark writes its lines (standard output unless replaced).
  void setBenchOutput(std::function<void(const std::string&)> out) { benchOut_ = std::move(out); }

  const std::vector<std::unique_ptr<TnStudy>>& studies() const { return studies_; }
  TnChartController& chart() { return *chart_; }
  const std::shared_ptr<TnBars>& bars() const { return bars_; }
  const std::shared_ptr<TnValues>& pnl() const { return pnl_; }
  const std::shared_ptr<TnMarkers>& fills() const { return fills_; }
  const std::shared_ptr<TnDrawingLayer>& drawingLayer() const { return drawings_; }
  TnDrawingToolbar* drawingToolbar() const { return toolbar_; }
  ChartsStats* statsStrip() const { return stats_; }
  ChartsTimings& timings() { return timings_; }
  const ChartsPosition& position() const { return position_; }
  const ChartsOptions& options() const { return options_; }
  TnChart* view() const { return view_; }
  QString status() const;
  QString note() const { return note_; }
  bool streaming() const { return streaming_; }
  bool drawOn() const { return drawOn_; }
  QWidget* studyBar() const { return bar_; }

 private:
  void addStartStudies();
  void setStatus(const QString& text);
  void rebuildBar();
  void onPainted(double ms);
  void firstFrame();
  void benchTick(int firing);
  void openDuePicker();
  // A data set made off the UI thread, handed over by adopt.
  struct MadeSet {
    std::shared_ptr<TnBars> bars;
    std::shared_ptr<TnValues> bid, ask, pnl;
    ChartsFills fills;   // its markers and position; its P&L is in pnl
    SyntheticFeed feed;  // the state after the fill, which streaming continues
  };
  void apply(MadeSet made, const QElapsedTimer& started);
  void refreshBusy();
  // Keeps the set, the style and the studies in the preferences (charts_settings.h), unless the screen is
  // still applying its start options.
  void keepSettings();

  ChartsOptions options_;
  SyntheticFeed feed_{11};
  DemoSet set_ = DemoSet::minutes;
  std::shared_ptr<TnBars> bars_ = std::make_shared<TnBars>();
  std::shared_ptr<TnValues> bid_ = std::make_shared<TnValues>(), ask_ = std::make_shared<TnValues>(),
                            pnl_ = std::make_shared<TnValues>();
  std::shared_ptr<TnChartController> chart_;
  TnChartPane* price_ = nullptr;
  TnChartPane* pnlPane_ = nullptr;
  std::shared_ptr<TnCandles> candles_;
  std::shared_ptr<TnVolume> volume_;
  std::shared_ptr<TnBand> band_;
  std::shared_ptr<TnMarkers> fills_;
  std::shared_ptr<TnBaseline> pnlLine_;
  std::shared_ptr<TnDrawingStore> store_;
  std::shared_ptr<TnDrawingLayer> drawings_;
  std::shared_ptr<TaBackend> backend_;
  std::unique_ptr<EngineHeikinAshi> ha_;
  std::vector<std::unique_ptr<TnStudy>> studies_;
  ChartsPosition position_;
  ChartsTimings timings_;
  bool bandOn_ = false, drawOn_ = false, streaming_ = false, painted_ = false, pickerDue_ = false;
  bool loading_ = false, starting_ = true, restoring_ = false, studiesReady_ = false;
  std::optional<std::vector<StudyChoice>> keptStudies_;  // of the last run, added once the backend is known
  std::uint64_t loadSeq_ = 0;  // of the latest load: a set made on a worker is shown only if still wanted
  Preferences* prefs_ = nullptr;
  QWidget* busyRow_ = nullptr;
  QLabel* busyText_ = nullptr;
  int frames_ = 0;
  double buildMs_ = 0;
  TnTicker* ticker_ = nullptr;
  TnChart* view_ = nullptr;
  // The controls show the screen's settings: made from them, and set again when one changes
  // (syncControls), since a choice only reports itself.
  void syncControls();
  TnSegmented<TnCandleStyle>* styleSeg_ = nullptr;
  TnSegmented<TnScaleMode>* scaleSeg_ = nullptr;
  TnScaleMode shownScale_ = TnScaleMode::linear;
  TnSelect<DemoSet>* setSelect_ = nullptr;
  TnCheck* volumeCheck_ = nullptr;
  TnCheck* bandCheck_ = nullptr;
  TnCheck* fillsCheck_ = nullptr;
  TnCheck* streamCheck_ = nullptr;
  TnCheck* drawCheck_ = nullptr;
  TnDrawingToolbar* toolbar_ = nullptr;
  ChartsStats* stats_ = nullptr;
  QString note_ = QStringLiteral("Indicators need the engine (starting\u2026)");
  QWidget* barHost_ = nullptr;
  QWidget* bar_ = nullptr;
  std::function<void(const std::string&)> benchOut_;
};

}  // namespace tn
