// The session state and the routing table of the server's messages, row by row, without a socket.
#include "tn_desk_io/tws_protocol.h"

#include <gtest/gtest.h>

using namespace tn::live::tws;

namespace {

// Drives TwsProtocol with ready-split messages and records what it calls back. The session helper
// first feeds a server version, because the first message is read as the handshake answer, and
// then registers a handler and a completion for two request ids that write into a Seen. Each table
// row gets a new session, so one row's calls cannot leak into the next. The remaining tests cover
// state kept between messages: callbacks, notices, the market-data type, malformed counts and
// accounts.
struct Seen {
  std::vector<std::string> handler;  // "<request id>:<message id>" per handler call
  std::vector<std::int64_t> ended;
};

// A session past its handshake (server version given) with handlers and completions on 9001 and 9002.
TwsProtocol session(Seen& seen, const std::string& version = "176") {
  TwsProtocol p;
  p.dispatch({version});
  for (std::int64_t id : {9001, 9002}) {
    // The callbacks keep a reference to the caller's Seen, which therefore has to outlive the
    // returned protocol.
    p.setHandler(id, [&seen, id](const TwsProtocol::Fields& f) {
      seen.handler.push_back(std::to_string(id) + ":" + f[0]);
    });
    p.setCompletion(id, [&seen, id] { seen.ended.push_back(id); });
  }
  return p;
}

}  // namespace

TEST(TwsProtocol, TheFirstMessageAnswersTheHandshakeOnce) {
  TwsProtocol p;
  int versions = 0, nextIds = 0;
  p.onServerVersion([&] { ++versions; });
  p.onNextValidId([&] { ++nextIds; });
  // Request ids start at 9001 and rise by one per call, even before the handshake.
  EXPECT_EQ(p.nextId(), 9001);
  EXPECT_EQ(p.nextId(), 9002);
  p.dispatch({"176", "20261201 15:00:00 EST"});
  EXPECT_EQ(p.serverVersion(), 176);
  EXPECT_EQ(versions, 1);
  // Now that the version is known, a leading 9 is read as a message id. The second such message
  // does not run the callback again.
  p.dispatch({"9", "1", "1"});
  p.dispatch({"9", "1", "2"});
  EXPECT_EQ(nextIds, 1);
  EXPECT_EQ(p.lastMessage(), "no message from IBKR");
}

TEST(TwsProtocol, DispatchTable) {
  struct Row {
    std::vector<std::string> fields;
    std::vector<std::string> handler;
    std::vector<std::int64_t> ended;
    // Last and with a default, so that only the row for the older layout has to name a version.
    std::string version = "176";
  };
  const std::vector<Row> rows{
      {{"1", "6", "9001", "1", "4.5"}, {"9001:1"}, {}},                   // tick price: field 2
      {{"2", "6", "9002", "0", "10"}, {"9002:2"}, {}},                    // tick size: field 2
      {{"10", "8", "9001", "SPX"}, {"9001:10"}, {}},                      // contract data: field 2
      {{"52", "1", "9001"}, {}, {9001}},                                  // contract data end
      {{"21", "9001", "10", "0.2"}, {"9001:21"}, {}},                     // from version 156: field 1
      {{"21", "6", "9002", "10", "0.2"}, {"9002:21"}, {}, "155"},         // below 156: field 2
      {{"58", "1", "9002", "3"}, {"9002:58"}, {}},                        // market-data type
      {{"75", "9001", "SMART", "1"}, {"9001:75"}, {}},                    // option parameters: field 1
      {{"76", "9002"}, {}, {9002}},                                       // their end
      {{"4", "2", "9001", "200", "No security definition"}, {}, {9001}},  // codes that end a request
      {{"4", "2", "9001", "321", "Error validating request"}, {}, {9001}},
      {{"4", "2", "9002", "354", "Not subscribed"}, {}, {9002}},
      {{"4", "2", "9002", "10197", "Competing session"}, {}, {9002}},
      {{"4", "2", "9001", "2104", "Market data farm connection is OK"}, {}, {}},  // a notice only
      {{"4", "2", "-1", "2158", "Sec-def data farm connection is OK"}, {}, {}},
      {{"1", "6", "7777", "1", "4.5"}, {}, {}},  // unknown request id
      {{"99", "1", "9001"}, {}, {}},             // unknown message
      {{"x", "1", "9001"}, {}, {}},
  };
  // An error with an ending code runs the completion and not the handler, so a waiting request
  // finishes without data. Code 2104 carries a live request id and still ends nothing.
  for (const Row& r : rows) {
    Seen seen;
    TwsProtocol p = session(seen, r.version);
    p.dispatch(r.fields);
    EXPECT_EQ(seen.handler, r.handler) << r.fields[0] << " " << r.fields[1];
    EXPECT_EQ(seen.ended, r.ended) << r.fields[0] << " " << r.fields[1];
    // Unknown ids and messages, even a message id that is no number, are passed over without
    // counting as malformed; that count is for messages that are too short.
    EXPECT_EQ(p.malformed(), 0u);
  }
}

