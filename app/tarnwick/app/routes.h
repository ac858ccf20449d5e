// The route ids of the application with their titles, icons and kinds, and which of them the user is
// offered. The builders are the route table's (screens.cpp); this is what every screen may know.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tn::app {

class AppController;

enum class RouteKind { desk, console, module, firm };

struct RouteInfo {
  std::string id;
  QString title;
  QString icon;
  RouteKind kind;
};

// Every route in table order, the module entries of tnModules() included.
std::vector<RouteInfo> routeInfos();
std::optional<RouteInfo> routeInfo(std::string_view id);
// Console and module routes need console access and a signed-in account; the firm routes an internal firm.
bool routeOffered(const AppController& app, std::string_view id);

}  // namespace tn::app
