// The Parquet footer and page headers: the fields this reader and writer use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tn_data/parquet/thrift_compact.h"

namespace tn::pq {

// The numbers in these enums are the Parquet format's own and stand in files, so they must not be
// renumbered. Being unscoped, the enumerators share one namespace, which is why a later kInt64C
// can't be called kInt64.
enum Physical : int32_t {
  kBoolean = 0,
  kInt32 = 1,
  kInt64 = 2,
  kInt96 = 3,
  kFloat = 4,
  kDouble = 5,
  kByteArray = 6,
  kFixedLenByteArray = 7,
};
enum Repetition : int32_t { kRequired = 0, kOptional = 1, kRepeated = 2 };
enum Encoding : int32_t {
  kPlain = 0,
  kPlainDictionary = 2,
  kRle = 3,
  kBitPacked = 4,
  kDeltaBinaryPacked = 5,
  kDeltaLengthByteArray = 6,
  kDeltaByteArray = 7,
  kRleDictionary = 8,
  kByteStreamSplit = 9,
};
enum Codec : int32_t {
  kUncompressed = 0,
  kSnappy = 1,
  kGzip = 2,
  kLzo = 3,
  kBrotli = 4,
  kLz4 = 5,
  kZstd = 6,
  kLz4Raw = 7
};
enum PageType : int32_t { kDataPage = 0, kIndexPage = 1, kDictionaryPage = 2, kDataPageV2 = 3 };
enum Converted : int32_t {
  kUtf8 = 0,
  kMap = 1,
  kMapKeyValue = 2,
  kList = 3,
  kEnum = 4,
  kDecimal = 5,
  kDate = 6,
  kTimeMillis = 7,
  kTimeMicros = 8,
  kTimestampMillis = 9,
  kTimestampMicros = 10,
  kUint8 = 11,
  kUint64 = 14,
  kInt8 = 15,
  kInt64C = 18,
  kJson = 19,
  kBson = 20,
  kInterval = 21,
};

// LogicalType union member ids.
enum LogicalId : int16_t {
  kLtNone = 0,
  kLtString = 1,
  kLtMap = 2,
  kLtList = 3,
  kLtEnum = 4,
  kLtDecimal = 5,
  kLtDate = 6,
  kLtTime = 7,
  kLtTimestamp = 8,
  kLtInteger = 10,
  kLtUnknown = 11,
  kLtJson = 12,
  kLtBson = 13,
  kLtUuid = 14,
  kLtFloat16 = 15,
  kLtVariant = 16,
  kLtGeometry = 17,
  kLtGeography = 18,
};

struct LogicalType {
  int16_t id = kLtNone;              // another id than those above is kept as it is (an unknown annotation)
  int32_t scale = 0, precision = 0;  // DECIMAL
  int unit = 0;                      // TIME, TIMESTAMP: 1 millis, 2 micros, 3 nanos
  int bitWidth = 0;                  // INTEGER
  bool isSigned = true;
};

// Optional, because 0 is a real value here: type 0 is kBoolean, repetition 0 kRequired, converted
// 0 kUtf8. A group node has numChildren and no type.
struct SchemaElement {
  std::optional<int32_t> type, typeLength, repetition, numChildren, converted, scale, precision;
  std::string name;
  LogicalType logical;
};

struct ColumnMetaData {
  int32_t type = 0;
  std::vector<std::string> path;
  int32_t codec = 0;
  int64_t numValues = 0;
  int64_t totalUncompressed = 0, totalCompressed = 0;
  int64_t dataPageOffset = 0;
  std::optional<int64_t> dictionaryPageOffset;
  std::vector<int32_t> encodings;
};

// When hasMeta is false, meta holds only its defaults, and its type 0 would pass for kBoolean.
struct ColumnChunk {
  bool hasFilePath = false, hasCrypto = false, hasMeta = false;
  int64_t fileOffset = 0;
  ColumnMetaData meta;
};

struct RowGroup {
  std::vector<ColumnChunk> columns;
  int64_t totalByteSize = 0, numRows = 0, fileOffset = 0, totalCompressed = 0;
};

// The schema is the tree flattened depth first, root first, each group followed by its numChildren
// subtrees.
struct FileMetaData {
  int32_t version = 1;
  std::vector<SchemaElement> schema;
  int64_t numRows = 0;
  std::vector<RowGroup> rowGroups;
  std::string createdBy;
  bool hasEncryption = false;
};

struct DataPageHeader {
  int32_t numValues = 0, encoding = 0, defEncoding = kRle, repEncoding = kRle;
};
struct DictionaryPageHeader {
  int32_t numValues = 0, encoding = 0;
};
// The level bytes come first in the page and are never compressed; isCompressed speaks of the
// values alone. With compressedSize 100, repLength 0 and defLength 10, the values take 90 bytes.
struct DataPageHeaderV2 {
  int32_t numValues = 0, numNulls = 0, numRows = 0, encoding = 0, defLength = 0, repLength = 0;
  bool isCompressed = true;
};

// compressedSize counts the bytes after the header, not the header itself.
struct PageHeader {
  int32_t type = 0, uncompressedSize = 0, compressedSize = 0;
  std::optional<DataPageHeader> v1;
  std::optional<DictionaryPageHeader> dict;
  std::optional<DataPageHeaderV2> v2;
};

FileMetaData readFileMetaData(CompactReader& r);
// A header carries no length of its own: r.position() afterwards tells where the page's bytes
// begin.
PageHeader readPageHeader(CompactReader& r);

void writeFileMetaData(CompactWriter& w, const FileMetaData& m);
// The sizes must be final before this call, since varints vary in width: 63 takes one byte, 64
// two.
void writePageHeader(CompactWriter& w, const PageHeader& h);

}  // namespace tn::pq
