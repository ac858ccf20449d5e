// SHA-256 of a JSON value's compact text (the bytes dump() gives) without writing it whole first: on one core
// it is hashed in small pieces as it is written; with several cores, large lists are written in pieces on
// threads while the caller hashes the finished ones in order.
#pragma once

#include <array>

#include "tn_core/json.h"

namespace tn::console {

std::array<unsigned char, 32> compactSha256(const Json& value);

}  // namespace tn::console
