// One headline figure as the console pages compute it: label, value, sub text and an optional meter.
#pragma once

#include <optional>
#include <string>

namespace tn::console {

struct Kpi {
  std::string label, value, sub;
  std::optional<double> meter;
};

}  // namespace tn::console
