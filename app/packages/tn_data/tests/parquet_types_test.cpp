// Physical types and annotations to values, levels and dictionaries, on hand-made files.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pq_build.h"
#include "tn_data/parquet/parquet.h"

namespace tn {
namespace {

using namespace testing;
using pq::SchemaElement;

// __extension__ keeps pedantic builds from warning about the non-standard 128-bit types. i128
// holds unscaled decimals of up to 38 digits, since 10^38 is below 2^127; u128 gives their bit
// pattern for shifting.
__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

// Wraps body as the single page of a one-column file and reads it back. n serves as both the
// page's value count and the file's row count, so it must match what body holds; for an optional
// column it counts nulls too, and body must begin with the levels.
PqTable readOne(const SchemaElement& e, const Bytes& body, int32_t n, int32_t encoding = pq::kPlain) {
  return readParquet(buildFile({{e, {pageV1(body, n, encoding)}}}, n));
}

std::vector<std::string> texts(const PqTable& t, size_t col = 0) {
  std::vector<std::string> out;
  for (size_t r = 0; r < t.rowCount(); ++r) {
    PqValue v = t.value(r, col);
    // A null or a number becomes a marker string, so a wrong kind shows up as a mismatch in the
    // comparison instead of an exception from std::get.
    out.push_back(std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<not text>");
  }
  return out;
}

// The double nearest to the decimal text, by MPFR.
double nearest(const std::string& decimal) {
  // 53 bits is the precision of a double, so the decimal text is rounded once, here, and
  // mpfr_get_d then converts without a second rounding for values in the normal range. A wider
  // mpfr_t would round twice and could miss the nearest double.
  mpfr_t x;
  mpfr_init2(x, 53);
  mpfr_set_str(x, decimal.c_str(), 10, MPFR_RNDN);
  double d = mpfr_get_d(x, MPFR_RNDN);
  mpfr_clear(x);
  return d;
}

// Expects an optional minus sign and then digits; nothing else is checked. The magnitude is built
// first and negated last, so it must not exceed 2^127 - 1, the largest value used here; -2^127
// itself would overflow on the way.
i128 parseI128(const std::string& s) {
  i128 v = 0;
  const bool neg = s[0] == '-';
  for (size_t i = neg ? 1 : 0; i < s.size(); ++i) v = v * 10 + (s[i] - '0');
  return neg ? -v : v;
}

// Writes the low n bytes of the two's complement form, most significant first: -32768 with n = 2
// gives 80 00, and -1 with n = 4 gives four FF bytes. n may be at most 16, since a shift by 128
// bits is undefined. Higher bytes are dropped without notice, so the value must fit.
Bytes bigEndian(i128 v, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[n - 1 - i] = static_cast<uint8_t>(static_cast<u128>(v) >> (8 * i));
  return b;
}

// Sets the decimal annotation twice, as converted type and as logical type, with the same scale
// and precision. A length of 0 leaves typeLength unset, as needed for the types other than
// FIXED_LEN_BYTE_ARRAY.
SchemaElement decimalLeaf(int32_t type, int32_t scale, int32_t precision, int32_t length = 0) {
  SchemaElement e = leaf("price", type);
  if (length) e.typeLength = length;
  e.converted = pq::kDecimal;
  e.scale = scale;
  e.precision = precision;
  e.logical.id = pq::kLtDecimal;
  e.logical.scale = scale;
  e.logical.precision = precision;
  return e;
}

// Encodes unscaled integers in the four physical types a decimal may have and compares without
// tolerance. The expected value is the double nearest to unscaled × 10^-scale, so 12345 with scale
// 2 must equal the double for 123.45. Converting a large integer to double first and dividing
// afterwards rounds twice and can end one step off.
TEST(ParquetTypes, DecimalsAreTheCorrectlyRoundedDouble) {
  struct Case {
    int32_t type, scale, precision, length;
    std::vector<std::string> unscaled;
  };
  // Some integers have more digits than the declared precision, such as 2147483647 under precision
  // 9. They are still expected as numbers, so precision does not act as a limit on the stored
  // value.
  const std::vector<Case> cases = {
      {pq::kInt32, 0, 9, 0, {"0", "-1", "2147483647", "-2147483648"}},
      {pq::kInt32, 2, 9, 0, {"12345", "-99999999", "1", "-5"}},
      {pq::kInt64, 10, 18, 0, {"9223372036854775807", "-9223372036854775808", "-123456789012345678", "7"}},
      {pq::kInt64, 2, 18, 0, {"12345678901234567", "-1"}},
      {pq::kFixedLenByteArray,
       10,
       38,
       16,
       {"99999999999999999999999999999999999999", "-99999999999999999999999999999999999999",
        "12345678901234567890123456789012345678", "-1", "0", "3"}},
      {pq::kFixedLenByteArray, 2, 9, 4, {"-123456789", "100"}},
      {pq::kByteArray, 0, 38, 0, {"-1", "255", "-32768", "170141183460469231731687303715884105727"}},
  };
  for (const Case& c : cases) {
    Bytes body;
    for (const std::string& u : c.unscaled) {
      // INT32 and INT64 decimals are stored little-endian, but both byte-array forms are
      // big-endian, hence the separate helper for those.
      if (c.type == pq::kInt32)
        putLe(body, static_cast<int32_t>(std::stoll(u)));
      else if (c.type == pq::kInt64)
        putLe(body, static_cast<int64_t>(parseI128(u)));
      else if (c.type == pq::kFixedLenByteArray) {
        Bytes b = bigEndian(parseI128(u), static_cast<size_t>(c.length));
        body.insert(body.end(), b.begin(), b.end());
      } else {
        // The shortest two's complement form.
        i128 v = parseI128(u);
        // n grows until v lies in the signed range of n bytes. For 255 one byte reaches only 127,
        // so n becomes 2 and the bytes are 00 FF; without the leading zero byte it would read as
        // -1. The test n < 16 comes first, which keeps the shift at 119 bits or less, and 16 bytes
        // hold whatever i128 can.
        size_t n = 1;
        while (n < 16 && !(v >= -(i128{1} << (8 * n - 1)) && v < (i128{1} << (8 * n - 1)))) ++n;
        Bytes b = bigEndian(v, n);
        // A plain BYTE_ARRAY value is preceded by its length as four little-endian bytes.
        putLe(body, static_cast<uint32_t>(n));
        body.insert(body.end(), b.begin(), b.end());
      }
    }
    PqTable t = readOne(decimalLeaf(c.type, c.scale, c.precision, c.length), body,
                        static_cast<int32_t>(c.unscaled.size()));
    ASSERT_EQ(t.kind(0), PqColumnKind::Double);
    // The scale becomes a decimal exponent in the text, for example 12345e-2, so MPFR sees the
    // exact decimal value.
    for (size_t i = 0; i < c.unscaled.size(); ++i)
      EXPECT_EQ(t.number(i, 0), nearest(c.unscaled[i] + "e-" + std::to_string(c.scale)))
          << c.unscaled[i] << " scale " << c.scale;
  }
  // A byte-array decimal longer than 16 bytes (sign extension and a 20-byte magnitude).
  Bytes body;
  Bytes neg(20, 0xFF);  // -1 written in 20 bytes
  putLe(body, uint32_t{20});
  body.insert(body.end(), neg.begin(), neg.end());
  Bytes big(20, 0);
  big[0] = 0x01;  // 2^152
  putLe(body, uint32_t{20});
  body.insert(body.end(), big.begin(), big.end());
  // Neither entry can be handled by copying its 20 bytes into a 128-bit integer. The first is -1
  // and with scale 3 gives -0.001; the second really needs 153 bits.
  PqTable t = readOne(decimalLeaf(pq::kByteArray, 3, 50), body, 2);
  EXPECT_EQ(t.number(0, 0), -0.001);
  EXPECT_EQ(t.number(1, 0), nearest("5708990770823839524233143877797980545530986496e-3"));
}

// Leaves the converted type unset, so the reader has to go by the logical type alone. Units 1, 2
// and 3 are milli-, micro- and nanoseconds.
SchemaElement timeLeaf(int32_t type, int16_t logical, int unit) {
  SchemaElement e = leaf("t", type);
  e.logical.id = logical;
  e.logical.unit = unit;
  return e;
}

// Counts before 1970 must be split by rounding down, not toward zero: -1 ms is the last
// millisecond of 1969-12-31, with a positive fraction of .999. The number of fraction digits
// follows the unit (3, 6 or 9) and stays the same when the fraction is zero.
TEST(ParquetTypes, TimesAndDatesToText) {
  // TIMESTAMP in the three units, through the logical type and the converted type.
  PqTable ms = readOne(timeLeaf(pq::kInt64, pq::kLtTimestamp, 1),
                       plain<int64_t>({0, -1, 1'700'000'000'123, 253'402'300'799'999}), 4);
  EXPECT_EQ(ms.kind(0), PqColumnKind::Timestamp);
  EXPECT_EQ(texts(ms), (std::vector<std::string>{"1970-01-01T00:00:00.000Z", "1969-12-31T23:59:59.999Z",
                                                 "2023-11-14T22:13:20.123Z", "9999-12-31T23:59:59.999Z"}));
  SchemaElement us = leaf("t", pq::kInt64);
  // This column has the converted type but no logical type. The first value is one day and one
  // microsecond before 1970, so it falls on 1969-12-30.
  us.converted = pq::kTimestampMicros;
  EXPECT_EQ(texts(readOne(us, plain<int64_t>({-86'400'000'001, 253'402'300'799'999'999}), 2)),
            (std::vector<std::string>{"1969-12-30T23:59:59.999999Z", "9999-12-31T23:59:59.999999Z"}));
  // The smallest int64 has no positive counterpart, so code that negates the count before
  // splitting it would overflow on the last value.
  EXPECT_EQ(texts(readOne(timeLeaf(pq::kInt64, pq::kLtTimestamp, 3),
                          plain<int64_t>({1, -1, std::numeric_limits<int64_t>::min()}), 3)),
            (std::vector<std::string>{"1970-01-01T00:00:00.000000001Z", "1969-12-31T23:59:59.999999999Z",
                                      "1677-09-21T00:12:43.145224192Z"}));
  // INT96: nanoseconds of the day, then the Julian day (2,440,588 is 1970-01-01).
  Bytes int96;
  // Appends one 12-byte INT96 value, eight bytes of nanoseconds and then four bytes of day number,
  // both little-endian.
  auto add96 = [&](int64_t nanos, uint32_t day) {
    putLe(int96, nanos);
    putLe(int96, day);
  };
  add96(1, 2'440'588);
  add96(86'399'999'999'999, 2'440'587);
  // Day 2,451,604 is 11,016 days after 1970-01-01, which is the leap day of 2000, and 43,200
  // seconds make it noon.
  add96(43'200'000'000'000, 2'451'604);
  EXPECT_EQ(texts(readOne(leaf("t", pq::kInt96), int96, 3)),
            (std::vector<std::string>{"1970-01-01T00:00:00.000000001Z", "1969-12-31T23:59:59.999999999Z",
                                      "2000-02-29T12:00:00.000000000Z"}));
  // DATE, negative days included.
  SchemaElement date = leaf("d", pq::kInt32);
  date.converted = pq::kDate;
  // Covers the ends of the four-digit years: -719,528 is the first day of year 0 in the Gregorian
  // calendar carried backwards, and 2,932,896 the last day of 9999. 19,782 is a leap day.
  PqTable d = readOne(date, plain<int32_t>({0, -1, -719'528, 2'932'896, 19'782}), 5);
  EXPECT_EQ(d.kind(0), PqColumnKind::Date);
  EXPECT_EQ(texts(d),
            (std::vector<std::string>{"1970-01-01", "1969-12-31", "0000-01-01", "9999-12-31", "2024-02-29"}));
  // TIME in milli-, micro- and nanoseconds.
  PqTable tm = readOne(timeLeaf(pq::kInt32, pq::kLtTime, 1), plain<int32_t>({45'296'789, 0}), 2);
  EXPECT_EQ(tm.kind(0), PqColumnKind::Time);
  // 45,296 seconds are 12 h 34 min 56 s, and the remaining 789 ms become the fraction. A time of
  // day carries no Z, unlike the timestamps.
  EXPECT_EQ(texts(tm), (std::vector<std::string>{"12:34:56.789", "00:00:00.000"}));
  SchemaElement tus = leaf("t", pq::kInt64);
  tus.converted = pq::kTimeMicros;
  EXPECT_EQ(texts(readOne(tus, plain<int64_t>({86'399'999'999}), 1)),
            std::vector<std::string>{"23:59:59.999999"});
  EXPECT_EQ(texts(readOne(timeLeaf(pq::kInt64, pq::kLtTime, 3), plain<int64_t>({3'723'000'000'001}), 1)),
            std::vector<std::string>{"01:02:03.000000001"});
}

TEST(ParquetTypes, IntegersFloatsAndTexts) {
  SchemaElement u64 = leaf("u", pq::kInt64);
  u64.logical.id = pq::kLtInteger;
  u64.logical.bitWidth = 64;
  // The file stores these as INT64, whose bits for 2^64 - 1 are those of -1; the unsigned
  // annotation is what makes the result positive.
  u64.logical.isSigned = false;
  PqTable u =
      readOne(u64, plain<uint64_t>({18'446'744'073'709'551'615ull, 9'223'372'036'854'775'808ull, 3}), 3);
  // 2^64 - 1 has no exact double, so the nearest one, 2^64, is expected.
  EXPECT_EQ(u.number(0, 0), 18446744073709551616.0);
  EXPECT_EQ(u.number(1, 0), 9223372036854775808.0);
  EXPECT_EQ(u.number(2, 0), 3.0);
  SchemaElement u8 = leaf("u", pq::kInt32);
  u8.converted = pq::kUint8 + 2;  // UINT_32
  EXPECT_EQ(readOne(u8, plain<uint32_t>({4'294'967'295u}), 1).number(0, 0), 4294967295.0);
  EXPECT_EQ(readOne(leaf("i", pq::kInt32), plain<int32_t>({-7}), 1).number(0, 0), -7.0);
  // Widening a float is exact, so the result is the float's own value, which differs from the
  // double 0.1.
  EXPECT_EQ(readOne(leaf("f", pq::kFloat), plain<float>({0.1f}), 1).number(0, 0), static_cast<double>(0.1f));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  PqTable dbl = readOne(leaf("d", pq::kDouble), plain<double>({nan, -0.0, 1e308}), 3);
  EXPECT_TRUE(std::isnan(dbl.number(0, 0)));
  // NaN is a stored value and must not be mistaken for a null.
  EXPECT_FALSE(dbl.isNone(0, 0));
  // -0.0 compares equal to 0.0, so the sign has to be tested through its bit.
  EXPECT_TRUE(std::signbit(dbl.number(1, 0)));

  SchemaElement f16 = leaf("h", pq::kFixedLenByteArray);
  f16.typeLength = 2;
  f16.logical.id = pq::kLtFloat16;
  // A half float has 1 sign bit, 5 exponent bits with bias 15 and 10 fraction bits. 0x3C00 has
  // exponent 15, hence 2^0 = 1; 0xC000 is the sign with exponent 16, hence -2. 0x0001 is the
  // smallest subnormal, 2^-24, and the full exponent gives infinity (0x7C00) or NaN (0x7E00).
  PqTable h = readOne(f16, plain<uint16_t>({0x3C00, 0xC000, 0x7C00, 0x0001, 0x7E00}), 5);
  EXPECT_EQ(h.number(0, 0), 1.0);
  EXPECT_EQ(h.number(1, 0), -2.0);
  EXPECT_EQ(h.number(2, 0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(h.number(3, 0), std::ldexp(1.0, -24));
  EXPECT_TRUE(std::isnan(h.number(4, 0)));

  SchemaElement uuid = leaf("id", pq::kFixedLenByteArray);
  uuid.typeLength = 16;
  uuid.logical.id = pq::kLtUuid;
  Bytes ub = {0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3, 0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};
  EXPECT_EQ(texts(readOne(uuid, ub, 1)), std::vector<std::string>{"123e4567-e89b-12d3-a456-426614174000"});
  // Without an annotation the bytes have no known meaning as text, so two lowercase hex digits per
  // byte are expected, leading zeros kept. BSON below gives the same form.
  SchemaElement fixed = leaf("raw", pq::kFixedLenByteArray);
  fixed.typeLength = 3;
  EXPECT_EQ(texts(readOne(fixed, {0x00, 0xAB, 0xFF}, 1)), std::vector<std::string>{"00abff"});
  SchemaElement bson = leaf("b", pq::kByteArray);
  bson.converted = pq::kBson;
  EXPECT_EQ(texts(readOne(bson, plainStrings({"\x01\xfe"}), 1)), std::vector<std::string>{"01fe"});
  // Plain booleans are packed from the lowest bit up, three of them here in a single byte.
  EXPECT_EQ(texts(readOne(leaf("flag", pq::kBoolean), {0b101}, 3)),
            (std::vector<std::string>{"true", "false", "true"}));
  SchemaElement str = leaf("s", pq::kByteArray);
  str.logical.id = pq::kLtString;
  // Broken UTF-8 turns into U+FFFD (EF BF BD). The cut-off sequence E2 82 counts as one error and
  // gives one mark. ED A0 80 would be a surrogate, and since A0 may not follow ED, its three bytes
  // give three marks.
  EXPECT_EQ(texts(readOne(str, plainStrings({"ok é", "bad \xC3 \xE2\x82 end", "\xED\xA0\x80"}), 3)),
            (std::vector<std::string>{"ok é", "bad \xEF\xBF\xBD \xEF\xBF\xBD end",
                                      "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}));

  SchemaElement null = leaf("n", pq::kInt32, pq::kOptional);
  null.logical.id = pq::kLtUnknown;
  // Both definition levels are 0, so the page holds levels and no values at all. The column still
  // needs a kind, and Double is expected.
  PqTable nt = readOne(null, withLength(hybridBits({0, 0})), 2);
  EXPECT_EQ(nt.kind(0), PqColumnKind::Double);
  EXPECT_TRUE(nt.isNone(0, 0) && nt.isNone(1, 0));
}

TEST(ParquetTypes, UnreadableTypesAndStructuresGiveTheirMessages) {
  struct Case {
    const char* what;
    Bytes file;
    std::string text;
  };
  // The columns with an empty page list and 0 rows have no data to decode, so their errors must
  // come from the schema alone.
  SchemaElement interval = leaf("span", pq::kFixedLenByteArray);
  interval.typeLength = 12;
  interval.converted = pq::kInterval;
  SchemaElement geo = leaf("shape", pq::kByteArray);
  geo.logical.id = pq::kLtGeometry;
  SchemaElement map = leaf("m", pq::kByteArray);
  map.converted = pq::kMap;
  SchemaElement lzo = leaf("price", pq::kDouble);
  Column lzoCol{lzo, {pageV1(plain<double>({1}), 1)}, pq::kLzo};
  Column brotli{lzo, {pageV1(plain<double>({1}), 1)}, pq::kBrotli};
  const std::vector<Case> cases = {
      {"INTERVAL", buildFile({{interval, {}}}, 0),
       "Column span has the type INTERVAL, which Tarnwick cannot read."},
      {"GEOMETRY", buildFile({{geo, {}}}, 0),
       "Column shape has the type GEOMETRY, which Tarnwick cannot read."},
      {"MAP", buildFile({{map, {}}}, 0),
       "This Parquet file has nested or repeated columns (m); Tarnwick reads flat "
       "tables only. Save it as a flat table."},
      {"REPEATED", buildFile({{leaf("tags", pq::kInt32, pq::kRepeated), {}}}, 0),
       "This Parquet file has nested or repeated columns (tags);"},
      {"LZO", buildFile({lzoCol}, 1),
       "Column price is compressed with LZO, which Tarnwick cannot read. Save the file uncompressed or with "
       "Snappy, gzip or Zstandard compression."},
      {"Brotli", buildFile({brotli}, 1), "Column price is compressed with Brotli"},
      {"BIT_PACKED values", buildFile({{lzo, {pageV1(plain<double>({1}), 1, pq::kBitPacked)}}}, 1),
       "Column price uses the encoding BIT_PACKED, which Tarnwick cannot read."},
      {"unknown encoding", buildFile({{lzo, {pageV1(plain<double>({1}), 1, 42)}}}, 1),
       "Column price uses the encoding number 42, which Tarnwick cannot read."},
      {"a group below the root",
       buildFile({{leaf("a", pq::kInt32), {}}}, 0,
                 [](pq::FileMetaData& m) {
                   // The schema list is in depth-first order. A group with one child placed right
                   // after the root therefore takes the leaf behind it as its own, which makes the
                   // table nested.
                   pq::SchemaElement g;
                   g.name = "point";
                   g.numChildren = 1;
                   m.schema.insert(m.schema.begin() + 1, g);
                 }),
       "nested or repeated columns (point)"},
  };
  for (const Case& c : cases) {
    try {
      readParquet(c.file);
      ADD_FAILURE() << c.what << ": read without error";
    } catch (const ParquetError& e) {
      // Several expected texts are just the start or middle of the message, so a substring search
      // is used.
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(ParquetTypes, OptionalColumnsDictionariesAndPageVersions) {
  // 1 marks a row with a value and 0 a null. Six of the ten rows are set, matching the six entries
  // of values, because nulls take no space in the value data.
  const std::vector<uint8_t> defined = {1, 0, 1, 1, 0, 1, 0, 0, 1, 1};
  const std::vector<double> values = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5};
  SchemaElement opt = leaf("x", pq::kDouble, pq::kOptional);
  // k moves on at defined rows only: row 2 is the second defined row and so must hold values[1],
  // 2.5. A failed ASSERT leaves just this lambda, so the other page layouts are still checked.
  auto check = [&](const PqTable& t, const char* what) {
    ASSERT_EQ(t.rowCount(), defined.size()) << what;
    size_t k = 0;
    for (size_t r = 0; r < defined.size(); ++r) {
      EXPECT_EQ(t.isNone(r, 0), !defined[r]) << what << " row " << r;
      if (defined[r]) {
        EXPECT_EQ(t.number(r, 0), values[k++]) << what << " row " << r;
      }
    }
  };
  // Version 1, RLE levels with their length prefix, split over two pages.
  Bytes p1 = withLength(hybridBits({1, 0, 1, 1, 0}));
  Bytes v1 = plain<double>({1.5, 2.5, 3.5});
  p1.insert(p1.end(), v1.begin(), v1.end());
  Bytes p2 = withLength(hybridBits({1, 0, 0, 1, 1}));
  Bytes v2 = plain<double>({4.5, 5.5, 6.5});
  p2.insert(p2.end(), v2.begin(), v2.end());
  // Each page counts 5 rows, nulls included, though it stores 3 values. The second page has to
  // continue at row 5 with its own levels.
  check(readParquet(buildFile({{opt, {pageV1(p1, 5), pageV1(p2, 5)}}}, 10)), "v1 RLE");
  // Version 1 with the deprecated BIT_PACKED levels (most significant bit first, no prefix).
  Bytes bp = {0b10110100, 0b11000000};
  // The two level bytes above are read from the top bit: 10110100 covers rows 0 to 7, and the
  // leading 11 of the second byte rows 8 and 9. The values begin at the next whole byte.
  Bytes vals = plain<double>(values);
  bp.insert(bp.end(), vals.begin(), vals.end());
  check(readParquet(buildFile({{opt, {pageV1(bp, 10, pq::kPlain, pq::kBitPacked)}}}, 10)), "v1 BIT_PACKED");
  // Version 2: levels without a prefix, uncompressed values.
  check(readParquet(buildFile({{opt, {pageV2(hybridBits(defined), vals, 10, 4)}}}, 10)), "v2");

  // Dictionary of texts, indices in one RLE run and a bit-packed group; nulls in between.
  SchemaElement s = leaf("right", pq::kByteArray, pq::kOptional);
  s.converted = pq::kUtf8;
  Bytes dict = dictionaryPage(plainStrings({"C", "P", "é"}), 3);
  // Five of the six rows are defined, so exactly five indices must follow.
  Bytes idx = withLength(hybridBits({1, 1, 0, 1, 1, 1}));
  idx.push_back(2);     // index width
  // In a run header the lowest bit selects the form and the rest is the count: 4 is 2 << 1, a
  // repeated run of 2, while 0x03 below is 1 << 1 with the bit set, one packed group.
  idx.push_back(4);     // a run of 2 …
  idx.push_back(2);     // … of index 2
  idx.push_back(0x03);  // one bit-packed group of 8 (3 used)
  // Two-bit indices are taken from the low end: 1, 0, 1, then padding. Eight of them fill two
  // bytes, so the zero byte after this one must be there. With the run before it the indices are
  // 2, 2, 1, 0, 1, and the null row takes none.
  idx.push_back(0b00'01'00'01);
  idx.push_back(0);
  PqTable t = readParquet(buildFile({{s, {dict, pageV1(idx, 6, pq::kRleDictionary)}}}, 6));
  EXPECT_EQ(toTextTable(t).cell(0, 0), "é");
  std::vector<std::string> got;
  // isNone is asked first, so text() is not called on the null row.
  for (size_t r = 0; r < 6; ++r) got.push_back(t.isNone(r, 0) ? "<none>" : std::string(t.text(r, 0)));
  EXPECT_EQ(got, (std::vector<std::string>{"é", "é", "<none>", "P", "C", "P"}));
  // An index past the dictionary.
  Bytes badIdx = {2, 2, 3};  // width 2, a run of one index 3
  // The column is required, so the page starts directly with the index width. Index 3 fits in two
  // bits but valid indices end at 2, so the comparison with the dictionary size has to catch it.
  try {
    readParquet(
        buildFile({{leaf("right", pq::kByteArray), {dict, pageV1(badIdx, 1, pq::kPlainDictionary)}}}, 1));
    ADD_FAILURE() << "no error";
  } catch (const ParquetError& e) {
    EXPECT_STREQ(
        e.what(),
        "This Parquet file is damaged: column right: dictionary index 3 outside a dictionary of 3 entries.");
  }
}

}  // namespace
}  // namespace tn
