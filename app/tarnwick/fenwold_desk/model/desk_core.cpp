/*
 * Applies section replies and stream events to the desk's in-memory state and tells the caller
 * what to reload. A reply goes through stored, which also refills the ticks or chains it carries.
 * An event goes through apply, which records it, updates the ticks, a chain or the IBKR limit, and
 * returns the sections it makes stale. JSON is held by shared pointers to const, so a replaced
 * value lives on for a caller that still holds it. Version counters rise as sections, events and
 * chains change.
 */
#include "desk_core.h"

#include <algorithm>
#include <cmath>

namespace tn::fenwold {
namespace {

using namespace std::chrono_literals;

// Which sections each event kind makes stale, and after how long (one reload per burst per section).
std::vector<Reload> reloadsOf(std::string_view kind) {
  if (kind == "pnl") return {{"summary", 4000ms}};
  if (kind == "account") return {{"positions", 1500ms}, {"orders", 1500ms}};
  if (kind == "chain" || kind == "recorder") return {{"data", 6000ms}};
  if (kind == "order") return {{"orders", 1500ms}};
  if (kind == "fill") return {{"fills", 3000ms}, {"positions", 3000ms}};
  if (kind == "decision" || kind == "book" || kind == "hedge") return {{"strategy", 3000ms}, {"pnl", 3000ms}};
  if (kind == "limit") return {{"pnl", 3000ms}};
  if (kind == "alert") return {{"alerts", 1500ms}, {"summary", 1500ms}, {"pnl", 3000ms}};
  if (kind == "futures") return {{"futures", 500ms}};
  return {};
}

}  // namespace

std::string toString(StreamState s) {
  switch (s) {
    case StreamState::off: return "StreamState.off";
    case StreamState::connecting: return "StreamState.connecting";
    case StreamState::live: return "StreamState.live";
    case StreamState::retrying: return "StreamState.retrying";
    case StreamState::refused: return "StreamState.refused";
  }
  return "StreamState.off";
}

std::chrono::milliseconds retryDelay(int attempts, bool quick) {
  if (quick) return 200ms;
  const int n = std::clamp(attempts, 0, 5);
  // Attempt 3 gives 1000 << 3 = 8000 ms; attempt 5 gives 32000, cut to 30000. Clamping the count
  // first keeps the shift in range for negative or large counts.
  return std::chrono::milliseconds(std::clamp(1000LL << n, 1000LL, 30000LL));
}

std::string deskKey(const Json* v) {
  if (!v || v->is_null()) return "null";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  return textForm(*v);
}

DeskModelCore::DeskModelCore(DeskLimits limits) : limits_(limits) {}

DeskModelCore::Shared DeskModelCore::section(std::string_view name) const {
  for (const auto& [k, v] : sections_) {
    if (k == name) return v;
  }
  return nullptr;
}

DeskModelCore::Shared DeskModelCore::chain(std::string_view underlying) const {
  for (const auto& [k, v] : chains_) {
    if (k == underlying) return v;
  }
  return nullptr;
}

// A known key is replaced in place, so the chains keep their first-seen order and an update still
// gets in when the list is full.
void DeskModelCore::putChain(std::string key, Json snapshot) {
  ++chainsVersion_;
  auto shared = std::make_shared<const Json>(std::move(snapshot));
  for (auto& [k, v] : chains_) {
    if (k == key) {
      v = std::move(shared);
      return;
    }
  }
  if (chains_.size() >= limits_.maxChains) return;  // a new underlying past the bound is not kept
  chains_.emplace_back(std::move(key), std::move(shared));
}

void DeskModelCore::addTick(Json tick) {
  ticks_.push_back(std::make_shared<const Json>(std::move(tick)));
  while (ticks_.size() > limits_.maxTicks) ticks_.pop_front();
}

void DeskModelCore::stored(std::string_view section, Json reply) {
  auto shared = std::make_shared<const Json>(std::move(reply));
  bool found = false;
  for (auto& [k, v] : sections_) {
    if (k == section) {
      v = shared;
      found = true;
    }
  }
  if (!found) sections_.emplace_back(std::string(section), shared);
  // The map can be searched by string_view without building a string, and the erase then goes by
  // iterator.
  if (auto e = errors_.find(section); e != errors_.end()) errors_.erase(e);
  // A "ticks" or "chains" that is not a list counts as empty; elements that are not objects are skipped.
  if (section == "pnl") {
    // The reply is the new base: ticks gathered from the stream before it are dropped.
    ticks_.clear();
    if (const Json* t = jFind(*shared, "ticks"); t && t->is_array()) {
      for (const Json& tick : *t) {
        if (tick.is_object()) addTick(tick);
      }
    }
  } else if (section == "data") {
    // Each snapshot replaces the chain of its underlying whole, with no merge; chains the reply
    // does not name stay.
    if (const Json* c = jFind(*shared, "chains"); c && c->is_array()) {
      for (const Json& snapshot : *c) {
        if (snapshot.is_object()) putChain(deskKey(jFind(snapshot, "underlying")), snapshot);
      }
    }
  }
  ++sectionsVersion_;
}

// The last stored reply, if there is one, stays in place beside the error.
void DeskModelCore::failed(std::string_view section, std::string text) {
  errors_.insert_or_assign(std::string(section), std::move(text));
  ++sectionsVersion_;
}

DeskModelCore::Outcome DeskModelCore::apply(std::string_view kind, std::string_view id, std::string_view data,
                                            Time now) {
  Outcome out;
  // Taken before the kind or the data is looked at, so an event that is then ignored still moves
  // the last id on. An empty id leaves it as it was.
  if (!id.empty()) lastId_ = std::string(id);
  if (kind == "hello") {
    out.hello = out.notify = true;
    return out;
  }
  if (kind == "bye" || kind == "problem") return out;
  std::optional<Json> decoded = parseJsonBounded(data, limits_.maxDepth);
  if (!decoded || !decoded->is_object()) return out;
  auto object = std::make_shared<const Json>(std::move(*decoded));
  events_.insert(events_.begin(), DeskEvent{std::string(kind), object, now});
  // The list is trimmed in blocks: at the default limits the 601st event cuts it to 500, and the
  // next cut is 101 events away.
  if (events_.size() > limits_.eventsCutAt) events_.resize(limits_.eventsKept);
  ++eventCount_;
  lastEventAt_ = now;
  ++eventsVersion_;
  out.accepted = out.notify = true;
  if (kind == "pnl") {
    addTick(*object);
  } else if (kind == "chain") {
    const std::string key = deskKey(jFind(*object, "underlying"));
    // The event's fields are laid over a copy of the old snapshot, so those it does not carry
    // survive: ask 3 over bid 1 and ask 2 gives bid 1 and ask 3. A holder of the old snapshot sees
    // no change.
    Json merged = Json::object();
    if (Shared old = chain(key); old && old->is_object()) merged = *old;
    for (const auto& [k, v] : object->items()) merged[k] = v;
    putChain(key, std::move(merged));
  } else if (kind == "limit") {
    // A limit of another broker is still listed as an event but leaves the kept limit alone.
    if (const Json* b = jFind(*object, "broker"); b && b->is_string() && b->get<std::string>() == "ibkr") {
      ibkrLimit_ = object;
    }
  }
  out.reloads = reloadsOf(kind);
  return out;
}

void DeskModelCore::clear() {
  sections_.clear();
  errors_.clear();
  events_.clear();
  chains_.clear();
  ticks_.clear();
  ibkrLimit_.reset();
  lastId_.clear();
  lastEventAt_.reset();
  eventCount_ = 0;
  // The versions go up and not back to zero, or a view could meet a number it has already seen and
  // skip its rebuild.
  ++sectionsVersion_;
  ++eventsVersion_;
  ++chainsVersion_;
}

}  // namespace tn::fenwold
