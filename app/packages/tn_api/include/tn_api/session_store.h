// The user's sign-in session: kept in the system keychain under "session " + the identity service's
// address (never in the clear, never in the preferences or a log), restored at start, renewed shortly before
// it expires (callers at the same time share one renewal) and removed at sign-out. A session read from a
// TN_SESSION file lives in memory only and the file is never changed. UI thread only.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tn/platform.h"
#include "tn_api/identity_client.h"

namespace tn {

struct Session {
  std::string identityUrl, email;
  Tokens tokens;
  bool fromFile = false;
};

struct SessionRestore {
  bool signedIn = false;
  QString reason;  // for the signed-out screen; empty when there is nothing to say
};

class SessionStore : public QObject {
  Q_OBJECT

 public:
  SessionStore(SecureStorage& storage, Cognito& cognito, QUrl identityUrl,
               std::chrono::seconds refreshMargin = std::chrono::minutes(5), QObject* parent = nullptr);

  QFuture<SessionRestore> restore(std::optional<std::string> sessionFile);
  QFuture<void> save(Session session);
  QFuture<void> clear();  // the stored entry; never a TN_SESSION file
  const std::optional<Session>& current() const { return current_; }
  std::optional<std::string> idToken() const;
  QFuture<void> freshen();  // fails with ApiException when the service cannot be reached
  QFuture<std::optional<std::string>> accessToken();

  QString storageKey() const;
  // The stored form of a session, and back; none for anything that is not one for this service.
  static std::string encode(const Session& session);
  static std::optional<Session> decode(std::string_view text, const std::string& identityUrl);

 signals:
  void ended(QString reason);
  void notice(QString text);

 private:
  void renewThenFinish(std::shared_ptr<QPromise<SessionRestore>> promise, Session session);
  void endSession();
  void storageFailed(const QString& message);

  SecureStorage& storage_;
  Cognito& cognito_;
  std::string identityUrl_;
  std::chrono::seconds margin_;
  std::optional<Session> current_;
  // Callers waiting for the renewal under way; each holds its own future (a QFuture takes one continuation).
  std::vector<std::shared_ptr<QPromise<void>>> waiting_;
  bool renewing_ = false;
  bool warnedStorage_ = false;
};

}  // namespace tn
