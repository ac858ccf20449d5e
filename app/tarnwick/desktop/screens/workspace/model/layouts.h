// The desk bar's layouts: the three presets, the select's list and value, the snapshot "Save layout" stores,
// and the keyboard commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/json.h"

namespace tn::workspace {

bool isBuiltInLayout(std::string_view name);
// The preset's six values, or none for another name.
std::optional<Json> layoutPreset(std::string_view name);
// Built-in names first, then the saved names that are not built in (byte order).
std::vector<std::string> layoutChoices(const std::vector<std::string>& saved);
std::string layoutValue(const std::string& current, const std::vector<std::string>& choices);
// The nine workspace keys that are present in the preferences, in their fixed order.
Json layoutSnapshot(const Json& prefs);
// Empty when the name may be saved, else the refusal line.
std::optional<std::string> layoutNameProblem(std::string_view trimmed);

enum class KeyCommand {
  none, prevExpiry, nextExpiry, greekFirst, greekSecond, greekThird, centerChain, centerStrike, centerPressure,
  toggleAnalysis, toggleChart, toggleWatch
};
KeyCommand keyCommand(std::string_view text);
// The stored-value rules of "a" (opens unless true), "l" and "w" (hide unless false).
bool nextVisibility(KeyCommand c, const Json& prefs);

}  // namespace tn::workspace
