// The clock of every design-system timer and animation, and the manual clock the tests drive.
#pragma once

#include <QObject>
#include <functional>

// The clock of every design-system timer. Tests replace it with TnTestClock.
class TnClock {
 public:
  static qint64 nowMs();
  // Microseconds on the same clock (the test clock's milliseconds × 1000).
  static qint64 nowUs();
  // Calls fn after ms unless context has been destroyed meanwhile.
  static void singleShot(int ms, QObject* context, std::function<void()> fn);
};

// A manual clock: nothing happens until advance(). Also drives every QAbstractAnimation.
class TnTestClock {
 public:
  static void install(qint64 startMs = 0);
  static void uninstall();
  static bool installed();
  static void advance(qint64 ms);  // fires due timers in time order and steps the animations
  static void resetForTests() { uninstall(); }
};
