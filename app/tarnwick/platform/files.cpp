#include "platform/files.h"

#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <stdexcept>

#include "app/controller.h"
#include "app/scope.h"

namespace tn::app {

namespace {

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
    std::rethrow_exception(e);
  } catch (const QUnhandledException& u) {
    return u.exception() ? u.exception() : e;
  } catch (...) {
    return e;
  }
}

FileDialogs* dialogsOf(QWidget* context) {
  return AppScope::read(context).platform().files;
}

}  // namespace

QFuture<std::optional<PickedFile>> pickFile(QWidget* context, QStringList extensions, QString title) {
  FileDialogs* dialogs = dialogsOf(context);
  if (dialogs == nullptr) return ready(std::optional<PickedFile>());
  auto promise = std::make_shared<QPromise<std::optional<PickedFile>>>();
  promise->start();
  QFuture<std::optional<PickedFile>> future = promise->future();
  dialogs->openFile(context, {title, extensions}, [promise](std::optional<QString> path) {
    if (!path) {
      promise->addResult(std::nullopt);
      promise->finish();
      return;
    }
    QtConcurrent::run([p = *path] {
      QFile f(p);
      const QString name = QFileInfo(p).fileName();
      if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            ("The file " + name + " could not be read (" + f.errorString() + ").").toStdString());
      QByteArray bytes = f.readAll();
      if (f.error() != QFileDevice::NoError)
        throw std::runtime_error(
            ("The file " + name + " could not be read (" + f.errorString() + ").").toStdString());
      return PickedFile{name, bytes};
    }).then([promise](QFuture<PickedFile> done) {
      try {
        promise->addResult(std::optional<PickedFile>(done.result()));
      } catch (...) {
        promise->setException(unwrapped(std::current_exception()));
      }
      promise->finish();
    });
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
    QtConcurrent::run([p = *path, bytes] {
      QSaveFile f(p);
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
  if (!QFileInfo(path).isReadable())
    throw std::runtime_error(("The folder " + path + " cannot be listed (permission denied).").toStdString());
  std::vector<FolderEntry> out;
  for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort)) {
    if (!info.isFile()) continue;
    out.push_back({info.absoluteFilePath(), info.fileName(), info.lastModified()});
  }
  return out;
}

QByteArray gunzipBytes(const QByteArray& bytes, qint64 limit) {
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1f ||
      static_cast<unsigned char>(bytes[1]) != 0x8b)
    throw std::runtime_error("This is not gzip data.");
  QByteArray out;
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("The gzip data is damaged (init).");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  char buffer[64 * 1024];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const qint64 produced = static_cast<qint64>(sizeof buffer - zs.avail_out);
    if (out.size() + produced > limit) {
      inflateEnd(&zs);
      throw std::runtime_error("The file unpacks to more than 1 GB; Tarnwick does not read it.");
    }
    out.append(buffer, static_cast<qsizetype>(produced));
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) break;
      // Another member follows.
      if (inflateReset(&zs) != Z_OK) break;
      continue;
    }
    if (rc != Z_OK) {
      const std::string msg = zs.msg != nullptr ? zs.msg : (rc == Z_BUF_ERROR ? "unexpected end of data" : "error");
      inflateEnd(&zs);
      throw std::runtime_error("The gzip data is damaged (" + msg + ").");
    }
    if (zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      throw std::runtime_error("The gzip data is damaged (unexpected end of data).");
    }
  }
  inflateEnd(&zs);
  return out;
}

}  // namespace tn::app
