// The overview's one memoised load ("overview"): the job list, usage, health and keys asked at the same
// time and joined. It never fails: a call that fails leaves its part empty and its failure text set.
#pragma once

#include <QFuture>

#include "screens/console/model/overview_figures.h"

namespace tn::app {
class AppController;
}

namespace tn::console {

QFuture<OverviewData> loadOverview(app::AppController& app);

}  // namespace tn::console
