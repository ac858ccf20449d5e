// The panes' readings of the desk model, one table of edge cases per pane: what a person reads in each
// case, without drawing. Times are New York time; the tests run in another zone.
#include <gtest/gtest.h>

#include <functional>

#include "fenwold_desk/model/alerts_view.h"
#include "fenwold_desk/model/book_view.h"
#include "fenwold_desk/model/desk_core.h"
#include "fenwold_desk/model/pnl_view.h"
#include "fenwold_desk/model/strategy_view.h"

namespace tn::fenwold {
namespace {

Json j(const char* text) { return Json::parse(text); }

// The parsed instant is dereferenced without a check, so the text passed here must be a readable
// time. The unreadable time tested further down goes to heldFor as JSON text instead.
Time at(const char* iso) { return *deskInstant(iso); }

TEST(PnlPaneView, EdgeCases) {
  // Ticks: the section's tick also reaches the model when the section is stored, so it counts twice yet
  // draws one sample; another broker's ticks never draw; a numeric text is a number.
  DeskModelCore m;
  m.stored("pnl", j(R"({"ticks":[{"broker":"ibkr","ts":"2024-01-10T15:00:00Z","day_pnl":10}]})"));
  // This is a copy, so ibkrTicks keeps getting the section as it was first stored while apply
  // feeds more ticks to the model.
  const Json pnl = *m.section("pnl");
  EXPECT_EQ(ibkrTicks(m, pnl).size(), 2u);
  EXPECT_EQ(pnlSamples(ibkrTicks(m, pnl)).size(), 1u);
  m.apply("pnl", "", R"({"broker":"alpaca","ts":"2024-01-10T15:01:00Z","day_pnl":99})", systemNow());
  m.apply("pnl", "", R"({"broker":"ibkr","ts":"2024-01-10T15:02:00Z","day_pnl":"12.5"})", systemNow());
  // Two samples are left from three minutes: 10 at 15:00 and 12.5 at 15:02. Alpaca's 99 at 15:01
  // leaves no placeholder between them.
  const auto samples = pnlSamples(ibkrTicks(m, pnl));
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[1].value, 12.5);
  EXPECT_LT(samples[0].timeMs, samples[1].timeMs);

  struct SwitchCase {
    const char* pnl;
    const char* value;
    DeskTone tone;
  };
  // Doubt reads as the worse state. Of these four, only the JSON true gives "Not on"; the text
  // "true" and a missing switch read "On" in the bad tone, just as a plain false does.
  for (const SwitchCase& c : std::initializer_list<SwitchCase>{
           {R"({"e2_switch":{"trading":true}})", "Not on", DeskTone::ok},
           {R"({"e2_switch":{"trading":false}})", "On", DeskTone::bad},
           {R"({"e2_switch":{"trading":"true"}})", "On", DeskTone::bad},
           {R"({})", "On", DeskTone::bad}}) {
    SCOPED_TRACE(c.pnl);
    const auto metrics = pnlMetrics(Json::object(), j(c.pnl), "DU1");
    // An ASSERT, because the lines after it read index 5. Six metrics come back even in the last
    // case, where both records are empty.
    ASSERT_EQ(metrics.size(), 6u);
    EXPECT_EQ(metrics[5].label, "Manual off switch");
    EXPECT_EQ(metrics[5].value, c.value);
    EXPECT_EQ(metrics[5].tone, c.tone);
  }

  struct FunnelCase {
    const char* pnl;
    std::vector<std::string> names;
  };
  const std::vector<std::string> base = {"Trades", "Sent to IBKR", "Filled", "Fill rate", "Not sent", "Refused", "Made",
                                         "Expected", "Per trade", "Capture", "Hedge (per trade)"};
  std::vector<std::string> withReduce = base;
  // Index 6 puts the extra row after "Refused" and before "Made", so the test pins its place as
  // well as its presence.
  withReduce.insert(withReduce.begin() + 6, "Reduce-only");
  // A reduce_only of 0 and a missing one both leave the row out. The whole list is compared, so an
  // empty funnel must still name all eleven base rows.
  for (const FunnelCase& c : std::initializer_list<FunnelCase>{{R"({"funnel":{"reduce_only":0}})", base},
                                                             {R"({"funnel":{}})", base},
                                                             {R"({"funnel":{"reduce_only":3}})", withReduce}}) {
    SCOPED_TRACE(c.pnl);
    std::vector<std::string> names;
    for (const FunnelRow& r : funnelRows(j(c.pnl), "IBKR")) names.push_back(r.name);
    EXPECT_EQ(names, c.names);
  }

