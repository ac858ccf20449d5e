// libFuzzer entry of the broker json body (broker_fuzz_bodies.h).
#include "broker_fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tn::fuzz::brokerJson(data, size);
  return 0;
}
