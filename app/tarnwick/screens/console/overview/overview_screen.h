// The console's home: the firm line, six headline figures, the recent jobs with their certificates, the
// activity of the last 31 days and the panels beside them. One memoised load ("overview") feeds it; the
// details of the first six done jobs follow one by one.
#pragma once

#include <QFuture>
#include <QWidget>
#include <optional>

#include "app/scope.h"
#include "app/screen_context.h"
#include "screens/console/model/overview_figures.h"

class TnPage;

namespace tn::console {

class OverviewScreen : public QWidget, public app::TnRebuildable {
 public:
  explicit OverviewScreen(app::ScreenContext& ctx, QWidget* parent = nullptr);
  void rebuild() override;

 private:
  void loadDetails(const std::vector<Job>& done);
  QWidget* recentJobsPanel(const OverviewData& data, Time now);

  app::AppController& app_;
  TnPage* page_;
  std::optional<QFuture<OverviewData>> data_;
  Details details_;
  bool detailsStarted_ = false;
  bool rebuildQueued_ = false;
};

}  // namespace tn::console