TEST(TwsProtocol, NoticesAndTheirLimit) {
  Seen seen;
  TwsProtocol p = session(seen);
  p.dispatch({"4", "2", "9001", "2104", "farm OK"});
  // Four fields are enough for a notice: the unreadable code becomes 0 and the absent text stays
  // empty, so the last message is the code, a space and nothing more.
  p.dispatch({"4", "2", "9001", "oops"});  // a code that is no number, no text
  ASSERT_EQ(p.messages().size(), 2u);
  EXPECT_EQ(p.messages()[0].requestId, 9001);
  EXPECT_EQ(p.messages()[1].code, 0);
  EXPECT_EQ(p.lastMessage(), "0 ");
  p.dispatch({"58", "1", "-1", "3"});
  EXPECT_EQ(p.marketDataType(), 3);
  // An unreadable type clears the stored 3 instead of leaving an outdated value.
  p.dispatch({"58", "1", "-1", "delayed"});
  EXPECT_FALSE(p.marketDataType());

  // With the two earlier notices 10,007 arrive. Dropping those two and n0 to n4 leaves n5 to
  // n10004, which is 10,000.
  for (int i = 0; i < 10'005; ++i) p.dispatch({"4", "2", "-1", "2100", "n" + std::to_string(i)});
  EXPECT_EQ(p.messages().size(), TwsProtocol::kKeptNotices);
  EXPECT_EQ(p.messages().front().text, "n5") << "the oldest go first (two notices came before)";
  EXPECT_EQ(p.lastMessage(), "2100 n10004");
}

TEST(TwsProtocol, ShortMessagesAreIgnoredAndCounted) {
  Seen seen;
  TwsProtocol p = session(seen);
  // Each list lacks at least one field its message needs, and the empty list counts too. The error
  // with three fields leaves no notice behind, unlike the one with four in the test above.
  for (const std::vector<std::string>& f : std::vector<std::vector<std::string>>{
           {"1", "6"}, {"4", "2", "9001"}, {"58", "1", "9001"}, {"75"}, {"76"}, {"52", "1"}, {"15", "1"}, {}})
    p.dispatch(f);
  EXPECT_EQ(p.malformed(), 8u);
  EXPECT_TRUE(seen.handler.empty());
  EXPECT_TRUE(seen.ended.empty());
  EXPECT_TRUE(p.messages().empty());
}

TEST(TwsProtocol, AccountsDecidePaperOrLive) {
  struct Case {
    std::string accounts;
    bool paper;
    std::string greeting;
  };
  // One account without the DU prefix makes the session live. The trailing comma adds no empty
  // account to the greeting, and an empty list is not taken as paper, so doubt falls on the live
  // side.
  const std::vector<Case> cases{
      {"DU111,DU222,", true, "IBKR DU111, DU222 (paper) on 127.0.0.1:4002, server v176"},
      {"DU111,U333", false, "IBKR DU111, U333 (live) on 127.0.0.1:4002, server v176"},
      {"", false, "IBKR  (live) on 127.0.0.1:4002, server v176"},
  };
  for (const Case& c : cases) {
    Seen seen;
    TwsProtocol p = session(seen);
    p.dispatch({"15", "1", c.accounts});
    EXPECT_EQ(p.paper(), c.paper) << c.accounts;
    EXPECT_EQ(p.greeting("127.0.0.1", 4002), c.greeting);
  }
  // Before an accounts message has come in, the answer is not paper either.
  TwsProtocol none;
  EXPECT_FALSE(none.paper());
}
