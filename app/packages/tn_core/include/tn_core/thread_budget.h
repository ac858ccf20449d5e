// The number of threads a parallel step of the App may use: TARNWICK_THREADS when it holds a whole number
// of at least 1 (the engine's own rule), else the CPUs this process may run on (its affinity mask), so a
// run under `taskset` or a container's CPU limit is not over-subscribed.
#pragma once

#include <string_view>

namespace tn {

// Read afresh on every call (the environment and the affinity can change); at least 1.
int threadBudget();

// The TARNWICK_THREADS rule: a whole decimal number >= 1, blanks around it allowed; else 0.
int parseThreadCount(std::string_view text);

}  // namespace tn
