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
// A scaling condition's hover text: its plain text, a blank line, its tooltip; an empty part and the blank
// line go, so the tip never ends or starts on empty lines.
std::string conditionTip(const Json& condition);

}  // namespace tn::fenwold
