// libFuzzer target of the saved drawings (clang, fuzz preset): any text reads without a crash, and what it
// gives is written and read back whole, to the same text.
#include <cstdlib>
#include <string_view>

#include "tn_charts_finance/drawings.h"
#include "tn_core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = tn::readDrawings(text);
  const std::string written = tn::writeDrawings(read);
  const auto again = tn::readDrawings(written);
  const std::optional<tn::Json> list = tn::parseJsonBounded(written);
  if (!list || again.size() != list->size() || tn::writeDrawings(again) != written) std::abort();
  return 0;
}
