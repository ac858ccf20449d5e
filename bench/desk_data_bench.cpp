// The desk's data side as the user meets it, offscreen: a live refresh of 1,000 contracts against the
// loopback broker doubles with the local engine (fetch and parse, book run, recording, and the whole refresh
// through the live panel), a scan of a watched folder of 1,000 files with nothing new, the history charts of
// one contract with 10,000 rows, and the rebuilds of the data screen with 50 datasets and of the live panel.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/controller.h"
#include "app/scope.h"
#include "desktop/app/state.h"
#include "desktop/live/alpaca.h"
#include "desktop/live/live_panel.h"
#include "desktop/live/tools/broker_world.h"
#include "desktop/screens/data/data_screen.h"
#include "desktop/screens/history/history_screen.h"
#include "platform_testing.h"
#include "test_tls.h"
#include "tn_core/osi.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/field.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"
#include "tn_desk_io/recording.h"

namespace {

using namespace tn;
using namespace std::chrono_literals;

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void spin(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 60'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

template <class F>
void waitFor(const QFuture<F>& f) {
  spin([&] { return f.isFinished(); });
}

void drain() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// The median and the 95th percentile of the samples, in ms.
void counters(benchmark::State& st, const std::string& name, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  st.counters[name + "_p50_ms"] = v[v.size() / 2];
  st.counters[name + "_p95_ms"] = v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

// A started desk over the build's engine in a fresh home, with in-process platform services.
struct Desk {
  QTemporaryDir home;
  tn::testing::InMemoryPreferences prefs;
  tn::testing::InMemorySecureStorage secrets;
  tn::testing::RecordingUrlOpener urls;
  tn::testing::ScriptedFileDialogs files;
  PlatformServices services;
  std::unique_ptr<app::AppController> app;
  std::unique_ptr<app::AppRoot> root;

  Desk() {
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("TN_OFFLINE", "1");
    if (!qEnvironmentVariableIsSet("TARNWICK_LIB")) qputenv("TARNWICK_LIB", TN_BENCH_LIBRARY);
    services.preferences = &prefs;
    services.secrets = &secrets;
    services.urls = &urls;
    services.files = &files;
    app = std::make_unique<app::AppController>(services, app::AppConfig::builtIn());
    app->start();
    waitFor(app->startDesk());
    root = std::make_unique<app::AppRoot>(*app);
    root->setAttribute(Qt::WA_DontShowOnScreen);
    root->resize(1440, 900);
    TnOverlay::install(root.get());
    auto* l = new QVBoxLayout(root.get());
    l->setContentsMargins(0, 0, 0, 0);
  }
  desk::AppState& state() { return app->desk(); }
  app::ScreenContext context(const char* route) { return {*app, app->desk(), services, app->config(), route, {}}; }
  template <class W>
  W* show(W* w) {
    root->layout()->addWidget(w);
    root->show();
    drain();
    return w;
  }
  std::filesystem::path recordings() const {
    return std::filesystem::path((home.path() + "/data/Tarnwick/recordings").toStdString());
  }
};

// A chain of n quotes of one underlying, every quote its own contract unless `oneContract`.
std::vector<Quote> quotesOf(const std::string& und, int n, bool oneContract = false) {
  std::vector<Quote> out;
  for (int i = 0; i < n; ++i) {
    Quote q;
    q.underlying = und;
    q.expiry = oneContract || i % 2 ? "2027-01-15" : "2027-02-19";
    q.strike = oneContract ? 600 : 400 + (i / 4) * 0.5;
    q.call = oneContract || i % 4 < 2;
    q.price = 1.25 + 0.001 * i;
    q.bid = q.price - 0.05;
    q.ask = q.price + 0.05;
    q.spot = 600;
    q.T = 0.05;
    q.contract = formatOsi(und, q.expiry, q.call, q.strike);
    if (oneContract) q.ts = *parseIso("2027-01-04T15:00:00Z") + std::chrono::seconds(30 * i);
    out.push_back(std::move(q));
  }
  return out;
}

// A live refresh of 1,000 contracts: the Alpaca client against the loopback market (fetch and parse), the
// desk's book run of the live dataset on the local engine, one recording frame, and the panel's whole
// refresh, which does the three in turn.
void BM_LiveRefresh1000(benchmark::State& st) {
  Desk d;
  const tn::testing::TlsIdentity tls = tn::testing::makeTestTls();
  live::doubles::MovingMarket market;
  market.strikes = 93;  // 6 expiries × 93 strikes × 2 sides, about 1,000 inside the client's window
  live::doubles::AlpacaWorld alpaca(tls, market);
  alpaca.snapshotPage = 1000;
  live::LiveServices services{d.state(), &d.secrets, {}};
  services.endpoints.marketData = live::doubles::AlpacaWorld::authority(alpaca.market);
  services.endpoints.liveTrading = live::doubles::AlpacaWorld::authority(alpaca.live);
  services.endpoints.paperTrading = live::doubles::AlpacaWorld::authority(alpaca.paper);
  services.endpoints.extraCa = {tls.ca};
  services.recordingsRoot = d.recordings();
  desk::AppState* desk = &d.state();
  auto* panel = d.show(new live::LivePanel(
      [desk](std::shared_ptr<Dataset> ds) {
        desk->addDataset(ds);
        return desk->run(ds).then([](std::shared_ptr<desk::DeskJob>) {});
      },
      services));
  spin([&] { return panel->keysLoaded(); });
  panel->field("API key id")->setText("demo");
  panel->field("Secret key")->setText("any");
  panel->field("Days to expiry")->setText("60");  // every expiry of the double's chain
  panel->setRecord(true);
  waitFor(panel->connectAlpaca());
  panel->stop();  // refreshes below come only from the benchmark, not the timer
  panel->setRecord(true);
  std::shared_ptr<Dataset> ds;
  for (const auto& x : d.state().datasets())
    if (x->name() == "SPY live") ds = x;
  if (!ds) {
    st.SkipWithError(panel->error() ? panel->error()->toStdString().c_str() : "no live dataset");
    return;
  }
  live::Alpaca client({"demo", "any"}, services.endpoints);
  recording::Recorder recorder(d.recordings(), "bench_SPY", systemNow());
  std::vector<double> fetch, book, record, whole;
  std::size_t contracts = 0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    QFuture<std::vector<Quote>> chain = client.chain("SPY", panel->days(), panel->rate());
    waitFor(chain);
    fetch.push_back(msSince(t0));
    contracts = chain.result().size();
    t0 = std::chrono::steady_clock::now();
    waitFor(d.state().run(ds));
    book.push_back(msSince(t0));
    t0 = std::chrono::steady_clock::now();
    recorder.add(*ds);
    record.push_back(msSince(t0));
    t0 = std::chrono::steady_clock::now();
    waitFor(panel->refresh());
    whole.push_back(msSince(t0));
  }
  counters(st, "fetch_parse", fetch);
  counters(st, "book_run", book);
  counters(st, "recording", record);
  counters(st, "refresh", whole);
  std::sort(whole.begin(), whole.end());
  st.counters["contracts"] = static_cast<double>(contracts);
  st.counters["refresh_ms_per_contract"] = contracts ? whole[whole.size() / 2] / static_cast<double>(contracts) : 0;
}
BENCHMARK(BM_LiveRefresh1000)->Unit(benchmark::kMillisecond)->Iterations(10);

// A watched folder of 1,000 quote files, all seen when it was chosen: one scan finds nothing new.
void BM_FolderScan1000(benchmark::State& st) {
  Desk d;
  QTemporaryDir folder;
  for (int i = 0; i < 1000; ++i) {
    QFile f(folder.path() + QString("/chain_%1.csv").arg(i, 4, 10, QChar('0')));
    f.open(QIODevice::WriteOnly);
    f.write("underlying,strike,type,price,T,S\nSPY,100,call,7,0.5,100\n");
  }
  auto* screen = d.show(new desk::DataScreen(d.context("desk-data"), {}));
  spin([&] { return screen->samplesRead(); });
  d.files.folderAnswers.push_back(folder.path());
  screen->chooseFolder();
  drain();
  const std::size_t before = d.state().datasets().size();
  for (auto _ : st) screen->scan();
  if (d.state().datasets().size() != before || !screen->busy().isEmpty()) st.SkipWithError("the scan read a file");
}
BENCHMARK(BM_FolderScan1000)->Unit(benchmark::kMillisecond);

// The history screen charting one contract with 10,000 rows (mid, IV, delta and gamma): the rebuild that
// turns the table into the charts' series.
void BM_HistoryCharts10k(benchmark::State& st) {
  Desk d;
  auto ds = std::make_shared<Dataset>("SPY one", quotesOf("SPY", 10'000, true), "file");
  Dataset::Series series;
  for (const char* key : {"iv", "delta", "gamma"}) {
    std::vector<double> v(10'000);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.1 + 1e-5 * static_cast<double>(i);
    series[key] = std::move(v);
  }
  ds->setSeries(std::move(series), 1);
  d.state().addDataset(ds);
  d.state().select(ds);
  auto* screen = d.show(new desk::HistoryScreen(d.context("desk-history")));
  screen->openFile();
  if (screen->contractRows().size() != 10'000) {
    st.SkipWithError("the table does not hold 10,000 rows of one contract");
    return;
  }
  for (auto _ : st) {
    screen->rebuild();
    st.PauseTiming();
    drain();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_HistoryCharts10k)->Unit(benchmark::kMillisecond);

// The data screen with 50 loaded datasets, rebuilt; and its live panel alone.
void BM_DataScreenRebuild50(benchmark::State& st) {
  Desk d;
  for (int i = 0; i < 50; ++i)
    d.state().addDataset(std::make_shared<Dataset>("Chain " + std::to_string(i), quotesOf("SPY", 200), "file"));
  auto* screen = d.show(new desk::DataScreen(d.context("desk-data"), {}));
  spin([&] { return screen->samplesRead(); });
  for (auto _ : st) {
    screen->rebuild();
    st.PauseTiming();
    drain();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_DataScreenRebuild50)->Unit(benchmark::kMillisecond);

void BM_LivePanelRebuild(benchmark::State& st) {
  Desk d;
  auto* screen = d.show(new desk::DataScreen(d.context("desk-data"), {}));
  spin([&] { return screen->samplesRead(); });
  live::LivePanel* panel = screen->livePanel();
  for (auto _ : st) {
    panel->rebuild();
    st.PauseTiming();
    drain();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_LivePanelRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TnFonts::registerAll();
  TnTestClock::install(0);
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
