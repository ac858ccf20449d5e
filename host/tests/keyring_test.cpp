// The keychain service against a real secret service (gnome-keyring on a private D-Bus session) and without
// any session bus. keyring_test.sh starts both situations; the test reads which one from TN_KEYRING_CASE.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUuid>

#include "host.h"

namespace {

// Turns a callback-style store call into a plain return value: it hands the call a completion that
// records the result and ends a local event loop, which runs until then or for at most 15 seconds.
tn::SecretResult wait(const std::function<void(std::function<void(tn::SecretResult)>)>& call) {
  std::optional<tn::SecretResult> got;
  int calls = 0;
  QEventLoop loop;
  call([&](tn::SecretResult r) {
    ++calls;
    got = std::move(r);
    loop.quit();
  });
  QTimer::singleShot(15000, &loop, &QEventLoop::quit);
  // A completion may already have run inside call(). Its quit() came before exec() and has no
  // effect on a later exec(), so entering the loop then would wait for the timer.
  if (!got) loop.exec();
  // On a timeout the count is 0, so this check fails as well as the fallback Failed result being
  // returned.
  EXPECT_EQ(calls, 1) << "a completion runs exactly once";
  return got.value_or(tn::SecretResult{tn::SecretStatus::Failed, std::nullopt, "timed out"});
}

QString keyringCase() {
  return qEnvironmentVariable("TN_KEYRING_CASE");
}

TEST(Keyring, WriteReadAndRemoveThroughTheSecretService) {
  if (keyringCase() != "service") GTEST_SKIP() << "run by keyring_test.sh";
  tn::host::KeychainStorage store;
  const QString key = "session-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  // The é takes two bytes in UTF-8, so the round trip also covers non-ASCII text.
  const QString secret = "refresh-token-\u00e9-" + QUuid::createUuid().toString();
  auto w = wait([&](auto done) { store.write(key, secret, done); });
  ASSERT_EQ(w.status, tn::SecretStatus::Ok) << w.message.toStdString();
  auto r = wait([&](auto done) { store.read(key, done); });
  ASSERT_EQ(r.status, tn::SecretStatus::Ok) << r.message.toStdString();
  EXPECT_EQ(r.value, secret);
  auto d = wait([&](auto done) { store.remove(key, done); });
  EXPECT_EQ(d.status, tn::SecretStatus::Ok) << d.message.toStdString();
  auto gone = wait([&](auto done) { store.read(key, done); });
  EXPECT_EQ(gone.status, tn::SecretStatus::NotFound) << gone.message.toStdString();
  EXPECT_FALSE(gone.value.has_value());
}

TEST(Keyring, WithoutASessionBusNothingIsStoredAnywhere) {
  if (keyringCase() != "nobus") GTEST_SKIP() << "run by keyring_test.sh";
  // The case proves nothing if a bus address is inherited from the environment, so stop before
  // writing.
  ASSERT_TRUE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
  tn::host::KeychainStorage store;
  const QString secret = "broker-key-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  auto w = wait([&](auto done) { store.write("broker/alpaca", secret, done); });
  EXPECT_EQ(w.status, tn::SecretStatus::Unavailable) << w.message.toStdString();
  EXPECT_FALSE(w.message.contains(secret)) << "the message never carries the secret";
  auto r = wait([&](auto done) { store.read("broker/alpaca", done); });
  // Unlike the write, the read may report any status except Ok.
  EXPECT_NE(r.status, tn::SecretStatus::Ok);
  EXPECT_FALSE(r.value.has_value());
  // No plaintext fallback: no file under the private home holds the value.
  for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    // Without QDir::Hidden the walk would skip dot files and directories such as .config.
    QDirIterator it(qEnvironmentVariable(var), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      // A file that can't be opened fails the test instead of passing unsearched.
      ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
      EXPECT_FALSE(f.readAll().contains(secret.toUtf8())) << f.fileName().toStdString();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The event loop and timer in wait() need an application object, so it exists before any test
  // runs.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
