/*
 * Turns expiry dates into the instant of the 16:00 New York close and measures the years left
 * until it. New York's offset is worked out from the daylight-saving rules, not read from a
 * time-zone database, so results do not depend on the machine. The same offset converts instants
 * to New York dates and clock times.
 */
#include "tn_core/expiry.h"

#include <algorithm>
#include <climits>

namespace tn {

// A text that carries a time of day is refused, even if it is valid ISO 8601.
std::optional<Time> expiryInstant(std::string_view expiry) {
  auto p = parseIsoParts(expiry);
  if (!p || !p->dateOnly) return std::nullopt;
  const auto days = std::chrono::floor<std::chrono::days>(p->time).time_since_epoch().count();
  return marketCloseUtc(civilFromDays(days));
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

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// Rounds down where plain division rounds toward zero: one millisecond before 1970 belongs to day
// -1, not day 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// 0 = Sunday.
std::int64_t weekday(std::int64_t days) { return ((days + 4) % 7 + 7) % 7; }

// 1 March 2024 is a Friday (5), so the first Sunday is (7 - 5) % 7 = 2 days later, the 3rd, and n
// = 2 gives the 10th.
std::int64_t nthSunday(std::int64_t y, unsigned month, int n) {
  const std::int64_t first = daysFromCivil(y, month, 1);
  return first + (7 - weekday(first)) % 7 + 7 * (n - 1);
}

// Steps back from the month's last day: 31 October 2006 is a Tuesday (2), giving the 29th.
std::int64_t lastSunday(std::int64_t y, unsigned month) {
  const std::int64_t next = month == 12 ? daysFromCivil(y + 1, 1, 1) : daysFromCivil(y, month + 1, 1);
  const std::int64_t last = next - 1;
  return last - weekday(last);
}

}  // namespace

std::int64_t newYorkOffsetMs(std::int64_t utcMs) {
  constexpr std::int64_t kStandard = -18'000'000, kDaylight = -14'400'000;
  // The year of the date in standard time; the subtraction saturates at the bottom of the range.
  const std::int64_t est = utcMs < INT64_MIN + 18'000'000 ? INT64_MIN : utcMs - 18'000'000;
  const std::int64_t y = civilFromDays(floorDiv(est, kDayMs)).year;
  std::int64_t startDay, endDay;
  // Second Sunday of March to first Sunday of November from 2007 on; first Sunday of April to last
  // Sunday of October for all years before.
  if (y >= 2007) {
    startDay = nthSunday(y, 3, 2);
    endDay = nthSunday(y, 11, 1);
  } else {
    startDay = nthSunday(y, 4, 1);
    endDay = lastSunday(y, 10);
  }
  // Both changes happen at 02:00 local time: 07:00 UTC leaving standard time, 06:00 UTC leaving
  // daylight time. The start belongs to the daylight period, the end does not.
  const std::int64_t start = startDay * kDayMs + 25'200'000, end = endDay * kDayMs + 21'600'000;
  return utcMs >= start && utcMs < end ? kDaylight : kStandard;
}

// In July the guess of 21:00 UTC finds an offset of -4 h, so the close is 20:00 UTC; in January it
// is 21:00.
Time marketCloseUtc(CivilDate date) {
  const std::int64_t local = daysFromCivil(date.year, date.month, date.day) * kDayMs + 16 * 3'600'000;
  // 16:00 lies far from both changes, so the offset at the standard-time guess is the offset of the close.
  const std::int64_t utc = local - newYorkOffsetMs(local + 18'000'000);
  return Time(std::chrono::milliseconds(utc));
}

// The offset is added before the cut to days: 03:00 UTC on 2 January is 22:00 on 1 January in New
// York.
CivilDate newYorkDate(Time t) {
  const std::int64_t ms =
      std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return civilFromDays(floorDiv(ms + newYorkOffsetMs(ms), kDayMs));
}

Civil newYorkCivil(Time t) {
  const std::int64_t ms =
      std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // Shifts the instant by the offset so that its UTC fields read as New York time; anything below
  // a millisecond is dropped.
  return utcCivil(Time(std::chrono::milliseconds(ms + newYorkOffsetMs(ms))));
}

}  // namespace tn
