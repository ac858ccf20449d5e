/*
 * Accepts sockets through Qt signals, parses one request from each and answers it from handlers or
 * canned responses set by the test. onConnection gathers bytes until head and body are complete,
 * then either wraps the socket in an HttpStream for a stream handler or passes the request to
 * serve, which picks a response and writes it whole, delayed, dripped or cut short. Both paths
 * record into requests_, but streams stay out of the unanswered_ count. New connections and
 * requests are noticed only while the event loop of the double's thread runs, so a waiting test
 * must keep pumping it. The hosted handlers compute their answers from the request body.
 */
#include "http_double.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "tn_core/closed_form.h"

namespace tn::testing {

namespace {

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Used for header names, so that lookups such as "content-length" work whatever case the client
// sent. The cast to unsigned char matters because tolower is undefined for negative values.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Per connection: the bytes read so far; a streaming answer reads nothing more.
struct Connection {
  QByteArray buffer;
  bool streaming = false;
};

// Pushes out pending bytes for at most ten seconds, so a client that stops reading cannot hang the
// test. It processes events between waits because a client in the same thread must run to drain
// its end; other handlers can therefore run inside this call.
void flushOut(QTcpSocket* s) {
  QElapsedTimer clock;
  clock.start();
  while (s && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0 &&
         clock.elapsed() < 10000) {
    s->waitForBytesWritten(50);
    QCoreApplication::processEvents();
  }
}

char hexDigit(std::size_t v) {
  return "0123456789ABCDEF"[v & 15];
}

// Chunk sizes are written in hexadecimal without leading zeros: 26 gives 'A', then '1' in front,
// so "1A". The do-while makes zero come out as "0" and not as an empty string.
std::string hexOf(std::size_t n) {
  std::string out;
  do {
    out.insert(out.begin(), hexDigit(n));
    n >>= 4;
  } while (n > 0);
  return out;
}

double at(const Json& list, std::size_t i) {
  return list.at(i).get<double>();
}

// σ with bsmPrice(σ) = price, by bisection; NaN outside the no-arbitrage bounds.
double solveSigma(bool call, double price, double S, double K, double T, double r, double q) {
  const double lo = bsmPrice(call, S, K, T, r, q, 1e-6), hi = bsmPrice(call, S, K, T, r, q, 10);
  // Written as a negation so that a NaN price is refused too, since each comparison with NaN is
  // false.
  if (!(price > lo && price < hi)) return std::nan("");
  double a = 1e-6, b = 10;
  // The price rises with σ, so each step keeps the half that holds the root. The interval of 10
  // shrinks below 1e-15 after about 54 halvings; for σ above 8 neighbouring doubles lie further
  // apart than that, and the cap of 200 ends the loop.
  for (int i = 0; i < 200 && b - a > 1e-15; ++i) {
    const double m = 0.5 * (a + b);
    (bsmPrice(call, S, K, T, r, q, m) < price ? a : b) = m;
  }
  return 0.5 * (a + b);
}

}  // namespace

HttpStream::HttpStream(QTcpSocket* socket) : socket_(socket) {}

// An empty header list selects the event-stream defaults; a given list replaces them all, and
// neither case adds a Content-Length. The head goes through send, not write, so it is never framed
// as a chunk.
void HttpStream::head(int status, std::vector<std::pair<std::string, std::string>> headers) {
  if (headers.empty()) {
    headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}, {"Connection", "close"}};
  }
  if (chunked_) headers.emplace_back("Transfer-Encoding", "chunked");
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (const auto& [k, v] : headers) text += k + ": " + v + "\r\n";
  send(text + "\r\n");
  headSent_ = true;
}

void HttpStream::send(const std::string& bytes) {
  if (!socket_) return;
  socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
  socket_->flush();
}

