// The desk jobs screen and its certificate verdicts, the exports, and the platform file functions.
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <fstream>

#include "app/scope.h"
#include "app_fixture.h"
#include "cert_cases.h"
#include "desktop/app/desk_charts.h"
#include "desktop/app/desk_files.h"
#include "desktop/app/desk_kit.h"
#include "desktop/screens/jobs/jobs_screen.h"
#include "engine_test_support.h"
#include "http_double.h"
#include "platform/export.h"
#include "platform/files.h"
#include "tn_data/parquet/reader.h"
#include "tn_data/synthetic_chain.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/button.h"
#include "tn_design_system/note.h"
#include "tn_design_system/overlay.h"
#include "tn_engine/local_cert_check.h"

namespace tn::testing {
namespace {

namespace fs = std::filesystem;
using desk::CertVerdictFn;
using desk::verdictView;

std::vector<std::pair<QString, std::string>> badges(const desk::VerdictView& v) { return v.badges; }

// Two roots and a signer under each give the cases that matter: signed under the right root,
// signed and then altered, signed under a foreign root, and not signed at all. The check knows
// only the first root.
TEST(JobVerdicts, EachCertificateGetsTheVerdictItEarns) {
  const RootKey root = make_root();
  const SignerKey signer = make_signer(root);
  const RootKey otherRoot = make_root();
  const SignerKey stranger = make_signer(otherRoot);
  const CertVerdictFn check = [&](std::string_view t) { return checkCertificateLocally(t, root.public_key); };
  int calls = 0;
  // Wraps the same check and counts its use, so the test can show that the hosted cases never
  // reach it.
  const CertVerdictFn counted = [&](std::string_view t) {
    ++calls;
    return check(t);
  };

  const std::string good = sign_prefix(signer, certificate_prefix(&signer));
  std::string tampered = good;
  // Offset 9 is the "j" of "job", so the text becomes "Tarnwick Xob 1". The JSON stays well formed
  // and only the signature stops matching.
  tampered[good.find("Tarnwick job 1") + 9] = 'X';
  // The signature itself is correct here; only the endorsement comes from a root the check does
  // not know. The badge must therefore speak of the key and not of the signature.
  const std::string unendorsed = sign_prefix(stranger, certificate_prefix(&stranger));
  // The prefix is JSON without its closing brace, so an unsigned certificate only needs the brace
  // added.
  const std::string unsignedText = certificate_prefix(nullptr) + "}";

  using B = std::vector<std::pair<QString, std::string>>;
  EXPECT_EQ(badges(verdictView(good, true, false, check)),
            (B{{"Signature valid", "ok"}, {"Key endorsed by the Tarnwick root", "ok"}}));
  EXPECT_EQ(badges(verdictView(tampered, true, false, check)), (B{{"Signature invalid", "bad"}}));
  EXPECT_EQ(badges(verdictView(unendorsed, true, false, check)), (B{{"Key not endorsed by the Tarnwick root", "bad"}}));
  EXPECT_EQ(badges(verdictView(unsignedText, false, false, check)), (B{{"No signature", "warn"}}));
  // The third argument marks the job as hosted. Its certificate gets a warning badge and an
  // explaining line, although the same text earned two good badges as a local one.
  const desk::VerdictView hosted = verdictView(good, true, true, counted);
  EXPECT_EQ(badges(hosted), (B{{"Not checked on this device", "warn"}}));
  EXPECT_FALSE(hosted.line.isEmpty());
  // A missing signature is visible without any check, so it takes precedence over "not checked",
  // for a hosted job too.
  EXPECT_EQ(badges(verdictView(unsignedText, false, true, counted)), (B{{"No signature", "warn"}}));
  EXPECT_EQ(calls, 0) << "hosted certificates are never checked";

  // A second digest appended after the signature is refused and never shown.
  std::string appended = good;
  // Inserted just before the closing brace, which leaves valid JSON with the same key twice. A
  // reader that lets the last one win would show the added digest.
  appended.insert(appended.size() - 1, ",\"result_digest\":\"" + std::string(64, 'e') + "\"");
  EXPECT_EQ(badges(verdictView(appended, true, false, check)), (B{{"Signature invalid", "bad"}}));
  // The fields are read for display even when the verdict is bad, so they must still show the
  // digest that was signed and not the later one.
  const desk::CertificateFields shown = desk::certificateFields(appended, "9");
  EXPECT_NE(shown.resultDigest, std::string(64, 'e'));
  EXPECT_EQ(shown.resultDigest, desk::certificateFields(good, "9").resultDigest);

  const desk::CertificateFields f = desk::certificateFields(good, "fallback");
  EXPECT_TRUE(f.signedKey());
  // Text that is no JSON gives empty fields and zero calls without an exception; the engine falls
  // back to the version passed in.
  const desk::CertificateFields none = desk::certificateFields("not json", "0.1.0");
  EXPECT_EQ(none.resultDigest, "");
  EXPECT_EQ(none.engine, "0.1.0");
  EXPECT_EQ(none.calls, 0);
  EXPECT_FALSE(none.signedKey());
  // A signer with an empty key counts as unsigned: the presence of the member alone is not enough.
  EXPECT_FALSE(desk::certificateFields(R"({"signer":{"key":""}})", "").signedKey());
}

// Opens the jobs screen inside a real root widget. Tests write job folders first, then call
// open(), which starts the desk and reads them, and then act through the buttons by their
// accessible names.
class JobsScreenTest : public AppFixture {
 protected:
  // Uses the desk's own writer, so the files have the form the app reads. It has to be called
  // before open(), since the folder is read when the desk starts.
  void writeJob(const std::string& id, int minute, const std::string& status, std::optional<std::string> cert) {
    desk::DeskJob job;
    job.id = id;
    // Named after the last four characters of the id, so job 20260301T100000Z-0001 has the dataset
    // "book-0001".
    job.datasetName = "book-" + id.substr(id.size() - 4);
    job.source = "file";
    job.rows = 12;
    job.status = status;
    job.started = *parseIso("2026-03-01T10:00:00Z") + std::chrono::minutes(minute);
    if (status == "failed") job.error = "It broke.";
    std::vector<std::string> certs;
    if (cert) certs.push_back(*cert);
    // The writer returns its error as a value, so an empty result means that the files were
    // written.
    ASSERT_FALSE(desk::writeJobFiles(fs::path(deskDir()) / "jobs", job, certs).has_value());
  }
  // The desk is started and waited for before the screen is built, so the recorded jobs are
  // already there when it first draws. May be called again after root_ and app_ have been reset,
  // to act as a restart.
  desk::JobsScreen& open(CertVerdictFn check, const std::string& library = kRealLibrary) {
    setenv("TN_OFFLINE", "1", 1);
    setenv("TARNWICK_LIB", library.c_str(), 1);
    app::AppController& app = makeApp();
    app.start();
    EXPECT_TRUE(waitFor(app.startDesk()));
    root_ = std::make_unique<app::AppRoot>(app);
    root_->resize(1200, 800);
    // The overlay is installed on the root before the screen exists; the chooser and the messages
    // opened from the screen need it.
    TnOverlay::install(root_.get());
    auto* l = new QVBoxLayout(root_.get());
    app::ScreenContext ctx{app, app.desk(), services_, app.config(), "desk-jobs", {}};
    // The root becomes the parent and so the owner of the screen, which is why only a plain
    // pointer is kept.
    screen_ = new desk::JobsScreen(ctx, std::move(check), root_.get());
    l->addWidget(screen_);
    root_->show();
    return *screen_;
  }
  // Lists each button by its accessible name, whether or not it is visible at the moment.
  QStringList buttons() {
    QStringList out;
    for (auto* b : screen_->findChildren<TnButton*>()) out << b->accessibleName();
    return out;
  }
  void press(const QString& name) {
    TnButton* found = nullptr;
    // Widgets laid into a shown page are shown by the next turn of the event loop.
    spinUntil([&] {
      // Searches from the root and not from the screen, since the buttons of an opened chooser
      // need not be children of the screen. If several match, the last one found is used.
      for (auto* b : root_->findChildren<TnButton*>())
        if (b->accessibleName() == name && b->isVisibleTo(root_.get())) found = b;
      return found != nullptr;
    });
    ASSERT_NE(found, nullptr) << name.toStdString() << " among " << buttons().join(", ").toStdString();
    // Calls the button's handler directly, with no mouse event, so the result does not depend on
    // position or focus.
    found->props().onPressed();
  }
  // "Export results…", the chooser's CSV, and the file the save dialog was given.
  QByteArray exportCsv(const QString& target) {
    files_.saveAnswers.push_back(target);
    press(QStringLiteral("Export results\u2026"));
    press(QStringLiteral("CSV (.csv)"));
    // The export runs on after the press has returned, so the file is awaited with the event loop
    // turning.
    EXPECT_TRUE(spinUntil([&] { return QFile::exists(target); }));
    QFile f(target);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }
  // The texts a person reads on the detail.
  QStringList texts() {
    QStringList out;
    // The screen mixes two kinds of label, the desk's own and Qt's, so both are collected.
    for (QWidget* w : screen_->findChildren<QWidget*>()) {
      if (auto* l = dynamic_cast<desk::Label*>(w)) out << l->text();
      if (auto* l = dynamic_cast<QLabel*>(w)) out << l->text();
    }
    return out;
  }
  QString badgeTone(const QString& text) {
    for (auto* b : screen_->findChildren<TnBadge*>())
      if (b->accessibleName() == text) return b->property("tnTone").toString();
    // A text that cannot be a tone, so a missing badge fails the comparison with a readable
    // message.
    return "<none>";
  }
  // The widgets refer to the controller, so they are destroyed first and the base class takes down
  // the rest afterwards.
  void TearDown() override {
    root_.reset();
    AppFixture::TearDown();
  }
  std::unique_ptr<app::AppRoot> root_;
  // Owned by root_ through Qt's parent link, so it dangles once root_ has been reset, until open()
  // sets it again.
  desk::JobsScreen* screen_ = nullptr;
};

// Two recorded jobs, the newer one failed and without a certificate. The buttons offered must
// follow what each job still has, not merely that it exists.
TEST_F(JobsScreenTest, TheNewestJobIsShownAndReadBackJobsOfferOnlyTheCertificate) {
  const SignedWorld& world = signedWorld();
  const std::string cert = sign_prefix(world.signer, certificate_prefix(&world.signer));
  writeJob("20260301T100000Z-0001", 0, "done", cert);
  writeJob("20260301T100100Z-0002", 1, "failed", std::nullopt);
  int checks = 0;
  // Counts the checks, to show that the verdict for a local certificate is really worked out when
  // the job is shown.
  desk::JobsScreen& s = open([&](std::string_view t) {
    ++checks;
    return checkCertificateLocally(t, world.root.public_key);
  });
  ASSERT_NE(s.selected(), nullptr);
  EXPECT_EQ(s.selected()->id, "20260301T100100Z-0002") << "the newest";
  EXPECT_FALSE(buttons().contains("Save certificate\u2026"));
  EXPECT_FALSE(buttons().contains("Export results\u2026"));
  bool errorShown = false;
  // The flag gathers over all notes, so the error may stand beside others in any order.
  for (auto* n : s.findChildren<TnNote*>()) errorShown |= n->accessibleName() == "It broke.";
  EXPECT_TRUE(errorShown);

  // Index 1 is the older job, since the newest stands first. It has a certificate but neither
  // results nor a dataset, so only saving the certificate is offered.
  s.select(app_->desk().jobs()[1]);
  EXPECT_TRUE(buttons().contains("Save certificate\u2026"));
  EXPECT_FALSE(buttons().contains("Export results\u2026"));
  EXPECT_FALSE(buttons().contains("Open in Greeks Engine"));
  EXPECT_EQ(badgeTone("Signature valid"), "ok");
  EXPECT_EQ(badgeTone("Key endorsed by the Tarnwick root"), "ok");
  EXPECT_GT(checks, 0);

  // Save certificate…: the dialog gets the name, the file the exact text.
  const QString target = home_.path() + "/saved.json";
  files_.saveAnswers.push_back(target);
  for (auto* b : s.findChildren<TnButton*>())
    if (b->accessibleName() == "Save certificate\u2026") b->props().onPressed();
  ASSERT_TRUE(spinUntil([&] { return QFile::exists(target); }));
  // The suggested name carries the job's id, so certificates of several jobs can lie in one
  // folder.
  EXPECT_EQ(files_.saveRequests.back().suggestedName, "certificate-20260301T100000Z-0001.json");
  QFile f(target);
  f.open(QIODevice::ReadOnly);
  // Compared byte for byte: a certificate parsed and written again could differ in layout, and its
  // signature covers the text.
  EXPECT_EQ(f.readAll().toStdString(), cert);
}

TEST_F(JobsScreenTest, AJobRunSinceTheStartOffersItsActionsAndARunningOneIsAccented) {
  desk::JobsScreen& s = open({});
  ChainSpec spec;
  spec.valuation = *parseIso("2026-01-05T15:00:00Z");
  spec.underlyings = {{"SPY", 500}};
  spec.expiryDays = {30};
  spec.strikes = 6;
  auto ds = std::make_shared<Dataset>("mine.csv", syntheticChain(spec), "file");
  auto f = app_->desk().run(ds);
  // The screen is rebuilt by hand, so the check that follows does not depend on when it would
  // redraw by itself.
  s.rebuild();
  // A book this small can be computed before run() returns (its continuation then runs at once on this
  // thread), so the running accent is checked only while the job still runs.
  if (app_->desk().jobs().front()->status == "running") {
    EXPECT_EQ(badgeTone("running"), "acc");
  }
  ASSERT_TRUE(waitFor(f));
  s.rebuild();
  EXPECT_TRUE(buttons().contains("Export results\u2026"));
  EXPECT_TRUE(buttons().contains("Open in Greeks Engine"));
  EXPECT_TRUE(buttons().contains("Save certificate\u2026"));
  EXPECT_EQ(badgeTone("No signature"), "warn") << "the build's engine has no signing key here";
  for (auto* b : s.findChildren<TnButton*>())
    if (b->accessibleName() == "Open in Greeks Engine") b->props().onPressed();
  // Opening the job does two things: its dataset becomes the selected one, and the app moves to
  // the Greeks screen.
  EXPECT_EQ(app_->desk().current(), ds);
  EXPECT_EQ(app_->route(), "desk-greeks");
}

// A job keeps its results beside its certificate: after a restart "Export results…" writes the same file,
// and tnkey, installed beside the app, finds every array the certificate recorded in it, bit for bit: both
// styles, rows that did not solve, and the Greeks of the rows that did.
TEST_F(JobsScreenTest, ResultsKeptWithTheJobExportAfterARestartAndVerifyWithTnkey) {
  const SignedWorld& world = signedWorld();
  const CertVerdictFn check = [&](std::string_view t) {
    return checkCertificateLocally(t, world.root.public_key);
  };
  // Another library than in the other tests: the certificate made with it is signed, and its
  // signer is endorsed by the test root.
  open(check, kRootLibrary);
  ChainSpec spec;
  spec.valuation = *parseIso("2026-01-05T15:00:00Z");
  spec.underlyings = {{"SPY", 500}, {"QQQ", 420}};
  spec.expiryDays = {30, 91};
  spec.strikes = 5;
  std::vector<Quote> quotes = syntheticChain(spec);
  // Every third row becomes American and every seventh gets a price near zero. Both conditions can
  // hold for a row, such as 0 or 21, so the unsolved rows may fall in either style.
  for (std::size_t i = 0; i < quotes.size(); ++i) {
    if (i % 3 == 0) quotes[i].american = true;
    if (i % 7 == 0) quotes[i].price = 1e-6;  // below intrinsic or next to nothing: some do not solve
  }
  auto ds = std::make_shared<Dataset>("mine.csv", quotes, "file");
  ASSERT_TRUE(waitFor(app_->desk().run(ds)));
  const std::shared_ptr<desk::DeskJob> job = app_->desk().jobs().front();
  ASSERT_EQ(job->status, "done") << job->error.value_or("");
  // The results are kept after the run's future has finished, so the path is awaited separately.
  ASSERT_TRUE(spinUntil([&] { return job->results.has_value(); }));
  // A precondition of the test: without unsolved rows, the handling of missing values in the
  // export would go untested.
  ASSERT_LT(job->solved, job->rows) << "the book has rows that did not solve";
  const std::string id = job->id;
  const fs::path folder = fs::path(deskDir()) / "jobs" / id;
  EXPECT_EQ(*job->results, folder / "results.parquet");
  screen_->select(job);
  const QByteArray before = exportCsv(home_.path() + "/before.csv");
  ASSERT_FALSE(before.isEmpty());

  // Same order as in TearDown: the widgets first, then the controller. The next open() works on
  // the same desk folder and so acts as a restart.
  root_.reset();
  app_.reset();
  open(check, kRootLibrary);
  ASSERT_EQ(app_->desk().jobs().size(), 1u);
  const std::shared_ptr<desk::DeskJob> back = app_->desk().jobs().front();
  // Without the dataset, the export can draw only on what was stored in the job's folder.
  EXPECT_EQ(back->dataset, nullptr);
  EXPECT_TRUE(buttons().contains("Export results\u2026")) << "the results were kept";
  EXPECT_FALSE(buttons().contains("Open in Greeks Engine")) << "the dataset was not";
  EXPECT_EQ(badgeTone("Signature valid"), "ok");
  const QByteArray after = exportCsv(home_.path() + "/after.csv");
  // The first export was made while the dataset was still in memory and this one from the folder,
  // yet the bytes must agree.
  EXPECT_EQ(after, before) << "the same file before and after the restart";

  // The card's command, run as given, in the folder of the two files.
  const QString command = desk::verifyCommand(id);
  EXPECT_TRUE(texts().contains(command)) << command.toStdString();
  // Five words: the program, its verb, the certificate's file name, the root key in hex and the
  // results' file name. The parts are used by index from here on.
  const QStringList parts = command.split(' ');
  ASSERT_EQ(parts.size(), 5);
  EXPECT_EQ(parts[3].toStdString(), pinnedRootHex());
  const QString dir = home_.path();
  ASSERT_TRUE(
      QFile::copy(QString::fromStdString((folder / "certificate.json").string()), dir + "/" + parts[2]));
  // Copied under the name the command gives, so the command shown to the user works as it stands.
  ASSERT_TRUE(QFile::copy(dir + "/after.csv", dir + "/" + parts[4]));
  ASSERT_TRUE(
      QFile::copy(QString::fromStdString((folder / "results.parquet").string()), dir + "/kept.parquet"));
  // Runs the real program in the folder with the copies and returns its exit code with both output
  // streams joined, so a failed check can print all it said.
  const auto tnkey = [&](const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(TNKEY_PATH), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return std::make_pair(p.exitCode(),
                          QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
  };
  // The certificate was signed in the test's own key world, so this root takes the place of the
  // one in the command where a pass is expected.
  const QString rootHex = QString::fromStdString(world.root.public_hex());
  const std::string digest = desk::certificateFields(*back->certificate, "").resultDigest;
  ASSERT_EQ(digest.size(), 64u);
  // The exported CSV and the kept Parquet file must both reproduce the recorded arrays, so a loss
  // of precision in either format would show.
  for (const QString& results : {parts[4], QStringLiteral("kept.parquet")}) {
    SCOPED_TRACE(results.toStdString());
    const auto [code, out] = tnkey({"verify", parts[2], rootHex, results});
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("signature: pass\nendorsement: pass\n")) << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromStdString("result_digest: " + digest + "\n"))) << out.toStdString();
    // One line from each of the four calls of this run: volatility and Greeks, for the European
    // and for the American rows. They cover inputs as well as outputs.
    for (const char* line : {"array: call 0 iv_european_spot input price: match",
                             "array: call 1 greeks_european_named output greeks: match",
                             "array: call 2 iv_american output sigma: match",
                             "array: call 3 greeks_american_named input is_call: match"})
      EXPECT_TRUE(out.contains(QString::fromUtf8(line))) << line << "\n" << out.toStdString();
    EXPECT_TRUE(out.endsWith("results: match\n")) << out.toStdString();
  }
  // The build's own root does not endorse the test signer: tnkey says so and fails.
  const auto [code, out] = tnkey({"verify", parts[2], parts[3], parts[4]});
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(out.contains("endorsement: fail")) << out.toStdString();
}

