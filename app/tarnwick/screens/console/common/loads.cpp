/*
 * Gives the console pages their data as futures. Each loader names a cache key and a fetch
 * function for the controller's load, then passes the result through ownFuture with the controller
 * as owner. The certificates list is a join built on the job loaders: it reads the jobs page, then
 * the details of selected jobs. A key must stay tied to one result type and be spelled the same
 * wherever it is invalidated.
 */
#include "loads.h"

#include <QPromise>
#include <memory>

#include "app/controller.h"
#include "console_env.h"
#include "failure.h"
#include "shared_future.h"
#include "tn_api/context_future.h"
#include "tn_api/identity_client.h"

namespace tn::console {

QFuture<KeysPage> loadKeys(app::AppController& app) {
  return ownFuture(app.load<KeysPage>("keys", [&app] { return app.api().keys(); }), &app);
}

QFuture<std::vector<AuditEvent>> loadAudit(app::AppController& app) {
  return ownFuture(app.load<std::vector<AuditEvent>>("audit", [&app] { return app.api().audit(); }), &app);
}

QFuture<JobsPage> loadJobs(app::AppController& app) {
  return ownFuture(app.load<JobsPage>("jobs", [&app] { return app.api().jobs(); }), &app);
}

QFuture<Usage> loadUsage(app::AppController& app) {
  return ownFuture(app.load<Usage>("usage", [&app] { return app.api().usage(); }), &app);
}

QFuture<Health> loadHealth(app::AppController& app) {
  return ownFuture(app.load<Health>("health", [&app] { return app.api().health(); }), &app);
}

QFuture<Json> loadSamples(app::AppController& app) {
  return ownFuture(app.load<Json>("samples", [&app] { return app.api().samples(); }), &app);
}

QFuture<std::vector<Connection>> loadConnections(app::AppController& app) {
  return ownFuture(app.load<std::vector<Connection>>("connections", [&app] { return app.api().connections(); }), &app);
}

QFuture<std::vector<TeamUser>> loadUsers(app::AppController& app) {
  return ownFuture(app.load<std::vector<TeamUser>>("users", [&app] { return app.api().users(); }), &app);
}

QFuture<Json> loadPasskeys(app::AppController& app) {
  return ownFuture(app.load<Json>("passkeys", [&app] { return app.cognito().listPasskeys(); }), &app);
}

// The id is part of the key, so each job has its own entry; the fetch function copies it because
// the reference may not last.
QFuture<Job> loadJob(app::AppController& app, const std::string& id) {
  return ownFuture(app.load<Job>("job:" + id, [&app, id] { return app.api().job(id); }), &app);
}

QFuture<Json> loadCertificate(app::AppController& app, const std::string& jobId) {
  return ownFuture(app.load<Json>("cert:" + jobId, [&app, jobId] { return app.api().certificate(jobId); }), &app);
}

namespace {

// Fans out one detail request per selected job and gathers them in a shared Join, which the
// callbacks keep alive. Example: of three jobs, two details arrive and one fails; left goes 3, 2,
// 1, 0 and finish delivers the two, less any without a digest.
QFuture<std::vector<Job>> recentCertificates(app::AppController& app) {
  struct Join {
    QPromise<std::vector<Job>> promise;
    std::vector<std::optional<Job>> details;
    size_t left = 0;
    // Must run exactly once, when no request is outstanding. Results follow the order of the jobs
    // page, not the order of arrival.
    void finish() {
      std::vector<Job> out;
      for (const auto& d : details)
        if (d && d->digest()) out.push_back(*d);
      promise.addResult(out);
      promise.finish();
    }
  };
  auto j = std::make_shared<Join>();
  j->promise.start();
  QFuture<std::vector<Job>> out = j->promise.future();
  app::AppController* a = &app;
  loadJobs(app) | tn::then(&app, [a, j](const JobsPage& page) {
    // Read once, so all jobs are judged against the same moment.
    const Time now = consoleEnv(*a).now();
    std::vector<std::string> ids;
    // Takes the first 20 jobs that are recent and done, which bounds the number of detail
    // requests.
    for (const Job& job : page.jobs)
      if (job.recent(now) && job.state(now).label == "done" && ids.size() < 20) ids.push_back(job.id());
    // Slots and counter are set before any request starts, since a callback writes its slot and
    // counts down.
    j->details.resize(ids.size());
    j->left = ids.size();
    // With nothing to wait for, no callback would ever finish the promise, so it completes here
    // with an empty list.
    if (ids.empty()) return j->finish();
    for (size_t i = 0; i < ids.size(); ++i)
      loadJob(*a, ids[i]) | tn::then(a, [j, i](const Job& d) {
        j->details[i] = d;
        if (--j->left == 0) j->finish();
      }) | tn::onFailed(a, [j] {
        // A failed detail leaves its slot empty but still counts down; otherwise the join would
        // never complete.
        if (--j->left == 0) j->finish();
      });
  }) | tn::onFailed(&app, [j](const std::exception& e) {
    // Without the jobs page there is nothing to join, so this failure becomes the failure of the
    // whole list.
    j->promise.setException(std::make_exception_ptr(std::runtime_error(failureText(e))));
    j->promise.finish();
  });
  return out;
}

}  // namespace

QFuture<std::vector<Job>> loadCertificates(app::AppController& app) {
  return ownFuture(app.load<std::vector<Job>>("certificates", [&app] { return recentCertificates(app); }), &app);
}

// Reloads the signed-in user after a 403, as the role may have changed; other failures are
// ignored. The old "me" entry is invalidated first so the load asks again, and setMe runs only
// once an answer arrives.
void followRole(app::AppController& app, const std::exception& failure) {
  const auto* api = dynamic_cast<const ApiException*>(&failure);
  if (api == nullptr || api->status() != 403) return;
  app.invalidate("me");
  app::AppController* a = &app;
  app.load<Me>("me", [a] { return a->api().me(); }) | tn::then(&app, [a](const Me& me) { a->setMe(me); });
}

}  // namespace tn::console
