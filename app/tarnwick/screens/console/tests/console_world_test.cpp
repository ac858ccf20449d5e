// The pages against the console world of the test services: a done job's certificate is signed under the
// world's own root, so the check on this device passes once that root is trusted (and finds no endorsement
// under the build's pinned root), and the team page's attestation rows come from the world's "me".
#include <gtest/gtest.h>

#include "console_double.h"
#include "console_world.h"
#include "identity_double.h"
#include "page_fixture.h"
#include "screens/console/common/console_env.h"
#include "screens/console/jobs/jobs_screen.h"
#include "screens/console/team/team_screen.h"
#include "storage_double.h"

namespace tn::testing {

class ConsoleWorldPages : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    identity_.addUser("admin@firm.test", "pw");
    console_.addMember("admin@firm.test", "admin", "firm-1", "Firm One", "synthetic");
    console_.http().allowOverlap(true);
    worldRoot_ = addConsoleWorld(console_, storage_, identity_, {.firmId = "firm-1"});
    // The id token the test sign-in hands the console client.
    identity_.tokens["token"] = IssuedToken{"admin@firm.test", 'i', identity_.now + 3600};
  }
  app::AppController& enter() { return signIn("admin", console_.url().toString().toStdString()); }
  void verifyJob(app::AppController& a, const std::string& job) {
    open<console::JobsScreen>(a, "jobs", {{"job", job}});
    ASSERT_TRUE(spinUntil([&] { return button(root_.get(), QStringLiteral("Verify on this device")) != nullptr; }));
    button(root_.get(), QStringLiteral("Verify on this device"))->props().onPressed();
    ASSERT_TRUE(spinUntil([&] { return button(root_.get(), QStringLiteral("Verify on this device")) == nullptr; }));
  }

  IdentityDouble identity_;
  ConsoleDouble console_{identity_};
  StorageDouble storage_;
  ConsoleWorldRoot worldRoot_;
};

TEST_F(ConsoleWorldPages, ADoneJobsCertificatePassesOnThisDeviceUnderTheWorldsRoot) {
  auto& a = enter();
  const std::array<uint8_t, 32> key = worldRoot_.publicKey;
  console::consoleEnv(a).trust = {worldRoot_.publicHex, [key](std::string_view t) { return app::verifyCertificate(t, key); }};
  verifyJob(a, "job_spx_eod");
  for (const char* t : {"Pass: Signature matches the certificate body", "Pass: Signing key endorsed by the Tarnwick root",
                        "Pass: Signature (this device)", "Pass: Endorsement by the root (this device)"})
    EXPECT_TRUE(spinUntil([&] { return shows(root_.get(), QString::fromUtf8(t)); })) << t;
  spinUntil([] { return false; }, 300);
  shot(QStringLiteral("world-certificate"));
}

TEST_F(ConsoleWorldPages, UnderTheBuildsPinnedRootTheWorldsSignatureHoldsButIsNotEndorsed) {
  auto& a = enter();
  verifyJob(a, "job_qqq");
  EXPECT_TRUE(spinUntil([&] { return shows(root_.get(), QStringLiteral("Pass: Signature (this device)")); }));
  EXPECT_TRUE(spinUntil([&] { return shows(root_.get(), QStringLiteral("Fail: Endorsement by the root (this device)")); }));
}

TEST_F(ConsoleWorldPages, TheTeamPagesAttestationRowsComeFromTheWorldsMe) {
  auto& a = enter();
  // The record the sign-in would read: the world's own "me".
  QFuture<console::Me> me = a.api().me();
  ASSERT_TRUE(spinUntil([&] { return me.isFinished(); }));
  a.setMe(me.result());
  open<console::TeamScreen>(a, "team");
  settle();
  EXPECT_TRUE(spinUntil([&] { return shows(root_.get(), QStringLiteral("firm-1")); }));
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("admin@firm.test")));
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("Synthetic")));
  spinUntil([] { return false; }, 300);
  shot(QStringLiteral("world-team"));
}

}  // namespace tn::testing
