// The certificates page against a loopback console: the recent list (20 looked up, digests only, recent
// only), and files chosen and checked on this device under a root of the test's own.
#include <gtest/gtest.h>

#include <QFile>

#include "cert_cases.h"
#include "page_fixture.h"
#include "screens/console/certificates/certificate_panel.h"
#include "screens/console/certificates/certificates_screen.h"
#include "screens/console/common/console_env.h"
#include "tn_design_system/code_block.h"

namespace tn::testing {

namespace {

using namespace std::chrono;
using console::Job;

// Entries of extra are applied last, so a key that is also one of the three base keys takes its
// value from extra.
Json jobAt(const std::string& id, const std::string& status, Time created, Json extra = Json::object()) {
  Json j = {{"job_id", id}, {"status", status}, {"created", isoUtc(created)}};
  for (auto& [k, v] : extra.items()) j[k] = v;
  return j;
}

}  // namespace

class CertificatesPageTest : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    // The list holds 23 jobs: one eight days old, one running and 21 finished an hour ago. That is
    // one recent job more than the page looks up, which makes the limit of 20 visible.
    const Time now = systemNow();
    Json list = Json::array();
    list.push_back(jobAt("job-old", "done", now - hours(24 * 8)));
    list.push_back(jobAt("job-run", "running", now - minutes(2)));
    for (int i = 0; i < 21; ++i) list.push_back(jobAt("job-" + std::to_string(i), "done", now - hours(1)));
    // The list is copied into the handler because it is local to SetUp, while jobsFail_ is read
    // through this on each request, so a test can change the reply between two loads.
    server_.on("/jobs", [this, list](const HttpRequest&) {
      if (jobsFail_) return HttpResponse::json(503, Json{{"error", "The console is resting."}});
      return HttpResponse::json(200, Json{{"jobs", list}});
    });
    // Two jobs yield no digest, in different ways: job-4 answers 404, and job-3 answers 200 with a
    // report that lacks the field.
    for (int i = 0; i < 21; ++i) {
      const std::string id = "job-" + std::to_string(i);
      server_.on("/jobs/" + id, [id, i](const HttpRequest&) {
        if (i == 4) return HttpResponse::json(404, Json{{"error", "No such job."}});
        Json report = {{"rows", 10000 + i}, {"engine", {{"version", "2.4.1"}}}};
        // The index is padded to two digits so that each digest has 64 characters: i = 7 gives 62
        // e's and "07". The digests differ only at their end, so their shortened labels look
        // alike.
        if (i != 3) report["certificate_result_digest"] = std::string(62, 'e') + (i < 10 ? "0" : "") + std::to_string(i);
        return HttpResponse::json(200, jobAt(id, "done", systemNow() - hours(1),
                                             {{"report", report}, {"finished", isoUtc(systemNow())}}));
      });
    }
    server_.on("/jobs/job-old", [](const HttpRequest&) { return HttpResponse::json(200, Json::object()); });
  }
  // The key is copied to a local so that the lambda holds its own bytes and no reference into the
  // fixture. The hex text and the verify function must come from the same root, or the page would
  // show one root and check against another.
  void useTestRoot(app::AppController& a) {
    const std::array<uint8_t, 32> key = root_key_.public_key;
    a.extension<console::ConsoleEnv>().trust = {root_key_.public_hex(),
                                                [key](std::string_view t) { return app::verifyCertificate(t, key); }};
  }
  // The file is flushed and closed when f goes out of scope, so the bytes are on disk before a
  // caller gets the path. WriteOnly truncates, so cases can reuse c.json without leftovers from a
  // longer one.
  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = home_.path() + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // rfind from position 0 is a starts-with test. "/jobs/job-" thus counts lookups of single jobs,
  // job-run and job-old among them, but not the request for "/jobs" itself.
  size_t gets(const std::string& prefix) {
    size_t n = 0;
    for (const auto& r : server_.requests()) n += r.method == "GET" && r.path.rfind(prefix, 0) == 0;
    return n;
  }
  // Must stay above signer_: members are initialised in declaration order, and signer_ is made
  // from this key.
  RootKey root_key_ = make_root();
  SignerKey signer_ = make_signer(root_key_);
  bool jobsFail_ = false;
};

