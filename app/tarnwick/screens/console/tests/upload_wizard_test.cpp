// The upload wizard on the data page against a loopback console and a loopback storage service: the file
// chosen by path, the format guessed, the request body byte for byte, the direct send and the console
// fallback, and every failure shown in the wizard's note with nothing sent that should not be.
#include "screens/console/data/upload_wizard.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "page_fixture.h"
#include "screens/console/data/data_screen.h"
#include "screens/console/data/upload_send.h"
#include "storage_double.h"
#include "tn_core/format.h"
#include "tn_design_system/button.h"
#include "tn_design_system/field.h"
#include "tn_design_system/tokens.h"

namespace tn::testing {

namespace {

QWidget* fileBox(QWidget* root) { return root->findChild<QWidget*>(QStringLiteral("tnUploadFileBox")); }

}  // namespace

// Two loopback services are in play: server_ is the console and storage_ takes the direct PUT.
// Their separate logs let a test prove which way the file went.
class UploadWizardTest : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    server_.on("/health", [](const HttpRequest&) { return HttpResponse::json(200, Json::parse(R"({"api":{"ok":true}})")); });
    server_.on("/samples", [](const HttpRequest&) { return HttpResponse::json(200, Json{{"files", Json::array()}}); });
    // Status and reply are read for each request, so a test can alter the answer after the page is
    // open.
    server_.on("/uploads", [this](const HttpRequest&) { return HttpResponse::json(createStatus_, createReply_); });
    server_.on("/uploads/job_up1/content", [](const HttpRequest&) { return HttpResponse::json(200, Json{{"ok", true}}); });
    // The upload address points at the storage double, and the job id matches the content path
    // registered above; the direct send and the fallback both depend on this reply.
    createReply_ = Json{{"upload", {{"url", storage_.url("/bucket/in/book.csv?X-Sig=abc").toString().toStdString()}}},
                        {"job_id", "job_up1"}};
  }

  // The header line is exactly 10 bytes and replaces the first 10, so the file keeps the requested
  // size. Files of 10 bytes or fewer hold only the fill character. The file is closed when f goes
  // out of scope, before a caller uses the path.
  QString write(const QString& name, qint64 size, char fill = 'x') {
    const QString path = home_.path() + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray bytes(size, fill);
    if (size > 10) bytes.replace(0, 10, "price,S,K\n");
    f.write(bytes);
    return path;
  }
  console::UploadWizard* openWizard(app::AppController& a) {
    page_ = open<console::DataScreen>(a, "data");
    settle();
    return page_->uploadWizard();
  }
  // Chooses the file through the file box, as a person would.
  void choose(console::UploadWizard* w, const QString& path) {
    // The answer must be queued before the press, because the press is what asks for a file.
    files_.openAnswers.push_back(path);
    QWidget* box = fileBox(w);
    ASSERT_NE(box, nullptr);
    press(box);
    // For a second file in the same wizard the step is already 1, so this wait ends at once; the
    // short spin after it is then what gives the new choice time to be taken in.
    ASSERT_TRUE(spinUntil([&] { return w->step() == 1 || w->error(); }));
    spinUntil([] { return false; }, 30);
  }
  // The handler is called directly. It is null until a file has been chosen, so choose must come
  // first.
  void pressUpload(console::UploadWizard* w) {
    TnButton* b = button(w, QStringLiteral("Upload and run"));
    ASSERT_NE(b, nullptr);
    b->props().onPressed();
  }

 public:
  StorageDouble storage_;
  int createStatus_ = 200;
  Json createReply_;
  console::DataScreen* page_ = nullptr;
};

