// Quote labels, dataset caches and series rules, bar checks.
#include "tn_core/models.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace tn {
namespace {

// Builds one row for the tests below. The contract is left unset, so label() has to compose its
// text from the other fields, and T matters to the expiry lists only when the expiry is empty.
Quote quote(std::string u, std::string e, double k, bool call, double T = 0.25) {
  Quote q;
  q.underlying = std::move(u);
  q.expiry = std::move(e);
  q.strike = k;
  q.call = call;
  q.T = T;
  return q;
}

TEST(Quote, Label) {
  Quote q = quote("SPY", "2026-12-18", 600, true);
  EXPECT_EQ(q.label(), "SPY 2026-12-18 C 600.00");
  // An empty contract counts as none, so the composed label stays; a non-empty one replaces the
  // whole label.
  q.contract = "";
  EXPECT_EQ(q.label(), "SPY 2026-12-18 C 600.00");
  q.contract = "SPY261218C00600000";
  EXPECT_EQ(q.label(), "SPY261218C00600000");
  // The empty expiry leaves its two surrounding spaces in place. 512.125 is exact in binary, so it
  // is a true tie at two decimals: the label must give 512.13, where rounding half to even would
  // give 512.12.
  Quote p = quote("QQQ", "", 512.125, false);
  EXPECT_EQ(p.label(), "QQQ  P 512.13");
}

TEST(Dataset, UnderlyingsExpiriesAndKeys) {
  // The rows are deliberately out of order, with SPY's later expiry first and twice, so the lists
  // must be sorted and hold each value once.
  Dataset d("book",
            {quote("SPY", "2026-12-18", 600, true), quote("QQQ", "", 500, true, 1.0 / 12),
             quote("SPY", "2026-12-11", 600, false), quote("SPY", "2026-12-18", 610, true),
             quote("AAPL", "2027-01-15", 200, true)},
            "file");
  EXPECT_EQ(d.underlyings(), (std::vector<std::string>{"AAPL", "QQQ", "SPY"}));
  EXPECT_EQ(d.expiries("SPY"), (std::vector<std::string>{"2026-12-11", "2026-12-18"}));
  // Without an expiry the key comes from T to four decimals: 1/12 = 0.08333... gives "T=0.0833".
  EXPECT_EQ(d.expiries("QQQ"), (std::vector<std::string>{"T=0.0833"}));
  EXPECT_TRUE(d.expiries("NONE").empty());
  EXPECT_EQ(Dataset::expiryKey(quote("X", "", 1, true, 1.0 / 12)), "T=0.0833");
  EXPECT_EQ(d.delay(), "");
  EXPECT_FALSE(d.synthetic());
  EXPECT_EQ(d.computeMs(), 0);

  // The lists were already read above, so an answer kept from the old rows would show up here as
  // SPY or AAPL.
  d.setQuotes({quote("MSFT", "2026-12-18", 400, true)}, *parseIso("2026-12-01T00:00:00Z"));
  EXPECT_EQ(d.underlyings(), (std::vector<std::string>{"MSFT"}));
  EXPECT_TRUE(d.expiries("SPY").empty());
  EXPECT_EQ(d.loadTime(), *parseIso("2026-12-01T00:00:00Z"));

  // Rows edited in place are rows changed: the lists are read again, the version moves, the series stay.
  d.setSeries({{"iv", {0.3}}}, 1);
  // Both versions are taken before the edit, so that later values can be compared with them.
  const auto version = d.quotesVersion(), seriesVersion = d.seriesVersion();
  d.mutableQuotes()[0].underlying = "IBM";
  EXPECT_EQ(d.underlyings(), (std::vector<std::string>{"IBM"}));
  EXPECT_EQ(d.expiries("IBM"), (std::vector<std::string>{"2026-12-18"}));
  EXPECT_GT(d.quotesVersion(), version);
  EXPECT_NE(d.seriesOf("iv"), nullptr);
  d.setSeries({{"iv", {0.4}}}, 1);
  EXPECT_GT(d.seriesVersion(), seriesVersion);
}

// The index gives each underlying's rows in row order, as a pass over every quote would, for rows grouped by
// underlying, interleaved, or with symbols that share a prefix; and it follows the rows when they change.
TEST(Dataset, RowsOfAnUnderlyingMatchAPassOverEveryQuote) {
  const std::vector<std::string> symbols = {"A", "AA", "AAPL", "B", "BRK.B", "", "Z"};
  std::vector<Quote> rows;
  std::uint64_t seed = 7;
  for (int i = 0; i < 3000; ++i) {
    // Unsigned overflow wraps by definition, so the fixed seed gives the same rows on each run.
    // The choices below use the high bits because the low bits of such a generator repeat after
    // short periods.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // Runs of one symbol broken now and then, as files that are mostly grouped are.
    const std::size_t s = (i / 40 + ((seed >> 33) % 5 == 0 ? (seed >> 40) % 3 : 0)) % symbols.size();
    rows.push_back(quote(symbols[s], i % 3 ? "2026-12-18" : "2027-01-15", 100 + i % 17, i % 2 == 0));
  }
  Dataset d("book", rows, "file");
  for (const std::string& s : symbols) {
    std::vector<std::size_t> want;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].underlying == s) want.push_back(i);
    const auto got = d.rowsOf(s);
    EXPECT_EQ(std::vector<std::size_t>(got.begin(), got.end()), want) << '"' << s << '"';
  }
  // "AAP" sorts between "AA" and "AAPL", and "ZZ" after the last symbol: a search that stops at a
  // neighbour or at the end must still give no rows.
  EXPECT_TRUE(d.rowsOf("AAP").empty());
  EXPECT_TRUE(d.rowsOf("ZZ").empty());
  EXPECT_EQ(d.underlyings(), (std::vector<std::string>{"", "A", "AA", "AAPL", "B", "BRK.B", "Z"}));
  EXPECT_EQ(d.rowsRead(), rows.size()) << "without a loader's count, every row was used";
  d.setRowsRead(3004);
  EXPECT_EQ(d.rowsRead(), 3004u);

  // The index has been used by now, so this edit must make it stale; otherwise "NEW" would not be
  // found.
  d.mutableQuotes()[1].underlying = "NEW";
  ASSERT_EQ(d.rowsOf("NEW").size(), 1u);
  EXPECT_EQ(d.rowsOf("NEW")[0], 1u);
  d.setQuotes({quote("MSFT", "2026-12-18", 400, true), quote("MSFT", "2026-12-18", 410, true)}, systemNow());
  EXPECT_EQ(d.rowsOf("MSFT").size(), 2u);
  EXPECT_TRUE(d.rowsOf("A").empty());
  EXPECT_EQ(d.rowsRead(), 2u) << "new rows drop the old file's count";
}

