// The choice of a finished console job for the Greeks and surface pages, and the rows of its results file
// (fetched once per job and shared through the controller's cache as "results:" + id).
#pragma once

#include <QFuture>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/console/model/chain.h"
#include "tn_core/console_records.h"

class QVBoxLayout;

namespace tn::app {
class AppController;
}

namespace tn::console {

using ResultsFuture = QFuture<std::shared_ptr<const ResultsTable>>;

// Fails with the sentence to show: no results download, a failed download, a file above limit bytes, an
// unreadable CSV or Parquet file.
ResultsFuture loadJobResults(app::AppController& app, const std::string& id, std::int64_t limit = kResultsFileLimit);

class JobPicker : public QWidget {
 public:
  JobPicker(app::AppController& app, std::function<void(ResultsFuture)> onLoad, std::optional<std::string> job,
            QWidget* parent = nullptr);
  void choose(const std::string& id);
  const std::optional<std::string>& selected() const { return selected_; }

 private:
  void refresh();
  app::AppController& app_;
  std::function<void(ResultsFuture)> onLoad_;
  std::optional<std::string> wanted_, selected_, error_;
  std::optional<std::vector<Job>> jobs_;
  QVBoxLayout* layout_;
};

}  // namespace tn::console
