/*
 * Builds and edits lists of option legs, each leg holding an index into a data set's quotes rather
 * than the contract itself. Because of that, a leg only has meaning next to the data set it was
 * made on, and remapLegs must carry the list over when the quotes change. The quick structures
 * filter the quotes with candidateStrikes and then pick strikes from that sorted list with
 * nearestStrike, aiming at fixed multiples of the spot.
 */
#include "legs.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace tn::workspace {

bool usable(const Quote& q) { return std::isfinite(q.strike) && std::isfinite(q.spot) && std::isfinite(q.T); }

const Quote* legQuote(const Dataset& d, const Leg& leg) {
  return leg.index < d.quotes().size() ? &d.quotes()[leg.index] : nullptr;
}

// A zero quantity is dropped here and erased in stepLeg, which together keep zero legs out of the
// list.
void addLeg(std::vector<Leg>& legs, std::size_t contract, int32_t qty) {
  if (qty != 0) legs.push_back({contract, qty});
}

void stepLeg(std::vector<Leg>& legs, std::size_t i, int32_t delta) {
  if (i >= legs.size()) return;
  legs[i].qty += delta;
  if (legs[i].qty == 0) legs.erase(legs.begin() + static_cast<std::ptrdiff_t>(i));
}

std::vector<std::size_t> candidateStrikes(const Dataset& d, std::string_view underlying, std::string_view expiry,
                                          bool call) {
  std::vector<std::size_t> out;
  const auto& qs = d.quotes();
  for (std::size_t i : d.rowsOf(underlying)) {
    const Quote& q = qs[i];
    if (q.call == call && usable(q) && Dataset::expiryKey(q) == expiry) out.push_back(i);
  }
  // The lambda compares strikes through the indices, so the result still points into the data
  // set's own quote order.
  std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) { return qs[a].strike < qs[b].strike; });
  return out;
}

std::size_t nearestStrike(const Dataset& d, const std::vector<std::size_t>& candidates, double target) {
  std::size_t best = candidates.front();
  for (std::size_t k = 1; k < candidates.size(); ++k) {
    const std::size_t c = candidates[k];
    // The negated "<" moves on when distances are equal: for target 100 with strikes 95 and 105, 5
    // < 5 is false, so 105 replaces 95.
    if (!(std::abs(d.quotes()[best].strike - target) < std::abs(d.quotes()[c].strike - target))) best = c;
  }
  return best;
}

QuickStructure quickStructureNamed(std::string_view name) {
  if (name == "vertical") return QuickStructure::vertical;
  if (name == "fly") return QuickStructure::fly;
  return QuickStructure::condor;
}

std::optional<std::vector<Leg>> quickStructure(QuickStructure kind, const Dataset& d, std::string_view underlying,
                                               std::string_view expiry) {
  const auto calls = candidateStrikes(d, underlying, expiry, true);
  const auto puts = candidateStrikes(d, underlying, expiry, false);
  // Only the condor touches puts. This test also meets the non-empty precondition of nearestStrike
  // and of calls.front().
  if (calls.empty() || (kind == QuickStructure::condor && puts.empty())) return std::nullopt;
  // One spot, from the lowest call strike, anchors each leg. At 200 the condor aims at 188, 194,
  // 206 and 212.
  const double x = d.quotes()[calls.front()].spot;
  std::vector<Leg> legs;
  switch (kind) {
    case QuickStructure::vertical:
      legs = {{nearestStrike(d, calls, x), 1}, {nearestStrike(d, calls, 1.03 * x), -1}};
      break;
    case QuickStructure::condor:
      legs = {{nearestStrike(d, puts, 0.94 * x), 1},
              {nearestStrike(d, puts, 0.97 * x), -1},
              {nearestStrike(d, calls, 1.03 * x), -1},
              {nearestStrike(d, calls, 1.06 * x), 1}};
      break;
    case QuickStructure::fly:
      legs = {{nearestStrike(d, calls, 0.97 * x), 1}, {nearestStrike(d, calls, x), -2},
              {nearestStrike(d, calls, 1.03 * x), 1}};
      break;
  }
  return legs;
}

std::string quickStructureMissing(QuickStructure kind, const Dataset& d, std::string_view underlying,
                                  std::string_view expiry) {
  const char* name = kind == QuickStructure::vertical ? "a long call vertical"
                     : kind == QuickStructure::fly    ? "a long call butterfly"
                                                      : "an iron condor";
  // Calls are checked first, so an expiry lacking both sides is reported as having no calls.
  const bool noCalls = candidateStrikes(d, underlying, expiry, true).empty();
  return std::string("This expiry has no ") + (noCalls ? "calls" : "puts") + " for " + name + ".";
}

Remapped remapLegs(std::span<const Leg> legs, const std::vector<Quote>& from, const std::vector<Quote>& to) {
  using Id = std::tuple<std::string, std::string, bool, double>;
  auto id = [](const Quote& q) { return Id{q.label(), q.expiry, q.call, q.strike}; };
  // Quotes with a non-finite strike stay out, because a NaN inside the tuple would break the
  // ordering the map relies on. emplace leaves an existing entry alone, so the first of several
  // identical contracts wins.
  std::map<Id, std::size_t> first;
  for (std::size_t i = 0; i < to.size(); ++i)
    if (std::isfinite(to[i].strike)) first.emplace(id(to[i]), i);
  Remapped out;
  for (const Leg& l : legs) {
    if (l.index >= from.size() || !std::isfinite(from[l.index].strike)) {
      ++out.dropped;
      continue;
    }
    auto it = first.find(id(from[l.index]));
    if (it == first.end()) {
      ++out.dropped;
      continue;
    }
    out.legs.push_back({it->second, l.qty});
  }
  return out;
}

}  // namespace tn::workspace
