// The order of a recording's frames: each frame's time is the latest "ts" of its rows, and frames are taken
// in file order only while their times rise. A frame that goes back in time, repeats the time of the frame
// before it or has no time is left out of the history (the joined table, the recorded volatilities) and
// said why, so that no chart draws a recording out of order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tn_data/parquet/table.h"

namespace tn::recording {

// Microseconds since the epoch of the frame's latest "ts" (a timestamp, date or ISO text column); none when
// it has no such column or no cell of it reads as a time.
std::optional<int64_t> frameTime(const PqTable& frame);

class FrameOrder {
 public:
  // None when the frame follows the frames kept so far (it is then the one the next must follow); else why
  // it is left out, as a sentence that names the file: "<file> has no time.", "<file> has the time of the
  // frame before it (<ISO time>).", "<file> is timed <ISO time>, before the frame before it (<ISO time>).".
  std::optional<std::string> admit(const std::string& file, std::optional<int64_t> time);

 private:
  std::optional<int64_t> last_;
};

}  // namespace tn::recording
