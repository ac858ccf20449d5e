/*
 * Lists the finished jobs, keeps one of them selected and hands its results to the owner as a
 * future. The constructor draws a spinner, asks for the jobs, picks one and calls onLoad_;
 * choose() does the same for a later selection. Each load goes through the controller under a key
 * made from the job id, and runs from job record to download address to bytes to parsed table.
 * refresh() draws whichever state error_, jobs_ and selected_ describe, so those are set before it
 * is called.
 */
#include "screens/console/results/job_picker.h"

#include <QUrl>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/controller.h"
#include "screens/console/common/actions.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/failure.h"
#include "screens/console/common/loads.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_design_system/button.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/note.h"
#include "tn_design_system/select.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

namespace {

// A job without a file name goes by its id. The time is that of finishing, or of creation where
// "finished" is missing or null.
std::string jobLabel(const Job& job) {
  const Json& raw = job.raw();
  std::string name = jTextOr(raw, "filename", jTextOr(raw, "job_id", ""));
  const Json* when = jFind(raw, "finished");
  if (!when || when->is_null()) when = jFind(raw, "created");
  return name + " · " + (when ? tnWhen(FmtValue(*when)) : std::string());
}

}  // namespace

// Each step returns a future inside a future, which unwrap() flattens, so the caller sees one
// result or one failure. An exception thrown in a step ends the chain and arrives as that failure.
ResultsFuture loadJobResults(app::AppController& app, const std::string& id, std::int64_t limit) {
  app::AppController* a = &app;
  return app.load<std::shared_ptr<const ResultsTable>>("results:" + id, [a, id, limit] {
    return loadJob(*a, id) |
           tn::then(
               a,
               [a, limit](const Job& job) {
                 const std::string name = resultsDownload(job.downloads());
                 if (name.empty())
                   throw std::runtime_error(
                       "This job has no results to show (it may have expired: results are kept 7 days).");
                 std::string address;
                 // The loop runs to the end, so if a name occurs twice the last address is the one
                 // fetched.
                 for (const auto& [n, url] : job.downloads())
                   if (n == name) address = url;
                 return a->api().fetchBytes(QUrl(q(address))) |
                        tn::then(a, [name, limit](const QByteArray& bytes) {
                          // Tested before parsing, so a file above the limit is never decoded into
                          // a table; a file of exactly limit bytes still passes.
                          if (bytes.size() > limit)
                            throw std::runtime_error("This job's results file is " +
                                                     tnBytes(FmtValue(static_cast<double>(bytes.size()))) +
                                                     "; Tarnwick opens results files of up to 256 MB here. "
                                                     "Download it from the job "
                                                     "instead.");
                          // Only a name ending in lower-case ".csv" is read as CSV; any other is
                          // read as Parquet. The trip through QString replaces invalid UTF-8,
                          // while Parquet bytes must go over unchanged.
                          auto table = std::make_shared<ResultsTable>(
                              name.ends_with(".csv") ? resultsFromCsv(QString::fromUtf8(bytes).toStdString())
                                                     : resultsFromParquet(bytes.toStdString()));
                          return std::shared_ptr<const ResultsTable>(std::move(table));
                        });
               }) |
           tn::unwrap();
  });
}

// The first refresh() shows the spinner, since jobs_ is still unset; the list replaces it once
// loaded.
JobPicker::JobPicker(app::AppController& app, std::function<void(ResultsFuture)> onLoad, std::optional<std::string> job,
                     QWidget* parent)
    : QWidget(parent), app_(app), onLoad_(std::move(onLoad)), wanted_(std::move(job)) {
  setObjectName(QStringLiteral("tnJobPicker"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  refresh();
  loadJobs(app_) | tn::then(this, [this](const JobsPage& page) {
    std::vector<Job> done;
    // Read once, so that every job is judged against the same moment.
    const Time now = systemNow();
    for (const Job& j : page.jobs)
      if (j.state(now).label == "done") done.push_back(j);
    jobs_ = done;
    // The wanted job counts only if it is among the finished ones; otherwise the first in the list
    // is taken. With no finished job nothing is selected and onLoad_ is not called.
    for (const Job& j : done)
      if (wanted_ && j.id() == *wanted_) selected_ = j.id();
    if (!selected_ && !done.empty()) selected_ = done.front().id();
    refresh();
    if (selected_) onLoad_(loadJobResults(app_, *selected_));
  }) | tn::onFailed(this, [this](const std::exception& e) {
    error_ = failureText(e);
    refresh();
  });
}

void JobPicker::choose(const std::string& id) {
  selected_ = id;
  refresh();
  onLoad_(loadJobResults(app_, id));
}

// The order of the tests matters: an error wins over everything, an unset jobs_ means still
// loading, and a set but empty one means there is nothing to choose.
void JobPicker::refresh() {
  while (QLayoutItem* it = layout_->takeAt(0)) {
    // takeAt() gives up only the layout item, so the widget needs its own removal, and that is put
    // off because it may still be handling an event.
    if (it->widget()) it->widget()->deleteLater();
    delete it;
  }
  QWidget* w = nullptr;
  if (error_) {
    auto* note = new TnNote({.text = q(*error_), .tone = TnTone::bad});
    note->setAccessibleName(q(*error_));
    w = note;
  } else if (!jobs_) {
    w = new TnSpinner({.size = 16});
  } else if (!jobs_->empty()) {
    std::vector<std::pair<std::string, QString>> items;
    for (const Job& j : *jobs_) items.emplace_back(j.id(), q(jobLabel(j)));
    w = new TnSelect<std::string>({.items = std::move(items),
                                   .value = selected_.value_or(""),
                                   .onChanged = [this](const std::string& id) {
                                     // Queued because choose() rebuilds this very select, which
                                     // must first return from its own callback. With this as
                                     // context the call is dropped if the picker is gone.
                                     QMetaObject::invokeMethod(this, [this, id] { choose(id); }, Qt::QueuedConnection);
                                   },
                                   .label = QStringLiteral("Results from"),
                                   .width = 420});
  } else {
    auto* run = new TnButton({.label = QStringLiteral("Run the sample"), .onPressed = [this] { runSample(this); },
                              .icon = TnIcons::play, .small = true});
    run->setAccessibleName(QStringLiteral("Run the sample"));
    auto* connect = new TnButton({.label = QStringLiteral("Connect data"), .onPressed = [this] { app_.go("data"); },
                                  .kind = TnButtonKind::ghost, .small = true});
    connect->setAccessibleName(QStringLiteral("Connect data"));
    auto* actions = new QWidget;
    auto* l = new QHBoxLayout(actions);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    l->addWidget(run);
    l->addWidget(connect);
    const QString text = QStringLiteral("No finished jobs yet. Run the synthetic sample (10,000 options) or connect your data.");
    auto* note = new TnNote({.text = text, .tone = TnTone::neutral, .trailing = actions});
    note->setAccessibleName(text);
    w = note;
  }
  layout_->addWidget(w, 0, Qt::AlignLeft);
}

}  // namespace tn::console
