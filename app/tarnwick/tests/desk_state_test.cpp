// The desk state: its operations and their notifications, datasets, book runs on the local and the hosted
// engine, the demo, and the desk folder's files.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>

#include "app_fixture.h"
#include "desktop/app/desk_files.h"
#include "engine_test_support.h"
#include "http_double.h"
#include "tn_data/src/synthetic_chain.h"
#include "tn_engine/src/ffi_engine.h"

namespace tn::testing {
namespace {

namespace fs = std::filesystem;
using desk::AppState;
using desk::DeskJob;

Json readJsonFile(const fs::path& p) {
  std::ifstream in(p);
  return Json::parse(in, nullptr, false);
}

std::shared_ptr<Dataset> chainDataset(std::string name, std::vector<std::string> symbols, std::string source = "file",
                                      bool synthetic = false, int strikes = 5) {
  ChainSpec spec;
  spec.valuation = *parseIso("2026-01-05T15:00:00Z");
  double spot = 100;
  for (const std::string& s : symbols) spec.underlyings.push_back({s, spot += 50});
  spec.expiryDays = {30, 60};
  spec.strikes = strikes;
  return std::make_shared<Dataset>(std::move(name), syntheticChain(spec), std::move(source), "", synthetic);
}

class Desk : public AppFixture {
 protected:
  AppState& offlineDesk() {
    setenv("TN_OFFLINE", "1", 1);
    setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
    app::AppController& app = makeApp();
    app.start();
    return app.desk();
  }
  Json layoutFile() { return readJsonFile(fs::path(deskDir()) / "layout.json"); }
};

TEST_F(Desk, PreferenceOperationsStoreNotifyAndSave) {
  AppState& d = offlineDesk();
  QSignalSpy spy(&d, &AppState::changed);
  EXPECT_DOUBLE_EQ(d.pane("split", 0.4), 0.4);
  d.setPane("split", 0.6);
  d.prefs()["word"] = "text";
  EXPECT_DOUBLE_EQ(d.pane("split", 0.4), 0.6);
  EXPECT_DOUBLE_EQ(d.pane("word", 0.4), 0.4);
  EXPECT_EQ(spy.count(), 1);

  const std::pair<Json, std::optional<int>> links[] = {
      {Json(), 0}, {Json(-1), std::nullopt}, {Json(2), 2}, {Json(2.0), 2}, {Json(1.5), 0}, {Json("2"), 0},
      {Json(1e12), 0}};
  for (const auto& [stored, read] : links) {
    if (stored.is_null())
      d.prefs().erase("link.chain");
    else
      d.prefs()["link.chain"] = stored;
    EXPECT_EQ(d.paneLink("chain"), read) << stored.dump();
  }
  d.setPaneLink("chain", std::nullopt);
  EXPECT_EQ(d.prefs()["link.chain"], -1);
  d.setPaneLink("chart", 3);

  EXPECT_EQ(d.layoutName(), "Trader");
  EXPECT_TRUE(d.layoutNames().empty());
  d.saveLayout("b", Json{{"split", 0.2}});
  d.saveLayout("a", Json{{"split", 0.3}});
  EXPECT_EQ(d.layoutNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(d.layoutName(), "a");
  EXPECT_EQ((*d.layout("b"))["split"], 0.2);
  EXPECT_FALSE(d.layout("c").has_value());
  d.useLayout("b", Json{{"split", 0.25}, {"other", 1}});
  EXPECT_DOUBLE_EQ(d.pane("split", 0), 0.25);
  EXPECT_EQ(d.layoutName(), "b");
  EXPECT_THROW(d.saveLayout("x", Json::array()), std::invalid_argument);
  EXPECT_EQ(spy.count(), 1 + 2 + 2 + 1);

  d.flushPrefs();
  const Json file = layoutFile();
  ASSERT_TRUE(file.is_object());
  EXPECT_EQ(file["split"], 0.25);
  EXPECT_EQ(file["link.chain"], -1);
  EXPECT_EQ(file["link.chart"], 3);
  EXPECT_EQ(file["layouts"]["a"]["split"], 0.3);
  EXPECT_EQ(file["other"], 1);
  EXPECT_EQ(file["word"], "text");
}

TEST_F(Desk, DatasetsSymbolsAndLinks) {
  AppState& d = offlineDesk();
  auto first = chainDataset("one.csv", {"SPY", "QQQ"});
  auto second = chainDataset("two.csv", {"IWM", "QQQ"});
  d.addDataset(first);
  d.addDataset(second);
  EXPECT_EQ(d.symbols(), (std::vector<std::string>{"IWM", "QQQ", "SPY"}));
  EXPECT_EQ(d.datasetFor("QQQ"), second);
  EXPECT_EQ(d.datasetFor("SPY"), first);
  EXPECT_EQ(d.datasetFor("DIA"), nullptr);
  EXPECT_EQ(d.current(), second);

  QSignalSpy spy(&d, &AppState::changed);
  d.setLinked(1, "SPY");
  EXPECT_EQ(d.current(), second) << "only group 0 selects";
  d.setLinked(0, "SPY");
  EXPECT_EQ(d.current(), first);
  d.setLinked(0, "SPY");
  EXPECT_EQ(spy.count(), 2) << "the symbol already held does not notify";
  EXPECT_EQ(d.linked(0), "SPY");
  EXPECT_EQ(d.linked(std::nullopt), std::nullopt);
  EXPECT_EQ(d.linked(5), std::nullopt);
}

TEST_F(Desk, AddDatasetReplacesByNameAndSourceAndMakesBarsForNewSymbols) {
  AppState& d = offlineDesk();
  auto a = chainDataset("book.csv", {"SPY"}, "file");
  auto b = chainDataset("book.csv", {"SPY"}, "sample");
  auto c = chainDataset("book.csv", {"SPY", "DIA"}, "file");
  d.addDataset(a);
  const BarsPtr spyBars = d.bars().at("SPY");
  d.addDataset(b);
  d.addDataset(c);
  ASSERT_EQ(d.datasets().size(), 2u);
  EXPECT_EQ(d.datasets()[0], c);
  EXPECT_EQ(d.datasets()[1], b);
  EXPECT_EQ(d.bars().at("SPY"), spyBars) << "bars are made for new underlyings only";
  ASSERT_EQ(d.recentCloses().at("DIA")->size(), 90u);
  EXPECT_EQ(d.recentCloses().at("DIA")->back(), d.bars().at("DIA")->close.back());

  auto synthetic = chainDataset("synthetic", {"QQQ"}, "sample", true);
  auto plain = chainDataset("plain", {"QQQ"}, "file", false);
  d.addDataset(synthetic);
  d.addDataset(plain);
  EXPECT_TRUE(synthetic->quotes()[0].dealerPos.has_value()) << "synthetic completion";
  EXPECT_FALSE(plain->quotes()[0].dealerPos.has_value());
}

TEST_F(Desk, ABookRunOnTheLocalEngineStoresItsSeriesAndItsJob) {
  AppState& d = offlineDesk();
  auto ds = chainDataset("run.csv", {"SPY"}, "file", false, 12);
  QFuture<std::shared_ptr<DeskJob>> f = d.run(ds);
  ASSERT_FALSE(d.jobs().empty());
  EXPECT_EQ(d.jobs().front()->status, "running");
  ASSERT_TRUE(waitFor(f));
  const std::shared_ptr<DeskJob> job = f.result();
  ASSERT_EQ(job->status, "done") << job->error.value_or("");
  EXPECT_TRUE(d.onThisMachine());

  auto engine = FfiEngine::open(kRealLibrary);
  QFuture<BookResult> directRun = engine->computeBook(ds->quotes(), "direct");
  ASSERT_TRUE(waitFor(directRun));
  const BookResult direct = directRun.result();
  const auto names = bookSeriesNames();
  ASSERT_EQ(ds->series().size(), names.size());
  std::int64_t finite = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::vector<double>& got = *ds->seriesOf(names[i]);
    const std::vector<double>& want = *direct.values.find(names[i]);
    ASSERT_EQ(got.size(), ds->quotes().size());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0) << names[i];
  }
  for (double v : *ds->seriesOf("iv")) finite += std::isfinite(v) ? 1 : 0;
  EXPECT_EQ(job->solved, finite);
  EXPECT_GT(ds->computeMs(), 0);
  EXPECT_EQ(job->millis, ds->computeMs());
  ASSERT_TRUE(job->certificate.has_value());

