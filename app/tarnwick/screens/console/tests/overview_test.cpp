// The overview against a loopback console: the four calls at once, each failing alone, the details of the
// first six done jobs, the demo banner and the way on to a job.
#include <gtest/gtest.h>

#include "page_fixture.h"
#include "screens/console/common/console_env.h"
#include "screens/console/overview/overview_screen.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/placeholders.h"

namespace tn::testing {

namespace {

using namespace std::chrono;
using console::Job;

Json jobAt(const std::string& id, const std::string& status, Time created, Json extra = Json::object()) {
  Json j = {{"job_id", id}, {"status", status}, {"created", isoUtc(created)}};
  for (auto& [k, v] : extra.items()) j[k] = v;
  return j;
}

void clickAt(QWidget* w, QPoint p) {
  QMouseEvent down(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent up(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &down);
  QCoreApplication::sendEvent(w, &up);
  QCoreApplication::processEvents();
}

}  // namespace

class OverviewPageTest : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    const Time now = systemNow();
    Json list = Json::array();
    // Seven done jobs (only the first six have their details asked), then one of each other state.
    for (int i = 0; i < 7; ++i)
      list.push_back(jobAt("job-d" + std::to_string(i), "done", now - hours(1 + i),
                           {{"module", "iv"}, {"turnaround_s", 10 + i}, {"filename", "book" + std::to_string(i) + ".csv"}}));
    list.push_back(jobAt("job-run", "running", now - minutes(3)));
    list.push_back(jobAt("job-stall", "running", now - hours(7)));
    list.push_back(jobAt("job-fail", "failed", now - hours(2)));
    list.push_back(jobAt("job-ancient", "done", now - hours(200)));
    jobs_ = Json{{"jobs", list}, {"retention_days", 7}};
    const milliseconds delay(250);  // long enough that the four calls are seen waiting together
    server_.on("/jobs", [this, delay](const HttpRequest&) {
      if (fail_ == "jobs") return HttpResponse::json(500, Json{{"error", "Jobs are resting."}}, delay);
      if (unreadable_) return raw(*unreadable_);
      return HttpResponse::json(200, jobs_, delay);
    });
    server_.on("/usage", [this, delay](const HttpRequest&) {
      if (fail_ == "usage") return HttpResponse::json(500, Json{{"error", "Usage is resting."}}, delay);
      return HttpResponse::json(200, Json::parse(R"({"plan":{"name":"Team"},"days":[{"day":")" + isoUtc(systemNow()).substr(0, 10) +
                                                 R"(","quotes":1200,"requests":4}],"limits":{"cost_cap_usd":100,"month_cost_usd":12.5}})"),
                                delay);
    });
    server_.on("/health", [this, delay](const HttpRequest&) {
      if (fail_ == "health") return HttpResponse::json(500, Json{{"error", "Health is resting."}}, delay);
      return HttpResponse::json(
          200, Json::parse(R"({"api":{"ok":true,"version":"3.1","latency_ms":41.6},
                               "connections":[{"status":"connected","bucket":"acme-data","input_prefix":"in/"}]})"),
          delay);
    });
    server_.on("/keys", [this, delay](const HttpRequest&) {
      if (fail_ == "keys") return HttpResponse::json(500, Json{{"error", "Keys are resting."}}, delay);
      if (unreadable_) return raw(*unreadable_);
      return HttpResponse::json(200, keysReply(true), delay);
    });
    for (int i = 0; i < 7; ++i) {
      const std::string id = "job-d" + std::to_string(i);
      server_.on("/jobs/" + id, [this, id, i](const HttpRequest&) {
        if (failDetails_ || i == 1) return HttpResponse::json(404, Json{{"error", "No such job."}});
        Json report = {{"rows", 10000}, {"engine", {{"version", "2.4.1"}}}};
        if (i != 2) report["certificate_result_digest"] = std::string(63, 'a') + char('0' + i);
        return HttpResponse::json(200, jobAt(id, "done", systemNow() - hours(1 + i), {{"report", report},
                                                                                      {"finished", isoUtc(systemNow())}}));
      });
    }
  }
  size_t gets(const std::string& path) {
    size_t n = 0;
    for (const auto& r : server_.requestsTo(path)) n += r.method == "GET";
    return n;
  }
  // The top of a row in the table body's coordinates (the column titles stand above the first row).
  static int rowTop(TnTable<Job>* table, int row) {
    QWidget* h = table->headerCell(0);
    const int headerBottom = h->mapToGlobal(QPoint(0, h->height())).y() - table->body()->mapToGlobal(QPoint(0, 0)).y();
    return std::max(0, headerBottom) + row * 24;
  }
  // The Rows and Certificate cells of a job's row, as read on the screen.
  QStringList rowTexts(QWidget* page, int row) {
    auto* table = firstOf<TnTable<Job>>(page, QStringLiteral("tnOverviewJobs"));
    QStringList out;
    if (!table) return out;
    QWidget* body = table->body();
    const int top = rowTop(table, row);
    for (QWidget* w : body->findChildren<QWidget*>()) {
      const int y = w->mapTo(body, w->rect().center()).y();
      if (y >= top && y < top + 24 && !w->accessibleName().isEmpty()) out << w->accessibleName();
    }
    return out;
  }
  Json jobs_;
  std::string fail_;
  bool failDetails_ = false;
  std::optional<std::string> unreadable_;  // the body of the jobs and keys answers, status 200
  static HttpResponse raw(const std::string& body) {
    HttpResponse r;
    r.body = body;
    return r;
  }
};

