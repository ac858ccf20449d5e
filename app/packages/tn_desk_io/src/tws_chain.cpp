/*
 * Builds the field lists of TWS requests and turns the replies into quotes, with no connection of
 * its own. Option parameter records are read and narrowed by selectOptions to the contracts near
 * the spot, which are then asked for in batches. Decoded ticks go through callbacks and update the
 * bid and ask of a TwsOption or the prices of the underlying; quotesOf finally keeps the options
 * with a usable two-sided market. An absent or unreadable price travels as an empty optional all
 * the way.
 */
#include "tn_desk_io/tws_chain.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "index_symbols.h"
#include "tn_core/expiry.h"
#include "tn_core/json.h"

namespace tn::live::tws {

namespace {

// A field beyond the end reads like one that is no whole number, so callers can probe short
// messages without a size test.
std::optional<std::int64_t> wholeAt(const std::vector<std::string>& f, std::size_t k) {
  return k < f.size() ? parseWholeText(f[k]) : std::nullopt;
}

bool eightDigits(std::string_view s) {
  return s.size() == 8 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads fixed positions without checks; callers test eightDigits first.
CivilDate dateOf(std::string_view yyyymmdd) {
  const auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (yyyymmdd[i] - '0');
    return v;
  };
  return {num(0, 4), static_cast<unsigned>(num(4, 2)), static_cast<unsigned>(num(6, 2))};
}

std::string isoDate(std::string_view yyyymmdd) {
  return std::string(yyyymmdd.substr(0, 4)) + "-" + std::string(yyyymmdd.substr(4, 2)) + "-" +
         std::string(yyyymmdd.substr(6, 2));
}

}  // namespace

// The index test picks type and exchange together; selectOptions makes the same exchange choice
// when it filters the records.
Contract underlyingContract(std::string_view symbol, std::int64_t conId) {
  Contract c;
  c.conId = conId;
  c.symbol = std::string(symbol);
  const bool index = isIndexSymbol(symbol);
  c.secType = index ? "IND" : "STK";
  c.exchange = index ? "CBOE" : "SMART";
  return c;
}

// Twelve fields whose position carries the meaning, so the empty strings hold places and must
// stay. Both contract requests embed this list whole.
std::vector<Field> contractFields(const Contract& c) {
  return {c.conId,      c.symbol,   c.secType,           c.expiry,
          c.strike,     c.right,    c.multiplier,        c.exchange,
          std::string(), std::string("USD"), std::string(), c.tradingClass};
}

std::vector<Field> contractDetailsRequest(std::int64_t requestId, const Contract& c) {
  std::vector<Field> f{std::int64_t{9}, std::int64_t{8}, requestId};
  for (auto& x : contractFields(c)) f.push_back(std::move(x));
  f.insert(f.end(), {false, std::string(), std::string()});
  return f;
}

std::vector<Field> optionParametersRequest(std::int64_t requestId, const Contract& u) {
  return {std::int64_t{78}, requestId, u.symbol, std::string(), u.secType, u.conId};
}

std::vector<Field> marketDataRequest(std::int64_t requestId, const Contract& c) {
  std::vector<Field> f{std::int64_t{1}, std::int64_t{11}, requestId};
  for (auto& x : contractFields(c)) f.push_back(std::move(x));
  f.insert(f.end(), {false, std::string(), false, false, std::string()});
  return f;
}

std::vector<Field> cancelMarketDataRequest(std::int64_t requestId) {
  return {std::int64_t{2}, std::int64_t{2}, requestId};
}

// Besides unreadable and non-finite text, exactly -1 and sizes from 1e300 up count as no value.
std::optional<double> twsNumber(std::string_view text) {
  const auto x = parseNumericText(text);
  if (!x || !std::isfinite(*x) || *x == -1 || std::fabs(*x) >= 1e300) return std::nullopt;
  return x;
}

std::int64_t contractIdOf(const std::vector<std::string>& fields) {
  return wholeAt(fields, 13).value_or(0);
}

// Two counted lists follow each other: with a 2 in field 6, the expirations are fields 7 and 8,
// the strike count is field 9 and the strikes start at 10. A count that does not fit the message
// rejects the whole record.
std::optional<OptionParameters> readOptionParameters(const std::vector<std::string>& f) {
  const auto n = wholeAt(f, 6);
  if (f.size() < 7 || !n || *n < 0 || static_cast<std::uint64_t>(*n) > f.size()) return std::nullopt;
  const std::size_t strikesAt = 7 + static_cast<std::size_t>(*n);
  const auto m = wholeAt(f, strikesAt);
  // The subtraction cannot wrap: wholeAt gave a value, so strikesAt lies inside the message.
  if (!m || *m < 0 || static_cast<std::uint64_t>(*m) > f.size() - strikesAt - 1) return std::nullopt;
  OptionParameters p{f[2], f.size() > 4 ? f[4] : "", f.size() > 5 ? f[5] : "", {}, {}};
  // Entries that are no date, or below no finite number, are dropped but still count towards the
  // positions.
  for (std::size_t i = 7; i < strikesAt; ++i)
    if (eightDigits(f[i])) p.expirations.push_back(f[i]);
  for (std::size_t i = strikesAt + 1; i < strikesAt + 1 + static_cast<std::size_t>(*m); ++i)
    if (auto k = parseNumericText(f[i]); k && std::isfinite(*k)) p.strikes.push_back(*k);
  return p;
}

// SPX options are accepted under two trading classes; for other symbols the class must equal the
// symbol.
std::vector<std::string> tradingClassesOf(std::string_view symbol) {
  if (symbol == "SPX") return {"SPXW", "SPX"};
  return {std::string(symbol)};
}

// The spot must be above zero, as strikes are measured by the logarithm of their ratio to it. The
// result runs by expiry, then strike, with the call right before its put, within each record.
std::vector<TwsOption> selectOptions(const std::vector<OptionParameters>& records, std::string_view symbol,
                                     double spot, int days, Time now) {
  const std::string exchange = isIndexSymbol(symbol) ? "CBOE" : "SMART";
  const auto classes = tradingClassesOf(symbol);
  std::vector<TwsOption> out;
  for (const OptionParameters& r : records) {
    if (r.exchange != exchange) continue;
    if (std::find(classes.begin(), classes.end(), r.tradingClass) == classes.end()) continue;
    std::vector<std::string> expiries;
    for (const std::string& e : r.expirations) {
      if (!eightDigits(e)) continue;
      // Whole days to the close of the expiry day: 36 hours ahead counts as 1.
      const auto d =
          std::chrono::duration_cast<std::chrono::seconds>(marketCloseUtc(dateOf(e)) - now).count() / 86'400;
      if (d >= 0 && d <= days) expiries.push_back(e);
    }
    // Eight-digit dates sort as text in calendar order, so the cut below keeps the nearest
    // expiries.
    std::sort(expiries.begin(), expiries.end());
    if (expiries.size() > kExpiriesPerClass) expiries.resize(kExpiriesPerClass);
    std::vector<double> strikes;
    // The band is symmetric in ratio: half the spot is as far away as twice the spot.
    for (double k : r.strikes)
      if (k > 0 && std::fabs(std::log(k / spot)) <= kStrikeLogBand) strikes.push_back(k);
    std::sort(strikes.begin(), strikes.end());
    for (const std::string& e : expiries)
      for (double k : strikes)
        for (bool call : {true, false})
          out.push_back(TwsOption{e, k, call, r.tradingClass, r.exchange, r.multiplier, {}, {}, {}});
  }
  return out;
}

Contract optionContract(std::string_view symbol, const TwsOption& o) {
  Contract c;
  c.symbol = std::string(symbol);
  c.secType = "OPT";
  c.expiry = o.expiry;
  c.strike = o.strike;
  c.right = o.call ? "C" : "P";
  c.multiplier = o.multiplier;
  c.exchange = o.exchange;
  c.tradingClass = o.tradingClass;
  return c;
}

// Half-open ranges, the last one possibly shorter: 10 items by 4 give (0, 4), (4, 8), (8, 10). n
// must be above zero, since it is the step of the loop.
std::vector<std::pair<std::size_t, std::size_t>> batchesOf(std::size_t count, std::size_t n) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < count; i += n) out.emplace_back(i, std::min(count, i + n));
  return out;
}

