// The typed console calls: one route each, ids placed as single path segments, replies read into the
// console records.
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "tn_api/console_api.h"
#include "tn_api/context_future.h"

namespace tn {

namespace {

// Gives a future that has already finished with the error. The methods below use it when building
// the path throws, so their callers get that failure through the future, like a failed request,
// and need no try of their own.
template <class T>
QFuture<T> failed(const ApiException& e) {
  QPromise<T> promise;
  promise.start();
  promise.setException(std::make_exception_ptr(e));
  promise.finish();
  return promise.future();
}

// Sets the method outright for routes that do not fit the default of POST with a body and GET
// without. With the body left out, as for DELETE, none is sent.
ConsoleCallOptions method(const char* m, std::optional<Json> body = std::nullopt) {
  ConsoleCallOptions o;
  o.method = m;
  o.body = std::move(body);
  return o;
}

ConsoleCallOptions post(Json body) {
  ConsoleCallOptions o;
  o.body = std::move(body);
  return o;
}

}  // namespace

// The reply is read into its records on a worker, which also frees the decoded reply: for a job list near the
// reply cap both take seconds that the window would otherwise stand still for.
template <class T, class F>
QFuture<T> ConsoleApi::map(QFuture<Json> f, F convert) {
  // The step given to then returns a future itself, so unwrap flattens the nested futures into one
  // QFuture<T>. If the call failed, takeResult rethrows here, convert is skipped and the error
  // reaches the caller's future.
  return f |
         tn::then(this,
                  [convert](QFuture<Json> done) -> QFuture<T> {
                    Json reply = done.takeResult();
                    // The lambda is mutable so that the captured reply can be moved into convert;
                    // in a const lambda it would be copied. convert runs on a pool thread, so it
                    // must not touch this object or its members.
                    return QtConcurrent::run([convert, reply = std::move(reply)]() mutable -> T {
                      return convert(std::move(reply));
                    });
                  }) |
         tn::unwrap();
}

QFuture<console::Me> ConsoleApi::me() {
  return map<console::Me>(call("me"), [](Json v) { return console::Me(std::move(v)); });
}

QFuture<JobsPage> ConsoleApi::jobs() {
  return map<JobsPage>(call("jobs"), [](Json v) {
    JobsPage page;
    // Read the day count before the next line moves v away. A reply without a usable
    // retention_days counts as 7 days.
    page.retentionDays = jWhole(v, "retention_days").value_or(7);
    page.jobs = console::Job::list(std::move(v));
    return page;
  });
}

QFuture<console::Job> ConsoleApi::job(const std::string& id) {
  // The try covers just the work done before the request goes out, such as segment(id) refusing an
  // id. What goes wrong later arrives in the returned future and never passes through this catch.
  try {
    return map<console::Job>(call("jobs/" + segment(id)), [](Json v) { return console::Job(std::move(v)); });
  } catch (const ApiException& e) {
    return failed<console::Job>(e);
  }
}

QFuture<Json> ConsoleApi::certificate(const std::string& id) {
  try {
    return call("jobs/" + segment(id) + "/certificate");
  } catch (const ApiException& e) {
    return failed<Json>(e);
  }
}

QFuture<console::Usage> ConsoleApi::usage() {
  return map<console::Usage>(call("usage"), [](Json v) { return console::Usage(std::move(v)); });
}

QFuture<console::Health> ConsoleApi::health() {
  return map<console::Health>(call("health"), [](Json v) { return console::Health(std::move(v)); });
}

QFuture<KeysPage> ConsoleApi::keys() {
  // Copied here on the calling thread, because the converter runs on a worker and must not read
  // config_ there.
  const std::string fallback = config_.hostedEndpoint.toStdString();
  return map<KeysPage>(call("keys"), [fallback](const Json& v) {
    KeysPage page;
    page.keys = console::ApiKey::list(v);
    const std::optional<std::string> endpoint = jText(v, "endpoint");
    // A missing endpoint and an empty one are treated alike: both give the configured address.
    page.endpoint = endpoint && !endpoint->empty() ? *endpoint : fallback;
    return page;
  });
}

QFuture<Json> ConsoleApi::createKey(const std::string& name) {
  return call("keys", post(Json{{"name", name}}));
}

QFuture<Json> ConsoleApi::revokeKey(const std::string& id) {
  try {
    return call("keys/" + segment(id), method("DELETE"));
  } catch (const ApiException& e) {
    return failed<Json>(e);
  }
}

QFuture<std::vector<console::AuditEvent>> ConsoleApi::audit() {
  return map<std::vector<console::AuditEvent>>(call("audit"),
                                               [](const Json& v) { return console::AuditEvent::list(v); });
}

QFuture<std::vector<console::TeamUser>> ConsoleApi::users() {
  return map<std::vector<console::TeamUser>>(call("users"),
                                             [](const Json& v) { return console::TeamUser::list(v); });
}

QFuture<Json> ConsoleApi::invite(const std::string& email, const std::string& role) {
  return call("users", post(Json{{"email", email}, {"role", role}}));
}

QFuture<Json> ConsoleApi::setRole(const std::string& sub, const std::string& role) {
  try {
    // PATCH has to be named, since a body without a method would go out as POST.
    return call("users/" + segment(sub), method("PATCH", Json{{"role", role}}));
  } catch (const ApiException& e) {
    return failed<Json>(e);
  }
}

QFuture<Json> ConsoleApi::removeUser(const std::string& sub) {
  try {
    // Removal is a PATCH with {"remove": true} on the same route as setRole, not a DELETE.
    return call("users/" + segment(sub), method("PATCH", Json{{"remove", true}}));
  } catch (const ApiException& e) {
    return failed<Json>(e);
  }
}

QFuture<Json> ConsoleApi::createUpload(Json body) {
  return call("uploads", post(std::move(body)));
}

QFuture<Json> ConsoleApi::samples() {
  return call("samples");
}

QFuture<Json> ConsoleApi::runSample() {
  Json body = Json::object();
  body["name"] = "canonical_book_10k.csv";
  body["output"] = "csv";
  body["surfaces"] = true;
  return call("samples/run", post(std::move(body)));
}

QFuture<std::vector<console::Connection>> ConsoleApi::connections() {
  // The list sits under the "connections" key of the reply, so it is picked out first; the key,
  // audit and user readers are handed the whole reply.
  return map<std::vector<console::Connection>>(
      call("connections"), [](const Json& v) { return console::Connection::list(jList(v, "connections")); });
}

QFuture<Json> ConsoleApi::createConnection(Json body) {
  return call("connections", post(std::move(body)));
}

QFuture<Json> ConsoleApi::runConnection(const std::string& id, Json body) {
  try {
    return call("connections/" + segment(id) + "/run", post(std::move(body)));
  } catch (const ApiException& e) {
    return failed<Json>(e);
  }
}

QFuture<Json> ConsoleApi::revokeConnection(const std::string& id) {
  try {
    return call("connections/" + segment(id), method("DELETE"));
  } catch (const ApiException& e) {
    return failed<Json>(e);
  }
}

QFuture<Json> ConsoleApi::recordAttestation(const std::string& value) {
  return call("firm/attestation", post(Json{{"attestation", value}}));
}

}  // namespace tn
