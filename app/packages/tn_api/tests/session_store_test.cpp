// The sign-in session in secure storage: saving and restoring, every restore case with its reason, one
// renewal shared by concurrent console calls, the TN_SESSION file's rules, and no token left in a file.
#include "tn_api/session_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "auth_outcome.h"
#include "console_double.h"
#include "identity_double.h"
#include "platform_testing.h"
#include "tn_api/console_api.h"

namespace tn {
namespace {

using namespace std::chrono_literals;
using testing::HttpResponse;
using testing::IdentityDouble;
using testing::waitFor;

// Every file under the folder that holds one of the needles.
std::vector<QString> filesHolding(const QString& root, const std::vector<std::string>& needles) {
  // Returns a path once per needle it holds, so a file with two of them is listed twice. A file
  // that cannot be opened is passed over.
  std::vector<QString> out;
  // Hidden is needed: the fixture puts the config and data folders under .config and .local, which
  // the iterator would otherwise not enter.
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = f.readAll();
    for (const std::string& n : needles)
      if (bytes.contains(QByteArray::fromStdString(n))) out.push_back(path);
  }
  return out;
}

// Gives each test its own home folder, identity service and in-memory keyring. Tests make their
// SessionStore objects themselves, after the constructor has redirected the environment, and
// several stores over the same storage stand for successive runs of the program.
class SessionStoreTest : public ::testing::Test {
 protected:
  SessionStoreTest() {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    identity.addUser("admin@firm.test", "pw-secret-1");
  }
  ~SessionStoreTest() override {
    // The scan has to run in the destructor's body: the members are still alive here, and the
    // temporary folder is deleted right after it. A test that writes tokens to files on purpose
    // must remove them before it ends.
    EXPECT_TRUE(filesHolding(home.path(), {"tkn-", "pw-secret-1"}).empty()) << "a secret reached a file";
  }
  // Goes through both sign-in steps, password and then authenticator code. The service URL is left
  // empty; a test that encodes the session itself has to fill it in, while save() is expected to
  // produce a restorable entry without it.
  Session signedIn() {
    Cognito& c = cognito;
    auto ch = c.signIn("admin@firm.test", "pw-secret-1");
    EXPECT_TRUE(waitFor(ch));
    auto t = c.answerTotp(ch.result(), identity.codeFor("admin@firm.test"));
    EXPECT_TRUE(waitFor(t));
    return Session{"", "admin@firm.test", t.result(), false};
  }
  SessionRestore restored(SessionStore& s, std::optional<std::string> file = std::nullopt) {
    auto f = s.restore(std::move(file));
    EXPECT_TRUE(waitFor(f));
    return f.result();
  }
  // The mode is set by chmod after the file is closed, since the mode at creation would depend on
  // the umask of whoever runs the tests.
  QString writeFile(const QString& name, const std::string& text, int mode) {
    const QString path = home.path() + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
    f.close();
    ::chmod(path.toLocal8Bit().constData(), static_cast<mode_t>(mode));
    return path;
  }

  // Declaration order matters: cognito is built from identity's URL, so identity comes before it,
  // and home, declared first, is destroyed last.
  QTemporaryDir home;
  IdentityDouble identity;
  Cognito cognito{CognitoConfig{identity.url(), 2000ms}};
  testing::InMemorySecureStorage storage;
};

TEST_F(SessionStoreTest, SaveAndRestore) {
  SessionStore store(storage, cognito, identity.url());
  const Session s = signedIn();
  ASSERT_TRUE(waitFor(store.save(s)));
  const QString key = "session " + identity.url().toString();
  ASSERT_TRUE(storage.items.contains(key));
  const Json stored = Json::parse(storage.items[key].toStdString());
  // The comparison is by position and the expected list is not alphabetical, so this also fixes
  // the order in which the fields are written.
  std::vector<std::string> keys;
  for (auto& [k, v] : stored.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "identity_url", "email", "id_token", "access_token",
                                            "refresh_token", "expires_at"}));
  EXPECT_EQ(stored["format"], "tarnwick-session-1");

  // A second store shares nothing with the first but the storage, so whatever it knows after
  // restore came from the saved entry.
  SessionStore next(storage, cognito, identity.url());
  const SessionRestore r = restored(next);
  EXPECT_TRUE(r.signedIn);
  EXPECT_TRUE(r.reason.isEmpty());
  EXPECT_EQ(next.idToken(), s.tokens.idToken);
  EXPECT_EQ(next.current()->email, "admin@firm.test");
  // Tokens with plenty of life left are used as they are, without a request to the identity
  // service.
  EXPECT_EQ(identity.calls["RenewTokens"], 0);

  ASSERT_TRUE(waitFor(next.clear()));
  EXPECT_FALSE(storage.items.contains(key));
  EXPECT_FALSE(next.idToken());
  EXPECT_FALSE(restored(next).signedIn);
}