// Chunk framing starts once the head is out: "hello" becomes "5\r\nhello\r\n". An empty piece is
// skipped because a chunk of size zero would tell the client that the body has ended. Before
// head() the bytes go out raw.
void HttpStream::write(const std::string& bytes) {
  if (chunked_ && headSent_) {
    if (!bytes.empty()) send(hexOf(bytes.size()) + "\r\n" + bytes + "\r\n");
  } else {
    send(bytes);
  }
}

// With sizes {3, 5} ten bytes go out as 3, 5 and 2, since substr clips the last piece. A size of 0
// counts as 1, or the loop would not advance. In chunked mode each piece is also its own chunk.
void HttpStream::writeInPieces(const std::string& bytes, const std::vector<std::size_t>& sizes) {
  std::size_t at = 0, k = 0;
  // socket_ is a QPointer and is tested on each round, because flushOut runs the event loop and
  // the socket may be deleted there.
  while (at < bytes.size() && socket_) {
    const std::size_t n = sizes.empty() ? 1 : std::max<std::size_t>(1, sizes[k++ % sizes.size()]);
    write(bytes.substr(at, n));
    flushOut(socket_);
    at += n;
  }
}

void HttpStream::end() {
  if (!socket_) return;
  // The zero-size chunk marks a complete body; without it a chunked client would take the close
  // for a truncated answer.
  if (chunked_ && headSent_) send("0\r\n\r\n");
  flushOut(socket_);
  socket_->disconnectFromHost();
}

void HttpStream::reset() {
  if (!socket_) return;
  // A zero linger turns the close into a reset.
  struct linger l {
    1, 0
  };
  ::setsockopt(static_cast<int>(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  socket_->abort();
}

// Also true once the test itself has called end() or reset(), since it looks at the socket's state
// and not at who closed it.
bool HttpStream::clientClosed() const {
  return !socket_ || socket_->state() != QAbstractSocket::ConnectedState;
}

// Parsing without exceptions returns a discarded value for bad input, which is not an object, so
// callers can test it with is_object().
Json HttpRequest::json() const {
  return Json::parse(body, nullptr, false);
}

HttpResponse HttpResponse::json(int status, const Json& body, std::chrono::milliseconds delay) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump();
  r.delay = delay;
  return r;
}

HttpDouble::HttpDouble() : server_(std::make_unique<QTcpServer>()) {
  // Port 0 lets the system pick a free port, so doubles can run side by side; port() and baseUrl()
  // tell which one it was. A failed listen marks the test as failed but lets it go on.
  if (!server_->listen(QHostAddress::LocalHost, 0))
    ADD_FAILURE() << "http double: cannot listen on 127.0.0.1";
  connect(server_.get(), &QTcpServer::newConnection, this, &HttpDouble::onConnection);
}

HttpDouble::HttpDouble(const TlsIdentity& tls, const QHostAddress& address) : tls_(true) {
  auto server = std::make_unique<QSslServer>();
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificate(tls.leaf);
  config.setPrivateKey(tls.key);
  // No certificate is requested from the client; the check of the server's certificate stays the
  // client's business.
  config.setPeerVerifyMode(QSslSocket::VerifyNone);
  server->setSslConfiguration(config);
  if (!server->listen(address, 0))
    ADD_FAILURE() << "http double: cannot listen on " << address.toString().toStdString();
  // Only sockets whose handshake finished become pending connections.
  connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpDouble::onConnection);
  server_ = std::move(server);
}

HttpDouble::~HttpDouble() {
  server_->close();
}

QUrl HttpDouble::baseUrl() const {
  QUrl url;
  url.setScheme(tls_ ? "https" : "http");
  // The server address is null while the server is not listening; the loopback address then keeps
  // the URL well formed.
  url.setHost(server_->serverAddress().isNull() ? "127.0.0.1" : server_->serverAddress().toString());
  url.setPort(server_->serverPort());
  return url;
}