TEST_F(UploadWizardTest, SendsTheFileStraightToStorageAndOpensTheJob) {
  auto& a = signIn("admin");
  console::UploadWizard* w = openWizard(a);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->step(), 0);
  EXPECT_EQ(button(w, QStringLiteral("Upload and run"))->props().onPressed, nullptr);  // no file yet
  for (const char* t : {"Choose a CSV, Parquet or vendor export", "Upload a file", "Upload and run",
                        "Rates, yields and underlying prices (vendor files without them)"})
    EXPECT_TRUE(shows(page_, QString::fromUtf8(t))) << t << "\n" << shownTexts(page_).join("|").toStdString();
  const QString path = write(QStringLiteral("book.csv"), 1000);
  choose(w, path);
  ASSERT_EQ(files_.openRequests.size(), 1u);
  EXPECT_EQ(w->step(), 1);
  EXPECT_TRUE(shows(w, QStringLiteral("book.csv")));
  shot(QStringLiteral("upload-chosen"));

  // The count is taken before the upload, so that the request awaited at the end must be a new
  // one.
  const size_t healthBefore = server_.requestsTo("/health").size();
  pressUpload(w);
  // Arriving on the jobs page is the sign of success. If that does not happen, the wizard's own
  // error text is printed.
  ASSERT_TRUE(spinUntil([&] { return a.route() == "jobs"; })) << (w ? w->error().value_or("").toStdString() : "");
  EXPECT_EQ(a.params().at("job"), "job_up1");
  const auto posts = server_.requestsTo("/uploads");
  ASSERT_EQ(posts.size(), 1u);
  // Comparing the raw text pins the order of the keys as well as their values. The 1000 is the
  // size given to write.
  EXPECT_EQ(posts[0].body, R"({"filename":"book.csv","bytes":1000,"output":"csv","surfaces":true,"tree_steps":200})");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(storage_.objects["/bucket/in/book.csv"], f.readAll().toStdString());
  const auto puts = storage_.http().requestsTo("/bucket/in/book.csv");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].method, "PUT");
  EXPECT_EQ(puts[0].headers.at("content-type"), "application/octet-stream");
  // The upload address carries its own signature in the query, so the console's sign-in header
  // must not be passed on to storage.
  EXPECT_EQ(puts[0].headers.count("authorization"), 0u);
  EXPECT_TRUE(server_.requestsTo("/uploads/job_up1/content").empty());
  EXPECT_TRUE(toasts(root_.get()).contains(QStringLiteral("Upload complete. The job is running.")));
  // Every load was dropped: the health strip asks again.
  EXPECT_TRUE(spinUntil([&] { return server_.requestsTo("/health").size() > healthBefore; }));
}

TEST_F(UploadWizardTest, ABlockedDirectSendGoesThroughTheConsole) {
  // Storage refuses the PUT, and 1000 bytes is far below the console's limit, so the second way is
  // open.
  storage_.putStatus = 403;
  auto& a = signIn("admin");
  console::UploadWizard* w = openWizard(a);
  const QString path = write(QStringLiteral("small.csv"), 1000);
  choose(w, path);
  pressUpload(w);
  ASSERT_TRUE(spinUntil([&] { return a.route() == "jobs"; }));
  const auto fallback = server_.requestsTo("/uploads/job_up1/content");
  ASSERT_EQ(fallback.size(), 1u);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The content is decoded and compared as bytes, which checks the file itself and not how its
  // base64 was written.
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(fallback[0].json()["content_b64"].get<std::string>())),
            f.readAll());
}

