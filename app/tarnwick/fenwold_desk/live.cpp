/*
 * Turns console replies and stream events into the state of one desk, and emits changed() for the
 * views to redraw from. A section goes through refresh() into the core. The stream goes through
 * connectStream(), which exchanges a ticket for an address and opens it, then through onEvent(),
 * whose reloads come back to refresh() by way of soon(). Answers arrive late and out of order, so
 * each carries the generation it was asked under and is checked against the current one.
 * Reconnects and restarts share one retry timer and one attempt count.
 */
#include "live.h"

#include <QLoggingCategory>
#include <QPromise>

#include "app/controller.h"
#include "tn_api/api_exception.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_api/net_text.h"
#include "tn_design_system/clock.h"

// With the threshold at warning, the info lines below stay silent until the category is enabled by
// a logging rule; stream failures show by default.
Q_LOGGING_CATEGORY(lcFenwold, "tn.fenwold", QtWarningMsg)

namespace tn::fenwold {
namespace {

using Shared = std::shared_ptr<const Json>;

const char* const kRefused = "The Fenwold Desk is for the internal firm only.";

// Query-component encoding: unreserved bytes as they are, a space as "+", every other byte %XX.
std::string queryEncoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Bytes are read as unsigned so that one above 0x7F gives a table index from 0 to 15 when
  // shifted, not a negative one.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(char(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      // High half first: "/" is 0x2F, so it becomes "%2F".
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}

}  // namespace

std::optional<QUrl> deskStreamAddress(const std::string& url, const std::string& ticket,
                                      const std::string& lastId) {
  QUrl u(QString::fromStdString(url), QUrl::StrictMode);
  if (!u.isValid() || u.isRelative() || u.host().isEmpty() || !isSafeAddress(u)) return std::nullopt;
  // The query is taken and put back in encoded form, so items already in the address are not
  // encoded twice. With "?a=1", ticket "x y" and last id "7" it becomes "a=1&ticket=x+y&since=7".
  std::string query = u.query(QUrl::FullyEncoded).toStdString();
  if (!query.empty()) query += "&";
  query += "ticket=" + queryEncoded(ticket);
  if (!lastId.empty()) query += "&since=" + queryEncoded(lastId);
  u.setQuery(QString::fromStdString(query), QUrl::StrictMode);
  return u;
}

DeskLive& DeskLive::of(app::AppController& controller) {
  return controller.extension<DeskLive>();
}

DeskLive::DeskLive(app::AppController& controller)
    : app_(controller), env_(controller.extension<DeskEnv>()), core_(env_.limits) {
  connect(&app_, &app::AppController::signingOut, this, &DeskLive::signedOut);
}

DeskLive::~DeskLive() {
  // Silence the stream before the members it reports to go.
  dropConnection();
}

bool DeskLive::allowed() const {
  return app_.me().has_value() && app_.me()->firm().internal();
}

void DeskLive::setState(StreamState s) {
  // The log skips the first 12 characters of the state's text, so every text toString() gives must
  // be at least that long.
  if (s != state_) qCInfo(lcFenwold, "stream %s", toString(s).c_str() + 12);
  state_ = s;
}

void DeskLive::cancel(QObject*& timer) {
  // Deletion is deferred, so a timer's step may cancel its own context while it runs. The steps
  // also compare their context with the slot, which tells a replaced timer from the current one.
  if (timer) timer->deleteLater();  // deleting the context cancels the timer
  timer = nullptr;
}

void DeskLive::dropConnection() {
  if (!connection_) return;
  // Closed first, and deleted later instead of at once, because again() gets here from the
  // connection's own callbacks.
  connection_->close();
  connection_->deleteLater();
  connection_ = nullptr;
}

void DeskLive::start() {
  if (!allowed()) return;
  if (running_) {
    // A refused stream is asked again at once (a Refresh, a desk page opened anew): the service may take it.
    if (state_ == StreamState::refused) {
      cancel(retryTimer_);
      connectStream();
    }
    return;
  }
  cancel(retryTimer_);  // a restart after a refused section, made sooner
  // Set before the calls below: connectStream() does nothing while the desk is not running.
  running_ = true;
  for (const char* s : {"summary", "pnl", "positions", "alerts"}) refresh(s);
  connectStream();
  armRefresh();
}

