/*
 * Builds a whole Parquet file in memory. The three public functions check the shape of their input
 * and reduce it to an accessor get(row, column), which writeFile uses to write one column after
 * another, then the footer that describes them. Cells pass through stringCell, doubleCell or
 * tsCell according to the column's kind. Columns are written as required, so a missing cell is not
 * marked as such: it becomes an empty text, NaN or 0.
 */
#include "tn_data/parquet/writer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>

#include "tn_core/json.h"
#include "tn_data/parquet/metadata.h"
#include "tn_data/parquet/table.h"
#include "tn_data/parquet/utf8.h"

namespace tn {

namespace pq {

// The case numbers are positions in the PqIn variant, here and in the two functions below;
// reordering its alternatives means changing all three.
std::string stringCell(const PqIn& v) {
  switch (v.index()) {
    case 1:
      return numberText(std::get<double>(v));
    case 2:
      return std::to_string(std::get<int64_t>(v));
    case 3:
      return std::get<bool>(v) ? "true" : "false";
    case 4:
      return sanitizeUtf8(std::get<std::string>(v));
    case 5:
      return isoUtc(std::get<Time>(v), 6);
    default:
      return {};
  }
}

// Integers beyond 2^53 may be rounded. Bools, times and text that does not parse become NaN.
double doubleCell(const PqIn& v) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  switch (v.index()) {
    case 1:
      return std::isnan(std::get<double>(v)) ? nan : std::get<double>(v);
    case 2:
      return static_cast<double>(std::get<int64_t>(v));
    case 4: {
      std::optional<double> d = parseNumericText(std::get<std::string>(v));
      return d ? *d : nan;
    }
    default:
      return nan;
  }
}

// Gives microseconds since the epoch and takes plain numbers as milliseconds: the integer 1500
// becomes 1500000. What cannot be converted becomes 0, the same as the epoch itself.
int64_t tsCell(const PqIn& v) {
  switch (v.index()) {
    case 1: {
      const double ms = std::get<double>(v);
      // 9.2e15 ms is 9.2e18 µs, just inside int64_t.
      if (!std::isfinite(ms) || std::fabs(ms) > 9.2e15) return 0;
      return fromEpochMs(ms).time_since_epoch().count();
    }
    case 2: {
      const int64_t ms = std::get<int64_t>(v);
      int64_t us;
      return __builtin_mul_overflow(ms, int64_t{1000}, &us) ? 0 : us;
    }
    case 4: {
      std::optional<Time> t = parseIso(std::get<std::string>(v));
      return t ? t->time_since_epoch().count() : 0;
    }
    case 5:
      return std::get<Time>(v).time_since_epoch().count();
    default:
      return 0;
  }
}

}  // namespace pq

namespace {

using namespace pq;

enum class Kind { String, Double, Ts };

// A target, not a hard limit: a single larger value gets a page of its own.
constexpr size_t kPageBytes = 1u << 20;

Kind kindOf(const std::string& k) {
  if (k == "string") return Kind::String;
  if (k == "double") return Kind::Double;
  if (k == "ts") return Kind::Ts;
  throw std::invalid_argument("unknown column kind \"" + k + "\"");
}

// A repeated name gets "_2", "_3", … (the first free one).
std::vector<std::string> uniqueNames(const std::vector<std::string>& names) {
  // "all" holds every original name, so a made-up name cannot take one that comes later: a, a, a_2
  // becomes a, a_3, a_2.
  std::set<std::string> all(names.begin(), names.end()), used;
  std::vector<std::string> out;
  for (const std::string& n : names) {
    if (used.insert(n).second) {
      out.push_back(n);
      continue;
    }
    for (int k = 2;; ++k) {
      std::string c = n + "_" + std::to_string(k);
      if (!all.count(c) && used.insert(c).second) {
        out.push_back(c);
        break;
      }
    }
  }
  return out;
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
  uint8_t x[4];
  std::memcpy(x, &v, 4);
  b.insert(b.end(), x, x + 4);
}

// Collects the values of one page and appends it to out, header first. pageValues must match the
// values held in page when flush() is called.
struct ChunkWriter {
  std::vector<uint8_t>& out;
  ColumnChunk chunk;
  std::vector<uint8_t> page;
  int32_t pageValues = 0;

