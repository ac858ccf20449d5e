/*
 * Reads a Parquet file held in memory into typed columns. read checks the magic bytes and the
 * footer, turns schema elements into Plans, checks the column chunks, and then decodes them,
 * either in file order or split over threads. A Decoder handles one chunk: it walks the pages,
 * decodes the non-null values, converts them by the plan's Conv and appends them, and spreadNulls
 * then makes room for the nulls. A column's chunks end up in row-group order. Decoding errors are
 * kept and rethrown in file order, so the message does not depend on which thread failed first.
 */
#include "tn_data/parquet/reader.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "codecs.h"
#include "encodings.h"
#include "levels.h"
#include "tn_core/thread_budget.h"
#include "tn_data/parquet/metadata.h"
#include "tn_data/parquet/utf8.h"

namespace tn {

namespace {

// Counts the extra threads started over the life of the process, as parquetReadThreadsStarted
// reports; relaxed order is enough because nothing else is published through it.
std::atomic<std::uint64_t> g_threadsStarted{0};

using namespace pq;

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

// How a physical value becomes a cell.
enum class Conv {
  I32,
  U32,
  I64,
  U64,
  Float,
  Double,
  Float16,
  DecI32,
  DecI64,
  DecBytes,
  Int96,
  Ticks32,  // DATE, TIME(MILLIS)
  Ticks64,  // TIME(MICROS, NANOS), TIMESTAMP
  Bool,
  Utf8,
  Hex,
  Uuid,
  Nothing,  // the null type: every value none
};

// What planColumn derives from a schema element, fixed for the whole read and shared by the
// threads. conv picks the branch in appendFixed or appendViews, and kind picks the storage:
// numbers, ticks, or arena with offsets; the two have to agree. width stays 0 for BYTE_ARRAY, so
// code that divides by it has to rule that type out first. digits is the number of decimal places
// of a second in a tick, scale the power of ten of a decimal.
struct Plan {
  std::string name;
  int32_t physical = 0;
  size_t width = 0;  // bytes of a fixed-size physical value (BOOLEAN: one byte once unpacked)
  bool optional = false;
  Conv conv = Conv::Double;
  PqColumnKind kind = PqColumnKind::Double;
  int digits = 0;
  int32_t scale = 0;
};

std::string_view physicalName(int32_t t) {
  static constexpr std::string_view names[] = {"BOOLEAN", "INT32",  "INT64",      "INT96",
                                               "FLOAT",   "DOUBLE", "BYTE_ARRAY", "FIXED_LEN_BYTE_ARRAY"};
  return t >= 0 && t <= 7 ? names[t] : "an unknown physical type";
}

std::string encodingName(int32_t e) {
  switch (e) {
    case kPlain:
      return "PLAIN";
    case kPlainDictionary:
      return "PLAIN_DICTIONARY";
    case kRle:
      return "RLE";
    case kBitPacked:
      return "BIT_PACKED";
    case kDeltaBinaryPacked:
      return "DELTA_BINARY_PACKED";
    case kDeltaLengthByteArray:
      return "DELTA_LENGTH_BYTE_ARRAY";
    case kDeltaByteArray:
      return "DELTA_BYTE_ARRAY";
    case kRleDictionary:
      return "RLE_DICTIONARY";
    case kByteStreamSplit:
      return "BYTE_STREAM_SPLIT";
    default:
      return "number " + std::to_string(e);
  }
}

[[noreturn]] void typeError(const std::string& column, std::string_view type) {
  throw ParquetError("Column " + column + " has the type " + std::string(type) +
                     ", which Tarnwick cannot read.");
}

[[noreturn]] void encodingError(const std::string& column, int32_t e) {
  throw ParquetError("Column " + column + " uses the encoding " + encodingName(e) +
                     ", which Tarnwick cannot read.");
}

[[noreturn]] void tooLarge(uint64_t values, uint64_t limit) {
  throw ParquetError("This Parquet file is too large to open here (" + groupDigits(values) +
                     " values; the limit is " + groupDigits(limit) + ").");
}

// Chooses the conversion in order of precedence: logical type, then converted type, then the bare
// physical type. An annotation on a physical type it does not fit is an error rather than a reason
// to fall through, so a DATE on INT64 is refused and not shown as a number.
Plan planColumn(const SchemaElement& e) {
  Plan p;
  p.name = e.name;
  if (!e.type) damaged("column " + e.name + " has no type");
  p.physical = *e.type;
  const int32_t rep = e.repetition.value_or(kRequired);
  if (rep == kRepeated) nested(e.name);
  if (rep != kRequired && rep != kOptional) damaged("column " + e.name + " has an unknown repetition");
  p.optional = rep == kOptional;
  const int16_t lt = e.logical.id;
  const int32_t ct = e.converted.value_or(-1);
  if (lt == kLtMap || lt == kLtList || lt == kLtVariant || ct == kMap || ct == kMapKeyValue || ct == kList)
    nested(e.name);

  switch (p.physical) {
    case kBoolean:
      p.width = 1;
      break;
    case kInt32:
    case kFloat:
      p.width = 4;
      break;
    case kInt64:
    case kDouble:
      p.width = 8;
      break;
    case kInt96:
      p.width = 12;
      break;
    case kByteArray:
      break;
    case kFixedLenByteArray:
      // A length of zero would make width 0, which later serves as a divisor.
      if (!e.typeLength || *e.typeLength <= 0) damaged("column " + e.name + " has no valid fixed length");
      p.width = static_cast<size_t>(*e.typeLength);
      break;
    default:
      damaged("column " + e.name + " has an unknown physical type");
  }
  const bool bytes = p.physical == kByteArray || p.physical == kFixedLenByteArray;
  const std::string on = " on " + std::string(physicalName(p.physical));
  auto text = [&](Conv c) {
    p.kind = PqColumnKind::Text;
    p.conv = c;
  };
  auto num = [&](Conv c) {
    p.kind = PqColumnKind::Double;
    p.conv = c;
  };
  // The ticks stay integers in the file's own unit; digits tells how to read them. A time of 1500
  // with digits 3 is one and a half seconds.
  auto ticks = [&](PqColumnKind k, int digits) {
    p.kind = k;
    p.digits = digits;
    p.conv = p.physical == kInt32 ? Conv::Ticks32 : Conv::Ticks64;
  };
  // FIXED_LEN_BYTE_ARRAY is limited to 16 bytes here, which is what fits in i128; the length of a
  // BYTE_ARRAY varies by value and is checked in decimalFromBytes.
  auto decimal = [&](int32_t scale, std::string_view what) {
    p.scale = scale;
    if (p.physical == kInt32)
      num(Conv::DecI32);
    else if (p.physical == kInt64)
      num(Conv::DecI64);
    else if (p.physical == kByteArray || (p.physical == kFixedLenByteArray && p.width <= 16))
      num(Conv::DecBytes);
    else
      typeError(e.name,
                std::string(what) + on + (p.physical == kFixedLenByteArray ? " of more than 16 bytes" : ""));
    // The bound keeps the exponent to three digits, which decimalValue counts on for its buffer.
    if (scale < -400 || scale > 400) damaged("column " + e.name + " has a decimal scale out of range");
  };

  if (lt != kLtNone && lt <= kLtGeography) {
    switch (lt) {
      case kLtString:
      case kLtEnum:
      case kLtJson:
        if (!bytes) typeError(e.name, "STRING" + on);
        text(Conv::Utf8);
        return p;
      case kLtBson:
        if (!bytes) typeError(e.name, "BSON" + on);
        text(Conv::Hex);
        return p;
      case kLtUuid:
        if (p.physical != kFixedLenByteArray || p.width != 16) typeError(e.name, "UUID" + on);
        text(Conv::Uuid);
        return p;
      case kLtFloat16:
        if (p.physical != kFixedLenByteArray || p.width != 2) typeError(e.name, "FLOAT16" + on);
        num(Conv::Float16);
        return p;
      case kLtDecimal:
        decimal(e.logical.scale, "DECIMAL");
        return p;
      case kLtDate:
        if (p.physical != kInt32) typeError(e.name, "DATE" + on);
        ticks(PqColumnKind::Date, 0);
        return p;
      case kLtTime: {
        const int u = e.logical.unit;
        if (u == 1 && p.physical == kInt32)
          ticks(PqColumnKind::Time, 3);
        else if ((u == 2 || u == 3) && p.physical == kInt64)
          ticks(PqColumnKind::Time, u == 2 ? 6 : 9);
        else
          typeError(e.name, "TIME" + on);
        return p;
      }
      case kLtTimestamp: {
        const int u = e.logical.unit;
        if (p.physical != kInt64 || u < 1 || u > 3) typeError(e.name, "TIMESTAMP" + on);
        // Units 1, 2 and 3 stand for 3, 6 and 9 decimal places.
        ticks(PqColumnKind::Timestamp, u * 3);
        return p;
      }
      // The stated bit width plays no part: an 8-bit integer is stored as a full INT32 and read as
      // one.
      case kLtInteger:
        if (p.physical == kInt32)
          num(e.logical.isSigned ? Conv::I32 : Conv::U32);
        else if (p.physical == kInt64)
          num(e.logical.isSigned ? Conv::I64 : Conv::U64);
        else
          typeError(e.name, "INTEGER" + on);
        return p;
      case kLtUnknown:
        num(Conv::Nothing);
        return p;
      case kLtGeometry:
        typeError(e.name, "GEOMETRY");
      case kLtGeography:
        typeError(e.name, "GEOGRAPHY");
      default:
        break;  // an annotation from a newer format: read by the converted or physical type
    }
  }
  if (ct >= 0) {
    switch (ct) {
      case kUtf8:
      case kEnum:
      case kJson:
        if (!bytes) typeError(e.name, "UTF8" + on);
        text(Conv::Utf8);
        return p;
      case kBson:
        if (!bytes) typeError(e.name, "BSON" + on);
        text(Conv::Hex);
        return p;
      case kDecimal:
        decimal(e.scale.value_or(0), "DECIMAL");
        return p;
      case kDate:
        if (p.physical != kInt32) typeError(e.name, "DATE" + on);
        ticks(PqColumnKind::Date, 0);
        return p;
      case kTimeMillis:
        if (p.physical != kInt32) typeError(e.name, "TIME_MILLIS" + on);
        ticks(PqColumnKind::Time, 3);
        return p;
      case kTimeMicros:
        if (p.physical != kInt64) typeError(e.name, "TIME_MICROS" + on);
        ticks(PqColumnKind::Time, 6);
        return p;
      case kTimestampMillis:
      case kTimestampMicros:
        if (p.physical != kInt64) typeError(e.name, "TIMESTAMP" + on);
        ticks(PqColumnKind::Timestamp, ct == kTimestampMillis ? 3 : 6);
        return p;
      case kInterval:
        typeError(e.name, "INTERVAL");
      default:
        if (ct >= kUint8 && ct <= kInt64C) {
          // The integer types are numbered with the unsigned ones first, then the signed, so one
          // comparison tells them apart.
          const bool isUnsigned = ct <= kUint64;
          if (p.physical == kInt32)
            num(isUnsigned ? Conv::U32 : Conv::I32);
          else if (p.physical == kInt64)
            num(isUnsigned ? Conv::U64 : Conv::I64);
          else
            typeError(e.name, "INTEGER" + on);
          return p;
        }
        break;
    }
  }
  switch (p.physical) {
    case kBoolean:
      text(Conv::Bool);
      break;
    case kInt32:
      num(Conv::I32);
      break;
    case kInt64:
      num(Conv::I64);
      break;
    case kInt96:
      // An INT96 without an annotation is read as a timestamp in nanoseconds.
      p.kind = PqColumnKind::Timestamp;
      p.digits = 9;
      p.conv = Conv::Int96;
      break;
    case kFloat:
      num(Conv::Float);
      break;
    case kDouble:
      num(Conv::Double);
      break;
    // An unannotated BYTE_ARRAY is taken as text, while an unannotated fixed-length one falls to
    // the default and is shown as hex.
    case kByteArray:
      text(Conv::Utf8);
      break;
    default:
      text(Conv::Hex);
  }
  return p;
}

// ---- value conversion ----

template <class T>
T load(const uint8_t* p) {
  // Values in a page lie at arbitrary addresses; copying the bytes avoids a misaligned read.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// IEEE half precision: 1 sign bit, 5 exponent bits, 10 fraction bits. A normal value is (1024 +
// frac) * 2^(exp - 25), so 0x3E00 has exp 15 and frac 512 and gives 1536 / 1024 = 1.5. With
// exponent 0 the leading 1 is absent, and with 31 the value is infinite or NaN.
double halfToDouble(uint16_t h) {
  const int sign = h >> 15, exp = h >> 10 & 0x1f, frac = h & 0x3ff;
  double v;
  if (exp == 0)
    v = std::ldexp(frac, -24);
  else if (exp == 31)
    v = frac ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
  else
    v = std::ldexp(frac + 1024, exp - 25);
  return sign ? -v : v;
}

// The double nearest to digits × 10^-scale, through from_chars of the exact decimal text.
double decimalValue(bool negative, std::string_view digits, int32_t scale) {
  // The digits come from at most 96 bytes, which is 231 digits; with a sign, the e and an exponent
  // such as -400 the text stays under 256 characters.
  char buf[256];
  size_t n = 0;
  if (negative) buf[n++] = '-';
  std::memcpy(buf + n, digits.data(), digits.size());
  n += digits.size();
  // Digits 12345 at scale 2 become 12345e-2, which from_chars reads as 123.45 with one rounding.
  buf[n++] = 'e';
  auto r = std::to_chars(buf + n, buf + sizeof buf, -static_cast<int64_t>(scale));
  double v = 0;
  std::from_chars(buf, r.ptr, v);
  return v;
}

double decimalFromInt(i128 v, int32_t scale) {
  // Both operands exact: one IEEE division or multiplication is correctly rounded.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr i128 kExact = i128{1} << 53;
  // Integers up to 2^53 and powers of ten up to 10^22 are exact as doubles: 12345 at scale 2 is
  // 12345 / 100. Anything larger goes through text, since converting and then dividing could round
  // twice.
  if (v <= kExact && v >= -kExact && scale >= -22 && scale <= 22)
    return scale >= 0 ? static_cast<double>(v) / kPow10[scale] : static_cast<double>(v) * kPow10[-scale];
  const bool negative = v < 0;
  // Negating as unsigned also works for the smallest i128, whose magnitude does not fit in an
  // i128.
  u128 m = negative ? ~static_cast<u128>(v) + 1 : static_cast<u128>(v);
  char digits[48];
  int i = 48;
  do {
    digits[--i] = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  } while (m);
  return decimalValue(negative, std::string_view(digits + i, static_cast<size_t>(48 - i)), scale);
}

// Big-endian two's complement of any length (bounded by the caller).
double decimalFromBytes(const uint8_t* p, size_t n, int32_t scale, const std::string& where) {
  // An empty value counts as zero; the sign test below needs at least one byte.
  if (n == 0) return 0.0;
  const bool negative = p[0] & 0x80;
  // Drop sign-extension bytes.
  while (n > 1 && ((p[0] == 0x00 && !(p[1] & 0x80)) || (p[0] == 0xFF && (p[1] & 0x80)))) {
    // A leading byte goes only while the next one repeats its sign: FF 85 shrinks to 85, still
    // -123, but 00 85 stays, as 85 alone would be negative.
    ++p;
    --n;
  }
  if (n <= 16) {
    // Starting from -1 fills the upper bits with ones for a negative value, so the byte 85 comes
    // out as -123.
    i128 v = negative ? -1 : 0;
    for (size_t i = 0; i < n; ++i) v = static_cast<i128>(static_cast<u128>(v) << 8 | p[i]);
    return decimalFromInt(v, scale);
  }
  if (n > 96) damaged(where + ": a decimal value of more than 96 bytes");
  // Magnitude in base 2^32 limbs, most significant first, then repeated division by 10^9.
  std::vector<uint32_t> limbs((n + 3) / 4, 0);
  std::vector<uint8_t> mag(p, p + n);
  // Two's complement negation, from the last byte up with the carry, leaves the magnitude.
  if (negative) {
    unsigned carry = 1;
    for (size_t i = n; i-- > 0;) {
      unsigned v = static_cast<uint8_t>(~mag[i]) + carry;
      mag[i] = static_cast<uint8_t>(v);
      carry = v >> 8;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    // With 18 bytes there are 5 limbs; byte 0 has bit 136, so it goes to limbs[0] shifted by 8.
    size_t bit = (n - 1 - i) * 8;
    limbs[limbs.size() - 1 - bit / 32] |= static_cast<uint32_t>(mag[i]) << (bit % 32);
  }
  std::string digits;
  // A pass divides the whole number by 10^9 and leaves nine digits in rem, added lowest first. The
  // passes end when the quotient is zero; the padding zeros of the last one are then removed and
  // the text reversed.
  for (;;) {
    bool zero = true;
    uint64_t rem = 0;
    for (uint32_t& l : limbs) {
      uint64_t cur = rem << 32 | l;
      l = static_cast<uint32_t>(cur / 1000000000u);
      rem = cur % 1000000000u;
      zero = zero && l == 0;
    }
    for (int k = 0; k < 9; ++k) {
      digits += static_cast<char>('0' + rem % 10);
      rem /= 10;
    }
    if (zero) break;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string fwd(digits.rbegin(), digits.rend());
  return decimalValue(negative, fwd, scale);
}

// A text value is its bytes in the arena plus one offset for its end; code that appends text has
// to do both, or later values shift.
void appendText(PqColumnData& c, std::string_view s) {
  c.arena.append(s);
  c.offsets.push_back(c.arena.size());
}

void appendHex(PqColumnData& c, const uint8_t* p, size_t n) {
  static constexpr char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    c.arena += hex[p[i] >> 4];
    c.arena += hex[p[i] & 15];
  }
  c.offsets.push_back(c.arena.size());
}

void appendUuid(PqColumnData& c, const uint8_t* p) {
  static constexpr char hex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) c.arena += '-';
    c.arena += hex[p[i] >> 4];
    c.arena += hex[p[i] & 15];
  }
  c.offsets.push_back(c.arena.size());
}

int64_t int96Nanos(const uint8_t* p, const std::string& where) {
  const int64_t nanos = load<int64_t>(p);
  const int64_t day = static_cast<int64_t>(load<uint32_t>(p + 8)) - 2440588;
  // 128 bits hold the product before the range test. The day counts from 2440588, so day 2440589
  // with 5 nanoseconds gives 86400000000005.
  const i128 t = static_cast<i128>(day) * 86400000000000LL + nanos;
  if (t > std::numeric_limits<int64_t>::max() || t < std::numeric_limits<int64_t>::min())
    damaged(where + ": a timestamp out of range");
  return static_cast<int64_t>(t);
}

// Appends count fixed-size physical values (plan.width bytes each) to the column.
void appendFixed(PqColumnData& c, const Plan& plan, const uint8_t* raw, size_t count,
                 const std::string& where) {
  const size_t w = plan.width;
  switch (plan.conv) {
    // On a little-endian machine the page's doubles already have the layout of memory, so they are
    // copied as one block; Ticks64 does the same with its integers.
    case Conv::Double: {
      const size_t at = c.numbers.size();
      c.numbers.resize(at + count);
      std::memcpy(c.numbers.data() + at, raw, count * 8);
      return;
    }
    case Conv::Float:
      for (size_t i = 0; i < count; ++i) c.numbers.push_back(load<float>(raw + 4 * i));
      return;
    case Conv::I32:
      for (size_t i = 0; i < count; ++i) c.numbers.push_back(load<int32_t>(raw + 4 * i));
      return;
    case Conv::U32:
      for (size_t i = 0; i < count; ++i) c.numbers.push_back(load<uint32_t>(raw + 4 * i));
      return;
    case Conv::I64:
      for (size_t i = 0; i < count; ++i) c.numbers.push_back(static_cast<double>(load<int64_t>(raw + 8 * i)));
      return;
    case Conv::U64:
      for (size_t i = 0; i < count; ++i)
        c.numbers.push_back(static_cast<double>(load<uint64_t>(raw + 8 * i)));
      return;
    case Conv::Float16:
      for (size_t i = 0; i < count; ++i) c.numbers.push_back(halfToDouble(load<uint16_t>(raw + 2 * i)));
      return;
    case Conv::DecI32:
      for (size_t i = 0; i < count; ++i)
        c.numbers.push_back(decimalFromInt(load<int32_t>(raw + 4 * i), plan.scale));
      return;
    case Conv::DecI64:
      for (size_t i = 0; i < count; ++i)
        c.numbers.push_back(decimalFromInt(load<int64_t>(raw + 8 * i), plan.scale));
      return;
    case Conv::DecBytes:
      for (size_t i = 0; i < count; ++i)
        c.numbers.push_back(decimalFromBytes(raw + w * i, w, plan.scale, where));
      return;
    case Conv::Nothing:
      c.numbers.resize(c.numbers.size() + count, std::numeric_limits<double>::quiet_NaN());
      return;
    case Conv::Int96:
      for (size_t i = 0; i < count; ++i) c.ticks.push_back(int96Nanos(raw + 12 * i, where));
      return;
    case Conv::Ticks32:
      for (size_t i = 0; i < count; ++i) c.ticks.push_back(load<int32_t>(raw + 4 * i));
      return;
    case Conv::Ticks64: {
      const size_t at = c.ticks.size();
      c.ticks.resize(at + count);
      std::memcpy(c.ticks.data() + at, raw, count * 8);
      return;
    }
    case Conv::Bool:
      for (size_t i = 0; i < count; ++i) appendText(c, raw[i] ? "true" : "false");
      return;
    case Conv::Utf8:
      for (size_t i = 0; i < count; ++i) {
        // Sanitising can change the length, so the offset is taken from the arena and not from w.
        appendUtf8Sanitized(c.arena, std::string_view(reinterpret_cast<const char*>(raw + w * i), w));
        c.offsets.push_back(c.arena.size());
      }
      return;
    case Conv::Hex:
      for (size_t i = 0; i < count; ++i) appendHex(c, raw + w * i, w);
      return;
    case Conv::Uuid:
      for (size_t i = 0; i < count; ++i) appendUuid(c, raw + 16 * i);
      return;
  }
}

// Appends byte-array values to the column.
void appendViews(PqColumnData& c, const Plan& plan, const std::vector<std::string_view>& v,
                 const std::string& where) {
  switch (plan.conv) {
    case Conv::Utf8:
      for (std::string_view s : v) {
        appendUtf8Sanitized(c.arena, s);
        c.offsets.push_back(c.arena.size());
      }
      return;
    case Conv::Hex:
      for (std::string_view s : v) appendHex(c, reinterpret_cast<const uint8_t*>(s.data()), s.size());
      return;
    case Conv::DecBytes:
      for (std::string_view s : v)
        c.numbers.push_back(
            decimalFromBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size(), plan.scale, where));
      return;
    case Conv::Nothing:
      c.numbers.resize(c.numbers.size() + v.size(), std::numeric_limits<double>::quiet_NaN());
      return;
    default:
      damaged(where + ": byte arrays in a column of another type");
  }
}

// Counts stored values, not rows: between decodeValues and spreadNulls the nulls are still
// missing. offsets has one entry more than there are values, for the start of the first.
size_t valueCount(const PqColumnData& c) {
  switch (c.kind) {
    case PqColumnKind::Double:
      return c.numbers.size();
    case PqColumnKind::Text:
      return c.offsets.size() - 1;
    default:
      return c.ticks.size();
  }
}

// Bytes that a text dictionary's arena is copied with at its end, so that a short value moves as one block.
constexpr size_t kPad = 16;

// `padded` is the text dictionary's arena followed by kPad bytes (empty for other kinds).
void gather(PqColumnData& c, const PqColumnData& dict, std::string_view padded, const uint32_t* idx, size_t k,
            const std::string& where) {
  // The indices are all tested before anything is copied, so the loops below can index without
  // tests and a bad index leaves the column as it was.
  const size_t size = valueCount(dict);
  for (size_t i = 0; i < k; ++i)
    if (idx[i] >= size)
      damaged(where + ": dictionary index " + std::to_string(idx[i]) + " outside a dictionary of " +
              std::to_string(size) + " entries");
  switch (c.kind) {
    case PqColumnKind::Double:
      for (size_t i = 0; i < k; ++i) c.numbers.push_back(dict.numbers[idx[i]]);
      return;
    case PqColumnKind::Text: {
      // The arena grows once; values of up to kPad bytes move as one block of kPad (the arena has that much
      // room past the last value until it is cut to its size).
      uint64_t total = 0;
      for (size_t i = 0; i < k; ++i) total += dict.offsets[idx[i] + 1] - dict.offsets[idx[i]];
      uint64_t at = c.arena.size();
      c.arena.resize(at + total + kPad);
      char* const out = c.arena.data();
      for (size_t i = 0; i < k; ++i) {
        const uint64_t b = dict.offsets[idx[i]], len = dict.offsets[idx[i] + 1] - b;
        // The source is `padded` and not dict.arena, since a block starting near the arena's end
        // would read past it.
        if (len <= kPad)
          std::memcpy(out + at, padded.data() + b, kPad);
        else
          std::memcpy(out + at, padded.data() + b, len);
        // Only len is added, so the surplus of a block is overwritten by the next value: a 3-byte
        // value copies 16 bytes and the next one starts 3 further on.
        at += len;
        c.offsets.push_back(at);
      }
      c.arena.resize(at);
      return;
    }
    default:
      for (size_t i = 0; i < k; ++i) c.ticks.push_back(dict.ticks[idx[i]]);
  }
}

// The last k values of the column belong to the n rows whose levels are lv: moves them to the rows whose
// level is 1 and fills the others (none).
void spreadNulls(PqColumnData& c, const uint8_t* lv, size_t n, size_t k) {
  const size_t base = valueCount(c) - k;
  // An empty present means that no row is none so far; earlier rows have to be written out as 1
  // before levels can follow.
  if (c.present.empty()) c.present.assign(base, 1);
  c.present.insert(c.present.end(), lv, lv + n);
  if (k == n) return;
  auto spread = [&](auto& v, auto fill) {
    v.resize(base + n);
    size_t j = base + k;
    // Goes backwards so that a value is moved before its old place is overwritten: with levels 1,
    // 0, 1 and values 7, 9 the slots are filled as 9, NaN, 7.
    for (size_t i = n; i-- > 0;) v[base + i] = lv[i] ? v[--j] : fill;
  };
  switch (c.kind) {
    case PqColumnKind::Double:
      spread(c.numbers, std::numeric_limits<double>::quiet_NaN());
      return;
    case PqColumnKind::Text: {
      // offsets[m + 1] is the end of value m; a none ends where the value before it ends.
      std::vector<uint64_t>& off = c.offsets;
      // With levels 1, 0, 1 and offsets 0, 3, 5 the result is 0, 3, 3, 5: the row in between is
      // empty and no arena byte moves. j stays at or below the slot being written, so the source
      // entry is still intact.
      off.resize(base + n + 1);
      size_t j = base + k;  // end index of the next source value (offsets[j])
      for (size_t i = n; i-- > 0;) {
        if (lv[i]) {
          off[base + i + 1] = off[j];
          --j;
        } else {
          off[base + i + 1] = off[j];
        }
      }
      return;
    }
    default:
      spread(c.ticks, int64_t{0});
  }
}

// Decodes one column chunk into col. plan, col and limits are references and have to outlive the
// decoder. read makes a new decoder for each chunk, because a dictionary belongs to its chunk and
// must not carry over to the next. The buffers are members so that the pages of a chunk reuse
// their memory; their content holds only until the next page that needs them.
struct Decoder {
  Decoder(const Plan& p, PqColumnData& c, const ParquetLimits& l, int32_t cd, std::string w, uint64_t rows)
      : plan(p), col(c), limits(l), codec(cd), where(std::move(w)), totalRows(rows) {}

