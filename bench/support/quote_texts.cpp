/*
 * Makes strike labels in a fixed repeating pattern and compresses a whole text in memory in one
 * step.
 */
#include "support/quote_texts.h"

#include <zlib.h>

namespace tn::bench {

std::string strikeText(int i) {
  // Rows 0 to 3 give 300.5, rows 4 to 7 give 301 and row 8 gives 302.5.
  return std::to_string(300 + (i / 4) % 4000) + (i % 8 < 4 ? ".5" : "");
}

std::string gzipOf(const std::string& text) {
  z_stream z{};
  // Adding 16 to the window bits selects the gzip wrapper.
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The worst-case size lets one Z_FINISH call complete.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace tn::bench
