// The console surface builder: the out-of-the-money selection, the SVI and SSVI variances against long
// double, the figures and export of both models, and the page against a loopback console whose job results
// feed both fits at once.
#include <cmath>

#include "hosted_world.h"
#include "input_testing.h"
#include "page_fixture.h"
#include "screens/console/model/surface_math.h"
#include "screens/console/modules/modules_grid.h"
#include "screens/console/surface/surface_screen.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/select.h"

namespace tn::testing {

namespace {

// A chain of calls and puts over strikes around the forward, expiries in the order given.
std::string chainCsv(const std::vector<std::pair<std::string, double>>& expiries, int strikes) {
  std::string s = "underlying,expiry,S,K,T,r,q,iv,is_call\n";
  for (const auto& [expiry, T] : expiries)
    for (int i = 0; i < strikes; ++i) {
      // Spreads the strikes evenly from 80 to 120: with 11 of them the step is 4, giving 80, 84
      // and so on up to 120. At least two strikes are needed, since one would divide zero by zero.
      const double K = 80 + 40.0 * i / (strikes - 1);
      // A shallow smile with its lowest point of 0.2 at K = 100. At K = 80 the log is about
      // -0.223, so iv is about 0.205.
      const double iv = 0.2 + 0.1 * std::pow(std::log(K / 100), 2);
      // Each strike gets a put and a call with the same iv, so 11 strikes make 22 rows per expiry,
      // of which the selection should keep 11.
      for (int call = 0; call < 2; ++call)
        s += "SPY," + expiry + ",100," + std::to_string(K) + "," + std::to_string(T) + ",0,0," + std::to_string(iv) + "," +
             std::to_string(call) + "\n";
    }
  return s;
}

}  // namespace

TEST(SurfaceModel, OutOfTheMoneySelection) {
  // F = 100: the call at K = F is kept, the put at K = F dropped; bad iv and forwards never used.
  const auto t = console::resultsFromCsv(
      "underlying,expiry,S,K,T,r,q,iv,is_call\n"
      "A,e1,100,100,1,0,0,0.2,1\nA,e1,100,100,1,0,0,0.2,0\nA,e1,100,90,1,0,0,0.2,0\nA,e1,100,110,1,0,0,0.2,1\n"
      "A,e1,100,95,1,0,0,0.2,0\nA,e1,100,120,1,0,0,0.2,1\nA,e1,100,80,1,0,0,0,0\nA,e1,100,85,1,0,0,-1,0\n"
      "A,e1,100,84,1,0,0,nan,0\nA,e1,100,83,1,0,0,,0\nA,e1,x,70,1,0,0,0.3,0\nA,e1,100,-5,1,0,0,0.3,0\n"
      "A,e2,100,90,1,0,0,0.2,0\nA,e2,100,95,1,0,0,0.2,0\nA,e2,100,105,1,0,0,0.2,1\nA,e2,100,110,1,0,0,0.2,1\n");
  // Five rows of e1 survive: the puts at 90 and 95 and the calls at 100, 110 and 120. The others
  // fall to the put at the forward, an iv of 0, -1, nan or nothing, a spot that is not a number,
  // and a negative strike. An expiry with only four points is left out whole.
  const auto exps = console::surfaceExpiries(t, "A");
  ASSERT_EQ(exps.size(), 1u) << "e2 has 4 points";
  EXPECT_EQ(exps[0].k.size(), 5u);
  // k is the log of strike over forward, so K = 100 gives exactly 0. It stands third after
  // sorting, although it came first in the input.
  EXPECT_DOUBLE_EQ(exps[0].k[2], 0.0);
  EXPECT_TRUE(std::is_sorted(exps[0].k.begin(), exps[0].k.end()));
  // An underlying without any usable expiry is an error, not an empty list.
  EXPECT_THROW(console::surfaceExpiries(t, "B"), std::runtime_error);
}

TEST(SurfaceModel, VariancesFiguresAndExport) {
  const Json svi = Json::parse(R"({"a":0.01,"b":0.1,"rho":-0.3,"m":0.02,"s":0.15})");
  for (double k : {-0.3, 0.0, 0.25}) {
    const long double km = k - 0.02L;
    // The SVI total variance written out independently in long double, with L literals so that the
    // constants are not first rounded to double. At k = 0 the shifted strike is -0.02, the root is
    // about 0.1513, and w comes to about 0.02573.
    const long double w = 0.01L + 0.1L * (-0.3L * km + std::sqrt(km * km + 0.15L * 0.15L));
    EXPECT_NEAR(console::sviW(svi, k), static_cast<double>(w), 1e-15) << k;
    const long double th = 0.04L, eta = 1.2L, g = 0.45L, rho = -0.35L;
    // The power-law factor of SSVI: eta over theta to the gamma times (1 + theta) to the (1 -
    // gamma). The variance on the next line uses it to scale k.
    const long double phi = eta / (std::pow(th, g) * std::pow(1 + th, 1 - g));
    const long double ws = th / 2 * (1 + rho * phi * k + std::sqrt((phi * k + rho) * (phi * k + rho) + 1 - rho * rho));
    // ssviW returns an optional, which is dereferenced here because all three parameters are
    // present. Leaving out gamma, as below, gives no value.
    EXPECT_NEAR(*console::ssviW(Json::parse(R"({"rho":-0.35,"eta":1.2,"gamma":0.45})"), 0.04, k), static_cast<double>(ws), 1e-15);
  }
  EXPECT_EQ(console::ssviW(Json::parse(R"({"rho":-0.35,"eta":1.2})"), 0.04, 0), std::nullopt);
  EXPECT_EQ(console::ivFromW(-0.01, 1), 0.0) << "a negative variance plots as σ 0";

  // One expiry with a label, T, five log strikes and their vols; five is also the fewest points
  // the selection above accepts.
  console::SurfaceExpiry e{"2026-12-18", 0.5, {-0.1, 0, 0.1, 0.2, 0.3}, {0.2, 0.2, 0.2, 0.2, 0.2}};
  const auto fit = console::surfaceFit({e}, Json::parse(R"({"fits":[{"rmse":0.01}],"calendar_violations_on_grid":2,"compute_ms":3})"),
                                       Json::parse(R"({"fit":{"rho":-0.3,"eta":1,"gamma":0.5,"rmse":0.02},"theta":[0.02],"compute_ms":1.5})"));
  // The second argument picks the model: true for SSVI, false for SVI. The same fit holds both, so
  // the fourth figure changes from a fixed statement to the crossing count in the SVI reply.
  EXPECT_EQ(console::surfaceFigures(fit, true).items.at(3), (std::pair<std::string, std::string>{"Arbitrage", "Free by construction"}));
  EXPECT_EQ(console::surfaceFigures(fit, false).items.at(3), (std::pair<std::string, std::string>{"Calendar crossings (SVI)", "2"}));
  // The time shown is the sum for both fits: 3 + 1.5 = 4.5 ms.
  EXPECT_EQ(console::surfaceFigures(fit, false).items.at(4).second, "4.5 ms");
  EXPECT_EQ(console::surfaceTables(fit, true).size(), 2u);
  EXPECT_EQ(console::surfaceTables(fit, false).at(0).columns.at(6), "σ");
  const Json out = Json::parse(console::surfaceExport(fit, false));
  std::vector<std::string> keys;
  for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
  // The order of the keys is part of the check. Both models are exported whichever is chosen, and
  // only the "model" entry tells them apart.
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "expiries", "svi", "ssvi", "theta"}));
  EXPECT_EQ(out["model"], "svi");
  // A reply without fits and with a text where a theta belongs must raise an error instead of
  // giving a half-filled fit.
  EXPECT_THROW(console::surfaceFit({e}, Json::object(), Json::parse(R"({"theta":["x"]})")), std::runtime_error);
}

