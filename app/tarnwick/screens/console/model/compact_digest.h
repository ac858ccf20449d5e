// SHA-256 of a JSON value's compact text (the bytes dump() gives) without writing it whole first: large
// lists are written in pieces on several threads and hashed in order, so a 10 MB request costs a fraction of
// one writer's time.
#pragma once

#include <array>

#include "tn_core/src/json.h"

namespace tn::console {

std::array<unsigned char, 32> compactSha256(const Json& value);

}  // namespace tn::console
