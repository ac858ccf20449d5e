// libFuzzer entry: see core_fuzz_bodies.h for the invariants.
#include <cstddef>
#include <cstdint>

#include "core_fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tn::fuzz::modules(data, size);
  return 0;
}
