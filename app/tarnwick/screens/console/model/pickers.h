// The indicator and strategy pickers' rules without widgets: what the request text selects, what a choice
// writes back, and the line that describes a built-in strategy.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/json.h"

namespace tn::console {

// The module list's "indicators" as texts.
std::vector<std::string> indicatorNames(const Json& modules);
// The request's "indicator" as text; none when the text is not a JSON object or lacks it.
std::optional<std::string> selectedIndicator(std::string_view requestText);
// The request with "indicator" set to name and "params" emptied, indented by one; none when the text is
// not a JSON object.
std::optional<std::string> chooseIndicator(std::string_view requestText, const std::string& name);

// The request's "strategy" object's "name" as text.
std::optional<std::string> selectedStrategy(std::string_view requestText);
// The request with "strategy" set to {"name": name, "params": {}}, indented by one.
std::optional<std::string> chooseStrategy(std::string_view requestText, const std::string& name);
// "<description> Parameters: width 5, dte (none)"; the description alone without parameters.
std::string strategyLine(const Json& builtin);

}  // namespace tn::console
