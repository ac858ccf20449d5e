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
#include "tn_data/synthetic_chain.h"
#include "tn_design_system/clock.h"
#include "tn_engine/ffi_engine.h"

namespace tn::testing {
namespace {

namespace fs = std::filesystem;
using desk::AppState;
using desk::DeskJob;

// The parse is told not to throw, so a missing or malformed file comes back as a discarded value,
// and the test fails at its own assertion instead of ending in a parse exception.
Json readJsonFile(const fs::path& p) {
  std::ifstream in(p);
  return Json::parse(in, nullptr, false);
}

// Valuation and expiries are the same for each dataset built here, so two of them differ only in
// name, symbols, source, the synthetic flag and the number of strikes.
std::shared_ptr<Dataset> chainDataset(std::string name, std::vector<std::string> symbols, std::string source = "file",
                                      bool synthetic = false, int strikes = 5) {
  ChainSpec spec;
  spec.valuation = *parseIso("2026-01-05T15:00:00Z");
  double spot = 100;
  // The spot is raised before it is used: the first symbol gets 150, the second 200, the third
  // 250.
  for (const std::string& s : symbols) spec.underlyings.push_back({s, spot += 50});
  spec.expiryDays = {30, 60};
  spec.strikes = strikes;
  return std::make_shared<Dataset>(std::move(name), syntheticChain(spec), std::move(source), "", synthetic);
}

class Desk : public AppFixture {
 protected:
  // The environment is set before the controller is made, so whatever it reads while being built
  // or started sees these values. The result of start() is not waited for; a test that depends on
  // the desk folder having been read calls startDesk() and waits for it.
  AppState& offlineDesk() {
    setenv("TN_OFFLINE", "1", 1);
    setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
    app::AppController& app = makeApp();
    app.start();
    return app.desk();
  }
  // Reads the disk on each call, so it shows what has really been written and not what the desk
  // holds in memory.
  Json layoutFile() { return readJsonFile(fs::path(deskDir()) / "layout.json"); }
};

TEST_F(Desk, PreferenceOperationsStoreNotifyAndSave) {
  AppState& d = offlineDesk();
  // Counts each notification from here on; the two checks of its count below are running totals.
  QSignalSpy spy(&d, &AppState::changed);
  EXPECT_DOUBLE_EQ(d.pane("split", 0.4), 0.4);
  d.setPane("split", 0.6);
  // Writing straight into the map goes around setPane, so it raises no notification. It also
  // plants a text where pane() expects a number, and pane() must then return its fallback.
  d.prefs()["word"] = "text";
  EXPECT_DOUBLE_EQ(d.pane("split", 0.4), 0.6);
  EXPECT_DOUBLE_EQ(d.pane("word", 0.4), 0.4);
  EXPECT_EQ(spy.count(), 1);

  // Pairs of stored value and group read. A missing key, a fraction, a text and a number too large
  // for an int all read as group 0; -1 reads as no group; 2 and 2.0 both read as 2.
  const std::pair<Json, std::optional<int>> links[] = {
      {Json(), 0}, {Json(-1), std::nullopt}, {Json(2), 2}, {Json(2.0), 2}, {Json(1.5), 0}, {Json("2"), 0},
      {Json(1e12), 0}};
  for (const auto& [stored, read] : links) {
    // Null in the table stands for "no such key", so the key is removed and no null is stored.
    if (stored.is_null())
      d.prefs().erase("link.chain");
    else
      d.prefs()["link.chain"] = stored;
    EXPECT_EQ(d.paneLink("chain"), read) << stored.dump();
  }
  // No group is written as -1, the same value the table above reads back as no group. Erasing the
  // key would not do, since a missing key reads as group 0.
  d.setPaneLink("chain", std::nullopt);
  EXPECT_EQ(d.prefs()["link.chain"], -1);
  d.setPaneLink("chart", 3);

  EXPECT_EQ(d.layoutName(), "Trader");
  EXPECT_TRUE(d.layoutNames().empty());
  d.saveLayout("b", Json{{"split", 0.2}});
  d.saveLayout("a", Json{{"split", 0.3}});
  // The names come back sorted, although "b" was saved first; the current layout is the one saved
  // last, "a".
  EXPECT_EQ(d.layoutNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(d.layoutName(), "a");
  EXPECT_EQ((*d.layout("b"))["split"], 0.2);
  EXPECT_FALSE(d.layout("c").has_value());
  // Using a layout copies its values into the live preferences and makes its name the current one,
  // so pane() answers 0.25 at once.
  d.useLayout("b", Json{{"split", 0.25}, {"other", 1}});
  EXPECT_DOUBLE_EQ(d.pane("split", 0), 0.25);
  EXPECT_EQ(d.layoutName(), "b");
  EXPECT_THROW(d.saveLayout("x", Json::array()), std::invalid_argument);
  // One from setPane, two from setPaneLink, two from the accepted saveLayout calls and one from
  // useLayout: six in all. The refused save and the direct writes to the map add nothing.
  EXPECT_EQ(spy.count(), 1 + 2 + 2 + 1);

  // Writes now, without waiting for the delay that normally gathers several changes into one save.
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

// Two datasets share QQQ, so the test can tell which one answers for a symbol they both hold. The
// one added last becomes the selected one.
TEST_F(Desk, DatasetsSymbolsAndLinks) {
  AppState& d = offlineDesk();
  auto first = chainDataset("one.csv", {"SPY", "QQQ"});
  auto second = chainDataset("two.csv", {"IWM", "QQQ"});
  d.addDataset(first);
  d.addDataset(second);
  // The symbols of all datasets are merged, sorted and listed once each, so the shared QQQ appears
  // a single time.
  EXPECT_EQ(d.symbols(), (std::vector<std::string>{"IWM", "QQQ", "SPY"}));
  EXPECT_EQ(d.datasetFor("QQQ"), second);
  EXPECT_EQ(d.datasetFor("SPY"), first);
  EXPECT_EQ(d.datasetFor("DIA"), nullptr);
  EXPECT_EQ(d.current(), second);

  QSignalSpy spy(&d, &AppState::changed);
  QSignalSpy notices(&d, &AppState::notice);
  d.setLinked(1, "SPY");
  EXPECT_EQ(d.current(), second) << "only group 0 selects";
  EXPECT_EQ(notices.count(), 0);
  // Group 0 drives the selection: SPY is missing from the selected second dataset, so the desk
  // moves to the first, and says so because the user asked for a symbol and not for other data.
  d.setLinked(0, "SPY");
  EXPECT_EQ(d.current(), first);
  ASSERT_EQ(notices.count(), 1) << "a change of the selected data is said";
  EXPECT_EQ(notices[0][0].toString(),
            "SPY is not in two.csv: showing it from one.csv, which is now the selected data.");
  d.setLinked(0, "SPY");
  // One for group 1 and one for group 0. The second call changed both the symbol and the selected
  // data but still notified once, and the repeated call not at all.
  EXPECT_EQ(spy.count(), 2) << "the symbol already held does not notify";
  // Both hold QQQ: the selected one is the one shown, and picking QQQ keeps it.
  EXPECT_EQ(d.datasetFor("QQQ"), first);
  d.setLinked(0, "QQQ");
  EXPECT_EQ(d.current(), first);
  EXPECT_EQ(notices.count(), 1);
  // A direct choice of a dataset raises no notice: the count is still 1 after it, and reaches 2
  // only with the selectHolding call that follows.
  d.select(second);
  EXPECT_EQ(d.datasetFor("QQQ"), second);
  // The return value tells whether the selection had to move, so false here means that nothing
  // changed, not that the symbol was not found.
  EXPECT_FALSE(d.selectHolding("QQQ")) << "the selected data holds it";
  EXPECT_TRUE(d.selectHolding("SPY"));
  EXPECT_EQ(d.current(), first);
  EXPECT_EQ(notices.count(), 2);
  // selectHolding moves the selected data but leaves the linked symbol alone: the data is now the
  // one for SPY while group 0 still holds QQQ.
  EXPECT_EQ(d.linked(0), "QQQ");
  // Asking for no group, or for a group that was never set, gives no symbol and is not an error.
  EXPECT_EQ(d.linked(std::nullopt), std::nullopt);
  EXPECT_EQ(d.linked(5), std::nullopt);
}

// The samples get a generated history for their underlyings; the user's own data never does: a chain without
// bars has no bars, and generated bars are not shown beside the user's data even for a symbol both hold.
TEST_F(Desk, AddDatasetReplacesByNameAndSourceAndMakesBarsForSamplesOnly) {
  AppState& d = offlineDesk();
  // All three share one name. The first and third also share the source "file", so the third
  // replaces the first, while the sample stays beside them.
  auto a = chainDataset("book.csv", {"SPY"}, "file");
  auto b = chainDataset("book.csv", {"SPY"}, "sample", true);
  auto c = chainDataset("book.csv", {"SPY", "DIA"}, "file");
  d.addDataset(a);
  EXPECT_TRUE(d.bars().empty()) << "no generated history for the user's underlyings";
  EXPECT_TRUE(d.recentCloses().empty());
  d.addDataset(b);
  // Kept to compare by pointer below: the desk must hand out this same object beside the sample
  // and not a fresh copy.
  const BarsPtr spyBars = d.bars().at("SPY");
  EXPECT_TRUE(d.generatedBars("SPY"));
  EXPECT_EQ(d.barsOf("SPY", *b), spyBars) << "beside the sample";
  EXPECT_EQ(d.barsOf("SPY", *a), nullptr) << "never beside the user's data";
  EXPECT_EQ(d.closesOf("SPY", *a), nullptr);
  // The replacement takes the place of the dataset it replaces, index 0, and is not appended after
  // the sample.
  d.addDataset(c);
  ASSERT_EQ(d.datasets().size(), 2u);
  EXPECT_EQ(d.datasets()[0], c);
  EXPECT_EQ(d.datasets()[1], b);
  // DIA came only with the user's dataset, so it gets no generated bars, even though SPY beside it
  // has some from the sample.
  EXPECT_EQ(d.bars().count("DIA"), 0u);
  ASSERT_EQ(d.recentCloses().at("SPY")->size(), 90u);
  EXPECT_EQ(d.recentCloses().at("SPY")->back(), spyBars->close.back());

  // Bars the user loads are real: shown beside every dataset, with their last 90 closes.
  auto loaded = std::make_shared<Bars>(*syntheticBars(120, 600, 3));
  QSignalSpy spy(&d, &AppState::changed);
  d.setBars("SPY", loaded);
  EXPECT_EQ(spy.count(), 1);
  // Loading bars for a symbol replaces the generated ones and clears the mark that kept them away
  // from the user's data.
  EXPECT_FALSE(d.generatedBars("SPY"));
  EXPECT_EQ(d.barsOf("SPY", *c), loaded);
  // Of the 120 loaded closes the last 90 are kept, so the first one kept is index 120 - 90 = 30.
  ASSERT_EQ(d.closesOf("SPY", *c)->size(), 90u);
  EXPECT_EQ(d.closesOf("SPY", *c)->front(), loaded->close[30]);

  auto synthetic = chainDataset("synthetic", {"QQQ"}, "sample", true);
  auto plain = chainDataset("plain", {"QQQ"}, "file", false);
  d.addDataset(synthetic);
  d.addDataset(plain);
  // Both chains come from the same generator with the same arguments; only the source and the
  // synthetic flag differ. The sample ends up with a dealer position for its rows, while the
  // user's rows keep the gap.
  EXPECT_TRUE(synthetic->quotes()[0].dealerPos.has_value()) << "synthetic completion";
  EXPECT_FALSE(plain->quotes()[0].dealerPos.has_value());
}

TEST_F(Desk, ABookRunOnTheLocalEngineStoresItsSeriesAndItsJob) {
  AppState& d = offlineDesk();
  auto ds = chainDataset("run.csv", {"SPY"}, "file", false, 12);
  ds->setRowsRead(ds->quotes().size() + 3);  // the file had three rows the loader left out
  QFuture<std::shared_ptr<DeskJob>> f = d.run(ds);
  // The job is listed as soon as run() returns, before its future has finished, so a screen can
  // show it while it is being computed.
  ASSERT_FALSE(d.jobs().empty());
  EXPECT_EQ(d.jobs().front()->status, "running");
  ASSERT_TRUE(waitFor(f));
  const std::shared_ptr<DeskJob> job = f.result();
  ASSERT_EQ(job->status, "done") << job->error.value_or("");
  EXPECT_EQ(job->rows, static_cast<std::int64_t>(ds->quotes().size() + 3)) << "the job counts the rows read";
  EXPECT_TRUE(d.onThisMachine());

  // A second engine over the same library computes the same quotes outside the desk and gives the
  // reference values for what the desk stored.
  auto engine = FfiEngine::open(kRealLibrary);
  QFuture<BookResult> directRun = engine->computeBook(ds->quotes(), "direct");
  ASSERT_TRUE(waitFor(directRun));
  const BookResult direct = directRun.result();
  const auto names = bookSeriesNames();
  ASSERT_EQ(ds->series().size(), names.size());
  std::int64_t finite = 0;
  // Each series is checked by name against the reference. The size is asserted first because the
  // comparison below walks the raw memory of both arrays.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::vector<double>& got = *ds->seriesOf(names[i]);
    const std::vector<double>& want = *direct.values.find(names[i]);
    ASSERT_EQ(got.size(), ds->quotes().size());
    // Compared as bytes, because a row without a solution may hold NaN, which is unequal to
    // itself; a comparison of values would fail on rows that agree.
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0) << names[i];
  }
  // A row counts as solved when its implied volatility is finite, and the job's count must agree
  // with that.
  for (double v : *ds->seriesOf("iv")) finite += std::isfinite(v) ? 1 : 0;
  EXPECT_EQ(job->solved, finite);
  EXPECT_GT(ds->computeMs(), 0);
  EXPECT_EQ(job->millis, ds->computeMs());
  ASSERT_TRUE(job->certificate.has_value());

  const fs::path folder = fs::path(deskDir()) / "jobs" / job->id;
  const Json j = readJsonFile(folder / "job.json");
  std::vector<std::string> keys;
  // The keys are collected in the order of the file, so the check below pins their order as well
  // as their names.
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "id", "dataset", "source", "rows", "started", "status",
                                            "millis", "solved", "engine", "hosted", "certificates", "error"}));
  EXPECT_EQ(j["certificates"], 1);
  EXPECT_TRUE(desk::validJobId(job->id));

  // A second desk over the same folder reads the job back.
  app::AppController other(services_, app::AppConfig::builtIn(), shortLimits());
  // A separate controller, so what it lists can only have come from the folder and not from the
  // first desk's memory.
  QFuture<void> started = other.startDesk();
  ASSERT_TRUE(waitFor(started));
  ASSERT_EQ(other.desk().jobs().size(), 1u);
  const DeskJob& back = *other.desk().jobs().front();
  EXPECT_EQ(back.id, job->id);
  EXPECT_EQ(back.datasetName, "run.csv");
  EXPECT_EQ(back.rows, job->rows);
  EXPECT_EQ(back.solved, job->solved);
  // The record keeps milliseconds, so the finer time still held in memory is cut to milliseconds
  // before the two are compared.
  EXPECT_EQ(back.started, std::chrono::time_point_cast<std::chrono::milliseconds>(job->started));
  EXPECT_EQ(back.status, "done");
  EXPECT_EQ(back.certificate, job->certificate);
  // Only the dataset's name is recorded. A job read back has no rows behind it, and code that uses
  // the pointer must expect null.
  EXPECT_EQ(back.dataset, nullptr);
}

