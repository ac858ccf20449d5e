// libFuzzer entry: see console_fuzz_bodies.h for the invariants.
#include <cstddef>
#include <cstdint>

#include "console_fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tn::fuzz::consoleInputs(data, size);
  return 0;
}
