// The desk routes: each route's title and the sections its page loads, in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tn::fenwold {

class DeskModelCore;

// What of the stream, besides its sections, a route's pane reads.
enum class PaneFeed { none, events, chains };

struct DeskRoute {
  std::string id, title;
  std::vector<std::string> sections;
  PaneFeed feed = PaneFeed::none;
};

// The identities of what a route's pane reads: its sections as stored and, where it reads them, the events or
// the chains. A pane whose inputs compare equal to the last ones needs no rebuild.
struct PaneInputs {
  std::vector<const void*> sections;  // null: not loaded
  unsigned feed = 0;
  bool operator==(const PaneInputs&) const = default;
};
PaneInputs paneInputs(const DeskRoute& route, const DeskModelCore& model);

const std::vector<DeskRoute>& deskRoutes();
// The route's entry; an id not in the table gets the title "Live P&L", no sections, and the P&L pane's feed.
DeskRoute deskRoute(std::string_view id);

}  // namespace tn::fenwold
