// The desk over a large end-of-day book as a user meets it, offscreen with the build's engine: a 50 MB CSV of
// 567,978 contracts on 1,366 underlyings (made here, the size of a full listed-options day) read through the
// data screen, a navigation to the workspace while the book is computed, then the strike plot, the pressure
// map, a symbol picked from the watchlist and a round trip through the data screen. Every step is queued on
// the event loop as a click would be; a 2 ms timer measures the longest turn the loop was kept from (the
// window's longest freeze). The target: no step and no stall above 200 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chain_view.h"
#include "desktop/app/state.h"
#include "desktop/screens/data/data_screen.h"
#include "desktop/screens/exposure/pressure_map.h"
#include "desktop/screens/exposure/strike_plot.h"
#include "support/offscreen_desk.h"
#include "tn_data/csv.h"
#include "tn_data/synthetic_chain.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/tokens.h"
#include "workspace_screen.h"

namespace {

using namespace tn;
using Clock = std::chrono::steady_clock;

constexpr int kUnderlyings = 1366;
constexpr std::size_t kContracts = 567'978;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// 1,366 underlyings × 8 expiries × 26 strikes × call and put, less the last put of the first 278 underlyings:
// 567,978 rows in the columns of a vendor's end-of-day export (bid and ask, spot, open interest, a
// timestamp).
std::string largeBookCsv() {
  ChainSpec spec;
  spec.valuation = *parseIso("2026-12-01T21:00:00Z");
  for (int i = 0; i < kUnderlyings; ++i) {
    std::string sym;
    for (int n = i;; n = n / 26 - 1) {
      sym.insert(sym.begin(), static_cast<char>('A' + n % 26));
      if (n < 26) break;
    }
    spec.underlyings.push_back({sym, 20.0 + (i * 37) % 480, 0.01, false, 0});
  }
  spec.expiryDays = {7, 14, 30, 60, 91, 182, 273, 365};
  spec.strikes = 26;
  spec.moneynessLo = 0.75;
  spec.moneynessHi = 1.25;
  std::vector<Quote> quotes = syntheticChain(spec);
  std::vector<Quote> kept;
  kept.reserve(kContracts);
  const std::size_t perUnderlying = quotes.size() / kUnderlyings, dropped = quotes.size() - kContracts;
  for (std::size_t i = 0; i < quotes.size(); ++i)
    if (!(i / perUnderlying < dropped && i % perUnderlying == perUnderlying - 1))
      kept.push_back(std::move(quotes[i]));
  const std::vector<std::string> header = {"underlying", "contract", "expiry", "strike", "type",
                                           "bid",        "ask",      "spot",   "oi",     "ts"};
  std::string out;
  for (std::size_t i = 0; i < kept.size(); i += 20000) {
    std::vector<std::vector<CellValue>> rows;
    for (std::size_t j = i; j < std::min(kept.size(), i + 20000); ++j) {
      const Quote& q = kept[j];
      rows.push_back({q.underlying, q.contract ? q.contract->str() : std::string(), q.expiry, q.strike,
                      std::string(q.call ? "C" : "P"), q.bid.value_or(q.price), q.ask.value_or(q.price),
                      q.spot, q.oi.value_or(0), std::string("2026-12-01T21:00:00Z")});
    }
    std::string part = writeCsv(header, rows);
    out.append(i == 0 ? part : part.substr(part.find('\n') + 1));
  }
  return out;
}

// The longest time between two turns of the event loop while it runs.
class StallMeter {
 public:
  StallMeter() {
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      worst_ = std::max(worst_, std::chrono::duration<double, std::milli>(now - last_).count());
      last_ = now;
    });
  }
  void start() {
    worst_ = 0;
    last_ = Clock::now();
    timer_.start();
  }
  double worst() const { return worst_; }

 private:
  QTimer timer_;
  Clock::time_point last_;
  double worst_ = 0;
};

