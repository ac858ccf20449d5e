/*
 * Holds the fixed table of desk pages, looks a page up by id, and gathers from the model the
 * inputs its pane depends on.
 */
#include "fenwold_desk/model/desk_routes.h"

#include "fenwold_desk/model/desk_core.h"

namespace tn::fenwold {

const std::vector<DeskRoute>& deskRoutes() {
  // An entry that names no feed gets PaneFeed::none from the struct's default.
  static const std::vector<DeskRoute> routes = {
      {"fd-pnl", "Live P&L", {"summary", "pnl"}, PaneFeed::events},
      {"fd-positions", "Positions and orders", {"positions", "orders"}},
      {"fd-fills", "Fills", {"fills"}},
      {"fd-strategy", "Strategy", {"strategy"}, PaneFeed::events},
      {"fd-data", "Data", {"data"}, PaneFeed::chains},
      {"fd-futures", "Overnight futures", {"futures"}},
      {"fd-analytics", "IBKR vs Tarnwick", {"analytics"}},
      {"fd-alerts", "Alerts", {"alerts", "summary"}, PaneFeed::events},
  };
  return routes;
}

DeskRoute deskRoute(std::string_view id) {
  for (const DeskRoute& r : deskRoutes())
    if (r.id == id) return r;
  return {std::string(id), "Live P&L", {}, PaneFeed::events};
}

PaneInputs paneInputs(const DeskRoute& route, const DeskModelCore& model) {
  PaneInputs in;
  // Only the address is kept; the reply itself stays owned by the model.
  for (const std::string& s : route.sections) in.sections.push_back(model.section(s).get());
  // A route without a feed keeps 0 here, so stream events alone do not make its pane rebuild.
  in.feed = route.feed == PaneFeed::events ? model.eventsVersion() : route.feed == PaneFeed::chains ? model.chainsVersion() : 0;
  return in;
}

}  // namespace tn::fenwold
