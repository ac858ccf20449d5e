// The module catalogue and the example requests.
#include "tn_core/modules.h"

#include <gtest/gtest.h>

namespace tn {
namespace {

// The built-in entries are checked by position as well as by content, so inserting or reordering
// one fails here. Their slug equals their id, unlike some entries read from a server list, and
// they carry no status. The certificates entry shows that a module may have no routes and not be
// hosted.
TEST(Catalogue, Builtins) {
  const auto b = builtinModules();
  ASSERT_EQ(b.size(), 16u);
  EXPECT_EQ(b[0].id, "greeks");
  EXPECT_EQ(b[4].id, "certificates");
  EXPECT_FALSE(b[4].hosted);
  EXPECT_TRUE(b[4].routes.empty());
  for (const auto& m : b) {
    EXPECT_EQ(m.slug, m.id);
    EXPECT_FALSE(m.blurb.empty()) << m.id;
    EXPECT_FALSE(m.status);
  }
  // Counts the current list, not the built-in one. It holds 16 only while no test has left another
  // list set, which is why FromServer puts the built-in list back.
  EXPECT_EQ(tnModules().size(), 16u);
}

// Four elements go in and three modules come out: the bare string is dropped without failing the
// rest. The entries grow sparser on purpose, so each missing field shows its fallback.
TEST(Catalogue, FromServer) {
  const Json list = Json::parse(R"json([
    {"slug":"greeks","title":"Greeks (server)","status":"live","routes":[{"path":"v1/a"},{"route":"v1/b"},7]},
    {"slug":"x","routes":[]},
    {"slug":"y","title":"Why","status":"beta"},
    "not a map"])json");
  const auto m = tnModulesFrom(list);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].id, "greeks");
  EXPECT_EQ(m[0].slug, "greeks");
  EXPECT_EQ(m[0].icon, "greeks");
  EXPECT_EQ(m[0].title, "Greeks (server)");
  EXPECT_EQ(m[0].status, "live");
  // A route may be a map with "path", a map with "route", or a bare value, which is turned into
  // text: 7 becomes "7".
  EXPECT_EQ(m[0].routes, (std::vector<std::string>{"v1/a", "v1/b", "7"}));
  EXPECT_TRUE(m[0].hosted);
  // The slug changes to "module/x" while the id stays "x", so code that looks a module up must not
  // mix the two. The icon falls back to "doc" and the missing title to the id.
  EXPECT_EQ(m[1].slug, "module/x");
  EXPECT_EQ(m[1].id, "x");
  EXPECT_EQ(m[1].icon, "doc");
  EXPECT_EQ(m[1].title, "x");
  EXPECT_EQ(m[1].blurb, "");
  EXPECT_FALSE(m[1].hosted);
  EXPECT_EQ(m[2].title, "Why");
  // With no blurb in the entry, the status text "beta" stands in for it.
  EXPECT_EQ(m[2].blurb, "beta");
  // An empty array and a value that is not an array both give the 16 built-in modules, so a
  // useless reply never empties the catalogue.
  EXPECT_EQ(tnModulesFrom(Json::array()).size(), 16u);
  EXPECT_EQ(tnModulesFrom(Json::object()).size(), 16u);

  // setTnModules replaces the list that tnModules() reads across the whole process. The built-in
  // list is set again at the end, or tests that run later would see three modules.
  setTnModules(m);
  EXPECT_EQ(tnModules().size(), 3u);
  setTnModules(builtinModules());
}

TEST(Catalogue, Names) {
  // No id and an empty id both give the default name. "surfaces" is accepted as another spelling
  // of "surface", and an id that is not known comes back unchanged instead of as an error.
  EXPECT_EQ(tnModuleName(std::nullopt), "Greeks Engine");
  EXPECT_EQ(tnModuleName(""), "Greeks Engine");
  EXPECT_EQ(tnModuleName("surface"), "Volatility Surface Builder");
  EXPECT_EQ(tnModuleName("surfaces"), "Volatility Surface Builder");
  EXPECT_EQ(tnModuleName("replay"), "Strategy Replay");
  EXPECT_EQ(tnModuleName("exercise"), "Early-Exercise Monitor");
  EXPECT_EQ(tnModuleName("mystery"), "mystery");
}

// Collects the keys in iteration order. The expected lists are not alphabetical, so comparing with
// them pins the order of the fields in the request as well as their presence.
std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> k;
  for (const auto& [key, _] : j.items()) k.push_back(key);
  return k;
}

