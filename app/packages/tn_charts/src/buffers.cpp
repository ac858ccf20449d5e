/*
 * Defines the process-wide buffer counters, both starting at zero, and the out-of-range throw for
 * indices.
 */
#include "tn_charts/buffers.h"

namespace tn::detail {

std::atomic<int64_t> gBufferGrowths{0};
std::atomic<int64_t> gBufferBytes{0};

void throwBufferIndex(int64_t i, int64_t length) {
  throw std::out_of_range("index " + std::to_string(i) + " is outside 0.." + std::to_string(length - 1));
}

}  // namespace tn::detail
