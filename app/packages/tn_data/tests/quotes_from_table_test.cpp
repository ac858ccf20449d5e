// Column recognition, row rules with their reasons, and the issues more input can solve.
#include "tn_data/quotes_from_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "tn_core/expiry.h"

namespace tn {
namespace {

using namespace std::string_literals;

// Runs a load for its issue alone and drops the quotes. A load that succeeds gives a marker text
// instead of an empty string, so a failed comparison shows plainly that nothing was thrown.
// Exceptions other than LoadIssue pass through and fail the test.
std::string issueText(const std::string& csv, const LoadOptions& o = {}) {
  try {
    quotesFromTable(parseCsv(csv), o);
  } catch (const LoadIssue& e) {
    return e.message;
  }
  return "(no issue)";
}

TEST(LoadIssues, EachTextAndTheirOrder) {
  LoadOptions withTime;
  // Used by the case where every row is bad: with the time known, the missing timestamps cannot be
  // the issue and the skipped rows must be.
  withTime.valuationTime = parseIso("2026-12-01T20:45:00Z");
  struct Case {
    const char* name;
    std::string csv;
    LoadOptions options;
    std::string want;
  } cases[] = {
      {"nothing recognisable",
       "a,b\n1,2\n3,4\n",
       {},
       "No option quotes recognised (2 rows skipped). Map the columns."},
      {"no strike and no expiry: the first issue",
       "type,price\ncall,1\n",
       {},
       "No option quotes recognised (1 rows skipped). Map the columns."},
      {"no right",
       "strike,price,expiry\n1,1,2026-12-18\n",
       {},
       "No option quotes recognised (1 rows skipped). Map the columns."},
      {"no price source",
       "strike,type,expiry,bid\n1,call,2026-12-18,1\n",
       {},
       "No option quotes recognised (1 rows skipped). Map the columns."},
      {"no expiry or T",
       "strike,type,price,S\n100,call,1,100\n",
       {},
       "Rows have no expiry or time to expiry. Map the expiry column."},
      {"no timestamps",
       "strike,type,price,expiry,S\n100,call,1,2026-12-18,100\n",
       {},
       "The file has no timestamps. Set the valuation time."},
      {"timestamps before spots",
       "underlying,strike,type,price,expiry\nA,100,call,1,2026-12-18\n",
       {},
       "The file has no timestamps. Set the valuation time."},
      {"missing underlying prices",
       "underlying,strike,type,price,T\nB,100,call,1,0.5\nA,100,put,1,0.5\nB,90,call,1,0.5\n",
       {},
       "Enter the underlying price for A, B (the file has none)."},
      {"every row bad", "strike,type,price,T,S\n-1,call,1,0.5,100\nabc,put,1,0.5,100\n", withTime,
       "No option quotes recognised (2 rows skipped). Map the columns."},
      {"header only",
       "strike,type,price,T,S\n",
       {},
       "No option quotes recognised (0 rows skipped). Map the columns."},
  };
  // The case name is streamed into the failure, since the cases share this one line and several of
  // them expect the same message.
  for (const auto& c : cases) EXPECT_EQ(issueText(c.csv, c.options), c.want) << c.name;
}

TEST(LoadIssues, CarryHeaderAndSortedUnderlyings) {
  try {
    // The blanks around the first header must be gone from the issue's header list. QQQ comes
    // first in the file, so finding AAPL first in the issue shows that the names are sorted and
    // not kept in row order.
    quotesFromTable(parseCsv(" underlying ,strike,type,price,T\nQQQ,100,call,1,0.5\nAAPL,1,put,1,0.5\n"));
    // FAIL records the failure and returns from the test when the load did not throw; the catch
    // below is reached only by a real issue.
    FAIL();
  } catch (const LoadIssue& e) {
    EXPECT_EQ(e.missingPrices, (std::vector<std::string>{"AAPL", "QQQ"}));
    EXPECT_EQ(e.header, (std::vector<std::string>{"underlying", "strike", "type", "price", "T"}));
    EXPECT_STREQ(e.what(), e.message.c_str());
  }
  try {
    quotesFromTable(parseCsv("x,y\n1,2\n"));
    FAIL();
  } catch (const LoadIssue& e) {
    // When no columns are recognised the issue has no prices to ask for, yet it still carries the
    // header, which is what a user needs to map the columns.
    EXPECT_TRUE(e.missingPrices.empty());
    EXPECT_EQ(e.header, (std::vector<std::string>{"x", "y"}));
  }
}

// A stray quote at the start of row 2 made the rest of the file one cell: one row loaded, one skipped and
// three valid rows lost unreported. Now the row is named, and the lines not read are counted.
TEST(RowRules, UnclosedQuoteIsReportedWithTheLinesNotRead) {
  const std::string csv =
      "underlying,expiry,type,K,S,T,price\n"
      "A,2026-12-18,call,100,100,0.5,5\n"
      "\"A,2026-12-18,call,105,100,0.5,4\n"
      "A,2026-12-18,put,100,100,0.5,3\n"
      "A,2026-12-18,put,105,100,0.5,6\n"
      "A,2026-12-18,call,110,100,0.5,2\n";
  LoadReport rep;
  const std::vector<Quote> quotes = quotesFromTable(parseCsv(csv), {}, &rep);
  // The size is asserted, not just expected, because the next line indexes the first quote.
  ASSERT_EQ(quotes.size(), 1u);
  EXPECT_EQ(quotes[0].strike, 100);
  EXPECT_TRUE(rep.skipped.empty());
  // The row that was left open counts neither as a row nor as a skipped one; it appears only in
  // the unclosed text and the line count.
  EXPECT_EQ(rep.rows, 1u);
  EXPECT_EQ(rep.unclosed, "Row 2: a quoted cell is not closed; the rest of the file was not read.");
  // The line with the stray quote is counted together with the three after it.
  EXPECT_EQ(rep.linesNotRead, 4u);
  EXPECT_EQ(rep.summary(),
            "Row 2: a quoted cell is not closed; the rest of the file was not read. 4 lines not read.");
  // Beside skipped rows the summary keeps its first part.
  LoadReport both;
  // Row 1 is skipped, row 2 is good and row 3 is left open. The good row is needed: without a
  // quote the load would throw an issue instead of filling the report. One line is lost here, so
  // the summary must use the singular.
  quotesFromTable(parseCsv("underlying,expiry,type,K,S,T,price\nA,2026-12-18,call,abc,100,0.5,5\n"
                           "A,2026-12-18,call,100,100,0.5,5\n\"x\n"),
                  {}, &both);
  EXPECT_EQ(both.summary(),
            "1 rows skipped. First: Row 1: the strike \"abc\" is not a number. "
            "Row 3: a quoted cell is not closed; the rest of the file was not read. 1 line not read.");
}

// A file of bad rows keeps the first reasons and counts the rest: every reason kept would cost many times the
// file. The block reader and the whole table agree, and all rows but one make no quote either way.
TEST(RowRules, ManySkippedRowsKeepTheFirstReasonsAndTheCount) {
  // The one good row keeps the load from throwing, so both reports can be read.
  std::string csv = "underlying,expiry,type,K,S,T,price\nA,2026-12-18,call,100,100,0.5,5\n";
  // More bad rows than there are reasons kept, and enough for several blocks, so the limit has to
  // hold over the whole file and not start again with each block.
  const std::size_t bad = kSkippedReasonsKept + 4 * kCsvLoadBlockRows;
  for (std::size_t i = 0; i < bad; ++i) csv += "A,2026-12-18,call,x" + std::to_string(i) + ",100,0.5,5\n";
  LoadReport whole, blocks;
  const std::vector<Quote> a = quotesFromTable(parseCsv(csv), {}, &whole);
  const std::vector<Quote> b = quotesFromCsv(csv, {}, &blocks);
  for (const LoadReport* rep : {&whole, &blocks}) {
    EXPECT_EQ(rep->rows, bad + 1);
    EXPECT_EQ(rep->skippedRows, bad);
    ASSERT_EQ(rep->skipped.size(), kSkippedReasonsKept);
    // The good row is row 1, so bad row i of the loop is file row i + 2. The last reason kept has
    // i = kSkippedReasonsKept - 1, which is row kSkippedReasonsKept + 1.
    EXPECT_EQ(rep->skipped.back().row, kSkippedReasonsKept + 1);
    // The number in the summary is the full count of skipped rows, not the length of the shortened
    // list of reasons.
    EXPECT_EQ(rep->summary(),
              std::to_string(bad) + " rows skipped. First: Row 2: the strike \"x0\" is not a number.");
  }
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(b.size(), 1u);
  // The search text ends in x, which the good row does not have, so substr starts at the first bad
  // row. With the good row gone no quote is left, and the issue must count every bad row,
  // including those whose reasons were dropped.
  EXPECT_EQ(issueText("underlying,expiry,type,K,S,T,price\n" + csv.substr(csv.find("A,2026-12-18,call,x"))),
            "No option quotes recognised (" + std::to_string(bad) + " rows skipped). Map the columns.");
}

TEST(RowRules, EverySkipReasonOnceAndNothingLost) {
  const std::string csv =
      "underlying,expiry,type,style,K,S,T,r,q,price,bid,ask,last,oi,dealer_pos\n"
      "A,2026-12-18,call,american,100,100,0.5,0.01,0.02,5,4,6,,10,-3\n"  // 1 good
      "A,2026-12-18,call,,abc,100,0.5,,,5,,,,,\n"                        // 2
      "A,2026-12-18,call,,-5,100,0.5,,,5,,,,,\n"                         // 3
      "A,2026-12-18,x,,100,100,0.5,,,5,,,,,\n"                           // 4
      "A,2026-12-18,put,bermudan,100,100,0.5,,,5,,,,,\n"                 // 5
      "A,2026-12-18,put,,100,100,0.5,,,5,-1,2,,,\n"                      // 6
      "A,2026-12-18,put,,100,100,0.5,,,,1,z,,,\n"                        // 7
      "A,2026-12-18,put,,100,100,0.5,,,,2,1,,,\n"                        // 8
      "A,2026-13-01,put,,100,100,,,,5,,,,,\n"                            // 9
      "A,2026-12-18,put,,100,100,-0.1,,,5,,,,,\n"                        // 10
      "A,,put,,100,100,,,,5,,,,,\n"                                      // 11
      "A,2026-12-18,put,,100,0,0.5,,,5,,,,,\n"                           // 12
      "A,2026-12-18,put,,100,100,0.5,x,,5,,,,,\n"                        // 13
      "A,2026-12-18,put,,100,100,0.5,,y,5,,,,,\n"                        // 14
      "A,2026-12-18,put,,100,100,0.5,,,5,,,,-3,\n"                       // 15
      "A,2026-12-18,put,,100,100,0.5,,,5,,,,many,\n"                     // 16
      "A,2026-12-18,put,,100,100,0.5,,,5,,,,,lots\n"                     // 17
      "A,2026-12-18,put,,100,100,0.5,,,N/A,3,5,,,\n"                     // 18 good: middle
      "A,2026-12-18,put,,100,100,0.5,,,-1,,,2.5,,\n"                     // 19: a negative price is no gap
      "A,2026-12-18,put,,100,100,0.5,,,-0.5,3,5,,,\n"                    // 20: nor is a negative mark
      "A,2026-12-18,put,,100,100,0.5,,,,,,-2,,\n"                        // 21
      "A,2026-12-18,put,,100,100,0.5,,,,,,2.5,,\n";                      // 22 good: last
  // These options fill the empty r and q cells of the good rows. No valuation time is set: the
  // only rows without a T are 9 and 11, and both are refused for their expiry before a time is
  // needed.
  LoadOptions o;
  o.rate = 0.03;
  o.yields["A"] = 0.015;
  LoadReport rep;
  const auto quotes = quotesFromTable(parseCsv(csv), o, &rep);
  const std::vector<std::string> want = {
      "Row 2: the strike \"abc\" is not a number.",
      "Row 3: the strike must be a positive number.",
      "Row 4: the option type \"x\" is neither call nor put.",
      "Row 5: the exercise style \"bermudan\" is neither american nor european.",
      "Row 6: the bid is negative.",
      "Row 7: the ask \"z\" is not a number.",
      "Row 8: no price, and no bid and ask to take the middle of.",
      "Row 9: the expiry \"2026-13-01\" is not a date.",
      "Row 10: the time to expiry is negative.",
      "Row 11: no expiry or time to expiry.",
      "Row 12: the underlying price must be a positive number.",
      "Row 13: the rate \"x\" is not a number.",
      "Row 14: the dividend yield \"y\" is not a number.",
      "Row 15: the open interest is negative.",
      "Row 16: the open interest \"many\" is not a number.",
      "Row 17: the dealer position \"lots\" is not a number.",
      "Row 19: the price is negative.",
      "Row 20: the price is negative.",
      "Row 21: the last price is negative.",
  };
  // The sizes must match before the loop indexes both lists.
  ASSERT_EQ(rep.skipped.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(rep.skipped[i].reason, want[i]);
    // Rows 2 to 17 are all bad, so the first 16 reasons belong to row i + 2. Row 18 is good, which
    // moves the last three on by one: i = 16 is row 19 and i = 18 is row 21.
    EXPECT_EQ(rep.skipped[i].row, i < 16 ? i + 2 : i + 3);
  }
  EXPECT_EQ(rep.rows, 22u);
  // No row may vanish: 3 quotes and 19 skipped rows make 22. The assertion also guards quotes[1]
  // and quotes[2] below.
  ASSERT_EQ(quotes.size() + rep.skipped.size(), rep.rows);
  EXPECT_EQ(rep.summary(), "19 rows skipped. First: Row 2: the strike \"abc\" is not a number.");
  EXPECT_EQ(rep.layout, "generic");

  const Quote& q = quotes[0];
  EXPECT_EQ(q.underlying, "A");
  EXPECT_EQ(q.expiry, "2026-12-18");
  EXPECT_TRUE(q.call);
  EXPECT_TRUE(q.american);
  EXPECT_EQ(q.strike, 100);
  EXPECT_EQ(q.price, 5);
  // The good first row has a price of its own, so bid and ask are kept as they are and do not
  // replace it.
  EXPECT_EQ(q.bid, 4);
  EXPECT_EQ(q.ask, 6);
  EXPECT_EQ(q.T, 0.5);
  EXPECT_EQ(q.r, 0.01);
  EXPECT_EQ(q.q, 0.02);
  EXPECT_EQ(q.oi, 10);
  EXPECT_EQ(q.dealerPos, -3);
  // The table has no contract column and no option symbol, so the contract stays empty.
  EXPECT_FALSE(q.contract);
  EXPECT_FALSE(quotes[1].american);  // the default style
  EXPECT_EQ(quotes[1].price, 4);     // middle of 3 and 5
  EXPECT_EQ(quotes[1].r, 0.03);      // the rate option
  EXPECT_EQ(quotes[1].q, 0.015);     // the yields map
  EXPECT_EQ(quotes[2].price, 2.5);   // last
  // An empty bid cell stays absent and does not become zero.
  EXPECT_FALSE(quotes[2].bid);
}

// Chains repeat a text in a column row after row; a neighbour that differs in one place, or only by blanks,
// is still its own number, and a bad text after a good one of the same length is still bad.
TEST(RowRules, RepeatedAndNeighbouringNumberTexts) {
  // Rows 1 and 2 are equal, row 3 changes last digits and row 4 first digits. Row 5 adds blanks,
  // row 6 is a bad strike as long as the good one before it, and row 7 is that good one again. Row
  // 8 moves texts into other columns. A loader that reuses an earlier number for a similar text
  // would fail on one of these.
  const char* rows[][4] = {
      // K, S, T, price
      {"100.25", "600.0", "0.0192066210045662", "1.5"},
      {"100.25", "600.0", "0.0192066210045662", "1.5"},
      {"100.26", "600.0", "0.0192066210045663", "1.5"},
      {"900.26", "700.0", "0.0192066210045663", "2.5"},
      {" 900.26", "700.0 ", "0.0192066210045663", "2.5"},
      {"9x0.26", "700.0", "0.0192066210045663", "2.5"},
      {"900.26", "700.0", "0.0192066210045663", "2.5"},
      {"700.0", "900.26", "1.5", "0.0192066210045663"},
  };
  std::string csv = "type,K,S,T,price\n";
  for (const auto& r : rows) csv += std::string("c,") + r[0] + "," + r[1] + "," + r[2] + "," + r[3] + "\n";
  LoadReport rep;
  const auto quotes = quotesFromTable(parseCsv(csv), {}, &rep);
  ASSERT_EQ(rep.skipped.size(), 1u);
  EXPECT_EQ(rep.skipped[0].reason, "Row 6: the strike \"9x0.26\" is not a number.");
  ASSERT_EQ(quotes.size(), std::size(rows) - 1);
  // i walks the rows and k the quotes; they part after the bad row at i = 5, which has no quote.
  for (size_t i = 0, k = 0; i < std::size(rows); ++i) {
    if (i == 5) continue;
    const Quote& q = quotes[k++];
    // strtod skips leading blanks and stops at trailing ones, so it can read the padded texts too.
    // The comparison is exact: the loader must give the very same double.
    EXPECT_EQ(q.strike, std::strtod(rows[i][0], nullptr)) << i;
    EXPECT_EQ(q.spot, std::strtod(rows[i][1], nullptr)) << i;
    EXPECT_EQ(q.T, std::strtod(rows[i][2], nullptr)) << i;
    EXPECT_EQ(q.price, std::strtod(rows[i][3], nullptr)) << i;
  }
}

TEST(RowRules, TimeToExpiry) {
  const Time valuation = *parseIso("2026-12-01T20:45:00Z");
  LoadOptions o;
  o.valuationTime = valuation;
  // Only the first row has a T. The others must work it out from their expiry and timestamp, or
  // from the valuation time when the timestamp is empty or cannot be read.
  const auto quotes = quotesFromTable(parseCsv("expiry,T,ts,strike,type,price,S\n"
                                               "2026-12-18,0.25,,100,c,1,100\n"
                                               "2026-12-18,,2026-12-10T21:00:00Z,100,c,1,100\n"
                                               "2026-12-18,,,100,c,1,100\n"
                                               "2026-12-18,,2026-12-17,100,c,1,100\n"
                                               "2026-12-18,,1796157900,100,c,1,100\n"
                                               "2026-12-18,,1796157900000,100,c,1,100\n"
                                               "2026-12-18,,1796157900000000,100,c,1,100\n"
                                               "2026-12-18,,1796157900000000000,100,c,1,100\n"
                                               "2026-12-18,,garbage,100,c,1,100\n"),
                                      o);
  ASSERT_EQ(quotes.size(), 9u);
  // A T cell wins over the time worked out from the expiry.
  EXPECT_EQ(quotes[0].T, 0.25);
  // From 21:00 UTC on 10 December to the close at 21:00 UTC on 18 December is exactly 8 days,
  // divided by the seconds of a 365-day year.
  EXPECT_EQ(quotes[1].T, 8 * 86400 / 31536000.0);
  EXPECT_EQ(quotes[2].T, *yearFraction(valuation, "2026-12-18"));
  EXPECT_EQ(quotes[3].T, 86400 / 31536000.0);  // a date-only stamp is that day's 21:00 UTC close
  // The four numeric stamps are one instant, 1796157900 seconds, in units a thousand times smaller
  // each time. It equals the valuation time, so they must all give the same T.
  for (int i = 4; i <= 7; ++i) {
    EXPECT_EQ(quotes[i].T, *yearFraction(valuation, "2026-12-18")) << i;  // s, ms, µs, ns by magnitude
    EXPECT_EQ(quotes[i].ts, valuation) << i;
  }
  EXPECT_EQ(quotes[8].T, *yearFraction(valuation, "2026-12-18"));  // an unreadable stamp: valuation time
  // The valuation time stands in for the timestamp only when T is worked out; the quote itself
  // does not claim to have a timestamp.
  EXPECT_FALSE(quotes[8].ts);
}

TEST(RowRules, OptionSymbolsFillMissingFields) {
  LoadOptions o;
  o.valuationTime = parseIso("2026-12-01T20:45:00Z");
  // The table has no column for the underlying price, so each underlying needs one here or the
  // load would throw an issue.
  o.underlyingPrices["SPY"] = 600;
  o.underlyingPrices["IWM"] = 230;
  o.underlyingPrices["QQQ"] = 500;
  // An option symbol holds the root, the date as yymmdd, C or P, and the strike in thousandths
  // over eight digits: 00595500 is 595.5. The rows give it padded, with an O: prefix, in the
  // contract column alone, and beside a plain symbol.
  const auto quotes = quotesFromTable(parseCsv("symbol,contract,strike,price\n"
                                               "SPY   261218C00600000,,,5\n"
                                               "O:SPY261218P00595500,,,5\n"
                                               ",IWM261231P00230000,231,5\n"
                                               "QQQ,O:QQQ261231C00500000,,5\n"),
                                      o);
  ASSERT_EQ(quotes.size(), 4u);
  EXPECT_EQ(quotes[0].underlying, "SPY");
  EXPECT_EQ(quotes[0].expiry, "2026-12-18");
  EXPECT_TRUE(quotes[0].call);
  EXPECT_EQ(quotes[0].strike, 600);
  // The padding inside the symbol is kept, whereas the O: prefix of the second row is dropped.
  EXPECT_EQ(quotes[0].contract, "SPY   261218C00600000");
  EXPECT_EQ(quotes[0].spot, 600);
  EXPECT_FALSE(quotes[1].call);
  EXPECT_EQ(quotes[1].strike, 595.5);
  EXPECT_EQ(quotes[1].contract, "SPY261218P00595500");
  EXPECT_EQ(quotes[2].underlying, "IWM");
  EXPECT_EQ(quotes[2].strike, 231);  // its own column wins
  EXPECT_EQ(quotes[2].expiry, "2026-12-31");
  // A plain symbol names the underlying; the contract column still gives the rest.
  EXPECT_EQ(quotes[3].underlying, "QQQ");
  EXPECT_EQ(quotes[3].strike, 500);
  EXPECT_EQ(quotes[3].contract, "QQQ261231C00500000");
}

TEST(Recognition, HeaderKeysAndExactLetters) {
  // The key is trimmed and in lower case, and a run of other characters becomes one underscore:
  // the blank, dash and blank before Flag leave a single one.
  EXPECT_EQ(headerKey("  Open Interest "), "open_interest");
  EXPECT_EQ(headerKey("Put/Call - Flag"), "put_call_flag");
  // A log-moneyness "k" and lower-case "s" are not strike and spot.
  EXPECT_EQ(issueText("k,type,price,T,s\n1,call,1,0.5,100\n"),
            "No option quotes recognised (1 rows skipped). Map the columns.");
  LoadReport rep;
  const auto q =
      quotesFromTable(parseCsv("Strike Price,Put Call,Mark,Years To Expiry,Underlying Last,Risk Free Rate\n"
                               "100,P,2,0.5,101,0.05\n"),
                      {}, &rep);
  ASSERT_EQ(q.size(), 1u);
  // Without an underlying column or a symbol to read it from, the quote gets this fixed name.
  EXPECT_EQ(q[0].underlying, "UNDERLYING");
  EXPECT_EQ(q[0].r, 0.05);
  // Each pair is the loader's field and the header as the file spells it. The pairs follow the
  // loader's order of fields and not the file's: spot comes before T although its column comes
  // later.
  EXPECT_EQ(rep.columns, (std::vector<std::pair<std::string, std::string>>{{"strike", "Strike Price"},
                                                                           {"right", "Put Call"},
                                                                           {"price", "Mark"},
                                                                           {"spot", "Underlying Last"},
                                                                           {"T", "Years To Expiry"},
                                                                           {"r", "Risk Free Rate"}}));
}

TEST(Recognition, UserMapping) {
  const std::string csv = "Strike,Other strike,Type,Mid,T,Spot\n100,200,call,1,0.5,150\n";
  LoadOptions exact;
  // The blanks around the mapped name are ignored. The result of 200 shows that the mapping beats
  // the Strike column, which would be recognised by itself.
  exact.mapping["strike"] = " Other strike ";
  EXPECT_EQ(quotesFromTable(parseCsv(csv), exact)[0].strike, 200);
  LoadOptions empty;
  // An empty mapping counts as none, so the Strike column is found as usual.
  empty.mapping["strike"] = "";
  EXPECT_EQ(quotesFromTable(parseCsv(csv), empty)[0].strike, 100);
  LoadOptions missing;
  missing.mapping["strike"] = "No such header";  // named but absent: no alias is tried
  EXPECT_EQ(issueText(csv, missing), "No option quotes recognised (1 rows skipped). Map the columns.");
  LoadOptions caseKept;
  caseKept.mapping["right"] = "type";  // case is kept: "Type" is not "type"
  EXPECT_EQ(issueText(csv, caseKept), "No option quotes recognised (1 rows skipped). Map the columns.");
}

// Headers no alias knows hold the rate, the yield and the timestamp: unmapped, the options stand in for them
// (the rate option, no yield, the valuation time); mapped, every row has its own, and its time to expiry runs
// from its own timestamp.
TEST(Recognition, RateYieldAndTimestampCanBeMapped) {
  const std::string csv =
      "underlying,expiry,strike,type,mark,spot,rf,dy,when\n"
      "AAPL,2026-12-18,230,call,9.5,229.9,0.0431,0.0044,2026-12-01T20:45:00Z\n"
      "MSFT,2027-01-15,420,put,11,418.2,0.0429,0.0071,2026-12-02T15:30:00Z\n";
  LoadOptions unmapped;
  unmapped.valuationTime = parseIso("2026-11-01T00:00:00Z");
  const auto guessed = quotesFromTable(parseCsv(csv), unmapped);
  ASSERT_EQ(guessed.size(), 2u);
  // The options leave the rate untouched, so this is their default.
  EXPECT_EQ(guessed[0].r, 0.04);
  EXPECT_EQ(guessed[0].q, 0);
  // From the valuation time to the expiry's 21:00 UTC close: 47 days and 21 hours, over a 365-day year.
  EXPECT_EQ(guessed[0].T, (47 * 86400 + 21 * 3600) / 31536000.0);

  // The copy keeps the valuation time of 1 November. If the mapped timestamps were ignored, T
  // would still come from that time and the comparison below would fail.
  LoadOptions mapped = unmapped;
  mapped.mapping = {{"r", "rf"}, {"q", "dy"}, {"ts", "when"}};
  LoadReport rep;
  const auto q = quotesFromTable(parseCsv(csv), mapped, &rep);
  ASSERT_EQ(q.size(), 2u);
  // For the first row, 20:45 on 1 December to 21:00 on 18 December is 17 days and 900 seconds. For
  // the second, 15:30 on 2 December to 21:00 on 15 January is 44 days and five and a half hours.
  const struct {
    double r, q;
    const char* ts;
    double seconds;  // from the row's timestamp to its expiry's 21:00 UTC close
  } want[] = {{0.0431, 0.0044, "2026-12-01T20:45:00Z", 17 * 86400 + 900},
              {0.0429, 0.0071, "2026-12-02T15:30:00Z", 44 * 86400 + 5.5 * 3600}};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(q[i].r, want[i].r) << i;
    EXPECT_EQ(q[i].q, want[i].q) << i;
    EXPECT_EQ(q[i].ts, parseIso(want[i].ts)) << i;
    EXPECT_EQ(q[i].T, want[i].seconds / 31536000.0) << i;
  }
  // Six columns are found by their own names and three through the mapping.
  EXPECT_EQ(rep.columns.size(), 9u) << "the report names the mapped columns too";
}

TEST(Recognition, DatabentoFixedPointPrices) {
  LoadOptions o;
  // The file gives no underlying price; strike, right and expiry come from the option symbol.
  o.underlyingPrices["SPY"] = 600;
  LoadReport rep;
  // Prices in this layout are integers in units of one billionth, so 1250000000 is 1.25. The bid
  // of the second row is the largest 64-bit integer, which marks an undefined price; it must read
  // as a gap and not as a huge number.
  const auto q = quotesFromTable(
      parseCsv("ts_recv,bid_px_00,ask_px_00,price,symbol\n"
               "2026-12-01T20:45:00.000000000Z,1250000000,1350000000,99,SPY   261218C00600000\n"
               "2026-12-01T20:45:00.000000000Z,9223372036854775807,1350000000,99,SPY   261218P00600000\n"),
      o, &rep);
  EXPECT_EQ(rep.layout, "databento");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].bid, 1.25);
  EXPECT_EQ(q[0].ask, 1.35);
  EXPECT_EQ(q[0].price, 1.3);  // its "price" column is the last event's price, not the quote's
  ASSERT_EQ(rep.skipped.size(), 1u);
  // The second row has 99 in its price column too, yet it is skipped: that column must not stand
  // in for the missing bid.
  EXPECT_EQ(rep.skipped[0].reason, "Row 2: no price, and no bid and ask to take the middle of.");
}

