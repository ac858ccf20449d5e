// Tolerant getters and the numeric-text grammar.
#include "tn_core/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "tn_core/short_decimal.h"

namespace tn {
namespace {

TEST(TextForm, EveryKind) {
  EXPECT_EQ(textForm(Json("a b")), "a b");
  EXPECT_EQ(textForm(Json(42)), "42");
  EXPECT_EQ(textForm(Json(-7)), "-7");
  EXPECT_EQ(textForm(Json(18446744073709551615ULL)), "18446744073709551615");
  EXPECT_EQ(textForm(Json(2.0)), "2");
  EXPECT_EQ(textForm(Json(0.1)), "0.1");
  EXPECT_EQ(textForm(Json(1e21)), "1e+21");
  EXPECT_EQ(textForm(Json(-1.5e-7)), "-1.5e-07");
  EXPECT_EQ(textForm(Json(true)), "true");
  EXPECT_EQ(textForm(Json(false)), "false");
  EXPECT_EQ(textForm(Json()), "");
  EXPECT_EQ(textForm(Json::parse(R"({"b":1,"a":[1,"x"]})")), R"({"b":1,"a":[1,"x"]})");
}

TEST(NumericText, Grammar) {
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {"1", 1},       {" -2.5\t", -2.5}, {"+3", 3},           {".5", 0.5},   {"5.", 5},   {"1e3", 1000},
      {"1E-2", 0.01}, {"-0", -0.0},      {"1e999", INFINITY}, {"1e-999", 0}, {"", {}},    {"  ", {}},
      {".", {}},      {"e5", {}},        {"1e", {}},          {"0x1F", {}},  {"inf", {}}, {"nan", {}},
      {"1,000", {}},  {"5%", {}},        {"1 2", {}},         {"--1", {}},   {"1e+", {}}, {"\n1", {}},
  };
  for (const auto& c : cases) {
    auto got = parseNumericText(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    double into = 42;
    ASSERT_EQ(readNumericText(c.text, into), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.text;
      EXPECT_EQ(std::bit_cast<uint64_t>(into), std::bit_cast<uint64_t>(*got)) << c.text;
    } else {
      EXPECT_EQ(into, 42) << c.text;
    }
  }
  EXPECT_EQ(*parseWholeText(" 9223372036854775807 "), INT64_MAX);
  EXPECT_FALSE(parseWholeText("9223372036854775808"));
  EXPECT_FALSE(parseWholeText("1.0"));
  EXPECT_EQ(*parseWholeText("+12"), 12);
}

// Plain decimals of every length around the 19-digit and 2^53 limits, with leading zeros, signs and the
// point anywhere: each must give the correctly rounded double (from_chars of the unsigned text).
TEST(NumericText, PlainDecimalsAreCorrectlyRounded) {
  std::mt19937_64 g(14);
  for (int n = 0; n < 200000; ++n) {
    const int len = 1 + static_cast<int>(g() % 26);
    std::string digits;
    for (int k = 0; k < len; ++k) digits += static_cast<char>('0' + g() % 10);
    if (g() % 4 == 0) digits.insert(0, std::string(1 + g() % 5, '0'));
    const size_t point = g() % (digits.size() + 2);  // digits.size() + 1: no point
    std::string body = digits;
    if (point <= digits.size()) body = digits.substr(0, point) + "." + digits.substr(point);
    const char* signs[] = {"", "-", "+"};
    const std::string text = std::string(signs[g() % 3]) + body;
    double want = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), want);
    ASSERT_TRUE(r.ec == std::errc() && r.ptr == body.data() + body.size()) << body;
    if (text[0] == '-') want = -want;
    const auto got = parseNumericText(text);
    ASSERT_TRUE(got.has_value()) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(*got), std::bit_cast<uint64_t>(want)) << text;
    double into = 0;
    ASSERT_TRUE(readNumericText(text, into)) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(into), std::bit_cast<uint64_t>(want)) << text;
    double plain = 0;
    if (readPlainDecimal(text, plain)) {
      ASSERT_EQ(std::bit_cast<uint64_t>(plain), std::bit_cast<uint64_t>(want)) << text;
    } else {
      ASSERT_GT(digits.size(), 19u) << text;  // only texts of more digits go the general way
    }
  }
}

