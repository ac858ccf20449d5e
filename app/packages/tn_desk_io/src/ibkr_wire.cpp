/*
 * Turns the replies of a local IBKR gateway into search hits, strikes, contracts and quotes,
 * working on status codes and bodies handed in by the caller. statusFailure judges the status,
 * decodeAnswer turns the body into optional JSON, and the readers pick out the fields they need.
 * readContractInfo fills a Contracts store that readOptionRows looks rows up in, so the contracts
 * must be in place before the quotes are read. An answer of the wrong shape throws IbkrError,
 * while a single contract or option row that cannot be used is passed over.
 */
#include "tn_desk_io/ibkr_wire.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <set>

#include "index_symbols.h"
#include "json_reason.h"
#include "text_cut.h"
#include "tn_core/expiry.h"
#include "utf8_check.h"

namespace tn::live::ibkr {

namespace {

constexpr std::size_t kDetailCut = 200;
constexpr double kStrikeBand = 0.12;

[[noreturn]] void unreadable(std::string_view expected) {
  throw IbkrError("The IBKR gateway sent an answer Tarnwick cannot read (" + std::string(expected) + ").");
}

// The answer as a list of objects: none (an empty body) is an empty list; anything else fails.
const Json& listOfObjects(const std::optional<Json>& answer, std::string_view expected) {
  // Only a missing answer counts as empty; one that holds JSON null is no array and fails below.
  // The result can refer into the answer, which must therefore outlive its use.
  if (!answer) return emptyJsonList();
  if (!answer->is_array()) unreadable(expected);
  for (const Json& e : *answer)
    if (!e.is_object()) unreadable(expected);
  return *answer;
}

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the step through unsigned char
  // for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string textAt(const Json& obj, std::string_view key) {
  const Json* v = jFind(obj, key);
  return v ? textForm(*v) : std::string();
}

}  // namespace

std::string gatewayUrl(int port) {
  return "https://localhost:" + std::to_string(port);
}

std::string unreachableText(int port) {
  return "No IBKR Client Portal Gateway on " + gatewayUrl(port) + ". Start it and sign in, then try again.";
}

// None means the body may be read. The 401 test has to come before the general one for 400 and
// above, or the user would get a bare status instead of being told to sign in.
std::optional<std::string> statusFailure(int status, std::string_view body, int port) {
  if (status >= 300 && status < 400)
    return "IBKR gateway " + std::to_string(status) + ": redirects are not followed.";
  if (status == 401)
    return "The gateway is not signed in: open " + gatewayUrl(port) + " and log in with your IBKR account.";
  if (status >= 400)
    return "IBKR gateway " + std::to_string(status) + ": " + desk_io::cutCharacters(body, kDetailCut);
  return std::nullopt;
}

std::optional<Json> decodeAnswer(std::string_view host, std::string_view body) {
  // An empty body is not valid JSON, so it has to leave here, before the parser would refuse it.
  if (body.empty()) return std::nullopt;
  const std::string h(host);
  if (!desk_io::wellFormedUtf8(body)) throw IbkrError(h + " sent an answer that is not valid UTF-8.");
  auto decoded = parseJsonBounded(body);
  if (!decoded)
    throw IbkrError(h + " sent an answer that is not JSON (" + desk_io::jsonFailureReason(body) + ").");
  return decoded;
}

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// "1,234.50" without its grouping commas; none when a comma stands anywhere else.
std::optional<std::string> withoutGrouping(std::string_view s) {
  // Where the whole-number part ends: at the decimal point or exponent, or at the end of the text.
  // Commas may group digits only before it.
  const std::size_t point = std::min(s.find_first_of(".eE"), s.size());
  std::string out;
  std::size_t digitsSinceComma = 0;
  bool comma = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ',') {
      // A comma needs one to three digits before the first group and exactly three between commas,
      // so "1234,567", ",500" and "1,23,456" all give none.
      if (i > point || digitsSinceComma == 0 || (comma && digitsSinceComma != 3) ||
          (!comma && digitsSinceComma > 3))
        return std::nullopt;
      comma = true;
      digitsSinceComma = 0;
      continue;
    }
    // The count stops at the decimal point: "1,234.50" reaches the end with 3, whatever number of
    // decimals follows. A sign or other character sets it back to 0.
    if (i < point) digitsSinceComma = isDigit(c) ? digitsSinceComma + 1 : 0;
    out += c;
  }
  // The last group has no comma after it to test it, so "1,23" is caught here.
  if (comma && digitsSinceComma != 3) return std::nullopt;
  return out;
}

}  // namespace

