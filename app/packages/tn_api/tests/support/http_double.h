// A loopback HTTP/1.1 server for tests: listens on 127.0.0.1 (plain, or https with a test identity),
// records every request (method, path, headers, exact body bytes), answers with a status, a JSON body and an
// optional delay, and fails the running test when a request arrives while another one is still unanswered
// (unless overlap is allowed). A streaming route keeps its socket and lets the test write the answer itself.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_tls.h"
#include "tn_core/json.h"
#include "wait_scale.h"

namespace tn::testing {

struct HttpRequest {
  std::string method, path;                         // path with its query
  std::map<std::string, std::string> headers;       // names in lower case
  std::string body;                                 // the exact bytes
  std::chrono::steady_clock::time_point arrived{};  // when the whole request had been read
  Json json() const;                                // the body decoded (discarded when it is not JSON)
};

struct HttpResponse {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
  std::vector<std::pair<std::string, std::string>> headers;
  // The connection is closed after this many bytes of the answer (0: without answering).
  std::optional<std::size_t> closeAfterBytes{};
  // A trickle: the head at once, then the body one byte each time this passes (no idle limit ever runs out).
  std::chrono::milliseconds drip{0};
  std::string contentType = "application/json";
  static HttpResponse json(int status, const Json& body, std::chrono::milliseconds delay = {});
};

// The answer of a streaming route, written by the test: status and headers, then body bytes in any pieces,
// ended cleanly or with a reset. Works in the TLS mode too.
class HttpStream {
 public:
  explicit HttpStream(class QTcpSocket* socket);
  // Chunked transfer coding for everything written after head(); call it before head().
  void chunked() { chunked_ = true; }
  // The status line and headers; by default an event stream without a length, closed at its end.
  void head(int status = 200, std::vector<std::pair<std::string, std::string>> headers = {});
  void write(const std::string& bytes);
  // Each piece a separate socket write after the previous one was flushed (sizes repeat; empty: 1-byte drip).
  void writeInPieces(const std::string& bytes, const std::vector<std::size_t>& sizes);
  void end();    // flush, then a clean FIN
  void reset();  // SO_LINGER 0 and close: the peer sees a connection reset
  bool clientClosed() const;

 private:
  void send(const std::string& bytes);
  QPointer<class QTcpSocket> socket_;
  bool chunked_ = false, headSent_ = false;
};

class HttpDouble : public QObject {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  using StreamHandler = std::function<void(const HttpRequest&, std::shared_ptr<HttpStream>)>;

  HttpDouble();
  // https with the identity's leaf certificate, on the given address.
  explicit HttpDouble(const TlsIdentity& tls, const QHostAddress& address = QHostAddress::LocalHost);
  ~HttpDouble() override;

  QUrl baseUrl() const;                             // http://127.0.0.1:<port> (https:// in the TLS mode)
  QUrl url(const std::string& pathAndQuery) const;  // baseUrl() with this path and raw query
  // Several requests may be unanswered at once (concurrent clients).
  void allowOverlap(bool allow) { overlap_ = allow; }
  quint16 port() const;

  // The handler of one path (without its query); later calls replace it.
  void on(const std::string& path, Handler handler);
  // A streaming answer for one path: the handler gets the socket's stream (no handler: head() and left open).
  // Streams never count as unanswered requests.
  void onStream(const std::string& path, StreamHandler handler);
  const std::vector<std::shared_ptr<HttpStream>>& streams() const { return streams_; }
  int openStreams() const;
  // Answers in order for any path without its own handler, then the fallback, then 404.
  void queue(HttpResponse response);
  void setFallback(Handler handler) { fallback_ = std::move(handler); }
  // Every answer from now on trickles at this pace (0: written at once), whatever its handler says.
  void setDrip(std::chrono::milliseconds drip) { drip_ = drip; }
  const Handler& fallback() const { return fallback_; }
  // Closed-form handlers of the hosted routes under "/hosted/": IV by bisection on the Black–Scholes–Merton
  // price (also for American rows), named Greeks "price", "delta", "gamma", "vega" in closed form, the
  // Taylor route with graded monomials (the price and zeros). Every answer carries "version" when set.
  void addHostedHandlers(std::string version = "");

  const std::vector<HttpRequest>& requests() const { return requests_; }
  std::vector<HttpRequest> requestsTo(const std::string& path) const;
  void clear() { requests_.clear(); }

 private:
  void onConnection();
  void serve(class QTcpSocket* socket, HttpRequest request);

  std::unique_ptr<QTcpServer> server_;
  bool tls_ = false;
  bool overlap_ = false;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, StreamHandler> streamHandlers_;
  std::vector<std::shared_ptr<HttpStream>> streams_;
  std::vector<HttpResponse> queue_;
  Handler fallback_;
  std::chrono::milliseconds drip_{0};
  std::vector<HttpRequest> requests_;
  int unanswered_ = 0;
};

// Runs the event loop until the future finishes; false when the limit (scaled for sanitizer builds) passes
// first.
template <class T>
bool waitFor(const QFuture<T>& future, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  QElapsedTimer clock;
  clock.start();
  while (!future.isFinished()) {
    if (clock.elapsed() > scaledWait(limit).count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Runs the event loop for a while (to let stray requests arrive).
void spin(std::chrono::milliseconds time);

}  // namespace tn::testing
