// Copying a document simdjson has read into a Json tree. The walk keeps its own stack of open lists and
// maps, so no nesting reaches the depth of the C++ stack; each list or map is reserved at its size and
// filled in place, so its members never move. Internal to the core: its callers read simdjson themselves.
#pragma once

#include <simdjson.h>

#include "tn_core/json.h"

namespace tn {

// Sets `out` to the document's value; false (and `out` unspecified) when a list or map would nest deeper
// than maxDepth. Numbers keep the types nlohmann's reader gives them.
bool copyDocument(simdjson::dom::element root, int maxDepth, Json& out);

}  // namespace tn
