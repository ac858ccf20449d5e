#include "loads.h"

#include "app/controller.h"

namespace tn::console {

QFuture<KeysPage> loadKeys(app::AppController& app) {
  return app.load<KeysPage>("keys", [&app] { return app.api().keys(); });
}

QFuture<std::vector<AuditEvent>> loadAudit(app::AppController& app) {
  return app.load<std::vector<AuditEvent>>("audit", [&app] { return app.api().audit(); });
}

QFuture<JobsPage> loadJobs(app::AppController& app) {
  return app.load<JobsPage>("jobs", [&app] { return app.api().jobs(); });
}

QFuture<Job> loadJob(app::AppController& app, const std::string& id) {
  return app.load<Job>("job:" + id, [&app, id] { return app.api().job(id); });
}

QFuture<Json> loadCertificate(app::AppController& app, const std::string& jobId) {
  return app.load<Json>("cert:" + jobId, [&app, jobId] { return app.api().certificate(jobId); });
}

void followRole(app::AppController& app, const std::exception& failure) {
  const auto* api = dynamic_cast<const ApiException*>(&failure);
  if (api == nullptr || api->status() != 403) return;
  app.invalidate("me");
  app::AppController* a = &app;
  app.load<Me>("me", [a] { return a->api().me(); }).then(&app, [a](const Me& me) { a->setMe(me); });
}

}  // namespace tn::console
