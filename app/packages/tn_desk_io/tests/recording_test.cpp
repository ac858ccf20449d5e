// The recorder's chain files read back through the Parquet reader, and the four readers over folders built
// by the recorder itself (plus the odd files a crash or a user can leave behind).
#include "tn_desk_io/recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <random>

namespace fs = std::filesystem;
using namespace tn;
using namespace tn::recording;

namespace {

// The result is dereferenced at once, so the text must be one that parseIso accepts; the tests
// pass only literals.
Time at(std::string_view iso) {
  return *parseIso(iso);
}

// A fresh folder for each test, removed with all its content when the object goes out of scope.
// Tests declare it before their Recorder, so the recorder is destroyed first and the folder last.
class TempRoot {
 public:
  TempRoot() {
    std::random_device rd;
    // Two random draws in the name keep tests that run at the same time out of each other's
    // folders.
    path_ = fs::temp_directory_path() / ("tn_recording_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempRoot() {
    std::error_code ec;
    // The overload with an error code does not report a failed removal by throwing, which matters
    // because an exception leaving a destructor would end the program.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets only what both kinds of test quote share. Bid, ask, open interest, contract and time stay
// unset here, so a caller that wants them must fill them in.
Quote quote(std::string underlying, double strike, bool call) {
  Quote q;
  q.underlying = std::move(underlying);
  q.expiry = "2027-01-15";
  q.strike = strike;
  q.call = call;
  q.price = 2.5;
  q.spot = 100;
  q.T = 0.125;
  q.r = 0.04;
  q.q = 0.01;
  return q;
}

// Two rows made to differ: the first has every optional value, the second none, so each fallback
// of the writer shows up in row 1. The spot is a parameter because tests use it to tell which
// frame a row came from.
std::shared_ptr<Dataset> chain(std::string underlying = "SPY", double spot = 100) {
  Quote full = quote(underlying, 100, true);
  full.contract = underlying + "270115C00100000";
  full.bid = 2.4;
  full.ask = 2.6;
  full.oi = 1234;
  full.ts = at("2026-11-01T20:44:59.250Z");  // quoted before any frame the tests write
  full.american = true;
  full.spot = spot;
  Quote bare = quote(underlying, 105, false);  // no bid, ask, oi, contract or time
  bare.spot = spot;
  return std::make_shared<Dataset>(underlying + " live", std::vector<Quote>{full, bare}, "alpaca",
                                   "Alpaca indicative, about 15 min delayed");
}

// Each series must hold one value per quote, in the order of the quotes, so iv needs two entries
// for the two-row chain. "iv" is put in before "delta", which lets a test see that the file orders
// them by name.
void withIv(Dataset& ds, std::vector<double> iv) {
  Dataset::Series s;
  s["iv"] = std::move(iv);
  s["delta"] = {0.5, -0.4};
  ds.setSeries(std::move(s), 3.0);
}

// Binary mode keeps the bytes as they are on disk; a translation of line ends would damage a
// Parquet file on Windows.
PqTable readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return readParquet(bytes);
}

void writeText(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// The order matters as well as the names: tests address some columns by position, such as ts at 0,
// contract at 3 and source at 14, and added series begin at index 16.
const std::vector<std::string> kFixed{"ts",    "underlying", "expiry", "contract", "strike", "right",
                                      "style", "bid",        "ask",    "mid",      "spot",   "T",
                                      "r",     "q",          "source", "oi"};

}  // namespace

TEST(Recorder, NamesItsFolderAndFilesByUtcStamps) {
  TempRoot root;
  Recorder rec(root.path() / "recordings", "alpaca_SPY", at("2026-12-01T20:45:07.900Z"));
  // The start time 20:45:07.900 becomes 204507Z: the fraction is dropped, not rounded up. The
  // missing parent folder "recordings" is created along the way.
  EXPECT_EQ(rec.folder(), root.path() / "recordings" / "alpaca_SPY_20261201T204507Z");
  EXPECT_TRUE(fs::is_directory(rec.folder()));
  EXPECT_EQ(rec.count(), 0);
  rec.add(*chain(), at("2026-12-01T20:45:12Z"));
  EXPECT_EQ(rec.count(), 1);
  EXPECT_TRUE(fs::is_regular_file(rec.folder() / "20261201T204512Z.parquet"));
  // Counts the entries of the folder, so anything beside the one finished chain file would make it
  // 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(rec.folder()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST(Recorder, ChainWithoutSeriesRoundTripsItsSixteenColumns) {
  TempRoot root;
  Recorder rec(root.path(), "alpaca_SPY", at("2026-12-01T20:45:00Z"));
  // A month later than the first quote's own time, so the ts checks below can tell a quoted time
  // from the time of writing.
  const Time written = at("2026-12-01T20:45:12Z");
  rec.add(*chain(), written);
  const PqTable t = readFile(rec.folder() / "20261201T204512Z.parquet");

  EXPECT_EQ(t.columns(), kFixed);
  EXPECT_EQ(t.createdBy(), "Tarnwick Desktop recording (alpaca_SPY)");
  ASSERT_EQ(t.rowCount(), 2u);
  // Cells are looked up by column name, so these checks do not depend on positions; the order is
  // checked once, above.
  const auto cell = [&](std::size_t row, std::string_view col) { return t.value(row, t.columnIndex(col)); };
  const auto num = [&](std::size_t row, std::string_view col) { return t.number(row, t.columnIndex(col)); };

  // The full quote, cell by cell.
  EXPECT_EQ(std::get<std::string>(cell(0, "ts")), "2026-11-01T20:44:59.250000Z");
  EXPECT_EQ(std::get<std::string>(cell(0, "underlying")), "SPY");
  EXPECT_EQ(std::get<std::string>(cell(0, "expiry")), "2027-01-15");
  EXPECT_EQ(std::get<std::string>(cell(0, "contract")), "SPY270115C00100000");
  EXPECT_EQ(std::get<std::string>(cell(0, "right")), "C");
  EXPECT_EQ(std::get<std::string>(cell(0, "style")), "american");
  EXPECT_EQ(std::get<std::string>(cell(0, "source")), "alpaca: Alpaca indicative, about 15 min delayed");
  const std::vector<std::pair<std::string, double>> numbers{{"strike", 100}, {"bid", 2.4},  {"ask", 2.6},
                                                            {"mid", 2.5},    {"spot", 100}, {"T", 0.125},
                                                            {"r", 0.04},     {"q", 0.01},   {"oi", 1234}};
  for (const auto& [col, want] : numbers) EXPECT_EQ(num(0, col), want) << col;

  // The bare quote: the write time, its label, NaN where a value is missing.
  EXPECT_EQ(std::get<std::string>(cell(1, "ts")), "2026-12-01T20:45:12.000000Z");
  // Without a contract name the label is built from underlying, expiry, side and strike with two
  // decimals.
  EXPECT_EQ(std::get<std::string>(cell(1, "contract")), "SPY 2027-01-15 P 105.00");
  EXPECT_EQ(std::get<std::string>(cell(1, "right")), "P");
  EXPECT_EQ(std::get<std::string>(cell(1, "style")), "european");
  for (const char* col : {"bid", "ask", "oi"}) EXPECT_TRUE(std::isnan(num(1, col))) << col;
  // A missing value is stored as NaN, not as a null. Readers can therefore tell it from a column
  // that a file does not have, which RealignsLaterFilesByNameToTheFirstFilesColumns finds as none.
  for (std::size_t c = 0; c < t.columns().size(); ++c) EXPECT_FALSE(t.isNone(1, c)) << "no nulls written";
}

TEST(Recorder, SeriesFollowTheFixedColumnsInNameOrder) {
  TempRoot root;
  auto ds = chain();
  // One value is NaN to show that a volatility that could not be computed is still written in its
  // row.
  withIv(*ds, {0.21, std::nan("")});
  // 16 fixed columns plus iv and delta.
  EXPECT_EQ(chainColumns(*ds).size(), 18u);
  Recorder rec(root.path(), "alpaca_SPY", at("2026-12-01T20:45:00Z"));
  rec.add(*ds, at("2026-12-01T20:45:12Z"));
  const PqTable t = readFile(rec.folder() / "20261201T204512Z.parquet");
  std::vector<std::string> want = kFixed;
  want.push_back("delta");
  want.push_back("iv");
  EXPECT_EQ(t.columns(), want);
  // Index 16 is the first series after the fixed columns. It is delta, ahead of iv at 17, although
  // withIv adds iv first.
  EXPECT_EQ(t.number(0, 16), 0.5);
  EXPECT_EQ(t.number(1, 16), -0.4);
  EXPECT_EQ(t.number(0, 17), 0.21);
  EXPECT_TRUE(std::isnan(t.number(1, 17)));
}

TEST(Recorder, TwoWritesInOneSecondLeaveTheLaterChain) {
  TempRoot root;
  Recorder rec(root.path(), "alpaca_SPY", at("2026-12-01T20:45:00Z"));
  // File names carry whole seconds, so .100 and .900 both lead to 20261201T204512Z.parquet and the
  // second write replaces the first.
  rec.add(*chain("SPY", 100), at("2026-12-01T20:45:12.100Z"));
  rec.add(*chain("SPY", 101), at("2026-12-01T20:45:12.900Z"));
  EXPECT_EQ(recordings(root.path()).at(0).files, 1);
  const RecordingTable t = readRecording(rec.folder());
  ASSERT_EQ(t.rowCount(), 2u);
  // The spots 100 and 101 tell the two chains apart; 101 proves that the later one was kept.
  EXPECT_EQ(t.number(0, t.columnIndex("spot")), 101);
}

TEST(Recorder, FailedWriteRaisesItsFileAndKeepsTheCount) {
  TempRoot root;
  Recorder rec(root.path(), "alpaca_SPY", at("2026-12-01T20:45:00Z"));
  // One good write first, so that the count has a value other than zero to keep.
  rec.add(*chain(), at("2026-12-01T20:45:01Z"));
  // The folder is gone and a plain file stands in its place: nothing can be created inside it.
  fs::remove_all(rec.folder());
  // A plain file in place of the folder makes the write fail whatever rights the test runs with,
  // which removing permissions would not do for an administrator.
  writeText(rec.folder(), "not a folder");
  try {
    rec.add(*chain(), at("2026-12-01T20:45:02Z"));
    FAIL() << "the write should fail";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the prefix. The reason inside the parentheses comes from the system and
    // varies, so only the full stop at the end is checked after it.
    EXPECT_EQ(text.rfind("The recording " + (rec.folder() / "20261201T204502Z.parquet").string() +
                             " could not be written (",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.back(), '.');
  }
  // A failed frame is not counted, so the count remains the number of chains written.
  EXPECT_EQ(rec.count(), 1);
}

TEST(Recorder, FolderThatCannotBeMadeRaises) {
  TempRoot root;
  writeText(root.path() / "blocked", "");
  // A folder cannot be made below a plain file. The error comes from the constructor, before any
  // chain is offered.
  EXPECT_THROW(Recorder(root.path() / "blocked", "alpaca_SPY"), std::runtime_error);
}

TEST(Recordings, ListsFoldersNewestFirstAndCountsChainFilesOnly) {
  TempRoot root;
  // A root that does not exist gives an empty list, not an error, as before the first recording.
  EXPECT_TRUE(recordings(root.path() / "missing").empty());
  Recorder older(root.path(), "alpaca_SPY", at("2026-11-30T15:00:00Z"));
  Recorder newer(root.path(), "alpaca_SPY", at("2026-12-01T15:00:00Z"));
  older.add(*chain(), at("2026-11-30T15:00:01Z"));
  newer.add(*chain(), at("2026-12-01T15:00:01Z"));
  newer.add(*chain(), at("2026-12-01T15:00:31Z"));
  // What a crash mid-write, or a user, leaves: a temporary file, a stray file in the root, a sub-folder.
  writeText(newer.folder() / "20261201T150100Z.parquet.tmp", "half");
  writeText(root.path() / "notes.parquet", "x");
  // A directory whose name ends like a chain file: the name alone must not make it count.
  fs::create_directories(newer.folder() / "sub.parquet");

  const auto list = recordings(root.path());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].folder, newer.folder());
  // Two chain files are counted although the folder now holds four entries.
  EXPECT_EQ(list[0].files, 2);
  EXPECT_EQ(list[1].folder, older.folder());
  EXPECT_EQ(list[1].files, 1);
  // Two files of two rows each. The half-written text is no Parquet, so reading it would raise
  // here.
  EXPECT_EQ(readRecording(newer.folder()).rowCount(), 4u) << "the .tmp file is never read";
}

TEST(ReadRecording, RealignsLaterFilesByNameToTheFirstFilesColumns) {
  TempRoot root;
  Recorder rec(root.path(), "alpaca_SPY", at("2026-12-01T15:00:00Z"));
  rec.add(*chain("SPY", 100), at("2026-12-01T15:00:01Z"));  // 16 columns
  auto computed = chain("SPY", 101);
  withIv(*computed, {0.2, 0.3});
  rec.add(*computed, at("2026-12-01T15:00:31Z"));  // 18 columns: the extra ones are dropped
  // A later file written by hand that lacks "oi" and holds its columns in another order.
  const std::vector<std::string> cols{"spot", "contract", "ts"};
  const std::vector<std::string> kinds{"double", "string", "ts"};
  // The row's time of 15:01:00 lies after the 15:00:31 of the frame before it. An earlier time
  // would have the frame left out and the test would lose its fifth row.
  const std::vector<std::vector<PqIn>> rows{{102.0, std::string("X1"), at("2026-12-01T15:01:00Z")}};
  const auto bytes = writeParquet(cols, kinds, rows);
  // The name sorts after the two recorded files, which makes this frame the last rows of the
  // joined table.
  std::ofstream(rec.folder() / "20261201T150200Z.parquet", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  const RecordingTable t = readRecording(rec.folder());
  EXPECT_EQ(t.columns(), kFixed);
  // 2 + 2 + 1 rows: indices 0 and 1 come from the first file, 2 and 3 from the second, 4 from the
  // one written by hand.
  ASSERT_EQ(t.rowCount(), 5u);
  const std::size_t spot = t.columnIndex("spot"), oi = t.columnIndex("oi"),
                    contract = t.columnIndex("contract");
  // The first file has no iv, and it alone sets the columns, so the name is unknown to the joined
  // table.
  EXPECT_EQ(t.columnIndex("iv"), RecordingTable::npos);
  EXPECT_EQ(t.number(0, spot), 100);
  EXPECT_EQ(t.number(2, spot), 101);
  EXPECT_EQ(t.number(4, spot), 102);
  EXPECT_EQ(t.text(4, contract), "X1");
  EXPECT_EQ(t.text(4, t.columnIndex("ts")), "2026-12-01T15:01:00.000000Z");
  EXPECT_EQ(t.number(0, oi), 1234);
  // Row 3 is the bare quote of the second file: its oi is a stored NaN, so it is not none. Row 4
  // comes from a file without that column and is none, though number() gives NaN for it too.
  EXPECT_FALSE(t.isNone(3, oi));
  EXPECT_TRUE(t.isNone(4, oi));
  EXPECT_TRUE(std::isnan(t.number(4, oi)));
  EXPECT_TRUE(t.isNone(4, t.columnIndex("underlying")));
  EXPECT_EQ(t.text(4, t.columnIndex("underlying")), "");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t.value(4, oi)));
  // A whole number is shown without a decimal point.
  EXPECT_EQ(t.cellText(0, oi), "1234");
}

// Frames are taken in file order while their times (the latest "ts" of their rows) rise: a frame that goes
// back in time, repeats the time of the frame kept before it or has no time is left out of the joined table
// and of the recorded volatilities, and the summary says how many and why the first was.
TEST(ReadRecording, FramesOutOfTimeOrderAreLeftOutAndReported) {
  TempRoot root;
  // Built by hand but named the way the recorder names its folders, so that ivHistory below finds
  // it for its underlying.
  const fs::path folder = root.path() / "alpaca_SPY_20261201T150000Z";
  fs::create_directories(folder);
  // Writes one row per given time, all with the same contract and volatility. Times go in as
  // timestamps or, with textTimes, as strings, which also allows text that is no time. Frames
  // meant to be left out carry values from 0.90 up, so one that slips through shows at once.
  const auto frame = [&](const std::string& name, std::vector<std::string> times, double iv,
                         bool textTimes = false) {
    std::vector<std::vector<PqIn>> rows;
    for (const std::string& t : times) {
      const PqIn ts = textTimes ? PqIn(t) : PqIn(at(t));
      rows.push_back({ts, std::string("C1"), iv});
    }
    const auto bytes =
        writeParquet({"ts", "contract", "iv"}, {textTimes ? "string" : "ts", "string", "double"}, rows);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  frame("20261201T150001Z.parquet", {"2026-12-01T15:00:01Z"}, 0.10);
  // Its latest row, 15:00:02, is after 15:00:01, so the frame stays and the older row of 14:59
  // stays with it.
  frame("20261201T150002Z.parquet", {"2026-12-01T14:59:00Z", "2026-12-01T15:00:02Z"},
        0.11);                                                          // latest row counts
  frame("20261201T150003Z.parquet", {"2026-12-01T14:00:00.5Z"}, 0.90);  // back in time
  frame("20261201T150004Z.parquet", {"2026-12-01T15:00:02Z", "2026-12-01T15:00:00Z"}, 0.91);  // the same time
  // Compared with the last frame that was kept (15:00:02), not with the two left out in between.
  frame("20261201T150005Z.parquet", {"2026-12-01T15:00:05Z"}, 0.12, true);                    // times as text
  frame("20261201T150006Z.parquet", {"not a time"}, 0.92, true);                              // no time
  frame("20261201T150007Z.parquet", {"2026-12-01T15:00:07Z"}, 0.13);

  const RecordingTable t = readRecording(folder);
  // Four frames are kept, with 1 + 2 + 1 + 1 rows.
  ASSERT_EQ(t.rowCount(), 5u);
  std::vector<double> ivs;
  for (std::size_t r = 0; r < t.rowCount(); ++r) ivs.push_back(t.number(r, t.columnIndex("iv")));
  EXPECT_EQ(ivs, (std::vector<double>{0.10, 0.11, 0.11, 0.12, 0.13}));
  // One sentence for each frame left out, in file order. The time it is compared with is that of
  // the last kept frame, so the third and fourth files both name 15:00:02.
  EXPECT_EQ(t.leftOut(),
            (std::vector<std::string>{
                "20261201T150003Z.parquet is timed 2026-12-01T14:00:00.500000Z, before the frame before it "
                "(2026-12-01T15:00:02Z).",
                "20261201T150004Z.parquet has the time of the frame before it (2026-12-01T15:00:02Z).",
                "20261201T150006Z.parquet has no time."}));
  EXPECT_EQ(t.summary(), "3 frames left out of the history. First: " + t.leftOut()[0]);
  // The volatility history drops the same frames. 0.11 appears twice because that frame has two
  // rows for the contract.
  EXPECT_EQ(*ivHistory(root.path(), "SPY").find("C1"), (std::vector<double>{0.10, 0.11, 0.11, 0.12, 0.13}));

  TempRoot one;
  Recorder rec(one.path(), "alpaca_SPY", at("2026-12-01T15:00:00Z"));
  rec.add(*chain(), at("2026-12-01T15:00:10Z"));
  rec.add(*chain(), at("2026-12-01T15:00:20Z"));
  // The first quote of each chain keeps its time of a month earlier, yet the frames count as
  // rising: the bare quote takes the time of writing and so sets each frame's latest time.
  EXPECT_EQ(readRecording(rec.folder()).summary(), "") << "a recording in order says nothing";
  // A frame whose file name sorts last but whose rows were written first.
  fs::copy_file(rec.folder() / "20261201T150010Z.parquet", rec.folder() / "20261201T150030Z.parquet");
  const RecordingTable copied = readRecording(rec.folder());
  // The copy adds nothing: two kept frames of two rows each.
  EXPECT_EQ(copied.rowCount(), 4u);
  EXPECT_EQ(copied.summary(),
            "1 frame left out of the history. First: 20261201T150030Z.parquet is timed 2026-12-01T15:00:10Z, "
            "before the frame before it (2026-12-01T15:00:20Z).");
}

TEST(ReadRecording, EmptyFolderGivesAnEmptyTableAndADamagedFileRaises) {
  TempRoot root;
  // The folder exists but holds no file, so there is no first file to take columns from.
  const RecordingTable empty = readRecording(root.path());
  EXPECT_TRUE(empty.columns().empty());
  EXPECT_EQ(empty.rowCount(), 0u);
  // The text starts with the Parquet magic but does not end with it, as a real file must. Such a
  // file raises and is not passed over like a frame out of time order.
  writeText(root.path() / "20261201T150000Z.parquet", "PAR1 but not really");
  EXPECT_THROW(readRecording(root.path()), ParquetError);
}

TEST(PreviousDays, KeepsTheLastFileOfTheTwoLatestEarlierDays) {
  TempRoot root;
  const Time now = at("2026-12-04T15:00:00Z");
  Recorder a(root.path(), "alpaca_SPY", at("2026-12-01T15:00:00Z"));
  a.add(*chain("SPY", 100), at("2026-12-01T15:00:00Z"));
  // One recording can run over several days: the day belongs to each file, not to the stamp in the
  // folder's name.
  a.add(*chain("SPY", 101), at("2026-12-02T14:00:00Z"));
  a.add(*chain("SPY", 102), at("2026-12-02T20:00:00Z"));  // the last of 12-02
  Recorder b(root.path(), "alpaca_SPY", at("2026-12-03T15:00:00Z"));
  b.add(*chain("SPY", 103), at("2026-12-03T15:00:00Z"));
  b.add(*chain("SPY", 104), at("2026-12-04T14:00:00Z"));  // today: skipped
  // A longer ticker that begins with the same letters, recorded later on 12-03 than the wanted
  // one. Matching by prefix would pick its spot of 999 for that day.
  Recorder other(root.path(), "alpaca_SPYX", at("2026-12-03T16:00:00Z"));
  other.add(*chain("SPYX", 999), at("2026-12-03T23:00:00Z"));

  // Of the days 12-01 to 12-04, the last is today and is skipped. The two latest of the rest are
  // returned newest first, so 12-01 falls away.
  const auto days = previousDays(root.path(), "SPY", now);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].day, "2026-12-03");
  EXPECT_EQ(days[0].file, b.folder() / "20261203T150000Z.parquet");
  EXPECT_EQ(days[0].rows.number(0, days[0].rows.columnIndex("spot")), 103);
  EXPECT_EQ(days[1].day, "2026-12-02");
  // The day has files of 14:00 and 20:00; the spot of 102 belongs to the later one.
  EXPECT_EQ(days[1].rows.number(0, days[1].rows.columnIndex("spot")), 102);

