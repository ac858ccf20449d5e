/*
 * Builds a ZIP archive in memory, appending headers and deflated data to one growing buffer. begin
 * writes a local header with zeros for the checksum and sizes, write compresses and counts, end
 * patches that header and records the entry, and finish writes the central directory from the
 * records. One zlib stream, reset by begin, serves all entries, so two cannot be open at once.
 * Sizes and offsets are held to 32 bits by checkSize.
 */
#include "zip.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "tn_data/xlsx/xlsx.h"

namespace tn::zip {

namespace {

constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr uint16_t kDosTime = 0;

void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

[[noreturn]] void tooLarge() {
  throw XlsxError("The workbook would be larger than 4 GB. Export as Parquet instead.");
}

z_stream* zs(void* p) {
  return static_cast<z_stream*>(p);
}

}  // namespace

ZipWriter::ZipWriter() {
  auto* z = new z_stream{};
  // Negative window bits give raw deflate without zlib's header and trailer, as ZIP needs; the CRC
  // is therefore computed separately in write.
  if (deflateInit2(z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    // The destructor does not run when the constructor throws, so z is freed here.
    delete z;
    throw std::bad_alloc();
  }
  z_ = z;
}

ZipWriter::~ZipWriter() {
  deflateEnd(zs(z_));
  delete zs(z_);
}

void ZipWriter::checkSize() const {
  // 0xFFFFFFFF itself is refused too, since in ZIP's 32-bit size and offset fields it points to a
  // ZIP64 record.
  if (out_.size() >= kLimit || curSize_ >= kLimit) tooLarge();
}

void ZipWriter::begin(std::string_view name) {
  deflateReset(zs(z_));
  cur_ = Entry{std::string(name), static_cast<uint32_t>(crc32(0, nullptr, 0)), 0, 0, 0};
  curSize_ = 0;
  curStart_ = out_.size();
  cur_.offset = static_cast<uint32_t>(curStart_);
  put32(out_, 0x04034b50);
  put16(out_, 20);  // version needed: deflate
  put16(out_, 0);   // flags
  put16(out_, 8);   // deflate
  put16(out_, kDosTime);
  put16(out_, kDosDate);
  put32(out_, 0);  // crc, sizes: set in end()
  put32(out_, 0);
  put32(out_, 0);
  put16(out_, static_cast<uint16_t>(name.size()));
  put16(out_, 0);
  out_.insert(out_.end(), name.begin(), name.end());
  curDataStart_ = out_.size();
}

void ZipWriter::deflateSome(const uint8_t* p, size_t n, bool last) {
  z_stream* z = zs(z_);
  z->next_in = const_cast<Bytef*>(p);
  z->avail_in = static_cast<uInt>(n);
  for (;;) {
    const size_t at = out_.size();
    const size_t room = n / 2 + 65536;
    out_.resize(at + room);
    // resize may move the buffer, so next_out is taken afresh on each pass.
    z->next_out = out_.data() + at;
    z->avail_out = static_cast<uInt>(room);
    int rc = deflate(z, last ? Z_FINISH : Z_NO_FLUSH);
    out_.resize(at + room - z->avail_out);
    if (rc == Z_STREAM_ERROR) throw std::bad_alloc();
    // Without last, a full output buffer may mean that more is pending, so the loop goes on even
    // with no input left. With last, Z_STREAM_END is the sign that the stream is complete.
    if (last ? rc == Z_STREAM_END : (z->avail_in == 0 && z->avail_out != 0)) break;
  }
  checkSize();
}

void ZipWriter::write(std::string_view data) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t n = data.size();
  curSize_ += n;
  checkSize();
  while (n > 0) {
    // zlib counts input in a uInt, which can be narrower than size_t, so large data goes in steps
    // of at most 1 GiB.
    const size_t step = n < (1u << 30) ? n : (1u << 30);
    cur_.crc = static_cast<uint32_t>(crc32(cur_.crc, p, static_cast<uInt>(step)));
    deflateSome(p, step, false);
    p += step;
    n -= step;
  }
}

void ZipWriter::end() {
  deflateSome(nullptr, 0, true);
  cur_.size = static_cast<uint32_t>(curSize_);
  cur_.compressed = static_cast<uint32_t>(out_.size() - curDataStart_);
  // The checksum follows a 4-byte signature and five 2-byte fields, so it sits at 14; the two
  // sizes come after it at 18 and 22.
  set32(out_, curStart_ + 14, cur_.crc);
  set32(out_, curStart_ + 18, cur_.compressed);
  set32(out_, curStart_ + 22, cur_.size);
  entries_.push_back(cur_);
}

std::vector<uint8_t> ZipWriter::finish() {
  const size_t cdStart = out_.size();
  for (const Entry& e : entries_) {
    put32(out_, 0x02014b50);
    put16(out_, 20);  // made by: MS-DOS attributes, version 2.0
    put16(out_, 20);
    put16(out_, 0);
    put16(out_, 8);
    put16(out_, kDosTime);
    put16(out_, kDosDate);
    put32(out_, e.crc);
    put32(out_, e.compressed);
    put32(out_, e.size);
    put16(out_, static_cast<uint16_t>(e.name.size()));
    put16(out_, 0);  // extra
    put16(out_, 0);  // comment
    put16(out_, 0);  // disk
    put16(out_, 0);  // internal attributes
    put32(out_, 0);  // external attributes
    put32(out_, e.offset);
    out_.insert(out_.end(), e.name.begin(), e.name.end());
  }
  const size_t cdSize = out_.size() - cdStart;
  put32(out_, 0x06054b50);
  put16(out_, 0);
  put16(out_, 0);
  put16(out_, static_cast<uint16_t>(entries_.size()));
  put16(out_, static_cast<uint16_t>(entries_.size()));
  put32(out_, static_cast<uint32_t>(cdSize));
  put32(out_, static_cast<uint32_t>(cdStart));
  put16(out_, 0);
  // If the directory's size or offset did not fit its 32-bit field above, this throws before the
  // archive is handed out.
  checkSize();
  return std::move(out_);
}

}  // namespace tn::zip
