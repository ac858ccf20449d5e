// The engine interface of the desk: the local native library (FfiEngine) or the hosted engine
// (HostedEngine). Results arrive as futures; failures carry the original EngineException or ApiException.
#pragma once

#include <QFuture>
#include <string>
#include <vector>

#include "tn_engine/gex.h"
#include "tn_engine/records.h"

namespace tn {

class TnEngine {
 public:
  virtual ~TnEngine() = default;
  virtual QFuture<BookResult> computeBook(std::vector<Quote> rows, std::string label) = 0;
  virtual QFuture<GridResult> grid(GridSpec spec) = 0;
  virtual QFuture<Partials> partials(std::vector<Quote> quotes, std::vector<double> vols) = 0;
  virtual QFuture<NamedSeries> greeks(OptionColumns in, bool american) = 0;
  virtual QFuture<std::vector<double>> impliedVol(std::vector<double> prices, OptionColumns in,
                                                  bool american) = 0;
  virtual QFuture<SviResult> fitSvi(std::vector<std::vector<double>> k, std::vector<std::vector<double>> iv,
                                    std::vector<double> T) = 0;
  virtual QFuture<SsviFit> fitSsvi(std::vector<std::vector<double>> k, std::vector<std::vector<double>> iv,
                                   std::vector<double> T) = 0;
  // "Engine <version> on this machine", or "Hosted engine" with the reported version after a blank.
  virtual std::string label() const = 0;
  virtual std::string version() const = 0;
  virtual GexCalc& exposure() = 0;
};

}  // namespace tn
