/*
 * Builds a set of option-quote samples from synthetic chains and writes them to a folder with a
 * manifest that lists them. Each builder generates its quotes from a chain spec, renders them as
 * CSV rows or JSON in one layout, and returns the bytes together with the quotes behind them.
 * Seeds are constants or hashes of the symbol and the valuation time is fixed, so the builders do
 * not depend on the clock. writeSamples() has all samples in memory before it opens the first
 * output, and it writes the manifest last.
 */
#include "samples.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

#include "tn_core/rng.h"
#include "tn_data/csv.h"
#include "tn_data/synthetic_chain.h"

namespace tn::samples {

namespace {

using Row = std::vector<CellValue>;

ChainSpec spec(std::vector<UnderlyingSpec> unds, std::vector<int> days, int strikes, double lo, double hi,
               uint64_t seed) {
  ChainSpec s;
  s.valuation = valuationTime();
  // canonical() states the same 0.04 as its rate option, so the two have to change together.
  s.r = 0.04;
  s.underlyings = std::move(unds);
  s.expiryDays = std::move(days);
  s.strikes = strikes;
  s.moneynessLo = lo;
  s.moneynessHi = hi;
  s.seed = seed;
  return s;
}

// The size is 4 expiries × 50 strikes × call and put = 400, which the sample titles repeat.
// Hashing the symbol gives each underlying its own repeatable seed. Mind the order: american comes
// before q in the parameters but after it in the braces below.
std::vector<Quote> chain400(const char* sym, double spot, bool american = false, double q = 0,
                            double step = 1) {
  return syntheticChain(spec({{sym, spot, q, american, step}}, {14, 30, 60, 91}, 50, 0.8, 1.2, fnv1a64(sym)));
}

// Half the expiries of chain400(), so 2 × 50 × 2 = 200. The + 1 gives a symbol used with both
// helpers a different seed in each.
std::vector<Quote> chain200(const char* sym, double spot, bool american = false, double q = 0,
                            double step = 1) {
  return syntheticChain(spec({{sym, spot, q, american, step}}, {30, 60}, 50, 0.8, 1.2, fnv1a64(sym) + 1));
}

// Cuts by position, so the input must be YYYY-MM-DD: "2026-12-01" becomes "20261201", and usDate()
// turns the same text into "12/01/2026".
std::string compactDate(const std::string& iso) {
  return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2);
}

std::string usDate(const std::string& iso) {
  return iso.substr(5, 2) + "/" + iso.substr(8, 2) + "/" + iso.substr(0, 4);
}

// "SPY" + blanks to six characters + the rest of the option symbol.
std::string paddedSymbol(const Quote& q) {
  std::string root = q.underlying;
  root.resize(6, ' ');
  // Relies on the contract being set and on its text starting with the underlying, which is
  // replaced by the padded root. A root longer than six characters would be cut by the resize.
  return root + q.contract->substr(q.underlying.size());
}

// Prices in units of 10^-9. Rounding to whole cents first keeps binary noise out of the low
// digits: 1.25 becomes 125 and then 1,250,000,000.
int64_t fixedPoint(double price) {
  return std::llround(price * 100) * 10'000'000;
}

// The factor gives nanoseconds only while Time counts in microseconds.
int64_t epochNs(Time t) {
  return t.time_since_epoch().count() * 1000;
}

// A draw u in [0, 1) gives 1 to 200, so a quoted size is never zero; u = 0.5 gives 101. Each call
// advances the generator, so an added or moved call changes the values drawn after it.
int64_t drawSize(SplitMix64& g) {
  return 1 + static_cast<int64_t>(200 * g.u());
}

int64_t whole(double x) {
  return static_cast<int64_t>(std::llround(x));
}

// Header and rows are matched by position alone, so a new column has to go into both at the same
// place. Callers pass quotes with std::move and must have finished their rows by then.
SampleFile csvFile(std::string name, std::string title, Json jobOptions, std::string layout,
                   std::vector<Quote> quotes, const std::vector<std::string>& header,
                   const std::vector<Row>& rows) {
  SampleFile f;
  f.name = std::move(name);
  f.title = std::move(title);
  f.jobOptions = std::move(jobOptions);
  f.layout = std::move(layout);
  f.quotes = std::move(quotes);
  f.bytes = writeCsv(header, rows);
  return f;
}

// 4 underlyings × 10 expiries × 125 strikes × 2 types make the 10,000 contracts of the title.
SampleFile canonical() {
  auto quotes = syntheticChain(spec({{"SPY", 600, 0.013, true, 1},
                                     {"QQQ", 520, 0.006, true, 1},
                                     {"IWM", 230, 0.012, true, 0.5},
                                     {"SPX", 6000, 0.014, false, 5}},
                                    {7, 14, 21, 30, 45, 60, 91, 182, 273, 365}, 125, 0.7, 1.3, 20261201));
  std::vector<Row> rows;
  rows.reserve(quotes.size());
  for (const Quote& q : quotes)
    rows.push_back({q.underlying, q.expiry, q.contract->str(), std::string(q.call ? "call" : "put"),
                    std::string(q.american ? "american" : "european"), q.strike, q.spot, q.T, q.r, q.q,
                    q.price, *q.bid, *q.ask, whole(*q.oi)});
  return csvFile("canonical_book_10k.csv",
                 "Canonical columns: 10,000 contracts on SPY, QQQ, IWM and SPX (synthetic)",
                 Json{{"rate", 0.04}}, "generic", std::move(quotes),
                 {"underlying", "expiry", "contract", "type", "style", "K", "S", "T", "r", "q", "price",
                  "bid", "ask", "oi"},
                 rows);
}

SampleFile databento() {
  auto quotes = chain400("SPY", 600);
  SplitMix64 g(101);
  const Time recv = valuationTime();
  const Time event = recv - std::chrono::milliseconds(3);
  std::vector<Row> rows;
  int64_t instrument = 1'275'068'416;
  for (const Quote& q : quotes) {
    // isoUtc() with six decimals gives 26 characters before the Z, as in
    // "2026-12-01T20:45:00.000000", so inserting "000" at 26 extends the fraction to nanoseconds.
    // Braced lists are evaluated from left to right, so the bid size is drawn before the ask size
    // and the output is repeatable.
    rows.push_back({isoUtc(recv, 6).insert(26, "000"), isoUtc(event, 6).insert(26, "000"), int64_t{177},
                    int64_t{30}, instrument++, fixedPoint(*q.bid), fixedPoint(*q.ask), drawSize(g),
                    drawSize(g), paddedSymbol(q)});
  }
  // These columns carry no spot price, so the job options supply it; the 600 must match the spot
  // given to chain400().
  return csvFile("databento_opra_cbbo.csv", "Databento OPRA CBBO: 400 SPY contracts (synthetic)",
                 Json{{"underlying_prices", {{"SPY", 600}}}}, "databento", std::move(quotes),
                 {"ts_recv", "ts_event", "rtype", "publisher_id", "instrument_id", "bid_px_00", "ask_px_00",
                  "bid_sz_00", "ask_sz_00", "symbol"},
                 rows);
}

SampleFile thetadata() {
  auto quotes = chain400("QQQ", 520);
  SplitMix64 g(102);
  // The rows drop the last character, the Z, and leave "2026-12-01T20:45:00.000".
  const std::string ts = isoUtc(valuationTime(), 3);
  std::vector<Row> rows;
  for (const Quote& q : quotes)
    rows.push_back({q.underlying, q.expiry, q.strike, std::string(q.call ? "C" : "P"),
                    ts.substr(0, ts.size() - 1), drawSize(g), *q.bid, drawSize(g), *q.ask});
  return csvFile(
      "thetadata_v3_quotes.csv", "ThetaData v3 quotes: 400 QQQ contracts (synthetic)",
      Json{{"underlying_prices", {{"QQQ", 520}}}}, "thetadata-v3", std::move(quotes),
      {"symbol", "expiration", "strike", "right", "timestamp", "bid_size", "bid", "ask_size", "ask"}, rows);
}

SampleFile cboe() {
  auto quotes = chain400("SPX", 6000, false, 0, 5);
  SplitMix64 g(103);
  std::vector<Row> rows;
  for (const Quote& q : quotes) {
    const double mid = q.price;
    // The factors keep low ≤ open ≤ close ≤ high for a positive mid: 10.00 gives 9.60, 9.80, 10.00
    // and 10.30. Trade volume, unlike the sizes, can be zero. The quote date is a literal and has
    // to agree with valuationTime().
    rows.push_back({q.underlying, std::string("2026-12-01"), q.underlying, q.expiry, q.strike,
                    std::string(q.call ? "C" : "P"), roundCents(mid * 0.98), roundCents(mid * 1.03),
                    roundCents(mid * 0.96), roundCents(mid), static_cast<int64_t>(500 * g.u()), drawSize(g),
                    *q.bid, drawSize(g), *q.ask, q.spot - 0.5, q.spot + 0.5, q.spot, whole(*q.oi)});
  }
  return csvFile(
      "cboe_eod_summary.csv", "Cboe option EOD summary: 400 SPX contracts (synthetic)", Json(), "cboe-eod",
      std::move(quotes),
      {"underlying_symbol", "quote_date", "root", "expiration", "strike", "option_type", "open", "high",
       "low", "close", "trade_volume", "bid_size_1545", "bid_1545", "ask_size_1545", "ask_1545",
       "underlying_bid_1545", "underlying_ask_1545", "active_underlying_price_1545", "open_interest"},
      rows);
}

SampleFile optionmetrics() {
  // The dividend yield 0.012 and the spot 230 appear again in the job options because no column
  // carries them. The style column's fixed "E" goes with american = false here.
  auto quotes = chain400("IWM", 230, false, 0.012, 0.5);
  SplitMix64 g(104);
  std::vector<Row> rows;
  for (const Quote& q : quotes) {
    // substr(3) drops the root, which works because IWM has three letters. The strike is written
    // in thousandths, so 230.5 becomes 230500.
    rows.push_back({int64_t{109820}, std::string("2026-12-01"), q.underlying + " " + q.contract->substr(3),
                    q.expiry, std::string(q.call ? "C" : "P"),
                    static_cast<int64_t>(std::llround(q.strike * 1000)), *q.bid, *q.ask,
                    static_cast<int64_t>(800 * g.u()), whole(*q.oi), std::string("E")});
  }
  return csvFile("optionmetrics_opprcd.csv", "OptionMetrics option prices: 400 IWM contracts (synthetic)",
                 Json{{"underlying_prices", {{"IWM", 230}}}, {"yields", {{"IWM", 0.012}}}}, "optionmetrics",
                 std::move(quotes),
                 {"secid", "date", "symbol", "exdate", "cp_flag", "strike_price", "best_bid", "best_offer",
                  "volume", "open_interest", "exercise_style"},
                 rows);
}

SampleFile massiveQuotes() {
  auto quotes = chain400("SPY", 600);
  SplitMix64 g(105);
  std::vector<Row> rows;
  int64_t seq = 4'100'000;
  const int64_t ns = epochNs(valuationTime());
  for (const Quote& q : quotes) {
    // Both exchange numbers fall in 300 to 319. The ask side comes first in this layout, so its
    // exchange and size are also drawn first.
    rows.push_back({"O:" + q.contract->str(), int64_t{300 + static_cast<int64_t>(g.u() * 20)}, *q.ask,
                    drawSize(g), int64_t{300 + static_cast<int64_t>(g.u() * 20)}, *q.bid, drawSize(g), seq++,
                    ns});
  }
  return csvFile("massive_quotes.csv", "Massive flat-file quotes: 400 SPY contracts (synthetic)",
                 Json{{"underlying_prices", {{"SPY", 600}}}}, "massive-quotes", std::move(quotes),
                 {"ticker", "ask_exchange", "ask_price", "ask_size", "bid_exchange", "bid_price", "bid_size",
                  "sequence_number", "sip_timestamp"},
                 rows);
}

SampleFile massiveSnapshot() {
  // american = true has to agree with the fixed "american" exercise style written for each
  // contract below.
  auto quotes = chain200("QQQ", 520, true);
  const int64_t ns = epochNs(valuationTime());
  // Starting from an explicit array keeps "results" a list even with no quotes.
  Json results = Json::array();
  for (const Quote& q : quotes) {
    Json r = Json::object();
    r["details"] = {{"contract_type", q.call ? "call" : "put"},
                    {"exercise_style", "american"},
                    {"expiration_date", q.expiry},
                    {"shares_per_contract", 100},
                    {"strike_price", q.strike},
                    {"ticker", "O:" + q.contract->str()}};
    r["last_quote"] = {{"ask", *q.ask}, {"bid", *q.bid}, {"last_updated", ns}};
    r["open_interest"] = whole(*q.oi);
    r["underlying_asset"] = {{"price", q.spot}, {"ticker", q.underlying}};
    results.push_back(std::move(r));
  }
  SampleFile f;
  f.name = "massive_snapshot.json";
  f.title = "Massive chain snapshot: 200 QQQ contracts, American (synthetic)";
  f.jobOptions = Json();
  f.layout = "massive-snapshot";
  f.quotes = std::move(quotes);
  f.bytes = Json{{"results", results}, {"status", "OK"}}.dump(1) + "\n";
  return f;
}

SampleFile ibkr() {
  auto quotes = chain200("IWM", 230, false, 0, 0.5);
  std::vector<Row> rows;
  int64_t conid = 700'000'000;
  for (const Quote& q : quotes)
    rows.push_back({conid++, q.underlying, std::string("OPT"), compactDate(q.expiry), q.strike,
                    std::string(q.call ? "C" : "P"), int64_t{100}, std::string("SMART"), std::string("USD"),
                    paddedSymbol(q), *q.bid, *q.ask, q.spot});
  return csvFile("ibkr_tws_export.csv", "IBKR TWS export: 200 IWM contracts (synthetic)", Json(), "ibkr",
                 std::move(quotes),
                 {"conId", "symbol", "secType", "lastTradeDateOrContractMonth", "strike", "right",
                  "multiplier", "exchange", "currency", "localSymbol", "bid", "ask", "undPrice"},
                 rows);
}

SampleFile brokerChain() {
  auto quotes = chain200("SPY", 600);
  SplitMix64 g(106);
  std::vector<Row> rows;
  // The last price lies within one percent of the model price before rounding: a draw of 0 gives
  // 0.99 times the price and 0.5 gives the price itself.
  for (const Quote& q : quotes)
    rows.push_back({q.underlying, usDate(q.expiry), q.strike, std::string(q.call ? "Call" : "Put"), *q.bid,
                    *q.ask, roundCents(q.price * (0.99 + 0.02 * g.u())), static_cast<int64_t>(300 * g.u()),
                    whole(*q.oi), q.spot});
  return csvFile("broker_chain.csv", "Broker option chain: 200 SPY contracts (synthetic)", Json(), "generic",
                 std::move(quotes),
                 {"Symbol", "Expiration", "Strike", "Type", "Bid", "Ask", "Last", "Volume", "Open Interest",
                  "Underlying Price"},
                 rows);
}

}  // namespace

