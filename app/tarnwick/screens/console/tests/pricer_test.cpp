// The console pricer against the loopback hosted routes: the requests each choice sends (routes, key order,
// kind codes), the σ solve and its second request, field and batch failures, and the batch's two requests.
#include <cmath>

#include "page_fixture.h"
#include "screens/console/model/pricer_model.h"
#include "screens/console/modules/modules_grid.h"
#include "screens/console/pricer/pricer_screen.h"
#include "tn_design_system/check.h"
#include "tn_design_system/field.h"
#include "tn_design_system/segmented.h"

namespace tn::testing {

namespace {

// Black–Scholes–Merton in long double, independent of the engine and the double.
long double bsm(bool call, long double S, long double K, long double T, long double r, long double q, long double s) {
  // T and s must be above zero, since both divide. For S = K = 100, T = 0.25, r = 0.04, q = 0.01,
  // s = 0.22 the logarithm is 0, so d1 = 0.01355 / 0.11 ≈ 0.1232 and d2 ≈ 0.0132.
  const long double d1 = (std::log(S / K) + (r - q + s * s / 2) * T) / (s * std::sqrt(T)), d2 = d1 - s * std::sqrt(T);
  // The normal distribution function through erfc, which keeps its precision in the lower tail
  // where 1 + erf would cancel.
  auto N = [](long double x) { return 0.5L * std::erfc(-x / std::sqrt(2.0L)); };
  return call ? S * std::exp(-q * T) * N(d1) - K * std::exp(-r * T) * N(d2)
              : K * std::exp(-r * T) * N(-d2) - S * std::exp(-q * T) * N(-d1);
}

// Keys come out in the object's own iteration order. The expected lists below are not
// alphabetical, so they match only while Json keeps insertion order.
std::vector<std::string> keysOf(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

}  // namespace

class Pricer : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    server_.addHostedHandlers("0.9.3-loopback");
  }
  // Parses the bodies sent to one hosted route, in the order the server lists them; the tests take
  // back() as the latest. Calling back() needs at least one such request.
  std::vector<Json> hosted(const std::string& route) {
    std::vector<Json> out;
    for (const HttpRequest& r : server_.requests())
      if (r.path == "/hosted/" + route) out.push_back(Json::parse(r.body));
    return out;
  }
  // Searched anew on each call and nullptr when no such widget exists, hence the ASSERT_NE before
  // first use.
  console::PricerOne* one() { return firstOf<console::PricerOne>(root_.get()); }
  console::PricerBatch* batch() { return firstOf<console::PricerBatch>(root_.get()); }
};

TEST_F(Pricer, SingleOptionRequestsFollowTheChoices) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "pricer");
  settle();
  ASSERT_NE(one(), nullptr);
  struct Case {
    bool call, american;
    int kind;
  };
  // The expected code depends on both choices: a European call is 0 and a put 1, while an American
  // call is 1 and a put 0.
  const Case cases[] = {{true, false, 0}, {false, false, 1}, {true, true, 1}, {false, true, 0}};
  for (const Case& c : cases) {
    one()->setCall(c.call);
    one()->setAmerican(c.american);
    one()->calc();
    ASSERT_TRUE(spinUntil([&] { return !one()->busy(); }));
    ASSERT_FALSE(one()->error().has_value()) << *one()->error();
    const Json sent = hosted("v1/greeks/named").back();
    // Compares order as well as names, so a reordered body fails even with the same members.
    EXPECT_EQ(keysOf(sent), (std::vector<std::string>{"S", "K", "T", "r", "q", "sigma", "kind", "american", "certificate"}));
    EXPECT_EQ(sent["kind"], Json::array({c.kind}));
    EXPECT_EQ(sent["american"], c.american);
  }
  // The initial European call at its Black–Scholes–Merton value.
  one()->setCall(true);
  one()->setAmerican(false);
  one()->calc();
  ASSERT_TRUE(spinUntil([&] { return !one()->busy(); }));
  const double price = (*one()->result())["greeks"]["price"][0].get<double>();
  EXPECT_NEAR(price, static_cast<double>(bsm(true, 100, 100, 0.25, 0.04, 0.01, 0.22)), 1e-9);
  // Pins the price as a literal, 4.7416 to four decimals, so the check does not rest on bsm alone.
  EXPECT_EQ(std::lround(price * 1e4), 47416);
  spinUntil([&] { return false; }, 300);
  shot("pricer-one");

  // "abc" in sigma fails in value mode and is not read in σ mode.
  one()->field("sigma")->setText("abc");
  const auto before = server_.requests().size();
  one()->calc();
  // Read straight after calc without spinning the event loop, so the error has to be set before
  // calc returns.
  EXPECT_EQ(one()->error(), "sigma must be a number");
  EXPECT_EQ(server_.requests().size(), before);
  // The sigma field still holds "abc" here, so the solve succeeding shows that the field is left
  // unread.
  one()->setSolveForSigma(true);
  spinUntil([&] { return false; }, 30);
  one()->calc();
  ASSERT_TRUE(spinUntil([&] { return !one()->busy(); }));
  ASSERT_FALSE(one()->error().has_value()) << *one()->error();
  const Json ask = hosted("v1/iv/european/spot").back();
  EXPECT_EQ(keysOf(ask), (std::vector<std::string>{"S", "K", "T", "r", "q", "price", "is_call", "greeks", "certificate"}));
  EXPECT_EQ(ask["is_call"], Json::array({1}));
  // The solve takes two requests: the first finds σ from the price, the second asks for the values
  // at that σ. Only the first carries the certificate member.
  const Json second = hosted("v1/greeks/named").back();
  EXPECT_EQ(keysOf(second), (std::vector<std::string>{"S", "K", "T", "r", "q", "sigma", "kind", "american"}));
  const double solved = second["sigma"][0].get<double>();
  // Puts the solved σ back through the formula, which must return the 4.80 asked for. As 4.80 is a
  // little above the 4.7416 at σ 0.22, the answer is a little higher, 0.2230.
  EXPECT_NEAR(static_cast<double>(bsm(true, 100, 100, 0.25, 0.04, 0.01, solved)), 4.80, 1e-6);
  EXPECT_EQ(std::lround(solved * 1e4), 2230);
  EXPECT_EQ((*one()->result())["compute_ms"], 1.0) << "the σ answer's time; the value answer here names none";

  // A price below intrinsic value has no σ: the text, and no second request.
  one()->field("mp")->setText("0.0001");
  // With S = 100 and K = 50 the call is worth at least about 99.75 - 49.50 = 50.25, so no σ gives
  // a price of 0.0001.
  one()->field("K")->setText("50");
  const auto namedBefore = hosted("v1/greeks/named").size();
  one()->calc();
  ASSERT_TRUE(spinUntil([&] { return !one()->busy(); }));
  EXPECT_EQ(one()->error(), "No σ for that price (it may be below intrinsic value or above the upper bound).");
  EXPECT_EQ(hosted("v1/greeks/named").size(), namedBefore);
}

