// IbkrTws: the read-only client of the TWS / IB Gateway socket API on the user's machine: the session
// (handshake, start, data type) and the option chain of one underlying. It only moves bytes and time: the
// frames, the routing and every reader live in tn_desk_io. Every send passes the read-only rule first.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tn_core/models.h"
#include "tn_desk_io/tws_chain.h"
#include "tn_desk_io/tws_protocol.h"
#include "tn_desk_io/tws_wire.h"

namespace tn::live {

struct TwsConfig {
  QString host = "127.0.0.1";
  int port = 4002;
  int clientId = 77;
  int marketDataType = 3;
};

struct TwsTimings {
  std::chrono::milliseconds connect{5'000}, handshake{8'000}, nextId{10'000}, contractDetails{15'000},
      optionParameters{15'000}, underlying{3'000}, batch{8'000}, poll{250};
};

class IbkrTws : public QObject {
 public:
  IbkrTws(TwsConfig config, TwsTimings timings = {}, std::function<Time()> now = systemNow,
          QObject* parent = nullptr);
  ~IbkrTws() override;

  // Every call fails with an IbkrTwsError whose what() is the sentence to show.
  QFuture<QString> connect();
  QFuture<std::vector<Quote>> chain(QString symbol, int days, double rate);
  QFuture<void> close();
  bool paper() const { return protocol_.paper(); }
  std::optional<int> marketDataType() const;
  const tws::TwsProtocol& protocol() const { return protocol_; }

 private:
  using Fail = std::function<void(std::exception_ptr)>;
  using Next = std::function<void()>;
  void send(const std::vector<tws::Field>& fields);
  void onData();
  void connectThen(Next ok, Fail fail);
  // Calls next when the request ends or the limit passes (a time-out is no failure).
  void waitEnd(std::int64_t requestId, std::chrono::milliseconds limit, Next next);
  // Polls every poll interval until done holds (tested first right away) or the duration has passed.
  void pollUntil(std::chrono::milliseconds duration, std::function<bool()> done, Next next);
  // Opens a market-data line per contract, streams, then cancels them all.
  void stream(std::vector<std::pair<tws::Contract, tws::TwsProtocol::Handler>> requests,
              std::chrono::milliseconds duration, std::function<bool()> done, Next next);

  TwsConfig config_;
  TwsTimings timings_;
  std::function<Time()> now_;
  std::unique_ptr<QTcpSocket> socket_;
  tws::FrameDecoder decoder_;
  tws::TwsProtocol protocol_;
  Fail pending_;  // the running call's failure, for a stream the decoder refuses
};

}  // namespace tn::live
