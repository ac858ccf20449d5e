// One line of the hypothetical structure, the operations on the list, the quick structures and the re-map of
// legs onto a changed data set. Nothing here is ever an order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/models.h"

namespace tn::workspace {

struct Leg {
  std::size_t index = 0;  // into the data set's quotes
  int32_t qty = 0;        // > 0 bought at the ask, < 0 sold at the bid; never 0 in a list
  bool operator==(const Leg&) const = default;
};

// A quote takes part in rows, structures and statistics only when its strike, spot and T are finite.
bool usable(const Quote& q);

// The quote of a leg, or none when its index lies past the end of the list.
const Quote* legQuote(const Dataset& d, const Leg& leg);

void addLeg(std::vector<Leg>& legs, std::size_t contract, int32_t qty);
// "+" (delta +1) or "−" (delta −1) on the leg at position i; a leg that reaches 0 is removed.
void stepLeg(std::vector<Leg>& legs, std::size_t i, int32_t delta);

// Indices of the usable quotes of the underlying at the expiry key with the call flag, by strike ascending
// (stable, so equal strikes keep data-set order).
std::vector<std::size_t> candidateStrikes(const Dataset& d, std::string_view underlying, std::string_view expiry,
                                          bool call);
// Of two equally near strikes the later (higher) one wins. Candidates must not be empty.
std::size_t nearestStrike(const Dataset& d, const std::vector<std::size_t>& candidates, double target);

enum class QuickStructure { vertical, condor, fly };
// None when the expiry has no call (or, for the condor, no put) of the underlying.
std::optional<std::vector<Leg>> quickStructure(QuickStructure kind, const Dataset& d, std::string_view underlying,
                                               std::string_view expiry);
// "vertical", "fly", anything else the condor (the start option's rule).
QuickStructure quickStructureNamed(std::string_view name);
// The toast when a quick structure finds nothing to build on.
std::string quickStructureMissing(QuickStructure kind, const Dataset& d, std::string_view underlying,
                                  std::string_view expiry);

// Legs made on `from` moved onto `to` by contract identity (label, expiry text, call flag, strike): each goes
// to the first quote of `to` with the same identity; legs without one are dropped and counted.
struct Remapped {
  std::vector<Leg> legs;
  std::size_t dropped = 0;
};
Remapped remapLegs(std::span<const Leg> legs, const std::vector<Quote>& from, const std::vector<Quote>& to);

}  // namespace tn::workspace
