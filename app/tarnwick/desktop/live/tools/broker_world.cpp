/*
 * Answers the requests of three kinds of broker client from one synthetic market, so that the
 * Alpaca hosts, the portal gateway and the TWS socket quote the same walk. A request for an
 * underlying's quote calls step() and moves that symbol's spot; requests for chains, contracts,
 * strikes and bars read the spot where it stands. The HTTP worlds register their handlers in their
 * constructors, while the TWS world cuts each connection's bytes into frames and passes them to
 * answer(). Portal clients must ask secdef/info before they ask for option prices, because that
 * call hands out the option conids. The worlds hold the market by reference, so it must outlive
 * them.
 */
#include "desktop/live/tools/broker_world.h"

#include <QTcpSocket>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>
#include <set>

#include "tn_core/format.h"
#include "tn_core/json.h"
#include "tn_core/osi.h"
#include "tn_data/synthetic_chain.h"
#include "tn_desk_io/tws_wire.h"

namespace tn::live::doubles {

namespace {

using testing::HttpDouble;
using testing::HttpRequest;
using testing::HttpResponse;
using Fields = std::vector<std::string>;

struct Underlying {
  const char* symbol;
  double spot, strikeStep;
};
// The position in this table is also the identity on the wire: contract ids are 756733 plus the
// index, so SPY is 756733, QQQ 756734 and SPX 756735. Reordering the rows changes the ids.
constexpr Underlying kUnderlyings[] = {{"SPY", 600.0, 1.0}, {"QQQ", 520.0, 1.0}, {"SPX", 6000.0, 5.0}};
const int kExpiryDays[] = {2, 9, 16, 30, 44, 59};

// The match is exact, so "spy" finds nothing. The result points into the table itself, which lets
// callers subtract kUnderlyings from it to get the index.
const Underlying* find(std::string_view symbol) {
  for (const Underlying& u : kUnderlyings)
    if (symbol == u.symbol) return &u;
  return nullptr;
}

// The decoded value of one query key, or none.
std::optional<std::string> param(const HttpRequest& r, std::string_view key) {
  // The first pair with the key wins. A key with an empty value gives an empty string, not
  // nullopt, so a caller's value_or default applies only when the key is absent.
  const auto q = r.path.find('?');
  if (q == std::string::npos) return std::nullopt;
  const QUrlQuery query(QString::fromStdString(r.path.substr(q + 1)));
  for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded))
    if (k.toStdString() == key) return v.toStdString();
  return std::nullopt;
}

// Without a query, find gives npos and substr returns the whole path.
std::string pathOf(const HttpRequest& r) {
  return r.path.substr(0, r.path.find('?'));
}

// The one path segment after a prefix, decoded ("BRK%2FB" → "BRK/B").
std::string segmentAfter(const std::string& path, std::string_view prefix, std::string_view suffix = "") {
  // The caller must have checked the prefix, as substr throws when the path is shorter than it.
  // Decoding comes last, so an escaped slash inside a symbol cannot be taken for a separator.
  std::string rest = path.substr(prefix.size());
  if (!suffix.empty() && rest.size() >= suffix.size() && rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) == 0)
    rest.resize(rest.size() - suffix.size());
  return QUrl::fromPercentEncoding(QByteArray::fromStdString(rest)).toStdString();
}

std::string compact(const std::string& date) {  // yyyy-mm-dd → yyyymmdd
  std::string out;
  for (char c : date)
    if (c != '-') out += c;
  return out;
}

std::string monthCode(const std::string& date) {  // yyyy-mm-dd → "JAN27"
  static const char* const names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  // For "2027-01-08" the month text "01" gives 1 and so index 0, "JAN"; the two characters at
  // position 2 add "27".
  const int m = std::stoi(date.substr(5, 2));
  return std::string(names[(m - 1) % 12]) + date.substr(2, 2);
}

// Rounds down to whole days since 1970-01-01, also for times before it, so that a day can be
// counted and stepped as a plain integer.
std::int64_t utcDay(Time t) {
  return std::chrono::floor<std::chrono::days>(t).time_since_epoch().count();
}

