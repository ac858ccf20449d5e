// The overview's panels beside its figures and recent jobs: recent certificates, activity, getting started,
// data connections, API keys and modules. They draw what the overview loaded and call the console for nothing.
#pragma once

#include <QWidget>

#include "screens/console/model/overview_figures.h"

namespace tn::app {
class AppController;
}

namespace tn::console {

QWidget* certificatesPanel(app::AppController& app, const std::vector<Job>& done, const Details& details, Time now);
QWidget* activityPanel(app::AppController& app, const OverviewData& data, Time now);
QWidget* gettingStartedPanel(app::AppController& app, const OverviewData& data);
QWidget* connectionsPanel(app::AppController& app, const OverviewData& data, const Firm& firm, Time now);
QWidget* keysPanel(app::AppController& app, const OverviewData& data, Time now);
QWidget* modulesPanel(app::AppController& app);

}  // namespace tn::console