TEST(Recognition, NestedJsonCells) {
  // The table is built from rows directly, so the JSON needs no CSV quoting. Each cell is a map
  // whose members act as columns. The second row has no details, and hence no strike, while its
  // asset cell carries deeper nesting that must do no harm.
  const TextTable t = TextTable::fromRows(
      {"details", "last_quote", "underlying_asset"},
      {{R"({"strike_price":150,"contract_type":"put","expiration_date":"2026-12-31","exercise_style":"american"})",
        R"({"bid":1.5,"ask":1.7,"last_updated":1796157900000000000})", R"({"price":152.5,"ticker":"XYZ"})"},
       {"", R"({"bid":1,"ask":2})", R"({"price":152.5,"ticker":"XYZ","more":{"deep":{"x":1}}})"}});
  LoadReport rep;
  const auto q = quotesFromTable(t, {}, &rep);
  EXPECT_EQ(rep.layout, "massive-snapshot");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].strike, 150);
  EXPECT_FALSE(q[0].call);
  EXPECT_TRUE(q[0].american);
  EXPECT_EQ(q[0].underlying, "XYZ");
  EXPECT_EQ(q[0].spot, 152.5);
  // The middle of the nested bid and ask, 1.5 and 1.7.
  EXPECT_EQ(q[0].price, 1.6);
  // last_updated is a count of nanoseconds and is read by its size, as a plain timestamp column
  // would be.
  EXPECT_EQ(q[0].ts, parseIso("2026-12-01T20:45:00Z"));
  ASSERT_EQ(rep.skipped.size(), 1u);
  EXPECT_EQ(rep.skipped[0].reason, "Row 2: the strike must be a positive number.");
}

