// Bars files: aliases, Parquet by name, ISO times with and without a zone under two TZ settings, every
// refusal, and random bytes that give bars or a BarsFileError and nothing else.
#include "tn_desk_io/bars_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>

#include "tn_data/parquet/writer.h"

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

// Takes local time as UTC unchanged, so the expected times do not depend on the TZ setting of the
// machine.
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
  // Bar times are in milliseconds: the day number times 86,400,000 is midnight of that day.
  EXPECT_EQ(b->time[0], static_cast<double>(daysFromCivil(2026, 1, 2)) * 86'400'000);
  // Here Adj Close stands before close, so its 7 is taken and not the 9. Together with the file
  // above, this shows that position decides between two close aliases, not a preferred name.
  const BarsPtr adj = parseBarsFile("b.csv", "ts,Adj Close,close\n2026-01-02,7,9\n", utcLocal());
  EXPECT_EQ(adj->close[0], 7);
  const BarsPtr price = parseBarsFile("c.csv", "time,price\n2026-01-02T10:00:00Z,5\n2026-01-02T10:01:00Z,6\n");
  // With a price column alone, the open and high are filled from the close, while the missing
  // volume becomes NaN rather than 0.
  EXPECT_EQ(price->open, price->close);
  EXPECT_EQ(price->high, price->close);
  EXPECT_TRUE(std::isnan(price->volume[0]));
}

TEST(BarsFile, EveryRefusal) {
  // Each pair is a file and its whole refusal text. Messages that start with "row" mostly concern
  // cells that cannot be read, and those that start with "Bar" values that were read but that no
  // bar may have. So "inf" is refused as not a number, while 1e400 is read as a number and then
  // refused as not finite.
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
      // Values no bar can have, each with its row.
      {"time,close\n2026-01-02,2\n2026-01-03,\n", "row 2: the close is empty"},
      {"time,close\n2026-01-02, \n", "row 1: the close is empty"},
      {"time,close\n2026-01-02,NaN\n", "row 1: the close \"NaN\" is not a number"},
      {"time,close\n2026-01-02,inf\n", "row 1: the close \"inf\" is not a number"},
      {"time,close\n2026-01-02,2\n2026-01-03,1e400\n", "Bar 2 has a close that is not finite."},
      {"time,open,close\n2026-01-02,-1e400,2\n", "Bar 1 has an open that is not finite."},
      {"time,open,high,low,close\n2026-01-02,2,1,3,2\n", "Bar 1 has a high below its low."},
      {"time,open,high,low,close\n2026-01-02,2,3,1,2\n2026-01-03,-2,3,1,2\n", "Bar 2 has a negative open."},
      {"time,close\n2026-01-02,-0.5\n", "Bar 1 has a negative close."},
      {"time,close,low\n2026-01-02,2,-1\n", "Bar 1 has a negative low."},
      {"time,close,volume\n2026-01-02,2,-10\n", "Bar 1 has a negative volume."},
      {"time,close,volume\n2026-01-02,2,1e999\n", "Bar 1 has a volume that is not finite."},
      {"time,close,volume\n2026-01-02,2,\n", "row 1: the volume is empty"},
      {"time,close,high\n2026-01-02,2,x\n", "row 1: the high \"x\" is not a number"},
      {"time,close\n0000-01-02,2\n", "row 1: \"0000-01-02\" is not a date or date-time"},
      {"time,close\n2026-01-02,2\n0000-03-01T10:00:00Z,2\n",
       "row 2: \"0000-03-01T10:00:00Z\" is not a date or date-time"},
      {"time,close\n2026-02-30,2\n", "row 1: \"2026-02-30\" is not a date or date-time"},
      // Two columns of one name: either could be the one read.
      {"time,close,Close\n2026-01-02,2,3\n", "two columns are named \"close\" (columns 2 and 3)"},
      {"time, Volume ,close,volume\n2026-01-02,1,2,3\n",
       "two columns are named \"volume\" (columns 2 and 4)"},
  };
  for (auto [text, want] : cases) EXPECT_EQ(errorOf("x.csv", text), want) << text;
  // The capital letters in the ending still select the Parquet reader. The check asks just for
  // some refusal, so the reader's wording is free to change.
  EXPECT_NE(errorOf("damaged.PARQUET", "PAR1 not really"), "<none>");
  // Bars at the edges of what is allowed: zero prices and volume, high equal to low, no volume column, the
  // year 1, two unnamed columns.
  const BarsPtr b = parseBarsFile("edge.csv",
                                  "time,open,high,low,close,volume,,\n0001-01-01,0,0,0,0,0,,\n"
                                  "2026-01-02,1,2,2,2,0,,\n",
                                  utcLocal());
  ASSERT_EQ(b->size(), 2u);
  EXPECT_EQ(b->time[0], static_cast<double>(daysFromCivil(1, 1, 1)) * 86'400'000);
  // A high equal to the low passes, here both 2, even with the open at 1.
  EXPECT_EQ(b->high[1], 2);
  EXPECT_TRUE(std::isnan(parseBarsFile("nv.csv", "time,close\n2026-01-02,2\n")->volume[0]));
}

