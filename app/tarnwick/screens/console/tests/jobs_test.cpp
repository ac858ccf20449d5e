// The jobs page and the job detail: the figures, filters and daily bars as rules, and the page and its
// polling detail against a loopback console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "page_fixture.h"
#include "scoped_tz.h"
#include "screens/console/certificates/certificate_panel.h"
#include "screens/console/common/console_env.h"
#include "screens/console/common/controls.h"
#include "screens/console/jobs/job_detail.h"
#include "screens/console/jobs/jobs_screen.h"
#include "screens/console/model/jobs_figures.h"
#include "tn_core/format.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/note.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/tokens.h"

namespace tn::testing {
namespace {

using console::Job;
using namespace std::chrono;

// The parsed time is dereferenced without a check, so pass only literals that are valid ISO times.
Time at(const char* iso) { return *parseIso(iso); }

// The extra members are written last, so they can also replace the id, status or creation time set
// before them.
Json jobAt(const std::string& id, const std::string& status, Time created, Json extra = Json::object()) {
  Json j = {{"job_id", id}, {"status", status}, {"created", isoUtc(created)}};
  for (auto& [k, v] : extra.items()) j[k] = v;
  return j;
}

using tn::testing::ScopedTz;

TEST(JobsRules, FiguresFollowTheDisplayLabels) {
  const Time now = at("2026-12-27T12:00:00Z");
  EXPECT_EQ(console::jobsFigures({}, now).total, 0);
  EXPECT_FALSE(console::jobsFigures({}, now).medianTurnaround);
  // With no jobs the size total is shown as an empty text, not as zero bytes.
  EXPECT_EQ(tnBytes(console::jobsFigures({}, now).inputBytes), "");

  const std::vector<Job> jobs{
      Job(jobAt("a", "done", now - hours(2), {{"turnaround_s", 10}, {"input_bytes", 1024}})),
      Job(jobAt("b", "done", now - hours(3), {{"turnaround_s", "20"}})),
      Job(jobAt("c", "done", now - days(8))),           // expired, whatever its status
      Job(jobAt("d", "running", now - hours(7))),       // stalled: failed
      Job(jobAt("e", "created", now - hours(30))),      // never uploaded: expired
      Job(jobAt("f", "created", now - hours(2))),       // still live
      Job(Json{{"job_id", "g"}, {"status", "running"}}) // no created: age 0, live
  };
  // The four groups do not overlap: 2 done, 1 failed, 2 expired and 2 running make the 7 jobs. Age
  // comes before status, so an old "done" job counts as expired and a "running" one without
  // progress as failed.
  const console::JobsFigures f = console::jobsFigures(jobs, now);
  EXPECT_EQ(f.total, 7);
  EXPECT_EQ(f.done, 2);
  EXPECT_EQ(f.failed, 1);
  EXPECT_EQ(f.expired, 2);
  EXPECT_EQ(f.running, 2);
  // The turnaround given as the text "20" counts like a number. The two values are 10 and 20, and
  // with an even number the upper one is taken, not their mean.
  ASSERT_TRUE(f.medianTurnaround);
  EXPECT_EQ(tnDur(*f.medianTurnaround), "20.0 s");  // the upper of the two middle values
  EXPECT_EQ(f.inputBytes, 1024);

  struct Case {
    const char* filter;
    std::vector<std::string> ids;
  };
  // The filters use the same derived labels as the figures. "other" gathers the expired jobs and
  // those still live, so "done", "failed" and "other" together give back the full list. The order
  // of the jobs is kept.
  for (const Case& c : std::vector<Case>{{"all", {"a", "b", "c", "d", "e", "f", "g"}},
                                         {"done", {"a", "b"}},
                                         {"failed", {"d"}},
                                         {"other", {"c", "e", "f", "g"}}}) {
    std::vector<std::string> ids;
    for (const Job& j : console::jobFilter(jobs, c.filter, now)) ids.push_back(j.id());
    EXPECT_EQ(ids, c.ids) << c.filter;
  }
  EXPECT_TRUE(console::jobFilter({Job(jobAt("a", "done", now))}, "failed", now).empty());
}

TEST(JobsRules, DailyBarsAreLocalCalendarDates) {
  {
    // Each zone has its own block, so the Berlin object is gone before the New York one is made.
    ScopedTz tz("Europe/Berlin");
    // 23:30 local yesterday is 22:30 UTC: yesterday's bar, though today's UTC date would differ at 00:30.
    const Time now = at("2026-12-27T10:00:00Z");
    const auto bars = console::jobsPerDay({Job(jobAt("a", "done", at("2026-12-26T22:30:00Z"))),
                                           Job(jobAt("b", "done", at("2026-12-26T23:30:00Z"))),
                                           Job(jobAt("c", "done", at("2026-12-20T12:00:00Z"))),
                                           Job(Json{{"job_id", "d"}})},
                                          now);
    ASSERT_EQ(bars.size(), 7u);
    // Seven bars end with today, December 27, so the first is the 21st and the job of the 20th
    // falls just outside.
    EXPECT_EQ(bars.front().label, "Dec 21");
    EXPECT_EQ(bars[5].label, "Dec 26");
    EXPECT_EQ(bars[5].count, 1);  // 23:30 local on the 26th
    EXPECT_EQ(bars[6].label, "Dec 27");
    EXPECT_EQ(bars[6].count, 1);  // 00:30 local on the 27th
    double sum = 0;
    for (const auto& b : bars) sum += b.count;
    EXPECT_EQ(sum, 2);  // the 20th is outside the week; no "created" counts nowhere
  }
  {
    ScopedTz tz("America/New_York");
    // The week of the November clock change: stepping back by 24 hours from midnight would repeat a date.
    const auto bars = console::jobsPerDay({}, at("2026-11-03T05:30:00Z"));
    std::vector<std::string> labels;
    for (const auto& b : bars) labels.push_back(b.label);
    // The given time is 00:30 on November 3 in New York, so that day is the last bar. The day of
    // the clock change, November 1, has 25 hours and must still appear exactly once.
    EXPECT_EQ(labels, (std::vector<std::string>{"Oct 28", "Oct 29", "Oct 30", "Oct 31", "Nov 1", "Nov 2", "Nov 3"}));
  }
}

TEST(JobsRules, DetailFigures) {
  struct Case {
    Json report;
    std::string rows, solved, compute;
  };
  // "n" and "iv_solved" are read when "rows" and "solved" are absent. Compute is the sum of the
  // timings, 0.2 + 1.3 = 1.5 s, and a timing given as text is left out of it. An empty timings
  // object still sums to zero seconds, while timings that are no object give no figure at all.
  for (const Case& c : std::vector<Case>{
           {Json{{"rows", 10000}, {"solved", 9876}, {"timings_s", {{"load", 0.2}, {"solve", 1.3}}}}, "10,000", "9,876", "1.5 s"},
           {Json{{"n", 12}, {"iv_solved", 3}, {"timings_s", Json::object()}}, "12", "3", tnDur(0.0)},
           {Json{{"timings_s", {{"a", 0.5}, {"b", "2"}}}}, "", "", tnDur(0.5)},
           {Json{{"timings_s", 4}}, "", "", ""},
           {Json(), "", "", ""}}) {
    const auto f = console::jobDetailFigures(Job(Json{{"report", c.report}, {"runner", "lambda"}}));
    EXPECT_EQ(f.rows, c.rows) << c.report.dump();
    EXPECT_EQ(f.solved, c.solved) << c.report.dump();
    EXPECT_EQ(f.compute, c.compute) << c.report.dump();
    EXPECT_EQ(f.runner, "lambda");
  }
  EXPECT_EQ(console::jobDetailFigures(Job()).turnaround, "");
}

// The handlers read the members below when a request arrives, not when they are registered. A test
// can therefore change the list, its status, the certificate or the run of statuses between two
// requests.
class JobsPageTest : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    const Time now = systemNow();
    jobs_ = Json{{"jobs",
                  {jobAt("job_done", "done", now - hours(2),
                         {{"module", "iv"}, {"filename", "<b>bold</b>.csv"}, {"turnaround_s", 12.5}, {"input_bytes", 2048}}),
                   jobAt("job_stalled", "running", now - hours(7), {{"filename", "big.parquet"}}),
                   jobAt("job_sample", "running", now - minutes(5), {{"source", "sample"}, {"filename", "sample.csv"},
                                                                    {"key_name", "ci-runner"}}),
                   jobAt("job_old", "done", now - days(8))}},
             {"retention_days", 7}};
    server_.on("/jobs", [this](const HttpRequest&) {
      if (jobsStatus_ != 200) return HttpResponse::json(jobsStatus_, Json{{"error", "The console is resting."}});
      return HttpResponse::json(200, jobs_);
    });
    server_.on("/jobs/job_live", [this](const HttpRequest&) {
      // Each request moves job_live one status on, and the last status repeats once the list is
      // used up. liveStatuses_ must hold at least one entry, because size() - 1 wraps round for an
      // empty vector.
      const size_t i = std::min(liveIndex_++, liveStatuses_.size() - 1);
      Json j = jobAt("job_live", liveStatuses_[i], systemNow() - minutes(1), {{"report", {{"rows", 10000}}}});
      if (liveStatuses_[i] == "done")
        j["downloads"] = {{"results.csv", server_.baseUrl().toString().toStdString() + "/files/results.csv"},
                          {"certificate.json", server_.baseUrl().toString().toStdString() + "/files/certificate.json"},
                          {"report.json", server_.baseUrl().toString().toStdString() + "/files/report.json"}};
      return HttpResponse::json(200, j);
    });
    server_.on("/jobs/job_live/certificate", [this](const HttpRequest&) { return HttpResponse::json(200, cert_); });
    server_.on("/jobs/job_stalled", [](const HttpRequest&) {
      return HttpResponse::json(200, jobAt("job_stalled", "running", systemNow() - hours(7)));
    });
    // This detail differs from the same job in the list: the list has it done 8 days ago, the
    // detail created 30 hours ago and never uploaded.
    server_.on("/jobs/job_old", [](const HttpRequest&) {
      return HttpResponse::json(200, jobAt("job_old", "created", systemNow() - hours(30)));
    });
    server_.on("/jobs/job_failed", [](const HttpRequest&) {
      return HttpResponse::json(200, jobAt("job_failed", "failed", systemNow() - minutes(3)));
    });
    server_.on("/jobs/job_missing", [](const HttpRequest&) {
      return HttpResponse::json(404, Json{{"error", "No such job."}});
    });
    // The reply is held back 300 ms, which leaves time to destroy the page while the request is
    // under way.
    server_.on("/jobs/job_slow", [](const HttpRequest&) {
      return HttpResponse::json(200, jobAt("job_slow", "running", systemNow()), milliseconds(300));
    });
  }
  // Tests that install the clock mostly leave it in place, and a failed ASSERT can also end a test
  // early. Removing it here keeps it from reaching the next test.
  void TearDown() override {
    ConsolePages::TearDown();
    if (TnTestClock::installed()) TnTestClock::uninstall();
  }
  size_t gets(const std::string& path) {
    size_t n = 0;
    for (const auto& r : server_.requestsTo(path)) n += r.method == "GET";
    return n;
  }
  // The condition is never true, so this runs the event loop for the given time. It does not move
  // the test clock, which changes only through advance().
  void spin(int ms = 150) { spinUntil([] { return false; }, ms); }