// An empty range counts as done, as 0 is compared with 0.
bool twoSidedDone(const TwsOption* begin, const TwsOption* end) {
  const auto total = static_cast<double>(end - begin);
  const auto done = static_cast<double>(
      std::count_if(begin, end, [](const TwsOption& o) { return o.bid && o.ask; }));
  return done >= kTwoSidedShare * total;
}

void decodeTick(const std::vector<std::string>& f, std::int64_t serverVersion,
                const std::function<void(int, std::optional<double>)>& price,
                const std::function<void(const IbModel&)>& model) {
  const auto id = wholeAt(f, 0);
  if (!id) return;
  if (*id == 1) {
    const auto type = wholeAt(f, 3);
    if (!type || f.size() < 5) return;
    // An empty price is passed on too, so that the receiver can clear a value it held.
    if (price) price(static_cast<int>(*type), twsNumber(f[4]));
  } else if (*id == 21 && model) {
    // Only the place of the type depends on the server version; the eight model values are read
    // from fields 4 to 11 either way.
    const auto type = wholeAt(f, serverVersion < 156 ? 3 : 2);
    if (!type || (*type != 13 && *type != 83) || f.size() < 12) return;
    model(IbModel{twsNumber(f[4]), twsNumber(f[5]), twsNumber(f[6]), twsNumber(f[7]), twsNumber(f[8]),
                  twsNumber(f[9]), twsNumber(f[10]), twsNumber(f[11])});
  }
}

