// Option symbols and year fractions.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tn_core/expiry.h"
#include "tn_core/osi.h"

namespace tn {
namespace {

// A symbol is a root of up to six characters, the date as yymmdd, C or P, and eight digits for the
// strike in thousandths: 00012500 is 12.5 and 00000001 is 0.001. Outer blanks, lower case and
// padding between root and date are accepted.
TEST(Osi, Parse) {
  struct Case {
    const char* text;
    const char* root;
    const char* expiry;
    bool call;
    double strike;
  } cases[] = {
      {"SPY261218C00600000", "SPY", "2026-12-18", true, 600},
      {" spy261218p00600000 ", "SPY", "2026-12-18", false, 600},
      {"SPY   261218C00600000", "SPY", "2026-12-18", true, 600},
      {"SPY\t261218C00600000", "SPY", "2026-12-18", true, 600},
      {"BRK.B261218C00012500", "BRK.B", "2026-12-18", true, 12.5},
      {"SPXW 270115P05000000", "SPXW", "2027-01-15", false, 5000},
      {"A280229C00000001", "A", "2028-02-29", true, 0.001},
  };
  for (const auto& c : cases) {
    auto p = parseOsi(c.text);
    ASSERT_TRUE(p) << c.text;
    EXPECT_EQ(p->root, c.root);
    EXPECT_EQ(p->expiry, c.expiry);
    EXPECT_EQ(p->call, c.call);
    EXPECT_EQ(p->strike, c.strike);
  }
  // Each text breaks one rule: a root of seven letters, month 13, 30 February, a letter other than
  // C or P, seven or nine strike digits, no root, a blank inside the root, a prefix, nothing at
  // all, and text after the strike.
  for (const char* bad : {"ABCDEFG261218C00600000", "SPY261318C00600000", "SPY260230C00600000",
                          "SPY261218X00600000", "SPY261218C0060000", "SPY261218C006000000", "261218C00600000",
                          "SP Y261218C00600000", "O:SPY261218C00600000", "", "SPY261218C00600000 x"})
    EXPECT_FALSE(parseOsi(bad)) << bad;
}

TEST(Osi, FormatRoundTrip) {
  EXPECT_EQ(formatOsi("SPY", "2026-12-18", true, 600), "SPY261218C00600000");
  EXPECT_EQ(formatOsi("IWM", "2026-12-18", false, 230.5), "IWM261218P00230500");
  // The strike passes through a double on the way, so the writer must land on the exact thousandth
  // again. The last symbol holds the largest strike that fits, 99999.999.
  for (const char* s : {"SPY261218C00600000", "BRK.B261218P00012500", "X991231C99999999"}) {
    auto p = parseOsi(s);
    ASSERT_TRUE(p);
    EXPECT_EQ(formatOsi(p->root, p->expiry, p->call, p->strike), s);
  }
  // 100000 would need nine digits in thousandths. A negative strike and a date that does not exist
  // throw too, so no malformed symbol is returned.
  EXPECT_THROW(formatOsi("SPY", "2026-12-18", true, 100000), std::invalid_argument);
  EXPECT_THROW(formatOsi("SPY", "2026-12-18", true, -1), std::invalid_argument);
  EXPECT_THROW(formatOsi("SPY", "2026-02-30", true, 1), std::invalid_argument);
}

// The fraction is the seconds to the close on the expiry date, divided by 31536000, a year of 365
// days. The start is one day before a winter close, which gives 86400 seconds.
TEST(YearFraction, Table) {
  const Time from = *parseIso("2026-12-17T21:00:00Z");
  EXPECT_EQ(*yearFraction(from, "2026-12-18"), 86400.0 / 31536000.0);
  // An expiry already past gives 60 / 31536000, not zero or a negative number: one minute is the
  // floor. With 30 seconds left the same floor applies.
  EXPECT_EQ(*yearFraction(from, "2026-12-01"), 1.902587519025875e-6);
  EXPECT_EQ(*yearFraction(*parseIso("2026-12-18T20:59:00Z"), "2026-12-18"), 60.0 / 31536000.0);
  // Whole seconds, truncated.
  EXPECT_EQ(*yearFraction(*parseIso("2026-12-17T20:59:59.9Z"), "2026-12-18"), 86400.0 / 31536000.0);
  EXPECT_EQ(*yearFraction(*parseIso("2026-12-18T20:59:30Z"), "2026-12-18"), 1.902587519025875e-6);
  EXPECT_FALSE(yearFraction(from, "2026-12-32"));
  EXPECT_FALSE(yearFraction(from, "2026-12-18T21:00:00Z"));
}

// A close fixed in UTC would give 48 hours, 172800 seconds, for both ranges over a clock change.
// Following New York gives 169200 in spring and 176400 in autumn.
TEST(YearFraction, TheCloseFollowsNewYorkDaylightTime) {
  const struct {
    const char* from;
    const char* expiry;
    double seconds;
  } rows[] = {
      {"2027-01-14T21:00:00Z", "2027-01-15", 86400},   // winter: 21:00 UTC
      {"2027-07-15T20:00:00Z", "2027-07-16", 86400},   // summer: 20:00 UTC
      {"2027-03-13T21:00:00Z", "2027-03-15", 169200},  // over the spring change: 47 hours
      {"2027-11-06T20:00:00Z", "2027-11-08", 176400},  // over the autumn change: 49 hours
  };
  for (const auto& r : rows) EXPECT_EQ(*yearFraction(*parseIso(r.from), r.expiry), r.seconds / 31536000.0) << r.expiry;
  EXPECT_EQ(*expiryInstant("2027-07-16"), *parseIso("2027-07-16T20:00:00Z"));
  EXPECT_EQ(*expiryInstant("2026-12-18"), *parseIso("2026-12-18T21:00:00Z"));
}

}  // namespace
}  // namespace tn
