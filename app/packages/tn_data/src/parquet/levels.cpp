/*
 * Unpacks small integers stored at a fixed number of bits, either as a bare run or inside the
 * run-length hybrid stream. decodeHybrid reads a varint header, then repeats one value or hands
 * groups of eight to unpackLsb, until count values are out. The functions hold no state between
 * calls and check the stream's length before reading, except unpackLsb, which relies on its caller
 * for that.
 */
#include "levels.h"

#include <cstring>
#include <string>

#include "tn_data/parquet/errors.h"

namespace tn::pq {

void unpackLsb(const uint8_t* p, int width, size_t count, uint64_t* out) {
  if (width == 0) {
    std::memset(out, 0, count * sizeof(uint64_t));
    return;
  }
  // Shifting a 64-bit number by 64 is undefined, so full width gets its own mask.
  const uint64_t mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
  const size_t bytes = (count * static_cast<size_t>(width) + 7) / 8;
  // Each value gathers 9 bytes: enough for 64 bits at any shift. Bytes past the input read as zero.
  auto one = [&](const uint8_t* q, size_t byte, size_t bit) {
    uint64_t lo;
    std::memcpy(&lo, q + byte, 8);
    const int shift = static_cast<int>(bit % 8);
    uint64_t v = lo >> shift;
    // At width 62 the second value starts at bit 62: shift 6 leaves 58 bits of the first eight
    // bytes, and the top 4 come from the ninth.
    if (shift != 0 && width + shift > 64) v |= static_cast<uint64_t>(q[byte + 8]) << (64 - shift);
    return v & mask;
  };
  size_t i = 0, bit = 0;
  for (; i < count && bit / 8 + 9 <= bytes; ++i, bit += static_cast<size_t>(width)) out[i] = one(p, bit / 8, bit);
  if (i == count) return;
  // The last values come from a zero-padded copy of the input's last bytes (at most 8 of them).
  const size_t first = bit / 8;
  uint8_t tail[17] = {};
  std::memcpy(tail, p + first, bytes - first);
  for (; i < count; ++i, bit += static_cast<size_t>(width)) out[i] = one(tail, bit / 8 - first, bit);
}

namespace {

uint64_t readVarint(const uint8_t*& p, const uint8_t* end, std::string_view what) {
  uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p == end) damaged(std::string(what) + " ends early");
    uint8_t b = *p++;
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
  }
  damaged(std::string(what) + " holds an overlong number");
}

}  // namespace

template <class T>
size_t decodeHybrid(const uint8_t* p, size_t n, int width, size_t count, T* out, std::string_view what) {
  const uint8_t* const begin = p;
  const uint8_t* const end = p + n;
  const size_t valueBytes = static_cast<size_t>(width + 7) / 8;
  size_t done = 0;
  uint64_t group[8];
  while (done < count) {
    // The header's lowest bit picks the form: 6 is a run of 3 equal values, 3 is one group of 8
    // packed values.
    uint64_t h = readVarint(p, end, what);
    if ((h & 1) == 0) {
      uint64_t run = h >> 1;
      if (static_cast<size_t>(end - p) < valueBytes) damaged(std::string(what) + " ends early");
      uint32_t v = 0;
      for (size_t i = 0; i < valueBytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
      const T tv = static_cast<T>(v);
      p += valueBytes;
      size_t take = run < count - done ? static_cast<size_t>(run) : count - done;
      for (size_t i = 0; i < take; ++i) out[done + i] = tv;
      done += take;
    } else {
      uint64_t groups = h >> 1;
      const size_t groupBytes = static_cast<size_t>(width);
      // Eight values of width bits fill width bytes. At width 0 they take none, so the group count
      // has no bound here and the loop below stops at count.
      if (groups > (static_cast<size_t>(end - p)) / (groupBytes ? groupBytes : 1) && groupBytes)
        damaged(std::string(what) + " ends early");
      const uint8_t* body = p;
      for (uint64_t g = 0; g < groups && done < count; ++g) {
        unpackLsb(body, width, 8, group);
        body += groupBytes;
        size_t take = count - done < 8 ? count - done : 8;
        for (size_t i = 0; i < take; ++i) out[done + i] = static_cast<T>(group[i]);
        done += take;
      }
      // Groups past the last value are padding but still occupy their bytes.
      p += static_cast<size_t>(groups) * groupBytes;
    }
  }
  return static_cast<size_t>(p - begin);
}

// The template's body is in this file, so these are the element types other files can link to.
template size_t decodeHybrid<uint8_t>(const uint8_t*, size_t, int, size_t, uint8_t*, std::string_view);
template size_t decodeHybrid<uint32_t>(const uint8_t*, size_t, int, size_t, uint32_t*, std::string_view);

size_t decodeBitPackedMsb(const uint8_t* p, size_t n, int width, size_t count, uint8_t* out,
                          std::string_view what) {
  const size_t bits = count * static_cast<size_t>(width);
  const size_t bytes = (bits + 7) / 8;
  if (bytes > n) damaged(std::string(what) + " ends early");
  size_t bit = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = 0;
    // 0xA0 at width 1 gives 1, 0, 1, then zeros.
    for (int b = 0; b < width; ++b, ++bit) v = v << 1 | ((p[bit / 8] >> (7 - bit % 8)) & 1);
    out[i] = static_cast<uint8_t>(v);
  }
  return bytes;
}

}  // namespace tn::pq
