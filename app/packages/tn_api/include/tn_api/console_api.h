// The console call: one request to the console API with the signed-in user's id token, its time limit,
// the activation retries and the mapping of every answer and failure to a result or an ApiException.
// The typed calls (console_routes.cpp) and the transfers to and from storage addresses (transfers.cpp)
// are members too, so that pages hold one client.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPromise>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tn_api/api_exception.h"
#include "tn_api/hosted_api.h"
#include "tn_core/console_records.h"
#include "tn_core/json.h"

namespace tn {

struct ConsoleConfig {
  QUrl baseUrl;                                         // https; http only for a loopback host
  std::function<std::optional<std::string>()> idToken;  // the current id token, none when signed out
  std::function<void()> onSessionEnded;                 // a 401 answer clears the sign-in
  std::function<void(const std::string&)> onActivationNotice;
  std::chrono::milliseconds activationDelay{15000};
  int activationRetries = 8;
  // Runs before every send (retries included) so the id token read next is fresh; fails with ApiException.
  std::function<QFuture<void>()> freshen;
  QString hostedEndpoint;                          // keys() when the reply names none
  qint64 replyLimit = 64LL << 20;                  // bytes of one console reply, as the brokers' answers
  qint64 downloadLimit = 1LL << 30;                // bytes of one fetchBytes body
  std::chrono::milliseconds transferStall{60000};  // no data moving for this long ends a transfer
};

struct ConsoleCallOptions {
  std::optional<Json> body;
  std::optional<std::string> method;  // else POST with a body, GET without
  std::chrono::milliseconds timeout{60000};
  int attempt = 0;
};

struct JobsPage {
  std::vector<console::Job> jobs;
  std::int64_t retentionDays = 7;
};
struct KeysPage {
  std::vector<console::ApiKey> keys;
  std::string endpoint;
};

// Lives on the thread that makes it (the UI thread); call it and read its futures there.
class ConsoleApi : public QObject, public HostedApi {
 public:
  using CallOptions = ConsoleCallOptions;

  explicit ConsoleApi(ConsoleConfig config, QObject* parent = nullptr);
  ~ConsoleApi() override;

  // A path with an empty, "." or ".." segment, or with "#", fails with 400 and sends nothing.
  QFuture<Json> call(std::string path, CallOptions options = {});
  // "hosted/" + the route with one leading "/" removed, a 90-second limit.
  QFuture<Json> hosted(std::string route, std::optional<Json> body) override;

  // An id as one path segment: every byte but A-Z a-z 0-9 - . _ ~ percent-encoded. An empty id, "." or
  // ".." throws ApiException(400).
  static std::string segment(std::string_view id);

  QFuture<console::Me> me();
  QFuture<JobsPage> jobs();
  QFuture<console::Job> job(const std::string& id);
  QFuture<Json> certificate(const std::string& id);
  QFuture<console::Usage> usage();
  QFuture<console::Health> health();
  QFuture<KeysPage> keys();
  QFuture<Json> createKey(const std::string& name);  // the reply's "value" is a secret: never logged
  QFuture<Json> revokeKey(const std::string& id);
  QFuture<std::vector<console::AuditEvent>> audit();
  QFuture<std::vector<console::TeamUser>> users();
  QFuture<Json> invite(const std::string& email, const std::string& role);
  QFuture<Json> setRole(const std::string& sub, const std::string& role);
  QFuture<Json> removeUser(const std::string& sub);
  QFuture<Json> createUpload(Json body);
  QFuture<Json> samples();
  QFuture<Json> runSample();
  QFuture<std::vector<console::Connection>> connections();
  QFuture<Json> createConnection(Json body);
  QFuture<Json> runConnection(const std::string& id, Json body);
  QFuture<Json> revokeConnection(const std::string& id);
  QFuture<Json> recordAttestation(const std::string& value);

  // Storage addresses from console replies: https (or loopback http) only, no credentials or cookies.
  QFuture<void> putUpload(const QUrl& url, QByteArray bytes);
  // The same, streaming the body from the file; fails before sending when the file's size or (when given)
  // modification time is no longer what was chosen.
  QFuture<void> putUploadFile(const QUrl& url, const QString& path, qint64 size, QDateTime modified = {});
  // Follows at most 5 redirects, each hop checked like the first.
  QFuture<QByteArray> fetchBytes(const QUrl& url);

  static constexpr std::chrono::milliseconds kHostedTimeout{90000};

 private:
  struct Pending;
  struct Transfer;
  void send(std::shared_ptr<Pending> p);
  void dispatch(std::shared_ptr<Pending> p);
  // The answer's status and decoded body mapped to the call's outcome (retrying an activation).
  void settle(std::shared_ptr<Pending> p, int status, Json answer);
  void fetchHop(std::shared_ptr<Transfer> t, QUrl url, int redirects);
  void settleUpload(std::shared_ptr<QPromise<void>> promise, QNetworkReply* reply, const QUrl& url);
  template <class T, class F>
  QFuture<T> map(QFuture<Json> f, F convert);

  ConsoleConfig config_;
  QNetworkAccessManager* net_;
};

}  // namespace tn
