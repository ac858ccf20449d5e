/*
 * Offers the native engine to the application as calls that return futures. Each call moves its
 * inputs into a task, and the tasks written here work on the Engine reference the worker hands
 * them, not on the engine_ member. That member serves the label and the two helper objects, which
 * are created on first use and kept.
 */
#include "tn_engine/ffi_engine.h"

#include "tn_engine/book.h"
#include "tn_engine/worker.h"

namespace tn {

std::string cpuPathText(std::string_view path) {
  if (path == "neon2x2") return "neon2x2 (four-lane vector kernels)";
  if (path == "scalar") return "scalar (one-lane kernels)";
  return std::string(path);
}

// Explains the kernel path in a sentence for display. The processor named is the one this code was
// built for, chosen by the preprocessor, and a path other than the two known ones gives an empty
// string.
std::string cpuPathNote(std::string_view path) {
#if defined(__x86_64__)
  constexpr const char* kProcessor = "this x86-64 processor";
#elif defined(__aarch64__)
  constexpr const char* kProcessor = "this Arm processor";
#else
  constexpr const char* kProcessor = "this processor";
#endif
  if (path == "neon2x2")
    return std::string(
               "The engine runs its four-lane kernels (named neon2x2 on every processor) with the vector "
               "instructions of ") +
           kProcessor + "; results are the same bits as on the one-lane path.";
  if (path == "scalar")
    return std::string("The engine runs its one-lane kernels on ") + kProcessor +
           " (TARNWICK_CPU_PATH=scalar); results are the same bits as on the four-lane path.";
  return {};
}

std::unique_ptr<FfiEngine> FfiEngine::open(const std::filesystem::path& libPath) {
  return std::make_unique<FfiEngine>(Engine::open(libPath));
}

FfiEngine::FfiEngine(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

QFuture<BookResult> FfiEngine::computeBook(std::vector<Quote> rows, std::string label) {
  return runInWorker<BookResult>(libraryPath(),
                                 [rows = std::move(rows), label = std::move(label)](const Engine& e) mutable {
                                   BookResult r = computeBookNative(e, rows, label);
                                   r.rows = std::move(rows);
                                   return r;
                                 });
}

QFuture<GridResult> FfiEngine::grid(GridSpec spec) {
  return batch::runGrid(libraryPath(), std::move(spec));
}

QFuture<Partials> FfiEngine::partials(std::vector<Quote> quotes, std::vector<double> vols) {
  return batch::runPartials(libraryPath(), std::move(quotes), std::move(vols));
}

QFuture<NamedSeries> FfiEngine::greeks(OptionColumns in, bool american) {
  // The columns are captured by value, since the task may still be running after this function has
  // returned and its parameters are gone.
  return runInWorker<NamedSeries>(
      libraryPath(), [in = std::move(in), american](const Engine& e) { return e.greeksNamed(in, american); });
}

QFuture<std::vector<double>> FfiEngine::impliedVol(std::vector<double> prices, OptionColumns in,
                                                   bool american) {
  return runInWorker<std::vector<double>>(
      libraryPath(), [prices = std::move(prices), in = std::move(in), american](const Engine& e) {
        return e.impliedVol(prices, in, american);
      });
}

QFuture<SviResult> FfiEngine::fitSvi(std::vector<std::vector<double>> k, std::vector<std::vector<double>> iv,
                                     std::vector<double> T) {
  return runInWorker<SviResult>(libraryPath(), [k = std::move(k), iv = std::move(iv), T = std::move(T)](
                                                   const Engine& e) { return e.fitSvi(k, iv, T); });
}

QFuture<SsviFit> FfiEngine::fitSsvi(std::vector<std::vector<double>> k, std::vector<std::vector<double>> iv,
                                    std::vector<double> T) {
  return runInWorker<SsviFit>(libraryPath(), [k = std::move(k), iv = std::move(iv), T = std::move(T)](
                                                 const Engine& e) { return e.fitSsvi(k, iv, T); });
}

std::string FfiEngine::label() const {
  return "Engine " + engine_->version() + " on this machine";
}

GexCalc& FfiEngine::exposure() {
  // call_once lets several threads ask at the same time and still builds a single object. If the
  // construction throws, the next caller tries again.
  std::call_once(gexOnce_, [this] { gex_ = std::make_unique<GexCalc>(engine_.get()); });
  return *gex_;
}

ExactIndicators* FfiEngine::indicators() {
  // A null result counts as done: on a build without the export, later calls return null again
  // without another attempt. Callers must test the pointer.
  std::call_once(indicatorsOnce_, [this] { indicators_ = ExactIndicators::make(*engine_); });
  return indicators_.get();
}

}  // namespace tn