  // The body is put together as text so that its members stay in the order written, with the
  // signature at the end. The key has 64 characters, and the endorsement and signature 128 each.
  static std::string signedText(const std::string& digest) {
    return R"({"result_digest":")" + digest + R"(","engine":{"version":"2.4.1"},"calls":[{"route":"v1/iv"},{"route":"v1/iv"}],)" +
           R"("signer":{"key":")" + std::string(64, 'a') + R"(","endorsement":")" + std::string(128, 'b') +
           R"("},"signature":")" + std::string(128, 'c') + R"("})";
  }
  Json jobs_;
  // The digest in the object is "d0" and the one in the signed text is 64 times "d". That
  // difference lets a test tell which of the two the panel shows.
  Json cert_ = Json{{"certificate", {{"result_digest", "d0"}}},
                    {"check", {{"signature_valid", true}, {"key_endorsed_by_root", true}, {"root_pinned", false}}},
                    {"certificate_text", signedText(std::string(64, 'd'))}};
  int jobsStatus_ = 200;
  std::vector<std::string> liveStatuses_{"uploaded", "running", "done"};
  size_t liveIndex_ = 0;
};

TEST_F(JobsPageTest, ListShowsFiguresFiltersAndBars) {
  auto& a = signIn("admin");
  auto* page = open<console::JobsScreen>(a, "jobs");
  settle();
  // Server text is drawn as it stands, markup included.
  for (const char* t : {"<b>bold</b>.csv", " · sample", "big.parquet"}) EXPECT_TRUE(shows(page, QString::fromUtf8(t))) << t;
  auto* table = firstOf<TnTable<const Job*>>(page);
  ASSERT_NE(table, nullptr);
  // The unfiltered list holds all four jobs, the expired one included.
  EXPECT_EQ(table->shown().size(), 4u);
  EXPECT_TRUE(firstOf<TnMetricStrip>(page) != nullptr);
  EXPECT_TRUE(firstOf<TnBarChart>(page) != nullptr);
  spin(400);
  shot(QStringLiteral("jobs-list"));

  auto* seg = firstOf<TnSegmented<std::string>>(page);
  ASSERT_NE(seg, nullptr);
  ASSERT_EQ(seg->count(), 4);
  // The segments are pressed by position: 0 is "All", 1 "Done" and 2 "Failed".
  press(seg->segment(2));  // "Failed"
  spin();
  EXPECT_TRUE(shows(page, QStringLiteral("big.parquet")));  // the stalled job
  EXPECT_FALSE(shows(page, QStringLiteral("<b>bold</b>.csv")));
  seg = firstOf<TnSegmented<std::string>>(page);
  ASSERT_NE(seg, nullptr);
  press(seg->segment(1));  // "Done"
  spin();
  EXPECT_TRUE(shows(page, QStringLiteral("<b>bold</b>.csv")));
  EXPECT_FALSE(shows(page, QStringLiteral("big.parquet")));
  EXPECT_EQ(gets("/jobs"), 1u);  // filtering never asks again
  // The same list shows the other jobs: neither the table nor the filter is made again.
  EXPECT_EQ(firstOf<TnTable<const Job*>>(page), table);
  EXPECT_EQ(firstOf<TnSegmented<std::string>>(page), seg);
  press(seg->segment(0));  // "All"
  spin();
  EXPECT_EQ(table->shown().size(), 4u);
  EXPECT_TRUE(shows(page, QStringLiteral("big.parquet")));
}

