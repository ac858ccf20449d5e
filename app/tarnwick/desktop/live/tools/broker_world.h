// Loopback doubles of the three brokers over one synthetic market (SPY, QQQ and SPX whose quotes move a
// little on every request), speaking the brokers' real wire protocols: Alpaca's three HTTPS hosts, the
// Client Portal gateway (HTTPS on this machine) and a TWS socket. For the live panel's tests and the
// tn_broker_double program; nothing of it is part of a deliverable. Everything runs on the thread that
// made it.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_double.h"
#include "test_tls.h"
#include "tn_core/models.h"
#include "tn_core/time.h"

namespace tn::live::doubles {

// The chain of an underlying at some moment: a synthetic SSVI chain around a spot that drifts a little on
// every call (a slow walk, the same for the same call count).
class MovingMarket {
 public:
  explicit MovingMarket(std::function<Time()> now = systemNow) : now_(std::move(now)) {}
  static bool knows(std::string_view symbol);
  // The spot after one more step of the walk.
  double step(std::string_view symbol);
  // The chain at the current spot: 6 expiries from 2 to 59 days, `strikes` strikes within ±15 %.
  std::vector<Quote> chain(std::string_view symbol) const;
  int strikes = 31;  // benchmarks ask for larger chains
  double spot(std::string_view symbol) const;
  Time now() const { return now_(); }

 private:
  std::function<Time()> now_;
  std::map<std::string, int, std::less<>> steps_;
};

// Alpaca: market data, live trading and paper trading, each an HTTPS double trusted through the CA.
// Any key id and secret are accepted except the key id "refused" (401); while down every request is
// answered by closing the connection.
class AlpacaWorld {
 public:
  AlpacaWorld(const testing::TlsIdentity& tls, MovingMarket& market);
  testing::HttpDouble market, live, paper;
  bool down = false;
  // Every answer of the three hosts one byte at this pace (0: at once).
  void trickle(std::chrono::milliseconds pace);
  // Snapshots per page (the client asks for 1000; a smaller page exercises its paging).
  std::size_t snapshotPage = 100;
  static QString authority(const testing::HttpDouble& d);

 private:
  void routes(testing::HttpDouble& trading, const std::string& account);
  std::optional<testing::HttpResponse> refusal(const testing::HttpRequest& r) const;
  MovingMarket& moving_;
};

// The Client Portal gateway on 127.0.0.1: signed in, the five routes the client reads; the first
// snapshot call of a pair answers an empty list, the second the values (as the gateway does).
class PortalWorld {
 public:
  PortalWorld(const testing::TlsIdentity& tls, MovingMarket& market);
  testing::HttpDouble http;

 private:
  struct Option {
    std::string symbol, expiry;  // yyyy-mm-dd
    double strike = 0;
    bool call = true;
  };
  std::string conidOf(const Option& o);
  MovingMarket& moving_;
  std::map<std::string, Option> options_;  // conid → option
  std::map<std::string, int> pairs_;        // conids → calls seen
  long long nextConid_ = 900'000'001;
};

// A TWS / IB Gateway socket on 127.0.0.1: the handshake (server version 176), a paper account, contract
// details, option parameters (SPXW and SPX for SPX) and delayed market data (type 3) for every line.
class TwsWorld : public QObject {
 public:
  explicit TwsWorld(MovingMarket& market);
  ~TwsWorld() override;
  quint16 port() const { return server_.serverPort(); }
  // Every message id received, in order.
  const std::vector<int>& ids() const { return ids_; }

 private:
  struct Session;
  void read(Session& s);
  std::string answer(Session& s, const std::vector<std::string>& f);

  MovingMarket& moving_;
  QTcpServer server_;
  std::vector<std::unique_ptr<Session>> sessions_;
  std::vector<int> ids_;
};

}  // namespace tn::live::doubles