  const Plan& plan;
  PqColumnData& col;
  const ParquetLimits& limits;
  int32_t codec;
  std::string where;
  uint64_t totalRows;  // the rows the file states (checked against its row groups), for reservations only
  std::optional<PqColumnData> dict;
  std::string dictPadded;  // a text dictionary's arena and kPad bytes more, for gather
  std::vector<uint8_t> pageBuf, valueBuf, raw, levels;
  std::vector<uint32_t> indices;
  std::vector<int64_t> ints;
  std::vector<std::string_view> views;
  std::string storage;

  [[noreturn]] void early() { damaged(where + ": a page ends early"); }

  // Decodes k non-null values of the page body [p, p + n) into target.
  void decodeValues(PqColumnData& target, int32_t encoding, const uint8_t* p, size_t n, size_t k) {
    const std::string what = where + ": a page";
    const int32_t t = plan.physical;
    switch (encoding) {
      case kPlain:
        // Booleans are packed one bit each, lowest bit first: 0x05 gives true, false, true.
        // appendFixed expects a byte per value, hence raw.
        if (t == kBoolean) {
          if (k > n * 8) early();
          raw.resize(k);
          for (size_t i = 0; i < k; ++i) raw[i] = p[i / 8] >> (i % 8) & 1;
          appendFixed(target, plan, raw.data(), k, where);
        } else if (t == kByteArray && plan.conv == Conv::Utf8) {
          // The common case straight into the arena: lengths checked as they come. The page's bytes bound
          // the values' (a replaced malformed byte may add two more, and the arena then grows as it must).
          target.arena.reserve(target.arena.size() + n);
          size_t pos = 0;
          for (size_t i = 0; i < k; ++i) {
            if (n - pos < 4) early();
            const uint32_t len = load<uint32_t>(p + pos);
            pos += 4;
            if (len > n - pos) early();
            appendUtf8Sanitized(target.arena, std::string_view(reinterpret_cast<const char*>(p + pos), len));
            target.offsets.push_back(target.arena.size());
            pos += len;
          }
        } else if (t == kByteArray) {
          views.clear();
          decodePlainByteArrays(p, n, k, views, what);
          appendViews(target, plan, views, where);
        } else {
          // Division avoids overflow in k * width, and width is not 0 here because BYTE_ARRAY went
          // another way.
          if (k > n / plan.width) early();
          appendFixed(target, plan, p, k, where);
        }
        return;
      case kPlainDictionary:
      case kRleDictionary: {
        if (&target != &col) encodingError(plan.name, encoding);
        if (!dict) damaged(where + ": a dictionary-encoded page without a dictionary");
        if (n < 1) early();
        // The first byte of the body gives the bits per index (3 are enough for 8 entries); the
        // rest is the hybrid stream, without a length of its own.
        const int width = p[0];
        if (width > 32) damaged(where + ": a dictionary index width above 32");
        indices.resize(k);
        decodeHybrid(p + 1, n - 1, width, k, indices.data(), what);
        gather(target, *dict, dictPadded, indices.data(), k, where);
        return;
      }
      // As a value encoding the hybrid is accepted for booleans, at width 1 and behind a 4-byte
      // length, which the dictionary indices above do not have.
      case kRle: {
        if (t != kBoolean) encodingError(plan.name, encoding);
        if (n < 4) early();
        const uint32_t len = load<uint32_t>(p);
        if (len > n - 4) early();
        raw.resize(k);
        decodeHybrid(p + 4, len, 1, k, raw.data(), what);
        appendFixed(target, plan, raw.data(), k, where);
        return;
      }
      case kDeltaBinaryPacked: {
        if (t != kInt32 && t != kInt64) encodingError(plan.name, encoding);
        ints.clear();
        decodeDeltaBinaryPacked(p, n, k, ints, what);
        // The stream states its own count, which may be below k; a shortfall would put the values
        // out of step with the levels.
        if (ints.size() != k)
          damaged(where + ": " + std::to_string(k) + " values expected, " + std::to_string(ints.size()) +
                  " found");
        if (t == kInt32) {
          raw.resize(k * 4);
          for (size_t i = 0; i < k; ++i) {
            // The sum runs in 64 bits while an INT32 writer may wrap in 32, so only the low half
            // counts: 2147483648 becomes -2147483648.
            const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(ints[i]));
            std::memcpy(raw.data() + 4 * i, &v, 4);
          }
          appendFixed(target, plan, raw.data(), k, where);
        } else {
          appendFixed(target, plan, reinterpret_cast<const uint8_t*>(ints.data()), k, where);
        }
        return;
      }
      case kDeltaLengthByteArray:
      case kDeltaByteArray: {
        if (t != kByteArray && !(t == kFixedLenByteArray && encoding == kDeltaByteArray))
          encodingError(plan.name, encoding);
        views.clear();
        if (encoding == kDeltaLengthByteArray)
          decodeDeltaLengthByteArrays(p, n, k, views, what);
        else
          decodeDeltaByteArrays(p, n, k, views, storage, limits.maxPageBytes, what);
        if (t == kFixedLenByteArray) {
          raw.resize(k * plan.width);
          for (size_t i = 0; i < k; ++i) {
            // Fixed-length values can be prefix-coded too, but the copy below takes width bytes,
            // so each length has to match.
            if (views[i].size() != plan.width) damaged(where + ": a value of the wrong length");
            std::memcpy(raw.data() + i * plan.width, views[i].data(), plan.width);
          }
          appendFixed(target, plan, raw.data(), k, where);
        } else {
          appendViews(target, plan, views, where);
        }
        return;
      }
      case kByteStreamSplit: {
        if (t != kFloat && t != kDouble && t != kInt32 && t != kInt64 && t != kFixedLenByteArray)
          encodingError(plan.name, encoding);
        if (k > n / plan.width) early();
        raw.resize(k * plan.width);
        decodeByteStreamSplit(p, n, k, plan.width, raw.data(), what);
        appendFixed(target, plan, raw.data(), k, where);
        return;
      }
      default:
        encodingError(plan.name, encoding);
    }
  }

