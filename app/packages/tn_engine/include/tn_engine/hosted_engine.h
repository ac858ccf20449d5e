// The hosted engine: the same operations sent as JSON through the console's hosted routes. Requests leave
// one after another, in chunks of at most kChunk rows; rows whose inputs are not all finite are not sent
// (JSON has no NaN) and get NaN results.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "tn_api/hosted_api.h"
#include "tn_engine/gex.h"
#include "tn_engine/tn_engine.h"

namespace tn {

class HostedEngine : public TnEngine {
 public:
  explicit HostedEngine(std::shared_ptr<HostedApi> api);
  static constexpr std::size_t kChunk = 4000;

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
  // The "version" of the last answer that carried one; "" before.
  std::string version() const override;
  GexCalc& exposure() override { return gex_; }

  struct State {
    mutable std::mutex mutex;
    std::string version;
  };

 private:
  std::shared_ptr<HostedApi> api_;
  std::shared_ptr<State> state_;
  GexCalc gex_;
};

}  // namespace tn
