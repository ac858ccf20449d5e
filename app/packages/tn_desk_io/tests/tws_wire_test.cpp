// The TWS wire format byte by byte: the handshake, field encoding, the read-only send rule and the decoding
// of frames however the stream is cut.
#include "tn_desk_io/tws_wire.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace std::string_literals;
using namespace tn::live;
using namespace tn::live::tws;

namespace {

// Pins down the bytes exchanged with TWS in both directions. Outgoing values are encoded one by
// one, closed with a zero byte each and put behind a four-byte length, after a check that the
// message id is a permitted one. Incoming bytes go into a FrameDecoder through feed, and next
// hands out one complete frame as fields or nothing while bytes are missing. The decoder keeps
// leftover bytes between feeds, and a failure is final.
std::vector<std::string> fieldsOf(FrameDecoder& d) {
  auto f = d.next();
  EXPECT_TRUE(f.has_value());
  return f.value_or(std::vector<std::string>{});
}

}  // namespace

TEST(TwsWire, HandshakeIsApiThenTheFramedVersionRange) {
  // The s suffix keeps the embedded zeros, where a plain literal would end after API. Four bytes
  // of prefix, four of length and nine of version range make 17; no zero byte closes the range.
  EXPECT_EQ(handshakeBytes(), "API\0\0\0\0\x09v100..163"s);
  EXPECT_EQ(handshakeBytes().size(), 17u);
}

TEST(TwsWire, StartApiIsANineBytePayload) {
  const std::string m = message({std::int64_t{71}, std::int64_t{2}, std::int64_t{77}, std::monostate{}});
  // The payload is 3 + 2 + 3 + 1 = 9 bytes, the unset field being just its zero. The literal is
  // split because \x09 directly before 71 would take those digits into the escape.
  EXPECT_EQ(m,
            "\0\0\0\x09"
            "71\0"
            "2\0"
            "77\0"
            "\0"s);
}

TEST(TwsWire, FieldsEncodeByKind) {
  EXPECT_EQ(encodeField(std::monostate{}), "");
  EXPECT_EQ(encodeField(true), "1");
  EXPECT_EQ(encodeField(false), "0");
  EXPECT_EQ(encodeField(std::int64_t{-9001}), "-9001");
  EXPECT_EQ(encodeField(std::string("SPX")), "SPX");
  // A zero byte ends a field on the wire, so one inside a text would split it in two.
  EXPECT_THROW(encodeField(std::string("SP\0X", 4)), std::invalid_argument);
  // Doubles are written without an exponent, and whole numbers keep a .0, so 1e-7 becomes
  // 0.0000001. NaN and infinity have no such form and throw.
  const std::vector<std::pair<double, std::string>> doubles{{0.0, "0.0"},
                                                            {450.0, "450.0"},
                                                            {452.5, "452.5"},
                                                            {0.1, "0.1"},
                                                            {1e-7, "0.0000001"},
                                                            {-2.25, "-2.25"},
                                                            {1e21, "1000000000000000000000.0"}};
  for (const auto& [x, text] : doubles) {
    EXPECT_EQ(wireDouble(x), text) << x;
    EXPECT_EQ(std::stod(text), x) << "reads back";
  }
  EXPECT_THROW(wireDouble(std::nan("")), std::invalid_argument);
  EXPECT_THROW(wireDouble(HUGE_VAL), std::invalid_argument);
}

