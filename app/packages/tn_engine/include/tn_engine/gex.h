// Dealer exposure per strike and side. The native export is used while it is bound and has not failed;
// the formulas below give the same answer to rounding (the inputs are normalised once, for both paths).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "tn_engine/engine.h"

namespace tn {

struct Exposure {
  double totalGex = 0;
};
// Per strike index six values: 0 GEX, 1 dollar delta, 2 vanna, 3 charm per day, 4 OI gamma, 5 open interest.
struct ExposureResult {
  std::vector<std::array<double, 6>> calls, puts;
  Exposure exposure;
};

class GexCalc {
 public:
  // native = nullptr: formulas only (the hosted engine's calculator). The engine must outlive this.
  explicit GexCalc(const Engine* native = nullptr);

  // Positioning 0: call +OI, put −OI; 1: the reverse; 4: own (0 where none). Throws EngineException(-2,
  // "exposure: ...") for lists of unequal length, a negative strike count, a strike index out of range or
  // an unknown positioning code.
  ExposureResult exposure(const std::vector<double>& gamma, const std::vector<double>& delta,
                          const std::vector<double>& vanna, const std::vector<double>& charm,
                          const std::vector<double>& openInterest, double spot,
                          const std::vector<int32_t>& call, const std::vector<int32_t>& strikeIndex,
                          int32_t strikeCount, int32_t positioning,
                          const std::vector<std::optional<double>>& own);

  bool native() const { return fn_ != nullptr && !failed_.load(); }

 private:
  decltype(&tn_gex_exposure) fn_ = nullptr;
  std::atomic<bool> failed_{false};
};

}  // namespace tn
