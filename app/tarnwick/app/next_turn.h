// Work put off until control is back in the event loop: a screen's second build, and a call that any number
// of requests in one turn share.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace tn::app {

// Builds the screen now and again on the next turn: a screen made before it is placed under the application
// root reaches the desk state only then.
template <class Screen>
void buildNowAndOnNextTurn(Screen* screen) {
  QPointer<Screen> self(screen);
  QMetaObject::invokeMethod(
      screen,
      [self] {
        if (self) self->rebuild();
      },
      Qt::QueuedConnection);
  screen->rebuild();
}

// Runs run() once on the next turn however often it is asked for before then; pending is the owner's flag
// (false when nothing waits), and nothing runs once the owner is gone.
template <class Run>
void runOncePerTurn(QObject* owner, bool& pending, Run run) {
  if (pending) return;
  pending = true;
  QMetaObject::invokeMethod(
      owner,
      [&pending, run] {
        pending = false;
        run();
      },
      Qt::QueuedConnection);
}

}  // namespace tn::app
