/*
 * Runs a console request from path check to finished future. call() wraps the request in a shared
 * Pending, send() waits for a fresh id token, dispatch() puts the request on the network and
 * collects the reply under size and time limits, and settle() turns status and decoded JSON into a
 * result, an ApiException or another pass through send(). The Pending travels through these steps
 * by shared_ptr and holds the promise, so a chain dropped halfway, as when the ConsoleApi is
 * destroyed, leaves the caller's future cancelled.
 */
#include "tn_api/console_api.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "tn_api/context_future.h"
#include "tn_api/net_text.h"
#include "tn_core/format.h"

namespace tn {

namespace {

// settle() looks for this text, case-sensitively, anywhere in the message of a 403 or 503 answer;
// a match means wait and retry, not failure.
const char kActivating[] = "still activating";
const char kActivationNotice[] =
    "Activating your firm's API key. This takes up to two minutes after sign-up.";
const char kUnreadable[] = "The Tarnwick API sent an answer Tarnwick cannot read. Try again.";

std::string tooLarge(qint64 limit) {
  // Whole mebibytes are printed as a plain number: 64LL << 20 leaves no remainder and gives "64
  // MB". Other limits go through tnBytes.
  const std::string size = limit % (1 << 20) == 0 ? std::to_string(limit >> 20) + " MB"
                                                  : tnBytes(FmtValue(static_cast<double>(limit)));
  return "The Tarnwick API sent an answer larger than " + size + ".";
}

std::string messageOf(const Json& answer) {
  // "error" wins over "message"; a key that is missing, null or empty as text falls through to the
  // next one.
  for (const char* key : {"error", "message"}) {
    const Json* v = jFind(answer, key);
    if (v == nullptr || v->is_null()) continue;
    std::string text = textForm(*v);
    if (!text.empty()) return readableText(text);
  }
  return "";
}

// Nothing but white space: an answer without a body, which reads as an empty object.
bool blank(const QByteArray& body) {
  for (const char c : body)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

std::string requestFailed(int status) {
  return "Request failed (" + std::to_string(status) + ").";
}

// The path part (before any query) must name a route: no empty, "." or ".." segment and no fragment.
bool pathIsValid(std::string_view path) {
  if (path.find('#') != std::string_view::npos) return false;
  // Only the part before "?" is checked, so a query may contain "..". "jobs/" fails because its
  // last segment is empty.
  path = path.substr(0, path.find('?'));
  std::size_t at = 0;
  while (true) {
    const std::size_t slash = path.find('/', at);
    const std::string_view seg = path.substr(at, slash == std::string_view::npos ? path.npos : slash - at);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) return true;
    at = slash + 1;
  }
}

}  // namespace

// The state of one call, kept across activation retries: path, options and promise stay the same,
// while body and tooLarge are reset for each send.
struct ConsoleApi::Pending {
  std::string path;
  CallOptions options;
  QPromise<Json> promise;
  bool timedOut = false;
  bool tooLarge = false;
  QByteArray body;

