// A future of its own over a shared one. A QFuture keeps one continuation: a second then() on the same
// cached load would replace the first caller's. Each caller of a cached load gets its own future here,
// fed by a watcher (watchers of one future may be many), so that every caller hears the outcome.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <memory>

namespace tn::console {

template <class T>
QFuture<T> ownFuture(QFuture<T> shared, QObject* owner) {
  if (shared.isFinished()) return shared;  // a finished future queues each continuation of its own
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  auto* watcher = new QFutureWatcher<T>(owner);
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, promise, shared] {
    try {
      promise->addResult(shared.result());
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
    watcher->deleteLater();
  });
  watcher->setFuture(shared);
  return promise->future();
}

}  // namespace tn::console
