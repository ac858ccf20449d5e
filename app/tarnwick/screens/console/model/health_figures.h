// The data page's health strip: four figures about the hosted API, the firm's keys and its storage
// connections, from the console's health report.
#pragma once

#include <string>
#include <vector>

#include "tn_core/console_records.h"

namespace tn::console {

struct HealthFigure {
  std::string label, value, sub;
  bool bad = false;  // the value drawn in the bad colour
};
// "Hosted API", "Active API keys", "Key valid to" (the smallest "expires" text in byte order, cut to 10
// characters), "S3 connections".
std::vector<HealthFigure> healthFigures(const Health& health);

}  // namespace tn::console
