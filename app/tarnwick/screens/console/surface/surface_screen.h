// The console surface builder: a finished job's out-of-the-money quotes of one underlying, fitted on the
// hosted engine as SVI smiles and an SSVI surface at the same time, shown with the 3-D studio, the
// parameters, one expiry's smile and the term structure; the fit exports as JSON.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "screens/console/model/surface_math.h"
#include "screens/console/results/job_picker.h"

class TnPage;
class QVBoxLayout;

namespace tn::app {
class AppController;
}

namespace tn::console {

// What the page draws of a fit beside the 3-D view (`studio`, placed in the "Surface" panel): the figures,
// the parameter tables with the export, one expiry's smile with its choice, and the term structure.
QWidget* drawFit(const SurfaceFit& f, bool ssvi, int expiryIndex, QWidget* studio, std::function<void(int)> onExpiry,
                 std::function<void()> onExport);

class SurfaceScreen : public QWidget {
 public:
  SurfaceScreen(app::AppController& app, std::optional<std::string> job, QWidget* parent = nullptr);
  void setModel(bool ssvi);
  void setUnderlying(const std::string& u);
  void setExpiryIndex(int i);
  void exportFit();
  const std::optional<SurfaceFit>& fit() const { return fit_; }
  const std::optional<std::string>& failure() const { return failure_; }
  bool fitting() const { return fitting_; }

 private:
  void picked(ResultsFuture f);
  void doFit();
  void refreshControls();
  void refreshContent();
  app::AppController& app_;
  std::optional<std::string> job_;
  std::shared_ptr<const ResultsTable> results_;
  std::optional<std::string> underlying_;
  bool ssvi_ = true, fitting_ = false;
  int expiryIndex_ = 0;
  int generation_ = 0;  // the last pick or fit wins
  std::optional<SurfaceFit> fit_;
  std::optional<std::string> failure_;
  JobPicker* picker_ = nullptr;
  QWidget* controls_ = nullptr;
  QVBoxLayout* controlsRow_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* contentBox_ = nullptr;
};

}  // namespace tn::console
