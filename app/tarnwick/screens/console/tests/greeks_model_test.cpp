// The Greeks page's columns: the named sets by the first row, and the full set from a hosted answer whose
// values show their placement (derivatives[i][c] = c + i / 1000).
#include <gtest/gtest.h>

#include <cmath>

#include "screens/console/model/greeks_full.h"

namespace tn::console {
namespace {

// Every exponent list of total order 0 to 3 over the engine's (S, σ, T, r, q), order by order.
Json monomials() {
  Json out = Json::array();
  for (int order = 0; order <= 3; ++order)
    for (int a = 3; a >= 0; --a)
      for (int b = 3; b >= 0; --b)
        for (int c = 3; c >= 0; --c)
          for (int d = 3; d >= 0; --d) {
            const int e = order - a - b - c - d;
            if (e >= 0) out.push_back({a, b, c, d, e});
          }
  return out;
}

Json answer(std::size_t rows, const Json& m) {
  Json derivatives = Json::array();
  for (std::size_t i = 0; i < rows; ++i) {
    Json row = Json::array();
    for (std::size_t c = 0; c < m.size(); ++c) row.push_back(static_cast<double>(c) + static_cast<double>(i) / 1000);
    derivatives.push_back(row);
  }
  return Json{{"monomials", m}, {"derivatives", derivatives}};
}

std::size_t indexOf(const Json& m, std::vector<int> e) {
  for (std::size_t c = 0; c < m.size(); ++c)
    if (m[c] == Json(e)) return c;
  return 0;
}

TEST(GreeksModel, FullSetPlacesReordersAndNegates) {
  const Json m = monomials();
  ASSERT_EQ(m.size(), 56u);
  const FullSet f = fullSetFrom(answer(3, m), 3);
  ASSERT_EQ(f.columns.size(), 55u);
  EXPECT_FALSE(f.missing);
  EXPECT_TRUE(std::is_sorted(f.columns.begin(), f.columns.end(), [](auto& a, auto& b) { return a.order < b.order; }));
  auto col = [&](const std::string& key) {
    for (std::size_t j = 0; j < f.columns.size(); ++j)
      if (f.columns[j].key == key) return j;
    return f.columns.size();
  };
  const std::size_t delta = col("d_10000"), theta = col("d_00001"), dtt = col("d_00002");
  ASSERT_LT(delta, 55u);
  ASSERT_LT(theta, 55u);
  ASSERT_LT(dtt, 55u);
  EXPECT_EQ(f.columns[delta].label, "Delta");
  EXPECT_EQ(f.columns[theta].label, "Theta");
  EXPECT_DOUBLE_EQ(f.values[2][delta], static_cast<double>(indexOf(m, {1, 0, 0, 0, 0})) + 0.002);
  EXPECT_DOUBLE_EQ(f.values[1][theta], -(static_cast<double>(indexOf(m, {0, 0, 1, 0, 0})) + 0.001)) << "negated";
  EXPECT_DOUBLE_EQ(f.values[0][dtt], static_cast<double>(indexOf(m, {0, 0, 2, 0, 0}))) << "an even T order keeps its sign";
  // Ties keep the answer's order: the first order-1 columns follow the engine's list.
  EXPECT_EQ(f.columns[0].key, "d_10000");
  EXPECT_EQ(f.columns[1].key, "d_01000");
  EXPECT_EQ(f.columns[2].key, "d_00001") << "the engine's T is the page's t, last";

  // A short derivative row gives NaN there and the caption's extra sentence.
  Json a = answer(2, m);
  a["derivatives"][1] = Json::array({1, 2});
  const FullSet s = fullSetFrom(a, 2);
  EXPECT_TRUE(s.missing);
  EXPECT_EQ(s.values[1][delta], 2) << "the entries present are placed";
  EXPECT_TRUE(std::isnan(s.values[1][54])) << "the entries past the short row are NaN";
  EXPECT_EQ(fullSetCaption(2, true), "Full set computed with the European model at each contract's σ (2 contracts). Some values were missing from the hosted answer.");
  // Malformed monomials are skipped.
  const FullSet bad = fullSetFrom(Json::parse(R"({"monomials":[[0,0,0,0,0],[1,0,0,0],[1.5,0,0,0,0],[4,0,0,0,0],"x",[1,0,0,0,0]],"derivatives":[[1,2,3,4,5,6]]})"), 1);
  ASSERT_EQ(bad.columns.size(), 1u);
  EXPECT_EQ(bad.values[0][0], 6);
}

TEST(GreeksModel, NamedSetsAndTheRequest) {
  const ResultsTable t = resultsFromCsv("S,K,T,r,q,iv,is_call,price,delta,gamma\n100,90,0.25,0.04,0,0.2,1,11,0.9,0.01\n"
                                        "100,110,0.25,0.04,0,0,0,10,-0.8,0.02\n100,100,0.25,0.04,0,0.21,0,4,-0.5,0.03\n");
  const auto core = namedColumns(t, {0, 1, 2}, "core");
  std::vector<std::string> keys;
  for (const auto& c : core) keys.push_back(c.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"price", "iv", "delta", "gamma"}));
  EXPECT_EQ(core[0].label, "Market price");
  const auto used = fullSetRows(t, {0, 1, 2});
  EXPECT_EQ(used, (std::vector<std::size_t>{0, 2}));
  const Json req = fullSetRequest(t, used);
  EXPECT_EQ(req.dump(), R"({"S":[100,100],"K":[90,100],"T":[0.25,0.25],"r":[0.04,0.04],"q":[0,0],"sigma":[0.2,0.21],"kind":[0,1],"nvars":5,"order":3})");
}

}  // namespace
}  // namespace tn::console