// Fixture with a single finished job whose results are csv_, together with the hosted fit routes
// the page calls.
class SurfacePage : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    addHostedWorld(server_);
    const std::string base = server_.baseUrl().toString().toStdString();
    Json done{{"job_id", "job1"}, {"status", "done"}, {"created", isoUtc(systemNow())}, {"filename", "chain.csv"},
              {"downloads", {{"results.csv", base + "/files/chain.csv"}}}};
    server_.on("/jobs", [done](const HttpRequest&) { return HttpResponse::json(200, Json{{"jobs", {done}}}); });
    server_.on("/jobs/job1", [done](const HttpRequest&) { return HttpResponse::json(200, done); });
    // csv_ is read when the file is requested, so a test can put another chain in its place as
    // long as it does so before openFitted().
    server_.on("/files/chain.csv", [this](const HttpRequest&) {
      HttpResponse r;
      r.contentType = "text/csv";
      r.body = csv_;
      return r;
    });
  }
  // The surface module on job1, signed in as an analyst; waits until its fit or its failure is in.
  console::SurfaceScreen* openFitted() {
    app::AppController& a = signIn("analyst");
    open<console::ModuleScreen>(a, "surface", {{"job", "job1"}});
    auto* page = firstOf<console::SurfaceScreen>(root_.get());
    // The wait also ends on a failure, so a refused fit does not use up the full 10 seconds.
    // fitIn_ therefore means only that an answer is in, and the tests check failure() or fit() as
    // well. If the page is missing, it stays false and the caller gets null.
    if (page != nullptr)
      fitIn_ = spinUntil([&] { return page->fit().has_value() || page->failure().has_value(); }, 10000);
    return page;
  }
  // The expiries are deliberately out of order, with T of 0.25, 0.1 and 0.5, so that the page has
  // to sort them.
  std::string csv_ = chainCsv({{"2027-03-19", 0.25}, {"2026-12-18", 0.1}, {"2027-06-18", 0.5}}, 11);
  bool fitIn_ = false;
};

