// The decoder of outside JSON against nlohmann's own reader, the grammar the application always had: the
// same texts accepted, the same values and key order; the bound on nesting; maps of many keys; failures
// with their place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tn_core/json.h"

namespace tn {
namespace {

std::string nested(int depth, std::string_view inner = "") {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

// Maps inside maps, `depth` of them, as a hostile desk file nests its "dataset".
std::string deepMaps(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "{\"a\":";
  return s + "1" + std::string(static_cast<std::size_t>(depth), '}');
}

// A map of n keys "k0".."k<n-1>" with the values 0..n-1, then `tail` (more members) before the brace.
std::string manyKeys(int n, std::string_view tail = "") {
  std::string s = "{";
  for (int i = 0; i < n; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return s + std::string(tail) + "}";
}

TEST(JsonDecode, AgreesWithTheReferenceReader) {
  const std::vector<std::string> texts = {
      // Every kind, and the number types the reference gives (unsigned without a sign, doubles).
      R"({"b":1,"a":[2,"x",true,false,null],"c":{"d":-3,"e":2.5,"f":1e2,"g":-0.0}})",
      "7",
      "-7",
      "0",
      "-0",
      "\"text\"",
      "18446744073709551615",
      "-9223372036854775808",
      "9223372036854775808",
      "1.7976931348623157e308",
      "4.9e-324",
      "1e-400",
      "0.1e1",
      "123456789.123456789e-3",
      "[1E+2,1e-2,-1.5E3]",
      // Integers past 64 bits read as doubles, as the reference reads them.
      "123456789012345678901234567890",
      "-18446744073709551617",
      R"({"id":99999999999999999999,"n":[1]})",
      // Escapes, surrogate pairs, characters of every width, a byte order mark, blanks around.
      R"(["\u00e9\u20ac\ud83d\ude00","\"\\\/\b\f\n\r\t","\u0000"])",
      "[\"é€😀\"]",
      "\xEF\xBB\xBF{\"a\":1}",
      " \t\r\n[ 1 , 2 ]\n ",
      // A key repeated keeps its first place and its last value, in a small map and a large one.
      R"({"a":1,"b":2,"a":{"x":[3]}})",
      manyKeys(40, R"(,"k0":"again","k39":[39],"k17":{"k17":17})"),
      R"([{"a":1,"a":2},{"a":3,"b":4,"a":5}])",
      // Refused by both: syntax, UTF-8, lone surrogates, control characters, numbers out of range.
      "",
      " ",
      "{",
      "[1,]",
      "{\"a\":1} x",
      "nul",
      "01",
      "1.",
      ".5",
      "+1",
      "-",
      "1e",
      "[1 2]",
      "{\"a\"}",
      "{1:2}",
      "[\"a\x01\"]",
      "[\"\xff\"]",
      "[\"\xC0\xAF\"]",
      "[\"\xED\xA0\x80\"]",
      "[\"\xF4\x90\x80\x80\"]",
      "[\"\xE2\x82\"]",
      R"(["\ud800"])",
      R"(["\udc00x"])",
      R"(["\x"])",
      "1e400",
      "-1e400",
      "[1e309]",
      std::string("[\"a\0b\"]", 7),
      std::string("[1]\0", 4),
      "\xEF\xBB{}",
      "'a'",
      "[true, False]",
  };
  for (const std::string& t : texts) {
    const Json reference = Json::parse(t, nullptr, false);
    const std::optional<Json> got = parseJsonBounded(t);
    ASSERT_EQ(got.has_value(), !reference.is_discarded()) << t;
    if (!got) continue;
    EXPECT_EQ(*got, reference) << t;
    EXPECT_EQ(got->dump(), reference.dump()) << t;
    // The one difference: "-0" is the reference's signed zero and an unsigned zero here (equal, and
    // written alike).
    if (t != "-0") {
      EXPECT_EQ(got->type(), reference.type()) << t;
    }
  }
}

TEST(JsonDecode, DepthIsBoundedOnBothReadings) {
  // 512 levels decode, 513 do not, also where a number past 64 bits sends the text to the reference
  // reader; a text far beyond any stack is refused without recursing into it.
  const std::string big = "123456789012345678901234567890";
  struct Case {
    std::string text;
    int maxDepth;
    bool decodes;
  };
  const std::vector<Case> cases = {
      {nested(512), 512, true},
      {nested(513), 512, false},
      {nested(512, big), 512, true},
      {nested(513, big), 512, false},
      {nested(3), 3, true},
      {R"({"a":{"b":{}}})", 2, false},
      {"7", 0, true},
      {"[]", 0, false},
      {std::string(300000, '['), 512, false},
      {deepMaps(100'000), 512, false},
  };
  for (const Case& c : cases) {
    JsonFailure why;
    const std::optional<Json> got = parseJsonBounded(c.text, why, c.maxDepth);
    EXPECT_EQ(got.has_value(), c.decodes) << c.text.substr(0, 40) << " at depth " << c.maxDepth;
    if (!got && c.text.size() > 1000) {
      EXPECT_EQ(why.byte, 0u);
    }
  }
  JsonFailure why;
  EXPECT_FALSE(parseJsonBounded(nested(513), why));
  EXPECT_EQ(why.byte, 0u);
  EXPECT_EQ(why.explanation, "nested more than 512 levels deep");
  EXPECT_FALSE(parseJsonBounded(nested(65, big), why, 64));
  EXPECT_EQ(why.explanation, "nested more than 64 levels deep");
}

TEST(JsonDecode, FailuresKeepTheReferencePlace) {
  // The byte is the reference reader's (counted from 1), so a screen can give line and column.
  for (const std::string t : {"{\n \"a\": 1,\n  x}", "[1,]", "{\"a\" 1}", "[\"\xff\"]", "{} x"}) {
    JsonFailure why;
    ASSERT_FALSE(parseJsonBounded(t, why)) << t;
    try {
      const Json read = Json::parse(t);
      ADD_FAILURE() << "the reference reads " << read.dump();
    } catch (const Json::parse_error& e) {
      EXPECT_EQ(why.byte, e.byte) << t;
      EXPECT_EQ(why.explanation, e.what()) << t;
    }
  }
  JsonFailure why;
  ASSERT_FALSE(parseJsonBounded("[1e400]", why));
  EXPECT_EQ(why.byte, 0u);
  EXPECT_NE(why.explanation.find("number overflow"), std::string::npos) << why.explanation;
  ASSERT_TRUE(parseJsonBounded("[1]", why));
  EXPECT_EQ(why.byte, 0u);
  EXPECT_TRUE(why.explanation.empty());
}

TEST(JsonDecode, MapsOfManyKeysKeepOrderAndRepeats) {
  // 100,000 keys (the reference's insertion takes tens of seconds here), the first and a middle one
  // given again at the end: each keeps its place and takes the later value.
  constexpr int n = 100'000;
  const std::optional<Json> got = parseJsonBounded(manyKeys(n, R"(,"k0":"first again","k50000":null)"));
  ASSERT_TRUE(got && got->is_object());
  ASSERT_EQ(got->size(), static_cast<std::size_t>(n));
  int i = 0;
  for (const auto& [key, value] : got->items()) {
    ASSERT_EQ(key, "k" + std::to_string(i)) << i;
    if (i == 0)
      EXPECT_EQ(value, "first again");
    else if (i == 50'000)
      EXPECT_TRUE(value.is_null());
    else
      ASSERT_EQ(value, i) << i;
    ++i;
  }
  // The same through the reference reading (a number past 64 bits sends the text there).
  const std::optional<Json> slow = parseJsonBounded(manyKeys(n, R"(,"k0":123456789012345678901234567890)"));
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->size(), static_cast<std::size_t>(n));
  EXPECT_TRUE(slow->front().is_number_float());
  EXPECT_EQ(slow->back(), n - 1);
}

}  // namespace
}  // namespace tn
