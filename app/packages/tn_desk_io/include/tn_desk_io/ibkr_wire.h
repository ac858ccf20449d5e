// Readers of the Client Portal gateway's answers and the texts of its failures: plain C++ over untrusted
// bytes, so the Qt client only moves bytes and time. Every reader reads only the keys it names and reports
// any other shape as an IbkrError with a sentence; nothing else escapes.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/json.h"
#include "tn_core/models.h"
#include "tn_core/time.h"

namespace tn::live {

class IbkrError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace ibkr {

inline constexpr std::size_t kStrikesPerMonth = 40;
inline constexpr std::size_t kMonths = 3;
inline constexpr std::size_t kSnapshotBatch = 100;
inline constexpr const char* kUnderlyingFields = "31,84,86,6509";
inline constexpr const char* kOptionFields = "84,86";

// "https://localhost:<port>".
std::string gatewayUrl(int port);
// "No IBKR Client Portal Gateway on https://localhost:<port>. Start it and sign in, then try again."
std::string unreachableText(int port);
// The failure of an answer's status: 3xx (never followed), 401 and every other status ≥ 400. None below 300.
std::optional<std::string> statusFailure(int status, std::string_view body, int port);
// A 2xx body decoded: none when empty, else strict UTF-8 and JSON nested at most 512 deep. Throws IbkrError
// with a sentence naming the host (never the body's bytes).
std::optional<Json> decodeAnswer(std::string_view host, std::string_view body);

// A price as the gateway writes it: the value's text after any leading letters (its markers, "C1.25" →
// 1.25) and without thousands commas ("1,234.5") must be one number, finite and above 0; anything else is
// no price ("C1e400", "1.2.3", "12x"), never the digits picked out of it.
std::optional<double> priceOf(const Json* v);

// "IBKR gateway connected" when "authenticated" is true; throws the not-authenticated text otherwise.
std::string statusText(const std::optional<Json>& answer, int port);

struct SearchHit {
  std::string conid;
  std::vector<std::string> months;  // the first three option months, in order
};
// The first entry whose "symbol" is the symbol (upper-cased), else the first entry; throws "IBKR does not
// know <symbol>" when there is none.
SearchHit readSearch(const std::optional<Json>& answer, std::string_view symbol);

// A snapshot answer as its list of objects (empty for an empty body).
std::vector<Json> snapshotRows(const std::optional<Json>& answer);

struct Underlying {
  double spot = 0;
  std::string delayLabel;
};
// The mid of the first row's bid and ask when both are present (crossed or not), else its last price;
// throws "no price for <symbol> (market-data subscription?)".
Underlying readUnderlying(const std::vector<Json>& rows, std::string_view symbol);
// "D" anywhere → delayed, else "R" → real-time, else the subscriptions label.
std::string delayLabelOf(std::string_view availability);

// The "call" strikes within 12 % of the spot, without duplicates, ascending, the lowest 40.
std::vector<double> readStrikes(const std::optional<Json>& answer, double spot);

struct Contract {
  std::string expiry;  // yyyy-mm-dd
  Time close;          // 16:00 New York time on that date
  double strike = 0;
  bool call = true;
};
// Contracts by conid in first-stored order; a later one with the same conid replaces the earlier.
class Contracts {
 public:
  void put(const std::string& conid, Contract c);
  const Contract* find(std::string_view conid) const;
  const std::vector<std::string>& order() const { return order_; }

 private:
  std::vector<std::string> order_;
  std::map<std::string, Contract, std::less<>> byId_;
};
// Stores the info answer's contracts whose 8-character "maturityDate" lies at most `days` whole days
// (toward zero) before its New York close; a past expiry passes.
void readContractInfo(const std::optional<Json>& answer, double strike, bool call, int days, Time now,
                      Contracts& into);
// The ids cut into batches of n in order, each joined by ",".
std::vector<std::string> batchesOf(const std::vector<std::string>& ids, std::size_t n = kSnapshotBatch);
// One quote per snapshot row of a known contract with both sides and bid ≤ ask, appended in row order.
void readOptionRows(const std::vector<Json>& rows, const Contracts& contracts, std::string_view symbol,
                    double spot, double rate, Time now, std::vector<Quote>& out);
// "no two-sided option quotes for <symbol> from the gateway"
std::string noQuotesText(std::string_view symbol);

}  // namespace ibkr
}  // namespace tn::live