TEST(Recognition, DeeplyNestedCellsStayText) {
  // A hostile cell nested a million levels deep is not taken apart (nor printed back recursively).
  std::string deep = "{\"a\":" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
  // The brackets balance, so the depth alone is what keeps the cell text. The plain columns beside
  // it hold a complete quote, which must load as if the cell were any other text.
  const TextTable t = TextTable::fromRows({"details", "strike", "type", "price", "T", "S"},
                                          {{deep, "100", "call", "1", "0.5", "100"}});
  LoadReport rep;
  EXPECT_EQ(quotesFromTable(t, {}, &rep).size(), 1u);
  // The header says details, but since its cell was not taken apart the table must not pass for a
  // snapshot.
  EXPECT_EQ(rep.layout, "generic");
}

TEST(Recognition, ShortRowsReadMissingCellsAsEmpty) {
  LoadReport rep;
  const auto q =
      quotesFromTable(parseCsv("strike,type,price,T,S,oi\n100,call,1,0.5,100\n100,put\n"), {}, &rep);
  ASSERT_EQ(q.size(), 1u);
  // Row 1 ends before the oi cell. An optional field that is missing does not cost the row, while
  // row 2, which ends before its price, is skipped.
  EXPECT_FALSE(q[0].oi);
  ASSERT_EQ(rep.skipped.size(), 1u);
  EXPECT_EQ(rep.skipped[0].reason, "Row 2: no price, and no bid and ask to take the middle of.");
}

