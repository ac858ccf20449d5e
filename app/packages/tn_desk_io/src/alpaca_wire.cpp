/*
 * Turns Alpaca's answers into price, quote, bar and account records. decodeAnswer yields a tree
 * that is a JSON object, and the readers look their fields up in it; a missing or misshapen field
 * mostly reads as none, but one bad field in a bar throws. Snapshots and open interest gather page
 * by page in containers the caller owns, and chainQuotes joins the two by contract key into sorted
 * quotes.
 */
#include "tn_desk_io/alpaca_wire.h"

#include <algorithm>
#include <cmath>

#include "json_reason.h"
#include "text_cut.h"
#include "tn_core/expiry.h"
#include "tn_core/osi.h"
#include "utf8_check.h"

namespace tn::live::alpaca {

namespace {

constexpr std::size_t kDetailCut = 200;

std::string statusText(int status) {
  return std::to_string(status);
}

// A missing value, or one that is not a map, reads as an empty map, so a snapshot without a quote
// or trade yields no prices instead of an error.
const Json& objectOr(const Json& obj, std::string_view key) {
  const Json* v = jFind(obj, key);
  return v && v->is_object() ? *v : emptyJsonObject();
}

const Json* priceField(const Json& obj, std::string_view key) {
  return jFind(obj, key);
}

std::optional<double> priceAt(const Json& obj, std::string_view key) {
  const Json* v = priceField(obj, key);
  return v ? priceOf(*v) : std::nullopt;
}

}  // namespace

// An object without a "message" is given whole; a body that is a list, a bare value or no JSON at
// all is cut to kDetailCut characters.
std::string errorDetail(std::string_view body) {
  auto decoded = parseJsonBounded(body);
  if (decoded && decoded->is_object()) {
    if (const Json* m = jFind(*decoded, "message")) return textForm(*m);
    return std::string(body);
  }
  return desk_io::cutCharacters(body, kDetailCut);
}

std::optional<double> priceOf(const Json& v) {
  std::optional<double> x;
  if (v.is_number())
    x = v.get<double>();
  else
    x = parseNumericText(textForm(v));
  // A bid of 0 is no bid, which makes the quote one-sided for readSpot and chainQuotes. The finite
  // check is needed because text such as "1e400" can read as an infinity.
  if (!x || !std::isfinite(*x) || *x <= 0) return std::nullopt;
  return x;
}

std::optional<std::string> statusFailure(int status, std::string_view body) {
  if (status >= 300 && status < 400)
    return "Alpaca answered " + statusText(status) +
           " with a redirect; Tarnwick does not follow redirects with your keys.";
  // This and the 429 case must come before the general case for 400 and above, which would take
  // them too.
  if (status == 401 || status == 403)
    return "Alpaca refused the keys or the feed (" + statusText(status) + "): " + errorDetail(body);
  if (status == 429) return std::string("Alpaca rate limit reached; refresh less often.");
  if (status >= 400) return "Alpaca " + statusText(status) + ": " + errorDetail(body);
  return std::nullopt;
}

Json decodeAnswer(std::string_view host, std::string_view body) {
  const std::string h(host);
  if (!desk_io::wellFormedUtf8(body)) throw AlpacaError(h + " sent an answer that is not valid UTF-8.");
  auto decoded = parseJsonBounded(body);
  if (!decoded) {
    // The reason is worked out by a second reading of the body, only once the parse has failed.
    const std::string why = desk_io::jsonFailureReason(body);
    throw AlpacaError(h + " sent an answer that is not JSON (" + why + ").");
  }
  if (!decoded->is_object()) throw AlpacaError(h + " sent an answer that is not a JSON object.");
  return std::move(*decoded);
}

SpotRecord readSpot(const Json& snapshot, std::string_view symbol, std::string_view stockFeed) {
  const Json& quote = objectOr(snapshot, "latestQuote");
  const Json& trade = objectOr(snapshot, "latestTrade");
  const Json& prev = objectOr(snapshot, "prevDailyBar");
  const auto bid = priceAt(quote, "bp"), ask = priceAt(quote, "ap");
  SpotRecord out;
  out.last = priceAt(trade, "p");
  out.previousClose = priceAt(prev, "c");
  std::optional<double> price;
  // Bid 100 and ask 101 give 100.5. A one-sided or crossed quote (bid 101, ask 100) falls back to
  // the last trade; previousClose never stands in for the price.
  if (bid && ask && *bid <= *ask)
    price = (*bid + *ask) / 2;
  else
    price = out.last;
  if (!price)
    throw AlpacaError("no price for " + std::string(symbol) + " on the " + std::string(stockFeed) + " feed");
  out.price = *price;
  return out;
}

SnapshotQuote snapshotQuoteOf(const Json& snapshot) {
  const Json& quote = objectOr(snapshot, "latestQuote");
  SnapshotQuote out;
  out.bid = priceAt(quote, "bp");
  out.ask = priceAt(quote, "ap");
  if (const Json* t = jFind(quote, "t"); t && t->is_string()) out.time = parseIso(t->get<std::string>());
  return out;
}

void Snapshots::put(std::string key, SnapshotQuote value) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    entries_[it->second].second = std::move(value);
    return;
  }
  // Runs before the append: the size is then the new entry's place, and key is still intact, since
  // the next line moves it away. Places in entries_ must not shift, as index_ refers to them.
  index_.emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(value));
}