// The type, exercise and solve segments and the certificate check are controlled views: after a click each
// shows the choice, and the request follows it.
TEST_F(Pricer, EveryChoiceShowsWhatWasClicked) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "pricer");
  settle();
  ASSERT_NE(one(), nullptr);
  // Tells the segmented controls apart by their first caption. It is called again after each
  // click, so no pointer has to outlive a rebuild of the controls.
  const auto segs = [&](const QString& first) -> TnSegmented<bool>* {
    for (QWidget* w : one()->findChildren<QWidget*>())
      if (auto* s = dynamic_cast<TnSegmented<bool>*>(w);
          s && s->isVisibleTo(one()) && s->props().options[0].second == first)
        return s;
    return nullptr;
  };
  // The click is a segment index and shown is the value expected afterwards: index 1 of Call gives
  // false, a put. The last case clicks back to Call, so that control is tried in both directions.
  const struct {
    const char* first;  // the caption of the first segment
    int click;
    bool shown;
  } cases[] = {
      {"Call", 1, false}, {"European", 1, true}, {"Value and sensitivities", 1, true}, {"Call", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " segment " + std::to_string(c.click));
    ASSERT_NE(segs(c.first), nullptr);
    press(segs(c.first)->segment(c.click));
    spinUntil([&] { return false; }, 30);
    ASSERT_NE(segs(c.first), nullptr);
    EXPECT_EQ(segs(c.first)->props().value, c.shown);
  }
  const auto check = [&]() -> TnCheck* {
    for (TnCheck* k : one()->findChildren<TnCheck*>())
      if (k->accessibleName() == "Signed certificate" && k->isVisibleTo(one())) return k;
    return nullptr;
  };
  ASSERT_NE(check(), nullptr);
  // Starting unchecked matters: the true value below can then only come from the press.
  ASSERT_FALSE(check()->props().value);
  press(check());
  spinUntil([&] { return false; }, 30);
  ASSERT_NE(check(), nullptr);
  EXPECT_TRUE(check()->props().value);
}