std::string dayText(std::int64_t day) {
  return isoUtc(Time(std::chrono::sys_days(std::chrono::days(day)))).substr(0, 10);
}

// The portal and TWS answers carry prices as text with two decimals: 600.1 is sent as "600.10".
std::string priceText(double v) {
  return tnFixed(v, 2);
}

// The zero byte after the last field belongs to the format too; empty fields keep their place, on
// which the contract details below rely.
std::string msg(const Fields& fields) {
  std::string payload;
  for (const std::string& f : fields) (payload += f) += '\0';
  return tws::frame(payload);
}

}  // namespace

// ---- the market -------------------------------------------------------------------------------------

bool MovingMarket::knows(std::string_view symbol) {
  return find(symbol) != nullptr;
}

// Each symbol has its own counter, so asking for SPY leaves QQQ where it is. The map compares
// string views directly, and a std::string is built only when a symbol is first seen. A symbol
// outside the table gets a counter too, but its spot stays 0.
double MovingMarket::step(std::string_view symbol) {
  auto it = steps_.find(symbol);
  if (it == steps_.end()) it = steps_.emplace(std::string(symbol), 0).first;
  ++it->second;
  return spot(symbol);
}

double MovingMarket::spot(std::string_view symbol) const {
  const Underlying* u = find(symbol);
  if (u == nullptr) return 0;
  const auto it = steps_.find(symbol);
  // A symbol never stepped has n = 0, where both sines vanish and the spot is the table's value.
  // One step of SPY gives 600 × (1 + 0.003 × 0.783 + 0.0015 × 0.746), rounded to 602.08. The two
  // waves together stay within 0.45 %, between 597.30 and 602.70.
  const int n = it == steps_.end() ? 0 : it->second;
  // A slow walk of a few tenths of a percent, whole cents.
  const double s = u->spot * (1 + 0.003 * std::sin(n * 0.9) + 0.0015 * std::sin(n * 2.3));
  return std::round(s * 100) / 100;
}

// Reads the spot without stepping, so asking for a chain does not move the market. The chain is
// built anew on every call, which is why handlers that look up many options keep a copy.
std::vector<Quote> MovingMarket::chain(std::string_view symbol) const {
  const Underlying* u = find(symbol);
  if (u == nullptr) return {};
  ChainSpec spec;
  spec.valuation = now_();
  spec.underlyings = {{u->symbol, spot(symbol), 0.0, false, u->strikeStep}};
  spec.expiryDays.assign(std::begin(kExpiryDays), std::end(kExpiryDays));
  spec.strikes = strikes;
  spec.moneynessLo = 0.85;
  spec.moneynessHi = 1.15;
  return syntheticChain(spec);
}

// ---- Alpaca -------------------------------------------------------------------------------------------

QString AlpacaWorld::authority(const HttpDouble& d) {
  return "127.0.0.1:" + QString::number(d.port());
}

