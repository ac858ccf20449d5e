#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "frame.h"
#include "json_text.h"

namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(JsonEscape, Table) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"back\\slash", "back\\\\slash"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {std::string("\x00\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
      {"\x7f", "\x7f"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},        // é € 😀 kept
      {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},                     // U+FFFF is valid
      {"\x80", kFFFD},                                      // lone continuation byte
      {"\xC0\xAF", kFFFD + kFFFD},                          // overlong two-byte form
      {"\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},              // overlong three-byte form
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},              // UTF-16 surrogate
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // above U+10FFFF
      {"\xF5\x80", kFFFD + kFFFD},                          // bad lead byte
      {"a\xE2\x82", "a" + kFFFD},                           // truncated at the end
      {"\xE2\x82z", kFFFD + "z"},                           // truncated before ASCII
      {"\xF0\x9F\x98", kFFFD},                              // truncated four-byte form
      {"\xFF\xFE", kFFFD + kFFFD},
  };
  for (const Case& c : cases) EXPECT_EQ(tn::json_escape(c.in), c.out);
  for (int ch = 0; ch < 0x20; ++ch) {
    std::string out = tn::json_escape(std::string(1, static_cast<char>(ch)));
    EXPECT_TRUE(tn::json_valid("\"" + out + "\"")) << ch;
  }
}

// Deterministic replay of seeded mutations (the libFuzzer targets explore the same properties): escaping
// always yields a valid JSON string, and a sanitised fragment always makes a valid object.
TEST(JsonEscape, SeededMutationsStayValid) {
  tn::testing::set_debug_checks(false);
  std::mt19937_64 rng(20261226);
  const std::string seeds[] = {"\"a\":1,\"b\":[nan,2]", "\"s\":\"x\\\"y\"", "caf\xC3\xA9", "\"k\":-Infinity",
                               ""};
  for (int round = 0; round < 20000; ++round) {
    std::string s = seeds[rng() % 5];
    int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
      switch (rng() % 3) {
        case 0:
          s.insert(at, 1, static_cast<char>(rng() & 0xff));
          break;
        case 1:
          if (at < s.size()) s.erase(at, 1);
          break;
        default:
          if (at < s.size()) s[at] = static_cast<char>(rng() & 0xff);
      }
    }
    // Appended: GCC 12 at -O3 misreads `"..." + std::string&&` as an overlapping copy.
    std::string quoted = "\"", object = "{";
    quoted += tn::json_escape(s);
    quoted += '"';
    object += tn::sanitize_params_fragment(s);
    object += '}';
    ASSERT_TRUE(tn::json_valid(quoted)) << round;
    ASSERT_TRUE(tn::json_valid(object)) << round;
  }
  tn::testing::set_debug_checks(true);
}

}  // namespace
