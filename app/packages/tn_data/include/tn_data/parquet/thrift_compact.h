// The Thrift compact protocol: a bounded, depth-limited reader for untrusted bytes and a writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tn::pq {

enum class CType : uint8_t {
  Stop = 0,
  True = 1,
  False = 2,
  I8 = 3,
  I16 = 4,
  I32 = 5,
  I64 = 6,
  Double = 7,
  Binary = 8,
  List = 9,
  Set = 10,
  Map = 11,
  Struct = 12,
};

// Every failure throws ParquetError "damaged" with `what` (for example "its metadata") in the text.
class CompactReader {
 public:
  static constexpr int kMaxDepth = 32;

  CompactReader(const uint8_t* data, size_t size, std::string_view what = "its metadata")
      : p_(data), end_(data + size), begin_(data), what_(what) {}

  size_t position() const { return static_cast<size_t>(p_ - begin_); }
  size_t remaining() const { return static_cast<size_t>(end_ - p_); }

  struct Field {
    int16_t id;
    CType type;
  };
  struct ListHeader {
    CType elem;
    uint32_t size;
  };

  // Calls f(field) for each field of a struct; f reads the value with the readers below or calls skip(type).
  template <class F>
  void readStruct(F&& f) {
    enter();
    int16_t last = 0;
    for (;;) {
      Field fld = fieldHeader(last);
      if (fld.type == CType::Stop) break;
      last = fld.id;
      f(fld);
    }
    leave();
  }
  // Calls f(elementType) size times; f reads one element.
  template <class F>
  void readList(F&& f) {
    ListHeader h = listHeader();
    enter();
    for (uint32_t i = 0; i < h.size; ++i) f(h.elem);
    leave();
  }

  bool readBool(CType t);  // a struct field's type (True/False) or a list element (one byte)
  bool listBool();         // a boolean list element: 1 true, 2 or 0 false
  int8_t readI8();
  int16_t readI16();
  int32_t readI32();
  int64_t readI64();
  double readDouble();
  std::string_view readBinary();
  ListHeader listHeader();
  // Reads an int field of any integer type (i8, i16, i32, i64); other types are damaged.
  int64_t readInt(CType t);
  void skip(CType t);

  [[noreturn]] void fail(std::string_view why) const;

 private:
  Field fieldHeader(int16_t last);
  uint64_t varint();
  uint8_t byte();
  void enter();
  void leave() { --depth_; }

  const uint8_t* p_;
  const uint8_t* end_;
  const uint8_t* begin_;
  std::string what_;
  int depth_ = 0;
};

class CompactWriter {
 public:
  std::vector<uint8_t>& bytes() { return out_; }

  void structBegin() { last_.push_back(0); }
  void structEnd() {
    out_.push_back(0);
    last_.pop_back();
  }
  void fieldBegin(int16_t id, CType t);
  void fieldI32(int16_t id, int32_t v) {
    fieldBegin(id, CType::I32);
    varint(zigzag(v));
  }
  void fieldI64(int16_t id, int64_t v) {
    fieldBegin(id, CType::I64);
    varint(zigzag(v));
  }
  void fieldBool(int16_t id, bool v) { fieldBegin(id, v ? CType::True : CType::False); }
  void fieldBinary(int16_t id, std::string_view v) {
    fieldBegin(id, CType::Binary);
    binary(v);
  }
  void fieldStructBegin(int16_t id) {
    fieldBegin(id, CType::Struct);
    structBegin();
  }
  void fieldListBegin(int16_t id, CType elem, uint32_t size) {
    fieldBegin(id, CType::List);
    listBegin(elem, size);
  }
  void listBegin(CType elem, uint32_t size);
  void i32(int32_t v) { varint(zigzag(v)); }
  void binary(std::string_view v);
  void varint(uint64_t v);
  static uint64_t zigzag(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
  }

 private:
  std::vector<uint8_t> out_;
  std::vector<int16_t> last_;
};

}  // namespace tn::pq
