// libFuzzer entry of the tws frames body (broker_fuzz_bodies.h).
#include "broker_fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tn::fuzz::twsFrames(data, size);
  return 0;
}
