// The console option history: the query's request and stem, the rows of a column-wise answer and their
// bounds, the shift to the New York close of "To", the charted groups; the page against the loopback hosted
// world (a contract, a chain, the exports read back, the own-quotes section and its CSV answer).
#include <QFile>

#include "hosted_world.h"
#include "input_testing.h"
#include "page_fixture.h"
#include "screens/console/history/history_screen.h"
#include "screens/console/model/helpers.h"
#include "screens/console/model/history_model.h"
#include "screens/console/modules/modules_grid.h"
#include "screens/console/workbench/result_view.h"
#include "tn_core/modules.h"
#include "tn_data/parquet/parquet.h"
#include "tn_design_system/check.h"
#include "tn_design_system/field.h"
#include "tn_design_system/select.h"

namespace tn::testing {

namespace {

// Only the dates and fields are set here. Symbol, strike, seed, side and samples keep the defaults
// of HistoryQuery, so a test that compares a whole request also pins those it leaves alone.
console::HistoryQuery queryOf(std::string from, std::string to) {
  console::HistoryQuery h;
  h.from = std::move(from);
  h.to = std::move(to);
  h.fields = {"mid", "iv"};
  return h;
}

// Turns a thrown message into a value that can be compared. A query that is accepted gives "",
// which matches none of the expected texts, so a missing failure shows up as a mismatch.
std::string failureOf(const console::HistoryQuery& h) {
  try {
    console::historyRequest(h);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(HistoryModel, DaysAndTheirBounds) {
  const std::string range = "The date range must be 1 to 730 days.";
  // Both ends count, so equal dates make 1 day. From 2026-01-01 to 2027-12-31 is 365 + 365 = 730
  // days, the longest range allowed, and one day more is refused. A time after the date in "to"
  // does not add a day, and spaces round a date are ignored.
  const struct {
    const char *from, *to;
    int days;  // 0: fails with the range text
  } cases[] = {{"2026-03-01", "2026-03-01", 1},  {"2026-03-02", "2026-03-01", 0},
               {"2026-01-01", "2027-12-31", 730}, {"2026-01-01", "2028-01-01", 0},
               {"2026-03-01", "2026-03-01T12:00:00Z", 1}, {" 2026-03-01 ", "2026-03-03", 3}};
  for (const auto& c : cases) {
    const console::HistoryQuery h = queryOf(c.from, c.to);
    if (c.days == 0) {
      EXPECT_EQ(failureOf(h), range) << c.from << " " << c.to;
    } else {
      EXPECT_EQ(console::historyRequest(h).body["days"], c.days) << c.from << " " << c.to;
    }
  }
  // A month or day without its leading zero is refused as a bad format, with a different text from
  // the range failure.
  EXPECT_EQ(failureOf(queryOf("2026-3-1", "2026-03-05")), "Dates are YYYY-MM-DD.");
  console::HistoryQuery none = queryOf("2026-03-01", "2026-03-05");
  none.fields.clear();
  EXPECT_EQ(failureOf(none), "Pick at least one field.");
}

TEST(HistoryModel, RequestKeysStrikeSeedFieldsAndStem) {
  console::HistoryQuery h = queryOf("2026-03-01", "2026-03-30");
  h.symbol = " spy ";
  h.strike = "x";
  h.seed = "x";
  h.fields = {"theta", "spot", "iv"};
  console::HistoryRequest r = console::historyRequest(h);
  // Comparing the dumped text pins the key order and number forms too. The symbol is trimmed and
  // put in capitals, while the unreadable strike and seed fall back to 150 and 7. "spot" and "T"
  // lead the fields whether picked or not, and the picked "spot" is not sent twice.
  EXPECT_EQ(r.body.dump(),
            R"({"sym":"SPY","call":true,"days":30,"steps":13,"seed":7,"chain":false,"fields":["spot","T","iv","theta"],"K":150})");
  EXPECT_EQ(r.stem, "tarnwick-synthetic-history-SPY-150C-2026-03-01-2026-03-30");
  // The charted names leave out "T", which was added to the request but not picked, and they do
  // not follow the order of picking.
  EXPECT_EQ(r.charted, (std::vector<std::string>{"iv", "spot", "theta"}));

  h.strike = "150";
  h.seed = "42";
  h.call = false;
  r = console::historyRequest(h);
  // A typed strike is sent as a floating-point number while the fallback is an integer. That is
  // why the stem reads 150.0P here and 150C above.
  EXPECT_TRUE(r.body["K"].is_number_float());
  EXPECT_EQ(r.body["seed"], 42);
  EXPECT_EQ(r.stem, "tarnwick-synthetic-history-SPY-150.0P-2026-03-01-2026-03-30");

  h.chain = true;
  h.symbol = "../x";
  r = console::historyRequest(h);
  EXPECT_FALSE(r.body.contains("K"));
  // In a chain the word "chain" takes the place of strike and side. The slash typed in the symbol
  // becomes a dash, so the stem, which names the exported file, holds no path separator.
  EXPECT_EQ(r.stem, "tarnwick-synthetic-history-..-X-chain-2026-03-01-2026-03-30");
}

TEST(HistoryModel, RowsFromAnAnswerAreBounded) {
  // The column named by the number 7 is read as "7", both as a heading and as the key into data.
  // The "mid" list has one value more than there are rows, and the surplus is dropped.
  const Json good = Json::parse(R"({"columns":["ts","mid",7],"rows":2,"data":{"ts":["a","b"],"mid":[1,2,3],"7":[true,false]}})");
  const console::HistoryRows r = console::historyRows(good);
  EXPECT_EQ(r.columns, (std::vector<std::string>{"ts", "mid", "7"}));
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[1][1], 2);

  // A column shorter than the row count fails and is named, and a column that is not a list counts
  // as holding 0 values. The size limit is tested before the columns: the 5,000,001-row answer has
  // no data, yet it fails for its size. A negative count gives no rows, and so does an answer that
  // is not an object.
  const struct {
    const char* answer;
    std::string failure;  // "" = fine with `rows` rows
    std::size_t rows;
  } cases[] = {
      {R"({"columns":["ts","mid"],"rows":3,"data":{"ts":["a","b","c"],"mid":[1]}})",
       "The hosted answer's column \"mid\" holds 1 values for 3 rows.", 0},
      {R"({"columns":["ts"],"rows":2,"data":{"ts":"ab"}})", "The hosted answer's column \"ts\" holds 0 values for 2 rows.", 0},
      {R"({"columns":["ts"],"rows":5000001,"data":{}})", "The hosted answer is too large to show (5,000,001 rows).", 0},
      {R"({"columns":["ts"],"rows":0,"data":{}})", "", 0},
      {R"({"columns":["ts"],"rows":-4})", "", 0},
      {R"({"columns":"ts","rows":2,"data":{"ts":[1,2]}})", "", 2},
      {R"([1,2])", "", 0},
  };
  for (const auto& c : cases) {
    std::string failure;
    // No case expects 99 rows, so a count that was never assigned cannot pass for a right one.
    std::size_t rows = 99;
    try {
      rows = console::historyRows(Json::parse(c.answer)).rows.size();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, c.failure) << c.answer;
    if (c.failure.empty()) {
      EXPECT_EQ(rows, c.rows) << c.answer;
    }
  }
}

TEST(HistoryModel, TimesMoveToTheNewYorkCloseOfTo) {
  // shiftToClose changes the rows in place, so each season starts from a fresh set.
  const auto rowsOf = [] {
    return console::historyRows(Json::parse(
        R"({"columns":["ts","mid"],"rows":3,"data":{"ts":["2026-01-02T14:30:00Z","bad","2026-01-03T15:30:00Z"],"mid":[1,2,3]}})"));
  };
  console::HistoryRows winter = rowsOf();
  // The last row sets the shift. Moving 2026-01-03 15:30 UTC to 16:00 New York time on January 20,
  // which is 21:00 UTC in winter, adds 17 days and 5.5 hours. The first row moves by the same
  // amount, from January 2 at 14:30 to January 19 at 20:00. A time that cannot be read is left as
  // it is.
  console::shiftToClose(winter, "2026-01-20");
  EXPECT_EQ(winter.rows[0][0], "2026-01-19T20:00:00Z");
  EXPECT_EQ(winter.rows[1][0], "bad");
  EXPECT_EQ(winter.rows[2][0], "2026-01-20T21:00:00Z");
  console::HistoryRows summer = rowsOf();
  // In summer New York is four hours behind UTC, so the close falls at 20:00 UTC. The time of day
  // given in "To" has no influence.
  console::shiftToClose(summer, "2026-07-20T09:00:00Z");
  EXPECT_EQ(summer.rows[2][0], "2026-07-20T20:00:00Z");

  console::HistoryRows lastBad = console::historyRows(
      Json::parse(R"({"columns":["ts"],"rows":2,"data":{"ts":["2026-01-02T14:30:00Z","x"]}})"));
  // With an unreadable time in the last row there is nothing to measure the shift from, so even
  // the readable rows stay put.
  console::shiftToClose(lastBad, "2026-01-20");
  EXPECT_EQ(lastBad.rows[0][0], "2026-01-02T14:30:00Z");
  console::HistoryRows noTs = console::historyRows(Json::parse(R"({"columns":["mid"],"rows":1,"data":{"mid":["2026-01-02"]}})"));
  console::shiftToClose(noTs, "2026-01-20");
  // Without a "ts" column nothing is moved, not even a value in another column that looks like a
  // date.
  EXPECT_EQ(noTs.rows[0][0], "2026-01-02");
}

TEST(HistoryModel, GroupsChartedGroupsAndSeries) {
  // The pair is a half-open range of group indexes. Of 10 chain groups the middle four are
  // charted, 3 up to but not including 7. A chain with fewer than four shows what it has, and
  // outside a chain no limit applies.
  EXPECT_EQ(console::chartedGroups(10, true), (std::pair<std::size_t, std::size_t>{3, 7}));
  EXPECT_EQ(console::chartedGroups(3, true), (std::pair<std::size_t, std::size_t>{0, 3}));
  EXPECT_EQ(console::chartedGroups(1, true), (std::pair<std::size_t, std::size_t>{0, 1}));
  EXPECT_EQ(console::chartedGroups(5, false), (std::pair<std::size_t, std::size_t>{0, 5}));

  const console::HistoryRows r = console::historyRows(Json::parse(
      R"({"columns":["ts","strike","iv"],"rows":4,"data":{"ts":["1970-01-01T00:00:01Z","x",3,"1970-01-01T00:00:02Z"],
          "strike":[100,105,null,100],"iv":[0.2,0.3,0.4,"n"]}})"));
  const console::HistoryGroups g = console::queryGroups(r);
  // Groups are keyed by the strike's text, in order of first appearance. The row without a strike
  // goes to the group "all".
  EXPECT_EQ(g.keys, (std::vector<std::string>{"100", "105", "all"}));
  const auto s = console::historySeries(r, g, "iv", 0, 3, false, false);
  ASSERT_EQ(s.size(), 3u);
  // Times are plotted in milliseconds, so one second after 1970 is 1000. The group's second row
  // has the text "n" for its iv and gives no point.
  EXPECT_EQ(s[0].points, (std::vector<console::XYPoint>{{1000, 0.2}})) << "a text value is not plotted";
  EXPECT_EQ(s[1].points, (std::vector<console::XYPoint>{{0, 0.3}})) << "an unreadable time plots at 0";
  EXPECT_EQ(console::historySeries(r, g, "iv", 0, 3, true, true)[2].points, (std::vector<console::XYPoint>{{3, 0.4}}));
  EXPECT_EQ(console::historyFigures(r, g).items[1], (std::pair<std::string, std::string>{"Contracts", "3"}));
  EXPECT_EQ(console::historyFigures(r, g).items[2], (std::pair<std::string, std::string>{"From", "1970-01-01"}));

  const console::HistoryRows own = console::historyRows(
      Json::parse(R"({"columns":["contract","ts","price"],"rows":2,"data":{"contract":[null,"X1"],"ts":[0,1],"price":[1,2]}})"));
  // Grouping by contract treats null differently from grouping by strike: it becomes the key
  // "null" here, not "all".
  EXPECT_EQ(console::contractGroups(own).keys, (std::vector<std::string>{"null", "X1"}));
  EXPECT_TRUE(console::ownChartColumns(own).empty());
  EXPECT_EQ(console::ownSummary(own, Json{{"compute_ms", 3.14159}}), "2 rows · 2 contracts · 3.1 ms compute");
}

class HistoryPage : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    addHostedWorld(server_);
  }
  console::HistoryScreen* page() { return firstOf<console::HistoryScreen>(root_.get()); }
  // Bodies come back in the order the server recorded them, so back() is the latest request to
  // that route.
  std::vector<Json> sent(const std::string& route) {
    std::vector<Json> out;
    for (const HttpRequest& r : server_.requests())
      if (r.path == "/hosted/" + route) out.push_back(Json::parse(r.body));
    return out;
  }
  void setDates(const char* from, const char* to) {
    page()->field("from")->setText(from);
    page()->field("to")->setText(to);
  }
  // The ASSERT leaves just this helper when it fails, and the calling test goes on. The 30 ms
  // after the page stops being busy give the event loop time to bring the widgets up to date.
  void runQuery() {
    page()->query();
    ASSERT_TRUE(spinUntil([&] { return !page()->busy(); }, 20000));
    spinUntil([&] { return false; }, 30);
  }
};

