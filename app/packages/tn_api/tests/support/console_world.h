// The demo firm of the console pages, served over a ConsoleDouble for people and screenshots: jobs in every
// state (created relative to the start), keys (one for the console), connections in each status, usage,
// audit events, users, samples stored in the storage double, and stateful answers: a sample run whose job
// goes uploaded, running, done (after 6 s, priced by the engine when one is given), certificates signed under
// a root of its own, uploads with a presigned storage address, connection create /
// verify / run / revoke, key create / revoke, invite / role / remove, each appending an audit event. Every
// admin route answers 403 to an analyst. Throwaway data of a test program.
#pragma once

#include <QFuture>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console_double.h"
#include "keys.h"
#include "storage_double.h"

namespace tn::testing {

// What a sample run computed: its "results.csv" text and the engine's certificate of the run.
struct SampleResults {
  std::string csv;
  std::string certificate;
  int64_t rows = 0, solved = 0;
  double computeMs = 0;
};

struct ConsoleWorldOptions {
  std::string firmId = "firm-1";
  bool demo = false;  // the firm is a demo firm (the banner shows)
  // The root and signer of the world's certificates; made afresh when not given. A sample run's engine signs
  // with this signer, so both must be the ones loaded into it.
  std::optional<RootKey> root = std::nullopt;
  std::optional<SignerKey> signer = std::nullopt;
  // Prices a started sample job under the certificate label given; the job stays "running" until the future
  // has finished (a failure fails the job). Unset: a 200-row fixture stands in for its results.
  std::function<QFuture<SampleResults>(std::string label)> runSample = {};
  // The least time a sample job runs, so its detail is seen polling.
  std::chrono::milliseconds sampleLeast{6000};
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
