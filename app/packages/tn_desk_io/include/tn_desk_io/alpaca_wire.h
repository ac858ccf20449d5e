// Readers of the Alpaca REST answers and the texts of its failures: plain C++ over untrusted bytes, so the
// Qt client only moves bytes. Every reader reads only the keys it names, tolerantly, and reports any other
// shape problem as an AlpacaError with a sentence; nothing else escapes.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tn_core/json.h"
#include "tn_core/models.h"
#include "tn_core/time.h"

namespace tn::live {

class AlpacaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SpotRecord {
  double price = 0;
  std::optional<double> previousClose, last;
};

struct BarRecord {
  Time time;
  double open = 0, high = 0, low = 0, close = 0, volume = 0;
};

namespace alpaca {

// The detail of an error answer: an object's "message" as text (the whole body when it has none), else
// the body cut to its first 200 characters.
std::string errorDetail(std::string_view body);
// A positive finite price from a number or a numeric text; none otherwise.
std::optional<double> priceOf(const Json& v);

// The failure of an answer's status: 3xx (never followed), 401/403, 429 and every other status ≥ 400.
// None below 300.
std::optional<std::string> statusFailure(int status, std::string_view body);
// A 2xx body decoded: strict UTF-8, JSON nested at most 512 deep, an object. Throws AlpacaError with a
// sentence naming the host (never the body's bytes).
Json decodeAnswer(std::string_view host, std::string_view body);

// The spot of a stock snapshot: the mid of a two-sided, uncrossed quote, else the last trade; throws
// "no price for <symbol> on the <feed> feed".
SpotRecord readSpot(const Json& snapshot, std::string_view symbol, std::string_view stockFeed);

// What a chain keeps of one option snapshot: its latest quote's sides (each a positive finite price, else
// none) and its time (none when "t" is not a text or does not read).
struct SnapshotQuote {
  std::optional<double> bid, ask;
  std::optional<Time> time;
  bool operator==(const SnapshotQuote&) const = default;
};
// The record of one snapshot value, as the chain reads it (a value that is not an object keeps nothing).
SnapshotQuote snapshotQuoteOf(const Json& snapshot);

// Snapshots keyed by option symbol in the order first met; a later page's entry replaces the earlier.
class Snapshots {
 public:
  void put(std::string key, SnapshotQuote value);
  const std::vector<std::pair<std::string, SnapshotQuote>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, SnapshotQuote>> entries_;
  std::map<std::string, std::size_t, std::less<>> index_;
};
// The page token to follow: "next_page_token" when it is a non-empty text, else none.
std::optional<std::string> nextPageToken(const Json& page);
// Adds the page's "snapshots" entries (a missing or non-object value adds nothing).
void readSnapshotPage(const Json& page, Snapshots& into);
// The same reading straight from a 2xx body, without building the page's tree (a 1,000-key object costs
// the tree quadratic time): the checks, sentences and values of decodeAnswer, readSnapshotPage and
// nextPageToken together. Adds nothing when it throws; returns the page token to follow.
std::optional<std::string> readSnapshotAnswer(std::string_view host, std::string_view body, Snapshots& into);
// Adds the open interest of each "option_contracts" element whose "open_interest" parses.
void readContractsPage(const Json& page, std::map<std::string, double, std::less<>>& openInterest);
// The bars of a page; a bar without a usable field throws "Alpaca bar <n> has no usable "<key>"." with n
// counted from firstNumber.
std::vector<BarRecord> readBarsPage(const Json& page, int firstNumber);
// "<Paper|Live> account <account_number> (<status>)".
std::string checkText(const Json& account, bool paper);

// The quotes of the snapshots, sorted by expiry and then strike (stable): non-OSI keys and contracts
// without a two-sided, uncrossed quote are skipped; throws "no two-sided option quotes for <symbol> in the
// window" when none is left.
std::vector<Quote> chainQuotes(const Snapshots& snapshots,
                               const std::map<std::string, double, std::less<>>& openInterest,
                               std::string_view symbol, double spot, double rate, Time now);

}  // namespace alpaca
}  // namespace tn::live
