// The TWS chain's pure steps: request fields, answer readers, the options chosen, batches, ticks, quotes.
#include "tn_desk_io/tws_chain.h"

#include <gtest/gtest.h>

#include "tn_core/expiry.h"

using namespace tn;
using namespace tn::live::tws;

namespace {

// Checks the pure functions around a TWS option chain with hand-made fields, with no connection
// involved. The tests follow the data: contracts become request fields, answers become option
// parameters, a selection turns those into options, batches split the options, ticks fill in bid
// and ask, and two-sided options end up as quotes. TwsOption links the later steps, since
// selection creates it, ticks change it and quoting reads it. The current time is passed in as a
// fixed UTC instant, so expiry results do not depend on the day of the run.
Time at(std::string_view iso) {
  return *parseIso(iso);
}

// Compares requests as the text that goes on the wire, so the kind of each field shows: an integer
// zero reads 0, a double zero reads 0.0 and an unset field is empty.
std::vector<std::string> encoded(const std::vector<Field>& fields) {
  std::vector<std::string> out;
  for (const Field& f : fields) out.push_back(encodeField(f));
  return out;
}

OptionParameters record(std::string exchange, std::string cls, std::vector<std::string> expiries,
                        std::vector<double> strikes) {
  return {std::move(exchange), std::move(cls), "100", std::move(expiries), std::move(strikes)};
}

}  // namespace

TEST(TwsChain, RequestFieldsInWireOrder) {
  const Contract spx = underlyingContract("SPX", 416904);
  using V = std::vector<std::string>;
  EXPECT_EQ(encoded(contractDetailsRequest(9001, underlyingContract("SPY"))),
            (V{"9", "8", "9001", "0", "SPY", "STK", "", "0.0", "", "", "SMART", "", "USD", "", "", "0", "", ""}));
  EXPECT_EQ(encoded(optionParametersRequest(9002, spx)), (V{"78", "9002", "SPX", "", "IND", "416904"}));
  // The put flag and the strike come from the option, while the symbol stays SPX; the class SPXW
  // travels in its own later field.
  TwsOption o{"20270115", 452.5, false, "SPXW", "CBOE", "100", {}, {}, {}};
  EXPECT_EQ(encoded(marketDataRequest(9003, optionContract("SPX", o))),
            (V{"1", "11", "9003", "0", "SPX", "OPT", "20270115", "452.5", "P", "100", "CBOE", "", "USD", "",
               "SPXW", "0", "", "0", "0", ""}));
  EXPECT_EQ(encoded(cancelMarketDataRequest(9003)), (V{"2", "2", "9003"}));
  for (const auto& f : {contractDetailsRequest(1, spx), optionParametersRequest(1, spx),
                        marketDataRequest(1, spx), cancelMarketDataRequest(1)})
    EXPECT_NO_THROW(checkSendable(f));
  EXPECT_EQ(spx.secType + spx.exchange, "INDCBOE");
}

TEST(TwsChain, NumbersAndContractIds) {
  // Only -1 stands for no value among small negatives, so -2 is kept. From 1e300 in magnitude the
  // number also counts as absent, while 9.9e299 still passes. Empty text, nan and a value too
  // large for a double give no value instead of throwing.
  const struct {
    const char* text;
    std::optional<double> want;
  } rows[] = {{"4.5", 4.5}, {"0", 0.0}, {"-1", std::nullopt}, {"-1.0", std::nullopt}, {"-2", -2.0},
              {"1e300", std::nullopt}, {"-1e301", std::nullopt}, {"9.9e299", 9.9e299}, {"", std::nullopt},
              {"nan", std::nullopt}, {"1.7976931348623157e309", std::nullopt}};
  for (const auto& r : rows) EXPECT_EQ(twsNumber(r.text), r.want) << r.text;

  // The contract id sits at index 13, so 14 fields are the least that can hold one. Text that is
  // no number and a list of 13 fields both give 0.
  std::vector<std::string> data(14, "x");
  data[13] = "756733";
  EXPECT_EQ(contractIdOf(data), 756733);
  data[13] = "abc";
  EXPECT_EQ(contractIdOf(data), 0);
  data.resize(13);
  EXPECT_EQ(contractIdOf(data), 0);
}

