// Texts of the strategy's structures: the legs of a structure.
#pragma once

#include <string>

#include "tn_core/json.h"

namespace tn::fenwold {

// "+A -B": each leg's sign ("-" for a side at or below zero; a missing side counts as +1) and its symbol.
std::string legsText(const Json& structure);

}  // namespace tn::fenwold
