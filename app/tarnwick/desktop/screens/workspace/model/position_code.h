// The position code: "TNP1:" and the unpadded URL-safe Base64 of a compact JSON of the legs, naming each
// contract so it does not depend on the quote indices in memory.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "legs.h"

namespace tn::workspace {

// The legs whose index lies past the end are skipped; needs at least one leg left (std::invalid_argument).
std::string positionCode(const Dataset& d, std::span<const Leg> legs);
// The JSON before encoding.
std::string positionJson(const Dataset& d, std::span<const Leg> legs);
std::string base64Url(std::string_view bytes);

}  // namespace tn::workspace