  const fs::path folder = fs::path(deskDir()) / "jobs" / job->id;
  const Json j = readJsonFile(folder / "job.json");
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "id", "dataset", "source", "rows", "started", "status",
                                            "millis", "solved", "engine", "hosted", "certificates", "error"}));
  EXPECT_EQ(j["certificates"], 1);
  EXPECT_TRUE(desk::validJobId(job->id));

  // A second desk over the same folder reads the job back.
  app::AppController other(services_, app::AppConfig::builtIn(), shortLimits());
  QFuture<void> started = other.startDesk();
  ASSERT_TRUE(waitFor(started));
  ASSERT_EQ(other.desk().jobs().size(), 1u);
  const DeskJob& back = *other.desk().jobs().front();
  EXPECT_EQ(back.id, job->id);
  EXPECT_EQ(back.datasetName, "run.csv");
  EXPECT_EQ(back.rows, job->rows);
  EXPECT_EQ(back.solved, job->solved);
  EXPECT_EQ(back.started, std::chrono::time_point_cast<std::chrono::milliseconds>(job->started));
  EXPECT_EQ(back.status, "done");
  EXPECT_EQ(back.certificate, job->certificate);
  EXPECT_EQ(back.dataset, nullptr);
}

TEST_F(Desk, TwoRunsAtOnceKeepTheirOwnJobs) {
  AppState& d = offlineDesk();
  auto a = chainDataset("a.csv", {"SPY"});
  auto b = chainDataset("b.csv", {"QQQ"});
  auto fa = d.run(a);
  auto fb = d.run(b);
  ASSERT_TRUE(waitFor(fa) && waitFor(fb));
  ASSERT_EQ(d.jobs().size(), 2u);
  EXPECT_EQ(d.jobs()[0]->datasetName, "b.csv");
  EXPECT_EQ(d.jobs()[1]->datasetName, "a.csv");
  EXPECT_NE(d.jobs()[0]->id, d.jobs()[1]->id);
  EXPECT_EQ(fa.result()->status, "done");
  EXPECT_EQ(fb.result()->status, "done");
}

