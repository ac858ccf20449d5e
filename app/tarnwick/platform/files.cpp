/*
 * Gives the pages file access through the platform's dialogs, with answers as futures. pickFile,
 * pickFileInfo and saveBytes share one pattern: a promise is started, its future returned at once,
 * and the dialog's callback settles it, with nothing for a cancelled dialog. pickFile and
 * saveBytes then do their work on a worker and pass its result or exception on, while pickFileInfo
 * looks at the file within the callback. listFolder and gunzipBytes run directly on the calling
 * thread and throw.
 */
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "app/controller.h"
#include "app/scope.h"
#include "tn_data/gzip.h"

namespace tn::app {

namespace {

// A future that is already finished, for answers known without a dialog.
template <class T>
QFuture<T> ready(T value) {
  QPromise<T> p;
  p.start();
  p.addResult(std::move(value));
  p.finish();
  return p.future();
}

// Worker failures arrive wrapped; callers get the exception the worker threw.
std::exception_ptr unwrapped(std::exception_ptr e) {
  try {
    // Rethrowing is the way to look at the type inside an exception_ptr.
    std::rethrow_exception(e);
  } catch (const QUnhandledException& u) {
    // A wrapper that carries nothing is passed on itself, so the caller still receives an
    // exception.
    return u.exception() ? u.exception() : e;
  } catch (...) {
    return e;
  }
}

FileDialogs* dialogsOf(QWidget* context) {
  return AppScope::read(context).platform().files;
}

}  // namespace

QFuture<std::optional<PickedFile>> pickFile(QWidget* context, QStringList extensions, QString title,
                                            qint64 maxBytes) {
  FileDialogs* dialogs = dialogsOf(context);
  // A platform without file dialogs answers as if the user had cancelled.
  if (dialogs == nullptr) return ready(std::optional<PickedFile>());
  // QPromise cannot be copied; sharing it lets the dialog's callback and the worker's continuation
  // both hold it after this function has returned.
  auto promise = std::make_shared<QPromise<std::optional<PickedFile>>>();
  promise->start();
  QFuture<std::optional<PickedFile>> future = promise->future();
  dialogs->openFile(context, {title, extensions}, [promise, maxBytes](std::optional<QString> path) {
    if (!path) {
      promise->addResult(std::nullopt);
      promise->finish();
      return;
    }
    QtConcurrent::run([p = *path, maxBytes] {
      QFile f(p);
      const QString name = QFileInfo(p).fileName();
      // A negative maxBytes means no limit, and a file of exactly maxBytes is accepted. The shift
      // rounds down to whole MB: 5242880 shows as 5, 1500000 as 1.
      if (maxBytes >= 0 && QFileInfo(p).size() > maxBytes)
        throw std::runtime_error(("The file " + name + " is larger than " + QString::number(maxBytes >> 20) +
                                  " MB; Tarnwick does not read it.")
                                     .toStdString());
      if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            ("The file " + name + " could not be read (" + f.errorString() + ").").toStdString());
      QByteArray bytes = f.readAll();
      // readAll returns what it got even when reading fails, so only the error state tells a
      // failed read from a short or empty file.
      if (f.error() != QFileDevice::NoError)
        throw std::runtime_error(
            ("The file " + name + " could not be read (" + f.errorString() + ").").toStdString());
      return PickedFile{name, bytes};
    }).then([promise](QFuture<PickedFile> done) {
      // The continuation takes the future, not the value, so it also runs when the worker threw;
      // result() then rethrows here. It has no context object and may run on the worker's thread,
      // so it touches the promise and no widget.
      try {
        promise->addResult(std::optional<PickedFile>(done.result()));
      } catch (...) {
        promise->setException(unwrapped(std::current_exception()));
      }
      // Needed after a result and after an exception alike, since the future counts as finished
      // only from here.
      promise->finish();
    });
  });
  return future;
}

QFuture<std::optional<PickedFileInfo>> pickFileInfo(QWidget* context, QStringList extensions, QString title) {
  FileDialogs* dialogs = dialogsOf(context);
  if (dialogs == nullptr) return ready(std::optional<PickedFileInfo>());
  auto promise = std::make_shared<QPromise<std::optional<PickedFileInfo>>>();
  promise->start();
  QFuture<std::optional<PickedFileInfo>> future = promise->future();
  dialogs->openFile(context, {title, extensions}, [promise](std::optional<QString> path) {
    if (!path) {
      promise->addResult(std::nullopt);
      promise->finish();
      return;
    }
    const QFileInfo info(*path);
    QFile f(*path);
    // The open is a probe for read permission; no bytes are read, and f closes when the callback
    // ends.
    if (!info.isFile() || !f.open(QIODevice::ReadOnly)) {
      const QString reason = info.exists() && !info.isFile() ? QStringLiteral("it is not a file") : f.errorString();
      promise->setException(std::make_exception_ptr(std::runtime_error(
          ("The file " + info.fileName() + " could not be read (" + reason + ").").toStdString())));
    } else {
      promise->addResult(std::optional<PickedFileInfo>(
          PickedFileInfo{info.fileName(), info.absoluteFilePath(), info.size(), info.lastModified()}));
    }
    promise->finish();
  });
  return future;
}

QFuture<std::optional<QString>> saveBytes(QWidget* context, QString name, QByteArray bytes, QString mime) {
  FileDialogs* dialogs = dialogsOf(context);
  if (dialogs == nullptr) return ready(std::optional<QString>());
  auto promise = std::make_shared<QPromise<std::optional<QString>>>();
  promise->start();
  QFuture<std::optional<QString>> future = promise->future();
  dialogs->saveFile(context, {name, mime}, [promise, bytes](std::optional<QString> path) {
    if (!path) {
      promise->addResult(std::nullopt);
      promise->finish();
      return;
    }
    // The bytes are captured by value, so the worker has its own handle on them; QByteArray shares
    // the data instead of copying it.
    QtConcurrent::run([p = *path, bytes] {
      QSaveFile f(p);
      // QSaveFile writes to a temporary file and replaces the target at commit(). After a failed
      // open or a short write, commit() is not reached and a file already at that path keeps its
      // old content.
      if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error((p + " could not be written (" + f.errorString() + ").").toStdString());
      return p;
    }).then([promise](QFuture<QString> done) {
      try {
        promise->addResult(std::optional<QString>(done.result()));
      } catch (...) {
        promise->setException(unwrapped(std::current_exception()));
      }
      promise->finish();
    });
  });
  return future;
}

std::vector<FolderEntry> listFolder(const QString& path) {
  QDir dir(path);
  if (!dir.exists())
    throw std::runtime_error(("The folder " + path + " cannot be listed (it does not exist).").toStdString());
  // QDir lists an unreadable folder as empty, so without this check it would look like a folder
  // with no files.
  if (!QFileInfo(path).isReadable())
    throw std::runtime_error(("The folder " + path + " cannot be listed (permission denied).").toStdString());
  std::vector<FolderEntry> out;
  // Hidden files are included and subfolders are not entered. The entries are unsorted, so a
  // caller that needs an order must sort them.
  for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort)) {
    if (!info.isFile()) continue;
    out.push_back({info.absoluteFilePath(), info.fileName(), info.lastModified()});
  }
  return out;
}

QByteArray gunzipBytes(const QByteArray& bytes, qint64 limit) {
  // A negative limit becomes 0; cast directly, -1 would turn into the largest 64-bit value. The
  // size is passed along with the pointer because gzip data contains zero bytes.
  const std::string text = gunzipText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                      static_cast<std::uint64_t>(std::max<qint64>(limit, 0)));
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tn::app