// Each route's example must have exactly these top-level keys in this order: an extra, missing or
// moved key fails. The values are checked only for a few routes after the loop.
TEST(SampleRequest, StableAndShaped) {
  struct Case {
    const char* route;
    std::vector<std::string> keys;
  } cases[] = {
      {"v1/iv/european", {"price", "F", "K", "T", "is_call"}},
      {"v1/iv/european/spot", {"price", "S", "K", "T", "r", "q", "is_call"}},
      {"v1/iv/american", {"price", "S", "K", "T", "r", "q", "is_call"}},
      {"v1/price/american", {"S", "K", "T", "r", "q", "sigma", "is_call", "greeks", "accuracy"}},
      {"v1/exercise/decision", {"S", "K", "sigma", "r", "T", "is_call", "h", "d_ovn", "divs", "steps"}},
      {"v1/exercise/value", {"S", "K", "sigma", "r", "T", "is_call", "divs", "steps"}},
      {"v1/exercise/iv", {"price", "S", "K", "r", "T", "is_call", "divs", "steps"}},
      {"v1/surrogate/price", {"model", "greeks", "inputs"}},
      {"v1/surrogate/iv", {"model", "params", "k", "T", "jacobian"}},
      {"v1/calib/heston", {"T", "F", "D", "atm_vol", "mat_idx", "K", "is_call", "price_mkt", "p0"}},
      {"v1/calib/sabr", {"T", "F", "mat_idx", "K", "iv_mkt", "params0", "beta"}},
      {"v1/calib/rbergomi", {"slice_idx", "T", "k", "iv_mkt"}},
      {"v1/gex/exposure", {"spot", "flip", "rows", "convention"}},
      {"v1/gex/max_pain", {"K", "oi_call", "oi_put"}},
      {"v1/ivix/strip", {"terms"}},
      {"v1/ivix/constant_maturity", {"T1", "sigma2_1", "M1", "T2", "sigma2_2", "M2"}},
      {"v1/event/implied", {"event_ts", "now", "spot", "rate", "expiries"}},
      {"v1/event/atm", {"spot", "chains", "T_cal", "T_tr", "r"}},
      {"v1/indicators/compute", {"indicator", "inputs", "scale", "params"}},
      {"v1/indicators/chain", {"snapshots"}},
      {"v1/scanner/scan", {"quotes", "with_ssvi", "label"}},
      {"v1/replay/run", {"strategy", "synthetic", "fill", "label"}},
      {"v1/history/compute", {"rows", "fields"}},
  };
  for (const auto& c : cases) {
    // The example is built twice and compared as text, so a value taken from a clock or an
    // unseeded random source would show.
    const Json a = sampleRequest(c.route), b = sampleRequest(c.route);
    EXPECT_EQ(a.dump(), b.dump()) << c.route;
    EXPECT_EQ(keys(a), c.keys) << c.route;
  }
  // A route with no example gives an empty object, not null.
  EXPECT_EQ(sampleRequest("v1/unknown"), Json::object());
  EXPECT_EQ(sampleRequest("v1/iv/european")["K"].size(), 21u);
  // The 21 flags change from 0 to 1 at index 10, the middle one: index 9 is still a put and index
  // 10 is the first call.
  EXPECT_EQ(sampleRequest("v1/iv/european")["is_call"][10], 1);
  EXPECT_EQ(sampleRequest("v1/iv/european")["is_call"][9], 0);
  EXPECT_EQ(sampleRequest("v1/gex/exposure")["rows"]["oi"].size(), 64u);
  EXPECT_EQ(sampleRequest("v1/scanner/scan")["quotes"]["ts"].size(), 60u);
  EXPECT_EQ(sampleRequest("v1/indicators/compute")["inputs"]["close"].size(), 300u);
  EXPECT_EQ(sampleRequest("v1/indicators/compute")["inputs"]["close"][0], 10000);
  EXPECT_EQ(sampleRequest("v1/ivix/strip")["terms"][1]["K"].size(), 41u);
}

// Eight rows made of two contracts with four times each. Columns that vary are arrays of eight; S,
// r, q and is_call are single values.
TEST(SampleRequest, HistoryComputeShape) {
  const Json j = sampleRequest("v1/history/compute");
  const Json& rows = j["rows"];
  EXPECT_EQ(keys(rows),
            (std::vector<std::string>{"ts", "contract", "S", "K", "T", "r", "q", "is_call", "price"}));
  EXPECT_EQ(rows["ts"].dump(), "[0,1,2,3,4,5,6,7]");
  EXPECT_EQ(rows["contract"].dump(), R"(["X1","X1","X1","X1","X2","X2","X2","X2"])");
  // dump() is compared here because it also shows the number type: S must be written as 100.0, a
  // floating value, while the strikes and rates are written as integers.
  EXPECT_EQ(rows["S"].dump(), "100.0");
  EXPECT_EQ(rows["K"].dump(), "[100,100,100,100,105,105,105,105]");
  EXPECT_EQ(rows["T"].dump(), "[0.25,0.24,0.23,0.22,0.25,0.24,0.23,0.22]");
  EXPECT_EQ(rows["r"].dump(), "0");
  EXPECT_EQ(rows["q"].dump(), "0");
  EXPECT_EQ(rows["is_call"].dump(), "1");
  ASSERT_EQ(rows["price"].size(), 8u);
  // Rows 0 and 4 are calls with the same T of 0.25 and strikes 100 and 105, so the lower strike
  // must cost more.
  EXPECT_GT(rows["price"][0].get<double>(), rows["price"][4].get<double>());
  EXPECT_EQ(j["fields"], "iv,delta,gamma,vega,theta");
}

}  // namespace
}  // namespace tn

namespace tn {
namespace {

// Five entries give two modules: one has no slug, one has an empty slug, and the second "iv" is
// dropped. The survivors keep their order, so "iv" is at 0 and "x" at 1.
TEST(ModulesFromServer, EntriesWithoutASlugAreSkippedAndTheFirstOfARepeatedSlugWins) {
  const auto list = tnModulesFrom(Json::parse(R"([{"title":"No slug"},{"slug":"","title":"Empty"},
    {"slug":"iv","title":"First"},{"slug":"iv","title":"Second"},{"slug":"x","routes":[{"other":1}]}])"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].title, "First");
  EXPECT_EQ(list[1].slug, "module/x") << "a module the app has no page for lists its routes";
  EXPECT_EQ(list[1].routes, std::vector<std::string>{""}) << "a route map without path or route reads as \"\"";
}

}  // namespace
}  // namespace tn
