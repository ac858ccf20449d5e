// Escaped text is always one valid JSON string, whatever bytes come in.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!tn::json_valid("\"" + tn::json_escape(text) + "\"")) std::abort();
  return 0;
}
