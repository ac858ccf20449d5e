/*
 * Sends a picked file straight to its upload address and, if that fails, once more through the
 * console as base64 in a JSON body. One shared promise spans both ways, so the caller sees a
 * single future that finishes once, with success or with the failure that ended the last attempt.
 */
#include "screens/console/data/upload_send.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <memory>

#include "tn_api/console_api.h"
#include "tn_api/context_future.h"

namespace tn::console {

namespace {

// The exception must be stored before finish(), since a finished promise takes no more results.
void fail(QPromise<void>& promise, std::exception_ptr e) {
  promise.setException(std::move(e));
  promise.finish();
}

void fail(QPromise<void>& promise, std::string text) {
  fail(promise, std::make_exception_ptr(ApiException(0, std::move(text))));
}

}  // namespace

// Base64 turns 3 bytes into 4 characters, so the body is about a third larger than the file.
Json uploadFallbackBody(const QUrl& url, const QByteArray& bytes) {
  return Json{{"url", url.toString().toStdString()}, {"content_b64", bytes.toBase64().toStdString()}};
}

QFuture<void> sendUploadFile(ConsoleApi& api, const QUrl& url, const std::string& jobId,
                             const app::PickedFileInfo& file, const QString& hostPattern) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> future = promise->future();
  QPointer<ConsoleApi> guard(&api);
  api.putUploadFile(url, file.path, file.size, file.modified) |
      tn::then(&api, [promise] { promise->finish(); }) |
      tn::onFailed(&api, [promise, guard, url, jobId, file, hostPattern] {
        // Taken first, while the handler is still running, so later checks can report the original
        // failure.
        const std::exception_ptr direct = std::current_exception();
        const QFileInfo now(file.path);
        // A file that changed is chosen again, never sent in its new state by the second way.
        if (!now.isFile() || now.size() != file.size || (file.modified.isValid() && now.lastModified() != file.modified))
          return fail(*promise, direct);
        if (file.size > kConsoleUploadLimit)
          return fail(*promise, ("The direct upload was blocked by your network. Ask IT to allow " + hostPattern +
                                 ", or use the S3 connection.")
                                    .toStdString());
        QFile f(file.path);
        if (!f.open(QIODevice::ReadOnly))
          return fail(*promise, "The upload failed (" + f.errorString().toStdString() + ").");
        // Reading can still differ from the earlier check: 12 bytes where 10 were chosen fails
        // below.
        const QByteArray bytes = f.read(kConsoleUploadLimit);
        if (bytes.size() != file.size)
          return fail(*promise, "The file changed after you chose it. Choose it again.");
        if (!guard) return fail(*promise, direct);
        ConsoleApi::CallOptions options;
        options.body = uploadFallbackBody(url, bytes);
        guard->call("uploads/" + ConsoleApi::segment(jobId) + "/content", std::move(options)) |
            tn::then(guard.data(), [promise](const Json&) { promise->finish(); }) |
            tn::onFailed(guard.data(), [promise] { fail(*promise, std::current_exception()); });
      });
  return future;
}

}  // namespace tn::console