TEST(TwsChain, OptionParametersSkipOddEntriesAndRefuseShortCounts) {
  // Each count covers the entries as sent, including unusable ones. Three expiries are consumed
  // although the seven-digit one is dropped, and only then is the strike count read; counting just
  // the kept entries would shift every later field.
  const auto p = readOptionParameters(
      {"75", "9002", "SMART", "756733", "SPY", "100", "3", "20270115", "2027011", "20270122", "3", "450", "x",
       "455.5"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->exchange, "SMART");
  EXPECT_EQ(p->tradingClass, "SPY");
  EXPECT_EQ(p->multiplier, "100");
  EXPECT_EQ(p->expirations, (std::vector<std::string>{"20270115", "20270122"}));
  EXPECT_EQ(p->strikes, (std::vector<double>{450, 455.5}));
  // Five expiries are announced and one follows, so the whole record is refused, not returned in
  // part. The same holds for a strike count that is too high and for a negative count, whereas two
  // zero counts are valid.
  EXPECT_FALSE(readOptionParameters({"75", "9002", "SMART", "1", "SPY", "100", "5", "20270115"}));
  EXPECT_FALSE(readOptionParameters({"75", "9002", "SMART", "1", "SPY", "100", "1", "20270115", "4", "450"}));
  EXPECT_FALSE(readOptionParameters({"75", "9002", "SMART", "1", "SPY", "100", "-1"}));
  EXPECT_FALSE(readOptionParameters({"75", "9002"}));
  EXPECT_TRUE(readOptionParameters({"75", "9002", "SMART", "1", "SPY", "100", "0", "0"}));
}

TEST(TwsChain, SelectOptionsByClassExpiryAndStrike) {
  const Time now = at("2027-01-04T22:00:00Z");  // after Monday's close
  // Unsorted on purpose: the 3rd is past and 1 March is 56 days away, beyond the 30 allowed. Of
  // the remaining dates only the four nearest are kept, so the 8th and 9th drop out.
  const std::vector<std::string> six{"20270109", "20270104", "20270103", "20270108", "20270105",
                                     "20270106", "20270107", "20270301"};
  const std::vector<OptionParameters> records{
      record("CBOE", "SPXW", six, {5000, 4500, 5300}),
      record("CBOE", "SPX", {"20270115"}, {5000}),
      record("SMART", "SPXW", {"20270105"}, {5000}),   // wrong exchange for an index
      record("CBOE", "XSP", {"20270105"}, {500})};
  // The distances in the note below are log ratios: ln(5000/4500) = 0.105 and ln(5300/5000) =
  // 0.058. The limit of four expiries applies to each class separately, which is why the 15th of
  // SPX survives.
  const auto spx = selectOptions(records, "SPX", 5000, 30, now);
  // SPXW: today (0 days), then the 5th … 7th; 4500 is 10.5 % away, 5300 is 5.8 %. SPX: the 15th.
  ASSERT_EQ(spx.size(), 4u * 2 * 2 + 2);
  EXPECT_EQ(spx[0].expiry, "20270104");
  EXPECT_EQ(spx[0].strike, 5000);
  // Within an expiry each strike gives its call and then its put, so index 2 is already the next
  // strike and index 16 the first option of the second class.
  EXPECT_TRUE(spx[0].call);
  EXPECT_FALSE(spx[1].call);
  EXPECT_EQ(spx[2].strike, 5300);
  EXPECT_EQ(spx[15].expiry, "20270107");
  EXPECT_EQ(spx[16].tradingClass, "SPX");
  EXPECT_EQ(spx[16].exchange, "CBOE");
  const auto xsp = selectOptions(records, "XSP", 500, 30, now);
  ASSERT_EQ(xsp.size(), 2u);
  EXPECT_EQ(xsp[0].tradingClass, "XSP");
  // 0 days: today's expiry (an hour past) and tomorrow's (23 hours away).
  EXPECT_EQ(selectOptions(records, "SPX", 5000, 0, now).size(), 8u);
}

TEST(TwsChain, BatchesAndTheTwoSidedShare) {
  EXPECT_EQ(batchesOf(180).size(), 2u);
  const auto b = batchesOf(181);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[2], (std::pair<std::size_t, std::size_t>{180, 181}));
  EXPECT_TRUE(batchesOf(0).empty());

  std::vector<TwsOption> batch(90);
  // With 90 options the share needed is 95 %, or 85.5. The option with only a bid does not count,
  // so 85 falls short until its ask arrives.
  for (int i = 0; i < 85; ++i) batch[i].bid = batch[i].ask = 1.0;
  batch[85].bid = 1.0;  // one side only
  EXPECT_FALSE(twoSidedDone(batch.data(), batch.data() + 90));
  batch[85].ask = 1.1;
  EXPECT_TRUE(twoSidedDone(batch.data(), batch.data() + 90));  // 86 ≥ 85.5
}

