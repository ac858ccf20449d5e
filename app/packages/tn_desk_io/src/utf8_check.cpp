#include "utf8_check.h"

#include <cstdint>
#include <cstring>

#include "tn_data/parquet/utf8.h"

namespace tn::desk_io {

bool wellFormedUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Eight ASCII bytes at a time, the shape of nearly every answer and file.
    std::uint64_t w;
    while (end - p >= 8 && (std::memcpy(&w, p, 8), (w & 0x8080808080808080ull) == 0)) p += 8;
    if (p == end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const unsigned char* start = p;
    // The sanitizer's own decoder: a U+FFFD it reports is malformed unless the bytes spell U+FFFD.
    if (nextCodePoint(p, end) == 0xFFFD &&
        !(p - start == 3 && start[0] == 0xEF && start[1] == 0xBF && start[2] == 0xBD))
      return false;
  }
  return true;
}

}  // namespace tn::desk_io
