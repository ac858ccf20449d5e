// Console page costs against a loopback console on 127.0.0.1: the jobs page with 100, 1,000 and 10,000 jobs
// (build until the first paint, a filter change, a header sort, the paint after a scroll), the audit page
// with 10,000 events, the usage page with 10,000 key rows, the overview with 500 jobs, the overview's four
// calls at once against the slowest of them alone, the console fallback body of 4,500,000 bytes, and the
// streamed upload of a 256 MiB file against an in-memory PUT of 64 MiB to the same sink (throughput and the
// growth of the resident set), and the overview on a job list near the 64 MB reply cap (the longest time the
// UI thread is away from its event loop, and the growth of the resident set's peak). Every benchmark times
// each iteration and reports p50 and p95 (µs).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

#include "app/controller.h"
#include "app/scope.h"
#include "app/screen_context.h"
#include "app/sign_in_seam.h"
#include "http_double.h"
#include "screens/console/audit/audit_screen.h"
#include "screens/console/common/loads.h"
#include "screens/console/data/upload_send.h"
#include "screens/console/jobs/jobs_screen.h"
#include "screens/console/overview/overview_load.h"
#include "screens/console/overview/overview_screen.h"
#include "screens/console/usage/usage_screen.h"
#include "support/samples.h"
#include "tn/platform.h"
#include "tn_api/console_api.h"
#include "tn_core/time.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/page.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"

namespace {

using namespace std::chrono;
using tn::Json;

void spin(const std::function<bool()>& done) {
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

void paintNow(QWidget* w) {
  QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
  w->render(&img);
}

class BenchSignIn : public tn::app::SignIn {
 public:
  QFuture<tn::app::RestoreResult> restore(const tn::app::StartOptions&) override {
    return QtFuture::makeReadyFuture(tn::app::RestoreResult{true, {}});
  }
  std::optional<std::string> idToken() const override { return std::string("bench-token"); }
  void sessionEnded() override {}
  void signOut(QString) override {}
  QWidget* screen(std::string_view, tn::app::ScreenContext&) override { return nullptr; }
};

Json jobsReply(int n) {
  static const char* statuses[] = {"done", "running", "failed", "uploaded", "created", "done", "done"};
  const tn::Time now = tn::systemNow();
  Json jobs = Json::array();
  for (int i = 0; i < n; ++i)
    jobs.push_back(Json{{"job_id", "job-" + std::to_string(i)},
                        {"status", statuses[i % 7]},
                        {"created", tn::isoUtc(now - minutes(i % (60 * 24 * 6)))},
                        {"turnaround_s", 5 + i % 40},
                        {"input_bytes", 1024 * (i % 100)},
                        {"filename", "book" + std::to_string(i % 13) + ".csv"},
                        {"module", "greeks"}});
  return Json{{"jobs", jobs}, {"retention_days", 7}};
}

// A console, a controller signed in against it, and a window root to place pages in.
struct World {
  tn::testing::HttpDouble server;
  tn::PlatformServices services{};
  std::unique_ptr<tn::app::AppController> app;
  std::unique_ptr<tn::app::AppRoot> root;
  explicit World(int jobs) {
    server.allowOverlap(true);
    const Json reply = jobsReply(jobs);
    server.on("/jobs", [reply](const tn::testing::HttpRequest&) { return tn::testing::HttpResponse::json(200, reply); });
    tn::app::AppConfig config = tn::app::AppConfig::builtIn();
    config.consoleUrl = server.baseUrl().toString().toStdString();
    app = std::make_unique<tn::app::AppController>(services, config, tn::app::AppLimits{}, std::make_unique<BenchSignIn>());
    root = std::make_unique<tn::app::AppRoot>(*app);
    root->setAttribute(Qt::WA_DontShowOnScreen);
    TnOverlay::install(root.get());
    new QVBoxLayout(root.get());
    root->layout()->setContentsMargins(0, 0, 0, 0);
    root->resize(1440, 900);
    root->show();
    // The reply is cached before any page is timed.
    QFuture<tn::JobsPage> f = tn::console::loadJobs(*app);
    spin([&] { return f.isFinished(); });
  }
  QWidget* openJobs() { return open<tn::console::JobsScreen>("jobs"); }
  template <class Page>
  QWidget* open(const std::string& route) {
    tn::app::ScreenContext ctx{*app, app->desk(), services, app->config(), route, {}};
    auto* page = new Page(ctx);
    root->layout()->addWidget(page);
    return page;
  }
  void signInAdmin() {
    app->setMe(tn::console::Me(Json{{"role", "admin"}, {"user", {{"sub", "u1"}, {"email", "admin@firm.test"}}},
                                    {"firm", {{"name", "Bench firm"}, {"attestation", "synthetic"}}}}));
  }
  // Waits until every load the page started has answered, then lets the page redraw.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      spin([&] { return !app->loadsPending(); });
      for (int k = 0; k < 20; ++k) QCoreApplication::processEvents();
    }
  }
};

