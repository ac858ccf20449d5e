// The lower pane's daily price chart: candles and volume of one symbol over the chart engine, the engine's
// EMA and Bollinger-band studies, the expected-move cone towards the selected expiry and the user's drawings
// (kept per layout and symbol), with its header line of chips. It owns its chart controller and layers for as
// long as the "chart" tab shows.
#pragma once

#include <QWidget>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tn_core/models.h"

class TnBars;
class TnChart;
class TnChartController;
class TnChartPane;

namespace tn {
class Preferences;
class TaBackend;
class TnConeLayer;
class TnDrawingLayer;
class TnDrawingToolbar;
class TnStudy;
}  // namespace tn
namespace tn::desk {
class AppState;
}

namespace tn::workspace {

class PriceChartPane : public QWidget {
 public:
  struct Props {
    std::string symbol;
    BarsPtr bars;            // the desk's bars of the symbol (none: the empty text)
    bool synthetic = false;  // generated bars: the header carries the "Synthetic data" badge
    // Shown as "Open bars…" beside the empty text: loads a bars file for the symbol.
    std::function<void()> onOpenBars;
    double coneSigma = std::nan("");           // the cone's σ (NaN: no cone and no chip)
    std::optional<double> expiryYears;         // to the selected expiry, for the workspace's underlying only
    std::string layoutName = "Trader";         // part of the drawing key
  };
  // The studies come from the desk's engine (none without a desk); drawings are kept in prefs (none: not kept).
  explicit PriceChartPane(tn::desk::AppState* desk = nullptr, Preferences* prefs = nullptr,
                          QWidget* parent = nullptr);
  ~PriceChartPane() override;
  void setProps(Props props);

  // The note shown in place of the chart, or empty while the chart shows.
  QString emptyText() const { return emptyText_; }
  TnChartController* controller() const { return chart_.get(); }
  TnChart* view() const { return view_; }
  TnStudy* emaStudy() const { return ema_.get(); }
  TnStudy* bandsStudy() const { return bands_.get(); }
  TnConeLayer* coneLayer() const { return cone_.get(); }
  TnDrawingLayer* drawings() const { return drawings_.get(); }
  TnDrawingToolbar* drawingToolbar() const { return toolbar_; }
  const std::optional<std::string>& drawKey() const { return drawKey_; }
  double rightPadding() const { return rightPadding_; }
  // The header's chips, left to right, and its status line (for tests and accessibility).
  QStringList chipTexts() const;
  QString statusText() const;
  // The header's badge ("Synthetic data" over generated bars), or empty.
  QString badgeText() const;
  // Toggles a chip by its text's start ("EMA", "Bands", "±1σ", "Draw"), as a tap does.
  bool tapChip(const QString& prefix);

 private:
  void setBackend(std::shared_ptr<TaBackend> ta);
  void studies();
  void refresh();  // the parts that follow the flags and props: cone, padding, header, toolbar

  tn::desk::AppState* desk_;
  Props props_;
  bool emaOn_ = true, bandsOn_ = true, coneOn_ = true, drawOn_ = false;
  std::shared_ptr<TnBars> store_;
  std::shared_ptr<TnChartController> chart_;
  TnChartPane* price_ = nullptr;
  std::shared_ptr<TnConeLayer> cone_;
  std::shared_ptr<TnDrawingLayer> drawings_;
  std::optional<std::string> drawKey_;
  std::shared_ptr<TaBackend> ta_;
  std::unique_ptr<TnStudy> ema_, bands_;
  QString studyError_;
  TnChart* view_ = nullptr;
  QWidget* header_;
  TnDrawingToolbar* toolbar_ = nullptr;
  QWidget* empty_ = nullptr;
  QString emptyText_;
  const Bars* loadedBars_ = nullptr;
  std::size_t loadedCount_ = 0;
  double rightPadding_ = -1;
};

}  // namespace tn::workspace