// Each failure shows its text in the wizard's note, clears the busy state, and sends only what it should.
TEST_F(UploadWizardTest, FailuresShowTheirTextAndSendNothingMore) {
  // before runs after the file is chosen and before the upload is pressed. posts counts requests
  // to /uploads and puts those to storage, so 0 and 0 means the wizard stopped before any sending.
  struct Case {
    const char* name;
    std::function<void(UploadWizardTest&, console::UploadWizard*, const QString& path)> before;
    std::string text;  // empty: the host-pattern message
    size_t posts, puts;
  };
  const std::vector<Case> cases = {
      {"create refused", [](UploadWizardTest& t, auto*, auto&) {
         t.createStatus_ = 400;
         t.createReply_ = Json{{"error", "Your plan allows no uploads."}};
       }, "Your plan allows no uploads.", 1, 0},
      {"no address", [](UploadWizardTest& t, auto*, auto&) { t.createReply_ = Json{{"job_id", "job_up1"}}; },
       "The Tarnwick API sent an upload answer without an address. Try again.", 1, 0},
      {"yields not JSON", [](UploadWizardTest&, console::UploadWizard* w, auto&) {
         // The field is found through its placeholder, as it has no name to search by here. The
         // text entered lacks quotes around SPX, which JSON requires, so it must be refused before
         // a job is created.
         for (TnField* f : w->findChildren<TnField*>())
           if (f->lineEdit()->placeholderText().contains("0.013")) f->setText(QStringLiteral("{SPX: 0.01}"));
       }, "yields: not valid JSON", 0, 0},
      {"changed after choosing", [](UploadWizardTest&, auto*, const QString& path) {
         // Four bytes are appended to a file chosen at 100, making it 104, so the size noted at
         // the choice no longer fits.
         QFile f(path);
         ASSERT_TRUE(f.open(QIODevice::Append));
         f.write("more");
       }, "The file changed after you chose it. Choose it again.", 0, 0},
      {"blocked and too large", [](UploadWizardTest& t, auto*, auto&) { t.storage_.putStatus = 403; }, "", 1, 1},
  };
  auto& a = signIn("admin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case may have altered the status, the reply or the storage answer, so they are set back
    // before the next one runs.
    createStatus_ = 200;
    createReply_ = Json{{"upload", {{"url", storage_.url("/bucket/in/x.csv?X-Sig=abc").toString().toStdString()}}},
                        {"job_id", "job_up1"}};
    storage_.putStatus = 200;
    // Both logs are emptied so that the expected counts apply to this case alone.
    server_.clear();
    storage_.http().clear();
    console::UploadWizard* w = openWizard(a);
    const bool large = std::string(c.name) == "blocked and too large";
    // Only the last case needs a file of 4,500,001 bytes: storage refuses it and the console may
    // not take it, which leaves one POST, one PUT and no content request.
    const QString path = write(QStringLiteral("x.csv"), large ? console::kConsoleUploadLimit + 1 : 100);
    choose(w, path);
    c.before(*this, w, path);
    pressUpload(w);
    // Both conditions are needed: an error shown while the wizard is still busy would not allow
    // another try.
    ASSERT_TRUE(spinUntil([&] { return !w->busy() && w->error(); }));
    spinUntil([] { return false; }, 50);  // the note is shown once the event loop runs
    // The host pattern is taken from the app's configuration, so the expected sentence follows
    // whatever is configured.
    const std::string expected =
        c.text.empty() ? "The direct upload was blocked by your network. Ask IT to allow " + a.config().uploadHostPattern +
                             ", or use the S3 connection."
                       : c.text;
    EXPECT_EQ(w->error()->toStdString(), expected);
    EXPECT_FALSE(w->status());
    EXPECT_TRUE(shows(w, QString::fromStdString(expected))) << shownTexts(w).join("|").toStdString();
    EXPECT_EQ(server_.requestsTo("/uploads").size(), c.posts);
    EXPECT_EQ(storage_.http().requestsTo("/bucket/in/x.csv").size(), c.puts);
    EXPECT_TRUE(server_.requestsTo("/uploads/job_up1/content").empty());
    // The route stays empty, so a failure does not lead to the jobs page.
    EXPECT_EQ(a.route(), "");
    EXPECT_EQ(w->step(), 1);  // the file stays chosen for another try
  }
}

TEST_F(UploadWizardTest, TheFormatIsGuessedAgainForEachFile) {
  auto& a = signIn("admin");
  console::UploadWizard* w = openWizard(a);
  // The capital D shows that the guess does not depend on the case of the file name.
  choose(w, write(QStringLiteral("Databento_opra.csv"), 100));
  EXPECT_EQ(w->format(), "databento");
  choose(w, write(QStringLiteral("ibkr_export.csv"), 100));
  EXPECT_EQ(w->format(), "ibkr-csv");
  choose(w, write(QStringLiteral("plain.csv"), 100));
  // A name that matches nothing clears the guess; the format of the previous file must not stick
  // to this one.
  EXPECT_EQ(w->format(), "");
  ASSERT_EQ(console::uploadFormats().size(), 16u);
  EXPECT_EQ(console::uploadFormats()[15].first, "cme-settle");

  // A file that cannot be read says so and stays unchosen.
  const QString locked = write(QStringLiteral("locked.csv"), 100);
  // Without read permission the open fails for an ordinary user. An account that may read
  // regardless, such as root, would still succeed, so the check below skips this part there.
  QFile::setPermissions(locked, QFileDevice::WriteOwner);
  if (!QFile(locked).open(QIODevice::ReadOnly)) {
    // The choose helper is not used here: the wizard is already at step 1, so its wait would end
    // before the error appeared.
    files_.openAnswers.push_back(locked);
    press(fileBox(w));
    ASSERT_TRUE(spinUntil([&] { return w->error().has_value(); }));
    // Only the start is compared, because the reason in the brackets comes from the system and
    // varies.
    EXPECT_TRUE(w->error()->startsWith(QStringLiteral("The file locked.csv could not be read (")));
    EXPECT_FALSE(shows(w, QStringLiteral("locked.csv")));
  }
}

}  // namespace tn::testing
