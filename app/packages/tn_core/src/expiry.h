// Year fractions to an expiry date at its 21:00 UTC close.
#pragma once

#include <optional>
#include <string_view>

#include "tn_core/src/time.h"

namespace tn {

inline constexpr double kSecondsPerYear = 31'536'000.0;
inline constexpr double kMinYearFraction = 1.902587519025875e-6;  // one minute

// The instant expiry + "T21:00:00Z", or none when the text is not a "yyyy-mm-dd" date.
std::optional<Time> expiryInstant(std::string_view expiry);

// Whole seconds from `from` to the expiry's close (truncated toward zero) / 31,536,000, never below one
// minute; an expiry in the past gives that minimum; none when the text is not a date.
std::optional<double> yearFraction(Time from, std::string_view expiry);
double yearFraction(Time from, Time expiryClose);

}  // namespace tn
