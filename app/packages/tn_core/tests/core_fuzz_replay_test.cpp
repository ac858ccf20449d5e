// The core fuzz bodies over their seeds and a few hostile inputs, so every build runs them once.
#include <gtest/gtest.h>

#include "core_fuzz_bodies.h"

namespace {

void replay(void (*body)(const uint8_t*, size_t), const std::string& input) {
  body(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(CoreFuzzReplay, SeedsAndHostileInputs) {
  for (const std::string& s : tn::fuzz::coreSeeds("json_decode_fuzz")) replay(tn::fuzz::jsonDecode, s);
  for (const std::string& s : tn::fuzz::coreSeeds("modules_fuzz")) replay(tn::fuzz::modules, s);
  for (const std::string& hostile :
       {std::string(600, '[') + std::string(600, ']'), std::string(100000, '['),
        std::string("{\"a\":1,\"a\":2,\"b\":[1e400]}"), std::string("\xff\xfe", 2)}) {
    replay(tn::fuzz::jsonDecode, hostile);
    replay(tn::fuzz::modules, hostile);
  }
  SUCCEED();
}

}  // namespace