class HostedDesk : public Desk {
 protected:
  AppState& consoleDesk() {
    auto signIn = std::make_unique<TestSignIn>();
    signIn->answerAtOnce = true;
    signIn->answer = {true, {}};
    setenv("TARNWICK_LIB", "/nonexistent", 1);
    app::AppConfig config = app::AppConfig::builtIn();
    config.consoleUrl = server.baseUrl().toString().toStdString();
    app::AppController& app = makeApp(std::move(signIn), config);
    // The desk chooses the hosted engine for a console sign-in, so the restore comes first.
    EXPECT_TRUE(waitFor(app.start()));
    EXPECT_TRUE(waitFor(app.startDesk()));
    return app.desk();
  }
  HttpDouble server;
};

TEST_F(HostedDesk, WithoutALibraryTheHostedEngineRunsTheBook) {
  server.addHostedHandlers("9.9.9");
  AppState& d = consoleDesk();
  ASSERT_NE(d.engine(), nullptr);
  EXPECT_FALSE(d.onThisMachine());
  std::vector<Quote> rows;
  const auto base = chainDataset("base", {"SPY", "QQQ", "IWM"}, "file", false, 60)->quotes();
  while (rows.size() < 4500) rows.insert(rows.end(), base.begin(), base.end());
  auto ds = std::make_shared<Dataset>("big.csv", rows, "file");  // two chunks
  ASSERT_GT(ds->quotes().size(), 4000u);
  auto f = d.run(ds);
  ASSERT_TRUE(waitFor(f));
  const auto job = f.result();
  ASSERT_EQ(job->status, "done") << job->error.value_or("");
  EXPECT_TRUE(job->hosted);
  EXPECT_EQ(d.version(), "9.9.9");
  const fs::path folder = fs::path(deskDir()) / "jobs" / job->id;
  EXPECT_TRUE(fs::exists(folder / "certificate.json"));
  EXPECT_TRUE(fs::exists(folder / "certificate-2.json"));
  EXPECT_EQ(readJsonFile(folder / "job.json")["hosted"], true);
}

