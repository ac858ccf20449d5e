// The sidebar's sections for the user of the moment, and the navigation entry of a route.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tn_design_system/icons.h"
#include "tn_design_system/shell.h"

namespace tn::app {

class AppController;

struct NavEntry {
  std::string id;
  QString title, icon, group;
};

// Any built-in icon by its name ("workspace", "ladder", …); "doc" for another name.
const TnIconData& iconNamed(const QString& name);

// Offered entries in sidebar order, grouped.
std::vector<TnNavGroup> navSections(const AppController& app);
std::vector<NavEntry> navEntries(const AppController& app);
std::optional<NavEntry> navEntry(const AppController& app, std::string_view id);

}  // namespace tn::app
