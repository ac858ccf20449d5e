// Checks shared by the exact-indicator exports: the shape, the window and the tick bounds. Each returns 0 or
// -2 with the thread's last error set.
#pragma once

#include <cstdint>

#include "tarnwick.h"

namespace tn::ind {

// The texts of the tick bounds that the kernels' flags report, after the kind's name and a colon.
inline constexpr const char* kTickText = "|ticks| must be below 2^46";
inline constexpr const char* kRecurrenceText = "|ticks| must be below 2^46 and |ticks| x window below 2^53";
inline constexpr const char* kBarText = "|ticks| must be below 2^46 (and |ticks| x window below 2^53)";

int32_t ind_check_shape(const IndShape* shape) noexcept;
// nsym x nbar neither overflows nor exceeds what an array of 8-byte values can hold.
bool counts_fit(int64_t nsym, int64_t nbar) noexcept;
int32_t ind_check_window(int32_t w, const char* name) noexcept;
// NULL passes. Largest |tick| below 2^46 and, with window >= 1, window x largest below 2^53 (in double).
// -4 with name + ": out of memory" when the scan cannot allocate. max_out gets min(m, 2^63 - 1).
int32_t ind_check_ticks(const int64_t* x, int64_t n, int64_t window, const char* name,
                        int64_t* max_out) noexcept;

}  // namespace tn::ind
