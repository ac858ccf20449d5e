// The desk routes: each route's title and the sections its page loads, in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tn::fenwold {

struct DeskRoute {
  std::string id, title;
  std::vector<std::string> sections;
};

const std::vector<DeskRoute>& deskRoutes();
// The route's entry; an id not in the table gets the title "Live P&L" and no sections.
DeskRoute deskRoute(std::string_view id);

}  // namespace tn::fenwold