// An unsigned certificate says why and how a firm signs; the card names only what ships with the app.
TEST_F(JobsScreenTest, TheUnsignedCertificateSaysWhyAndTheCardNamesWhatShips) {
  open({});
  ChainSpec spec;
  spec.valuation = *parseIso("2026-01-05T15:00:00Z");
  spec.underlyings = {{"SPY", 500}};
  spec.expiryDays = {30};
  spec.strikes = 4;
  ASSERT_TRUE(waitFor(app_->desk().run(std::make_shared<Dataset>("mine.csv", syntheticChain(spec), "file"))));
  screen_->rebuild();
  EXPECT_EQ(badgeTone("No signature"), "warn");
  // Joined into one text, so a phrase can be looked for without knowing which label holds it.
  const QString all = texts().join('\n');
  EXPECT_TRUE(texts().contains(QString::fromUtf8(desk::kUnsignedExplanation))) << all.toStdString();
  for (const char* named :
       {"no signing key was set on this machine", "TARNWICK_CERT_KEY", "tnkey new-signer"})
    EXPECT_TRUE(all.contains(QString::fromUtf8(named))) << named;
  const QString command = desk::verifyCommand(app_->desk().jobs().front()->id);
  EXPECT_TRUE(command.startsWith("tnkey verify certificate-")) << command.toStdString();
  EXPECT_TRUE(texts().contains(command));
  EXPECT_TRUE(all.contains("tnkey is installed beside Tarnwick, at " +
                           QCoreApplication::applicationDirPath() + "/tnkey."))
      << "the build tree mirrors the installation: tnkey is built beside the programs";
  // Words that must not appear on the card in any case, since a user could not act on what does
  // not ship with the app.
  for (const char* gone : {"tn_verify_lite", "python", "onboarding kit", "tarnwick.example"})
    EXPECT_FALSE(all.contains(QString::fromUtf8(gone), Qt::CaseInsensitive)) << gone;
}