TEST(Dataset, SeriesFollowTheirQuotes) {
  Dataset d("book", {quote("SPY", "2026-12-18", 600, true), quote("SPY", "2026-12-18", 600, false)}, "file");
  d.setSeries({{"iv", {0.2, 0.21}}, {"delta", {0.5, -0.5}}}, 12.5);
  // ASSERT rather than EXPECT, because the next lines rely on the series being there to
  // dereference.
  ASSERT_NE(d.seriesOf("iv"), nullptr);
  EXPECT_EQ((*d.seriesOf("delta"))[1], -0.5);
  EXPECT_EQ(d.seriesOf("price"), nullptr);
  EXPECT_EQ(d.computeMs(), 12.5);

  // A list of another length is refused and nothing changes.
  EXPECT_THROW(d.setSeries({{"iv", {0.2}}, {"delta", {0.5, -0.5}}}, 3), std::invalid_argument);
  EXPECT_EQ(d.series().size(), 2u);
  EXPECT_EQ(d.computeMs(), 12.5);

  // New quotes drop the values computed for the old ones.
  d.setQuotes({quote("SPY", "2026-12-18", 600, true), quote("SPY", "2026-12-18", 610, true),
               quote("SPY", "2026-12-18", 620, true)},
              systemNow());
  EXPECT_TRUE(d.series().empty());
  EXPECT_EQ(d.computeMs(), 0);
  EXPECT_THROW(d.setSeries({{"iv", {0.2, 0.21}}}, 1), std::invalid_argument);
  d.setSeries({{"iv", {0.2, 0.21, 0.22}}}, 1);
  EXPECT_EQ(d.series().size(), 1u);
}