std::optional<std::string> nextPageToken(const Json& page) {
  const Json* v = jFind(page, "next_page_token");
  if (!v || !v->is_string()) return std::nullopt;
  std::string token = v->get<std::string>();
  if (token.empty()) return std::nullopt;
  return token;
}

void readSnapshotPage(const Json& page, Snapshots& into) {
  const Json* s = jFind(page, "snapshots");
  if (!s || !s->is_object()) return;
  for (auto it = s->begin(); it != s->end(); ++it) into.put(it.key(), snapshotQuoteOf(it.value()));
}

void readContractsPage(const Json& page, std::map<std::string, double, std::less<>>& openInterest) {
  const Json* list = jFind(page, "option_contracts");
  if (!list || !list->is_array()) return;
  for (const Json& c : *list) {
    const Json* oi = jFind(c, "open_interest");
    const Json* sym = jFind(c, "symbol");
    if (!oi || !sym) continue;
    // Open interest that does not parse leaves no entry instead of a 0; a symbol met again, on
    // this page or a later one, takes the newer value.
    if (auto v = parseNumericText(textForm(*oi))) openInterest[textForm(*sym)] = *v;
  }
}

// firstNumber lets the count run on over pages, so an error names the bar's place in the series:
// with firstNumber 1001, a bad third bar is "Alpaca bar 1003".
std::vector<BarRecord> readBarsPage(const Json& page, int firstNumber) {
  std::vector<BarRecord> out;
  const Json* list = jFind(page, "bars");
  if (!list || !list->is_array()) return out;
  int n = firstNumber;
  for (const Json& b : *list) {
    // Always throws, and the code after each check relies on it: when and v are dereferenced with
    // no further test.
    const auto fail = [&](std::string_view key) {
      throw AlpacaError("Alpaca bar " + std::to_string(n) + " has no usable \"" + std::string(key) + "\".");
    };
    BarRecord bar;
    const Json* t = jFind(b, "t");
    std::optional<Time> when;
    if (t && t->is_string()) when = parseIso(t->get<std::string>());
    if (!when) fail("t");
    bar.time = *when;
    const std::pair<const char*, double*> fields[] = {
        {"o", &bar.open}, {"h", &bar.high}, {"l", &bar.low}, {"c", &bar.close}, {"v", &bar.volume}};
    for (const auto& [key, slot] : fields) {
      const Json* v = jFind(b, key);
      // Stricter than priceOf in that a number sent as text is refused, yet zero and negative
      // values pass.
      if (!v || !v->is_number()) fail(key);
      *slot = v->get<double>();
      if (!std::isfinite(*slot)) fail(key);
    }
    out.push_back(bar);
    ++n;
  }
  return out;
}

std::string checkText(const Json& account, bool paper) {
  const auto text = [&](std::string_view key) {
    const Json* v = jFind(account, key);
    return v ? textForm(*v) : std::string();
  };
  return std::string(paper ? "Paper" : "Live") + " account " + text("account_number") + " (" +
         text("status") + ")";
}

std::vector<Quote> chainQuotes(const Snapshots& snapshots,
                               const std::map<std::string, double, std::less<>>& openInterest,
                               std::string_view symbol, double spot, double rate, Time now) {
  std::vector<Quote> out;
  for (const auto& [key, snap] : snapshots.entries()) {
    const auto osi = parseOsi(key);
    if (!osi) continue;
    const auto& bid = snap.bid;
    const auto& ask = snap.ask;
    // Bid equal to ask is kept; a one-sided or crossed quote is dropped without an error, as is a
    // key that is no OSI symbol.
    if (!bid || !ask || *bid > *ask) continue;
    const auto& ts = snap.time;
    const auto expiry = parseIsoParts(osi->expiry);
    if (!expiry) continue;
    // Time is measured to the market close of the expiry day, not to its midnight.
    const Time close = marketCloseUtc(
        CivilDate{expiry->year, static_cast<unsigned>(expiry->month), static_cast<unsigned>(expiry->day)});
    Quote q;
    q.underlying = std::string(symbol);
    q.expiry = osi->expiry;
    q.strike = osi->strike;
    q.call = osi->call;
    q.american = true;
    q.price = (*bid + *ask) / 2;
    q.spot = spot;
    q.T = yearFraction(now, close);
    q.r = rate;
    q.q = 0;
    q.bid = bid;
    q.ask = ask;
    q.contract = key;
    q.ts = ts ? *ts : now;
    if (auto it = openInterest.find(key); it != openInterest.end()) q.oi = it->second;
    out.push_back(std::move(q));
  }
  if (out.empty())
    throw AlpacaError("no two-sided option quotes for " + std::string(symbol) + " in the window");
  // Expiries are ISO text, year first, so text order is date order. A call and a put of one expiry
  // and strike compare equal, and the stable sort keeps them in snapshot order.
  std::stable_sort(out.begin(), out.end(), [](const Quote& a, const Quote& b) {
    if (a.expiry != b.expiry) return a.expiry < b.expiry;
    return a.strike < b.strike;
  });
  return out;
}

}  // namespace tn::live::alpaca