AlpacaWorld::AlpacaWorld(const testing::TlsIdentity& tls, MovingMarket& moving)
    : market(tls), live(tls), paper(tls), moving_(moving) {
  // The live and paper hosts get the same routes and differ only in the account number they
  // report.
  for (HttpDouble* d : {&market, &live, &paper}) d->allowOverlap(true);
  routes(live, "LV000001");
  routes(paper, "PA000001");

  market.setFallback([this](const HttpRequest& r) -> HttpResponse {
    // The refusal comes before the routing, so a host that is down or a bad key gives the same
    // answer on every path, unknown ones included.
    if (auto no = refusal(r)) return *no;
    const std::string path = pathOf(r);
    // The prefix has 11 characters and the suffix 9, so a path longer than 20 has at least one
    // character of symbol between them.
    if (path.rfind("/v2/stocks/", 0) == 0 && path.size() > 20 && path.ends_with("/snapshot")) {
      const std::string symbol = segmentAfter(path, "/v2/stocks/", "/snapshot");
      // An unknown symbol gets an empty object with status 200. It is turned away before step(),
      // which would otherwise start a counter for it.
      if (!MovingMarket::knows(symbol)) return HttpResponse::json(200, Json::object());
      const double s = moving_.step(symbol);
      return HttpResponse::json(
          200, Json{{"latestQuote", {{"bp", s - 0.01}, {"ap", s + 0.01}, {"t", isoUtc(moving_.now())}}},
                    {"latestTrade", {{"p", s}}},
                    {"prevDailyBar", {{"c", std::round(s * 99.4) / 100}}}});
    }
    if (path.rfind("/v2/stocks/", 0) == 0 && path.ends_with("/bars")) {
      const std::string symbol = segmentAfter(path, "/v2/stocks/", "/bars");
      if (!MovingMarket::knows(symbol)) return HttpResponse::json(200, Json{{"bars", Json::array()}});
      // One bar per weekday from the start to yesterday, ending near today's spot; pages of the client's
      // "limit" (1 to 10000, 1000 when absent), as the market-data host pages them.
      std::size_t pageSize = 1000;
      if (auto limit = param(r, "limit")) {
        // Text that is not a number, a fraction such as 2.5, and values outside 1 to 10000 are
        // answered with 422, as a client must not be served a page size it did not ask for.
        const std::optional<double> n = parseNumericText(*limit);
        if (!n || *n != std::floor(*n) || *n < 1 || *n > 10'000)
          return HttpResponse::json(422, Json{{"message", "invalid limit"}});
        pageSize = static_cast<std::size_t>(*n);
      }
      const auto start = parseIso(param(r, "start").value_or(""));
      const Time now = moving_.now();
      // A start that is absent or cannot be parsed falls back to 365 days before now.
      const std::int64_t first = utcDay(start.value_or(now - std::chrono::hours(24 * 365)));
      const std::int64_t last = utcDay(now) - 1;
      std::size_t skip = 0;
      // The token is the number of bars already sent. With pages of 1000, the second request
      // carries "1000", skips that many and is given "2000" for the third. Text that is not a
      // number counts as 0, the first page.
      if (auto token = param(r, "page_token")) skip = static_cast<std::size_t>(std::atoll(token->c_str()));
      // Reads the spot without a step, so the pages of one history are computed from the same
      // price unless a snapshot falls between them.
      const double s = moving_.spot(symbol);
      Json bars = Json::array();
      std::size_t index = 0;
      for (std::int64_t d = first; d <= last; ++d) {
        const int weekday = static_cast<int>(((d % 7) + 11) % 7);  // 0 = Monday (1970-01-01 was a Thursday)
        if (weekday >= 5) continue;
        if (index++ < skip) continue;
        if (bars.size() >= pageSize) break;
        const double age = static_cast<double>(last - d);
        // The close depends only on the age in days and the spot. At age 0 it is the spot itself;
        // at age 100 the factor is 1 - 0.04 + 0.0167, so a spot of 600 gives about 586.04.
        const double c = std::round(s * (1 - 0.0004 * age + 0.02 * std::sin(age * 0.21)) * 100) / 100;
        // The open stays within 0.4 % of the close. High and low lie 0.8 beyond the outer of the
        // two, so both prices are always inside the bar's range.
        const double o = std::round((c * (1 + 0.004 * std::sin(age))) * 100) / 100;
        bars.push_back({{"t", dayText(d) + "T05:00:00Z"},
                        {"o", o},
                        {"h", std::max(o, c) + 0.8},
                        {"l", std::min(o, c) - 0.8},
                        {"c", c},
                        {"v", 40'000'000 + 1000 * static_cast<int>(age)}});
      }
      Json page{{"bars", bars}, {"symbol", symbol}};
      // A full page carries a token even when its last bar ends the history; the next page is then
      // empty and closes the sequence with null.
      page["next_page_token"] = bars.size() >= pageSize ? Json(std::to_string(skip + bars.size())) : Json(nullptr);
      return HttpResponse::json(200, page);
    }
    if (path.rfind("/v1beta1/options/snapshots/", 0) == 0) {
      const std::string symbol = segmentAfter(path, "/v1beta1/options/snapshots/");
      // Dates in yyyy-mm-dd form sort as text in calendar order. The defaults, an empty string and
      // "9999", sort before and after the chain's dates, so a missing bound filters nothing.
      const std::string from = param(r, "expiration_date_gte").value_or(""),
                        to = param(r, "expiration_date_lte").value_or("9999");
      const double lo = std::atof(param(r, "strike_price_gte").value_or("0").c_str()),
                   hi = std::atof(param(r, "strike_price_lte").value_or("1e18").c_str());
      std::size_t skip = 0;
      if (auto token = param(r, "page_token")) skip = static_cast<std::size_t>(std::atoll(token->c_str()));
      // The spot moved with the stock snapshot that starts each chain; the pages of one chain agree.
      Json snapshots = Json::object();
      std::size_t index = 0, put = 0;
      bool more = false;
      for (const Quote& q : moving_.chain(symbol)) {
        if (q.expiry < from || q.expiry > to || q.strike < lo || q.strike > hi) continue;
        // Only quotes that passed the filters are counted, so the token fits a request that
        // repeats the same filters.
        if (index++ < skip) continue;
        // The flag is set only when a further match turns up after the page is full. With 250
        // matches and pages of 100 the tokens are "100", "200" and then null; exactly 100 matches
        // give null at once.
        if (put == snapshotPage) {
          more = true;
          break;
        }
        ++put;
        // Bid and ask are dereferenced unchecked, so the synthetic chain must fill both for every
        // quote.
        snapshots[q.contract->str()] = {
            {"latestQuote",
             {{"bp", *q.bid}, {"ap", *q.ask}, {"bs", 10}, {"as", 12}, {"t", isoUtc(moving_.now())}}},
            {"latestTrade", {{"p", q.price}}}};
      }
      Json page{{"snapshots", snapshots}};
      page["next_page_token"] = more ? Json(std::to_string(skip + put)) : Json(nullptr);
      return HttpResponse::json(200, page);
    }
    return HttpResponse::json(404, Json{{"message", "Not Found"}});
  });
}

void AlpacaWorld::trickle(std::chrono::milliseconds pace) {
  for (HttpDouble* d : {&market, &live, &paper}) d->setDrip(pace);
}

// Down is tested before the keys, so then even a request with bad keys sees a closed connection
// and not a 401. Empty header values count as missing, and the header names are looked up in lower
// case.
std::optional<HttpResponse> AlpacaWorld::refusal(const HttpRequest& r) const {
  if (down) {
    HttpResponse closed;
    // Zero bytes allowed means the connection closes before even a status line is sent.
    closed.closeAfterBytes = 0;
    return closed;
  }
  const auto key = r.headers.find("apca-api-key-id");
  const auto secret = r.headers.find("apca-api-secret-key");
  if (key == r.headers.end() || secret == r.headers.end() || key->second.empty() || secret->second.empty() ||
      key->second == "refused")
    return HttpResponse::json(401, Json{{"message", "request is not authorized"}});
  return std::nullopt;
}

void AlpacaWorld::routes(HttpDouble& trading, const std::string& account) {
  // The account is captured by value: the parameter refers to a temporary string of the
  // constructor, which is gone before the first request arrives.
  trading.setFallback([this, account](const HttpRequest& r) -> HttpResponse {
    if (auto no = refusal(r)) return *no;
    const std::string path = pathOf(r);
    if (path == "/v2/account")
      return HttpResponse::json(200, Json{{"account_number", account}, {"status", "ACTIVE"}, {"currency", "USD"}});
    if (path == "/v2/options/contracts") {
      const std::string symbol = param(r, "underlying_symbols").value_or("");
      Json contracts = Json::array();
      for (const Quote& q : moving_.chain(symbol)) {
        // A quote without open interest gets a figure from its strike, the same on every call and
        // from 200 to just under 5000. Strike 600 gives 22200, modulo 4800 that is 3000, so 3200.
        const double oi = q.oi.value_or(200 + std::fmod(q.strike * 37, 4800));
        contracts.push_back(
            {{"symbol", q.contract->str()}, {"open_interest", std::to_string(static_cast<long long>(oi))}});
      }
      // The contracts all go out on one page, whatever filters the request carries, so the token
      // is always null.
      return HttpResponse::json(200, Json{{"option_contracts", contracts}, {"next_page_token", nullptr}});
    }
    return HttpResponse::json(404, Json{{"message", "Not Found"}});
  });
}

// ---- Client Portal ------------------------------------------------------------------------------------

PortalWorld::PortalWorld(const testing::TlsIdentity& tls, MovingMarket& moving) : http(tls), moving_(moving) {
  http.allowOverlap(true);
  http.on("/v1/api/iserver/auth/status", [](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"authenticated", true}, {"connected", true}, {"competing", false}});
  });
  http.on("/v1/api/iserver/secdef/search", [this](const HttpRequest& r) {
    const std::string symbol = param(r, "symbol").value_or("");
    if (!MovingMarket::knows(symbol)) return HttpResponse::json(200, Json::array());
    // Several expiries in one month give a single entry, and the months keep the order in which
    // the chain first shows them.
    std::vector<std::string> months;
    for (const Quote& q : moving_.chain(symbol))
      if (std::find(months.begin(), months.end(), monthCode(q.expiry)) == months.end())
        months.push_back(monthCode(q.expiry));
    std::string joined;
    for (const std::string& m : months) joined += (joined.empty() ? "" : ";") + m;
    const auto index = static_cast<int>(find(symbol) - kUnderlyings);
    return HttpResponse::json(
        200, Json::array({{{"symbol", symbol},
                           {"conid", 756733 + index},
                           {"sections", Json::array({{{"secType", "OPT"}, {"months", joined}}})}}}));
  });
  http.on("/v1/api/iserver/secdef/strikes", [this](const HttpRequest& r) {
    const std::string month = param(r, "month").value_or("");
    const long long conid = std::atoll(param(r, "conid").value_or("0").c_str());
    // A conid below 756733 wraps to a huge unsigned value, so the single comparison with the table
    // size turns away numbers on both sides, including the 0 of a missing parameter.
    const std::size_t index = static_cast<std::size_t>(conid - 756733);
    if (index >= std::size(kUnderlyings)) return HttpResponse::json(200, Json{{"call", Json::array()}});
    // The set merges the expiries of the month: a strike listed in several of them appears once,
    // in ascending order. Calls and puts get the same list.
    std::set<double> strikes;
    for (const Quote& q : moving_.chain(kUnderlyings[index].symbol))
      if (monthCode(q.expiry) == month) strikes.insert(q.strike);
    const Json list(std::vector<double>(strikes.begin(), strikes.end()));
    return HttpResponse::json(200, Json{{"call", list}, {"put", list}});
  });
  http.on("/v1/api/iserver/secdef/info", [this](const HttpRequest& r) {
    const std::string month = param(r, "month").value_or("");
    const double strike = std::atof(param(r, "strike").value_or("0").c_str());
    // A missing right means a call; any value other than "C" means a put.
    const bool call = param(r, "right").value_or("C") == "C";
    const long long conid = std::atoll(param(r, "conid").value_or("0").c_str());
    const std::size_t index = static_cast<std::size_t>(conid - 756733);
    Json list = Json::array();
    if (index >= std::size(kUnderlyings)) return HttpResponse::json(200, list);
    const std::string symbol = kUnderlyings[index].symbol;
    // One row per expiry in the month that has this strike and side. conidOf() records the option
    // here, which is what makes its id known to the snapshot route.
    for (const Quote& q : moving_.chain(symbol))
      if (monthCode(q.expiry) == month && q.strike == strike && q.call == call)
        list.push_back({{"conid", std::atoll(conidOf({symbol, q.expiry, q.strike, q.call}).c_str())},
                        {"symbol", symbol},
                        {"right", call ? "C" : "P"},
                        {"strike", strike},
                        {"maturityDate", compact(q.expiry)}});
    return HttpResponse::json(200, list);
  });
  http.on("/v1/api/iserver/marketdata/snapshot", [this](const HttpRequest& r) {
    const std::string conids = param(r, "conids").value_or("");
    // Calls are counted per exact conids text: odd ones get the empty list, even ones the rows.
    // The same ids in another order are a new text and start again with an empty answer.
    if (++pairs_[conids] % 2 == 1) return HttpResponse::json(200, Json::array());
    Json rows = Json::array();
    // Chains are kept for the length of one answer, so that a request naming many options of a
    // symbol builds its chain once.
    std::map<std::string, std::vector<Quote>> chains;
    std::size_t start = 0;
    while (start <= conids.size()) {
      // After the last comma find gives npos, which min turns into the text's end. In
      // "756733,900000001" the ids end at 6 and 16; start then becomes 17, past the size, and the
      // loop stops. An empty text yields one empty id that matches nothing.
      const std::size_t comma = std::min(conids.find(',', start), conids.size());
      const std::string id = conids.substr(start, comma - start);
      start = comma + 1;
      const long long n = std::atoll(id.c_str());
      if (n >= 756733 && n < 756733 + static_cast<long long>(std::size(kUnderlyings))) {
        const double s = moving_.step(kUnderlyings[n - 756733].symbol);
        rows.push_back({{"conid", n}, {"31", priceText(s)}, {"84", priceText(s - 0.01)},
                        {"86", priceText(s + 0.01)}, {"6509", "DPB"}});
        continue;
      }
      // An id that secdef/info never handed out is passed over without a row.
      const auto it = options_.find(id);
      if (it == options_.end()) continue;
      const Option& o = it->second;
      auto& chain = chains[o.symbol];
      if (chain.empty()) chain = moving_.chain(o.symbol);
      // The chain follows the spot, so a recorded option whose expiry or strike has since left it
      // gets no row in the answer.
      for (const Quote& q : chain)
        if (q.expiry == o.expiry && q.strike == o.strike && q.call == o.call)
          rows.push_back({{"conid", n}, {"31", priceText(q.price)}, {"84", priceText(*q.bid)},
                          {"86", priceText(*q.ask)}, {"6509", "DPB"}});
    }
    return HttpResponse::json(200, rows);
  });
}