// The parts are joined as text and parsed strictly, so percent-encoding in the query is not
// repaired; a malformed string gives an invalid QUrl.
QUrl HttpDouble::url(const std::string& pathAndQuery) const {
  return QUrl(baseUrl().toString() + QString::fromStdString(pathAndQuery), QUrl::StrictMode);
}

void HttpDouble::onStream(const std::string& path, StreamHandler handler) {
  streamHandlers_[path] = std::move(handler);
}

int HttpDouble::openStreams() const {
  int n = 0;
  for (const auto& s : streams_) n += s->clientClosed() ? 0 : 1;
  return n;
}

quint16 HttpDouble::port() const {
  return server_->serverPort();
}

void HttpDouble::on(const std::string& path, Handler handler) {
  handlers_[path] = std::move(handler);
}

void HttpDouble::queue(HttpResponse response) {
  queue_.push_back(std::move(response));
}

// Matches the path without its query; when there is no '?', find returns npos and substr keeps the
// whole path. The result holds copies, so it survives clear().
std::vector<HttpRequest> HttpDouble::requestsTo(const std::string& path) const {
  std::vector<HttpRequest> out;
  for (const HttpRequest& r : requests_) {
    if (r.path.substr(0, r.path.find('?')) == path) out.push_back(r);
  }
  return out;
}

void HttpDouble::onConnection() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    auto conn = std::make_shared<Connection>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The shared Connection lives as long as this lambda, so a request split over several reads
    // accumulates in one buffer. Until it is complete each call returns early, and the next one
    // parses the head again from the start.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, conn] {
      if (conn->streaming) {
        socket->readAll();
        return;
      }
      conn->buffer += socket->readAll();
      const qsizetype end = conn->buffer.indexOf("\r\n\r\n");
      if (end < 0) return;
      const std::string head = conn->buffer.left(end).toStdString();
      HttpRequest req;
      std::size_t lineEnd = head.find("\r\n");
      const std::string requestLine = head.substr(0, lineEnd);
      // The first and last space delimit the target: "GET /a?b=1 HTTP/1.1" gives method "GET" and
      // path "/a?b=1".
      const std::size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
      req.method = requestLine.substr(0, sp1);
      req.path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
      while (at < head.size()) {
        std::size_t next = head.find("\r\n", at);
        if (next == std::string::npos) next = head.size();
        const std::string line = head.substr(at, next - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
          std::string value = line.substr(colon + 1);
          value.erase(0, value.find_first_not_of(' '));
          // A header sent twice keeps its last value.
          req.headers[lower(line.substr(0, colon))] = value;
        }
        at = next + 2;
      }
      std::size_t length = 0;
      if (auto it = req.headers.find("content-length"); it != req.headers.end())
        length = std::stoul(it->second);
      // The 4 is the blank line's "\r\n\r\n", which end does not include. Without a Content-Length
      // the length is 0 and the request is complete at once.
      if (static_cast<std::size_t>(conn->buffer.size()) < static_cast<std::size_t>(end) + 4 + length) return;
      req.body = conn->buffer.mid(end + 4, static_cast<qsizetype>(length)).toStdString();
      // Bytes beyond the declared body are dropped here, so a pipelined second request is not
      // served.
      conn->buffer.clear();
      const std::string route = req.path.substr(0, req.path.find('?'));
      if (auto it = streamHandlers_.find(route); it != streamHandlers_.end()) {
        // Set before the handler runs, because the handler may pump the event loop and re-enter
        // this lambda; later input is then read and thrown away.
        conn->streaming = true;
        req.arrived = std::chrono::steady_clock::now();
        requests_.push_back(req);
        auto stream = std::make_shared<HttpStream>(socket);
        streams_.push_back(stream);
        if (it->second) {
          it->second(req, stream);
        } else {
          stream->head();
        }
        return;
      }
      serve(socket, std::move(req));
    });
  }
}