// Both runs are started before either is waited for, so a result or status stored under the wrong
// job would show here.
TEST_F(Desk, TwoRunsAtOnceKeepTheirOwnJobs) {
  AppState& d = offlineDesk();
  auto a = chainDataset("a.csv", {"SPY"});
  auto b = chainDataset("b.csv", {"QQQ"});
  auto fa = d.run(a);
  auto fb = d.run(b);
  ASSERT_TRUE(waitFor(fa) && waitFor(fb));
  ASSERT_EQ(d.jobs().size(), 2u);
  // New jobs go to the front of the list, so the run started second is at index 0.
  EXPECT_EQ(d.jobs()[0]->datasetName, "b.csv");
  EXPECT_EQ(d.jobs()[1]->datasetName, "a.csv");
  // The two start moments apart, so the time alone cannot be relied on to keep their ids
  // different.
  EXPECT_NE(d.jobs()[0]->id, d.jobs()[1]->id);
  EXPECT_EQ(fa.result()->status, "done");
  EXPECT_EQ(fb.result()->status, "done");
}

class HostedDesk : public Desk {
 protected:
  // Builds a signed-in desk that talks to the local HTTP double. The library path does not exist,
  // so no local engine can be opened. Tests register their handlers on the server before calling
  // this, because starting the desk may already send requests.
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
  // Whole copies of the base chain are appended until there are at least 4500 rows. Repeated rows
  // do no harm here, since only the number of rows matters.
  const auto base = chainDataset("base", {"SPY", "QQQ", "IWM"}, "file", false, 60)->quotes();
  while (rows.size() < 4500) rows.insert(rows.end(), base.begin(), base.end());
  auto ds = std::make_shared<Dataset>("big.csv", rows, "file");  // two chunks
  // The split into two chunks depends on having more than 4000 rows, so this is asserted before
  // the run; otherwise the missing second certificate below would be hard to explain.
  ASSERT_GT(ds->quotes().size(), 4000u);
  auto f = d.run(ds);
  ASSERT_TRUE(waitFor(f));
  const auto job = f.result();
  ASSERT_EQ(job->status, "done") << job->error.value_or("");
  EXPECT_TRUE(job->hosted);
  // The version comes from the server's handlers, which shows that the hosted engine answered.
  EXPECT_EQ(d.version(), "9.9.9");
  const fs::path folder = fs::path(deskDir()) / "jobs" / job->id;
  // Each chunk brings its own certificate: the first keeps the plain name, the second is numbered
  // from 2.
  EXPECT_TRUE(fs::exists(folder / "certificate.json"));
  EXPECT_TRUE(fs::exists(folder / "certificate-2.json"));
  EXPECT_EQ(readJsonFile(folder / "job.json")["hosted"], true);
}

