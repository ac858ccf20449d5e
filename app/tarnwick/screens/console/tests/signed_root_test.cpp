// End to end with real signatures: a loopback console keeps certificates signed by a signer that a test
// root endorsed, with its own verdict computed by the shared rule; the job detail shows them and the check
// on this device reaches Pass/Pass under that root, Fail for a tampered text, and no endorsement under the
// build's pinned root.
#include <gtest/gtest.h>

#include "cert_cases.h"
#include "page_fixture.h"
#include "screens/console/common/console_env.h"
#include "screens/console/jobs/jobs_screen.h"

namespace tn::testing {

namespace {

using namespace std::chrono;

}  // namespace

class SignedRootTest : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    const std::string prefix = certificate_prefix(&signer_, "Tarnwick job 42: sample");
    good_ = sign_prefix(signer_, prefix);
    digest_ = Json::parse(prefix + "}").at("result_digest").get<std::string>();
    tampered_ = good_;
    tampered_[tampered_.find("job 42") + 5] = '3';
    const std::string base = server_.baseUrl().toString().toStdString();
    server_.on("/jobs", [](const HttpRequest&) { return HttpResponse::json(200, Json{{"jobs", Json::array()}}); });
    for (const std::string id : {"job-good", "job-tampered"}) {
      server_.on("/jobs/" + id, [id, base](const HttpRequest&) {
        return HttpResponse::json(200, Json{{"job_id", id},
                                            {"status", "done"},
                                            {"created", isoUtc(systemNow() - minutes(5))},
                                            {"report", {{"rows", 10000}}},
                                            {"downloads",
                                             {{"results.csv", base + "/files/results.csv"},
                                              {"certificate.json", base + "/files/certificate.json"},
                                              {"report.json", base + "/files/report.json"}}}});
      });
      const std::string text = id == "job-good" ? good_ : tampered_;
      server_.on("/jobs/" + id + "/certificate", [this, text](const HttpRequest&) {
        // The console's own verdict, by the same rule, under the root it trusts (not the published one).
        const app::CertificateCheck check = app::verifyCertificate(text, testRoot_.public_key);
        return HttpResponse::json(200, Json{{"certificate", {{"result_digest", "not-the-signed-one"}}},
                                            {"check",
                                             {{"signature_valid", check.signatureOk},
                                              {"key_endorsed_by_root", check.keyEndorsed},
                                              {"root_pinned", false}}},
                                            {"certificate_text", text}});
      });
    }
  }
  void trustTestRoot(app::AppController& a) {
    const std::array<uint8_t, 32> key = testRoot_.public_key;
    console::consoleEnv(a).trust = {testRoot_.public_hex(), [key](std::string_view t) { return app::verifyCertificate(t, key); }};
  }
  // Opens the job, waits for its certificate panel and runs the check on this device.
  void openAndVerify(app::AppController& a, const std::string& job) {
    open<console::JobsScreen>(a, "jobs", {{"job", job}});
    ASSERT_TRUE(spinUntil([&] { return button(root_.get(), QStringLiteral("Verify on this device")) != nullptr; }));
    button(root_.get(), QStringLiteral("Verify on this device"))->props().onPressed();
    ASSERT_TRUE(spinUntil([&] { return button(root_.get(), QStringLiteral("Verify on this device")) == nullptr; }));
  }
  RootKey testRoot_ = make_root();
  SignerKey signer_ = make_signer(testRoot_);
  std::string good_, tampered_, digest_;
};

TEST_F(SignedRootTest, TheDeviceCheckPassesUnderTheRootThatEndorsedTheSigner) {
  auto& a = signIn("analyst");
  trustTestRoot(a);
  openAndVerify(a, "job-good");
  for (const char* t : {"Pass: Signature matches the certificate body", "Pass: Signing key endorsed by the Tarnwick root",
                        "Fail: Root key is the published one", "Pass: Signature (this device)",
                        "Pass: Endorsement by the root (this device)"})
    EXPECT_TRUE(spinUntil([&] { return shows(root_.get(), QString::fromUtf8(t)); })) << t;
  // The digest shown is the signed one, never the console's object.
  EXPECT_TRUE(shows(root_.get(), QString::fromStdString(digest_)));
  EXPECT_FALSE(shows(root_.get(), QStringLiteral("not-the-signed-one")));
  // The root key shown is the trusted one.
  EXPECT_TRUE(shows(root_.get(), QString::fromStdString(testRoot_.public_hex().substr(0, 24)) + QStringLiteral("…")));
  spinUntil([] { return false; }, 400);
  shot(QStringLiteral("signed-root"));
}

TEST_F(SignedRootTest, ATamperedTextFailsBothChecks) {
  auto& a = signIn("analyst");
  trustTestRoot(a);
  openAndVerify(a, "job-tampered");
  for (const char* t : {"Fail: Signature matches the certificate body", "Fail: Signature (this device)",
                        "Fail: Endorsement by the root (this device)"})
    EXPECT_TRUE(spinUntil([&] { return shows(root_.get(), QString::fromUtf8(t)); })) << t;
}

TEST_F(SignedRootTest, UnderTheBuildsPinnedRootTheTestSignerIsNotEndorsed) {
  auto& a = signIn("analyst");  // the environment as the application has it
  openAndVerify(a, "job-good");
  EXPECT_TRUE(spinUntil([&] { return shows(root_.get(), QStringLiteral("Pass: Signature (this device)")); }));
  EXPECT_TRUE(spinUntil([&] { return shows(root_.get(), QStringLiteral("Fail: Endorsement by the root (this device)")); }));
}

}  // namespace tn::testing