  void checkPageSizes(const PageHeader& h) {
    if (h.compressedSize < 0 || h.uncompressedSize < 0) damaged(where + ": a page has a negative size");
    const size_t limit = limits.maxPageBytes;
    if (static_cast<size_t>(h.uncompressedSize) > limit || static_cast<size_t>(h.compressedSize) > limit)
      damaged(where + ": a page states " +
              groupDigits(static_cast<uint64_t>(std::max(h.uncompressedSize, h.compressedSize))) +
              " bytes, above the limit of " + groupDigits(limit));
  }

  // The page body, decompressed when the column is compressed.
  std::pair<const uint8_t*, size_t> body(const uint8_t* p, size_t n, size_t size) {
    // Without compression the result points into the file, otherwise into pageBuf, which the next
    // compressed page overwrites. The values have to be decoded before then.
    if (codec == kUncompressed) {
      if (n != size)
        damaged(where + ": the page decompresses to " + std::to_string(n) + " bytes, not the " +
                std::to_string(size) + " its header states");
      return {p, n};
    }
    decompress(codec, p, n, size, pageBuf, where);
    return {pageBuf.data(), pageBuf.size()};
  }

  void dictionaryPage(const PageHeader& h, const uint8_t* p, size_t n) {
    if (!h.dict) damaged(where + ": a dictionary page without its header");
    // PLAIN_DICTIONARY on a dictionary page is the older name for plain values, hence kPlain in
    // the call below.
    if (h.dict->encoding != kPlain && h.dict->encoding != kPlainDictionary)
      encodingError(plan.name, h.dict->encoding);
    if (h.dict->numValues < 0) damaged(where + ": a dictionary of negative size");
    auto [b, bn] = body(p, n, static_cast<size_t>(h.uncompressedSize));
    // The entries are converted once, here; gather then copies finished values for each index. The
    // plan is the column's, so kind and storage match.
    PqColumnData d;
    d.kind = plan.kind;
    d.digits = plan.digits;
    decodeValues(d, kPlain, b, bn, static_cast<size_t>(h.dict->numValues));
    dictPadded.clear();
    if (d.kind == PqColumnKind::Text) {
      dictPadded.reserve(d.arena.size() + kPad);
      dictPadded.append(d.arena).append(kPad, '\0');
    }
    dict = std::move(d);
  }