TEST_F(CertificatesPageTest, RecentListLooksUpTwentyAndShowsThoseWithADigest) {
  auto& a = signIn("admin");
  useTestRoot(a);
  auto* page = open<console::CertificatesScreen>(a, "certificates");
  settle();
  // The result is kept and asserted later so that the screenshot is taken even when the table does
  // not appear.
  const bool built = spinUntil([&] { return firstOf<TnTable<Job>>(page, QStringLiteral("tnRecentCertificates")) != nullptr; }, 3000);
  shot(QStringLiteral("certificates"));
  ASSERT_TRUE(built) << shownTexts(page).join("|").toStdString();
  auto* table = firstOf<TnTable<Job>>(page, QStringLiteral("tnRecentCertificates"));
  // 20 of the 21 looked up; job-3 has no digest and job-4 failed: 18 rows.
  EXPECT_EQ(gets("/jobs/job-"), 20u);
  EXPECT_EQ(server_.requestsTo("/jobs/job-20").size(), 0u);
  EXPECT_EQ(server_.requestsTo("/jobs/job-old").size(), 0u);
  EXPECT_EQ(table->shown().size(), 18u);
  EXPECT_TRUE(shows(page, QString(24, 'e') + QStringLiteral("…")));
  EXPECT_TRUE(shows(page, QString::fromStdString(root_key_.public_hex().substr(0, 32)) + QStringLiteral("…")));
  // The condition is never true, so this only runs the event loop for 300 ms before the second
  // screenshot.
  spinUntil([] { return false; }, 300);
  shot(QStringLiteral("certificates"));
}

TEST_F(CertificatesPageTest, AFailedJobListOffersRefresh) {
  jobsFail_ = true;
  auto& a = signIn("admin");
  auto* page = open<console::CertificatesScreen>(a, "certificates");
  settle();
  ASSERT_TRUE(spinUntil([&] { return button(page, QStringLiteral("Refresh")) != nullptr; }));
  EXPECT_TRUE(shows(page, QStringLiteral("The console is resting.")));
  // Cleared before the press, because the handler reads the flag when the request arrives.
  jobsFail_ = false;
  button(page, QStringLiteral("Refresh"))->props().onPressed();
  ASSERT_TRUE(spinUntil([&] { return firstOf<TnTable<Job>>(page, QStringLiteral("tnRecentCertificates")) != nullptr; }));
}

TEST_F(CertificatesPageTest, ChosenFilesAreCheckedOnThisDevice) {
  auto& a = signIn("admin");
  useTestRoot(a);
  auto* page = open<console::CertificatesScreen>(a, "certificates");
  settle();

  // The prefix is the certificate's JSON without its closing brace. Adding "}" gives an unsigned
  // body that parses, used to read the digest and as the "unsigned" case.
  const std::string prefix = certificate_prefix(&signer_, "Tarnwick job 7: book");
  const std::string valid = sign_prefix(signer_, prefix);
  const std::string digest = Json::parse(prefix + "}").at("result_digest").get<std::string>();
  std::string tampered = valid;
  // Offset 13 in "Tarnwick job 7" is the digit, so the label now says job 8. The text stays valid
  // JSON of the same length, so the failure comes from the checks and not from parsing.
  tampered[tampered.find("Tarnwick job 7") + 13] = '8';
  // The stranger's own signature holds but its key is endorsed by another root, which tells the
  // two checks apart: the first passes and the second fails.
  const RootKey otherRoot = make_root();
  const SignerKey stranger = make_signer(otherRoot);
  const std::string unendorsed = sign_prefix(stranger, certificate_prefix(&stranger, "Tarnwick job 7: book"));
  QByteArray big(qint64(65) << 20, ' ');
  big[0] = '{';
  struct Case {
    const char* name;
    QByteArray bytes;
    std::vector<QString> shown;
  };
  const auto digestLabel = QString::fromStdString(digest.substr(0, 20)) + QStringLiteral("…");
  // The order matters: "a JSON list" and "not JSON" expect the same message, so side by side the
  // second could pass on the text left by the first.
  const std::vector<Case> cases{
      {"valid", QByteArray::fromStdString(valid),
       {"Pass: Signature matches the certificate body", "Pass: Signing key endorsed by the Tarnwick root", digestLabel}},
      {"tampered", QByteArray::fromStdString(tampered),
       {"Fail: Signature matches the certificate body", "Fail: Signing key endorsed by the Tarnwick root"}},
      {"not endorsed", QByteArray::fromStdString(unendorsed),
       {"Pass: Signature matches the certificate body", "Fail: Signing key endorsed by the Tarnwick root"}},
      {"unsigned", QByteArray::fromStdString(prefix + "}"),
       {"Not a valid certificate: no signature in this certificate"}},
      {"a JSON list", QByteArray("[1,2]"), {"Not a valid certificate: the file is not a JSON object"}},
      {"text after the signature", QByteArray::fromStdString(valid.substr(0, valid.size() - 1) + ",\"x\":1}"),
       {"Not a valid certificate: text after the signature"}},
      {"not UTF-8", QByteArray("{\"a\":\"\xff\xfe\"}"), {"Not a valid certificate: the file is not UTF-8 text"}},
      {"not JSON", QByteArray("{nope"), {"Not a valid certificate: the file is not a JSON object"}},
      {"65 MiB", big, {"The file big.json is larger than 64 MB; Tarnwick does not read it."}},
  };
  // Each case shows at least one text the case before it did not, so a case is only passed once its own
  // outcome is drawn.
  for (const Case& c : cases) {
    // The answer is queued before the press that opens the dialog. The oversized file has its own
    // name because the expected message quotes it.
    files_.openAnswers.push_back(writeFile(c.name == std::string("65 MiB") ? "big.json" : "c.json", c.bytes));
    button(page, QStringLiteral("Choose certificate.json"))->props().onPressed();
    for (const QString& t : c.shown)
      EXPECT_TRUE(spinUntil([&] { return shows(page, t); })) << c.name << ": " << t.toStdString() << "\n"
                                                             << shownTexts(page).join("|").toStdString();
    if (c.name == std::string("valid")) shot(QStringLiteral("certificates-valid"));
  }
  EXPECT_EQ(files_.openRequests.back().extensions, QStringList{QStringLiteral("json")});

  // A cancelled dialog keeps what is shown.
  files_.openAnswers.push_back(std::nullopt);
  button(page, QStringLiteral("Choose certificate.json"))->props().onPressed();
  // Leaves 200 ms for a wrong redraw to appear; a check straight after the press could pass too
  // early.
  spinUntil([] { return false; }, 200);
  EXPECT_TRUE(shows(page, QStringLiteral("The file big.json is larger than 64 MB; Tarnwick does not read it.")));
}