TEST_F(JobsPageTest, EmptyReplyAndFailure) {
  jobs_ = Json{{"jobs", Json::array()}};
  auto& a = signIn("admin");
  auto* page = open<console::JobsScreen>(a, "jobs");
  settle();
  EXPECT_TRUE(firstOf<console::EmptyJobs>(page) != nullptr);
  EXPECT_FALSE(shows(page, QStringLiteral("Jobs per day")));
  EXPECT_EQ(firstOf<TnBarChart>(page), nullptr);

  // The list has already loaded once, so the failure is met on a refresh and not on the first
  // load.
  jobsStatus_ = 500;
  button(page, QStringLiteral("Refresh"))->props().onPressed();
  settle();
  EXPECT_EQ(gets("/jobs"), 2u);
  EXPECT_EQ(firstOf<TnMetricStrip>(page), nullptr);
  EXPECT_TRUE(firstOf<TnNote>(page) != nullptr);
  // Refresh must outlast the failure, as it is the way to ask again.
  EXPECT_NE(button(page, QStringLiteral("Refresh")), nullptr);
}

TEST_F(JobsPageTest, DetailPollsUntilDoneThenReloadsTheList) {
  // The clock goes in before the page is opened, so that the page's first poll is already planned
  // on it.
  TnTestClock::install(1000);
  auto& a = signIn("admin");
  auto* page = open<console::JobsScreen>(a, "jobs", {{"job", "job_live"}});
  settle();
  spin();
  EXPECT_EQ(gets("/jobs/job_live"), 1u);
  EXPECT_TRUE(shows(page, QStringLiteral("Updating every 3 seconds…")));
  EXPECT_EQ(gets("/jobs"), 1u);

  // 2999 ms and then 1 ms more pin the interval to exactly 3 seconds: a shorter one would show as
  // an early request, a longer one as a missing second request.
  TnTestClock::advance(2999);
  spin();
  EXPECT_EQ(gets("/jobs/job_live"), 1u);  // nothing before the 3 seconds
  // Each answer is shown, and the next poll planned, before the clock moves on: under the sanitizers a
  // reply's continuation can wait behind a repaint for longer than a short spin.
  auto* detail = firstOf<console::JobDetail>(page);
  ASSERT_NE(detail, nullptr);
  TnTestClock::advance(1);
  EXPECT_TRUE(spinUntil([&] { return shows(detail, QStringLiteral("running")); }));
  EXPECT_EQ(gets("/jobs/job_live"), 2u);
  TnTestClock::advance(3000);
  EXPECT_TRUE(spinUntil([&] { return shows(detail, QStringLiteral("done")); }));
  settle();
  // The three requests match the three statuses: "uploaded" on opening, then "running" and "done"
  // after one interval each.
  EXPECT_EQ(gets("/jobs/job_live"), 3u);
  EXPECT_EQ(gets("/jobs"), 2u);  // the finished job reloads the list once
  EXPECT_FALSE(shows(page, QStringLiteral("Updating every 3 seconds…")));
  for (const char* name : {"results.csv", "certificate.json", "report.json", "Open in Greeks Engine", "Fit surface"})
    EXPECT_NE(button(page, QString::fromUtf8(name)), nullptr) << name;
  EXPECT_TRUE(spinUntil([&] { return shows(page, QStringLiteral("Pass: Signature matches the certificate body")); }));
  EXPECT_EQ(gets("/jobs/job_live/certificate"), 1u);
  shot(QStringLiteral("jobs-detail"));

  // Thirty seconds would be ten more intervals, so a poll still planned would show in the counts.
  TnTestClock::advance(30000);
  spin();
  EXPECT_EQ(gets("/jobs/job_live"), 3u);  // polling has ended
  EXPECT_EQ(gets("/jobs"), 2u);

  button(page, QStringLiteral("Open in Greeks Engine"))->props().onPressed();
  EXPECT_EQ(a.route(), "greeks");
  // The button hands the job on as a route parameter, which is how the Greeks page knows which
  // results to load.
  EXPECT_EQ(a.params().at("job"), "job_live");
}

