// libFuzzer entry: see fuzz_bodies.h for the invariants.
#include <cstddef>
#include <cstdint>

#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tn::fuzz::osi(data, size);
  return 0;
}
