/*
 * Supplies the time and one-shot timers, either from a running elapsed timer or from a test clock
 * that moves only when told to. The global g_test decides which: while it is set, singleShot
 * queues its callbacks there and TnTestClock::advance runs them in order of due time, stepping
 * Qt's animations along with them.
 */
#include "tn_design_system/clock.h"

#include <QAnimationDriver>
#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "tn_design_system/callbacks.h"

// ---- clock
// -----------------------------------------------------------------------------------------------------

namespace {

class ManualDriver : public QAnimationDriver {
 public:
  qint64 now = 0;
  qint64 elapsed() const override { return now; }
  void stepTo(qint64 t) {
    now = t;
    advance();
  }
};

struct PendingTimer {
  qint64 due;
  // Breaks ties between equal due times, so such timers run in the order they were queued.
  quint64 seq;
  QPointer<QObject> context;
  // The pointer alone can't tell a timer without a context from one whose context has died; only
  // the latter is dropped.
  bool hadContext;
  std::function<void()> fn;
};

struct TestClockState {
  ManualDriver* driver = nullptr;
  qint64 now = 0;
  quint64 seq = 0;
  std::vector<PendingTimer> timers;
};

TestClockState* g_test = nullptr;

QElapsedTimer& realClock() {
  static QElapsedTimer t = [] {
    QElapsedTimer e;
    e.start();
    return e;
  }();
  return t;
}

}  // namespace

qint64 TnClock::nowMs() {
  return g_test != nullptr ? g_test->now : realClock().elapsed();
}

qint64 TnClock::nowUs() {
  return g_test != nullptr ? g_test->now * 1000 : realClock().nsecsElapsed() / 1000;
}

void TnClock::singleShot(int ms, QObject* context, std::function<void()> fn) {
  if (g_test != nullptr) {
    g_test->timers.push_back(
        {g_test->now + std::max(ms, 0), g_test->seq++, context, context != nullptr, std::move(fn)});
    return;
  }
  QObject* ctx = context != nullptr ? context : QCoreApplication::instance();
  QTimer::singleShot(ms, ctx, [fn = std::move(fn)] { tn::detail::invoke(fn); });
}

void TnTestClock::install(qint64 startMs) {
  uninstall();
  g_test = new TestClockState;
  g_test->now = startMs;
  g_test->driver = new ManualDriver;
  g_test->driver->now = startMs;
  g_test->driver->install();
}

void TnTestClock::uninstall() {
  if (g_test == nullptr) return;
  g_test->driver->uninstall();
  delete g_test->driver;
  delete g_test;
  g_test = nullptr;
}

bool TnTestClock::installed() {
  return g_test != nullptr;
}

void TnTestClock::advance(qint64 ms) {
  if (g_test == nullptr) return;
  const qint64 end = g_test->now + ms;
  // Moves animations in steps of at most 16: from 0 to 40 they see 16, 32, 40, then 40 once more.
  auto stepAnimations = [](qint64 to) {
    qint64 t = g_test->driver->now;
    while (t < to) {
      t = std::min(to, t + 16);
      g_test->driver->stepTo(t);
    }
    g_test->driver->stepTo(to);
  };
  while (true) {
    // Searched afresh each round, because a callback may queue a timer that is also due by the
    // end.
    auto it = std::min_element(
        g_test->timers.begin(), g_test->timers.end(),
        [](const auto& a, const auto& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; });
    if (it == g_test->timers.end() || it->due > end) break;
    PendingTimer t = std::move(*it);
    // Erased before the call, since a callback that queues a timer would invalidate the iterator.
    g_test->timers.erase(it);
    stepAnimations(t.due);
    g_test->now = t.due;
    if (!t.hadContext || t.context != nullptr) tn::detail::invoke(t.fn);
  }
  stepAnimations(end);
  g_test->now = end;
  QCoreApplication::processEvents();
}
