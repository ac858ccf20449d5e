// Alpaca: the read-only client of the user's Alpaca account over HTTPS GETs: a chain of one underlying, the
// underlying's spot and daily bars, and the account check that proves the keys. It speaks only to the
// three configured hosts, never follows a redirect (the keys travel in headers) and never logs a header, a
// key, a query or a body. One network manager per client, on the thread that made it.
#pragma once

#include <QFuture>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tn_core/json.h"
#include "tn_core/models.h"
#include "tn_desk_io/alpaca_wire.h"

namespace tn::app {
struct AppConfig;
}

namespace tn::live {

struct AlpacaConfig {
  QString keyId, secret;
  bool paper = true;
  QString optionsFeed = "indicative", stockFeed = "iex";
};

struct AlpacaTimings {
  std::chrono::milliseconds connect{10'000};   // until the request is sent
  std::chrono::milliseconds response{20'000};  // from the request sent to the answer's first bytes
  std::chrono::milliseconds transfer{60'000};  // with no data at all
  std::chrono::milliseconds whole{120'000};    // for the whole answer, however it trickles
};

struct AlpacaEndpoints {
  // Authorities "host" or "host:port"; the scheme is always https.
  QString marketData = "data.alpaca.markets", liveTrading = "api.alpaca.markets",
          paperTrading = "paper-api.alpaca.markets";
  QList<QSslCertificate> extraCa;  // empty except for loopback test doubles
  AlpacaTimings timings;

  // The hosts of the settings; the test CA file only when all three hosts are on this machine. Each
  // ignored entry is one warning line (logged, and returned when asked for).
  static AlpacaEndpoints from(const tn::app::AppConfig& config, std::vector<std::string>* warnings = nullptr);
};

class Alpaca : public QObject {
 public:
  using Query = std::vector<std::pair<QString, std::optional<QString>>>;

  Alpaca(AlpacaConfig config, AlpacaEndpoints endpoints, std::function<Time()> now = systemNow,
         QObject* parent = nullptr);
  ~Alpaca() override;

  // Every call fails with an AlpacaError whose what() is the sentence to show.
  QFuture<std::vector<Quote>> chain(QString symbol, int days, double rate);
  QFuture<SpotRecord> spot(QString symbol);
  QFuture<std::vector<BarRecord>> bars(QString symbol, int days);
  QFuture<QString> check();
  // Aborts what is still open (those calls fail) and refuses later calls.
  void close();

  static constexpr int kSnapshotPages = 20, kContractPages = 10, kBarPages = 50;
  static constexpr qint64 kMaxAnswerBytes = 64LL << 20;

 private:
  using Ok = std::function<void(Json)>;
  using Fail = std::function<void(std::exception_ptr)>;
  void get(const QString& authority, const QString& path, const Query& query, Ok ok, Fail fail);
  // The same request handing over the 2xx body undecoded, for answers read as they parse; an exception
  // from `ok` fails the call.
  using BodyOk = std::function<void(const std::string& host, std::string_view body)>;
  void getBody(const QString& authority, const QString& path, const Query& query, BodyOk ok, Fail fail);
  const QString& tradingHost() const;
  void spotThen(const QString& symbol, std::function<void(SpotRecord)> ok, Fail fail);

  AlpacaConfig config_;
  AlpacaEndpoints endpoints_;
  std::function<Time()> now_;
  std::unique_ptr<QNetworkAccessManager> net_;
};

}  // namespace tn::live
