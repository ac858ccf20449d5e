// Column names that a reader would take for one another: the first pair with the same key.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tn::desk_io {

// The positions (i, j), i < j, of the first key met again, scanning from the left; empty keys never count.
std::optional<std::pair<std::size_t, std::size_t>> firstRepeat(const std::vector<std::string>& keys);

}  // namespace tn::desk_io