  EXPECT_TRUE(previousDays(root.path(), "SP", now).empty()) << "SP is not SPY";

  TempRoot todayOnly;
  Recorder live(todayOnly.path(), "alpaca_SPY", at("2026-12-04T14:00:00Z"));
  live.add(*chain(), at("2026-12-04T14:00:00Z"));
  live.add(*chain(), at("2026-12-04T14:30:00Z"));
  EXPECT_TRUE(previousDays(todayOnly.path(), "SPY", now).empty()) << "only today";
}

TEST(PreviousDays, MatchesTheFolderNameNotTheRootPath) {
  TempRoot root;
  // The wanted ticker stands between underscores in a parent folder. Searching the whole path
  // would match every recording below it.
  const fs::path desk = root.path() / "desk_SPY_data" / "recordings";
  Recorder qqq(desk, "alpaca_QQQ", at("2026-12-01T15:00:00Z"));
  qqq.add(*chain("QQQ"), at("2026-12-01T15:00:00Z"));
  EXPECT_TRUE(previousDays(desk, "SPY", at("2026-12-04T15:00:00Z")).empty());
  EXPECT_TRUE(ivHistory(desk, "SPY").empty());
  // The same root does find the ticker that was recorded, so the empty results above come from the
  // name and not from an unreadable folder.
  EXPECT_EQ(previousDays(desk, "QQQ", at("2026-12-04T15:00:00Z")).size(), 1u);
}

