// One server-sent-event stream over HTTP(S): its own HTTP client, no credentials but those in the address, no
// redirects, a time limit on the answer (never on a quiet stream), and the wire parser's bounds.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "fenwold_desk/model/sse_wire.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace tn::fenwold {

struct SseCallbacks {
  std::function<void()> onBye;
  std::function<void(const std::string&)> onError;
  std::function<void(std::string kind, std::string id, std::string data)> onEvent;
};

struct SseOptions {
  std::chrono::milliseconds answerTimeout{60000};
  tn::sse::Limits limits;
};

class SseConnection : public QObject {
 public:
  SseConnection(const QUrl& address, SseCallbacks callbacks, SseOptions options, QObject* parent);
  ~SseConnection() override;

  // Idempotent; afterwards no callback of this connection runs. The owner then calls deleteLater.
  void close();
  bool closed() const { return closed_; }
  static int liveCount();  // connections not yet destroyed

 private:
  struct Feed;
  void start();
  void onHeaders();
  void onData();
  void onFinished();
  void fail(const std::string& text);
  void teardown();

  QUrl address_;
  SseCallbacks callbacks_;
  SseOptions options_;
  sse::Parser parser_;
  QNetworkAccessManager* manager_ = nullptr;
  QPointer<QNetworkReply> reply_;
  QObject* answerTimer_ = nullptr;
  bool closed_ = false;
  bool over_ = false;  // failed, ended or said bye: nothing more is reported
};

// Opens the stream in the background; the callbacks run on this thread, never inside openSse itself.
SseConnection* openSse(const QUrl& address, SseCallbacks callbacks, SseOptions options = {},
                       QObject* parent = nullptr);

}  // namespace tn::fenwold
