#include "console_api.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>

namespace tn {

namespace {

const char kActivating[] = "still activating";
const char kActivationNotice[] =
    "Activating your firm's API key. This takes up to two minutes after sign-up.";

bool isLoopback(const QString& host) {
  if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

std::string messageOf(const Json& answer) {
  for (const char* key : {"error", "message"}) {
    const Json* v = jFind(answer, key);
    if (v == nullptr || v->is_null()) continue;
    std::string text = textForm(*v);
    if (!text.empty()) return text;
  }
  return "";
}

std::string requestFailed(int status) {
  return "Request failed (" + std::to_string(status) + ").";
}

// Network-layer and proxy failures: no usable answer even when a status line arrived. (Qt reports HTTP
// error statuses as content, protocol and server errors; those are answers.)
bool isTransportError(QNetworkReply::NetworkError e) {
  const int code = static_cast<int>(e);
  return code >= 1 && code < 200;
}

}  // namespace

struct ConsoleApi::Pending {
  std::string path;
  CallOptions options;
  QPromise<Json> promise;
  bool timedOut = false;

  void fail(int status, std::string message) {
    promise.setException(std::make_exception_ptr(ApiException(status, std::move(message))));
    promise.finish();
  }
  void succeed(Json answer) {
    promise.addResult(std::move(answer));
    promise.finish();
  }
};

ConsoleApi::ConsoleApi(ConsoleConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), net_(new QNetworkAccessManager(this)) {}

ConsoleApi::~ConsoleApi() = default;

QFuture<Json> ConsoleApi::call(std::string path, CallOptions options) {
  auto p = std::make_shared<Pending>();
  p->path = std::move(path);
  p->options = std::move(options);
  p->promise.start();
  QFuture<Json> future = p->promise.future();
  send(std::move(p));
  return future;
}

QFuture<Json> ConsoleApi::hosted(std::string route, std::optional<Json> body) {
  if (!route.empty() && route.front() == '/') route.erase(0, 1);
  CallOptions options;
  options.body = std::move(body);
  options.timeout = kHostedTimeout;
  return call("hosted/" + route, std::move(options));
}

void ConsoleApi::send(std::shared_ptr<Pending> p) {
  const std::optional<std::string> token = config_.idToken ? config_.idToken() : std::nullopt;
  if (!token) return p->fail(401, "Sign in again.");

  QString base = config_.baseUrl.toString(QUrl::FullyEncoded);
  if (base.endsWith('/')) base.chop(1);
  std::string_view path = p->path;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const QUrl url(base + "/" + QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  // The id token never travels in the clear off this machine.
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || !(scheme == "https" || (scheme == "http" && isLoopback(url.host())))) {
    return p->fail(0, "Could not reach the Tarnwick API (the console address must use https).");
  }

  QNetworkRequest request(url);
  // A redirect is never a console answer, and following one would send the token elsewhere.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader("authorization", QByteArray::fromStdString(*token));
  QByteArray bytes;
  if (p->options.body) {
    request.setRawHeader("content-type", "application/json");
    bytes = QByteArray::fromStdString(p->options.body->dump());
  }
  const std::string method = p->options.method ? *p->options.method : (p->options.body ? "POST" : "GET");
  QNetworkReply* reply = net_->sendCustomRequest(request, QByteArray::fromStdString(method), bytes);

  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, reply, [p, reply] {
    p->timedOut = true;
    reply->abort();
  });
  timer->start(p->options.timeout);

  connect(reply, &QNetworkReply::finished, this, [this, p, reply, url] {
    reply->deleteLater();
    if (p->timedOut) return p->fail(504, "The Tarnwick API did not answer in time. Try again.");
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid() || isTransportError(reply->error())) {
      QString error = reply->errorString();
      // The query may carry what the caller asked for; the text shows the address without it.
      const QUrl bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
      for (auto form : {QUrl::FullyEncoded, QUrl::PrettyDecoded}) {
        error.replace(url.toString(form), bare.toString(form));
      }
      if (url.hasQuery()) {
        error.replace(url.query(QUrl::FullyEncoded), "");
        error.replace(url.query(QUrl::PrettyDecoded), "");
      }
      return p->fail(0, "Could not reach the Tarnwick API (" + error.toStdString() + ").");
    }
    const int status = statusAttr.toInt();
    const QByteArray body = reply->readAll();
    Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
    Json answer = Json::object();
    if (parsed.is_object()) {
      answer = std::move(parsed);
    } else if (!parsed.is_discarded()) {
      answer["value"] = std::move(parsed);
    }
    const std::string message = messageOf(answer);

    if ((status == 403 || status == 503) && message.find(kActivating) != std::string::npos &&
        p->options.attempt < config_.activationRetries) {
      if (p->options.attempt == 0 && config_.onActivationNotice)
        config_.onActivationNotice(kActivationNotice);
      ++p->options.attempt;
      QTimer::singleShot(config_.activationDelay, this, [this, p] { send(p); });
      return;
    }
    if (status == 401) {
      if (config_.onSessionEnded) config_.onSessionEnded();
      return p->fail(401, "Your session ended. Sign in again.");
    }
    if (status < 300) return p->succeed(std::move(answer));
    if (status < 400) return p->fail(status, requestFailed(status));
    return p->fail(status, message.empty() ? requestFailed(status) : message);
  });
}

}  // namespace tn
