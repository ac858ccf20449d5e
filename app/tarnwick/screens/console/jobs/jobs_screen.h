// The console jobs page: figures over the firm's batch jobs, a filtered table, jobs per day, and the detail
// of the job named by the route parameter "job".
#pragma once

#include <QWidget>
#include <optional>

#include "app/scope.h"
#include "app/screen_context.h"
#include "tn_api/console_api.h"

class TnPage;
template <typename T>
class TnTable;
template <typename T>
class TnSegmented;

namespace tn::console {

class JobDetail;

class JobsScreen : public QWidget, public app::TnRebuildable {
 public:
  explicit JobsScreen(app::ScreenContext& ctx, QWidget* parent = nullptr);
  void rebuild() override;
  // Drops the cached job list and asks for it again.
  void refresh();

 private:
  QWidget* buildList(const JobsPage& page);
  void setFilter(const std::string& filter);
  // Shows the jobs the filter keeps in the list already built.
  void showFilter(const std::string& filter);

  app::AppController& app_;
  TnPage* page_;
  QWidget* keep_;
  JobDetail* detail_ = nullptr;
  std::string selected_;
  // The last answer, shown while a refreshed load runs.
  std::optional<JobsPage> last_;
  std::optional<QString> lastError_;
  // The list over last_: a filter change shows other positions of last_'s jobs in the same table, without
  // building the page again or copying a job. Null while no list of last_ is shown.
  TnTable<const Job*>* table_ = nullptr;
  TnSegmented<std::string>* filter_ = nullptr;
  QWidget* empty_ = nullptr;
};

}  // namespace tn::console
