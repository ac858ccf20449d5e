// The dealer exposure models: contract selection, lenses, walls, spread, drift, earlier days, the flip, and
// the pressure map's clock, grid and texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "desktop/screens/exposure/positioning.h"
#include "desktop/screens/exposure/pressure_map_model.h"
#include "desktop/screens/exposure/strike_plot_model.h"
#include "tn_desk_io/recording.h"

namespace tn::desk {
namespace {

namespace fs = std::filesystem;

// Builds one quote from the fields the tests vary. T stays 0.1 whatever the expiry text says, so a
// test about T has to set it afterwards. An empty oi means no open interest was given, which is
// not the same input as 0.
Quote q(double strike, bool call, std::optional<double> oi, std::string expiry = "2026-03-20", double spot = 100,
        std::string und = "SPY") {
  Quote r;
  r.underlying = std::move(und);
  r.expiry = std::move(expiry);
  r.strike = strike;
  r.call = call;
  r.spot = spot;
  r.T = 0.1;
  r.price = 1;
  r.oi = oi;
  return r;
}

// Per quote: gamma, delta, vanna, charm, speed.
std::shared_ptr<Dataset> withGreeks(std::vector<Quote> quotes, std::vector<std::array<double, 5>> g,
                                    bool iv = true) {
  // The valuation time is fixed, because it ends up in keys such as the one pressureKey builds and
  // must not follow the clock.
  auto d = std::make_shared<Dataset>("book.csv", std::move(quotes), "file", "", false,
                                     *parseIso("2026-01-05T15:00:00Z"));
  Dataset::Series s;
  const char* names[] = {"gamma", "delta", "vanna", "charm", "speed"};
  // Turns the per-quote rows into one column per greek. Element i of each column belongs to quote
  // i, so g needs exactly one row per quote.
  for (int k = 0; k < 5; ++k)
    for (const auto& row : g) s[names[k]].push_back(row[static_cast<std::size_t>(k)]);
  // Leaving the column out altogether, rather than filling it with zeros, is how a test gets a
  // book without implied volatilities.
  if (iv) s["iv"] = std::vector<double>(g.size(), 0.2);
  d->setSeries(std::move(s), 1);
  return d;
}

// Each row breaks at most one rule, and the expected values are indices into the rows, so
// inserting a row shifts them. Left out for SPY are 1 (zero open interest), 2 (none given), 3 (NaN
// strike), 5 (another underlying) and 7 (infinite spot).
TEST(ExposureSet, KeepsTheUnderlyingExpiryAndPositiveFiniteOpenInterest) {
  std::vector<Quote> rows{q(100, true, 10),  q(100, false, 0),  q(105, true, std::nullopt),
                          q(kNaN, true, 5),  q(95, true, 5, "2026-04-17"), q(90, false, 7, "", 100, "QQQ"),
                          q(110, true, 3)};
  rows.push_back(q(120, true, 4));
  rows.back().spot = std::numeric_limits<double>::infinity();
  // A quote without an expiry date is still selectable: it is addressed by its T with four
  // decimals, so 0.25 becomes "T=0.2500".
  Quote noExpiry = q(101, false, 2, "");
  noExpiry.T = 0.25;
  rows.push_back(noExpiry);
  Dataset d("x", rows, "file");
  EXPECT_EQ(exposureSet(d, "SPY", std::nullopt), (std::vector<std::size_t>{0, 4, 6, 8}));
  EXPECT_EQ(exposureSet(d, "SPY", std::string_view("2026-03-20")), (std::vector<std::size_t>{0, 6}));
  EXPECT_EQ(exposureSet(d, "SPY", std::string_view("T=0.2500")), (std::vector<std::size_t>{8}));
  EXPECT_TRUE(exposureSet(d, "IWM", std::nullopt).empty());
}

// The comparison is not a plain swap. Standard and customerLong point at each other, while
// customerSupplied falls back to standard and nothing points back to it.
TEST(Positioning, TextsCodesAndTheComparedConvention) {
  EXPECT_EQ(positioningText(Positioning::customerLong), "Positioning.customerLong");
  EXPECT_EQ(engineCode(Positioning::standard), 0);
  EXPECT_EQ(engineCode(Positioning::customerLong), 1);
  EXPECT_EQ(engineCode(Positioning::customerSupplied), 4);
  EXPECT_EQ(otherConvention(Positioning::standard), Positioning::customerLong);
  EXPECT_EQ(otherConvention(Positioning::customerLong), Positioning::standard);
  EXPECT_EQ(otherConvention(Positioning::customerSupplied), Positioning::standard);
}

// A small book with equal numbers at every strike, so each expected bar can be worked out by hand.
// The dataset is rebuilt for each test, which lets a test change its series freely.
class StrikeModel : public ::testing::Test {
 protected:
  // Strikes 95, 100, 105; both sides at each; open interest 10 for calls and 20 for puts.
  void SetUp() override {
    std::vector<Quote> rows;
    std::vector<std::array<double, 5>> g;
    // The strikes are deliberately out of order: the model has to sort them, and quotes 0 and 1
    // are the call and put at 105, which the walls test relies on.
    for (double k : {105.0, 95.0, 100.0}) {
      rows.push_back(q(k, true, 10));
      g.push_back({0.02, 0.5, 0.1, 0.01, 0.001});
      rows.push_back(q(k, false, 20));
      // The missing put speed is there for the drift lens, which has to cope with NaN in only one
      // of the two sides.
      g.push_back({0.02, -0.5, 0.2, 0.02, kNaN});
    }
    ds = withGreeks(rows, g);
  }
  StrikePlotModel run(std::string_view lens, Positioning p = Positioning::standard,
                      const std::vector<EarlierDayRows>& days = {}) {
    // The nullopt is the expiry filter, so every expiry in the book counts.
    return StrikePlotModel::compute(*ds, "SPY", lens, std::nullopt, p, calc, days);
  }
  std::shared_ptr<Dataset> ds;
  GexCalc calc;
};

// Calls go in upper and puts in lower, the puts with a negative sign under the standard
// positioning. Net open interest is the exception: one bar per strike, all of it in upper.
TEST_F(StrikeModel, LensesGiveTheirSeries) {
  const double S = 100;
  // The call bar is 10 * 0.02 * 100 * 100 * 100 / 100 = 2000 and the put bar is -4000, since the
  // puts carry twice the open interest.
  const double callGex = 10 * 0.02 * 100 * S * S / 100, putGex = -20 * 0.02 * 100 * S * S / 100;
  const StrikePlotModel gex = run("gex");
  EXPECT_EQ(gex.strikes, (std::vector<double>{95, 100, 105}));
  for (int s = 0; s < 3; ++s) {
    EXPECT_NEAR(gex.upper[s], callGex, 1e-9);
    EXPECT_NEAR(gex.lower[s], putGex, 1e-9);
  }
  // Three strikes at -2000 each give -6000. The other convention flips every sign, giving +6000,
  // and the spread is then -2: it keeps the sign of the total.
  EXPECT_NEAR(gex.total, 3 * (callGex + putGex), 1e-6);
  EXPECT_NEAR(gex.otherTotal, -gex.total, 1e-6);
  ASSERT_TRUE(gex.spread);
  EXPECT_NEAR(*gex.spread, 2 * gex.total / std::fabs(gex.total), 1e-12);

  const StrikePlotModel oi = run("oi");
  EXPECT_EQ(oi.upper, (std::vector<double>{10, 10, 10}));
  EXPECT_EQ(oi.lower, (std::vector<double>{-20, -20, -20}));
  // 10 calls less 20 puts leaves -10, which stays in upper even though it is negative.
  const StrikePlotModel net = run("netoi");
  EXPECT_EQ(net.upper, (std::vector<double>{-10, -10, -10}));
  EXPECT_EQ(net.lower, (std::vector<double>{0, 0, 0}));
  // Vanna exposure scales with spot once, not squared as gamma does: 100 for the calls and -400
  // for the puts.
  const StrikePlotModel vex = run("vex");
  EXPECT_NEAR(vex.upper[0], 10 * 0.1 * 100 * S / 100, 1e-9);
  EXPECT_NEAR(vex.lower[0], -20 * 0.2 * 100 * S / 100, 1e-9);
  // The division by 365 turns yearly charm into a daily figure, about 2.74 for the calls and
  // -10.96 for the puts.
  const StrikePlotModel cex = run("cex");
  EXPECT_NEAR(cex.upper[1], 10 * 0.01 * 100 * S / 365, 1e-9);
  EXPECT_NEAR(cex.lower[1], -20 * 0.02 * 100 * S / 365, 1e-9);
}

TEST_F(StrikeModel, DriftSignsFollowThePositioningAndSkipMissingSpeed) {
  // With these inputs the bar is 100. Only the calls contribute.
  const double S = 100, per = 10 * 100 * 0.001 * S * S / 100 * S / 100;  // puts have no speed
  EXPECT_NEAR(run("drift").upper[0], per, 1e-9);
  EXPECT_NEAR(run("drift", Positioning::customerLong).upper[0], -per, 1e-9);
  // Customer-supplied positioning gives calls the same sign as standard; customerLong is the one
  // that turns it round.
  EXPECT_NEAR(run("drift", Positioning::customerSupplied).upper[0], per, 1e-9);
  // A NaN speed must count as nothing. If it were added in, the whole put side would become NaN.
  EXPECT_EQ(run("drift").lower, (std::vector<double>{0, 0, 0}));
}

// All strikes have equal GEX, so both walls are ties and the lowest strike wins. Neither run uses
// the gex lens, which shows that the walls do not depend on the lens being drawn.
TEST_F(StrikeModel, WallsTieToTheLowestStrikeAndCountGexWhateverTheLens) {
  const StrikePlotModel m = run("oi");
  EXPECT_EQ(m.callWall, 95);
  EXPECT_EQ(m.putWall, 95);
  // A larger gamma at 105 moves both walls there.
  std::vector<Quote> rows = ds->quotes();
  Dataset::Series s = ds->series();
  // Entries 0 and 1 are the 105 call and put. At gamma 0.05 their bars become 5000 and -10000,
  // ahead of 2000 and -4000 elsewhere.
  s["gamma"][0] = 0.05;
  s["gamma"][1] = 0.05;
  ds->setSeries(s, 1);
  const StrikePlotModel moved = run("vex");
  EXPECT_EQ(moved.callWall, 105);
  EXPECT_EQ(moved.putWall, 105);
}

// These texts depend only on the model's own fields, so a default model is filled by hand and no
// book is computed.
TEST_F(StrikeModel, SpreadTextsAndFootnote) {
  StrikePlotModel m;
  m.spread = 4;
  EXPECT_EQ(m.spreadText(Positioning::standard), "400% vs mirror");
  EXPECT_EQ(m.spreadText(Positioning::customerLong), "400% vs standard");
  EXPECT_EQ(m.spreadText(Positioning::customerSupplied), "400% vs standard");
  // A spread that is absent and one that is NaN must look the same to the reader: a dash, never
  // "nan%".
  m.spread.reset();
  EXPECT_EQ(m.spreadText(Positioning::standard), "\xE2\x80\x93");
  m.spread = kNaN;
  EXPECT_EQ(m.spreadText(Positioning::standard), "\xE2\x80\x93");
  // Each of these fields adds its own sentence at the end of the footnote, the synthetic notice
  // before the unread days.
  m.synthetic = true;
  m.unreadDays = {"2026-01-03"};
  EXPECT_EQ(m.footnote(Positioning::standard),
            "Standard: dealers long calls, short puts. Open interest does not say who is long; the mirror changes "
            "the sign of every bar. Greeks: the engine's, American where the contract is. Exposure: the module's "
            "published formulas (engine without the gex module). Synthetic open interest. The recording of "
            "2026-01-03 could not be read.");
}

// With every gamma at zero both totals are zero, so a ratio between them has no meaning and the
// model leaves the spread empty.
TEST_F(StrikeModel, OtherTotalZeroGivesNoSpread) {
  Dataset::Series s = ds->series();
  for (double& g : s["gamma"]) g = 0;
  ds->setSeries(s, 1);
  EXPECT_FALSE(run("gex").spread);
}

TEST_F(StrikeModel, HoverRowsOfAStrike) {
  // Index 1 is the strike 100 after sorting, not the second quote of the book.
  const StrikePlotModel m = run("gex");
  const auto rows = m.hoverRows(1);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].label, "Call OI");
  EXPECT_EQ(rows[0].value, "10");
  EXPECT_EQ(rows[1].value, "20");
  EXPECT_EQ(rows[2].value, "$2K");
  EXPECT_EQ(rows[3].value, "\xE2\x88\x92$4K");
  // The value is -4000, shortened to thousands and written with a true minus sign rather than a
  // hyphen.
  EXPECT_EQ(rows[3].tone, RowTone::bad);
  EXPECT_EQ(rows[6].value, "open in the chain");
  // There are three strikes, so index 3 is one past the end; it gives no rows instead of reading
  // out of range.
  EXPECT_TRUE(m.hoverRows(3).empty());
}