// Each row arranges the storage, restores with a new store and checks three things: whether the
// user is signed in, the reason shown, and whether the entry survives.
TEST_F(SessionStoreTest, RestoreCases) {
  const QString key = "session " + identity.url().toString();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool signedIn;
    QString reason;
    bool entryKept;
  };
  // Writes the entry straight into storage, not through save(), so that a row can store sessions
  // that are about to expire or carry a dead refresh token.
  const auto store = [&](Session s) { storage.items[key] = QString::fromStdString(SessionStore::encode(s)); };
  const auto fresh = [&] {
    Session s = signedIn();
    s.identityUrl = identity.url().toString().toStdString();
    return s;
  };
  // With 60 seconds left the tokens have not expired, yet the row expects one renewal: restore
  // renews ahead of the expiry, not after it.
  const auto nearExpiry = [&] {
    Session s = fresh();
    s.tokens.expiresAt = systemNow() + 60s;
    return s;
  };
  const std::vector<Case> cases = {
      {"nothing stored", [] {}, false, "", false},
      {"valid", [&] { store(fresh()); }, true, "", true},
      {"near expiry", [&] { store(nearExpiry()); }, true, "", true},
      {"renewal refused",
       [&] {
         // A refusal is final, so the entry goes. Compare the next row, where the service gives no
         // usable answer and the entry is kept for a later try.
         Session s = nearExpiry();
         s.tokens.refreshToken = "tkn-revoked";
         store(s);
       },
       false, "Your session ended. Sign in again.", false},
      {"identity unreachable",
       [&] {
         // The body is over 400 bytes long but the connection closes after 200, so the client sees
         // a broken transfer and not an answer from the service.
         store(nearExpiry());
         HttpResponse closed = HttpResponse::json(200, Json{{"pad", std::string(400, 'x')}});
         closed.closeAfterBytes = 200;
         identity.overrideNext("RenewTokens", closed);
       },
       false, "Could not reach the sign-in service (", true},
      {"malformed", [&] { storage.items[key] = "{not json"; }, false,
       "Your saved sign-in could not be read. Sign in again.", false},
      {"wrong format",
       [&] {
         Json j = Json::parse(SessionStore::encode(fresh()));
         j["format"] = "other-1";
         storage.items[key] = QString::fromStdString(j.dump());
       },
       false, "Your saved sign-in could not be read. Sign in again.", false},
      {"unreadable time",
       [&] {
         Json j = Json::parse(SessionStore::encode(fresh()));
         j["expires_at"] = "soon";
         storage.items[key] = QString::fromStdString(j.dump());
       },
       false, "Your saved sign-in could not be read. Sign in again.", false},
      {"storage unavailable", [&] { storage.mode = SecretStatus::Unavailable; }, false,
       "Tarnwick could not read your saved sign-in from the system keyring (No keychain available). Sign in again.",
       false},
  };
  for (const Case& c : cases) {
    // Storage is emptied and made to work again before arrange() runs, because arrange() may store
    // an entry or switch the failure on.
    storage.items.clear();
    storage.mode = SecretStatus::Ok;
    c.arrange();
    // The identity double lives through all rows and its counters keep growing, so the renewal
    // check below compares with the count before this restore.
    const int renewals = identity.calls["RenewTokens"];
    SessionStore s(storage, cognito, identity.url());
    const SessionRestore r = restored(s);
    EXPECT_EQ(r.signedIn, c.signedIn) << c.name;
    // The text in the brackets comes from the transport and can vary, so only the beginning and
    // the end of the message are compared.
    if (std::string(c.name) == "identity unreachable") {
      EXPECT_TRUE(r.reason.startsWith(c.reason)) << r.reason.toStdString();
      EXPECT_TRUE(r.reason.endsWith("). Your saved sign-in is kept; sign in, or try again later."))
          << r.reason.toStdString();
    } else {
      EXPECT_EQ(r.reason, c.reason) << c.name;
    }
    // The last row leaves the storage unavailable; the checks after the loop need it working.
    storage.mode = SecretStatus::Ok;
    EXPECT_EQ(storage.items.contains(key), c.entryKept) << c.name;
    if (std::string(c.name) == "near expiry") {
      EXPECT_EQ(identity.calls["RenewTokens"], renewals + 1);
      // The renewed tokens are the stored ones.
      EXPECT_EQ(SessionStore::decode(storage.items[key].toStdString(), s.current()->identityUrl)->tokens.idToken,
                s.idToken());
      EXPECT_GT(s.current()->tokens.expiresAt, systemNow() + 30min);
    }
  }

  // An entry for another service is neither used nor touched.
  storage.items.clear();
  // The service's URL is part of the storage key, so sign-ins for different services lie side by
  // side.
  const QString other = "session https://id.other.test";
  Session elsewhere = fresh();
  elsewhere.identityUrl = "https://id.other.test";
  storage.items[other] = QString::fromStdString(SessionStore::encode(elsewhere));
  SessionStore s(storage, cognito, identity.url());
  EXPECT_FALSE(restored(s).signedIn);
  EXPECT_TRUE(storage.items.contains(other));
  // The same entry copied under this service's key names another service: removed.
  storage.items[key] = storage.items[other];
  // The key alone is not enough: the URL inside the entry must match as well, and a mismatch is
  // handled like unreadable text.
  EXPECT_EQ(restored(s).reason, "Your saved sign-in could not be read. Sign in again.");
  EXPECT_FALSE(storage.items.contains(key));
}

