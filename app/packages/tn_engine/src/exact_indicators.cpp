/*
 * Computes a rolling variance on integer ticks through an optional engine export. make returns
 * null when the export is absent, and variance then converts, calls and masks the positions before
 * the first full window.
 */
#include "tn_engine/exact_indicators.h"

#include <cmath>
#include <string>

namespace tn {

namespace {

constexpr double kTickLimit = 70368744177664.0;  // 2^46
constexpr int kWindow = 20;

[[noreturn]] void failed(int32_t code) {
  throw IndicatorError("indicator call failed (" + std::to_string(code) + ")");
}

}  // namespace

std::unique_ptr<ExactIndicators> ExactIndicators::make(const Engine& engine) {
  const auto fn = engine.exports().indicatorsRollingVar;
  if (fn == nullptr) return nullptr;
  return std::unique_ptr<ExactIndicators>(new ExactIndicators(fn));
}

std::vector<double> ExactIndicators::variance(const std::vector<double>& values) const {
  const std::size_t n = values.size();
  if (n == 0) return {};
  std::vector<int64_t> ticks(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Checked before converting: a double outside the int64 range has no integer value to convert to.
    const double t = std::round(values[i] * 100);
    if (!std::isfinite(t) || std::fabs(t) >= kTickLimit) failed(-2);
    ticks[i] = static_cast<int64_t>(t);
  }
  const IndShape shape{1, static_cast<int64_t>(n), 100, 0};
  std::vector<double> out(n);
  const int32_t st =
      fn_(&shape, ticks.data(), kWindow, 0, nullptr, out.data(), nullptr);
  if (st < 0) failed(st);
  // The first 19 positions have fewer than 20 values behind them. A series of 5 values therefore
  // comes back entirely NaN.
  for (std::size_t i = 0; i < n && i < kWindow - 1; ++i) out[i] = kNaN;
  return out;
}

}  // namespace tn