// Earlier days from real recordings: one readable, one damaged.
TEST_F(StrikeModel, EarlierDaysAreReadOnceAndADamagedDayIsLeftOut) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path root = fs::temp_directory_path() / ("tn_strike_days_" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left, since a failed ASSERT
  // returns before the cleanup at the end.
  fs::remove_all(root);
  const Time day1 = *parseIso("2026-01-04T18:00:00Z"), day2 = *parseIso("2026-01-03T18:00:00Z");
  const Time now = *parseIso("2026-01-05T15:00:00Z");
  {
    // The inner block ends the recorder's life before the cache looks at the folder.
    recording::Recorder r(root, "live_SPY", day1);
    r.add(*ds, day1);
  }
  fs::path damaged;
  {
    // The name differs from the live recording's, yet the day is still found for SPY.
    recording::Recorder r(root, "other_SPY", day2);
    r.add(*ds, day2);
    // Remembers a file of the older day, to be overwritten further down.
    for (auto& f : fs::directory_iterator(r.folder())) damaged = f.path();
  }
  EarlierDaysCache cache;
  const auto& days = cache.get(root, "SPY", now);
  // The days come newest first, so index 0 is the 4th and index 1 the 3rd, the one damaged later.
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].day, "2026-01-04");
  EXPECT_TRUE(days[0].rows.has_value());
  EXPECT_EQ(cache.reads(), 2);
  cache.get(root, "SPY", now);
  EXPECT_EQ(cache.reads(), 2) << "an unchanged key reads nothing";

  // The same lens on the recorded day: net open interest per strike, and GEX with the standard signs.
  const StrikePlotModel oi = run("netoi", Positioning::standard, days);
  ASSERT_EQ(oi.earlier.size(), 2u);
  EXPECT_EQ(oi.earlier[0].first, "2026-01-04");
  EXPECT_EQ(oi.earlier[0].second, (std::vector<double>{-10, -10, -10}));
  const StrikePlotModel gex = run("gex", Positioning::standard, days);
  // An earlier day has one net value per strike, so it is compared with the sum of today's two
  // sides, 2000 - 4000 = -2000.
  EXPECT_NEAR(gex.earlier[0].second[0], gex.upper[0] + gex.lower[0], 1e-6);
  // Both recordings were read without trouble, but the vex lens still draws no earlier days.
  EXPECT_TRUE(run("vex", Positioning::standard, days).earlier.empty());

  { std::ofstream(damaged, std::ios::binary | std::ios::trunc) << "not parquet at all"; }
  const auto& again = cache.get(root, "SPY", now);
  // The count goes from 2 to 4, not 3: a changed key reads every day again, including the
  // untouched one.
  EXPECT_EQ(cache.reads(), 4) << "a changed file changes the key";
  ASSERT_EQ(again.size(), 2u);
  // The damaged day keeps its place in the list without rows. That is how the model can leave it
  // out of the bars and still name it in the footnote.
  EXPECT_FALSE(again[1].rows.has_value());
  const StrikePlotModel m = run("oi", Positioning::standard, again);
  EXPECT_EQ(m.earlier.size(), 1u);
  EXPECT_EQ(m.unreadDays, (std::vector<std::string>{"2026-01-03"}));
  EXPECT_NE(m.footnote(Positioning::standard).find(" The recording of 2026-01-03 could not be read."),
            std::string::npos);
  fs::remove_all(root);
}