std::string PortalWorld::conidOf(const Option& o) {
  // An option asked for again keeps its first id, so a client may hold on to conids between calls.
  // Strikes are compared exactly, which works because they are taken from the chain's own quotes.
  for (const auto& [id, known] : options_)
    if (known.symbol == o.symbol && known.expiry == o.expiry && known.strike == o.strike && known.call == o.call)
      return id;
  const std::string id = std::to_string(nextConid_++);
  options_[id] = o;
  return id;
}

// ---- TWS ----------------------------------------------------------------------------------------------

struct TwsWorld::Session {
  QTcpSocket* socket = nullptr;
  std::string buffer;
  bool greeted = false;
  tws::FrameDecoder decoder;
  std::map<std::string, std::vector<Quote>> chains;
};

TwsWorld::TwsWorld(MovingMarket& moving) : moving_(moving) {
  server_.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
    // Takes all waiting connections at once; each gets its own buffer, decoder and chains, so
    // clients do not disturb each other.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      auto session = std::make_unique<Session>();
      session->socket = socket;
      Session* s = session.get();
      sessions_.push_back(std::move(session));
      QObject::connect(socket, &QTcpSocket::readyRead, this, [this, s] { read(*s); });
      QObject::connect(socket, &QTcpSocket::disconnected, this, [this, s] {
        // The socket is still emitting its signal, so it is deleted later, not here. This must
        // come before the erase, which destroys the session that s points to.
        s->socket->deleteLater();
        std::erase_if(sessions_, [s](const auto& p) { return p.get() == s; });
      });
    }
  });
}

