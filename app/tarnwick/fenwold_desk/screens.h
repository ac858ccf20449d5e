// The page behind every desk route but research: the header with Refresh, the stream bar, the error notes of
// the route's sections and the route's pane. It starts the controller's live desk the first time it is built
// for an allowed user, loads the sections that never loaded, and redraws on every notification; the route's
// pane is rebuilt only when what it reads changed.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/scope.h"
#include "fenwold_desk/desk_views.h"
#include "fenwold_desk/model/desk_routes.h"
#include "tn_core/time.h"

class TnPage;

namespace tn::app {
class AppController;
}

namespace tn::fenwold {

class DeskLive;

class FenwoldDeskScreen : public QWidget, public app::TnRebuildable {
 public:
  FenwoldDeskScreen(std::string route, app::AppController& app, QWidget* parent = nullptr);
  void rebuild() override;
  // The same page for another route: its missing sections load, the model stays.
  void setRoute(std::string route);
  const std::string& route() const { return route_; }
  void refreshAll();
  QWidget* pane() const { return pane_; }
  // How often the frame is drawn again while nothing else changes (the "Last event" age).
  static constexpr int kAgeTickMs = 15000;

 private:
  void schedule(bool fromController);
  void load();
  // Redraws the frame every kAgeTickMs, so the stream bar's ages stay current.
  void tickAges();

  std::string route_;
  app::AppController& app_;
  DeskLive* live_ = nullptr;
  TnPage* page_;
  Kept kept_;
  // The sections and chains the shown tables point into, until the next rebuild.
  std::vector<std::shared_ptr<const Json>> held_;
  QPointer<QWidget> frame_, pane_;
  PaneInputs paneInputs_;
  bool scheduled_ = false, controllerNotified_ = true;
};

// The stream bar for the live desk at the given instant.
QWidget* streamBar(const DeskLive& live, Time now);

}  // namespace tn::fenwold
