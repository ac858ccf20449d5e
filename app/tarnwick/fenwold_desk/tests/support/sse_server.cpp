/*
 * Serves event streams to tests over plain loopback sockets. A connection is read until its
 * request head is complete; the request is then recorded and passed with an SseStream to the
 * handler, or answered with the default head when there is none. Through the stream a test writes
 * raw bytes, ends or resets the connection, also after the handler has returned. One request is
 * served per connection.
 */
#include "sse_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <gtest/gtest.h>
#include <sys/socket.h>

namespace tn::testing {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// Pumps events while it waits, so that a client on the same thread can read and make room. Gives
// up after ten seconds.
void flush(QTcpSocket* s) {
  QElapsedTimer clock;
  clock.start();
  while (s && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0 && clock.elapsed() < 10000) {
    s->waitForBytesWritten(50);
    QCoreApplication::processEvents();
  }
}

}  // namespace

// Headers given by the caller replace the defaults altogether; they are not merged.
void SseStream::head(int status, std::vector<std::pair<std::string, std::string>> headers) {
  if (headers.empty()) {
    headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}, {"Connection", "close"}};
  }
  std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  for (const auto& [k, v] : headers) text += k + ": " + v + "\r\n";
  write(text + "\r\n");
}

void SseStream::write(const std::string& bytes) {
  if (!socket_) return;
  socket_->write(bytes.data(), qint64(bytes.size()));
  socket_->flush();
}

void SseStream::writeInPieces(const std::string& bytes, const std::vector<std::size_t>& sizes) {
  std::size_t at = 0, k = 0;
  while (at < bytes.size() && socket_) {
    // The sizes repeat in turn: {3, 7} cuts 18 bytes into 3, 7, 3 and 5. A size of 0 counts as 1,
    // or the loop would not advance.
    const std::size_t n = sizes.empty() ? 1 : std::max<std::size_t>(1, sizes[k++ % sizes.size()]);
    write(bytes.substr(at, n));
    // Each piece is written out before the next, since pieces waiting together could leave as one.
    flush(socket_);
    at += n;
  }
}

void SseStream::end() {
  if (!socket_) return;
  flush(socket_);
  socket_->disconnectFromHost();
}

void SseStream::reset() {
  if (!socket_) return;
  // A zero linger turns the close into a reset.
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // The descriptor has to be read and the linger set before abort, which closes the socket.
  const int fd = int(socket_->socketDescriptor());
  struct linger l {1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  socket_->abort();
}

bool SseStream::clientClosed() const {
  return !socket_ || socket_->state() != QAbstractSocket::ConnectedState;
}

SseServer::SseServer() {
  if (!server_.listen(QHostAddress::LocalHost, 0)) ADD_FAILURE() << "the event-stream server cannot listen";
  connect(&server_, &QTcpServer::newConnection, this, &SseServer::onConnection);
}

QUrl SseServer::url(const std::string& pathAndQuery) const {
  return QUrl(QString::fromStdString("http://127.0.0.1:" + std::to_string(server_.serverPort()) + pathAndQuery));
}

int SseServer::openStreams() const {
  int n = 0;
  for (const auto& s : streams_) n += s->clientClosed() ? 0 : 1;
  return n;
}

void SseServer::onConnection() {
  // One signal can stand for several waiting connections, so the queue is emptied.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    auto buffer = std::make_shared<std::string>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
      // After the head has been served, further bytes from the client are read and dropped.
      if (buffer->empty() && socket->property("served").toBool()) {
        socket->readAll();
        return;
      }
      const QByteArray bytes = socket->readAll();
      if (socket->property("served").toBool()) return;
      buffer->append(bytes.constData(), std::size_t(bytes.size()));
      const auto endOfHead = buffer->find("\r\n\r\n");
      if (endOfHead == std::string::npos) return;
      socket->setProperty("served", true);
      SseRequest request;
      std::size_t at = buffer->find("\r\n");
      const std::string first = buffer->substr(0, at);
      // In "GET /events HTTP/1.1" the target is what lies between the first and the last space.
      const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
      request.method = first.substr(0, sp1);
      request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
      // at stands on the line end before a header, and endOfHead is the one that closes the last
      // header, so the loop stops there. Names are stored in lower case, and a repeated header
      // keeps its last value.
      while (at < endOfHead) {
        const std::size_t next = buffer->find("\r\n", at + 2);
        const std::string l = buffer->substr(at + 2, next - at - 2);
        const auto colon = l.find(':');
        if (colon != std::string::npos) request.headers[lower(l.substr(0, colon))] = trim(l.substr(colon + 1));
        at = next;
      }
      buffer->clear();
      requests_.push_back(request);
      auto stream = std::make_shared<SseStream>(socket);
      streams_.push_back(stream);
      if (handler_) {
        handler_(request, stream);
      } else {
        stream->head();
      }
    });
  }
}

}  // namespace tn::testing
