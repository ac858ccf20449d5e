// The state of the live desk without any I/O: section replies as loaded, their errors, the accepted events,
// the option-chain snapshots, the P&L ticks and the last IBKR limit, and how each stream event changes them.
// The Qt model feeds it console answers and stream events and acts on the reloads it asks for.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/json.h"
#include "tn_core/time.h"

namespace tn::fenwold {

struct DeskLimits {
  std::size_t eventsCutAt = 600, eventsKept = 500;
  std::size_t maxTicks = 10000, maxChains = 1000;
  int maxDepth = 512;
};

struct DeskEvent {
  std::string kind;
  std::shared_ptr<const Json> data;  // an object
  Time at;
};

struct Reload {
  std::string section;
  std::chrono::milliseconds delay;
  bool operator==(const Reload&) const = default;
};

enum class StreamState { off, connecting, live, retrying, refused };
std::string toString(StreamState s);  // "StreamState.off" …

// The wait before the next connection: 200 ms after a goodbye, else 2^clamp(attempts, 0, 5) s within 1–30 s.
std::chrono::milliseconds retryDelay(int attempts, bool quick);

// The key a value is filed under: a text itself, null or missing "null", anything else its JSON text.
std::string deskKey(const Json* v);

class DeskModelCore {
 public:
  using Shared = std::shared_ptr<const Json>;
  explicit DeskModelCore(DeskLimits limits = {});

  // A section's reply: replaces its entry (kept in first-load order) and clears its error.
  void stored(std::string_view section, Json reply);
  void failed(std::string_view section, std::string text);

  struct Outcome {
    bool hello = false, accepted = false, notify = false;
    std::vector<Reload> reloads;
  };
  // One stream event: its id is always taken; data that is not a bounded JSON object is ignored.
  Outcome apply(std::string_view kind, std::string_view id, std::string_view data, Time now);
  void clear();  // sign-out: nothing of the previous user stays

  const std::vector<std::pair<std::string, Shared>>& sections() const { return sections_; }
  Shared section(std::string_view name) const;
  bool loaded(std::string_view name) const { return section(name) != nullptr; }
  const std::map<std::string, std::string, std::less<>>& errors() const { return errors_; }
  const std::vector<DeskEvent>& events() const { return events_; }  // newest first
  const std::vector<std::pair<std::string, Shared>>& chains() const { return chains_; }
  Shared chain(std::string_view underlying) const;
  const std::deque<Shared>& ticks() const { return ticks_; }
  const Shared& ibkrLimit() const { return ibkrLimit_; }
  const std::string& lastId() const { return lastId_; }
  const std::optional<Time>& lastEventAt() const { return lastEventAt_; }
  long long eventCount() const { return eventCount_; }
  // Bumped on every change of the part, so views can tell cheaply whether to rebuild.
  unsigned sectionsVersion() const { return sectionsVersion_; }
  unsigned eventsVersion() const { return eventsVersion_; }
  unsigned chainsVersion() const { return chainsVersion_; }

 private:
  void putChain(std::string key, Json snapshot);
  void addTick(Json tick);

  DeskLimits limits_;
  std::vector<std::pair<std::string, Shared>> sections_;
  std::map<std::string, std::string, std::less<>> errors_;
  std::vector<DeskEvent> events_;
  std::vector<std::pair<std::string, Shared>> chains_;
  std::deque<Shared> ticks_;  // the oldest drops off the front, without moving the rest
  Shared ibkrLimit_;
  std::string lastId_;
  std::optional<Time> lastEventAt_;
  long long eventCount_ = 0;
  unsigned sectionsVersion_ = 0, eventsVersion_ = 0, chainsVersion_ = 0;
};

}  // namespace tn::fenwold
