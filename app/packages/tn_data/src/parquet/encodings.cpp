/*
 * Turns the bytes of a page body into values: byte arrays come out as string views, delta-packed
 * integers as 64-bit numbers, and byte-stream split data in the plain layout. The delta decoders
 * build on one another: decodeDeltaByteArrays reads its prefix lengths with
 * decodeDeltaBinaryPacked and its suffixes with decodeDeltaLengthByteArrays, which reads its own
 * lengths the same way. Bounds are tested before bytes are read, and a failed test throws an error
 * carrying the caller's `what`. Except for values built in storage, the views point into the
 * input, which has to outlive them.
 */
#include "encodings.h"

#include <cstring>

#include "levels.h"
#include "tn_data/parquet/errors.h"

namespace tn::pq {

namespace {

[[noreturn]] void early(std::string_view what) {
  damaged(std::string(what) + " ends early");
}

// Seven bits a byte, lowest first, with the high bit set while more follow: 0xAC 0x02 gives 44 +
// (2 << 7) = 300. A tenth byte that still asks for more is refused.
uint64_t varint(const uint8_t*& p, const uint8_t* end, std::string_view what) {
  uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p == end) early(what);
    uint8_t b = *p++;
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
  }
  damaged(std::string(what) + " holds an overlong number");
}

// Maps 0, 1, 2, 3 to 0, -1, 1, -2, in unsigned arithmetic so that the running sum of the delta
// decoder may wrap.
uint64_t unzigzag(uint64_t v) {
  return (v >> 1) ^ (~(v & 1) + 1);
}

}  // namespace

size_t decodePlainByteArrays(const uint8_t* p, size_t n, size_t count, std::vector<std::string_view>& out,
                             std::string_view what) {
  size_t pos = 0;
  // Each value takes at least its 4 length bytes, so n / 4 caps what a false count can reserve.
  out.reserve(out.size() + (count < n / 4 ? count : n / 4));
  for (size_t i = 0; i < count; ++i) {
    if (n - pos < 4) early(what);
    uint32_t len;
    std::memcpy(&len, p + pos, 4);
    pos += 4;
    if (len > n - pos) early(what);
    out.emplace_back(reinterpret_cast<const char*>(p + pos), len);
    pos += len;
  }
  return pos;
}

size_t decodeDeltaBinaryPacked(const uint8_t* p, size_t n, size_t maxCount, std::vector<int64_t>& out,
                               std::string_view what) {
  const uint8_t* const begin = p;
  const uint8_t* const end = p + n;
  const uint64_t blockSize = varint(p, end, what);
  const uint64_t miniblocks = varint(p, end, what);
  const uint64_t total = varint(p, end, what);
  uint64_t value = unzigzag(varint(p, end, what));
  // A miniblock has to hold a multiple of 8 values so that it fills whole bytes at any width (32
  // values at 5 bits are 20 bytes); 1024 is the size of widths below.
  if (miniblocks == 0 || blockSize == 0 || blockSize % miniblocks != 0 || (blockSize / miniblocks) % 8 != 0 ||
      blockSize > (uint64_t{1} << 20) || miniblocks > 1024)
    damaged(std::string(what) + " has an invalid delta block layout");
  if (total > maxCount) damaged(std::string(what) + " holds more values than the page");
  const size_t perMini = static_cast<size_t>(blockSize / miniblocks);
  // Reserve only what the input can hold at one bit a value; larger counts grow as they decode.
  const uint64_t likely = static_cast<uint64_t>(n) * 8 + 1024;
  out.reserve(out.size() + static_cast<size_t>(total < likely ? total : likely));
  if (total == 0) return static_cast<size_t>(p - begin);
  out.push_back(static_cast<int64_t>(value));
  uint64_t done = 1;
  constexpr size_t kChunk = 512;  // a multiple of 8, so every chunk starts on a byte
  uint64_t deltas[kChunk];
  uint8_t widths[1024];
  while (done < total) {
    const uint64_t minDelta = unzigzag(varint(p, end, what));
    if (static_cast<size_t>(end - p) < miniblocks) early(what);
    std::memcpy(widths, p, static_cast<size_t>(miniblocks));
    p += miniblocks;
    for (size_t m = 0; m < miniblocks && done < total; ++m) {
      const int w = widths[m];
      if (w > 64) damaged(std::string(what) + " has a delta bit width above 64");
      const size_t body = perMini * static_cast<size_t>(w) / 8;
      // With 40 values in miniblocks of 32, the second one needs 7 (one came from the header, 32
      // from the first): 5 bytes at width 5, although its padded body is 20.
      const size_t need = total - done < perMini ? static_cast<size_t>(total - done) : perMini;
      const size_t needBytes = (need * static_cast<size_t>(w) + 7) / 8;
      const size_t have = static_cast<size_t>(end - p);
      if (have < needBytes) early(what);
      for (size_t at = 0; at < need; at += kChunk) {
        const size_t k = need - at < kChunk ? need - at : kChunk;
        unpackLsb(p + at / 8 * static_cast<size_t>(w), w, k, deltas);
        for (size_t i = 0; i < k; ++i) {
          value += minDelta + deltas[i];
          out.push_back(static_cast<int64_t>(value));
        }
      }
      done += need;
      // The last miniblock may come without its padding.
      p += have >= body ? body : have;
    }
  }
  return static_cast<size_t>(p - begin);
}

