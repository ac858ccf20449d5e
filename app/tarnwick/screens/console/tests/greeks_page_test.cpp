// The console Greeks engine against a loopback console: a job's chain in the named sets and the hosted full
// set of 55 partials, the sides, and the export read back.
#include <QFile>

#include "engine_routes.h"
#include "page_fixture.h"
#include "screens/console/greeks/chain_table.h"
#include "screens/console/greeks/greeks_screen.h"
#include "screens/console/model/helpers.h"
#include "screens/console/modules/modules_grid.h"
#include "tn_core/format.h"
#include "tn_engine/engine.h"

namespace tn::testing {

// The fixture serves one finished job, its detail and its results file from the loopback server.
// The base SetUp runs first because the routes are added to its server. page() and table() search
// the widget tree on each call, so they follow a rebuilt page and give null until the widget
// exists.
class GreeksPage : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    server_.addHostedHandlers("0.9.3-loopback");
    const std::string base = server_.baseUrl().toString().toStdString();
    // The download address is built from the running server's own base, so the page's request for
    // the file comes back to the /files/book.csv route below.
    Json done{{"job_id", "job1"}, {"status", "done"}, {"created", isoUtc(systemNow())}, {"filename", "book.csv"},
              {"downloads", {{"results.csv", base + "/files/book.csv"}}}};
    server_.on("/jobs", [done](const HttpRequest&) { return HttpResponse::json(200, Json{{"jobs", {done}}}); });
    server_.on("/jobs/job1", [done](const HttpRequest&) { return HttpResponse::json(200, done); });
    server_.on("/files/book.csv", [](const HttpRequest&) {
      HttpResponse r;
      r.contentType = "text/csv";
      // The rows are chosen for their gaps. The first expiry has a call but no put at 90, both
      // sides at 100, and a put but no call at 110. That put has an iv of 0, which keeps it out of
      // the full set. The last row belongs to a later expiry and must not appear in the table or
      // the export.
      r.body =
          "underlying,expiry,S,K,T,r,q,iv,is_call,style,price,delta,gamma,vega,theta\n"
          "SPX,2026-12-18,100,90,0.25,0.04,0.01,0.24,1,european,11.2,0.9,0.01,10,-3\n"
          "SPX,2026-12-18,100,100,0.25,0.04,0.01,0.22,1,european,4.7,0.55,0.03,19,-9\n"
          "SPX,2026-12-18,100,100,0.25,0.04,0.01,0.22,0,european,3.8,-0.45,0.03,19,-6\n"
          "SPX,2026-12-18,100,110,0.25,0.04,0.01,0,0,european,10.5,-0.8,0.02,12,-2\n"
          "SPX,2027-01-15,100,100,0.33,0.04,0.01,0.21,1,european,5.1,0.55,0.02,22,-8\n";
      return r;
    });
  }
  console::GreeksScreen* page() { return firstOf<console::GreeksScreen>(root_.get()); }
  console::ChainTable* table() { return firstOf<console::ChainTable>(root_.get()); }
};

TEST_F(GreeksPage, NamedSetsTheFullSetAndTheExport) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "greeks", {{"job", "job1"}});
  ASSERT_NE(page(), nullptr);
  ASSERT_TRUE(spinUntil([&] { return table() != nullptr; }, 10000));
  std::vector<std::string> keys;
  for (const auto& c : page()->shownColumns()) keys.push_back(c.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"price", "iv", "delta", "gamma", "vega", "theta"}));
  EXPECT_EQ(table()->strikeCount(), 3u);
  // Row 1 is strike 100, true is the call side and column 1 is iv, so 0.22 from the file reads as
  // 22.00%.
  EXPECT_EQ(table()->cellText(1, true, 1), "22.00%");
  EXPECT_EQ(table()->cellText(0, false, 0), "") << "no put at 90";
  EXPECT_FALSE(table()->shaded(1, true));
  EXPECT_FALSE(table()->shaded(1, false)) << "K = S shades neither side";
  // The call at 90 is in the money with S at 100, so its side is shaded.
  EXPECT_TRUE(table()->shaded(0, true));

  page()->setSet("full");
  // Five variables have 56 exponent lists of total order 0 to 3. Dropping the one of order 0
  // leaves 55 columns.
  ASSERT_TRUE(spinUntil([&] { return !page()->computing() && page()->shownColumns().size() == 55; }, 10000));
  EXPECT_EQ(page()->caption(), "Full set computed with the European model at each contract's σ (3 contracts).");
  const HttpRequest* sent = nullptr;
  for (const HttpRequest& r : server_.requests())
    if (r.path == "/hosted/v1/greeks/european") sent = &r;
  ASSERT_NE(sent, nullptr);
  // Kind is 0 for a call and 1 for a put, in file order: calls at 90 and 100, then the put at 100.
  // The put at 110 is missing because its iv is 0.
  EXPECT_EQ(Json::parse(sent->body)["kind"], Json::parse("[0,0,1]"));
  spinUntil([&] { return false; }, 400);
  shot("greeks-full");

  files_.saveAnswers = {home_.path() + "/g.csv", std::nullopt};
  page()->exportChain(false);
  // Four rows are exported although three were computed: the put without an iv stays in the chain.
  ASSERT_TRUE(spinUntil([&] { return toasts(root_.get()).contains("Exported 4 rows."); }));
  EXPECT_EQ(files_.saveRequests.back().suggestedName, "tarnwick-greeks-SPX-2026-12-18-full.csv");
  QFile f(home_.path() + "/g.csv");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const console::CsvText back = console::parseCsvText(f.readAll().toStdString());
  EXPECT_EQ(back.header.front(), "underlying");
  EXPECT_EQ(back.header.size(), 11u + 55u);
  EXPECT_EQ(back.rows.size(), 4u);
}

// The loopback services' own engine: a chain job priced by it and the full set from its partials. The full
// set's Delta is the named delta of the results file to the digits shown, on every row.
TEST_F(ConsolePages, GreeksFullSetFromTheEngineMatchesTheNamedDelta) {
  const std::unique_ptr<Engine> engine = Engine::open(TN_TEST_LIBRARY);
  addEngineRoutes(server_, *engine);
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "greeks", {{"job", "job-chain"}});
  auto* page = firstOf<console::GreeksScreen>(root_.get());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(spinUntil([&] { return firstOf<console::ChainTable>(root_.get()) != nullptr; }, 10000))
      << shownTexts(root_.get()).join(" | ").toStdString();
  page->setSet("full");
  ASSERT_TRUE(spinUntil([&] { return !page->computing() && page->shownColumns().size() == 55; }, 10000));
  const console::ResultsTable& rows = page->shownRows();
  ASSERT_EQ(rows.rows.size(), 22u) << "SPX, the first expiry, 11 strikes on both sides";
  for (std::size_t i = 0; i < rows.rows.size(); ++i) {
    const Json& named = rows.value(i, "delta");
    const Json& full = rows.value(i, "d_10000");
    ASSERT_TRUE(named.is_number() && full.is_number()) << i;
    // The text check covers what a person sees, the next one the value itself. Both are needed,
    // since two numbers that agree to four digits can still differ by far more than 1e-9.
    EXPECT_EQ(tnNum(FmtValue(full.get<double>()), 4), tnNum(FmtValue(named.get<double>()), 4)) << i;
    EXPECT_NEAR(full.get<double>(), named.get<double>(), 1e-9) << i;
  }
  EXPECT_FALSE(page->caption()->ends_with("Some values were missing from the hosted answer."));
}

}  // namespace tn::testing
