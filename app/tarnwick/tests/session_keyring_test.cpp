// The sign-in session in the real system keychain (gnome-keyring's secret service on a private D-Bus
// session, started by session_keyring_test.sh): a new store restores the same session, sign-out leaves no
// entry, and no file of the home holds a token.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>

#include "host.h"
#include "identity_double.h"
#include "tn_api/session_store.h"

namespace tn {
namespace {

using namespace std::chrono_literals;

TEST(SessionKeyring, SignInRestoreAndSignOut) {
  if (qEnvironmentVariable("TN_KEYRING_CASE") != "service") GTEST_SKIP() << "run by session_keyring_test.sh";
  testing::IdentityDouble identity;
  identity.addUser("admin@firm.test", "pw-keyring-1");
  Cognito cognito(CognitoConfig{identity.url(), 5000ms});
  host::KeychainStorage keychain;
  auto challenge = cognito.signIn("admin@firm.test", "pw-keyring-1");
  ASSERT_TRUE(testing::waitFor(challenge));
  auto tokens = cognito.answerTotp(challenge.result(), identity.codeFor("admin@firm.test"));
  ASSERT_TRUE(testing::waitFor(tokens));
  {
    SessionStore store(keychain, cognito, identity.url());
    ASSERT_TRUE(testing::waitFor(store.save(Session{"", "admin@firm.test", tokens.result(), false}), 20s));
  }
  SessionStore next(keychain, cognito, identity.url());
  auto restored = next.restore(std::nullopt);
  ASSERT_TRUE(testing::waitFor(restored, 20s));
  EXPECT_TRUE(restored.result().signedIn) << restored.result().reason.toStdString();
  EXPECT_EQ(next.idToken(), tokens.result().idToken);
  ASSERT_TRUE(testing::waitFor(next.clear(), 20s));

  std::optional<SecretResult> after;
  keychain.read(next.storageKey(), [&](SecretResult r) { after = r; });
  for (int i = 0; i < 500 && !after; ++i) testing::spin(10ms);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, SecretStatus::NotFound);

  QDirIterator it(qEnvironmentVariable("HOME"), QDir::Files | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly)) {
      EXPECT_FALSE(f.readAll().contains("tkn-")) << f.fileName().toStdString();
    }
  }
}

}  // namespace
}  // namespace tn

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
