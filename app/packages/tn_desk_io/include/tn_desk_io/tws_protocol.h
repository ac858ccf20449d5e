// The state of one TWS API session and the routing of the server's messages: the server version, the
// accounts, the notices (the last 10,000), the market-data type, and the handlers and completions of open
// requests keyed by request id. Plain C++ fed with decoded frames; the socket client owns the timers.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tn::live::tws {

class TwsProtocol {
 public:
  using Fields = std::vector<std::string>;
  using Handler = std::function<void(const Fields&)>;
  using Signal = std::function<void()>;
  struct Notice {
    std::int64_t requestId = -1;
    std::int64_t code = 0;
    std::string text;
  };
  static constexpr std::size_t kKeptNotices = 10'000;

  // Routes one incoming message (the first one answers the handshake). Messages too short for their kind
  // are ignored and counted.
  void dispatch(const Fields& fields);

  // One-shot signals: each fires at most once per session.
  void onServerVersion(Signal s) { serverVersionSignal_ = std::move(s); }
  void onNextValidId(Signal s) { nextIdSignal_ = std::move(s); }
  // The handler receives every message for the request id; the completion fires when the request ends.
  void setHandler(std::int64_t requestId, Handler h) { handlers_[requestId] = std::move(h); }
  void removeHandler(std::int64_t requestId) { handlers_.erase(requestId); }
  void setCompletion(std::int64_t requestId, Signal s) { completions_[requestId] = std::move(s); }
  void removeCompletion(std::int64_t requestId) { completions_.erase(requestId); }

  // The next request id: 9001 first.
  std::int64_t nextId() { return ++lastId_; }

  std::int64_t serverVersion() const { return serverVersion_; }
  const std::vector<std::string>& accounts() const { return accounts_; }
  const std::deque<Notice>& messages() const { return messages_; }
  std::optional<std::int64_t> marketDataType() const { return marketDataType_; }
  std::size_t malformed() const { return malformed_; }
  // "<code> <text>" of the last notice, or "no message from IBKR".
  std::string lastMessage() const;
  // True when there is an account and every one begins with "DU".
  bool paper() const;
  // "IBKR <accounts> (<paper|live>) on <host>:<port>, server v<version>".
  std::string greeting(std::string_view host, int port) const;

 private:
  void run(std::int64_t requestId, const Fields& fields);
  void end(std::int64_t requestId);
  static void fire(Signal& s, bool& fired);

  std::int64_t serverVersion_ = 0;
  std::vector<std::string> accounts_;
  std::deque<Notice> messages_;
  std::optional<std::int64_t> marketDataType_;
  std::map<std::int64_t, Handler> handlers_;
  std::map<std::int64_t, Signal> completions_;
  Signal serverVersionSignal_, nextIdSignal_;
  bool serverVersionFired_ = false, nextIdFired_ = false;
  std::int64_t lastId_ = 9000;
  std::size_t malformed_ = 0;
};

}  // namespace tn::live::tws