// Chooses the response in the order path handler, queue, fallback, 404. The queue is consumed only
// by paths without their own handler, so a registered path never uses up a queued answer.
void HttpDouble::serve(QTcpSocket* socket, HttpRequest request) {
  if (unanswered_ > 0 && !overlap_) {
    ADD_FAILURE() << "http double: " << request.method << " " << request.path
                  << " arrived while another request was unanswered";
  }
  request.arrived = std::chrono::steady_clock::now();
  requests_.push_back(request);
  const std::string path = request.path.substr(0, request.path.find('?'));
  HttpResponse response;
  if (auto it = handlers_.find(path); it != handlers_.end()) {
    response = it->second(request);
  } else if (!queue_.empty()) {
    response = queue_.front();
    queue_.erase(queue_.begin());
  } else if (fallback_) {
    response = fallback_(request);
  } else {
    response = HttpResponse::json(404, Json{{"error", "no handler for " + path}});
  }
  if (drip_.count() > 0) response.drip = drip_;
  ++unanswered_;
  // Counted as answered once written or once the client has gone (a client time-out).
  auto done = std::make_shared<bool>(false);
  // Both the writer and the disconnected signal call this; the shared flag makes the second call
  // do nothing, so unanswered_ drops once per request.
  auto answered = [this, done] {
    if (*done) return;
    *done = true;
    --unanswered_;
  };
  connect(socket, &QTcpSocket::disconnected, this, answered);
  // The answer may be written after a delay, when the client has gone and deleteLater has
  // destroyed the socket; the guard then reads as null.
  QPointer<QTcpSocket> guard(socket);
  auto write = [guard, response, answered] {
    if (guard == nullptr || guard->state() != QAbstractSocket::ConnectedState) return answered();
    if (response.closeAfterBytes && *response.closeAfterBytes == 0) {
      answered();
      guard->abort();
      return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    if (!response.contentType.empty()) out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [k, v] : response.headers) out += k + ": " + v + "\r\n";
    // The length states the full body even if closeAfterBytes cuts the answer, so the client can
    // see that bytes are missing.
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (response.drip.count() > 0) {
      guard->write(out.data(), static_cast<qint64>(out.size()));
      // The socket owns the timer, so both go together. A three-byte body at 10 ms sends its bytes
      // at about 10, 20 and 30 ms and closes on the fourth tick, which is when the request counts
      // as answered.
      auto* pace = new QTimer(guard);
      auto at = std::make_shared<std::size_t>(0);
      QObject::connect(pace, &QTimer::timeout, guard, [guard, pace, at, body = response.body, answered] {
        if (guard->state() != QAbstractSocket::ConnectedState) return pace->stop();
        if (*at >= body.size()) {
          pace->stop();
          answered();
          guard->disconnectFromHost();
          return;
        }
        guard->write(body.data() + (*at)++, 1);
        guard->flush();
      });
      pace->start(response.drip);
      return;
    }
    out += response.body;
    // The limit counts head and body together; one at or above the full size sends the whole
    // answer. The drip branch returns earlier, so there only a limit of 0 has an effect.
    if (response.closeAfterBytes && *response.closeAfterBytes < out.size()) {
      guard->write(out.data(), static_cast<qint64>(*response.closeAfterBytes));
      guard->flush();
      answered();
      guard->disconnectFromHost();
      return;
    }
    guard->write(out.data(), static_cast<qint64>(out.size()));
    answered();
    guard->disconnectFromHost();
  };
  // With the double as context object, a pending delayed answer is dropped when the double is
  // destroyed.
  if (response.delay.count() > 0) {
    QTimer::singleShot(response.delay, this, write);
  } else {
    write();
  }
}

