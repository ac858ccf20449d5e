// The one entry point of the application library and the four platform services the host serves to it.
#pragma once

#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

class QMainWindow;
class QWidget;

#if defined(TN_BUILDING_APP)
#define TN_APP_API __attribute__((visibility("default")))
#else
#define TN_APP_API
#endif

namespace tn {

struct OpenFileRequest {
  QString title;
  QStringList extensions;  // "csv", "parquet", no dots; empty = any file
};
struct SaveFileRequest {
  QString suggestedName;
  QString mimeType = QStringLiteral("application/octet-stream");
};

// Non-blocking file dialogs; a cancelled dialog answers nullopt. Completions run on the UI thread, once.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual void openFile(QWidget* parent, OpenFileRequest request,
                        std::function<void(std::optional<QString> path)> done) = 0;
  virtual void saveFile(QWidget* parent, SaveFileRequest request,
                        std::function<void(std::optional<QString> path)> done) = 0;
  // A folder to watch; none when cancelled.
  virtual void chooseFolder(QWidget* parent, QString title, std::function<void(std::optional<QString> path)> done) = 0;
};

enum class SecretStatus { Ok, NotFound, Unavailable, Denied, Failed };
struct SecretResult {
  SecretStatus status;
  std::optional<QString> value;
  QString message;  // the backend's text, never the secret
};

// Secrets in the system keychain; never written anywhere else.
class SecureStorage {
 public:
  virtual ~SecureStorage() = default;
  virtual void read(const QString& key, std::function<void(SecretResult)> done) = 0;
  virtual void write(const QString& key, const QString& value, std::function<void(SecretResult)> done) = 0;
  virtual void remove(const QString& key, std::function<void(SecretResult)> done) = 0;
};

using PrefValue = std::variant<bool, std::int64_t, double, QString, QStringList>;

// Key-value preferences, synchronous.
class Preferences {
 public:
  virtual ~Preferences() = default;
  virtual std::optional<PrefValue> get(const QString& key) const = 0;
  virtual void set(const QString& key, const PrefValue& value) = 0;
  virtual void remove(const QString& key) = 0;
  virtual QStringList keys(const QString& prefix = {}) const = 0;
};

// Opens https, http and mailto addresses; anything else is refused (false).
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual bool open(const QUrl& url) = 0;
};

struct PlatformServices {
  FileDialogs* files = nullptr;
  SecureStorage* secrets = nullptr;
  Preferences* preferences = nullptr;
  UrlOpener* urls = nullptr;
};

// The URL schemes the opener accepts.
inline bool urlAllowed(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString s = url.scheme().toLower();
  return s == QLatin1String("https") || s == QLatin1String("http") || s == QLatin1String("mailto");
}

// Builds the application into the window's central widget. Called once, after the services exist.
TN_APP_API void appMain(QMainWindow& window, PlatformServices& services);

}  // namespace tn
