/*
 * Turns a screen label into a route on the controller, and a symbol into a change of link group 0,
 * reaching both targets through the scope of the widget passed in.
 */
#include "app/go.h"

#include "app/controller.h"
#include "app/scope.h"
#include "desktop/app/state.h"

namespace tn::app {

std::string Shell::routeOfLabel(std::string_view label) {
  static const std::pair<std::string_view, std::string_view> kLabels[] = {
      {"Data", "desk-data"},
      {"Workspace", "workspace"},
      {"Greeks Engine", "desk-greeks"},
      {"Option Pricer", "desk-pricer"},
      {"Surface Builder", "desk-surface"},
      {"Indicators", "desk-indicators"},
      {"Jobs and certificates", "desk-jobs"},
  };
  // The comparison is exact and case-sensitive: "data" matches no row and ends at "workspace".
  for (auto [l, route] : kLabels)
    if (l == label) return std::string(route);
  return "workspace";
}

void Shell::go(const QWidget* context, std::string_view label) {
  AppScope::read(context).go(routeOfLabel(label));
}

void openSymbol(const QWidget* context, std::string symbol) {
  DeskAppScope::read(context).setLinked(0, std::move(symbol));
}

}  // namespace tn::app