  // Definition levels of n rows into `levels`; returns how many are not none.
  size_t readLevels(const uint8_t* p, size_t n, size_t rows, int32_t encoding, bool prefixed, size_t& used) {
    // Flat columns have one level bit per row: 1 for a value, 0 for none. k is the sum of the
    // levels, and decodeValues is asked for that many values, since nulls take no space among the
    // values.
    levels.resize(rows);
    const std::string what = where + ": the definition levels of a page";
    if (encoding == kRle) {
      if (prefixed) {
        if (n < 4) early();
        const uint32_t len = load<uint32_t>(p);
        if (len > n - 4) early();
        decodeHybrid(p + 4, len, 1, rows, levels.data(), what);
        // used tells the caller where the values start: 4 plus the stated length, even if the
        // levels ended before it.
        used = 4 + static_cast<size_t>(len);
      } else {
        decodeHybrid(p, n, 1, rows, levels.data(), what);
        used = n;
      }
    } else if (encoding == kBitPacked) {
      used = decodeBitPackedMsb(p, n, 1, rows, levels.data(), what);
    } else {
      encodingError(plan.name, encoding);
    }
    size_t k = 0;
    for (size_t i = 0; i < rows; ++i) {
      // The hybrid reads a repeated value as a whole byte, so it may exceed 1 even at width 1.
      if (levels[i] > 1) damaged(where + ": a definition level out of range");
      k += levels[i];
    }
    return k;
  }