TEST_F(JobsPageTest, FinishedStalledExpiredAndFailedJobsAreNotPolled) {
  struct Case {
    std::string id;
    QString note;
    bool noteShown;
  };
  // Each detail fetches once and stops: a finished, a stalled, a never-uploaded, a failed and an unknown job.
  liveStatuses_ = {"done"};
  auto& a = signIn("admin");
  // The list is loaded once before the loop, so the zero list requests checked for each case rest
  // on this cached copy.
  open<console::JobsScreen>(a, "jobs");
  settle();
  for (const Case& c : std::vector<Case>{
           {"job_live", {}, false},
           {"job_stalled", QStringLiteral("No progress for more than 6 hours."), true},
           {"job_old", QStringLiteral("The file was never uploaded, and the upload link has expired."), true},
           {"job_failed", QStringLiteral("The engine reported an error. Open the job for details."), true},
           {"job_missing", QStringLiteral("No such job."), true}}) {
    TnTestClock::install(1000);
    // The recorded requests are dropped so that the counts belong to this case alone. The handlers
    // stay and go on answering.
    server_.clear();
    auto* page = open<console::JobsScreen>(a, "jobs", {{"job", c.id}});
    settle();
    spin();
    // Ten seconds cover more than three polling intervals, so a job wrongly taken for active would
    // be fetched again.
    TnTestClock::advance(10000);
    spin();
    EXPECT_EQ(gets("/jobs/" + c.id), 1u) << c.id;
    EXPECT_EQ(gets("/jobs"), 0u) << c.id;  // cached from before, and no onChange without an active copy
    if (c.noteShown) {
      EXPECT_TRUE(shows(page, c.note)) << c.id;
    }
    // The clock is removed at the end of each round because the next round installs its own.
    TnTestClock::uninstall();
  }
}

