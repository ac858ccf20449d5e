// One console batch job as the console sees it now, asked again every poll interval (3 seconds) while it is on its way.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "tn_core/console_records.h"

namespace tn::app {
class AppController;
}

namespace tn::console {

class JobDetail : public QWidget {
 public:
  JobDetail(app::AppController& app, std::string jobId, std::function<void()> onChange, QWidget* parent = nullptr);
  const std::string& jobId() const { return jobId_; }
  // One pass: GET the job, draw it, and arm the next pass while its label is live.
  void fetch();

 private:
  void redraw();
  QWidget* buildJob(const Job& job);

  app::AppController& app_;
  std::string jobId_;
  std::function<void()> onChange_;
  std::optional<Job> job_;
  std::optional<QString> error_;
  QWidget* content_ = nullptr;
};

}  // namespace tn::console
