// The application shell: start to the first shown screen, the demo's load before the book run, a splitter
// drag through setPane, the recorded jobs read back, a route switch to "Desk jobs", the palette's command
// list and the charts screen's million-bar set. An offscreen QApplication made in main; the build's
// libtarnwick.so.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/command_bar.h"
#include "app/controller.h"
#include "app/root.h"
#include "app/screen_context.h"
#include "desktop/app/desk_files.h"
#include "desktop/app/state.h"
#include "screens/charts/charts_screen.h"
#include "tn_data/assets.h"
#include "tn_data/csv.h"
#include "tn_data/quotes_from_table.h"
#include "tn_data/synthetic_chain.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/tokens.h"

namespace {

namespace fs = std::filesystem;
using namespace tn;

// Preferences that forget: every read finds nothing and every write is dropped, so no run is
// influenced by stored settings or by the run before it.
class Prefs : public Preferences {
 public:
  std::optional<PrefValue> get(const QString&) const override { return std::nullopt; }
  void set(const QString&, const PrefValue&) override {}
  void remove(const QString&) override {}
  QStringList keys(const QString&) const override { return {}; }
};

// Preferences are the only service supplied; the other three pointers are null. Both objects are
// static because s keeps the address of prefs and the controllers are given a reference to s.
PlatformServices& services() {
  static Prefs prefs;
  static PlatformServices s{nullptr, nullptr, &prefs, nullptr};
  return s;
}

// Runs the event loop on this thread until done() holds. There is no time limit, so the condition
// has to be one that the events being processed will bring about.
void spin(const std::function<bool()>& done) {
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // processEvents leaves deferred deletions alone when no event loop is running, as here, so
    // objects given to deleteLater would pile up without this call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Points the XDG data and config folders at a new empty place, numbered within this process. Call
// it before making a controller that should start without earlier files. The returned path ends in
// the application name set in main and is not created here; main removes the whole tree at the
// end.
fs::path freshHome() {
  static int n = 0;
  const fs::path home = fs::temp_directory_path() / ("tn-shell-bench-" + std::to_string(::getpid())) / std::to_string(++n);
  fs::create_directories(home);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  return home / "data" / "Tarnwick";
}

void BM_StartToShell(benchmark::State& state) {
  setenv("TN_OFFLINE", "1", 1);
  for (auto _ : state) {
    // A new home for each iteration, so that every start is a first start; making the folder is
    // part of the measured time.
    freshHome();
    auto app = std::make_unique<app::AppController>(services(), app::AppConfig::builtIn());
    // Declared after the controller it refers to, so it is destroyed first. Both are torn down
    // inside the iteration, which the time includes.
    app::TarnwickApp root(*app);
    root.resize(1440, 900);
    root.show();
    app->start();
    // Both conditions are needed: the shell can be on screen while the desk is still starting.
    spin([&] { return root.shown() == "shell" && !app->deskStarting(); });
    root.refresh();
    // grab() paints the window into a pixmap, so the time includes drawing the screen and not just
    // building it.
    benchmark::DoNotOptimize(root.grab());
  }
  unsetenv("TN_OFFLINE");
}
BENCHMARK(BM_StartToShell)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)->ReportAggregatesOnly();

void BM_DemoLoadBeforeTheBookRun(benchmark::State& state) {
  setenv("TN_OFFLINE", "1", 1);
  freshHome();
  app::AppController app(services(), app::AppConfig::builtIn());
  app.start();
  for (auto _ : state) {
    // Reading the sample, parsing it, making the quotes and adding the dataset are all timed; the
    // controller was started before the loop.
    const TextTable table = parseCsv(readAsset("assets/samples/canonical_book_10k.csv"));
    LoadOptions o;
    o.rate = 0.04;
    auto ds = std::make_shared<Dataset>("canonical_book_10k.csv", quotesFromTable(table, o), "sample", "", true);
    app.desk().addDataset(ds);
  }
  unsetenv("TN_OFFLINE");
}
BENCHMARK(BM_DemoLoadBeforeTheBookRun)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();

void BM_OpenDemoEndToEnd(benchmark::State& state) {
  setenv("TN_OFFLINE", "1", 1);
  for (auto _ : state) {
    freshHome();
    // Here the controller's construction, start and teardown count too, unlike in the load
    // benchmark above.
    app::AppController app(services(), app::AppConfig::builtIn());
    app.start();
    QFuture<void> f = app.desk().openDemo();
    spin([&] { return f.isFinished(); });
  }
  unsetenv("TN_OFFLINE");
}
BENCHMARK(BM_OpenDemoEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly();

// 60 updates a second for 5 s on a test clock: the UI-thread time per call and the number of writes.
void BM_SetPaneDrag(benchmark::State& state) {
  setenv("TN_OFFLINE", "1", 1);
  const fs::path folder = freshHome();
  app::AppController app(services(), app::AppConfig::builtIn());
  app.start();
  // From here until uninstall, time on this clock moves only through advance(), so the five
  // seconds of dragging do not have to be waited out.
  TnTestClock::install();
  std::int64_t writes = 0;
  ino_t last = 0;
  for (auto _ : state) {
    for (int i = 0; i < 300; ++i) {
      // The position runs from 0 to 299/300, so each call brings a value different from the one
      // before.
      app.desk().setPane("split", i / 300.0);
      state.PauseTiming();
      // 300 steps of 17 ms make 5.1 s, close to 60 updates a second. The step is outside the
      // timing, so work set off by the clock is not charged to setPane.
      TnTestClock::advance(17);
      struct stat st {};
      // A file replaced by a new one shows up as a changed inode number, which is what is counted;
      // a rewrite in place would not be noticed. Since last starts at 0, the first file found
      // counts as a write.
      if (::stat((folder / "layout.json").c_str(), &st) == 0 && st.st_ino != last) {
        last = st.st_ino;
        ++writes;
      }
      state.ResumeTiming();
    }
  }
  TnTestClock::uninstall();
  state.counters["writes_per_5s"] = benchmark::Counter(static_cast<double>(writes) / static_cast<double>(state.iterations()));
  // Rate and invert together give time divided by calls: 900 calls in 9 ms come to 10 microseconds
  // each.
  state.counters["us_per_call"] = benchmark::Counter(300.0 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  unsetenv("TN_OFFLINE");
}
BENCHMARK(BM_SetPaneDrag)->Unit(benchmark::kMillisecond)->Iterations(3);

// Files n small finished jobs under the given folder, through the desk's own writer, so that
// readJobs meets the layout it expects.
void writeJobs(const fs::path& jobs, int n) {
  for (int i = 0; i < n; ++i) {
    desk::DeskJob job;
    char id[32];
    // Ids must differ or two jobs would share a name. The counter appears twice, in decimal and in
    // hex: i = 300 gives an id ending in 000300Z-012c. That is 21 characters, well inside the
    // buffer.
    std::snprintf(id, sizeof id, "20260301T%06dZ-%04x", i % 240000, i & 0xffff);
    job.id = id;
    job.datasetName = "d";
    job.status = "done";
    job.started = *parseIso("2026-03-01T00:00:00Z") + std::chrono::seconds(i);
    desk::writeJobFiles(jobs, job, {"{\"result_digest\":\"x\"}"});
  }
}

void BM_JobReadBack(benchmark::State& state) {
  const fs::path folder = freshHome();
  const fs::path jobs = folder / "jobs";
  fs::create_directories(jobs);
  // Written before the loop, so only reading is timed. The argument is the number of jobs, 200 or
  // 10,000.
  writeJobs(jobs, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(desk::readJobs(jobs));
  state.SetItemsProcessed(state.iterations() * state.range(0));  // folders per second
}
BENCHMARK(BM_JobReadBack)->Arg(200)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RouteSwitchToDeskJobs(benchmark::State& state) {
  setenv("TN_OFFLINE", "1", 1);
  const fs::path folder = freshHome();
  fs::create_directories(folder / "jobs");
  // The jobs are on disk before the controller exists, so the desk can find them when it starts.
  writeJobs(folder / "jobs", 200);
  app::AppController app(services(), app::AppConfig::builtIn());
  app::TarnwickApp root(app);
  root.resize(1440, 900);
  root.show();
  app.start();
  QFuture<void> started = app.startDesk();
  // Waits for the desk to finish starting, which keeps that work out of the timed switches.
  spin([&] { return started.isFinished(); });
  for (auto _ : state) {
    // Leaving the jobs screen first makes the next go() a real change of route. One iteration
    // therefore holds two switches, two refreshes and one grab.
    app.go("desk-data");
    root.refresh();
    app.go("desk-jobs");
    root.refresh();
    benchmark::DoNotOptimize(root.grab());
  }
  unsetenv("TN_OFFLINE");
}
BENCHMARK(BM_RouteSwitchToDeskJobs)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();

void BM_PaletteCommandsWith1000Symbols(benchmark::State& state) {
  setenv("TN_OFFLINE", "1", 1);
  freshHome();
  app::AppController app(services(), app::AppConfig::builtIn());
  app.start();
  std::vector<Quote> rows;
  for (int i = 0; i < 1000; ++i) {
    Quote q;
    // One quote for each of S0 to S999: the number of different symbols is what matters here, not
    // the number of rows.
    q.underlying = "S" + std::to_string(i);
    q.expiry = "2026-06-19";
    q.strike = 100;
    q.spot = 100;
    q.T = 0.5;
    rows.push_back(q);
  }
  app.desk().addDataset(std::make_shared<Dataset>("many", rows, "file"));
  for (auto _ : state) benchmark::DoNotOptimize(app::paletteCommands(app));
  unsetenv("TN_OFFLINE");
}
BENCHMARK(BM_PaletteCommandsWith1000Symbols)->Unit(benchmark::kMillisecond);

// The charts screen going from the daily set to the million-bar set with its four studies, shown in a window:
// the longest single turn of the event loop until the chart and every study show the new bars (the time the
// window cannot answer the user), and the time until they do. The target: no turn of 200 ms or more.
void BM_ChartsMillionSetLongestTurn(benchmark::State& state) {
  setenv("TN_OFFLINE", "1", 1);
  // Has to be set before the screen is constructed; it is cleared again once the four studies are
  // there.
  setenv("TN_CHARTS", "set=daily", 1);
  freshHome();
  app::AppController app(services(), app::AppConfig::builtIn());
  app.start();
  QFuture<void> started = app.startDesk();
  spin([&] { return started.isFinished(); });
  app::ScreenContext ctx{app, app.desk(), services(), app.config(), "charts", {}};
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* screen = new ChartsScreen(ctx, &window);
  layout->addWidget(screen);
  window.resize(1440, 900);
  window.show();
  spin([&] { return screen->studies().size() == 4; });
  unsetenv("TN_CHARTS");
  // Shown: every bar counted and every study's last value there.
  const auto shows = [&](int64_t n) {
    // The bars and the studies are checked separately, because the chart can have the new bars
    // while a study still holds its old length or has no finite last value.
    if (screen->bars()->count() != n) return false;
    for (const auto& s : screen->studies())
      if (s->outputs()[0]->length() != n || !std::isfinite(s->outputs()[0]->at(n - 1))) return false;
    return true;
  };
  std::vector<double> longest, ready;
  for (auto _ : state) {
    QElapsedTimer all, turn;
    all.start();
    double worst = 0;
    turn.start();
    screen->load(DemoSet::million);
    // load() runs on this thread and blocks the window like any other turn, so its own duration is
    // the first candidate for the longest.
    worst = static_cast<double>(turn.nsecsElapsed()) / 1e6;
    while (!shows(1000000)) {
      turn.start();
      // Without a time limit, one call handles what is pending and returns, and counts as one
      // turn. Turns of 40, 120 and 35 ms leave worst at 120.
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      worst = std::max(worst, static_cast<double>(turn.nsecsElapsed()) / 1e6);
    }
    ready.push_back(static_cast<double>(all.nsecsElapsed()) / 1e6);
    longest.push_back(worst);
    state.PauseTiming();
    // Back to the daily set of 504 bars, untimed, so that each iteration makes the same change
    // from small to large.
    screen->load(DemoSet::daily);
    spin([&] { return shows(504); });
    state.ResumeTiming();
  }
  std::sort(longest.begin(), longest.end());
  std::sort(ready.begin(), ready.end());
  // Five sorted samples: index 2 is the median and the last one the maximum.
  state.counters["longest_turn_ms_p50"] = longest[longest.size() / 2];
  state.counters["longest_turn_ms_max"] = longest.back();
  state.counters["shown_ms_p50"] = ready[ready.size() / 2];
  unsetenv("TN_OFFLINE");
}
BENCHMARK(BM_ChartsMillionSetLongestTurn)->Unit(benchmark::kMillisecond)->Iterations(5);

// A book run of 568,000 contracts (100 underlyings, 10 expiries, 284 strikes), as the desk files it: the
// longest single turn of the event loop from the run until the job's results are kept beside its certificate
// (the copy the writer works from is made on this thread), and the time until they are. The target: no turn
// of 200 ms or more.
void BM_BookRunKeepsItsResultsLongestTurn(benchmark::State& state) {
  setenv("TN_OFFLINE", "1", 1);
  freshHome();
  app::AppController app(services(), app::AppConfig::builtIn());
  app.start();
  QFuture<void> started = app.startDesk();
  spin([&] { return started.isFinished(); });
  ChainSpec spec;
  spec.valuation = *parseIso("2026-03-02T15:00:00Z");
  for (int u = 0; u < 100; ++u)
    spec.underlyings.push_back({"U" + std::to_string(u), 100.0 + u, 0, false, 0.2});
  // 100 underlyings x 10 expiries x 284 strikes is 284,000; a call and a put at each makes the
  // 568,000 contracts.
  spec.expiryDays = {7, 14, 30, 45, 60, 91, 120, 182, 273, 365};
  spec.strikes = 284;
  const std::vector<Quote> quotes = syntheticChain(spec);
  std::vector<double> longest, kept;
  for (auto _ : state) {
    // A new dataset with its own copy of the quotes for each run, made before the two timers
    // start, so neither counter includes it.
    auto ds = std::make_shared<Dataset>("book.csv", quotes, "file");
    QElapsedTimer all, turn;
    all.start();
    turn.start();
    QFuture<std::shared_ptr<desk::DeskJob>> run = app.desk().run(ds);
    // The part of run() that works on this thread before returning is the first turn.
    double worst = static_cast<double>(turn.nsecsElapsed()) / 1e6;
    // isFinished() has to come first: result() on an unfinished future would block this thread.
    // The results can arrive after the future has finished, and the shared job pointer lets them
    // be seen then.
    const auto done = [&] { return run.isFinished() && run.result()->results.has_value(); };
    while (!done()) {
      turn.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      worst = std::max(worst, static_cast<double>(turn.nsecsElapsed()) / 1e6);
      // A job that ended with another status is not waited for any further, as the condition above
      // might never hold.
      if (run.isFinished() && run.result()->status != "done") break;
    }
    longest.push_back(worst);
    kept.push_back(static_cast<double>(all.nsecsElapsed()) / 1e6);
  }
  std::sort(longest.begin(), longest.end());
  std::sort(kept.begin(), kept.end());
  state.counters["contracts"] = static_cast<double>(quotes.size());
  state.counters["longest_turn_ms_p50"] = longest[longest.size() / 2];
  state.counters["longest_turn_ms_max"] = longest.back();
  state.counters["kept_ms_p50"] = kept[kept.size() / 2];
  unsetenv("TN_OFFLINE");
}
BENCHMARK(BM_BookRunKeepsItsResultsLongestTurn)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Qt chooses its platform plugin when the QApplication is made, so this must come before it. A
  // value from the caller wins, which lets the benchmarks run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Left alone if the variable exists at all, even empty; otherwise the library named by the build
  // is used.
  if (!qEnvironmentVariableIsSet("TARNWICK_LIB")) qputenv("TARNWICK_LIB", TN_BENCH_LIBRARY);
  QApplication qapp(argc, argv);
  // Must match the last folder name in freshHome(), where the benchmarks look for layout.json and
  // put their jobs.
  QCoreApplication::setApplicationName("Tarnwick");
  TnFonts::registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The error_code form does not throw, so a folder that cannot be removed does not turn a
  // finished run into a crash.
  fs::remove_all(fs::temp_directory_path() / ("tn-shell-bench-" + std::to_string(::getpid())), ec);
  return 0;
}