TwsWorld::~TwsWorld() {
  // The sockets go with the server, after the sessions: they must not report to them any more.
  for (const auto& s : sessions_) s->socket->disconnect(this);
}

void TwsWorld::read(Session& s) {
  const QByteArray bytes = s.socket->readAll();
  s.buffer.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  std::string out;
  if (!s.greeted) {
    // The greeting may arrive in pieces; nothing is removed until its 17 bytes are there. Bytes
    // beyond them stay in the buffer and go to the decoder below.
    if (s.buffer.size() < 4 + 4 + 9) return;
    s.buffer.erase(0, 17);  // "API\0", the length and "v100..163"
    s.greeted = true;
    out += msg({"176", isoUtc(moving_.now()).substr(0, 10) + " 10:00:00 EST"});
  }
  s.decoder.feed(s.buffer);
  s.buffer.clear();
  // A frame without fields is dropped here because answer() reads f[0] unchecked. Replies to all
  // complete frames of one read are gathered and written together, behind the handshake's reply if
  // there is one.
  while (auto fields = s.decoder.next())
    if (!fields->empty()) out += answer(s, *fields);
  if (!out.empty()) s.socket->write(QByteArray::fromStdString(out));
}

std::string TwsWorld::answer(Session& s, const std::vector<std::string>& f) {
  // Logged before any branch, so messages that get no reply appear in ids() too. Text that is not
  // a number is logged as 0.
  ids_.push_back(std::atoi(f[0].c_str()));
  // The conditional yields a temporary string, and binding it to a const reference keeps it alive
  // to the end of the call.
  const std::string& id = f.size() > 2 ? f[2] : std::string();
  if (f[0] == "71") return msg({"15", "1", "DU1234567,"}) + msg({"9", "1", "1"});
  if (f[0] == "9" && f.size() > 4) {
    const std::string& symbol = f[4];
    if (!MovingMarket::knows(symbol)) return msg({"4", "2", id, "200", "No security definition has been found"});
    // The contract id belongs at index 13, so the fields between the symbol and it are sent empty.
    Fields data(14, "");
    data[0] = "10", data[1] = "8", data[2] = id, data[3] = symbol;
    data[13] = std::to_string(756733 + (find(symbol) - kUnderlyings));
    return msg(data) + msg({"52", "1", id});
  }
  if (f[0] == "78" && f.size() > 2) {
    const std::string& request = f[1];
    const std::string& symbol = f[2];
    auto& chain = s.chains[symbol];
    // Replaces whatever the session held for the symbol. The later price requests are answered
    // from this copy, so the strikes offered here are still found after the spot has moved.
    chain = moving_.chain(symbol);
    std::set<std::string> expiries;
    std::set<double> strikes;
    for (const Quote& q : chain) {
      expiries.insert(compact(q.expiry));
      strikes.insert(q.strike);
    }
    const bool index = symbol == "SPX";
    std::string out = msg({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm"});
    // Both SPX classes carry the same expiries and strikes. The price requests below do not look
    // at the class, so either gets the same quote.
    for (const std::string& klass : index ? Fields{"SPXW", "SPX"} : Fields{symbol}) {
      Fields p{"75", request, index ? "CBOE" : "SMART", std::to_string(756733), klass, "100",
               std::to_string(expiries.size())};
      p.insert(p.end(), expiries.begin(), expiries.end());
      p.push_back(std::to_string(strikes.size()));
      for (double k : strikes) p.push_back(tws::wireDouble(k));
      out += msg(p);
    }
    return out + msg({"76", request});
  }
  // The last field read is f[8], the right, so a shorter request gets no reply.
  if (f[0] == "1" && f.size() > 8) {
    const std::string& symbol = f[4];
    const std::string& secType = f[5];
    if (secType == "STK" || secType == "IND") {
      // The one place where a TWS client moves the market: the option lines read the session's
      // kept chain.
      const double spot = moving_.step(symbol);
      return msg({"58", "1", id, "3"}) + msg({"1", "6", id, "66", priceText(spot - 0.01), "10", "0"}) +
             msg({"1", "6", id, "67", priceText(spot + 0.01), "10", "0"}) +
             msg({"1", "6", id, "68", priceText(spot), "10", "0"});
    }
    const std::string& expiry = f[6];
    const double strike = std::atof(f[7].c_str());
    const bool call = f[8] == "C";
    auto& chain = s.chains[symbol];
    // Covers a client that asks for option prices without having asked for the parameters first.
    if (chain.empty()) chain = moving_.chain(symbol);
    for (const Quote& q : chain)
      if (compact(q.expiry) == expiry && q.strike == strike && q.call == call)
        return msg({"58", "1", id, "3"}) + msg({"1", "6", id, "66", priceText(*q.bid), "1", "0"}) +
               msg({"1", "6", id, "67", priceText(*q.ask), "1", "0"});
    // An option that is not in the chain gets no reply, not an error message, so the client's own
    // wait has to end the request.
    return {};
  }
  return {};
}

}  // namespace tn::live::doubles