// With a keyring that denies access, save() and clear() still finish and the sign-in works from
// memory; the user learns of it through notices.
TEST_F(SessionStoreTest, StorageThatFailsKeepsTheSignInInMemory) {
  storage.mode = SecretStatus::Denied;
  SessionStore store(storage, cognito, identity.url());
  std::vector<QString> notices;
  QObject::connect(&store, &SessionStore::notice, [&](const QString& t) { notices.push_back(t); });
  ASSERT_TRUE(waitFor(store.save(signedIn())));
  ASSERT_TRUE(waitFor(store.save(signedIn())));
  EXPECT_TRUE(store.idToken());
  // Two saves failed but one notice came: the same trouble is not reported again at each save.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Tarnwick could not keep your sign-in in the system keyring (Access to the keychain "
                        "denied). You will be asked to sign in again next time.");
  // Memory is cleared even though the keyring entry cannot be removed, and that failure has a
  // notice of its own.
  ASSERT_TRUE(waitFor(store.clear()));
  EXPECT_FALSE(store.idToken());
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1],
            "Tarnwick could not remove your saved sign-in from the system keyring (Access to the keychain denied).");
}

// Runs one store through three renewals: one that succeeds for five callers, one that is refused
// and one that breaks off.
TEST_F(SessionStoreTest, ConcurrentCallsShareOneRenewal) {
  testing::ConsoleDouble console(identity);
  // Both doubles must let requests overlap, or the five calls could be served one after another
  // and prove nothing about sharing.
  console.http().allowOverlap(true);
  identity.http().allowOverlap(true);
  SessionStore store(storage, cognito, identity.url());
  Session s = signedIn();
  s.tokens.expiresAt = systemNow() + 10s;
  ASSERT_TRUE(waitFor(store.save(s)));
  ConsoleConfig cc;
  cc.baseUrl = console.url();
  // The API holds no token of its own: it asks the store through these two callbacks. They capture
  // store by reference, so store has to outlive api.
  cc.idToken = [&] { return store.idToken(); };
  cc.freshen = [&] { return store.freshen(); };
  ConsoleApi api(cc);
  std::vector<QFuture<Json>> calls;
  // All five calls are started before the first is waited for; waiting inside this loop would let
  // the first renewal finish before the second call began.
  for (int i = 0; i < 5; ++i) calls.push_back(api.call("me"));
  for (auto& f : calls) {
    auto o = testing::outcomeOf(f);
    EXPECT_TRUE(o.value) << (o.failure ? o.failure->text : "");
  }
  EXPECT_EQ(identity.calls["RenewTokens"], 1);
  // No request left with the old token, which shows that the calls waited for the renewal before
  // reading it.
  for (const auto& r : console.http().requests()) EXPECT_EQ(r.headers.at("authorization"), store.idToken());
  EXPECT_NE(store.idToken(), s.tokens.idToken);

  // Renewal refused: the sign-in ends and the waiting call sends nothing.
  int ended = 0;
  QObject::connect(&store, &SessionStore::ended, [&](const QString& why) {
    ++ended;
    EXPECT_EQ(why, "Your session ended. Sign in again.");
  });
  // Taken from the store's current session and saved again, with an expiry of now so that the next
  // call cannot avoid the renewal.
  Session gone = *store.current();
  gone.tokens.expiresAt = systemNow();
  gone.tokens.refreshToken = "tkn-revoked";
  ASSERT_TRUE(waitFor(store.save(gone)));
  // Forgets the five earlier requests, so that an empty list below proves the call never reached
  // the console.
  console.http().clear();
  auto o = testing::outcomeOf(api.call("me"));
  ASSERT_TRUE(o.failure);
  // This 401 is made on the client's side, as no request was sent; callers can treat it like a 401
  // from the console.
  EXPECT_EQ(o.failure->status, 401);
  EXPECT_EQ(o.failure->text, "Sign in again.");
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(console.http().requests().empty());
  EXPECT_TRUE(storage.items.isEmpty());

  // The identity service unreachable: the session stays, the call fails with the transport text.
  ASSERT_TRUE(waitFor(store.save(s)));
  // The session saved above still has the early expiry set at the start of the test, so the next
  // call has to renew first and meets the broken answer.
  HttpResponse closed = HttpResponse::json(200, Json{{"pad", std::string(400, 'x')}});
  closed.closeAfterBytes = 200;
  identity.overrideNext("RenewTokens", closed);
  o = testing::outcomeOf(api.call("me"));
  ASSERT_TRUE(o.failure);
  // Status 0 means there was no HTTP answer, which sets this failure apart from the 401 of an
  // ended session.
  EXPECT_EQ(o.failure->status, 0);
  EXPECT_EQ(o.failure->text.rfind("Could not reach the sign-in service (", 0), 0u) << o.failure->text;
  EXPECT_TRUE(store.idToken());
  EXPECT_TRUE(console.http().requests().empty());
}