  struct CaptureCase {
    const char* pnl;
    bool ratio;
    std::string text;
  };
  // A funnel pnl of 0 and a missing one both give the "nothing to compare yet" sentence, since
  // there is no total to set the 5 against. With 20 there is a ratio, and the text stops after the
  // colon because the amounts come separately, in figures.
  for (const CaptureCase& c : std::initializer_list<CaptureCase>{
           {R"({"by_book":{"paper":{"pnl":5}},"funnel":{"pnl":0}})", false,
            "Captured at IBKR: nothing to compare yet. This fills in once E2 closes trades."},
           {R"({"by_book":{"paper":{"pnl":5}}})", false,
            "Captured at IBKR: nothing to compare yet. This fills in once E2 closes trades."},
           {R"({"by_book":{"paper":{"pnl":5}},"funnel":{"pnl":20}})", true, "Captured at IBKR: "}}) {
    SCOPED_TRACE(c.pnl);
    const CaptureLine line = captureLine(j(c.pnl), "IBKR");
    EXPECT_EQ(line.ratio, c.ratio);
    EXPECT_EQ(line.text, c.text);
  }
  EXPECT_EQ(captureLine(j(R"({"by_book":{"paper":{"pnl":5}},"funnel":{"pnl":20}})"), "IBKR").figures, "+$5.00 of +$20.00");

