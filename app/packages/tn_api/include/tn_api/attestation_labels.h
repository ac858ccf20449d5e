// The data-use attestations a firm records at onboarding, with the label shown for each, in the order
// offered.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace tn {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> attestationLabels{{
    {"synthetic", "Synthetic"},
    {"delayed", "Delayed (15 minutes or more)"},
    {"eod", "End of day / historical"},
    {"realtime-opra-approved", "Real-time, OPRA approved"},
}};

// The label of a value; a value without one is shown unchanged.
inline std::string attestationLabel(std::string_view value) {
  for (const auto& [key, label] : attestationLabels)
    if (key == value) return std::string(label);
  return std::string(value);
}

}  // namespace tn
