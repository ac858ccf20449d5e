/*
 * Checks the Thrift compact codec for reading and writing. The first two tests hand raw bytes to
 * CompactReader through describe(), which turns a struct into text: the first compares that text,
 * the second expects a ParquetError and looks at its message. The third test fills FileMetaData
 * and PageHeader objects, writes them with CompactWriter, reads the bytes back and compares
 * fields. describe() and the FileMetaData round trip also demand that no byte is left over, so a
 * value read with the wrong length shows up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tn_data/parquet/errors.h"
#include "tn_data/parquet/metadata.h"
#include "tn_data/parquet/thrift_compact.h"

namespace tn::pq {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads a struct and records "id:value" for integer, binary and boolean fields; lists become "[a,b]".
std::string describe(const Bytes& b) {
  CompactReader r(b.data(), b.size());
  std::string out;
  // The callback must consume exactly the bytes of its field's value, because the next field
  // header starts right behind them.
  r.readStruct([&](CompactReader::Field f) {
    out += std::to_string(f.id) + ":";
    switch (f.type) {
      case CType::True:
      case CType::False:
        // In a struct field the type nibble is itself the boolean, so readBool needs f.type: the
        // byte 0x12 alone means id delta 1, value false.
        out += r.readBool(f.type) ? "true" : "false";
        break;
      case CType::I8:
      case CType::I16:
      case CType::I32:
      case CType::I64:
        // The type is passed on because an i8 is one raw byte, while the wider integers are zigzag
        // varints: 0x05 gives -3 and 0x06 gives 3.
        out += std::to_string(r.readInt(f.type));
        break;
      case CType::Binary:
        out += std::string(r.readBinary());
        break;
      case CType::List: {
        out += "[";
        bool first = true;
        r.readList([&](CType t) {
          if (!first) out += ",";
          first = false;
          // List elements share one type from the list header, so that type cannot carry a value.
          // listBool() takes it from the element's own byte: header 0x31 (three booleans) followed
          // by 1, 2, 0 gives true, false, false.
          if (t == CType::True || t == CType::False)
            out += r.listBool() ? "true" : "false";
          else
            out += std::to_string(r.readInt(t));
        });
        out += "]";
        break;
      }
      default:
        // Structs, sets, maps and doubles land here. skip() has to step over the full value,
        // nested parts included; one byte too few or too many would make the next header wrong,
        // which the cases with a readable field after the skipped one bring out.
        r.skip(f.type);
        out += "skipped";
    }
    out += " ";
  });
  // Not reached when the reader throws, so the damaged-input cases end before this check.
  EXPECT_EQ(r.remaining(), 0u);
  return out;
}

// A short field header holds the id delta in its high four bits and the type in the low four, and
// 0x00 ends the struct. So 0x15 is the next id with an i32, and 0x55 as the first byte jumps to id
// 5. Going back to id 2 then takes the type byte 0x05 plus the zigzag id 0x04.
TEST(ThriftCompact, HandMadeStructsRead) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string want;
  };
  // A list header splits the same way into size and element type: 0xE5 is 14 i32 elements. A high
  // nibble of 15 means the size follows as a varint, so 14 and 15 elements sit on either side of
  // that switch. The expected strings end in a space because describe() adds one after each field.
  const std::vector<Case> cases = {
      {"short-form ids and zigzag i32", {0x15, 0x05, 0x15, 0x06, 0x00}, "1:-3 2:3 "},
      // Long form: type byte alone, then the id as a zigzag varint (300 → 600 = 0xD8 0x04).
      {"long-form field id", {0x05, 0xD8, 0x04, 0x02, 0x00}, "300:1 "},
      {"negative delta needs the long form", {0x55, 0x02, 0x05, 0x04, 0x04, 0x00}, "5:1 2:2 "},
      {"i64 extremes",
       {0x16, 0x01, 0x16, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00},
       "1:-1 2:-9223372036854775808 "},
      {"booleans in the field header", {0x11, 0x12, 0x00}, "1:true 2:false "},
      {"list of 14 elements, size in the header",
       {0x19, 0xE5, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 0x00},
       "1:[1,2,3,4,5,6,7,8,9,10,11,12,13,14] "},
      {"list of 15 elements, size as a varint",
       {0x19, 0xF5, 15, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 0x00},
       "1:[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15] "},
      {"booleans in a list are one byte each (1 true, 2 or 0 false)",
       {0x19, 0x31, 1, 2, 0, 0x00},
       "1:[true,false,false] "},
      {"binary", {0x18, 0x03, 'a', 'b', 'c', 0x00}, "1:abc "},
      {"a map is skipped",
       {0x1B, 0x02, 0x85, 0x01, 'k', 0x02, 0x01, 'l', 0x04, 0x15, 0x08, 0x00},
       "1:skipped 2:4 "},
      {"an empty map has no type byte", {0x1B, 0x00, 0x15, 0x08, 0x00}, "1:skipped 2:4 "},
      // Field 7: a struct holding every type, a nested struct, a set and a map; then field 8 is read.
      {"every type skipped inside nested unknown structs",
       {0x7C,                                                        // field 7, struct
        0x11, 0x12, 0x13, 0x7F, 0x14, 0x03, 0x15, 0x04, 0x16, 0x05,  // bools, i8, i16, i32, i64
        0x17, 0,    0,    0,    0,    0,    0,    0xF0, 0x3F,        // double 1.0
        0x18, 0x02, 'h',  'i',                                       // binary
        0x19, 0x2C, 0x11, 0x00, 0x00,                                // list of two structs
        0x1A, 0x21, 1,    2,                                         // set of booleans
        0x1B, 0x01, 0x88, 0x01, 'a',  0x01, 'b',                     // map binary → binary
        0x1C, 0x1C, 0x15, 0x02, 0x00, 0x00,                          // struct in struct
        0x00,                                                        // end of field 7
        0x15, 0x54, 0x00},
       "7:skipped 8:42 "},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.bytes), c.want) << c.what;
}

// The two size cases use 0x80 0x80 0x80 0x80 0x08, which decodes to 8 × 2^28 = 2^31. Their
// expected text requires the claimed count to be compared with the bytes left, instead of reading
// elements until the input runs out.
TEST(ThriftCompact, DamagedInputFailsWithAReason) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* text;
  };
  Bytes deep;
  // 0x1C opens a struct as the first field of the one before it, and no stop byte follows. The
  // depth limit has to strike before the input ends, otherwise the message would be the one about
  // truncation.
  for (int i = 0; i < 10000; ++i) deep.push_back(0x1C);  // 10,000 nested structs
  const std::vector<Case> cases = {
      {"truncated varint", {0x15, 0x80}, "truncated"},
      {"truncated binary", {0x18, 0x05, 'a'}, "truncated"},
      {"no stop byte", {0x15, 0x02}, "truncated"},
      {"10,000 nested structs", deep, "nests too deeply"},
      {"a list of 2^31 elements",
       {0x19, 0xF5, 0x80, 0x80, 0x80, 0x80, 0x08, 0x00},
       "longer than the bytes left"},
      {"a map of 2^31 entries",
       {0x1B, 0x80, 0x80, 0x80, 0x80, 0x08, 0x55, 0x00},
       "longer than the bytes left"},
      {"unknown field type", {0x1D, 0x00}, "unknown field type"},
      {"overlong varint",
       {0x16, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       "overlong"},
  };
  for (const Case& c : cases) {
    try {
      describe(c.bytes);
      // Reached when describe() returned normally, which for these inputs is the failure.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ParquetError& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.what << ": " << e.what();
      // rfind with start position 0 can match at the very beginning alone, so this is a prefix
      // test; the find above accepts the reason anywhere in the message.
      EXPECT_EQ(std::string(e.what()).rfind("This Parquet file is damaged: its metadata", 0), 0u) << e.what();
    }
  }
}

TEST(ThriftCompact, FileMetaDataWritesAndReadsBackFieldByField) {
  FileMetaData m;
  m.version = 1;
  // Above 2^32, so a count cut to 32 bits on the way would not compare equal.
  m.numRows = 1234567890123;
  m.createdBy = "Tarnwick Desktop recording (SPY)";
  // The schema is a flat list: the root comes first and its numChildren must equal the three
  // leaves pushed after it. Its type stays unset, and the has_value() check below makes sure that
  // this absence survives the round trip.
  SchemaElement root;
  root.name = "schema";
  root.numChildren = 3;
  m.schema.push_back(root);
  SchemaElement s;
  s.name = "underlying";
  s.type = kByteArray;
  s.repetition = kRequired;
  s.converted = kUtf8;
  s.logical.id = kLtString;
  m.schema.push_back(s);
  SchemaElement ts;
  ts.name = "ts";
  ts.type = kInt64;
  ts.repetition = kRequired;
  ts.converted = kTimestampMicros;
  ts.logical.id = kLtTimestamp;
  // Unit 2 is microseconds, in step with the converted type set above.
  ts.logical.unit = 2;
  m.schema.push_back(ts);
  SchemaElement dec;
  dec.name = "price";
  dec.type = kFixedLenByteArray;
  dec.typeLength = 16;
  dec.repetition = kOptional;
  dec.converted = kDecimal;
  dec.scale = 10;
  dec.precision = 38;
  dec.logical.id = kLtDecimal;
  dec.logical.scale = 10;
  dec.logical.precision = 38;
  m.schema.push_back(dec);
  for (int g = 0; g < 20; ++g) {  // more than 15 row groups: the long list form
    RowGroup rg;
    rg.numRows = 100 + g;
    rg.fileOffset = 4 + g;
    // Group 0 gets sizes of 0, so zeros have to come back as well as larger numbers.
    rg.totalByteSize = rg.totalCompressed = 1000 * g;
    ColumnChunk c;
    c.hasMeta = true;
    c.fileOffset = 4 + g;
    c.meta.type = kByteArray;
    c.meta.encodings = {kPlain, kRleDictionary};
    c.meta.path = {"underlying"};
    c.meta.codec = kZstd;
    c.meta.numValues = 100 + g;
    c.meta.totalCompressed = 77;
    c.meta.totalUncompressed = 99;
    c.meta.dataPageOffset = 40 + g;
    c.meta.dictionaryPageOffset = 4 + g;
    rg.columns.push_back(c);
    m.rowGroups.push_back(rg);
  }
  CompactWriter w;
  writeFileMetaData(w, m);
  CompactReader r(w.bytes().data(), w.bytes().size());
  FileMetaData b = readFileMetaData(r);
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(b.version, 1);
  EXPECT_EQ(b.numRows, m.numRows);
  EXPECT_EQ(b.createdBy, m.createdBy);
  // ASSERT rather than EXPECT, since the indexing below would run past the end of a shorter
  // vector.
  ASSERT_EQ(b.schema.size(), 4u);
  EXPECT_EQ(b.schema[0].name, "schema");
  EXPECT_EQ(b.schema[0].numChildren, 3);
  EXPECT_FALSE(b.schema[0].type.has_value());
  EXPECT_EQ(b.schema[1].type, kByteArray);
  EXPECT_EQ(b.schema[1].repetition, kRequired);
  EXPECT_EQ(b.schema[1].converted, kUtf8);
  EXPECT_EQ(b.schema[1].logical.id, kLtString);
  EXPECT_EQ(b.schema[2].logical.id, kLtTimestamp);
  EXPECT_EQ(b.schema[2].logical.unit, 2);
  EXPECT_EQ(b.schema[2].converted, kTimestampMicros);
  EXPECT_EQ(b.schema[3].typeLength, 16);
  EXPECT_EQ(b.schema[3].repetition, kOptional);
  EXPECT_EQ(b.schema[3].scale, 10);
  EXPECT_EQ(b.schema[3].precision, 38);
  EXPECT_EQ(b.schema[3].logical.scale, 10);
  EXPECT_EQ(b.schema[3].logical.precision, 38);
  ASSERT_EQ(b.rowGroups.size(), 20u);
  for (int g = 0; g < 20; ++g) {
    const RowGroup& rg = b.rowGroups[static_cast<size_t>(g)];
    EXPECT_EQ(rg.numRows, 100 + g);
    EXPECT_EQ(rg.fileOffset, 4 + g);
    EXPECT_EQ(rg.totalCompressed, 1000 * g);
    ASSERT_EQ(rg.columns.size(), 1u);
    const ColumnMetaData& c = rg.columns[0].meta;
    EXPECT_EQ(rg.columns[0].fileOffset, 4 + g);
    EXPECT_EQ(c.type, kByteArray);
    EXPECT_EQ(c.encodings, (std::vector<int32_t>{kPlain, kRleDictionary}));
    EXPECT_EQ(c.path, std::vector<std::string>{"underlying"});
    EXPECT_EQ(c.codec, kZstd);
    EXPECT_EQ(c.numValues, 100 + g);
    EXPECT_EQ(c.totalCompressed, 77);
    EXPECT_EQ(c.totalUncompressed, 99);
    EXPECT_EQ(c.dataPageOffset, 40 + g);
    EXPECT_EQ(c.dictionaryPageOffset, 4 + g);
  }

  PageHeader h;
  h.type = kDataPageV2;
  h.uncompressedSize = 300;
  h.compressedSize = 200;
  // The initializer is positional, so its order must follow the struct's members. The final false
  // is isCompressed, which has to be written out, because the Parquet format takes a missing flag
  // as true.
  h.v2 = DataPageHeaderV2{10, 2, 10, kDeltaBinaryPacked, 3, 0, false};
  CompactWriter pw;
  writePageHeader(pw, h);
  CompactReader pr(pw.bytes().data(), pw.bytes().size());
  PageHeader hb = readPageHeader(pr);
  EXPECT_EQ(hb.type, kDataPageV2);
  EXPECT_EQ(hb.uncompressedSize, 300);
  EXPECT_EQ(hb.compressedSize, 200);
  // Must hold before the dereferences below, as an empty optional has no value to read.
  ASSERT_TRUE(hb.v2.has_value());
  EXPECT_EQ(hb.v2->numValues, 10);
  EXPECT_EQ(hb.v2->numNulls, 2);
  EXPECT_EQ(hb.v2->encoding, kDeltaBinaryPacked);
  EXPECT_EQ(hb.v2->defLength, 3);
  EXPECT_FALSE(hb.v2->isCompressed);
}

}  // namespace
}  // namespace tn::pq
