// The pages against the console world of the test services: a done job's certificate is signed under the
// world's own root, so the check on this device passes once that root is trusted (and finds no endorsement
// under the build's pinned root), and the team page's attestation rows come from the world's "me".
#include "console_world.h"

#include <gtest/gtest.h>

#include "console_double.h"
#include "engine_test_support.h"
#include "identity_double.h"
#include "page_fixture.h"
#include "sample_engine.h"
#include "screens/console/common/console_env.h"
#include "screens/console/jobs/jobs_screen.h"
#include "screens/console/team/team_screen.h"
#include "storage_double.h"
#include "tn_data/csv.h"
#include "tn_engine/ffi_engine.h"

namespace tn::testing {

class ConsoleWorldPages : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    identity_.addUser("admin@firm.test", "pw");
    console_.addMember("admin@firm.test", "admin", "firm-1", "Firm One", "synthetic");
    console_.http().allowOverlap(true);
    worldRoot_ = addConsoleWorld(console_, storage_, identity_, worldOptions());
    // The id token the test sign-in hands the console client.
    identity_.tokens["token"] = IssuedToken{"admin@firm.test", 'i', identity_.now + 3600};
  }
  virtual ConsoleWorldOptions worldOptions() { return {.firmId = "firm-1"}; }
  app::AppController& enter() { return signIn("admin", console_.url().toString().toStdString()); }
  void verifyJob(app::AppController& a, const std::string& job) {
    open<console::JobsScreen>(a, "jobs", {{"job", job}});
    ASSERT_TRUE(spinUntil([&] { return button(root_.get(), QStringLiteral("Verify on this device")) != nullptr; }));
    button(root_.get(), QStringLiteral("Verify on this device"))->props().onPressed();
    ASSERT_TRUE(spinUntil([&] { return button(root_.get(), QStringLiteral("Verify on this device")) == nullptr; }));
  }
  void trustWorldRoot(app::AppController& a) {
    const std::array<uint8_t, 32> key = worldRoot_.publicKey;
    console::consoleEnv(a).trust = {worldRoot_.publicHex, [key](std::string_view t) { return app::verifyCertificate(t, key); }};
  }
  template <class T>
  T await(QFuture<T> f) {
    EXPECT_TRUE(spinUntil([&] { return f.isFinished(); }));
    return f.result();
  }

  IdentityDouble identity_;
  ConsoleDouble console_{identity_};
  StorageDouble storage_;
  ConsoleWorldRoot worldRoot_;
};

TEST_F(ConsoleWorldPages, ADoneJobsCertificatePassesOnThisDeviceUnderTheWorldsRoot) {
  auto& a = enter();
  trustWorldRoot(a);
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

namespace tn::testing {

// The world as the test services run it: its sample jobs priced by the engine's test copy, which signs them.
class ConsoleWorldEngine : public ConsoleWorldPages {
 protected:
  ConsoleWorldOptions worldOptions() override {
    engine_ = openSampleEngine();
    ConsoleWorldOptions o{.firmId = "firm-1", .sampleLeast = std::chrono::milliseconds(0)};
    useSampleEngine(*engine_, o);
    return o;
  }
  std::unique_ptr<FfiEngine> engine_;
};

TEST_F(ConsoleWorldEngine, TheSampleJobsResultsAreTheEnginesAndItsCertificateVerifies) {
  auto& a = enter();
  const std::string id = jTextOr(await(a.api().runSample()), "job_id", "");
  ASSERT_FALSE(id.empty());
  console::Job job;
  ASSERT_TRUE(spinUntil([&] {
    job = await(a.api().job(id));
    return job.status() != "uploaded" && job.status() != "running";
  }));
  ASSERT_EQ(job.status(), "done") << job.error().value_or("");
  const std::vector<Quote> book = sampleBook();
  EXPECT_EQ(job.rows(), static_cast<double>(book.size()));

  // One European row of the results file against the build's own library, priced afresh.
  std::string resultsUrl;
  for (const auto& [name, url] : job.downloads())
    if (name == "results.csv") resultsUrl = url;
  const TextTable results = parseCsv(await(a.api().fetchBytes(QUrl(QString::fromStdString(resultsUrl)))).toStdString());
  ASSERT_EQ(results.rowCount(), book.size());
  const auto column = [&](const std::string& name) {
    for (std::size_t c = 0; c < results.header().size(); ++c)
      if (results.header()[c] == name) return c;
    ADD_FAILURE() << "no column " << name;
    return std::size_t{0};
  };
  std::size_t row = 0;
  while (row < book.size() && (book[row].american || results.cell(row, column("iv")).empty())) ++row;
  ASSERT_LT(row, book.size());
  const Quote& q = book[row];
  const OptionColumns in = columnsOf({q}, {0});
  const std::unique_ptr<Engine> real = realEngine();
  const double iv = real->impliedVol({q.price}, in, false).at(0);
  const NamedSeries greeks = real->greeksNamed(columnsOf({q}, {iv}), false);
  // An empty cell is a value the engine did not give.
  const auto cell = [&](const std::string& name) {
    const std::string text(results.cell(row, column(name)));
    return text.empty() ? std::nan("") : std::stod(text);
  };
  EXPECT_NEAR(cell("iv"), iv, 1e-12);
  EXPECT_NEAR(cell("K"), q.strike, 0);
  ASSERT_GE(greeks.names.size(), 20u);
  for (std::size_t g = 0; g < greeks.names.size(); ++g) {
    const std::string name = greeks.names[g] == "price" ? "model_price" : greeks.names[g];
    const double want = greeks.values[g][0];
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(cell(name))) << name;
    else
      EXPECT_NEAR(cell(name), want, 1e-9 * std::max(1.0, std::abs(want))) << name;
  }

  // The certificate is the engine's record of this run, over the job's own digest, signed under the world's root.
  const Json reply = await(a.api().certificate(id));
  const std::string text = jTextOr(reply, "certificate_text", "");
  const app::CertificateCheck check = app::verifyCertificate(text, worldRoot_.publicKey);
  EXPECT_TRUE(check.signatureOk);
  EXPECT_TRUE(check.keyEndorsed);
  EXPECT_EQ(jTextOr(check.body, "label", ""), "Tarnwick job " + id + ": synthetic_book_10k.csv");
  EXPECT_EQ(jTextOr(check.body, "result_digest", ""), job.digest().value_or("-"));
  EXPECT_FALSE(jList(check.body, "calls").empty());
  EXPECT_EQ(jObject(reply, "check").value("signature_valid", false), true);

  // And as a person checks it: on the job's page.
  trustWorldRoot(a);
  verifyJob(a, id);
  for (const char* t : {"Pass: Signature (this device)", "Pass: Endorsement by the root (this device)"})
    EXPECT_TRUE(spinUntil([&] { return shows(root_.get(), QString::fromUtf8(t)); })) << t;
}

}  // namespace tn::testing