TEST_F(HostedDesk, AHostedRefusalFailsTheJob) {
  server.on("/hosted/v1/iv/european/spot",
            [](const HttpRequest&) { return HttpResponse::json(400, Json{{"error", "bad input"}}); });
  AppState& d = consoleDesk();
  auto f = d.run(chainDataset("x.csv", {"SPY"}));
  ASSERT_TRUE(waitFor(f));
  EXPECT_EQ(f.result()->status, "failed");
  EXPECT_NE(f.result()->error.value_or("").find("bad input"), std::string::npos) << *f.result()->error;
}

TEST_F(HostedDesk, RowsReplacedDuringARunAreNotGivenItsValues) {
  server.addHostedHandlers();
  server.on("/hosted/v1/iv/european/spot", [](const HttpRequest& r) {
    Json sigma = Json::array();
    for (std::size_t i = 0; i < r.json()["price"].size(); ++i) sigma.push_back(0.2);
    return HttpResponse::json(200, Json{{"sigma", sigma}, {"compute_ms", 1}}, std::chrono::milliseconds(300));
  });
  AppState& d = consoleDesk();
  auto ds = chainDataset("x.csv", {"SPY"});
  auto f = d.run(ds);
  ds->setQuotes(chainDataset("y.csv", {"SPY"})->quotes(), systemNow());
  ASSERT_TRUE(waitFor(f));
  EXPECT_EQ(f.result()->status, "failed");
  EXPECT_EQ(f.result()->error,
            "The quotes changed while this job ran, so its values were not stored. Run it again.");
  EXPECT_TRUE(ds->series().empty());
}

TEST_F(Desk, LocalAccessWithoutALibraryFailsTheStartButListsTheJobs) {
  setenv("TN_OFFLINE", "1", 1);
  setenv("TARNWICK_LIB", "/nonexistent", 1);
  app::AppController& app = makeApp();
  app.start();
  QFuture<void> s = app.startDesk();
  ASSERT_TRUE(waitFor(s));
  EXPECT_THROW(s.waitForFinished(), EngineException);
  ASSERT_TRUE(app.desk().startError().has_value());
  EXPECT_TRUE(app.desk().startError()->ends_with(
      " Without a library the desk needs a Tarnwick account for the hosted engine."));
  EXPECT_EQ(app.desk().engine(), nullptr);
  auto f = app.desk().run(chainDataset("x.csv", {"SPY"}));
  ASSERT_TRUE(waitFor(f));
  EXPECT_EQ(f.result()->status, "failed");
  EXPECT_EQ(f.result()->error, app.desk().startError());
}

