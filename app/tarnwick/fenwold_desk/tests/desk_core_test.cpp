/*
 * Feeds stream events and section replies to a DeskModelCore as plain values and reads back the
 * state they leave, with no server and no waiting. Events go in through apply, while the results
 * of section loads go in through stored and failed. Both routes write the same ticks, chains and
 * errors, so several tests mix them to pin down which one wins. The delay before a reload comes
 * back as data in the outcome of apply, and the event time is passed in, so exact values can be
 * compared. Each test builds its own core, so no state carries over.
 */
#include "fenwold_desk/model/desk_core.h"

#include <gtest/gtest.h>

namespace tn::fenwold {
namespace {

using namespace std::chrono_literals;

// One fixed instant for the apply calls here, so the stored event time and lastEventAt can be
// compared exactly.
const Time kNow = Time(std::chrono::seconds(1700000000));

// A null pointer prints as "none", so a missing value fails the comparison instead of being
// dereferenced. The expected strings put "underlying" before "a", so they also rely on Json
// keeping insertion order.
std::string dump(const DeskModelCore::Shared& j) { return j ? j->dump() : "none"; }

TEST(DeskModelCore, EachEventKindStoresAndReloadsWhatItShould) {
  struct Case {
    const char* kind;
    const char* data;
    std::vector<Reload> reloads;
  };
  // Reloads are compared as a whole vector, so both their order and their delays count. The last
  // row is a kind with no rule of its own: it is still accepted, listed and notified, but reloads
  // nothing.
  const std::vector<Case> cases = {
      {"pnl", R"({"v":1})", {{"summary", 4000ms}}},
      {"account", "{}", {{"positions", 1500ms}, {"orders", 1500ms}}},
      {"chain", R"({"underlying":"SPY"})", {{"data", 6000ms}}},
      {"order", "{}", {{"orders", 1500ms}}},
      {"fill", "{}", {{"fills", 3000ms}, {"positions", 3000ms}}},
      {"decision", "{}", {{"strategy", 3000ms}, {"pnl", 3000ms}}},
      {"book", "{}", {{"strategy", 3000ms}, {"pnl", 3000ms}}},
      {"hedge", "{}", {{"strategy", 3000ms}, {"pnl", 3000ms}}},
      {"limit", R"({"broker":"ibkr"})", {{"pnl", 3000ms}}},
      {"alert", "{}", {{"alerts", 1500ms}, {"summary", 1500ms}, {"pnl", 3000ms}}},
      {"futures", "{}", {{"futures", 500ms}}},
      {"recorder", "{}", {{"data", 6000ms}}},
      {"something-new", "{}", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    DeskModelCore core;
    const auto out = core.apply(c.kind, "", c.data, kNow);
    EXPECT_TRUE(out.accepted);
    EXPECT_TRUE(out.notify);
    EXPECT_FALSE(out.hello);
    EXPECT_EQ(out.reloads, c.reloads);
    ASSERT_EQ(core.events().size(), 1u);
    EXPECT_EQ(core.events()[0].kind, c.kind);
    EXPECT_EQ(core.events()[0].at, kNow);
    EXPECT_EQ(core.eventCount(), 1);
    EXPECT_EQ(core.lastEventAt(), kNow);
    // The kind is a char pointer, so it is wrapped in std::string to compare the text and not the
    // address. These three lines also check that a kind leaves the stores of the other kinds
    // empty.
    EXPECT_EQ(core.ticks().size(), std::string(c.kind) == "pnl" ? 1u : 0u);
    EXPECT_EQ(core.chains().size(), std::string(c.kind) == "chain" ? 1u : 0u);
    EXPECT_EQ(core.ibkrLimit() != nullptr, std::string(c.kind) == "limit");
  }
}

// The two deep inputs have balanced brackets and the second is even an object, so nesting of 513
// levels is itself a reason to refuse an event.
TEST(DeskModelCore, EventsThatAreNotObjectsAreIgnoredButTheirIdIsTaken) {
  std::string deep(513, '[');
  deep += std::string(513, ']');
  std::string deepObject;
  for (int i = 0; i < 513; ++i) deepObject += R"({"a":)";
  deepObject += "1" + std::string(513, '}');
  for (const std::string& data : {std::string("not json"), std::string("[1,2]"), std::string("3"), deep, deepObject,
                                  std::string("")}) {
    SCOPED_TRACE(data.substr(0, 20));
    DeskModelCore core;
    const auto out = core.apply("pnl", "41", data, kNow);
    EXPECT_FALSE(out.accepted);
    EXPECT_FALSE(out.notify);
    EXPECT_TRUE(out.reloads.empty());
    EXPECT_EQ(core.eventCount(), 0);
    EXPECT_TRUE(core.events().empty());
    // The id counts even when the data is refused, because the next connection resumes from
    // lastId.
    EXPECT_EQ(core.lastId(), "41");
  }
}

TEST(DeskModelCore, HelloByeAndProblemAreNeverListed) {
  DeskModelCore core;
  // Only "hello" sets the hello flag, and it notifies as well; "bye" and "problem" notify nobody.
  // None of them adds to the list or to eventCount.
  EXPECT_TRUE(core.apply("hello", "1", "{}", kNow).hello);
  EXPECT_TRUE(core.apply("hello", "", "{}", kNow).notify);
  EXPECT_FALSE(core.apply("bye", "2", "{}", kNow).notify);
  EXPECT_FALSE(core.apply("problem", "", "{}", kNow).notify);
  EXPECT_TRUE(core.events().empty());
  EXPECT_EQ(core.eventCount(), 0);
  EXPECT_EQ(core.lastId(), "2");  // an empty id keeps the last one
}

TEST(DeskModelCore, TheEventListIsCutBackToTheNewest500) {
  DeskModelCore core;
  for (int i = 1; i <= 601; ++i) core.apply("x", "", R"({"n":)" + std::to_string(i) + "}", kNow);
  // The 601st event leaves 500 entries, newest first: numbers 601 down to 102. The next event is
  // just added, giving 501, so cuts come in batches and the list may stand above 500 between them.
  // eventCount is not cut and reaches 602.
  ASSERT_EQ(core.events().size(), 500u);
  EXPECT_EQ(core.events().front().data->at("n"), 601);
  EXPECT_EQ(core.events().back().data->at("n"), 102);
  core.apply("x", "", "{}", kNow);
  EXPECT_EQ(core.events().size(), 501u);
  EXPECT_EQ(core.eventCount(), 602);
}

TEST(DeskModelCore, ChainEventsMergeOverTheEarlierSnapshot) {
  DeskModelCore core;
  core.stored("data", Json::parse(R"({"chains":[{"underlying":"SPY","a":1,"b":2},{"x":0},{"underlying":null},
                                      {"underlying":"QQQ"}, 7, "text"]})"));
  // Six entries give three chains: SPY, the shared "null" key and QQQ. The number and the string
  // are not objects and are skipped.
  ASSERT_EQ(core.chains().size(), 3u);
  EXPECT_EQ(core.chains()[1].first, "null");  // missing and null underlyings share the key "null"
  // Holds the old snapshot across the merge. The event overwrites b, adds c and keeps a in a new
  // object, so a reader that still holds the earlier pointer sees no change.
  const auto before = core.chain("SPY");
  core.apply("chain", "", R"({"underlying":"SPY","b":3,"c":4})", kNow);
  EXPECT_EQ(dump(core.chain("SPY")), R"({"underlying":"SPY","a":1,"b":3,"c":4})");
  EXPECT_EQ(dump(before), R"({"underlying":"SPY","a":1,"b":2})");  // replaced, never edited
  core.stored("data", Json::parse(R"({"chains":[{"underlying":"IWM"}]})"));
  EXPECT_EQ(core.chains().size(), 4u);  // underlyings not in the reply stay
  EXPECT_EQ(core.chains()[0].first, "SPY");
}

TEST(DeskModelCore, OnlyAnIbkrLimitIsKept) {
  DeskModelCore core;
  core.apply("limit", "", R"({"broker":"alpaca"})", kNow);
  EXPECT_EQ(core.ibkrLimit(), nullptr);
  core.apply("limit", "", R"({"broker":"ibkr","used":1})", kNow);
  // A limit from another broker must not clear or replace the one kept, though all three events
  // are listed.
  core.apply("limit", "", R"({"broker":"other"})", kNow);
  EXPECT_EQ(dump(core.ibkrLimit()), R"({"broker":"ibkr","used":1})");
  EXPECT_EQ(core.events().size(), 3u);
}

TEST(DeskModelCore, LoadsReplaceSectionsInFirstLoadOrderAndClearTheirErrors) {
  DeskModelCore core;
  core.stored("summary", Json::parse(R"({"v":1})"));
  core.failed("pnl", "Not now.");
  core.stored("pnl", Json::parse(R"({"ticks":[{"t":1},2,{"t":3}]})"));
  core.apply("pnl", "", R"({"t":4})", kNow);
  // The reply gives two ticks, since the bare 2 is no object, and the event adds the third.
  // Storing "pnl" also removed the error recorded for it before.
  ASSERT_EQ(core.ticks().size(), 3u);
  EXPECT_TRUE(core.errors().empty());
  core.failed("summary", "Busy.");
  core.stored("pnl", Json::parse(R"({"ticks":"nope"})"));
  // A reply replaces the whole series, including ticks that came from events, so one whose "ticks"
  // is not an array leaves it empty.
  EXPECT_TRUE(core.ticks().empty());
  core.stored("summary", Json::parse(R"({"v":2})"));
  // Storing "summary" again swaps its value but keeps its place ahead of "pnl".
  ASSERT_EQ(core.sections().size(), 2u);
  EXPECT_EQ(core.sections()[0].first, "summary");
  EXPECT_EQ(dump(core.section("summary")), R"({"v":2})");
  EXPECT_TRUE(core.errors().empty());
  core.failed("alerts", "Down.");
  // A failure records its text without making the section count as loaded.
  EXPECT_FALSE(core.loaded("alerts"));
  EXPECT_EQ(core.errors().at("alerts"), "Down.");
}

TEST(DeskModelCore, TicksAndChainsAreBounded) {
  DeskModelCore core(DeskLimits{.maxTicks = 3, .maxChains = 2});
  for (int i = 1; i <= 5; ++i) core.apply("pnl", "", R"({"t":)" + std::to_string(i) + "}", kNow);
  ASSERT_EQ(core.ticks().size(), 3u);
  // The two bounds work in opposite ways. Ticks drop the oldest, so 3, 4 and 5 remain of five,
  // while chains refuse a new underlying once full, so A and B stay and C is not stored.
  EXPECT_EQ(core.ticks().front()->at("t"), 3);
  for (const char* u : {"A", "B", "C"}) core.apply("chain", "", std::string(R"({"underlying":")") + u + "\"}", kNow);
  EXPECT_EQ(core.chains().size(), 2u);
  EXPECT_EQ(core.chain("C"), nullptr);
  EXPECT_EQ(core.events().size(), 8u);  // still listed
}

// Fills each store first, so that a field left out of clear shows up. A leftover lastId would make
// the next user's stream resume from the previous user's position.
TEST(DeskModelCore, SignOutLeavesNothingOfThePreviousUser) {
  DeskModelCore core;
  core.stored("pnl", Json::parse(R"({"ticks":[{"t":1}]})"));
  core.failed("alerts", "x");
  core.apply("limit", "9", R"({"broker":"ibkr"})", kNow);
  core.apply("chain", "", R"({"underlying":"SPY"})", kNow);
  core.clear();
  EXPECT_TRUE(core.sections().empty());
  EXPECT_TRUE(core.errors().empty());
  EXPECT_TRUE(core.events().empty());
  EXPECT_TRUE(core.chains().empty());
  EXPECT_TRUE(core.ticks().empty());
  EXPECT_EQ(core.ibkrLimit(), nullptr);
  EXPECT_EQ(core.lastId(), "");
  EXPECT_FALSE(core.lastEventAt());
  EXPECT_EQ(core.eventCount(), 0);
}

TEST(DeskModelCore, RetryDelaysGrowToThirtySeconds) {
  const std::vector<long long> want = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
  // The delay is 1000 ms doubled n times and capped: n = 4 gives 16000, and n = 5 would give 32000
  // but becomes 30000. Negative counts are treated as 0, and with the second argument true the
  // wait is 200 ms even at n = 4.
  for (int n = 0; n < int(want.size()); ++n) EXPECT_EQ(retryDelay(n, false).count(), want[std::size_t(n)]) << n;
  EXPECT_EQ(retryDelay(-3, false).count(), 1000);
  EXPECT_EQ(retryDelay(4, true).count(), 200);
  EXPECT_EQ(toString(StreamState::retrying), "StreamState.retrying");
  EXPECT_EQ(toString(StreamState::off), "StreamState.off");
}

}  // namespace
}  // namespace tn::fenwold