TEST(IvHistory, GathersFiniteVolatilitiesPerContractInFirstMetOrder) {
  TempRoot root;
  Recorder uncomputed(root.path(), "alpaca_SPY", at("2026-12-01T14:00:00Z"));
  uncomputed.add(*chain(), at("2026-12-01T14:00:00Z"));  // no "iv" column: skipped
  Recorder rec(root.path(), "alpaca_SPY", at("2026-12-01T15:00:00Z"));
  auto first = chain();
  // NaN for the put in the first frame: its history must begin with the second frame, not with a
  // gap.
  withIv(*first, {0.20, std::nan("")});
  rec.add(*first, at("2026-12-01T15:00:00Z"));
  auto second = chain();
  withIv(*second, {0.22, 0.31});
  rec.add(*second, at("2026-12-01T15:00:30Z"));
  auto third = chain();
  // Infinity is dropped like NaN, so the call gains no value from this frame while the put gets
  // 0.33.
  withIv(*third, {std::numeric_limits<double>::infinity(), 0.33});
  rec.add(*third, at("2026-12-01T15:01:00Z"));
  // A frame listing the chain in the other order still files each value under its own contract.
  const std::vector<Quote> q = chain()->quotes();
  Dataset reversed("SPY live", std::vector<Quote>{q[1], q[0]}, "alpaca", "");
  // The put now comes first, so 0.34 belongs to it and 0.23 to the call.
  withIv(reversed, {0.34, 0.23});
  rec.add(reversed, at("2026-12-01T15:01:30Z"));

  const IvHistory h = ivHistory(root.path(), "SPY");
  ASSERT_EQ(h.contracts(), (std::vector<std::string>{"SPY270115C00100000", "SPY 2027-01-15 P 105.00"}));
  // The frames give the call 0.20, 0.22, infinity and 0.23, the put NaN, 0.31, 0.33 and 0.34. Each
  // list keeps the finite ones in time order, so positions in the two lists do not belong to the
  // same frame.
  EXPECT_EQ(*h.find("SPY270115C00100000"), (std::vector<double>{0.20, 0.22, 0.23}));
  EXPECT_EQ(*h.find("SPY 2027-01-15 P 105.00"), (std::vector<double>{0.31, 0.33, 0.34}));
  // An unknown contract gives a null pointer, so a caller must check before using the result.
  EXPECT_EQ(h.find("QQQ"), nullptr);
  EXPECT_TRUE(ivHistory(root.path() / "missing", "SPY").empty());
}