TEST(Exports, StemsKindsAndBytes) {
  // A run of characters that are not allowed becomes one dash, as "a  //b" shows; dots, equals
  // signs and underscores stay.
  const std::pair<const char*, const char*> stems[] = {
      {"tarnwick-greeks-SPY 2026/12", "tarnwick-greeks-SPY-2026-12"}, {"\xC3\xA9", "-"}, {"a  //b", "a-b"},
      {"x.y=z_w", "x.y=z_w"}};
  for (auto [in, out] : stems) EXPECT_EQ(app::cleanStem(in), out) << in;

  const std::vector<std::string> header{"time", "ts", "value", "name"};
  const std::vector<std::vector<PqIn>> rows{{std::string("09:30"), std::string("2026-01-05T10:00:00Z"), 1.5, std::string("a")},
                                            {std::string("10:00"), std::string(""), 2.0, PqIn()}};
  // The kind comes from the cells and not from the header: "09:30" has no date and stays a string.
  // An empty text does not stop a column from being a time, nor does a missing cell stop one from
  // being a string.
  EXPECT_EQ(app::exportKinds(header, rows), (std::vector<std::string>{"string", "ts", "double", "string"}));

  const std::vector<std::string> h2{"name", "v"};
  const std::vector<std::vector<PqIn>> r2{{std::string("a,b"), 1.5}, {std::string("c"), PqIn()}};
  const std::vector<std::string> k2{"string", "double"};
  auto csv = app::exportBytes(app::ExportFormat::csv, "t", h2, r2, k2);
  // Only the field with a comma is quoted, and a missing value becomes an empty field, not a zero.
  EXPECT_EQ(std::string(csv.begin(), csv.end()), "name,v\n\"a,b\",1.5\nc,\n");
  auto pq = app::exportBytes(app::ExportFormat::parquet, "t", h2, r2, k2);
  const PqTable back = readParquet(pq);
  ASSERT_EQ(back.columns(), h2);
  ASSERT_EQ(back.rowCount(), 2u);
  EXPECT_EQ(back.number(0, 1), 1.5);
  // A missing number may come back as a null or as NaN; the test accepts either.
  EXPECT_TRUE(back.isNone(1, 1) || std::isnan(back.number(1, 1)));
  auto xlsx = app::exportBytes(app::ExportFormat::xlsx, "t", h2, r2, k2);
  ASSERT_GT(xlsx.size(), 4u);
  // An xlsx file is a zip archive, and those begin with the letters PK.
  EXPECT_EQ(std::string(xlsx.begin(), xlsx.begin() + 2), "PK");
}

