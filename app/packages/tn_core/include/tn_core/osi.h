// Option symbols: ROOT + yymmdd + C/P + strike × 1000 in 8 digits ("SPY261218C00600000").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tn {

struct OsiParts {
  std::string root;
  std::string expiry;  // "20yy-mm-dd"
  bool call;
  double strike;
};

// Trimmed and upper-cased; root of 1 to 6 of [A-Z0-9.], optional blanks or tabs, six date digits that form
// a calendar date, C or P, eight strike digits.
std::optional<OsiParts> parseOsi(std::string_view text);

// Throws std::invalid_argument when strike × 1000 is not in 0 … 99,999,999 or the expiry is not a date.
std::string formatOsi(std::string_view root, std::string_view expiry, bool call, double strike);

}  // namespace tn
