#include "fenwold_desk/model/desk_routes.h"

namespace tn::fenwold {

const std::vector<DeskRoute>& deskRoutes() {
  static const std::vector<DeskRoute> routes = {
      {"fd-pnl", "Live P&L", {"summary", "pnl"}},
      {"fd-positions", "Positions and orders", {"positions", "orders"}},
      {"fd-fills", "Fills", {"fills"}},
      {"fd-strategy", "Strategy", {"strategy"}},
      {"fd-data", "Data", {"data"}},
      {"fd-futures", "Overnight futures", {"futures"}},
      {"fd-analytics", "IBKR vs Tarnwick", {"analytics"}},
      {"fd-alerts", "Alerts", {"alerts", "summary"}},
  };
  return routes;
}

DeskRoute deskRoute(std::string_view id) {
  for (const DeskRoute& r : deskRoutes())
    if (r.id == id) return r;
  return {std::string(id), "Live P&L", {}};
}

}  // namespace tn::fenwold
