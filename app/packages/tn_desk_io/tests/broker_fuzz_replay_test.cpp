// The broker fuzz bodies over their seeds and a few hostile inputs, so every build runs them once.
#include <gtest/gtest.h>

#include "broker_fuzz_bodies.h"
#include "tn_desk_io/tws_wire.h"

namespace {

// Passes the length explicitly, since the inputs hold zero bytes.
void replay(void (*body)(const std::uint8_t*, std::size_t), const std::string& input) {
  body(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

TEST(BrokerFuzzReplay, SeedsAndHostileInputs) {
  for (const std::string& s : tn::fuzz::brokerSeeds("tws_frames")) replay(tn::fuzz::twsFrames, s);
  for (const std::string& s : tn::fuzz::brokerSeeds("broker_json")) replay(tn::fuzz::brokerJson, s);
  replay(tn::fuzz::twsFrames, std::string("\1\x80\0\0\0", 5));  // a 2^31 length
  std::string notices(1, '\40');
  // The literal is split after each zero because "\0" followed by a digit would be read as one
  // longer octal escape. The 15 bytes are the five fields with their zeros, without the zero that
  // C++ adds.
  const std::string one = tn::live::tws::frame(std::string("4\0" "2\0" "-1\0" "2104\0" "ok\0", 15));
  // The version frame must come first: while the version is 0, the protocol would take a notice as
  // the version message.
  notices += tn::live::tws::frame(std::string("176\0", 4));
  for (int i = 0; i < 10'050; ++i) notices += one;
  replay(tn::fuzz::twsFrames, notices);
  replay(tn::fuzz::brokerJson, std::string(600, '[') + std::string(600, ']'));
  replay(tn::fuzz::brokerJson, "{\"snapshots\":[1],\"bars\":{},\"call\":null}");
  replay(tn::fuzz::brokerJson, "\xff\xfe");
}

TEST(BrokerFuzzReplay, QuoteFileSeedsAndHostileInputs) {
  for (const std::string& s : tn::fuzz::brokerSeeds("json_table")) replay(tn::fuzz::jsonTableFile, s);
  // The leading byte is added as a string of length one, because a zero at the start of a plain
  // literal would end it at once.
  replay(tn::fuzz::jsonTableFile, std::string(1, '\0') + std::string(600, '[') + std::string(600, ']'));
  replay(tn::fuzz::jsonTableFile, std::string(1, '\0') + "\xff\xfe{");
  replay(tn::fuzz::jsonTableFile, std::string(1, '\0') + R"({"x":1})");
  replay(tn::fuzz::jsonTableFile, std::string(1, '\6') + "not gzip");
  // The refusals of keys and columns (the first byte 0 names a JSON file, 1 a CSV one).
  replay(tn::fuzz::jsonTableFile, std::string(1, '\0') + R"([{"a":1,"a":2}])");
  replay(tn::fuzz::jsonTableFile, std::string(1, '\0') + R"([{"a":1},{"A":2}])");
  // The four rows fill 7 of the 16 cells that columns a to d would need.
  replay(tn::fuzz::jsonTableFile,
         std::string(1, '\0') + R"([{"a":1,"b":2,"c":3,"d":4},{"d":1},{"d":1},{"d":1}])");
  std::string wide = std::string(1, '\0') + "[";
  // Each of the 501 rows has a key of its own, so the table would need 501 columns.
  for (int k = 0; k < 501; ++k) wide += (k ? ",{\"" : "{\"") + std::to_string(k) + "\":1}";
  replay(tn::fuzz::jsonTableFile, wide + "]");
  replay(tn::fuzz::jsonTableFile, std::string(1, '\1') + "strike,Strike\n1,2\n");
}