TEST_F(HistoryPage, AContractAChainAndTheExports) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "history");
  ASSERT_NE(page(), nullptr);
  EXPECT_TRUE(shows(root_.get(), "Option History"));
  EXPECT_EQ(page()->field("symbol")->text(), "XYZ");

  // Input errors send nothing.
  for (const char* f : {"mid", "iv", "delta", "gamma", "vega", "theta"}) page()->setField(f, false);
  runQuery();
  EXPECT_EQ(page()->error(), "Pick at least one field.");
  EXPECT_TRUE(shows(root_.get(), "Pick at least one field."));
  page()->setField("iv", true);
  page()->setField("delta", true);
  setDates("2026-07-01", "2026-06-30");
  runQuery();
  EXPECT_EQ(page()->error(), "The date range must be 1 to 730 days.");
  // Both refused queries, the one without fields and the one with reversed dates, must have
  // stopped before the network.
  EXPECT_TRUE(sent("v1/history/synthetic").empty());

  setDates("2026-07-01", "2026-07-03");
  runQuery();
  ASSERT_FALSE(page()->error()) << *page()->error();
  ASSERT_EQ(sent("v1/history/synthetic").size(), 1u);
  EXPECT_EQ(sent("v1/history/synthetic")[0]["fields"], Json::parse(R"(["spot","T","iv","delta"])"));
  const console::HistoryRows& r = page()->result();
  // Three days with the default 13 samples a day make 39 rows, the count the exports must report.
  // The last of them falls on the New York close of the "to" date, 20:00 UTC in July.
  ASSERT_EQ(r.rows.size(), 3u * 13u);
  EXPECT_EQ(r.rows.back()[r.column("ts")], "2026-07-03T20:00:00Z");
  EXPECT_EQ(page()->charted(), (std::vector<std::string>{"iv", "delta"}));
  EXPECT_NE(firstOf<console::DataTable2>(root_.get()), nullptr);

  // The answers are used up one per export: a CSV path, a cancelled dialog, then a Parquet path.
  files_.saveAnswers = {home_.path() + "/h.csv", std::nullopt, home_.path() + "/h.parquet"};
  page()->exportResult(false);
  ASSERT_TRUE(spinUntil([&] { return toasts(root_.get()).contains("Exported 39 rows."); }));
  EXPECT_EQ(files_.saveRequests.back().suggestedName, "tarnwick-synthetic-history-XYZ-150.0C-2026-07-01-2026-07-03.csv");
  QFile csv(home_.path() + "/h.csv");
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const console::CsvText back = console::parseCsvText(csv.readAll().toStdString());
  EXPECT_EQ(back.header, r.columns);
  EXPECT_EQ(back.rows.size(), 39u);
  // Comparing a whole row after reading the file back shows that numbers and times survive the CSV
  // without losing digits or changing type.
  EXPECT_EQ(back.rows[0], r.rows[0]);

  page()->exportResult(true);  // cancelled: no second toast
  spinUntil([&] { return files_.saveRequests.size() == 2; });
  // A toast that should not come cannot be waited for, so the test lets some time pass and then
  // counts.
  spinUntil([&] { return false; }, 100);
  EXPECT_EQ(toasts(root_.get()).count("Exported 39 rows."), 1);
  page()->exportResult(true);
  ASSERT_TRUE(spinUntil([&] { return toasts(root_.get()).count("Exported 39 rows.") == 2; }));
  QFile pq(home_.path() + "/h.parquet");
  ASSERT_TRUE(pq.open(QIODevice::ReadOnly));
  const QByteArray bytes = pq.readAll();
  const PqTable t = readParquet(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_EQ(t.rowCount(), 39u);

  // A chain: no strike field or "K", four groups charted around the middle.
  page()->setChain(true);
  spinUntil([&] { return false; }, 30);
  EXPECT_FALSE(page()->field("strike")->isVisibleTo(root_.get()));
  runQuery();
  ASSERT_FALSE(page()->error()) << *page()->error();
  EXPECT_FALSE(sent("v1/history/synthetic").back().contains("K"));
  EXPECT_EQ(page()->stem(), "tarnwick-synthetic-history-XYZ-chain-2026-07-01-2026-07-03");
  EXPECT_TRUE(shows(root_.get(), "Charts show the four contracts nearest the money; the export holds the whole chain."));
  EXPECT_EQ(console::queryGroups(page()->result()).keys.size(), 10u);
  spinUntil([&] { return false; }, 300);
  shot("history-chain");

  // A failed query keeps the last result.
  server_.on("/hosted/v1/history/synthetic", [](const HttpRequest&) {
    return HttpResponse::json(200, Json::parse(R"({"columns":["ts"],"rows":4,"data":{"ts":[1]}})"));
  });
  runQuery();
  EXPECT_EQ(page()->error(), "The hosted answer's column \"ts\" holds 1 values for 4 rows.");
  // The 390 rows are the chain's: 10 strikes with 39 rows each. The failed answer has set the
  // error but has not replaced them.
  EXPECT_EQ(page()->result().rows.size(), 390u);
}

