// The job results: the row readers and grouping, the results file as CSV and as Parquet from a loopback

#include "tn_design_system/overlay.h"
// console and its storage, the failures a page shows, and the picker's first choice.
#include "page_fixture.h"
#include "screens/console/model/chain.h"
#include "screens/console/results/job_picker.h"
#include "tn_data/parquet/parquet.h"

namespace tn::testing {

namespace {

console::ResultsTable table(const char* csv) { return console::resultsFromCsv(csv); }

// Copying through the iterator pair keeps zero bytes, which a Parquet body may hold, because the
// length comes from the vector and not from a terminator.
std::string bytesOf(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

TEST(ConsoleResults, CallFlagNumbersAndGrouping) {
  // Each of the five rows sets up one way of marking a call, and the remaining cells stay empty.
  // That also leaves T empty in row 0, which is why num0 gives NaN for it below rather than 0.
  const auto t = table("is_call,type,T,expiry,underlying\n0,C,,,\n,c,,,\n1.0,,,,\ntrue,,,,\n\"1\",,,,\n");
  EXPECT_TRUE(console::isCall(t, 0)) << "type C wins over is_call 0";
  EXPECT_FALSE(console::isCall(t, 1)) << "lower-case c is not a call";
  EXPECT_TRUE(console::isCall(t, 2));
  EXPECT_TRUE(console::isCall(t, 3)) << "the text true";
  EXPECT_TRUE(console::isCall(t, 4)) << "a quoted 1 reads as the number";
  EXPECT_TRUE(std::isnan(console::num0(t, 0, "T")));

  // Rows 0 and 1 fall into one expiry once the timestamp is cut to its date. Row 2 has no
  // underlying and takes its name from symbol, and with no expiry it is labelled by T to four
  // decimals, so 0.25 becomes T=0.2500. Rows 3 and 4 name nothing and go under ALL. The last row
  // joins SPY again although other groups came between, so there are three groups and not four.
  const auto g = console::groupChain(table(
      "underlying,symbol,expiry,T\nSPY,,2026-12-18T21:00:00Z,\nSPY,,2026-12-18,\n,QQQ,,0.25\n,,,x\n,,,2e21\nSPY,,2027-01-15,\n"));
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].underlying, "SPY");
  ASSERT_EQ(g[0].expiries.size(), 2u);
  EXPECT_EQ(g[0].expiries[0].expiry, "2026-12-18");
  EXPECT_EQ(g[0].expiries[0].rows, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(g[1].underlying, "QQQ");
  EXPECT_EQ(g[1].expiries[0].expiry, "T=0.2500");
  EXPECT_EQ(g[2].underlying, "ALL");
  EXPECT_EQ(g[2].expiries[0].expiry, "T=NaN");
  EXPECT_EQ(g[2].expiries[1].expiry, "T=2e+21");

  // Rows are fitted to the header's width of three: the short one is padded with null, and the
  // fourth cell of the long one is dropped.
  const auto shortRows = table("a,b,c\n1,2\n1,2,3,4\n");
  EXPECT_EQ(shortRows.rows[0], (std::vector<Json>{1, 2, nullptr}));
  EXPECT_EQ(shortRows.rows[1].size(), 3u);
}

// Fixture with one unfinished job and four finished ones, whose downloads are a CSV file, a
// Parquet file, a report alone, and a CSV link that answers 404.
class JobResults : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    const std::string base = server_.baseUrl().toString().toStdString();
    // Passing nullptr leaves the downloads key out of the job altogether, instead of sending it as
    // null.
    auto job = [base](const std::string& id, const std::string& status, Json downloads) {
      Json j{{"job_id", id}, {"status", status}, {"created", isoUtc(systemNow())}, {"filename", id + ".csv"}};
      if (!downloads.is_null()) j["downloads"] = downloads;
      return j;
    };
    // The order matters to the picker test: the running job stands first, so the first finished
    // job is the second entry, csv1.
    jobs_ = {{"jobs", {job("running1", "running", nullptr),
                       job("csv1", "done", {{"report.json", base + "/files/r.json"}, {"results.csv", base + "/files/results.csv"}}),
                       job("pq1", "done", {{"results.parquet", base + "/files/results.parquet"}, {"report.json", base + "/files/r.json"}}),
                       job("report1", "done", {{"report.json", base + "/files/r.json"}}),
                       job("gone1", "done", {{"results.csv", base + "/files/gone.csv"}})}},
             {"retention_days", 7}};
    // The list is read from jobs_ at request time, so a test can replace it midway. The routes for
    // single jobs below hold copies and keep answering as set up here.
    server_.on("/jobs", [this](const HttpRequest&) { return HttpResponse::json(200, jobs_); });
    for (const Json& j : jobs_["jobs"]) {
      const std::string id = j["job_id"];
      server_.on("/jobs/" + id, [j](const HttpRequest&) { return HttpResponse::json(200, j); });
    }
    server_.on("/files/results.csv", [](const HttpRequest&) {
      HttpResponse r;
      r.contentType = "text/csv";
      r.body = "underlying,expiry,K,is_call,iv\nSPY,2026-12-18,100,1,0.2\nSPY,2026-12-18,100,0,0.21\n";
      return r;
    });
    server_.on("/files/results.parquet", [](const HttpRequest&) {
      HttpResponse r;
      r.contentType = "application/octet-stream";
      // The second row has no iv. The writer stores that gap as NaN, and the test reads it back at
      // row 1.
      r.body = bytesOf(writeParquet({"underlying", "K", "iv"}, {"string", "double", "double"},
                                    {{std::string("QQQ"), 400.0, 0.18}, {std::string("QQQ"), 410.0, std::monostate{}}}));
      return r;
    });
    // The job still lists this link, so loading it fails at the download and not for lack of a
    // results entry.
    server_.on("/files/gone.csv", [](const HttpRequest&) { return HttpResponse::json(404, Json{{"error", "gone"}}); });
  }
  // Runs the event loop for up to 10 seconds until the future finishes. A load that failed throws
  // from result(); its message goes into failure when one is given, and the caller gets null, so
  // null must be tested before the table is used.
  std::shared_ptr<const console::ResultsTable> wait(console::ResultsFuture f, std::string* failure = nullptr) {
    EXPECT_TRUE(spinUntil([&] { return f.isFinished(); }, 10000));
    try {
      return f.result();
    } catch (const std::exception& e) {
      if (failure) *failure = e.what();
    }
    return nullptr;
  }
  Json jobs_;
};

