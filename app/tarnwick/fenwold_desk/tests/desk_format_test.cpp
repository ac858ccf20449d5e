/*
 * Pins how JSON values become the desk's text and tones: money, percentages, fixed decimals, plain
 * text and New York clock times. The formatters take a pointer, so an absent field can be passed
 * as nullptr and gets a placeholder instead of an error.
 */
#include "fenwold_desk/model/desk_format.h"

#include <gtest/gtest.h>

namespace tn::fenwold {
namespace {

Json j(const char* text) { return Json::parse(text); }

TEST(DeskFormat, NumbersMoneyAndPercentages) {
  // Negative zero loses its sign, but -0.004 keeps it after rounding to -$0.00.
  const Json minus = -1234.5, big = 1234567.891, zero = 0.0, negZero = -0.0, tiny = -0.004;
  // Numeric strings count as numbers, with spaces around them allowed. "1e999" is too large for a
  // double and gets the dash, like text that is no number.
  const Json twelve = "12", spaced = " 12 ", na = "n/a", huge = "1e999", pi = 3.14159, seven = "7";
  const Json ratio = 0.1234, text = "-0.5";
  EXPECT_EQ(usd(&minus), "-$1,234.50");
  EXPECT_EQ(usd(&big, true), "+$1,234,567.89");
  EXPECT_EQ(usd(&zero, true), "$0.00");
  EXPECT_EQ(usd(&negZero), "$0.00");
  EXPECT_EQ(usd(&tiny), "-$0.00");
  EXPECT_EQ(usd(&twelve), "$12.00");
  EXPECT_EQ(usd(&spaced), "$12.00");
  EXPECT_EQ(usd(&na), "\u2014");
  EXPECT_EQ(usd(&huge), "\u2014");
  EXPECT_EQ(usd(nullptr), "\u2014");
  EXPECT_EQ(pct(&ratio, 1), "12.3%");
  EXPECT_EQ(pct(static_cast<const Json*>(nullptr), 1), "\u2014");
  EXPECT_EQ(fixedText(&pi), "3.14");
  EXPECT_EQ(fixedText(&seven, 0), "7");
  EXPECT_EQ(toneOf(&text), DeskTone::bad);
  EXPECT_EQ(toneOf(&zero), DeskTone::none);
  EXPECT_EQ(toneOf(&big), DeskTone::ok);
  EXPECT_EQ(toneOf(&na), DeskTone::none);
  EXPECT_EQ(usdShort(-1500), "-$1.5k");
}

TEST(DeskFormat, TextForm) {
  struct Case {
    const char* json;
    // Small numbers switch to exponent form between 0.000001 and 1e-7. A string loses its quotes
    // only at the top level; inside an array it keeps them.
    const char* text;
  } cases[] = {{"12", "12"},         {"12.0", "12.0"},       {"1e21", "1e+21"},   {"1e-7", "1e-7"},
               {"0.000001", "0.000001"}, {"1.5e-7", "1.5e-7"}, {"-0.0", "-0.0"},  {"null", "null"},
               {"[1,\"a\"]", "[1,\"a\"]"}, {"true", "true"},    {"\"x y\"", "x y"}, {"2.5", "2.5"}};
  for (const Case& c : cases) {
    const Json v = j(c.json);
    EXPECT_EQ(deskText(&v), c.text) << c.json;
  }
  EXPECT_EQ(deskText(nullptr), "null");
}

TEST(DeskFormat, EasternTimeFollowsNewYorkDaylightRules) {
  // The tests run in Berlin, so local, UTC and New York readings all differ.
  struct Case {
    // On 10 March the offset goes from UTC-5 to UTC-4, so 01:59:59 is followed by 03:00:00; on 3
    // November 01:59:59 is followed by 01:00:00. A time without a zone is read as local: 12:00 in
    // Berlin on 20 March is 11:00 UTC, or 07:00 in New York.
    Json value;
    const char* text;
  } cases[] = {{"2024-03-10T06:59:59Z", "01:59:59 ET"}, {"2024-03-10T07:00:00Z", "03:00:00 ET"},
               {"2024-11-03T05:59:59Z", "01:59:59 ET"}, {"2024-11-03T06:00:00Z", "01:00:00 ET"},
               {"2024-03-11T14:30:05Z", "10:30:05 ET"}, {"2024-07-11T14:30:05Z", "10:30:05 ET"},
               {"2024-03-09T14:30:05Z", "09:30:05 ET"}, {"2024-03-20T12:00:00", "07:00:00 ET"},
               {"2024-03-20 12:00:00+01:00", "07:00:00 ET"}, {"n/a", "n/a"}, {"", ""},
               {12, "12"}, {nullptr, "\u2014"}};
  for (const Case& c : cases) EXPECT_EQ(etTime(&c.value), c.text) << c.value.dump();
  EXPECT_EQ(etTime(nullptr), "\u2014");
}

}  // namespace
}  // namespace tn::fenwold
