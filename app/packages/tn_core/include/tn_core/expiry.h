// Year fractions to an expiry date at its market close (16:00 New York time).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tn_core/time.h"

namespace tn {

inline constexpr double kSecondsPerYear = 31'536'000.0;
inline constexpr double kMinYearFraction = 1.902587519025875e-6;  // one minute

// 16:00 New York time on the expiry date (21:00 UTC in winter, 20:00 in summer), or none when the text is
// not a "yyyy-mm-dd" date.
std::optional<Time> expiryInstant(std::string_view expiry);

// Whole seconds from `from` to the expiry's close (truncated toward zero) / 31,536,000, never below one
// minute; an expiry in the past gives that minimum; none when the text is not a date.
std::optional<double> yearFraction(Time from, std::string_view expiry);
double yearFraction(Time from, Time expiryClose);

// New York time, the application's one rule of it: the federal daylight-saving rules in force since 1987
// (first Sunday of April to last Sunday of October until 2006, second Sunday of March to first Sunday of
// November since 2007, the change at 02:00 local time); earlier years take the 1987 dates.
// The offset to add to UTC: −14,400,000 ms in daylight time, −18,000,000 otherwise.
std::int64_t newYorkOffsetMs(std::int64_t utcMs);
// 16:00 in New York on that date.
Time marketCloseUtc(CivilDate date);
// The calendar date in New York at that instant.
CivilDate newYorkDate(Time t);
// The New York clock at that instant, seconds rounded down.
Civil newYorkCivil(Time t);

}  // namespace tn
