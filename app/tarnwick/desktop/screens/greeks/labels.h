// The Greek label table (value key → column heading) and the Greeks screen's named sets. The option
// pricer heads its result lines with the same table.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tn::desk {

// The heading of a value key; a key outside the table is its own heading.
std::string greekLabel(std::string_view key);

struct GreekSet {
  std::string_view key, label;
  std::vector<std::string_view> keys;  // empty for "full": the partial columns
};
// core, first, second, third, full, in the control's order.
const std::vector<GreekSet>& greekSets();
const GreekSet& greekSet(std::string_view key);  // core when unknown

}  // namespace tn::desk