// ivHistory reads only the two columns' bytes of each file, into one buffer kept from file to file: frames of
// other sizes and column sets (the "iv" chunk elsewhere in each) give what the whole files give, and a file
// cut short fails as the whole reading does.
TEST(IvHistory, FramesOfOtherLayoutsReadAsWholeFilesDo) {
  TempRoot root;
  Recorder rec(root.path(), "alpaca_SPY", at("2026-12-01T15:00:00Z"));
  const std::vector<Quote> q = chain()->quotes();
  std::vector<Quote> many;
  for (int i = 0; i < 40; ++i) {
    Quote x = q[i % 2];
    x.strike += i;
    // Without a contract name each quote gets a label built from its side and its shifted strike,
    // which makes all 40 different.
    x.contract.reset();
    many.push_back(x);
  }
  Dataset big("SPY live", many, "alpaca", "");
  Dataset::Series s;
  for (const char* key : {"iv", "delta", "gamma", "vega"}) {
    std::vector<double> v(many.size());
    // iv runs from 0.10 to 0.49 and the other series from 1.10 to 1.49, so reading the wrong
    // column would give values that cannot be mistaken for volatilities.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.1 + 0.01 * static_cast<double>(i) + (key[0] == 'i' ? 0 : 1);
    s[key] = std::move(v);
  }
  big.setSeries(std::move(s), 1);
  rec.add(big, at("2026-12-01T15:00:10Z"));
  auto small = chain();
  // A frame of 2 rows between two of 40, so a buffer kept from the larger file holds more bytes
  // than this one needs.
  withIv(*small, {0.41, 0.42});
  rec.add(*small, at("2026-12-01T15:00:20Z"));
  Dataset::Series onlyIv;
  onlyIv["iv"] = std::vector<double>(many.size(), 0.5);
  big.setSeries(std::move(onlyIv), 2);
  rec.add(big, at("2026-12-01T15:00:30Z"));

  const RecordingTable t = readRecording(rec.folder());
  // The expected lists are built from the whole-file reading with the same rule, finite values
  // only. The map sorts by contract while the history keeps first-met order, so the two are
  // compared by size and by lookup.
  std::map<std::string, std::vector<double>> want;
  for (std::size_t r = 0; r < t.rowCount(); ++r)
    if (std::isfinite(t.number(r, t.columnIndex("iv"))))
      want[t.cellText(r, t.columnIndex("contract"))].push_back(t.number(r, t.columnIndex("iv")));
  const IvHistory h = ivHistory(root.path(), "SPY");
  ASSERT_EQ(h.contracts().size(), want.size());
  for (const auto& [contract, values] : want) {
    ASSERT_NE(h.find(contract), nullptr) << contract;
    EXPECT_EQ(*h.find(contract), values) << contract;
  }

  const fs::path second = rec.folder() / "20261201T150020Z.parquet";
  // A Parquet file ends with its footer, the footer's length and a magic mark, so cutting 20 bytes
  // off the end takes away what a reader needs first. The damaged file is the middle one, with
  // intact files on both sides.
  fs::resize_file(second, fs::file_size(second) - 20);
  std::string whole, columns;
  try {
    readRecording(rec.folder());
  } catch (const std::exception& e) {
    whole = e.what();
  }
  try {
    ivHistory(root.path(), "SPY");
  } catch (const std::exception& e) {
    columns = e.what();
  }
  // Without this check the comparison below would also pass if neither reading failed, since both
  // texts would be empty.
  EXPECT_FALSE(whole.empty());
  // The same message from both, so a user is told the same thing whichever way the file was read.
  EXPECT_EQ(columns, whole);
}