TEST(ZeroGammaFlip, InterpolatesTheFirstSignChange) {
  // The zero lies 2 / (2 + 2) of the way from 99 to 100, hence 99.5.
  EXPECT_EQ(computeFlip({99, 100}, {-2, 2}), 99.5);
  EXPECT_EQ(computeFlip({98, 99, 100}, {-2, 0, 3}), 99.0) << "an exact 0 gives its spot";
  EXPECT_EQ(computeFlip({98, 99, 100}, {1, 2, 3}), std::nullopt);
  // The sign changes three times here; only the first, halfway between 98 and 99, counts.
  EXPECT_EQ(computeFlip({98, 99, 100, 101}, {1, -1, 1, -1}), 98.5);
  const std::vector<double> spots = flipSpots(200);
  ASSERT_EQ(spots.size(), 41u);
  EXPECT_EQ(spots.front(), 200 * 0.9);
  // The comparison is exact, so the expected value repeats the arithmetic step by step; a
  // rearranged formula could differ in the last bit.
  EXPECT_EQ(spots[20], 200 * (0.9 + 20 * 0.2 / 40));
  EXPECT_NEAR(spots.back(), 220, 1e-12);
}

// The cases come in winter and summer halves because New York is five or four hours behind UTC:
// 20:30Z in January and 19:30Z in July are both 15:30 there, half an hour before the close. Before
// the open, after the close and in the last quarter of an hour, the answer is a full session of
// 6.5.
TEST(PressureClock, HoursToTheNewYorkClose) {
  Dataset live("live", {}, "alpaca");
  const std::pair<const char*, double> cases[] = {
      {"2026-01-15T20:50:00Z", 6.5}, {"2026-01-15T15:00:00Z", 6},   {"2026-01-15T14:00:00Z", 6.5},
      {"2026-01-15T20:30:00Z", 0.5}, {"2026-07-15T19:50:00Z", 6.5}, {"2026-07-15T14:00:00Z", 6},
      {"2026-07-15T13:00:00Z", 6.5}, {"2026-07-15T19:30:00Z", 0.5}, {"2026-07-15T20:30:00Z", 6.5},
      {"2026-07-15T19:45:00Z", 6.5}};  // a quarter of an hour is not enough
  for (auto [now, want] : cases) EXPECT_DOUBLE_EQ(hoursToClose(live, *parseIso(now)), want) << now;
  // In New York it is 14:58:59.9, so 61 minutes and a tenth of a second remain, and the fraction
  // is dropped.
  EXPECT_DOUBLE_EQ(hoursToClose(live, *parseIso("2026-07-15T18:58:59.9Z")), 61.0 / 60) << "minutes cut toward zero";
  // A live book would give 0.5 at this moment. Files, samples and a book built with the fifth
  // argument true ignore the clock and use 6.
  const Time t = *parseIso("2026-07-15T19:30:00Z");
  EXPECT_EQ(hoursToClose(Dataset("f", {}, "file"), t), 6);
  EXPECT_EQ(hoursToClose(Dataset("s", {}, "sample"), t), 6);
  EXPECT_EQ(hoursToClose(Dataset("g", {}, "alpaca", "", true), t), 6);
}