TEST_F(JobResults, CsvAndParquetFilesReadAndFailuresSayWhy) {
  app::AppController& a = signIn("analyst");
  auto csv = wait(console::loadJobResults(a, "csv1"));
  ASSERT_NE(csv, nullptr);
  EXPECT_EQ(csv->columns, (std::vector<std::string>{"underlying", "expiry", "K", "is_call", "iv"}));
  EXPECT_EQ(csv->value(1, "iv"), 0.21);
  // This compares the pointers, so a second table with equal contents would not pass.
  EXPECT_EQ(wait(console::loadJobResults(a, "csv1")), csv) << "served from the cache";

  auto pq = wait(console::loadJobResults(a, "pq1"));
  ASSERT_NE(pq, nullptr);
  EXPECT_EQ(pq->value(0, "underlying"), "QQQ");
  EXPECT_EQ(pq->value(0, "K"), 400.0);
  EXPECT_TRUE(std::isnan(pq->value(1, "iv").get<double>())) << "a required column writes none as NaN";

  // The same string serves three failures and is cleared between them, so that an earlier message
  // cannot satisfy a later check.
  std::string failure;
  EXPECT_EQ(wait(console::loadJobResults(a, "report1"), &failure), nullptr);
  EXPECT_EQ(failure, "This job has no results to show (it may have expired: results are kept 7 days).");
  failure.clear();
  EXPECT_EQ(wait(console::loadJobResults(a, "gone1"), &failure), nullptr);
  EXPECT_FALSE(failure.empty());
  failure.clear();
  // The table is already held from the loads above. Without this the next call could be answered
  // from the cache and never meet the size limit.
  a.invalidate("results:csv1");
  // The third argument lowers the limit to 20, which the CSV's header line alone exceeds. The
  // message still names the usual 256 MB.
  EXPECT_EQ(wait(console::loadJobResults(a, "csv1", 20), &failure), nullptr);
  EXPECT_NE(failure.find("Tarnwick opens results files of up to 256 MB here."), std::string::npos) << failure;
}

TEST_F(JobResults, ThePickerChoosesTheNamedFinishedJobElseTheFirst) {
  app::AppController& a = signIn("analyst");
  // All the pickers in this test append here, so its size counts the hand-overs in total: 1 after
  // the first picker, 2 after the second and 3 after choose().
  std::vector<console::ResultsFuture> handed;
  root_ = std::make_unique<app::AppRoot>(a);
  TnOverlay::install(root_.get());
  // The job asked for exists but is still running, so the picker has to fall back to the first
  // finished one.
  auto* picker = new console::JobPicker(a, [&](console::ResultsFuture f) { handed.push_back(f); },
                                        std::string("running1"), root_.get());
  root_->resize(900, 300);
  root_->show();
  ASSERT_TRUE(spinUntil([&] { return !handed.empty(); }));
  EXPECT_EQ(picker->selected(), "csv1") << "a job that is not finished is not chosen";
  auto* named = new console::JobPicker(a, [&](console::ResultsFuture f) { handed.push_back(f); },
                                       std::string("pq1"), root_.get());
  ASSERT_TRUE(spinUntil([&] { return handed.size() == 2; }));
  EXPECT_EQ(named->selected(), "pq1");
  named->choose("csv1");
  // No waiting here: choose() must hand over its future before it returns, even though the results
  // may still be loading.
  EXPECT_EQ(handed.size(), 3u);
  ASSERT_NE(wait(handed.back()), nullptr);

  jobs_ = {{"jobs", Json::array()}};
  // Replacing jobs_ changes only what the server answers. The cached list has to be dropped too,
  // or the new picker could still see the old jobs.
  a.invalidate("jobs");
  auto* none = new console::JobPicker(a, [&](console::ResultsFuture f) { handed.push_back(f); }, std::nullopt, root_.get());
  // A Qt child added to a parent that is already visible stays hidden until it is shown itself,
  // and the text check needs it visible.
  none->show();
  ASSERT_TRUE(spinUntil([&] {
    return shows(none, "No finished jobs yet. Run the synthetic sample (10,000 options) or connect your data.");
  }));
  // With nothing to choose the callback is not called, so the count stays where choose() left it.
  EXPECT_EQ(handed.size(), 3u);
  EXPECT_EQ(none->selected(), std::nullopt);
}

}  // namespace tn::testing
