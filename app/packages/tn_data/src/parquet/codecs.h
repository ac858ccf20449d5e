// Page decompression: the output must be exactly the size the page header states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tn::pq {

// The codec's name for messages ("Snappy", "LZO", …).
std::string_view codecName(int32_t codec);
bool codecSupported(int32_t codec);

// Decompresses [p, p + n) with a supported codec into out (resized to exactly `size` bytes). Output grows
// with what the input actually yields, so a false size allocates no more than the data makes. Throws
// "damaged" naming `what` when the data is corrupt or yields another size.
void decompress(int32_t codec, const uint8_t* p, size_t n, size_t size, std::vector<uint8_t>& out,
                std::string_view what);

}  // namespace tn::pq