// A refusal by the server does not surface as an exception from the future: it finishes normally
// with a failed job whose error carries the server's own text.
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
  // Registered after the standard handlers so that it takes the place of the one for this route.
  // The answer is held back 300 ms, which leaves the request open while the rows are replaced.
  server.on("/hosted/v1/iv/european/spot", [](const HttpRequest& r) {
    Json sigma = Json::array();
    // One volatility for each price sent, so the answer is well formed and the run can fail only
    // because the rows changed.
    for (std::size_t i = 0; i < r.json()["price"].size(); ++i) sigma.push_back(0.2);
    return HttpResponse::json(200, Json{{"sigma", sigma}, {"compute_ms", 1}}, std::chrono::milliseconds(300));
  });
  AppState& d = consoleDesk();
  auto ds = chainDataset("x.csv", {"SPY"});
  auto f = d.run(ds);
  // Called before the event loop turns again, so the answer for the old rows arrives when the
  // dataset already holds the new ones.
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
  // The future has already finished, so this call does not block; it only rethrows the exception
  // the start ended with.
  EXPECT_THROW(s.waitForFinished(), EngineException);
  ASSERT_TRUE(app.desk().startError().has_value());
  EXPECT_TRUE(app.desk().startError()->ends_with(
      " Without a library the desk needs a Tarnwick account for the hosted engine."));
  EXPECT_EQ(app.desk().engine(), nullptr);
  // Running without an engine still gives a job, failed with the same text the start recorded, so
  // the user reads the reason there too.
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
  // The settings file names the double as the console. Any call the demo made to the console would
  // therefore be recorded by the server.
  f.write(QByteArray("{\"console_url\":\"") + server.baseUrl().toString().toUtf8() + "\"}");
  f.close();
  setenv("TN_SETTINGS", settings.toUtf8().constData(), 1);
  setenv("TN_DEMO", "1", 1);
  setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
  // The configuration is read from the environment here, so the variables above have to be set
  // first.
  app::AppController& app = makeApp({}, app::AppConfig::fromEnvironment());
  // Proves that the settings file was used. Without this, the empty list of requests at the end
  // would prove nothing.
  EXPECT_EQ(app.config().consoleUrl, server.baseUrl().toString().toStdString());
  app.start();
  // The start in demo mode already opens the demo; this second call must join that run, which the
  // single job below confirms.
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

