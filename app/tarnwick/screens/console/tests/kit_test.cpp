// The console kit against a loopback console: saving a job's results under a safe name, the failures
// and cancels of a download, starting the sample job, and what the job controls show.
#include <QFile>

#include "page_fixture.h"
#include "screens/console/common/actions.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/loads.h"
#include "tn_api/context_future.h"

namespace tn::testing {

namespace {

// An empty page that ignores its context and draws nothing, so the toasts, routes and dialogs seen
// below come from the kit call under test.
class Blank : public QWidget {
 public:
  explicit Blank(app::ScreenContext&) {}
};

}  // namespace

class ConsoleKit : public ConsolePages {
 protected:
  // Finds the page under root_ at each call, so a test must call open<Blank> first; without a
  // Blank there the result is null.
  QWidget* page() { return root_->findChild<Blank*>(); }
  QString savePath(const QString& name) { return home_.path() + "/" + name; }
};

TEST_F(ConsoleKit, DownloadResultsSavesTheFirstResultsFileUnderTheJobIdAndASafeName) {
  // The server's address is known at run time, so the handler below keeps its own copy of it to
  // build the download links.
  const std::string base = server_.baseUrl().toString().toStdString();
  // The job offers two files, and report.json comes first by name; the download has to pass over
  // it and pick results.parquet.
  server_.on("/jobs/job_1", [base](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"job_id", "job_1"}, {"status", "done"},
                                        {"downloads", Json{{"report.json", base + "/files/report.json"},
                                                           {"results.parquet", base + "/files/r.parquet"}}}});
  });
  server_.on("/files/r.parquet", [](const HttpRequest&) {
    HttpResponse r;
    r.body = "PAR1-bytes";
    r.contentType = "application/octet-stream";
    return r;
  });
  // A finished job whose downloads hold a report but no results file.
  server_.on("/jobs/job_2", [](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"job_id", "job_2"}, {"status", "done"},
                                        {"downloads", Json{{"report.json", "https://x.test/r"}}}});
  });
  app::AppController& a = signIn("admin");
  open<Blank>(a, "jobs");
  // The answer is queued before the download starts, because the save dialog takes its path from
  // this list.
  files_.saveAnswers.push_back(savePath("out.parquet"));
  console::downloadResults(page(), "job_1");
  ASSERT_TRUE(spinUntil([&] { return !toasts(root_.get()).isEmpty(); }));
  ASSERT_EQ(files_.saveRequests.size(), 1u);
  // The name joins the job id and the key in "downloads", not the last part of the link: job_1 and
  // results.parquet, although the link ends in r.parquet.
  EXPECT_EQ(files_.saveRequests[0].suggestedName, "job_1-results.parquet");
  QFile f(savePath("out.parquet"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "PAR1-bytes");
  EXPECT_EQ(toasts(root_.get()).front(), "Saved " + savePath("out.parquet") + ".");
  EXPECT_TRUE(server_.requestsTo("/files/r.parquet").front().headers.count("authorization") == 0)
      << "downloads carry no console credentials";

  console::downloadResults(page(), "job_2");
  // The first toast is still counted here, so the second job's message brings the number to two.
  ASSERT_TRUE(spinUntil([&] { return toasts(root_.get()).size() == 2; }));
  EXPECT_TRUE(toasts(root_.get()).contains("This job has no results file (results are kept 7 days)."));
  // Still the one dialog from job_1: a job without results never reaches the save question.
  EXPECT_EQ(files_.saveRequests.size(), 1u);
}

TEST_F(ConsoleKit, SaveDownloadNamesCancelsAndFailures) {
  server_.on("/files/x.csv", [](const HttpRequest&) {
    HttpResponse r;
    r.body = "a,b\n";
    r.contentType = "text/csv";
    return r;
  });
  server_.on("/files/gone", [](const HttpRequest&) { return HttpResponse::json(404, Json{{"error", "no"}}); });
  app::AppController& a = signIn("admin");
  open<Blank>(a, "data");
  const QString base = server_.baseUrl().toString();
  // A cancelled dialog is no failure and shows nothing.
  QFuture<void> f = console::saveDownload(page(), QUrl(base + "/files/x.csv"), "../../x.csv");
  ASSERT_TRUE(spinUntil([&] { return f.isFinished(); }));
  // No answer was queued in saveAnswers, so this dialog was opened and counts as cancelled.
  ASSERT_EQ(files_.saveRequests.size(), 1u);
  // The folder parts of "../../x.csv" are dropped, so a suggested name cannot point outside the
  // folder the person picks.
  EXPECT_EQ(files_.saveRequests[0].suggestedName, "x.csv");
  EXPECT_NO_THROW(f.waitForFinished());
  // The condition never holds, so this runs the event loop for the full 100 ms and gives a late
  // toast time to appear before the check.
  spinUntil([] { return false; }, 100);
  EXPECT_TRUE(toasts(root_.get()).isEmpty());
  // A failed fetch fails the future and opens no dialog.
  QFuture<void> g = console::saveDownload(page(), QUrl(base + "/files/gone"), "gone.csv");
  ASSERT_TRUE(spinUntil([&] { return g.isFinished(); }));
  // waitForFinished rethrows the exception stored in the future, which is how the 404 reaches the
  // caller.
  EXPECT_ANY_THROW(g.waitForFinished());
  EXPECT_EQ(files_.saveRequests.size(), 1u);
}

