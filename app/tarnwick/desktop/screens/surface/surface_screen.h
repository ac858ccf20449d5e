// The surface screen (desk route "desk-surface"): the engine's SVI and SSVI fits of one underlying's
// out-of-the-money vols with their quality and parameters beside the studio, a dealer gamma view and the
// fit export. One fit per key (dataset, load time, symbol); the studio is new for each load and theme.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/scope.h"
#include "desktop/screens/surface/surface_slices.h"
#include "tn_engine/tn_engine.h"

class QVBoxLayout;

namespace tn::desk {

class SurfaceScreen : public QWidget, public tn::app::TnRebuildable {
 public:
  explicit SurfaceScreen(QWidget* parent = nullptr);
  void rebuild() override;

  void setEngine(TnEngine* engine) { engineOverride_ = engine; }  // nullptr: the desk engine
  void setSymbol(std::string s);
  void setSsvi(bool ssvi);
  void setExposureView(bool on);
  void exportFit();

  int fitsStarted() const { return fitsStarted_; }
  const std::optional<SurfaceFit>& fitResult() const { return fit_; }
  const QString& fitError() const { return fitError_; }
  QWidget* studio() const { return studio_; }
  const std::vector<SurfaceExpiry>& expiries() const { return expiries_; }

 private:
  TnEngine* engine();
  void startFit(const std::string& key);
  QWidget* fitted(const Dataset& d);
  QWidget* exposure(const Dataset& d);
  QWidget* parameters();

  TnEngine* engineOverride_ = nullptr;
  std::optional<std::string> symbol_;
  bool ssvi_ = true, exposureView_ = false;
  std::optional<std::string> fitKey_;
  std::optional<SurfaceFit> fit_;
  QString fitError_;
  bool fitting_ = false;
  std::uint64_t fitSeq_ = 0;
  int fitsStarted_ = 0;
  std::vector<SurfaceExpiry> expiries_;
  std::shared_ptr<Dataset> dataset_;
  std::string studioKey_;
  QWidget* studio_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  QWidget* body_ = nullptr;
};

}  // namespace tn::desk