TEST(PressureTexts, CompactHourAndSliderLabels) {
  // The form is chosen before rounding: 9.99 is below 10, keeps one decimal and prints "10.0",
  // while 10 prints "10". The literals are split after the minus sign because a hex escape would
  // otherwise swallow the digits that follow.
  const std::pair<double, const char*> compact[] = {
      {9.99, "10.0"}, {10, "10"}, {-42000, "\xE2\x88\x92" "42K"}, {1.24e6, "1.2M"}, {7.24, "7.2"},
      {2.5e9, "2.5B"}, {0, "0.0"}, {-0.5, "\xE2\x88\x92" "0.5"}};
  for (auto [x, want] : compact) EXPECT_EQ(compactValue(x), want) << x;
  EXPECT_EQ(compactValue(kNaN), "");
  EXPECT_EQ(hourLabel(6.5), "6.5 h");
  EXPECT_EQ(hourLabel(1), "1.0 h");
  EXPECT_EQ(hourLabel(0.1), "6 min");
  // Slider position 10 is the middle, with one volatility point per step: 15 is +5 points, and
  // position 0 is a shift of -0.1.
  EXPECT_EQ(volShiftLabel(10), "+0 pts");
  EXPECT_EQ(volShiftLabel(15), "+5 pts");
  EXPECT_EQ(volShiftLabel(5), "-5 pts");
  EXPECT_EQ(volShiftOf(13), volShiftOf(13));
  EXPECT_EQ(volShiftOf(0), -0.1);
  Dataset d("n", {}, "file", "", false, *parseIso("2026-01-05T15:00:00Z"));
  // The key holds each input named here, position 13 as the shift 0.03, so a change to any of them
  // makes a different key.
  EXPECT_EQ(pressureKey(d, "SPY", Positioning::customerLong, volShiftOf(13)),
            "n/SPY/Positioning.customerLong/0.03/2026-01-05T15:00:00.000Z");
}

