// Damaged and hostile files: a ParquetError with the right kind of text, and little memory on the way.
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

#include "pq_build.h"
#include "pq_tables.h"
#include "tn_data/parquet/parquet.h"

// Heap accounting for the peak-memory checks: every operator new of this binary goes through here.
namespace {
// gLive is the bytes asked for and not yet freed, gPeak the highest gLive since attempt last reset
// it. They are atomic because several threads may allocate at once. Memory that C libraries take
// straight from malloc is not counted.
std::atomic<size_t> gLive{0}, gPeak{0};
void* counted(size_t n) {
  // The 16 bytes in front hold the size for uncounted to subtract. The size needs fewer, but 16
  // keeps the returned pointer aligned to 16 bytes when malloc's is.
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  const size_t live = gLive.fetch_add(n) + n;
  size_t peak = gPeak.load();
  // When another thread changes gPeak first, the failed exchange loads the new value into peak and
  // the loop compares again. It ends once gPeak is at least live.
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + 16;
}
// Takes only pointers that came from counted: it steps back 16 bytes to the malloc block and its
// stored size. Null is ignored, as delete allows it.
void uncounted(void* p) {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  gLive.fetch_sub(*reinterpret_cast<size_t*>(base));
  std::free(base);
}
}  // namespace
// These forms of new and delete are replaced together: a block from counted given to the library's
// own delete would reach free 16 bytes past its start.
void* operator new(size_t n) {
  return counted(n);
}
void* operator new[](size_t n) {
  return counted(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  uncounted(p);
}
void operator delete[](void* p) noexcept {
  uncounted(p);
}
void operator delete(void* p, size_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, size_t) noexcept {
  uncounted(p);
}

namespace tn {
namespace {

using namespace testing;

// A missing file gives an empty vector and no error, so the caller has to check the size.
std::vector<uint8_t> fixture(const char* name) {
  std::ifstream f(std::filesystem::path(TN_PQ_FIXTURES) / name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The error text of reading bytes, and the peak heap above the start while reading.
std::pair<std::string, size_t> attempt(const Bytes& b) {
  const size_t base = gLive.load();
  // The input in b is already part of base, so the result counts what the read adds: 5,000 bytes
  // live at the start and a peak of 12,000 give 7,000.
  gPeak.store(base);
  std::string text = "<read without error>";
  try {
    // Other exception types are not caught and fail the test, so a bad_alloc caused by a huge
    // stated size cannot pass for a proper refusal.
    readParquet(b);
  } catch (const ParquetError& e) {
    text = e.what();
  }
  return {text, gPeak.load() - base};
}

// A Parquet file ends with its footer, the footer's length and PAR1, so each cut loses the ending
// that a reader starts from.
TEST(ParquetDamaged, EveryPrefixOfAFileFails) {
  const Bytes full = fixture("duckdb_zstd_v2_rg1.parquet");
  ASSERT_GT(full.size(), 1000u);
  for (size_t n = 0; n < full.size(); ++n) {
    auto [text, peak] = attempt(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
    ASSERT_TRUE(text.rfind("This file is not a Parquet file", 0) == 0 ||
                text.rfind("This Parquet file is damaged", 0) == 0)
        << n << ": " << text;
    ASSERT_LT(peak, 1u << 20) << n;
  }
  // The whole file must read, or the failures above would say nothing about the cuts.
  EXPECT_EQ(attempt(full).first, "<read without error>");
}

Bytes zstd(const Bytes& in) {
  Bytes out(ZSTD_compressBound(in.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
  return out;
}

TEST(ParquetDamaged, TargetedCorruptionsFailClearlyAndCheaply) {
  const pq::SchemaElement price = leaf("price", pq::kDouble);
  const Bytes good = buildFile({{price, {pageV1(plain<double>({1, 2, 3}), 3)}}}, 3);
  ASSERT_EQ(attempt(good).first, "<read without error>");

  // Wraps raw bytes as a file with a true footer length and both magics, so that reading gets as
  // far as parsing them as metadata.
  auto withFooter = [](const Bytes& footer) {
    // Sized once and copied into: growing a 4-byte vector by the footer reads to GCC 12 at -O3 as a copy
    // past its end.
    static constexpr uint8_t kMagic[4] = {'P', 'A', 'R', '1'};
    Bytes b(4 + footer.size());
    std::copy(kMagic, kMagic + 4, b.begin());
    std::copy(footer.begin(), footer.end(), b.begin() + 4);
    putLe(b, static_cast<uint32_t>(footer.size()));
    b.insert(b.end(), kMagic, kMagic + 4);
    return b;
  };
  // The sizes in the header are given apart from the body, so that they can contradict it. The
  // header states 3 values whatever the body holds; three plain doubles take 24 bytes.
  auto pageWith = [&](int32_t codec, int32_t uncompressed, int32_t compressed, const Bytes& body) {
    pq::PageHeader h;
    h.type = pq::kDataPage;
    h.uncompressedSize = uncompressed;
    h.compressedSize = compressed;
    h.v1 = pq::DataPageHeader{3, pq::kPlain, pq::kRle, pq::kRle};
    return buildFile({{price, {page(h, body)}, codec}}, 3);
  };
  // Two magics and the footer length at least (and so GCC knows that index size - 5 is inside).
  ASSERT_GE(good.size(), 12u);
  Bytes footerLength = good;
  // The length is the 4 little-endian bytes before the last magic, so size - 5 is its highest
  // byte.
  footerLength[good.size() - 5] = 0x80;  // 2^31
  // Each byte opens a struct inside the one before and none is closed, so a depth limit has to
  // stop the parser.
  Bytes deep(10000, 0x1C);
  Bytes hugeList = {0x15, 0x02, 0x19, 0xFC, 0x80, 0x80, 0x80, 0x80, 0x08, 0x00};  // schema: 2^31 structs
  const Bytes hundred(100, 7);
  Bytes pare = good;
  std::copy_n("PARE", 4, pare.end() - 4);

  struct Case {
    const char* what;
    Bytes file;
    std::string text;
  };
  // Each text is a part of the expected message. The stated sizes are chosen around the limits:
  // 300 << 20 is 314,572,800, above 268,435,456, and the same 100 bytes are declared once as 200
  // and once as 24, to come out too short and too long.
  const std::vector<Case> cases = {
      {"not Parquet", Bytes{'h', 'e', 'l', 'l', 'o'},
       "This file is not a Parquet file (it does not start and end with PAR1)."},
      {"footer length 2^31", footerLength,
       "This Parquet file is damaged: its footer is longer than the file."},
      {"page size 2^31 - 1", pageWith(pq::kUncompressed, 24, INT32_MAX, plain<double>({1, 2, 3})),
       "column price: a page states 2,147,483,647 bytes, above the limit of 268,435,456"},
      {"declared uncompressed size 300 MiB", pageWith(pq::kZstd, 300 << 20, 12, zstd(hundred)),
       "above the limit of 268,435,456"},
      {"a Zstandard page shorter than declared",
       pageWith(pq::kZstd, 200, static_cast<int32_t>(zstd(hundred).size()), zstd(hundred)),
       "column price: the page decompresses to 100 bytes, not the 200 its header states."},
      {"a Zstandard page longer than declared",
       pageWith(pq::kZstd, 24, static_cast<int32_t>(zstd(hundred).size()), zstd(hundred)),
       "column price: the page decompresses to more than 24 bytes"},
      {"a gzip page that is not gzip", pageWith(pq::kGzip, 24, 24, plain<double>({1, 2, 3})),
       "column price: its gzip data is corrupt"},
      {"a Snappy page that is not Snappy", pageWith(pq::kSnappy, 24, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
       "Snappy"},
      {"a page past the chunk", pageWith(pq::kUncompressed, 24, 25, plain<double>({1, 2, 3})),
       "column price: a page runs past the end of the column chunk."},
      {"too few values", buildFile({{price, {pageV1(plain<double>({1, 2}), 2)}}}, 3),
       "column price: 3 values expected, 2 found."},
      {"10,000 nested structs", withFooter(deep),
       "This Parquet file is damaged: its metadata nests too deeply."},
      {"a list of 2^31 elements", withFooter(hugeList),
       "its metadata holds a list longer than the bytes left"},
      {"a REPEATED column", buildFile({{leaf("tags", pq::kDouble, pq::kRepeated), {}}}, 0),
       "nested or repeated columns (tags)"},
      {"file_path set",
       buildFile({{price, {pageV1(plain<double>({1, 2, 3}), 3)}}}, 3,
                 [](pq::FileMetaData& m) { m.rowGroups[0].columns[0].hasFilePath = true; }),
       "This Parquet file refers to another file for column price; Tarnwick reads single files only."},
      // Two groups over the same chunk: the error met first in file order wins, whichever kind it is.
      {"a short first group before a faulty second one",
       buildFile({{price, {pageV1(plain<double>({1, 2}), 2)}}}, 3,
                 [](pq::FileMetaData& m) {
                   // The copy points at the first group's chunk, and numRows becomes 2 × 3 = 6 to
                   // agree with both groups. The second group's fault shows in the metadata alone,
                   // the first one's in its page, and still the first must be reported.
                   m.rowGroups.push_back(m.rowGroups[0]);
                   m.rowGroups[1].columns[0].hasFilePath = true;
                   m.numRows = 6;
                 }),
       "column price, row group 1: 3 values expected, 2 found."},
      {"a sound first group before a faulty second one",
       buildFile({{price, {pageV1(plain<double>({1, 2, 3}), 3)}}}, 3,
                 [](pq::FileMetaData& m) {
                   m.rowGroups.push_back(m.rowGroups[0]);
                   m.rowGroups[1].columns[0].meta.totalCompressed = 1 << 30;
                   m.numRows = 6;
                 }),
       "column price, row group 2: its data lies outside the file."},
      {"PARE footer", pare, "This Parquet file is encrypted; Tarnwick cannot read encrypted Parquet files."},
      {"encryption algorithm",
       buildFile({{price, {}}}, 0, [](pq::FileMetaData& m) { m.hasEncryption = true; }), "is encrypted"},
      {"encrypted column",
       buildFile({{price, {pageV1(plain<double>({1, 2, 3}), 3)}}}, 3,
                 [](pq::FileMetaData& m) { m.rowGroups[0].columns[0].hasCrypto = true; }),
       "is encrypted"},
      {"a billion rows",
       buildFile({{price, {pageV1(plain<double>({1, 2, 3}), 3)}}}, 3,
                 [](pq::FileMetaData& m) {
                   // The three counts are raised together so that they agree, and the limit on
                   // values is what refuses the file.
                   m.numRows = 1'000'000'000;
                   m.rowGroups[0].numRows = 1'000'000'000;
                   m.rowGroups[0].columns[0].meta.numValues = 1'000'000'000;
                 }),
       "This Parquet file is too large to open here (1,000,000,000 values; the limit is 200,000,000)."},
      {"a chunk past the file",
       buildFile({{price, {pageV1(plain<double>({1, 2, 3}), 3)}}}, 3,
                 [](pq::FileMetaData& m) { m.rowGroups[0].columns[0].meta.totalCompressed = 1 << 30; }),
       "column price: its data lies outside the file."},
      {"a page claiming 10^8 values in a small chunk",
       buildFile({{price, {pageV1(plain<double>({1, 2, 3}), 100'000'000)}}}, 100'000'000,
                 [](pq::FileMetaData&) {}),
       "column price: a page ends early."},
  };
  for (const Case& c : cases) {
    auto [text, peak] = attempt(c.file);
    // The text attempt gives for a successful read contains none of the expected ones, so a
    // damaged file that reads without error fails here too.
    EXPECT_NE(text.find(c.text), std::string::npos) << c.what << ": " << text;
    // 64 MiB is far below what the counts claim: 100,000,000 doubles would take 800,000,000 bytes,
    // so reserving room for them through operator new would show here.
    EXPECT_LT(peak, 64u << 20) << c.what;
  }
}
}  // namespace
}  // namespace tn