TEST_F(Pricer, TheBatchSendsOneRequestPerStyleAndChecksItsRows) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "pricer");
  settle();
  firstOf<console::PricerScreen>(root_.get())->selectTab("batch");
  spinUntil([&] { return false; }, 50);
  ASSERT_NE(batch(), nullptr);
  batch()->run();
  ASSERT_TRUE(spinUntil([&] { return !batch()->busy(); }));
  ASSERT_FALSE(batch()->error().has_value()) << *batch()->error();
  const auto sent = hosted("v1/greeks/named");
  // The six rows split by style into two requests of three, which the summary below also counts.
  ASSERT_EQ(sent.size(), 2u);
  for (const Json& s : sent) {
    EXPECT_EQ(s["S"].size(), 3u);
    EXPECT_EQ(s["kind"], s["american"] == true ? Json::array({0, 0, 0}) : Json::array({0, 0, 0}));
  }
  EXPECT_NE(batch()->summary().find("6 options priced in "), std::string::npos);
  EXPECT_NE(batch()->summary().find("(3 European, 3 American)."), std::string::npos);
  ASSERT_TRUE(batch()->table().has_value());
  // In the layout RowsStylesAndKinds spells out, six inputs, type and style fill columns 0 to 7,
  // so the first computed column is 8.
  EXPECT_EQ(batch()->table()->columns.at(8), "price");
  spinUntil([&] { return false; }, 300);
  shot("pricer-batch");

  struct Case {
    std::string csv;
    std::string error;
  };
  std::string many = "S,K,T,r,q,sigma\n";
  // One row more than the 5,000 allowed.
  for (int i = 0; i < 5001; ++i) many += "100,100,0.25,0.04,0.01,0.2\n";
  // Row numbers in the errors count the header as row 1, so a bad second data row is "Row 3". An
  // empty cell and nan give the same text, though nan would pass many number parsers.
  const Case cases[] = {{"S,K,T,r,q,sigma\n", "No rows."},
                        {many, "At most 5,000 rows here."},
                        {"S,K,T,r,q,sigma\n100,100,0.25,0.04,0.01,0.2\n100,100,0.25,0.04,0.01,\n", "Row 3: sigma must be a number"},
                        {"S,K,T,r,q,sigma\n100,100,0.25,0.04,0.01,0.2\n100,100,0.25,0.04,0.01,nan\n", "Row 3: sigma must be a number"}};
  for (const Case& c : cases) {
    batch()->area()->setText(QString::fromStdString(c.csv));
    batch()->run();
    ASSERT_TRUE(spinUntil([&] { return !batch()->busy(); }));
    EXPECT_EQ(batch()->error(), c.error);
  }
  // The two are those of the successful run above.
  EXPECT_EQ(hosted("v1/greeks/named").size(), 2u) << "nothing sent for a failed check";
  EXPECT_TRUE(batch()->table().has_value()) << "the previous table stays";
}

TEST(PricerModel, RowsStylesAndKinds) {
  using console::isAmericanRow;
  using console::isCallRow;
  // The style is matched whatever its case, and short forms will do. The next two checks fix the
  // defaults: a row with no style is European and one with no type is a call.
  for (const char* s : {"am", "Amer", "american"}) EXPECT_TRUE(isAmericanRow(Json{{"style", s}})) << s;
  EXPECT_FALSE(isAmericanRow(Json::object()));
  EXPECT_TRUE(isCallRow(Json::object()));
  EXPECT_FALSE(isCallRow(Json{{"type", "p"}}));
  // The unknown column holds text, yet parsing accepts it; it reaches neither the request nor the
  // table.
  console::Batch b = console::parseBatch("S,K,T,r,q,sigma,extra\n100,90,0.25,0.04,0.01,0.2,x\n");
  const Json req = console::batchRequest(b, {0}, false);
  EXPECT_FALSE(req.contains("extra"));
  // The delta here is a string instead of an array, so it is dropped without an error: the table
  // below has price but no delta column. Type and style are listed though the input had neither.
  console::applyBatchAnswer(b, {0}, Json::parse(R"({"greeks":{"price":[1.5],"delta":"x"}})"));
  const console::TableBlock t = console::batchTable(b);
  EXPECT_EQ(t.columns, (std::vector<std::string>{"S", "K", "T", "r", "q", "sigma", "type", "style", "price"}));
  EXPECT_EQ(t.limit, 1000);

  // Compute times add up, 2.5 + 1 = 3.5, and the certificate comes from the second argument, since
  // the first has none.
  const Json merged = console::mergeSolved(Json{{"greeks", Json::object()}, {"compute_ms", 2.5}},
                                           Json{{"compute_ms", 1}, {"certificate", {{"result_digest", "d"}}}});
  EXPECT_EQ(merged["compute_ms"], 3.5);
  EXPECT_EQ(merged["certificate"]["result_digest"], "d");
  // σ is given as a fraction and shown as a percentage with three decimals: 0.2 becomes 20.000%.
  EXPECT_EQ(console::oneSubtitle(false, true, 0.2, Json{{"compute_ms", 1.5}, {"version", "v9"}}),
            "Put · American · σ 20.000% · 1.500 ms compute · engine v9");
  // Infinity is refused although it can be parsed as a floating-point value; spaces around a
  // number are accepted.
  EXPECT_THROW(console::readField("inf", "S"), std::runtime_error);
  EXPECT_EQ(console::readField(" 4.80 ", "mp"), 4.8);
}

}  // namespace tn::testing