TEST_F(Desk, TheDemoIsComputedLocallyWithoutANetworkCall) {
  HttpDouble server;
  QTemporaryDir dir;
  const QString settings = dir.path() + "/s.json";
  QFile f(settings);
  f.open(QIODevice::WriteOnly);
  f.write(QByteArray("{\"console_url\":\"") + server.baseUrl().toString().toUtf8() + "\"}");
  f.close();
  setenv("TN_SETTINGS", settings.toUtf8().constData(), 1);
  setenv("TN_DEMO", "1", 1);
  setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
  app::AppController& app = makeApp({}, app::AppConfig::fromEnvironment());
  EXPECT_EQ(app.config().consoleUrl, server.baseUrl().toString().toStdString());
  app.start();
  QFuture<void> again = app.desk().openDemo();
  ASSERT_TRUE(waitFor(again, std::chrono::minutes(5)));  // 10,000 rows, also under the sanitizers
  EXPECT_EQ(app.localMode(), app::LocalMode::demo);
  AppState& d = app.desk();
  ASSERT_EQ(d.jobs().size(), 1u) << "two calls share one run";
  EXPECT_EQ(d.jobs().front()->status, "done");
  ASSERT_NE(d.current(), nullptr);
  EXPECT_EQ(d.current()->name(), "canonical_book_10k.csv");
  EXPECT_EQ(d.current()->source(), "sample");
  EXPECT_TRUE(d.current()->synthetic());
  EXPECT_EQ(d.current()->quotes().size(), 10000u);
  EXPECT_FALSE(d.current()->series().empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Desk, RecordedJobsAreReadBackNewestFirstAndBadFoldersSkipped) {
  const fs::path jobs = fs::path(deskDir()) / "jobs";
  fs::create_directories(jobs);
  auto write = [&](const std::string& id, Json j) {
    fs::create_directories(jobs / id);
    std::ofstream(jobs / id / "job.json") << j.dump();
  };
  auto record = [](const std::string& id, int minute) {
    DeskJob job;
    job.id = id;
    job.datasetName = "d";
    job.status = "done";
    job.started = *parseIso("2026-03-01T10:00:00Z") + std::chrono::minutes(minute);
    return desk::jobJson(job, 0);
  };
  char id[32];
  for (int i = 0; i < 250; ++i) {
    std::snprintf(id, sizeof id, "20260301T10%04dZ-%04x", i, i);
    write(id, record(id, i));
  }
  write("not-an-id", record("not-an-id", 999));
  write("20990101T000000Z-0001", record("20990101T000000Z-0002", 999));
  fs::create_directories(jobs / "20990101T000000Z-0003");
  std::ofstream(jobs / "20990101T000000Z-0003" / "job.json") << "{bad";
  Json running = record("20990101T000000Z-0004", 999);
  running["status"] = "running";
  write("20990101T000000Z-0004", running);
  Json big = record("20990101T000000Z-0005", 999);
  big["pad"] = std::string(2u << 20, 'x');
  write("20990101T000000Z-0005", big);
  fs::create_directory_symlink(jobs / "20260301T100000Z-0000", jobs / "20990101T000000Z-0006");
  write("20990101T000000Z-0007", record("20990101T000000Z-0007", 2000));
  {
    std::ofstream cert(jobs / "20990101T000000Z-0007" / "certificate.json", std::ios::binary);
    cert.seekp((65u << 20) - 1);
    cert.put('}');
  }

  const desk::JobsRead r = desk::readJobs(jobs);
  ASSERT_EQ(r.jobs.size(), 200u);
  EXPECT_EQ(r.jobs[0].id, "20990101T000000Z-0007");
  EXPECT_FALSE(r.jobs[0].certificate.has_value()) << "a certificate above 64 MiB is not read";
  std::snprintf(id, sizeof id, "20260301T10%04dZ-%04x", 249, 249);
  EXPECT_EQ(r.jobs[1].id, id);
  std::snprintf(id, sizeof id, "20260301T10%04dZ-%04x", 51, 51);
  EXPECT_EQ(r.jobs[199].id, id);
  EXPECT_EQ(r.warnings.size(), 6u);
  EXPECT_TRUE(fs::exists(jobs / "not-an-id")) << "nothing is deleted";
}

TEST_F(Desk, AnUnreadableLayoutIsKeptAsideAndSavesAreCoalescedAndAtomic) {
  fs::create_directories(deskDir());
  std::ofstream(fs::path(deskDir()) / "layout.json") << "[1, 2]";
  AppState& d = offlineDesk();
  ASSERT_TRUE(waitFor(app_->startDesk()));
  EXPECT_TRUE(fs::exists(fs::path(deskDir()) / "layout.json.bad"));
  EXPECT_FALSE(fs::exists(fs::path(deskDir()) / "layout.json"));
  EXPECT_TRUE(d.prefs().empty());

  TnTestClock::install();
  for (int i = 0; i < 100; ++i) d.setPane("split", i / 100.0);
  EXPECT_FALSE(fs::exists(fs::path(deskDir()) / "layout.json")) << "nothing written inside the window";
  TnTestClock::advance(250);
  EXPECT_EQ(layoutFile()["split"], 0.99);
  for (const auto& e : fs::directory_iterator(deskDir())) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "layout.json" || n == "layout.json.bad" || n == "jobs") << n;
  }
}

