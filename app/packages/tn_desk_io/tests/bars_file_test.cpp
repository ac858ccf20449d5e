// Bars files: aliases, Parquet by name, ISO times with and without a zone under two TZ settings, every
// refusal, and random bytes that give bars or a BarsFileError and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>

#include "tn_data/src/parquet/writer.h"
#include "tn_desk_io/src/bars_file.h"

namespace tn {
namespace {

std::string errorOf(std::string_view name, std::string_view bytes) {
  try {
    parseBarsFile(name, bytes);
  } catch (const BarsFileError& e) {
    return e.what();
  }
  return "<none>";
}

LocalToUtc utcLocal() {
  return [](Time t) { return t; };
}

TEST(BarsFile, AliasesAndMissingColumns) {
  const BarsPtr b = parseBarsFile("a.csv",
                                  "Date,Open,High,Low,Close,Adj Close,Volume\n"
                                  "2026-01-02,1,3,0.5,2,1.9,100\n"
                                  "2026-01-05,2,4,1.5,3,2.9,200\n",
                                  utcLocal());
  ASSERT_EQ(b->size(), 2u);
  EXPECT_EQ(b->close, (std::vector<double>{2, 3})) << "Close before Adj Close by position";
  EXPECT_EQ(b->time[0], static_cast<double>(daysFromCivil(2026, 1, 2)) * 86'400'000);
  const BarsPtr adj = parseBarsFile("b.csv", "ts,Adj Close,close\n2026-01-02,7,9\n", utcLocal());
  EXPECT_EQ(adj->close[0], 7);
  const BarsPtr price = parseBarsFile("c.csv", "time,price\n2026-01-02T10:00:00Z,5\n2026-01-02T10:01:00Z,6\n");
  EXPECT_EQ(price->open, price->close);
  EXPECT_EQ(price->high, price->close);
  EXPECT_TRUE(std::isnan(price->volume[0]));
}

TEST(BarsFile, EveryRefusal) {
  const std::pair<const char*, const char*> cases[] = {
      {"time,open\n2026-01-02,1\n", "no close column"},
      {"open,close\n1,2\n", "no time column"},
      {"time,close\nyesterday,2\n", "row 1: \"yesterday\" is not a date or date-time"},
      {"time,close,volume\n2026-01-02,2,5\n2026-01-03,3\n",
       "row 2 has 2 cells; the volume column is column 3"},
      {"time,close\n", "the file holds no bars"},
      {"time,close\n2026-01-03,1\n2026-01-02,2\n", "Bar times must increase: bar 2 is not after bar 1."},
      {"time,close,volume\n2026-01-02,2,5\n2026-01-03,3,\"6\n2026-01-04,4,7\n",
       "row 2: a quoted cell is not closed; the rest of the file was not read"},
  };
  for (auto [text, want] : cases) EXPECT_EQ(errorOf("x.csv", text), want) << text;
  EXPECT_NE(errorOf("damaged.PARQUET", "PAR1 not really"), "<none>");
}

TEST(BarsFile, ParquetByNameInAnyCase) {
  const std::vector<std::uint8_t> bytes =
      writeParquet({"time", "close"}, {"string", "double"},
                   {{std::string("2026-01-02T00:00:00Z"), 10.0}, {std::string("2026-01-03T00:00:00Z"), 11.0}});
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (const char* name : {"bars.parquet", "BARS.Parquet"}) {
    const BarsPtr b = parseBarsFile(name, view);
    ASSERT_EQ(b->size(), 2u) << name;
    EXPECT_EQ(b->close[1], 11);
  }
  EXPECT_NE(errorOf("bars.csv", view), "<none>") << "another name reads as CSV";
}

TEST(BarsFile, TimesWithAndWithoutZoneUnderTz) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "America/New_York", 1);
  tzset();
  const BarsPtr ny = parseBarsFile("t.csv",
                                   "time,close\n"
                                   "2026-01-02,1\n"
                                   "2026-01-02 09:30:00.250,2\n"
                                   "2026-07-01T09:30:00,3\n"
                                   "2026-07-01T13:31:00Z,4\n"
                                   "2026-07-01T09:32:00-04:00,5\n");
  const double day = static_cast<double>(daysFromCivil(2026, 1, 2)) * 86'400'000;
  EXPECT_EQ(ny->time[0], day + 5 * 3'600'000) << "a date alone is local midnight";
  EXPECT_EQ(ny->time[1], day + 14.5 * 3'600'000 + 250);
  const double july = static_cast<double>(daysFromCivil(2026, 7, 1)) * 86'400'000;
  EXPECT_EQ(ny->time[2], july + 13.5 * 3'600'000) << "daylight time in July";
  EXPECT_EQ(ny->time[3], july + 13.5 * 3'600'000 + 60'000);
  EXPECT_EQ(ny->time[4], july + 13.5 * 3'600'000 + 120'000);
  setenv("TZ", "UTC", 1);
  tzset();
  const BarsPtr utc = parseBarsFile("t.csv", "time,close\n2026-01-02,1\n");
  EXPECT_EQ(utc->time[0], day);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The fuzz target's body over random names and mutated seeds: bars that pass the check or a BarsFileError.
TEST(BarsFile, RandomInputGivesBarsOrItsError) {
  std::mt19937_64 rng(7);
  const std::string seeds[] = {"time,open,high,low,close,volume\n2026-01-02,1,2,0.5,1.5,10\n2026-01-03,1,2,0.5,1.6,11\n",
                               "Date;Close\n2026-01-02;1\n", "\"time\",\"c\"\n\"2026-01-02T00:00:00Z\",\"1\"\n"};
  const char* names[] = {"a.csv", "b.parquet", "c.txt", "D.PARQUET"};
  for (int i = 0; i < 3000; ++i) {
    std::string bytes = seeds[rng() % 3];
    const int edits = static_cast<int>(rng() % 6);
    for (int e = 0; e < edits && !bytes.empty(); ++e) bytes[rng() % bytes.size()] = static_cast<char>(rng() % 256);
    const char* name = names[rng() % 4];
    try {
      const BarsPtr b = parseBarsFile(name, bytes, [](Time t) { return t; });
      EXPECT_FALSE(checkBars(*b).has_value());
    } catch (const BarsFileError&) {
    }
  }
}

}  // namespace
}  // namespace tn