// Each launch computes the built-in book again; Desk jobs keeps its newest job, not one more per launch.
// Other jobs stay, among them a load that failed before any book run, read back with its reason.
TEST_F(Desk, EveryLaunchKeepsOneJobOfTheBuiltInBook) {
  std::vector<std::string> demoIds;
  // Each turn makes a new controller over the same desk folder, as a new launch of the app would.
  for (int launch = 0; launch < 3; ++launch) {
    SCOPED_TRACE("launch " + std::to_string(launch));
    setenv("TN_OFFLINE", "1", 1);
    setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
    app::AppController& app = makeApp();
    app.start();
    ASSERT_TRUE(waitFor(app.startDesk()));
    ASSERT_TRUE(waitFor(app.desk().openDemo(), std::chrono::minutes(5)));
    AppState& d = app.desk();
    std::vector<std::shared_ptr<DeskJob>> demo;
    for (const auto& j : d.jobs())
      if (j->datasetName == "canonical_book_10k.csv") demo.push_back(j);
    ASSERT_EQ(demo.size(), 1u);
    EXPECT_EQ(demo[0]->status, "done");
    demoIds.push_back(demo[0]->id);
    // Recorded in the first launch only, so in the second and third it can only be found by
    // reading it back from the folder.
    if (launch == 0)
      d.recordFailedLoad("broken.csv", "folder", 12, "The file is not valid JSON (syntax error at byte 3).");
    const auto failed = std::find_if(d.jobs().begin(), d.jobs().end(),
                                     [](const auto& j) { return j->datasetName == "broken.csv"; });
    ASSERT_NE(failed, d.jobs().end()) << "the failed load is kept";
    EXPECT_EQ((*failed)->status, "failed");
    EXPECT_EQ((*failed)->rows, 12);
    EXPECT_EQ((*failed)->error.value_or(""), "The file is not valid JSON (syntax error at byte 3).");
  }
  EXPECT_NE(demoIds[0], demoIds[2]);
  const fs::path jobs = fs::path(deskDir()) / "jobs";
  EXPECT_FALSE(fs::exists(jobs / demoIds[0])) << "the earlier run's folder goes with it";
  EXPECT_FALSE(fs::exists(jobs / demoIds[1]));
  EXPECT_TRUE(fs::exists(jobs / demoIds[2] / "job.json"));
}