class ExportSave : public AppFixture {};

TEST_F(ExportSave, CancelSavesNothingAndASaveShowsTheToast) {
  app::AppController& app = makeApp();
  app::AppRoot root(app);
  TnOverlay::install(&root);
  root.resize(800, 600);
  root.show();
  auto* context = new QWidget(&root);
  const std::vector<std::string> h{"v"};
  const std::vector<std::vector<PqIn>> r{{1.0}, {2.0}};
  // No answer was queued for the save dialog, so the double acts as a user who cancels.
  app::exportTableAs(context, app::ExportFormat::csv, "tarnwick-x", h, r, {"double"});
  // The absence of a message cannot be awaited, so the event loop simply runs for 100 ms to give a
  // wrong one time to appear.
  spinUntil([] { return false; }, 100);
  EXPECT_EQ(root.findChild<QWidget*>("tnToast"), nullptr) << "a cancelled dialog is no success";

  const QString target = home_.path() + "/out.csv";
  files_.saveAnswers.push_back(target);
  app::exportTableAs(context, app::ExportFormat::csv, "tarnwick-x", h, r, {"double"});
  ASSERT_TRUE(spinUntil([&] { return root.findChild<QWidget*>("tnToast") != nullptr; }));
  EXPECT_EQ(files_.saveRequests.back().suggestedName, "tarnwick-x.csv");
  EXPECT_EQ(files_.saveRequests.back().mimeType, "text/csv");
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Whole numbers keep a decimal in the CSV, so the column still reads as numbers with a fraction.
  EXPECT_EQ(f.readAll(), QByteArray("v\n1.0\n2.0\n"));

  // The context gone before the save completes: no toast, no crash.
  delete root.findChild<QWidget*>("tnToast");
  files_.saveAnswers.push_back(home_.path() + "/late.csv");
  auto* gone = new QWidget(&root);
  app::exportTableAs(gone, app::ExportFormat::csv, "late", h, r, {"double"});
  // Deleted before the event loop turns again, so the save completes when its context no longer
  // exists. The file must still be written.
  delete gone;
  ASSERT_TRUE(spinUntil([&] { return QFile::exists(home_.path() + "/late.csv"); }));
  spinUntil([] { return false; }, 100);
  EXPECT_EQ(root.findChild<QWidget*>("tnToast"), nullptr);
}

