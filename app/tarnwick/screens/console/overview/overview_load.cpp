/*
 * Sends the requests behind the overview together and joins their outcomes into one OverviewData.
 * Each call passes through soft(), which stores either the value or a failure text and then counts
 * the arrival in a shared Join. The last arrival publishes the data, whatever the order of the
 * answers.
 */
#include "overview_load.h"

#include <QPromise>
#include <memory>

#include "app/controller.h"
#include "screens/console/common/console_env.h"
#include "screens/console/common/failure.h"
#include "screens/console/common/shared_future.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"

namespace tn::console {

namespace {

struct Join {
  QPromise<OverviewData> promise;
  OverviewData data;
  // Must equal the number of soft() calls in fetchOverview. With four, arrivals bring it to 3, 2,
  // 1 and then 0, which publishes; a fifth request without a change here would be left out of the
  // result.
  int left = 4;
  void arrived() {
    if (--left > 0) return;
    promise.addResult(data);
    promise.finish();
  }
};

// Applies one call's outcome to the join: its value, or its failure text.
template <class T, class Apply>
void soft(app::AppController& app, QFuture<T> f, std::shared_ptr<Join> j, Apply apply,
          std::optional<std::string> OverviewData::*error) {
  // The value is applied before the arrival is counted, so an exception from apply reaches the
  // handlers below and is still counted once.
  f | tn::then(&app, [j, apply](const T& v) {
    apply(j->data, v);
    j->arrived();
  }) | tn::onFailed(&app, [j, error](const std::exception& e) {
    j->data.*error = failureText(e);
    j->arrived();
  }) | tn::onFailed(&app, [j, error] {
    j->data.*error = "The request failed.";
    j->arrived();
  });
}

QFuture<OverviewData> fetchOverview(app::AppController& app) {
  auto j = std::make_shared<Join>();
  j->promise.start();
  QFuture<OverviewData> out = j->promise.future();
  const Time now = consoleEnv(app).now();
  ConsoleApi& api = app.api();
  // All four requests are on the wire before the first answer is read.
  QFuture<JobsPage> jobs = api.jobs();
  QFuture<Usage> usage = api.usage();
  QFuture<Health> health = api.health();
  QFuture<KeysPage> keys = api.keys();
  soft(app, jobs, j, [now](OverviewData& d, const JobsPage& p) { d.jobs = recentJobs(p.jobs, now); },
       &OverviewData::jobsError);
  soft(app, usage, j, [](OverviewData& d, const Usage& u) { d.usage = u; }, &OverviewData::usageError);
  soft(app, health, j, [](OverviewData& d, const Health& h) { d.health = h; }, &OverviewData::healthError);
  soft(app, keys, j, [](OverviewData& d, const KeysPage& k) { d.keys = k.keys; }, &OverviewData::keysError);
  return out;
}

}  // namespace

QFuture<OverviewData> loadOverview(app::AppController& app) {
  return ownFuture(app.load<OverviewData>("overview", [&app] { return fetchOverview(app); }), &app);
}

}  // namespace tn::console
