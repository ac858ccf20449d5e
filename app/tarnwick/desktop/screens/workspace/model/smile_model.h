// Which quotes the smile and the term structure plot.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/models.h"

namespace tn::workspace {

struct SmilePoints {
  std::string label;  // expiryLabel of the curve's first quote
  std::vector<double> strikes, vols, itmStrikes, itmVols;
  bool main = false;
};
struct Smile {
  std::optional<std::string> empty;  // the empty text, when there is nothing to plot
  std::vector<SmilePoints> curves;   // neighbours first, the main curve last
  double spot = kNaN;
  std::string mainLabel;
};
// `selected` is the workspace's expiry when the symbol is its underlying.
Smile smileOf(const Dataset& d, std::string_view symbol, std::optional<std::string> selected);

struct Term {
  std::optional<std::string> empty;
  std::vector<double> days, vols;
};
Term termOf(const Dataset& d, std::string_view symbol);

}  // namespace tn::workspace