size_t decodeDeltaLengthByteArrays(const uint8_t* p, size_t n, size_t count,
                                   std::vector<std::string_view>& out, std::string_view what) {
  std::vector<int64_t> lengths;
  size_t pos = decodeDeltaBinaryPacked(p, n, count, lengths, what);
  if (lengths.size() != count)
    damaged(std::string(what) + " holds " + std::to_string(lengths.size()) + " lengths for " +
            std::to_string(count) + " values");
  out.reserve(out.size() + count);
  for (int64_t len : lengths) {
    if (len < 0 || static_cast<uint64_t>(len) > n - pos) early(what);
    out.emplace_back(reinterpret_cast<const char*>(p + pos), static_cast<size_t>(len));
    pos += static_cast<size_t>(len);
  }
  return pos;
}

size_t decodeDeltaByteArrays(const uint8_t* p, size_t n, size_t count, std::vector<std::string_view>& out,
                             std::string& storage, size_t maxBytes, std::string_view what) {
  std::vector<int64_t> prefixes;
  size_t pos = decodeDeltaBinaryPacked(p, n, count, prefixes, what);
  if (prefixes.size() != count)
    damaged(std::string(what) + " holds " + std::to_string(prefixes.size()) + " prefix lengths for " +
            std::to_string(count) + " values");
  std::vector<std::string_view> suffixes;
  pos += decodeDeltaLengthByteArrays(p + pos, n - pos, count, suffixes, what);
  // Sizes first, so that storage is allocated once and views stay valid.
  uint64_t total = 0, prev = 0;
  for (size_t i = 0; i < count; ++i) {
    // prev starts at 0, so the first value has to have an empty prefix; this is why `last` is set
    // whenever a prefix is copied below.
    if (prefixes[i] < 0 || static_cast<uint64_t>(prefixes[i]) > prev)
      damaged(std::string(what) + " has a prefix longer than the previous value");
    prev = static_cast<uint64_t>(prefixes[i]) + suffixes[i].size();
    total += prev;
    if (total > maxBytes)
      throw ParquetError("This Parquet file is too large to open here (" + std::string(what) +
                         " expands to more than " + groupDigits(maxBytes) + " bytes).");
  }
  // Replaces what an earlier call left in storage, so views from that call no longer hold.
  storage.assign(static_cast<size_t>(total), '\0');
  out.reserve(out.size() + count);
  char* w = storage.data();
  const char* last = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const size_t pre = static_cast<size_t>(prefixes[i]);
    char* start = w;
    if (pre) std::memcpy(w, last, pre);
    w += pre;
    if (!suffixes[i].empty()) std::memcpy(w, suffixes[i].data(), suffixes[i].size());
    w += suffixes[i].size();
    out.emplace_back(start, static_cast<size_t>(w - start));
    last = start;
  }
  return pos;
}

void decodeByteStreamSplit(const uint8_t* p, size_t n, size_t count, size_t width, uint8_t* out,
                           std::string_view what) {
  // Dividing keeps count * width from overflowing. With 3 values of 4 bytes, byte 1 of value 2
  // sits at 1 * 3 + 2 = 5 and goes to out[9].
  if (width == 0 || count > n / width) early(what);
  for (size_t k = 0; k < width; ++k) {
    const uint8_t* stream = p + k * count;
    for (size_t i = 0; i < count; ++i) out[i * width + k] = stream[i];
  }
}

}  // namespace tn::pq
