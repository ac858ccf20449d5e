// UTC instants, ISO 8601 texts and the proleptic Gregorian calendar (no time-zone database needed).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tn_core/compact_optional.h"

namespace tn {

using Time = std::chrono::sys_time<std::chrono::microseconds>;

// The earliest instant the type holds, some 292,000 years before 1970: no reader gives it (files' times are
// bounded far inside it), so it serves as no time.
template <>
struct CompactNone<Time> {
  static constexpr Time none() noexcept { return Time::min(); }
  static constexpr bool isNone(Time t) noexcept { return t == Time::min(); }
  static constexpr void admit(Time&) noexcept {}
};

// The system clock, cut to the microsecond. Functions that read the clock take it as a defaulted argument.
Time systemNow();

// YYYY-MM-DD, or that + "T"/"t"/one blank + HH:MM[:SS[.f]] + an optional zone (Z, z, ±HH:MM, ±HHMM, ±HH).
// Blanks around are trimmed; a text without a zone is UTC; a fraction of 1 to 9 digits is kept to the
// microsecond (further digits cut). Fields are range-checked; anything else gives none.
std::optional<Time> parseIso(std::string_view text);

struct IsoParts {
  Time time;             // the instant (00:00:00 UTC for a date-only text)
  bool dateOnly;         // the text held no time of day
  int year, month, day;  // the calendar date as written
  bool hasZone = false;  // the text carried Z or an offset (else its time is UTC only by this reading)
};
std::optional<IsoParts> parseIsoParts(std::string_view text);

// A civil date and time of day written as if it were UTC (microseconds kept) to the instant it names in some
// zone. systemLocalToUtc reads the machine's zone (mktime with daylight time left to the zone's rules, so TZ
// applies); readers of files whose times carry no zone take one of these.
using LocalToUtc = std::function<Time(Time civilAsUtc)>;
Time systemLocalToUtc(Time civilAsUtc);

// "YYYY-MM-DDTHH:MM:SS" + ("." + fractionDigits digits when > 0, at most 6) + "Z".
std::string isoUtc(Time t, int fractionDigits = 0);

// Milliseconds since the epoch (fractions kept to the microsecond), saturated at ±4e14 ms; NaN gives the
// epoch.
Time fromEpochMs(double ms);

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d);
struct CivilDate {
  int64_t year;
  unsigned month, day;
};
CivilDate civilFromDays(int64_t days);
bool isCalendarDate(int64_t y, int m, int d);

struct Civil {
  int year, month, day, hour, minute, second;
};
// Local time through localtime_r (follows TZ; callers that change TZ call tzset first).
Civil localCivil(Time t);
// The UTC calendar fields of an instant.
Civil utcCivil(Time t);

// "Jan" … "Dec" for 1 … 12.
std::string_view monthAbbrev(int month);

// Parses a date as the loaders accept it: "YYYY-MM-DD", "YYYYMMDD", "YYYY/MM/DD", "MM/DD/YYYY" or the
// date part of an ISO date-time. Gives "yyyy-mm-dd", or none.
std::optional<std::string> normaliseDate(std::string_view text);

}  // namespace tn
