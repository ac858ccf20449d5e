/*
 * Checks the event-stream parser on bytes alone, without a network. A table of scripts pairs input
 * with the events and final error it must produce, and run feeds a script in chosen pieces and
 * then ends it. The main test repeats each script under many splits and demands an equal Outcome,
 * since reads from a socket may break anywhere. The remaining tests feed the parser by hand where
 * the exact split, the state after bye or smaller limits matter.
 */
#include "fenwold_desk/model/sse_wire.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tn::sse {
namespace {

// What a script produced: one entry per event ("name|id|data") or "BYE", and the final error.
struct Outcome {
  std::vector<std::string> seen;
  std::optional<std::string> error;
  bool operator==(const Outcome&) const = default;
};

struct Recorder final : Parser::Sink {
  std::vector<std::string> seen;
  void event(std::string_view name, std::string_view id, std::string_view data) override {
    seen.push_back(std::string(name) + "|" + std::string(id) + "|" + std::string(data));
  }
  void bye() override { seen.push_back("BYE"); }
};

// The cuts are offsets in ascending order, none beyond the size. For ten bytes, {3, 3} feeds bytes
// 0 to 2, an empty piece, then the rest. Feeding goes on after a bye or an error, which must
// change nothing.
Outcome run(const std::string& bytes, const std::vector<std::size_t>& cuts, Limits limits = {}) {
  Parser parser(limits);
  Recorder sink;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    parser.feed(std::string_view(bytes).substr(at, cut - at), sink);
    at = cut;
  }
  parser.feed(std::string_view(bytes).substr(at), sink);
  parser.end(sink);
  EXPECT_TRUE(parser.done());
  return {sink.seen, parser.error()};
}

struct Script {
  const char* what;
  std::string bytes;
  std::vector<std::string> seen;
  // Holds for a script that stops without a bye; nullopt marks one that a bye finished.
  std::optional<std::string> error = "stream ended";
};

const std::string kMiB(std::size_t(1) << 20, 'x');