// A figure the job has not got (a stalled job has no report, runner or turnaround) reads "—", not a blank.
TEST_F(JobsPageTest, ADetailWithoutFiguresShowsDashesInItsTiles) {
  auto& a = signIn("admin");
  auto* page = open<console::JobsScreen>(a, "jobs", {{"job", "job_stalled"}});
  settle();
  TnKpiStrip* strip = nullptr;
  // The condition also stores the strip it finds, so the pointer is set once the wait succeeds.
  ASSERT_TRUE(spinUntil([&] { return (strip = firstOf<TnKpiStrip>(page)) != nullptr; }));
  std::vector<std::pair<QString, QString>> tiles;
  for (const TnKpi& k : strip->kpis()) tiles.emplace_back(k.label, k.value);
  const QString dash = QStringLiteral("\u2014");
  // Labels and values are compared together and in order, so a missing, extra or moved tile fails
  // as well.
  EXPECT_EQ(
      tiles,
      (std::vector<std::pair<QString, QString>>{
          {"Rows", dash}, {"IV solved", dash}, {"Turnaround", dash}, {"Compute", dash}, {"Runner", dash}}));
}

TEST_F(JobsPageTest, ClosingDuringAFetchLeavesNothingBehind) {
  TnTestClock::install(1000);
  auto& a = signIn("admin");
  auto* page = open<console::JobsScreen>(a, "jobs", {{"job", "job_slow"}});
  ASSERT_NE(page, nullptr);
  // 20 ms is enough to send the request but well short of the 300 ms the reply takes.
  spin(20);
  root_.reset();  // the page and its detail go while the reply is on its way
  // Waiting 500 ms lets the reply arrive after its page has gone. The clock is then moved past
  // several intervals to show that no poll was left planned.
  spin(500);
  TnTestClock::advance(10000);
  spin();
  EXPECT_EQ(gets("/jobs/job_slow"), 1u);
}