// Three outcomes through one future: a file gives its name and bytes, a cancelled dialog gives an
// empty optional, and a file that cannot be read gives an exception. A caller has to tell the last
// two apart.
TEST_F(ExportSave, PickFileReadsTheChosenFileOrNothing) {
  app::AppController& app = makeApp();
  app::AppRoot root(app);
  const QString path = home_.path() + "/in.csv";
  {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("a,b\n1,2\n");
  }
  // The answers are used in order, one for each pickFile call below.
  files_.openAnswers = {path, std::nullopt, home_.path() + "/missing.csv"};
  auto picked = app::pickFile(&root, {"csv"}, "Open a chain");
  ASSERT_TRUE(spinUntil([&] { return picked.isFinished(); }));
  std::optional<app::PickedFile> got;
  try {
    got = picked.result();
  } catch (const std::exception& e) {
    FAIL() << "first: " << e.what() << " " << typeid(e).name();
  }
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(picked.result()->name, "in.csv");
  EXPECT_EQ(picked.result()->bytes, QByteArray("a,b\n1,2\n"));
  EXPECT_EQ(files_.openRequests.back().title, "Open a chain");
  EXPECT_EQ(files_.openRequests.back().extensions, QStringList{"csv"});
  auto cancelled = app::pickFile(&root, {"csv"});
  ASSERT_TRUE(spinUntil([&] { return cancelled.isFinished(); }));
  EXPECT_FALSE(cancelled.result().has_value());
  auto missing = app::pickFile(&root, {"csv"});
  ASSERT_TRUE(spinUntil([&] { return missing.isFinished(); }));
  try {
    missing.result();
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    // Only the start of the message is fixed, since the reason in the brackets comes from the
    // system.
    EXPECT_TRUE(std::string(e.what()).starts_with("The file missing.csv could not be read (")) << e.what();
  }
}

