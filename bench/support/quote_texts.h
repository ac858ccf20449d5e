// Quote file texts the load benchmarks generate: rows appended until a size is reached, the strikes of a
// chain, and gzip packing.
#pragma once

#include <cstddef>
#include <string>

namespace tn::bench {

// `head`, then rows written by row(out, i) for i = 0, 1, ... until the text is `bytes` long at least.
template <class Row>
std::string chainText(std::string head, std::size_t bytes, Row row) {
  std::string out = std::move(head);
  for (int i = 0; out.size() < bytes; ++i) row(out, i);
  return out;
}

// The strike of row i: 4000 strikes from 300, every other pair at a half.
std::string strikeText(int i);

// The text as one gzip member (level 6).
std::string gzipOf(const std::string& text);

}  // namespace tn::bench