// The samples select and the field checks are controlled views: each shows the user's choice.
TEST_F(HistoryPage, TheSamplesSelectAndTheFieldChecksShowTheChoice) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "history");
  ASSERT_NE(page(), nullptr);
  spinUntil([&] { return false; }, 30);
  // The select and the checks are looked up again at each use, because the page may rebuild them
  // after a choice and an old pointer would then dangle.
  const auto steps = [&] { return firstOf<TnSelect<int>>(page()); };
  ASSERT_NE(steps(), nullptr);
  ASSERT_EQ(steps()->props().value, 13);
  for (const auto& [row, want] : {std::pair{2, 78}, std::pair{0, 1}}) {
    tnt::choose(steps(), row);
    spinUntil([&] { return false; }, 30);
    EXPECT_EQ(steps()->props().value, want) << "row " << row;
  }
  const auto check = [&](const char* label) -> TnCheck* {
    for (TnCheck* c : page()->findChildren<TnCheck*>())
      if (c->accessibleName() == QString::fromUtf8(label) && c->isVisibleTo(page())) return c;
    return nullptr;
  };
  const struct {
    const char* label;
    bool before;
  } cases[] = {{"Vega", true}, {"Charm", false}};
  // One field starts ticked and the other unticked, so the press is tested in both directions.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NE(check(c.label), nullptr);
    ASSERT_EQ(check(c.label)->props().value, c.before);
    press(check(c.label));
    spinUntil([&] { return false; }, 30);
    ASSERT_NE(check(c.label), nullptr);
    EXPECT_EQ(check(c.label)->props().value, !c.before);
  }
}

