// Heap accounting for the memory benchmarks: the program that links heap_count.cpp has every global new
// and delete counted (by the block's usable size) while counting is on, with the peak of the live bytes.
// Counting costs an atomic operation a call, so only the benchmarks that read the figures switch it on.
#pragma once

#include <cstdint>

namespace tn::bench {

// Starts counting from zero live bytes; the peak starts there too.
void startHeapCount();
// Stops counting; the figures keep their last values.
void stopHeapCount();
// Bytes allocated and not yet freed since the start (frees of older blocks count against it).
int64_t heapLive();
// The most heapLive() reached since the start, or since the last resetHeapPeak().
int64_t heapPeak();
// The peak from now on, starting at the present live bytes.
void resetHeapPeak();

}  // namespace tn::bench
