// Ibkr: the read-only client of the Client Portal gateway that the user runs on this machine: whether it is
// signed in, and the option chain of one underlying. GET requests only, no redirect followed; the
// gateway's own certificate is accepted only from "localhost" or "127.0.0.1". One network manager per
// client, on the thread that made it.
#pragma once

#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tn_core/json.h"
#include "tn_core/models.h"
#include "tn_desk_io/ibkr_wire.h"

namespace tn::live {

struct PortalTimings {
  std::chrono::milliseconds connect{5'000};         // until the request is sent
  std::chrono::milliseconds response{15'000};       // from the request sent to the answer's first bytes
  std::chrono::milliseconds transfer{60'000};       // with no data at all
  std::chrono::milliseconds snapshotPause{800};     // between the two calls of a snapshot pair
  std::chrono::milliseconds whole{120'000};         // for the whole answer, however it trickles
};

struct PortalOptions {
  QString host = "localhost";
  PortalTimings timings;
  std::function<Time()> now = systemNow;
};

class Ibkr : public QObject {
 public:
  using Query = std::vector<std::pair<QString, QString>>;

  explicit Ibkr(int port, PortalOptions options = {}, QObject* parent = nullptr);
  ~Ibkr() override;

  // Every call fails with an IbkrError whose what() is the sentence to show.
  QFuture<QString> status();
  QFuture<std::vector<Quote>> chain(QString symbol, int days, double rate);
  // "IBKR (per your market-data subscriptions)" until a chain sets it.
  QString delayLabel() const { return delayLabel_; }

  static constexpr qint64 kMaxAnswerBytes = 64LL << 20;

 private:
  using Ok = std::function<void(std::optional<Json>)>;
  using Fail = std::function<void(std::exception_ptr)>;
  void get(const QString& path, const Query& query, Ok ok, Fail fail);
  // The pair of snapshot calls: the first opens the gateway's lines, the second, after the pause, answers.
  void snapshot(const QString& conids, const QString& fields, std::function<void(std::vector<Json>)> ok,
                Fail fail);

  int port_;
  PortalOptions options_;
  QString delayLabel_ = "IBKR (per your market-data subscriptions)";
  std::unique_ptr<QNetworkAccessManager> net_;
};

}  // namespace tn::live
