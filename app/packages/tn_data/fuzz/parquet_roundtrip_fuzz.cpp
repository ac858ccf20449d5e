// libFuzzer entry: random tables through writeParquet and readParquet.
#include <cstddef>
#include <cstdint>

#include "parquet_fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tn::fuzz::parquetRoundTrip(data, size);
  return 0;
}
