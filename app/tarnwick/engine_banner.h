// The line that tells which engine App found: "Engine <version> · CPU path <path>", or why none was found.
#pragma once

#include <string>

#include "locate.h"

namespace tn {

// Reads tn_version and tn_cpu_path from an opened library; for a failed open, "Engine not found: <path>
// (<loader error>)".
std::string engineBanner(const OpenedLibrary& library);

}  // namespace tn
