// A loopback HTTP/1.1 server for event-stream tests: it reads each request's head and hands the test a stream
// that keeps the socket, so the test writes the status, headers and event bytes itself, in any pieces, and
// ends the body cleanly or with a reset.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tn::testing {

struct SseRequest {
  std::string method, target;                  // the raw request target, query undecoded
  std::map<std::string, std::string> headers;  // names in lower case
};

class SseStream {
 public:
  explicit SseStream(QTcpSocket* socket) : socket_(socket) {}
  // The status line and headers; by default an event stream without a length, closed at its end.
  void head(int status = 200, std::vector<std::pair<std::string, std::string>> headers = {});
  void write(const std::string& bytes);
  // Each piece a separate write after the previous one left the socket.
  void writeInPieces(const std::string& bytes, const std::vector<std::size_t>& sizes);
  void end();    // flush, then a clean close
  void reset();  // the peer sees a connection reset
  bool clientClosed() const;

 private:
  QPointer<QTcpSocket> socket_;
};

class SseServer : public QObject {
 public:
  using Handler = std::function<void(const SseRequest&, std::shared_ptr<SseStream>)>;
  SseServer();
  QUrl url(const std::string& pathAndQuery = "/events") const;
  // Called for every request; with no handler the stream is answered with head() and left open.
  void onRequest(Handler handler) { handler_ = std::move(handler); }
  const std::vector<SseRequest>& requests() const { return requests_; }
  const std::vector<std::shared_ptr<SseStream>>& streams() const { return streams_; }
  int openStreams() const;

 private:
  void onConnection();
  QTcpServer server_;
  Handler handler_;
  std::vector<SseRequest> requests_;
  std::vector<std::shared_ptr<SseStream>> streams_;
};

}  // namespace tn::testing
