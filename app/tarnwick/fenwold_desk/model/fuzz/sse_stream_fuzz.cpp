// libFuzzer over the desk: see fuzz_bodies.h.
#include <cstddef>
#include <cstdint>

#include "fenwold_desk/model/fuzz/fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tn::fenwold::fuzz::sseStream(data, size);
  return 0;
}