// Each refused file gives one line on stderr and no sign-in; the good one is then taken through
// renewal and sign-out.
TEST_F(SessionStoreTest, SessionFile) {
  Session s = signedIn();
  s.identityUrl = identity.url().toString().toStdString();
  const std::string text = SessionStore::encode(s);
  std::vector<std::string> errors;
  // An empty line means that nothing may be printed; otherwise the text is compared whole, with a
  // newline added.
  struct Case {
    QString path;
    bool used;
    std::string line;
  };
  Session other = s;
  other.identityUrl = "https://id.other.test";
  const QString good = writeFile("session.json", text, 0600);
  const QString open = writeFile("open.json", text, 0644);
  // Leading spaces are valid JSON, so the size is the one thing wrong with this file: 65 KiB of
  // padding against a limit of 64.
  const QString big = writeFile("big.json", std::string(65 * 1024, ' ') + text, 0600);
  const QString bad = writeFile("bad.json", "{\"format\":", 0600);
  const QString foreign = writeFile("other.json", SessionStore::encode(other), 0600);
  QDir(home.path()).mkdir("folder");
  const QString folder = home.path() + "/folder";
  const std::vector<Case> cases = {
      {good, true, ""},
      {open, false, "TN_SESSION: " + open.toStdString() + " is readable by other users; it was not used."},
      {big, false, "TN_SESSION: " + big.toStdString() + " cannot be read (larger than 64 KiB); it was not used."},
      {folder, false, "TN_SESSION: " + folder.toStdString() + " cannot be read (not a regular file); it was not used."},
      {bad, false, "TN_SESSION: " + bad.toStdString() + " is not a Tarnwick session for this sign-in service; it was not used."},
      {foreign, false,
       "TN_SESSION: " + foreign.toStdString() + " is not a Tarnwick session for this sign-in service; it was not used."},
  };
  for (const Case& c : cases) {
    // With the storage empty, a refused file leaves nothing else to restore from.
    storage.items.clear();
    SessionStore store(storage, cognito, identity.url());
    ::testing::internal::CaptureStderr();
    const SessionRestore r = restored(store, c.path.toStdString());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.signedIn, c.used) << c.path.toStdString();
    // Trouble with the file goes to stderr and not into the reason, which stays empty even when
    // the file is refused.
    EXPECT_TRUE(r.reason.isEmpty());
    EXPECT_EQ(err, c.line.empty() ? "" : c.line + "\n");
    EXPECT_TRUE(storage.items.isEmpty()) << "a file's session reached storage";
    if (c.used) {
      EXPECT_EQ(store.idToken(), s.tokens.idToken);
      EXPECT_TRUE(store.current()->fromFile);
      // Renewed in memory only; sign-out leaves the file alone.
      Session near = *store.current();
      // The copy keeps fromFile set, and that is what must hold save() and the renewal back from
      // the storage.
      near.tokens.expiresAt = systemNow();
      ASSERT_TRUE(waitFor(store.save(near)));
      ASSERT_TRUE(waitFor(store.freshen()));
      EXPECT_NE(store.idToken(), s.tokens.idToken);
      EXPECT_TRUE(storage.items.isEmpty());
      ASSERT_TRUE(waitFor(store.clear()));
      QFile f(good);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      // The bytes are compared with what was written, so neither the renewal nor the sign-out may
      // rewrite or delete the file.
      EXPECT_EQ(f.readAll().toStdString(), text);
    }
  }
  // The test wrote the tokens into files on purpose; remove them before the leak scan.
  for (const QString& p : {good, open, big, bad, foreign}) QFile::remove(p);
}

}  // namespace
}  // namespace tn
