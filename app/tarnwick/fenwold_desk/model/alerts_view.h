// The alert rows (stream alerts the section lacks, then the section's) and the label of an alert's kind.
#pragma once

#include <string>
#include <vector>

#include "fenwold_desk/model/desk_core.h"

namespace tn::fenwold {

std::vector<const Json*> alertRows(const DeskModelCore& m, const Json& alertsSection);
std::string kindLabel(const Json& alert);
// The loss-limit caption of the alerts pane's first metric.
std::string alertLimitCaption(const Json& limit);

}  // namespace tn::fenwold