// ---- the chain loader, which reads the text a block of rows at a time ----------------------------------

// The first field in which two quotes differ ("" for none); numbers compared in bits.
std::string quoteDifference(const Quote& a, const Quote& b) {
  // Comparing bits tells 0.0 from -0.0, which == would not, and lets a NaN equal the same NaN,
  // which == would never do.
  auto bits = [](double x) {
    uint64_t u;
    std::memcpy(&u, &x, 8);
    return u;
  };
  auto sameOpt = [&](const std::optional<double>& x, const std::optional<double>& y) {
    // Both must be absent, or both present with the same bits; the test of x comes first so that
    // an empty value is not dereferenced.
    return x.has_value() == y.has_value() && (!x || bits(*x) == bits(*y));
  };
  if (a.underlying != b.underlying) return "underlying";
  if (a.expiry != b.expiry) return "expiry";
  if (bits(a.strike) != bits(b.strike)) return "strike";
  if (a.call != b.call || a.american != b.american) return "right or style";
  if (bits(a.price) != bits(b.price)) return "price";
  if (bits(a.spot) != bits(b.spot) || bits(a.T) != bits(b.T)) return "spot or T";
  if (bits(a.r) != bits(b.r) || bits(a.q) != bits(b.q)) return "r or q";
  if (!sameOpt(a.bid, b.bid) || !sameOpt(a.ask, b.ask)) return "bid or ask";
  if (!sameOpt(a.oi, b.oi) || !sameOpt(a.dealerPos, b.dealerPos)) return "oi or dealer position";
  if (a.contract != b.contract || a.id != b.id) return "contract or id";
  if (a.ts != b.ts) return "ts";
  return "";
}

