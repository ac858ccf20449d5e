// Files through the platform: picking a file to read, saving bytes where the user chooses, listing a
// folder, and gzip decoding with an output limit. Reads and writes run on a worker; results come back on
// the UI thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

namespace tn::app {

struct PickedFile {
  QString name;
  QByteArray bytes;
};
// None when cancelled; fails with "The file <name> could not be read (<reason>)." A file larger than
// maxBytes (when given) fails with "The file <name> is larger than <n> MB; Tarnwick does not read it." before
// anything of it is read.
QFuture<std::optional<PickedFile>> pickFile(QWidget* context, QStringList extensions,
                                            QString title = QStringLiteral("Open"), qint64 maxBytes = -1);
struct PickedFileInfo {
  QString name;
  QString path;
  qint64 size = 0;
  QDateTime modified;
};
// Picks a file without reading it, for files too large to hold: None when cancelled; fails with "The file
// <name> could not be read (<reason>)." when the chosen path is not a readable file.
QFuture<std::optional<PickedFileInfo>> pickFileInfo(QWidget* context, QStringList extensions,
                                                    QString title = QStringLiteral("Open"));
// None when cancelled (never a success); the chosen path once written atomically; fails with "<path> could
// not be written (<reason>)."
QFuture<std::optional<QString>> saveBytes(QWidget* context, QString name, QByteArray bytes,
                                          QString mime = QStringLiteral("application/octet-stream"));

struct FolderEntry {
  QString path, name;
  QDateTime modified;
};
// The regular files directly in the folder; throws std::runtime_error("The folder <path> cannot be listed
// (<reason>).").
std::vector<FolderEntry> listFolder(const QString& path);

// Concatenated gzip members decoded in turn; std::runtime_error "This is not gzip data.", "The gzip data is
// damaged (<zlib message>).", "The file unpacks to more than 1 GB; Tarnwick does not read it."
QByteArray gunzipBytes(const QByteArray& bytes, qint64 limit = qint64(1) << 30);

}  // namespace tn::app
