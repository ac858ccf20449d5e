// A sanitised params fragment always makes one valid JSON object.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame.h"
#include "json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tn::testing::set_debug_checks(false);
  std::string fragment(reinterpret_cast<const char*>(data), size);
  if (!tn::json_valid("{" + tn::sanitize_params_fragment(fragment) + "}")) std::abort();
  return 0;
}