// What a load gave: its quotes and report, or its issue.
struct Loaded {
  // An empty issue means that the load did not throw; missing and header are filled only when it
  // did.
  std::vector<Quote> quotes;
  LoadReport report;
  std::string issue;
  std::vector<std::string> missing, header;
};

// The load writes straight into the report of the result, so whatever it recorded before throwing
// is kept and compared too.
template <class Load>
Loaded loaded(Load load) {
  Loaded out;
  try {
    out.quotes = load(out.report);
  } catch (const LoadIssue& e) {
    out.issue = e.message;
    out.missing = e.missingPrices;
    out.header = e.header;
  }
  return out;
}

void expectSameLoad(const Loaded& got, const Loaded& want, const std::string& name) {
  EXPECT_EQ(got.issue, want.issue) << name;
  EXPECT_EQ(got.missing, want.missing) << name;
  EXPECT_EQ(got.header, want.header) << name;
  EXPECT_EQ(got.report.rows, want.report.rows) << name;
  EXPECT_EQ(got.report.layout, want.report.layout) << name;
  EXPECT_EQ(got.report.columns, want.report.columns) << name;
  EXPECT_EQ(got.report.unclosed, want.report.unclosed) << name;
  EXPECT_EQ(got.report.linesNotRead, want.report.linesNotRead) << name;
  // The assertions on sizes guard the indexing that follows. A failed one returns from this
  // function only, so the caller goes on to its next case.
  ASSERT_EQ(got.report.skipped.size(), want.report.skipped.size()) << name;
  for (size_t i = 0; i < got.report.skipped.size(); ++i) {
    EXPECT_EQ(got.report.skipped[i].row, want.report.skipped[i].row) << name;
    EXPECT_EQ(got.report.skipped[i].reason, want.report.skipped[i].reason) << name;
  }
  ASSERT_EQ(got.quotes.size(), want.quotes.size()) << name;
  // The loop stops at the first quote that differs, because one lost or doubled row would
  // otherwise report all the quotes after it. The message names the field.
  for (size_t i = 0; i < got.quotes.size(); ++i)
    ASSERT_EQ(quoteDifference(got.quotes[i], want.quotes[i]), "") << name << ", quote " << i;
}