bool spin(const std::function<bool()>& done, int limitMs = 600'000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

template <class W>
W* find(QWidget& root) {
  for (QWidget* w : root.findChildren<QWidget*>())
    if (auto* s = dynamic_cast<W*>(w); s != nullptr && s->isVisible()) return s;
  return nullptr;
}

// A spinner on show: the screen is still computing what it is about.
bool busy(QWidget& root) {
  for (QWidget* w : root.findChildren<QWidget*>())
    if (dynamic_cast<TnSpinner*>(w) != nullptr && w->isVisible()) return true;
  return false;
}

void BM_LargeBookDesk(benchmark::State& st) {
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  qputenv("TN_OFFLINE", "1");
  if (!qEnvironmentVariableIsSet("TARNWICK_LIB")) qputenv("TARNWICK_LIB", TN_BENCH_LIBRARY);
  const QByteArray bytes = QByteArray::fromStdString(largeBookCsv());
  PlatformServices services{nullptr, nullptr, nullptr, nullptr};
  bench::OffscreenDesk desk(services);
  app::AppController& app = desk.app;
  app::TarnwickApp& root = desk.root;
  QFuture<void> started = app.startDesk();
  spin([&] { return started.isFinished(); });
  QImage frame(1440, 900, QImage::Format_ARGB32_Premultiplied);
  StallMeter meter;
  double worstStall = 0;
  std::map<std::string, std::vector<double>> took, stalls;

  // Queues the action as a click would, runs the loop until `shown`, then paints a frame; the step's wall
  // time and the longest stall within it.
  auto step = [&](const std::string& name, const std::function<void()>& act,
                  const std::function<bool()>& shown) {
    meter.start();
    const auto t0 = Clock::now();
    QTimer::singleShot(0, &root, act);
    const bool ok = spin(shown);
    root.render(&frame);
    took[name].push_back(msSince(t0));
    // Work posted by the step (a rebuild on the next turn, a worker's result) belongs to it.
    spin([] { return false; }, 150);
    stalls[name].push_back(meter.worst());
    worstStall = std::max(worstStall, meter.worst());
    return ok;
  };

  for (auto _ : st) {
    app.go("desk-data");
    spin([&] { return find<desk::DataScreen>(root) != nullptr; });
    desk::DataScreen* data = find<desk::DataScreen>(root);
    const QString name = QStringLiteral("eod_") + QString::number(st.iterations()) + QStringLiteral(".csv");
    // The load, and a click on the workspace while the book is computed.
    if (!step(
            "load", [&] { data->load(name, bytes); },
            [&] { return app.desk().current() && app.desk().current()->name() == name.toStdString(); }) ||
        !step(
            "navigate_during_compute", [&] { app.go("workspace"); },
            [&] { return find<workspace::WorkspaceScreen>(root) != nullptr; }) ||
        !step(
            "book_done_workspace", [] {},
            [&] {
              auto* ws = find<workspace::WorkspaceScreen>(root);
              return !app.desk().current()->series().empty() && ws != nullptr && ws->chain() != nullptr &&
                     ws->chain()->isVisible();
            }) ||
        !step(
            "strike_plot", [&] { app.go("strike-plot"); },
            [&] { return find<desk::StrikePlot>(root) != nullptr; }) ||
        !step(
            "pressure_map", [&] { app.go("pressure"); },
            [&] { return find<desk::PressureMap>(root) != nullptr; }) ||
        !step(
            "workspace", [&] { app.go("workspace"); },
            [&] {
              auto* ws = find<workspace::WorkspaceScreen>(root);
              return ws != nullptr && ws->chain() != nullptr && ws->chain()->isVisible();
            })) {
      st.SkipWithError("a step did not finish");
      return;
    }
    auto* ws = find<workspace::WorkspaceScreen>(root);
    const std::vector<std::string> symbols = app.desk().symbols();
    const std::string other = symbols[symbols.size() / 2];
    step(
        "pick_symbol", [&] { ws->pick(other); }, [&] { return ws->underlying() == other; });
    // The command palette lists every symbol of the book.
    step(
        "palette", [&] { root.openPalette(); }, [&] { return root.paletteOpen(); });
    if (QWidget* palette = root.palette()) {
      QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : palette;
      QTest::keyClick(target, Qt::Key_Escape);
    }
    spin([&] { return !root.paletteOpen(); }, 5000);
    // Every other desk screen over the same book: shown, and whatever it computes after, without a long
    // stall.
    for (const char* route : {"desk-greeks", "desk-surface", "desk-pricer", "desk-indicators", "charts",
                              "desk-jobs", "desk-history"}) {
      QWidget* before = root.page();
      step(
          route, [&app, route] { app.go(route); }, [&] { return root.page() != before && !busy(root); });
    }
    step(
        "to_data", [&] { app.go("desk-data"); }, [&] { return find<desk::DataScreen>(root) != nullptr; });
    step(
        "back_to_workspace", [&] { app.go("workspace"); },
        [&] { return find<workspace::WorkspaceScreen>(root) != nullptr; });
  }
  for (const auto& [name, v] : took) st.counters[name + "_ms"] = *std::max_element(v.begin(), v.end());
  for (const auto& [name, v] : stalls)
    st.counters[name + "_stall_ms"] = *std::max_element(v.begin(), v.end());
  st.counters["max_stall_ms"] = worstStall;
  st.counters["contracts"] = static_cast<double>(app.desk().current()->quotes().size());
  st.counters["underlyings"] = static_cast<double>(app.desk().current()->underlyings().size());
  st.counters["file_mb"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_LargeBookDesk)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TnFonts::registerAll();
  TnTheme::setActive(TnTokens::darkSet());
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