  // Decodes one column chunk of `expect` values.
  void chunk(const uint8_t* p, size_t len, uint64_t expect) {
    // Reserve from what the chunk can hold, not from what it claims.
    const uint64_t room = static_cast<uint64_t>(len) * 8 + 1024;
    // A chunk of 100 bytes gets room for at most 1824 values beyond those present, whatever it
    // claims; a long run of one value grows the vector later.
    const size_t want = valueCount(col) + static_cast<size_t>(expect < room ? expect : room);
    // Geometric, so that a column of many row groups is not copied once per group, but not past the rows
    // the file states (so the last group does not leave up to half of the column unused).
    const size_t stated = static_cast<size_t>(std::min<uint64_t>(totalRows, SIZE_MAX / 2));
    auto grow = [&](auto& v, size_t n) {
      // With 1000 stated rows and a capacity of 600, asking for 700 reserves 1001: doubling is cut
      // off at the stated rows, plus one for the extra offset.
      if (n > v.capacity()) v.reserve(std::max(n, std::min(v.capacity() * 2, stated + 1)));
    };
    if (col.kind == PqColumnKind::Double)
      grow(col.numbers, want);
    else if (col.kind == PqColumnKind::Text) {
      grow(col.offsets, want + 1);
      // Plain texts take at most the chunk's bytes; one reservation per chunk keeps growth amortised.
      if (col.arena.capacity() < col.arena.size() + len)
        col.arena.reserve(std::max(col.arena.size() + len, col.arena.capacity() * 3 / 2));
    } else
      grow(col.ticks, want);

    // done counts rows, nulls included, while pos is the offset of the next page header; bytes
    // left over once the rows are complete are not read.
    uint64_t done = 0;
    size_t pos = 0;
    while (done < expect) {
      if (pos >= len)
        damaged(where + ": " + std::to_string(expect) + " values expected, " + std::to_string(done) +
                " found");
      CompactReader r(p + pos, len - pos, where + ": a page header");
      PageHeader h = readPageHeader(r);
      pos += r.position();
      checkPageSizes(h);
      if (static_cast<size_t>(h.compressedSize) > len - pos)
        damaged(where + ": a page runs past the end of the column chunk");
      const uint8_t* data = p + pos;
      const size_t n = static_cast<size_t>(h.compressedSize);
      pos += n;
      switch (h.type) {
        case kIndexPage:
          break;
        case kDictionaryPage:
          dictionaryPage(h, data, n);
          break;
        case kDataPage: {
          if (!h.v1) damaged(where + ": a data page without its header");
          const DataPageHeader& d = *h.v1;
          // expect - done is what the chunk still lacks, so a page cannot push the column past its
          // row group.
          if (d.numValues < 0 || static_cast<uint64_t>(d.numValues) > expect - done)
            damaged(where + ": a page holds more values than the column chunk");
          const size_t rows = static_cast<size_t>(d.numValues);
          auto [b, bn] = body(data, n, static_cast<size_t>(h.uncompressedSize));
          size_t used = 0, k = rows;
          // In this page form the levels sit inside the compressed body, ahead of the values, so
          // the body is expanded first. Columns are flat, so repetition levels do not occur, and a
          // required column has no levels at all.
          if (plan.optional) k = readLevels(b, bn, rows, d.defEncoding, true, used);
          decodeValues(col, d.encoding, b + used, bn - used, k);
          // Has to follow decodeValues directly: spreadNulls takes the last k values of the column
          // as this page's.
          if (plan.optional) spreadNulls(col, levels.data(), rows, k);
          done += rows;
          break;
        }
        case kDataPageV2: {
          if (!h.v2) damaged(where + ": a data page without its header");
          const DataPageHeaderV2& d = *h.v2;
          if (d.numValues < 0 || static_cast<uint64_t>(d.numValues) > expect - done)
            damaged(where + ": a page holds more values than the column chunk");
          // The differences computed below, n - lvl and uncompressedSize - lvl, would wrap if the
          // levels were longer; the lengths are added as 64-bit numbers so that the sum cannot
          // overflow.
          if (d.defLength < 0 || d.repLength < 0 ||
              static_cast<uint64_t>(d.defLength) + static_cast<uint64_t>(d.repLength) > n ||
              static_cast<uint64_t>(d.defLength) + static_cast<uint64_t>(d.repLength) >
                  static_cast<uint64_t>(h.uncompressedSize))
            damaged(where + ": the levels of a page are longer than the page");
          const size_t rows = static_cast<size_t>(d.numValues);
          const size_t lvl = static_cast<size_t>(d.defLength) + static_cast<size_t>(d.repLength);
          size_t k = rows, used = 0;
          if (plan.optional) {
            // Version 2 keeps the levels uncompressed in front of the values, repetition levels
            // first, and states their length in the header, hence no 4-byte prefix.
            k = readLevels(data + d.repLength, static_cast<size_t>(d.defLength), rows, kRle, false, used);
          }
          const size_t valueSize = static_cast<size_t>(h.uncompressedSize) - lvl;
          const uint8_t* v = data + lvl;
          size_t vn = n - lvl;
          if (d.isCompressed && codec != kUncompressed) {
            decompress(codec, v, vn, valueSize, valueBuf, where);
            v = valueBuf.data();
            vn = valueBuf.size();
          } else if (vn != valueSize) {
            damaged(where + ": the page decompresses to " + std::to_string(vn) + " bytes, not the " +
                    std::to_string(valueSize) + " its header states");
          }
          decodeValues(col, d.encoding, v, vn, k);
          if (plan.optional) spreadNulls(col, levels.data(), rows, k);
          done += rows;
          break;
        }
        default:
          damaged(where + ": a page of unknown type");
      }
    }
  }
};

