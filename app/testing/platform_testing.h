// Test doubles of the four platform services, for App tests: in-memory secrets and preferences, a URL opener
// that records, and file dialogs that answer from a queue. Completions run later on the UI thread, once each.
#pragma once

#include <QCoreApplication>
#include <QMap>
#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <utility>
#include <vector>

#include "tn/platform.h"

namespace tn::testing {

inline void later(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

class InMemorySecureStorage : public SecureStorage {
 public:
  // Ok: a working keychain; Unavailable or Denied: every call answers that.
  SecretStatus mode = SecretStatus::Ok;
  QMap<QString, QString> items;
  // A slow keychain: reads answer after this long (a locked keyring, a busy D-Bus).
  std::chrono::milliseconds readDelay{0};

  void read(const QString& key, std::function<void(SecretResult)> done) override {
    SecretResult r = refusal();
    if (r.status == SecretStatus::Ok) {
      r = items.contains(key)
              ? SecretResult{SecretStatus::Ok, items.value(key), {}}
              : SecretResult{SecretStatus::NotFound, std::nullopt, QStringLiteral("No such entry")};
    }
    if (readDelay.count() > 0)
      QTimer::singleShot(readDelay, QCoreApplication::instance(), [done, r] { done(r); });
    else
      later([done, r] { done(r); });
  }
  void write(const QString& key, const QString& value, std::function<void(SecretResult)> done) override {
    const SecretResult r = refusal();
    if (r.status == SecretStatus::Ok) items.insert(key, value);
    later([done, r] { done(r); });
  }
  void remove(const QString& key, std::function<void(SecretResult)> done) override {
    SecretResult r = refusal();
    if (r.status == SecretStatus::Ok && items.remove(key) == 0)
      r = {SecretStatus::NotFound, std::nullopt, QStringLiteral("No such entry")};
    later([done, r] { done(r); });
  }

 private:
  SecretResult refusal() const {
    if (mode == SecretStatus::Unavailable)
      return {mode, std::nullopt, QStringLiteral("No keychain available")};
    if (mode == SecretStatus::Denied)
      return {mode, std::nullopt, QStringLiteral("Access to the keychain denied")};
    return {SecretStatus::Ok, std::nullopt, {}};
  }
};

class InMemoryPreferences : public Preferences {
 public:
  QMap<QString, PrefValue> values;
  std::optional<PrefValue> get(const QString& key) const override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return *it;
  }
  void set(const QString& key, const PrefValue& value) override { values.insert(key, value); }
  void remove(const QString& key) override { values.remove(key); }
  QStringList keys(const QString& prefix = {}) const override {
    QStringList out;
    for (auto it = values.begin(); it != values.end(); ++it)
      if (it.key().startsWith(prefix)) out << it.key();
    return out;
  }
};

// Records what would have been opened; the same allow-list as the real opener.
class RecordingUrlOpener : public UrlOpener {
 public:
  std::vector<QUrl> opened, refused;
  bool open(const QUrl& url) override {
    (urlAllowed(url) ? opened : refused).push_back(url);
    return urlAllowed(url);
  }
};

// Answers dialogs from queues of paths; an empty queue or a queued nullopt is a cancelled dialog.
class ScriptedFileDialogs : public FileDialogs {
 public:
  std::deque<std::optional<QString>> openAnswers, saveAnswers, folderAnswers;
  std::vector<OpenFileRequest> openRequests;
  std::vector<SaveFileRequest> saveRequests;
  void openFile(QWidget*, OpenFileRequest request,
                std::function<void(std::optional<QString>)> done) override {
    openRequests.push_back(std::move(request));
    const auto a = next(openAnswers);
    later([done, a] { done(a); });
  }
  void saveFile(QWidget*, SaveFileRequest request,
                std::function<void(std::optional<QString>)> done) override {
    saveRequests.push_back(std::move(request));
    const auto a = next(saveAnswers);
    later([done, a] { done(a); });
  }
  std::vector<QString> folderTitles;
  void chooseFolder(QWidget*, QString title, std::function<void(std::optional<QString>)> done) override {
    folderTitles.push_back(std::move(title));
    const auto a = next(folderAnswers);
    later([done, a] { done(a); });
  }

 private:
  static std::optional<QString> next(std::deque<std::optional<QString>>& q) {
    if (q.empty()) return std::nullopt;
    auto a = q.front();
    q.pop_front();
    return a;
  }
};

}  // namespace tn::testing