TEST_F(SurfacePage, FitsBothModelsAtOnceAndSwitchesWithoutARequest) {
  auto* page = openFitted();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(fitIn_);
  ASSERT_FALSE(page->failure().has_value()) << *page->failure();
  const auto& fit = *page->fit();
  ASSERT_EQ(fit.exps.size(), 3u);
  EXPECT_EQ(fit.exps[0].label, "2026-12-18") << "ascending by mean T";
  // The requests are counted over the whole session, so a fit sent twice while the page opens
  // would show here.
  int svi = 0, ssvi = 0;
  std::string sviBody, ssviBody;
  for (const HttpRequest& r : server_.requests()) {
    if (r.path == "/hosted/v1/surface/svi") ++svi, sviBody = r.body;
    if (r.path == "/hosted/v1/surface/ssvi") ++ssvi, ssviBody = r.body;
  }
  EXPECT_EQ(svi, 1);
  EXPECT_EQ(ssvi, 1);
  EXPECT_EQ(sviBody, ssviBody) << "one body for both fits";
  EXPECT_TRUE(spinUntil([&] { return shownTexts(root_.get()).join("|").contains("Free by construction"); }));
  spinUntil([&] { return false; }, 400);
  shot("surface-ssvi");
  // Taken after the wait above, so that requests still under way are not blamed on the model
  // switch.
  const auto before = server_.requests().size();
  page->setModel(false);
  EXPECT_TRUE(spinUntil([&] { return shownTexts(root_.get()).join("|").contains("Calendar crossings (SVI)"); }));
  EXPECT_EQ(server_.requests().size(), before) << "a model switch sends nothing";
  page->setExpiryIndex(2);
  // The save answer must be in place before exportFit() asks for a path.
  files_.saveAnswers = {home_.path() + "/fit.json"};
  page->exportFit();
  ASSERT_TRUE(spinUntil([&] { return toasts(root_.get()).contains("Exported."); }));
  EXPECT_EQ(files_.saveRequests.back().suggestedName, "tarnwick-surface-SPY-svi.json");
}

// The model segments and the expiry select are controlled views: after a choice each shows it.
TEST_F(SurfacePage, TheModelSegmentsAndTheExpirySelectShowTheChoice) {
  auto* page = openFitted();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(fitIn_);
  ASSERT_FALSE(page->failure().has_value()) << *page->failure();
  spinUntil([&] { return false; }, 30);
  // Looks the control up afresh at each use. Qt's meta-object system does not support class
  // templates, so the widget is found by dynamic_cast over all children and not by its type in
  // findChildren.
  const auto model = [&]() -> TnSegmented<bool>* {
    for (QWidget* w : page->findChildren<QWidget*>())
      if (auto* s = dynamic_cast<TnSegmented<bool>*>(w); s && s->isVisibleTo(page)) return s;
    return nullptr;
  };
  // The page opens on SSVI, which is segment 0. Pressing segment 1 first makes both presses a real
  // change, to SVI and back.
  for (const auto& [index, ssvi] : {std::pair{1, false}, std::pair{0, true}}) {
    ASSERT_NE(model(), nullptr);
    press(model()->segment(index));
    spinUntil([&] { return false; }, 30);
    ASSERT_NE(model(), nullptr);
    EXPECT_EQ(model()->props().value, ssvi) << "segment " << index;
  }
  const auto expiry = [&] { return firstOf<TnSelect<int>>(page); };
  ASSERT_NE(expiry(), nullptr);
  tnt::choose(expiry(), 2);
  spinUntil([&] { return false; }, 30);
  ASSERT_NE(expiry(), nullptr);
  // The option's value is the index of the expiry, so the third choice must read back as 2.
  EXPECT_EQ(expiry()->props().value, 2);
}

TEST_F(SurfacePage, OneFittedExpiryLeavesTheStudiosNoteAndTooFewQuotesTheirs) {
  // Replaced before the page opens, so the one download already delivers a single expiry, with 11
  // usable points.
  csv_ = chainCsv({{"2026-12-18", 0.1}}, 11);
  auto* page = openFitted();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(fitIn_);
  // fitIn_ would also be true after a failure, so the fit itself is checked before it is read.
  ASSERT_TRUE(page->fit().has_value());
  EXPECT_EQ(page->fit()->exps.size(), 1u);
  EXPECT_TRUE(spinUntil([&] { return shownTexts(root_.get()).join("|").contains("Free by construction"); }))
      << "the figures and tables stand";
  spinUntil([&] { return false; }, 400);
  shot("surface-one-expiry");
}

}  // namespace tn::testing
