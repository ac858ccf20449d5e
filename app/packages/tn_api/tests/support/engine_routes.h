// The hosted routes that the project's own engine answers in the loopback services: the full set of Taylor
// partials (v1/greeks/european) and a finished job whose results file is a chain priced by the engine, for
// the Greeks engine and surface builder pages. Test programs only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "http_double.h"

namespace tn {
class Engine;
struct BookResult;
struct Quote;
}

namespace tn::testing {

// The v1/greeks/european answer of a request: "monomials" as the engine lists them over (S, σ, T, r, q) and
// one row of partials per option. Throws std::runtime_error for a request without equal-length columns.
Json enginePartials(const Engine& engine, const Json& request);

// A chain of two underlyings and three expiries, with each row's σ and the European named Greeks from the
// engine, as "results.csv" text.
std::string engineChainCsv(const Engine& engine);

// The "results.csv" text of a book run over rows: each row's inputs, then "iv", "model_price" and the
// run's other named columns in its order (an empty cell for a row without a value).
std::string bookResultsCsv(const std::vector<Quote>& rows, const BookResult& result);

// Serves v1/greeks/european through the engine and adds the finished job "job-chain" (listed first on top of
// the console's own jobs) whose "results.csv" is engineChainCsv. The engine must outlive the double.
void addEngineRoutes(HttpDouble& http, const Engine& engine);

}  // namespace tn::testing
