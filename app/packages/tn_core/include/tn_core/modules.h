// The hosted-module catalogue and the example request of every hosted route.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/json.h"

namespace tn {

struct TnModule {
  std::string id, slug, icon, title, blurb;
  bool hosted = false;
  std::vector<std::string> routes;
  std::optional<std::string> status;
};

const std::vector<TnModule>& tnModules();  // the current catalogue (UI thread)
void setTnModules(std::vector<TnModule> modules);
std::vector<TnModule> builtinModules();
// One entry per server module map, in the server's order; a non-list or empty list gives the built-ins.
std::vector<TnModule> tnModulesFrom(const Json& list);
std::string tnModuleName(std::optional<std::string_view> slug);

// The example body of a hosted route, the same on every call; {} for a route without one.
Json sampleRequest(std::string_view route);

}  // namespace tn
