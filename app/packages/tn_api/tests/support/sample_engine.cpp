#include "sample_engine.h"

#include "engine_routes.h"
#include "engine_test_support.h"
#include "tn_engine/ffi_engine.h"

namespace tn::testing {

std::unique_ptr<FfiEngine> openSampleEngine() {
  signedWorld();  // pins the root and loads the signer in the test copy, which every open of it shares
  return FfiEngine::open(kRootLibrary);
}

void useSampleEngine(FfiEngine& engine, ConsoleWorldOptions& options) {
  options.root = signedWorld().root;
  options.signer = signedWorld().signer;
  auto rows = std::make_shared<const std::vector<Quote>>(sampleBook());
  options.runSample = [&engine, rows](std::string label) {
    return engine.computeBook(*rows, std::move(label)).then([rows](const BookResult& r) {
      return SampleResults{bookResultsCsv(*rows, r), r.certificate, static_cast<int64_t>(rows->size()), r.solved,
                           r.elapsedMs};
    });
  };
}

}  // namespace tn::testing