// The large-file pick names the file and its size and time without reading it.
TEST_F(ExportSave, PickFileInfoNamesTheFileWithoutReadingIt) {
  app::AppController& app = makeApp();
  app::AppRoot root(app);
  const QString path = home_.path() + "/big.parquet";
  {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(5000, 'x'));
  }
  // Four answers in order: a file, a cancelled dialog, a file that does not exist, and a folder
  // where a file is expected.
  files_.openAnswers = {path, std::nullopt, home_.path() + "/missing.csv", home_.path()};
  auto picked = app::pickFileInfo(&root, {"csv", "parquet"}, "Choose a file");
  ASSERT_TRUE(spinUntil([&] { return picked.isFinished(); }));
  ASSERT_TRUE(picked.result().has_value());
  EXPECT_EQ(picked.result()->name, "big.parquet");
  EXPECT_EQ(picked.result()->path, QFileInfo(path).absoluteFilePath());
  EXPECT_EQ(picked.result()->size, 5000);
  EXPECT_EQ(picked.result()->modified, QFileInfo(path).lastModified());
  EXPECT_EQ(files_.openRequests.back().extensions, (QStringList{"csv", "parquet"}));
  auto cancelled = app::pickFileInfo(&root, {"csv"});
  ASSERT_TRUE(spinUntil([&] { return cancelled.isFinished(); }));
  EXPECT_FALSE(cancelled.result().has_value());
  // The second name is empty because that turn picks the home folder; it only labels the trace.
  // Both picks must fail with the same kind of message.
  for (const char* name : {"missing.csv", ""}) {
    SCOPED_TRACE(name);
    auto bad = app::pickFileInfo(&root, {"csv"});
    ASSERT_TRUE(spinUntil([&] { return bad.isFinished(); }));
    try {
      bad.result();
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("The file ")) << e.what();
      EXPECT_NE(std::string(e.what()).find("could not be read ("), std::string::npos) << e.what();
    }
  }
}

