/*
 * Steps over up to n code points, then copies the bytes passed; a text with fewer characters comes
 * back whole.
 */
#include "text_cut.h"

#include "tn_data/parquet/utf8.h"

namespace tn::desk_io {

std::string cutCharacters(std::string_view text, std::size_t n) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = begin;
  const auto* end = p + text.size();
  std::size_t count = 0;
  while (p < end && count < n) {
    nextCodePoint(p, end);
    ++count;
  }
  return std::string(text.substr(0, static_cast<std::size_t>(p - begin)));
}

}  // namespace tn::desk_io
