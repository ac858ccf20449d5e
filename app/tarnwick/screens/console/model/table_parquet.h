// A positional table of JSON cells as a Parquet file: "string" columns take each cell's text form (none as
// ""), "double" columns its number (anything else none).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/json.h"

namespace tn::console {

// The created-by text of the console's own exports.
inline constexpr std::string_view kConsoleCreatedBy = "Tarnwick, powered by Fenwold";

std::vector<std::uint8_t> tableParquet(const std::vector<std::string>& columns, const std::vector<std::string>& kinds,
                                       const std::vector<std::vector<Json>>& rows, std::string_view createdBy);

}  // namespace tn::console