  void flush() {
    // Avoids an empty page when there were no rows.
    if (pageValues == 0) return;
    PageHeader h;
    h.type = kDataPage;
    h.uncompressedSize = h.compressedSize = static_cast<int32_t>(page.size());
    // The body holds values only: required columns need no definition or repetition levels,
    // although the header has to name an encoding for them.
    h.v1 = DataPageHeader{pageValues, kPlain, kRle, kRle};
    // The header goes before the body but needs its size, so it can only be written once the page
    // is complete.
    CompactWriter w;
    writePageHeader(w, h);
    out.insert(out.end(), w.bytes().begin(), w.bytes().end());
    out.insert(out.end(), page.begin(), page.end());
    page.clear();
    pageValues = 0;
  }
};

// Appends one column's pages to out and returns the metadata that locates them. The reference from
// get is used only until the next call, which lets the accessor reuse one object.
template <class Get>
ColumnChunk writeChunk(std::vector<uint8_t>& out, const std::string& name, Kind kind, size_t rows, Get get) {
  ChunkWriter cw{out, {}, {}, 0};
  const size_t start = out.size();
  cw.page.reserve(kPageBytes + 64);
  std::string text;
  for (size_t r = 0; r < rows; ++r) {
    const PqIn& v = get(r);
    // Remembers where this value starts, in case it has to move to the next page.
    const size_t before = cw.page.size();
    if (kind == Kind::String) {
      // Leaves room for the length, which is filled in once the final text is known; sanitizing
      // can change the size.
      cw.page.resize(before + 4);
      if (v.index() == 4) {
        // Texts are appended in place (sanitized); other values through their text form.
        text.clear();
        appendUtf8Sanitized(text, std::get<std::string>(v));
      } else {
        text = stringCell(v);
      }
      // Page sizes are stored as int32_t. A text this large ends up on its own page, so the limit
      // leaves room for its four length bytes.
      if (text.size() > (uint32_t{1} << 31) - 4096)
        throw std::invalid_argument("A text in column " + name + " is larger than 2 GB.");
      const uint32_t len = static_cast<uint32_t>(text.size());
      std::memcpy(cw.page.data() + before, &len, 4);
      cw.page.insert(cw.page.end(), text.begin(), text.end());
    } else if (kind == Kind::Double) {
      double d = doubleCell(v);
      // Gives every NaN the same bit pattern, including one that came from parsed text.
      if (std::isnan(d)) d = std::numeric_limits<double>::quiet_NaN();
      uint8_t b[8];
      std::memcpy(b, &d, 8);
      cw.page.insert(cw.page.end(), b, b + 8);
    } else {
      const int64_t t = tsCell(v);
      uint8_t b[8];
      std::memcpy(b, &t, 8);
      cw.page.insert(cw.page.end(), b, b + 8);
    }
    // pageValues does not count the current value yet, so a value too large for any page stays
    // where it is. For doubles, 131072 values fill a page exactly and the next one starts a new
    // page.
    if (cw.page.size() > kPageBytes && cw.pageValues > 0) {
      // This value starts the next page.
      std::vector<uint8_t> tail(cw.page.begin() + static_cast<std::ptrdiff_t>(before), cw.page.end());
      // The order matters: the tail is copied first, then cut off so that flush() writes only the
      // counted values, and put back after flush() has cleared the page.
      cw.page.resize(before);
      cw.flush();
      cw.page = std::move(tail);
      cw.page.reserve(kPageBytes + 64);
    }
    ++cw.pageValues;
  }
  cw.flush();
  ColumnChunk c;
  c.hasMeta = true;
  // out holds the file from its first byte, so its size is also the file offset.
  c.fileOffset = static_cast<int64_t>(start);
  ColumnMetaData& m = c.meta;
  m.type = kind == Kind::String ? kByteArray : kind == Kind::Double ? kDouble : kInt64;
  m.encodings = {kPlain};
  m.path = {name};
  m.codec = kUncompressed;
  m.numValues = static_cast<int64_t>(rows);
  // Measured by how much out grew, so page headers are included. Both sizes match because nothing
  // is compressed.
  m.totalUncompressed = m.totalCompressed = static_cast<int64_t>(out.size() - start);
  m.dataPageOffset = static_cast<int64_t>(start);
  return c;
}

// Expects one kind per name, which the callers ensure. The leading magic bytes must be in out
// before any chunk, or every recorded offset would be wrong.
template <class Get>
std::vector<uint8_t> writeFile(const std::vector<std::string>& names, const std::vector<Kind>& kinds,
                               size_t rows, std::string_view createdBy, Get get) {
  const std::vector<std::string> unique = uniqueNames(names);
  std::vector<uint8_t> out = {'P', 'A', 'R', '1'};
  FileMetaData meta;
  meta.version = 1;
  meta.numRows = static_cast<int64_t>(rows);
  meta.createdBy = std::string(createdBy);
  SchemaElement root;
  root.name = "schema";
  // The schema is a flat list: the root comes first and its child count tells how many columns
  // follow.
  root.numChildren = static_cast<int32_t>(names.size());
  meta.schema.push_back(root);
  for (size_t c = 0; c < names.size(); ++c) {
    SchemaElement e;
    e.name = unique[c];
    e.repetition = kRequired;
    switch (kinds[c]) {
      case Kind::String:
        e.type = kByteArray;
        e.converted = kUtf8;
        e.logical.id = kLtString;
        break;
      case Kind::Double:
        e.type = kDouble;
        break;
      case Kind::Ts:
        e.type = kInt64;
        e.converted = kTimestampMicros;
        e.logical.id = kLtTimestamp;
        e.logical.unit = 2;
        break;
    }
    meta.schema.push_back(e);
  }
  // Without rows there is no row group, but the schema is still written, so names and types
  // survive.
  if (rows > 0) {
    // All rows go into one group, with chunks in the same order as the schema.
    RowGroup g;
    g.numRows = static_cast<int64_t>(rows);
    g.fileOffset = static_cast<int64_t>(out.size());
    for (size_t c = 0; c < names.size(); ++c)
      g.columns.push_back(
          writeChunk(out, unique[c], kinds[c], rows, [&](size_t r) -> const PqIn& { return get(r, c); }));
    g.totalByteSize = g.totalCompressed = static_cast<int64_t>(out.size()) - g.fileOffset;
    meta.rowGroups.push_back(std::move(g));
  }
  // The footer comes last because it holds offsets and sizes known only after the chunks are
  // written.
  CompactWriter w;
  writeFileMetaData(w, meta);
  out.insert(out.end(), w.bytes().begin(), w.bytes().end());
  // Readers start from the end: the last four bytes are the magic, and the four before them give
  // the footer's length.
  put32(out, static_cast<uint32_t>(w.bytes().size()));
  out.insert(out.end(), {'P', 'A', 'R', '1'});
  return out;
}

// The sizes are compared first because writeFile indexes kinds by column.
std::vector<Kind> kindsOf(const std::vector<std::string>& columns, const std::vector<std::string>& kinds) {
  if (kinds.size() != columns.size())
    throw std::invalid_argument("The table has " + std::to_string(columns.size()) + " columns but " +
                                std::to_string(kinds.size()) + " kinds.");
  std::vector<Kind> k;
  for (const std::string& s : kinds) k.push_back(kindOf(s));
  return k;
}

}  // namespace

