// A ZIP archive writer: deflated entries, CRC-32, central directory; every entry dated 1980-01-01 00:00 so
// that the same parts always give the same bytes. No ZIP64: the archive stays below 4 GiB.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tn::zip {

class ZipWriter {
 public:
  ZipWriter();
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Entries are written one at a time: begin, any number of writes, end.
  void begin(std::string_view name);
  void write(std::string_view data);
  void end();
  void add(std::string_view name, std::string_view data) {
    begin(name);
    write(data);
    end();
  }
  // The archive; the writer is spent afterwards.
  std::vector<uint8_t> finish();

  // Throws XlsxError when the archive or an entry would pass 4 GiB.
  static constexpr uint64_t kLimit = 0xFFFFFFFFull;

 private:
  struct Entry {
    std::string name;
    uint32_t crc, compressed, size, offset;
  };
  void deflateSome(const uint8_t* p, size_t n, bool last);
  void checkSize() const;

  std::vector<uint8_t> out_;
  std::vector<Entry> entries_;
  void* z_ = nullptr;  // z_stream
  Entry cur_{};
  uint64_t curSize_ = 0;
  size_t curStart_ = 0, curDataStart_ = 0;
};

}  // namespace tn::zip
