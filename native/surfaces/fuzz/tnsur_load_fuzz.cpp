// libFuzzer target: the .tnsur reader and one evaluation of every model that loads.
#include <cstddef>
#include <cstdint>

#include "tnsur_fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tn::fuzz::tnsur_load_body(data, size);
  return 0;
}
