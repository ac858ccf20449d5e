/*
 * Reads and writes the Thrift compact encoding. The reader moves p_ toward end_ and checks the
 * bytes left before taking any; damage is reported through fail or damaged, and the code after
 * such a call relies on it not returning. Integers are varints, zigzag-coded when signed, and
 * field ids are stored as steps from the previous id. The writer keeps its previous ids in last_
 * and applies the same rules in reverse.
 */
#include "tn_data/parquet/thrift_compact.h"

#include <cstring>

#include "tn_data/parquet/errors.h"

namespace tn::pq {

void CompactReader::fail(std::string_view why) const {
  damaged(std::string(what_) + " " + std::string(why));
}

// skip pairs this with leave() around the elements of lists and maps, so deeply nested input ends
// in an error instead of exhausting the stack.
void CompactReader::enter() {
  if (++depth_ > kMaxDepth) damaged(std::string(what_) + " nests too deeply");
}

uint8_t CompactReader::byte() {
  if (p_ == end_) fail("is truncated");
  return *p_++;
}

// Seven bits per byte, lowest group first, with the top bit set while more follow: AC 02 is 0x2C +
// (2 << 7) = 300. Ten bytes are the limit.
uint64_t CompactReader::varint() {
  uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    uint8_t b = byte();
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
  }
  fail("holds an overlong number");
}

