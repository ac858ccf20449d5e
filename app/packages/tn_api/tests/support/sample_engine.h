// The console world's sample runs on the project's own engine: the built-in 10,000-row sample book through
// the book run of the test copy of the engine, whose root is pinned to the engine tests' signing world, so
// each run's certificate is the engine's own, signed by a key made when the process started. Test programs only.
#pragma once

#include <memory>

#include "console_world.h"

namespace tn {
class FfiEngine;
}

namespace tn::testing {

// The test copy of the engine with the signing world's key loaded; throws when it cannot be opened.
std::unique_ptr<FfiEngine> openSampleEngine();

// Gives the world the signing world's root and signer and prices its sample jobs on engine (which must
// outlive the world's runs).
void useSampleEngine(FfiEngine& engine, ConsoleWorldOptions& options);

}  // namespace tn::testing
