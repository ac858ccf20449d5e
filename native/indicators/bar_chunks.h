// Long series of the window kinds split into chunks of bars across the pool, so that one symbol uses every
// thread. Each output of these kinds is a function of the exact integers of its window (window sums and
// extremes, or sums since the session's start), whatever bar the row is read from: a chunk reads the window's
// bars before it as a warm-up and writes from its first bar on, so every output has the serial run's bits.
#pragma once

#include <cstdint>

#include "job.h"
#include "kernel.h"

namespace tn::ind {

// Computes the job on the row as chunks of bars over at most `threads` threads (<= 0: the pool) when its
// kind is a window kind and its series are too few to keep the threads busy and long enough to split; false,
// with nothing read or written, otherwise.
bool run_bar_chunks(const IndKernel* row, const Job& job, int32_t threads) noexcept;

namespace testing {
// Chunks run since the process started.
int64_t bar_chunks() noexcept;
}  // namespace testing

}  // namespace tn::ind
