/*
 * Holds the rules for named workspace layouts and for the workspace's key commands. Presets and
 * snapshots are both JSON objects keyed by preference name, so either can describe a layout. The
 * built-in names are reserved throughout: they lead the list of choices, hide saved layouts of the
 * same name and are refused as new names. All functions are pure and read the preferences without
 * changing them.
 */
#include "layouts.h"

#include <algorithm>

namespace tn::workspace {

namespace {
// Each name here needs a branch in layoutPreset, and "Trader" is also the fallback of layoutValue.
const char* const kBuiltIn[] = {"Trader", "Chain focus", "Analytics"};
// The first six keys are the ones a preset sets. The link.* keys occur only in snapshots, so a
// preset says nothing about links.
const char* const kSnapshotKeys[] = {"workspace.watchlist", "workspace.analysis", "workspace.chart",
                                     "workspace.chartOn", "workspace.analysisOn", "workspace.watchOn",
                                     "link.chain", "link.chart", "link.watchlist"};
}  // namespace

bool isBuiltInLayout(std::string_view name) {
  return std::find(std::begin(kBuiltIn), std::end(kBuiltIn), name) != std::end(kBuiltIn);
}

std::optional<Json> layoutPreset(std::string_view name) {
  auto make = [](double wl, double an, double ch, bool chOn, bool anOn, bool wOn) {
    Json j = Json::object();
    j["workspace.watchlist"] = wl;
    j["workspace.analysis"] = an;
    j["workspace.chart"] = ch;
    j["workspace.chartOn"] = chOn;
    j["workspace.analysisOn"] = anOn;
    j["workspace.watchOn"] = wOn;
    return j;
  };
  if (name == "Trader") return make(228, 380, 236, true, false, true);
  if (name == "Chain focus") return make(200, 380, 236, false, false, false);
  if (name == "Analytics") return make(210, 400, 360, true, true, true);
  return std::nullopt;
}

// Built-ins keep their fixed order and the other saved names follow, sorted by byte value, so
// "Zeta" comes before "alpha".
std::vector<std::string> layoutChoices(const std::vector<std::string>& saved) {
  std::vector<std::string> out(std::begin(kBuiltIn), std::end(kBuiltIn));
  std::vector<std::string> rest;
  for (const auto& s : saved)
    if (!isBuiltInLayout(s)) rest.push_back(s);
  std::sort(rest.begin(), rest.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::string layoutValue(const std::string& current, const std::vector<std::string>& choices) {
  return std::find(choices.begin(), choices.end(), current) != choices.end() ? current : "Trader";
}

Json layoutSnapshot(const Json& prefs) {
  Json j = Json::object();
  if (!prefs.is_object()) return j;
  // Only keys that are present get copied, with their values unchanged; an absent preference stays
  // absent instead of being saved as a default.
  for (const char* k : kSnapshotKeys)
    if (auto it = prefs.find(k); it != prefs.end()) j[k] = *it;
  return j;
}

std::optional<std::string> layoutNameProblem(std::string_view t) {
  if (isBuiltInLayout(t)) return std::string(t) + " is a built-in layout. Choose another name.";
  return std::nullopt;
}

// Matching is exact and case-sensitive, so "A" gives none.
KeyCommand keyCommand(std::string_view t) {
  if (t == "[") return KeyCommand::prevExpiry;
  if (t == "]") return KeyCommand::nextExpiry;
  if (t == "1") return KeyCommand::greekFirst;
  if (t == "2") return KeyCommand::greekSecond;
  if (t == "3") return KeyCommand::greekThird;
  if (t == "c") return KeyCommand::centerChain;
  if (t == "s") return KeyCommand::centerStrike;
  if (t == "p") return KeyCommand::centerPressure;
  if (t == "a") return KeyCommand::toggleAnalysis;
  if (t == "l") return KeyCommand::toggleChart;
  if (t == "w") return KeyCommand::toggleWatch;
  return KeyCommand::none;
}

// Returns the visibility a toggle should switch to. An absent or non-boolean value counts as the
// pane's default, hidden for analysis and shown for chart and watchlist, as in DeskBarProps. With
// empty preferences, toggleAnalysis therefore gives true and toggleChart false. For a command that
// isn't a toggle, the false carries no meaning.
bool nextVisibility(KeyCommand c, const Json& prefs) {
  auto stored = [&](const char* k) -> const Json* {
    if (!prefs.is_object()) return nullptr;
    auto it = prefs.find(k);
    return it == prefs.end() ? nullptr : &*it;
  };
  // The type is tested before the value is read, so a preference of another type matches neither
  // true nor false.
  auto is = [](const Json* j, bool v) { return j != nullptr && j->is_boolean() && j->get<bool>() == v; };
  switch (c) {
    case KeyCommand::toggleAnalysis:
      return !is(stored("workspace.analysisOn"), true);
    case KeyCommand::toggleChart:
      return is(stored("workspace.chartOn"), false);
    case KeyCommand::toggleWatch:
      return is(stored("workspace.watchOn"), false);
    default:
      return false;
  }
}

}  // namespace tn::workspace
