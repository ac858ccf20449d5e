/*
 * Runs the download and sample actions as chains of futures tied to the calling widget.
 * downloadResults loads the job, picks a file and hands it to saveDownload, whose future it
 * unwraps so that both share one pair of failure handlers. Callbacks hold the widget through a
 * QPointer and test it before showing a toast, because the page may close while a request runs.
 */
#include "actions.h"

#include <QPointer>
#include <stdexcept>

#include "app/controller.h"
#include "app/scope.h"
#include "failure.h"
#include "loads.h"
#include "platform/files.h"
#include "screens/console/model/download_name.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

QFuture<void> saveDownload(QWidget* context, QUrl url, std::string name) {
  app::AppController& app = app::AppScope::read(context);
  const QString suggested = QString::fromStdString(safeDownloadName(name));
  QPointer<QWidget> ctx(context);
  return app.api().fetchBytes(url) |
         tn::then(context, [ctx, suggested](
                               const QByteArray& bytes) { return app::saveBytes(ctx, suggested, bytes); }) |
         tn::unwrap() | tn::then(context, [ctx](const std::optional<QString>& path) {
           // An empty path means nothing was saved, so no toast appears.
           if (path && ctx) tnToast(ctx, QStringLiteral("Saved ") + *path + QStringLiteral("."), TnTone::ok);
         });
}

void downloadResults(QWidget* context, std::string jobId) {
  app::AppController& app = app::AppScope::read(context);
  QPointer<QWidget> ctx(context);
  auto fail = [ctx](const std::exception& e) {
    if (ctx) tnToast(ctx, failureQText(e), TnTone::bad);
  };
  loadJob(app, jobId) |
      tn::then(context,
               [ctx, jobId](const Job& job) {
                 // The first name starting with "results." wins: for job "ab12", "results.csv" is
                 // offered as "ab12-results.csv".
                 for (const auto& [name, address] : job.downloads())
                   if (name.starts_with("results."))
                     return saveDownload(ctx, QUrl(QString::fromStdString(address)), jobId + "-" + name);
                 // Thrown inside the chain, this becomes a failure of the future and reaches the
                 // user through the fail handler below.
                 throw std::runtime_error("This job has no results file (results are kept 7 days).");
               }) |
      tn::unwrap() | tn::onFailed(context, fail) | tn::onFailed(context, [ctx] {
        // Takes the failures that are no std::exception and so carry no message to show.
        if (ctx) tnToast(ctx, QStringLiteral("The download failed."), TnTone::bad);
      });
}

void runSample(QWidget* context) {
  app::AppController& app = app::AppScope::read(context);
  QPointer<QWidget> ctx(context);
  app::AppController* a = &app;
  app.api().runSample() | tn::then(context, [ctx, a](const Json& reply) {
    const Json* id = reply.is_object() && reply.contains("job_id") ? &reply["job_id"] : nullptr;
    // A missing, non-string or empty id counts as unknown; the jobs page then opens without a job
    // selected.
    const bool known = id != nullptr && id->is_string() && !id->get<std::string>().empty();
    if (ctx)
      tnToast(ctx,
              known
                  ? QStringLiteral("Sample job started on 10,000 synthetic options. It takes about a minute.")
                  : QStringLiteral("The sample job was started, but the console did not say which job it "
                                   "is. Open Jobs to follow it."),
              known ? TnTone::ok : TnTone::bad);
    // Invalidated before navigating, so that the jobs page does not open on data loaded before the
    // sample existed.
    a->invalidate();
    if (known)
      a->go("jobs", {{"job", id->get<std::string>()}});
    else
      a->go("jobs");
  }) | tn::onFailed(context, [ctx](const std::exception& e) {
    if (ctx) tnToast(ctx, failureQText(e), TnTone::bad);
  });
}

}  // namespace tn::console