// A Parquet bars file goes through the same checks as a CSV one.
TEST(BarsFile, ParquetBarsAreCheckedToo) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The first row of the first case is valid, so the message must count to row 2. A NaN stored as
  // a double is refused with the same words as the text "NaN" in a CSV file.
  const std::pair<std::vector<std::vector<PqIn>>, const char*> cases[] = {
      {{{std::string("2026-01-02T00:00:00Z"), 10.0, 9.0}, {std::string("2026-01-03T00:00:00Z"), nan, 9.0}},
       "row 2: the close \"NaN\" is not a number"},
      {{{std::string("2026-01-02T00:00:00Z"), 10.0, -9.0}}, "Bar 1 has a negative volume."},
  };
  for (const auto& [rows, want] : cases) {
    // Names, types and the cells of each row match by position, so a new column has to be added to
    // all three.
    const std::vector<std::uint8_t> bytes =
        writeParquet({"time", "close", "volume"}, {"string", "double", "double"}, rows);
    EXPECT_EQ(
        errorOf("b.parquet", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
        want);
  }
}

TEST(BarsFile, ParquetByNameInAnyCase) {
  const std::vector<std::uint8_t> bytes =
      writeParquet({"time", "close"}, {"string", "double"},
                   {{std::string("2026-01-02T00:00:00Z"), 10.0}, {std::string("2026-01-03T00:00:00Z"), 11.0}});
  // The explicit size matters: Parquet is binary and may hold zero bytes, at which a C string
  // would end.
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (const char* name : {"bars.parquet", "BARS.Parquet"}) {
    const BarsPtr b = parseBarsFile(name, view);
    ASSERT_EQ(b->size(), 2u) << name;
    EXPECT_EQ(b->close[1], 11);
  }
  EXPECT_NE(errorOf("bars.csv", view), "<none>") << "another name reads as CSV";
}

// Changes TZ for the whole process and puts it back at the end. The checks between are EXPECT and
// not ASSERT, because an ASSERT would return early on failure and leave the changed zone to later
// tests.
TEST(BarsFile, TimesWithAndWithoutZoneUnderTz) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may overwrite the text that getenv points to. The pointer is still
  // needed afterwards to tell an unset TZ from an empty one.
  const std::string saved = old ? old : "";
  setenv("TZ", "America/New_York", 1);
  // Makes the C library take up the new TZ; it is repeated after each change below.
  tzset();
  const BarsPtr ny = parseBarsFile("t.csv",
                                   "time,close\n"
                                   "2026-01-02,1\n"
                                   "2026-01-02 09:30:00.250,2\n"
                                   "2026-07-01T09:30:00,3\n"
                                   "2026-07-01T13:31:00Z,4\n"
                                   "2026-07-01T09:32:00-04:00,5\n");
  const double day = static_cast<double>(daysFromCivil(2026, 1, 2)) * 86'400'000;
  // New York is five hours behind UTC in January, so local midnight is 05:00 UTC.
  EXPECT_EQ(ny->time[0], day + 5 * 3'600'000) << "a date alone is local midnight";
  // 09:30 plus five hours is 14:30 UTC, or 14.5 hours, and the fraction .250 adds 250
  // milliseconds.
  EXPECT_EQ(ny->time[1], day + 14.5 * 3'600'000 + 250);
  const double july = static_cast<double>(daysFromCivil(2026, 7, 1)) * 86'400'000;
  // In July the offset is four hours, so 09:30 local is 13:30 UTC. The next two rows state their
  // zone, and 13:31Z and 09:32-04:00 follow one and two minutes later, which also keeps the bar
  // times increasing.
  EXPECT_EQ(ny->time[2], july + 13.5 * 3'600'000) << "daylight time in July";
  EXPECT_EQ(ny->time[3], july + 13.5 * 3'600'000 + 60'000);
  EXPECT_EQ(ny->time[4], july + 13.5 * 3'600'000 + 120'000);
  setenv("TZ", "UTC", 1);
  tzset();
  const BarsPtr utc = parseBarsFile("t.csv", "time,close\n2026-01-02,1\n");
  // The same text now gives midnight UTC, so the zone in force at the call counts and not the one
  // from the first call.
  EXPECT_EQ(utc->time[0], day);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The fuzz target's body over random names and mutated seeds: bars that pass the check or a BarsFileError.
TEST(BarsFile, RandomInputGivesBarsOrItsError) {
  // The fixed seed gives the same 3000 inputs in each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  const std::string seeds[] = {"time,open,high,low,close,volume\n2026-01-02,1,2,0.5,1.5,10\n2026-01-03,1,2,0.5,1.6,11\n",
                               "Date;Close\n2026-01-02;1\n", "\"time\",\"c\"\n\"2026-01-02T00:00:00Z\",\"1\"\n"};
  const char* names[] = {"a.csv", "b.parquet", "c.txt", "D.PARQUET"};
  for (int i = 0; i < 3000; ++i) {
    std::string bytes = seeds[rng() % 3];
    // Zero to five bytes are replaced. Zero leaves a seed intact, so the path that returns bars is
    // tried as well as the refusals.
    const int edits = static_cast<int>(rng() % 6);
    for (int e = 0; e < edits && !bytes.empty(); ++e) bytes[rng() % bytes.size()] = static_cast<char>(rng() % 256);
    // The name is drawn apart from the bytes, so CSV text also reaches the Parquet reader.
    const char* name = names[rng() % 4];
    try {
      const BarsPtr b = parseBarsFile(name, bytes, [](Time t) { return t; });
      // Bars that come back must pass checkBars again. A BarsFileError is the other accepted
      // result; another exception type escapes and fails the test.
      EXPECT_FALSE(checkBars(*b).has_value());
    } catch (const BarsFileError&) {
    }
  }
}

}  // namespace
}  // namespace tn