void DeskLive::armRefresh() {
  cancel(refreshTimer_);
  refreshTimer_ = new QObject(this);
  QObject* ctx = refreshTimer_;
  TnClock::singleShot(int(env_.reloadEvery.count()), ctx, [this, ctx] {
    if (refreshTimer_ != ctx) return;
    if (!allowed()) return stop();
    // The names are copied so that nothing refresh() sets off can disturb the walk over the core's
    // sections.
    std::vector<std::string> names;
    for (const auto& [name, _] : core_.sections()) names.push_back(name);
    for (const auto& n : names) refresh(n);
    armRefresh();
  });
}

void DeskLive::stop() {
  running_ = false;
  // Section answers still on their way are stored all the same; the new number only keeps their
  // refusals from stopping a later run.
  ++runGeneration_;
  ++connectGeneration_;  // a ticket still on its way is dropped unused
  dropConnection();
  cancel(retryTimer_);
  cancel(refreshTimer_);
  setState(StreamState::off);
  emit changed();
}

void DeskLive::signedOut() {
  stop();
  for (auto& [_, t] : pending_) cancel(t);
  pending_.clear();
  core_.clear();
  // Answers asked for by the previous user now fail the check in refresh(). inFlight_ is left
  // alone, since each of those answers still takes its own count down.
  ++signInGeneration_;
  attempts_ = 0;
  lastFailure_.clear();
  emit changed();
}

bool DeskLive::loadInFlight(std::string_view section) const {
  auto it = inFlight_.find(section);
  return it != inFlight_.end() && it->second > 0;
}

bool DeskLive::busy() const {
  for (const auto& [_, n] : inFlight_) {
    if (n > 0) return true;
  }
  return running_ && state_ == StreamState::connecting;
}

QFuture<Shared> DeskLive::refresh(const std::string& section) {
  if (!allowed()) return QtFuture::makeReadyFuture<Shared>(nullptr);
  ++inFlight_[section];
  const unsigned generation = signInGeneration_, run = runGeneration_;
  return app_.api().call("desk/" + section, {.timeout = env_.sectionTimeout}) |
         tn::then(this, [this, section, generation, run](QFuture<Json> f) -> Shared {
           // Counted down before any early return, or loadInFlight() would stay true for an
           // outdated answer.
           --inFlight_[section];
           if (generation != signInGeneration_) return nullptr;  // an answer for the previous user
           try {
             Json reply = f.result();
             core_.stored(section, std::move(reply));
             qCInfo(lcFenwold, "section %s loaded", section.c_str());
             emit changed();
             return core_.section(section);
           } catch (const ApiException& e) {
             qCInfo(lcFenwold, "section %s failed (%d)", section.c_str(), e.status());
             if (e.status() == 403) {
               core_.failed(section, kRefused);
               // The whole desk stops, and starts again after the back-off (or sooner, from a page): a firm
               // the service refused now may be accepted later. A refusal sent to a run that has stopped
               // since (its other sections' answers, late) leaves the run started after it alone.
               if (run == runGeneration_) {
                 if (running_) stop();
                 // After stop() no timer is left, so a running desk schedules its restart here. A
                 // refusal met while already stopped keeps the pending timer, so it neither
                 // postpones the restart nor raises attempts_.
                 if (!retryTimer_) restartLater();
               }
             } else {
               core_.failed(section, e.message());
             }
           } catch (const std::exception& e) {
             qCInfo(lcFenwold, "section %s failed (0)", section.c_str());
             core_.failed(section, e.what());
           }
           emit changed();
           return nullptr;
         });
}

