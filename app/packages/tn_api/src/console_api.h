// The console call: one request to the console API with the signed-in user's id token, its time limit,
// the activation retries and the mapping of every answer and failure to a result or an ApiException.
#pragma once

#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api_exception.h"
#include "hosted_api.h"
#include "tn_core/src/json.h"

namespace tn {

struct ConsoleConfig {
  QUrl baseUrl;                                         // https; http only for a loopback host
  std::function<std::optional<std::string>()> idToken;  // the current id token, none when signed out
  std::function<void()> onSessionEnded;                 // a 401 answer clears the sign-in
  std::function<void(const std::string&)> onActivationNotice;
  std::chrono::milliseconds activationDelay{15000};
  int activationRetries = 8;
};

struct ConsoleCallOptions {
  std::optional<Json> body;
  std::optional<std::string> method;  // else POST with a body, GET without
  std::chrono::milliseconds timeout{60000};
  int attempt = 0;
};

// Lives on the thread that makes it (the UI thread); call it and read its futures there.
class ConsoleApi : public QObject, public HostedApi {
 public:
  using CallOptions = ConsoleCallOptions;

  explicit ConsoleApi(ConsoleConfig config, QObject* parent = nullptr);
  ~ConsoleApi() override;

  QFuture<Json> call(std::string path, CallOptions options = {});
  // "hosted/" + the route with one leading "/" removed, a 90-second limit.
  QFuture<Json> hosted(std::string route, std::optional<Json> body) override;

  static constexpr std::chrono::milliseconds kHostedTimeout{90000};

 private:
  struct Pending;
  void send(std::shared_ptr<Pending> p);

  ConsoleConfig config_;
  QNetworkAccessManager* net_;
};

}  // namespace tn