TEST(ExportRows, HeaderCellsAndMissingValues) {
  ChainSpec spec;
  spec.valuation = *parseIso("2026-01-05T15:00:00Z");
  spec.underlyings = {{"SPY", 500}};
  spec.expiryDays = {30};
  spec.strikes = 2;
  Dataset ds("d", syntheticChain(spec), "file");
  const std::size_t n = ds.quotes().size();
  ds.setSeries({{"iv", std::vector<double>(n, 0.2)}, {"delta", std::vector<double>(n, 0.5)}}, 1);
  // An extra column is sparse: it maps a row of the dataset to its value, here only row 1.
  const std::map<std::string, std::map<std::size_t, double>> extra{{"edge", {{1, 7.0}}}};
  // The rows are asked for in reverse, and the columns hold a repeat, two that the table already
  // has and one that does not exist.
  const app::ExportRowsTable t = app::exportRowsTable(ds, {1, 0}, {"delta", "iv", "strike", "delta", "edge", "gone"}, &extra);
  // Fourteen leading columns up to iv at index 13, then delta, edge and gone: 17. The repeated
  // delta and the strike are not added again.
  ASSERT_EQ(t.header.size(), 17u);
  EXPECT_EQ(t.header[13], "iv");
  EXPECT_EQ((std::vector<std::string>(t.header.begin() + 14, t.header.end())),
            (std::vector<std::string>{"delta", "edge", "gone"}));
  EXPECT_EQ(t.kinds[5], "string");
  EXPECT_EQ(t.kinds[6], "double");
  // Table row 0 is dataset row 1, because the rows keep the order they were asked for in; so the
  // extra value 7 stands in the first row.
  EXPECT_EQ(std::get<double>(t.rows[0][14]), 0.5);
  EXPECT_EQ(std::get<double>(t.rows[0][15]), 7.0);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t.rows[1][15])) << "extra without the row";
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t.rows[0][16])) << "no such series";
  EXPECT_EQ(std::get<std::string>(t.rows[0][4]), ds.quotes()[1].call ? "C" : "P");
  try {
    // Row numbers start at 0, so n is the first one past the end.
    app::exportRowsTable(ds, {n}, {});
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_EQ(std::string(e.what()), "The export asked for row " + std::to_string(n) + ", which this dataset does not have.");
  }
}

// Makes test input with zlib directly, independent of the code that unpacks it. The buffer is
// sized by zlib's own upper bound plus some spare room, so a single call can finish the whole
// stream.
QByteArray gzipOf(const QByteArray& data) {
  z_stream zs{};
  // Adding 16 to the window bits asks zlib for a gzip header and trailer in place of its own.
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // Cut to the bytes really written; the unused tail would otherwise look like damaged data after
  // the stream.
  out.resize(static_cast<qsizetype>(zs.total_out));
  deflateEnd(&zs);
  return out;
}

