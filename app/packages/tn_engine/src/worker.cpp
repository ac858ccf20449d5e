#include "worker.h"

namespace tn {

QThreadPool& engineWorkers() {
  // Destroyed at exit after its threads are joined, so their per-thread engine state is released.
  static QThreadPool pool;
  static const bool sized = (pool.setMaxThreadCount(2), true);
  (void)sized;
  return pool;
}

namespace batch {

QFuture<Partials> runPartials(std::filesystem::path libPath, std::vector<Quote> quotes,
                              std::vector<double> vols) {
  return runInWorker<Partials>(std::move(libPath), [quotes = std::move(quotes), vols = std::move(vols)](
                                                       const Engine& e) { return e.partials(quotes, vols); });
}

QFuture<GridResult> runGrid(std::filesystem::path libPath, GridSpec spec) {
  return runInWorker<GridResult>(std::move(libPath),
                                 [spec = std::move(spec)](const Engine& e) { return gridNative(e, spec); });
}

}  // namespace batch

}  // namespace tn