std::vector<std::uint8_t> writeParquet(const std::vector<std::string>& columns,
                                       const std::vector<std::string>& kinds,
                                       const std::vector<std::vector<PqIn>>& rows,
                                       std::string_view createdBy) {
  const std::vector<Kind> k = kindsOf(columns, kinds);
  // The accessor below indexes without checks, so a short row has to be refused here. Messages
  // count rows from 1.
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r].size() != columns.size())
      throw std::invalid_argument("Row " + std::to_string(r + 1) + " has " + std::to_string(rows[r].size()) +
                                  " values for " + std::to_string(columns.size()) + " columns.");
  return writeFile(columns, k, rows.size(), createdBy,
                   [&](size_t r, size_t c) -> const PqIn& { return rows[r][c]; });
}

// Calls cell once per cell, column by column: all rows of column 0, then all of column 1. A source
// that can only be read row by row does not suit it.
std::vector<std::uint8_t> writeParquetCells(const std::vector<std::string>& columns,
                                            const std::vector<std::string>& kinds, std::size_t rows,
                                            const std::function<PqIn(std::size_t, std::size_t)>& cell,
                                            std::string_view createdBy) {
  const std::vector<Kind> k = kindsOf(columns, kinds);
  PqIn current;  // the chunk writer reads each cell before it asks for the next
  return writeFile(columns, k, rows, createdBy, [&](size_t r, size_t c) -> const PqIn& {
    current = cell(r, c);
    return current;
  });
}

std::vector<std::uint8_t> writeParquetColumns(const std::vector<PqOutColumn>& columns,
                                              std::string_view createdBy) {
  std::vector<std::string> names;
  std::vector<Kind> k;
  for (const PqOutColumn& c : columns) {
    names.push_back(c.name);
    k.push_back(kindOf(c.kind));
  }
  // The first column sets the row count and the others must match it. With no columns the file has
  // no rows.
  const size_t rows = columns.empty() ? 0 : columns[0].values.size();
  for (const PqOutColumn& c : columns)
    if (c.values.size() != rows)
      throw std::invalid_argument("Column " + c.name + " has " + std::to_string(c.values.size()) +
                                  " values; the first column has " + std::to_string(rows) + ".");
  return writeFile(names, k, rows, createdBy,
                   [&](size_t r, size_t c) -> const PqIn& { return columns[c].values[r]; });
}

}  // namespace tn