TEST(CertificateFields, ComeFromTheSignedBodyFirst) {
  const std::string signedText = R"({"result_digest":"from-text","calls":[],"signer":{"key":"k","endorsement":"e"},"signature":")" +
                                 std::string(128, 'c') + R"("})";
  EXPECT_EQ(console::certificateFields(Json{{"certificate", {{"result_digest", "from-object"}}},
                                            {"certificate_text", signedText}})["result_digest"],
            "from-text");
  // Without a signed body the console's object is all there is.
  EXPECT_EQ(console::certificateFields(Json{{"certificate", {{"result_digest", "from-object"}}},
                                            {"certificate_text", R"({"result_digest":"x"})"}})["result_digest"],
            "from-object");
  // A certificate that is not an object gives an empty object, so a caller can look up fields
  // without checking for this first.
  EXPECT_EQ(console::certificateFields(Json{{"certificate", 3}}), Json::object());
}

// The panel of the job "job_live", built as the fixture builds pages.
struct LivePanel : console::CertificatePanel {
  // The test's open<> builds a page from a ScreenContext, while the panel wants the controller and
  // a job id. This constructor joins the two.
  explicit LivePanel(app::ScreenContext& c) : CertificatePanel(c.app, "job_live") {}
};

TEST_F(JobsPageTest, CertificatePanelVerdictsAndTheDeviceCheck) {
  auto& a = signIn("admin");
  struct Case {
    Json check;
    std::vector<QString> rows;  // what a person reads
  };
  // A verdict passes only for a JSON true. The text "true" and the number 1 both fail, and so does
  // root_pinned when it is absent. An error in the check is shown as its own text.
  for (const Case& c : std::vector<Case>{
           {Json{{"signature_valid", true}, {"key_endorsed_by_root", true}, {"root_pinned", true}},
            {"Pass: Signature matches the certificate body", "Pass: Signing key endorsed by the Tarnwick root",
             "Pass: Root key is the published one"}},
           {Json{{"signature_valid", "true"}, {"key_endorsed_by_root", 1}},
            {"Fail: Signature matches the certificate body", "Fail: Signing key endorsed by the Tarnwick root",
             "Fail: Root key is the published one"}},
           {Json{{"signature_valid", true}, {"error", "The console could not read the certificate."}},
            {"The console could not read the certificate."}}}) {
    cert_["check"] = c.check;
    // The certificate is cached under this key. Without dropping it, the second and third rounds
    // would show the answer of the first.
    a.invalidate("cert:job_live");
    auto* panel = open<LivePanel>(a, "jobs");
    (void)panel;
    ASSERT_TRUE(spinUntil([&] { return shows(root_.get(), QStringLiteral("Verify on this device")); }));
    for (const QString& r : c.rows)
      EXPECT_TRUE(spinUntil([&] { return shows(root_.get(), r); })) << r.toStdString() << " " << c.check.dump();
  }
  // The steps name what the project ships and no placeholder page.
  const QString all = shownTexts(root_.get()).join('\n');
  // The command must carry the root key from the console's own trust settings, so it is built from
  // them here and not typed in.
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("tnkey verify certificate.json ") +
                                    QString::fromStdString(console::consoleEnv(a).trust.rootHex)))
      << all.toStdString();
  for (const char* gone : {"tn_verify_lite", "python", "onboarding kit", "tarnwick.example", "published at"})
    EXPECT_FALSE(all.contains(QString::fromUtf8(gone), Qt::CaseInsensitive)) << gone;
  // The figures are those of the signed text, not of the console's object.
  EXPECT_TRUE(shows(root_.get(), QString(64, 'd')));
  EXPECT_FALSE(shows(root_.get(), QStringLiteral("d0")));
  shot(QStringLiteral("job-certificate"));

  // The device check: a pass, a fail and a throw each take the button away for the life of the panel.
  struct Local {
    std::function<app::CertificateCheck(std::string_view)> verify;
    std::vector<QString> rows;
  };
  for (const Local& l : std::vector<Local>{
           {[](std::string_view) { return app::CertificateCheck{.signatureOk = true, .keyEndorsed = false}; },
            {"Pass: Signature (this device)", "Fail: Endorsement by the root (this device)"}},
           {[](std::string_view) -> app::CertificateCheck { throw app::CertificateFormatError("no signature in this certificate"); },
            {"no signature in this certificate"}}}) {
    // The check is replaced before the panel is opened. The first stand passes the signature and
    // fails the endorsement, which shows that the two results get separate rows. The second
    // throws, and its message becomes the row.
    a.extension<console::ConsoleEnv>().trust.verify = l.verify;
    open<LivePanel>(a, "jobs");
    ASSERT_TRUE(spinUntil([&] { return shows(root_.get(), QStringLiteral("Verify on this device")); }));
    button(root_.get(), QStringLiteral("Verify on this device"))->props().onPressed();
    ASSERT_TRUE(spinUntil([&] { return !shows(root_.get(), QStringLiteral("Verify on this device")); }));
    // New widgets are shown one event-loop turn after they join the page.
    for (const QString& r : l.rows) EXPECT_TRUE(spinUntil([&] { return shows(root_.get(), r); })) << r.toStdString();
    // Checked again after the rows have appeared, so a button that came back along with the result
    // would be noticed.
    EXPECT_FALSE(shows(root_.get(), QStringLiteral("Verify on this device")));
  }

  // The raw text toggles; the columns stack below 900 units.
  ASSERT_TRUE(spinUntil([&] { return button(root_.get(), QStringLiteral("Raw certificate")) != nullptr; }));
  button(root_.get(), QStringLiteral("Raw certificate"))->props().onPressed();
  ASSERT_TRUE(spinUntil([&] { return button(root_.get(), QStringLiteral("Hide the raw certificate")) != nullptr; }));
  // 899 and 900 are the two sides of the limit: at exactly 900 the columns stand side by side.
  for (const auto& [w, stacked] : std::vector<std::pair<int, bool>>{{899, true}, {900, false}}) {
    auto* cols = root_->findChild<QWidget*>(QStringLiteral("tnCertColumns"));
    ASSERT_NE(cols, nullptr);
    cols->resize(w, cols->height());
    // The property is read straight after the resize with no event loop in between, so the panel
    // must restack while it handles the resize.
    EXPECT_EQ(cols->property("tnStacked").toBool(), stacked) << w;
  }
}

}  // namespace
}  // namespace tn::testing
