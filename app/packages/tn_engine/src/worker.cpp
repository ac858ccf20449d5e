#include "tn_engine/worker.h"

#include <openssl/crypto.h>

namespace tn {

QThreadPool& engineWorkers() {
  // OpenSSL, which the engine uses on these threads, is set up here on the calling thread: set up first on
  // a pool thread, it leaves that thread's error state behind (it is allocated while the configuration is
  // read, before the thread's clean-up is registered). Set up first, its exit handler also runs only after
  // the pool's destructor has joined the threads.
  static const bool crypto = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;
  (void)crypto;
  static QThreadPool pool;
  static const bool sized = (pool.setMaxThreadCount(2), true);
  (void)sized;
  return pool;
}

void releaseWorkerThreadState() noexcept {
  OPENSSL_thread_stop();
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