TEST(ChainRows, HistoryModeUsesTheLoadTimeAndTheBareSource) {
  // The load time of 10:00 differs from the 20:00 passed to chainRows, so the fallback used for a
  // quote without a time can be seen.
  auto ds = std::make_shared<Dataset>("book", chain()->quotes(), "alpaca", "delayed", false,
                                      at("2026-12-01T10:00:00Z"));
  const auto rows = chainRows(*ds, at("2026-12-01T20:00:00Z"), RowMode::history);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::get<std::string>(rows[0][0]), "2026-11-01T20:44:59.250000Z");
  // In history mode the bare quote takes the load time, and times are text. In recording mode,
  // below, it takes the time passed in and the cell holds a Time, so code that reads column 0 must
  // know the mode.
  EXPECT_EQ(std::get<std::string>(rows[1][0]), "2026-12-01T10:00:00.000000Z");
  EXPECT_EQ(std::get<std::string>(rows[1][3]), "SPY 2027-01-15 P 105.00");
  EXPECT_EQ(std::get<std::string>(rows[1][14]), "alpaca");
  const auto recorded = chainRows(*ds, at("2026-12-01T20:00:00Z"), RowMode::recording);
  EXPECT_EQ(std::get<Time>(recorded[1][0]), at("2026-12-01T20:00:00Z"));
  // Recording mode joins source and detail with a colon; history mode above gives the source
  // alone.
  EXPECT_EQ(std::get<std::string>(recorded[1][14]), "alpaca: delayed");
}
