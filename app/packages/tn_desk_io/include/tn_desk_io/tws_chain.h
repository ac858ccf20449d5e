// The option chain over a TWS session, as pure functions: the requests' fields, the readers of the answers
// and ticks, the choice of options near the money, the batches and the quotes. The socket client only
// sends what these build and waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tn_core/models.h"
#include "tn_core/time.h"
#include "tn_desk_io/tws_wire.h"

namespace tn::live::tws {

inline constexpr std::size_t kBatchSize = 90;
inline constexpr std::size_t kExpiriesPerClass = 4;
inline constexpr double kStrikeLogBand = 0.08;
inline constexpr double kTwoSidedShare = 0.95;

struct Contract {
  std::int64_t conId = 0;
  std::string symbol, secType, expiry;
  double strike = 0;
  std::string right, multiplier, exchange, tradingClass;
};
// "IND" on "CBOE" for the index symbols, "STK" on "SMART" for the rest.
Contract underlyingContract(std::string_view symbol, std::int64_t conId = 0);
// The 12 contract fields in wire order.
std::vector<Field> contractFields(const Contract& c);

std::vector<Field> contractDetailsRequest(std::int64_t requestId, const Contract& c);            // 9
std::vector<Field> optionParametersRequest(std::int64_t requestId, const Contract& underlying);  // 78
std::vector<Field> marketDataRequest(std::int64_t requestId, const Contract& c);                 // 1
std::vector<Field> cancelMarketDataRequest(std::int64_t requestId);                              // 2

// A number as the server writes it: none when it does not parse, is not finite, is −1 or is 1e300 or more
// in size.
std::optional<double> twsNumber(std::string_view text);
// Field 13 of a contract-data message; 0 when it is missing or no number.
std::int64_t contractIdOf(const std::vector<std::string>& fields);

struct IbModel {
  std::optional<double> iv, delta, price, dividends, gamma, vega, theta, underlying;
};
struct OptionParameters {
  std::string exchange, tradingClass, multiplier;
  std::vector<std::string> expirations;  // yyyymmdd
  std::vector<double> strikes;
};
// One option-parameter message (75); expirations that are not 8 digits and strikes that are not numbers
// are skipped; none when the message is too short for its counts.
std::optional<OptionParameters> readOptionParameters(const std::vector<std::string>& fields);

namespace detail {
struct TwsOption {
  std::string expiry;  // yyyymmdd
  double strike = 0;
  bool call = true;
  std::string tradingClass, exchange, multiplier;
  std::optional<double> bid, ask;
  std::optional<IbModel> model;
};
}  // namespace detail
using detail::TwsOption;

// "SPXW" and "SPX" for SPX, else the symbol.
std::vector<std::string> tradingClassesOf(std::string_view symbol);
// For each record of the right exchange and class in arrival order: its first 4 expiries 0 … days whole
// days before their New York close, each strike with |ln(K/S)| ≤ 0.08, the call then the put.
std::vector<TwsOption> selectOptions(const std::vector<OptionParameters>& records, std::string_view symbol,
                                     double spot, int days, Time now);
// The option's contract: "OPT" with its expiry, strike, right, multiplier, exchange and class.
Contract optionContract(std::string_view symbol, const TwsOption& o);
// [begin, end) ranges of n in order.
std::vector<std::pair<std::size_t, std::size_t>> batchesOf(std::size_t count, std::size_t n = kBatchSize);
// True when at least 95 % of the options have both sides.
bool twoSidedDone(const TwsOption* begin, const TwsOption* end);

// One market-data message for one request: a tick price (1) gives (tick type, price or none); an option
// computation (21) of type 13 or 83 gives its model when a model callback is given; others are ignored.
void decodeTick(const std::vector<std::string>& fields, std::int64_t serverVersion,
                const std::function<void(int, std::optional<double>)>& price,
                const std::function<void(const IbModel&)>& model = nullptr);
// A price tick on an option: 1 or 66 sets the bid, 2 or 67 the ask.
void applyOptionTick(TwsOption& o, int tickType, std::optional<double> price);

// The underlying's ticks and its spot: the mid of an uncrossed two-sided quote, else last, else close.
struct UnderlyingTicks {
  std::optional<double> bid, ask, last, close;
  void apply(int tickType, std::optional<double> price);
  std::optional<double> spot() const;
};

// One quote per option with both sides, bid > 0 and bid ≤ ask, in list order.
std::vector<Quote> quotesOf(const std::vector<TwsOption>& options, std::string_view symbol, double spot,
                            double rate, Time now);

}  // namespace tn::live::tws