// A chain of `rows` data rows in the canonical columns; `change` may rewrite row i (from 0, "" drops it).
std::string chainText(size_t rows, const std::string& header,
                      const std::function<std::string(size_t, std::string)>& change) {
  std::string text = header + "\n";
  for (size_t i = 0; i < rows; ++i) {
    // Row 0 reads
    // SPY,2026-12-18,SPY261218C00400000,call,european,400,600.25,0.0384,0.041,0.013,1.0,1.1,1.3,0.
    // The cases below edit rows by searching for pieces such as ",0.0384," and ",600.25,", so a
    // change to these values must be made there as well.
    const bool call = i % 2 == 0;
    const std::string under = i % 3 == 0 ? "SPY" : "QQQ";
    const std::string strike = std::to_string(400 + i / 2) + (i % 4 == 1 ? ".5" : "");
    const std::string expiry = i % 5 == 0 ? "2026-12-18" : "2027-01-15";
    std::string row = under + "," + expiry + "," + under + (call ? "261218C" : "261218P") + "00" +
                      std::to_string(400000 + i) + "," + (call ? "call" : "put") + ",european," + strike +
                      ",600.25,0.0384," + (i % 7 ? "0.04" : "0.041") + ",0.013," +
                      std::to_string(1 + i % 13) + "." + std::to_string(i % 100) + ",1.1,1.3," +
                      std::to_string(i * 3 % 1000);
    // The line end is added even when change returns an empty string, so a dropped row leaves a
    // blank line in the text.
    text += change(i, row) + "\n";
  }
  return text;
}

