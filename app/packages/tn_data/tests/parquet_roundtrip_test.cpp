/*
 * Writes tables with the library's own writer, reads them back and compares names, kinds and
 * cells; the last two tests check how a read is spread over threads. asColumns turns a row table
 * into the writer's column form, and expectSame is the comparison shared by the plain round trips.
 * The thread tests change an environment variable for the whole process and take the difference of
 * a running counter around a read, so no other read may run beside them. They put the variable
 * back at the end, but a failed ASSERT returns before that.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "pq_build.h"
#include "pq_tables.h"
#include "tn_data/parquet/parquet.h"
#include "tn_data/parquet/reader.h"

namespace tn {
namespace {

using testing::PqSource;

// Turns rows into columns. Each row must have a value for each column, as r[c] is not checked.
std::vector<PqOutColumn> asColumns(const PqSource& s) {
  std::vector<PqOutColumn> cols;
  for (size_t c = 0; c < s.columns.size(); ++c) {
    PqOutColumn col{s.columns[c], s.kinds[c], {}};
    for (const auto& r : s.rows) col.values.push_back(r[c]);
    cols.push_back(std::move(col));
  }
  return cols;
}

// Expects a table without nones, and treats a kind other than "ts" and "string" as a double. A
// failed ASSERT leaves this helper only; the calling test goes on.
void expectSame(const PqSource& s, const PqTable& t) {
  ASSERT_EQ(t.columns(), s.columns);
  ASSERT_EQ(t.rowCount(), s.rows.size());
  for (size_t c = 0; c < s.columns.size(); ++c) {
    for (size_t r = 0; r < s.rows.size(); ++r) {
      ASSERT_FALSE(t.isNone(r, c));
      const PqIn& in = s.rows[r][c];
      PqValue v = t.value(r, c);
      if (s.kinds[c] == "ts") {
        ASSERT_EQ(t.kind(c), PqColumnKind::Timestamp);
        // Timestamps come back as text, so the written time is formatted with six fractional
        // digits, that is microseconds, before comparing.
        EXPECT_EQ(std::get<std::string>(v), isoUtc(std::get<Time>(in), 6)) << "row " << r;
      } else if (s.kinds[c] == "string") {
        ASSERT_EQ(t.kind(c), PqColumnKind::Text);
        EXPECT_EQ(std::get<std::string>(v), std::get<std::string>(in)) << "row " << r;
      } else {
        ASSERT_EQ(t.kind(c), PqColumnKind::Double);
        const double want = std::get<double>(in), got = std::get<double>(v);
        // NaN equals nothing, so its bits are checked instead: whichever NaN was written, this one
        // quiet pattern must come back.
        if (std::isnan(want)) {
          uint64_t bits;
          std::memcpy(&bits, &got, 8);
          EXPECT_EQ(bits, 0x7ff8000000000000ull) << "row " << r;
        } else {
          // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
          EXPECT_EQ(std::memcmp(&want, &got, 8), 0) << "row " << r << " column " << s.columns[c];
        }
      }
    }
  }
}

TEST(ParquetRoundTrip, RecordingComesBackExactly) {
  const PqSource s = testing::recordingTable(1000, 3);
  const auto bytes = writeParquet(s.columns, s.kinds, s.rows, "Tarnwick Desktop recording (SPY)");
  PqTable t = readParquet(bytes);
  EXPECT_EQ(t.createdBy(), "Tarnwick Desktop recording (SPY)");
  expectSame(s, t);
  // The same table always gives the same bytes, in the row and in the column form.
  EXPECT_EQ(writeParquet(s.columns, s.kinds, s.rows, "Tarnwick Desktop recording (SPY)"), bytes);
  EXPECT_EQ(writeParquetColumns(asColumns(s), "Tarnwick Desktop recording (SPY)"), bytes);
}

TEST(ParquetRoundTrip, OnlyTheNamedColumnsAreKeptInFileOrder) {
  const PqSource s = testing::recordingTable(1000, 3);
  const auto bytes = writeParquet(s.columns, s.kinds, s.rows, "x");
  const PqTable all = readParquet(bytes);
  ParquetLimits only;
  // The names are given in reverse order with an unknown one between them. The unknown name is
  // ignored without an error, and the result follows the file: its column 0 is the file's column 3
  // and its column 1 the file's last.
  only.onlyColumns = {s.columns.back(), "no such column", s.columns[3]};
  const PqTable t = readParquet(bytes, only);
  ASSERT_EQ(t.columns(), (std::vector<std::string>{s.columns[3], s.columns.back()}));
  ASSERT_EQ(t.rowCount(), all.rowCount());
  for (size_t r = 0; r < t.rowCount(); ++r) {
    EXPECT_EQ(t.value(r, 0), all.value(r, 3)) << "row " << r;
    // The bits are compared so that a NaN would match itself.
    const double want = all.number(r, all.columns().size() - 1), got = t.number(r, 1);
    EXPECT_EQ(std::memcmp(&want, &got, 8), 0) << "row " << r;
  }
}

TEST(ParquetRoundTrip, ShapesAndCreatedBy) {
  const PqSource plain = testing::recordingTable(40, 0);
  PqTable t = readParquet(writeParquet(plain.columns, plain.kinds, plain.rows));
  EXPECT_EQ(t.columns().size(), 16u);
  // The text stored when the caller passes no creator.
  EXPECT_EQ(t.createdBy(), "Tarnwick Desktop, powered by Fenwold");
  expectSame(plain, t);

  // With no rows at all, the file must still carry the column names.
  const PqSource empty = testing::recordingTable(0, 0);
  PqTable e = readParquet(writeParquet(empty.columns, empty.kinds, empty.rows));
  EXPECT_EQ(e.rowCount(), 0u);
  EXPECT_EQ(e.columns(), empty.columns);

  const PqSource big = testing::multiPageTable();
  const auto bytes = writeParquet(big.columns, big.kinds, big.rows);
  // Makes sure the table is really large, with a file above 2 MiB, before the comparison counts as
  // a test of big columns.
  EXPECT_GT(bytes.size(), 2u << 20);
  expectSame(big, readParquet(bytes));

  for (const char* by :
       {"Tarnwick, powered by Fenwold", "Tarnwick, powered by Fenwold (synthetic Option History)",
        "Tarnwick Desktop recording (SPY_2026)"})
    EXPECT_EQ(readParquet(writeParquet({"x"}, {"double"}, {{1.0}}, by)).createdBy(), by);
}

TEST(ParquetRoundTrip, ValueConversionsOfEachKind) {
  const PqSource s = testing::allKindsTable();
  PqTable t = readParquet(writeParquet(s.columns, s.kinds, s.rows));
  // Entry r of each of the three lists belongs to row r. The bytes EF BF BD are U+FFFD, the
  // Unicode replacement character, in UTF-8.
  const std::vector<std::string> strings = {"",
                                            "600",
                                            "-42",
                                            "true",
                                            "=SUM(A1)",
                                            "bad \xEF\xBF\xBD\xEF\xBF\xBD utf8",
                                            "2023-11-14T22:13:20.123456Z",
                                            "0.1",
                                            "",
                                            "NaN"};
  const std::vector<double> doubles = {NAN, 1.5, 123456789, 1500, NAN, NAN, NAN, -INFINITY, INFINITY, -0.0};
  const std::vector<std::string> times = {"1970-01-01T00:00:00.000000Z", "2023-11-14T22:13:20.123456Z",
                                          "2024-02-29T12:34:56.789012Z", "2023-11-14T22:13:20.123000Z",
                                          "2023-11-14T22:13:20.000000Z", "1970-01-01T00:00:00.000000Z",
                                          "1969-07-20T20:17:40.000000Z", "1969-12-31T23:59:59.999999Z",
                                          "9999-12-31T23:59:59.999999Z", "2024-01-02T00:00:00.000000Z"};
  for (size_t r = 0; r < s.rows.size(); ++r) {
    EXPECT_EQ(t.text(r, 0), strings[r]) << r;
    if (std::isnan(doubles[r]))
      EXPECT_TRUE(std::isnan(t.number(r, 1))) << r;
    else
      EXPECT_EQ(t.number(r, 1), doubles[r]) << r;
    EXPECT_EQ(std::get<std::string>(t.value(r, 2)), times[r]) << r;
  }
  // As text, a double with a whole value has neither a decimal point nor an exponent. The
  // arguments of cell are row and then column, so cell(2, 1) is the third entry of doubles.
  TextTable text = toTextTable(t);
  EXPECT_EQ(text.header(), (std::vector<std::string>{"s", "d", "ts"}));
  EXPECT_EQ(text.cell(0, 1), "NaN");
  EXPECT_EQ(text.cell(2, 1), "123456789");
  EXPECT_EQ(text.cell(1, 1), "1.5");
}

TEST(ParquetRoundTrip, BadCallsAndRepeatedNames) {
  // The exception is caught by hand because its message is checked too; ADD_FAILURE is reached
  // only if nothing was thrown. There are no rows here, so the kind has to be checked even for an
  // empty table.
  try {
    writeParquet({"a"}, {"int"}, {});
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "unknown column kind \"int\"");
  }
  try {
    writeParquet({"a", "b"}, {"double", "double"}, {{1.0, 2.0}, {1.0}});
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    // Rows are counted from 1 in the message: the second row is the short one.
    EXPECT_STREQ(e.what(), "Row 2 has 1 values for 2 columns.");
  }
  PqTable t = readParquet(
      writeParquet({"a", "a", "a_2", "a"}, {"double", "double", "double", "double"}, {{1.0, 2.0, 3.0, 4.0}}));
  // The second "a" cannot become "a_2", as the table has a column of that name, so it gets "a_3"
  // and the last one "a_4". The real "a_2" keeps its name.
  EXPECT_EQ(t.columns(), (std::vector<std::string>{"a", "a_3", "a_2", "a_4"}));
}

// A row group of 1 MiB or more decodes on several threads, as many as the thread setting allows with the
// caller among them: TARNWICK_THREADS=2 adds one thread; unset, a process bound to one CPU adds none.
TEST(ParquetThreads, TheReadFollowsTheThreadSettingAndTheAffinity) {
  std::vector<PqOutColumn> cols;
  for (int c = 0; c < 8; ++c) {
    PqOutColumn col{std::string("c").append(std::to_string(c)), "double", {}};
    for (int r = 0; r < 20000; ++r) col.values.emplace_back(std::sin(0.37 * r + c));
    cols.push_back(std::move(col));
  }
  const std::vector<std::uint8_t> file = writeParquetColumns(cols, "threads");
  // Eight columns of 20000 doubles are 1,280,000 bytes before encoding. If the file came out below
  // 1 MiB, the read might start no thread and the counts below would mean nothing.
  ASSERT_GE(file.size(), 1u << 20);
  const char* saved = std::getenv("TARNWICK_THREADS");
  // Copied because the text that getenv points to may change with the next setenv. The pointer
  // itself is later used only to tell set from unset.
  const std::string before = saved != nullptr ? saved : "";

  setenv("TARNWICK_THREADS", "2", 1);
  // The counter is never reset here, so only the difference around a read says what that read
  // started.
  const std::uint64_t n0 = parquetReadThreadsStarted();
  EXPECT_EQ(readParquet(file).rowCount(), 20000u);
  EXPECT_EQ(parquetReadThreadsStarted() - n0, 1u);

  // Unset, in a child bound to one CPU: no thread.
  unsetenv("TARNWICK_THREADS");
  // The CPU binding is made in a child process, so the tests that follow in the parent keep their
  // CPUs. The child inherits the unset variable and the file's bytes.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpu_set_t all, one;
    CPU_ZERO(&one);
    if (sched_getaffinity(0, sizeof all, &all) != 0) _exit(100);
    // Picks the first CPU the process may use; CPU 0 may be outside the allowed set, for example
    // in a container.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(101);
    const std::uint64_t c0 = parquetReadThreadsStarted();
    const bool read = readParquet(file).rowCount() == 20000u;
    // The exit status carries the number of threads started, with 100 and above kept for failures,
    // 102 being a wrong row count. _exit leaves without running the exit handlers copied from the
    // parent.
    _exit(read ? static_cast<int>(parquetReadThreadsStarted() - c0) : 102);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False when a signal ended the child, in which case there is no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "threads started (100+: the child failed to set up)";
  // Nothing to do if the variable was unset before, since it was removed ahead of the fork.
  if (saved != nullptr) setenv("TARNWICK_THREADS", before.c_str(), 1);
}

// A file of several large row groups whose text column outweighs the others: every column is cut into
// runs of groups decoded on different threads and joined. The groups differ (the last one's texts are
// longest, so its run is not the cheapest), nones included, so a part joined at the wrong place, a text
// offset not moved by the arena before it or a lost none shows.
TEST(ParquetThreads, AColumnCutAcrossThreadsReadsAsInOneThread) {
  using namespace testing;
  constexpr int kGroups = 5, kRows = 12000;
  auto note = [](int g, int r) {
    // Texts are 100 to 189 characters long, or 400 to 489 in the last group, plus the row number.
    // The letter names the group and the digits the row, so a text that lands in another cell is
    // recognised.
    const size_t n = (g == kGroups - 1 ? 400 : 100) + static_cast<size_t>(r * 7 + g) % 90;
    return std::string(n, static_cast<char>('a' + g)) + std::to_string(r);
  };
  auto noteNone = [](int g, int r) { return (r + g) % 7 == 0; };
  auto xNone = [](int g, int r) { return g == 2 || r % 5 == 0; };  // a group of nones only among the others
  std::vector<Bytes> pages[4];                                     // note, x, n, m: a page per group
  for (int g = 0; g < kGroups; ++g) {
    std::vector<uint8_t> noteLv, xLv;
    std::vector<std::string> notes;
    std::vector<double> xs, ns, ms;
    for (int r = 0; r < kRows; ++r) {
      // A level of 1 says that a value is present, 0 that it is none. Only present values go into
      // the value list, so it is shorter than the levels.
      noteLv.push_back(!noteNone(g, r));
      if (!noteNone(g, r)) notes.push_back(note(g, r));
      xLv.push_back(!xNone(g, r));
      if (!xNone(g, r)) xs.push_back(g + r * 0.5);
      // n holds the row's index in the whole table and m its negative, so a misplaced row shows in
      // the number itself.
      ns.push_back(g * kRows + r);
      ms.push_back(-(g * kRows + r));
    }
    // Puts the levels, behind their length, in front of the values. Only the optional columns note
    // and x need this; the pages of n and m consist of values alone.
    auto withLevels = [](const std::vector<uint8_t>& lv, const Bytes& values) {
      Bytes body = withLength(hybridBits(lv));
      body.insert(body.end(), values.begin(), values.end());
      return body;
    };
    pages[0].push_back(pageV1(withLevels(noteLv, plainStrings(notes)), kRows));
    pages[1].push_back(pageV1(withLevels(xLv, plain(xs)), kRows));
    pages[2].push_back(pageV1(plain(ns), kRows));
    pages[3].push_back(pageV1(plain(ms), kRows));
  }
  // One chunk per column holds every group's page; the footer then cuts it into groups, page by page.
  const Bytes file = buildFile({{leaf("note", pq::kByteArray, pq::kOptional), pages[0]},
                                {leaf("x", pq::kDouble, pq::kOptional), pages[1]},
                                {leaf("n", pq::kDouble), pages[2]},
                                {leaf("m", pq::kDouble), pages[3]}},
                               int64_t{kGroups} * kRows, [&](pq::FileMetaData& m) {
                                 // A copy, because assign replaces the vector's elements, and the
                                 // original offsets are still needed for each column afterwards.
                                 const pq::RowGroup whole = m.rowGroups[0];
                                 m.rowGroups.assign(kGroups, whole);
                                 for (size_t c = 0; c < 4; ++c) {
                                   // Within a column the pages lie back to back, so group g starts
                                   // at the chunk's first page plus the sizes of the pages of
                                   // groups 0 to g - 1. The step at the end of the loop keeps at
                                   // on the next group's page.
                                   int64_t at = whole.columns[c].meta.dataPageOffset;
                                   for (size_t g = 0; g < kGroups; ++g) {
                                     m.rowGroups[g].numRows = kRows;
                                     pq::ColumnMetaData& cm = m.rowGroups[g].columns[c].meta;
                                     cm.numValues = kRows;
                                     cm.dataPageOffset = at;
                                     cm.totalCompressed = cm.totalUncompressed =
                                         static_cast<int64_t>(pages[c][g].size());
                                     at += cm.totalCompressed;
                                   }
                                 }
                               });
  // The pages of the first group alone must reach the size from which a group is decoded on
  // several threads.
  ASSERT_GE(pages[0][0].size() + pages[1][0].size() + pages[2][0].size() + pages[3][0].size(), 1u << 20);
  const char* saved = std::getenv("TARNWICK_THREADS");
  const std::string before = saved != nullptr ? saved : "";
  setenv("TARNWICK_THREADS", "1", 1);
  // The reference, read with the calling thread alone.
  const PqTable one = readParquet(file);
  setenv("TARNWICK_THREADS", "8", 1);
  const std::uint64_t n0 = parquetReadThreadsStarted();
  const PqTable many = readParquet(file);
  // The setting of 8 is an upper bound: four columns give four threads, of which three are new.
  EXPECT_EQ(parquetReadThreadsStarted() - n0, 3u);  // as many threads as columns, the caller among them
  if (saved != nullptr)
    setenv("TARNWICK_THREADS", before.c_str(), 1);
  else
    unsetenv("TARNWICK_THREADS");

  // Both tables are checked against the generating functions first, so an error common to the two
  // reads does not pass as agreement.
  for (const PqTable* t : {&one, &many}) {
    ASSERT_EQ(t->rowCount(), size_t{kGroups} * kRows);
    for (int g = 0; g < kGroups; ++g)
      for (int r = 0; r < kRows; ++r) {
        const size_t row = static_cast<size_t>(g * kRows + r);
        ASSERT_EQ(t->isNone(row, 0), noteNone(g, r)) << g << " " << r;
        // The text of a none reads as an empty string, so only isNone tells it from a real empty
        // text.
        ASSERT_EQ(t->text(row, 0), noteNone(g, r) ? "" : note(g, r)) << g << " " << r;
        ASSERT_EQ(t->isNone(row, 1), xNone(g, r)) << g << " " << r;
        if (!xNone(g, r)) {
          ASSERT_EQ(t->number(row, 1), g + r * 0.5) << g << " " << r;
        }
        ASSERT_EQ(t->number(row, 2), static_cast<double>(row));
        ASSERT_EQ(t->number(row, 3), -static_cast<double>(row));
      }
  }
  // Equal cells could still hide different storage, so the joined buffers are compared too: text
  // bytes, offsets and presence marks must match those of the single-threaded read. The numbers
  // are compared as bytes, which covers the slots of nones whatever they hold, NaN included.
  for (size_t c = 0; c < 4; ++c) {
    const PqColumnData &a = one.column(c), &b = many.column(c);
    EXPECT_EQ(a.arena, b.arena);
    EXPECT_EQ(a.offsets, b.offsets);
    EXPECT_EQ(a.present, b.present);
    ASSERT_EQ(a.numbers.size(), b.numbers.size());
    if (!a.numbers.empty()) {  // a text column has no numbers, and memcmp may not be given their null data
      EXPECT_EQ(std::memcmp(a.numbers.data(), b.numbers.data(), a.numbers.size() * sizeof(double)), 0);
    }
  }
}

}  // namespace
}  // namespace tn
