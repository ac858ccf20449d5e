// A bars file (CSV, or Parquet by its name) read into price bars: the time, open, high, low, close and
// volume columns found through their aliases, times read as ISO dates or date-times (local time without a
// zone), and the bars checked for strictly increasing times. The bytes are untrusted; no Qt.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tn_core/src/models.h"
#include "tn_core/src/time.h"

namespace tn {

class BarsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws BarsFileError with a sentence: "no close column", "no time column", "row <n>: "<text>" is not a
// date or date-time", "row <n> has <m> cells; the <field> column is column <c>", "the file holds no bars",
// the bars check's sentence, or the CSV or Parquet reader's.
BarsPtr parseBarsFile(std::string_view name, std::string_view bytes, LocalToUtc localToUtc = systemLocalToUtc);

}  // namespace tn
