/*
 * Scans once with a map from key to first position, so keys a, b, b, a give (1, 2): the earliest
 * second meeting wins.
 */
#include "repeated_name.h"

#include <string_view>
#include <unordered_map>

namespace tn::desk_io {

std::optional<std::pair<std::size_t, std::size_t>> firstRepeat(const std::vector<std::string>& keys) {
  std::unordered_map<std::string_view, std::size_t> seen;
  for (std::size_t j = 0; j < keys.size(); ++j) {
    if (keys[j].empty()) continue;
    auto [it, fresh] = seen.try_emplace(keys[j], j);
    if (!fresh) return std::pair{it->second, j};
  }
  return std::nullopt;
}

}  // namespace tn::desk_io
