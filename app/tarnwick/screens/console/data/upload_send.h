// The upload wizard's send of a chosen file: straight to the presigned storage address, and, when that
// send fails and the file is small enough, through the console instead.
#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>
#include <string>

#include "platform/files.h"
#include "tn_core/json.h"

namespace tn {
class ConsoleApi;
}

namespace tn::console {

// The largest file the console accepts in one base64 body.
inline constexpr qint64 kConsoleUploadLimit = 4'500'000;

// The console route's body: {"url", "content_b64"} with the whole file in padded standard base64.
Json uploadFallbackBody(const QUrl& url, const QByteArray& bytes);

// Finishes once the file is stored; fails with the direct send's error when the file changed, with the
// blocked-upload message (naming hostPattern) above the console limit, else with the console's error.
QFuture<void> sendUploadFile(ConsoleApi& api, const QUrl& url, const std::string& jobId,
                             const app::PickedFileInfo& file, const QString& hostPattern);

}  // namespace tn::console