// The chain loader against the table read whole first: the same quotes in bits, the same report and the
// same issues, with faults at the ends of blocks, cells that span them, and the files it reads whole.
TEST(ChainLoader, BlocksGiveWhatTheWholeTableGives) {
  const std::string canonical = "underlying,expiry,contract,type,style,K,S,T,r,q,price,bid,ask,oi";
  // The faults are placed relative to the loader's own block size, so they stay at the block ends
  // if that size changes. Rows count from 0 here: B - 1 is the last row of the first block and B
  // the first of the second.
  const size_t B = kCsvLoadBlockRows;
  auto keep = [](size_t, std::string row) { return row; };
  // A quote opening the row's fourth cell, never closed.
  auto openAt = [](size_t where) {
    // The row number is captured by copy because the returned function outlives this call.
    return [where](size_t i, std::string row) {
      if (i == where) row.insert(row.find(",call,") + 1, "\"");
      return row;
    };
  };
  auto stamps = [](size_t from) {
    return [from](size_t i, std::string row) {
      // Rows from the given one on get a JSON map, its quotes doubled as CSV asks inside a quoted
      // cell; earlier rows get an empty cell. Starting at B + 3 leaves the column empty throughout
      // the first block, so its nature shows only in the second.
      return row + (i >= from ? ",\"{\"\"last_updated\"\": \"\"2026-12-01T20:4" + std::to_string(i % 10) +
                                    ":00Z\"\"}\""
                              : ",");
    };
  };
  LoadOptions withTime;
  withTime.valuationTime = parseIso("2026-12-01T20:45:00Z");
  struct Case {
    const char* name;
    std::string text;
    LoadOptions options;
  } cases[] = {
      {"three blocks", chainText(2 * B + 100, canonical, keep), {}},
      {"bad rows at block ends",
       chainText(2 * B + 5, canonical,
                 [B](size_t i, std::string row) {
                   // The s suffix is needed: every return of the lambda must have the type
                   // std::string for its return type to be deduced.
                   if (i == B - 1) return "SPY,2026-12-18,,call,european,abc,600,0.1,0.04,0,1,1,1,1"s;
                   if (i == B) return "SPY,2026-13-45,,call,european,400,600,,0.04,0,1,1,1,1"s;
                   if (i == B + 1) return "SPY,2026-12-18,,call,european,400,600,0.1,0.04,0,,-1,1,1"s;
                   if (i == 2 * B) return "SPY,2026-12-18,,x,european,400,600,0.1,0.04,0,1,1,1,1"s;
                   if (i == 2 * B + 1) return ""s;  // a blank line
                   return row;
                 }),
       withTime},
      {"CR LF line ends and quoted line ends across a block end",
       chainText(B + 10, canonical,
                 [B](size_t i, std::string row) {
                   // Picks rows B - 2 to B + 1, two on each side of the block end. The inserted
                   // cell holds a line end and a doubled quote, so a reader that cuts at line ends
                   // alone would split it.
                   if (i + 2 >= B && i <= B + 1) row.replace(row.find(",call,") + 1, 4, "\"ca\r\nll\"\"\"");
                   // chainText adds the line feed after this, so the data rows end in CR LF while
                   // the header line ends in a line feed alone.
                   return row + "\r";
                 }),
       {}},
      {"unclosed quote in the third block", chainText(2 * B + 50, canonical, openAt(2 * B + 8)), {}},
      {"unclosed quote opening a block", chainText(2 * B + 50, canonical, openAt(B)), {}},
      {"unclosed quote in the last row of a block", chainText(2 * B + 50, canonical, openAt(B - 1)), {}},
      {"a lone quote ends the file", chainText(B + 3, canonical, keep) + "\"", {}},
      {"no timestamps, found in the second of three blocks",
       chainText(2 * B + 40, canonical,
                 [B](size_t i, std::string row) {
                   // Empties the T cell of one row. That row then needs a time, and with neither a
                   // timestamp nor a valuation time the load must end in an issue, although the
                   // first block was fine.
                   if (i == B + 20) row.replace(row.find(",0.0384,"), 8, ",,");
                   return row;
                 }),
       {}},
      {"missing underlying prices in the second block",
       chainText(B + 40, canonical,
                 [B](size_t i, std::string row) {
                   // Renames the underlying to ZZZ and empties its spot. The position is found in
                   // the whole row but used in the text without its first three letters, hence the
                   // - 3. The other rows carry their own spot, so only ZZZ may be named as
                   // missing.
                   if (i == B + 20) row = "ZZZ" + row.substr(3).replace(row.find(",600.25,") - 3, 8, ",,");
                   return row;
                 }),
       {}},
      {"a column of JSON maps", chainText(B + 40, canonical + ",last_quote", stamps(0)), {}},
      {"JSON maps after a block of empty cells",
       chainText(B + 40, canonical + ",last_quote", stamps(B + 3)),
       {}},
      {"one block", chainText(B / 2, canonical, keep), {}},
      {"header only", canonical + "\n", {}},
      {"no option columns", chainText(B + 40, "a,b,c,d,e,f,g,h,i,j,k,l,m,n", keep), {}},
  };
  for (const auto& c : cases) {
    // The whole-table load is the reference, and the same text and options then go through the
    // block loader.
    const Loaded want =
        loaded([&](LoadReport& rep) { return quotesFromTable(parseCsv(c.text), c.options, &rep); });
    const Loaded got = loaded([&](LoadReport& rep) { return quotesFromCsv(c.text, c.options, &rep); });
    expectSameLoad(got, want, c.name);
  }
}

