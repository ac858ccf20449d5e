// Texts of the strategy pane: a signal's what-text, the merged Alpaca signals, the time of a loop decision.
#pragma once

#include <string>
#include <vector>

#include "fenwold_desk/model/desk_core.h"

namespace tn::fenwold {

std::string whatText(const Json& signal);
// Stream decisions from Alpaca (newest first), then the research signals; later rows with a seen key dropped.
std::vector<const Json*> alpacaSignals(const DeskModelCore& m, const Json& research);
// A numeric ts is seconds since the epoch; its ISO text (or the value itself otherwise) for etTime.
Json decisionTime(const Json* ts);

}  // namespace tn::fenwold
