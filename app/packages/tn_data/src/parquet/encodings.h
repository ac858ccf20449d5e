// Value encodings other than the hybrid: PLAIN byte arrays, the delta encodings and byte-stream split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tn::pq {

// count PLAIN byte arrays (4-byte little-endian length, then the bytes). Returns the bytes consumed.
size_t decodePlainByteArrays(const uint8_t* p, size_t n, size_t count, std::vector<std::string_view>& out,
                             std::string_view what);

// DELTA_BINARY_PACKED: appends the header's total count of values (at most maxCount), wrapping in two's
// complement. Returns the bytes consumed, the last miniblock counted in full as the format pads it (or up
// to the end of the input when a writer left the padding out).
size_t decodeDeltaBinaryPacked(const uint8_t* p, size_t n, size_t maxCount, std::vector<int64_t>& out,
                               std::string_view what);

// DELTA_LENGTH_BYTE_ARRAY: the lengths, then the bytes of every value. Views point into [p, p + n).
size_t decodeDeltaLengthByteArrays(const uint8_t* p, size_t n, size_t count,
                                   std::vector<std::string_view>& out, std::string_view what);

// DELTA_BYTE_ARRAY: prefix lengths, then delta-length suffixes; each value is the previous value's prefix
// plus its suffix. Values are built in `storage` (views point into it); their total may not pass maxBytes.
size_t decodeDeltaByteArrays(const uint8_t* p, size_t n, size_t count, std::vector<std::string_view>& out,
                             std::string& storage, size_t maxBytes, std::string_view what);

// BYTE_STREAM_SPLIT: byte k of value i at k * count + i; writes count * width bytes to out.
void decodeByteStreamSplit(const uint8_t* p, size_t n, size_t count, size_t width, uint8_t* out,
                           std::string_view what);

}  // namespace tn::pq
