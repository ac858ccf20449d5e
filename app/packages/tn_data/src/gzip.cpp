/*
 * Unpacks gzip bytes held in memory into one string, 64 KiB at a time through zlib, joining the
 * output of members that follow one another. Bad data and output past the caller's limit end in
 * std::runtime_error.
 */
#include "tn_data/gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace tn {

namespace {

struct Inflater {
  z_stream zs{};
  // Set only once inflateInit2 has succeeded, so the destructor never ends a stream that was not
  // started.
  bool open = false;
  ~Inflater() {
    if (open) inflateEnd(&zs);
  }
};

[[noreturn]] void damaged(const char* why) {
  throw std::runtime_error(std::string("The gzip data is damaged (") + why + ").");
}

}  // namespace

std::string gunzipText(std::string_view bytes, std::uint64_t limit) {
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1f || static_cast<unsigned char>(bytes[1]) != 0x8b)
    throw std::runtime_error("This is not gzip data.");
  Inflater in;
  if (inflateInit2(&in.zs, 16 + MAX_WBITS) != Z_OK) damaged("the decoder could not start");
  in.open = true;
  in.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  in.zs.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    in.zs.next_out = reinterpret_cast<Bytef*>(buffer);
    in.zs.avail_out = sizeof buffer;
    const int rc = inflate(&in.zs, Z_NO_FLUSH);
    const std::size_t produced = sizeof buffer - in.zs.avail_out;
    // Tested before the append, so out never holds more than limit bytes; exactly limit bytes
    // still pass.
    if (out.size() + produced > limit) throw std::runtime_error("The file unpacks to more than 1 GB; Tarnwick does not read it.");
    out.append(buffer, produced);
    if (rc == Z_STREAM_END) {
      if (in.zs.avail_in == 0) return out;
      if (inflateReset(&in.zs) != Z_OK) damaged("a second member could not start");
      continue;
    }
    if (rc != Z_OK) damaged(in.zs.msg != nullptr ? in.zs.msg : rc == Z_BUF_ERROR ? "unexpected end of data" : "error");
    // Input used up with buffer space left means the member's end is missing. A full buffer may
    // have more output pending, so the loop goes on.
    if (in.zs.avail_in == 0 && in.zs.avail_out != 0) damaged("unexpected end of data");
  }
}

}  // namespace tn