  // The exception has to be stored before finish(), since a finished promise ignores later
  // outcomes.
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

std::string ConsoleApi::segment(std::string_view id) {
  // "." is an unreserved character, so percentEncode would leave "." and ".." as they are and they
  // would act as path steps. An id such as "a/b" becomes "a%2Fb" and stays one segment.
  if (id.empty() || id == "." || id == "..")
    throw ApiException(400, "This item has no usable id, so it cannot be loaded.");
  return percentEncode(id);
}

QFuture<Json> ConsoleApi::call(std::string path, CallOptions options) {
  auto p = std::make_shared<Pending>();
  p->path = std::move(path);
  p->options = std::move(options);
  p->promise.start();
  QFuture<Json> future = p->promise.future();
  std::string_view bare = p->path;
  // One leading slash is tolerated; "//jobs" still fails because an empty segment remains. A bad
  // path is reported through the returned future, not thrown as in segment().
  if (!bare.empty() && bare.front() == '/') bare.remove_prefix(1);
  if (!pathIsValid(bare)) {
    p->fail(400, "This request path is not valid.");
    return future;
  }
  send(std::move(p));
  return future;
}

QFuture<Json> ConsoleApi::hosted(std::string route, std::optional<Json> body) {
  // Without this, "/x" would become "hosted//x", whose empty segment call() rejects.
  if (!route.empty() && route.front() == '/') route.erase(0, 1);
  CallOptions options;
  options.body = std::move(body);
  options.timeout = kHostedTimeout;
  return call("hosted/" + route, std::move(options));
}

void ConsoleApi::send(std::shared_ptr<Pending> p) {
  if (!config_.freshen) return dispatch(std::move(p));
  // The continuation takes the future itself so that a failed renewal reaches this lambda, where
  // waitForFinished() rethrows it; one that took nothing would be skipped and the caller would not
  // get the error.
  config_.freshen() | tn::then(this, [this, p](QFuture<void> done) {
    try {
      done.waitForFinished();
    } catch (const ApiException& e) {
      return p->fail(e.status(), e.message());
    } catch (const std::exception& e) {
      return p->fail(0, std::string("Could not reach the sign-in service (") + e.what() + ").");
    }
    dispatch(p);
  });
}

void ConsoleApi::dispatch(std::shared_ptr<Pending> p) {
  // Read at each send, not stored in the Pending, so a retry carries the token that freshen() has
  // just renewed. Having no token fails with 401 without calling onSessionEnded.
  const std::optional<std::string> token = config_.idToken ? config_.idToken() : std::nullopt;
  if (!token) return p->fail(401, "Sign in again.");

  QString base = config_.baseUrl.toString(QUrl::FullyEncoded);
  // One slash is dropped from each side of the join: a base ending in "api/" and the path "/jobs"
  // give "api/jobs".
  if (base.endsWith('/')) base.chop(1);
  std::string_view path = p->path;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const QUrl url(base + "/" + QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  // The id token never travels in the clear off this machine.
  if (!isSafeAddress(url)) {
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
  p->body.clear();
  p->tooLarge = false;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();

  // Owned by the reply, so it goes away with it. The limit covers one attempt, not the whole call
  // with its retries.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, reply, [p, reply] {
    // The flag is set before abort(), because abort() emits finished() and the handler there reads
    // the flag to tell a time-out from a network failure.
    p->timedOut = true;
    reply->abort();
  });
  timer->start(p->options.timeout);

  const qint64 limit = config_.replyLimit;
  // Refuses an oversized answer by its declared length, before the body is read. The length may be
  // absent, so readyRead counts the bytes as well.
  connect(reply, &QNetworkReply::metaDataChanged, reply, [p, reply, limit] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > limit) {
      p->tooLarge = true;
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::readyRead, reply, [p, reply, limit] {
    if (p->tooLarge) return;
    // Reads at most one byte past the limit, enough to prove the excess without buffering more:
    // with a limit of 10 and 8 bytes held it reads up to 3, and 11 > 10 ends the call.
    p->body += reply->read(limit + 1 - p->body.size());
    if (p->body.size() > limit) {
      p->tooLarge = true;
      p->body.clear();
      reply->abort();
    }
  });

  connect(reply, &QNetworkReply::finished, this, [this, p, reply, url, method, clock] {
    reply->deleteLater();
    const auto elapsed = std::chrono::milliseconds(clock->elapsed());
    // The two flags are checked before the reply's own error, which after abort() only says that
    // the operation was cancelled.
    if (p->tooLarge) {
      logFailedCall(method.c_str(), url, 0, elapsed);
      return p->fail(0, tooLarge(config_.replyLimit));
    }
    if (p->timedOut) {
      logFailedCall(method.c_str(), url, 504, elapsed);
      return p->fail(504, "The Tarnwick API did not answer in time. Try again.");
    }
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid() || isTransportError(reply->error())) {
      logFailedCall(method.c_str(), url, 0, elapsed);
      return p->fail(0, "Could not reach the Tarnwick API (" + transportText(reply->errorString(), url) + ").");
    }
    const int status = statusAttr.toInt();
    // Picks up what readyRead has not taken yet, so the limit has to be checked once more.
    p->body += reply->read(config_.replyLimit + 1 - p->body.size());
    if (p->body.size() > config_.replyLimit) return p->fail(0, tooLarge(config_.replyLimit));
    if (status >= 300) logFailedCall(method.c_str(), url, status, elapsed);
    QByteArray body = std::exchange(p->body, QByteArray());
    if (blank(body)) return settle(p, status, Json::object());
    // Decoded on a worker: an answer near the cap takes seconds, which would freeze the window.
    QtConcurrent::run([body = std::move(body)] {
      return parseJsonBounded(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    }) | tn::then(this, [this, p, status](QFuture<std::optional<Json>> decoded) {
      std::optional<Json> parsed = decoded.takeResult();  // moved, never copied on this thread
      if (!parsed) {
        // A success that cannot be read is no success: the page says so instead of showing it as empty.
        if (status < 300) return p->fail(0, kUnreadable);
        // An unreadable error body still goes to settle(), so a 401 ends the session and a 502
        // with an HTML page reads "Request failed (502).".
        return settle(p, status, Json::object());
      }
      if (parsed->is_object()) return settle(p, status, std::move(*parsed));
      // Callers get an object in every case: an answer [1,2] arrives as {"value": [1,2]}.
      Json wrapped = Json::object();
      wrapped["value"] = std::move(*parsed);
      settle(p, status, std::move(wrapped));
    }) | tn::onFailed(this, [p](const std::exception& e) {
      // Out of memory while decoding, say: the call fails with the reason instead of never ending.
      p->fail(0, std::string("The Tarnwick API's answer could not be decoded (") + e.what() + ").");
    });
  });
}

void ConsoleApi::settle(std::shared_ptr<Pending> p, int status, Json answer) {
  const std::string message = messageOf(answer);
  // With the defaults, attempt runs from 0 to 8: up to 9 sends with 8 waits of 15 seconds, two
  // minutes of waiting in all. After that the answer fails like any other 403 or 503.
  if ((status == 403 || status == 503) && message.find(kActivating) != std::string::npos &&
      p->options.attempt < config_.activationRetries) {
    // Shown before the first wait only, so the user gets one notice per call, not one per retry.
    if (p->options.attempt == 0 && config_.onActivationNotice) config_.onActivationNotice(kActivationNotice);
    ++p->options.attempt;
    // Goes back through send(), not dispatch(), because the id token may have expired during the
    // wait.
    QTimer::singleShot(config_.activationDelay, this, [this, p] { send(p); });
    return;
  }
  if (status == 401) {
    // Runs before the future fails, so the sign-in has been dealt with by the time the caller sees
    // the 401.
    if (config_.onSessionEnded) config_.onSessionEnded();
    return p->fail(401, "Your session ended. Sign in again.");
  }
  if (status < 300) return p->succeed(std::move(answer));
  // Redirects are not followed, so a 3xx ends here as a failure, and any message in its body is
  // ignored.
  if (status < 400) return p->fail(status, requestFailed(status));
  p->fail(status, message.empty() ? requestFailed(status) : message);
}

}  // namespace tn
