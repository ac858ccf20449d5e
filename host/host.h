// The host: window frame rules, the main window and the four platform services.
#pragma once

#include <QMainWindow>
#include <QRectF>
#include <QSettings>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "tn/platform.h"

namespace tn::host {

// The visible area capped at 1440 × 900 and centred on it; (0, 0, 1440, 900) without a screen.
QRectF initialFrame(std::optional<QRectF> visible);
// Each coordinate rounded half away from zero.
QRect toWindowRect(const QRectF& frame);

// Preference keys percent-encode '%', '/' and '\' so that they never become settings groups.
QString encodePrefKey(const QString& key);
QString decodePrefKey(const QString& key);
// A value as JSON text (its type survives the INI round trip), and back; none for anything not valid.
QString encodePrefValue(const PrefValue& v);
std::optional<PrefValue> decodePrefValue(const QString& text);

class SettingsPreferences : public Preferences {
 public:
  explicit SettingsPreferences(QSettings* settings);
  std::optional<PrefValue> get(const QString& key) const override;
  void set(const QString& key, const PrefValue& value) override;
  void remove(const QString& key) override;
  QStringList keys(const QString& prefix = {}) const override;

 private:
  QSettings* settings_;
  mutable QSet<QString> warned_;
};

class QtFileDialogs : public FileDialogs {
 public:
  void openFile(QWidget* parent, OpenFileRequest request, std::function<void(std::optional<QString>)> done) override;
  void saveFile(QWidget* parent, SaveFileRequest request, std::function<void(std::optional<QString>)> done) override;
  void chooseFolder(QWidget* parent, QString title, std::function<void(std::optional<QString>)> done) override;
};

class KeychainStorage : public SecureStorage {
 public:
  void read(const QString& key, std::function<void(SecretResult)> done) override;
  void write(const QString& key, const QString& value, std::function<void(SecretResult)> done) override;
  void remove(const QString& key, std::function<void(SecretResult)> done) override;
};

class DesktopUrlOpener : public UrlOpener {
 public:
  bool open(const QUrl& url) override;
};

using AppEntry = std::function<void(QMainWindow&, PlatformServices&)>;

// The one main window. The services are made before the entry runs; the frame is remembered in the settings.
class TnMainWindow : public QMainWindow {
 public:
  TnMainWindow(AppEntry entry, QSettings* settings, std::optional<QRectF> visible);
  ~TnMainWindow() override;
  PlatformServices& services() { return services_; }
  void saveFrame();

 protected:
  void moveEvent(QMoveEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QSettings* settings_;
  std::unique_ptr<FileDialogs> files_;
  std::unique_ptr<SecureStorage> secrets_;
  std::unique_ptr<Preferences> prefs_;
  std::unique_ptr<UrlOpener> urls_;
  PlatformServices services_;
  QTimer saveTimer_;
  bool ready_ = false;
};

// The settings file: AppConfigLocation/Tarnwick.conf (INI).
std::unique_ptr<QSettings> openSettings();

int runHost(int argc, char** argv, AppEntry entry);

}  // namespace tn::host