  // The cumulative curves carry the other book's last value forward, labelled in New York minutes.
  const CurveColumns curves = pnlCurves(j(R"({"paper":[{"ts":"2024-01-10T15:00:00Z","pnl":5},{"ts":"2024-01-10T15:10:00Z","pnl":8}],
                                             "shadow":[{"ts":"2024-01-10T15:05:00Z","pnl":-2}]})"));
  // The labels are the merged times of both books. New York is five hours behind UTC in January,
  // so 15:00Z, 15:05Z and 15:10Z become 10:00, 10:05 and 10:10.
  EXPECT_EQ(curves.labels, (std::vector<std::string>{"10:00", "10:05", "10:10"}));
  EXPECT_EQ(curves.paper, (std::vector<double>{5, 5, 8}));
  // Shadow has no point until 10:05, so it starts at 0, takes -2 there and still holds it at
  // 10:10. Paper repeats its 5 at 10:05 in the same way.
  EXPECT_EQ(curves.shadow, (std::vector<double>{0, -2, -2}));
}

TEST(TradeLogAndLimitViews, EdgeCases) {
  struct LineCase {
    const char* row;
    std::string badge;
    int tone;
    bool mainInk;
  };
  // An open position takes the badge "open" even though its stage is filled; tone and ink stay
  // those of a finished trade. A stage outside the known ones, such as "cancelled", reads the same
  // as no stage at all.
  for (const LineCase& c : std::initializer_list<LineCase>{{R"({"stage":"filled","open":true})", "open", 1, true},
                                                         {R"({"stage":"filled"})", "traded", 1, true},
                                                         {R"({"stage":"sent"})", "not filled", 2, false},
                                                         {R"({"stage":"cancelled"})", "signal only", 0, false},
                                                         {R"({})", "signal only", 0, false}}) {
    SCOPED_TRACE(c.row);
    const TradeLine l = tradeLine(j(c.row));
    EXPECT_EQ(l.badge, c.badge);
    EXPECT_EQ(l.tone, c.tone);
    EXPECT_EQ(l.mainInk, c.mainInk);
  }

  const Time now = at("2024-01-10T16:30:00Z");
  struct HeldCase {
    const char* opened;
    std::string held;
  };
  // Measured against 16:30Z: 15:15 is 75 minutes back and splits into 1 h 15 min, while 15:31 is
  // 59 minutes back and shows no hour part. An unreadable time gives empty text, not a zero.
  for (const HeldCase& c : std::initializer_list<HeldCase>{{"2024-01-10T15:15:00Z", "1 h 15 min"},
                                                         {"2024-01-10T15:31:00Z", "59 min"},
                                                         {"2024-01-10T16:30:00Z", "0 min"},
                                                         {"not a time", ""}}) {
    SCOPED_TRACE(c.opened);
    // heldFor takes a pointer, so the text needs a named Json that lives through the call.
    const Json opened = c.opened;
    EXPECT_EQ(heldFor(&opened, now), c.held);
  }
  EXPECT_EQ(positionRow(j(R"({"hedge_shares":200})"), now).hedge, "200 sh");
  EXPECT_EQ(positionRow(j(R"({"hedge_shares":200})"), now).hedgeSub, "against it");
  EXPECT_EQ(positionRow(j(R"({})"), now).hedge, "\u2014");
  EXPECT_EQ(positionRow(j(R"({})"), now).hedgeSub, "none");

  struct TileCase {
    const char* limit;
    std::string badge;
    std::optional<double> meter;
    std::string meterText;
  };
  // Reduce-only shows no meter although used is given. In the normal case 375 of 1,500 is the 0.25
  // on the meter, and the 1,500 appears although the record carries no limit. A mode the view does
  // not know, here "paused", reads as not checked.
  for (const TileCase& c : std::initializer_list<TileCase>{
           {R"({"mode":"reduce_only","used":0.8})", "Reduce-only", std::nullopt, ""},
           {R"({"mode":"normal","used":0.25,"used_usd":375})", "Trading normally", 0.25, "$375 of $1,500"},
           {R"({"mode":"paused"})", "Not checked yet", std::nullopt, ""}}) {
    SCOPED_TRACE(c.limit);
    const LimitTileText t = limitTile(j(c.limit));
    EXPECT_TRUE(t.shown);
    EXPECT_EQ(t.badge, c.badge);
    EXPECT_EQ(t.meter, c.meter);
    EXPECT_EQ(t.meterText, c.meterText);
  }
  EXPECT_FALSE(limitTile(Json::object()).shown);
  // The space after the amount is part of the search, so a longer figure such as -$1,500,000 would
  // not match.
  EXPECT_NE(limitTile(j(R"({"mode":"normal"})")).tooltip.find("-$1,500 "), std::string::npos);

  // The stream's limit record against the section's.
  const Json fresh = j(R"({"fresh":true,"checked":"2024-05-01T15:05:00Z","headline":"section"})");
  const Json stale = j(R"({"fresh":false,"checked":"2024-05-01T15:05:00Z","headline":"section"})");
  struct LimitCase {
    const char* event;  // none: no stream record
    const Json* record;
    std::string headline;
  };
  // The section wins when it is fresh and was checked after the stream record: 15:05 against
  // 15:00. A stale section loses to that same record, and a fresh one loses to a record from
  // 15:10. Where the stream has no headline, or there is no stream record, even a stale section
  // supplies the headline.
  for (const LimitCase& c : std::initializer_list<LimitCase>{
           {R"({"broker":"ibkr","ts":"2024-05-01T15:00:00Z","headline":"stream"})", &fresh, "section"},
           {R"({"broker":"ibkr","ts":"2024-05-01T15:00:00Z","headline":"stream"})", &stale, "stream"},
           {R"({"broker":"ibkr","ts":"2024-05-01T15:10:00Z","headline":"stream"})", &fresh, "stream"},
           {R"({"broker":"ibkr","ts":"2024-05-01T15:00:00Z"})", &stale, "section"},
           {nullptr, &stale, "section"}}) {
    SCOPED_TRACE(c.event ? c.event : "no stream record");
    // A new model for each case, so a limit record applied in one row cannot answer for the next.
    DeskModelCore m;
    if (c.event) m.apply("limit", "", c.event, systemNow());
    EXPECT_EQ(deskText(jFind(limitOf(m, *c.record), "headline")), c.headline);
  }
}

TEST(PositionsAndStrategyViews, EdgeCases) {
  struct LegsCase {
    const char* structure;
    std::string text;
  };
  // A missing side counts as bought and gets a plus, but a side of 0 gets a minus, so absent and
  // zero must not be merged.
  for (const LegsCase& c : std::initializer_list<LegsCase>{
           {R"({"legs":[{"side":-1,"symbol":"X"}]})", "-X"},
           {R"({"legs":[{"symbol":"X"}]})", "+X"},
           {R"({"legs":[{"side":1,"symbol":"A"},{"side":0,"symbol":"B"}]})", "+A -B"}}) {
    SCOPED_TRACE(c.structure);
    EXPECT_EQ(legsText(j(c.structure)), c.text);
  }

  // The first three of the five legs are named, in the record's order, with scores to one decimal.
  // 1.25 lies exactly halfway and is expected as 1.3, so a formatter that rounds halves to even
  // would fail here with 1.2.
  EXPECT_EQ(whatText(j(R"({"type":"scan","candidates":12,"top":[{"leg":"A","score":2.44},{"leg":"B","score":2},
                         {"leg":"C","score":1.25},{"leg":"D","score":1},{"leg":"E","score":0.5}]})")),
            "12 candidates \u00b7 A 2.4, B 2.0, C 1.3");

  // A loop decision's numeric ts is seconds since the epoch; the same instant as text reads the same.
  struct TsCase {
    const char* ts;
    std::string shown;
  };
  // The cases are JSON source, so the quoted one parses to text and the others to numbers.
  // 1700000000 is 22:13:20Z on 14 November 2023, five hours ahead of New York. 1e300 is beyond any
  // calendar and comes back as the number's own text.
  for (const TsCase& c : std::initializer_list<TsCase>{{"1700000000", "17:13:20 ET"},
                                                     {"\"2023-11-14T22:13:20Z\"", "17:13:20 ET"},
                                                     {"1e300", "1e+300"}}) {
    SCOPED_TRACE(c.ts);
    const Json ts = j(c.ts);
    const Json shown = decisionTime(&ts);
    EXPECT_EQ(etTime(&shown), c.shown);
  }