TEST_F(Desk, RecordedJobsAreReadBackNewestFirstAndBadFoldersSkipped) {
  const fs::path jobs = fs::path(deskDir()) / "jobs";
  fs::create_directories(jobs);
  auto write = [&](const std::string& id, Json j) {
    fs::create_directories(jobs / id);
    std::ofstream(jobs / id / "job.json") << j.dump();
  };
  // A finished job that started the given number of minutes after 10:00, so a higher number means
  // a newer job.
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
    // The counter is written in decimal and then in hex: 249 gives 20260301T100249Z-00f9 and 51
    // gives 20260301T100051Z-0033.
    std::snprintf(id, sizeof id, "20260301T10%04dZ-%04x", i, i);
    write(id, record(id, i));
  }
  write("not-an-id", record("not-an-id", 999));
  // The folder name and the id inside the record differ, which is enough to skip it. The bad
  // records start at minute 999, later than all 250 good ones, so one wrongly accepted would show
  // up near the front of the list.
  write("20990101T000000Z-0001", record("20990101T000000Z-0002", 999));
  fs::create_directories(jobs / "20990101T000000Z-0003");
  std::ofstream(jobs / "20990101T000000Z-0003" / "job.json") << "{bad";
  Json running = record("20990101T000000Z-0004", 999);
  running["status"] = "running";
  write("20990101T000000Z-0004", running);
  Json big = record("20990101T000000Z-0005", 999);
  big["pad"] = std::string(2u << 20, 'x');
  write("20990101T000000Z-0005", big);
  // A link to a real job folder, which must not be listed as a second job.
  fs::create_directory_symlink(jobs / "20260301T100000Z-0000", jobs / "20990101T000000Z-0006");
  write("20990101T000000Z-0007", record("20990101T000000Z-0007", 2000));
  {
    std::ofstream cert(jobs / "20990101T000000Z-0007" / "certificate.json", std::ios::binary);
    // Seeking and then writing one byte gives a file of exactly 65 MiB without producing its
    // content, just above the 64 MiB limit.
    cert.seekp((65u << 20) - 1);
    cert.put('}');
  }

  const desk::JobsRead r = desk::readJobs(jobs);
  // There are 251 good records and the list is cut at 200: the one from 2099, then counters 249
  // down to 51, which are 199.
  ASSERT_EQ(r.jobs.size(), 200u);
  EXPECT_EQ(r.jobs[0].id, "20990101T000000Z-0007");
  EXPECT_FALSE(r.jobs[0].certificate.has_value()) << "a certificate above 64 MiB is not read";
  std::snprintf(id, sizeof id, "20260301T10%04dZ-%04x", 249, 249);
  EXPECT_EQ(r.jobs[1].id, id);
  std::snprintf(id, sizeof id, "20260301T10%04dZ-%04x", 51, 51);
  EXPECT_EQ(r.jobs[199].id, id);
  // Six bad folders were planted: a name that is no id, a foreign id, broken JSON, a job still
  // marked running, a record of over 2 MiB and a link.
  EXPECT_EQ(r.warnings.size(), 6u);
  EXPECT_TRUE(fs::exists(jobs / "not-an-id")) << "nothing is deleted";
}

