// The workbench renderers: each turns a hosted answer and the request as sent into the blocks the bench
// draws and the table its CSV export writes. Pure functions of answer and request that never throw on any
// JSON, so they can be fuzzed.
#pragma once

#include <string>
#include <vector>

#include "screens/console/model/result.h"
#include "tn_core/src/json.h"

namespace tn::console {

// σ per quote ("sigma", else "iv", else "result") beside the request's inputs and the answer's greeks.
Result renderSigmaTable(const Json& answer, const Json& request, const std::vector<std::string>& inputs,
                        const std::string& stem);
Result renderIvSpot(const Json& answer, const Json& request);
Result renderIvForward(const Json& answer, const Json& request);
Result renderAmericanIv(const Json& answer, const Json& request);
Result renderAmericanValue(const Json& answer, const Json& request);
Result renderExerciseDecision(const Json& answer, const Json& request);
Result renderExerciseValue(const Json& answer, const Json& request);
Result renderExerciseIv(const Json& answer, const Json& request);

}  // namespace tn::console
