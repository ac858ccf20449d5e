// The internal desk's pages against the loopback desk world: events from the double's stream applied by the
// live desk, the pane rebuilds of the eight routes, the research page's builds, and the big fills, journal and
// registry cases. Real sockets on 127.0.0.1, an offscreen QApplication (made in main).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/controller.h"
#include "app/scope.h"
#include "desk_world.h"
#include "fenwold_desk/live.h"
#include "fenwold_desk/research.h"
#include "fenwold_desk/research_data.h"
#include "fenwold_desk/screens.h"
#include "platform_testing.h"
#include "tn_design_system/page.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"

namespace {

using namespace tn;
using namespace tn::fenwold;
using tn::testing::DeskWorld;

// Runs the desk's real widgets and live model against a local desk world, and times event
// delivery, pane rebuilds, research builds and large tables. Desk owns the world, controller and
// shown root; live() starts the stream and waits for the sections, and show() puts a page on
// screen. Large fixture bodies are put in place before anything fetches them. With no exec() loop
// running, waiting means pumping events: spinFor until a condition holds, drain for queued work.
// spinFor returns silently at its limit, so callers that must know have to test the condition
// again.
void spinFor(const std::function<bool()>& done, int limitMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // processEvents leaves deleteLater objects waiting when no event loop is running, so their
    // deletion is asked for by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Every queued rebuild, layout and deletion done.
void drain() {
  // Handling one event can queue another, such as a layout after a rebuild, so one pass is not
  // enough. The count is fixed: work that needs a fourth round stays queued.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// Takes the place of a real sign-in: idToken answers at once with a fixed string, and no sign-in
// screen is offered.
class NoSignIn : public app::SignIn {
 public:
  void attach(app::AppController&) override {}
  QFuture<app::RestoreResult> restore(const app::StartOptions&) override { return {}; }
  std::optional<std::string> idToken() const override { return std::string("token"); }
  void sessionEnded() override {}
  void signOut(QString) override {}
  QWidget* screen(std::string_view, app::ScreenContext&) override { return nullptr; }
};

// The desk world, a controller whose user is of the internal firm, and a shown root at 1,280 × 900.
struct Desk {
  QTemporaryDir home;
  tn::testing::InMemoryPreferences prefs;
  tn::testing::InMemorySecureStorage secrets;
  tn::testing::RecordingUrlOpener urls;
  tn::testing::ScriptedFileDialogs files;
  // Holds plain pointers to the four doubles above. They are declared before the controller, so
  // they are destroyed after it.
  PlatformServices services;
  DeskWorld world;
  std::unique_ptr<app::AppController> app;
  std::unique_ptr<app::AppRoot> root;

  Desk() {
    // Set before the controller is made, so that settings and data looked up through these
    // variables land in the temporary directory, which is removed with the Desk.
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    services.preferences = &prefs;
    services.secrets = &secrets;
    services.urls = &urls;
    services.files = &files;
    app = std::make_unique<app::AppController>(services, world.config(), app::AppLimits{}, std::make_unique<NoSignIn>());
    app->setMe(tn::testing::internalUser());
  }
  ~Desk() {
    // The widgets were built on the controller, so they have to go first.
    root.reset();
    app.reset();
  }
  // Takes ownership of the page: adding it to the layout makes it a child of the root. A second
  // call replaces the root and deletes the earlier page with it. The page comes back with its own
  // type, so callers can go on to use its methods.
  template <class W>
  W* show(W* page) {
    root = std::make_unique<app::AppRoot>(*app);
    root->setPalette(TnTokens::darkSet().palette());
    auto* l = new QVBoxLayout(root.get());
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(page);
    root->resize(1280, 900);
    root->show();
    return page;
  }
  bool allLoaded(const DeskLive& live) const {
    for (const char* s : DeskWorld::kSections)
      if (!live.model().loaded(s)) return false;
    return true;
  }
  // The live desk streaming with every section loaded.
  DeskLive& live() {
    DeskLive& l = DeskLive::of(*app);
    l.start();
    // Asks for each section explicitly, then waits until the stream is live and all of them are
    // loaded. The reference is returned even if that wait runs out.
    for (const char* s : DeskWorld::kSections) l.refresh(s);
    spinFor([&] { return l.state() == StreamState::live && allLoaded(l); });
    return l;
  }
};

std::string pnlEvent(long long i) {
  // The amount wraps at 997, so neighbouring events differ: i = 998 gives 1.25. The 40 filler
  // characters bring the payload nearer to a realistic size.
  return "{\"broker\":\"ibkr\",\"ts\":\"2026-12-27T15:00:00Z\",\"day_pnl\":" + std::to_string(i % 997) + ".25,\"x\":\"" +
         std::string(40, 'p') + "\"}";
}

void LoopbackEventsPerSecond(benchmark::State& state) {
  Desk d;
  DeskLive& live = d.live();
  const long long burst = 2000;
  long long sent = 0;
  for (auto _ : state) {
    // Read before anything is sent, so the wait covers exactly this burst: a count of 500 waits
    // for 2,500.
    const long long target = live.model().eventCount() + burst;
    std::string bytes;
    for (long long i = 0; i < burst; ++i)
    {
      // Runs on across iterations, so no event id is used twice.
      ++sent;
      bytes += "event: pnl\nid: " + std::to_string(sent) + "\ndata: " + pnlEvent(sent) + "\n\n";
    }
    // Writes straight to the open streams, with the whole burst in one call. Closed streams stay
    // in the list and are skipped.
    for (auto& s : d.world.desk.streams)
      if (!s->closed()) s->raw(bytes);
    spinFor([&] { return live.model().eventCount() >= target; });
  }
  state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(LoopbackEventsPerSecond)->Unit(benchmark::kMillisecond)->Iterations(20);

// One event from the double's socket write to the live desk's notification.
void LoopbackPushToNotification(benchmark::State& state) {
  Desk d;
  DeskLive& live = d.live();
  QElapsedTimer clock;
  bool seen = false;
  QObject::connect(&live, &DeskLive::changed, [&] { seen = true; });
  std::vector<double> ms;
  long long id = 0;
  for (auto _ : state) {
    // Cleared before the push, or a notification from the previous round would end the wait at
    // once.
    seen = false;
    clock.start();
    ++id;
    d.world.push("pnl", pnlEvent(id), std::to_string(id));
    spinFor([&] { return seen; });
    const double t = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    ms.push_back(t);
    // The library wants seconds while the samples are in milliseconds: 2.5 ms is passed as 0.0025.
    state.SetIterationTime(t / 1e3);
  }
  std::sort(ms.begin(), ms.end());
  // Indexes into the sorted samples: with 400 of them the median is entry 200 and the 95th
  // percentile entry 380. At least one sample is needed.
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
}
// Manual time makes the reported figure the one passed to SetIterationTime, without the sorting
// and bookkeeping around it.
BENCHMARK(LoopbackPushToNotification)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);

// The benchmark argument is an index into this list, so the DenseRange below must change along
// with it.
const char* const kRoutes[] = {"fd-pnl", "fd-positions", "fd-fills", "fd-strategy",
                               "fd-data", "fd-futures", "fd-analytics", "fd-alerts"};

// The route's page rebuilt with its pane, as after a notification that changed what the pane reads.
void PaneRebuild(benchmark::State& state) {
  Desk d;
  d.live();
  const std::string route = kRoutes[state.range(0)];
  auto* page = d.show(new FenwoldDeskScreen(route, *d.app));
  // Finishes the first build before timing starts, so the loop measures rebuilds only.
  drain();
  for (auto _ : state) {
    page->setRoute(route);  // the pane is built anew
    // Inside the timing on purpose: laying out the new pane and deleting the old one belong to the
    // cost of a rebuild.
    drain();
  }
  state.SetLabel(route);
}
BENCHMARK(PaneRebuild)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(30);

// A P&L tick on the fills route: the stream bar is redrawn, the pane is kept.
void FillsPageAfterAnUnrelatedEvent(benchmark::State& state) {
  Desk d;
  DeskLive& live = d.live();
  auto* page = d.show(new FenwoldDeskScreen("fd-fills", *d.app));
  drain();
  long long id = 0;
  for (auto _ : state) {
    // Delivery of the event is left out. Timing resumes once the model has counted it, so only the
    // rebuild and its queued work are measured.
    state.PauseTiming();
    const long long target = live.model().eventCount() + 1;
    ++id;
    d.world.push("pnl", pnlEvent(id), "f" + std::to_string(id));
    spinFor([&] { return live.model().eventCount() >= target; });
    state.ResumeTiming();
    page->rebuild();
    drain();
  }
}
BENCHMARK(FillsPageAfterAnUnrelatedEvent)->Unit(benchmark::kMillisecond)->Iterations(30);

// A 1,000-event burst in one socket write: applied, then one rebuild of the P&L page.
void BurstAppliedAndRebuilt(benchmark::State& state) {
  Desk d;
  DeskLive& live = d.live();
  d.show(new FenwoldDeskScreen("fd-pnl", *d.app));
  drain();
  long long id = 0;
  for (auto _ : state) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i, ++id) bytes += "event: pnl\nid: b" + std::to_string(id) + "\ndata: " + pnlEvent(id) + "\n\n";
    // Taken after the text is built but before it is written, so all 1,000 events have to be
    // applied before the wait ends.
    const long long target = live.model().eventCount() + 1000;
    for (auto& s : d.world.desk.streams)
      if (!s->closed()) s->raw(bytes);
    spinFor([&] { return live.model().eventCount() >= target; });
    // No rebuild is called here: the page's own queued reaction to the events is what this runs.
    drain();
  }
}
BENCHMARK(BurstAppliedAndRebuilt)->Unit(benchmark::kMillisecond)->Iterations(20);

// The fixture registry grown to n studies with copies of its study records under new ids.
void growRegistry(Json& registry, int n) {
  Json& list = registry["studies"];
  // Holds copies, because pushing to list can move its elements. Entries that are not objects are
  // left out, and at least one object is needed, since the index below is taken modulo this size.
  Json base = Json::array();
  for (const Json& s : list)
    if (s.is_object()) base.push_back(s);
  // Starts at the present size, so the original entries keep their ids: a list of 3 grown to 5
  // gains study-3 and study-4. A list already at n or above is left as it is.
  for (int i = static_cast<int>(list.size()); i < n; ++i) {
    Json s = base[static_cast<std::size_t>(i) % base.size()];
    s["id"] = "study-" + std::to_string(i);
    list.push_back(std::move(s));
  }
}

void ResearchRegistryBuild(benchmark::State& state) {
  Desk d;
  const int studies = static_cast<int>(state.range(0));
  // Must come before the page is made, so that the page fetches the grown registry.
  growRegistry(d.world.desk.bodies["research"], studies);
  auto* page = d.show(new ResearchScreen(*d.app));
  // The first study card shows that the registry has arrived and been built. Without this wait the
  // loop could time an empty page.
  spinFor([&] { return page->findChild<QWidget*>(QStringLiteral("fdStudyCard")) != nullptr; });
  drain();
  for (auto _ : state) {
    page->rebuild();
    drain();
  }
  // Reports the size asked for; a fixture that already holds more is not cut down.
  state.counters["studies"] = studies;
}
BENCHMARK(ResearchRegistryBuild)->Arg(8)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(10);

void ResearchRegistryFilterChange(benchmark::State& state) {
  Desk d;
  growRegistry(d.world.desk.bodies["research"], 500);
  auto* page = d.show(new ResearchScreen(*d.app));
  spinFor([&] { return page->findChild<QWidget*>(QStringLiteral("fdStudyCard")) != nullptr; });
  drain();
  // Neighbouring entries differ, also from the last back to the first, so from the second call on
  // each one changes the filter.
  const ResearchFilter filters[] = {ResearchFilter::edge, ResearchFilter::all, ResearchFilter::ideas, ResearchFilter::noEdge};
  int k = 0;
  for (auto _ : state) {
    page->setFilter(filters[k++ % 4]);
    drain();
  }
}
BENCHMARK(ResearchRegistryFilterChange)->Unit(benchmark::kMillisecond)->Iterations(20);

// The full study (two charts, two tables), built from the page's cache.
void ResearchStudyBuild(benchmark::State& state) {
  Desk d;
  auto* page = d.show(new ResearchScreen(*d.app));
  spinFor([&] { return page->findChild<QWidget*>(QStringLiteral("fdStudyCard")) != nullptr; });
  page->open("skew-reversion");
  // The first open has to fetch the study, so it waits for a table to appear. The timed opens
  // below only drain, relying on the study being held already.
  spinFor([&] { return page->findChild<QWidget*>(QStringLiteral("fdResearchTable")) != nullptr; });
  drain();
  for (auto _ : state) {
    // Going back to the list is untimed; each timed open then starts from the registry view.
    state.PauseTiming();
    page->back();
    drain();
    state.ResumeTiming();
    page->open("skew-reversion");
    drain();
  }
}
BENCHMARK(ResearchStudyBuild)->Unit(benchmark::kMillisecond)->Iterations(20);

Json bigFills() {
  Json fills = Json::array(), ibkr = Json::array();
  for (int i = 0; i < 10000; ++i) {
    // Adding 10 keeps the minutes at two digits: i = 49 gives 59 and i = 50 wraps to 10. Slippage
    // runs from -50 to 50 before scaling, in a scattered order that repeats every 101 rows; i = 1
    // gives -13, so -0.013 and -1.3 dollars.
    fills.push_back(Json{{"filled_at", "2026-12-27T15:" + std::to_string(10 + i % 50) + ":00Z"},
                         {"symbol", "SPY250117C" + std::to_string(500 + i % 60)},
                         {"hedge", i % 7 == 0},
                         {"side", i % 2 ? "buy" : "sell"},
                         {"qty", 1 + i % 3},
                         {"price", 1.0 + (i % 100) / 100.0},
                         {"mid", 1.01 + (i % 100) / 100.0},
                         {"slippage", ((i * 37) % 101 - 50) / 1000.0},
                         {"slippage_usd", ((i * 37) % 101 - 50) / 10.0},
                         {"time_to_fill_s", (i % 40) / 10.0}});
    ibkr.push_back(Json{{"time", "2026-12-27 10:" + std::to_string(10 + i % 50) + ":05"},
                        {"symbol", "SPY 250117C00520000"},
                        {"side", i % 2 ? "BOT" : "SLD"},
                        {"qty", 1},
                        {"price", 1.42},
                        {"commission", 0.65}});
  }
  // The fill count in stats covers both lists, 10,000 each.
  return Json{{"stats", {{"fills", 20000}, {"slippage_usd", 12.5}}}, {"fills", fills}, {"ibkr_executions", ibkr}};
}

// The shown table with this many columns and the most rows.
tn::detail::TableCore* tableOf(QWidget* root, int columns) {
  // Stays null when no table has that many columns. On equal row counts the first one found is
  // kept.
  tn::detail::TableCore* best = nullptr;
  for (auto* t : root->findChildren<tn::detail::TableCore*>())
    if (t->columnCount() == columns && (!best || t->shown().size() > best->shown().size())) best = t;
  return best;
}

void click(QWidget* w) {
  const QPointF c = QRectF(w->rect()).center();
  // A click needs both events: the press reports the left button as held, the release reports
  // none. sendEvent delivers them at once and takes no ownership, so they can live on the stack.
  QMouseEvent down(QEvent::MouseButtonPress, c, w->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent up(QEvent::MouseButtonRelease, c, w->mapToGlobal(c), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &down);
  QCoreApplication::sendEvent(w, &up);
}

// Fills with 10,000 Alpaca fills and 10,000 IBKR executions: the first build, a sort click on "Slippage",
// one repaint of the table's viewport.
void BigFills(benchmark::State& state) {
  Desk d;
  // Replaced before live() fetches the sections, so the model loads the large body.
  d.world.desk.bodies["fills"] = bigFills();
  d.live();
  auto* page = d.show(new FenwoldDeskScreen("fd-fills", *d.app));
  drain();
  // 0 rebuilds the page, 1 clicks the sort header, 2 repaints the table.
  const int what = static_cast<int>(state.range(0));
  const int column = 6;  // "Slippage" of the Alpaca fills
  // The table is recognised by its nine columns. Only the sort and repaint cases need it, so only
  // they stop when it is missing.
  tn::detail::TableCore* table = tableOf(d.root.get(), 9);
  if (what > 0 && table == nullptr) {
    state.SkipWithError("no Alpaca fills table");
    return;
  }
  for (auto _ : state) {
    if (what == 0) {
      page->setRoute("fd-fills");
      drain();
    } else if (what == 1) {
      click(table->headerCell(column));
      drain();
    } else {
      QWidget* body = table->body();
      // repaint paints immediately, so no drain is needed. The area is capped at 900 pixels, the
      // height of the root, because the body of a long table can be far taller than the window.
      body->repaint(QRect(0, 0, body->width(), std::min(body->height(), 900)));
    }
  }
  state.SetLabel(what == 0 ? "first build" : what == 1 ? "sort click on Slippage" : "viewport repaint");
  if (table) state.counters["rows"] = static_cast<double>(table->shown().size());
}
BENCHMARK(BigFills)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(10);

// The order journal with 10,000 entries: a sort click, and the first 60 rows shown.
void BigJournal(benchmark::State& state) {
  Desk d;
  Json journal = Json::array();
  for (int i = 0; i < 10000; ++i)
    journal.push_back(Json{{"broker", i % 3 ? "alpaca" : "ibkr"}, {"ref", "E2-" + std::to_string(i)},
                           {"symbol", "SPY250117C" + std::to_string(500 + i % 60)}, {"action", i % 2 ? "BUY" : "SELL"},
                           {"qty", 1 + i % 4}, {"limit", 1.0 + (i % 90) / 100.0}, {"mid", 1.02}, {"status", "Filled"},
                           {"fill_price", 1.0 + (i % 77) / 100.0}});
  // Replaces only the journal; the rest of the orders body stays as the fixture has it.
  d.world.desk.bodies["orders"]["journal"] = journal;
  d.live();
  d.show(new FenwoldDeskScreen("fd-positions", *d.app));
  drain();
  tn::detail::TableCore* table = nullptr;
  // The journal is found by showing exactly 60 rows, and the last match wins. If the page's row
  // limit changes, this benchmark reports an error until the number here is changed too.
  for (auto* t : d.root->findChildren<tn::detail::TableCore*>())
    if (t->shown().size() == 60) table = t;
  if (table == nullptr) {
    state.SkipWithError("no journal of 60 shown rows");
    return;
  }
  const int column = 1;
  for (auto _ : state) {
    click(table->headerCell(column));
    drain();
  }
  state.counters["shown"] = static_cast<double>(table->shown().size());
}
BENCHMARK(BigJournal)->Unit(benchmark::kMillisecond)->Iterations(20);

// A research table of 10,000 rows: "Show all" and the first viewport painted.
void ResearchTableShowAllAndPaint(benchmark::State& state) {
  Json t{{"title", "rows"}, {"columns", {"Day", "Made", "Win rate", "Note"}}, {"rows", Json::array()}};
  for (int i = 0; i < 10000; ++i)
    t["rows"].push_back({"2026-01-" + std::to_string(1 + i % 28), (i * 37 % 1000) / 7.0, std::to_string(i % 90) + "%",
                         i % 11 ? Json("note " + std::to_string(i)) : Json()});
  // Needs no Desk, since the table is filled directly from JSON. The root is on the stack and
  // deletes the page and table as its children.
  QWidget root;
  root.setPalette(TnTokens::darkSet().palette());
  auto* l = new QVBoxLayout(&root);
  auto* table = new ResearchTable;
  auto* page = new TnPage(std::vector<QWidget*>{table});  // the page scrolls, as the study view does
  l->addWidget(page);
  table->setTable(t);
  root.resize(1280, 900);
  root.show();
  drain();
  // Allocated once outside the loop, so the timing covers painting into it but not its creation.
  QImage viewport(1280, 900, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    state.PauseTiming();
    // toggleShowAll flips the state, so the table is first brought back to its short form,
    // untimed. Otherwise every second timed call would collapse it instead of expanding it.
    if (table->showAll()) table->toggleShowAll();
    drain();
    state.ResumeTiming();
    table->toggleShowAll();
    drain();
    page->viewport()->render(&viewport);
  }
  // Read after the last timed toggle, so it counts the expanded rows.
  state.counters["rows"] = static_cast<double>(table->shownRows().size());
}
BENCHMARK(ResearchTableShowAllAndPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before QApplication is constructed, which is when the platform plugin is chosen.
  // A value already in the environment is kept, so the benchmarks can also run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));
  // Comes after QApplication, which has by then removed the Qt options it knows from argv; this
  // call takes out the benchmark flags.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
