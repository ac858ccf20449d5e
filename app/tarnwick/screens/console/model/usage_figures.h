// The usage page's rules: the totals over the metered days, the chart's day labels, the plan's pairs and
// the "By key" values.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screens/console/model/kpi.h"
#include "tn_core/console_records.h"

namespace tn::console {

// "Requests", "Quotes computed", "Compute time", and "Month cost vs cap" when the limits carry a cap.
std::vector<Kpi> usageFigures(const Usage& usage);

// "2026-03-07" → "Mar 7"; a text that does not read as a date is returned unchanged.
std::string dayLabel(const std::string& day);

// "Current plan", "Summary", "Price", "Credit" (when present), every named limit, "Key valid to".
std::vector<std::pair<std::string, std::string>> planPairs(const Usage& usage);

// "compute_ms" of a key entry in seconds with two decimals ("0.00" when it is not a number).
std::string computeSeconds(const Json& key);

}  // namespace tn::console
