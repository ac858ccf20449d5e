/*
 * Maps a job state's label to a tone by exact, case-sensitive match; unlisted labels come out
 * neutral.
 */
#include "chip_tone.h"

namespace tn::console {

Tone chipTone(std::string_view label) {
  if (label == "done") return Tone::ok;
  if (label == "failed") return Tone::bad;
  if (label == "running" || label == "started") return Tone::accent;
  if (label == "created" || label == "uploaded") return Tone::warn;
  return Tone::neutral;
}

}  // namespace tn::console