TEST(PressureGrid, ContractsSpotsAndHours) {
  std::vector<Quote> rows;
  // Four expiries with three rows each. Only the first three expiries are taken, so indices 9 and
  // 10 are missing from the expected list although their strikes are near enough.
  for (const char* e : {"2026-01-09", "2026-01-16", "2026-01-23", "2026-01-30"}) {
    rows.push_back(q(100, true, 5, e));
    rows.push_back(q(109, false, 5, e));
    rows.push_back(q(111, true, 5, e));  // more than 10% away
  }
  auto ds = withGreeks(rows, std::vector<std::array<double, 5>>(rows.size(), {0.01, 0.5, 0, 0, 0}));
  EXPECT_EQ(pressureContracts(*ds, "SPY"), (std::vector<std::size_t>{0, 1, 3, 4, 6, 7}));
  const auto r = pressureRequest(*ds, "SPY", Positioning::customerSupplied, 0.02);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->contracts, 6u);
  ASSERT_EQ(r->spots.size(), 21u);
  // The spots run 4% either side of 100, in 20 steps of 0.4.
  EXPECT_EQ(r->spots.front(), 96);
  EXPECT_NEAR(r->spots.back(), 104, 1e-12);
  ASSERT_EQ(r->hours.size(), 7u);
  // The book's source is a file, so the first hour is the fixed 6 and the test does not depend on
  // when it runs.
  EXPECT_EQ(r->hours.front(), 6);
  EXPECT_DOUBLE_EQ(r->hours.back(), 0.1);
  EXPECT_EQ(hourLabel(r->hours.front()), "6.0 h");
  EXPECT_EQ(hourLabel(r->hours.back()), "6 min");
  EXPECT_EQ(r->spec.positioning, 4);
  EXPECT_EQ(r->spec.volShift, 0.02);
  EXPECT_EQ(r->spec.hoursToClose, 6);
  EXPECT_EQ(r->status, "Re-evaluating 6 contracts on a 21 \xC3\x97 7 grid with the engine\xE2\x80\xA6");
  // Without volatilities, or without a single matching contract, there is no request at all rather
  // than an empty one.
  auto noIv = withGreeks(rows, std::vector<std::array<double, 5>>(rows.size(), {0.01, 0.5, 0, 0, 0}), false);
  EXPECT_FALSE(pressureRequest(*noIv, "SPY", Positioning::standard, 0));
  EXPECT_FALSE(pressureRequest(*ds, "QQQ", Positioning::standard, 0));
}

}  // namespace
}  // namespace tn::desk
