// The long list of a large text read in pieces: the value is the whole reading's (nlohmann's reader here),
// and wherever a cut could be wrong (inside a map or a string, a repeated key on the way, a list that does
// not end the text) the pieces give nothing and the whole reading decides, refusals and their places too.
#include "tn_core/json_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tn_core/json.h"

namespace tn {
namespace {

// n maps as a console writes its jobs, joined by `separator`.
std::string jobs(int n, std::string_view separator = ",") {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += (i ? std::string(separator) : "") + "{\"job_id\":\"job-" + std::to_string(i) +
         "\",\"status\":\"done\",\"rows\":" + std::to_string(i) + ",\"price\":" + std::to_string(i) + ".25}";
  return s;
}

std::string repeated(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Pieces of about 300 bytes (a dozen maps), three threads.
const PieceSplit kSmallPieces{300, 3};

void expectReference(const std::string& text, const std::optional<Json>& got) {
  const Json reference = Json::parse(text, nullptr, false);
  ASSERT_FALSE(reference.is_discarded()) << text.substr(0, 80);
  ASSERT_TRUE(got) << text.substr(0, 80);
  EXPECT_EQ(*got, reference) << text.substr(0, 80);
  EXPECT_EQ(got->dump(), reference.dump()) << text.substr(0, 80);
}

// Refused by the bounded decoder at the byte, and with the words, of the reference reader.
void expectRefusedLikeReference(const std::string& text) {
  JsonFailure why;
  EXPECT_FALSE(parseJsonBounded(text, why));
  try {
    const Json read = Json::parse(text);
    ADD_FAILURE() << "the reference reads " << read.dump().substr(0, 60);
  } catch (const Json::parse_error& e) {
    EXPECT_EQ(why.byte, e.byte);
    EXPECT_EQ(why.explanation, e.what());
  }
}

TEST(JsonSplit, ListsOfMapsReadInPiecesAsWhole) {
  const std::string list = "[" + jobs(200) + "]";
  const std::vector<std::string> texts = {
      list,
      "{\"jobs\":" + list + "}",
      // Members before and after the list, and a map and a list on the way to it.
      R"({"count":200,"meta":{"a":[1,{"b":[]}],"s":"[{\"x\":1}]","t":"c:\\"},"jobs":)" + list +
          R"(,"retention_days":7})",
      R"({"page":{"of":[3,4],"items":)" + list + "}}",
      "[[" + jobs(200) + "]]",
      R"([1,"two",{"three":3},)" + list + "]",
      // Written with blanks and line breaks.
      "{\n  \"jobs\": [\n    " + jobs(200, ",\n    ") + "\n  ]\n}\n",
      "[" + jobs(200, " , ") + "]",
      // Maps with repeated keys, maps in the maps, empty maps.
      "[" + jobs(100) + R"(,{"job_id":1,"job_id":2,"legs":[{"job_id":3},{}]},{},)" + jobs(100) + "]",
      "[{}" + repeated(" , {}", 300) + "]",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.substr(0, 60));
    expectReference(t, decodeInPieces(t, 512, kSmallPieces));
    expectReference(t, decodeInPieces(t, 512, {300, 1}));
  }
}

TEST(JsonSplit, DoubtfulCutsLeaveTheTextToTheWholeReading) {
  const std::string many = jobs(200);
  // Maps whose inner lists hold maps that start alike: a cut may fall inside one.
  std::string nestedAlike = "[";
  for (int i = 0; i < 100; ++i)
    nestedAlike += (i ? ",{\"job_id\":" : "{\"job_id\":") + std::to_string(i) +
                   ",\"legs\":[{\"job_id\":1},{\"job_id\":2},{\"job_id\":3},{\"job_id\":4}]}";
  nestedAlike += "]";
  // The separator of two empty maps is ",{}", which a string can hold.
  std::string inString = "[{},{}";
  for (int i = 0; i < 200; ++i) inString += R"(,{"s":"a,{}b,{}c,{}d"})";
  inString += "]";
  struct Case {
    std::string text;
    bool pieces;  // whether the pieces give the value
  };
  const std::vector<Case> cases = {
      {nestedAlike, false},
      {inString, false},
      // A repeated key on the way could replace or drop the list.
      {"{\"jobs\":[" + many + "],\"jobs\":[]}", false},
      {"{\"jobs\":1,\"jobs\":[" + many + "]}", false},
      {"{\"jobs\":[" + many + "],\"jobs\":2}", false},
      // A list after the long one: the last ']' is not the long list's.
      {"{\"jobs\":[" + many + "],\"tags\":[\"x\"]}", false},
      // Integers past 64 bits, which the whole reading reads as doubles.
      {"[" + jobs(100) + ",{\"id\":123456789012345678901234567890}," + jobs(100) + "]", false},
      {"{\"n\":123456789012345678901234567890,\"jobs\":[" + many + "]}", false},
      // One map, or a list too short to cut.
      {"[" + jobs(1) + "]", false},
      {"[" + jobs(5) + "]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const std::optional<Json> pieces = decodeInPieces(c.text, 512, kSmallPieces);
    EXPECT_EQ(pieces.has_value(), c.pieces);
    if (pieces) expectReference(c.text, pieces);
    expectReference(c.text, parseJsonBounded(c.text));
  }
}

TEST(JsonSplit, TextsThatDoNotReadAreRefusedWhereTheReferenceStops) {
  const std::string half = jobs(100);
  const std::vector<std::string> texts = {
      "[" + half + ",{\"job_id\":1,,\"rows\":2}," + half + "]",
      "[" + half + ",{\"job_id\":\"\xff\"}," + half + "]",
      "[" + half + "," + half + "] x",
      "[" + half + "," + half + "]]",
      "{\"jobs\":[" + half + "," + half + "]",
      "{\"jobs\":[" + half + "," + half + "],}",
      "[" + half + ",," + half + "]",
      "[" + half + "," + half + ",]",
      "[" + half + ",{\"job_id\":\"a\x01\"}," + half + "]",
      "[\"" + half + "]",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.substr(0, 60));
    EXPECT_FALSE(decodeInPieces(t, 512, kSmallPieces));
    expectRefusedLikeReference(t);
  }
}

TEST(JsonSplit, DepthCountsTheLevelsAboveTheList) {
  // Map, list, job, "a" map, "b" list: five levels.
  std::string text = "{\"jobs\":[";
  for (int i = 0; i < 100; ++i) text += (i ? "," : "") + std::string(R"({"job_id":1,"a":{"b":[1]}})");
  text += "]}";
  expectReference(text, decodeInPieces(text, 5, kSmallPieces));
  EXPECT_FALSE(decodeInPieces(text, 4, kSmallPieces));
  JsonFailure why;
  EXPECT_FALSE(parseJsonBounded(text, why, 4));
  EXPECT_EQ(why.explanation, "nested more than 4 levels deep");
  EXPECT_FALSE(decodeInPieces("[[" + jobs(100) + "]]", 1, kSmallPieces));
}

TEST(JsonSplit, LargeAnswersThroughTheBoundedDecoder) {
  // Past the length from which the decoder cuts: a console reply, the same with a byte order mark, and
  // one with a fault in its middle, refused at the reference's byte.
  const std::string list = jobs(20'000);
  const std::string reply = "{\"jobs\":[" + list + "],\"retention_days\":7}";
  ASSERT_GT(reply.size(), 1u << 20);
  expectReference(reply, parseJsonBounded(reply));
  expectReference(reply, parseJsonBounded("\xEF\xBB\xBF" + reply));
  expectRefusedLikeReference("{\"jobs\":[" + list + ",{\"job_id\":tru}," + list + "]}");
}

}  // namespace
}  // namespace tn
