// The local engine: the native library on this machine. Batch operations run in worker threads that open
// their own binding from the same path; values and probItm run synchronously for the workspace.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

#include "tn_engine/engine.h"
#include "tn_engine/exact_indicators.h"
#include "tn_engine/gex.h"
#include "tn_engine/tn_engine.h"

namespace tn {

// The kernel path as a reader needs it. Its name is the same on every processor (it is kept in call records
// and settings), so the text says what it means: "neon2x2 (four-lane vector kernels)", "scalar (one-lane
// kernels)"; another name stands alone.
std::string cpuPathText(std::string_view path);
// One sentence on the path for a tooltip: what the name means on this processor.
std::string cpuPathNote(std::string_view path);

class FfiEngine : public TnEngine {
 public:
  // Opens the library (throws EngineException -10/-11); the path is kept for the workers.
  static std::unique_ptr<FfiEngine> open(const std::filesystem::path& libPath);
  explicit FfiEngine(std::unique_ptr<Engine> engine);

  QFuture<BookResult> computeBook(std::vector<Quote> rows, std::string label) override;
  QFuture<GridResult> grid(GridSpec spec) override;
  QFuture<Partials> partials(std::vector<Quote> quotes, std::vector<double> vols) override;
  QFuture<NamedSeries> greeks(OptionColumns in, bool american) override;
  QFuture<std::vector<double>> impliedVol(std::vector<double> prices, OptionColumns in,
                                          bool american) override;
  QFuture<SviResult> fitSvi(std::vector<std::vector<double>> k, std::vector<std::vector<double>> iv,
                            std::vector<double> T) override;
  QFuture<SsviFit> fitSsvi(std::vector<std::vector<double>> k, std::vector<std::vector<double>> iv,
                           std::vector<double> T) override;
  std::string label() const override;
  std::string version() const override { return engine_->version(); }
  GexCalc& exposure() override;

  // The UI thread's binding.
  const Engine& engine() const { return *engine_; }
  const std::filesystem::path& libraryPath() const { return engine_->path(); }
  std::string cpuPath() const { return engine_->cpuPath(); }
  CertVerdict verifyCertificate(std::string_view text) const { return engine_->verifyCertificate(text); }
  KeyLoad loadCertKey(const std::filesystem::path& file) const { return engine_->loadCertKey(file); }
  std::vector<double> values(const OptionColumns& in, const std::vector<int32_t>& american) const {
    return engine_->values(in, american);
  }
  std::vector<double> probItm(const OptionColumns& in) const { return engine_->probItm(in); }
  // Made at first use; nullptr when the library lacks the exact-indicator export.
  ExactIndicators* indicators();

  // One object per engine and type T, made by make() on first use and destroyed with the engine. A null
  // result is not kept, so the next call tries again. UI thread only.
  template <class T>
  std::shared_ptr<T> attached(const std::function<std::shared_ptr<T>()>& make) {
    const auto it = attached_.find(std::type_index(typeid(T)));
    if (it != attached_.end()) return std::static_pointer_cast<T>(it->second);
    std::shared_ptr<T> made = make();
    if (made) attached_.emplace(std::type_index(typeid(T)), made);
    return made;
  }

 private:
  std::unique_ptr<Engine> engine_;
  std::once_flag gexOnce_, indicatorsOnce_;
  std::unique_ptr<GexCalc> gex_;
  std::unique_ptr<ExactIndicators> indicators_;
  std::map<std::type_index, std::shared_ptr<void>> attached_;
};

}  // namespace tn