// An empty price overwrites the stored one, so an option can stop being two-sided.
void applyOptionTick(TwsOption& o, int tickType, std::optional<double> price) {
  if (tickType == 1 || tickType == 66) o.bid = price;
  if (tickType == 2 || tickType == 67) o.ask = price;
}

void UnderlyingTicks::apply(int tickType, std::optional<double> price) {
  switch (tickType) {
    case 1: case 66: bid = price; break;
    case 2: case 67: ask = price; break;
    case 4: case 68: last = price; break;
    case 9: case 75: close = price; break;
    default: break;
  }
}

// A bid of 99 and an ask of 101 give 100. A crossed or one-sided market falls back to the last
// price, then to the close, which may be empty as well.
std::optional<double> UnderlyingTicks::spot() const {
  if (bid && ask && *ask >= *bid) return (*bid + *ask) / 2;
  if (last) return last;
  return close;
}

std::vector<Quote> quotesOf(const std::vector<TwsOption>& options, std::string_view symbol, double spot,
                            double rate, Time now) {
  const bool european = isIndexSymbol(symbol);
  std::vector<Quote> out;
  for (const TwsOption& o : options) {
    // A zero bid or a crossed market gives no quote; a bid equal to the ask does.
    if (!o.bid || !o.ask || *o.bid <= 0 || *o.bid > *o.ask || !eightDigits(o.expiry)) continue;
    Quote q;
    q.underlying = std::string(symbol);
    q.expiry = isoDate(o.expiry);
    q.strike = o.strike;
    q.call = o.call;
    q.american = !european;
    q.price = (*o.bid + *o.ask) / 2;
    q.spot = spot;
    q.T = yearFraction(now, marketCloseUtc(dateOf(o.expiry)));
    q.r = rate;
    q.q = 0;
    q.bid = o.bid;
    q.ask = o.ask;
    // The trading class leads the name, so SPX and SPXW options with the same expiry, side and
    // strike stay distinct.
    q.contract = o.tradingClass + " " + q.expiry + " " + (o.call ? "C" : "P") + " " + wireDouble(o.strike);
    q.ts = now;
    out.push_back(std::move(q));
  }
  return out;
}

}  // namespace tn::live::tws