void HttpDouble::addHostedHandlers(std::string version) {
  const auto withVersion = [version](Json answer) {
    if (!version.empty()) answer["version"] = version;
    return answer;
  };
  const auto certificate = [](const std::string& route, std::size_t n) {
    return Json{{"route", route}, {"rows", n}, {"result_digest", std::string(64, 'a')}};
  };
  for (const std::string route : {"v1/iv/european/spot", "v1/iv/american"}) {
    on("/hosted/" + route, [=](const HttpRequest& req) {
      const Json b = req.json();
      const std::size_t n = b.at("price").size();
      Json sigma = Json::array();
      for (std::size_t i = 0; i < n; ++i) {
        const double s = solveSigma(b["is_call"][i].get<int>() != 0, at(b["price"], i), at(b["S"], i),
                                    at(b["K"], i), at(b["T"], i), at(b["r"], i), at(b["q"], i));
        // A price without a solution gives null in its place, so sigma keeps one entry per input
        // row.
        if (std::isnan(s)) {
          sigma.push_back(nullptr);
        } else {
          sigma.push_back(s);
        }
      }
      Json answer{{"sigma", sigma}, {"compute_ms", 1}};
      if (b.value("certificate", false)) answer["certificate"] = certificate(route, n);
      return HttpResponse::json(200, withVersion(answer));
    });
  }
  on("/hosted/v1/greeks/named", [=](const HttpRequest& req) {
    const Json b = req.json();
    const std::size_t n = b.at("S").size();
    const bool american = b.value("american", false);
    Json price = Json::array(), delta = Json::array(), gamma = Json::array(), vega = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
      const int kind = b["kind"][i].get<int>();
      // The two conventions are opposite: kind 0 means a call for European rows and a put for
      // American ones.
      const bool call = american ? kind != 0 : kind == 0;
      const double S = at(b["S"], i), K = at(b["K"], i), T = at(b["T"], i), r = at(b["r"], i),
                   q = at(b["q"], i), s = at(b["sigma"], i);
      price.push_back(bsmPrice(call, S, K, T, r, q, s));
      delta.push_back(bsmDelta(call, S, K, T, r, q, s));
      const double g = bsmGamma(S, K, T, r, q, s);
      gamma.push_back(g);
      // Vega follows from gamma by the Black–Scholes–Merton identity gamma·S²·σ·T: gamma 0.02, S
      // 100, σ 0.2 and T 1 give 40.
      vega.push_back(g * S * S * s * T);
    }
    Json answer{{"greeks", {{"price", price}, {"delta", delta}, {"gamma", gamma}, {"vega", vega}}}};
    if (b.value("certificate", false)) answer["certificate"] = certificate("v1/greeks/named", n);
    return HttpResponse::json(200, withVersion(answer));
  });
  on("/hosted/v1/greeks/european", [=](const HttpRequest& req) {
    const Json b = req.json();
    const std::size_t n = b.at("S").size();
    // Lists the exponents of five variables by total degree 0 to 3, the last exponent being what
    // the others leave over. It begins with [0,0,0,0,0] and [1,0,0,0,0] and has 56 entries (1 + 5
    // + 15 + 35).
    Json monomials = Json::array();
    for (int d = 0; d <= 3; ++d)
      for (int a = d; a >= 0; --a)
        for (int s = d - a; s >= 0; --s)
          for (int t = d - a - s; t >= 0; --t)
            for (int r = d - a - s - t; r >= 0; --r) monomials.push_back({a, s, t, r, d - a - s - t - r});
    Json derivatives = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
      Json row = Json::array();
      row.push_back(bsmPrice(b["kind"][i].get<int>() == 0, at(b["S"], i), at(b["K"], i), at(b["T"], i),
                             at(b["r"], i), at(b["q"], i), at(b["sigma"], i)));
      // Each row needs as many columns as there are monomials, so the 56 must change together with
      // the degree limit above.
      for (int c = 1; c < 56; ++c) row.push_back(0.0);
      derivatives.push_back(std::move(row));
    }
    return HttpResponse::json(200, withVersion(Json{{"monomials", monomials}, {"derivatives", derivatives}}));
  });
}

void spin(std::chrono::milliseconds time) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < time.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace tn::testing