TEST_F(ConsoleKit, RunSampleOpensTheJob_OrJobsWhenTheReplyNamesNone) {
  Json reply = Json{{"job_id", "job_s1"}};
  // The handler reads reply by reference at each request, so assigning to it further down changes
  // the second answer without a new route.
  server_.on("/samples/run", [&reply](const HttpRequest&) { return HttpResponse::json(200, reply); });
  app::AppController& a = signIn("admin");
  open<Blank>(a, "overview");
  console::runSample(page());
  ASSERT_TRUE(spinUntil([&] { return a.route() == "jobs"; }));
  EXPECT_EQ(a.params().at("job"), "job_s1");
  // The body is compared as text, so key order and spacing count too.
  EXPECT_EQ(server_.requestsTo("/samples/run").front().body,
            R"({"name":"canonical_book_10k.csv","output":"csv","surfaces":true})");
  EXPECT_TRUE(toasts(root_.get()).contains("Sample job started on 10,000 synthetic options. It takes about a minute."));

  // Leaves "jobs" first; otherwise the next wait would be met at once by the route left from the
  // first run.
  a.go("overview");
  reply = Json{{"ok", true}};
  console::runSample(page());
  ASSERT_TRUE(spinUntil([&] { return a.route() == "jobs"; }));
  // The job id of the first run must not linger in the route's parameters.
  EXPECT_TRUE(a.params().empty());
  EXPECT_TRUE(toasts(root_.get()).contains("The sample job was started, but the console did not say which job it is. "
                                           "Open Jobs to follow it."));
}

TEST_F(ConsoleKit, JobControlsShowStateModuleAndIds) {
  const console::Job failed(Json{{"job_id", "j"}, {"status", "failed"}, {"error", "bad row 7"}, {"report", Json{{"x", 1}}}});
  console::StatusChip chip(failed, systemNow());
  EXPECT_EQ(chip.accessibleName(), "failed");
  EXPECT_FALSE(chip.toolTip().isEmpty());
  const console::Job sample(Json{{"job_id", "j"}, {"status", "done"}, {"source", "sample"}});
  console::ModuleCell cell(sample);
  QStringList texts;
  for (auto* l : cell.findChildren<console::TextLine*>()) texts << l->text();
  // The job names no module and still reads "Greeks Engine"; its source, "sample", adds the second
  // text.
  EXPECT_EQ(texts, (QStringList{"Greeks Engine", " · sample"}));
  console::IdCell id(QStringLiteral("key_full_id"), QStringLiteral("key_full_id ····9f2a"));
  auto* line = id.findChild<console::TextLine*>();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "key_full_id ····9f2a");
  // The line shows the shortened form with the last four characters, while the tooltip keeps the
  // full id.
  EXPECT_EQ(line->toolTip(), "key_full_id");
}

}  // namespace tn::testing

namespace tn::testing {

// One cached load, two callers waiting on it at once: both hear the answer, and the console is asked once.
TEST_F(ConsoleKit, EveryCallerOfACachedLoadHearsItsOutcome) {
  // The 150 ms delay keeps the first load under way while the second caller asks for the same job.
  server_.on("/jobs/job-shared", [](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"job_id", "job-shared"}, {"status", "done"}}, std::chrono::milliseconds(150));
  });
  server_.on("/jobs/job-gone", [](const HttpRequest&) {
    return HttpResponse::json(404, Json{{"error", "No such job."}}, std::chrono::milliseconds(150));
  });
  auto& a = signIn("admin");
  open<Blank>(a, "jobs");
  QObject context;
  for (const std::string id : {"job-shared", "job-gone"}) {
    // Success and failure both add to this count, so the same check serves both ids. The callbacks
    // hold it by reference, so the wait below has to see both answers before the loop moves on.
    int heard = 0;
    for (int caller = 0; caller < 2; ++caller)
      console::loadJob(a, id) | tn::then(&context, [&heard](const console::Job&) { ++heard; }) |
          tn::onFailed(&context, [&heard](const std::exception&) { ++heard; });
    EXPECT_TRUE(spinUntil([&] { return heard == 2; })) << id << ": " << heard;
    // Two callers but one request, for the 404 as well: the second caller shares the failure
    // instead of asking again.
    EXPECT_EQ(server_.requestsTo("/jobs/" + id).size(), 1u) << id;
  }
}

}  // namespace tn::testing