TEST_F(HistoryPage, OwnQuotesChartsTablesAndTheirCsvAnswer) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "history");
  console::OwnQuotes* own = page()->own();
  own->run();
  ASSERT_TRUE(spinUntil([&] { return !own->busy(); }, 20000));
  ASSERT_FALSE(own->error()) << *own->error();
  EXPECT_EQ(own->result().rows.size(), 8u);
  ASSERT_TRUE(own->summary());
  EXPECT_TRUE(own->summary()->starts_with("8 rows · 2 contracts · 1.5 ms compute"));
  // The section was run without touching its text, so the request it starts with is the sample
  // itself.
  EXPECT_EQ(sent("v1/history/compute").back(), sampleRequest("v1/history/compute"));
  spinUntil([&] { return false; }, 200);
  shot("history-own");

  // A CSV answer is saved as it came and leaves the result shown.
  Json request = sampleRequest("v1/history/compute");
  request["output"] = "csv";
  own->area()->setText(QString::fromStdString(request.dump(1)));
  files_.saveAnswers = {home_.path() + "/own.csv"};
  own->run();
  ASSERT_TRUE(spinUntil([&] { return files_.saveRequests.size() == 1; }, 20000));
  EXPECT_EQ(files_.saveRequests.back().suggestedName, "tarnwick-history.csv");
  EXPECT_EQ(own->result().rows.size(), 8u);
  QFile f(home_.path() + "/own.csv");
  // The save request is recorded before the file is written, so the test waits for the file itself
  // before opening it.
  ASSERT_TRUE(spinUntil([&] { return f.exists(); }));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().startsWith("ts,contract,price,iv,delta"));

  own->area()->setText("[1]");
  own->run();
  // The text is valid JSON but a list. It is refused within run(), so the error can be read at
  // once without waiting.
  EXPECT_EQ(own->error(), "The request is not valid JSON: it is a list, not an object.");
}

}  // namespace tn::testing
