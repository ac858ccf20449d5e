// The New York rule against the zone database that Qt reads, so a change of the zone data shows here.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "tn_core/expiry.h"

namespace tn {
namespace {

TEST(NewYork, OffsetCloseAndDateAgreeWithTheZoneDatabase) {
  const QTimeZone zone("America/New_York");
  ASSERT_TRUE(zone.isValid());
  const int64_t from = daysFromCivil(1990, 1, 1), to = daysFromCivil(2060, 12, 31);
  for (int64_t day = from; day <= to; ++day) {
    for (int h = 0; h < 24; ++h) {
      const int64_t ms = (day * 24 + h) * 3'600'000;
      const int64_t want = static_cast<int64_t>(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC))) * 1000;
      ASSERT_EQ(newYorkOffsetMs(ms), want) << ms;
      // The date in New York at that hour.
      const QDate qd = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toTimeZone(zone).date();
      const CivilDate nd = newYorkDate(Time(std::chrono::milliseconds(ms)));
      ASSERT_EQ(nd.year * 10000 + nd.month * 100 + nd.day, qd.year() * 10000 + qd.month() * 100 + qd.day()) << ms;
    }
    // The close read back in the zone is 16:00 on that date (checked in this direction: Qt's own
    // local-to-UTC conversion misplaces some change days after 2037).
    const CivilDate d = civilFromDays(day);
    const int64_t got =
        std::chrono::duration_cast<std::chrono::milliseconds>(marketCloseUtc(d).time_since_epoch()).count();
    const QDateTime there = QDateTime::fromMSecsSinceEpoch(got, Qt::UTC).toTimeZone(zone);
    ASSERT_EQ(there.time(), QTime(16, 0)) << day;
    ASSERT_EQ(there.date(), QDate(static_cast<int>(d.year), static_cast<int>(d.month), static_cast<int>(d.day)));
  }
}

}  // namespace
}  // namespace tn
