// libFuzzer entry: readParquet on arbitrary bytes, under memory limits: the reader's own limits must keep
// every input far below them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "parquet_fuzz_bodies.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  static char rss[] = "-rss_limit_mb=1024";
  static char malloc[] = "-malloc_limit_mb=256";
  args.insert(args.begin() + 1, {rss, malloc});
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tn::fuzz::parquetRead(data, size);
  return 0;
}
