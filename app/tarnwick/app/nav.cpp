/*
 * Builds one flat, ordered list of entries from the controller's access, account and desk state,
 * and derives both the sidebar groups and the lookup of a single entry from it. Nothing is cached:
 * each call builds the list anew, so a change of access or account shows at the next call. As the
 * lookup walks the same list, a route not offered to this user has no entry.
 */
#include "app/nav.h"

#include "app/controller.h"
#include "desktop/app/state.h"
#include "tn_core/modules.h"

namespace tn::app {

std::vector<NavEntry> navEntries(const AppController& app) {
  std::vector<NavEntry> out;
  auto add = [&](const char* group, const char* id, const char* title, const char* icon) {
    out.push_back({id, QString::fromUtf8(title), QString::fromUtf8(icon), QString::fromUtf8(group)});
  };
  add("Desk", "workspace", "Workspace", "workspace");
  add("Desk", "charts", "Charts", "indicators");
  add("Desk", "desk-greeks", "Chain", "ladder");
  add("Desk", "desk-pricer", "Pricer", "pricer");
  add("Desk", "desk-surface", "Surface", "surface");
  add("Desk", "desk-indicators", "Bar indicators", "tvi");
  add("Desk", "strike-plot", "Strike plot", "strike");
  add("Desk", "pressure", "Pressure map", "pressure");
  add("Data and jobs", "desk-data", "Desk data", "data");
  add("Data and jobs", "desk-history", "Recordings", "history");
  add("Data and jobs", "desk-jobs", "Desk jobs", "jobs");
  if (app.desk().onThisMachine()) add("Data and jobs", "desk-about", "About", "help");
  // Console access can hold while the account record is still absent; the console groups wait for
  // both.
  const bool console = app.access() == Access::console && app.me().has_value();
  if (console) {
    // The id is the empty string, so navEntry() finds this entry for an empty route.
    add("Console", "", "Overview", "home");
    add("Console", "data", "Data connections", "data");
    add("Console", "jobs", "Jobs", "jobs");
    add("Console", "modules", "Modules", "doc");
    for (const TnModule& m : tnModules())
      out.push_back({m.slug, QString::fromStdString(m.title), QString::fromStdString(m.icon), "Modules"});
    add("Administration", "usage", "Usage and billing", "usage");
    add("Administration", "team", "Team and security", "team");
    add("Administration", "keys", "API keys", "key");
    if (app.admin()) add("Administration", "audit", "Audit log", "shield");
  }
  // Tests the account alone, whatever the access is.
  if (app.me().has_value() && app.me()->firm().internal()) {
    const char* firm[][2] = {{"fd-pnl", "Live P&L"},          {"fd-positions", "Positions and orders"},
                             {"fd-fills", "Fills"},           {"fd-strategy", "Strategy"},
                             {"fd-data", "Data"},             {"fd-futures", "Overnight futures"},
                             {"fd-analytics", "IBKR vs Tarnwick"}, {"fd-alerts", "Alerts"}};
    for (const auto& f : firm) add("Fenwold Desk", f[0], f[1], "live");
    add("Fenwold Desk", "fd-research", "Research", "doc");
  }
  return out;
}

const TnIconData& iconNamed(const QString& name) {
  for (const TnIconData* d : TnIcons::all())
    if (d->name == name) return *d;
  return TnIcons::byName(name);
}

std::vector<TnNavGroup> navSections(const AppController& app) {
  std::vector<TnNavGroup> groups;
  for (const NavEntry& e : navEntries(app)) {
    // Only the last group is compared, so the entries of a group must stand together in
    // navEntries(); a split group would show as two sections with the same title.
    if (groups.empty() || groups.back().title != e.group) groups.push_back({e.group, {}});
    groups.back().items.push_back({QString::fromStdString(e.id), e.title, iconNamed(e.icon)});
  }
  return groups;
}

std::optional<NavEntry> navEntry(const AppController& app, std::string_view id) {
  // The list is a temporary that lives until the loop ends, so the match can be moved out.
  for (NavEntry& e : navEntries(app))
    if (e.id == id) return std::move(e);
  return std::nullopt;
}

}  // namespace tn::app
