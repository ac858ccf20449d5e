/*
 * Reads one server-sent event stream over HTTPS and reports it through callbacks. The request
 * starts on the event loop, the headers must bring status 200 within the time limit, and each
 * piece of the body then goes through the parser, whose sink calls the owner. A connection ends
 * once: by a goodbye from the server, by a failure, or by the owner's close, which is silent. The
 * closed_ and over_ flags record that end and are checked again after each step that may have run
 * a callback.
 */
#include "sse_io.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <atomic>

#include "tn_api/net_text.h"
#include "tn_design_system/clock.h"

namespace tn::fenwold {
namespace {

// Counts the connection objects in existence, not the open streams: one that failed or was closed
// counts until its destructor runs.
std::atomic<int> live{0};
constexpr qint64 kPiece = 64 * 1024;

// Whole seconds, cut and not rounded: 1500 ms reads "1 s".
std::string secondsText(std::chrono::milliseconds ms) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(ms).count();
  return std::to_string(s) + " s";
}

}  // namespace

// Forwards the parser's events unless the connection was closed by an earlier callback of the same piece.
struct SseConnection::Feed final : sse::Parser::Sink {
  explicit Feed(SseConnection& c) : c(c) {}
  void event(std::string_view name, std::string_view id, std::string_view data) override {
    if (c.closed_ || !c.callbacks_.onEvent) return;
    c.callbacks_.onEvent(std::string(name), std::string(id), std::string(data));
  }
  // Marks the end and releases the network objects before telling the owner, so the callback sees
  // a finished connection. Since over_ is set, the reply finishing afterwards is not reported as
  // an error.
  void bye() override {
    if (c.closed_) return;
    c.over_ = true;
    c.teardown();
    if (c.callbacks_.onBye) c.callbacks_.onBye();
  }
  SseConnection& c;
};

SseConnection::SseConnection(const QUrl& address, SseCallbacks callbacks, SseOptions options, QObject* parent)
    : QObject(parent), address_(address), callbacks_(std::move(callbacks)), options_(options),
      parser_(options.limits) {
  ++live;
  // Started from the event loop so that the owner holds the connection before any callback runs.
  QTimer::singleShot(0, this, [this] { start(); });
}

SseConnection::~SseConnection() {
  teardown();
  --live;
}

int SseConnection::liveCount() { return live.load(); }

void SseConnection::start() {
  if (closed_ || over_) return;
  if (!isSafeAddress(address_) || address_.host().isEmpty()) {
    fail("the stream address must use https");
    return;
  }
  manager_ = new QNetworkAccessManager(this);
  manager_->setCookieJar(nullptr);
  QNetworkRequest request(address_);
  request.setRawHeader("accept", "text/event-stream");
  // Redirects are not followed, so a 302 reaches onHeaders as a status other than 200 and ends the
  // stream as refused.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // The parser bounds memory; Qt's ratio check would cut a long stream of similar events.
  request.setDecompressedSafetyCheckThreshold(-1);
  reply_ = manager_->get(request);
  // Serves only as the timer's context object: deleting it cancels the pending timeout.
  answerTimer_ = new QObject(this);
  TnClock::singleShot(int(options_.answerTimeout.count()), answerTimer_, [this] {
    // Cleared first so that teardown, reached through fail, does not delete the context object
    // while its own callback is running. It remains a child of the connection and is freed with
    // it.
    answerTimer_ = nullptr;
    fail("stream did not answer within " + secondsText(options_.answerTimeout));
  });
  connect(reply_, &QNetworkReply::metaDataChanged, this, &SseConnection::onHeaders);
  connect(reply_, &QNetworkReply::readyRead, this, &SseConnection::onData);
  connect(reply_, &QNetworkReply::finished, this, &SseConnection::onFinished);
}

void SseConnection::onHeaders() {
  if (closed_ || over_ || !reply_) return;
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return;
  if (answerTimer_) {
    delete answerTimer_;
    answerTimer_ = nullptr;
  }
  if (status.toInt() != 200) fail("stream refused (" + std::to_string(status.toInt()) + ")");
}

void SseConnection::onData() {
  if (!reply_) return;
  Feed feed(*this);
  // The conditions are tested again for each piece because feeding the parser can run the owner's
  // callback, which may call close() and so clear reply_. The callback must not delete the
  // connection outright, as its flags are read right after feed returns.
  while (!closed_ && !over_ && reply_ && reply_->bytesAvailable() > 0) {
    const QByteArray piece = reply_->read(kPiece);
    parser_.feed(std::string_view(piece.constData(), std::size_t(piece.size())), feed);
    if (closed_ || over_) return;
    if (parser_.error()) return fail(*parser_.error());
  }
}

void SseConnection::onFinished() {
  if (closed_ || over_ || !reply_) return;
  // The status is judged before the transport error, so a 404 reads "stream refused (404)" and not
  // Qt's own text.
  onHeaders();
  if (closed_ || over_ || !reply_) return;
  if (reply_->error() != QNetworkReply::NoError) {
    return fail(transportText(reply_->errorString(), address_));
  }
  // Takes whatever is still buffered before the parser is told of the end, so that the last events
  // are not lost.
  onData();
  if (closed_ || over_) return;
  Feed feed(*this);
  parser_.end(feed);
  if (closed_ || over_) return;
  // An end without a goodbye counts as a failure even when the transfer went well, with the
  // parser's error as the text if it has one.
  fail(parser_.error().value_or("stream ended"));
}

void SseConnection::fail(const std::string& text) {
  if (closed_ || over_) return;
  over_ = true;
  teardown();
  if (callbacks_.onError) callbacks_.onError(text);
}

// Qt reports the abort synchronously through the reply's signals, so they are cut first.
void SseConnection::teardown() {
  if (answerTimer_) {
    delete answerTimer_;
    answerTimer_ = nullptr;
  }
  if (reply_) {
    QNetworkReply* reply = reply_;
    // The member is cleared before the abort, so any handler entered from here on finds no reply
    // and returns.
    reply_ = nullptr;
    reply->disconnect(this);
    if (reply->isRunning()) reply->abort();
    // Deletion is deferred because teardown often runs inside a signal of this very reply.
    reply->deleteLater();
  }
  if (manager_) {
    manager_->disconnect(this);
    manager_->deleteLater();
    manager_ = nullptr;
  }
}

void SseConnection::close() {
  if (closed_) return;
  closed_ = true;
  teardown();
}

SseConnection* openSse(const QUrl& address, SseCallbacks callbacks, SseOptions options, QObject* parent) {
  return new SseConnection(address, std::move(callbacks), options, parent);
}

}  // namespace tn::fenwold
