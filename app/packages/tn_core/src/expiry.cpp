#include "tn_core/src/expiry.h"

#include <algorithm>

namespace tn {

std::optional<Time> expiryInstant(std::string_view expiry) {
  auto p = parseIsoParts(expiry);
  if (!p || !p->dateOnly) return std::nullopt;
  return p->time + std::chrono::hours(21);
}

double yearFraction(Time from, Time close) {
  const int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(close - from).count();
  return std::max(static_cast<double>(secs) / kSecondsPerYear, kMinYearFraction);
}

std::optional<double> yearFraction(Time from, std::string_view expiry) {
  auto close = expiryInstant(expiry);
  if (!close) return std::nullopt;
  return yearFraction(from, *close);
}

}  // namespace tn
