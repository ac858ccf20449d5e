// A bars file (CSV, or Parquet by its name) read into price bars: the time, open, high, low, close and
// volume columns found through their aliases, times read as ISO dates or date-times (local time without a
// zone), every price and volume cell a number, and the bars checked (checkBars: increasing times, finite
// and non-negative prices, high not below low, no negative volume). The bytes are untrusted; no Qt.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tn_core/models.h"
#include "tn_core/time.h"

namespace tn {

class BarsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws BarsFileError with a sentence: "two columns are named "<name>" (columns <i> and <j>)", "no close
// column", "no time column", "row <n>: "<text>" is not a date or date-time" (year 0 included), "row <n>
// has <m> cells; the <field> column is column <c>", "row <n>: the <field> is empty", "row <n>: the <field>
// "<text>" is not a number", "the file holds no bars", the bars check's sentence, or the CSV or Parquet
// reader's.
BarsPtr parseBarsFile(std::string_view name, std::string_view bytes,
                      LocalToUtc localToUtc = systemLocalToUtc);

}  // namespace tn
