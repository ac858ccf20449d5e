// Uploads to and downloads from storage addresses that console replies hand out. They carry no console
// credentials and no cookies, go only to https (or loopback http) addresses, check every redirect hop by
// the same rule, and end when no data moves for the stall limit.
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>

#include "tn_api/console_api.h"
#include "tn_api/net_text.h"

namespace tn {

namespace {

// Hops count from 0 and the one numbered 5 is still sent, so a download makes at most six
// requests.
constexpr int kMaxRedirects = 5;

// Redirects are manual so that fetchHop() can check each target first. The timeout measures time
// without data moving, not total duration, so a long transfer that keeps progressing is not cut
// off.
QNetworkRequest bareRequest(const QUrl& url, std::chrono::milliseconds stall) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  request.setTransferTimeout(static_cast<int>(stall.count()));
  return request;
}

// Qt aborts a reply whose transfer timeout runs out, which shows up as a cancelled operation. A
// deliberate abort() looks the same, so callers must rule that out first.
bool stalled(QNetworkReply::NetworkError e) {
  return e == QNetworkReply::OperationCanceledError || e == QNetworkReply::TimeoutError;
}

template <class T>
void fail(QPromise<T>& promise, int status, std::string message) {
  promise.setException(std::make_exception_ptr(ApiException(status, std::move(message))));
  promise.finish();
}

// A started upload; already failed when the address may not carry it.
std::shared_ptr<QPromise<void>> startUpload(const QUrl& url) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  if (!isSafeAddress(url)) fail(*promise, 0, "The upload failed (the address is not https).");
  return promise;
}

}  // namespace

// One instance is shared by all hops of a download. tooLarge records that the code itself aborted
// the reply, which would otherwise be reported as a stall.
struct ConsoleApi::Transfer {
  QPromise<QByteArray> promise;
  QByteArray body;
  bool tooLarge = false;
};

QFuture<void> ConsoleApi::putUpload(const QUrl& url, QByteArray bytes) {
  auto promise = startUpload(url);
  QFuture<void> future = promise->future();
  // Already finished means startUpload() refused the address, so nothing may be sent.
  if (future.isFinished()) return future;
  QNetworkRequest request = bareRequest(url, config_.transferStall);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
  settleUpload(promise, net_->put(request, bytes), url);
  return future;
}

QFuture<void> ConsoleApi::putUploadFile(const QUrl& url, const QString& path, qint64 size, QDateTime modified) {
  auto promise = startUpload(url);
  QFuture<void> future = promise->future();
  if (future.isFinished()) return future;
  const QFileInfo info(path);
  // The size and time were noted when the user chose the file; a mismatch means other bytes would
  // be uploaded. An invalid modified time skips that comparison.
  if (!info.isFile() || info.size() != size || (modified.isValid() && info.lastModified() != modified)) {
    fail(*promise, 0, "The file changed after you chose it. Choose it again.");
    return future;
  }
  // Qt reads the body from the file as it sends, so a file of any size stays out of memory.
  auto* file = new QFile(path);
  if (!file->open(QIODevice::ReadOnly)) {
    const std::string reason = file->errorString().toStdString();
    delete file;
    fail(*promise, 0, "The upload failed (" + reason + ").");
    return future;
  }
  QNetworkRequest request = bareRequest(url, config_.transferStall);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
  request.setHeader(QNetworkRequest::ContentLengthHeader, size);
  QNetworkReply* reply = net_->put(request, file);
  // The file must stay open while the reply reads from it, so the reply owns it and deletes it
  // along with itself.
  file->setParent(reply);
  settleUpload(promise, reply, url);
  return future;
}

// Shared end of both uploads. A missing HTTP status or a transport error gives 504 for a stall and
// 0 otherwise; a real answer of 300 or above fails with its own status, redirects included, since
// uploads do not follow them.
void ConsoleApi::settleUpload(std::shared_ptr<QPromise<void>> promise, QNetworkReply* reply, const QUrl& url) {
  connect(reply, &QNetworkReply::finished, this, [promise, reply, url] {
    reply->deleteLater();
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid() || isTransportError(reply->error())) {
      if (stalled(reply->error())) return fail(*promise, 504, "The upload stalled. Try again.");
      return fail(*promise, 0, "The upload failed (" + transportText(reply->errorString(), url) + ").");
    }
    const int status = statusAttr.toInt();
    if (status >= 300) return fail(*promise, status, "The upload failed (" + std::to_string(status) + ").");
    promise->finish();
  });
}

QFuture<QByteArray> ConsoleApi::fetchBytes(const QUrl& url) {
  auto t = std::make_shared<Transfer>();
  t->promise.start();
  QFuture<QByteArray> future = t->promise.future();
  fetchHop(std::move(t), url, 0);
  return future;
}

void ConsoleApi::fetchHop(std::shared_ptr<Transfer> t, QUrl url, int redirects) {
  if (!isSafeAddress(url)) return fail(t->promise, 0, "Download failed (the address is not https).");
  QNetworkReply* reply = net_->get(bareRequest(url, config_.transferStall));
  // Drops what an earlier redirect answer carried, so its bytes do not end up in front of the
  // file.
  t->body.clear();
  const qint64 limit = config_.downloadLimit;
  const auto tooLarge = [t, reply] {
    // Set before abort(), which can emit finished before it returns; that handler needs the flag
    // to give the right message.
    t->tooLarge = true;
    t->body.clear();
    reply->abort();
  };
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit, tooLarge] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // An announced length over the limit stops the transfer before the body is collected.
    if (length.isValid() && length.toLongLong() > limit) tooLarge();
  });
  connect(reply, &QNetworkReply::readyRead, reply, [t, reply, limit, tooLarge] {
    if (t->tooLarge) return;
    // Reads at most one byte past the limit. With a limit of 10 and 8 bytes held it takes up to 3;
    // reaching 11 proves the excess, while exactly 10 is allowed.
    t->body += reply->read(limit + 1 - t->body.size());
    if (t->body.size() > limit) tooLarge();
  });
  connect(reply, &QNetworkReply::finished, this, [this, t, reply, url, redirects, limit] {
    reply->deleteLater();
    // Must come before the transport check, because the abort also leaves an error that stalled()
    // accepts.
    if (t->tooLarge) return fail(t->promise, 0, "Download failed (the file is larger than 1 GB).");
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid() || isTransportError(reply->error())) {
      if (stalled(reply->error())) return fail(t->promise, 504, "The download stalled. Try again.");
      return fail(t->promise, 0, "Download failed (" + transportText(reply->errorString(), url) + ").");
    }
    const int status = statusAttr.toInt();
    const QVariant location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (status >= 300 && status < 400 && location.isValid()) {
      if (redirects >= kMaxRedirects) return fail(t->promise, 0, "Download failed (too many redirects).");
      // Resolving against the current address allows a relative Location. The next hop repeats the
      // address check before it sends anything.
      return fetchHop(t, url.resolved(location.toUrl()), redirects + 1);
    }
    if (status >= 300) return fail(t->promise, status, "Download failed (" + std::to_string(status) + ").");
    // Collects bytes still buffered in the reply, then applies the limit once more because they
    // have not been counted.
    t->body += reply->read(limit + 1 - t->body.size());
    if (t->body.size() > limit) return fail(t->promise, 0, "Download failed (the file is larger than 1 GB).");
    t->promise.addResult(std::move(t->body));
    t->promise.finish();
  });
}

}  // namespace tn