// The cases a short-cut conversion of m / 10^k gets wrong first: exact ties between two doubles (the text
// m = j·5^k with k fraction digits is j / 2^k, j of 54 significant bits) and the texts one unit either side
// of them, whose answers follow from j alone; 19-digit mantissas with the point at every place, and texts
// within a unit of the last digit of a halfway point, against glibc's exact strtod; the extremes of the
// grammar.
TEST(NumericText, PlainDecimalHardCasesAreCorrectlyRounded) {
  auto check = [](const std::string& text, double want) {
    double got = 0;
    ASSERT_TRUE(readPlainDecimal(text, got)) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << text << " " << got;
    const auto general = parseNumericText(text);
    ASSERT_TRUE(general.has_value()) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(*general), std::bit_cast<uint64_t>(want)) << text;
  };
  auto withPoint = [](const std::string& digits, int k) {
    const size_t places = static_cast<size_t>(k);
    const std::string padded = std::string(places > digits.size() ? places - digits.size() : 0, '0') + digits;
    return padded.substr(0, padded.size() - places) + "." + padded.substr(padded.size() - places);
  };
  auto exact = [&](const std::string& text) { check(text, std::strtod(text.c_str(), nullptr)); };
  std::mt19937_64 g(1414);
  constexpr uint64_t kTenTo19 = 10'000'000'000'000'000'000ULL;
  uint64_t five = 1;
  for (int k = 1; k <= 4; ++k) {
    five *= 5;
    for (int n = 0; n < 2000; ++n) {
      const uint64_t odd = (uint64_t{1} << 53) | (g() & ((uint64_t{1} << 53) - 1)) | 1;  // 54 bits
      const int room = std::countl_zero(odd) - (64 - std::bit_width((kTenTo19 - 1) / five));
      const int z = room > 0 ? static_cast<int>(g() % static_cast<uint64_t>(room + 1)) : 0;
      const uint64_t j = odd << z;
      const uint64_t m = j * five;
      if (m + 1 >= kTenTo19 || m / five != j) continue;
      const uint64_t lower = odd >> 1;
      const int e = z + 1 - k;  // j / 2^k = (odd / 2)·2^(z + 1 - k)
      const double down = std::ldexp(static_cast<double>(lower), e);
      const double up = std::ldexp(static_cast<double>(lower + 1), e);
      check(withPoint(std::to_string(m), k), (lower & 1) ? up : down);  // the tie goes to the even one
      check(withPoint(std::to_string(m - 1), k), down);
      check(withPoint(std::to_string(m + 1), k), up);
    }
  }
  for (int n = 0; n < 3000; ++n) {
    const uint64_t m = kTenTo19 / 10 + g() % (kTenTo19 - kTenTo19 / 10);  // 19 digits
    const std::string digits = std::to_string(m);
    for (int k = 0; k <= 19; ++k) exact(k ? withPoint(digits, k) : digits);
  }
  for (int n = 0; n < 3000; ++n) {
    // A halfway point between two doubles, written to the most fraction digits that keep 19 in all.
    const double d =
        std::ldexp(1.0 + static_cast<double>(g() >> 12) * 0x1p-52, static_cast<int>(g() % 110) - 60);
    const long double halfway = (static_cast<long double>(d) + std::nextafter(d, INFINITY)) / 2;
    const int whole = d < 1 ? 0 : static_cast<int>(std::floor(std::log10(d))) + 1;
    int k = 19 - whole;
    if (k < 1) continue;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*Lf", k, halfway);
    std::string digits(buf);
    digits.erase(digits.find('.'), 1);
    if (digits.size() > 19) continue;
    const uint64_t m = std::stoull(digits);
    if (m == 0 || m + 1 >= kTenTo19) continue;
    for (uint64_t near : {m - 1, m, m + 1}) exact(withPoint(std::to_string(near), k));
  }
  for (const char* text :
       {".0000000000000000001", "9999999999999999999", "9999999999999999999.", "999999999999999999.9",
        ".9999999999999999999", "0.000000000000000001", "18446744073709551615", "1844674407370955161.5",
        "9007199254740993", "9007199254740993.0", "4503599627370496.5", "4503599627370497.5", "0.5", "-0.0",
        "0.1", "0.3", "2.2250738585072014", "1.7976931348623157"}) {
    if (std::string_view(text).size() - (std::strchr(text, '.') ? 1 : 0) - (text[0] == '-') > 19) {
      double out = 7;
      EXPECT_FALSE(readPlainDecimal(text, out)) << text;
      continue;
    }
    exact(text);
  }
}

// The plain reader takes nothing but a sign, digits and one point; a stray byte anywhere in an eight-digit
// word sends the text the general way, with `out` untouched.
TEST(NumericText, PlainDecimalRefusesEveryOtherShape) {
  for (const char* text : {"", "-", "+", ".", "-.", " 1", "1 ", "1e5", "1.2.3", "12a", "1234567x9",
                           "12345678.1234567x", "123456789012345678x", "0x10", "--1", "nan", "1,5"}) {
    double out = 7;
    EXPECT_FALSE(readPlainDecimal(text, out)) << text;
    EXPECT_EQ(out, 7) << text;
  }
  double out = 0;
  EXPECT_TRUE(readPlainDecimal(".5", out));
  EXPECT_EQ(out, 0.5);
  EXPECT_TRUE(readPlainDecimal("5.", out));
  EXPECT_EQ(out, 5);
  EXPECT_TRUE(readPlainDecimal("-12345678.87654321", out));
  EXPECT_EQ(out, -12345678.87654321);
}