TEST_F(Desk, AnUnreadableLayoutIsKeptAsideAndSavesAreCoalescedAndAtomic) {
  fs::create_directories(deskDir());
  // Valid JSON, but a list and not a map, so it cannot serve as a layout and is renamed, not
  // overwritten.
  std::ofstream(fs::path(deskDir()) / "layout.json") << "[1, 2]";
  AppState& d = offlineDesk();
  ASSERT_TRUE(waitFor(app_->startDesk()));
  EXPECT_TRUE(fs::exists(fs::path(deskDir()) / "layout.json.bad"));
  EXPECT_FALSE(fs::exists(fs::path(deskDir()) / "layout.json"));
  EXPECT_TRUE(d.prefs().empty());

  // Installed only after the start has finished, so the save delay is the one thing measured by
  // the test's clock.
  TnTestClock::install();
  // A hundred changes within one window must end in one write holding the last value, 99 / 100 =
  // 0.99.
  for (int i = 0; i < 100; ++i) d.setPane("split", i / 100.0);
  EXPECT_FALSE(fs::exists(fs::path(deskDir()) / "layout.json")) << "nothing written inside the window";
  TnTestClock::advance(250);
  EXPECT_EQ(layoutFile()["split"], 0.99);
  // Looks for leftovers: a temporary file used while saving must not remain in the folder.
  for (const auto& e : fs::directory_iterator(deskDir())) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "layout.json" || n == "layout.json.bad" || n == "jobs") << n;
  }
}