TEST(TwsWire, OnlyReadOnlyMessagesAreSent) {
  for (std::int64_t id : {1, 2, 9, 59, 71, 78}) EXPECT_NO_THROW(checkSendable({id, std::int64_t{1}})) << id;
  EXPECT_NO_THROW(checkSendable({std::string("59"), std::int64_t{1}}));
  // The id may be an integer or text, but the text must match as a whole: 71x is refused although
  // 71 is allowed. With no fields there is no id to name, hence the question mark.
  const std::vector<std::pair<std::vector<Field>, std::string>> refused{
      {{std::int64_t{3}, std::int64_t{45}}, "refused: message 3 is not a read-only request"},  // place order
      {{std::int64_t{4}}, "refused: message 4 is not a read-only request"},                    // cancel order
      {{std::string("71x")}, "refused: message 71x is not a read-only request"},
      {{}, "refused: message ? is not a read-only request"}};
  for (const auto& [fields, text] : refused) {
    try {
      (void)message(fields);
      // Reached only if message returned bytes for a refused id, which would otherwise let the row
      // pass unnoticed.
      ADD_FAILURE() << text;
    } catch (const IbkrTwsError& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
}

TEST(FrameDecoder, FramesComeOutHoweverTheStreamIsCut) {
  const std::string a = frame(
      "4\0"
      "2\0"
      "9001\0"
      "200\0"
      "No security definition has been found\0"s);
  const std::string b = frame(
      "9\0"
      "1\0"
      "42\0"s);
  FrameDecoder together;
  together.feed(a + b);
  EXPECT_EQ(fieldsOf(together),
            (std::vector<std::string>{"4", "2", "9001", "200", "No security definition has been found"}));
  EXPECT_EQ(fieldsOf(together), (std::vector<std::string>{"9", "1", "42"}));
  EXPECT_FALSE(together.next());

  FrameDecoder pieces;
  const std::string both = a + b;
  // The cuts fall inside the first length prefix, inside the first payload just before a zero
  // byte, and after three of the four length bytes of the second frame.
  const std::size_t cuts[] = {2, 7, a.size() + 3, both.size()};
  std::size_t from = 0;
  std::vector<std::vector<std::string>> got;
  for (std::size_t to : cuts) {
    pieces.feed(std::string_view(both).substr(from, to - from));
    from = to;
    while (auto f = pieces.next()) got.push_back(*f);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], (std::vector<std::string>{"9", "1", "42"}));
  EXPECT_EQ(pieces.buffered(), 0u);
}

TEST(FrameDecoder, OnlyOneTrailingEmptyFieldIsDroppedAndBadUtf8IsReplaced) {
  FrameDecoder d;
  d.feed(
      frame("71\0"
            "2\0"
            "\0"
            "\0"s));
  // Four zero bytes split the payload into five pieces, the last one empty; only that one is
  // dropped, so both real empty fields remain.
  EXPECT_EQ(fieldsOf(d), (std::vector<std::string>{"71", "2", "", ""}));
  d.feed(
      frame("15\0"
            "1\0"
            "DU1\xff"
            "\0"s));
  EXPECT_EQ(fieldsOf(d), (std::vector<std::string>{"15", "1", "DU1\xEF\xBF\xBD"}));
  d.feed(frame("176"));  // the server version has no zero byte after it
  EXPECT_EQ(fieldsOf(d), (std::vector<std::string>{"176"}));
  // An empty frame is still a frame: next returns a list with no fields, not the empty result that
  // means more bytes are needed.
  d.feed(frame(""));
  EXPECT_TRUE(fieldsOf(d).empty());
}

TEST(FrameDecoder, AnOversizedFrameFailsTheStream) {
  FrameDecoder d;
  // The complete frame ahead of the bad length is still delivered. The length bytes 80 00 00 00
  // are read as unsigned, giving 2147483648; read as signed they would be negative and slip under
  // an upper limit.
  d.feed(frame("9\0"
               "1\0"
               "1\0"s) +
         "\x80\0\0\0"s + "more");
  EXPECT_EQ(fieldsOf(d), (std::vector<std::string>{"9", "1", "1"}));
  EXPECT_FALSE(d.next());
  EXPECT_TRUE(d.failed());
  EXPECT_EQ(
      d.failure(),
      "TWS sent a frame of 2147483648 bytes, more than Tarnwick reads (16 MB); the connection was closed.");
  d.feed(
      frame("9\0"
            "1\0"
            "1\0"s));
  EXPECT_FALSE(d.next()) << "nothing is decoded after a failure";

  FrameDecoder edge;  // exactly the limit is still awaited
  // The length is 0x01000000 = 16,777,216 bytes, so the limit itself is allowed and the decoder
  // waits for the payload.
  edge.feed("\x01\0\0\0"s);
  EXPECT_FALSE(edge.next());
  EXPECT_FALSE(edge.failed());
}