std::vector<Script> scripts() {
  // The 6 bytes of "data: " plus 1048570 letters make 1048576, so the limit counts the field name
  // but not the line end.
  const std::string line1MiB = "data: " + std::string(kMiB.size() - 6, 'a');
  // Eight data lines of exactly 1 MiB and a short ninth: the joined data is exactly 8 MiB.
  std::string eightMiB, eightData;
  for (int i = 0; i < 8; ++i) {
    const std::string part(kMiB.size() - 6, char('a' + i));
    eightMiB += "data: " + part + "\n";
    eightData += (i ? "\n" : "") + part;
  }
  // Eight parts of 1048570 bytes and seven joining line ends make 8388567. One more line end and a
  // tail of 40 bytes give 8388608, exactly 8 MiB.
  const std::string tail((std::size_t(8) << 20) - eightData.size() - 1, 'z');
  eightMiB += "data: " + tail + "\n";
  eightData += "\n" + tail;
  // A field needs the space after its colon, so "data:x" is ignored. An empty data line alone
  // gives no event, but after text it adds a line end; that single byte is what pushes the 8 MiB
  // event over its limit. The BOM literals are split because \xBF would otherwise take the d and a
  // of "data" as further hex digits. The U+0000 strings carry explicit lengths, as a plain literal
  // would stop at the NUL.
  return {
      {"one event", "event: pnl\nid: 7\ndata: {\"a\":1}\n\n", {"pnl|7|{\"a\":1}"}},
      {"two data lines joined", "data: a\ndata: b\n\n", {"message||a\nb"}},
      {"fields need their space", "data:x\ndata\n\ndata: y\n\n", {"message||y"}},
      {"an empty data line alone", "data: \n\n", {}},
      {"an empty data line after text", "data: a\ndata: \n\n", {"message||a\n"}},
      {"comments and retry ignored", ": hi\nretry: 10\ndata: z\n\n", {"message||z"}},
      {"the id persists", "id: 1\ndata: a\n\ndata: b\n\nid: \ndata: c\n\n", {"message|1|a", "message|1|b", "message||c"}},
      {"the name goes back", "event: x\ndata: a\n\ndata: b\n\n", {"x||a", "message||b"}},
      {"CR, CR LF and mixed", "data: a\r\rdata: b\r\n\r\ndata: c\n\r\n", {"message||a", "message||b", "message||c"}},
      {"CR CR is an empty line", "data: a\r\r", {"message||a"}},
      {"bye with data", "event: bye\ndata: {}\n\ndata: later\n\n", {"bye||{}", "BYE"}, std::nullopt},
      {"bye without data", "event: bye\n\ndata: later\n\n", {"BYE"}, std::nullopt},
      {"an unfinished event", "data: a\n\ndata: b\n", {"message||a"}},
      {"a BOM at the start", "\xEF\xBB\xBF" "data: a\n\n", {"message||a"}},
      {"a BOM in the middle", "data: a\n\n\xEF\xBB\xBF" "data: b\n\n", {"message||a"}},
      {"U+0000 in data", std::string("data: a\0b\n\n", 11), {std::string("message||a\0b", 12)}},
      {"overlong NUL", "data: a\n\ndata: \xC0\x80\n\n", {"message||a"}, "stream sent invalid UTF-8"},
      {"a surrogate", "data: \xED\xA0\x80\n\n", {}, "stream sent invalid UTF-8"},
      {"above U+10FFFF", "data: \xF4\x90\x80\x80\n\n", {}, "stream sent invalid UTF-8"},
      {"a lone continuation", "data: \x80\n\n", {}, "stream sent invalid UTF-8"},
      {"unfinished at the end", "data: a\n\ndata: \xE2\x82", {"message||a"}, "stream sent invalid UTF-8"},
      {"valid multibyte", "data: \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n\n", {"message||\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}},
      {"a line of exactly 1 MiB", line1MiB + "\n\n", {"message||" + line1MiB.substr(6)}},
      {"a line one byte longer", "data: a\n\n" + line1MiB + "b\n\n", {"message||a"}, "stream line longer than 1 MiB"},
      {"event data of exactly 8 MiB", eightMiB + "\n", {"message||" + eightData}},
      {"event data one byte more", eightMiB + "data: \n" + "data: q\n\n", {}, "stream event larger than 8 MiB"},
  };
}

TEST(SseParser, ScriptsGiveTheSameEventsHoweverTheyAreSplit) {
  std::mt19937 random(20261227);
  for (const Script& s : scripts()) {
    SCOPED_TRACE(s.what);
    const Outcome want{s.seen, s.error};
    ASSERT_EQ(run(s.bytes, {}), want);
    // Trying every cut costs one full parse per byte, so the scripts of a MiB and more get five
    // random splits instead.
    const bool big = s.bytes.size() > 4096;
    if (!big) {
      for (std::size_t cut = 0; cut <= s.bytes.size(); ++cut) ASSERT_EQ(run(s.bytes, {cut}), want) << "cut " << cut;
      std::vector<std::size_t> drip;
      for (std::size_t i = 1; i < s.bytes.size(); ++i) drip.push_back(i);
      ASSERT_EQ(run(s.bytes, drip), want) << "drip";
    }
    for (int k = 0; k < (big ? 5 : 1000); ++k) {
      std::vector<std::size_t> cuts;
      const int n = int(random() % (big ? 40 : 8));
      for (int i = 0; i < n; ++i) cuts.push_back(random() % (s.bytes.size() + 1));
      // run needs ascending cuts. Repeated ones stay in and become empty feeds.
      std::sort(cuts.begin(), cuts.end());
      ASSERT_EQ(run(s.bytes, cuts), want) << "random " << k;
    }
  }
}

// The pieces spell "data: a", "data: b" and an empty line, all ended by CR LF. Taking the split LF
// as a line end of its own would add an empty line after the first and report "a" alone.
TEST(SseParser, CrAtTheEndOfOneFeedAndLfAtTheStartOfTheNextIsOneLineEnd) {
  Parser parser;
  Recorder sink;
  parser.feed("data: a\r", sink);
  parser.feed("\ndata: b\r", sink);
  parser.feed("\n\r", sink);
  parser.feed("\n", sink);
  EXPECT_EQ(sink.seen, (std::vector<std::string>{"message||a\nb"}));
}

TEST(SseParser, NothingHappensAfterBye) {
  Parser parser;
  Recorder sink;
  parser.feed("event: bye\n\n", sink);
  EXPECT_TRUE(parser.done());
  parser.feed("data: x\n\n", sink);
  parser.end(sink);
  EXPECT_EQ(sink.seen, (std::vector<std::string>{"BYE"}));
  EXPECT_FALSE(parser.error());
}

// 6 + 1018 = 1024 bytes is exactly the limit and passes. The 1025 bytes that follow fail without
// waiting for a line end, and the message takes its "1 KiB" from the configured limit.
TEST(SseParser, SmallerLimitsNameThemselves) {
  Parser parser(Limits{.maxLine = 1024, .maxEventData = 3000});
  Recorder sink;
  parser.feed("data: " + std::string(1018, 'a') + "\n", sink);
  EXPECT_FALSE(parser.error());
  parser.feed(std::string(1025, 'b'), sink);
  EXPECT_EQ(parser.error(), "stream line longer than 1 KiB");
}

}  // namespace
}  // namespace tn::sse
