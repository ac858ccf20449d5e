// How long a test may wait for the event it needs. A sanitizer build runs every event several times slower,
// and a CI machine is shared with other work, so the waits of waitFor and spinUntil (and of any test helper
// that waits) are multiplied by kWaitScale there. A wait is for an event; a limit only ends a wait that
// would never end.
#pragma once

#include <chrono>

namespace tn::testing {

#ifdef TN_SANITIZED
inline constexpr int kWaitScale = 5;
#else
inline constexpr int kWaitScale = 1;
#endif

inline constexpr std::chrono::milliseconds scaledWait(std::chrono::milliseconds limit) {
  return limit * kWaitScale;
}
inline constexpr int scaledWaitMs(int limitMs) {
  return limitMs * kWaitScale;
}

}  // namespace tn::testing