// Desk files as a shared folder or a mailed file could bring them: nested far past any stack, or maps of
// many keys. Each is refused (the job skipped, the layout kept aside) or read, at start and when the layout
// is saved again; none crashes or takes long.
TEST_F(Desk, HostileDeskFilesAreRefusedOrReadWithoutCrashing) {
  const fs::path jobs = fs::path(deskDir()) / "jobs";
  // A depth of 2 gives {"a":{"a":1}}.
  const auto nestedMaps = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "{\"a\":";
    return s + "1" + std::string(static_cast<std::size_t>(depth), '}');
  };
  const auto nestedLists = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  // The record is put together as text, and the dataset is inserted as raw JSON, so a case can
  // place a nested value where a name belongs.
  const auto job = [](const std::string& id, const std::string& dataset, const std::string& extra = "") {
    return R"({"format":"tarnwick-desk-job-1","id":")" + id + R"(","dataset":)" + dataset +
           R"(,"status":"done","started":"2026-03-01T10:00:00Z")" + extra + "}";
  };
  // Keys of a map, each a member: 50,000 fit a job.json's 1 MiB, 100,000 make a 1.4 MB layout.
  const auto keys = [](int n) {
    // Each key is preceded by a comma, so the result can follow an existing member; keys(2) gives
    // ,"k0":0,"k1":1.
    std::string s;
    for (int i = 0; i < n; ++i) s += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    return s;
  };
  struct Case {
    std::string id, text;
    bool read;  // false: skipped as "not a job record"
  };
  // Depth decides, not size: inside the record's own braces, 513 nested lists are refused and 400
  // are read, and 50,000 flat keys are read too.
  const std::vector<Case> cases = {
      {"20260301T100001Z-0001", job("20260301T100001Z-0001", nestedMaps(100'000)), false},
      {"20260301T100002Z-0002", job("20260301T100002Z-0002", nestedLists(100'000)), false},
      {"20260301T100003Z-0003", job("20260301T100003Z-0003", "\"d\"", ",\"pad\":" + nestedLists(513)), false},
      {"20260301T100004Z-0004", job("20260301T100004Z-0004", nestedLists(400)), true},
      {"20260301T100005Z-0005", job("20260301T100005Z-0005", "\"d\"", keys(50'000)), true},
  };
  for (const Case& c : cases) {
    fs::create_directories(jobs / c.id);
    std::ofstream(jobs / c.id / "job.json") << c.text;
  }
  const desk::JobsRead r = desk::readJobs(jobs);
  std::vector<std::string> readIds;
  for (const DeskJob& j : r.jobs) readIds.push_back(j.id);
  for (const Case& c : cases) {
    const bool found = std::find(readIds.begin(), readIds.end(), c.id) != readIds.end();
    EXPECT_EQ(found, c.read) << c.id;
    if (!c.read) {
      EXPECT_NE(std::find(r.warnings.begin(), r.warnings.end(),
                          "The job folder " + c.id + " was skipped: its job.json is not a job record."),
                r.warnings.end())
          << c.id;
    }
  }
  // All records carry the same start time, and of the two that are read the one with the lower id
  // comes last.
  EXPECT_EQ(r.jobs.back().datasetName, nestedLists(400)) << "a value within the bound is shown as its text";

  // A layout nested 100,000 deep is kept aside at start; the next save writes a good one.
  std::ofstream(fs::path(deskDir()) / "layout.json")
      << "{\"split\":0.5,\"deep\":" << nestedMaps(100'000) << "}";
  AppState& d = offlineDesk();
  ASSERT_TRUE(waitFor(app_->startDesk()));
  EXPECT_TRUE(fs::exists(fs::path(deskDir()) / "layout.json.bad"));
  EXPECT_EQ(d.jobs().size(), 2u);
  TnTestClock::install();
  d.setPane("split", 0.25);
  TnTestClock::advance(250);
  EXPECT_EQ(layoutFile()["split"], 0.25);

  // A layout of 100,000 keys reads and is written back whole, in its order.
  const Json many = *parseJsonBounded("{" + keys(100'000).substr(1) + "}");
  std::ofstream(fs::path(deskDir()) / "layout.json", std::ios::trunc) << many.dump();
  const desk::LayoutRead layout = desk::readLayoutFile(deskDir());
  ASSERT_FALSE(layout.keptBad);
  EXPECT_EQ(layout.map.size(), 100'000u);
  // Comparing the bytes pins the two-space indent, the final newline and the order of the keys,
  // none of which a comparison of values would show.
  EXPECT_EQ(desk::layoutBytes(layout.map).toStdString(), many.dump(2) + "\n");
}

TEST_F(Desk, AnUnusableSigningKeyAndAJobThatCannotBeSavedAreNoticed) {
  fs::create_directories(deskDir());
  std::ofstream(fs::path(deskDir()) / "tarnwick.certkey") << "secret-looking garbage";
  setenv("TN_OFFLINE", "1", 1);
  setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
  app::AppController& app = makeApp();
  // Attached before the start, because the notice about the key is raised while the app and desk
  // start.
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
  // With a plain file in the place of the folder, no job folder can be created inside it, whatever
  // the permissions of the user running the tests.
  std::ofstream(fs::path(deskDir()) / "jobs") << "x";
  notices.clear();
  auto f = app.desk().run(chainDataset("x.csv", {"SPY"}));
  ASSERT_TRUE(waitFor(f));
  EXPECT_EQ(f.result()->status, "done");
  // Exactly one notice, counted after the clear above. Failing to save is reported separately and
  // does not turn a finished job into a failed one.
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
  // An absolute path, a path that climbs out after first going down, and the parent folder itself;
  // the second shows that looking only at the first part would not be enough.
  for (const char* bad : {"/etc/x", "a/../../x", ".."}) {
    try {
      desk::deskPath(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string(bad) + " is not a path inside the desk folder.");
    }
  }
  // Characters that are not allowed become a dash; é takes two bytes in UTF-8 but gives only one.
  // Dots stay, so "../x" becomes the single name "..-x".
  const std::pair<const char*, const char*> names[] = {
      {"alpaca_SPY", "alpaca_SPY"}, {"a b/c", "a-b-c"}, {"../x", "..-x"}, {"é", "-"}, {"x==y.z", "x==y.z"}};
  for (auto [in, out] : names) EXPECT_EQ(desk::deskFileName(in), out) << in;
  // These cannot be repaired by replacing characters, since an empty name or a dot name would mean
  // a folder, so they are refused.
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