// Covers both sides of the cut: 20 f's are shown as they are, 21 become 20 f's and an ellipsis.
TEST_F(CertificatesPageTest, AResultDigestOfTwentyCharactersIsShownWhole) {
  auto& a = signIn("admin");
  // The device check is replaced so that the body's own digest length is what is tested.
  for (const auto& [len, label] : std::vector<std::pair<int, QString>>{
           {20, QString(20, 'f')}, {21, QString(20, 'f') + QStringLiteral("…")}}) {
    const std::string d(len, 'f');
    // The stub ignores the file's text, so the file written below needs no real signature. The
    // digest is captured by value because the stub outlives this pass of the loop.
    a.extension<console::ConsoleEnv>().trust.verify = [d](std::string_view) {
      return app::CertificateCheck{.signatureOk = true, .keyEndorsed = true,
                                   .body = Json{{"result_digest", d}, {"calls", "none"}}};
    };
    auto* page = open<console::CertificatesScreen>(a, "certificates");
    settle();
    files_.openAnswers.push_back(writeFile("c.json", "{\"signature\":\"x\"}"));
    button(page, QStringLiteral("Choose certificate.json"))->props().onPressed();
    EXPECT_TRUE(spinUntil([&] { return shows(page, label); })) << len;
    EXPECT_TRUE(shows(page, QStringLiteral("0")));  // "calls" not a list: 0 recorded calls
  }
}

// The page points only at what the project ships: tnkey verify with the pinned root, and the documentation
// page only where a real one is configured (the built-in one is a placeholder).
TEST_F(CertificatesPageTest, VerifyingOfflineNamesTnkeyAndNoPlaceholder) {
  auto& a = signIn("admin");
  useTestRoot(a);
  // A precondition: with a real documentation address configured, the absence checks below would
  // test a different situation.
  ASSERT_TRUE(app::reservedAddress(a.config().certificateDocsUrl));
  auto* page = open<console::CertificatesScreen>(a, "certificates");
  settle();
  ASSERT_TRUE(spinUntil([&] { return firstOf<TnCode>(page) != nullptr; }));
  QStringList read = shownTexts(page);
  for (QWidget* w : page->findChildren<QWidget*>())  // TnCode has no meta-object of its own
    if (auto* code = dynamic_cast<TnCode*>(w)) read << code->shownText();
  const QString all = read.join('\n');
  EXPECT_TRUE(all.contains(QStringLiteral("tnkey verify certificate.json ") +
                           QString::fromStdString(root_key_.public_hex())))
      << all.toStdString();
  for (const char* gone :
       {"tn_verify_lite", "python", "onboarding kit", "tarnwick.example", "Compare it with"})
    EXPECT_FALSE(all.contains(QString::fromUtf8(gone), Qt::CaseInsensitive)) << gone;
}

}  // namespace tn::testing