// Maps 0, 1, 2, 3 to 0, -1, 1, -2, so small negative numbers stay short.
static int64_t unzigzag(uint64_t v) {
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

// The high four bits hold the step from the last id, the low four the type. After id 2, byte 0x35
// means id 5 with type code 5; a zero byte ends the struct.
CompactReader::Field CompactReader::fieldHeader(int16_t last) {
  uint8_t b = byte();
  if (b == 0) return {0, CType::Stop};
  auto t = static_cast<CType>(b & 0x0f);
  if (t == CType::Stop || static_cast<uint8_t>(t) > static_cast<uint8_t>(CType::Struct))
    fail("holds an unknown field type");
  int delta = b >> 4;
  int16_t id;
  // A step of zero means the full id follows as its own number.
  if (delta == 0) {
    int64_t v = unzigzag(varint());
    if (v < INT16_MIN || v > INT16_MAX) fail("holds a field id out of range");
    id = static_cast<int16_t>(v);
  } else {
    id = static_cast<int16_t>(last + delta);
  }
  return {id, t};
}

// A bool field carries its value in the type code, so no byte is consumed.
bool CompactReader::readBool(CType t) {
  if (t == CType::True) return true;
  if (t == CType::False) return false;
  fail("holds a value of the wrong type");
}

// List elements have no field header, so a bool takes a whole byte here; any value but 1 reads as
// false.
bool CompactReader::listBool() {
  return byte() == 1;
}

int8_t CompactReader::readI8() {
  return static_cast<int8_t>(byte());
}

int16_t CompactReader::readI16() {
  int64_t v = unzigzag(varint());
  if (v < INT16_MIN || v > INT16_MAX) fail("holds a number out of range");
  return static_cast<int16_t>(v);
}

int32_t CompactReader::readI32() {
  int64_t v = unzigzag(varint());
  if (v < INT32_MIN || v > INT32_MAX) fail("holds a number out of range");
  return static_cast<int32_t>(v);
}

int64_t CompactReader::readI64() {
  return unzigzag(varint());
}

int64_t CompactReader::readInt(CType t) {
  switch (t) {
    case CType::I8:
      return readI8();
    case CType::I16:
      return readI16();
    case CType::I32:
      return readI32();
    case CType::I64:
      return readI64();
    default:
      fail("holds a value of the wrong type");
  }
}

double CompactReader::readDouble() {
  if (remaining() < 8) fail("is truncated");
  double d;
  // Copying avoids a misaligned read, since p_ can stand at any address.
  std::memcpy(&d, p_, 8);
  p_ += 8;
  return d;
}

// The view points into the input buffer, which must outlive it. The length is compared before p_
// moves, so a huge one cannot carry it past end_.
std::string_view CompactReader::readBinary() {
  uint64_t n = varint();
  if (n > remaining()) fail("is truncated");
  std::string_view s(reinterpret_cast<const char*>(p_), static_cast<size_t>(n));
  p_ += n;
  return s;
}

CompactReader::ListHeader CompactReader::listHeader() {
  uint8_t b = byte();
  uint64_t n = b >> 4;
  // Sizes up to 14 fit in the high four bits; 15 says that the real size follows.
  if (n == 15) n = varint();
  auto t = static_cast<CType>(b & 0x0f);
  if (static_cast<uint8_t>(t) > static_cast<uint8_t>(CType::Struct) || (t == CType::Stop && n > 0))
    fail("holds an unknown element type");
  // Every element takes at least one byte.
  if (n > remaining()) fail("holds a list longer than the bytes left");
  return {t, static_cast<uint32_t>(n)};
}

// Consumes exactly one value of the given type, so that the next read starts at the right byte.
void CompactReader::skip(CType t) {
  switch (t) {
    case CType::True:
    case CType::False:
      return;
    case CType::I8:
      byte();
      return;
    case CType::I16:
    case CType::I32:
    case CType::I64:
      varint();
      return;
    case CType::Double:
      readDouble();
      return;
    case CType::Binary:
      readBinary();
      return;
    case CType::List:
    case CType::Set: {
      ListHeader h = listHeader();
      enter();
      for (uint32_t i = 0; i < h.size; ++i) {
        // skip() consumes nothing for a bool, which is right for fields only; elements need their
        // byte taken here.
        if (h.elem == CType::True || h.elem == CType::False)
          byte();
        else
          skip(h.elem);
      }
      leave();
      return;
    }
    case CType::Map: {
      uint64_t n = varint();
      // An empty map is just the zero count, with no byte for the key and value types.
      if (n == 0) return;
      uint8_t kv = byte();
      auto k = static_cast<CType>(kv >> 4), v = static_cast<CType>(kv & 0x0f);
      auto valid = [](CType c) { return c != CType::Stop && static_cast<uint8_t>(c) <= 12; };
      if (!valid(k) || !valid(v)) fail("holds an unknown element type");
      if (n > remaining()) fail("holds a map longer than the bytes left");
      enter();
      for (uint64_t i = 0; i < n; ++i) {
        for (CType c : {k, v}) {
          if (c == CType::True || c == CType::False)
            byte();
          else
            skip(c);
        }
      }
      leave();
      return;
    }
    case CType::Struct:
      readStruct([&](Field f) { skip(f.type); });
      return;
    case CType::Stop:
      break;
  }
  fail("holds an unknown field type");
}

// A struct must be open, as last_.back() is read at once. After id 3, id 5 with type code 6 is the
// single byte 0x26; id 20 is 17 steps away and is written in full after the type byte.
void CompactWriter::fieldBegin(int16_t id, CType t) {
  int16_t& last = last_.back();
  int delta = id - last;
  if (delta > 0 && delta <= 15) {
    out_.push_back(static_cast<uint8_t>(delta << 4 | static_cast<uint8_t>(t)));
  } else {
    out_.push_back(static_cast<uint8_t>(t));
    varint(zigzag(id));
  }
  // last refers to the top of last_, so this sets the base for the next field's step.
  last = id;
}

void CompactWriter::listBegin(CType elem, uint32_t size) {
  if (size < 15) {
    out_.push_back(static_cast<uint8_t>(size << 4 | static_cast<uint8_t>(elem)));
  } else {
    out_.push_back(static_cast<uint8_t>(0xf0 | static_cast<uint8_t>(elem)));
    varint(size);
  }
}

void CompactWriter::binary(std::string_view v) {
  varint(v.size());
  out_.insert(out_.end(), v.begin(), v.end());
}

void CompactWriter::varint(uint64_t v) {
  while (v >= 0x80) {
    // The cast keeps the low eight bits, so 300 is written as AC 02.
    out_.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<uint8_t>(v));
}

}  // namespace tn::pq
