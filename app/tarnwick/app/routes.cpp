/*
 * Assembles the list of routes afresh on every call and answers look-ups from it. routeInfos()
 * joins a fixed table, the module catalogue and the firm entries; routeInfo() scans that list for
 * an id, and routeOffered() decides by the kind of the entry found. Nothing is cached here, so a
 * changed catalogue takes effect at the next call.
 */
#include "app/routes.h"

#include "app/controller.h"
#include "tn_core/modules.h"

namespace tn::app {

std::vector<RouteInfo> routeInfos() {
  auto r = [](const char* id, const char* title, const char* icon, RouteKind kind) {
    return RouteInfo{id, QString::fromUtf8(title), QString::fromUtf8(icon), kind};
  };
  // The empty id is a real route, the overview, so an empty string must not be taken to mean "no
  // route".
  std::vector<RouteInfo> out = {
      r("", "Overview", "home", RouteKind::console),
      r("data", "Data connections", "data", RouteKind::console),
      r("jobs", "Jobs", "jobs", RouteKind::console),
      r("usage", "Usage and billing", "usage", RouteKind::console),
      r("team", "Team and security", "team", RouteKind::console),
      r("keys", "API keys", "key", RouteKind::console),
      r("audit", "Audit log", "shield", RouteKind::console),
      r("modules", "Modules", "doc", RouteKind::console),
      r("desk-data", "Data", "data", RouteKind::desk),
      r("desk-history", "Recordings", "history", RouteKind::desk),
      r("desk-jobs", "Desk jobs", "jobs", RouteKind::desk),
      r("desk-about", "About", "help", RouteKind::desk),
      r("desk-greeks", "Chain", "ladder", RouteKind::desk),
      r("desk-pricer", "Pricer", "pricer", RouteKind::desk),
      r("desk-surface", "Surface", "surface", RouteKind::desk),
      r("desk-indicators", "Bar indicators", "tvi", RouteKind::desk),
      r("workspace", "Workspace", "workspace", RouteKind::desk),
      r("strike-plot", "Strike plot", "strike", RouteKind::desk),
      r("pressure", "Pressure map", "pressure", RouteKind::desk),
      r("charts", "Charts", "indicators", RouteKind::desk),
  };
  for (const TnModule& m : tnModules())
    out.push_back(RouteInfo{m.slug, QString::fromStdString(m.title), QString::fromStdString(m.icon),
                            RouteKind::module});
  // A built-in module slug stays a route while the live catalogue omits it, so links to "greeks" or
  // "surface" never fall to the unknown-route rule (it is not offered in the navigation).
  for (const TnModule& m : builtinModules()) {
    // Matched by slug: if the live catalogue held "greeks" but not "surface", only "surface" would
    // be appended here.
    bool listed = false;
    for (const TnModule& l : tnModules()) listed = listed || l.slug == m.slug;
    if (!listed)
      out.push_back(RouteInfo{m.slug, QString::fromStdString(m.title), QString::fromStdString(m.icon),
                              RouteKind::module});
  }
  const char* firm[][2] = {{"fd-pnl", "Live P&L"},          {"fd-positions", "Positions and orders"},
                           {"fd-fills", "Fills"},           {"fd-strategy", "Strategy"},
                           {"fd-data", "Data"},             {"fd-futures", "Overnight futures"},
                           {"fd-analytics", "IBKR vs Tarnwick"}, {"fd-alerts", "Alerts"}};
  for (const auto& f : firm) out.push_back(r(f[0], f[1], "live", RouteKind::firm));
  out.push_back(r("fd-research", "Research", "doc", RouteKind::firm));
  return out;
}

// The first entry with the id wins, so a module whose slug were "data" would be hidden behind the
// console's data connections. An unknown id gives nullopt, which callers must test.
std::optional<RouteInfo> routeInfo(std::string_view id) {
  for (RouteInfo& r : routeInfos())
    if (r.id == id) return std::move(r);
  return std::nullopt;
}

bool routeOffered(const AppController& app, std::string_view id) {
  const auto info = routeInfo(id);
  if (!info) return false;
  switch (info->kind) {
    case RouteKind::desk:
      return true;
    case RouteKind::console:
    case RouteKind::module:
      // Both conditions are needed: with console access but no account record yet, me() is empty
      // and the answer stays false until the record arrives.
      return app.access() == Access::console && app.me().has_value();
    case RouteKind::firm:
      // The has_value() test comes first because the second operand dereferences me().
      return app.me().has_value() && app.me()->firm().internal();
  }
  return false;
}

}  // namespace tn::app