TEST(TwsChain, TicksOnBothSidesOfVersion156) {
  std::vector<std::pair<int, std::optional<double>>> prices;
  int models = 0;
  IbModel seen;
  const auto price = [&](int t, std::optional<double> p) { prices.emplace_back(t, p); };
  const auto model = [&](const IbModel& m) {
    ++models;
    seen = m;
  };
  decodeTick({"1", "6", "9001", "1", "4.5", "10", "0"}, 176, price, model);
  // A price of -1 still reaches the callback, as an empty value, so that the receiver can clear
  // what it held.
  decodeTick({"1", "6", "9001", "2", "-1"}, 176, price, model);
  decodeTick({"1", "6", "9001", "2"}, 176, price, model);  // too short
  decodeTick({"21", "9001", "13", "0.2", "0.5", "4.4", "0", "0.01", "0.2", "-0.1", "452"}, 156, price, model);
  // From version 156 the layout is message, request id, tick type, one extra field, then the
  // volatility. Below 156 a version field comes before the id and the extra field is absent, so
  // the volatility is at index 4 either way but the type moves from 2 to 3.
  decodeTick({"21", "9001", "13", "x", "0.21", "0.5", "4.4", "0", "0.01", "0.2", "-0.1", "452"}, 156, price,
             model);
  decodeTick({"21", "6", "9001", "83", "0.22", "0.5", "4.4", "0", "0.01", "0.2", "-0.1", "452"}, 155, price,
             model);
  // Tick type 10 has the same layout but is not passed on as a model; 13 and 83 are.
  decodeTick({"21", "9001", "10", "x", "0.3", "0.5", "4.4", "0", "0.01", "0.2", "-0.1", "452"}, 156, price,
             model);
  decodeTick({"21", "9001", "13", "x", "0.3", "0.5", "4.4", "0", "0.01", "0.2", "-0.1", "452"}, 156, price,
             nullptr);
  decodeTick({"58", "1", "9001", "3"}, 176, price, model);
  ASSERT_EQ(prices.size(), 2u);
  EXPECT_EQ(prices[0], (std::pair<int, std::optional<double>>{1, 4.5}));
  EXPECT_EQ(prices[1], (std::pair<int, std::optional<double>>{2, std::nullopt}));
  EXPECT_EQ(models, 2);  // the first 21 is one field short
  EXPECT_EQ(seen.iv, 0.22);
  EXPECT_EQ(seen.underlying, 452);

  TwsOption o;
  // Types 66 and 1 write the same bid, and 67 writes the ask. Type 4 must leave both alone.
  applyOptionTick(o, 66, 1.0);
  applyOptionTick(o, 67, 1.2);
  applyOptionTick(o, 4, 9.0);
  EXPECT_EQ(o.bid, 1.0);
  EXPECT_EQ(o.ask, 1.2);
  applyOptionTick(o, 1, std::nullopt);  // a −1 price clears the side
  EXPECT_FALSE(o.bid);
}

TEST(TwsChain, UnderlyingSpotFallsBackToLastThenClose) {
  // The midpoint is used only when both sides exist and the bid is not above the ask: 99 and 101
  // give 100, while 101 over 100 falls back to the last price, 98. A missing ask and last leave
  // the close, 97, and with nothing at all there is no spot.
  const struct {
    std::optional<double> bid, ask, last, close, want;
  } rows[] = {{99, 101, 98, 97, 100},          {101, 100, 98, 97, 98}, {99, {}, {}, 97, 97},
              {100, 100, {}, {}, 100},         {{}, {}, {}, {}, {}}};
  for (const auto& r : rows) {
    UnderlyingTicks u;
    u.apply(1, r.bid);
    u.apply(67, r.ask);
    u.apply(68, r.last);
    u.apply(75, r.close);
    EXPECT_EQ(u.spot(), r.want);
  }
}

TEST(TwsChain, QuotesOfTwoSidedOptions) {
  const Time now = at("2027-07-08T21:00:00Z");
  std::vector<TwsOption> opts{
      {"20270716", 450, true, "SPY", "SMART", "100", 1.0, 1.2, {}},
      {"20270716", 450, false, "SPY", "SMART", "100", 0.0, 1.2, {}},   // bid 0
      {"20270716", 452.5, true, "SPY", "SMART", "100", 1.3, 1.2, {}},  // crossed
      {"20270716", 452.5, false, "SPY", "SMART", "100", 1.2, 1.2, {}},  // equal: kept
      {"20270708", 455, true, "SPY", "SMART", "100", 1.0, {}, {}}};
  // The final option has no ask and is dropped for that, not for its expiry. The price is the
  // midpoint, (1.0 + 1.2) / 2 = 1.1.
  const auto q = quotesOf(opts, "SPY", 451, 0.04, now);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(*q[0].contract, "SPY 2027-07-16 C 450.0");
  EXPECT_EQ(*q[1].contract, "SPY 2027-07-16 P 452.5");
  EXPECT_DOUBLE_EQ(q[0].price, 1.1);
  EXPECT_TRUE(q[0].american);
  EXPECT_EQ(q[0].T, yearFraction(now, at("2027-07-16T20:00:00Z")));
  EXPECT_EQ(q[1].expiry, "2027-07-16");
  EXPECT_EQ(*q[1].ts, now);

  // An expiry that fell earlier today still counts, at one minute.
  std::vector<TwsOption> today{{"20270708", 455, true, "SPX", "CBOE", "100", 1.0, 1.1, {}}};
  // The close was at 20:00 UTC and now is 21:00, so the plain time left would be negative; the
  // floor replaces it. The strike of 455 against a spot of 5000 shows that quoting does not filter
  // by distance.
  const auto t = quotesOf(today, "SPX", 5000, 0, now);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].T, kMinYearFraction);
  EXPECT_FALSE(t[0].american);
}