// The room for the quotes is counted from the text's line ends; a quoted cell left open early in a long
// file makes most of them one cell, and the chain keeps no room for the rows never read.
TEST(ChainLoader, KeepsNoRoomForRowsNotRead) {
  const std::string canonical = "underlying,expiry,contract,type,style,K,S,T,r,q,price,bid,ask,oi";
  std::string text = chainText(kCsvLoadBlockRows + 10, canonical, [](size_t i, std::string row) {
    if (i == kCsvLoadBlockRows + 5) row.insert(row.find(",call,") + 1, "\"");
    return row;
  });
  // These short lines follow the open quote and become part of its cell. They raise the count of
  // line ends by 200000 but add no quote, so room reserved from that count would be far too large.
  for (int i = 0; i < 200000; ++i) text += "x\n";
  LoadReport rep;
  const std::vector<Quote> quotes = quotesFromCsv(text, {}, &rep);
  // Rows 0 to B + 4 come before the open quote, where B is the block size; that makes B + 5
  // quotes.
  EXPECT_EQ(quotes.size(), kCsvLoadBlockRows + 5);
  // The open row and the four chain rows after it are counted along with the 200000 short lines.
  EXPECT_GT(rep.linesNotRead, 200000u);
  // Some spare room is allowed, but far less than the unread lines would have taken.
  EXPECT_LT(quotes.capacity(), quotes.size() + 2048);
}
}  // namespace
}  // namespace tn
