// Decoders against small encoders written here from the format description.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "parquet/encodings.h"
#include "parquet/levels.h"
#include "tn_data/parquet/errors.h"

namespace tn::pq {
namespace {

using Bytes = std::vector<uint8_t>;

// Seven bits go into a byte, lowest first, and the high bit says that another byte follows. The
// cast drops what lies above the low eight bits: 300 gives 0xAC (0x2C with the flag set) and then
// 300 >> 7 = 0x02.
void varint(Bytes& b, uint64_t v) {
  while (v >= 0x80) {
    b.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  b.push_back(static_cast<uint8_t>(v));
}
// Maps numbers of small magnitude, negative ones too, to small unsigned ones so that their varints
// stay short: 0, -1, 1 become 0, 1, 2, and -77 becomes 153. The left shift is done unsigned, so
// the smallest int64_t does not overflow; v >> 63 is all ones for a negative v and flips the bits.
uint64_t zigzag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

// Bit i of the packed stream is bit (i mod width) of value (i div width): least significant bit first.
void packLsb(Bytes& b, const std::vector<uint64_t>& values, int width) {
  // Packing starts at a fresh byte after what b already holds. The added bytes are zero, so the
  // loop sets only the one bits and leaves zero padding at the end. Values 1 and 2 at width 3 take
  // 6 bits, rounded up to one byte: bits 0 and 4 are set, giving 0x11.
  const size_t start = b.size();
  b.resize(start + (values.size() * static_cast<size_t>(width) + 7) / 8, 0);
  size_t bit = 0;
  for (uint64_t v : values)
    for (int k = 0; k < width; ++k, ++bit)
      if (v >> k & 1) b[start + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
}

// Builds a level stream piece by piece in out. The lowest bit of each piece's header tells the two
// forms apart: 0 for a repeated value, 1 for bit-packed groups.
struct Hybrid {
  Bytes out;
  int width;
  void run(uint32_t value, uint32_t count) {
    // A run of 13 has the header 26. The count is widened first so that the shift cannot lose its
    // top bit.
    varint(out, uint64_t{count} << 1);
    // The value takes as few whole bytes as the width needs, low byte first: two for width 9, none
    // at all for width 0.
    for (int i = 0; i < (width + 7) / 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  // Takes a copy because it pads the list to a multiple of eight. The header counts groups, not
  // values, so 24 values give 3 << 1 | 1 = 7, and the reader cannot tell padding from real values.
  void packed(std::vector<uint64_t> values) {
    while (values.size() % 8) values.push_back(0);
    varint(out, (values.size() / 8) << 1 | 1);
    packLsb(out, values, width);
  }
};

TEST(ParquetLevels, HybridRunsAndGroupsForEveryWidth) {
  std::mt19937_64 rng(7);
  for (int w = 0; w <= 32; ++w) {
    const uint64_t mask = w == 0 ? 0 : w == 64 ? ~0ull : (uint64_t{1} << w) - 1;
    std::vector<uint32_t> want;
    Hybrid h{{}, w};
    const uint32_t runValue = static_cast<uint32_t>(rng() & mask);
    h.run(runValue, 13);
    want.insert(want.end(), 13, runValue);
    std::vector<uint64_t> group;
    for (int i = 0; i < 24; ++i) group.push_back(rng() & mask);
    h.packed(group);
    for (uint64_t v : group) want.push_back(static_cast<uint32_t>(v));
    // A last group of which only three values count; the rest is padding.
    std::vector<uint64_t> tail;
    for (int i = 0; i < 8; ++i) tail.push_back(rng() & mask);
    h.packed(tail);
    for (int i = 0; i < 3; ++i) want.push_back(static_cast<uint32_t>(tail[static_cast<size_t>(i)]));
    std::vector<uint32_t> got(want.size());
    // The 13 + 24 + 3 = 40 wanted values end inside the last packed group. The returned size must
    // still cover that whole group, or whatever follows the levels would be read from the wrong
    // place.
    const size_t used = decodeHybrid(h.out.data(), h.out.size(), w, got.size(), got.data(), "levels");
    EXPECT_EQ(got, want) << "width " << w;
    EXPECT_EQ(used, h.out.size()) << "width " << w;
    // One value more than the stream holds is damaged.
    std::vector<uint32_t> more(want.size() + 9);
    // This asks for 40 + 9 = 49 values, while the stream has 13 + 24 + 8 = 45 even with the tail's
    // unused ones counted, so the padding cannot cover the shortage.
    EXPECT_THROW(decodeHybrid(h.out.data(), h.out.size(), w, more.size(), more.data(), "levels"),
                 ParquetError)
        << "width " << w;
  }
}

// Every width and count against a bit-by-bit reading, from a buffer of exactly the packed size (so that
// the sanitizer build catches a read past it).
TEST(ParquetLevels, UnpackEveryWidthAndCountFromAnExactBuffer) {
  std::mt19937_64 rng(3);
  for (int w = 0; w <= 64; ++w) {
    for (size_t count = 1; count <= 40; ++count) {
      // Rounded up to whole bytes: 3 values of width 5 are 15 bits and take 2 bytes. At width 0
      // the buffer is empty and the result must be zeros without a read.
      const size_t bytes = (count * static_cast<size_t>(w) + 7) / 8;
      std::vector<uint8_t> packed(bytes);
      // Random bytes also fill the spare bits after the last value, so those must not leak into
      // it.
      for (uint8_t& b : packed) b = static_cast<uint8_t>(rng());
      std::vector<uint64_t> want(count, 0);
      for (size_t i = 0; i < count; ++i)
        for (int k = 0; k < w; ++k) {
          const size_t bit = i * static_cast<size_t>(w) + static_cast<size_t>(k);
          want[i] |= static_cast<uint64_t>(packed[bit / 8] >> (bit % 8) & 1) << k;
        }
      // The 99 makes an element that was never written stand out, above all at width 0, where the
      // expected values are all 0.
      std::vector<uint64_t> got(count, 99);
      unpackLsb(packed.data(), w, count, got.data());
      ASSERT_EQ(got, want) << "width " << w << ", count " << count;
    }
  }
}

TEST(ParquetLevels, DeprecatedBitPackedLevelsAreMostSignificantBitFirst) {
  const std::vector<uint8_t> levels = {1, 0, 1, 1, 0, 0, 0, 1, 1, 1};
  Bytes b((levels.size() + 7) / 8, 0);
  // Level i goes to bit 7 - i % 8. The first eight levels 1,0,1,1,0,0,0,1 make 0xB1 and the last
  // two make 0xC0, hence the two bytes consumed below. One byte alone holds 8 of the 10 levels,
  // which is why the last call must throw.
  for (size_t i = 0; i < levels.size(); ++i)
    if (levels[i]) b[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  std::vector<uint8_t> got(levels.size());
  EXPECT_EQ(decodeBitPackedMsb(b.data(), b.size(), 1, got.size(), got.data(), "levels"), 2u);
  EXPECT_EQ(got, levels);
  EXPECT_THROW(decodeBitPackedMsb(b.data(), 1, 1, got.size(), got.data(), "levels"), ParquetError);
}

// DELTA_BINARY_PACKED as the format describes it. unusedWidth is written for miniblocks without values.
Bytes deltaEncode(const std::vector<int64_t>& v, uint64_t blockSize = 128, uint64_t miniblocks = 4,
                  uint8_t unusedWidth = 0) {
  // The header is the block size, the miniblock count, the number of values and the first value.
  // The count includes that first value, so the blocks carry one delta fewer; an empty list still
  // writes a first value of 0.
  Bytes b;
  varint(b, blockSize);
  varint(b, miniblocks);
  varint(b, v.size());
  varint(b, zigzag(v.empty() ? 0 : v[0]));
  // miniblocks has to divide blockSize, or the deltas left over would fall into no miniblock: 128
  // / 4 gives 32 and 2048 / 8 gives 256.
  const size_t perMini = static_cast<size_t>(blockSize / miniblocks);
  std::vector<uint64_t> deltas;
  // Unsigned subtraction wraps modulo 2^64, where a signed one could overflow. A step from the
  // largest int64_t to the smallest one becomes 1, and adding it back with the same wrap restores
  // the value.
  for (size_t i = 1; i < v.size(); ++i)
    deltas.push_back(static_cast<uint64_t>(v[i]) - static_cast<uint64_t>(v[i - 1]));
  for (size_t at = 0; at < deltas.size(); at += blockSize) {
    const size_t n = std::min<size_t>(blockSize, deltas.size() - at);
    // The minimum is taken over signed deltas, so what remains after subtracting it is never
    // negative and packs as unsigned.
    int64_t minDelta = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < n; ++i) minDelta = std::min(minDelta, static_cast<int64_t>(deltas[at + i]));
    varint(b, zigzag(minDelta));
    std::vector<std::vector<uint64_t>> minis;
    std::vector<int> widths;
    for (size_t m = 0; m < miniblocks; ++m) {
      std::vector<uint64_t> mini;
      for (size_t i = m * perMini; i < std::min(n, (m + 1) * perMini); ++i)
        mini.push_back(deltas[at + i] - static_cast<uint64_t>(minDelta));
      // The smallest width that holds each remainder in the miniblock; it stays 0 when all equal
      // the minimum. The test w < 64 comes first because shifting by 64 is undefined.
      int w = 0;
      for (uint64_t x : mini)
        while (w < 64 && (x >> w) != 0) ++w;
      // -1 marks a miniblock without values. This must be settled before the resize below, after
      // which no miniblock is empty.
      widths.push_back(mini.empty() ? -1 : w);
      mini.resize(perMini, 0);  // a used miniblock is written in full
      minis.push_back(mini);
    }
    // The widths of the whole block, unused miniblocks included, come before any packed data. An
    // unused miniblock has a width byte but no data bytes.
    for (int w : widths) b.push_back(w < 0 ? unusedWidth : static_cast<uint8_t>(w));
    for (size_t m = 0; m < miniblocks; ++m)
      if (widths[m] >= 0) packLsb(b, minis[m], widths[m]);
  }
  return b;
}

TEST(ParquetEncodings, DeltaBinaryPacked) {
  struct Case {
    const char* what;
    std::vector<int64_t> values;
    uint64_t block = 128, minis = 4;
    uint8_t unusedWidth = 0;
  };
  std::mt19937_64 rng(11);
  std::vector<int64_t> negative, wide, constant, many;
  for (int i = 0; i < 300; ++i) negative.push_back(static_cast<int64_t>(rng() % 2001) - 1000 - i * 50);
  // The cycle max, min, 0 has the deltas 1 (wrapped), -2^63 and 2^63 - 1. With the minimum -2^63
  // subtracted, the last becomes 2^64 - 1, which needs all 64 bits.
  for (int i = 0; i < 70; ++i)
    wide.push_back(i % 3 == 0   ? std::numeric_limits<int64_t>::max()
                   : i % 3 == 1 ? std::numeric_limits<int64_t>::min()
                                : 0);
  for (int i = 0; i < 200; ++i) constant.push_back(5 + 3 * i);
  for (int i = 0; i < 2100; ++i) many.push_back(static_cast<int64_t>(rng() >> 40));
  // In the case of 41 values, 40 deltas fill one miniblock of 32 and put 8 into the second. The
  // other two carry the width 200, more than a value can have, and the decoder must accept it
  // because nothing is packed there.
  const std::vector<Case> cases = {
      {"negative deltas", negative},
      {"width 64 and wrap-around", wide},
      {"width 0", constant},
      {"unused trailing miniblocks with arbitrary widths",
       std::vector<int64_t>(negative.begin(), negative.begin() + 41), 128, 4, 200},
      {"one value: the header alone", {-77}},
      {"no values", {}},
      {"blocks of 2048 in 8 miniblocks", many, 2048, 8},
  };
  for (const Case& c : cases) {
    Bytes b = deltaEncode(c.values, c.block, c.minis, c.unusedWidth);
    b.push_back(0xAB);  // a byte that follows the stream
    std::vector<int64_t> got;
    const size_t used = decodeDeltaBinaryPacked(b.data(), b.size(), c.values.size(), got, "values");
    EXPECT_EQ(got, c.values) << c.what;
    EXPECT_EQ(used, b.size() - 1) << c.what;
  }
  // More values in the stream than the page holds, and a cut stream, are damaged.
  Bytes b = deltaEncode(negative);
  std::vector<int64_t> got;
  // The header announces 300 values where the caller expects 10.
  EXPECT_THROW(decodeDeltaBinaryPacked(b.data(), b.size(), 10, got, "values"), ParquetError);
  EXPECT_THROW(decodeDeltaBinaryPacked(b.data(), b.size() / 2, negative.size(), got, "values"), ParquetError);
}

// The views point into s, so the vector passed in must outlive the result.
std::vector<std::string_view> views(const std::vector<std::string>& s) {
  return std::vector<std::string_view>(s.begin(), s.end());
}

TEST(ParquetEncodings, DeltaLengthAndDeltaByteArrays) {
  const std::vector<std::string> values = {"apple",   "applesauce",          "apply", "",  "banana", "band",
                                           "bandana", std::string(300, 'z'), "zz",    "é€"};
  // DELTA_LENGTH_BYTE_ARRAY: the lengths delta-packed, then every value's bytes.
  std::vector<int64_t> lengths;
  std::string all;
  for (const auto& v : values) {
    lengths.push_back(static_cast<int64_t>(v.size()));
    all += v;
  }
  Bytes dl = deltaEncode(lengths);
  dl.insert(dl.end(), all.begin(), all.end());
  std::vector<std::string_view> got;
  EXPECT_EQ(decodeDeltaLengthByteArrays(dl.data(), dl.size(), values.size(), got, "values"), dl.size());
  EXPECT_EQ(got, views(values));

  // DELTA_BYTE_ARRAY: prefix lengths shared with the previous value, then the suffixes as above.
  std::vector<int64_t> prefixes;
  std::vector<int64_t> suffixLengths;
  std::string suffixes;
  std::string prev;
  // Each value is split into the length it shares with its predecessor and the rest. "applesauce"
  // after "apple" gives 5 and "sauce", "apply" then gives 4 and "y", and "zz" after 300 z's gives
  // 2 and an empty suffix. Nothing is shared with the empty string, so "banana" is stored whole.
  for (const auto& v : values) {
    size_t p = 0;
    while (p < prev.size() && p < v.size() && prev[p] == v[p]) ++p;
    prefixes.push_back(static_cast<int64_t>(p));
    suffixLengths.push_back(static_cast<int64_t>(v.size() - p));
    suffixes += v.substr(p);
    prev = v;
  }
  // The three parts must follow in this order: prefix lengths, suffix lengths, suffix bytes.
  Bytes db = deltaEncode(prefixes);
  Bytes sl = deltaEncode(suffixLengths);
  db.insert(db.end(), sl.begin(), sl.end());
  db.insert(db.end(), suffixes.begin(), suffixes.end());
  std::vector<std::string_view> got2;
  std::string storage;
  EXPECT_EQ(decodeDeltaByteArrays(db.data(), db.size(), values.size(), got2, storage, 1 << 20, "values"),
            db.size());
  EXPECT_EQ(got2, views(values));

  // A prefix longer than the previous value is damaged; expansion past the limit is refused.
  Bytes bad = deltaEncode({3, 0});
  Bytes badSuffix = deltaEncode({1, 1});
  bad.insert(bad.end(), badSuffix.begin(), badSuffix.end());
  bad.push_back('a');
  bad.push_back('b');
  EXPECT_THROW(decodeDeltaByteArrays(bad.data(), bad.size(), 2, got2, storage, 1 << 20, "values"),
               ParquetError);
  // The same well-formed stream with a limit of 100 bytes, which the value of 300 z's exceeds by
  // itself.
  EXPECT_THROW(decodeDeltaByteArrays(db.data(), db.size(), values.size(), got2, storage, 100, "values"),
               ParquetError);
}

TEST(ParquetEncodings, ByteStreamSplitForEachWidth) {
  for (size_t width : {2u, 3u, 4u, 8u, 16u}) {
    const size_t n = 37;
    Bytes values(n * width);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i * 31 + width);
    Bytes split(n * width);
    // Byte k of each value goes to stream k, and the streams of n bytes lie one after another. At
    // width 2 the second byte of value 0 is therefore at position 37.
    for (size_t i = 0; i < n; ++i)
      for (size_t k = 0; k < width; ++k) split[k * n + i] = values[i * width + k];
    Bytes got(n * width);
    decodeByteStreamSplit(split.data(), split.size(), n, width, got.data(), "values");
    EXPECT_EQ(got, values) << "width " << width;
    EXPECT_THROW(decodeByteStreamSplit(split.data(), split.size() - 1, n, width, got.data(), "values"),
                 ParquetError);
  }
}

TEST(ParquetEncodings, PlainByteArraysStopAtTheEnd) {
  Bytes b = {3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 9, 0, 0, 0, 'x'};
  std::vector<std::string_view> got;
  // Each value is a four-byte length, low byte first, and its bytes: 4 + 3 for "abc" and 4 for the
  // empty string make 11. The third length claims 9 bytes where one is left, so reading three
  // values must throw.
  EXPECT_EQ(decodePlainByteArrays(b.data(), 11, 2, got, "values"), 11u);
  EXPECT_EQ(got, (std::vector<std::string_view>{"abc", ""}));
  EXPECT_THROW(decodePlainByteArrays(b.data(), b.size(), 3, got, "values"), ParquetError);
}

}  // namespace
}  // namespace tn::pq