// "C12.50" gives 12.5 and "H1,234.50" gives 1234.5. A missing field, null, malformed text, zero or
// a negative number gives none, so callers need only test whether there is a price.
std::optional<double> priceOf(const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  const std::string text = textForm(*v);
  std::string_view s = text;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The gateway's markers before a price ("C" a prior close, "H" a halted price), then the number itself.
  while (!s.empty() && ((s.front() >= 'A' && s.front() <= 'Z') || (s.front() >= 'a' && s.front() <= 'z')))
    s.remove_prefix(1);
  const std::optional<std::string> plain = withoutGrouping(s);
  if (!plain) return std::nullopt;
  const auto x = parseNumericText(*plain);
  if (!x || !std::isfinite(*x) || *x <= 0) return std::nullopt;
  return x;
}

std::string statusText(const std::optional<Json>& answer, int port) {
  if (answer && answer->is_object()) {
    // Only a JSON boolean true counts as signed in; an empty answer, another shape or the text
    // "true" ends in the error.
    const Json* a = jFind(*answer, "authenticated");
    if (a && a->is_boolean() && a->get<bool>()) return "IBKR gateway connected";
  }
  throw IbkrError("The gateway is running but not authenticated: sign in at " + gatewayUrl(port) + ".");
}

// Takes the first entry whose symbol matches, else the first entry of all. Only the gateway's side
// is upper-cased, so symbol has to arrive in upper case to match.
SearchHit readSearch(const std::optional<Json>& answer, std::string_view symbol) {
  const Json& list = listOfObjects(answer, "a list of search results");
  const Json* hit = nullptr;
  for (const Json& e : list)
    if (upper(textAt(e, "symbol")) == symbol) {
      hit = &e;
      break;
    }
  if (!hit && !list.empty()) hit = &list.front();
  if (!hit) throw IbkrError("IBKR does not know " + std::string(symbol));
  SearchHit out;
  out.conid = textAt(*hit, "conid");
  const Json* sections = jFind(*hit, "sections");
  // A hit without sections is still good: it returns its conid and no months.
  if (!sections || sections->is_null()) return out;
  if (!sections->is_array()) unreadable("a list of sections");
  for (const Json& s : *sections) {
    if (!s.is_object()) unreadable("a list of sections");
    if (textAt(s, "secType") != "OPT") continue;
    const Json* months = jFind(s, "months");
    if (!months || !months->is_string()) unreadable("an option section with its months");
    const std::string text = months->get<std::string>();
    std::size_t start = 0;
    // Splits at semicolons and skips empty pieces: "A;;B" gives "A" and "B". At the end start
    // becomes size + 1, which ends the loop.
    while (start <= text.size() && out.months.size() < kMonths) {
      const std::size_t stop = std::min(text.find(';', start), text.size());
      if (stop > start) out.months.push_back(text.substr(start, stop - start));
      start = stop + 1;
    }
    // The cap holds for all option sections together, not for each one.
    if (out.months.size() >= kMonths) break;
  }
  return out;
}

std::vector<Json> snapshotRows(const std::optional<Json>& answer) {
  const Json& list = listOfObjects(answer, "a list of snapshots");
  return std::vector<Json>(list.begin(), list.end());
}

std::string delayLabelOf(std::string_view availability) {
  // D is looked for first, so a text holding both letters is labelled delayed.
  if (availability.find('D') != std::string_view::npos) return "IBKR delayed (your subscription)";
  if (availability.find('R') != std::string_view::npos) return "IBKR real-time (your subscription)";
  return "IBKR (per your subscriptions)";
}

Underlying readUnderlying(const std::vector<Json>& rows, std::string_view symbol) {
  // Only the first row is read. No rows at all act like a row without fields and end in the "no
  // price" error.
  const Json& row = rows.empty() ? emptyJsonObject() : rows.front();
  const auto bid = priceOf(jFind(row, "84")), ask = priceOf(jFind(row, "86"));
  const auto last = priceOf(jFind(row, "31"));
  std::optional<double> spot;
  // The middle of bid and ask goes first; the last price stands in only when either side is
  // missing.
  if (bid && ask)
    spot = (*bid + *ask) / 2;
  else
    spot = last;
  if (!spot) throw IbkrError("no price for " + std::string(symbol) + " (market-data subscription?)");
  return {*spot, delayLabelOf(textAt(row, "6509"))};
}