TEST(Gunzip, MembersDamageAndTheLimit) {
  const QByteArray text("strike,price\n100,1.5\n");
  EXPECT_EQ(app::gunzipBytes(gzipOf(text)), text);
  // A gzip file may consist of several members one after another; their contents are joined, and
  // reading must not stop after the first.
  EXPECT_EQ(app::gunzipBytes(gzipOf("a") + gzipOf("b")), QByteArray("ab"));
  auto message = [](const QByteArray& in, qint64 limit) {
    try {
      app::gunzipBytes(in, limit);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("<none>");
  };
  EXPECT_EQ(message("plain text", 1 << 20), "This is not gzip data.");
  // A hundred thousand equal bytes pack very small, so the limit has to be applied to the unpacked
  // size and not to the input.
  const QByteArray whole = gzipOf(QByteArray(100000, 'x'));
  EXPECT_TRUE(message(whole.left(whole.size() / 2), 1 << 20).starts_with("The gzip data is damaged ("));
  // The small limit lets the test avoid a gigabyte of data. The message names 1 GB whatever limit
  // was passed.
  EXPECT_EQ(message(whole, 1000), "The file unpacks to more than 1 GB; Tarnwick does not read it.");
}

TEST(ListFolder, RegularFilesOnlyAndAMissingFolder) {
  QTemporaryDir dir;
  // The temporary QFile creates an empty file and closes it at the end of the statement.
  QFile(dir.filePath("a.csv")).open(QIODevice::WriteOnly);
  QDir(dir.path()).mkdir("sub");
  const auto entries = app::listFolder(dir.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "a.csv");
  try {
    app::listFolder(dir.path() + "/missing");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("The folder " + (dir.path() + "/missing").toStdString() + " cannot be listed ("));
  }
}

TEST(DeskKit, ToneNames) {
  // Names are matched exactly, so "OK" is not known and falls back to neutral. "acc" is neutral
  // for a note but has its own tone for a badge, as the lines below show.
  const std::pair<const char*, TnTone> notes[] = {
      {"ok", TnTone::ok}, {"warn", TnTone::warn}, {"bad", TnTone::bad}, {"acc", TnTone::neutral}, {"", TnTone::neutral}, {"OK", TnTone::neutral}};
  for (auto [name, tone] : notes) EXPECT_EQ(desk::noteTone(name), tone) << name;
  EXPECT_EQ(desk::badgeTone("acc"), TnTone::accent);
  EXPECT_EQ(desk::badgeTone("bad"), TnTone::bad);
  EXPECT_EQ(desk::badgeTone("x"), TnTone::neutral);
}

TEST(DeskKit, LineChartLabelsAndBarLayout) {
  // Very large and very small values switch to an exponent, while zero stays a plain 0. The flag
  // turns a fraction into a percentage, so 0.1234 becomes 12.3%.
  const std::tuple<double, bool, const char*> labels[] = {
      {12345, false, "1.2e+4"}, {0.0005, false, "5.0e-4"}, {0.5, false, "0.5"}, {123.456, false, "123.5"},
      {0, false, "0"}, {0.1234, true, "12.3%"}, {-2.5, false, "-2.5"}, {1, false, "1"}};
  for (auto [v, pct, text] : labels) EXPECT_EQ(desk::lineChartValue(v, pct), text) << v;
  const char* tz = std::getenv("TZ");
  // Copied before the variable is changed, because the pointer from getenv may no longer be valid
  // after setenv.
  const std::string saved = tz != nullptr ? tz : "";
  // The label is written in local time, so the zone is fixed for this check and put back
  // afterwards; tzset makes the C library take up each change.
  setenv("TZ", "UTC", 1);
  tzset();
  // 1767625200000 milliseconds after the epoch is 5 January 2026, 15:00 UTC.
  EXPECT_EQ(desk::lineChartTime(1767625200000.0), "Jan 5 15:00");
  if (tz != nullptr) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();

  const double nan = std::nan("");
  // The third point has no position and the fourth no height, so two bars remain, at 1 and at 2,
  // and the marker is asked for at 2.
  desk::BarLayout l = desk::barLayout({1, 2, nan, 4}, {1, -1, 5, nan}, 300, 100, 2.0);
  ASSERT_EQ(l.bars.size(), 2u) << "non-finite points are left out";
  EXPECT_FALSE(l.bars[0].negative);
  EXPECT_TRUE(l.bars[1].negative);
  // The width is shared among the bars that are drawn, not the four points given: 0.8 * 300 / 2 =
  // 120.
  EXPECT_NEAR(l.bars[0].rect.width(), 0.8 * 300 / 2, 1e-9);
  ASSERT_TRUE(l.markerX.has_value());
  EXPECT_NEAR(*l.markerX, l.bars[1].rect.center().x(), 1e-9);
  // A single point has no range to scale by, so it is placed in the middle: 200 / 2 = 100.
  const desk::BarLayout one = desk::barLayout({5}, {3}, 200, 100, std::nullopt);
  ASSERT_EQ(one.bars.size(), 1u);
  EXPECT_GE(one.bars[0].rect.width(), 1.0);
  EXPECT_NEAR(one.bars[0].rect.center().x(), 100, 1e-9);
  // Three points at one position also give a range of zero; the widths must stay finite and at
  // least one pixel.
  const desk::BarLayout same = desk::barLayout({2, 2, 2}, {1, 2, 3}, 200, 100, std::nullopt);
  EXPECT_EQ(same.bars.size(), 3u);
  for (const auto& b : same.bars) EXPECT_TRUE(std::isfinite(b.rect.width()) && b.rect.width() >= 1);
  EXPECT_TRUE(desk::barLayout({}, {}, 200, 100, std::nullopt).bars.empty());
}

}  // namespace
}  // namespace tn::testing