  // Stream decisions from Alpaca replace the research signal of the same key, at the top; IBKR's never show.
  DeskModelCore m;
  m.apply("decision", "", R"({"broker":"ibkr","type":"enter","ts":"T2","id":"z"})", systemNow());
  m.apply("decision", "", R"({"broker":"alpaca","type":"enter","ts":"T1","id":"s1","why":"stream"})", systemNow());
  const Json research = j(R"({"signals":[{"type":"enter","ts":"T0","id":"s0"},{"type":"enter","ts":"T1","id":"s1","why":"research"}]})");
  std::vector<std::string> whys;
  for (const Json* s : alpacaSignals(m, research)) whys.push_back(deskTextOr(jFind(*s, "why"), "-") + "@" + deskText(jFind(*s, "ts")));
  // The signal s1 is in both sources and appears once, with the stream's why. s0 has no why, so it
  // prints as "-".
  EXPECT_EQ(whys, (std::vector<std::string>{"stream@T1", "-@T0"}));

  // A stage-2 condition's hover text: an empty or missing part takes its blank line with it.
  struct TipCase {
    const char* condition;
    std::string tip;
  };
  for (const TipCase& c : std::initializer_list<TipCase>{
           {R"({"plain":"Ten green days","tooltip":"Counted from the close"})", "Ten green days\n\nCounted from the close"},
           {R"({"plain":"Ten green days","tooltip":""})", "Ten green days"},
           {R"({"plain":"Ten green days"})", "Ten green days"},
           {R"({"plain":"","tooltip":"Counted from the close"})", "Counted from the close"},
           {R"({"plain":"","tooltip":""})", ""},
           {R"({"tooltip":"Counted from the close"})", "Counted from the close"}}) {
    SCOPED_TRACE(c.condition);
    EXPECT_EQ(conditionTip(j(c.condition)), c.tip);
  }
}

TEST(AlertsPaneView, EdgeCases) {
  struct KindCase {
    const char* alert;
    std::string label;
  };
  // "gateway_down" has a label of its own. The other kinds have underscores turned into spaces and
  // the first letter raised, while later capitals stay: "Loss_Limit" keeps its second L, and
  // "late_recorder" gains just one capital.
  for (const KindCase& c : std::initializer_list<KindCase>{{R"({"kind":"gateway_down"})", "Disconnected"},
                                                         {R"({"kind":"Loss_Limit"})", "Loss Limit"},
                                                         {R"({"kind":"late_recorder"})", "Late recorder"}}) {
    SCOPED_TRACE(c.alert);
    EXPECT_EQ(kindLabel(j(c.alert)), c.label);
  }

  struct CaptionCase {
    const char* limit;
    std::string caption;
  };
  // A missing start time shows as "?" and does not drop the caption. A missing limit falls back to
  // $1,500, so the second and third cases read alike, and without used_usd the caption gives the
  // limit alone.
  for (const CaptionCase& c : std::initializer_list<CaptionCase>{
           {R"({"mode":"reduce_only"})", "Since ? ET \u00b7 no new trades today"},
           {R"({"mode":"normal","used_usd":420,"limit":1500})", "$420 of $1,500 used today"},
           {R"({"mode":"normal","used_usd":420})", "$420 of $1,500 used today"},
           {R"({"mode":"normal"})", "Limit $1,500 a day"}}) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(alertLimitCaption(j(c.limit)), c.caption);
  }

  // A stream alert the section already lists shows once; two the section lacks show twice, first.
  DeskModelCore m;
  m.apply("alert", "", R"({"kind":"disconnect","ts":"T1","text":"stream"})", systemNow());
  m.apply("alert", "", R"({"kind":"late","ts":"T2","text":"a"})", systemNow());
  m.apply("alert", "", R"({"kind":"late","ts":"T2","text":"b"})", systemNow());
  const Json section = j(R"({"alerts":[{"kind":"disconnect","ts":"T1","text":"section"}]})");
  std::vector<std::string> texts;
  for (const Json* a : alertRows(m, section)) texts.push_back(deskText(jFind(*a, "text")));
  // The later arrival "b" comes before "a". Those two share kind and time yet both stay, so stream
  // alerts are not merged with one another. For the shared disconnect the section's text is kept,
  // the reverse of alpacaSignals, where the stream's entry wins.
  EXPECT_EQ(texts, (std::vector<std::string>{"b", "a", "section"}));
}

}  // namespace
}  // namespace tn::fenwold