// Reads the "call" list alone. The band test divides by spot, so spot must not be zero;
// readUnderlying returns only positive ones.
std::vector<double> readStrikes(const std::optional<Json>& answer, double spot) {
  if (!answer) return {};
  if (!answer->is_object()) unreadable("an object of strike lists");
  const Json* calls = jFind(*answer, "call");
  if (!calls || calls->is_null()) return {};
  if (!calls->is_array()) unreadable("a list of call strikes");
  // The set both sorts the strikes and drops duplicates.
  std::set<double> kept;
  for (const Json& v : *calls) {
    const auto k = numberOf(v);
    if (!k || !std::isfinite(*k))
      throw IbkrError("The IBKR gateway sent a strike that is not a number (" +
                      desk_io::cutCharacters(textForm(v), kDetailCut) + ").");
    if (std::fabs(*k / spot - 1) <= kStrikeBand) kept.insert(*k);
  }
  std::vector<double> out(kept.begin(), kept.end());
  if (out.size() > kStrikesPerMonth) out.resize(kStrikesPerMonth);
  return out;
}

// A conid put again gets the new contract but keeps its first place, so order_ lists each id once.
void Contracts::put(const std::string& conid, Contract c) {
  auto [it, fresh] = byId_.insert_or_assign(conid, std::move(c));
  (void)it;
  if (fresh) order_.push_back(conid);
}

const Contract* Contracts::find(std::string_view conid) const {
  auto it = byId_.find(conid);
  return it == byId_.end() ? nullptr : &it->second;
}

// The strike and side are the caller's, stored as given; from each entry come only the conid and
// the maturity date.
void readContractInfo(const std::optional<Json>& answer, double strike, bool call, int days, Time now,
                      Contracts& into) {
  for (const Json& e : listOfObjects(answer, "a list of contracts")) {
    const std::string m = textAt(e, "maturityDate");
    // Eight digits exactly, which is what lets the stoi calls below run without throwing.
    if (m.size() != 8 || !std::all_of(m.begin(), m.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const std::string expiry = m.substr(0, 4) + "-" + m.substr(4, 2) + "-" + m.substr(6, 2);
    const CivilDate date{std::stoi(m.substr(0, 4)), static_cast<unsigned>(std::stoi(m.substr(4, 2))),
                         static_cast<unsigned>(std::stoi(m.substr(6, 2)))};
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) continue;
    const Time close = marketCloseUtc(date);
    // The division drops the part day: a close 7 days and 5 hours away counts as 7 and passes a
    // limit of 7.
    const auto wholeDays = std::chrono::duration_cast<std::chrono::seconds>(close - now).count() / 86'400;
    if (wholeDays > days) continue;
    into.put(textAt(e, "conid"), Contract{expiry, close, strike, call});
  }
}

// Five ids with n = 2 give "a,b", "c,d" and "e". n must be above zero, or i would never advance.
std::vector<std::string> batchesOf(const std::vector<std::string>& ids, std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ids.size(); i += n) {
    std::string joined;
    for (std::size_t j = i; j < std::min(ids.size(), i + n); ++j) {
      if (j > i) joined += ',';
      joined += ids[j];
    }
    out.push_back(std::move(joined));
  }
  return out;
}

void readOptionRows(const std::vector<Json>& rows, const Contracts& contracts, std::string_view symbol,
                    double spot, double rate, Time now, std::vector<Quote>& out) {
  // The symbol must match the index list exactly, case included; any other spelling marks its
  // options as American.
  const bool european = isIndexSymbol(symbol);
  for (const Json& row : rows) {
    const std::string conid = textAt(row, "conid");
    const Contract* c = contracts.find(conid);
    const auto bid = priceOf(jFind(row, "84")), ask = priceOf(jFind(row, "86"));
    // A quote needs a known contract and both sides. Equal bid and ask are accepted, a bid above
    // the ask is not.
    if (!c || !bid || !ask || *bid > *ask) continue;
    Quote q;
    q.underlying = std::string(symbol);
    q.expiry = c->expiry;
    q.strike = c->strike;
    q.call = c->call;
    q.american = !european;
    // Bid 1.20 and ask 1.30 give a price of 1.25; the row's last price plays no part.
    q.price = (*bid + *ask) / 2;
    q.spot = spot;
    q.T = yearFraction(now, c->close);
    q.r = rate;
    q.q = 0;
    q.bid = bid;
    q.ask = ask;
    q.contract = conid;
    q.ts = now;
    out.push_back(std::move(q));
  }
}

std::string noQuotesText(std::string_view symbol) {
  return "no two-sided option quotes for " + std::string(symbol) + " from the gateway";
}

}  // namespace tn::live::ibkr
