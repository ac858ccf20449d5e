/*
 * Converts between Parquet's Thrift compact structures and the metadata structs, in both
 * directions. Reading goes top down: a function per nested struct switches on the field id, takes
 * the ids it knows and skips the rest, so that the reader stands at the next field. The *Of
 * helpers turn a field of the wrong type into a fallback. The writers emit the same field ids from
 * the same structs. Numbers are taken as stated here; whether they fit together is checked where
 * they are used, in read and Decoder.
 */
#include "tn_data/parquet/metadata.h"

#include "tn_data/parquet/errors.h"

namespace tn::pq {

namespace {

using Field = CompactReader::Field;

// Integer widths are interchangeable on reading, so a writer's choice of a narrower or wider type
// does not matter.
bool isInt(CType t) {
  return t == CType::I8 || t == CType::I16 || t == CType::I32 || t == CType::I64;
}

// A field of an unexpected type is skipped, as Thrift readers do.
int32_t i32Of(CompactReader& r, Field f, int32_t fallback) {
  if (!isInt(f.type)) {
    r.skip(f.type);
    return fallback;
  }
  int64_t v = r.readInt(f.type);
  // A 64-bit field may stand in for a 32-bit one as long as its value fits; cutting it off would
  // turn 4294967297 into 1.
  if (v < INT32_MIN || v > INT32_MAX) r.fail("holds a number out of range");
  return static_cast<int32_t>(v);
}

int64_t i64Of(CompactReader& r, Field f, int64_t fallback) {
  if (!isInt(f.type)) {
    r.skip(f.type);
    return fallback;
  }
  return r.readInt(f.type);
}

std::string textOf(CompactReader& r, Field f) {
  if (f.type != CType::Binary) {
    r.skip(f.type);
    return {};
  }
  return std::string(r.readBinary());
}

bool boolOf(CompactReader& r, Field f, bool fallback) {
  // The compact protocol stores a boolean field's value in its type, so there are no bytes left to
  // read.
  if (f.type == CType::True) return true;
  if (f.type == CType::False) return false;
  r.skip(f.type);
  return fallback;
}

// When the field is not a struct, body is not called, so the caller's defaults stay.
template <class F>
void structOf(CompactReader& r, Field f, F&& body) {
  if (f.type != CType::Struct) {
    r.skip(f.type);
    return;
  }
  r.readStruct(body);
}

// Calls body once for each element of the wanted type, with the element's actual type; body has to
// consume that one element, or the next read starts at the wrong byte. Elements of other types are
// passed over one by one, which leaves the list empty rather than failing.
template <class F>
void listOf(CompactReader& r, Field f, CType elem, F&& body) {
  if (f.type != CType::List && f.type != CType::Set) {
    r.skip(f.type);
    return;
  }
  CompactReader::ListHeader h = r.listHeader();
  for (uint32_t i = 0; i < h.size; ++i) {
    if (h.elem == elem || (isInt(elem) && isInt(h.elem)))
      body(h.elem);
    else if (h.elem == CType::True || h.elem == CType::False)
      r.listBool();
    else
      r.skip(h.elem);
  }
}

// The unit is a union of empty structs, so the id of the field present is the answer: 1 for
// milliseconds, 2 for microseconds, 3 for nanoseconds, and 0 when none of them was found.
int timeUnit(CompactReader& r, Field f) {
  int unit = 0;
  structOf(r, f, [&](Field u) {
    if (u.id >= 1 && u.id <= 3 && u.type == CType::Struct) unit = u.id;
    r.skip(u.type);
  });
  return unit;
}

// The logical type is a union too: the id of its one field names the type, and parameters are read
// for decimal, time, timestamp and integer. An id that is not handled here is still kept in lt.id,
// so that planColumn can refuse it or fall back to the converted type.
LogicalType readLogical(CompactReader& r) {
  LogicalType lt;
  r.readStruct([&](Field f) {
    if (f.type != CType::Struct) {
      r.skip(f.type);
      return;
    }
    lt.id = f.id;
    switch (f.id) {
      case kLtDecimal:
        r.readStruct([&](Field g) {
          if (g.id == 1)
            lt.scale = i32Of(r, g, 0);
          else if (g.id == 2)
            lt.precision = i32Of(r, g, 0);
          else
            r.skip(g.type);
        });
        break;
      case kLtTime:
      case kLtTimestamp:
        r.readStruct([&](Field g) {
          if (g.id == 2)
            lt.unit = timeUnit(r, g);
          else
            r.skip(g.type);
        });
        break;
      case kLtInteger:
        r.readStruct([&](Field g) {
          if (g.id == 1)
            lt.bitWidth = i32Of(r, g, 0);
          else if (g.id == 2)
            lt.isSigned = boolOf(r, g, true);
          else
            r.skip(g.type);
        });
        break;
      default:
        r.skip(CType::Struct);
    }
  });
  return lt;
}

// Absent fields leave their optional unset, which planColumn tells apart from a stated value: a
// missing type is an error, a missing repetition counts as required. A type field of the wrong
// kind becomes -1 and is then refused as unknown.
SchemaElement readSchemaElement(CompactReader& r) {
  SchemaElement e;
  r.readStruct([&](Field f) {
    switch (f.id) {
      case 1:
        e.type = i32Of(r, f, -1);
        break;
      case 2:
        e.typeLength = i32Of(r, f, 0);
        break;
      case 3:
        e.repetition = i32Of(r, f, 0);
        break;
      case 4:
        e.name = textOf(r, f);
        break;
      case 5:
        e.numChildren = i32Of(r, f, 0);
        break;
      case 6:
        e.converted = i32Of(r, f, -1);
        break;
      case 7:
        e.scale = i32Of(r, f, 0);
        break;
      case 8:
        e.precision = i32Of(r, f, 0);
        break;
      case 10:
        if (f.type == CType::Struct)
          e.logical = readLogical(r);
        else
          r.skip(f.type);
        break;
      default:
        r.skip(f.type);
    }
  });
  return e;
}

ColumnMetaData readColumnMeta(CompactReader& r) {
  ColumnMetaData m;
  r.readStruct([&](Field f) {
    switch (f.id) {
      case 1:
        m.type = i32Of(r, f, -1);
        break;
      case 2:
        listOf(r, f, CType::I32, [&](CType t) { m.encodings.push_back(static_cast<int32_t>(r.readInt(t))); });
        break;
      case 3:
        listOf(r, f, CType::Binary, [&](CType) { m.path.emplace_back(r.readBinary()); });
        break;
      case 4:
        m.codec = i32Of(r, f, 0);
        break;
      case 5:
        m.numValues = i64Of(r, f, 0);
        break;
      case 6:
        m.totalUncompressed = i64Of(r, f, 0);
        break;
      case 7:
        m.totalCompressed = i64Of(r, f, 0);
        break;
      case 9:
        m.dataPageOffset = i64Of(r, f, 0);
        break;
      case 11:
        // Left unset when the chunk states no dictionary page; read then starts at dataPageOffset.
        m.dictionaryPageOffset = i64Of(r, f, 0);
        break;
      default:
        r.skip(f.type);
    }
  });
  return m;
}

ColumnChunk readColumnChunk(CompactReader& r) {
  ColumnChunk c;
  r.readStruct([&](Field f) {
    switch (f.id) {
      case 1:
        // The path itself is of no use, since a chunk kept in another file is refused; its
        // presence is enough.
        c.hasFilePath = true;
        r.skip(f.type);
        break;
      case 2:
        c.fileOffset = i64Of(r, f, 0);
        break;
      case 3:
        if (f.type == CType::Struct) {
          c.meta = readColumnMeta(r);
          // hasMeta separates a chunk without metadata from one whose metadata holds zeros.
          c.hasMeta = true;
        } else {
          r.skip(f.type);
        }
        break;
      case 8:
      case 9:
        c.hasCrypto = true;
        r.skip(f.type);
        break;
      default:
        r.skip(f.type);
    }
  });
  return c;
}

RowGroup readRowGroup(CompactReader& r) {
  RowGroup g;
  r.readStruct([&](Field f) {
    switch (f.id) {
      case 1:
        listOf(r, f, CType::Struct, [&](CType) { g.columns.push_back(readColumnChunk(r)); });
        break;
      case 2:
        g.totalByteSize = i64Of(r, f, 0);
        break;
      case 3:
        g.numRows = i64Of(r, f, 0);
        break;
      case 5:
        g.fileOffset = i64Of(r, f, 0);
        break;
      case 6:
        g.totalCompressed = i64Of(r, f, 0);
        break;
      default:
        r.skip(f.type);
    }
  });
  return g;
}

}  // namespace

FileMetaData readFileMetaData(CompactReader& r) {
  FileMetaData m;
  r.readStruct([&](Field f) {
    switch (f.id) {
      case 1:
        m.version = i32Of(r, f, 1);
        break;
      case 2:
        listOf(r, f, CType::Struct, [&](CType) { m.schema.push_back(readSchemaElement(r)); });
        break;
      case 3:
        m.numRows = i64Of(r, f, 0);
        break;
      case 4:
        listOf(r, f, CType::Struct, [&](CType) { m.rowGroups.push_back(readRowGroup(r)); });
        break;
      case 6:
        m.createdBy = textOf(r, f);
        break;
      case 8:
        // This field names an encryption algorithm, so columns may be encrypted although the
        // footer is readable; read refuses the file on this flag.
        m.hasEncryption = true;
        r.skip(f.type);
        break;
      default:
        r.skip(f.type);
    }
  });
  return m;
}

PageHeader readPageHeader(CompactReader& r) {
  PageHeader h;
  r.readStruct([&](Field f) {
    switch (f.id) {
      case 1:
        h.type = i32Of(r, f, -1);
        break;
      case 2:
        h.uncompressedSize = i32Of(r, f, 0);
        break;
      case 3:
        h.compressedSize = i32Of(r, f, 0);
        break;
      case 5:
        // The optional has to exist before structOf runs, because the lambda writes through it. If
        // the field is not a struct, both steps leave it empty and Decoder reports a page without
        // its header.
        if (f.type == CType::Struct) h.v1.emplace();
        structOf(r, f, [&](Field g) {
          switch (g.id) {
            case 1:
              h.v1->numValues = i32Of(r, g, 0);
              break;
            case 2:
              h.v1->encoding = i32Of(r, g, 0);
              break;
            case 3:
              h.v1->defEncoding = i32Of(r, g, kRle);
              break;
            case 4:
              h.v1->repEncoding = i32Of(r, g, kRle);
              break;
            default:
              r.skip(g.type);
          }
        });
        break;
      case 7:
        if (f.type == CType::Struct) h.dict.emplace();
        structOf(r, f, [&](Field g) {
          if (g.id == 1)
            h.dict->numValues = i32Of(r, g, 0);
          else if (g.id == 2)
            h.dict->encoding = i32Of(r, g, 0);
          else
            r.skip(g.type);
        });
        break;
      case 8:
        if (f.type == CType::Struct) h.v2.emplace();
        structOf(r, f, [&](Field g) {
          switch (g.id) {
            case 1:
              h.v2->numValues = i32Of(r, g, 0);
              break;
            case 2:
              h.v2->numNulls = i32Of(r, g, 0);
              break;
            case 3:
              h.v2->numRows = i32Of(r, g, 0);
              break;
            case 4:
              h.v2->encoding = i32Of(r, g, 0);
              break;
            case 5:
              h.v2->defLength = i32Of(r, g, 0);
              break;
            case 6:
              h.v2->repLength = i32Of(r, g, 0);
              break;
            case 7:
              h.v2->isCompressed = boolOf(r, g, true);
              break;
            default:
              r.skip(g.type);
          }
        });
        break;
      default:
        r.skip(f.type);
    }
  });
  return h;
}

namespace {

// Writes field 10 of a schema element: a union holding one field whose id is the logical type,
// hence two structs begun and two ended. Types without parameters come out as an empty inner
// struct.
void writeLogical(CompactWriter& w, const LogicalType& lt) {
  w.fieldStructBegin(10);
  w.fieldStructBegin(lt.id);
  if (lt.id == kLtTimestamp || lt.id == kLtTime) {
    w.fieldBool(1, true);
    w.fieldStructBegin(2);
    // The unit is an empty struct under its own id, the form timeUnit reads.
    w.fieldStructBegin(static_cast<int16_t>(lt.unit));
    w.structEnd();
    w.structEnd();
  } else if (lt.id == kLtDecimal) {
    w.fieldI32(1, lt.scale);
    w.fieldI32(2, lt.precision);
  } else if (lt.id == kLtInteger) {
    w.fieldBegin(1, CType::I8);
    // An i8 is a single raw byte in the compact protocol, not a zigzag varint.
    w.bytes().push_back(static_cast<uint8_t>(lt.bitWidth));
    w.fieldBool(2, lt.isSigned);
  }
  w.structEnd();
  w.structEnd();
}

}  // namespace

// Field ids go out in ascending order, and a struct or list is written in full before the next
// field begins. A list states its length first, so the loops below have to write exactly that many
// elements.
void writeFileMetaData(CompactWriter& w, const FileMetaData& m) {
  w.structBegin();
  w.fieldI32(1, m.version);
  w.fieldListBegin(2, CType::Struct, static_cast<uint32_t>(m.schema.size()));
  for (const SchemaElement& e : m.schema) {
    w.structBegin();
    if (e.type) w.fieldI32(1, *e.type);
    if (e.typeLength) w.fieldI32(2, *e.typeLength);
    if (e.repetition) w.fieldI32(3, *e.repetition);
    w.fieldBinary(4, e.name);
    if (e.numChildren) w.fieldI32(5, *e.numChildren);
    if (e.converted) w.fieldI32(6, *e.converted);
    if (e.scale) w.fieldI32(7, *e.scale);
    if (e.precision) w.fieldI32(8, *e.precision);
    if (e.logical.id != kLtNone) writeLogical(w, e.logical);
    w.structEnd();
  }
  w.fieldI64(3, m.numRows);
  w.fieldListBegin(4, CType::Struct, static_cast<uint32_t>(m.rowGroups.size()));
  for (const RowGroup& g : m.rowGroups) {
    w.structBegin();
    w.fieldListBegin(1, CType::Struct, static_cast<uint32_t>(g.columns.size()));
    for (const ColumnChunk& c : g.columns) {
      w.structBegin();
      if (c.hasFilePath) w.fieldBinary(1, "elsewhere.parquet");  // only tests set these flags
      w.fieldI64(2, c.fileOffset);
      w.fieldStructBegin(3);
      const ColumnMetaData& cm = c.meta;
      w.fieldI32(1, cm.type);
      w.fieldListBegin(2, CType::I32, static_cast<uint32_t>(cm.encodings.size()));
      for (int32_t e : cm.encodings) w.i32(e);
      w.fieldListBegin(3, CType::Binary, static_cast<uint32_t>(cm.path.size()));
      for (const std::string& p : cm.path) w.binary(p);
      w.fieldI32(4, cm.codec);
      w.fieldI64(5, cm.numValues);
      w.fieldI64(6, cm.totalUncompressed);
      w.fieldI64(7, cm.totalCompressed);
      w.fieldI64(9, cm.dataPageOffset);
      if (cm.dictionaryPageOffset) w.fieldI64(11, *cm.dictionaryPageOffset);
      w.structEnd();
      if (c.hasCrypto) {
        // An empty struct is enough, as readColumnChunk looks at the field's presence alone.
        w.fieldStructBegin(8);
        w.structEnd();
      }
      w.structEnd();
    }
    w.fieldI64(2, g.totalByteSize);
    w.fieldI64(3, g.numRows);
    w.fieldI64(5, g.fileOffset);
    w.fieldI64(6, g.totalCompressed);
    w.structEnd();
  }
  if (!m.createdBy.empty()) w.fieldBinary(6, m.createdBy);
  if (m.hasEncryption) {
    w.fieldStructBegin(8);
    w.structEnd();
  }
  w.structEnd();
}

// Writes the header structs that are set; type has to match the one present, since Decoder::chunk
// picks v1, dict or v2 by type.
void writePageHeader(CompactWriter& w, const PageHeader& h) {
  w.structBegin();
  w.fieldI32(1, h.type);
  w.fieldI32(2, h.uncompressedSize);
  w.fieldI32(3, h.compressedSize);
  if (h.v1) {
    w.fieldStructBegin(5);
    w.fieldI32(1, h.v1->numValues);
    w.fieldI32(2, h.v1->encoding);
    w.fieldI32(3, h.v1->defEncoding);
    w.fieldI32(4, h.v1->repEncoding);
    w.structEnd();
  }
  if (h.dict) {
    w.fieldStructBegin(7);
    w.fieldI32(1, h.dict->numValues);
    w.fieldI32(2, h.dict->encoding);
    w.structEnd();
  }
  if (h.v2) {
    w.fieldStructBegin(8);
    w.fieldI32(1, h.v2->numValues);
    w.fieldI32(2, h.v2->numNulls);
    w.fieldI32(3, h.v2->numRows);
    w.fieldI32(4, h.v2->encoding);
    w.fieldI32(5, h.v2->defLength);
    w.fieldI32(6, h.v2->repLength);
    w.fieldBool(7, h.v2->isCompressed);
    w.structEnd();
  }
  w.structEnd();
}

}  // namespace tn::pq
