// The strike plot: dealer exposure per strike under six lenses, walls, the zero-gamma flip and earlier
// recorded days, for one underlying of a dataset. A centre tab of the workspace; it reaches the desk
// (engine, recordings) through DeskAppScope and rebuilds on its notifications.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/scope.h"
#include "desktop/screens/exposure/positioning.h"
#include "desktop/screens/exposure/strike_plot_model.h"
#include "tn_core/models.h"
#include "tn_engine/tn_engine.h"

class QVBoxLayout;
class TnPlotView;

namespace tn::desk {

class StrikePlot : public QWidget, public tn::app::TnRebuildable {
 public:
  StrikePlot(std::shared_ptr<const Dataset> dataset, std::string underlying, std::function<void(double strike)> onOpen,
             QWidget* parent = nullptr);
  // The same underlying: lens, expiry filter and positioning are kept.
  void setDataset(std::shared_ptr<const Dataset> dataset);
  void rebuild() override;

  // An engine of the caller in place of the desk engine (tests use a scripted one); nullptr: the desk's.
  void setEngine(TnEngine* engine) { engineOverride_ = engine; }
  // For tests and the screenshot presses.
  void setLens(std::string lens);
  void setExpiry(std::optional<std::string> expiry);
  void setPositioning(Positioning p);
  const StrikePlotModel& model() const { return model_; }
  std::optional<double> flip() const { return flip_; }
  int flipRequests() const { return flipRequests_; }
  TnPlotView* plot() const { return plot_; }
  // Where the earlier days are read; the desk's "recordings" folder unless set.
  void setRecordingsRoot(std::filesystem::path root) { root_ = std::move(root); }

 private:
  void updateFlip();
  std::filesystem::path recordingsRoot() const;

  TnEngine* engine();
  TnEngine* engineOverride_ = nullptr;
  std::shared_ptr<const Dataset> dataset_;
  std::string underlying_;
  std::function<void(double)> onOpen_;
  std::string lens_ = "gex";
  std::optional<std::string> expiry_;
  Positioning positioning_ = Positioning::standard;
  std::optional<double> flip_;
  std::optional<std::string> flipKey_;
  int flipRequests_ = 0;
  std::optional<std::filesystem::path> root_;
  EarlierDaysCache earlier_;
  StrikePlotModel model_;
  std::unique_ptr<GexCalc> ownCalc_;  // without a desk engine: the formulas
  QVBoxLayout* layout_ = nullptr;
  QWidget* top_ = nullptr;     // toolbar and metrics, remade on every rebuild
  QWidget* note_ = nullptr;    // the empty-selection or failure note
  QWidget* foot_ = nullptr;
  TnPlotView* plot_ = nullptr;  // kept, so the user's zoom survives a rebuild
};

}  // namespace tn::desk