void DeskLive::soon(const std::string& section, std::chrono::milliseconds delay) {
  if (!core_.loaded(section)) return;  // events never make the first load of a section
  QObject*& slot = pending_[section];
  // Each call restarts the wait: with a delay of 1500 ms, calls at 0 and 1000 ms give one reload,
  // at 2500 ms.
  cancel(slot);
  slot = new QObject(this);
  QObject* ctx = slot;
  TnClock::singleShot(int(delay.count()), ctx, [this, section, ctx] {
    auto it = pending_.find(section);
    if (it == pending_.end() || it->second != ctx) return;
    cancel(it->second);
    pending_.erase(it);
    refresh(section);
  });
}

void DeskLive::connectStream() {
  if (!running_ || !allowed()) return;
  // A refused stream stays "Refused" while it is asked again, until the service accepts it.
  if (state_ != StreamState::refused)
    setState(attempts_ > 0 ? StreamState::retrying : StreamState::connecting);
  emit changed();
  const unsigned generation = ++connectGeneration_;
  app_.api().call("desk/stream", {.body = Json::object(), .timeout = env_.ticketTimeout}) |
      tn::then(this, [this, generation](QFuture<Json> f) {
        // A later connectStream() or a stop() has raised the generation, so only the newest ticket
        // can open a stream, and never beside an open one.
        if (!running_ || !allowed() || generation != connectGeneration_ || connection_) return;
        try {
          const Json reply = f.result();
          const auto address = deskStreamAddress(deskKey(jFind(reply, "url")),
                                                 deskKey(jFind(reply, "ticket")), core_.lastId());
          if (!address) {
            lastFailure_ = "the stream address must use https";
            qCWarning(lcFenwold, "stream failure: %s", lastFailure_.c_str());
            return again(false);
          }
          SseCallbacks callbacks{
              [this] { again(true); },
              [this](const std::string& e) {
                lastFailure_ = e;
                qCWarning(lcFenwold, "stream failure: %s", e.c_str());
                again(false);
              },
              [this](std::string kind, std::string id, std::string data) { onEvent(kind, id, data); }};
          connection_ = openSse(*address, std::move(callbacks), env_.stream, this);
        } catch (const ApiException& e) {
          lastFailure_ = e.message();
          qCWarning(lcFenwold, "stream failure: %s", e.message().c_str());
          if (e.status() == 401 || e.status() == 403) return refusedAgain();
          again(false);
        } catch (const std::exception& e) {
          lastFailure_ = e.what();
          again(false);
        }
      });
}

void DeskLive::again(bool quick) {
  dropConnection();
  if (!running_) return;
  // A quick retry leaves the count alone, so it does not lengthen later back-offs.
  if (!quick) ++attempts_;
  setState(StreamState::retrying);
  emit changed();
  retryAfter(retryDelay(attempts_, quick), [this] { connectStream(); });
}

void DeskLive::refusedAgain() {
  dropConnection();
  if (!running_) return;
  // attempts_ grows across refusals, failures and restarts alike; only a hello event or signing
  // out sets it back to zero.
  ++attempts_;
  setState(StreamState::refused);
  emit changed();
  retryAfter(retryDelay(attempts_, false), [this] { connectStream(); });
}

void DeskLive::restartLater() {
  ++attempts_;
  retryAfter(retryDelay(attempts_, false), [this] { start(); });
}

void DeskLive::retryAfter(std::chrono::milliseconds delay, std::function<void()> step) {
  cancel(retryTimer_);
  retryTimer_ = new QObject(this);
  QObject* ctx = retryTimer_;
  TnClock::singleShot(int(delay.count()), ctx, [this, ctx, step = std::move(step)] {
    if (retryTimer_ != ctx) return;
    // The slot is emptied before the step, which may arm the next retry in it.
    cancel(retryTimer_);
    step();
  });
}

void DeskLive::onEvent(const std::string& kind, const std::string& id, const std::string& data) {
  const auto out = core_.apply(kind, id, data, env_.now());
  // An accepted event alone makes the stream live but keeps the count; the back-off starts over
  // only with a hello.
  if (out.hello) attempts_ = 0;
  if (out.hello || out.accepted) {
    setState(StreamState::live);
    lastFailure_.clear();  // the stream is back: no failure to tell
  }
  for (const Reload& r : out.reloads) soon(r.section, r.delay);
  if (out.notify) emit changed();
}

}  // namespace tn::fenwold
