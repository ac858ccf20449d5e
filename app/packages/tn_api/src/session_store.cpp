/*
 * Keeps one sign-in session in memory as current_ and mirrors it in the system keyring, unless it
 * came from a session file. restore() loads and decodes a saved session, renews it when it is near
 * expiry, and reports through a future whether the user is signed in. After that freshen() renews
 * the tokens on demand, with callers that arrive during a renewal sharing its result, and
 * accessToken() builds on it. save(), clear() and endSession() change memory first and ask the
 * keyring afterwards, so readers see the new state before the keyring answers.
 */
#include "tn_api/session_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tn_api/api_exception.h"
#include "tn_api/context_future.h"

namespace tn {

namespace {

const char kFormat[] = "tarnwick-session-1";
const char kSessionEnded[] = "Your session ended. Sign in again.";
constexpr std::size_t kFileLimit = 64 * 1024;

QFuture<void> readyVoid() {
  QPromise<void> p;
  p.start();
  p.finish();
  return p.future();
}

void finishWith(QPromise<SessionRestore>& promise, bool signedIn, QString reason = {}) {
  promise.addResult(SessionRestore{signedIn, std::move(reason)});
  promise.finish();
}

void line(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

// The TN_SESSION file's text, or none after one line on standard error.
std::optional<std::string> readSessionFile(const std::string& path) {
  const auto cannot = [&](const std::string& reason) {
    line("TN_SESSION: " + path + " cannot be read (" + reason + "); it was not used.");
    return std::nullopt;
  };
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps a FIFO
  // from hanging the open. The checks below use the descriptor, so they describe the very file
  // that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return cannot(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return cannot(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return cannot("not a regular file");
  if (st.st_uid != ::geteuid()) return cannot("owned by another user");
  // 077 covers every group and other permission bit: 0600 passes, while 0640 leaves 040 and is
  // refused.
  if ((st.st_mode & 077) != 0) {
    line("TN_SESSION: " + path + " is readable by other users; it was not used.");
    return std::nullopt;
  }
  if (static_cast<std::size_t>(st.st_size) > kFileLimit) return cannot("larger than 64 KiB");
  // The one extra byte reveals a file that grew after fstat: reading 65537 bytes proves it is over
  // the limit, while exactly 65536 is accepted.
  std::string text(kFileLimit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannot(std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kFileLimit) return cannot("larger than 64 KiB");
  text.resize(got);
  return text;
}

}  // namespace

// Both callbacks hold a bare this, so cognito must not call them once the store is destroyed. The
// trailing slash is stripped because this text is part of the keyring key and is compared exactly
// in decode().
SessionStore::SessionStore(SecureStorage& storage, Cognito& cognito, QUrl identityUrl,
                           std::chrono::seconds refreshMargin, QObject* parent)
    : QObject(parent),
      storage_(storage),
      cognito_(cognito),
      identityUrl_(identityUrl.toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash).toStdString()),
      margin_(refreshMargin) {
  cognito_.setAccessTokenSource([this] { return accessToken(); });
  cognito_.setSessionRejected([this] { endSession(); });
}

QString SessionStore::storageKey() const {
  return "session " + QString::fromStdString(identityUrl_);
}

// decode() requires every key written here, so the two must change together. fromFile is left out;
// restore() sets it again from where the text was found.
std::string SessionStore::encode(const Session& s) {
  Json j = Json::object();
  j["format"] = kFormat;
  j["identity_url"] = s.identityUrl;
  j["email"] = s.email;
  j["id_token"] = s.tokens.idToken;
  j["access_token"] = s.tokens.accessToken;
  j["refresh_token"] = s.tokens.refreshToken;
  j["expires_at"] = isoUtc(s.tokens.expiresAt);
  return j.dump();
}

// Accepts a session only when the format matches, the identity URL equals this store's, the expiry
// parses and no token is empty. An empty email passes, and unknown keys are ignored.
std::optional<Session> SessionStore::decode(std::string_view text, const std::string& identityUrl) {
  const std::optional<Json> j = parseJsonBounded(text, 4);
  if (!j || !j->is_object()) return std::nullopt;
  const auto text_of = [&](const char* key) -> std::optional<std::string> {
    const Json* v = jFind(*j, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
  };
  const auto format = text_of("format"), url = text_of("identity_url"), email = text_of("email"),
             id = text_of("id_token"), access = text_of("access_token"), refresh = text_of("refresh_token"),
             expires = text_of("expires_at");
  if (!format || *format != kFormat || !url || *url != identityUrl || !email || !id || !access || !refresh ||
      !expires || id->empty() || access->empty() || refresh->empty())
    return std::nullopt;
  const std::optional<Time> at = parseIso(*expires);
  if (!at) return std::nullopt;
  Session s;
  s.identityUrl = *url;
  s.email = *email;
  s.tokens = Tokens{*id, *access, *refresh, *at};
  return s;
}

// A given session file replaces the keyring entirely: if it is unusable the result is signed out,
// with the cause on standard error and no fallback. Keyring failures travel in the result's reason
// instead.
QFuture<SessionRestore> SessionStore::restore(std::optional<std::string> sessionFile) {
  auto promise = std::make_shared<QPromise<SessionRestore>>();
  promise->start();
  QFuture<SessionRestore> future = promise->future();
  current_.reset();
  if (sessionFile) {
    const std::optional<std::string> text = readSessionFile(*sessionFile);
    if (!text) {
      finishWith(*promise, false);
      return future;
    }
    std::optional<Session> s = decode(*text, identityUrl_);
    if (!s) {
      line("TN_SESSION: " + *sessionFile + " is not a Tarnwick session for this sign-in service; it was not used.");
      finishWith(*promise, false);
      return future;
    }
    // Must be set before the renewal, because this flag is what keeps save(), clear() and
    // endSession() from touching the keyring entry.
    s->fromFile = true;
    renewThenFinish(promise, std::move(*s));
    return future;
  }
  storage_.read(storageKey(), [this, promise](SecretResult r) {
    // Nothing saved is the ordinary signed-out start, so no reason is given.
    if (r.status == SecretStatus::NotFound) return finishWith(*promise, false);
    if (r.status != SecretStatus::Ok || !r.value) {
      return finishWith(*promise, false,
                        "Tarnwick could not read your saved sign-in from the system keyring (" + r.message +
                            "). Sign in again.");
    }
    std::optional<Session> s = decode(r.value->toStdString(), identityUrl_);
    if (!s) {
      // An entry that does not decode would fail the same way on each start, so it is dropped.
      storage_.remove(storageKey(), [](SecretResult) {});
      return finishWith(*promise, false, "Your saved sign-in could not be read. Sign in again.");
    }
    renewThenFinish(promise, std::move(*s));
  });
  return future;
}

void SessionStore::renewThenFinish(std::shared_ptr<QPromise<SessionRestore>> promise, Session session) {
  // With a margin of 5 minutes and expiry at 12:10, the tokens are used as they are until just
  // before 12:05 and renewed from 12:05 on.
  if (session.tokens.expiresAt - margin_ > systemNow()) {
    current_ = std::move(session);
    return finishWith(*promise, true);
  }
  cognito_.refresh(session.tokens.refreshToken) | tn::then(this, [this, promise,
                                                                  session](QFuture<Tokens> f) mutable {
    try {
      session.tokens = f.result();
    } catch (const AuthException& e) {
      // Only this code means the refresh token itself was refused, so only then is the saved entry
      // deleted. After other AuthExceptions, such as a network failure, it stays for a later try.
      if (e.code() == "not_authorized") {
        if (!session.fromFile) storage_.remove(storageKey(), [](SecretResult) {});
        return finishWith(*promise, false, kSessionEnded);
      }
      return finishWith(*promise, false,
                        QString::fromStdString(e.what()) + " Your saved sign-in is kept; sign in, or try again later.");
    }
    // save() finishes its future even when the keyring write fails, so the user still counts as
    // signed in for this run.
    save(std::move(session)) | tn::then(this, [promise](QFuture<void>) { finishWith(*promise, true); });
  });
}

QFuture<void> SessionStore::save(Session session) {
  session.identityUrl = identityUrl_;
  // Set before the write, so the session is usable at once and survives a keyring failure.
  current_ = session;
  if (session.fromFile) return readyVoid();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  storage_.write(storageKey(), QString::fromStdString(encode(session)), [this, promise](SecretResult r) {
    if (r.status != SecretStatus::Ok) storageFailed(r.message);
    promise->finish();
  });
  return promise->future();
}

void SessionStore::storageFailed(const QString& message) {
  // The flag is not cleared again, so renewals that keep failing to save raise one notice, not one
  // each.
  if (warnedStorage_) return;
  warnedStorage_ = true;
  emit notice("Tarnwick could not keep your sign-in in the system keyring (" + message +
              "). You will be asked to sign in again next time.");
}

QFuture<void> SessionStore::clear() {
  // Read before the reset, which discards the flag. A file session leaves any keyring entry alone.
  const bool fromFile = current_ && current_->fromFile;
  current_.reset();
  if (fromFile) return readyVoid();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  storage_.remove(storageKey(), [this, promise](SecretResult r) {
    if (r.status != SecretStatus::Ok && r.status != SecretStatus::NotFound) {
      emit notice("Tarnwick could not remove your saved sign-in from the system keyring (" + r.message + ").");
    }
    promise->finish();
  });
  return promise->future();
}

// Returns the held token without looking at its expiry; call freshen() first when it must be
// current.
std::optional<std::string> SessionStore::idToken() const {
  if (!current_) return std::nullopt;
  return current_->tokens.idToken;
}

// With no session in memory the keyring entry is still removed, but ended is not emitted. A
// repeated call therefore does not signal twice.
void SessionStore::endSession() {
  const bool hadSession = current_.has_value();
  const bool fromFile = current_ && current_->fromFile;
  current_.reset();
  if (!fromFile) storage_.remove(storageKey(), [](SecretResult) {});
  if (hadSession) emit ended(kSessionEnded);
}

// The first caller starts the renewal and later ones only join waiting_, so one refresh token is
// not sent twice at the same time.
QFuture<void> SessionStore::freshen() {
  if (!current_ || current_->tokens.expiresAt - margin_ > systemNow()) return readyVoid();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  waiting_.push_back(promise);
  QFuture<void> future = promise->future();
  if (renewing_) return future;
  renewing_ = true;
  const std::string refreshToken = current_->tokens.refreshToken;
  cognito_.refresh(refreshToken) | tn::then(this, [this](QFuture<Tokens> f) {
    // Cleared and swapped out before any promise finishes, so a continuation that calls freshen()
    // again starts a new round instead of growing the list being walked.
    renewing_ = false;
    std::vector<std::shared_ptr<QPromise<void>>> waiting;
    waiting.swap(waiting_);
    std::exception_ptr failure;
    try {
      Tokens t = f.result();
      // If the session was cleared while the request ran, the new tokens are dropped rather than
      // signing the user back in.
      if (current_) {
        Session s = *current_;
        s.tokens = std::move(t);
        save(std::move(s));
      }
    } catch (const AuthException& e) {
      // A refused refresh ends the session but is not a failure for the waiters: they finish
      // normally and then find no token.
      if (e.code() == "not_authorized") {
        endSession();
      } else {
        // A 504 keeps its status so a timeout stays recognisable; any other status becomes 0.
        failure = std::make_exception_ptr(ApiException(e.status() == 504 ? 504 : 0, e.what()));
      }
    } catch (...) {
      failure = std::current_exception();
    }
    for (auto& p : waiting) {
      if (failure) p->setException(failure);
      p->finish();
    }
  });
  return future;
}

QFuture<std::optional<std::string>> SessionStore::accessToken() {
  return freshen() | tn::then(this, [this](QFuture<void> f) -> std::optional<std::string> {
           // Does not block, since f is already finished here; it rethrows a renewal failure into
           // the returned future. An empty value means signed out.
           f.waitForFinished();
           if (!current_) return std::nullopt;
           return current_->tokens.accessToken;
         });
}

}  // namespace tn
