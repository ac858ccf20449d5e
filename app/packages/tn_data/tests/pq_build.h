// Hand-made Parquet files for the reader tests: pages and footers built from the format description.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tn_data/parquet/metadata.h"
#include "tn_data/parquet/thrift_compact.h"

namespace tn::testing {

using Bytes = std::vector<uint8_t>;

// The bytes come from a memcpy of v, so they follow the host's byte order and are little-endian on
// a little-endian host. The width is that of the deduced type, which is why the callers cast each
// size to uint32_t before a four-byte length.
template <class T>
void putLe(Bytes& b, T v) {
  uint8_t x[sizeof(T)];
  std::memcpy(x, &v, sizeof v);
  b.insert(b.end(), x, x + sizeof v);
}

template <class T>
Bytes plain(const std::vector<T>& values) {
  Bytes b;
  for (T v : values) putLe(b, v);
  return b;
}

// Each string is a four-byte length followed by its bytes, with no terminator: "ab" gives 02 00 00
// 00 61 62, and an empty string gives four zero bytes.
inline Bytes plainStrings(const std::vector<std::string>& values) {
  Bytes b;
  for (const std::string& s : values) {
    putLe(b, static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  return b;
}

// Definition levels (0 or 1) as one bit-packed hybrid run.
inline Bytes hybridBits(const std::vector<uint8_t>& bits) {
  Bytes b;
  // A bit-packed run holds whole groups of eight, so the count is rounded up: 10 levels take 2
  // groups, and the 6 spare bits stay zero.
  const size_t groups = (bits.size() + 7) / 8;
  // The low bit 1 marks a bit-packed run and the bits above it hold the group count: 2 groups give
  // 5.
  uint64_t h = groups << 1 | 1;
  // The header is a varint, seven bits to a byte with the lowest first: 64 groups give 129,
  // written as 0x81 0x01.
  while (h >= 0x80) {
    b.push_back(static_cast<uint8_t>(h | 0x80));
    h >>= 7;
  }
  b.push_back(static_cast<uint8_t>(h));
  Bytes packed(groups, 0);
  // Levels fill each byte from its lowest bit: level 9 is bit 1 of byte 1.
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) packed[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  b.insert(b.end(), packed.begin(), packed.end());
  return b;
}

// The length prefix is left to the caller because only some level bytes need it: pageV1 takes its
// body as it stands, while pageV2 puts the size of its levels in the header.
inline Bytes withLength(const Bytes& body) {
  Bytes b;
  putLe(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// The header is written as given, so h must already hold the body's sizes.
inline Bytes page(const pq::PageHeader& h, const Bytes& body) {
  pq::CompactWriter w;
  pq::writePageHeader(w, h);
  Bytes b = w.bytes();
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A version-1 data page; body holds the levels (when any) and the values.
inline Bytes pageV1(const Bytes& body, int32_t numValues, int32_t encoding = pq::kPlain,
                    int32_t defEncoding = pq::kRle) {
  pq::PageHeader h;
  h.type = pq::kDataPage;
  h.uncompressedSize = h.compressedSize = static_cast<int32_t>(body.size());
  h.v1 = pq::DataPageHeader{numValues, encoding, defEncoding, pq::kRle};
  return page(h, body);
}

inline Bytes dictionaryPage(const Bytes& body, int32_t numValues) {
  pq::PageHeader h;
  h.type = pq::kDictionaryPage;
  h.uncompressedSize = h.compressedSize = static_cast<int32_t>(body.size());
  h.dict = pq::DictionaryPageHeader{numValues, pq::kPlain};
  return page(h, body);
}

inline Bytes pageV2(const Bytes& levels, const Bytes& values, int32_t numValues, int32_t numNulls,
                    int32_t encoding = pq::kPlain) {
  pq::PageHeader h;
  h.type = pq::kDataPageV2;
  h.uncompressedSize = h.compressedSize = static_cast<int32_t>(levels.size() + values.size());
  // The row count repeats numValues because a flat column has one value per row. The size of the
  // levels tells a reader where the values start; the 0 says there are no repetition levels.
  h.v2 = pq::DataPageHeaderV2{numValues, numNulls, numValues, encoding, static_cast<int32_t>(levels.size()),
                              0,         false};
  Bytes body = levels;
  body.insert(body.end(), values.begin(), values.end());
  return page(h, body);
}

// The element's type must be set, since buildFile dereferences it.
struct Column {
  pq::SchemaElement e;
  std::vector<Bytes> pages;
  int32_t codec = pq::kUncompressed;
};

inline pq::SchemaElement leaf(std::string name, int32_t type, int32_t repetition = pq::kRequired) {
  pq::SchemaElement e;
  e.name = std::move(name);
  e.type = type;
  e.repetition = repetition;
  return e;
}

// One row group of `rows` rows. edit, when given, changes the footer before it is written.
inline Bytes buildFile(const std::vector<Column>& cols, int64_t rows,
                       const std::function<void(pq::FileMetaData&)>& edit = {}) {
  Bytes out = {'P', 'A', 'R', '1'};
  pq::FileMetaData m;
  m.numRows = rows;
  m.createdBy = "hand-made";
  pq::SchemaElement root;
  root.name = "schema";
  root.numChildren = static_cast<int32_t>(cols.size());
  m.schema.push_back(root);
  pq::RowGroup g;
  g.numRows = rows;
  // The first chunk starts right after the four bytes of the leading magic.
  g.fileOffset = 4;
  for (const Column& c : cols) {
    m.schema.push_back(c.e);
    pq::ColumnChunk cc;
    cc.hasMeta = true;
    // The offset is taken before the pages are appended, so the size of the chunk can be found
    // below by subtraction.
    cc.fileOffset = static_cast<int64_t>(out.size());
    cc.meta.type = *c.e.type;
    cc.meta.encodings = {pq::kPlain};
    cc.meta.path = {c.e.name};
    cc.meta.codec = c.codec;
    cc.meta.numValues = rows;
    cc.meta.dataPageOffset = static_cast<int64_t>(out.size());
    for (const Bytes& p : c.pages) out.insert(out.end(), p.begin(), p.end());
    cc.meta.totalCompressed = cc.meta.totalUncompressed = static_cast<int64_t>(out.size()) - cc.fileOffset;
    g.columns.push_back(cc);
  }
  // With neither rows nor columns the file has no row group at all.
  if (rows > 0 || !cols.empty()) m.rowGroups.push_back(g);
  // The edit must run before serialisation, so that the footer length written below matches the
  // changed footer.
  if (edit) edit(m);
  pq::CompactWriter w;
  pq::writeFileMetaData(w, m);
  out.insert(out.end(), w.bytes().begin(), w.bytes().end());
  putLe(out, static_cast<uint32_t>(w.bytes().size()));
  out.insert(out.end(), {'P', 'A', 'R', '1'});
  return out;
}

}  // namespace tn::testing