// Builds the page and paints it once, after its cached loads are in place (a first, untimed open fills them).
template <class Page>
void timePage(benchmark::State& state, World& w, const std::string& route) {
  delete w.open<Page>(route);
  w.settle();
  Samples s;
  for (auto _ : state) {
    s.start();
    QWidget* page = w.open<Page>(route);
    QCoreApplication::processEvents();
    paintNow(w.root.get());
    s.stop();
    delete page;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  s.report(state);
}

// Sorts by a header from the keyboard, as a user does, and paints the window after each sort.
void timeHeaderSort(benchmark::State& state, World& w, const std::function<QWidget*()>& header) {
  Samples s;
  for (auto _ : state) {
    s.start();
    auto* head = static_cast<TnHover*>(header());
    QMetaObject::invokeMethod(head, [head] { head->setFocus(); });
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(head, &space);
    paintNow(w.root.get());
    s.stop();
  }
  s.report(state);
}

Json auditReply() {
  Json events = Json::array();
  for (int i = 0; i < 10000; ++i)
    events.push_back(Json{{"at", tn::isoUtc(tn::systemNow() - minutes(i * 7))}, {"action", i % 2 ? "key.create" : "job.create"},
                          {"by", "user" + std::to_string(i % 40) + "@firm.test"}, {"detail", Json{{"job", "job-" + std::to_string(i)}}}});
  return Json{{"events", events}};
}

void BM_AuditPage(benchmark::State& state) {
  World w(10);
  w.signInAdmin();
  const Json reply = auditReply();
  w.server.on("/audit", [reply](const tn::testing::HttpRequest&) { return tn::testing::HttpResponse::json(200, reply); });
  timePage<tn::console::AuditScreen>(state, w, "audit");
}
BENCHMARK(BM_AuditPage)->Unit(benchmark::kMillisecond)->Iterations(5);

// A header sort of the audit log's first column at 10,000 events, followed by a paint.
void BM_AuditPageSort(benchmark::State& state) {
  World w(10);
  w.signInAdmin();
  const Json reply = auditReply();
  w.server.on("/audit", [reply](const tn::testing::HttpRequest&) { return tn::testing::HttpResponse::json(200, reply); });
  QWidget* page = w.open<tn::console::AuditScreen>("audit");
  w.settle();
  TnTable<tn::console::AuditEvent>* table = nullptr;
  for (QWidget* c : page->findChildren<QWidget*>())
    if ((table = dynamic_cast<TnTable<tn::console::AuditEvent>*>(c)) != nullptr) break;
  if (table == nullptr) {
    state.SkipWithError("no audit table");
    return;
  }
  timeHeaderSort(state, w, [table] { return table->headerCell(0); });
}
BENCHMARK(BM_AuditPageSort)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_UsagePage(benchmark::State& state) {
  World w(10);
  Json days = Json::array(), keys = Json::array();
  for (int i = 0; i < 31; ++i)
    days.push_back(Json{{"day", tn::isoUtc(tn::systemNow() - hours(24 * i)).substr(0, 10)}, {"requests", 100 + i},
                        {"quotes", 40000 + 97 * i}, {"compute_ms", 3000 + i}});
  for (int i = 0; i < 10000; ++i)
    keys.push_back(Json{{"key_id", "key_" + std::to_string(i)}, {"name", "key-" + std::to_string(i)}, {"status", "active"},
                        {"requests", i}, {"quotes", 10 * i}, {"compute_ms", 3 * i}});
  const Json reply{{"days", days}, {"keys", keys}};
  w.server.on("/usage", [reply](const tn::testing::HttpRequest&) { return tn::testing::HttpResponse::json(200, reply); });
  timePage<tn::console::UsageScreen>(state, w, "usage");
}
BENCHMARK(BM_UsagePage)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OverviewPage(benchmark::State& state) {
  World w(500);
  w.signInAdmin();
  w.server.setFallback([](const tn::testing::HttpRequest& r) {
    // The details of the first done jobs.
    const std::string id = r.path.substr(r.path.rfind('/') + 1);
    return tn::testing::HttpResponse::json(
        200, Json{{"job_id", id}, {"status", "done"}, {"report", Json{{"rows", 10000}, {"certificate_result_digest", "ab12"}}}});
  });
  timePage<tn::console::OverviewScreen>(state, w, "");
}
BENCHMARK(BM_OverviewPage)->Unit(benchmark::kMillisecond)->Iterations(5);

// A filter change All → Failed → All, each followed by a paint.
void BM_JobsPageFilter(benchmark::State& state) {
  World w(static_cast<int>(state.range(0)));
  QWidget* page = w.openJobs();
  QCoreApplication::processEvents();
  // The filter's segments are made again by each redraw: found afresh before every press.
  auto filter = [page]() -> tn::detail::SegmentedCore* {
    tn::detail::SegmentedCore* found = nullptr;
    for (QWidget* c : page->findChildren<QWidget*>())
      if (auto* f = dynamic_cast<tn::detail::SegmentedCore*>(c); f != nullptr && f->count() >= 3 && f->isVisible()) found = f;
    return found;
  };
  if (filter() == nullptr) {
    state.SkipWithError("no filter");
    return;
  }
  auto choose = [&](int i) {
    tn::detail::SegmentedCore* f = filter();
    if (f == nullptr) return;
    QWidget* seg = f->segment(i);
    const QPoint c = seg->rect().center();
    QMouseEvent down(QEvent::MouseButtonPress, c, seg->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, c, seg->mapToGlobal(c), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(seg, &down);
    QCoreApplication::sendEvent(seg, &up);
    for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    paintNow(w.root.get());
  };
  Samples s;
  for (auto _ : state) {
    s.start();
    choose(2);
    s.stop();
    s.start();
    choose(0);
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_JobsPageFilter)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JobsPageBuild(benchmark::State& state) {
  World w(static_cast<int>(state.range(0)));
  Samples s;
  for (auto _ : state) {
    s.start();
    QWidget* page = w.openJobs();
    QCoreApplication::processEvents();
    paintNow(w.root.get());
    s.stop();
    delete page;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  s.report(state);
}
BENCHMARK(BM_JobsPageBuild)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

TnTable<const tn::console::Job*>* jobsTable(QWidget* page) {
  for (QWidget* c : page->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<TnTable<const tn::console::Job*>*>(c)) return t;
  return nullptr;
}

// A header sort of the "Started" column and back, each followed by a paint.
void BM_JobsPageSort(benchmark::State& state) {
  World w(static_cast<int>(state.range(0)));
  QWidget* page = w.openJobs();
  QCoreApplication::processEvents();
  auto* table = jobsTable(page);
  if (table == nullptr) {
    state.SkipWithError("no jobs table");
    return;
  }
  timeHeaderSort(state, w, [table] { return table->headerCell(0); });
}
BENCHMARK(BM_JobsPageSort)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10);

// The paint of the visible area after a scroll of one screen. The scroll's own repaint, done by the event loop
// on the window's backing store, is that paint (the whole window is dirty after a scroll of a screen); a
// second render into an image on top of it would count the paint twice.
void BM_JobsPageScrollPaint(benchmark::State& state) {
  World w(static_cast<int>(state.range(0)));
  QWidget* page = w.openJobs();
  QCoreApplication::processEvents();
  auto* scroller = page->findChild<TnPage*>();
  if (scroller == nullptr) {
    state.SkipWithError("no page scroller");
    return;
  }
  Samples s;
  int step = 0;
  for (auto _ : state) {
    QScrollBar* bar = scroller->verticalScrollBar();
    s.start();
    bar->setValue((++step * 900) % std::max(1, bar->maximum()));
    QCoreApplication::processEvents();
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_JobsPageScrollPaint)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(20);

// loadOverview's four calls at once, against the slowest call alone, in the same run (each answer held 20 ms).
void BM_LoadOverview(benchmark::State& state) {
  World w(200);
  for (const char* path : {"/jobs", "/usage", "/health", "/keys"}) {
    const Json reply = std::string(path) == "/jobs" ? jobsReply(200) : Json::object();
    w.server.on(path, [reply](const tn::testing::HttpRequest&) {
      return tn::testing::HttpResponse::json(200, reply, milliseconds(20));
    });
  }
  Samples alone, together;
  for (auto _ : state) {
    double slowest = 0;
    for (const char* key : {"jobs", "usage", "health", "keys"}) {
      const auto t0 = steady_clock::now();
      bool done = false;
      QFuture<Json> f = w.app->api().call(key);
      f.then(w.app.get(), [&done](const Json&) { done = true; }).onFailed(w.app.get(), [&done] { done = true; });
      spin([&] { return done; });
      slowest = std::max(slowest, duration<double, std::micro>(steady_clock::now() - t0).count());
    }
    alone.add(slowest);
    w.app->invalidate();
    together.start();
    QFuture<tn::console::OverviewData> f = tn::console::loadOverview(*w.app);
    spin([&] { return f.isFinished(); });
    together.stop();
  }
  together.report(state);
  state.counters["slowest_alone_p95_us"] = alone.at(0.95);
  state.counters["ratio_p95"] = together.at(0.95) / alone.at(0.95);
}
BENCHMARK(BM_LoadOverview)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FallbackBody(benchmark::State& state) {
  const QByteArray bytes(tn::console::kConsoleUploadLimit, 'q');
  const QUrl url(QStringLiteral("https://storage.example.test/bucket/in/book.csv?X-Sig=abc"));
  Samples s;
  for (auto _ : state) {
    s.start();
    const Json body = tn::console::uploadFallbackBody(url, bytes);
    benchmark::DoNotOptimize(body.dump());
    s.stop();
  }
  s.report(state);
}
BENCHMARK(BM_FallbackBody)->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- streamed upload

// A PUT sink on its own thread: reads the request, discards the body, answers 200 once it has it all.
class Sink : public QThread {
 public:
  quint16 port = 0;
  void run() override {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    port = server.serverPort();
    ready_ = true;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
      while (QTcpSocket* sock = server.nextPendingConnection()) {
        auto need = std::make_shared<qint64>(-1);
        auto head = std::make_shared<QByteArray>();
        QObject::connect(sock, &QTcpSocket::readyRead, sock, [sock, need, head] {
          while (sock->bytesAvailable() > 0) {
            if (*need < 0) {
              head->append(sock->readAll());
              const qsizetype end = head->indexOf("\r\n\r\n");
              if (end < 0) continue;
              const qsizetype at = head->toLower().indexOf("content-length:");
              *need = at < 0 ? 0 : head->mid(at + 15, head->indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
              *need -= head->size() - (end + 4);
            } else {
              *need -= sock->read(1 << 20).size();
            }
            if (*need == 0) {
              sock->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
              sock->disconnectFromHost();
              head->clear();
              *need = -2;
            }
          }
        });
        QObject::connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
      }
    });
    exec();
  }
  void waitReady() {
    while (!ready_) QThread::msleep(1);
  }

 private:
  std::atomic<bool> ready_{false};
};

long residentKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}
// Resets the process's peak resident size, so the next peak is the send's own.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
long peakKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void BM_StreamedUpload(benchmark::State& state) {
  Sink sink;
  sink.start();
  sink.waitReady();
  const QUrl url(QStringLiteral("http://127.0.0.1:%1/bucket/big?X-Sig=1").arg(sink.port));
  tn::ConsoleConfig c;
  c.baseUrl = url;
  c.idToken = [] { return std::optional<std::string>("t"); };
  tn::ConsoleApi api(c);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big.bin"));
  const qint64 big = 256LL << 20;
  {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    const QByteArray block(1 << 20, 'z');
    for (qint64 i = 0; i < big; i += block.size()) f.write(block);
  }
  const QFileInfo info(path);
  auto wait = [](QFuture<void> f) {
    bool done = false;
    f.then([&done] { done = true; }).onFailed([&done] { done = true; });
    spin([&] { return done; });
  };
  // The in-memory baseline first, so its buffer is not counted against the streamed send.
  double memoryMBs = 0;
  {
    const QByteArray bytes(64 << 20, 'm');
    const auto t0 = steady_clock::now();
    wait(api.putUpload(url, bytes));
    memoryMBs = 64.0 / duration<double>(steady_clock::now() - t0).count();
  }
  Samples s;
  double streamMBs = 0;
  long growth = 0;
  for (auto _ : state) {
    resetPeak();
    const long before = residentKiB();
    s.start();
    wait(api.putUploadFile(url, path, info.size(), info.lastModified()));
    s.stop();
    growth = std::max(growth, peakKiB() - before);
    streamMBs = 256.0 / (s.at(0.5) / 1e6);
  }
  s.report(state);
  state.counters["stream_MBps"] = streamMBs;
  state.counters["memory_put_MBps"] = memoryMBs;
  state.counters["ratio"] = streamMBs / memoryMBs;
  state.counters["rss_growth_MiB"] = static_cast<double>(growth) / 1024.0;
  sink.quit();
  sink.wait();
}
BENCHMARK(BM_StreamedUpload)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- an answer near the console's cap

// Small jobs ({"job_id", "status"}, as many as fit) in a reply of about `bytes`.
std::string smallJobsReply(std::size_t bytes) {
  std::string out = "{\"jobs\":[";
  for (int i = 0; out.size() < bytes; ++i) {
    if (i > 0) out += ',';
    out += "{\"job_id\":\"j-" + std::to_string(i) + "\",\"status\":\"done\"}";
  }
  return out + "]}";
}

// The overview opened on a console whose job list is 60 MB of small jobs (just under the 64 MB cap; about
// 1.9 million jobs), nothing cached: until the page has settled, the longest time the UI thread did not get
// back to its event loop (a 5 ms timer's longest gap), and the growth of the resident set's peak.
void BM_OverviewNearTheCap(benchmark::State& state) {
  World w(0);
  w.signInAdmin();
  const std::string body = smallJobsReply(60u << 20);
  w.server.on("/jobs", [&body](const tn::testing::HttpRequest&) {
    tn::testing::HttpResponse r;
    r.body = body;
    return r;
  });
  Samples s;
  double stall = 0;
  long growth = 0;
  for (auto _ : state) {
    w.app->invalidate();
    resetPeak();
    const long before = residentKiB();
    auto last = steady_clock::now();
    double longest = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      const auto now = steady_clock::now();
      longest = std::max(longest, duration<double, std::milli>(now - last).count());
      last = now;
    });
    ticks.start(5);
    s.start();
    QWidget* page = w.open<tn::console::OverviewScreen>("");
    w.settle();
    paintNow(w.root.get());
    s.stop();
    ticks.stop();
    stall = std::max(stall, longest);
    growth = std::max(growth, peakKiB() - before);
    delete page;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  s.report(state);
  state.counters["ui_stall_ms"] = stall;
  state.counters["rss_peak_growth_MiB"] = static_cast<double>(growth) / 1024.0;
  state.SetLabel(std::to_string(body.size()) + " bytes of jobs");
}
BENCHMARK(BM_OverviewNearTheCap)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TnFonts::registerAll();
  TnTestClock::install(0);  // no spinners or transitions running behind the frames
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
