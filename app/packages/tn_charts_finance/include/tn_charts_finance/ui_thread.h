// Work handed back to the application's thread: a worker's answer, or a step put off to a later turn of the
// event loop. Safe to call from any thread; nothing runs once the application has ended.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <functional>

namespace tn {

inline void postToUiThread(std::function<void()> f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

}  // namespace tn
