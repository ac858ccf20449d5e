// ISO 8601 reading and writing, and the calendar.
#include "tn_core/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace tn {
namespace {

// Texts without a zone are read as UTC, and an offset is subtracted: 16:05+02:00 is 14:05Z.
// Fraction digits past the sixth are cut, so .123456789 adds 123456 microseconds. A bare date
// means midnight, 50700 seconds before the base time, and instants before 1970 are negative.
TEST(ParseIso, AcceptedForms) {
  const int64_t base = 1'772'892'300'000'000;  // 2026-03-07T14:05:00Z
  struct Case {
    const char* text;
    int64_t micros;
  } cases[] = {
      {"2026-03-07T14:05:00Z", base},
      {"2026-03-07T14:05Z", base},
      {"2026-03-07t14:05:00z", base},
      {"2026-03-07 14:05:00", base},
      {"  2026-03-07T14:05:00  ", base},
      {"2026-03-07T16:05:00+02:00", base},
      {"2026-03-07T16:05:00+0200", base},
      {"2026-03-07T16:05:00+02", base},
      {"2026-03-07T09:05:00-05:00", base},
      {"2026-03-07T14:05:00.5Z", base + 500'000},
      {"2026-03-07T14:05:00.123456789Z", base + 123'456},
      {"2026-03-07", base - (14 * 3600 + 5 * 60) * 1'000'000LL},
      {"1969-12-31T23:59:59Z", -1'000'000},
      {"2024-02-29T00:00:00Z", 1'709'164'800'000'000},
  };
  for (const auto& c : cases) {
    auto t = parseIso(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->time_since_epoch().count(), c.micros) << c.text;
  }
  // Both texts name the same instant, so only this flag tells a bare date from a midnight that was
  // written out.
  EXPECT_TRUE(parseIsoParts("2026-03-07")->dateOnly);
  EXPECT_FALSE(parseIsoParts("2026-03-07T00:00")->dateOnly);
  // An offset of +00:00 counts as a zone although it moves nothing; a caller can thus tell a
  // stated UTC from an assumed one.
  for (const auto& [text, zoned] : std::initializer_list<std::pair<const char*, bool>>{
           {"2026-03-07", false}, {"2026-03-07 14:05", false}, {"2026-03-07T14:05:00.5", false},
           {"2026-03-07T14:05Z", true}, {"2026-03-07t14:05:00z", true}, {"2026-03-07T14:05-05:00", true},
           {"2026-03-07 14:05:00.25+0130", true}, {" 2026-03-07T14:05+00:00 ", true}})
    EXPECT_EQ(parseIsoParts(text)->hasZone, zoned) << text;
}

// The machine's zone from TZ: a winter and a summer civil time in New York, microseconds kept.
TEST(LocalToUtc, FollowsTheZoneAndItsDaylightTime) {
  const char* old = std::getenv("TZ");
  // The value is copied before setenv, which may invalidate the pointer that getenv returned.
  // After that, the pointer is only compared with null.
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", "America/New_York", 1);
  // The C library keeps its own zone state; tzset makes it read TZ again, both here and after the
  // old value is put back.
  tzset();
  // The argument is a civil time parsed without a zone, and its fields are then taken as local:
  // 09:30 becomes 14:30 UTC in winter, five hours on, and 13:30 in summer, four hours on.
  EXPECT_EQ(systemLocalToUtc(*parseIso("2026-01-15T09:30:00.000250")), *parseIso("2026-01-15T14:30:00.000250Z"));
  EXPECT_EQ(systemLocalToUtc(*parseIso("2026-07-15T09:30:00")), *parseIso("2026-07-15T13:30:00Z"));
  // TZ belongs to the whole process, so it is restored for later tests. A variable that was unset
  // is removed again, because an empty TZ does not mean the same as none.
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// Near misses of the accepted forms: hour 24, second 60, an hour without minutes, a point with no
// digits, ten fraction digits where nine are accepted, and 29 February in a year that is not a
// leap year.
TEST(ParseIso, Rejects) {
  for (const char* bad :
       {"", "   ", "2026-13-01", "2026-02-29", "2026-04-31", "2026-03-07T24:00", "2026-03-07T12:60",
        "2026-03-07T12:00:60", "2026-03-07T12:00:00Zjunk", "2026-03-07x", "2026-3-07", "2026-03-07T12",
        "2026-03-07T12:00:00.", "2026-03-07T12:00:00.1234567890Z", "2026-03-07T12:00+24:00",
        "2026-03-07T12:00+0", "20260307", "2026-03-07TT12:00"})
    EXPECT_FALSE(parseIso(bad)) << bad;
}

TEST(IsoUtc, WritesAndReadsBack) {
  const Time t = *parseIso("2026-12-01T20:45:07.123456Z");
  EXPECT_EQ(isoUtc(t), "2026-12-01T20:45:07Z");
  EXPECT_EQ(isoUtc(t, 3), "2026-12-01T20:45:07.123Z");
  EXPECT_EQ(isoUtc(t, 6), "2026-12-01T20:45:07.123456Z");
  EXPECT_EQ(*parseIso(isoUtc(t, 6)), t);
  // One microsecond before 1970 must print as the second before it. Rounding toward zero would
  // print 1970-01-01T00:00:00Z.
  EXPECT_EQ(isoUtc(Time(std::chrono::microseconds(-1))), "1969-12-31T23:59:59Z");
  EXPECT_EQ(isoUtc(fromEpochMs(1.5)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(fromEpochMs(1.5).time_since_epoch().count(), 1500);
}

TEST(Calendar, RoundTripsDays) {
  // Steps of 997 days sample about 1600 dates over some 2190 years on each side of 1970, falling
  // on varied months and days, including years below zero.
  for (int64_t d = -800'000; d <= 800'000; d += 997) {
    const CivilDate c = civilFromDays(d);
    ASSERT_EQ(daysFromCivil(c.year, c.month, c.day), d);
  }
  EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
}

// The date is kept as written and not moved to UTC: 23:00-05:00 on the 18th is already the 19th in
// UTC, yet the result is the 18th. Slashed dates with the year last are month first, so 18/12/2026
// fails as month 18.
TEST(NormaliseDate, LoaderForms) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {{"2026-12-18", "2026-12-18"},
               {"20261218", "2026-12-18"},
               {"2026/12/18", "2026-12-18"},
               {"12/18/2026", "2026-12-18"},
               {"2026-12-18T21:00:00Z", "2026-12-18"},
               {" 2026-12-18 ", "2026-12-18"},
               {"2026-12-18T23:00:00-05:00", "2026-12-18"}};
  for (const auto& c : cases) EXPECT_EQ(normaliseDate(c.text), std::optional<std::string>(c.want)) << c.text;
  for (const char* bad : {"2026-13-18", "18/12/2026", "2026-12/18", "202612", "Dec 18", "2026-02-30", ""})
    EXPECT_FALSE(normaliseDate(bad)) << bad;
}

}  // namespace
}  // namespace tn
