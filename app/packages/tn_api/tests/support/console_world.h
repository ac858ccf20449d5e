// The demo firm of the console pages, served over a ConsoleDouble for people and screenshots: jobs in every
// state (created relative to the start), keys (one for the console), connections in each status, usage,
// audit events, users, samples stored in the storage double, and stateful answers: a sample run whose job
// goes uploaded, running, done (after 6 s), certificates signed under a root of its own, uploads with a presigned storage address, connection create /
// verify / run / revoke, key create / revoke, invite / role / remove, each appending an audit event. Every
// admin route answers 403 to an analyst. Throwaway data of a test program.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "console_double.h"
#include "storage_double.h"

namespace tn::testing {

struct ConsoleWorldOptions {
  std::string firmId = "firm-1";
  bool demo = false;  // the firm is a demo firm (the banner shows)
};

// The root the world's certificates chain to: made afresh for each world, trusted by no build.
struct ConsoleWorldRoot {
  std::array<uint8_t, 32> publicKey{};
  std::string publicHex;
};

// Registers the world's routes on the console double (they take precedence over its fallback). A done job's
// certificate is signed by a signer that the returned root endorsed.
ConsoleWorldRoot addConsoleWorld(ConsoleDouble& console, StorageDouble& storage, const IdentityDouble& identity,
                                 ConsoleWorldOptions options = {});

}  // namespace tn::testing
