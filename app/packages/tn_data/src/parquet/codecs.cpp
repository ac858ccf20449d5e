/*
 * Unpacks a compressed Parquet page into a buffer that must come out at exactly the stated size,
 * and names codecs for messages. decompress picks the decoder; those for gzip and Zstandard run as
 * streams and share grow and makeRoom, so their memory follows the output in steps instead of
 * being taken at once on the word of the page header. Failures go through wrongSize and corrupt,
 * which do not return.
 */
#include "codecs.h"

#include <snappy.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <memory>
#include <string>

#include "tn_data/parquet/errors.h"
#include "tn_data/parquet/metadata.h"

namespace tn::pq {

// Also names codecs that codecSupported refuses, such as LZO and Brotli, so that a message can say
// which one was met.
std::string_view codecName(int32_t codec) {
  switch (codec) {
    case kUncompressed:
      return "no compression";
    case kSnappy:
      return "Snappy";
    case kGzip:
      return "gzip";
    case kLzo:
      return "LZO";
    case kBrotli:
      return "Brotli";
    case kLz4:
      return "LZ4";
    case kZstd:
      return "Zstandard";
    case kLz4Raw:
      return "LZ4 (raw)";
    default:
      return "an unknown codec";
  }
}

// Keep this list in step with the cases of decompress, which ends in damaged for every other
// codec.
bool codecSupported(int32_t codec) {
  return codec == kUncompressed || codec == kSnappy || codec == kGzip || codec == kZstd;
}

namespace {

// With more set, got is the stated size itself: decoding stops at the first byte beyond it, so the
// real length is not known.
[[noreturn]] void wrongSize(std::string_view what, size_t got, size_t want, bool more) {
  damaged(std::string(what) + ": the page decompresses to " + (more ? "more than " : "") +
          std::to_string(got) + " bytes, not the " + std::to_string(want) + " its header states");
}

[[noreturn]] void corrupt(std::string_view what, std::string_view codec) {
  damaged(std::string(what) + ": its " + std::string(codec) + " data is corrupt");
}

// The next output capacity: doubling from a guess based on the input, never past the stated size.
size_t grow(size_t have, size_t inputBytes, size_t size) {
  // For 1,000 input bytes and a stated size of 200,000 the capacities are 69,536, then 139,072,
  // then 200,000.
  size_t next = have == 0 ? inputBytes * 4 + 65536 : have * 2;
  return next < size ? next : size;
}

// Room for a stream decoder's next output: out grows while it is below the stated size. True when out is
// full (all size bytes are there); the decoder is then given one probe byte to show whether more would come.
bool makeRoom(std::vector<uint8_t>& out, size_t produced, size_t inputBytes, size_t size) {
  // Space is left from the step before. A stated size of 0 never gets here with space: it counts
  // as full at once and goes straight to the probe byte.
  if (produced != out.size()) return false;
  if (out.size() < size) {
    // The resize can move the buffer, so callers take out.data() again after each call.
    out.resize(grow(out.size(), inputBytes, size));
    return false;
  }
  return true;
}

void gunzip(const uint8_t* p, size_t n, size_t size, std::vector<uint8_t>& out, std::string_view what) {
  z_stream z{};
  // Adding 32 to the window bits makes zlib detect a gzip or a zlib header by itself.
  if (inflateInit2(&z, 15 + 32) != Z_OK) throw std::bad_alloc();
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
  z.next_in = const_cast<Bytef*>(p);
  z.avail_in = static_cast<uInt>(n);
  size_t produced = 0;
  bool ended = false;
  out.resize(grow(0, n, size));
  for (;;) {
    const bool full = makeRoom(out, produced, n, size);
    uint8_t probe;
    const size_t room = full ? 1 : out.size() - produced;
    z.next_out = full ? &probe : out.data() + produced;
    z.avail_out = static_cast<uInt>(room);
    const uInt inBefore = z.avail_in;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const size_t got = room - z.avail_out;
    // A byte landed in the probe, so the page is longer than stated. Without output the loop goes
    // on, since the decoder may still have to read the trailer.
    if (full && got > 0) wrongSize(what, size, size, true);
    if (!full) produced += got;
    if (rc == Z_STREAM_END) {
      if (z.avail_in == 0) {
        ended = true;
        break;
      }
      // Several gzip members follow one another.
      if (inflateReset(&z) != Z_OK) corrupt(what, "gzip");
      continue;
    }
    // Z_BUF_ERROR only says that this call could make no progress; the next test ends the loop
    // then.
    if (rc != Z_OK && rc != Z_BUF_ERROR) corrupt(what, "gzip");
    if (got == 0 && z.avail_in == inBefore) break;  // the input ends inside a member
  }
  // The size is tested first, so a cut-off page usually reports how many bytes it gave. The test
  // of ended catches one that gave them all but lacks its end.
  if (produced != size) wrongSize(what, produced, size, false);
  if (!ended) corrupt(what, "gzip");
  out.resize(produced);
}

void unzstd(const uint8_t* p, size_t n, size_t size, std::vector<uint8_t>& out, std::string_view what) {
  std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> ds(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!ds) throw std::bad_alloc();
  // A window above 128 MiB is refused instead of allocated.
  ZSTD_DCtx_setParameter(ds.get(), ZSTD_d_windowLogMax, 27);
  ZSTD_inBuffer in{p, n, 0};
  size_t produced = 0;
  size_t last = 1;
  out.resize(grow(0, n, size));
  for (;;) {
    const bool full = makeRoom(out, produced, n, size);
    uint8_t probe;
    ZSTD_outBuffer o{full ? &probe : out.data() + produced, full ? 1 : out.size() - produced, 0};
    const size_t inBefore = in.pos;
    // Returns 0 once a frame is fully decoded and flushed. If input is left then, the next call
    // starts on the following frame with the same decoder.
    last = ZSTD_decompressStream(ds.get(), &o, &in);
    if (ZSTD_isError(last)) corrupt(what, "Zstandard");
    if (full && o.pos > 0) wrongSize(what, size, size, true);
    if (!full) produced += o.pos;
    if (in.pos == in.size && last == 0) break;    // every frame decoded and flushed
    if (o.pos == 0 && in.pos == inBefore) break;  // no progress: the input ends inside a frame
  }
  if (produced != size) wrongSize(what, produced, size, false);
  if (last != 0) corrupt(what, "Zstandard");
  out.resize(produced);
}

}  // namespace

void decompress(int32_t codec, const uint8_t* p, size_t n, size_t size, std::vector<uint8_t>& out,
                std::string_view what) {
  switch (codec) {
    case kUncompressed:
      if (n != size) wrongSize(what, n, size, false);
      out.assign(p, p + n);
      return;
    case kSnappy: {
      size_t len = 0;
      if (!snappy::GetUncompressedLength(reinterpret_cast<const char*>(p), n, &len)) corrupt(what, "Snappy");
      // The length comes from the data's own preamble. It has to match before RawUncompress runs,
      // because that call is given no capacity for out and writes as many bytes as the preamble
      // says.
      if (len != size) wrongSize(what, len, size, false);
      out.resize(size);
      if (!snappy::RawUncompress(reinterpret_cast<const char*>(p), n, reinterpret_cast<char*>(out.data())))
        corrupt(what, "Snappy");
      return;
    }
    case kGzip:
      gunzip(p, n, size, out, what);
      return;
    case kZstd:
      unzstd(p, n, size, out, what);
      return;
    default:
      damaged(std::string(what) + ": unsupported codec");
  }
}

}  // namespace tn::pq