// Every chain is valued at this instant. The parse result is dereferenced unchecked, so the text
// must stay valid, and a new date must also go into the literal dates in cboe() and
// optionmetrics().
Time valuationTime() {
  return *parseIso("2026-12-01T20:45:00Z");
}

// The order here is the order of the entries in the manifest.
std::vector<SampleFile> makeSamples() {
  std::vector<SampleFile> out;
  out.push_back(canonical());
  out.push_back(databento());
  out.push_back(thetadata());
  out.push_back(cboe());
  out.push_back(optionmetrics());
  out.push_back(massiveQuotes());
  out.push_back(massiveSnapshot());
  out.push_back(ibkr());
  out.push_back(brokerChain());
  return out;
}

Json manifest(const std::vector<SampleFile>& files) {
  Json list = Json::array();
  for (const auto& f : files) {
    Json e = Json::object();
    e["name"] = f.name;
    e["title"] = f.title;
    // A null value marks a sample that needs no options, and its entry then has no such key at
    // all.
    if (!f.jobOptions.is_null()) e["job_options"] = f.jobOptions;
    list.push_back(std::move(e));
  }
  return Json{{"files", list}};
}

void writeSamples(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto files = makeSamples();
  auto write = [&](const std::string& name, const std::string& bytes) {
    // The bytes go to a temporary name first and are renamed when complete, so a half-written file
    // does not appear under the final name. A failure can leave the .tmp file behind.
    const auto tmp = dir / (name + ".tmp");
    {
      // The inner block closes the stream before the rename; otherwise buffered bytes might not be
      // in the file yet, and some platforms refuse to rename an open file.
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // A failed open ends up here too, because writing to an unopened stream sets its error
      // state. The exception stops the run, so later files and the manifest are not written.
      if (!out) throw std::runtime_error("Could not write " + tmp.string());
    }
    std::filesystem::rename(tmp, dir / name);
  };
  for (const auto& f : files) write(f.name, f.bytes);
  // Coming last, a new manifest is put in place only after every file it names.
  write("manifest.json", manifest(files).dump(2) + "\n");
}

}  // namespace tn::samples
