// Exports of engine families that tarnwick.h does not declare yet. Each line goes once the header gains
// it; a header declaration with another signature is then a compile error here. Records are declared
// incomplete (the binding passes NULL or its own layout-checked records), so a later full definition in
// the header does not clash.
#pragma once

#include <stdint.h>

#include "tarnwick.h"

extern "C" {}  // extern "C"