TEST(Bars, Check) {
  Bars b;
  // An empty result means no fault, and bars without any rows are valid.
  EXPECT_FALSE(checkBars(b));
  b.time = {1, 2, 3};
  b.open = b.high = b.low = b.close = {1, 1, 1};
  b.volume = {1, 1};
  EXPECT_EQ(checkBars(b),
            "The bar columns have different lengths (time 3, open 3, high 3, low 3, close 3, volume 2).");
  b.volume = {1, 1, 1};
  EXPECT_FALSE(checkBars(b));
  EXPECT_EQ(b.size(), 3u);
  // Messages count bars from 1, so index 1 is "Bar 2". NaN compares false with everything, so an
  // order test written as "not after" could let it through.
  b.time = {1, std::nan(""), 3};
  EXPECT_EQ(checkBars(b), "Bar 2 has a time that is not a number.");
  b.time = {1, 2, std::numeric_limits<double>::infinity()};
  EXPECT_EQ(checkBars(b), "Bar 3 has a time that is not finite.");
  // These times do increase, as do the ones ending in infinity above, so only a separate
  // finiteness check can refuse them.
  b.time = {-std::numeric_limits<double>::infinity(), 2, 3};
  EXPECT_EQ(checkBars(b), "Bar 1 has a time that is not finite.");
  // Equal neighbours are refused too: the order is strict.
  b.time = {1, 3, 3};
  EXPECT_EQ(checkBars(b), "Bar times must increase: bar 3 is not after bar 2.");
}

// Prices and volumes no bar can have, each named with its bar; zeros, equal high and low and a missing volume
// are allowed.
TEST(Bars, CheckPricesAndVolumes) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  // An empty `want` marks valid bars. A NaN volume passes as missing while a NaN price does not,
  // and a low of minus infinity must be reported as not finite rather than as negative.
  struct Case {
    std::vector<double> open, high, low, close, volume;
    std::optional<std::string> want;
  } cases[] = {
      {{1, 1}, {2, 2}, {0.5, 0.5}, {1.5, 1.5}, {10, nan}, std::nullopt},
      {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 0}, std::nullopt},
      {{1, 1}, {2, 2}, {0.5, 0.5}, {1.5, nan}, {10, 10}, "Bar 2 has a close that is not a number."},
      {{1, nan}, {2, 2}, {0.5, 0.5}, {1.5, 1.5}, {10, 10}, "Bar 2 has an open that is not a number."},
      {{1, 1}, {inf, 2}, {0.5, 0.5}, {1.5, 1.5}, {10, 10}, "Bar 1 has a high that is not finite."},
      {{1, 1}, {2, 2}, {-inf, 0.5}, {1.5, 1.5}, {10, 10}, "Bar 1 has a low that is not finite."},
      {{1, 1}, {2, 2}, {0.5, -0.5}, {1.5, 1.5}, {10, 10}, "Bar 2 has a negative low."},
      {{1, 1}, {2, 0.4}, {0.5, 0.5}, {1.5, 1.5}, {10, 10}, "Bar 2 has a high below its low."},
      {{1, 1}, {2, 2}, {0.5, 0.5}, {1.5, 1.5}, {10, -1}, "Bar 2 has a negative volume."},
      {{1, 1}, {2, 2}, {0.5, 0.5}, {1.5, 1.5}, {inf, 10}, "Bar 1 has a volume that is not finite."},
  };
  for (const Case& c : cases) {
    Bars b;
    // The times are valid in each case, so any message must come from the prices or volumes.
    b.time = {1, 2};
    b.open = c.open;
    b.high = c.high;
    b.low = c.low;
    b.close = c.close;
    b.volume = c.volume;
    EXPECT_EQ(checkBars(b), c.want) << c.want.value_or("valid");
  }
}

}  // namespace
}  // namespace tn
