#include "desktop/screens/desk_routes.h"

#include <QVBoxLayout>

#include "app/scope.h"
#include "desktop/app/state.h"
#include "desktop/screens/exposure/pressure_map.h"
#include "desktop/screens/exposure/strike_plot.h"
#include "desktop/screens/greeks/greeks_screen.h"
#include "desktop/screens/pricer/pricer_screen.h"
#include "desktop/screens/surface/surface_screen.h"
#include "views.h"

namespace tn::desk {

namespace {

// An exposure view over the desk's current dataset and its first underlying; a new dataset of the same
// underlying keeps the view's choices, another underlying starts a fresh view.
class CurrentExposure : public QWidget, public tn::app::TnRebuildable {
 public:
  CurrentExposure(std::string route, AppState& desk) : route_(std::move(route)), desk_(desk) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(24, 20, 24, 20);
    rebuild();
  }
  void rebuild() override {
    tn::app::subscribeRebuild(&desk_, this);
    const std::shared_ptr<Dataset> d = desk_.current();
    if (d == shown_) return;
    shown_ = d;
    const std::vector<std::string> unds = d ? d->underlyings() : std::vector<std::string>{};
    const std::string und = unds.empty() ? std::string() : unds.front();
    if (view_ != nullptr && und == underlying_) {
      if (auto* p = dynamic_cast<PressureMap*>(view_)) p->setDataset(d);
      if (auto* s = dynamic_cast<StrikePlot*>(view_)) s->setDataset(d);
      return;
    }
    delete view_;
    view_ = nullptr;
    underlying_ = und;
    if (d == nullptr) return;
    if (route_ == "pressure")
      view_ = new PressureMap(d, und);
    else
      view_ = new StrikePlot(d, und, {});
    layout()->addWidget(view_);
  }

 private:
  std::string route_;
  AppState& desk_;
  std::shared_ptr<Dataset> shown_;
  std::string underlying_;
  QWidget* view_ = nullptr;
};

}  // namespace

QWidget* analysisScreen(const std::string& route, AppState& desk) {
  if (route == "desk-greeks") return new GreeksScreen;
  if (route == "desk-pricer") return new PricerScreen;
  if (route == "desk-surface") return new SurfaceScreen;
  if (route == "strike-plot" || route == "pressure") return new CurrentExposure(route, desk);
  return nullptr;
}

}  // namespace tn::desk
