// libFuzzer entry of the quote-file body (broker_fuzz_bodies.h): jsonTable and readQuotes.
#include "broker_fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tn::fuzz::jsonTableFile(data, size);
  return 0;
}
