// The console loads under their fixed cache keys, one value type per key, so that every page shares one
// request and never asks a key with another type.
#pragma once

#include <QFuture>
#include <string>
#include <vector>

#include "tn_api/console_api.h"

namespace tn::app {
class AppController;
}

namespace tn::console {

QFuture<KeysPage> loadKeys(app::AppController& app);
QFuture<std::vector<AuditEvent>> loadAudit(app::AppController& app);
QFuture<JobsPage> loadJobs(app::AppController& app);
QFuture<Usage> loadUsage(app::AppController& app);
QFuture<Health> loadHealth(app::AppController& app);
QFuture<Json> loadSamples(app::AppController& app);
QFuture<std::vector<Connection>> loadConnections(app::AppController& app);
QFuture<std::vector<TeamUser>> loadUsers(app::AppController& app);
// "passkeys": the signed-in user's passkeys from the identity service.
QFuture<Json> loadPasskeys(app::AppController& app);
QFuture<Job> loadJob(app::AppController& app, const std::string& id);
QFuture<Json> loadCertificate(app::AppController& app, const std::string& jobId);
// "certificates": of the first 20 recent done jobs of the list, the details that arrived with a result
// digest, in list order (a failed detail is left out). Fails only when the job list fails.
QFuture<std::vector<Job>> loadCertificates(app::AppController& app);

// After an admin action answered 403 (the role changed meanwhile): drops "me" and reads the signed-in user
// again, so the page's controls follow the role the console now reports. Other failures change nothing.
void followRole(app::AppController& app, const std::exception& failure);

}  // namespace tn::console
