// The screenshot world "recordings": two recordings of the sample book's SPY chain, valued by the desk's
// engine, dated the two previous UTC days, written into the desk folder by the recorder.
#pragma once

#include <string>
#include <vector>

#include "tn_core/time.h"

namespace tn::live::doubles {

// The folders written. Throws with a sentence when the sample, the engine or the folder fails.
std::vector<std::string> writeSampleRecordings(Time now = systemNow());

}  // namespace tn::live::doubles
