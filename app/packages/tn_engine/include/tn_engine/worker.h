// Batch runs in worker threads. Each job runs wholly on one thread of a small dedicated pool: it opens its
// own binding to the library path, takes its inputs by copy and hands its result back by value.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>

#include "tn_engine/batch.h"
#include "tn_engine/engine.h"

namespace tn {

// At most two threads: the native pool does the parallel work inside each job.
QThreadPool& engineWorkers();

// Frees the calling pool thread's OpenSSL state (the engine signs and hashes with it). Done after every
// job: a pool thread is reported finished before its thread-exit clean-up runs, so at process exit that
// clean-up could come after OpenSSL's own and the state would be lost.
void releaseWorkerThreadState() noexcept;

template <class T>
QFuture<T> runInWorker(std::filesystem::path libPath, std::function<T(const Engine&)> job) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  engineWorkers().start([promise, libPath = std::move(libPath), job = std::move(job)] {
    try {
      const std::unique_ptr<Engine> engine = Engine::open(libPath);
      promise->addResult(job(*engine));
    } catch (...) {
      promise->setException(std::current_exception());
    }
    releaseWorkerThreadState();
    promise->finish();
  });
  return future;
}

namespace batch {

QFuture<Partials> runPartials(std::filesystem::path libPath, std::vector<Quote> quotes,
                              std::vector<double> vols);
QFuture<GridResult> runGrid(std::filesystem::path libPath, GridSpec spec);

}  // namespace batch

}  // namespace tn
