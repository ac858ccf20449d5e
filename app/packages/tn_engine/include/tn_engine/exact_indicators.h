// The exact-indicator binding: rolling population variance on integer price ticks.
#pragma once

#include <memory>
#include <stdexcept>
#include <vector>

#include "tn_engine/engine.h"

namespace tn {

class IndicatorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ExactIndicators {
 public:
  // None when the library lacks tn_indicators_rolling_var. The engine must outlive the binding.
  static std::unique_ptr<ExactIndicators> make(const Engine& engine);

  // Window 20, divisor n: each value × 100 rounded half away from zero to a tick; the first 19 results NaN.
  // A value that is not finite or whose tick reaches 2^46 in magnitude throws
  // IndicatorError("indicator call failed (-2)") before any native call; so does a negative status.
  std::vector<double> variance(const std::vector<double>& values) const;

 private:
  explicit ExactIndicators(decltype(&tn_indicators_rolling_var) fn) : fn_(fn) {}
  decltype(&tn_indicators_rolling_var) fn_;
};

}  // namespace tn
