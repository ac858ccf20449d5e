// Bit-packing and the RLE / bit-packed hybrid used by levels, dictionary indices and booleans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tn::pq {

// Unpacks count values of width bits (0-64), least significant bit first, from p (which holds at least
// ceil(count * width / 8) bytes).
void unpackLsb(const uint8_t* p, int width, size_t count, uint64_t* out);

// Decodes count values of width bits (0-32) from the hybrid stream [p, p + n) into out. Values past count
// in the last run or group are padding. Throws "damaged" naming `what` when the stream ends early.
// Returns the bytes consumed.
template <class T>
size_t decodeHybrid(const uint8_t* p, size_t n, int width, size_t count, T* out, std::string_view what);

// The deprecated BIT_PACKED level form: count values packed from the most significant bit, no header.
// Returns the bytes consumed.
size_t decodeBitPackedMsb(const uint8_t* p, size_t n, int width, size_t count, uint8_t* out,
                          std::string_view what);

}  // namespace tn::pq