// Room for the values of a column's chunks before the first is decoded (a chunk reserves only as much
// as its bytes can hold, so the claim of a damaged footer does not reach the allocator).
void reserveColumn(PqColumnData& c, uint64_t values, uint64_t stated) {
  const size_t n = static_cast<size_t>(std::min({values, stated, static_cast<uint64_t>(SIZE_MAX / 16)}));
  if (c.kind == PqColumnKind::Double)
    c.numbers.reserve(n);
  else if (c.kind == PqColumnKind::Text)
    c.offsets.reserve(n + 1);
  else
    c.ticks.reserve(n);
}

// Appends a part decoded on its own (its rows follow the column's) to the column.
void appendPart(PqColumnData& c, const PqColumnData& part) {
  // Both counts are taken before anything is appended. present is filled up on either side if one
  // of the two has it, because a column holds flags for all its rows or for none.
  const size_t base = valueCount(c), n = valueCount(part);
  if (!part.present.empty()) {
    if (c.present.empty()) c.present.assign(base, 1);
    c.present.insert(c.present.end(), part.present.begin(), part.present.end());
  } else if (!c.present.empty()) {
    c.present.resize(base + n, 1);
  }
  c.numbers.insert(c.numbers.end(), part.numbers.begin(), part.numbers.end());
  c.ticks.insert(c.ticks.end(), part.ticks.begin(), part.ticks.end());
  if (c.kind == PqColumnKind::Text) {
    const uint64_t at = c.arena.size();
    c.arena.append(part.arena);
    const size_t o = c.offsets.size();
    c.offsets.resize(o + n);
    // Part offsets start at 0 and move by the arena's length: with 10 bytes present, ends 3 and 5
    // become 13 and 15.
    for (size_t i = 0; i < n; ++i) c.offsets[o + i] = part.offsets[i + 1] + at;
  }
}

// Appends parts decoded on their own (their rows follow the column's, in this order) to the column, and
// frees them. The column's values have room for theirs already; its text and nones grow once here.
void joinParts(PqColumnData& c, const std::vector<PqColumnData*>& parts) {
  size_t arena = c.arena.size(), rows = valueCount(c);
  bool nones = !c.present.empty();
  for (const PqColumnData* part : parts) {
    arena += part->arena.size();
    rows += valueCount(*part);
    nones = nones || !part->present.empty();
  }
  c.arena.reserve(arena);
  if (nones) c.present.reserve(rows);
  for (PqColumnData* part : parts) {
    appendPart(c, *part);
    *part = PqColumnData();
  }
}

// A run of row groups [first, end) of one column that one thread decodes.
struct Segment {
  size_t col, first, end;
  uint64_t cost;
};

// A column whose cost is above a share of the work is cut into runs of about that share; the costliest
// runs come first, so that the last to start are short and the threads end together. Numbers are cut into
// quarters of a thread's share (joining them is one copy of the values); texts into whole shares, since
// their join also copies their text.
template <class Tasks>
std::vector<Segment> segments(const Tasks& tasks, const std::vector<Plan>& plans, size_t threads) {
  const size_t ncols = plans.size();
  const size_t groups = tasks.size();
  uint64_t total = 0;
  std::vector<uint64_t> colCost(ncols, 0);
  for (size_t gi = 0; gi < groups; ++gi)
    for (size_t c = 0; c < ncols; ++c) colCost[c] += tasks[gi][c].cost;
  for (uint64_t x : colCost) total += x;
  std::vector<Segment> out;
  for (size_t c = 0; c < ncols; ++c) {
    const size_t pieces = plans[c].kind == PqColumnKind::Text ? threads : threads * 4;
    const uint64_t share = std::max<uint64_t>(total / pieces, 1);
    // With 4 threads and a total of 1600, a number column's share is 100, and one costing 350 is
    // cut into 4 runs of about 87. No column gets more runs than there are row groups, as a group
    // is not split.
    const uint64_t runs =
        std::clamp<uint64_t>((colCost[c] + share - 1) / share, 1, std::max<size_t>(groups, 1));
    const uint64_t each = colCost[c] / runs;
    Segment s{c, 0, 0, 0};
    for (size_t gi = 0, made = 1; gi < groups; ++gi) {
      s.cost += tasks[gi][c].cost;
      s.end = gi + 1;
      // The last run takes what is left, so the runs cover the groups without a gap; the tests for
      // made and for a next group keep it from being empty.
      if (s.cost >= each && made < runs && gi + 1 < groups) {
        out.push_back(s);
        s = Segment{c, gi + 1, gi + 1, 0};
        ++made;
      }
    }
    out.push_back(s);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Segment& a, const Segment& b) { return a.cost > b.cost; });
  return out;
}