// The one-word reader against the grammar checked byte by byte: short texts drawn from digits, points,
// signs and the bytes beside '0', '9' and '.' in the code table (and one with the top bit set), at every
// length around the eight-byte limit. It takes exactly the texts of an optional sign and then at most
// eight bytes of digits with at most one point, and gives from_chars's double for them.
TEST(NumericText, ShortDecimalTakesExactlyItsGrammar) {
  const char alphabet[] = {'0', '1', '5', '9', '.', '.', '-', '+', '/', ':', '-', 'e', ' ', '\xae', '\0'};
  std::mt19937_64 g(88);
  for (int n = 0; n < 300000; ++n) {
    const size_t len = 1 + g() % 11;
    std::string text;
    for (size_t k = 0; k < len; ++k)
      text += g() % 3 == 0 ? alphabet[g() % sizeof alphabet] : static_cast<char>('0' + g() % 10);
    const std::string body = text.substr(text[0] == '-' || text[0] == '+' ? 1 : 0);
    int digits = 0, points = 0;
    bool other = false;
    for (char c : body) {
      if (c >= '0' && c <= '9') {
        ++digits;
      } else if (c == '.') {
        ++points;
      } else {
        other = true;
      }
    }
    const bool valid = !other && points <= 1 && digits >= 1 && body.size() <= 8;
    double got = 7;
    ASSERT_EQ(readShortDecimal(text, got), valid) << text;
    if (!valid) {
      ASSERT_EQ(got, 7) << text;
      continue;
    }
    double want = 0;
    std::from_chars(body.data(), body.data() + body.size(), want);
    if (text[0] == '-') want = -want;
    ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << text;
  }
}

TEST(Getters, TolerateEveryShape) {
  const Json obj = Json::parse(R"({"t":"x","n":3.9,"neg":-3.9,"s":" 12.5 ","bad":"12a","f":true,
                                   "nul":null,"m":{"k":1},"l":[1,2],"big":1e30})");
  EXPECT_EQ(jText(obj, "t"), "x");
  EXPECT_EQ(jText(obj, "n"), "3.9");
  EXPECT_EQ(jText(obj, "m"), R"({"k":1})");
  EXPECT_FALSE(jText(obj, "nul"));
  EXPECT_FALSE(jText(obj, "missing"));
  EXPECT_EQ(jTextOr(obj, "missing", "fb"), "fb");
  EXPECT_EQ(jTextOr(obj, "nul", "fb"), "fb");

  EXPECT_EQ(jNum(obj, "n"), 3.9);
  EXPECT_EQ(jNum(obj, "s"), 12.5);
  EXPECT_FALSE(jNum(obj, "bad"));
  EXPECT_FALSE(jNum(obj, "f"));
  EXPECT_FALSE(jNum(obj, "m"));

  EXPECT_EQ(jWhole(obj, "n"), 3);
  EXPECT_EQ(jWhole(obj, "neg"), -3);
  EXPECT_EQ(jWhole(obj, "s"), 12);
  EXPECT_FALSE(jWhole(obj, "big"));
  EXPECT_FALSE(jWhole(obj, "f"));

  EXPECT_TRUE(jFlag(obj, "f"));
  EXPECT_FALSE(jFlag(obj, "t"));
  EXPECT_FALSE(jFlag(obj, "n"));

  EXPECT_EQ(jObject(obj, "m").size(), 1u);
  EXPECT_TRUE(jObject(obj, "l").is_object());
  EXPECT_TRUE(jObject(obj, "l").empty());
  EXPECT_EQ(jList(obj, "l").size(), 2u);
  EXPECT_TRUE(jList(obj, "m").is_array());

  for (const Json& notMap : {Json::array({1}), Json("text"), Json(), Json(5)}) {
    EXPECT_FALSE(jText(notMap, "t"));
    EXPECT_FALSE(jNum(notMap, "n"));
    EXPECT_FALSE(jWhole(notMap, "n"));
    EXPECT_FALSE(jFlag(notMap, "f"));
    EXPECT_TRUE(jObject(notMap, "m").empty());
    EXPECT_TRUE(jList(notMap, "l").empty());
  }
}

TEST(BoundedParse, DepthAndSyntax) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(parseJsonBounded(R"({"b":1,"a":[2,"x"]})")->dump(), R"({"b":1,"a":[2,"x"]})");
  EXPECT_EQ(parseJsonBounded("7")->dump(), "7");
  EXPECT_TRUE(parseJsonBounded(nested(512)));
  EXPECT_FALSE(parseJsonBounded(nested(513)));
  EXPECT_TRUE(parseJsonBounded(nested(3), 3));
  EXPECT_FALSE(parseJsonBounded(R"({"a":{"b":{}}})", 2));
  // Far beyond any stack: refused without recursing into it.
  EXPECT_FALSE(parseJsonBounded(std::string(300000, '[')));
  for (const char* bad : {"", "{", "[1,]", "{\"a\":1} x", "nul"}) EXPECT_FALSE(parseJsonBounded(bad)) << bad;
}

}  // namespace
}  // namespace tn