TEST_F(OverviewPageTest, ShowsTheFirmAndLoadsTheFourCallsTogether) {
  auto& a = signIn("admin");
  auto* page = open<console::OverviewScreen>(a, "");
  EXPECT_NE(firstOf<TnLoading>(page), nullptr);
  // All four are asked before the first (delayed) answer is back.
  ASSERT_TRUE(spinUntil([&] { return server_.requests().size() >= 4; }));
  EXPECT_EQ(gets("/jobs"), 1u);
  EXPECT_EQ(gets("/usage"), 1u);
  EXPECT_EQ(gets("/health"), 1u);
  EXPECT_EQ(gets("/keys"), 1u);
  settle();
  // The six details arrive one request after another: wait for the last one to settle, then a little more so
  // that a seventh request, which must not come, would have been sent.
  spinUntil([&] { return shows(page, QStringLiteral("1 of the job details could not be loaded: No such job.")); });
  spinUntil([] { return false; }, 300);

  EXPECT_TRUE(shows(page, QStringLiteral("Example firm · Team · data attestation not recorded")));
  auto* table = firstOf<TnTable<Job>>(page, QStringLiteral("tnOverviewJobs"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->shown().size(), 8u);  // the first eight recent jobs; the 200-hour-old one is not recent
  for (const char* t : {"Hosted engine", "Version 3.1", "42 ms", "s3://acme-data/in/", "ci-runner", "to 2027-03-01"})
    EXPECT_TRUE(shows(page, QString::fromUtf8(t))) << t << "\n" << shownTexts(page).join("|").toStdString();
  EXPECT_FALSE(shows(page, QStringLiteral("Getting started")));
  EXPECT_NE(firstOf<TnBarChart>(page, QStringLiteral("tnOverviewActivity")), nullptr);

  // The details of the first six done jobs, once each; the seventh is never asked.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(gets("/jobs/job-d" + std::to_string(i)), 1u) << i;
  EXPECT_EQ(gets("/jobs/job-d6"), 0u);
  // A failed detail and one without a digest: "—", never "…" once settled; the rows of an arrived one.
  const QStringList arrived = rowTexts(page, 0);
  EXPECT_TRUE(arrived.contains(QStringLiteral("10,000"))) << arrived.join("|").toStdString();
  EXPECT_TRUE(arrived.contains(QString(12, 'a') + QStringLiteral("…"))) << arrived.join("|").toStdString();
  const QStringList failed = rowTexts(page, 1);
  EXPECT_TRUE(failed.contains(QStringLiteral("—"))) << failed.join("|").toStdString();
  EXPECT_FALSE(failed.contains(QStringLiteral("…")));
  EXPECT_TRUE(rowTexts(page, 2).contains(QStringLiteral("—")));
  EXPECT_TRUE(rowTexts(page, 6).contains(QStringLiteral("…")));  // job-d6: never asked, still "…"
  EXPECT_TRUE(shows(page, QStringLiteral("1 of the job details could not be loaded: No such job.")));
  auto* certs = firstOf<TnTable<Job>>(page, QStringLiteral("tnOverviewCertificates"));
  ASSERT_NE(certs, nullptr);
  EXPECT_EQ(certs->shown().size(), 4u);  // d0, d3, d4, d5
  shot(QStringLiteral("overview"));

  // A click on a row goes to that job.
  clickAt(table->body(), QPoint(table->body()->width() * 55 / 100, rowTop(table, 1) + 12));
  EXPECT_EQ(a.route(), "jobs");
  EXPECT_EQ(a.params().at("job"), "job-d1");
}

TEST_F(OverviewPageTest, EachCallFailingAloneSaysSo) {
  struct Case {
    const char* fail;
    std::vector<const char*> shown, notShown;
  };
  const Case cases[] = {
      {"usage",
       {"Usage could not be loaded: Usage is resting.", "Example firm · data attestation not recorded"},
       {"No metered usage in the last 31 days."}},
      {"health", {"Could not be loaded", "Status unknown"}, {"None", "42 ms"}},
      {"keys", {"API keys could not be loaded: Keys are resting."}, {"No API keys yet."}},
      {"jobs",
       {"Jobs could not be loaded: Jobs are resting.", "Run a sample", "Connect data",
        "Firm created and data attested"},
       {"No jobs in the last 7 days"}},
  };
  for (const Case& c : cases) {
    fail_ = c.fail;
    auto& a = signIn("admin");
    auto* page = open<console::OverviewScreen>(a, "");
    settle();
    spinUntil([] { return false; }, 200);
    for (const char* t : c.shown) EXPECT_TRUE(shows(page, QString::fromUtf8(t))) << c.fail << ": " << t;
    for (const char* t : c.notShown) EXPECT_FALSE(shows(page, QString::fromUtf8(t))) << c.fail << ": " << t;
    // The other parts are as without the failure.
    if (std::string(c.fail) != "health") {
      EXPECT_TRUE(shows(page, QStringLiteral("42 ms"))) << c.fail;
    }
    if (std::string(c.fail) != "keys") {
      EXPECT_TRUE(shows(page, QStringLiteral("ci-runner"))) << c.fail;
    }
    shot(QStringLiteral("overview-failed-") + c.fail);
    root_.reset();
    server_.clear();
  }
}

// A reply with status 200 that cannot be read is a failure the page names, never an empty firm.
TEST_F(OverviewPageTest, AnUnreadableAnswerIsNamedNotShownAsEmpty) {
  const std::pair<const char*, std::string> bodies[] = {
      {"junk", "\x01\x02 not json {"},
      {"100,000-deep arrays", std::string(100000, '[') + std::string(100000, ']')},
      {"invalid UTF-8", "{\"jobs\":[{\"job_id\":\"\xff\xfe\"}],\"keys\":[]}"},
      {"HTML", "<!doctype html><html><body>Service Unavailable</body></html>"},
      {"NaN", R"({"jobs":[{"job_id":"a","turnaround_s":NaN}],"keys":[]})"},
      {"1e400", R"({"jobs":[{"job_id":"a","turnaround_s":1e400}],"keys":[]})"},
  };
  const QString reason = QStringLiteral("The Tarnwick API sent an answer Tarnwick cannot read. Try again.");
  for (const auto& [name, body] : bodies) {
    SCOPED_TRACE(name);
    unreadable_ = body;
    auto& a = signIn("admin");
    auto* page = open<console::OverviewScreen>(a, "");
    settle();
    EXPECT_TRUE(
        spinUntil([&] { return shows(page, QStringLiteral("Jobs could not be loaded: ") + reason); }));
    EXPECT_TRUE(shows(page, QStringLiteral("API keys could not be loaded: ") + reason));
    EXPECT_FALSE(shows(page, QStringLiteral("No jobs in the last 7 days")));
    EXPECT_FALSE(shows(page, QStringLiteral("No API keys yet.")));
    root_.reset();
    server_.clear();
  }
}

TEST_F(OverviewPageTest, AllSixDetailsFailingSettleTheCertificates) {
  failDetails_ = true;
  auto& a = signIn("admin");
  auto* page = open<console::OverviewScreen>(a, "");
  settle();
  spinUntil([&] { return shows(page, QStringLiteral("6 of the job details could not be loaded: No such job.")); });
  EXPECT_FALSE(shows(page, QStringLiteral("Loading certificates")));
  EXPECT_TRUE(shows(page, QStringLiteral("6 of the job details could not be loaded: No such job.")));
}

TEST_F(OverviewPageTest, DemoFirmShowsTheBanner) {
  auto& a = signIn("admin");
  a.setMe(console::Me(Json{{"email", "admin@firm.test"}, {"role", "admin"},
                           {"firm", {{"name", "Demo firm"}, {"demo", true}, {"attestation", "synthetic"}}}}));
  auto* page = open<console::OverviewScreen>(a, "");
  settle();
  EXPECT_TRUE(shows(page, QStringLiteral("Demo firm.")));
  EXPECT_TRUE(shows(page, QStringLiteral("Demo firm · Team · data attestation Synthetic")));
}

}  // namespace tn::testing
