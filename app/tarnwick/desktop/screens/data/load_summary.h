// What one load of a quotes file did with the file's rows: how many were read, used and left out, and why
// each row was left out, in the sentences the data screen shows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tn_data/quotes_from_table.h"

namespace tn::desk {

struct LoadSummary {
  std::string name;
  std::size_t read = 0, used = 0;
  std::vector<SkippedRow> leftOut;  // in row order, each with its reason
  std::string notRead;              // the rows lost after a quoted cell that is never closed, or ""

  static LoadSummary of(std::string name, const LoadReport& report, std::size_t used);
  // "<name>: 416 rows read, 412 used, 4 left out." or "<name>: 416 rows read, all used."
  std::string headline() const;
  // The first `n` reasons ("Row 5: the strike "one-fifty" is not a number.").
  std::vector<std::string> firstReasons(std::size_t n = 3) const;
  // Every reason, one a line.
  std::string allReasons() const;
};

}  // namespace tn::desk
