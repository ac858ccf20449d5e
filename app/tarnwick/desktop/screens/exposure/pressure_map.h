// The pressure map: dealer hedging pressure over 21 spots × 7 times to the close, re-evaluated by the
// engine, for one underlying. A centre tab of the workspace. One grid request runs at a time; the last
// inputs chosen are always computed in the end.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/scope.h"
#include "desktop/screens/exposure/positioning.h"
#include "tn_core/models.h"
#include "tn_engine/records.h"
#include "tn_engine/tn_engine.h"

class QSlider;
class QVBoxLayout;
class QHBoxLayout;
class TnPlotView;

namespace tn::desk {

class Label;

class PressureMap : public QWidget, public tn::app::TnRebuildable {
 public:
  PressureMap(std::shared_ptr<const Dataset> dataset, std::string underlying, QWidget* parent = nullptr);
  void setDataset(std::shared_ptr<const Dataset> dataset);
  void rebuild() override;

  // An engine of the caller in place of the desk engine (tests use a scripted one); nullptr: the desk's.
  void setEngine(TnEngine* engine) { engineOverride_ = engine; }
  // For tests and the screenshot presses.
  void setLens(std::string lens);
  void setPositioning(Positioning p);
  void setVolIndex(int index);  // 0 … 20 (the slider)
  QSlider* slider() const { return slider_; }
  bool busy() const { return status_.has_value(); }
  int requests() const { return requests_; }
  const std::optional<GridResult>& result() const { return result_; }
  const std::vector<double>& spots() const { return spots_; }
  const std::vector<double>& hours() const { return hours_; }
  double lastVolShift() const { return lastShift_; }
  const QString& failure() const { return failure_; }
  void retry();  // the "Try again" of a failed request

 private:
  void compute();
  void inputsChanged();

  TnEngine* engine();
  TnEngine* engineOverride_ = nullptr;
  std::shared_ptr<const Dataset> dataset_;
  std::string underlying_;
  std::string lens_ = "gex";
  Positioning positioning_ = Positioning::standard;
  int volIndex_ = 10;
  std::optional<GridResult> result_;
  std::vector<double> spots_, hours_;
  std::optional<std::string> status_;
  std::optional<std::string> computeKey_;
  double elapsedMs_ = 0, lastShift_ = 0;
  int requests_ = 0;
  QString failure_;
  bool noIv_ = false;
  QElapsedTimer stopwatch_;

  QVBoxLayout* layout_ = nullptr;
  QHBoxLayout* toolRow_ = nullptr;
  QWidget* lensSeg_ = nullptr;
  QWidget* positioningSeg_ = nullptr;
  QWidget* badge_ = nullptr;
  QSlider* slider_ = nullptr;
  Label* volValue_ = nullptr;
  QWidget* statusRow_ = nullptr;
  QWidget* note_ = nullptr;
  Label* assumption_ = nullptr;
  Label* foot_ = nullptr;
  TnPlotView* heat_ = nullptr;
};

}  // namespace tn::desk
