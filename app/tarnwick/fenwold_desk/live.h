// The live desk of one controller: loads the desk sections from the console, keeps them current from the
// event stream (one-time ticket, resume from the last event id, back-off), and turns events into debounced
// reloads. A refusal is never final: a refused ticket is asked again after the back-off (and at once by
// start()), a refused section stops the desk until it starts again after the back-off. Everything runs on
// the UI thread.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "fenwold_desk/model/desk_core.h"
#include "fenwold_desk/sse_io.h"

namespace tn::app {
class AppController;
}

namespace tn::fenwold {

// The desk's clock and limits; tests set them on the controller before the model is made.
struct DeskEnv {
  std::function<Time()> now = [] { return systemNow(); };
  std::chrono::milliseconds sectionTimeout{40000}, researchTimeout{40000}, ticketTimeout{60000},
      reloadEvery{60000};
  SseOptions stream;
  DeskLimits limits;
};

// The stream address: "url" (https, or http to a loopback host) with the ticket and the last id appended as
// query items; none when the address is not one the ticket may be sent to.
std::optional<QUrl> deskStreamAddress(const std::string& url, const std::string& ticket,
                                      const std::string& lastId);

class DeskLive : public QObject {
  Q_OBJECT
 public:
  static DeskLive& of(app::AppController& controller);
  explicit DeskLive(app::AppController& controller);
  ~DeskLive() override;

  bool allowed() const;  // signed in, and the firm is internal
  void start();
  void stop();
  // The section's reply, or null when it was not loaded (not allowed, refused, failed, or signed out since).
  QFuture<std::shared_ptr<const Json>> refresh(const std::string& section);
  void soon(const std::string& section, std::chrono::milliseconds delay = std::chrono::milliseconds(1500));

  const DeskModelCore& model() const { return core_; }
  StreamState state() const { return state_; }
  bool running() const { return running_; }
  int attempts() const { return attempts_; }
  bool loadInFlight(std::string_view section) const;
  bool busy() const;
  // Why the stream is not live (the service's words or the reader's), empty while it is.
  const std::string& lastStreamFailure() const { return lastFailure_; }

 signals:
  void changed();

 private:
  void connectStream();
  void again(bool quick);
  // The ticket refused (401, 403): "Refused" until the service accepts, asked again after the back-off.
  void refusedAgain();
  // A section refused (403) stopped the desk: it starts again after the back-off.
  void restartLater();
  // The one pending retry (a reconnect or a restart), replacing any other.
  void retryAfter(std::chrono::milliseconds delay, std::function<void()> step);
  void onEvent(const std::string& kind, const std::string& id, const std::string& data);
  void setState(StreamState s);
  void armRefresh();
  void dropConnection();
  void signedOut();
  static void cancel(QObject*& timer);

  app::AppController& app_;
  DeskEnv& env_;
  DeskModelCore core_;
  StreamState state_ = StreamState::off;
  bool running_ = false;
  int attempts_ = 0;
  unsigned connectGeneration_ = 0, signInGeneration_ = 0;
  unsigned runGeneration_ = 0;  // one more at every stop: an answer to a stopped run stops no newer one
  SseConnection* connection_ = nullptr;
  QObject* retryTimer_ = nullptr;
  QObject* refreshTimer_ = nullptr;
  std::map<std::string, QObject*> pending_;
  std::map<std::string, int, std::less<>> inFlight_;
  std::string lastFailure_;
};

}  // namespace tn::fenwold