bool addOverflows(uint64_t a, uint64_t b, uint64_t& out) {
  return __builtin_add_overflow(a, b, &out);
}

PqTable read(std::span<const uint8_t> bytes, const ParquetLimits& limits) {
  const uint8_t* file = bytes.data();
  const size_t size = bytes.size();
  const bool head = size >= 4 && std::memcmp(file, "PAR1", 4) == 0;
  // A file with an encrypted footer has PARE where others have PAR1, so this test comes before the
  // one that would call it no Parquet file at all.
  if (size >= 4 && std::memcmp(file + size - 4, "PARE", 4) == 0) encrypted();
  if (!head) notParquet();
  // Twelve bytes are the two magics and the footer length. A right start with a wrong end points
  // to a truncated file, a wrong start to another format.
  if (size < 12 || std::memcmp(file + size - 4, "PAR1", 4) != 0)
    damaged("it ends before its footer (the file may be cut short)");
  const uint32_t footerLen = load<uint32_t>(file + size - 8);
  // The file ends with the footer, its 4-byte length and the magic: 1000 bytes with a footer of
  // 200 put its start at 1000 - 8 - 200 = 792. The test keeps that start behind the leading magic.
  if (footerLen > size - 12) damaged("its footer is longer than the file");
  if (footerLen > limits.maxMetadataBytes)
    damaged("its footer is " + groupDigits(footerLen) + " bytes, above the limit of " +
            groupDigits(limits.maxMetadataBytes));
  const size_t footerStart = size - 8 - footerLen;
  CompactReader r(file + footerStart, footerLen, "its metadata");
  FileMetaData meta = readFileMetaData(r);
  if (meta.hasEncryption) encrypted();

  if (meta.schema.empty()) damaged("its schema is empty");
  std::vector<Plan> plans;
  // Children are looked for before the root's count is compared, so that a nested schema is
  // reported as nested rather than as damaged.
  for (size_t i = 1; i < meta.schema.size(); ++i) {
    const SchemaElement& e = meta.schema[i];
    if (e.numChildren && *e.numChildren > 0) nested(e.name);
  }
  const SchemaElement& root = meta.schema[0];
  // Element 0 is the root; in a flat table the others are its direct children, so their number has
  // to agree.
  if (!root.numChildren || static_cast<size_t>(*root.numChildren) != meta.schema.size() - 1)
    damaged("its schema does not match its column count");
  for (size_t i = 1; i < meta.schema.size(); ++i) plans.push_back(planColumn(meta.schema[i]));
  const size_t ncols = plans.size();

  uint64_t totalRows = 0;
  for (const RowGroup& g : meta.rowGroups) {
    if (g.numRows < 0 || addOverflows(totalRows, static_cast<uint64_t>(g.numRows), totalRows))
      damaged("a row group has an invalid row count");
  }
  if (meta.numRows < 0) damaged("it has a negative row count");
  // The larger of the two counts is held against the limit, and by division, which cannot
  // overflow; a huge claim is thus reported as too large before the counts are compared.
  const uint64_t declared = std::max(totalRows, static_cast<uint64_t>(meta.numRows));
  if (ncols > 0 && declared > limits.maxValues / ncols) tooLarge(declared * ncols, limits.maxValues);
  // totalRows sizes the reservations and the result, so it has to be what both places state.
  if (totalRows != static_cast<uint64_t>(meta.numRows))
    damaged("it states " + std::to_string(meta.numRows) + " rows, but its row groups hold " +
            std::to_string(totalRows));

  // Unwanted columns go through the checks below like the others, but they are not decoded and get
  // no cost.
  std::vector<char> wanted(ncols, 1);
  if (!limits.onlyColumns.empty())
    for (size_t c = 0; c < ncols; ++c)
      wanted[c] = std::find(limits.onlyColumns.begin(), limits.onlyColumns.end(), plans[c].name) !=
                  limits.onlyColumns.end();
  std::vector<PqColumnData> cols(ncols);
  for (size_t c = 0; c < ncols; ++c) {
    cols[c].name = plans[c].name;
    cols[c].kind = plans[c].kind;
    cols[c].digits = plans[c].digits;
  }
  // Column chunks lie between the leading magic and the footer.
  const uint64_t dataEnd = footerStart;
  struct Task {
    std::string where;
    int32_t codec;
    const uint8_t* data;
    size_t len;
    uint64_t room = 0;  // the values the chunk's decoder reserves for (what its bytes can hold, at most)
    uint64_t cost = 0;  // a rough decoding cost, to share the work: a false claim can only share it worse
  };
  // Every group's chunks are checked first; a read in file order would have decoded the groups before
  // the first faulty one, so those are decoded and their errors come first.
  const size_t ngroups = meta.rowGroups.size();
  // tasks[gi][c] describes the chunk of column c in group gi. A group is added once all its chunks
  // have passed, so tasks.size() is the number of groups to decode.
  std::vector<std::vector<Task>> tasks;
  tasks.reserve(ngroups);
  std::exception_ptr checkError;
  uint64_t largestGroup = 0;
  for (size_t gi = 0; gi < ngroups && !checkError; ++gi) {
    try {
      const RowGroup& g = meta.rowGroups[gi];
      if (g.columns.size() != ncols)
        damaged("row group " + std::to_string(gi + 1) + " holds " + std::to_string(g.columns.size()) +
                " columns, not " + std::to_string(ncols));
      std::vector<Task> group;
      uint64_t groupBytes = 0;
      const uint64_t groupRows = g.numRows > 0 ? static_cast<uint64_t>(g.numRows) : 0;
      for (size_t c = 0; c < ncols; ++c) {
        const ColumnChunk& cc = g.columns[c];
        const Plan& plan = plans[c];
        std::string where = "column " + plan.name;
        if (ngroups > 1) where += ", row group " + std::to_string(gi + 1);
        if (cc.hasFilePath)
          throw ParquetError("This Parquet file refers to another file for column " + plan.name +
                             "; Tarnwick reads single files only.");
        if (cc.hasCrypto) encrypted();
        if (!cc.hasMeta) damaged(where + ": its metadata is missing");
        const ColumnMetaData& m = cc.meta;
        // The plan was made from the schema, so a chunk of another physical type would be decoded
        // at the wrong width.
        if (m.type != plan.physical) damaged(where + ": its type differs from the schema");
        if (!codecSupported(m.codec))
          throw ParquetError(
              "Column " + plan.name + " is compressed with " + std::string(codecName(m.codec)) +
              ", which Tarnwick cannot read. Save the file uncompressed or with Snappy, gzip or "
              "Zstandard compression.");
        // Flat columns have one value for each row, nulls included.
        if (m.numValues != g.numRows)
          damaged(where + ": " + std::to_string(g.numRows) + " values expected, " +
                  std::to_string(m.numValues) + " stated");
        // The dictionary page, if there is one, comes first, and totalCompressed counts it, so the
        // range starts at the smaller of the two offsets.
        int64_t start = m.dataPageOffset;
        if (m.dictionaryPageOffset && *m.dictionaryPageOffset > 0 && *m.dictionaryPageOffset < start)
          start = *m.dictionaryPageOffset;
        uint64_t end = 0;
        // The first 4 bytes are the leading magic. The sum is tested for overflow before it is
        // compared, so a huge length cannot wrap to a small end.
        if (start < 4 || m.totalCompressed < 0 ||
            addOverflows(static_cast<uint64_t>(start), static_cast<uint64_t>(m.totalCompressed), end) ||
            end > dataEnd)
          damaged(where + ": its data lies outside the file");
        Task t{std::move(where), m.codec, file + start, static_cast<size_t>(m.totalCompressed)};
        if (wanted[c] && groupRows > 0) {
          t.room = std::min(groupRows, static_cast<uint64_t>(m.totalCompressed) * 8 + 1024);
          const uint64_t perRow = plans[c].kind == PqColumnKind::Text ? 16 : 8;
          // 1000 rows of text that expand to 5000 bytes cost 1000 * 16 + 5000 = 21000; a column of
          // numbers or ticks adds 8 a row instead.
          t.cost = groupRows * perRow + static_cast<uint64_t>(std::max<int64_t>(m.totalUncompressed, 0));
        }
        group.push_back(std::move(t));
        if (wanted[c]) groupBytes += static_cast<uint64_t>(std::max(m.totalCompressed, m.totalUncompressed));
      }
      if (g.numRows > 0) largestGroup = std::max(largestGroup, groupBytes);
      tasks.push_back(std::move(group));
    } catch (...) {
      // The fault is kept, not thrown, and ends the loop; it is raised at the end if the groups
      // before it decode without error.
      checkError = std::current_exception();
    }
  }
  const size_t decoded = tasks.size();  // the groups before the first faulty one
  // One slot for each chunk, in file order. A chunk belongs to one run, so threads write to
  // different slots without a lock.
  std::vector<std::exception_ptr> errors(decoded * ncols);
  // Decodes one column chunk into `into` (the column, or a part of it); false when it failed (its error
  // kept).
  auto decode = [&](size_t gi, size_t c, PqColumnData& into) {
    const uint64_t rows = static_cast<uint64_t>(meta.rowGroups[gi].numRows);
    if (rows == 0 || !wanted[c]) return true;
    const Task& t = tasks[gi][c];
    try {
      Decoder d(plans[c], into, limits, t.codec, t.where, totalRows);
      d.chunk(t.data, t.len, rows);
      return true;
    } catch (...) {
      errors[gi * ncols + c] = std::current_exception();
      return false;
    }
  };
  // Room for the values of groups [g0, g1) of column c, so that the storage grows once.
  auto reserve = [&](size_t c, size_t g0, size_t g1, PqColumnData& into) {
    uint64_t n = 0;
    for (size_t gi = g0; gi < g1; ++gi) n += tasks[gi][c].room;
    reserveColumn(into, n, totalRows);
  };
  // Columns are independent: with a large group, each thread takes a run of row groups of a column (the
  // column's values are appended group after group), so no thread waits at a group's end. The calling
  // thread decodes too, so `threads` counts it (TARNWICK_THREADS=2: one more thread).
  const size_t threads = std::min<size_t>({ncols, static_cast<size_t>(threadBudget()), 8});
  if (largestGroup >= (1u << 20) && threads > 1) {
    const std::vector<Segment> segs = segments(tasks, plans, threads);
    // A run after a column's first decodes into a part; the last of the column's runs to end appends them.
    std::vector<PqColumnData> parts(segs.size());
    std::vector<std::atomic<size_t>> left(ncols);
    for (const Segment& sg : segs) left[sg.col].fetch_add(1, std::memory_order_relaxed);
    std::atomic<size_t> next{0};
    auto work = [&] {
      // next hands out the runs, so a run is decoded by one thread; with the costliest first, a
      // thread that is done early takes the next one.
      for (size_t i; (i = next.fetch_add(1)) < segs.size();) {
        const Segment& sg = segs[i];
        PqColumnData* into = &cols[sg.col];
        if (sg.first > 0) {
          into = &parts[i];
          into->kind = plans[sg.col].kind;
        }
        // The column's own storage takes the parts too.
        reserve(sg.col, sg.first, sg.first == 0 ? decoded : sg.end, *into);
        // Stops at the run's first failure: values after a failed chunk would sit at the wrong
        // rows, and the error ends the read anyway.
        for (size_t gi = sg.first; gi < sg.end && decode(gi, sg.col, *into); ++gi) {
        }
        // The thread that takes the count from 1 to 0 does the join. Acquire and release make the
        // parts and errors written by the other threads visible to it.
        if (left[sg.col].fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
        bool failed = false;
        for (size_t gi = 0; gi < decoded; ++gi) failed = failed || errors[gi * ncols + sg.col] != nullptr;
        if (failed) continue;
        // One slot for each row group puts the parts in row order: segs is sorted by cost, so its
        // order does not follow the file. Empty slots are removed before the join.
        std::vector<PqColumnData*> mine(decoded, nullptr);  // by first group
        for (size_t j = 0; j < segs.size(); ++j)
          if (segs[j].col == sg.col && segs[j].first > 0) mine[segs[j].first] = &parts[j];
        // Out of memory while joining: where a read in one piece would have met it, at the first part.
        const size_t at = static_cast<size_t>(
            std::find_if(mine.begin(), mine.end(), [](const PqColumnData* p) { return p != nullptr; }) -
            mine.begin());
        if (at == decoded) continue;  // one run: nothing to join
        std::erase(mine, nullptr);
        try {
          joinParts(cols[sg.col], mine);
        } catch (...) {
          errors[at * ncols + sg.col] = std::current_exception();
        }
      }
    };
    std::vector<std::thread> pool;
    try {
      for (size_t t = 1; t < threads; ++t) {
        pool.emplace_back(work);
        g_threadsStarted.fetch_add(1, std::memory_order_relaxed);
      }
    } catch (const std::system_error&) {
      // No more threads: the ones started and this one do the rest.
    }
    work();
    // Comes before errors and cols are read below, and makes the threads' writes to them visible.
    for (std::thread& t : pool) t.join();
  } else {
    // Room is taken for the whole column at once; the decoding then goes group by group and stops
    // at the first failure, which is also the first in file order.
    for (size_t c = 0; c < ncols; ++c) reserve(c, 0, decoded, cols[c]);
    bool ok = true;
    for (size_t gi = 0; gi < decoded && ok; ++gi)
      for (size_t c = 0; c < ncols && ok; ++c) ok = decode(gi, c, cols[c]);
  }
  // The error a read in file order meets first: a group's first failing column, then the faulty group.
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  if (checkError) std::rethrow_exception(checkError);
  for (size_t c = 0; c < ncols; ++c) {
    // Whatever was decoded, a null column ends up with a NaN and a cleared flag for each row.
    if (plans[c].conv == Conv::Nothing) {
      cols[c].numbers.assign(totalRows, std::numeric_limits<double>::quiet_NaN());
      cols[c].present.assign(totalRows, 0);
    } else if (!cols[c].present.empty() &&
               std::memchr(cols[c].present.data(), 0, cols[c].present.size()) == nullptr) {
      // A column without a none goes back to the empty form, which means that every row has a
      // value.
      cols[c].present.clear();
      cols[c].present.shrink_to_fit();
    }
  }
  if (!limits.onlyColumns.empty()) {
    std::vector<PqColumnData> kept;
    for (size_t c = 0; c < ncols; ++c)
      if (wanted[c]) kept.push_back(std::move(cols[c]));
    cols = std::move(kept);
  }
  return PqTable(std::move(cols), static_cast<size_t>(totalRows), meta.createdBy);
}

}  // namespace

// Running out of memory and impossible container sizes come out as ParquetError, so the caller can
// report them like a file that cannot be read.
PqTable readParquet(std::span<const std::uint8_t> bytes, const ParquetLimits& limits) {
  try {
    return read(bytes, limits);
  } catch (const std::bad_alloc&) {
    throw ParquetError("This Parquet file is too large to open here (there is not enough memory).");
  } catch (const std::length_error&) {
    throw ParquetError("This Parquet file is too large to open here (there is not enough memory).");
  }
}

std::uint64_t parquetReadThreadsStarted() {
  return g_threadsStarted.load(std::memory_order_relaxed);
}

}  // namespace tn