TEST_F(Desk, AnUnusableSigningKeyAndAJobThatCannotBeSavedAreNoticed) {
  fs::create_directories(deskDir());
  std::ofstream(fs::path(deskDir()) / "tarnwick.certkey") << "secret-looking garbage";
  setenv("TN_OFFLINE", "1", 1);
  setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
  app::AppController& app = makeApp();
  QSignalSpy notices(&app.desk(), &AppState::notice);
  app.start();
  ASSERT_TRUE(waitFor(app.startDesk()));
  ASSERT_GE(notices.count(), 1);
  const QString text = notices[0][0].toString();
  EXPECT_TRUE(text.startsWith("The signing key tarnwick.certkey was not loaded (")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("). Certificates made on this machine are not signed."));
  EXPECT_FALSE(text.contains("garbage")) << "the key's content never appears";
  EXPECT_EQ(notices[0][1].value<TnTone>(), TnTone::warn);

  // jobs/ is a file: the run is done, its files cannot be written.
  fs::remove_all(fs::path(deskDir()) / "jobs");
  std::ofstream(fs::path(deskDir()) / "jobs") << "x";
  notices.clear();
  auto f = app.desk().run(chainDataset("x.csv", {"SPY"}));
  ASSERT_TRUE(waitFor(f));
  EXPECT_EQ(f.result()->status, "done");
  ASSERT_EQ(notices.count(), 1);
  EXPECT_TRUE(notices[0][0].toString().startsWith(QString::fromStdString("The job " + f.result()->id +
                                                                         " could not be saved in the desk folder (")));
}

TEST_F(Desk, DeskPathsStayInsideAndFileNamesAreCleaned) {
  const std::string folder = deskDir();
  EXPECT_EQ(desk::deskPath("").string(), folder + "/");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the desk folder is private";
  EXPECT_EQ(desk::deskPath("jobs/x").string(), folder + "/jobs/x");
  for (const char* bad : {"/etc/x", "a/../../x", ".."}) {
    try {
      desk::deskPath(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string(bad) + " is not a path inside the desk folder.");
    }
  }
  const std::pair<const char*, const char*> names[] = {
      {"alpaca_SPY", "alpaca_SPY"}, {"a b/c", "a-b-c"}, {"../x", "..-x"}, {"é", "-"}, {"x==y.z", "x==y.z"}};
  for (auto [in, out] : names) EXPECT_EQ(desk::deskFileName(in), out) << in;
  for (const char* bad : {"", ".", ".."}) {
    try {
      desk::deskFileName(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string(bad) + " cannot be used as a file name.");
    }
  }
}

}  // namespace
}  // namespace tn::testing
